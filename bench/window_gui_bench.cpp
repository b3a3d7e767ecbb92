// The desktop program's own costs: making and showing the whole window with its pages, one tick
// of the main timer, and, connected to the simulated Gas ECU pacing the line at 9600 baud, the
// tick, the program's CPU while idle and the longest stall of the event loop. Runs without a
// display (Qt's offscreen platform).

#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

#include "app/controller.h"
#include "app/dialogs.h"
#include "support/no_dialogs.h"
#include "app/logic.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "support/model_maps.h"
#include "support/sim_process.h"
#include "ui/calibration/page_model.h"
#include "ui/device/dlg_device_update.h"
#include "ui/device/page_device_update.h"
#include "ui/diagnostics/page_diagnostic_injs_test.h"
#include "ui/main_window.h"
#include "ui/program.h"

namespace {

using kestro::test::TNoDialogs;

// Runs the event loop until Done or the deadline; false at the deadline.
bool PumpUntil(const std::function<bool()>& Done, int Milliseconds = 20000) {
    QElapsedTimer T;
    T.start();
    while (!Done()) {
        if (T.elapsed() > Milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

double CpuSeconds() {
    rusage U{};
    getrusage(RUSAGE_SELF, &U);
    return static_cast<double>(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
           static_cast<double>(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

// The longest gap between the ticks of a 10 ms timer while the event loop runs.
class TStallMeter {
public:
    TStallMeter() {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            FLongest = std::max(FLongest, FClock.restart());
        });
        FClock.start();
        FTimer.start();
    }
    qint64 Longest() const { return FLongest; }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLongest = 0;
};

kestro::TConfigFolders Folders(const QTemporaryDir& Dir) {
    return {Dir.path(), "kestro", Dir.path() + "/local", Dir.path() + "/docs"};
}

// From nothing to the window on the screen, off line.
void BM_WindowStart(benchmark::State& State) {
    QTemporaryDir Dir;
    QDir().mkpath(Dir.path() + "/local/Lumra");
    // Off line: the first tick must not start a search of the ports.
    QFile Ini(Dir.path() + "/local/Lumra/kestro.ini");
    if (Ini.open(QIODevice::WriteOnly)) Ini.write("[Settings]\nOfflineMode=1\n");
    Ini.close();
    for (auto _ : State) {
        kestro::TProgram Program({}, Folders(Dir));
        Program.Start(true);
        PumpUntil([&] { return Program.MainWindow().isVisible(); });
        benchmark::DoNotOptimize(&Program.MainWindow());
    }
}
BENCHMARK(BM_WindowStart)->Unit(benchmark::kMillisecond);

// What the GUI does every 50 ms besides waiting: the readings page active, every value bound.
void BM_MainTick(benchmark::State& State) {
    QTemporaryDir Dir;
    kestro::TProgram Program({}, Folders(Dir));
    Program.Start(false);
    Program.MainWindow().resize(1100, 700);
    Program.Logic().ChangePage("PageReadings", 0, nullptr);
    for (auto _ : State) {
        Program.Logic().ForceRefreshUI();
        Program.Controller().TimerMainTimer();
    }
}
BENCHMARK(BM_MainTick)->Unit(benchmark::kMicrosecond);

// The program on a paced simulator of a loaded engine, every box answered at once; Start, then
// Connected waits until the connection's backup is written (both happen in the same tick).
struct TSimulatedProgram {
    static QString DataHome(const QTemporaryDir& Dir) {
        qputenv("XDG_DATA_HOME", (Dir.path() + "/data").toLocal8Bit());
        return Dir.path() + "/data";
    }
    static kestro::TProgramOptions OptionsFor(const kestro::test::TSimProcess& Sim) {
        kestro::TProgramOptions Options;
        Options.Port = QString::fromStdString(Sim.Path());
        return Options;
    }
    TSimulatedProgram() = default;
    ~TSimulatedProgram() { kestro::SetDialogs(Previous); }
    bool Connected() {
        kestro::TModuleKestro& K = Program.Logic().ModuleKestro();
        return PumpUntil([&] {
            return K.ModuleCompatible() &&
                   QDirIterator(Data, {"*.ddf"}, QDir::Files, QDirIterator::Subdirectories).hasNext();
        });
    }

    TNoDialogs NoDialogs;
    kestro::IDialogs* Previous = kestro::SetDialogs(&NoDialogs);
    QTemporaryDir Dir;
    QString Data = DataHome(Dir);
    kestro::test::TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "load", "--pace"}};
    kestro::TProgram Program{OptionsFor(Sim), Folders(Dir)};
};

// Connected to a paced simulator, the readings page shown: one tick of the main timer (the
// device thread polling meanwhile), then the program's CPU share and the event loop's longest
// stall over a few seconds of normal running, and the longest stall while connecting (from the
// window shown to the connection made).
void BM_ConnectedTick(benchmark::State& State) {
    TSimulatedProgram Sim;
    kestro::TProgram& Program = Sim.Program;
    Program.Start(true);
    // Showing and first painting the window is its start (BM_WindowStart); the connection
    // begins at the main timer's first tick, after it.
    QCoreApplication::processEvents();
    TStallMeter Connecting;
    if (!Sim.Connected()) return State.SkipWithError("no connection to the simulator");
    const double ConnectStall = static_cast<double>(Connecting.Longest());

    // The program's own loop, as it runs: nothing here wakes it (the stall meter's 100 wakes a
    // second would count as the program's own).
    auto RunFor = [](int Milliseconds) {
        QEventLoop Loop;
        QTimer::singleShot(Milliseconds, &Loop, &QEventLoop::quit);
        Loop.exec();
    };
    const double Cpu0 = CpuSeconds();
    QElapsedTimer Wall;
    Wall.start();
    RunFor(3000);
    const double CpuShare = (CpuSeconds() - Cpu0) / (static_cast<double>(Wall.elapsed()) / 1000.0);
    TStallMeter Running;
    RunFor(2000);
    const double RunStall = static_cast<double>(Running.Longest());

    Program.Controller().TimerMainStop();
    for (auto _ : State) Program.Controller().TimerMainTimer();
    State.counters["cpu_percent_idle"] = CpuShare * 100.0;
    State.counters["stall_ms_connecting"] = ConnectStall;
    State.counters["stall_ms_running"] = RunStall;
}
BENCHMARK(BM_ConnectedTick)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The longest stall of the event loop while the user's device work runs against the paced
// simulator: each command as the window starts it, with auto-save off so that Write and
// Standard talk to the controller at once. One figure (ms) each.
void BM_DeviceWorkStalls(benchmark::State& State) {
    TSimulatedProgram Sim;
    kestro::TProgram& Program = Sim.Program;
    Program.Start(true);
    if (!Sim.Connected()) return State.SkipWithError("no connection to the simulator");
    kestro::TModuleKestro& K = Program.Logic().ModuleKestro();
    kestro::TController& C = Program.Controller();
    if (C.Action("ActSettingsAutoSave")->isChecked()) C.Action("ActSettingsAutoSave")->trigger();
    auto Page = [&](const char* Name) {
        Program.MainWindow().ChangePage(Name, nullptr, true);
        PumpUntil([] { return false; }, 300);  // the page's first reads
    };
    // Work, then the window running until nothing waits to be written.
    auto Stall = [&](const std::function<void()>& Work) {
        TStallMeter Meter;
        Work();
        PumpUntil([&] { return !Program.Manager().PendingSettingsWrite(); });
        return static_cast<double>(Meter.Longest());
    };
    auto PageObject = [&](const char* Name) -> QObject* {
        for (int I = 0; I < Program.Logic().GetBasePagesCount(); ++I)
            if (Program.Logic().BasePages(I).PageName == Name) return Program.Logic().BasePages(I).Page.data();
        return nullptr;
    };
    const QString File = Sim.Dir.path() + "/bench.ddf";
    for (auto _ : State) {
        Page("PageConfigBasic");
        State.counters["stall_ms_read"] = Stall([&] { C.Action("ActSettingsRead")->trigger(); });
        State.counters["stall_ms_write"] = Stall([&] { C.Action("ActSettingsWrite")->trigger(); });
        State.counters["stall_ms_standard"] = Stall([&] { C.Action("ActSettingsStandard")->trigger(); });
        C.Settings().PerformSaveConfigFile(File);
        State.counters["stall_ms_load_file"] = Stall([&] { C.Settings().FileLoadConfig(true, File); });
        Page("PageModel");
        auto* Model = qobject_cast<kestro::TPageModel*>(PageObject("PageModel"));
        State.counters["stall_ms_set_model"] = Stall([&] {
            {
                kestro::TAtomicSectionGuard Guard;
                kestro::test::FillDerivableMaps(K.UIState(), {&K.UIState()}, 24, 10);
            }
            if (!Model || !Model->DoSetModel()) State.SkipWithError("the model was not set");
        });
        Page("PageDiagnosticInjsTest");
        auto* Injectors = qobject_cast<kestro::TPageDiagnosticInjsTest*>(PageObject("PageDiagnosticInjsTest"));
        State.counters["stall_ms_injector_test"] = Stall([&] {
            if (!Injectors || !Injectors->StartTest()) return State.SkipWithError("the injector test did not start");
            PumpUntil([] { return false; }, 1000);
            Injectors->StopTest(false);
        });
    }
}
BENCHMARK(BM_DeviceWorkStalls)->Unit(benchmark::kMillisecond)->Iterations(1);

// The longest stall of the event loop through a whole firmware update from the update window,
// against the paced simulator: bootloader entry, erase, the stream at 9600 baud, restart and
// reconnection. The settings are not saved first (a file dialog would wait for a person).
void BM_UpdateStall(benchmark::State& State) {
    class TAnswers : public TNoDialogs {
    public:
        int MessageBox(const QString& Text, const QString& Caption, kestro::TMsgDlgType Type,
                       kestro::TMsgDlgButtons Buttons, int Default, int Cancel, int Help) override {
            if (Text.contains("Save current settings")) return kestro::mrNo;
            return TNoDialogs::MessageBox(Text, Caption, Type, Buttons, Default, Cancel, Help);
        }
    } Answers;
    TSimulatedProgram Sim;
    kestro::IDialogs* Before = kestro::SetDialogs(&Answers);
    kestro::TProgram& Program = Sim.Program;
    QDir().mkpath(Sim.Dir.path() + "/Data");
    const std::string File = (Sim.Dir.path() + "/Data/new.up4").toStdString();
    if (kestro::test::RunProgram({KESTRO_SIM_PATH, "make-update", File, "--records", "60"}).ExitCode != 0)
        return State.SkipWithError("make-update failed");
    Program.Start(true);
    if (!Sim.Connected()) return State.SkipWithError("no connection to the simulator");
    for (auto _ : State) {
        Program.Controller().Action("ActMainDeviceUpdate")->trigger();
        kestro::TDlgDeviceUpdate* Dialog = Program.MainWindow().DeviceUpdateDialog();
        if (!Dialog || !PumpUntil([&] { return Dialog->Page().RowFile(0) != nullptr; }))
            return State.SkipWithError("no update file listed");
        kestro::TPageDeviceUpdate& Page = Dialog->Page();
        Page.FileGrid()->selectRow(0);
        TStallMeter Meter;
        Page.BtBUpdateFirmwareClick();
        bool Streamed = false;
        const bool Ended = PumpUntil(
            [&] {
                Streamed = Streamed || Page.State() == kestro::TPageDeviceUpdate::usStreaming;
                return Streamed && Page.State() == kestro::TPageDeviceUpdate::usIdle;
            },
            120000);
        if (!Ended || !Program.Manager().DeviceCompatible()) State.SkipWithError("the update did not end connected");
        State.counters["stall_ms_update"] = static_cast<double>(Meter.Longest());
        Dialog->close();
    }
    kestro::SetDialogs(Before);
}
BENCHMARK(BM_UpdateStall)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int Argc, char** Argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(Argc, Argv);
    benchmark::Initialize(&Argc, Argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
