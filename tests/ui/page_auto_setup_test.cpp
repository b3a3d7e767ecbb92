// The Auto-Setup page and its progress dialog: the choice of procedure and its parameters, what
// the controller's release shows, whole runs against the simulated controller, the ways the
// dialog closes, and the verification panel of the map page.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../app/logic_fixture.h"
#include "core/gasecu/injectors.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "page_fixture.h"
#include "ui/autosetup/dlg_auto_setup.h"
#include "ui/autosetup/page_auto_setup.h"
#include "ui/calibration/page_map.h"

namespace kestro::test {
namespace {

using PageAutoSetupTest = TPageFixture<TPageAutoSetup>;

// The four combinations of the two boxes cover every pair. Start is enabled exactly when the
// chosen type is not astNone. The streamed pair names the failing case.
TEST_F(PageAutoSetupTest, TheTypeChoiceDecidesTheProcedureAndEnablesStart) {
    TPageAutoSetup& P = Page();
    auto* Config = Find<QCheckBox>("ChAutoConfig");
    auto* Calib = Find<QCheckBox>("ChAutoCalibration");
    auto* Start = Find<QPushButton>("BtnStartAutoSetup");
    struct TCase {
        bool Config, Calib;
        TAutoSetupType Type;
    };
    // Both boxes give astAutoSetupWithAutoCalibration, configuration alone gives astAutoSetup,
    // calibration alone gives astAutoCalibration, and neither gives astNone.
    for (const TCase& C : {TCase{true, true, astAutoSetupWithAutoCalibration}, TCase{true, false, astAutoSetup},
                           TCase{false, true, astAutoCalibration}, TCase{false, false, astNone}}) {
        Config->setChecked(C.Config);
        Calib->setChecked(C.Calib);
        EXPECT_EQ(P.ChosenType(), C.Type) << C.Config << C.Calib;
        EXPECT_EQ(Start->isEnabled(), C.Type != astNone) << C.Config << C.Calib;
    }
    // The picture is taken after the last case, so it shows both boxes cleared and Start disabled.
    Shot("page_auto_setup.png");
}

TEST_F(PageAutoSetupTest, TheOffsetFollowsTheInjectorTypeAndGoesIntoTheParameters) {
    TPageAutoSetup& P = Page();
    auto* Offset = Find<QDoubleSpinBox>("EdOffset");
    // Injector type 0 shows an offset of 1.1 ms, which OffsetTenths reports as 11. ChosenParams
    // carries the same offset in ms, plus the type's minimum injection time of 1.5 ms.
    SetUi("ConfigGasInjectors", 0);
    P.UpdateCyclicValues();
    EXPECT_EQ(Offset->text(), "1.1");
    EXPECT_EQ(P.OffsetTenths(), 11);
    auto Params = P.ChosenParams();
    ASSERT_TRUE(Params);
    EXPECT_DOUBLE_EQ(Params->InitialOffset, 1.1);
    EXPECT_DOUBLE_EQ(Params->MinInjTime, 1.5);

    // The technician's own offset stays until the injector type changes.
    Offset->setValue(2.5);
    // The refresh after the technician types 2.5 must leave 25 tenths in place while the injector
    // type stays 0.
    P.UpdateCyclicValues();
    EXPECT_EQ(P.OffsetTenths(), 25);
    EXPECT_DOUBLE_EQ(P.ChosenParams()->InitialOffset, 2.5);
    // Type 3 must exist in the injector table so its own minimum injection time can be compared
    // with the parameters.
    const TGasInjectorType* Other = FindGasInjectorType(3);
    ASSERT_NE(Other, nullptr);
    SetUi("ConfigGasInjectors", 3);
    // After the change to type 3, the offset is the type's own value as
    // AutoCalibrationOffsetTenths gives it, not the 2.5 typed before.
    P.UpdateCyclicValues();
    EXPECT_EQ(P.OffsetTenths(), *AutoCalibrationOffsetTenths(3));
    EXPECT_DOUBLE_EQ(P.ChosenParams()->MinInjTime, Other->MinInjectionTimeMs);

    // The editor's range: 0 to 10 ms.
    Offset->setValue(12);
    // 12 lies above the editor's maximum, so the spin box holds it at 10 ms, which is 100 tenths.
    EXPECT_EQ(P.OffsetTenths(), 100);
}

TEST_F(PageAutoSetupTest, TheMazdaOptionsFollowTheRelease) {
    TPageAutoSetup& P = Page();
    auto* Mazda = Find<QCheckBox>("ChMazda");
    auto* MazdaOption = Find<QCheckBox>("ChOptionAdvInjSysChangesSensing");
    auto* StartStop = Find<QCheckBox>("ChOptionEngineStartStop");
    auto* Inspection = Find<QComboBox>("CbNextInspectionDistance");
    struct TCase {
        char Release;
        bool MazdaShown, MazdaEnabled, OptionShown, StartStop, Inspection;
    };
    // Release A shows the Mazda box disabled. B enables it and the inspection distance. From C the
    // box is hidden and the configuration option is shown. Only F enables start-stop.
    for (const TCase& C : {TCase{'A', true, false, false, false, false}, TCase{'B', true, true, false, false, true},
                           TCase{'C', false, true, true, false, true}, TCase{'F', false, true, true, true, true}}) {
        SCOPED_TRACE(C.Release);
        // Each case connects again with the next release; UpdateGUIToHardware is what applies the
        // release to visibility and enablement.
        ConnectGasEcu(C.Release);
        P.UpdateGUIToHardware();
        EXPECT_EQ(!Mazda->isHidden(), C.MazdaShown);
        // A hidden Mazda box is not checked for being enabled.
        if (C.MazdaShown) {
            EXPECT_EQ(Mazda->isEnabled(), C.MazdaEnabled);
        }
        EXPECT_EQ(!MazdaOption->isHidden(), C.OptionShown);
        EXPECT_EQ(StartStop->isEnabled(), C.StartStop);
        EXPECT_EQ(Inspection->isEnabled(), C.Inspection);
    }

    // From release C the configuration option is what the calibration is told.
    SetUi("ConfigGasInjectors", 0);
    // Release F is still connected from the last case, so OptionMazdaCar follows the configuration
    // variable set here.
    SetUi("OptionAdvInjSysChangesSensing", 1);
    EXPECT_TRUE(P.ChosenParams()->OptionMazdaCar);
    // With release B the checkbox is the source, so clearing and setting it flips OptionMazdaCar
    // directly.
    ConnectGasEcu('B');
    P.UpdateGUIToHardware();
    Mazda->setChecked(false);
    EXPECT_FALSE(P.ChosenParams()->OptionMazdaCar);
    Mazda->setChecked(true);
    EXPECT_TRUE(P.ChosenParams()->OptionMazdaCar);
}

// Both a device that turns incompatible and off-line mode must make a single Refresh close a
// running dialog exactly once.
TEST_F(PageAutoSetupTest, TheDialogClosesItselfWithoutADevice) {
    struct TCase {
        const char* Why;
        bool OffLine;
    };
    for (const TCase& C : {TCase{"device lost", false}, TCase{"off-line mode", true}}) {
        SCOPED_TRACE(C.Why);
        ConnectGasEcu('C');
        // A fresh dialog on the stack for each case, so each case counts only its own finished
        // signal.
        TDlgAutoSetup Dlg(*Logic);
        int Closed = 0;
        QObject::connect(&Dlg, &QDialog::finished, [&] { ++Closed; });
        // astContinueAutoSetup together with SetInProgress makes RunFirstCommand follow a
        // procedure that is already running, so the flow reports in progress.
        Dlg.SetAutoSetupType(astContinueAutoSetup);
        Dlg.SetInProgress(true);
        Dlg.RunFirstCommand();
        ASSERT_TRUE(Dlg.Flow().InProgress());
        // Following a run turns the timer thread's short exit on. The pending Connected event is
        // taken first, so the check after closing sees only what Refresh raises.
        ASSERT_TRUE(Manager.TimerThreadShortExit());
        (void)Manager.TakeEvent(TDeviceEvent::Connected);
        if (C.OffLine)
            Manager.SetOffLineMode(true);
        else
            Manager.SetDeviceCompatible(false);
        // Refresh finds no usable device, so it finishes the dialog, ends the flow and turns short
        // exit off. A Connected event is raised only for the lost device, not in off-line mode.
        Dlg.Refresh();
        EXPECT_EQ(Closed, 1);
        EXPECT_FALSE(Dlg.Flow().InProgress());
        EXPECT_FALSE(Manager.TimerThreadShortExit());
        EXPECT_EQ(Manager.TakeEvent(TDeviceEvent::Connected), !C.OffLine);
        // Off-line mode is cleared so the next case starts on line.
        Manager.SetOffLineMode(false);
    }
}

// ---- Against the simulated controller ----

class PageAutoSetupSimTest : public PageAutoSetupTest {
protected:
    void Connect(const std::vector<std::string>& Controls) {
        // The simulated reducer temperature is set to 60 before any other control. Every control
        // must answer "ok", and a failing one is named.
        ASSERT_EQ(Sim.Control("gasecu tred 60"), "ok");
        for (const std::string& C : Controls) ASSERT_EQ(Sim.Control(C), "ok") << C;
        Manager.ComPort().SetDevicePath(Sim.Path());
        // Reconnecting on the same port number with the simulator's path makes the manager talk to
        // the simulator.
        Manager.ChangePort(Manager.DevicePortNumber(), true);
        ASSERT_TRUE(Manager.DeviceCompatible());
        // The page learns the release and shows the readings before any run starts.
        Page().UpdateGUIToHardware();
        Page().UpdateUI(true);
        // The work step polls while the dialog follows the run.
        Manager.TimerThread().SetInterval(2);
        Manager.TimerThread().SetEnabled(true);
    }
    // Renders the dialog when asked to (KESTRO_PAGE_SHOTS names a folder).
    static void DialogShot(TDlgAutoSetup& Dlg, const char* File) {
        // When the variable is unset, nothing is rendered.
        if (const char* Dir = std::getenv("KESTRO_PAGE_SHOTS")) {
            Dlg.adjustSize();
            Dlg.grab().save(QString("%1/%2").arg(Dir).arg(File));
        }
    }
    // Follows the dialog until the controller is done.
    static bool RunToTheEnd(TDlgAutoSetup& Dlg) {
        // RunFirstCommand sends the first command. WaitFor then keeps calling Refresh until the
        // flow leaves progress, for up to three times the usual patience, and yields false on
        // timeout.
        Dlg.RunFirstCommand();
        return WaitFor(
            [&] {
                Dlg.Refresh();
                return !Dlg.Flow().InProgress();
            },
            3 * Patience);
    }

