#pragma once

// The injection model: the broken line that gives the gas time for each petrol time, drawn with
// the idle points, the collected petrol and gas maps (by vacuum), their trend curves and the
// template the maps suggest. Its points are edited on the chart with the mouse and the keyboard;
// "Set model" rebuilds the model from the maps.

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

#include "app/base_page.h"
#include "core/gasecu/model_logic.h"
#include "core/model/section_names.h"
#include "widgets/model_chart_view.h"

namespace Ui {
class TabModel;
}

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
QT_END_NAMESPACE

namespace kestro {

class TLogic;
class TVariable;

class TPageModel : public TBasePage, private IModelChartEditor {
    Q_OBJECT
    Q_PROPERTY(bool MultiplierOnModel READ MultiplierOnModel WRITE SetMultiplierOnModel)
public:
    explicit TPageModel(TLogic& Logic, QWidget* Parent = nullptr);
    ~TPageModel() override;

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

    // "Set model": derives the model from the maps, writes it and then clears the gas map. The
    // caller has asked the user. Returns whether all of it succeeded; what cannot be derived is
    // told, and then nothing goes to the controller.
    bool DoSetModel();
    // The controller cleared a map: what was shown of it is gone.
    void AfterClearGasMap();
    void AfterClearPetrolMap();

    bool MultiplierOnModel() const { return FMultiplierOnModel; }
    void SetMultiplierOnModel(bool Value);

    // The chart's editing, as the mouse and the keys reach it. Each returns whether the model
    // changed; a refused edit beeps.
    bool KeyEdit(int Key, Qt::KeyboardModifiers Modifiers);
    bool DragPoint(int Index, double Tb, double Tg);
    bool MoveModel(bool Up, bool Large);
    bool TiltModel(bool Up, bool Large);
    bool InsertPoint();
    bool DeletePoint();
    bool ApplyDefaultModel();
    void SelectPoint(int Index);
    int SelectedPoint() const { return FSelected; }
    const TModelChart& Model() const { return FModel; }
    // The highest gas time an edit may reach: the chart's top.
    double ChartTop() const;
    // Edits are refused while the controller verifies its model itself.
    bool AutoVerifyShown() const;
    // The index of the model point within Pixels of a position in the view, or -1.
    int PointAt(const QPointF& ViewPos, double Pixels = 8) const;
    QPointF ValueAt(const QPointF& ViewPos) const;

    QChartView* ChartView() const;
    // The chart's series, for tests and the screen reader's text.
    QLineSeries* ModelSeries() const { return FSerModel; }
    QScatterSeries* PetrolMapSeries() const { return FSerMapPetrol; }
    QScatterSeries* GasMapSeries() const { return FSerMapGas; }
    QScatterSeries* IdleSeries() const { return FSerIdle; }
    QScatterSeries* TemplateSeries() const { return FSerTemplate; }
    QLineSeries* PetrolTrendSeries() const { return FSerTrendPetrol; }
    QLineSeries* GasTrendSeries() const { return FSerTrendGas; }

    static const char* PageName() { return "PageModel"; }
    static TSectionNames ShownSections();

private:
    // IModelChartEditor: the chart view's mouse and keys.
    int ChartPointAt(const QPointF& ViewPos) const override;
    bool ChartPointPressed(int Index) override;
    void ChartPointDragged(int Index, const QPointF& ViewPos) override;
    void ChartKey(int Key, Qt::KeyboardModifiers Modifiers) override;

    TVariable& Var(std::string_view Name) const;
    void BuildChart();
    void BindModel();
    // Model variables -> chart copy; keeps the selection when it can.
    void LoadModel();
    // The edited chart -> model variables, marked as a change by hand.
    void StoreModel();
    void LoadMaps();
    void ShowModel();
    void ShowMaps();
    void ShowPointFields();
    void ShowPointTable();
    void UpdateAxes(bool Force);
    void UpdateAutoVerify();
    bool CanEdit();
    void ApplyStandardModel();

    std::unique_ptr<Ui::TabModel> ui;
    TLogic& FLogic;
    QPointer<QWidget> FContents;

    TModelChartView* FView = nullptr;
    QChart* FChart = nullptr;
    QValueAxis* FAxisTb = nullptr;
    QValueAxis* FAxisTg = nullptr;
    QValueAxis* FAxisPcol = nullptr;
    QLineSeries* FSerModel = nullptr;
    QScatterSeries* FSerSelected = nullptr;
    QScatterSeries* FSerIdle = nullptr;
    QScatterSeries* FSerTemplate = nullptr;
    QScatterSeries* FSerMapPetrol = nullptr;
    QScatterSeries* FSerMapGas = nullptr;
    QLineSeries* FSerMultiplier = nullptr;
    QLineSeries* FSerTrendPetrol = nullptr;
    QLineSeries* FSerTrendGas = nullptr;
    QScatterSeries* FSerLive = nullptr;

    TModelChart FModel;
    std::vector<TModelXY> FIdle;
    std::vector<TMapSample> FPetrol, FGas;
    int FSelected = 0;
    bool FMultiplierOnModel = true;
    bool FModelChanged = true;
    // The filled counts the maps and the template were last drawn for.
    int FShownPetrolCount = -1, FShownGasCount = -1;
    bool FLoading = false;
};

}  // namespace kestro
