/*
 * Shows and edits the gas model, a rising line of points that gives gas injection time Tg for each
 * petrol injection time Tb. It draws the line over the collected petrol and gas map samples
 * (vacuum by Tb), their trends, the template, the idle points, the multipliers and the live
 * working point. Model and maps are read from the UI state variables into FModel, FIdle, FPetrol
 * and FGas. Every edit passes CanEdit, changes FModel through the model logic, then StoreModel
 * writes it back and reads it again. Variable bindings only set flags, which UpdateCyclicValues
 * polls to reload. While the controller verifies a set-up, editing is blocked and the model curves
 * are hidden.
 */
#include "ui/calibration/page_model.h"

#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QPushButton>
#include <QtCharts/QScatterSeries>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QtCharts/QValueAxis>
#include <QtCharts/QXYSeries>

#include <algorithm>
#include <cmath>

#include "app/common.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_state.h"
#include "ui_page_model.h"
#include "core/gasecu/kestro_vars.h"
#include "widgets/model_chart_view.h"

namespace kestro {

namespace {

// One decimal, for the labels, the table cells and the accessible description.
QString Fmt1(double V) { return QString::asprintf("%.1f", V); }

// Rounded up to a whole step, so that the axis labels stay round.
double RoundUp(double V, double Step) { return std::ceil(V / Step) * Step; }

// Replaces the points only when they differ, so a series refreshed on every cyclic tick (the live
// point) is not redrawn while nothing moves.
void Fill(QXYSeries* S, const QList<QPointF>& Points) {
    if (S->points() != Points) S->replace(Points);
}

// The series has no parent here; QChart takes ownership once it is added with addSeries in
// BuildChart.
QScatterSeries* Scatter(const QColor& Color, double Size, QScatterSeries::MarkerShape Shape) {
    auto* S = new QScatterSeries;
    S->setColor(Color);
    S->setBorderColor(Color.darker(130));
    S->setMarkerSize(Size);
    S->setMarkerShape(Shape);
    return S;
}

}  // namespace

// The sections UpdateUI copies from the device state when the page becomes active.
TSectionNames TPageModel::ShownSections() {
    return TSectionNames{snAppCalibrModel, snAppModel, snAppMapPetrol, snAppMapGas};
}

TPageModel::TPageModel(TLogic& Logic, QWidget* Parent)
    : TBasePage(Parent), ui(std::make_unique<Ui::TabModel>()), FLogic(Logic) {
    ui->setupUi(this);
    // Kept as a QPointer so the destructor can see whether the main window has already freed the
    // panel.
    FContents = ui->PnlPage;
    BuildChart();
    ui->LblAutoVerify->hide();
    // Rows as tall as one line of text plus 4 pixels.
    ui->GrdModelPoints->verticalHeader()->setDefaultSectionSize(ui->GrdModelPoints->fontMetrics().height() + 4);
    ui->GrdModelPoints->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // These labels show numbers only, so they are marked to be left alone when the UI is
    // translated.
    ui->LblModelPointIndex->setProperty("noTranslate", true);
    ui->LblModelTilt->setProperty("noTranslate", true);
    ui->LblModelMove->setProperty("noTranslate", true);

    connect(ui->BtnInsertPoint, &QPushButton::clicked, this, [this] { InsertPoint(); });
    connect(ui->BtnDeletePoint, &QPushButton::clicked, this, [this] { DeletePoint(); });
    connect(ui->BtnTiltUp, &QPushButton::clicked, this, [this] { TiltModel(true, false); });
    connect(ui->BtnTiltDown, &QPushButton::clicked, this, [this] { TiltModel(false, false); });
    connect(ui->BtnMoveUp, &QPushButton::clicked, this, [this] { MoveModel(true, false); });
    connect(ui->BtnMoveDown, &QPushButton::clicked, this, [this] { MoveModel(false, false); });
    connect(ui->BtnModelDefault, &QPushButton::clicked, this, [this] { ApplyDefaultModel(); });
    connect(ui->ChMultiplierOnModel, &QCheckBox::toggled, this, [this](bool On) { SetMultiplierOnModel(On); });
    connect(ui->ChShowMaps, &QCheckBox::toggled, this, [this] { ShowMaps(); });
    // A typed value goes through the same rules as a drag; the fields then show what was kept.
    connect(ui->EdModelTb, &QDoubleSpinBox::valueChanged, this, [this](double V) {
        // ShowPointFields sets both fields with FLoading raised, so the valueChanged it causes
        // returns here instead of dragging the point again; FSelected is out of range only when
        // the model is empty.
        if (FLoading || FSelected >= int(FModel.size())) return;
        DragPoint(FSelected, V, FModel[size_t(FSelected)].Tg);
        ShowPointFields();
    });
    connect(ui->EdModelTg, &QDoubleSpinBox::valueChanged, this, [this](double V) {
        if (FLoading || FSelected >= int(FModel.size())) return;
        DragPoint(FSelected, FModel[size_t(FSelected)].Tb, V);
        ShowPointFields();
    });
    // The first argument is the new current row, -1 when the table has none.
    connect(ui->GrdModelPoints, &QTableWidget::currentCellChanged, this, [this](int Row) {
        if (!FLoading && Row >= 0) SelectPoint(Row);
    });

    // BuildChart must run first: the bindings use FView as their control, and the loaders fill its
    // series.
    BindModel();
    LoadModel();
    LoadMaps();
    UpdateAxes(true);
    FLogic.ForceBindingEvents(PageName());
}

// Skipped when the panel is already gone, so no freed widget is unbound.
TPageModel::~TPageModel() {
    if (FContents) FLogic.UnbindControls(FContents);
}

TVariable& TPageModel::Var(std::string_view Name) const { return FLogic.UIState().RequireVariable(Name); }

QChartView* TPageModel::ChartView() const { return FView; }

// Builds one chart with three axes: Tb at the bottom, Tg on the left and vacuum or multiplier on
// the right.
void TPageModel::BuildChart() {
    FChart = new QChart;
    FChart->setMargins(QMargins(2, 2, 2, 2));
    FChart->setBackgroundRoundness(0);
    FChart->legend()->setAlignment(Qt::AlignBottom);
    QFont Small = font();
    Small.setPointSizeF(Small.pointSizeF() * 0.9);
    FChart->legend()->setFont(Small);

    FAxisTb = new QValueAxis;
    FAxisTg = new QValueAxis;
    FAxisPcol = new QValueAxis;
    // All axes get whole-number labels; the vacuum axis is then switched to one decimal.
    for (QValueAxis* A : {FAxisTb, FAxisTg, FAxisPcol}) {
        A->setLabelFormat("%.0f");
        A->setTickType(QValueAxis::TicksDynamic);
    }
    FAxisPcol->setLabelFormat("%.1f");
    FChart->addAxis(FAxisTb, Qt::AlignBottom);
    FChart->addAxis(FAxisTg, Qt::AlignLeft);
    FChart->addAxis(FAxisPcol, Qt::AlignRight);

    // Maps first, so that the model is drawn over them.
    FSerMapPetrol = Scatter(QColor(0, 150, 60), 6, QScatterSeries::MarkerShapeCircle);
    FSerMapGas = Scatter(QColor(230, 120, 0), 6, QScatterSeries::MarkerShapeCircle);
    FSerTrendPetrol = new QLineSeries;
    FSerTrendPetrol->setPen(QPen(QColor(0, 150, 60), 1.5, Qt::DashLine));
    FSerTrendGas = new QLineSeries;
    FSerTrendGas->setPen(QPen(QColor(230, 120, 0), 1.5, Qt::DashLine));
    FSerMultiplier = new QLineSeries;
    FSerMultiplier->setPen(QPen(QColor(140, 140, 140), 1.5, Qt::DotLine));
    FSerTemplate = Scatter(QColor(120, 0, 160), 7, QScatterSeries::MarkerShapeTriangle);
    FSerIdle = Scatter(QColor(200, 0, 120), 9, QScatterSeries::MarkerShapeRectangle);
    FSerModel = new QLineSeries;
    FSerModel->setPen(QPen(QColor(20, 80, 200), 2.5));
    FSerModel->setPointsVisible(true);
    FSerModel->setMarkerSize(7);
    FSerSelected = Scatter(QColor(220, 0, 0), 12, QScatterSeries::MarkerShapeCircle);
    FSerLive = Scatter(QColor(0, 0, 0), 10, QScatterSeries::MarkerShapeRotatedRectangle);

    // Every series shares the Tb axis; map samples, trends and multipliers go on the vacuum axis,
    // while template, idle points, model, selection and live point go on the Tg axis.
    const struct {
        QAbstractSeries* Series;
        QValueAxis* Y;
    } All[] = {{FSerMapPetrol, FAxisPcol}, {FSerMapGas, FAxisPcol}, {FSerTrendPetrol, FAxisPcol},
               {FSerTrendGas, FAxisPcol},  {FSerMultiplier, FAxisPcol}, {FSerTemplate, FAxisTg},
               {FSerIdle, FAxisTg},        {FSerModel, FAxisTg},        {FSerSelected, FAxisTg},
               {FSerLive, FAxisTg}};
    for (const auto& [S, Y] : All) {
        FChart->addSeries(S);
        S->attachAxis(FAxisTb);
        S->attachAxis(Y);
    }
    FView = new TModelChartView(FChart, *this);
    FView->setObjectName("ChartModel");
    FView->setMinimumSize(300, 200);
    ui->LayChart->addWidget(FView, 1);
    // Called only after every series is added, because it names all of them and hides legend
    // markers that exist only once a series is in the chart.
    RetranslateUI();
}

void TPageModel::BindModel() {
    // The handlers only set flags; the reload happens in UpdateCyclicValues, so many variable
    // changes in one tick cost one LoadModel.
    TVariableChangeEvent ModelChanged = [this](const TVariableChange&) { FModelChanged = true; };
    for (int I = 0; I < ModelPointCount; ++I)
        for (const TVarStem& Part : {kv::ModelPointTb, kv::ModelPointTg})
            FLogic.BindReadOnly(Var(Part(I)), FView, PageName(), ModelChanged);
    for (int I = 0; I < IdlePointCount; ++I)
        for (const TVarStem& Part : {kv::IdlePointTb, kv::IdlePointTg})
            FLogic.BindReadOnly(Var(Part(I)), FView, PageName(), ModelChanged);
    // -1 never equals a point index, so the next UpdateCyclicValues reloads both maps.
    TVariableChangeEvent MapsChanged = [this](const TVariableChange&) { FShownPetrolCount = FShownGasCount = -1; };
    for (TVarName Name : {kv::LocalLastPetrolMapPointIdx, kv::LocalLastGasMapPointIdx})
        FLogic.BindReadOnly(Var(Name), FView, PageName(), MapsChanged);
    // Verification state changes the page at once, not on the next tick.
    for (TVarName Name : {kv::OptionAutoVerifyEnabled, kv::IdlePointIsReady})
        FLogic.BindReadOnly(Var(Name), FView, PageName(), [this](const TVariableChange&) {
            UpdateAutoVerify();
        });
}

// ---------------------------------------------------------------------------------------------
// Data

void TPageModel::LoadModel() {
    TUIStateKestro& UI = FLogic.ModuleKestro().UIState();
    TModelChart Model = ReadModelPoints(UI);
    std::vector<TModelXY> Idle;
    {
        // Both coordinates of all idle points are read under one guard, so a write from the device
        // thread cannot be seen half done.
        TAtomicSectionGuard Guard;
        for (int I = 0; I < IdlePointCount; ++I) {
            const double Tb = UI.Var(kv::IdlePointTb(I)).DoubleValue();
            const double Tg = UI.Var(kv::IdlePointTg(I)).DoubleValue();
            // An unset idle point holds the all-ones pattern.
            if (Tb >= 0 && Tb <= 30 && Tg >= 0 && Tg <= 30) Idle.push_back({Tb, Tg});
        }
    }
    FModelChanged = false;
    // Compared before the move, so the axes are refitted only when the model really changed; a
    // cyclic reload of the same model leaves them alone.
    const bool Changed = Model != FModel;
    FModel = std::move(Model);
    FIdle = std::move(Idle);
    // Keeps the selection valid after the model shrank; an empty model gives 0, which ShowModel
    // and ShowPointFields treat as no selection.
    FSelected = std::clamp(FSelected, 0, std::max(0, int(FModel.size()) - 1));
    ShowModel();
    if (Changed) UpdateAxes(false);
}

// Writes FModel to the variables and marks the change as made by hand.
void TPageModel::StoreModel() {
    TUIStateKestro& UI = FLogic.ModuleKestro().UIState();
    WriteModelPoints(UI, FModel);
    {
        TAtomicSectionGuard Guard;
        // This flag tells an explicit settings write that the gas map must be cleared, since it
        // was collected with the old model.
        UI.Var(kv::LocalModelManualChange).SetIntValue(1);
    }
    // What the variables hold is what the controller will get.
    FModel = ReadModelPoints(UI);
    FModelChanged = false;
    ShowModel();
}

// The shown counts are set from the sample counts; UpdateCyclicValues compares them with the last
// point indices and reloads when they differ.
void TPageModel::LoadMaps() {
    TUIStateKestro& UI = FLogic.ModuleKestro().UIState();
    FPetrol = ReadMapSamples(UI, mfPetrol);
    FGas = ReadMapSamples(UI, mfGas);
    FShownPetrolCount = int(FPetrol.size());
    FShownGasCount = int(FGas.size());
    ShowMaps();
}

// ---------------------------------------------------------------------------------------------
// Showing

void TPageModel::ShowModel() {
    // Redraws the model, the selection marker, the idle points and the multipliers, then the tilt
    // and move labels, the fields and the table.
    QList<QPointF> Line;
    for (const TModelXY& P : FModel) Line.append({P.Tb, P.Tg});
    Fill(FSerModel, Line);
    QList<QPointF> Selected;
    // Line holds one point per model point in the same order, so the model index selects it.
    if (FSelected < int(FModel.size())) Selected.append(Line[FSelected]);
    Fill(FSerSelected, Selected);
    QList<QPointF> Idle;
    for (const TModelXY& P : FIdle) Idle.append({P.Tb, P.Tg});
    Fill(FSerIdle, Idle);
    QList<QPointF> Mult;
    if (FMultiplierOnModel)
        for (const TXY& P : ModelMultipliers(FModel)) Mult.append({P.X, P.Y});
    Fill(FSerMultiplier, Mult);
    // Tied to the model's visibility, so the multiplier stays hidden while UpdateAutoVerify hides
    // the model.
    FSerMultiplier->setVisible(FMultiplierOnModel && FSerModel->isVisible());
    ui->LblModelTilt->setText(Fmt1(ModelTiltPercent(FModel)));
    ui->LblModelMove->setText(Fmt1(ModelMoveValue(FModel)));
    ShowPointFields();
    ShowPointTable();
}

void TPageModel::ShowMaps() {
    const bool Maps = ui->ChShowMaps->isChecked();
    // Samples with Tb of 0 or less are not drawn.
    auto Points = [](const std::vector<TMapSample>& Samples) {
        QList<QPointF> L;
        for (const TMapSample& S : Samples)
            if (S.Tb > 0) L.append({S.Tb, S.Pcol});
        return L;
    };
    Fill(FSerMapPetrol, Maps ? Points(FPetrol) : QList<QPointF>{});
    Fill(FSerMapGas, Maps ? Points(FGas) : QList<QPointF>{});

    // The trends follow the petrol map only while the controller does not sense injection
    // changes itself.
    bool Trends = FMultiplierOnModel && Maps;
    {
        TAtomicSectionGuard Guard;
        // Read under the guard because the option may be written from the device thread.
        Trends = Trends && Var(kv::OptionAdvInjSysChangesSensing).IntValue() == 0;
    }
    auto Curve = [](const std::vector<TMapSample>& Samples) {
        QList<QPointF> L;
        // TrendCurve may give no curve; the trend series is then emptied.
        if (const auto C = TrendCurve(Samples))
            for (const TXY& P : C->Points) L.append({P.X, P.Y});
        return L;
    };
    Fill(FSerTrendPetrol, Trends ? Curve(FPetrol) : QList<QPointF>{});
    Fill(FSerTrendGas, Trends ? Curve(FGas) : QList<QPointF>{});

    QList<QPointF> Template;
    if (Maps)
        for (const TXY& P : CalculateAndSetModel2(FLogic.ModuleKestro().UIState(), false).Template)
            Template.append({P.X, P.Y});
    Fill(FSerTemplate, Template);
    // Not forced: the axes move only if the new samples fall outside them or leave them much too
    // large.
    UpdateAxes(false);
}

void TPageModel::ShowPointFields() {
    const bool Has = FSelected < int(FModel.size());
    // Raised around setValue so the valueChanged handlers in the constructor do not treat these
    // values as typed.
    FLoading = true;
    ui->EdModelTb->setValue(Has ? FModel[size_t(FSelected)].Tb : 0);
    ui->EdModelTg->setValue(Has ? FModel[size_t(FSelected)].Tg : 0);
    FLoading = false;
    const int Last = int(FModel.size()) - 1;
    // The ends of the model do not move sideways.
    ui->EdModelTb->setEnabled(Has && FSelected > 0 && FSelected < Last);
    ui->EdModelTg->setEnabled(Has);
    // Shown one-based, for example "3 / 5" for index 2 of five points.
    ui->LblModelPointIndex->setText(Has ? QString("%1 / %2").arg(FSelected + 1).arg(FModel.size()) : "-");
}

// Fills the points table with Tb, Tg and the multiplier per point, and mirrors the points into the
// chart's accessible description.
void TPageModel::ShowPointTable() {
    QTableWidget* G = ui->GrdModelPoints;
    FLoading = true;
    const int Rows = int(FModel.size());
    // Cells are created only once and reused; a text is set only when it changed.
    if (G->rowCount() != Rows) G->setRowCount(Rows);
    // One multiplier entry is read per model row, by the same index.
    const auto Mult = ModelMultipliers(FModel);
    for (int R = 0; R < Rows; ++R) {
        const TModelXY& P = FModel[size_t(R)];
        const QString Texts[3] = {Fmt1(P.Tb), Fmt1(P.Tg), QString::asprintf("%.2f", Mult[size_t(R)].Y)};
        for (int C = 0; C < 3; ++C) {
            QTableWidgetItem* Item = G->item(R, C);
            if (!Item) G->setItem(R, C, Item = new QTableWidgetItem);
            if (Item->text() != Texts[C]) Item->setText(Texts[C]);
        }
    }
    // setCurrentCell emits currentCellChanged; FLoading is still raised, so SelectPoint does not
    // run again from here.
    if (Rows > 0 && G->currentRow() != FSelected) G->setCurrentCell(FSelected, 0);
    FLoading = false;
    // The chart's points as text, for those who cannot see it.
    QStringList Desc;
    for (const TModelXY& P : FModel) Desc << QString("%1 → %2").arg(Fmt1(P.Tb), Fmt1(P.Tg));
    FView->setAccessibleDescription(TrQ("Model points (Tb → Tg, ms)") + ": " + Desc.join("; "));
}

// Fits the axes to the model, idle points, map samples and multipliers. For a Tb maximum of 22, 22
// × 1.05 + 0.5 = 23.6 rounds up to 25 with ticks of 5; a Tg maximum of 14 gives 17.8, then 20; a
// vacuum maximum of 0.8 gives 0.88, raised to the floor of 1, with ticks of 0.2.
void TPageModel::UpdateAxes(bool Force) {
    double Tb = 0, Tg = 0, Pcol = 0;
    for (const TModelXY& P : FModel) {
        Tb = std::max(Tb, P.Tb);
        Tg = std::max(Tg, P.Tg);
    }
    for (const TModelXY& P : FIdle) {
        Tb = std::max(Tb, P.Tb);
        Tg = std::max(Tg, P.Tg);
    }
    for (const auto* Map : {&FPetrol, &FGas})
        for (const TMapSample& S : *Map) {
            Tb = std::max(Tb, S.Tb);
            Pcol = std::max(Pcol, S.Pcol);
        }
    // Read from the series, so a hidden, emptied multiplier adds nothing to the vacuum axis.
    for (const QPointF& P : FSerMultiplier->points()) Pcol = std::max(Pcol, P.y());
    const double XMax = RoundUp(std::max(10.0, Tb * 1.05 + 0.5), 5);
    // Room above the model to raise it; never above what a model variable can carry.
    const double YMax = std::min(RoundUp(std::max(10.0, Tg * 1.2 + 1), 5), std::floor(ModelTimeLimit));
    const double PMax = RoundUp(std::max(1.0, Pcol * 1.1), 0.5);
    auto Set = [Force](QValueAxis* A, double Max, double Tick) {
        // While a point is dragged the axes stay put unless the content leaves them.
        if (!Force && A->max() >= Max && A->max() <= Max * 2) return;
        A->setRange(0, Max);
        A->setTickInterval(Tick);
        A->setTickAnchor(0);
    };
    Set(FAxisTb, XMax, XMax > 40 ? 10 : 5);
    Set(FAxisTg, YMax, YMax > 40 ? 10 : 5);
    Set(FAxisPcol, PMax, PMax > 2 ? 0.5 : 0.2);
}

void TPageModel::UpdateAutoVerify() {
    const bool Shown = AutoVerifyShown();
    // isVisibleTo compares the label's own state, whether or not the page itself is on screen.
    if (ui->LblAutoVerify->isVisibleTo(ui->PnlChart) != Shown) ui->LblAutoVerify->setVisible(Shown);
    // The model's curves are the controller's own business while it verifies them.
    FSerModel->setVisible(!Shown);
    FSerSelected->setVisible(!Shown);
    FSerMultiplier->setVisible(!Shown && FMultiplierOnModel);
    for (QWidget* W : std::initializer_list<QWidget*>{ui->GbPoint, ui->GbModel}) W->setEnabled(!Shown);
}

// ---------------------------------------------------------------------------------------------
// Editing

double TPageModel::ChartTop() const { return std::min(FAxisTg->max(), ModelTimeLimit); }

// Verification is shown only while connected and with both the option set and the idle point
// ready, both read under one guard.
bool TPageModel::AutoVerifyShown() const {
    if (!FLogic.Device().Connected()) return false;
    TAtomicSectionGuard Guard;
    return Var(kv::OptionAutoVerifyEnabled).IntValue() != 0 && Var(kv::IdlePointIsReady).IntValue() > 0;
}

// Each edit calls this first; it beeps and refuses while verification is shown.
bool TPageModel::CanEdit() {
    if (!AutoVerifyShown()) return true;
    Beep();
    return false;
}

// Clamped, so Ctrl+Left on the first point keeps it selected.
void TPageModel::SelectPoint(int Index) {
    if (FModel.empty()) return;
    FSelected = std::clamp(Index, 0, int(FModel.size()) - 1);
    ShowModel();
}

// The point becomes selected even if ModelDragPoint refuses the move; only an accepted move is
// stored. ChartTop caps Tg at the lower of the axis top and ModelTimeLimit.
bool TPageModel::DragPoint(int Index, double Tb, double Tg) {
    if (!CanEdit() || Index < 0 || Index >= int(FModel.size())) return false;
    FSelected = Index;
    if (!ModelDragPoint(FModel, Index, Tb, Tg, ChartTop())) return false;
    StoreModel();
    return true;
}

// Moving and tilting change the whole model, so they also need a standard authorization.
bool TPageModel::MoveModel(bool Up, bool Large) {
    if (!CanEdit()) return false;
    if (!FLogic.AuthorizedStandardAction()) {
        Beep();
        return false;
    }
    if (!ModelMove(FModel, Up, Large, ChartTop())) return false;
    StoreModel();
    return true;
}

bool TPageModel::TiltModel(bool Up, bool Large) {
    if (!CanEdit()) return false;
    if (!FLogic.AuthorizedStandardAction()) {
        Beep();
        return false;
    }
    if (!ModelTilt(FModel, Up, Large, ChartTop())) return false;
    StoreModel();
    return true;
}

// After an accepted insert the selection advances by one index from the previously selected point.
bool TPageModel::InsertPoint() {
    if (!CanEdit()) return false;
    if (!ModelInsertPoint(FModel, FSelected)) {
        Beep();
        return false;
    }
    ++FSelected;
    StoreModel();
    return true;
}

bool TPageModel::DeletePoint() {
    if (!CanEdit()) return false;
    if (!ModelDeletePoint(FModel, FSelected)) {
        Beep();
        return false;
    }
    StoreModel();
    return true;
}

// Arrow Up and Down step Tg; Left and Right step Tb, or with Ctrl select the neighbouring point;
// Page Up and Down tilt the model, or with Ctrl move it; Shift picks the large step. Returns true
// only when the model was changed and stored.
bool TPageModel::KeyEdit(int Key, Qt::KeyboardModifiers Modifiers) {
    const bool Large = Modifiers.testFlag(Qt::ShiftModifier);
    const bool Ctrl = Modifiers.testFlag(Qt::ControlModifier);
    const double Step = Large ? ModelEditStepLarge : ModelEditStep;
    auto Edit = [&](const auto& Change) {
        if (!CanEdit() || FSelected >= int(FModel.size())) return false;
        if (!Change()) return false;
        StoreModel();
        return true;
    };
    switch (Key) {
        case Qt::Key_Up: return Edit([&] { return ModelStepTg(FModel, FSelected, Step, ChartTop()); });
        case Qt::Key_Down: return Edit([&] { return ModelStepTg(FModel, FSelected, -Step, ChartTop()); });
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const bool Right = Key == Qt::Key_Right;
            if (Ctrl) {
                // Only the selection changes, so the key does not count as an edit.
                SelectPoint(FSelected + (Right ? 1 : -1));
                return false;
            }
            return Edit([&] { return ModelStepTb(FModel, FSelected, Right ? Step : -Step); });
        }
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            const bool Up = Key == Qt::Key_PageUp;
            return Ctrl ? MoveModel(Up, Large) : TiltModel(Up, Large);
        }
        case Qt::Key_Insert: return InsertPoint();
        case Qt::Key_Delete: return DeletePoint();
        default: return false;
    }
}

