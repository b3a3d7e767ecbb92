// The model derivation behind "Set model" and the model chart's template, on full maps (80
// petrol and 80 gas points) and a full model: the screen reruns it whenever a map grows, so it
// should stay well under a millisecond. BM_DeriveOnUIState adds reading the maps from the
// user-interface variables and writing the model back.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "core/gasecu/kestro_state.h"
#include "core/gasecu/model_blocks.h"
#include "core/gasecu/model_logic.h"

namespace {

using namespace kestro;

std::vector<TMapSample> Map(std::mt19937& Rng, double Base, double Slope) {
    std::uniform_int_distribution<int> Class(0, 39);
    std::normal_distribution<double> Noise(0, 0.3);
    std::vector<TMapSample> Points;
    for (int I = 0; I < MapPointCount; ++I) {
        const int C = Class(Rng);
        const double P = 0.2 + 0.04 * C;
        Points.push_back({Base + Slope * P + Noise(Rng), C, P});
    }
    return Points;
}

TModelChart FullModel() {
    TModelChart Model;
    for (int I = 0; I < ModelPointCount; ++I) Model.push_back({2.0 * I, 2.1 * I + 1});
    return Model;
}

void BM_CalculateAndSetModel2(benchmark::State& State) {
    std::mt19937 Rng(1);
    const auto Petrol = Map(Rng, 1.5, 11);
    const auto Gas = Map(Rng, 1.2, 10);
    const TModelChart Model = FullModel();
    const bool DoSet = State.range(0) != 0;
    for (auto _ : State) {
        auto R = CalculateAndSetModel2(Model, Petrol, Gas, DoSet);
        benchmark::DoNotOptimize(R);
    }
}
BENCHMARK(BM_CalculateAndSetModel2)->Arg(0)->Arg(1)->ArgName("DoSet")->Unit(benchmark::kMicrosecond);

void BM_DeriveOnUIState(benchmark::State& State) {
    TGlobalDevState GlobalDev;
    TGlobalUIState GlobalUI;
    auto Dev = std::make_unique<TDevStateKestro>(GlobalDev);
    auto UI = std::make_unique<TUIStateKestro>(GlobalUI);
    UI->SetDevState(Dev.get());
    UI->Merge(true);
    UI->Merge(false);
    WriteModelPoints(*Dev, FullModel());
    UI->CopyExtraFromDevState();
    std::mt19937 Rng(1);
    {
        TAtomicSectionGuard G;
        for (TMapFuel Fuel : {mfPetrol, mfGas}) {
            const auto Points = Map(Rng, Fuel == mfPetrol ? 1.5 : 1.2, Fuel == mfPetrol ? 11 : 10);
            for (int I = 0; I < MapPointCount; ++I) {
                const auto V = MapPointVars(*UI, Fuel, I);
                V.Tb->SetDoubleValue(Points[static_cast<std::size_t>(I)].Tb);
                V.PcolClass->SetIntValue(Points[static_cast<std::size_t>(I)].PcolClass);
                V.LocalPcol->SetDoubleValue(Points[static_cast<std::size_t>(I)].Pcol);
            }
            UI->Var(Fuel == mfPetrol ? "LocalLastPetrolMapPointIdx" : "LocalLastGasMapPointIdx").SetIntValue(MapPointCount);
        }
    }
    for (auto _ : State) {
        auto R = CalculateAndSetModel2(*UI, true);
        benchmark::DoNotOptimize(R);
    }
}
BENCHMARK(BM_DeriveOnUIState)->Unit(benchmark::kMicrosecond);

}  // namespace
