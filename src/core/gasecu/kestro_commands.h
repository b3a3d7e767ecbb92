#pragma once

// The Gas ECU's command set: one row per command, with what its reply must hold, and the codes
// the readings and the actions carry.

#include <cstdint>
#include <string_view>

#include "core/gasecu/readings_tables.h"
#include "core/model/section_names.h"

namespace kestro {

enum TKestroCommandCode : std::uint8_t {
    kcGetTest = 1, kcGetInfo = 2, kcGoToBootloader = 3, kcDoAction = 4, kcGetSessionVariables = 5, kcGetReadings = 6,
    kcReadConfiguration = 7, kcWriteConfiguration = 8, kcReadCalibrationParams = 9, kcWriteCalibrationParams = 10,
    kcReadModel = 11, kcWriteModel = 12, kcReadMapPetrolBlock = 13, kcWriteMapPetrolBlock = 14,
    kcGetMapGasBlock = 15, kcReadCorrectionBlock = 16, kcWriteCorrectionBlock = 17, kcReadMapCorrsRanges = 18,
    kcWriteMapCorrsRanges = 19, kcReadMapCorrsValuesB1Block = 20, kcReadMapCorrsValuesB2Block = 21,
    kcWriteMapCorrsValuesB1Block = 22, kcWriteMapCorrsValuesB2Block = 23, kcReadDiagnosticParams = 24,
    kcWriteDiagnosticParams = 25, kcReadActualEepromErrors = 26, kcWriteEepromErrors = 27, kcGetFreezeFrames = 28,
    kcReadRpmMapPetrolBlock = 29, kcWriteRpmMapPetrolBlock = 30, kcGetRpmMapGasBlock = 31, kcGetATDreadings = 32,
    kcReadAdaptCorrsB1 = 33, kcWriteAdaptCorrsB1 = 35, kcGetChangesList = 37, kcTestWriteMapGasBlock = 38,
    kcTestWriteRpmMapGasBlock = 39, kcGetGasInjEffTestReadings = 40, kcReadOBDAdaptTableB1 = 41,
    kcReadOBDAdaptTableB2 = 42, kcWriteOBDAdaptTableB1 = 43, kcWriteOBDAdaptTableB2 = 44, kcChangeBaudRate = 46
};

struct TKestroCommand {
    TKestroCommandCode Code;
    // The operation the reply's length error names ("[Kestro] Decode_" + Decoder); a write
    // names the read of its block.
    std::string_view Decoder;
    // Data bytes a reply needs, and from which release it needs more; -1: no minimum.
    int MinData = -1;
    std::string_view LongerFrom = {};
    int LongerMinData = 0;
    // The oldest release that has the command.
    std::string_view FirstRelease = "A";
    // Its blocks are laid out by release, so it needs the connected controller's release.
    bool ByRelease = true;
    // The section a reply is copied to; snUnknown where the caller names it.
    TSectionName Section = snUnknown;

    // The whole reply frame's minimum for a controller of Release; 0: any length.
    int MinReply(std::string_view Release) const;
};

// The row of a command; raises for a code the controller does not have.
const TKestroCommand& KestroCommand(TKestroCommandCode Code);

// A reply byte that means the controller took a request (bootloader switch, start actions).
inline constexpr std::uint8_t KestroAccepted = 0xA5;

// What the controller does now (RealSystemState): only these two fill a base map.
enum TKestroSystemState : std::uint8_t { kssPetrolMap = 3, kssGasMap = 5 };

// Which procedure runs (RealSystemWorkType).
enum TKestroWorkType : std::uint8_t {
    kwtNormal, kwtCalibration, kwtAutoSetup, kwtGasInjsEfficiencyTest, kwtAutoSetupWithCalibration
};

}  // namespace kestro
