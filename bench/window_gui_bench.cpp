// The desktop program's own costs: making the whole window with its pages, and one tick of the
// main timer with every binding refreshed. Runs without a display (Qt's offscreen platform).

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "app/controller.h"
#include "app/logic.h"
#include "ui/main_window.h"
#include "ui/program.h"

namespace {

kestro::TConfigFolders Folders(const QTemporaryDir& Dir) {
    return {Dir.path(), "kestro", Dir.path() + "/local", Dir.path() + "/docs"};
}

void BM_WindowStart(benchmark::State& State) {
    QTemporaryDir Dir;
    for (auto _ : State) {
        kestro::TProgram Program({}, Folders(Dir));
        Program.Start(false);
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

}  // namespace

int main(int Argc, char** Argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(Argc, Argv);
    benchmark::Initialize(&Argc, Argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
