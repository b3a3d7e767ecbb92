// The recorder chart at the main window's default size (the page's chart about 640x400), over a
// day's recording: 500,000 samples of 40 channels, 8 of them shown (goal: a full repaint within
// 8 ms). One pixel per sample scrolled into the middle; the whole recording zoomed out, as shown
// again (columns kept) and after a change of the buffer (columns computed anew).

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/model/variable.h"
#include "core/recorder/data_recorder.h"
#include "ui/recorder/ctl_recorder_view.h"

namespace {

constexpr int Samples = 500000;
constexpr int Channels = 40;

struct TDayRecording {
    TDayRecording() {
        kestro::TVariableRecList C;
        for (int I = 0; I < Channels; ++I) {
            auto* V = kestro::TDoubleVariable::CreateLocal(&Vars, "Ch" + std::to_string(I), "", 4);
            V->SetOnValueToRaw([](kestro::TVariable&, std::span<std::uint8_t>) {});
            Sources.push_back(V);
            // The state first; 8 shown ones after it.
            C.Add(V, 0, 100, 0, true, I >= 1 && I <= 8, I == 0);
        }
        Recorder.PrepareSettings(C);
        Recorder.ClearBuffer(true);
        kestro::TRecTime Now = kestro::RecTimeFromParts({2024, 5, 17, 0, 0, 0, 0});
        // A day: one sample every 172.8 ms.
        Recorder.SetClock([&Now] { return Now += 173; });
        Recorder.StartRecording();
        for (int S = 0; S < Samples; ++S) {
            {
                kestro::TAtomicSectionGuard Guard;
                Sources[0]->SetDoubleValue(S / 1000 % 7 == 0 ? 5 : 3);
                for (int I = 1; I < Channels; ++I) Sources[I]->SetDoubleValue(50 + 45 * std::sin(S * 0.001 * I + I));
            }
            Recorder.AddSample();
        }
        Recorder.StopRecording();
        View = std::make_unique<kestro::TCtlRecorderView>(Recorder, nullptr);
        View->CtlPanel().SetVariablesType(kestro::RecorderBufferVariables);
        View->PrepareValuesPanel();
        View->resize(1000, 440);
        View->show();
        QApplication::processEvents();
    }

    kestro::TVariableList Vars;
    std::vector<kestro::TDoubleVariable*> Sources;
    kestro::TDataRecorder Recorder;
    std::unique_ptr<kestro::TCtlRecorderView> View;
};

TDayRecording& Day() {
    static TDayRecording D;
    return D;
}

void Render(benchmark::State& State, bool Cold) {
    kestro::TCtlRecorderView& V = *Day().View;
    QWidget& Chart = *V.Chart();
    QPixmap Target(Chart.size());
    for (auto _ : State) {
        if (Cold) {
            State.PauseTiming();
            V.SetZoomedOut(false);
            V.SetZoomedOut(true);
            State.ResumeTiming();
        }
        QPainter Painter(&Target);
        Chart.render(&Painter);
    }
    State.counters["width"] = Chart.width();
    State.counters["height"] = Chart.height();
}

void BM_ChartOnePixelPerSample(benchmark::State& State) {
    Day().View->SetZoomedOut(false);
    Day().View->SetScrollPosition(Samples / 2);
    Render(State, false);
}
BENCHMARK(BM_ChartOnePixelPerSample)->Unit(benchmark::kMillisecond);

void BM_ChartWholeDayShownAgain(benchmark::State& State) {
    Day().View->SetZoomedOut(true);
    Render(State, false);
}
BENCHMARK(BM_ChartWholeDayShownAgain)->Unit(benchmark::kMillisecond);

void BM_ChartWholeDayNewColumns(benchmark::State& State) {
    Day().View->SetZoomedOut(true);
    Render(State, true);
}
BENCHMARK(BM_ChartWholeDayNewColumns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int Argc, char** Argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(Argc, Argv);
    benchmark::Initialize(&Argc, Argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
