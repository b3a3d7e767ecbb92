// The installation tests page and the injectors test page: what they send to the controller and
// what they show of its answers, against the simulated controller.

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../app/logic_fixture.h"
#include "core/gasecu/config_tables.h"
#include "core/gasecu/diagnostics_tables.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "support/page_shots.h"
#include "ui/diagnostics/page_diagnostic_injs_test.h"
#include "ui/diagnostics/page_diagnostic_other_tests.h"

namespace kestro::test {
namespace {

// Reads and writes go through the logic's user-interface state, or through the device state held
// by the manager, and are always taken under the atomic section guard.
class DiagnosticPagesFixture : public LogicFixture {
protected:
    void SetUp() override { MakeLogic(); }

    // RequireVariable is given the name, so each name used here must exist in the user-interface
    // state.
    TVariable& Var(const std::string& Name) { return Logic->UIState().RequireVariable(Name); }
    TVariable& DevVar(const std::string& Name) { return Manager.InternalDevState().RequireVariable(Name); }
    int Ui(const std::string& Name) {
        TAtomicSectionGuard Guard;
        return Var(Name).IntValue();
    }
    int Dev(const std::string& Name) {
        TAtomicSectionGuard Guard;
        return DevVar(Name).IntValue();
    }
    void SetUi(const std::string& Name, double Value) {
        TAtomicSectionGuard Guard;
        Var(Name).SetDoubleValue(Value);
    }

    // Each page is built once, on first use, and then registered through CreateBasePage.
    TPageDiagnosticInjsTest& Injs() {
        if (!FInjs) {
            FInjs = std::make_unique<TPageDiagnosticInjsTest>(*Logic);
            Logic->CreateBasePage(FInjs.get());
        }
        return *FInjs;
    }
    TPageDiagnosticOtherTests& Other() {
        if (!FOther) {
            FOther = std::make_unique<TPageDiagnosticOtherTests>(*Logic);
            Logic->CreateBasePage(FOther.get());
        }
        return *FOther;
    }
    // A missing widget is recorded as a test failure, but the null pointer is still returned to
    // the caller.
    template <class W>
    W* Find(QWidget& Page, const QString& Name) {
        auto* Found = Page.findChild<W*>(Name);
        EXPECT_NE(Found, nullptr) << Name.toStdString();
        return Found;
    }
    static void Shot(QWidget& Page, const char* File) { test::SavePageShots(Page, File); }

