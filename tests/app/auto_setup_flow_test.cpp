// The automatic procedures against the simulated controller: what a start, a continue, a cancel
// and the verification stop send, in which order, and what the run and the work step are left in.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/auto_setup_flow.h"
#include "app/dialogs.h"
#include "core/common/lock_order.h"
#include "core/gasecu/kestro_commands.h"
#include "logic_fixture.h"
#include "support/sim_process.h"
#include "support/wait.h"

namespace kestro::test {
namespace {

// The actions of a request log, in order ("act:36").
std::vector<std::string> Actions(const std::vector<std::string>& Log, std::size_t From = 0) {
    // rfind from position 0 only matches at the start, so it is a prefix test for "act:". From
    // skips the entries logged before the step under test.
    std::vector<std::string> A;
    for (std::size_t I = From; I < Log.size(); ++I)
        if (Log[I].rfind("act:", 0) == 0) A.push_back(Log[I]);
    return A;
}

// Every test connects to its own simulated controller process, whose request log is read back from
// the temporary file. TearDown drops Flow before switching the timer thread off and waiting for
// it.
class AutoSetupFlowTest : public LogicFixture {
protected:
    // Each entry of Controls is a simulator command sent before the program connects, and it must
    // answer "ok". The device path is set before ChangePort, so the port opens on the simulator.
    void Connect(const std::string& Release, std::vector<std::string> Controls = {}) {
        Sim = std::make_unique<TSimProcess>(
            std::vector<std::string>{"--persona", "gasecu", "--release", Release, "--log", Log.Path()});
        // A warm reducer: the procedures do not wait for it.
        ASSERT_EQ(Sim->Control("gasecu tred 60"), "ok");
        for (const std::string& C : Controls) ASSERT_EQ(Sim->Control(C), "ok") << C;
        MakeLogic();
        Manager.ComPort().SetDevicePath(Sim->Path());
        Manager.ChangePort(Manager.DevicePortNumber(), true);
        ASSERT_TRUE(Manager.DeviceCompatible());
        ASSERT_EQ(Logic->ModuleKestro().Release(), Release);
        Flow = std::make_unique<TAutoSetupFlow>(*Logic);
    }
    void TearDown() override {
        Flow.reset();
        Manager.TimerThread().SetEnabled(false);
        Manager.TimerThread().WaitFor();
    }
    std::vector<std::string> SimLog() { return ReadSimLog(Log.Path()); }
    // The work step as the running program has it: polling while a run is followed.
    void RunWorkStep() {
        // The enabled timer thread runs the work step, as in the running program.
        Manager.TimerThread().SetInterval(2);
        Manager.TimerThread().SetEnabled(true);
    }
    // Polls the readings as the work step would, until Done.
    template <class TDone>
    bool PollUntil(TDone&& Done) {
        // The manager lock is held only around GetReadings, and Done runs after it is released.
        // The result is WaitFor's answer to whether Done became true.
        return WaitFor([&] {
            {
                TManagerLockGuard Lock(Manager.ManagerLock());
                Logic->ModuleKestro().GetReadings();
            }
            return Done();
        });
    }
    int WorkType() {
        // The UI state variable is read inside an atomic section, and RequireVariable requires the
        // name to exist.
        TAtomicSectionGuard Guard;
        return Logic->UIState().RequireVariable("RealSystemWorkType").IntValue();
    }

