// End to end: the whole desktop program, as it starts from its command line, against the
// simulated Gas ECU.

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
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
#include "ui/main_window.h"
#include "ui/program.h"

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

class ProgramSimTest : public ::testing::Test {
protected:
    ProgramSimTest() : Previous(SetDialogs(&Dialogs)), DataHome(qgetenv("XDG_DATA_HOME")) {
        // The backups of the controllers it meets go here, not into the user's own folder.
        qputenv("XDG_DATA_HOME", (Home.path() + "/data").toLocal8Bit());
    }
    ~ProgramSimTest() override {
        SetDialogs(Previous);
        if (DataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", DataHome);
    }

    QStringList Backups() const {
        QStringList Files;
        QDirIterator It(Home.path() + "/data/Lumra/backups", {"*.ddf"}, QDir::Files, QDirIterator::Subdirectories);
        while (It.hasNext()) Files << It.next();
        return Files;
    }

    TProgram& Start(const QString& Port) {
        TProgramOptions Options;
        Options.Port = Port;
        Program = std::make_unique<TProgram>(Options, TConfigFolders{Home.path(), "kestro", Home.path() + "/local",
                                                                      Home.path() + "/docs"});
        Program->Start(true);
        return *Program;
    }
    void TearDown() override { Program.reset(); }

    template <class T>
    T* Find(const char* Name) const {
        return Program->MainWindow().findChild<T*>(Name);
    }

    TLogicDialogs Dialogs;
    IDialogs* Previous;
    QByteArray DataHome;
    QTemporaryDir Home;
    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "idle"}};
    std::unique_ptr<TProgram> Program;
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
