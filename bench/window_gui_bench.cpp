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
#include "support/sim_process.h"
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

// Connected to a paced simulator, the readings page shown: one tick of the main timer (the
// device thread polling meanwhile), then the program's CPU share and the event loop's longest
// stall over a few seconds of normal running, and the longest stall while connecting.
void BM_ConnectedTick(benchmark::State& State) {
    TNoDialogs NoDialogs;
    kestro::IDialogs* Previous = kestro::SetDialogs(&NoDialogs);
    QTemporaryDir Dir;
    qputenv("XDG_DATA_HOME", (Dir.path() + "/data").toLocal8Bit());
    kestro::test::TSimProcess Sim({"--persona", "gasecu", "--release", "I", "--scenario", "load", "--pace"});
    kestro::TProgramOptions Options;
    Options.Port = QString::fromStdString(Sim.Path());
    kestro::TProgram Program(Options, Folders(Dir));
    TStallMeter Connecting;
    Program.Start(true);
    kestro::TModuleKestro& K = Program.Logic().ModuleKestro();
    auto Backups = [&] {
        return QDirIterator(Dir.path() + "/data", {"*.ddf"}, QDir::Files, QDirIterator::Subdirectories).hasNext();
    };
    if (!PumpUntil([&] { return K.ModuleCompatible() && Backups(); })) {
        State.SkipWithError("no connection to the simulator");
        kestro::SetDialogs(Previous);
        return;
    }
    const double ConnectStall = static_cast<double>(Connecting.Longest());

    TStallMeter Running;
    const double Cpu0 = CpuSeconds();
    QElapsedTimer Wall;
    Wall.start();
    // The program's own loop, as it runs: nothing here wakes it.
    QEventLoop Loop;
    QTimer::singleShot(3000, &Loop, &QEventLoop::quit);
    Loop.exec();
    const double CpuShare = (CpuSeconds() - Cpu0) / (static_cast<double>(Wall.elapsed()) / 1000.0);
    const double RunStall = static_cast<double>(Running.Longest());

    Program.Controller().TimerMainStop();
    for (auto _ : State) Program.Controller().TimerMainTimer();
    State.counters["cpu_percent_idle"] = CpuShare * 100.0;
    State.counters["stall_ms_connecting"] = ConnectStall;
    State.counters["stall_ms_running"] = RunStall;
    kestro::SetDialogs(Previous);
}
BENCHMARK(BM_ConnectedTick)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

int main(int Argc, char** Argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(Argc, Argv);
    benchmark::Initialize(&Argc, Argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