    TTempFile Log;
    std::unique_ptr<TSimProcess> Sim;
    std::unique_ptr<TAutoSetupFlow> Flow;
};

// Want holds the actions expected after a start, in the order they are sent.
struct TStartCase {
    const char* Release;
    TAutoSetupType Type;
    std::vector<std::string> Want;
};

// gtest prints a failing parameter with this overload, so the release and the type name the case.
void PrintTo(const TStartCase& C, std::ostream* Os) { *Os << C.Release << " type " << int(C.Type); }

class AutoSetupStartTest : public AutoSetupFlowTest, public ::testing::WithParamInterface<TStartCase> {};

TEST_P(AutoSetupStartTest, SendsConfigurationThenTheStartActionsOfTheRelease) {
    const TStartCase& C = GetParam();
    // A large procedure-pace value is used where the procedure must still be running when the
    // checks come.
    Connect(C.Release, {"gasecu procedure-pace 1000"});
    // The log length before Start marks where this start's entries begin.
    const std::size_t Before = SimLog().size();
    ASSERT_EQ(Flow->Start(C.Type, *AutoCalibrationParamsFor(0, true, false)), TAutoSetupFlow::srStarted);
    const std::vector<std::string> Log = SimLog();
    EXPECT_EQ(Actions(Log, Before), C.Want);
    // The configuration goes first: the procedure works on what the controller has.
    const auto Write = std::find(Log.begin() + static_cast<std::ptrdiff_t>(Before), Log.end(), "cmd:8");
    const auto Action = std::find(Log.begin() + static_cast<std::ptrdiff_t>(Before), Log.end(), "act:36");
    EXPECT_LT(Write, Action);
    EXPECT_TRUE(Flow->InProgress());
    EXPECT_TRUE(Flow->Run().WorkSeen) << "the readings after the start show the controller working";
    // The short exit is on while a run is followed. The tests check that ending, cancelling and
    // refusing all turn it off again.
    EXPECT_TRUE(Manager.TimerThreadShortExit());
    // A second start while it runs only beeps.
    EXPECT_EQ(Flow->Start(C.Type, *AutoCalibrationParamsFor(0, true, false)), TAutoSetupFlow::srRejected);
}

// Every case begins with act:36. On release B the calibration types add act:16 and act:19 after
// their start action; on release C they do not.
INSTANTIATE_TEST_SUITE_P(Releases, AutoSetupStartTest,
                         ::testing::Values(
                             // Below release C the maps the calibration starts from are cleared by the program.
                             TStartCase{"B", astAutoCalibration, {"act:36", "act:1", "act:16", "act:19"}},
                             TStartCase{"B", astAutoSetupWithAutoCalibration, {"act:36", "act:33", "act:16", "act:19"}},
                             TStartCase{"B", astAutoSetup, {"act:36", "act:3"}},
                             TStartCase{"C", astAutoCalibration, {"act:36", "act:1"}},
                             TStartCase{"C", astAutoSetupWithAutoCalibration, {"act:36", "act:33"}}));

class AutoSetupRefusedTest : public AutoSetupFlowTest, public ::testing::WithParamInterface<const char*> {};

// The parameter is the simulator switch that makes the controller refuse, applied after connecting
// while the work step runs.
TEST_P(AutoSetupRefusedTest, IsAFailureAndLeavesNothingRunning) {
    Connect("B");
    RunWorkStep();
    ASSERT_EQ(Sim->Control(GetParam()), "ok");
    const std::size_t Before = SimLog().size();
    EXPECT_EQ(Flow->Start(astAutoCalibration, *AutoCalibrationParamsFor(0, true, false)), TAutoSetupFlow::srRefused);
    EXPECT_FALSE(Flow->InProgress());
    EXPECT_TRUE(Flow->Run().Refused);
    const TAutoSetupOutcome O = Flow->Run().Outcome(Flow->Codes());
    EXPECT_EQ(O.Text, "Auto-Calibration could not be started.");
    EXPECT_TRUE(O.Failure);
    // Nothing started, so the maps stay and the work step reads everything again.
    const std::vector<std::string> A = Actions(SimLog(), Before);
    // A refused start sends no act:16, so the maps are not cleared.
    EXPECT_EQ(std::count(A.begin(), A.end(), "act:16"), 0);
    EXPECT_FALSE(Manager.TimerThreadShortExit());
    EXPECT_TRUE(Manager.TimerThread().Enabled());
}

INSTANTIATE_TEST_SUITE_P(Controls, AutoSetupRefusedTest,
                         ::testing::Values("gasecu refuse-start on", "gasecu refuse-actions on"));

// The work step runs here so the test can check it is still enabled after the failure.
TEST_F(AutoSetupFlowTest, AFailedConfigurationWriteStartsNothing) {
    Connect("C");
    RunWorkStep();
    // The controller's reply to the configuration write comes cut short.
    ASSERT_EQ(Sim->Control("gasecu truncate 8 6"), "ok");
    // The dialog texts are cleared so that exactly the one error message can be counted.
    Dialogs.Texts.clear();
    const std::size_t Before = SimLog().size();
    EXPECT_EQ(Flow->Start(astAutoSetup, *AutoCalibrationParamsFor(0, true, false)), TAutoSetupFlow::srWriteFailed);
    EXPECT_TRUE(Actions(SimLog(), Before).empty());
    ASSERT_EQ(Dialogs.Texts.size(), 1u);
    EXPECT_NE(Dialogs.Texts[0].find("Auto-Setup could not be started."), std::string::npos);
    EXPECT_FALSE(Flow->InProgress());
    EXPECT_FALSE(Manager.TimerThreadShortExit());
    EXPECT_TRUE(Manager.TimerThread().Enabled());
}

TEST_F(AutoSetupFlowTest, ContinueFollowsTheRunningProcedureWithoutStartingIt) {
    Connect("C", {"gasecu procedure-pace 2"});
    {
        TManagerLockGuard Lock(Manager.ManagerLock());
        // The procedure is started through the module directly, not through Flow. The readings
        // then give the UI state the controller's work type.
        ASSERT_TRUE(Logic->ModuleKestro().DoAction(doACT_APP_autoSetup_START));
        ASSERT_TRUE(Logic->ModuleKestro().GetReadings());
    }
    ASSERT_EQ(ContinueTypeForWorkType(WorkType()), astContinueAutoSetup);
    const std::size_t Before = SimLog().size();
    // Continue only follows a procedure that is already running, so it sends no action of its own.
    ASSERT_TRUE(Flow->Continue(astContinueAutoSetup));
    EXPECT_TRUE(Actions(SimLog(), Before).empty());
    EXPECT_EQ(Flow->Run().Type, astAutoSetup);
    EXPECT_TRUE(Manager.TimerThreadShortExit());
    // A second follow of the same run is refused.
    EXPECT_FALSE(Flow->Continue(astContinueAutoSetup));

    bool Completed = false;
    // Observe returns true once the run has completed. PollUntil keeps polling until then or until
    // WaitFor gives up.
    ASSERT_TRUE(PollUntil([&] { return Completed = Flow->Observe(); }));
    EXPECT_FALSE(Flow->InProgress());
    const TAutoSetupOutcome O = Flow->Run().Outcome(Flow->Codes());
    // Only the first line of the outcome text is compared.
    EXPECT_EQ(O.Text.substr(0, O.Text.find('\n')), "Auto-Setup finished.");
    EXPECT_FALSE(O.Failure);
    EXPECT_EQ(Flow->Run().Progress(Flow->Codes()).Percent, 100);
    EXPECT_FALSE(Manager.TimerThreadShortExit());
    // What the set-up changed is read back: the configuration after the end.
    const std::vector<std::string> Log = SimLog();
    EXPECT_NE(std::find(Log.begin() + static_cast<std::ptrdiff_t>(Before), Log.end(), "cmd:7"), Log.end());
}

// Stop is the action expected first for the type's procedure. Text is the outcome message after
// the cancel.
struct TCancelCase {
    TAutoSetupType Type;
    const char* Stop;
    const char* Text;
};

void PrintTo(const TCancelCase& C, std::ostream* Os) { *Os << "type " << int(C.Type); }

class AutoSetupCancelTest : public AutoSetupFlowTest, public ::testing::WithParamInterface<TCancelCase> {};

TEST_P(AutoSetupCancelTest, StopsTheProcedureOfItsWorkTypeAndRestoresTheTimers) {
    const TCancelCase& C = GetParam();
    Connect("C", {"gasecu procedure-pace 1000"});
    RunWorkStep();
    ASSERT_EQ(Flow->Start(C.Type, *AutoCalibrationParamsFor(0, true, false)), TAutoSetupFlow::srStarted);
    ASSERT_TRUE(Manager.TimerThread().Enabled());

    // "No" keeps the procedure.
    Dialogs.Answers = {mrNo};
    Dialogs.Texts.clear();
    EXPECT_EQ(Flow->Cancel(), TAutoSetupFlow::crKept);
    ASSERT_EQ(Dialogs.Texts.size(), 1u);
    // The question text depends on the type being cancelled.
    EXPECT_EQ(Dialogs.Texts[0], TAutoSetupFlow::CancelQuestion(C.Type));
    EXPECT_TRUE(Flow->InProgress());

    const std::size_t Before = SimLog().size();
    Dialogs.Answers = {mrYes};
    EXPECT_EQ(Flow->Cancel(), TAutoSetupFlow::crCancelled);
    // The stop comes first, then act:8 and act:23, in this order. Auto-set-up with calibration
    // stops with act:4, like plain auto-set-up.
    const std::vector<std::string> Want = {C.Stop, "act:8", "act:23"};
    EXPECT_EQ(Actions(SimLog(), Before), Want);
    EXPECT_TRUE(Flow->Run().Cancelled);
    EXPECT_FALSE(Flow->InProgress());
    const TAutoSetupOutcome O = Flow->Run().Outcome(Flow->Codes());
    EXPECT_EQ(O.Text, C.Text);
    EXPECT_TRUE(O.Failure);
    // After the cancel, the work type reads 0 and the emulator mask variable reads 255.
    EXPECT_EQ(WorkType(), 0);
    {
        TAtomicSectionGuard Guard;
        EXPECT_EQ(Logic->UIState().RequireVariable("RealEmulatorsOnOffMask").IntValue(), 255);
    }
    EXPECT_TRUE(Manager.TimerThread().Enabled());
    EXPECT_FALSE(Manager.TimerThreadShortExit());
}

INSTANTIATE_TEST_SUITE_P(WorkTypes, AutoSetupCancelTest,
                         ::testing::Values(TCancelCase{astAutoSetup, "act:4", "Auto-Setup cancelled."},
                                           TCancelCase{astAutoCalibration, "act:2", "Auto-Calibration cancelled."},
                                           TCancelCase{astAutoSetupWithAutoCalibration, "act:4",
                                                       "Auto-Setup cancelled."}));

// Pace 1 lets the controller finish on its own while the test polls.
TEST_F(AutoSetupFlowTest, CancelAfterTheControllerEndedSendsNoStop) {
    Connect("C", {"gasecu procedure-pace 1"});
    ASSERT_EQ(Flow->Start(astAutoCalibration, *AutoCalibrationParamsFor(0, true, false)), TAutoSetupFlow::srStarted);
    // The controller finishes before the dialog has seen it.
    ASSERT_TRUE(PollUntil([&] { return WorkType() == 0; }));
    const std::size_t Before = SimLog().size();
    Dialogs.Answers = {mrYes};
    // The yes answer is queued, but crEnded means no stop was sent, because the controller had
    // already ended.
    EXPECT_EQ(Flow->Cancel(), TAutoSetupFlow::crEnded);
    EXPECT_TRUE(Actions(SimLog(), Before).empty());
    EXPECT_FALSE(Flow->Run().Cancelled);
    EXPECT_FALSE(Flow->InProgress());
    // 26 is the length of "Auto-Calibration finished.", so only that opening of the outcome text
    // is compared.
    EXPECT_EQ(Flow->Run().Outcome(Flow->Codes()).Text.substr(0, 26), "Auto-Calibration finished.");
    EXPECT_FALSE(Manager.TimerThreadShortExit());
}

TEST_F(AutoSetupFlowTest, StartAndCancelOnlyBeepWhereTheyHaveNothingToDo) {
    // No Connect here, so the first two calls run without any device.
    MakeLogic();
    Flow = std::make_unique<TAutoSetupFlow>(*Logic);
    // No device.
    EXPECT_EQ(Flow->Start(astAutoSetup, {}), TAutoSetupFlow::srRejected);
    EXPECT_EQ(Flow->Cancel(), TAutoSetupFlow::crRejected);
    // A device, but a type that starts nothing, and nothing to cancel.
    ConnectGasEcu('C');
    EXPECT_EQ(Flow->Start(astNone, {}), TAutoSetupFlow::srRejected);
    EXPECT_EQ(Flow->Start(astContinueAutoSetup, {}), TAutoSetupFlow::srRejected);
    EXPECT_FALSE(Flow->Continue(astAutoSetup));
    EXPECT_EQ(Flow->Cancel(), TAutoSetupFlow::crRejected);
    // The rejections show no dialog at all.
    EXPECT_TRUE(Dialogs.Texts.empty());
}

TEST_F(AutoSetupFlowTest, AbortingTheVerificationAsksThenStopsAndReadsBack) {
    // Release F is the one used for the verification stop.
    Connect("F");
    std::size_t Before = SimLog().size();
    Dialogs.Answers = {mrNo};
    EXPECT_FALSE(AbortAutoVerification(*Logic));
    EXPECT_EQ(Dialogs.Texts.back(), "Abort Auto-Setup verification?");
    // A "No" answer sends nothing, so the log length is unchanged.
    EXPECT_EQ(SimLog().size(), Before);

    Dialogs.Answers = {mrYes};
    EXPECT_TRUE(AbortAutoVerification(*Logic));
    const std::vector<std::string> Log = SimLog();
    // The only action after "Yes" is act:6, and cmd:9 must appear somewhere after it.
    EXPECT_EQ(Actions(Log, Before), std::vector<std::string>{"act:6"});
    // The calibration and the model come back after the stop.
    const auto Stop = std::find(Log.begin() + static_cast<std::ptrdiff_t>(Before), Log.end(), "act:6");
    EXPECT_NE(std::find(Stop, Log.end(), "cmd:9"), Log.end());
}

TEST(AutoVerifyPanel, ShownWhileTheControllerVerifiesOnGas) {
    struct TCase {
        TAutoVerifyPanelInputs In;
        bool Shown;
    };
    // Rows differ in the system state, the panel outputs, the malfunction flag, the idle point,
    // the verification flag and the device flag, as their comments say.
    const TCase Cases[] = {
        {{true, true, 1, 5, false, 0}, true},     // on gas
        {{true, true, 1, 3, false, 0x02}, true},  // reports petrol, a level output lit
        {{true, true, 1, 3, false, 0x10}, true},
        {{true, true, 1, 3, false, 0x01}, false},  // only an output outside the level bits
        {{true, true, 1, 3, false, 0x20}, false},
        {{true, true, 1, 3, true, 0x1E}, false},   // a malfunction
        {{true, true, 1, 4, false, 0x1E}, false},  // another state
        {{true, true, 0, 5, false, 0}, false},     // no idle point yet
        {{true, false, 1, 5, false, 0}, false},    // verification off
        {{false, true, 1, 5, false, 0}, false},    // no device
    };
    // The streamed state, outputs and malfunction flag identify which row failed, since the rows
    // have no names of their own.
    for (const TCase& C : Cases)
        EXPECT_EQ(AutoVerifyPanelShown(C.In), C.Shown)
            << C.In.SystemState << " outputs " << C.In.PanelOutputs << " malfunction " << C.In.Malfunction;
}

}  // namespace
}  // namespace kestro::test