// Writes the standard model and idle points into the variables only; nothing is sent to the
// controller here.
void TPageModel::ApplyStandardModel() {
    TUIStateKestro& UI = FLogic.ModuleKestro().UIState();
    // The whole model: points of an older, longer model left behind the standard ones would
    // break its rising order.
    WriteModelPoints(UI, StandardModelPoints());
    // The guard stays held to the end, so idle points and both flags change together.
    TAtomicSectionGuard Guard;
    const auto Idle = StandardIdlePoints();
    for (int I = 0; I < IdlePointCount; ++I) {
        UI.Var(kv::IdlePointTb(I)).SetDoubleValue(Idle[size_t(I)].Tb);
        UI.Var(kv::IdlePointTg(I)).SetDoubleValue(Idle[size_t(I)].Tg);
    }
    UI.Var(kv::OptionUseOnIdleModel).SetIntValue(0);
    // Marked as a change by hand, so the next explicit write also clears the gas map.
    UI.Var(kv::LocalModelManualChange).SetIntValue(1);
}

// Forced axes: the standard model may lie far from the one shown before.
bool TPageModel::ApplyDefaultModel() {
    if (!FLogic.AuthorizedAction()) {
        Beep();
        return false;
    }
    ApplyStandardModel();
    LoadModel();
    UpdateAxes(true);
    return true;
}

