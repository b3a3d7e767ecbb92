#pragma once

// The corrections map of one injector bank: its type, raw ranges with their local (shown)
// counterparts and the 12 x 12 values. X runs down the rows, Y along the columns.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gasecu/model_tables.h"
#include "core/model/variable.h"

namespace kestro {

enum TMapCorrsQuantity { mcqNone, mcqPetrolTime, mcqRpm, mcqVacuum };

// What a type puts on each axis; mcqNone for an unknown type.
TMapCorrsQuantity MapCorrsXQuantity(int Type);
TMapCorrsQuantity MapCorrsYQuantity(int Type);
// "Petrol inj time - Rpm" ... "Rpm - Vacuum"; empty for an unknown type.
std::string_view MapCorrsTypeText(int Type);

// Petrol time raw / 2 ms, RPM raw * 100 r/min, vacuum raw / 100 bar (raw / 50 from release "E").
// mcqNone gives 0 both ways.
double MapCorrsRawToLocal(TMapCorrsQuantity Quantity, int Raw, std::string_view Release);
// The inverse, rounded half to even; the result may lie outside a byte.
int MapCorrsLocalToRaw(TMapCorrsQuantity Quantity, double Local, std::string_view Release);

// One bank's variables in List, found by name once. The local ranges exist only where the list
// has them (the user-interface side).
class TMapCorrsBank {
public:
    TMapCorrsBank(TVariableList& List, int Bank);

    int Bank() const { return FBank; }
    bool HasLocals() const { return FLocalRangeX[0] != nullptr; }
    TVariable& CorrsType() const { return *FCorrsType; }
    // Indices outside the map raise, as do the local ranges of a list without them.
    TVariable& RangeX(int I) const;
    TVariable& RangeY(int I) const;
    TVariable& LocalRangeX(int I) const;
    TVariable& LocalRangeY(int I) const;
    TVariable& Value(int X, int Y) const;

    // Local ranges from the raw ones, by this bank's type.
    void UpdateLocalValues(std::string_view Release) const;
    // Raw ranges from the local ones, by this bank's type. Raises, changing nothing, when a range
    // has no raw byte.
    void UpdateRawValues(std::string_view Release) const;
    // All values := 0.
    void ResetCorrValues() const;

private:
    using TRanges = std::array<TVariable*, MapCorrsSize>;
    void RequireLocals() const;

    int FBank;
    TVariable* FCorrsType;
    TRanges FRangeX{}, FRangeY{}, FLocalRangeX{}, FLocalRangeY{};
    std::array<TVariable*, MapCorrsSize * MapCorrsSize> FValues{};
};

// The change handler of bank 1's type: sets the display formats of both banks' local ranges by
// that type and updates their local values. False for an unknown type, which changes nothing;
// on true the caller refreshes the section "AppMapCorrsRanges" on the screens.
bool MapCorrsTypeChanged(const TMapCorrsBank& Bank1, const TMapCorrsBank& Bank2, std::string_view Release);

// Keeps both banks' local ranges following their raw ranges and types, whoever changes those: a
// read, a loaded settings file, standard settings. Otherwise the next write, which takes the raw
// ranges from the local ones, would send what the locals held before. Installs itself as the
// OnAfterChange handler of the types and raw ranges and takes back what is still its own.
class TMapCorrsLocalsFollower {
public:
    TMapCorrsLocalsFollower(const TMapCorrsBank& Bank1, const TMapCorrsBank& Bank2,
                            std::function<std::string()> Release);
    ~TMapCorrsLocalsFollower();
    TMapCorrsLocalsFollower(const TMapCorrsLocalsFollower&) = delete;
    TMapCorrsLocalsFollower& operator=(const TMapCorrsLocalsFollower&) = delete;

private:
    void Follow(const TMapCorrsBank& Bank, const TVariable& Changed) const;

    TMapCorrsBank FBank1, FBank2;
    std::function<std::string()> FRelease;
    std::vector<TVariable*> FHooked;
};

}  // namespace kestro
