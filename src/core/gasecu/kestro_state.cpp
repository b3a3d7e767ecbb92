/*
 * Creates the Gas ECU's device-side and user-interface variable lists from their descriptor
 * tables, which are appended in the same fixed order on both sides. Each CopyExtraFromDevState
 * call runs under an atomic-section guard. It refreshes the readings helper, copies the 15-point
 * model into a chart array that keeps only its valid leading run, and sets the base-map beep from
 * RPM. The device variables read there are looked up by name once and cached until the UI state
 * reports a different device state.
 */
#include "core/gasecu/kestro_state.h"

#include "core/common/format.h"
#include "core/gasecu/config_tables.h"
#include "core/gasecu/diagnostics_tables.h"
#include "core/gasecu/model_tables.h"
#include "core/gasecu/readings_handlers.h"
#include "core/gasecu/readings_tables.h"

namespace kestro {

namespace {

// A model point is usable while both its times lie in this window (ms).
constexpr double ModelTimeMax = 30000;

void CreateAll(TVariableList& List, const std::vector<std::span<const TVariableDesc>>& Tables) {
    for (auto Table : Tables) CreateVariables(List, Table);
}

template <class T>
void AddTables(std::vector<std::span<const TVariableDesc>>& To, const T& Tables) {
    To.insert(To.end(), Tables.begin(), Tables.end());
}

}  // namespace

TDevStateKestro::TDevStateKestro(TGlobalDevState& Parent) : TBaseDevState(Parent) {
    // The order is the position order that pairs the two sides; both classes share it.
    std::vector<std::span<const TVariableDesc>> Tables;
    AddTables(Tables, ReadingsDeviceTables());
    AddTables(Tables, ConfigDeviceTables());
    AddTables(Tables, ModelDeviceTables());
    AddTables(Tables, DiagnosticsDeviceTables());
    CreateAll(*this, Tables);
}

// RequireVariable raises for an unknown name, so a missing table entry surfaces as an exception
// rather than a null reference.
TVariable& TDevStateKestro::Var(std::string_view Name) const { return RequireVariable(Name); }

TUIStateKestro::TUIStateKestro(TGlobalUIState& Parent) : TModuleUIState<TDevStateKestro>(Parent) {
    std::vector<std::span<const TVariableDesc>> Tables;
    AddTables(Tables, ReadingsUITables());
    AddTables(Tables, ConfigUITables());
    AddTables(Tables, ModelUITables());
    AddTables(Tables, DiagnosticsUITables());
    CreateAll(*this, Tables);
    FReadingsExtra = std::make_unique<TReadingsExtra>(*this);
    // Until the first copy, every chart point reads as unused.
    FChartModel.fill({ChartUnusedValue, ChartUnusedValue});
}

TUIStateKestro::~TUIStateKestro() = default;

std::pair<double, double> TUIStateKestro::ChartModelPoint(int N) const {
    if (N < 0 || N >= ChartModelPoints) return {ChartUnusedValue, ChartUnusedValue};
    return FChartModel[static_cast<std::size_t>(N)];
}

const TUIStateKestro::TDevSources* TUIStateKestro::Sources() {
    const TDevStateKestro* Dev = DevState();
    if (!Dev) return nullptr;
    // Names are resolved again only when the device state object changes; otherwise the cached
    // pointers would still point into the previous list.
    if (Dev != FSourcesOf) {
        for (int I = 0; I < ChartModelPoints; ++I) {
            FSources.Tb[static_cast<std::size_t>(I)] = &Dev->Var(ModelPointName(I) + "Tb");
            FSources.Tg[static_cast<std::size_t>(I)] = &Dev->Var(ModelPointName(I) + "Tg");
        }
        FSources.Rpm = &Dev->Var("RealRPM");
        FSources.MinRpmForMap = &Dev->Var("MinRpmForMap");
        FSources.MaxRpmForMap = &Dev->Var("MaxRpmForMap");
        FSourcesOf = Dev;
    }
    return &FSources;
}

void TUIStateKestro::CopyExtraFromDevState() {
    TAtomicSectionGuard Guard;
    FReadingsExtra->Update();
    const TDevSources* S = Sources();
    if (!S) return;
    CopyChartModel(*S);
    const int Rpm = S->Rpm->IntValue();
    // The window is inclusive at both ends: with limits 1500 and 3000, an RPM of 3000 beeps and
    // 3001 does not.
    FRpmBaseMapBeep = S->MinRpmForMap->IntValue() <= Rpm && Rpm <= S->MaxRpmForMap->IntValue();
}

void TUIStateKestro::CopyChartModel(const TDevSources& S) {
    // -1 until a valid point is found: an empty model has no "last valid point" at all.
    FOriginalModelLastIdx = ChartModelPoints - 1;
    for (std::size_t I = 0; I < ChartModelPoints; ++I) {
        const double Tb = S.Tb[I]->DoubleValue();
        const double Tg = S.Tg[I]->DoubleValue();
        const int N = static_cast<int>(I);
        // Only a leading run counts. If points 0 to 5 are in range and point 6 has Tb 40000, the
        // index becomes 5 and points 6 to 14 are unused even when in range; an invalid point 0
        // gives -1.
        const bool Valid = N <= FOriginalModelLastIdx && Tb >= 0 && Tb <= ModelTimeMax && Tg >= 0 && Tg <= ModelTimeMax;
        if (!Valid && N <= FOriginalModelLastIdx) FOriginalModelLastIdx = N - 1;
        FChartModel[I] = Valid ? std::make_pair(Tb, Tg) : std::make_pair(ChartUnusedValue, ChartUnusedValue);
    }
}

}  // namespace kestro