// Asks the model logic to derive and set a model from the collected maps, running its controller
// write and gas map clear as commands; the page reloads whatever the outcome.
bool TPageModel::DoSetModel() {
    TModuleKestro& K = FLogic.ModuleKestro();
    // Each device step is handed to the command runner, and its result is passed back to SetModel.
    auto Locked = [this](const std::function<bool()>& Work) { return FLogic.Commands().Run(Work); };
    const TSetModelResult Result = SetModel(
        K.UIState(), [&] { return Locked([&] { return K.WriteModel(); }); },
        [&] { return Locked([&] { return K.DoAction(doACT_APP_clearMapGas); }); });
    LoadModel();
    LoadMaps();
    UpdateAxes(true);
    switch (Result) {
        case smrDone: return true;
        // The collected points stay: clearing them would throw them away for no new model.
        case smrTooFewGasPoints:
            Common().WarningMessage(TrQ("Not enough GAS map points to set the model: %1 of %2.")
                                        .arg(int(FGas.size()))
                                        .arg(DeriveMinGasPoints));
            return false;
        case smrTooFewModelPoints: {
            int Points;
            {
                TAtomicSectionGuard Guard;
                // The last index plus one is the count of original model points.
                Points = K.UIState().OriginalModelLastIdx() + 1;
            }
            Common().WarningMessage(
                TrQ("Not enough model points to set the model: %1 of %2.").arg(Points).arg(DeriveMinModelPoints));
            return false;
        }
        case smrWriteFailed: Common().ErrorMessage(TrQ("Error while writing the model.")); return false;
        case smrClearFailed: Common().ErrorMessage(TrQ("Error while clearing the map.")); return false;
    }
    // Reached only for a result not handled above.
    return false;
}