    std::unique_ptr<TPageDiagnosticInjsTest> FInjs;
    std::unique_ptr<TPageDiagnosticOtherTests> FOther;
};

// ---- Without a controller ----

using InstallationTestsPageTest = DiagnosticPagesFixture;

TEST_F(InstallationTestsPageTest, IndicatorsFollowMaskValveAndDevice) {
    TPageDiagnosticOtherTests& P = Other();
    SetUi("ConfigCylindersCount", 4);
    P.UpdateCyclicValues();
    // Without a device.
    for (int C = 1; C <= 4; ++C) {
        auto* B = Find<QPushButton>(P, QString("BtnEmulatorCylinder%1").arg(C));
        EXPECT_EQ(B->text(), QString("%1: ---").arg(C));
        EXPECT_FALSE(B->isHidden());
    }
    // Only as many buttons as configured cylinders are shown.
    EXPECT_TRUE(Find<QPushButton>(P, "BtnEmulatorCylinder5")->isHidden());
    EXPECT_EQ(Find<QPushButton>(P, "BtnValve")->text(), "---");
    // A click without a device sends nothing and changes nothing.
    EXPECT_FALSE(P.ToggleCylinder(1));

    ConnectGasEcu();
    // Mask 0x05 sets bits 0 and 2: cylinders 1 and 3 are on gas and 2 and 4 on petrol, as the
    // cases below expect.
    SetUi("RealEmulatorsOnOffMask", 0x05);
    SetUi("RealValvePin", 1);
    P.UpdateCyclicValues();
    const QColor Green(0, 0x80, 0), Red(0xFF, 0, 0);
    const struct {
        int Cylinder;
        const char* Text;
        const char* Hint;
        QColor Color;
    } Cases[] = {
        {1, "1: Gas", "1: Click to switch to PETROL", Green},
        {2, "2: Petrol", "2: Click to switch to GAS", Red},
        {3, "3: Gas", "3: Click to switch to PETROL", Green},
        {4, "4: Petrol", "4: Click to switch to GAS", Red},
    };
    for (const auto& C : Cases) {
        auto* B = Find<QPushButton>(P, QString("BtnEmulatorCylinder%1").arg(C.Cylinder));
        EXPECT_EQ(B->text().toStdString(), C.Text);
        EXPECT_EQ(B->toolTip().toStdString(), C.Hint);
        EXPECT_EQ(B->palette().color(QPalette::Button), C.Color) << C.Cylinder;
    }
    auto* Valve = Find<QPushButton>(P, "BtnValve");
    EXPECT_EQ(Valve->text(), "Valve OPEN");
    EXPECT_EQ(Valve->toolTip(), "Valve power PLUS is ON");
    // An open valve is yellow, a closed one a darker yellow.
    EXPECT_EQ(Valve->palette().color(QPalette::Button), QColor(0xFF, 0xFF, 0));
    SetUi("RealValvePin", 0);
    P.UpdateCyclicValues();
    EXPECT_EQ(Valve->text(), "Valve CLOSED");
    EXPECT_EQ(Valve->toolTip(), "Valve power PLUS is OFF");
    EXPECT_EQ(Valve->palette().color(QPalette::Button), QColor(0x80, 0x80, 0));
}

TEST_F(InstallationTestsPageTest, CleaningTickWithoutPermissionStopsAndUnticks) {
    ConnectGasEcu();
    SetUi("ConfigCylindersCount", 4);
    TPageDiagnosticOtherTests& P = Other();
    auto* Active = Find<QCheckBox>(P, "ChCleaningActive");
    // Ticking starts the procedure: a 250 ms timer and work state -10.
    Active->click();
    EXPECT_TRUE(P.CleaningTimer()->isActive());
    EXPECT_EQ(P.CleaningTimer()->interval(), 250);
    EXPECT_EQ(Ui("LocalCleaningGasInjWorkState"), -10);
    Find<QSpinBox>(P, "EdCleaningCylTime")->setValue(700);
    EXPECT_EQ(P.Cleaning().CylTimeMs(), 700);
    // The connection is lost: the procedure cannot go on.
    Logic->ModuleKestro().SetInternalModuleCompatible(false);
    P.CleaningTick();
    EXPECT_FALSE(P.CleaningTimer()->isActive());
    EXPECT_FALSE(Active->isChecked());
    // After the stop the work state is -1.
    EXPECT_EQ(Ui("LocalCleaningGasInjWorkState"), -1);
}

using InjectorsTestPageTest = DiagnosticPagesFixture;

TEST_F(InjectorsTestPageTest, SelectionIsTheModulesAndNoSettingsEdit) {
    ConnectGasEcu();
    SetUi("ConfigCylindersCount", 6);
    TPageDiagnosticInjsTest& P = Injs();
    // The flag is cleared so the test can show that selecting cylinders does not mark settings as
    // edited.
    Logic->UIState().SetModified(false);
    P.SelectAll(true);
    // Six cylinders give the six low bits, 0x3F; the selection reaches both the user-interface
    // variable and the module.
    EXPECT_EQ(Ui("GasInjsTestASelectedCylindersMask"), 0x3F);
    EXPECT_EQ(Logic->ModuleKestro().GasInjsTestSelectedCylindersMask(), 0x3F);
    // Box 2 is bit 1, so unticking it gives 0x3D.
    Find<QCheckBox>(P, "ChGasInjsTestSelCylMask2")->click();
    EXPECT_EQ(Ui("GasInjsTestASelectedCylindersMask"), 0x3D);
    EXPECT_EQ(Logic->ModuleKestro().GasInjsTestSelectedCylindersMask(), 0x3D);
    P.UpdateCyclicValues();
    EXPECT_TRUE(Find<QCheckBox>(P, "ChGasInjsTestSelCylMask1")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(P, "ChGasInjsTestSelCylMask2")->isChecked());
    // Box 7 is beyond six cylinders.
    EXPECT_TRUE(Find<QCheckBox>(P, "ChGasInjsTestSelCylMask7")->isHidden());
    P.SelectAll(false);
    EXPECT_EQ(Logic->ModuleKestro().GasInjsTestSelectedCylindersMask(), 0);
    EXPECT_FALSE(Logic->UIState().Modified());
}

TEST_F(InjectorsTestPageTest, ColdReducerRefusesTheStart) {
    ConnectGasEcu('B');
    TPageDiagnosticInjsTest& P = Injs();
    // 45 is below the 50-degree limit in the warning; 50 itself is accepted.
    SetUi("RealTred", 45);
    P.UpdateCyclicValues();
    auto* Warning = Find<QLabel>(P, "LblTredTooLow");
    EXPECT_FALSE(Warning->isHidden());
    EXPECT_EQ(Warning->text(), "Reducer temperature too low (<50C.deg)");
    EXPECT_EQ(Warning->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_FALSE(Find<QPushButton>(P, "BtnInjsTestStart")->isEnabled());
    EXPECT_FALSE(P.StartTest());
    SetUi("RealTred", 50);
    P.UpdateCyclicValues();
    EXPECT_TRUE(Warning->isHidden());
}

TEST_F(InjectorsTestPageTest, FinishedTestIsJudgedAndCopiedIntoTheEditors) {
    ConnectGasEcu('B');
    SetUi("ConfigCylindersCount", 4);
    TPageDiagnosticInjsTest& P = Injs();
    const int Cycles[] = {100, 110, 100, 90};
    // Cycle names take 0-based cylinders, while correction names take 1-based ones.
    for (int K = 0; K < 4; ++K) SetUi(GasInjsTestCyclesName(K), Cycles[K]);
    SetUi("GasInjsTestFinished", 1);
    SetUi(InjectorCorrectionName(2), 15);
    SetUi(InjectorCorrectionName(4), -3);
    P.UpdateCyclicValues();
    ASSERT_NE(P.Evaluation(), nullptr);
    EXPECT_EQ(Find<QLabel>(P, "LblVerdict")->text(), "Gas injectors require corrections");
    const char* Shown[] = {"0", "10", "0", "-10"};
    for (int C = 1; C <= 4; ++C)
        EXPECT_EQ(Find<QLabel>(P, QString("LblCalcCorrection%1").arg(C))->text().toStdString(), Shown[C - 1]);
    // Chart value for cylinder 2 is 1000 divided by its 110 cycles.
    EXPECT_DOUBLE_EQ(P.ChartValues()[1], 1000.0 / 110);
    Logic->UIState().SetModified(false);
    Find<QPushButton>(P, "BtnCopyCorrections")->click();
    // Cylinder 1 had no correction and gets none.
    EXPECT_EQ(Ui(InjectorCorrectionName(1)), 0);
    EXPECT_EQ(Ui(InjectorCorrectionName(2)), 20);  // 15 + 10, kept within the range
    // Cylinder 4: -3 plus -10.
    EXPECT_EQ(Ui(InjectorCorrectionName(4)), -13);
    // The device corrections are settings: they wait for "Write".
    EXPECT_TRUE(Logic->UIState().Modified());
    P.UpdateCyclicValues();
    // The editor shows the copied value only after the cyclic update.
    EXPECT_EQ(Find<QSpinBox>(P, "EdConfigInjectorCorrection2")->value(), 20);
    Shot(P, "page_injectors_test_copied.png");
    Find<QPushButton>(P, "BtnClearCorrections")->click();
    for (int C = 1; C <= 8; ++C) EXPECT_EQ(Ui(InjectorCorrectionName(C)), 0) << C;

    // All at the upper count: the gas did not flow.
    for (int K = 0; K < 4; ++K) SetUi(GasInjsTestCyclesName(K), 350);
    P.UpdateCyclicValues();
    EXPECT_EQ(Find<QLabel>(P, "LblVerdict")->text(), "Check if gas valve is working properly");
    EXPECT_EQ(Find<QLabel>(P, "LblVerdict")->palette().color(QPalette::WindowText), QColor(Qt::red));
}

// ---- Against the simulated controller ----

class DiagnosticPagesSimTest : public DiagnosticPagesFixture {
protected:
    void SetUp() override {
        DiagnosticPagesFixture::SetUp();
        // Device path set after the base SetUp, as in the recorder page's fixture.
        Manager.ComPort().SetDevicePath(Sim.Path());
    }
    void TearDown() override {
        // The timer thread is stopped and waited for before the logic is torn down.
        Manager.TimerThread().SetEnabled(false);
        Manager.TimerThread().WaitFor();
    }
    void Connect() {
        Manager.ChangePort(Manager.DevicePortNumber(), true);
        ASSERT_TRUE(Manager.DeviceCompatible());
    }
    // What the controller reports now, on the user-interface side.
    void Poll() {
        // Readings are taken under the manager's lock, so this cannot overlap the timer thread.
        TManagerLockGuard Lock(Manager.ManagerLock());
        ASSERT_TRUE(Logic->ModuleKestro().GetReadings());
    }
    // The simulated controller runs the idle scenario.
    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "idle"}};
};

TEST_F(DiagnosticPagesSimTest, CylinderClickSendsTheToggledMask) {
    TPageDiagnosticOtherTests& P = Other();
    Connect();
    Logic->ChangePage(TPageDiagnosticOtherTests::PageName(), 0, nullptr);
    Poll();
    // The idle controller starts with every cylinder on gas.
    ASSERT_EQ(Ui("RealEmulatorsOnOffMask"), 0xFF);
    Logic->UIState().SetModified(false);
    P.UpdateCyclicValues();
    Find<QPushButton>(P, "BtnEmulatorCylinder2")->click();
    // Action 23 with the mask, as the controller received it.
    EXPECT_NE(Sim.Last().find("17 FD"), std::string::npos) << Sim.Last();
    // The controller holds the new mask, and reports it back.
    Poll();
    EXPECT_EQ(Ui("RealEmulatorsOnOffMask"), 0xFD);
    P.UpdateCyclicValues();
    EXPECT_EQ(Find<QPushButton>(P, "BtnEmulatorCylinder2")->text(), "2: Petrol");
    EXPECT_EQ(Find<QPushButton>(P, "BtnEmulatorCylinder1")->text(), "1: Gas");
    // Switching a cylinder is no edit of a setting.
    EXPECT_FALSE(Logic->UIState().Modified());
    Find<QPushButton>(P, "BtnEmulatorCylinder2")->click();
    Poll();
    // A second click on cylinder 2 sets its bit again.
    EXPECT_EQ(Ui("RealEmulatorsOnOffMask"), 0xFF);
    Find<QPushButton>(P, "BtnSwitchAllToPetrol")->click();
    Poll();
    EXPECT_EQ(Ui("RealEmulatorsOnOffMask"), 0);
    Find<QPushButton>(P, "BtnSwitchAllToGas")->click();
    Poll();
    EXPECT_EQ(Ui("RealEmulatorsOnOffMask"), 0xFF);
    EXPECT_FALSE(Logic->UIState().Modified());
}

TEST_F(DiagnosticPagesSimTest, ValveToggleAndCounterReset) {
    TPageDiagnosticOtherTests& P = Other();
    Connect();
    Poll();
    // Whatever state the valve starts in, each click must reverse it.
    const int Pin = Ui("RealValvePin");
    Find<QPushButton>(P, "BtnValve")->click();
    Poll();
    EXPECT_EQ(Ui("RealValvePin"), Pin == 0 ? 1 : 0);
    P.UpdateCyclicValues();
    EXPECT_EQ(Find<QPushButton>(P, "BtnValve")->text(), Pin == 0 ? "Valve OPEN" : "Valve CLOSED");
    Find<QPushButton>(P, "BtnValve")->click();
    Poll();
    EXPECT_EQ(Ui("RealValvePin"), Pin);

    // Both counters start non-zero, so a reset is visible.
    ASSERT_NE(Ui("RealNumOfEmergencyStarts"), 0);
    ASSERT_NE(Ui("RealNumOfResets"), 0);
    // Declined: nothing is sent.
    Dialogs.Answers = {mrNo};
    // ResetCounter returns false when the question is answered No.
    EXPECT_FALSE(P.ResetCounter(TPageDiagnosticOtherTests::cntEmergencyStarts));
    Poll();
    EXPECT_NE(Ui("RealNumOfEmergencyStarts"), 0);
    Dialogs.Answers = {mrYes};
    Find<QPushButton>(P, "BtnResetEmergencyStarts")->click();
    EXPECT_EQ(Dialogs.Texts.back(), "Reset information in device?");
    // Checked without a Poll: the page's reset already leaves 0 in the user-interface state. The
    // other counter is left as it was.
    EXPECT_EQ(Ui("RealNumOfEmergencyStarts"), 0);
    EXPECT_NE(Ui("RealNumOfResets"), 0);
    P.UpdateCyclicValues();
    EXPECT_EQ(Find<QLabel>(P, "LblRealNumOfEmergencyStarts")->text(), "0");
    Shot(P, "page_installation_tests_sim.png");
}

TEST_F(DiagnosticPagesSimTest, CleaningPutsCylindersOnGasInTurn) {
    TPageDiagnosticOtherTests& P = Other();
    Connect();
    // The cleaning steps cover the cylinder count, clamped as for the injectors test.
    const int N = ClampInjTestCylinders(Ui("ConfigCylindersCount"));
    P.SetCleaningActive(true);
    // The ticks by hand: each sends the mask of its step.
    std::vector<int> Masks;
    for (int I = 0; I < N + 3; ++I) {
        P.CleaningTick();
        Poll();
        Masks.push_back(Ui("RealEmulatorsOnOffMask"));
    }
    // Two ticks with every cylinder on petrol, then one cylinder on gas per tick, then petrol
    // again: with N = 4, 0, 0, 1, 2, 4, 8, 0.
    std::vector<int> Expected = {0, 0};
    for (int K = 0; K < N; ++K) Expected.push_back(1 << K);
    Expected.push_back(0);
    EXPECT_EQ(Masks, Expected);
    // After the first ticks the timer has its step length, 9000 ms.
    EXPECT_EQ(P.CleaningTimer()->interval(), 9000);
    // Unticked: all back on gas, and the timer stops.
    P.SetCleaningActive(false);
    // The tick after unticking puts every cylinder back on gas.
    P.CleaningTick();
    Poll();
    EXPECT_EQ(Ui("RealEmulatorsOnOffMask"), 0xFF);
    EXPECT_FALSE(P.CleaningTimer()->isActive());
}

TEST_F(DiagnosticPagesSimTest, InjectorTestRunsToItsJudgement) {
    TPageDiagnosticInjsTest& P = Injs();
    // 60 degrees is above the 50-degree limit, and the cycles match the offline case, so the same
    // verdict is expected.
    ASSERT_EQ(Sim.Control("gasecu tred 60"), "ok");
    ASSERT_EQ(Sim.Control("gasecu injector-cycles 100,110,100,90,100,100,100,100"), "ok");
    Connect();
    Logic->ChangePage(TPageDiagnosticInjsTest::PageName(), 0, nullptr);
    Poll();
    P.UpdateGUIToHardware();
    P.UpdateCyclicValues();
    const int N = ClampInjTestCylinders(Ui("ConfigCylindersCount"));
    P.SelectAll(true);
    auto* Start = Find<QPushButton>(P, "BtnInjsTestStart");
    ASSERT_TRUE(Start->isEnabled());
    // Starting latches the load watch, which later tells whether the load changed.
    ASSERT_TRUE(P.StartTest());
    ASSERT_TRUE(P.TestRunning());
    EXPECT_TRUE(P.LoadWatch().Latched());
    // The controller was given the selection.
    EXPECT_EQ(Ui("GasInjsTestASelectedCylindersMask"), (1 << N) - 1);
    P.UpdateCyclicValues();
    EXPECT_EQ(Start->text(), "Stop");
    EXPECT_FALSE(Find<QWidget>(P, "GbInjsTestSelection")->isEnabled());
    EXPECT_FALSE(Find<QWidget>(P, "GbDeviceCorrections")->isEnabled());
    // Neither read nor write while the controller tests.
    EXPECT_FALSE(P.SettingsAction(sbRead, false));
    EXPECT_FALSE(P.SettingsAction(sbWrite, false));
    Shot(P, "page_injectors_test_running.png");

    Manager.TimerThread().SetEnabled(true);
    auto* Progress = Find<QLabel>(P, "LblInjsTestProgress");
    bool SawProgress = false;
    ASSERT_TRUE(WaitFor([&] {
        P.UpdateCyclicValues();
        // Progress must be seen past 0% and 1% while the test is still running.
        SawProgress = SawProgress || (P.TestRunning() && Progress->text() != "(0%)" && Progress->text() != "(1%)");
        return P.Evaluation() != nullptr;
    }));
    Manager.TimerThread().SetEnabled(false);
    Manager.TimerThread().WaitFor();
    EXPECT_TRUE(SawProgress);
    // The load stayed the same, so the test ran to its end.
    EXPECT_FALSE(P.LoadAborted());
    P.UpdateCyclicValues();
    EXPECT_EQ(Start->text(), "Start");
    EXPECT_EQ(Find<QLabel>(P, "LblVerdict")->text(), "Gas injectors require corrections");
    EXPECT_EQ(Find<QLabel>(P, "LblCalcCorrection2")->text(), "10");
    EXPECT_EQ(Find<QLabel>(P, "LblCalcCorrection4")->text(), "-10");
    EXPECT_TRUE(Find<QWidget>(P, "GbDeviceCorrections")->isEnabled());

    // The corrections go to the device with "Write" and come back with "Read".
    {
        TAtomicSectionGuard Guard;
        // Corrections are cleared first, so the copy gives exactly +10 and -10.
        for (int C = 1; C <= 8; ++C) Var(InjectorCorrectionName(C)).SetIntValue(0);
    }
    ASSERT_TRUE(P.CopyCorrections());
    ASSERT_TRUE(P.SettingsAction(sbWrite, true));
    // Overwriting cylinder 2 shows that the read brings back what the write sent.
    SetUi(InjectorCorrectionName(2), 0);
    ASSERT_TRUE(P.SettingsAction(sbRead, true));
    EXPECT_EQ(Ui(InjectorCorrectionName(2)), 10);
    EXPECT_EQ(Ui(InjectorCorrectionName(4)), -10);
    Shot(P, "page_injectors_test_sim.png");
}

TEST_F(DiagnosticPagesSimTest, ChangeOfLoadStopsTheTest) {
    TPageDiagnosticInjsTest& P = Injs();
    ASSERT_EQ(Sim.Control("gasecu tred 60"), "ok");
    // Slow enough that the test is still running when the load changes.
    ASSERT_EQ(Sim.Control("gasecu procedure-pace 50"), "ok");
    Connect();
    Logic->ChangePage(TPageDiagnosticInjsTest::PageName(), 0, nullptr);
    Poll();
    P.SelectAll(true);
    ASSERT_TRUE(P.StartTest());
    ASSERT_TRUE(P.LoadWatch().Latched());
    Manager.TimerThread().SetEnabled(true);
    // Moves the simulated load; the latched load watch must stop the test.
    ASSERT_EQ(Sim.Control("gasecu pcol-shift 0.25"), "ok");
    ASSERT_TRUE(WaitFor([&] {
        P.UpdateCyclicValues();
        return P.LoadAborted() && !P.TestRunning();
    }));
    Manager.TimerThread().SetEnabled(false);
    Manager.TimerThread().WaitFor();
    // Stopped without the question.
    EXPECT_TRUE(Dialogs.Texts.empty());
    P.UpdateCyclicValues();
    auto* Message = Find<QLabel>(P, "LblLoadChanged");
    EXPECT_FALSE(Message->isHidden());
    EXPECT_EQ(Message->text(), "Gas injectors test is stopped - significant change of load!");
    EXPECT_EQ(Message->palette().color(QPalette::WindowText), QColor(Qt::red));
    // A stopped test has no evaluation.
    EXPECT_EQ(P.Evaluation(), nullptr);
    Shot(P, "page_injectors_test_load.png");
}

TEST_F(DiagnosticPagesSimTest, UserStopAsksFirst) {
    TPageDiagnosticInjsTest& P = Injs();
    ASSERT_EQ(Sim.Control("gasecu tred 60"), "ok");
    // Pace 1000 keeps the test running while the user answers.
    ASSERT_EQ(Sim.Control("gasecu procedure-pace 1000"), "ok");
    Connect();
    Poll();
    P.SelectAll(true);
    ASSERT_TRUE(P.StartTest());
    Dialogs.Answers = {mrNo};
    // Answering No keeps the test running and returns false.
    EXPECT_FALSE(P.StartStop());
    EXPECT_TRUE(P.TestRunning());
    Dialogs.Answers = {mrYes};
    EXPECT_TRUE(P.StartStop());
    // Both attempts ask the same question.
    EXPECT_EQ(Dialogs.Texts, (std::vector<std::string>{"Cancel gas injectors test?", "Cancel gas injectors test?"}));
    EXPECT_FALSE(P.TestRunning());
    // A user stop is not counted as a change of load.
    EXPECT_FALSE(P.LoadAborted());
}

class DiagnosticPagesReleaseASimTest : public DiagnosticPagesFixture {
protected:
    void SetUp() override {
        DiagnosticPagesFixture::SetUp();
        Manager.ComPort().SetDevicePath(Sim.Path());
    }
    // Release A, with the simulator's default scenario.
    TSimProcess Sim{{"--persona", "gasecu", "--release", "A"}};
};

TEST_F(DiagnosticPagesReleaseASimTest, InjectorsTestNeedsReleaseB) {
    TPageDiagnosticInjsTest& P = Injs();
    Manager.ChangePort(Manager.DevicePortNumber(), true);
    ASSERT_TRUE(Manager.DeviceCompatible());
    // The injectors test needs release B or later, so this release must lock the page.
    ASSERT_EQ(Logic->ModuleKestro().Release(), "A");
    P.UpdateGUIToHardware();
    EXPECT_FALSE(Find<QWidget>(P, "PnlInjsTest")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(P, "BtnInjsTestStart")->isEnabled());
    EXPECT_FALSE(P.SettingsAction(sbRead, false));
    EXPECT_FALSE(P.SettingsAction(sbWrite, false));
    // A warm reducer does not help: the release alone refuses the start.
    SetUi("RealTred", 70);
    EXPECT_FALSE(P.StartTest());
    EXPECT_FALSE(P.TestRunning());
    // Off-line everything can be edited again.
    Manager.SetOffLineMode(true);
    P.UpdateGUIToHardware();
    EXPECT_TRUE(Find<QWidget>(P, "PnlInjsTest")->isEnabled());
}

}  // namespace
}  // namespace kestro::test
