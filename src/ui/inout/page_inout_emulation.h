#pragma once

// The lambda-emulation editors: how the Vexa function turns one lambda input into its emulated
// output. Both pages host the same editor, configured with the variables of their lambda: the
// input's working mode, the emulation type, the linear curve's three points (typed, or dragged
// on its chart), the rectangular table's output levels and its 4 x 12 thresholds, and a live
// chart of the input and the output.

#include <QElapsedTimer>
#include <QPointer>

#include <memory>
#include <string>

#include "app/base_page.h"
#include "app/controller.h"
#include "core/vexa/vexa_state.h"
#include "widgets/model_chart_view.h"

class QChart;
class QComboBox;
class QRadioButton;
class QDoubleSpinBox;
class QLineSeries;
class QScatterSeries;
class QTableWidget;
class QValueAxis;

namespace Ui {
class TabInOutEmulation;
}

namespace kestro {

class TLogic;
class TModelChartView;
class TModuleVexa;
class TRollingChart;
class TVariable;
struct TVexaLambdaNames;

class TPageInOutEmulation : public TBasePage, public IModelChartEditor, public ICyclicTarget {
    Q_OBJECT
public:
    // Lambda: 1 or 2.
    TPageInOutEmulation(TLogic& Logic, int Lambda, QWidget* Parent = nullptr);
    ~TPageInOutEmulation() override;

    // IBaseView
    void RetranslateUI() override;
    void UpdateCyclicValues() override;
    bool SettingsAction(TSettingsButton Button, bool Perform) override;
    TPendingSettingsWrite SettingsWrite() override;
    void UpdateGUIToHardware() override;
    void UpdateUI(bool PageActive) override;

    // Every main-timer pass, shown or not: the live chart's samples.
    void CyclicUpdate() override;

    int Lambda() const { return FLambda; }
    const std::string& PageName() const { return FPageName; }

    // The rectangular thresholds' edits on the grid's selection; each returns whether a value
    // changed. Without permission it beeps and changes nothing.
    bool ThresholdsAdd(double Delta);
    bool ThresholdsSet(double Value);

    // The parts, for tests and screenshots.
    QComboBox* InputType() const;
    QRadioButton* EmulationOption(int EmulationType) const;
    QWidget* Pane(int EmulationType) const;
    QWidget* ShownPane() const;
    QDoubleSpinBox* PointEdit(int Point, bool X) const;
    QDoubleSpinBox* RectEdit(bool High) const;
    QDoubleSpinBox* SelectedThreshold() const;
    QTableWidget* ThresholdGrid() const;
    QWidget* ThresholdEditor() const;
    TModelChartView* CurveChart() const { return FCurveView; }
    TRollingChart* LiveChart() const { return FLiveChart; }
    // Where a curve point, or a threshold and value, is drawn in the chart view's coordinates.
    QPointF PointPosition(int Point) const;
    QPointF ChartPosition(QPointF Value) const;

    // IModelChartEditor
    int ChartPointAt(const QPointF& ViewPos) const override;
    bool ChartPointPressed(int Index) override;
    void ChartPointDragged(int Index, const QPointF& ViewPos) override;
    void ChartKey(int Key, Qt::KeyboardModifiers Modifiers) override;

private:
    TModuleVexa& Vexa() const;
    TVariable& Var(TVarName Name) const;
    TVexaRange InputRange() const;
    void PrepareGrid();
    void BuildCurveChart();
    void BindControls();
    void BindSpin(QDoubleSpinBox* Edit, TVarName Name, double Min, double Max);

    void ShowPane();
    void ShowCurve();
    void ShowThresholds();
    void ShowSelection();
    void SelectionChanged();
    void RefreshAvailability();
    void ShowLiveChart();

    std::unique_ptr<Ui::TabInOutEmulation> ui;
    TLogic& FLogic;
    const int FLambda;
    const TVexaLambdaNames& FNames;
    const std::string FPageName;
    QPointer<QWidget> FContents;

    QChart* FCurveChart = nullptr;
    TModelChartView* FCurveView = nullptr;
    QValueAxis* FAxisSample = nullptr;
    QValueAxis* FAxisThreshold = nullptr;
    QValueAxis* FAxisVolts = nullptr;
    QLineSeries* FSerWave = nullptr;
    QLineSeries* FSerOutput = nullptr;
    QLineSeries* FSerPoints = nullptr;
    TRollingChart* FLiveChart = nullptr;

    bool FCurveChanged = true;
    bool FGridChanged = true;
    // The link was lost since the last sample: the next one starts the chart afresh.
    bool FLinkLost = false;
    QElapsedTimer FClock;
};

class TPageInOutEmulation1 : public TPageInOutEmulation {
    Q_OBJECT
public:
    explicit TPageInOutEmulation1(TLogic& Logic, QWidget* Parent = nullptr) : TPageInOutEmulation(Logic, 1, Parent) {}
};

class TPageInOutEmulation2 : public TPageInOutEmulation {
    Q_OBJECT
public:
    explicit TPageInOutEmulation2(TLogic& Logic, QWidget* Parent = nullptr) : TPageInOutEmulation(Logic, 2, Parent) {}
};

}  // namespace kestro
