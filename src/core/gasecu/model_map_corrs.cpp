/*
 * Converts a corrections map bank between its raw device ranges and the local ranges shown to the
 * user, and keeps the two in step. The type byte selects one of six axis pairs from a fixed table,
 * and each quantity is scaled by its own factor, which for vacuum depends on the release.
 * TMapCorrsBank looks its variables up by name once and hands them out by checked index.
 * TMapCorrsLocalsFollower hooks both banks' type and raw range variables, so any change to them
 * recomputes the locals.
 */
#include "core/gasecu/model_map_corrs.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/common/exception.h"
#include "core/common/format.h"
#include "core/common/translation.h"
#include "core/model/block_codec.h"

namespace kestro {

namespace {

struct TTypeAxes {
    TMapCorrsQuantity X, Y;
    std::string_view Text;
};

// Types are numbered from 1, so type 3 gives Types[2], vacuum on X and RPM on Y. Zero, negative
// values and anything above 6 give null, which the public accessors turn into mcqNone or an empty
// text.
const TTypeAxes* Axes(int Type) {
    static const TTypeAxes Types[] = {
        {mcqPetrolTime, mcqRpm, N_("Petrol inj time - Rpm")},
        {mcqPetrolTime, mcqVacuum, N_("Petrol inj time - Vacuum")},
        {mcqVacuum, mcqRpm, N_("Vacuum - Rpm")},
        {mcqVacuum, mcqPetrolTime, N_("Vacuum - Petrol inj time")},
        {mcqRpm, mcqPetrolTime, N_("Rpm - Petrol inj time")},
        {mcqRpm, mcqVacuum, N_("Rpm - Vacuum")},
    };
    return Type >= 1 && Type <= 6 ? &Types[Type - 1] : nullptr;
}

// Raw units per local unit.
double RawPerLocal(TMapCorrsQuantity Quantity, std::string_view Release) {
    // Petrol time is 2 raw per ms, so raw 25 is 12.5 ms. Vacuum is 100 raw per bar, or 50 when
    // ReleaseKnows accepts "E" for the release, so raw 80 reads as 0.8 bar or 1.6 bar.
    switch (Quantity) {
        case mcqPetrolTime: return 2;
        case mcqRpm: return 1.0 / 100;
        case mcqVacuum: return ReleaseKnows(Release, "E") ? 50 : 100;
        case mcqNone: break;
    }
    return 0;
}

void CheckIndex(int I, const char* What) {
    if (I < 0 || I >= MapCorrsSize) throw Exception(Format("Corrections map %s %d out of range", {What, I}));
}

}  // namespace

TMapCorrsQuantity MapCorrsXQuantity(int Type) { return Axes(Type) ? Axes(Type)->X : mcqNone; }
TMapCorrsQuantity MapCorrsYQuantity(int Type) { return Axes(Type) ? Axes(Type)->Y : mcqNone; }
std::string_view MapCorrsTypeText(int Type) { return Axes(Type) ? Axes(Type)->Text : std::string_view(); }

double MapCorrsRawToLocal(TMapCorrsQuantity Quantity, int Raw, std::string_view Release) {
    if (Quantity == mcqRpm) return Raw * 100.0;  // exact, where dividing by 1/100 is not
    // The zero scale of mcqNone is caught here, so the result is 0 rather than an infinity.
    const double Scale = RawPerLocal(Quantity, Release);
    return Scale == 0 ? 0 : Raw / Scale;
}

int MapCorrsLocalToRaw(TMapCorrsQuantity Quantity, double Local, std::string_view Release) {
    const double Raw = Quantity == mcqRpm ? Local / 100 : Local * RawPerLocal(Quantity, Release);
    // Far beyond any byte, and nothing that is not a number, still reads as out of range.
    if (!std::isfinite(Raw) || std::fabs(Raw) > 1e9) return std::numeric_limits<int>::max();
    // Rounding is half to even: 1.25 ms gives 2.5 raw and then 2, and 1.75 ms gives 3.5 and then
    // 4. RPM divides by 100, so 3550 r/min gives 35.5 and then 36.
    return static_cast<int>(RoundHalfEven(Raw));
}

TMapCorrsBank::TMapCorrsBank(TVariableList& List, int Bank) : FBank(Bank) {
    const std::string Prefix = MapCorrsPrefix(Bank);
    // Type, raw ranges and values are fetched with RequireVariable. The local ranges use
    // VariableByName and stay null on a list without them.
    auto Need = [&List](const std::string& Name) { return &List.RequireVariable(Name); };
    FCorrsType = Need(Prefix + "MapCorrsType");
    for (int I = 0; I < MapCorrsSize; ++I) {
        const auto At = static_cast<std::size_t>(I);
        FRangeX[At] = Need(Prefix + Format("RangeX_%d", {I}));
        FRangeY[At] = Need(Prefix + Format("RangeY_%d", {I}));
        FLocalRangeX[At] = List.VariableByName(Prefix + Format("LocalRangeX_%d", {I}));
        FLocalRangeY[At] = List.VariableByName(Prefix + Format("LocalRangeY_%d", {I}));
        for (int Y = 0; Y < MapCorrsSize; ++Y)
            FValues[At * MapCorrsSize + static_cast<std::size_t>(Y)] = Need(MapCorrsValueName(Bank, I, Y));
    }
    // HasLocals looks only at LocalRangeX_0, so every local range of both axes must exist exactly
    // when that one does. A partial set raises.
    for (const TRanges* Locals : {&FLocalRangeX, &FLocalRangeY})
        for (TVariable* V : *Locals)
            if (!V != !FLocalRangeX[0]) throw Exception(Format("%s has only some local ranges", {Prefix}));
}

TVariable& TMapCorrsBank::RangeX(int I) const {
    CheckIndex(I, "row");
    return *FRangeX[static_cast<std::size_t>(I)];
}

TVariable& TMapCorrsBank::RangeY(int I) const {
    CheckIndex(I, "column");
    return *FRangeY[static_cast<std::size_t>(I)];
}

TVariable& TMapCorrsBank::LocalRangeX(int I) const {
    CheckIndex(I, "row");
    RequireLocals();
    return *FLocalRangeX[static_cast<std::size_t>(I)];
}

TVariable& TMapCorrsBank::LocalRangeY(int I) const {
    CheckIndex(I, "column");
    RequireLocals();
    return *FLocalRangeY[static_cast<std::size_t>(I)];
}

TVariable& TMapCorrsBank::Value(int X, int Y) const {
    CheckIndex(X, "row");
    CheckIndex(Y, "column");
    // Values are stored X-major: row X, column Y sits at X * MapCorrsSize + Y.
    return *FValues[static_cast<std::size_t>(X * MapCorrsSize + Y)];
}

void TMapCorrsBank::RequireLocals() const {
    if (!HasLocals()) throw Exception(Format("%s has no local ranges here", {MapCorrsPrefix(FBank)}));
}

void TMapCorrsBank::UpdateLocalValues(std::string_view Release) const {
    RequireLocals();
    // An unknown type gives mcqNone on both axes, so every local range of this bank becomes 0.
    const int Type = FCorrsType->IntValue();
    for (std::size_t I = 0; I < MapCorrsSize; ++I) {
        FLocalRangeX[I]->SetDoubleValue(MapCorrsRawToLocal(MapCorrsXQuantity(Type), FRangeX[I]->IntValue(), Release));
        FLocalRangeY[I]->SetDoubleValue(MapCorrsRawToLocal(MapCorrsYQuantity(Type), FRangeY[I]->IntValue(), Release));
    }
}

void TMapCorrsBank::UpdateRawValues(std::string_view Release) const {
    RequireLocals();
    const int Type = FCorrsType->IntValue();
    std::array<int, MapCorrsSize> X{}, Y{};
    // All ranges are checked first, so that a bad one leaves every raw range as it was.
    for (std::size_t I = 0; I < MapCorrsSize; ++I) {
        X[I] = MapCorrsLocalToRaw(MapCorrsXQuantity(Type), FLocalRangeX[I]->DoubleValue(), Release);
        Y[I] = MapCorrsLocalToRaw(MapCorrsYQuantity(Type), FLocalRangeY[I]->DoubleValue(), Release);
        // Anything outside 0..255 raises, including the INT_MAX returned for non-finite or huge
        // input. The message names the local variable whose value could not be converted.
        for (auto [Raw, Local] : {std::pair{X[I], FLocalRangeX[I]}, std::pair{Y[I], FLocalRangeY[I]}})
            if (Raw < 0 || Raw > 255)
                throw EVariableError(Format("Value (%s) out of range of %s", {Local->Formatted(), Local->Name()}));
    }
    for (std::size_t I = 0; I < MapCorrsSize; ++I) {
        FRangeX[I]->SetIntValue(X[I]);
        FRangeY[I]->SetIntValue(Y[I]);
    }
}

void TMapCorrsBank::ResetCorrValues() const {
    for (TVariable* V : FValues) V->SetIntValue(0);
}

// Formats follow bank 1's type only, but each bank's locals are converted by its own type. Types 1
// and 3 show X with one decimal and RPM on Y with none. Types 5 and 6 put RPM on X with none.
// Types 2 and 4 show one decimal on both axes.
bool MapCorrsTypeChanged(const TMapCorrsBank& Bank1, const TMapCorrsBank& Bank2, std::string_view Release) {
    std::string_view XFormat, YFormat;
    switch (Bank1.CorrsType().IntValue()) {
        case 1:
        case 3: XFormat = "%.01f", YFormat = "%.0f"; break;
        case 2:
        case 4: XFormat = "%.01f", YFormat = "%.01f"; break;
        case 5:
        case 6: XFormat = "%.0f", YFormat = "%.01f"; break;
        default: return false;
    }
    for (const TMapCorrsBank* Bank : {&Bank1, &Bank2}) {
        for (int I = 0; I < MapCorrsSize; ++I) {
            Bank->LocalRangeX(I).SetDisplayFormat(XFormat);
            Bank->LocalRangeY(I).SetDisplayFormat(YFormat);
        }
        Bank->UpdateLocalValues(Release);
    }
    return true;
}

TMapCorrsLocalsFollower::TMapCorrsLocalsFollower(const TMapCorrsBank& Bank1, const TMapCorrsBank& Bank2,
                                                 std::function<std::string()> Release)
    : FBank1(Bank1), FBank2(Bank2), FRelease(std::move(Release)) {
    TAtomicSectionGuard Guard;
    for (const TMapCorrsBank* Bank : {&FBank1, &FBank2}) {
        std::vector<TVariable*> Followed{&Bank->CorrsType()};
        for (int I = 0; I < MapCorrsSize; ++I) {
            Followed.push_back(&Bank->RangeX(I));
            Followed.push_back(&Bank->RangeY(I));
        }
        for (TVariable* V : Followed) {
            // The handler is tagged with this follower and 1 so the destructor can recognise it.
            // It points at this object's own bank copies, which live exactly as long as the
            // follower.
            V->SetOnAfterChange(TVariableEvent(this, 1, [this, Bank](TVariable& Changed) { Follow(*Bank, Changed); }));
            FHooked.push_back(V);
        }
    }
    // A known type has already refreshed both banks inside MapCorrsTypeChanged. Only an unknown
    // one needs the direct update, which converts each bank by its own type.
    if (!MapCorrsTypeChanged(FBank1, FBank2, FRelease())) {
        FBank1.UpdateLocalValues(FRelease());
        FBank2.UpdateLocalValues(FRelease());
    }
}

TMapCorrsLocalsFollower::~TMapCorrsLocalsFollower() {
    TAtomicSectionGuard Guard;
    // Only a handler that is SameAs an event of this owner and tag 1 is cleared. A handler
    // installed by anyone else since then stays in place.
    for (TVariable* V : FHooked)
        if (V->OnAfterChange().SameAs(TVariableEvent(this, 1, [](TVariable&) {}))) V->SetOnAfterChange({});
}

void TMapCorrsLocalsFollower::Follow(const TMapCorrsBank& Bank, const TVariable& Changed) const {
    TAtomicSectionGuard Guard;
    // The release is fetched again on every change, so it is never held over from construction.
    const std::string Release = FRelease();
    // Bank 1's type decides both banks' formats; an unknown type leaves them as they are.
    if (&Changed == &FBank1.CorrsType() && MapCorrsTypeChanged(FBank1, FBank2, Release)) return;
    // A raw range change, a change of bank 2's type or an unknown bank 1 type updates only the
    // bank that owns the changed variable.
    Bank.UpdateLocalValues(Release);
}

}  // namespace kestro