// -1 makes the gas count differ from the map's, so the next cyclic tick does not skip the reload.
void TPageModel::AfterClearGasMap() {
    FShownGasCount = -1;
    LoadMaps();
}

void TPageModel::AfterClearPetrolMap() {
    FShownPetrolCount = -1;
    LoadMaps();
}

// Redraws in this order: the model with its multipliers, then the maps whose trends depend on the
// option, then the verification state, which hides the multipliers again if needed.
void TPageModel::SetMultiplierOnModel(bool Value) {
    FMultiplierOnModel = Value;
    if (ui->ChMultiplierOnModel->isChecked() != Value) {
        // Blocked so that setting the check box does not call this method a second time.
        const QSignalBlocker Blocker(ui->ChMultiplierOnModel);
        ui->ChMultiplierOnModel->setChecked(Value);
    }
    ShowModel();
    ShowMaps();
    UpdateAutoVerify();
}

// Finds the model point nearest to a view position within Pixels, by squared distance in chart
// pixels; with Pixels of 8 the limit is 64, so a point 3 and 4 pixels away (25) is taken. On equal
// distance the later point wins; none within reach gives -1.
int TPageModel::PointAt(const QPointF& ViewPos, double Pixels) const {
    if (AutoVerifyShown() && !FSerModel->isVisible()) return -1;
    // View coordinates go through the scene into the chart's own, the same space mapToPosition
    // gives.
    const QPointF At = FChart->mapFromScene(FView->mapToScene(ViewPos.toPoint()));
    int Best = -1;
    double BestDist = Pixels * Pixels;
    for (int I = 0; I < int(FModel.size()); ++I) {
        const QPointF P = FChart->mapToPosition({FModel[size_t(I)].Tb, FModel[size_t(I)].Tg}, FSerModel);
        const double D = (P.x() - At.x()) * (P.x() - At.x()) + (P.y() - At.y()) * (P.y() - At.y());
        if (D <= BestDist) {
            BestDist = D;
            Best = I;
        }
    }
    return Best;
}

