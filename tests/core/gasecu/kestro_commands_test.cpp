/*
 * Checks the static command table: each code's minimum reply length per release, that unused codes
 * throw Exception, the first release that has a command, and whether a command's layout is chosen
 * by release.
 */
#include "core/gasecu/kestro_commands.h"

#include <gtest/gtest.h>

#include "core/common/exception.h"

namespace kestro {
namespace {

// The controller's own minima, whole frames: what a reply must hold before it is decoded.
TEST(KestroCommands, MinimumRepliesAreTheControllers) {
    struct Row {
        TKestroCommandCode Code;
        const char* Release;
        int Min;
    };
    const Row Rows[] = {
        {kcGetTest, "A", 7},  {kcGetTest, "B", 16},          {kcGetInfo, "A", 68},
        {kcGetSessionVariables, "A", 18},  {kcGetReadings, "I", 115},     {kcReadConfiguration, "I", 99},
        {kcWriteConfiguration, "A", 99},   {kcReadCalibrationParams, "A", 18}, {kcReadModel, "A", 72},
        {kcReadMapPetrolBlock, "A", 85},   {kcTestWriteMapGasBlock, "A", 85}, {kcReadCorrectionBlock, "C", 44},
        {kcReadMapCorrsRanges, "B", 29},   {kcWriteMapCorrsValuesB2Block, "B", 77},
        {kcReadDiagnosticParams, "A", 5},  {kcReadActualEepromErrors, "A", 66}, {kcGetFreezeFrames, "A", 60},
        {kcReadRpmMapPetrolBlock, "A", 45}, {kcGetATDreadings, "B", 18},   {kcGetATDreadings, "C", 28},
        {kcReadAdaptCorrsB1, "A", 29},     {kcGetChangesList, "A", 52},   {kcGetGasInjEffTestReadings, "B", 67},
        {kcReadOBDAdaptTableB2, "C", 29},  {kcGoToBootloader, "A", 0},    {kcChangeBaudRate, "A", 0},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(std::string(KestroCommand(R.Code).Decoder) + " " + R.Release);
        // MinReply counts whole frames and can change with the release: GetTest needs 7 bytes on A
        // and 16 on B, and GetATDreadings 18 on B and 28 on C.
        EXPECT_EQ(KestroCommand(R.Code).MinReply(R.Release), R.Min);
    }
}

TEST(KestroCommands, UnusedCodesAreNoCommands) {
    // Looking up a code the table lacks throws rather than returning an empty entry.
    for (int Code : {0, 34, 36, 45, 47, 255}) EXPECT_THROW(KestroCommand(static_cast<TKestroCommandCode>(Code)), Exception);
    EXPECT_EQ(KestroCommand(kcWriteOBDAdaptTableB1).FirstRelease, "C");
    EXPECT_FALSE(KestroCommand(kcGetInfo).ByRelease) << "the identity is what tells the release";
}

}  // namespace
}  // namespace kestro
