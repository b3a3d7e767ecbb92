// End to end: the whole desktop program, as it starts from its command line, against the
// simulated Gas ECU.

#include <QApplication>
#include <QDirIterator>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "../app/logic_fixture.h"
#include "app/controller.h"
#include "app/logic.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/recorder/data_recorder.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "ui/dlg_status.h"
#include "ui/main_window.h"
#include "ui/program.h"
#include "ui/program_fixture.h"
#include "ui/readings/ctl_readings_panel.h"

namespace kestro::test {
namespace {

// Waits for Done with the GUI's events running, as the program's own loop would.
template <class TPredicate>
bool WaitWithEvents(TPredicate&& Done, TClock::duration Deadline = Patience) {
    return WaitFor([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return Done();
    }, Deadline);
}

class ProgramSimTest : public TProgramFixture {
protected:
    QStringList Backups() const {
        QStringList Files;
        QDirIterator It(Home.path() + "/data/Lumra/backups", {"*.ddf"}, QDir::Files, QDirIterator::Subdirectories);
        while (It.hasNext()) Files << It.next();
        return Files;
    }

    // The program goes before the simulator it talks to.
    void TearDown() override { Program.reset(); }

    template <class T>
    T* Find(const char* Name) const {
        return Program->MainWindow().findChild<T*>(Name);
    }

    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "idle"}};
};

TEST_F(ProgramSimTest, ConnectsShowsTheEngineAndWritesAnEdit) {
    TProgram& P = Start(QString::fromStdString(Sim.Path()));
    TManager& M = P.Manager();
    TModuleKestro& K = P.Logic().ModuleKestro();
    ASSERT_TRUE(WaitWithEvents([&] { return M.DeviceCompatible() && K.ModuleCompatible(); }));

    // The idling engine on the Readings page and in the readings column.
    auto* Rpm = Find<QLabel>("LblRealRPM");
    ASSERT_NE(Rpm, nullptr);
    EXPECT_TRUE(WaitWithEvents([&] { return Rpm->text().toInt() > 500; })) << Rpm->text().toStdString();

    // An edit on Configuration / Basic goes to the controller on its own (auto-save).
    P.MainWindow().ChangePage("PageConfigBasic", nullptr, true);
    auto* Edit = Find<QSpinBox>("EdConfigSwitchingRpm");
    ASSERT_NE(Edit, nullptr);
    // The connection's settings are on the screen once their backup is written: both happen in
    // the same tick, and an edit before it would be overwritten by them.
    ASSERT_TRUE(WaitWithEvents([&] { return !Backups().isEmpty(); }));
    EXPECT_TRUE(P.Controller().BackupStatus().isEmpty()) << P.Controller().BackupStatus().toStdString();
    const int Wanted = Edit->value() == 1500 ? 1550 : 1500;
    Edit->setValue(Wanted);
    EXPECT_TRUE(WaitWithEvents([&] {
        TAtomicSectionGuard Guard;
        return !M.PendingSettingsWrite() && K.DevState().Var("ConfigSwitchingRpm").IntValue() == Wanted;
    }));

    // Read back from the controller itself, not from what the program wrote down.
    P.Controller().TimerThreadStop();
    P.Controller().TimerMainStop();
    {
        TManagerLockGuard Lock(M.ManagerLock());
        M.ReadInitParameters();
    }
    TAtomicSectionGuard Guard;
    EXPECT_EQ(K.DevState().Var("ConfigSwitchingRpm").IntValue(), Wanted);
    EXPECT_TRUE(Dialogs.Texts.empty()) << Dialogs.Texts.front();
}

TEST_F(ProgramSimTest, RecordsTheControllerOntoTheRecorderPage) {
    TProgram& P = Start(QString::fromStdString(Sim.Path()));
    TManager& M = P.Manager();
    ASSERT_TRUE(WaitWithEvents([&] { return M.DeviceCompatible() && P.Logic().ModuleKestro().ModuleCompatible(); }));
    TDataRecorder& R = P.Recorder();
    ASSERT_GT(R.CurrentVariables().Count(), 0);
    QAction* Start = P.Controller().Action("ActRecordStart");
    QAction* Stop = P.Controller().Action("ActRecordStop");
    EXPECT_TRUE(P.Controller().Action("ActRecorder")->isVisible());
    EXPECT_FALSE(Stop->isEnabled());
    EXPECT_FALSE(P.Controller().Action("ActRecordPlay")->isVisible());
    P.MainWindow().ChangePage("PageRecorder", nullptr, true);
    Start->trigger();
    EXPECT_TRUE(WaitWithEvents([&] { return R.DataCount() >= 20; }));
    Stop->trigger();
    EXPECT_FALSE(R.Recording());
    auto* Value = Find<QLabel>("PnlValueDesc_Rec0");
    ASSERT_NE(Value, nullptr);
    EXPECT_TRUE(Value->isVisible());
    EXPECT_TRUE(Dialogs.Texts.empty()) << Dialogs.Texts.front();
}