// Converts a view position to Tb and Tg using the model series' axes.
QPointF TPageModel::ValueAt(const QPointF& ViewPos) const {
    return FChart->mapToValue(FChart->mapFromScene(FView->mapToScene(ViewPos.toPoint())), FSerModel);
}

int TPageModel::ChartPointAt(const QPointF& ViewPos) const { return PointAt(ViewPos); }

// The pressed point is selected even while verification blocks editing; only the drag is refused,
// with a beep.
bool TPageModel::ChartPointPressed(int Index) {
    SelectPoint(Index);
    if (AutoVerifyShown()) {
        Dialogs().Beep(0xFFFFFFFF);
        return false;
    }
    return true;
}

// Each drag step goes through DragPoint, so it obeys the same checks and limits as a typed value.
void TPageModel::ChartPointDragged(int Index, const QPointF& ViewPos) {
    const QPointF V = ValueAt(ViewPos);
    DragPoint(Index, V.x(), V.y());
}

void TPageModel::ChartKey(int Key, Qt::KeyboardModifiers Modifiers) { KeyEdit(Key, Modifiers); }

// ---------------------------------------------------------------------------------------------
// IBaseView

void TPageModel::PrepareControls(QObject*) {}

void TPageModel::UpdateControlColors() {}

void TPageModel::UpdateControlSize(QWidget*) {}

