#pragma once

// The OBD function's variables as tables, and the blocks its commands carry: which variable sits
// at which offset, from which carrier release.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"
#include "core/model/variable.h"
#include "core/model/variable_desc.h"

namespace kestro {

// The carrier releases from which a part of a block exists: the Gas ECU's letter and the
// adapter's. gateNone: always.
enum TObdGate : std::uint8_t {
    gateNone,
    gateDB,  // the readings extension, the extended readings and allows, automatic error clearing
    gateFC,  // the debug state, the extended readings' on-board test bytes
    gateID,  // the last automatic-error-clearing tables
};
struct TObdGateReleases {
    const char* GasEcu;
    const char* Adapter;
};
TObdGateReleases ObdGateReleases(TObdGate Gate);

// The value of the raw bytes of an OBD reading, as the car's PID gives it.
enum TObdConversion : std::uint8_t {
    ocNone,
    ocFuelTrim,        // (A - 128) * 100 / 128
    ocRpm,             // (256A + B) >> 2, on a word
    ocUnity,           // A
    ocPercent,         // raw * 100 / 255
    ocMinus40,         // A - 40
    ocDiv100,          // raw / 100
    ocTimingAdvance,   // A / 2 - 64
    ocLambdaVolts,     // A * 0.005
    ocUegoRatio,       // (256A + B) * 0.0000305
    ocUegoCurrent,     // (256C + D) / 256 - 128
    ocFuelPressure,    // A * 3 / 100
    ocFuelRail,        // (256A + B) * 0.079 / 100
    ocFuelRailDiesel,  // (2560A + 10B) / 100
    ocDelayCounter,    // (256A + B) * 2 / 1000
    ocCatalystTemp,    // (256A + B) / 10 - 40
    ocDiv1000,         // (256A + B) / 1000
    ocFuelLevel,       // A * 100 / 256
};
double ObdRawToValue(TObdConversion Conversion, std::span<const std::uint8_t> Raw);
// Installs the conversion as the variable's raw-to-value hook (the readings are never written).
void InstallObdConversion(TVariable& Variable, TObdConversion Conversion);

// One variable of the OBD function's states.
struct TObdVarDesc {
    TVariableDesc Var;  // Offset: where it sits in its section's block
    TObdConversion Conversion = ocNone;
    // The PID whose allow and supported bits decide whether the value shows; -1: always shows.
    int Pid = -1;
    // A TDoubleOBDVariable, bound to its PID's bits through Init.
    bool ObdDouble = false;
    TObdGate Gate = gateNone;
    // A part of a byte it shares with other variables (its value keeps the bits in place);
    // 0: the variable's own bytes.
    std::uint8_t Bits = 0;
};

// The groups of the PID bitmaps: "01to08", "09to10", ..., "59to60".
inline constexpr int ObdPidGroups = 12;
const char* ObdPidGroupName(int Group);
// PID n (1 to 0x60): group (n - 1) div 8, mask 0x80 >> ((n - 1) mod 8).
int ObdPidGroup(int Pid);
std::uint8_t ObdPidMask(int Pid);

// The tables in the order the states create them (both sides alike).
std::span<const TObdVarDesc> ObdAllowsTable();         // "OBDAllows"
std::span<const TObdVarDesc> ObdReadingsTable();       // "OBDReadings"
std::span<const TObdVarDesc> ObdSettingsTable();       // "OBDSettings"
std::span<const TObdVarDesc> ObdErrorsTable();         // "OBDErrors"
std::span<const TObdVarDesc> ObdExtdReadingsTable();   // "OBDExtdReadings"
std::span<const TObdVarDesc> ObdDebugTable();          // "OBDDebug"

// Block sizes (data bytes, from reply byte 3) and reply minimums (whole frames).
inline constexpr int ObdReadingsBlockSize = 62;     // without the extension
inline constexpr int ObdSettingsBlockSize = 34;     // the whole block, as written
inline constexpr int ObdFrameOverhead = 4;          // preamble, length, command; check byte
inline constexpr int ObdMinReadingsReply = 66;
inline constexpr int ObdMinErrorsReply = 46;
inline constexpr int ObdMinSettingsReply = 23;
inline constexpr int ObdMinExtdReadingsReply = 67;
inline constexpr int ObdMinDebugReply = 108;

// Lays one block's bytes onto variables and back. A part behind a gate is decoded only while the
// gate is open and only when all its bytes arrived.
class TObdBlockCodec {
public:
    // Every entry of Table with an offset, found by name in List.
    void AddTable(const TVariableList& List, std::span<const TObdVarDesc> Table);
    void Add(TVariable& Variable, int Offset, TObdGate Gate = gateNone, std::uint8_t Bits = 0);

    // Sets the fields of every open gate whose bytes all arrived, notifying changes. Returns
    // whether every open gate's bytes arrived.
    bool Decode(std::span<const std::uint8_t> Data, const std::function<bool(TObdGate)>& Open) const;
    // Size bytes of every field, whatever the gates: a carrier without a field ignores its
    // bytes, so it gets the current value. Raises EVariableError for a value that does not fit
    // its bits or the block: it must not reach the carrier wrapped.
    TBytes Encode(int Size) const;

private:
    struct TField {
        TVariable* Variable;
        int Offset;
        int Length;
        TObdGate Gate;
        std::uint8_t Bits;
    };
    std::vector<TField> FFields;
};

}  // namespace kestro
