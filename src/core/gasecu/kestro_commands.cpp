/*
 * Lists the Gas ECU's commands, one row each, and finds a row by its code. Each row gives the
 * least data a reply must hold, the release from which it must hold more, the oldest release that
 * has the command, whether the command needs the controller's release, and which section a reply
 * goes to. CommandIndex turns the list into a 256-slot lookup on first use. KestroCommand raises
 * for an empty slot, and MinReply turns a row's data minimum into a minimum for the whole frame.
 */
#include "core/gasecu/kestro_commands.h"

#include <array>

#include "core/common/exception.h"
#include "core/common/format.h"
#include "core/gasecu/config_tables.h"
#include "core/gasecu/model_blocks.h"
#include "core/model/block_codec.h"

namespace kestro {

namespace {

// Identity (command 2): 64 bytes up to the "AppInfo" bytes; more follow from release D.
constexpr int IdentityMinData = 64;
// Error records (26) and freeze frames (28), decoded by the diagnostics.
constexpr int ErrorsMinData = 62;
constexpr int FreezeFramesMinData = 56;
// Injector test readings (40).
constexpr int InjTestMinData = 63;

// A base or RPM map reply may lack the count of filled points that closes the block.
constexpr int MapMinData = MapBlockSize - 1;
constexpr int RpmMapMinData = RpmMapBlockSize - 1;

// Columns follow TKestroCommand: code, decoder, minimum data, longer-from release, longer minimum,
// first release, by-release flag and section. A row that stops early takes the defaults, so
// DoAction has no minimum, starts at release A and needs the release. GoToBootloader and
// ChangeBaudRate have no minimum. Those two, GetTest and GetInfo are the rows that run without a
// known release, which lets GetInfo learn it. GetTest wants more data from release B, and
// GetATDreadings from C.
constexpr TKestroCommand Commands[] = {
    {kcGetTest, "GetTest", TestBlockSizeA, "B", TestBlockSizeB, "A", false, snAppTest},
    {kcGetInfo, "GetInfo", IdentityMinData, {}, 0, "A", false, snAppInfo},
    {kcGoToBootloader, "GoToBootloader", -1, {}, 0, "A", false},
    {kcDoAction, "DoAction"},
    {kcGetSessionVariables, "GetSessionVariables", SessionBlockSize, {}, 0, "A", true, snAppSession},
    {kcGetReadings, "GetReadings", ReadingsBlockSizeA, {}, 0, "A", true, snAppReadings},
    {kcReadConfiguration, "ReadConfiguration", ConfigBlockSizeA},
    {kcWriteConfiguration, "ReadConfiguration", ConfigBlockSizeA},
    {kcReadCalibrationParams, "ReadCalibrationParams", CalibrationDataSize},
    {kcWriteCalibrationParams, "ReadCalibrationParams", CalibrationDataSize},
    {kcReadModel, "ReadModel", ModelBlockSize, {}, 0, "A", true, snAppModel},
    {kcWriteModel, "ReadModel", ModelBlockSize, {}, 0, "A", true, snAppModel},
    {kcReadMapPetrolBlock, "ReadMapPetrol", MapMinData, {}, 0, "A", true, snAppMapPetrol},
    {kcWriteMapPetrolBlock, "ReadMapPetrol", MapMinData, {}, 0, "A", true, snAppMapPetrol},
    {kcGetMapGasBlock, "GetMapGas", MapMinData, {}, 0, "A", true, snAppMapGas},
    {kcTestWriteMapGasBlock, "GetMapGas", MapMinData, {}, 0, "A", true, snAppMapGas},
    {kcReadCorrectionBlock, "ReadCorrection", CorrectionBlockSize},
    {kcWriteCorrectionBlock, "ReadCorrection", CorrectionBlockSize},
    {kcReadMapCorrsRanges, "ReadMapCorrsRanges", MapCorrsRangesBlockSize, {}, 0, "A", true, snAppMapCorrsRanges},
    {kcWriteMapCorrsRanges, "ReadMapCorrsRanges", MapCorrsRangesBlockSize, {}, 0, "A", true, snAppMapCorrsRanges},
    {kcReadMapCorrsValuesB1Block, "ReadMapCorrsValuesB1", MapCorrsValuesBlockSize, {}, 0, "A", true,
     snAppMapCorrsValuesB1},
    {kcWriteMapCorrsValuesB1Block, "ReadMapCorrsValuesB1", MapCorrsValuesBlockSize, {}, 0, "A", true,
     snAppMapCorrsValuesB1},
    {kcReadMapCorrsValuesB2Block, "ReadMapCorrsValuesB2", MapCorrsValuesBlockSize, {}, 0, "A", true,
     snAppMapCorrsValuesB2},
    {kcWriteMapCorrsValuesB2Block, "ReadMapCorrsValuesB2", MapCorrsValuesBlockSize, {}, 0, "A", true,
     snAppMapCorrsValuesB2},
    {kcReadDiagnosticParams, "ReadDiagnosticParams", DiagnosticDataSize},
    {kcWriteDiagnosticParams, "ReadDiagnosticParams", DiagnosticDataSize},
    {kcReadActualEepromErrors, "ReadActualEepromErrors", ErrorsMinData, {}, 0, "A", true, snAppErrors},
    {kcWriteEepromErrors, "ReadActualEepromErrors", ErrorsMinData, {}, 0, "A", true, snAppErrors},
    {kcGetFreezeFrames, "GetFreezeFrames", FreezeFramesMinData, {}, 0, "A", true, snAppFreezeFrame},
    {kcReadRpmMapPetrolBlock, "ReadRpmMapPetrol", RpmMapMinData},
    {kcWriteRpmMapPetrolBlock, "ReadRpmMapPetrol", RpmMapMinData},
    {kcGetRpmMapGasBlock, "GetRpmMapGas", RpmMapMinData},
    {kcTestWriteRpmMapGasBlock, "GetRpmMapGas", RpmMapMinData},
    {kcGetATDreadings, "GetATDreadings", AtdBlockSizeA, "C", AtdBlockSizeC, "A", true, snAppATDvalues},
    {kcReadAdaptCorrsB1, "ReadAdaptCorrsB1", AdaptBlockSize, {}, 0, "A", true, snAppAdaptCorrsB1},
    {kcWriteAdaptCorrsB1, "ReadAdaptCorrsB1", AdaptBlockSize, {}, 0, "A", true, snAppAdaptCorrsB1},
    {kcGetChangesList, "GetChangesList", ChangesBlockSizeA, {}, 0, "A", true, snAppChanges},
    {kcGetGasInjEffTestReadings, "GetGasInjEffTestReadings", InjTestMinData},
    {kcReadOBDAdaptTableB1, "ReadOBDAdaptTableB1", AdaptBlockSize, {}, 0, "C", true, snAppOBDAdaptTableB1},
    {kcWriteOBDAdaptTableB1, "ReadOBDAdaptTableB1", AdaptBlockSize, {}, 0, "C", true, snAppOBDAdaptTableB1},
    {kcReadOBDAdaptTableB2, "ReadOBDAdaptTableB2", AdaptBlockSize, {}, 0, "C", true, snAppOBDAdaptTableB2},
    {kcWriteOBDAdaptTableB2, "ReadOBDAdaptTableB2", AdaptBlockSize, {}, 0, "C", true, snAppOBDAdaptTableB2},
    {kcChangeBaudRate, "ChangeBaudRate", -1, {}, 0, "A", false},
};

// Rows by code, built once; a gap is a code the controller does not have.
const std::array<const TKestroCommand*, 256>& CommandIndex() {
    // A function-local static is initialised once, on the first call, even when several threads
    // call; later calls return the same array.
    static const auto Index = [] {
        std::array<const TKestroCommand*, 256> I{};
        // Code is a byte, so every code lands inside the 256 slots; slots with no row stay null.
        for (const auto& C : Commands) I[C.Code] = &C;
        return I;
    }();
    return Index;
}

}  // namespace

// Gives 0 for a row whose MinData is -1. Otherwise it takes the data minimum, or the longer one
// when LongerFrom is set and Release knows it, and adds the reply's fixed overhead. For GetTest, a
// release that knows B needs TestBlockSizeB + KestroReplyOverhead, and release A needs
// TestBlockSizeA + KestroReplyOverhead.
int TKestroCommand::MinReply(std::string_view Release) const {
    if (MinData < 0) return 0;
    const int Data = !LongerFrom.empty() && ReleaseKnows(Release, LongerFrom) ? LongerMinData : MinData;
    return Data + KestroReplyOverhead;
}

// Codes 34, 36 and 45 have no row, so asking for them raises, as does any other value cast to the
// enum that has no row.
const TKestroCommand& KestroCommand(TKestroCommandCode Code) {
    if (const TKestroCommand* C = CommandIndex()[Code]) return *C;
    throw Exception(Format("Command %d is not one of the Gas ECU's", {int{Code}}));
}

}  // namespace kestro