// Sets all axis titles, series names and the chart's accessible name in the current language.
void TPageModel::RetranslateUI() {
    FAxisTb->setTitleText(TrQ("Petrol injection time Tb [ms]"));
    FAxisTg->setTitleText(TrQ("Gas injection time Tg [ms]"));
    FAxisPcol->setTitleText(TrQ("Vacuum [bar] / Multiplier"));
    FSerModel->setName(TrQ("Model"));
    FSerSelected->setName(TrQ("Selected point"));
    FSerIdle->setName(TrQ("Idle points"));
    FSerTemplate->setName(TrQ("Template"));
    FSerMapPetrol->setName(TrQ("PETROL map"));
    FSerMapGas->setName(TrQ("GAS map"));
    FSerTrendPetrol->setName(TrQ("PETROL trend"));
    FSerTrendGas->setName(TrQ("GAS trend"));
    FSerMultiplier->setName(TrQ("Multiplier"));
    FSerLive->setName(TrQ("Working point"));
    // The selection marker and the working point explain themselves; a trend has its map's colour.
    for (QAbstractSeries* S : std::initializer_list<QAbstractSeries*>{FSerSelected, FSerLive, FSerTrendPetrol,
                                                                      FSerTrendGas})
        for (QLegendMarker* M : FChart->legend()->markers(S)) M->setVisible(false);
    if (FView) FView->setAccessibleName(TrQ("Model chart"));
}

