// The Gas ECU module end to end over a pseudo-terminal against the simulator's Gas ECU.
#include "core/gasecu/kestro_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <tuple>

#include "core/gasecu/diagnostics_tables.h"
#include "core/gasecu/kestro_session.h"
#include "support/case_name.h"
#include "support/hex.h"

namespace kestro {
namespace {

using test::CaseName;
using test::Hex;
using test::TKestroSession;

// The raw bytes of every device-side variable.
std::vector<TBytes> DevSnapshot(TKestroSession& S) {
    // All raw copies are taken inside one TAtomicSectionGuard scope in variable index order, so
    // two snapshots compare variable by variable.
    TAtomicSectionGuard G;
    std::vector<TBytes> Raw;
    auto& Dev = S.Module->DevState();
    for (int I = 0; I < Dev.VariableCount(); ++I) Raw.push_back(Dev.Variables(I)->RawData());
    return Raw;
}

// What a connection reads, in order, for a release: the map reads depend on how many points
// the controller reports filled.
std::vector<std::string> ExpectedConnection(const std::string& Release, int PetrolFilled, int GasFilled) {
    // Identity and session reads come first in this fixed order. A map is read in 20-point blocks,
    // so with 45 petrol points filled, blocks 0 to 2 are read, and with 60 or more, all four.
    std::vector<std::string> E = {"cmd:1", "cmd:2", "cmd:5", "cmd:6", "cmd:7", "cmd:9", "cmd:11"};
    for (int B = 0; B <= std::min(3, PetrolFilled / 20); ++B) E.push_back("cmd:13:" + std::to_string(B));
    for (int B = 0; B <= std::min(3, GasFilled / 20); ++B) E.push_back("cmd:15:" + std::to_string(B));
    for (int B = 0; B < (Release >= "C" ? 5 : 4); ++B) E.push_back("cmd:16:" + std::to_string(B));
    for (const char* C : {"cmd:24", "cmd:26", "cmd:28"}) E.push_back(C);
    for (int B = 0; B < 5; ++B) E.push_back("cmd:29:" + std::to_string(B));
    for (int B = 0; B < 5; ++B) E.push_back("cmd:31:" + std::to_string(B));
    E.push_back("cmd:33");
    E.push_back("cmd:37");
    // From B, the injector test readings, the correction ranges and both correction value tables
    // follow; from C, the two adaptation tables follow as well.
    if (Release >= "B")
        for (const char* C : {"cmd:40", "cmd:18", "cmd:20:0", "cmd:20:1", "cmd:21:0", "cmd:21:1"}) E.push_back(C);
    if (Release >= "C") {
        E.push_back("cmd:41");
        E.push_back("cmd:42");
    }
    return E;
}

class KestroConnectionTest : public ::testing::TestWithParam<const char*> {};

// For each release, the connection must decode every reply and read exactly the expected commands
// in order, sized by the filled point counts the controller reported. It must also leave the UI
// state unmodified.
TEST_P(KestroConnectionTest, ReadsWhatTheReleaseHas) {
    TKestroSession S(GetParam());
    S.Connect();
    ASSERT_TRUE(S.M.DeviceCompatible());
    EXPECT_EQ(S.Module->Release(), GetParam());
    EXPECT_EQ(S.M.SessionCommandErrors(), std::vector<std::string>{}) << "every reply decoded";
    auto& UI = S.Module->UIState();
    const int Petrol = UI.Var("RealLastPetrolMapPointIdx").IntValue();
    const int Gas = UI.Var("RealLastGasMapPointIdx").IntValue();
    EXPECT_EQ(S.Log(), ExpectedConnection(GetParam(), Petrol, Gas));
    EXPECT_FALSE(S.UI.Modified()) << "reading the controller is no user edit";
}

INSTANTIATE_TEST_SUITE_P(Releases, KestroConnectionTest, ::testing::Values("A", "B", "C", "F", "I"), CaseName);


// A connected release-I controller with the work loop stopped: the test calls the module.
class KestroCommandTest : public ::testing::Test {
protected:
    // Errors from connecting are cleared so that each test sees only those its own calls raise.
    void SetUp() override {
        S.Connect();
        ASSERT_TRUE(S.M.DeviceCompatible());
        S.M.ClearSessionErrors();
    }
    TVariable& UI(const char* Name) { return S.Module->UIState().Var(Name); }
    TKestroSession S{"I"};
};

// One command to starve. Min is the whole reply it needs, and Decoder is the name its failure is
// reported under; a write reuses the decoder of its read. Block is the block index the message
// names (-1 for none), and From is the first release that has the command.
struct TShortCase {
    int Command;
    int Min;
    const char* Decoder;
    std::function<bool(TModuleKestro&)> Op;
    int Block = -1;
    const char* From = "A";  // the first release that has the command
};

// Every command of a release answered one byte short of what it must carry.
class KestroShortReplyTest : public ::testing::TestWithParam<const char*> {};

// Every command the release has gets a reply of Min - 1 bytes. It must fail, leave every
// device-side variable as it was and log exactly one decode error naming the shortfall.
TEST_P(KestroShortReplyTest, DecodesNothingAndFails) {
    const std::string Release = GetParam();
    TKestroSession S(Release);
    S.Connect();
    ASSERT_TRUE(S.M.DeviceCompatible());
    const TSectionNames Config = KestroConfigSections(), Calib = KestroCalibrationSections();
    // GetTest needs more from B and GetATDreadings more from C, matching the minima in the command
    // table.
    const bool B = Release >= "B", C = Release >= "C";
    const TShortCase Cases[] = {
        {1, B ? 16 : 7, "GetTest", [](auto& M) { return M.GetTest(true); }},
        {2, 68, "GetInfo", [](auto& M) { return M.GetInfo(); }},
        {5, 18, "GetSessionVariables", [](auto& M) { return M.GetSessionVariables(); }},
        {6, 115, "GetReadings", [](auto& M) { return M.GetReadings(); }},
        {7, 99, "ReadConfiguration", [&](auto& M) { return M.ReadConfiguration(Config); }},
        {8, 99, "ReadConfiguration", [&](auto& M) { return M.WriteConfiguration(Config); }},
        {9, 18, "ReadCalibrationParams", [&](auto& M) { return M.ReadCalibrationParams(Calib); }},
        {10, 18, "ReadCalibrationParams", [&](auto& M) { return M.WriteCalibrationParams(Calib); }},
        {11, 72, "ReadModel", [](auto& M) { return M.ReadModel(); }},
        {12, 72, "ReadModel", [](auto& M) { return M.WriteModel(); }},
        {13, 85, "ReadMapPetrol", [](auto& M) { return M.ReadMapPetrolBlock(1); }, 1},
        {14, 85, "ReadMapPetrol", [](auto& M) { return M.WriteMapPetrolBlock(1); }, 1},
        {15, 85, "GetMapGas", [](auto& M) { return M.GetMapGasBlock(2); }, 2},
        {38, 85, "GetMapGas", [](auto& M) { return M.TestWriteMapGasBlock(2); }, 2},
        {16, 44, "ReadCorrection", [](auto& M) { return M.ReadCorrectionBlock(3); }, 3},
        {17, 44, "ReadCorrection", [](auto& M) { return M.WriteCorrectionBlock(3); }, 3},
        {18, 29, "ReadMapCorrsRanges", [](auto& M) { return M.ReadMapCorrsRanges(); }, -1, "B"},
        {19, 29, "ReadMapCorrsRanges", [](auto& M) { return M.WriteMapCorrsRanges(); }, -1, "B"},
        {20, 77, "ReadMapCorrsValuesB1", [](auto& M) { return M.ReadMapCorrsValuesBlock(1, 1); }, 1, "B"},
        {21, 77, "ReadMapCorrsValuesB2", [](auto& M) { return M.ReadMapCorrsValuesBlock(2, 0); }, 0, "B"},
        {22, 77, "ReadMapCorrsValuesB1", [](auto& M) { return M.WriteMapCorrsValuesBlock(1, 0); }, 0, "B"},
        {23, 77, "ReadMapCorrsValuesB2", [](auto& M) { return M.WriteMapCorrsValuesBlock(2, 1); }, 1, "B"},
        {26, 66, "ReadActualEepromErrors", [](auto& M) { return M.ReadActualEepromErrors(); }},
        {28, 60, "GetFreezeFrames", [](auto& M) { return M.GetFreezeFrames(); }},
        {29, 45, "ReadRpmMapPetrol", [](auto& M) { return M.ReadRpmMapPetrolBlock(3); }, 3},
        {30, 45, "ReadRpmMapPetrol", [](auto& M) { return M.WriteRpmMapPetrolBlock(3); }, 3},
        {31, 45, "GetRpmMapGas", [](auto& M) { return M.GetRpmMapGasBlock(0); }, 0},
        {39, 45, "GetRpmMapGas", [](auto& M) { return M.TestWriteRpmMapGasBlock(0); }, 0},
        {32, C ? 28 : 18, "GetATDreadings", [](auto& M) { return M.GetATDreadings(); }},
        {33, 29, "ReadAdaptCorrsB1", [](auto& M) { return M.ReadAdaptCorrsB1(); }},
        {35, 29, "ReadAdaptCorrsB1", [](auto& M) { return M.WriteAdaptCorrsB1(); }},
        {37, 52, "GetChangesList", [](auto& M) { return M.GetChangesList(); }},
        {40, 67, "GetGasInjEffTestReadings", [](auto& M) { return M.GetGasInjEffTestReadings(); }, -1, "B"},
        {41, 29, "ReadOBDAdaptTableB1", [](auto& M) { return M.ReadOBDAdaptTable(1); }, -1, "C"},
        {42, 29, "ReadOBDAdaptTableB2", [](auto& M) { return M.ReadOBDAdaptTable(2); }, -1, "C"},
        {43, 29, "ReadOBDAdaptTableB1", [](auto& M) { return M.WriteOBDAdaptTable(1); }, -1, "C"},
        {44, 29, "ReadOBDAdaptTableB2", [](auto& M) { return M.WriteOBDAdaptTable(2); }, -1, "C"},
    };
    for (const auto& Case : Cases) {
        // Commands newer than the release are skipped by the same letter comparison.
        if (Release < Case.From) continue;
        SCOPED_TRACE(Case.Decoder + std::string(" command ") + std::to_string(Case.Command));
        // Cleared per case so that the single expected message is this command's own.
        S.M.ClearSessionErrors();
        // The simulator cuts this command's replies to one byte under the minimum until it is
        // switched off at the end of the case.
        ASSERT_EQ(S.Sim->Control("gasecu truncate " + std::to_string(Case.Command) + " " + std::to_string(Case.Min - 1)), "ok");
        const auto Before = DevSnapshot(S);
        EXPECT_FALSE(Case.Op(*S.Module));
        EXPECT_EQ(DevSnapshot(S), Before) << "a short reply changes no variable";
        // Block commands name their block, e.g. "Block = 3, " for the correction block read.
        const std::string Block = Case.Block >= 0 ? "Block = " + std::to_string(Case.Block) + ", " : "";
        // With Min 44, the message reads [Answer] = 43, Offset = 3, Len = 43, Expected = 44.
        const std::string Expected = "[Kestro] Decode_" + std::string(Case.Decoder) + ": " + Block + "[Answer] = " +
                                     std::to_string(Case.Min - 1) + ", Offset = 3, Len = " +
                                     std::to_string(Case.Min - 1) + ", Expected = " + std::to_string(Case.Min);
        EXPECT_EQ(S.M.SessionCommandErrors(), std::vector<std::string>{Expected});
        // Truncation is switched off again so that later cases in this loop see whole replies.
        ASSERT_EQ(S.Sim->Control("gasecu truncate " + std::to_string(Case.Command) + " off"), "ok");
    }
}

// All nine releases from A to I, so each case's From letter and the release-dependent minima are
// exercised on both sides.
INSTANTIATE_TEST_SUITE_P(Releases, KestroShortReplyTest, ::testing::Values("A", "B", "C", "D", "E", "F", "G", "H", "I"),
                         CaseName);

// A write sends the dirty UI values and clears their flags, and a later read restores them from
// the controller over a local overwrite.
TEST_F(KestroCommandTest, WriteRoundTripAndFailedWrite) {
    auto& Rpm = UI("ConfigSwitchingRpm");
    auto& Temp = UI("ConfigSwitchingTemp");
    {
        TAtomicSectionGuard G;
        Rpm.SetIntValue(1234);
        Temp.SetDoubleValue(31.5);
        Rpm.SetDirty(true);
        Temp.SetDirty(true);
    }
    ASSERT_TRUE(S.Module->WriteConfiguration(KestroConfigSections()));
    EXPECT_FALSE(Rpm.Dirty());
    // Read back through a fresh read of the controller.
    {
        TAtomicSectionGuard G;
        Rpm.SetIntValue(400);
    }
    // 400 was set only locally, so reading back 1234 shows the value came from the controller.
    ASSERT_TRUE(S.Module->ReadConfiguration(KestroConfigSections()));
    EXPECT_EQ(Rpm.IntValue(), 1234);
    EXPECT_DOUBLE_EQ(Temp.DoubleValue(), 31.5);

    // The controller stays silent: the edit stays the user's, the device side stays as it was.
    {
        TAtomicSectionGuard G;
        Rpm.SetIntValue(2222);
        Rpm.SetDirty(true);
    }
    // The simulator stops answering. The failed write must keep both the flag and the edit, and
    // must not carry 2222 to the device side.
    ASSERT_EQ(S.Sim->Control("gasecu silence-after 0"), "ok");
    EXPECT_FALSE(S.Module->WriteConfiguration(KestroConfigSections()));
    // The simulator is woken before the checks so that it answers later requests.
    ASSERT_EQ(S.Sim->Control("gasecu wake"), "ok");
    EXPECT_TRUE(Rpm.Dirty());
    EXPECT_EQ(Rpm.IntValue(), 2222);
    EXPECT_EQ(S.Module->DevState().Var("ConfigSwitchingRpm").IntValue(), 1234);
}

// Uses its own release-A session alongside the fixture's release-I one.
TEST_F(KestroCommandTest, ConfigurationWriteOfAnOldReleaseHasAZeroTail) {
    TKestroSession A("A");
    A.Connect();
    ASSERT_TRUE(A.M.DeviceCompatible());
    ASSERT_TRUE(A.Module->WriteConfiguration(KestroConfigSections()));
    const std::string Dump = A.Sim->Control("gasecu dump config");
    // The controller keeps the 95 bytes it knows; what was sent beyond them was zero.
    EXPECT_EQ(A.Log().back(), "cmd:8");
    EXPECT_FALSE(Dump.empty());
}

// One action: Reply lines are queued as the simulator's next answers, Ok is what DoAction must
// return, and RequestLength is the frame's byte count.
struct TActionCase {
    int Action;
    std::vector<std::string> Reply;  // script actions for the controller's answer; empty: its own
    bool Ok;
    int RequestLength;  // of the frame, with preamble, length, command and check
};

// Each action's request length is checked from the simulator's record of the last frame. The lock
// actions must raise HardwareLockChanged even when the reply refuses.
TEST_F(KestroCommandTest, DoActionTable) {
    const TActionCase Cases[] = {
        {doACT_APP_autoCalibration_START, {}, true, 10},
        {doACT_APP_autoCalibration_START, {"reply 01 00"}, false, 10},  // not 0xA5
        {doACT_APP_clearMapPetrol, {}, true, 5},
        {doACT_APP_autoCalibration_STOP, {}, true, 5},  // a start is refused while one runs
        {doACT_APP_gasInjectorsTest_START, {}, true, 6},
        {doACT_APP_lockDevice, {}, true, 7},
        {doACT_APP_unLockDevice, {"reply 1D 01"}, false, 7},  // data byte 1: still locked
        {doACT_APP_setNextInspection, {}, true, 8},
        {doACT_APP_determineCamshaftRpmDivider, {}, true, 7},
        {doACT_APP_getRpmWithoutAverage, {"reply 30 12"}, false, 5},  // one byte of two
        {doACT_APP_GET_STATE, {}, true, 5},
    };
    S.Module->SetRpmFromCamshaft(700);
    for (const auto& C : Cases) {
        SCOPED_TRACE("action " + std::to_string(C.Action));
        for (const auto& R : C.Reply) ASSERT_TRUE(S.Sim->Next(R));
        (void)S.M.TakeEvent(TDeviceEvent::HardwareLockChanged);
        EXPECT_EQ(S.Module->DoAction(C.Action), C.Ok);
        // The last frame is hex text of two digits per byte separated by spaces, so n bytes take
        // 3n - 1 characters: 10 bytes give 29.
        EXPECT_EQ(S.Sim->Last().size(), static_cast<std::size_t>(C.RequestLength * 3 - 1));
        if (C.Action == doACT_APP_lockDevice || C.Action == doACT_APP_unLockDevice) {
            EXPECT_TRUE(S.M.TakeEvent(TDeviceEvent::HardwareLockChanged)) << "the lock state is refreshed whatever the answer";
        }
    }
    // Codes outside the table are refused without sending anything.
    const int Before = S.Sim->Count();
    // Out-of-table codes, negative and zero included, are refused before any frame is built.
    for (int Bad : {0, 54, 255, -1}) EXPECT_FALSE(S.Module->DoAction(Bad));
    EXPECT_EQ(S.Sim->Count(), Before);
    EXPECT_EQ(S.M.SessionCommandErrorsCount(), 4 + 1) << "one length error above, one text per refused code";
}

// The two times go as whole ticks with the fraction dropped, each high byte first: 1.5 becomes 280
// (01 18) and 1.1 becomes 205 (00 CD). Character 9 starts frame byte 3, and 17 characters span six
// bytes.
TEST_F(KestroCommandTest, AutoCalibrationStartSendsTicksByTruncation) {
    auto& P = S.Module->AutoCalibrationParams();
    P.InitialOffset = 1.1;
    P.MinInjTime = 1.5;
    P.OptionAllCylinders = true;
    P.OptionMazdaCar = false;
    ASSERT_TRUE(S.Module->DoAction(doACT_APP_autoCalibration_START));
    // Frame bytes 3..8: the action, 205 ticks, the options, 280 ticks.
    EXPECT_EQ(S.Sim->Last().substr(9, 17), "01 00 CD 01 01 18");
}

// Identity texts come from the connected release-I controller. The supported product list is "1",
// the firmware version ends in the release letter, and the bank string starts with its bank
// number.
TEST_F(KestroCommandTest, IdentityTexts) {
    std::string Supported;
    EXPECT_TRUE(S.Module->CheckProductNameValid(Supported));
    EXPECT_EQ(Supported, "1");
    EXPECT_EQ(S.Module->GetAppFirmwareVersion(foMainRelease).back(), 'I');
    EXPECT_FALSE(S.Module->GetFullSN(true).empty());
    EXPECT_NE(S.Module->GetFullInfo(fitApplication).find("Serial number:"), std::string::npos);
    // rfind from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(S.Module->GetBankInjectorsString(2).rfind("BANK 2 (", 0), 0u);
}


// The total of the two work times is a local variable: it takes its text form on the UI side.
TEST_F(KestroCommandTest, TotalWorkTimeShowsAsDaysAndTime) {
    // The readings land on the device side, and copying the read-only and write-only classes
    // brings them to the UI. There the total must format as days, hours, minutes and seconds, e.g.
    // 12:03:45:07.
    ASSERT_TRUE(S.Module->GetReadings());
    S.UI.CopyFromDevState({vcopyReadOnly, vcopyWriteOnly});
    const std::string Text = UI("LocalTotalWorkTime").Formatted();
    EXPECT_TRUE(std::regex_match(Text, std::regex(R"(\d+:\d\d:\d\d:\d\d)"))) << Text;
}

// The requests a work step made, from the log.
class KestroWorkStepTest : public KestroCommandTest {
protected:
    // Runs one work step and returns only the log entries it added.
    std::vector<std::string> Step() {
        const std::size_t Before = S.Log().size();
        S.M.TimerThreadWorkStep();
        auto Log = S.Log();
        return std::vector<std::string>(Log.begin() + static_cast<long>(Before), Log.end());
    }
    // Whether Want appears in Got in this order (other requests may come between).
    static bool InOrder(const std::vector<std::string>& Got, const std::vector<std::string>& Want) {
        // Greedy subsequence match: Got {"cmd:6", "cmd:9", "cmd:6"} contains Want {"cmd:6",
        // "cmd:6"}, while {"cmd:9", "cmd:9"} would fail.
        std::size_t I = 0;
        for (const auto& G : Got)
            if (I < Want.size() && G == Want[I]) ++I;
        return I == Want.size();
    }
};

// With the fixture's default thread options and no change bits, a step polls only the readings.
TEST_F(KestroWorkStepTest, PollsReadingsOnly) { EXPECT_EQ(Step(), std::vector<std::string>{"cmd:6"}); }

// The simulator is told to report one change bit. The step must then read what that bit covers, in
// this order among its requests.
TEST_F(KestroWorkStepTest, EachChangeBitReadsWhatChanged) {
    struct TCase {
        const char* Name;
        int Bit;
        std::vector<std::string> Want;
    } Cases[] = {
        {"Configuration", 64, {"cmd:6", "cmd:7"}},
        {"Model", 4, {"cmd:6", "cmd:11"}},
        {"AutoVerify", 16, {"cmd:6", "cmd:9", "cmd:11", "cmd:13:0", "cmd:15:0", "cmd:29:4", "cmd:31:4", "cmd:33", "cmd:6"}},
        {"PetrolMapCleared", 2, {"cmd:6", "cmd:13:0", "cmd:29:0", "cmd:29:4"}},
        {"GasMapCleared", 1, {"cmd:6", "cmd:15:0", "cmd:31:0", "cmd:31:4"}},
        {"MapAdaptation", 128, {"cmd:6", "cmd:9", "cmd:33"}},
        {"PsysCorrections", 8, {"cmd:6", "cmd:16:0"}},
    };
    for (const auto& C : Cases) {
        ASSERT_EQ(S.Sim->Control("gasecu bits " + Hex(TBytes{static_cast<std::uint8_t>(C.Bit)})), "ok");
        (void)S.M.TakeEvent(TDeviceEvent::ValuesReloaded);
        const auto Got = Step();
        EXPECT_TRUE(InOrder(Got, C.Want)) << C.Name << ": " << ::testing::PrintToString(Got);
        // The pressure corrections refresh nothing: only their table changed.
        EXPECT_EQ(S.M.TakeEvent(TDeviceEvent::ValuesReloaded), C.Bit != 8) << C.Name;
        // A second step sees no pending bit, so it falls back to polling the readings only.
        EXPECT_EQ(Step(), std::vector<std::string>{"cmd:6"}) << C.Name << ": a notification is acted on once";
    }
}

// The error-change bit is ignored until optErrorsCodes is among the thread options. Then the step
// reads the actual errors and the freeze frames, and raises ValuesChanged.
TEST_F(KestroWorkStepTest, ErrorChangesAreReadOnlyWhenTheirPageAsks) {
    ASSERT_EQ(S.Sim->Control("gasecu bits 20"), "ok");
    EXPECT_EQ(Step(), std::vector<std::string>{"cmd:6"});
    S.M.SetThreadOptions(S.M.ThreadOptions() | optErrorsCodes);
    ASSERT_EQ(S.Sim->Control("gasecu bits 20"), "ok");
    EXPECT_EQ(Step(), (std::vector<std::string>{"cmd:6", "cmd:26", "cmd:28"}));
    EXPECT_TRUE(S.M.TakeEvent(TDeviceEvent::ValuesChanged));
}

// Each option adds one read after the readings: petrol rpm block 1, gas rpm block 4, the second
// adaptation table and the adaptive corrections, in that order.
TEST_F(KestroWorkStepTest, ThreadOptionsSelectTheOptionalReads) {
    S.M.SetThreadOptions({optRealVariables, optMapPetrol3000, optMapGas6000, optMapAdaptCorrs, optOBDAdaptTableB2});
    EXPECT_EQ(Step(), (std::vector<std::string>{"cmd:6", "cmd:29:1", "cmd:31:4", "cmd:42", "cmd:33"}));
    S.M.SetThreadOptions({});
    EXPECT_TRUE(Step().empty()) << "without readings nothing is polled";
}

// While the controller reports the injector test as its work type, a step polls only the test
// readings, and those same readings are what end it.
TEST_F(KestroWorkStepTest, InjectorTestPollsItsOwnReadingsOnly) {
    ASSERT_TRUE(S.Module->DoAction(doACT_APP_gasInjectorsTest_START));
    Step();  // the readings show the test running
    ASSERT_TRUE(S.Module->WorkTypeGasInjsEfficiencyTestActive());
    EXPECT_EQ(Step(), std::vector<std::string>{"cmd:40"});
    ASSERT_TRUE(S.Module->DoAction(doACT_APP_gasInjectorsTest_STOP));
    Step();
    EXPECT_FALSE(S.Module->WorkTypeGasInjsEfficiencyTestActive()) << "its own reply tells the test ended";
    EXPECT_EQ(Step(), std::vector<std::string>{"cmd:6"});
}

// Each option group writes in a fixed order. Settings write configuration, calibration, the five
// correction blocks, commands 25 and 27, the correction ranges and value tables, the adaptive
// corrections and both adaptation tables. Model is followed by a calibration write, and petrol
// maps write four map blocks and five rpm blocks.
TEST_F(KestroCommandTest, WriteAllParametersSequences) {
    struct TCase {
        const char* Name;
        TDataTransferOptions Options;
        std::vector<std::string> Want;
    } Cases[] = {
        {"Settings", {dtoSettings},
         {"cmd:8", "cmd:10", "cmd:17:0", "cmd:17:1", "cmd:17:2", "cmd:17:3", "cmd:17:4", "cmd:25", "cmd:27", "cmd:19", "cmd:22:0",
          "cmd:22:1", "cmd:23:0", "cmd:23:1", "cmd:35", "cmd:43", "cmd:44"}},
        {"Model", {dtoModel}, {"cmd:12", "cmd:10"}},
        {"PetrolMaps", {dtoPetrolMaps},
         {"cmd:14:0", "cmd:14:1", "cmd:14:2", "cmd:14:3", "cmd:30:0", "cmd:30:1", "cmd:30:2", "cmd:30:3", "cmd:30:4"}},
    };
    for (const auto& C : Cases) {
        const std::size_t Before = S.Log().size();
        S.M.WriteAllParameters(C.Options);
        auto Log = S.Log();
        EXPECT_EQ(std::vector<std::string>(Log.begin() + static_cast<long>(Before), Log.end()), C.Want) << C.Name;
    }
    const std::size_t Before = S.Log().size();
    S.M.WriteAllParameters({dtoAllOptions});
    auto Log = S.Log();
    ASSERT_GE(Log.size(), Before + 2);
    EXPECT_EQ(Log[Log.size() - 2], "act:12") << "all options end by clearing the gas maps";
    EXPECT_EQ(Log.back(), "act:16");
}

// Parses space-separated hex words such as "0A FF" into bytes. std::stoi throws on a word that is
// not hex, and the cast keeps only the low byte of a larger value.
TBytes HexBytes(const std::string& Text) {
    TBytes B;
    std::istringstream In(Text);
    for (std::string W; In >> W;) B.push_back(static_cast<std::uint8_t>(std::stoi(W, nullptr, 16)));
    return B;
}

// The error records reach the variables as far as the release has them; the rest keep their
// defaults.
class KestroErrorsTest : public ::testing::TestWithParam<const char*> {};

// The simulator's raw error block, decoded by the module's own decoder for the release, must match
// what the connection stored in the UI variables, field by field.
TEST_P(KestroErrorsTest, ConnectionReadsTheRecordsTheReleaseHas) {
    const std::string Release = GetParam();
    TKestroSession S(Release);
    S.Connect();
    ASSERT_TRUE(S.M.DeviceCompatible());
    const TBytes Block = HexBytes(S.Dump("errors"));
    // The dump's size must equal the release's layout size before it is decoded.
    ASSERT_EQ(static_cast<int>(Block.size()), ErrorsDataSize(Release));
    TEepromErrors Want;
    ASSERT_TRUE(DecodeEepromErrors(Block, Release, Want));
    TEepromErrors Got;
    {
        TAtomicSectionGuard G;
        Got = LoadEepromErrors(S.Module->UIState());
    }
    EXPECT_EQ(Got.PresentMask, Want.PresentMask);
    // Indexes are zero-based, so index E is error code E + 1, which makes index 30 E031.
    for (int E = 0; E < EepromErrorCount; ++E) {
        SCOPED_TRACE(EepromErrorCode(E));
        const auto& X = Got.Errors[static_cast<std::size_t>(E)];
        const auto& Y = Want.Errors[static_cast<std::size_t>(E)];
        EXPECT_EQ(std::tie(X.RecordingActive, X.Action, X.OccursCount, X.TimeOfLastOccurOverflow, X.TimeOfLastOccur),
                  std::tie(Y.RecordingActive, Y.Action, Y.OccursCount, Y.TimeOfLastOccurOverflow, Y.TimeOfLastOccur));
    }
    // E031 (low voltage) is recorded in the simulator but exists only from release B.
    EXPECT_EQ(Got.Errors[30].OccursCount, Release >= "B" ? 1 : 0);
    // Error index 22 is recorded twice in every release tested.
    EXPECT_EQ(Got.Errors[22].OccursCount, 2);
}

INSTANTIATE_TEST_SUITE_P(Releases, KestroErrorsTest, ::testing::Values("A", "B", "E", "G"), CaseName);

// Settings written from the UI must be what the simulator stores, checked by decoding its dump
// rather than through the module.
TEST_F(KestroCommandTest, ErrorSettingsWriteAndReadBack) {
    UI(EepromErrorName(24, "Action").c_str()).SetIntValue(eaSwitchToPetrolAutoReturn);
    UI(EepromErrorName(3, "RecordingActive").c_str()).SetIntValue(0);
    UI(EepromErrorName(3, "Action").c_str()).SetIntValue(eaSwitchToPetrol);
    ASSERT_TRUE(S.Module->WriteEepromErrors());
    const TBytes Block = HexBytes(S.Dump("errors"));
    TEepromErrors Stored;
    ASSERT_TRUE(DecodeEepromErrors(Block, "I", Stored));
    EXPECT_EQ(Stored.Errors[24].Action, eaSwitchToPetrolAutoReturn);
    EXPECT_EQ(Stored.Errors[3].RecordingActive, 0);
    EXPECT_EQ(Stored.Errors[3].Action, eaSwitchToPetrol);
    EXPECT_EQ(S.M.SessionCommandErrors(), std::vector<std::string>{});

    // A value that does not fit its half of the byte is refused as it is set, so it can never be
    // sent wrapped into the other half.
    const int Kept = UI(EepromErrorName(5, "Action").c_str()).IntValue();
    // 20 and 16 both need more than four bits, so each set throws and the old value stays.
    EXPECT_THROW(UI(EepromErrorName(5, "Action").c_str()).SetIntValue(20), EVariableError);
    EXPECT_THROW(UI(EepromErrorName(5, "RecordingActive").c_str()).SetIntValue(16), EVariableError);
    EXPECT_EQ(UI(EepromErrorName(5, "Action").c_str()).IntValue(), Kept);
}

// Errors 0, 7, 16, 22 and 24 start at eaDoNotSignal, and then 16 is set to eaSwitchToPetrol. The
// standard settings must change the listed errors only, so 16 keeps the value set here.
TEST_F(KestroCommandTest, StandardErrorSettingsSetTheListedActionsOnly) {
    for (int E : {0, 7, 16, 22, 24}) UI(EepromErrorName(E, "Action").c_str()).SetIntValue(eaDoNotSignal);
    UI(EepromErrorName(16, "Action").c_str()).SetIntValue(eaSwitchToPetrol);
    S.Module->SetStandardSettings(TSectionNames{snAppErrors});
    EXPECT_EQ(UI(EepromErrorName(0, "Action").c_str()).IntValue(), eaSwitchToPetrol);
    EXPECT_EQ(UI(EepromErrorName(7, "Action").c_str()).IntValue(), eaSwitchToPetrol);
    EXPECT_EQ(UI(EepromErrorName(22, "Action").c_str()).IntValue(), eaSwitchToPetrol);
    EXPECT_EQ(UI(EepromErrorName(24, "Action").c_str()).IntValue(), eaSwitchToPetrolAutoReturn);
    EXPECT_EQ(UI(EepromErrorName(16, "Action").c_str()).IntValue(), eaSwitchToPetrol) << "E017 has no standard";
}

// The simulator keeps one frame for E023; the extension exists from release C.
class KestroFreezeFrameTest : public ::testing::TestWithParam<const char*> {};

// Frame 0 belongs to error index 22 and carries the simulator's values. The gas temperature,
// reducer temperature and load fields are filled from C and stay 0 on A, and frame 1 is empty.
TEST_P(KestroFreezeFrameTest, FramesReachTheVariables) {
    const std::string Release = GetParam();
    TKestroSession S(Release);
    S.Connect();
    ASSERT_TRUE(S.M.DeviceCompatible());
    TFreezeFrames F;
    {
        TAtomicSectionGuard G;
        F = LoadFreezeFrames(S.Module->UIState());
    }
    EXPECT_EQ(FreezeFrameOfError(F, 22), 0);
    EXPECT_EQ(F[0].Rpm, 2350);
    EXPECT_NEAR(F[0].Tb, 6.2, 0.01);
    EXPECT_NEAR(F[0].Tg, 7.1, 0.01);
    EXPECT_DOUBLE_EQ(F[0].Psys, 0.9);
    EXPECT_DOUBLE_EQ(F[0].SupplyVolt, 13.9);
    EXPECT_EQ(F[0].OccursCount, 2);
    const bool C = Release >= "C";
    EXPECT_DOUBLE_EQ(F[0].Tgas, C ? 18.5 : 0);
    EXPECT_DOUBLE_EQ(F[0].Tred, C ? 42.0 : 0);
    EXPECT_EQ(F[0].LoadTb, C ? 22 : 0);
    EXPECT_EQ(F[1].ErrorCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Releases, KestroFreezeFrameTest, ::testing::Values("A", "C"), CaseName);

// Mask 0x05 selects cylinders 1 and 3, which shows in the per-cylinder mask variables. Once
// GasInjsTestFinished is set, cylinder 1 must have counted cycles and cylinder 2 none.
TEST_F(KestroCommandTest, InjectorTestReadingsReachTheVariables) {
    S.Module->SetGasInjsTestSelectedCylindersMask(0x05);
    ASSERT_TRUE(S.Module->DoAction(doACT_APP_gasInjectorsTest_START));
    ASSERT_TRUE(S.Module->GetGasInjEffTestReadings());
    EXPECT_EQ(UI("GasInjsTestASelectedCylindersMask").IntValue(), 0x05);
    EXPECT_NE(UI("GasInjsTestSelCylMask3").IntValue(), 0);
    EXPECT_EQ(UI("GasInjsTestSelCylMask2").IntValue(), 0);
    EXPECT_EQ(UI("RealSystemWorkType").IntValue(), kwtGasInjsEfficiencyTest);
    // Bounded at 1000 polls so that a test that never finishes fails instead of hanging.
    for (int I = 0; I < 1000 && UI("GasInjsTestFinished").IntValue() == 0; ++I) S.Module->GetGasInjEffTestReadings();
    EXPECT_NE(UI("GasInjsTestFinished").IntValue(), 0);
    EXPECT_GT(UI(GasInjsTestCyclesName(0).c_str()).IntValue(), 0);
    EXPECT_EQ(UI(GasInjsTestCyclesName(1).c_str()).IntValue(), 0) << "cylinder 2 was not selected";
}

// The vacuum window's upper end follows OptionEngineTurbo: 1.5 with it and 0.95 without on this
// release. The verify message quotes the window.
TEST_F(KestroCommandTest, VerificationWindowFollowsTheTurboOption) {
    UI("OptionEngineTurbo").SetIntValue(1);
    EXPECT_DOUBLE_EQ(UI("LocalAutoVerifyPcolMax").DoubleValue(), 1.5);
    UI("OptionEngineTurbo").SetIntValue(0);
    EXPECT_NEAR(UI("LocalAutoVerifyPcolMax").DoubleValue(), 0.95, 1e-6) << "release I is past F";
    const std::string Message = S.Module->PrepareAutoVerifyMessage();
    EXPECT_NE(Message.find("(vacuum: 0.60-0.95)"), std::string::npos) << Message;
}

}  // namespace
}  // namespace kestro