// A click on the readings column's fuel switch, or a right click on its state label, switches
// the controller's fuel.
TEST_F(ProgramSimTest, TheReadingsColumnSwitchesTheFuel) {
    TProgram& P = Start(QString::fromStdString(Sim.Path()));
    TManager& M = P.Manager();
    TModuleKestro& K = P.Logic().ModuleKestro();
    ASSERT_TRUE(WaitWithEvents([&] { return M.DeviceCompatible() && K.ModuleCompatible(); }));
    auto* Panel = Find<TCtlReadingsPanel>("CtlReadingsPanel");
    ASSERT_NE(Panel, nullptr);
    auto State = [&] {
        TAtomicSectionGuard Guard;
        return K.UIState().Var("RealSystemState").IntValue();
    };
    for (QWidget* Target : {Panel->DriverPanelSwitch(), static_cast<QWidget*>(Panel->CurrentSystemStateLabel())}) {
        ASSERT_NE(Target, nullptr);
        const int Before = State();
        QMouseEvent Click(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::RightButton, Qt::RightButton,
                          Qt::NoModifier);
        QApplication::sendEvent(Target, &Click);
        EXPECT_TRUE(WaitWithEvents([&] { return State() != Before; })) << Target->objectName().toStdString();
    }
    EXPECT_TRUE(Dialogs.Texts.empty()) << Dialogs.Texts.front();
}

TEST_F(ProgramSimTest, F1ShowsTheStatus) {
    TProgram& P = Start(QString::fromStdString(Sim.Path()), false);
    QAction* Status = P.Controller().Action("ActDeviceStatus");
    EXPECT_TRUE(Status->isVisible());
    EXPECT_TRUE(Status->isEnabled());
    EXPECT_EQ(Status->shortcut(), QKeySequence(Qt::Key_F1));
    Status->trigger();
    auto* Dialog = P.MainWindow().findChild<TDlgStatus*>();
    ASSERT_NE(Dialog, nullptr);
    EXPECT_TRUE(Dialog->isVisible());
}

// For the OBD adapter alone, the Gas ECU's commands go with their pages; the recorder stays.
TEST_F(ProgramSimTest, AdapterAloneHidesTheGasEcuCommands) {
    TProgram& P = Start(QString(), false, true);
    TController& C = P.Controller();
    for (const char* Name :
         {"ActConfigAutoSetup", "ActCalibrationAbortAutoVerify", "ActCalibrationModel", "ActCalibrationMap",
          "ActCalibrationCorrections", "ActCalibrationSetModel", "ActCalibrationClearMapPetrol",
          "ActCalibrationClearMapGas", "ActDiagnosticCodes", "ActDiagnosticReadErrors", "ActDiagnosticClearErrors",
          "ActDiagnosticErrorSettings", "ActDiagnosticCodesWarning", "ActDiagnosticOtherTests",
          "ActDiagnosticInjectorsTest", "ActConfigBasic", "ActConfigStrategies"}) {
        EXPECT_FALSE(C.Action(Name)->isVisible()) << Name;
        EXPECT_FALSE(C.Action(Name)->isEnabled()) << Name;
    }
    for (const char* Name : {"ActRecorder", "ActRecordStart", "ActRecordSave", "ActRecordLoad"})
        EXPECT_TRUE(C.Action(Name)->isVisible()) << Name;
}

TEST(ProgramArgumentsTest, KnowsItsOptions) {
    struct Case {
        QStringList Args;
        bool Ok;
        QString Port;
        bool AdapterOnly;
    };
    const std::vector<Case> Cases{
        {{"kestro"}, true, "", false},
        {{"kestro", "--port", "/dev/ttyUSB0"}, true, "/dev/ttyUSB0", false},
        {{"kestro", "--port=7", "-adapteronly"}, true, "7", true},
        {{"kestro", "--port"}, false, "", false},
        {{"kestro", "--colour"}, false, "", false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Args.join(' ').toStdString());
        TProgramOptions O;
        QString Error;
        EXPECT_EQ(ParseProgramArguments(C.Args, O, Error), C.Ok);
        EXPECT_EQ(Error.isEmpty(), C.Ok);
        if (C.Ok) {
            EXPECT_EQ(O.Port, C.Port);
            EXPECT_EQ(O.AdapterOnly, C.AdapterOnly);
        }
    }
}

}  // namespace
}  // namespace kestro::test
