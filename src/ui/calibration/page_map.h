#pragma once

// The maps the Gas ECU collects while the car runs: the petrol and gas base maps (petrol time by
// manifold vacuum, with the mean of each vacuum class), one RPM map at a time and how full all
// of them are, and the RPM window in which the controller collects.

#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/base_page.h"
#include "core/gasecu/model_logic.h"
#include "core/model/section_names.h"

class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace Ui {
class TabMap;
}

namespace kestro {

class TLogic;
class TVariable;

// A map point as drawn: vacuum (bar) and petrol time (ms).
struct TMapPlotPoint {
    double Pcol = 0;
    double Tb = 0;
    bool operator==(const TMapPlotPoint&) const = default;
};
using TMapPlot = std::vector<TMapPlotPoint>;

class TPageMap : public TBasePage {
    Q_OBJECT
public:
    explicit TPageMap(TLogic& Logic, QWidget* Parent = nullptr);
    ~TPageMap() override;

    // IBaseView
    void PrepareControls(QObject* Helper) override;
    void UpdateControlColors() override;
    void UpdateControlSize(QWidget* Control) override;
    void RetranslateUI() override;
    void SetThreadOptions(bool PageActive) override;
    void UpdateCyclicValues() override;
    bool SettingsAction(TSettingsButton Button, bool Perform) override;
    TPendingSettingsWrite SettingsWrite() override;
    void UpdateGUIToHardware() override;
    void UpdateUI(bool PageActive) override;

    // The controller has cleared a map: it is shown empty at once and read again from its first
    // block, so no point collected before the clear comes back.
    void AfterClearGasMap();
    void AfterClearPetrolMap();

    static const char* PageName() { return "PageMap"; }
    static TSectionNames ShownSections();

    // The RPM windows offered (r/min).
    static const std::vector<std::int32_t>& MinRpmItems();
    static const std::vector<std::int32_t>& MaxRpmItems();
    // The other end of the window after one end was chosen: a window never closes.
    static std::int32_t MaxRpmAfterMinChange(std::int32_t Min, std::int32_t Max);
    static std::int32_t MinRpmAfterMaxChange(std::int32_t Min, std::int32_t Max);

    // Whether the guidance sound plays: the engine warm enough and its RPM in the collection
    // window; while the controller verifies a set-up, also the vacuum in the verification window.
    static bool GuidanceBeep(bool RpmInWindow, double Tred, bool VerifyShown, double Pcol, double PcolMin,
                             double PcolMax);
    // The verification panel, as the last refresh left it.
    bool AutoVerifyShown() const;
    QString AutoVerifyMessage() const;

    // The RPM map (0 = 2000 r/min ... 4 = 6000 r/min) shown, and read while the page is shown.
    int ShownRpmMap() const;

    // The points drawn, as the charts hold them.
    const TMapPlot& ShownBaseMap(TMapFuel Fuel) const { return FBase[Fuel]; }
    const TMapPlot& ShownRpmMapPoints(TMapFuel Fuel) const { return FRpm[Fuel]; }

private:
    TVariable& Var(std::string_view Name) const;
    void BuildCharts();
    void BindCollecting();
    void FillRpmMapItems();
    void SetChartTexts();
    void ApplyThreadOptions();
    void AfterClearMap(TMapFuel Fuel);
    // Reads the shown maps from the state and redraws what changed; Force redraws all.
    void RefreshMaps(bool Force);
    void DrawBaseMaps();
    void DrawRpmMap();
    void ShowCounts();
    void SoundTick();
    void ShowAutoVerify();

    std::unique_ptr<Ui::TabMap> ui;
    TLogic& FLogic;
    // The content panel, which the main window may take over and free first.
    QPointer<QWidget> FContents;
    bool FActive = false;

    QChartView* FBaseView = nullptr;
    QChart* FBaseChart = nullptr;
    QScatterSeries* FBasePoints[2] = {};
    QLineSeries* FBaseMeans[2] = {};
    QValueAxis* FBaseX = nullptr;
    QValueAxis* FBaseY = nullptr;
    QChartView* FRpmView = nullptr;
    QChart* FRpmChart = nullptr;
    QScatterSeries* FRpmPoints[2] = {};
    QValueAxis* FRpmX = nullptr;
    QValueAxis* FRpmY = nullptr;

    TMapPlot FBase[2];
    TMapPlot FRpm[2];
    int FDrawnRpmMap = -1;
    std::vector<int> FRpmCounts;
    QTimer FSoundTimer;
};

}  // namespace kestro