// The petrol and gas maps are polled only while the page is active.
void TPageModel::SetThreadOptions(bool PageActive) {
    FLogic.Device().PollForPage(PageActive, {optMapPetrol, optMapGas});
}

// Processing the binding events runs the handlers from BindModel, which set the flags checked
// below.
void TPageModel::UpdateCyclicValues() {
    FLogic.ProcessBindingEvents(PageName());
    if (FModelChanged) LoadModel();
    int Petrol, Gas;
    {
        TAtomicSectionGuard Guard;
        Petrol = Var(kv::LocalLastPetrolMapPointIdx).IntValue();
        Gas = Var(kv::LocalLastGasMapPointIdx).IntValue();
    }
    if (Petrol != FShownPetrolCount || Gas != FShownGasCount) LoadMaps();
    // Where the engine works now, on the model the controller estimates with.
    QList<QPointF> Live;
    if (FLogic.Device().Connected()) {
        double Tb;
        {
            TAtomicSectionGuard Guard;
            Tb = Var(kv::RealAvgTb).DoubleValue();
        }
        // No live point while the averaged petrol time is 0 or less, or when the model gives no
        // gas time for it.
        if (Tb > 0)
            if (const auto Tg = EstimatedGasTime(FModel, Tb)) Live.append({Tb, *Tg});
    }
    Fill(FSerLive, Live);
}

