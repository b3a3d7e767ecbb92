// The calibration pages at 1100x650 with a full model and both base maps full (goal: each full
// repaint within a 60 Hz frame, 16 ms): the model chart with its trend curves and template, one
// drag step on it (which stores the model and redraws the changed series), the whole map page
// with its two charts, and the corrections page on a table sheet and on the corrections map.

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtCharts/QChartView>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "app/common.h"
#include "app/dialogs.h"
#include "support/no_dialogs.h"
#include "app/logic.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/model_blocks.h"
#include "core/gasecu/model_logic.h"
#include "core/gasecu/model_tables.h"
#include "ui/calibration/page_corrections.h"
#include "ui/calibration/page_map.h"
#include "ui/calibration/page_model.h"

namespace {

using kestro::test::TNoDialogs;

// A page on its own logic, holding a 15-point model and two full base maps.
template <class TPage>
struct TFilledPage {
    // The dialogs hook is swapped in the member initializer and restored in the destructor.
    // NoDialogs is declared before Previous, so it already exists when its address is installed.
    TFilledPage() : Previous(kestro::SetDialogs(&NoDialogs)) {
        Logic = std::make_unique<kestro::TLogicRuvazoRaziz>(Manager);
        // Every folder lies inside the temporary directory, so the logic reads and writes only
        // files that vanish with Dir.
        Logic->SetConfigFolders(
            kestro::TConfigFolders{Dir.path(), "kestro", Dir.path() + "/local", Dir.path() + "/docs"});
        Logic->SetArguments(QStringList{"kestro"});
        // Create runs only after the folders and arguments are set, which it may read.
        Logic->Create();
        kestro::TUIStateKestro& UI = Logic->ModuleKestro().UIState();
        kestro::TModelChart Model;
        // Both coordinates rise with the index, so the chart has a monotone curve: I = 0 gives (0,
        // 0.8) and I = 1 gives (1.5, 2.45).
        for (int I = 0; I < kestro::ModelPointCount; ++I) Model.push_back({1.5 * I, 1.65 * I + 0.8});
        kestro::WriteModelPoints(UI, Model);
        {
            kestro::TAtomicSectionGuard Guard;
            for (kestro::TMapFuel Fuel : {kestro::mfPetrol, kestro::mfGas}) {
                for (int I = 0; I < kestro::MapPointCount; ++I) {
                    // Pcol starts at 0.2 and rises 0.01 per point: point 10 gets 0.3.
                    const double P = 0.2 + 0.01 * I;
                    const auto V = kestro::MapPointVars(UI, Fuel, I);
                    // The petrol map lies 0.4 above the gas map on the same parabola. At P = 0.3,
                    // petrol gets 1 + 1.8 = 2.8 and gas gets 0.6 + 1.8 = 2.4.
                    V.Tb->SetDoubleValue((Fuel == kestro::mfPetrol ? 1 : 0.6) + 20 * P * P);
                    V.PcolClass->SetIntValue(I);
                    V.LocalPcol->SetDoubleValue(P);
                }
            }
            // Setting both last indexes to MapPointCount, after every point is written, is what
            // makes the maps count as full.
            UI.Var("LocalLastPetrolMapPointIdx").SetIntValue(kestro::MapPointCount);
            UI.Var("LocalLastGasMapPointIdx").SetIntValue(kestro::MapPointCount);
        }
        // The page is built after the data is in place, so its first layout already sees a full
        // model and full maps.
        Page = std::make_unique<TPage>(*Logic);
        Page->resize(1100, 650);
        Page->show();
        // Reading the cyclic values and flushing events before any timing keeps layout and
        // first-paint work out of the measurements.
        Page->UpdateCyclicValues();
        QApplication::processEvents();
    }
    // The page is reset before the logic it was built on, and both go before the dialogs are
    // restored, while NoDialogs still exists.
    ~TFilledPage() {
        Page.reset();
        Logic.reset();
        kestro::SetDialogs(Previous);
    }

    TNoDialogs NoDialogs;
    kestro::IDialogs* Previous;
    kestro::TCommon Common;
    // Dir and Manager are declared before Logic, so they are built before it and destroyed after
    // it.
    QTemporaryDir Dir;
    kestro::TManager Manager;
    std::unique_ptr<kestro::TLogic> Logic;
    std::unique_ptr<TPage> Page;
};

void BM_ModelChartRepaint(benchmark::State& State) {
    TFilledPage<kestro::TPageModel> F;
    QChartView* View = F.Page->ChartView();
    // The pixmap is made once, outside the loop, so each iteration times only the render.
    QPixmap Target(View->size());
    for (auto _ : State) {
        QPainter Painter(&Target);
        View->render(&Painter);
    }
    State.counters["width"] = View->width();
    State.counters["height"] = View->height();
}
BENCHMARK(BM_ModelChartRepaint)->Unit(benchmark::kMillisecond);

void BM_ModelChartDragStep(benchmark::State& State) {
    TFilledPage<kestro::TPageModel> F;
    QChartView* View = F.Page->ChartView();
    QPixmap Target(View->size());
    // The offset alternates +0.3 and -0.3, so point 7 moves between Tg and Tg + 0.3 and never
    // drifts. Every step still changes the model.
    bool Up = true;
    for (auto _ : State) {
        const kestro::TModelXY P = F.Page->Model()[7];
        F.Page->DragPoint(7, P.Tb, P.Tg + (Up ? 0.3 : -0.3));
        Up = !Up;
        QPainter Painter(&Target);
        View->render(&Painter);
    }
}
BENCHMARK(BM_ModelChartDragStep)->Unit(benchmark::kMillisecond);

void Repaint(benchmark::State& State, QWidget& Page) {
    QPixmap Target(Page.size());
    for (auto _ : State) {
        QPainter Painter(&Target);
        Page.render(&Painter);
    }
}

void BM_MapPageRepaint(benchmark::State& State) {
    TFilledPage<kestro::TPageMap> F;
    Repaint(State, *F.Page);
}
BENCHMARK(BM_MapPageRepaint)->Unit(benchmark::kMillisecond);

void BM_CorrectionsTableRepaint(benchmark::State& State) {
    TFilledPage<kestro::TPageCorrections> F;
    // The sheet switch and its pending events are finished before Repaint, so the switch is not
    // timed.
    F.Page->SelectSheet(kestro::ctTgas);
    QApplication::processEvents();
    Repaint(State, *F.Page);
}
BENCHMARK(BM_CorrectionsTableRepaint)->Unit(benchmark::kMillisecond);

void BM_CorrectionsMapRepaint(benchmark::State& State) {
    TFilledPage<kestro::TPageCorrections> F;
    F.Page->SelectMapCorrsSheet();
    QApplication::processEvents();
    Repaint(State, *F.Page);
}
BENCHMARK(BM_CorrectionsMapRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int Argc, char** Argv) {
    // The offscreen platform is used unless the caller chose another, so the benchmark runs
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(Argc, Argv);
    // QApplication is built first and may remove Qt's own flags from Argc/Argv. Benchmark then
    // parses what remains.
    benchmark::Initialize(&Argc, Argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