    // Each test gets its own simulated controller of the gasecu persona at release C.
    TSimProcess Sim{{"--persona", "gasecu", "--release", "C"}};
};

// Each case holds the page's two boxes, one extra simulator control that decides the controller's
// result, the outcome text expected, and whether that text is shown as a failure.
struct TRunCase {
    bool Config, Calib;
    const char* Control;
    const char* Outcome;
    bool Failure;
};

// gtest names each case in its output by the simulator control.
void PrintTo(const TRunCase& C, std::ostream* Os) { *Os << C.Control; }

class PageAutoSetupRunTest : public PageAutoSetupSimTest, public ::testing::WithParamInterface<TRunCase> {};

TEST_P(PageAutoSetupRunTest, AWholeRunEndsWithTheControllersResult) {
    const TRunCase& C = GetParam();
    // "procedure-pace 1" makes the simulated procedure advance quickly enough to end within the
    // wait.
    Connect({"gasecu procedure-pace 1", C.Control});
    TPageAutoSetup& P = Page();
    Find<QCheckBox>("ChAutoConfig")->setChecked(C.Config);
    Find<QCheckBox>("ChAutoCalibration")->setChecked(C.Calib);
    QString Outcome;
    bool Failure = false, Ran = false, Offered = false;
    // StartAutoSetup hands the open dialog to this callback. Everything about the dialog is
    // checked inside it, before the dialog closes.
    P.SetOnRunDialog([&](TDlgAutoSetup& Dlg) {
        EXPECT_TRUE(P.DialogOpen());
        Ran = RunToTheEnd(Dlg);
        Outcome = Dlg.OutcomeText();
        DialogShot(Dlg, C.Failure ? "dlg_auto_setup_failed.png" : "dlg_auto_setup_finished.png");
        Failure = Dlg.OutcomeShownAsFailure();
        // findChild may find nothing, in which case Offered stays false and the click is skipped.
        auto* ShowMap = Dlg.findChild<QPushButton*>("BtnCloseShowMap");
        Offered = ShowMap && !ShowMap->isHidden();
        if (Offered) ShowMap->click();
    });
    QString Shown;
    // The close-and-show-map button reports the page to show through this callback.
    P.SetOnShowPage([&](const QString& Page) { Shown = Page; });
    P.StartAutoSetup();
    ASSERT_TRUE(Ran);
    EXPECT_EQ(Outcome, C.Outcome);
    EXPECT_EQ(Failure, C.Failure);
    // The controller ended the run, well or not: the map and the model are worth a look.
    EXPECT_TRUE(Offered);
    EXPECT_EQ(Shown, "PageMap");
    EXPECT_FALSE(P.DialogOpen());
    // After the dialog closes, the timer thread is back on its normal exit and still enabled.
    EXPECT_FALSE(Manager.TimerThreadShortExit());
    EXPECT_TRUE(Manager.TimerThread().Enabled());
}

// One combined run that succeeds, and one calibration alone that the controller fails with result
// 5.
INSTANTIATE_TEST_SUITE_P(
    Results, PageAutoSetupRunTest,
    ::testing::Values(TRunCase{true, true, "gasecu setup-result 1",
                               "Auto-Setup finished.\nNow drive in specific RPM range for collecting map points",
                               false},
                      TRunCase{false, true, "gasecu calibration-result 5",
                               "Auto-Calibration error.\nGas pressure is too low.", true}));

TEST_F(PageAutoSetupSimTest, ClosingTheDialogWhileItRunsAsksToCancel) {
    // "procedure-pace 1000" keeps the procedure running for the whole test, so the dialog can be
    // closed mid-run.
    Connect({"gasecu procedure-pace 1000"});
    TDlgAutoSetup Dlg(*Logic);
    int Closed = 0;
    QObject::connect(&Dlg, &QDialog::finished, [&] { ++Closed; });
    Dlg.SetAutoSetupType(astAutoSetup);
    Dlg.SetParams(*AutoCalibrationParamsFor(0, true, false));
    Dlg.RunFirstCommand();
    ASSERT_TRUE(Dlg.Flow().InProgress());
    // While the procedure runs, the close button is hidden, so closing goes through reject.
    EXPECT_FALSE(Dlg.findChild<QPushButton*>("BtnClose")->isVisibleTo(&Dlg));
    // The wait ends once the controller reports a setup step above 0, so the picture shows a
    // procedure under way.
    ASSERT_TRUE(WaitFor([&] {
        Dlg.Refresh();
        return Dlg.Flow().Codes().SetupStep > 0;
    }));
    DialogShot(Dlg, "dlg_auto_setup_running.png");

    // "No" keeps both the procedure and the dialog.
    Dialogs.Answers = {mrNo};
    // reject asks the question and takes the queued answer; with mrNo, nothing ends and the
    // question stays recorded.
    Dlg.reject();
    EXPECT_TRUE(Dlg.Flow().InProgress());
    EXPECT_EQ(Closed, 0);
    EXPECT_EQ(Dialogs.Texts.back(), "Are you sure you want to cancel Auto-Setup procedure?");

    Dialogs.Answers = {mrYes};
    // With mrYes, the run is cancelled, finished fires once, the close choice is cbtClose, and the
    // outcome is shown as a failure.
    Dlg.reject();
    EXPECT_FALSE(Dlg.Flow().InProgress());
    EXPECT_TRUE(Dlg.Flow().Run().Cancelled);
    EXPECT_EQ(Closed, 1);
    EXPECT_EQ(Dlg.CloseChoice(), cbtClose);
    EXPECT_EQ(Dlg.OutcomeText(), "Auto-Setup cancelled.");
    EXPECT_TRUE(Dlg.OutcomeShownAsFailure());
}

TEST_F(PageAutoSetupSimTest, ARunningProcedureIsContinuedNotStartedAgain) {
    Connect({"gasecu procedure-pace 1000"});
    {
        // Under the manager lock, the auto-calibration is started on the controller directly and
        // its state read back, so the page finds a procedure it did not start.
        TManagerLockGuard Lock(Manager.ManagerLock());
        ASSERT_TRUE(Logic->ModuleKestro().DoAction(doACT_APP_autoCalibration_START));
        ASSERT_TRUE(Logic->ModuleKestro().GetReadings());
    }
    TPageAutoSetup& P = Page();
    // Reading the running procedure changes Start's caption to the continue text.
    P.UpdateCyclicValues();
    EXPECT_EQ(Find<QPushButton>("BtnStartAutoSetup")->text(), "Continue Auto-Setup");
    TAutoSetupType Followed = astNone;
    bool Opened = false;
    P.SetOnRunDialog([&](TDlgAutoSetup& Dlg) {
        Opened = true;
        Dlg.RunFirstCommand();
        // The dialog follows the type the controller runs, auto-calibration, and not a type from
        // the page's boxes.
        Followed = Dlg.Flow().Run().Type;
        EXPECT_TRUE(Dlg.Flow().InProgress());
        Dialogs.Answers = {mrYes};
        // The procedure is cancelled with a queued mrYes, so it does not go on running in the
        // simulator.
        EXPECT_TRUE(Dlg.CancelCommand());
    });
    P.ActAutoContinue();
    ASSERT_TRUE(Opened);
    EXPECT_EQ(Followed, astAutoCalibration);
}

// ---- The verification panel of the map page ----

class MapVerifyPanelTest : public LogicFixture {
protected:
    void SetUp() override {
        MakeLogic();
        // The map page is built directly on the logic and registered as its base page, with no
        // page fixture.
        Page = std::make_unique<TPageMap>(*Logic);
        Logic->CreateBasePage(Page.get());
    }
    void Set(const std::string& Name, double Value) {
        // Every write is made under the atomic section guard.
        TAtomicSectionGuard Guard;
        Logic->UIState().RequireVariable(Name).SetDoubleValue(Value);
    }
    std::unique_ptr<TPageMap> Page;
};

TEST_F(MapVerifyPanelTest, ThePanelShowsTheInstructionWhileTheControllerVerifies) {
    ConnectGasEcu('F');
    Set("OptionAutoVerifyEnabled", 1);
    Set("IdlePointIsReady", 1);
    Set("RealSystemState", 3);
    // With no panel output bits set, the panel stays hidden, even with verification enabled and
    // the idle point ready.
    Set("RealPanelOutputs", 0);
    Page->UpdateCyclicValues();
    EXPECT_FALSE(Page->AutoVerifyShown());

    // Bit 0x04 of the panel outputs shows the panel. The RPM limits 1500 and 3000 appear in the
    // message, and turbo picks the 0.80-1.50 vacuum window.
    Set("RealPanelOutputs", 0x04);
    Set("OptionEngineTurbo", 1);
    Set("MinRpmForMap", 1500);
    Set("MaxRpmForMap", 3000);
    Page->UpdateCyclicValues();
    EXPECT_TRUE(Page->AutoVerifyShown());
    EXPECT_EQ(Page->AutoVerifyMessage().toStdString(),
              "Drive car in specific rpm range (1500-3000) and in specific high loads range (vacuum: 0.80-1.50) by "
              "minimum 1 minute.");
    // Rebuilt on each refresh (the release is not known here: the older window).
    Set("OptionEngineTurbo", 0);
    Page->UpdateCyclicValues();
    EXPECT_NE(Page->AutoVerifyMessage().indexOf("(vacuum: 0.60-0.90)"), -1) << Page->AutoVerifyMessage().toStdString();

    // A malfunction hides the panel even though the outputs still ask for it.
    Set("RealMalfunction", 1);
    Page->UpdateCyclicValues();
    EXPECT_FALSE(Page->AutoVerifyShown());
}

TEST(MapGuidanceBeep, NeedsTheVacuumWindowOnlyWhileVerifying) {
    struct TCase {
        bool Rpm;
        double Tred;
        bool Verify;
        double Pcol;
        bool Beep;
    };
    const TCase Cases[] = {
        {true, 40, false, 0.2, true},  {true, 39.9, false, 0.8, false}, {false, 60, false, 0.8, false},
        {true, 60, true, 0.6, true},   {true, 60, true, 0.94, true},    {true, 60, true, 0.95, false},
        {true, 60, true, 0.59, false},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(TPageMap::GuidanceBeep(C.Rpm, C.Tred, C.Verify, C.Pcol, 0.6, 0.95), C.Beep)
            << C.Rpm << " " << C.Tred << " " << C.Verify << " " << C.Pcol;
}

}  // namespace
}  // namespace kestro::test