// Runs on the device thread too (a queued write): the module and the variables only.
TPendingSettingsWrite TPageModel::SettingsWrite() {
    // The map sections are left out, so a settings write sends the model only.
    return {&FLogic.ModuleKestro(), TSectionNames{snAppCalibrModel, snAppModel}};
}

// Asked with Perform false, the page offers every button.
bool TPageModel::SettingsAction(TSettingsButton Button, bool Perform) {
    if (!Perform) return true;
    TModuleKestro& K = FLogic.ModuleKestro();
    TUIStateKestro& UI = K.UIState();
    switch (Button) {
        case sbRead:
            return FLogic.Commands().Run([&] {
                const bool Ok = K.ReadCalibrationParams(TSectionNames{snAppCalibrModel});
                // The model is read even when reading the parameters failed; the result is true
                // only if both worked.
                return K.ReadModel() && Ok;
            });
        // The auto-save option and the sections are captured by value, so the command does not
        // read page state when it runs.
        case sbWrite: return FLogic.Commands().Run([&K, &UI, AutoSave = FLogic.GetAutoSaveChanges(),
                                                    Write = SettingsWrite()] {
            const bool Ok = K.WriteSections(Write.Sections);
            bool ByHand;
            {
                TAtomicSectionGuard Guard;
                ByHand = UI.Var(kv::LocalModelManualChange).IntValue() != 0;
            }
            // The gas map was collected with the old model. Under auto-save every edit writes, so
            // only an explicit write clears it; a model that did not arrive keeps the map.
            if (!Ok || !ByHand || AutoSave) return Ok;
            if (!K.DoAction(doACT_APP_clearMapGas)) return false;
            TAtomicSectionGuard Guard;
            // The shown gas count then differs, so the page reloads the now empty map.
            UI.Var(kv::LocalLastGasMapPointIdx).SetIntValue(0);
            // Cleared once: the next write of the same model must not clear newly collected points.
            UI.Var(kv::LocalModelManualChange).SetIntValue(0);
            return true;
        });
        // Only the variables change; a later write sends them.
        case sbStandard: {
            ApplyStandardModel();
            return true;
        }
    }
    // Any other button is not handled here.
    return false;
}

// Called after hardware changes; it refreshes the verification panel and what it locks.
void TPageModel::UpdateGUIToHardware() { UpdateAutoVerify(); }

// Works only while active: the sections are copied from the device state first, then the model,
// maps and verification panel are read from them.
void TPageModel::UpdateUI(bool PageActive) {
    if (!PageActive) return;
    FLogic.CopySectionsFromDevState(ShownSections(), {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    LoadModel();
    LoadMaps();
    UpdateAutoVerify();
}

}  // namespace kestro
