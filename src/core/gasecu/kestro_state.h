#pragma once

// The Gas ECU's two variable lists: the device side that only the module writes from replies,
// and the user-interface side that mirrors it, is edited on the screens and adds flags and
// local helper values. Both are built from the same descriptor tables, in one fixed order.

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "core/model/dev_state.h"

namespace kestro {

class TReadingsExtra;

class TDevStateKestro : public TBaseDevState {
public:
    explicit TDevStateKestro(TGlobalDevState& Parent);
    // The variable of that name; raises when there is none.
    TVariable& Var(std::string_view Name) const;
};

class TUIStateKestro : public TModuleUIState<TDevStateKestro> {
public:
    static constexpr int ChartModelPoints = 15;
    // A point past the valid part of the model, in the chart copy.
    static constexpr double ChartUnusedValue = 65535;

    explicit TUIStateKestro(TGlobalUIState& Parent);
    ~TUIStateKestro() override;

    // The chart copy of the model, the work-time total, the injection limits driven by RPM and
    // the base-map beep, derived after every copy from the device side.
    void CopyExtraFromDevState() override;

    // Index of the last valid point of the model as last read; -1 when none is valid.
    int OriginalModelLastIdx() const { return FOriginalModelLastIdx; }
    // Point N (0..14) of the chart copy as (Tb, Tg); unused points are (65535, 65535).
    std::pair<double, double> ChartModelPoint(int N) const;
    // The engine runs in the RPM window in which the base maps are collected.
    bool RpmBaseMapBeep() const { return FRpmBaseMapBeep; }

private:
    // The device-side variables the derivation reads, found once.
    struct TDevSources {
        std::array<const TVariable*, ChartModelPoints> Tb{}, Tg{};
        const TVariable* Rpm = nullptr;
        const TVariable* MinRpmForMap = nullptr;
        const TVariable* MaxRpmForMap = nullptr;
    };
    const TDevSources* Sources();
    void CopyChartModel(const TDevSources& S);

    const TDevStateKestro* FSourcesOf = nullptr;
    TDevSources FSources;

    int FOriginalModelLastIdx = -1;
    std::array<std::pair<double, double>, ChartModelPoints> FChartModel{};
    bool FRpmBaseMapBeep = false;
    std::unique_ptr<TReadingsExtra> FReadingsExtra;
};

}  // namespace kestro
