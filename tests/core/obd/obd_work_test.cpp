// The OBD module's connection start and work step against a scripted line.

#include <gtest/gtest.h>

#include "obd_fixture.h"
#include "support/case_name.h"

namespace kestro {
namespace {

using test::ConnectedReadings;
using test::ObdModuleTest;

// One connection-start scenario: the releases the two carriers report, whether the adapter runs
// without a Gas ECU, and whether the start is expected to write the settings back with adaptation
// switched off.
struct TInitCase {
    const char* Name;
    const char* GasEcu;
    const char* Adapter;
    bool Standalone;
    bool AdaptationSwitchedOff;
};

// gtest prints a parameter through PrintTo in failure messages and test listings, so only the
// case's name appears rather than its raw bytes.
void PrintTo(const TInitCase& C, std::ostream* Os) { *Os << C.Name; }

// The adapter's adaptation corrects the Gas ECU's gas dose, which a Gas ECU before release C
// cannot take: the connection start switches it off there, and only there.
const TInitCase InitCases[] = {
    {"BehindAGasEcuB", "B", "B", false, true},
    {"BehindAGasEcuC", "C", "B", false, false},
    {"AdapterAlone", "", "B", true, false},
    {"AdapterAloneWithAnOldGasEcuReported", "B", "B", true, false},
};

// Joins the scripted-line fixture with gtest's parameter interface, so the one test body below
// runs once per entry of InitCases.
class ObdConnectionStart : public ObdModuleTest, public ::testing::WithParamInterface<TInitCase> {};

// Replies are consumed in request order. The fifth reply, settings with byte 9 at 0x08, answers
// the settings write that only the switched-off case sends. In the other cases it is never used.
TEST_P(ObdConnectionStart, ReadsEverythingAndSwitchesAnUnsupportedAdaptationOff) {
    const TInitCase& C = GetParam();
    Obd->SetUsedWith(false, true);
    Carriers.GasEcu = C.GasEcu;
    Carriers.Adapter = C.Adapter;
    Carriers.Standalone = C.Standalone;
    // Nineteen settings values. In the write request they start at index 3, so settings byte 9
    // sits at request index 12.
    std::vector<int> Settings(19, 0);
    Settings[9] = 0x0A;  // adaptation on, LTFT controlled
    NextReply(ConnectedReadings());
    NextReply(std::vector<int>(42, 0));
    NextReply(Settings);
    NextReply(std::vector<int>(63, 0));  // the adapter's release B has the extended readings
    // 0x0A and 0x08 differ only in bit 0x02, the adaptation bit that the start clears.
    Settings[9] = 0x08;
    NextReply(Settings);
    // Cleared first so that a true result afterwards can only come from InitCommunication.
    Obd->SetInternalModuleCompatible(false);
    Obd->InitCommunication();
    EXPECT_TRUE(Obd->ModuleCompatible());
    EXPECT_TRUE(Obd->PresentInSession());
    EXPECT_TRUE(Obd->MemOBDClearRequired());
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    // Four reads happen in every case. The count is 5 only when the settings are written back.
    ASSERT_EQ(Sim.Count(), C.AdaptationSwitchedOff ? 5 : 4);
    const std::vector<int> Last = LastRequest();
    // The write request is 38 values long and carries command 0xB4 at index 2. Without a write,
    // the last request is the extended-readings read, 0xB6, that the 63-value reply answers.
    if (C.AdaptationSwitchedOff) {
        ASSERT_EQ(Last.size(), 38u);
        EXPECT_EQ(Last[2], 0xB4);
        EXPECT_EQ(Last[3 + 9], 0x08);
    } else {
        EXPECT_EQ(Last[2], 0xB6);
    }
    // Held while the UI and device variables are read, as in the other tests that read them.
    TAtomicSectionGuard Guard;
    // Both the UI flag and the device's settings byte must agree with the case: 0x08 with
    // adaptation off, otherwise the unchanged 0x0A.
    EXPECT_EQ(Ui(kv::OBDConfig_1_EE_isAdaptationEnabled).IntValue() != 0, !C.AdaptationSwitchedOff);
    EXPECT_EQ(Dev(kv::OBDConfig_1_EE).IntValue(), C.AdaptationSwitchedOff ? 0x08 : 0x0A);
    // The program did it, not the user: nothing counts as an unsaved edit.
    EXPECT_FALSE(UI.Modified());
}

INSTANTIATE_TEST_SUITE_P(Carriers, ObdConnectionStart, ::testing::ValuesIn(InitCases), test::CaseName);

// With tester skip-execute set, the start reports the function compatible without sending a single
// request.
TEST_F(ObdModuleTest, ATesterConnectionReadsNothing) {
    M.SetTesterSkipExecute(true);
    Obd->InitCommunication();
    EXPECT_TRUE(Obd->ModuleCompatible());
    EXPECT_EQ(Sim.Count(), 0);
}

// With both the function and its carrier marked incompatible, the start sends nothing and the
// function stays incompatible.
TEST_F(ObdModuleTest, AConnectionStartWithoutItsCarrierLeavesTheFunctionAbsent) {
    Obd->SetInternalModuleCompatible(false);
    Carrier->SetInternalModuleCompatible(false);
    Obd->InitCommunication();
    EXPECT_FALSE(Obd->ModuleCompatible());
    EXPECT_EQ(Sim.Count(), 0);
}

// A resumed connection empties the trouble codes shown and forgets what this program asked for;
// a finished read brings the codes in.
TEST_F(ObdModuleTest, TheWorkStepFollowsTheCarriersFlags) {
    // Both flags are set first, so the test can see the resumed connection clear them.
    Obd->SetInternalReadErrorsStarted(true);
    Obd->SetInternalClearErrorsStarted(true);
    std::vector<int> D = ConnectedReadings();
    D[1] = 0x10;  // isReadErrorsFinished
    D[2] = 0x20;  // isConnectionResumed
    NextReply(D);
    // The code is read high byte first: 0x01 and 0x33 become the first recorded error, 0x0133.
    std::vector<int> Codes(42, 0);
    Codes[0] = 0x01;
    Codes[1] = 0x33;
    NextReply(Codes);
    Obd->TimerThreadWorkStep();
    // Two requests are sent: the readings, then the code block, because the readings report the
    // error read as finished.
    EXPECT_EQ(Sim.Count(), 2);
    EXPECT_EQ(Carriers.RecorderRefreshes, 1);
    // The first query returns true and the second false, so reading the flag also consumes it.
    EXPECT_TRUE(Obd->MemOBDClearRequired());
    EXPECT_FALSE(Obd->MemOBDClearRequired());
    EXPECT_FALSE(Obd->InternalReadErrorsStarted());
    EXPECT_FALSE(Obd->InternalClearErrorsStarted());
    EXPECT_TRUE(Obd->InternalReadErrorsFinished());
    TAtomicSectionGuard Guard;
    EXPECT_EQ(Ui(kv::OBDRecordedError(0)).IntValue(), 0x0133);
}

TEST_F(ObdModuleTest, TheWorkStepReadsTheExtendedReadingsOnlyWhenAskedAndKnown) {
    // With Gas ECU release F and both reading options on, the step makes a second request, 0xB6,
    // that takes a 66-value reply. With release C it makes only the readings request, 0xB1.
    // Sim.Count is cumulative across both steps.
    Carriers.GasEcu = "F";
    M.SetThreadOptions({optOBDRealVariables, optOBDExtdRealVariables});
    NextReply(ConnectedReadings());
    NextReply(std::vector<int>(66, 0));
    Obd->TimerThreadWorkStep();
    EXPECT_EQ(Sim.Count(), 2);
    EXPECT_EQ(LastRequest()[2], 0xB6);
    Carriers.GasEcu = "C";
    NextReply(ConnectedReadings());
    Obd->TimerThreadWorkStep();
    EXPECT_EQ(Sim.Count(), 3);
    EXPECT_EQ(LastRequest()[2], 0xB1);
}

TEST_F(ObdModuleTest, TheStatusPanelFollowsTheReadings) {
    std::vector<int> D = ConnectedReadings();
    D[4] = 25;
    // The delay shown is in whole seconds, so the 1.024 s of the comment appears as 1.
    D[56] = 0x02;  // 512 * 2 / 1000 s
    D[57] = 0x00;
    NextReply(D);
    ASSERT_TRUE(Obd->GetReadings());
    EXPECT_EQ(Obd->ConnectionStatus(), obdconn_DELAY_CONNECT);
    EXPECT_EQ(Obd->StatusPanel().Text, "DelayConnect (1)...");
    EXPECT_TRUE(Obd->Connecting());
    {
        TAtomicSectionGuard Guard;
        EXPECT_EQ(Ui(kv::OBDConnectionStatus).IntValue(), obdconn_DELAY_CONNECT);
    }
    // Status byte 23 together with byte 58 set to 4 moves the panel to its error caption and the
    // function to the disconnected state.
    D[4] = 23;
    D[58] = 4;
    NextReply(D);
    ASSERT_TRUE(Obd->GetReadings());
    EXPECT_EQ(Obd->StatusPanel().Caption, "Error!");
    EXPECT_TRUE(Obd->Disconnected());
}

}  // namespace
}  // namespace kestro
