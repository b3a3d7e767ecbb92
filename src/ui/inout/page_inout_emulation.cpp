/*
 * Builds one lambda's emulation page, where FLambda is 2 when asked for and 1 otherwise. The page
 * holds the input mode, the emulation type (none, linear curve, or rectangular threshold table),
 * three curve points, a threshold grid and a live chart of input and output. Controls bind through
 * TLogic to the Vexa UI-state variables named in FNames. The read-only bindings of points and grid
 * cells only raise FCurveChanged or FGridChanged, and UpdateCyclicValues redraws once per pass
 * while a flag is up. The controller calls CyclicUpdate on the page as a cyclic target to feed the
 * live chart; the constructor registers the page and the destructor removes it.
 */
#include "ui/inout/page_inout_emulation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtCharts/QChart>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <set>

#include "app/common.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/common/format.h"
#include "core/vexa/vexa_module.h"
#include "core/vexa/vexa_vars.h"
#include "ui_page_inout_emulation.h"
#include "widgets/model_chart_view.h"
#include "widgets/rolling_chart.h"

namespace kestro {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// How near the pointer must come to a curve point to take it, and the step points move in.
constexpr double PointReach = 0.15;
constexpr double PointStep = 0.1;
// The test wave: a full swing of the input over its range, in steps of 10 degrees.
constexpr int WaveSamples = 99;
constexpr double WaveStepDegrees = 10;
// The live chart: the samples kept and the seconds shown.
constexpr int LiveCapacity = 2000;
constexpr double LiveSpan = 30;
// What the editors offer, in volts.
constexpr double VoltsMax = 5;

// Rounds to 0.1 V: 1.27 becomes 12.7, then 13, then 1.3.
double RoundTenth(double V) { return RoundHalfEven(V * 10) / 10; }
// The table holds fiftieths of a volt: what is shown is what is written.
double RoundThreshold(double V) { return std::clamp(RoundHalfEven(V * 50) / 50, 0.0, VoltsMax); }

// The hint names the release from which the rectangle tables exist.
QString FromVersionHint() { return TrQ("Available from version:") + " 4.0" + QString::fromLatin1(VexaRectRelease); }

// Green for a low threshold through yellow to red for one at the top of the input's range.
QColor ThresholdShade(double Value, double Top) {
    // Hue runs linearly from 120 at 0 down to 0 at Top; for example, 2.5 V with a Top of 5 gives
    // hue 60. A Top at or below 0 gives the shade for 0.
    const double T = Top > 0 ? std::clamp(Value / Top, 0.0, 1.0) : 0.0;
    return QColor::fromHsv(static_cast<int>(std::lround(120 * (1 - T))), 90, 255);
}

// The range the charts show: the input's, a little wider; a mode without one shows 0 to 5 V.
std::pair<double, double> ShownRange(const TVexaRange& R) {
    // With Max at or below Min the mode has no range; otherwise 5% of the span pads each side, so
    // 0.1 to 0.9 V shows 0.06 to 0.94.
    if (R.Max <= R.Min) return {0, VoltsMax};
    const double Pad = (R.Max - R.Min) * 0.05;
    return {R.Min - Pad, R.Max + Pad};
}

void SetItemText(QTableWidgetItem* Item, const QString& Text) {
    if (Item->text() != Text) Item->setText(Text);
}

}  // namespace

// The page name carries the lambda number, so the two pages' bindings stay apart in TLogic.
TPageInOutEmulation::TPageInOutEmulation(TLogic& Logic, int Lambda, QWidget* Parent)
    : TBasePage(Parent), ui(std::make_unique<Ui::TabInOutEmulation>()), FLogic(Logic), FLambda(Lambda == 2 ? 2 : 1),
      FNames(VexaLambda(FLambda)), FPageName("PageInOutEmulation" + std::to_string(FLambda)) {
    ui->setupUi(this);
    setObjectName(QString("TabInOutEmulation%1").arg(FLambda));
    setWindowTitle(Q(FPageName));
    FContents = ui->PnlPage;
    // The live chart's samples are stamped with FClock.elapsed().
    FClock.start();

    QFont Big = ui->LblEmuDisabled->font();
    Big.setBold(true);
    Big.setPointSizeF(Big.pointSizeF() * 1.6);
    ui->LblEmuDisabled->setFont(Big);
    ui->CbInputType->setProperty("noTranslate", true);
    // Five modes are listed, and the item index plus 1 is the mode number, as BindControls reads
    // and writes it.
    for (int Mode = 1; Mode <= 5; ++Mode) ui->CbInputType->addItem(Q(VexaInputModeText(FLambda, Mode)));
    for (QDoubleSpinBox* E : {ui->EdPointX0, ui->EdPointY0, ui->EdPointX1, ui->EdPointY1, ui->EdPointX2,
                              ui->EdPointY2, ui->EdRectMin, ui->EdRectMax, ui->EdSelThreshold}) {
        // One decimal in 0.1 V steps from 0 to 5 V; BindSpin sets the range again for each bound
        // field.
        E->setDecimals(1);
        E->setSingleStep(PointStep);
        E->setRange(0, VoltsMax);
        // Only a finished edit is a value: typing "0.3" passes through 0.
        E->setKeyboardTracking(false);
        E->setProperty("noTranslate", true);
    }
    // The grid and charts must exist before BindControls binds to them and RetranslateUI names
    // their series.
    PrepareGrid();
    BuildCurveChart();
    // Two channels, input and output, with LiveCapacity samples over LiveSpan seconds.
    FLiveChart = new TRollingChart(2, LiveCapacity, LiveSpan, ui->PnlPage);
    FLiveChart->setObjectName("ChartEmuLive");
    FLiveChart->setMinimumHeight(150);
    FLiveChart->setMaximumHeight(190);
    ui->LayLiveChart->addWidget(FLiveChart);

    // The step buttons add or take 0.1 V to the selected cells through ThresholdsAdd.
    connect(ui->BtnThresholdInc, &QPushButton::clicked, this, [this] { ThresholdsAdd(PointStep); });
    connect(ui->BtnThresholdDec, &QPushButton::clicked, this, [this] { ThresholdsAdd(-PointStep); });
    // Moving the current cell copies its threshold into the selected-threshold field.
    connect(ui->GrdRectThresholds, &QTableWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });

    BindControls();
    RetranslateUI();
    // The forced events raise the change flags; the Show calls below draw at once and lower them.
    FLogic.ForceBindingEvents(FPageName);
    ShowPane();
    ShowCurve();
    ShowThresholds();
    // From here on, the controller calls CyclicUpdate on this page.
    if (TController* C = TController::Instance()) C->AddCyclicTarget(this);
}

TPageInOutEmulation::~TPageInOutEmulation() {
    if (TController* C = TController::Instance()) C->RemoveCyclicTarget(this);
    // Removing the page as a cyclic target first stops CyclicUpdate before the page goes.
    if (FContents) FLogic.UnbindControls(FContents);
}

TModuleVexa& TPageInOutEmulation::Vexa() const { return FLogic.ModuleVexa(); }

TVariable& TPageInOutEmulation::Var(TVarName Name) const { return Vexa().UIState().Var(Name); }

// This is the range of the mode now chosen for this lambda; the curve, the axes, the shades and
// the drag limits all follow it.
TVexaRange TPageInOutEmulation::InputRange() const {
    TAtomicSectionGuard Guard;
    return VexaInputRange(Var(FNames.InputType).IntValue());
}

// Type 0, and any unknown type, shows the "none" pane.
QWidget* TPageInOutEmulation::Pane(int EmulationType) const {
    switch (EmulationType) {
        case 1: return ui->PnlEmuLinear;
        case 2: return ui->PnlEmuRect;
        default: return ui->PnlEmuNone;
    }
}
QComboBox* TPageInOutEmulation::InputType() const { return ui->CbInputType; }
QRadioButton* TPageInOutEmulation::EmulationOption(int EmulationType) const {
    switch (EmulationType) {
        case 1: return ui->RbEmulationLinear;
        case 2: return ui->RbEmulationRect;
        default: return ui->RbEmulationNone;
    }
}
QWidget* TPageInOutEmulation::ShownPane() const { return ui->StkEmulation->currentWidget(); }
// Point must lie from 0 to VexaCurvePoints-1, because at() throws for any other index.
QDoubleSpinBox* TPageInOutEmulation::PointEdit(int Point, bool X) const {
    const std::array<QDoubleSpinBox*, VexaCurvePoints> Xs{ui->EdPointX0, ui->EdPointX1, ui->EdPointX2};
    const std::array<QDoubleSpinBox*, VexaCurvePoints> Ys{ui->EdPointY0, ui->EdPointY1, ui->EdPointY2};
    return (X ? Xs : Ys).at(static_cast<std::size_t>(Point));
}
QDoubleSpinBox* TPageInOutEmulation::RectEdit(bool High) const { return High ? ui->EdRectMax : ui->EdRectMin; }
QDoubleSpinBox* TPageInOutEmulation::SelectedThreshold() const { return ui->EdSelThreshold; }
QTableWidget* TPageInOutEmulation::ThresholdGrid() const { return ui->GrdRectThresholds; }
QWidget* TPageInOutEmulation::ThresholdEditor() const { return ui->GrpEditThresholds; }

// ---------------------------------------------------------------------------------------------
// Building

void TPageInOutEmulation::PrepareGrid() {
    QTableWidget* G = ui->GrdRectThresholds;
    G->setProperty("noTranslate", true);
    // Even with contiguous selection, SelectedCells still walks every range the grid reports.
    G->setSelectionMode(QAbstractItemView::ContiguousSelection);
    G->setEditTriggers(QAbstractItemView::NoEditTriggers);
    G->setCornerButtonEnabled(false);
    G->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    G->horizontalHeader()->setMinimumSectionSize(30);
    G->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are the font height plus 12 pixels, fixed, so the computed table height below holds.
    G->verticalHeader()->setDefaultSectionSize(G->fontMetrics().height() + 12);
    G->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    G->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every item and header is created here once; ShowThresholds only changes texts and
    // backgrounds and relies on them existing.
    for (int R = 0; R < VexaRectRows; ++R) {
        G->setVerticalHeaderItem(R, new QTableWidgetItem);
        for (int C = 0; C < VexaRectColumns; ++C) {
            if (R == 0) G->setHorizontalHeaderItem(C, new QTableWidgetItem);
            auto* Item = new QTableWidgetItem;
            Item->setTextAlignment(Qt::AlignCenter);
            Item->setForeground(QColor(Qt::black));
            G->setItem(R, C, Item);
        }
    }
    G->setMinimumWidth(VexaRectColumns * 36);
    // The height is the header plus every row plus the frames, so the whole table shows with both
    // scroll bars off.
    G->setFixedHeight(G->horizontalHeader()->sizeHint().height() +
                      VexaRectRows * G->verticalHeader()->defaultSectionSize() + 2 * G->frameWidth() + 2);
}

// The wave and output run on a hidden sample axis and the curve points on the threshold axis at
// the top, both sharing the volts axis; ShowCurve gives threshold and volts the same range.
void TPageInOutEmulation::BuildCurveChart() {
    FCurveChart = new QChart;
    FCurveChart->setMargins(QMargins(2, 2, 2, 2));
    FCurveChart->setBackgroundRoundness(0);
    FCurveChart->legend()->setAlignment(Qt::AlignBottom);
    FAxisSample = new QValueAxis;
    // One unit per wave sample: 0 to 98.
    FAxisSample->setRange(0, WaveSamples - 1);
    FAxisSample->setVisible(false);
    FAxisThreshold = new QValueAxis;
    FAxisThreshold->setLabelFormat("%.1f");
    FAxisVolts = new QValueAxis;
    FAxisVolts->setLabelFormat("%.1f");
    FCurveChart->addAxis(FAxisSample, Qt::AlignBottom);
    FCurveChart->addAxis(FAxisThreshold, Qt::AlignTop);
    FCurveChart->addAxis(FAxisVolts, Qt::AlignLeft);

    // The wave and its emulation run along the samples; the points sit on their thresholds.
    FSerWave = new QLineSeries;
    FSerWave->setPen(QPen(QColor(40, 110, 220), 1.5, Qt::DashLine));
    FSerOutput = new QLineSeries;
    FSerOutput->setPen(QPen(QColor(0, 150, 70), 2.2));
    FSerPoints = new QLineSeries;
    FSerPoints->setPen(QPen(QColor(210, 30, 30), 1.5));
    FSerPoints->setPointsVisible(true);
    FSerPoints->setMarkerSize(10);
    for (QLineSeries* S : {FSerWave, FSerOutput}) {
        FCurveChart->addSeries(S);
        S->attachAxis(FAxisSample);
        S->attachAxis(FAxisVolts);
    }
    FCurveChart->addSeries(FSerPoints);
    FSerPoints->attachAxis(FAxisThreshold);
    FSerPoints->attachAxis(FAxisVolts);

    FCurveView = new TModelChartView(FCurveChart, *this);
    FCurveView->setObjectName("ChartEmuPoints");
    FCurveView->setMinimumSize(320, 180);
    ui->LayEmuLinear->addWidget(FCurveView, 1);
}

void TPageInOutEmulation::BindSpin(QDoubleSpinBox* Edit, TVarName Name, double Min, double Max) {
    // Each field gets the bounds of its own variable.
    Edit->setRange(Min, Max);
    TVariable& V = Var(Name);
    // The field shows a tenth; only the user's edit writes it, so a value between tenths that the
    // device holds stays as it is.
    FLogic.BindReadWrite(
        V, Edit, FPageName, "OnChange",
        [&V, Edit](const TVariableChange&) {
            TAtomicSectionGuard Guard;
            V.SetDoubleValue(Edit->value());
        },
        [&V, Edit](const TVariableChange&) { Edit->setValue(V.DoubleValue()); });
}

void TPageInOutEmulation::BindControls() {
    const TVexaLambdaNames& N = FNames;
    TVariable& Type = Var(N.InputType);
    QComboBox* Cb = ui->CbInputType;
    FLogic.BindReadWrite(
        Type, Cb, FPageName, "OnChange",
        [&Type, Cb](const TVariableChange&) {
            // Index -1 is skipped; otherwise the stored mode is the index plus 1.
            if (Cb->currentIndex() < 0) return;
            TAtomicSectionGuard Guard;
            Type.SetIntValue(Cb->currentIndex() + 1);
        },
        [&Type, Cb](const TVariableChange&) {
            const int Mode = Type.IntValue();
            // A mode outside 1 to count selects nothing rather than a wrong item.
            Cb->setCurrentIndex(Mode >= 1 && Mode <= Cb->count() ? Mode - 1 : -1);
        });

    TVariable& Emulation = Var(N.EmulationType);
    const std::pair<QRadioButton*, int> Radios[] = {
        {ui->RbEmulationNone, 0}, {ui->RbEmulationLinear, 1}, {ui->RbEmulationRect, 2}};
    for (const auto& [Radio, Value] : Radios) {
        QRadioButton* Rb = Radio;
        const int V = Value;
        FLogic.BindReadWrite(
            Emulation, Rb, FPageName, "OnClick",
            [&Emulation, V](const TVariableChange&) {
                TAtomicSectionGuard Guard;
                Emulation.SetIntValue(V);
            },
            [&Emulation, Rb, V](const TVariableChange&) {
                const bool On = Emulation.IntValue() == V;
                if (Rb->isChecked() == On) return;
                // A type none of the options stands for leaves all three clear.
                Rb->setAutoExclusive(false);
                Rb->setChecked(On);
                Rb->setAutoExclusive(true);
            });
    }
    // A change of either variable switches the pane and marks the curve, because the input mode
    // sets the curve's range.
    for (TVariable* V : {&Type, &Emulation})
        FLogic.BindReadOnly(*V, ui->StkEmulation, FPageName, [this](const TVariableChange&) {
            ShowPane();
            FCurveChanged = true;
        });

    for (int P = 0; P < VexaCurvePoints; ++P) {
        BindSpin(PointEdit(P, true), N.PointX(P), 0, VoltsMax);
        BindSpin(PointEdit(P, false), N.PointY(P), 0, VoltsMax);
        for (TVarName Name : {N.PointX(P), N.PointY(P)})
            FLogic.BindReadOnly(Var(Name), FCurveView, FPageName, [this](const TVariableChange&) { FCurveChanged = true; });
    }

    BindSpin(ui->EdRectMin, N.RectMin, 0, VoltsMax);
    BindSpin(ui->EdRectMax, N.RectMax, 0, VoltsMax);
    // Every map-range, threshold and rpm-range variable only raises FGridChanged, so reading a
    // whole table redraws the grid once in the next cyclic pass.
    const auto GridChanged = [this](const TVariableChange&) { FGridChanged = true; };
    for (int R = 0; R < VexaRectRows; ++R) {
        FLogic.BindReadOnly(Var(N.MapRange(R)), ui->GrdRectThresholds, FPageName, GridChanged);
        for (int C = 0; C < VexaRectColumns; ++C)
            FLogic.BindReadOnly(Var(N.Thresholds[static_cast<std::size_t>(R)](C)), ui->GrdRectThresholds, FPageName,
                                GridChanged);
    }
    for (int C = 0; C < VexaRectColumns; ++C)
        FLogic.BindReadOnly(Var(N.RpmRange(C)), ui->GrdRectThresholds, FPageName, GridChanged);

    TVariable& Selected = Var(N.SelThreshold);
    QDoubleSpinBox* Ed = ui->EdSelThreshold;
    // A finished edit goes through ThresholdsSet to every selected cell, not only to SelThreshold.
    FLogic.BindReadWrite(
        Selected, Ed, FPageName, "OnChange", [this, Ed](const TVariableChange&) { ThresholdsSet(Ed->value()); },
        [&Selected, Ed](const TVariableChange&) { Ed->setValue(Selected.DoubleValue()); });
}

// ---------------------------------------------------------------------------------------------
// What the page shows

void TPageInOutEmulation::ShowPane() {
    int Type;
    {
        TAtomicSectionGuard Guard;
        Type = Var(FNames.EmulationType).IntValue();
    }
    QWidget* P = Pane(Type);
    if (ui->StkEmulation->currentWidget() != P) ui->StkEmulation->setCurrentWidget(P);
    ShowLiveChart();
}

void TPageInOutEmulation::ShowLiveChart() {
    int Input, Emulation;
    {
        TAtomicSectionGuard Guard;
        Input = Var(FNames.InputType).IntValue();
        Emulation = Var(FNames.EmulationType).IntValue();
    }
    const auto [Min, Max] = ShownRange(VexaInputRange(Input));
    // Few lines: the chart is low.
    FLiveChart->SetValueRange(std::min(Min, 0.0), Max, Max - Min > 2 ? 2.5 : 0.5);
    // The chart shows only when both the mode and the emulation type are above 0.
    const bool Shown = Input > 0 && Emulation > 0;
    if (FLiveChart->isHidden() == Shown) FLiveChart->setVisible(Shown);
}

void TPageInOutEmulation::ShowCurve() {
    // The flag is lowered first, since the redraw below covers every change it stood for.
    FCurveChanged = false;
    std::array<TVexaPoint, VexaCurvePoints> Points;
    {
        TAtomicSectionGuard Guard;
        Points = Vexa().UIState().Curve(FLambda);
    }
    const TVexaRange R = InputRange();
    const auto [Min, Max] = ShownRange(R);
    // Ticks on round voltages from the range's start, not from the padded edge.
    const double Tick = Max - Min > 2 ? 1.0 : 0.2;
    for (QValueAxis* A : {FAxisVolts, FAxisThreshold}) {
        A->setRange(Min, Max);
        A->setTickType(QValueAxis::TicksDynamic);
        // With a range, ticks start at its minimum; without one they start at 0.
        A->setTickAnchor(R.Max > R.Min ? R.Min : 0);
        A->setTickInterval(Tick);
    }
    QList<QPointF> Wave, Output, Marks;
    for (int I = 0; I < WaveSamples; ++I) {
        const double Phase = I * WaveStepDegrees * std::numbers::pi / 180;
        // The input swings as a raised cosine: I = 0 gives Min, I = 18 (180 degrees) gives Max,
        // and I = 36 gives Min again.
        const double In = R.Min + (R.Max - R.Min) * (1 - std::cos(Phase)) / 2;
        Wave.append({double(I), In});
        // Each wave value passes through the three points, so the output line shows what the
        // emulation makes of that input.
        Output.append({double(I), VexaLinearOutput(Points, In)});
    }
    // The points sit at their threshold on the top axis and their value on the volts axis.
    for (const TVexaPoint& P : Points) Marks.append({P.X, P.Y});
    FSerWave->replace(Wave);
    FSerOutput->replace(Output);
    FSerPoints->replace(Marks);
}

void TPageInOutEmulation::ShowThresholds() {
    FGridChanged = false;
    QTableWidget* G = ui->GrdRectThresholds;
    const QSignalBlocker Blocker(G);
    // Shades are judged against at least 1 V, so a narrow range does not turn every cell red.
    const double Top = std::max(InputRange().Max, 1.0);
    TAtomicSectionGuard Guard;
    for (int R = 0; R < VexaRectRows; ++R) {
        SetItemText(G->verticalHeaderItem(R), Q(Var(FNames.MapRange(R)).Formatted()));
        for (int C = 0; C < VexaRectColumns; ++C) {
            const TVariable& V = Var(FNames.Thresholds[static_cast<std::size_t>(R)](C));
            QTableWidgetItem* Item = G->item(R, C);
            SetItemText(Item, Q(V.Formatted()));
            const QColor Shade = ThresholdShade(V.DoubleValue(), Top);
            if (Item->background().color() != Shade) Item->setBackground(Shade);
        }
    }
    for (int C = 0; C < VexaRectColumns; ++C)
        SetItemText(G->horizontalHeaderItem(C),
                    QString::number(std::lround(Var(FNames.RpmRange(C)).DoubleValue())));
}

// The cells the edits apply to: the selection, or the current cell without one.
namespace {
std::vector<std::pair<int, int>> SelectedCells(const QTableWidget* G) {
    // The set drops cells where ranges overlap and orders the cells by row, then by column.
    std::set<std::pair<int, int>> Cells;
    for (const QTableWidgetSelectionRange& R : G->selectedRanges())
        for (int Row = R.topRow(); Row <= R.bottomRow(); ++Row)
            for (int Col = R.leftColumn(); Col <= R.rightColumn(); ++Col) Cells.insert({Row, Col});
    // With no selection, the current cell is used if there is one.
    if (Cells.empty() && G->currentRow() >= 0 && G->currentColumn() >= 0)
        Cells.insert({G->currentRow(), G->currentColumn()});
    return {Cells.begin(), Cells.end()};
}
}  // namespace

void TPageInOutEmulation::SelectionChanged() {
    QTableWidget* G = ui->GrdRectThresholds;
    // Either value may be -1 when no cell is current, and it is stored as is.
    const int Row = G->currentRow(), Col = G->currentColumn();
    {
        TAtomicSectionGuard Guard;
        Var(FNames.SelCol).SetIntValue(Col);
        Var(FNames.SelRow).SetIntValue(Row);
        // Only a real cell copies its threshold into SelThreshold.
        if (Row >= 0 && Col >= 0)
            Var(FNames.SelThreshold).SetDoubleValue(Var(FNames.Thresholds[static_cast<std::size_t>(Row)](Col)).DoubleValue());
    }
    ShowSelection();
}

void TPageInOutEmulation::ShowSelection() {
    // The blocker keeps setValue from firing OnChange, which would run ThresholdsSet and write the
    // value into every selected cell.
    const QSignalBlocker Blocker(ui->EdSelThreshold);
    TAtomicSectionGuard Guard;
    ui->EdSelThreshold->setValue(Var(FNames.SelThreshold).DoubleValue());
}

bool TPageInOutEmulation::ThresholdsSet(double Value) {
    const auto Cells = SelectedCells(ui->GrdRectThresholds);
    if (Cells.empty()) return false;
    // With a device connected, the action must be authorised; a refusal beeps and puts the editor
    // back on the stored value.
    if (Vexa().ModuleCompatible() && !FLogic.AuthorizedAction()) {
        Beep();
        ShowSelection();
        return false;
    }
    // Rounding is to a fiftieth, clamped to 0 to 5 V: 1.234 becomes 61.7, then 62, then 1.24, and
    // 5.3 becomes 5.
    const double New = RoundThreshold(Value);
    bool Changed = false;
    {
        TAtomicSectionGuard Guard;
        for (const auto& [Row, Col] : Cells) {
            TVariable& V = Var(FNames.Thresholds[static_cast<std::size_t>(Row)](Col));
            // Cells that already hold the value are not written, so Changed reports only real
            // edits.
            if (V.DoubleValue() == New) continue;
            V.SetDoubleValue(New);
            Changed = true;
        }
        // The editor's variable takes the rounded value, not the typed one.
        Var(FNames.SelThreshold).SetDoubleValue(New);
    }
    ShowThresholds();
    return Changed;
}

bool TPageInOutEmulation::ThresholdsAdd(double Delta) {
    QTableWidget* G = ui->GrdRectThresholds;
    auto Cells = SelectedCells(G);
    if (Cells.empty()) return false;
    if (Vexa().ModuleCompatible() && !FLogic.AuthorizedAction()) {
        Beep();
        return false;
    }
    if (ui->ChThresholdSmoothing->isChecked()) {
        // As on the corrections map: the cells just outside each side of the selection move too.
        std::set<std::pair<int, int>> All(Cells.begin(), Cells.end());
        // Neighbours are taken only from the selected cells, in four directions and inside the
        // grid; a lone cell at (0,0) also moves (1,0) and (0,1).
        for (const auto& [Row, Col] : Cells)
            for (const auto& [DR, DC] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
                const int R = Row + DR, C = Col + DC;
                if (R >= 0 && R < VexaRectRows && C >= 0 && C < VexaRectColumns) All.insert({R, C});
            }
        Cells.assign(All.begin(), All.end());
    }
    bool Changed = false;
    {
        TAtomicSectionGuard Guard;
        for (const auto& [Row, Col] : Cells) {
            TVariable& V = Var(FNames.Thresholds[static_cast<std::size_t>(Row)](Col));
            // Each cell moves from its own value, then is rounded and clamped, so 4.95 plus 0.1
            // stops at 5.
            const double New = RoundThreshold(V.DoubleValue() + Delta);
            if (V.DoubleValue() == New) continue;
            V.SetDoubleValue(New);
            Changed = true;
        }
    }
    // SelectionChanged reloads SelThreshold from the current cell's new value before the grid is
    // redrawn.
    SelectionChanged();
    ShowThresholds();
    return Changed;
}

void TPageInOutEmulation::RefreshAvailability() {
    // Off-line the settings are edited for a file: the tables are there.
    const bool Rect = !Vexa().ModuleCompatible() || Vexa().RectTablesAvailable();
    // One overlay over the pane tells why all of it is grey.
    Common().EnableControls(ui->PnlEmuRect, Rect, false, FromVersionHint());
}

// ---------------------------------------------------------------------------------------------
// The curve chart

QPointF TPageInOutEmulation::PointPosition(int Point) const { return ChartPosition(FSerPoints->at(Point)); }

QPointF TPageInOutEmulation::ChartPosition(QPointF Value) const {
    // Maps a value on FSerPoints' axes to chart coordinates, then to the scene, then to the view.
    return FCurveView->mapFromScene(FCurveChart->mapToScene(FCurveChart->mapToPosition(Value, FSerPoints)));
}

int TPageInOutEmulation::ChartPointAt(const QPointF& ViewPos) const {
    // This is the reverse of ChartPosition, from view pixels to threshold and volt values.
    const QPointF At = FCurveChart->mapToValue(FCurveChart->mapFromScene(FCurveView->mapToScene(ViewPos.toPoint())),
                                               FSerPoints);
    int Best = -1;
    // Distances are compared squared, so only points within PointReach volts count; with <=, a tie
    // goes to the later point, and none in reach gives -1.
    double BestDist = PointReach * PointReach;
    for (int I = 0; I < FSerPoints->count(); ++I) {
        const QPointF P = FSerPoints->at(I);
        const double D = (P.x() - At.x()) * (P.x() - At.x()) + (P.y() - At.y()) * (P.y() - At.y());
        if (D <= BestDist) {
            BestDist = D;
            Best = I;
        }
    }
    return Best;
}

// Every point press is accepted.
bool TPageInOutEmulation::ChartPointPressed(int) { return true; }

void TPageInOutEmulation::ChartPointDragged(int Index, const QPointF& ViewPos) {
    // A press away from any point gives -1, and such a drag changes nothing.
    if (Index < 0 || Index >= VexaCurvePoints) return;
    const QPointF V = FCurveChart->mapToValue(FCurveChart->mapFromScene(FCurveView->mapToScene(ViewPos.toPoint())),
                                              FSerPoints);
    const TVexaRange R = InputRange();
    {
        TAtomicSectionGuard Guard;
        // Each coordinate as typed into its field: the neighbours still hold it in order.
        Var(FNames.PointX(Index)).SetDoubleValue(std::clamp(RoundTenth(V.x()), R.Min, R.Max));
        // The value is clamped to the input's range as well.
        Var(FNames.PointY(Index)).SetDoubleValue(std::clamp(RoundTenth(V.y()), R.Min, R.Max));
    }
    // Processing the events makes the spin boxes follow the drag at once; then the curve is
    // redrawn.
    FLogic.ProcessBindingEvents(FPageName);
    ShowCurve();
}

// Keys on the chart do nothing.
void TPageInOutEmulation::ChartKey(int, Qt::KeyboardModifiers) {}

// ---------------------------------------------------------------------------------------------
// IBaseView

void TPageInOutEmulation::RetranslateUI() {
    {
        const QSignalBlocker Blocker(ui->CbInputType);
        // The texts are replaced in place, so the selection stays; the blocker keeps this from
        // counting as a choice.
        for (int I = 0; I < ui->CbInputType->count(); ++I)
            ui->CbInputType->setItemText(I, Q(VexaInputModeText(FLambda, I + 1)));
    }
    // The points' captions say more than "1" and an arrow.
    for (int P = 0; P < VexaCurvePoints; ++P) {
        const std::array<QLabel*, VexaCurvePoints> Xs{ui->LblPointX0, ui->LblPointX1, ui->LblPointX2};
        const std::array<QLabel*, VexaCurvePoints> Ys{ui->LblPointY0, ui->LblPointY1, ui->LblPointY2};
        Xs[static_cast<std::size_t>(P)]->setAccessibleName(TrQ("Threshold") + " " + QString::number(P + 1));
        Ys[static_cast<std::size_t>(P)]->setAccessibleName(TrQ("Value") + " " + QString::number(P + 1));
    }
    for (QDoubleSpinBox* E : {ui->EdPointX0, ui->EdPointY0, ui->EdPointX1, ui->EdPointY1, ui->EdPointX2,
                              ui->EdPointY2, ui->EdRectMin, ui->EdRectMax})
        E->setSuffix(" V");
    TVariable& In = Var(FNames.Input);
    TVariable& Out = Var(FNames.Output);
    // The series names are the translated hints of the input and output variables.
    const QString InName = TrQ(Q(In.VarHint())), OutName = TrQ(Q(Out.VarHint()));
    FSerWave->setName(InName);
    FSerOutput->setName(OutName);
    FSerPoints->setName(TrQ("Emulation points [V]"));
    FAxisThreshold->setTitleText(TrQ("Threshold") + " [V]");
    FAxisVolts->setTitleText(TrQ("Value") + " [V]");
    FCurveView->setAccessibleName(TrQ("Emulation points [V]"));
    FLiveChart->SetChannel(0, InName, QColor(40, 110, 220));
    FLiveChart->SetChannel(1, OutName, QColor(230, 110, 0));
    FLiveChart->SetTimeTitle(TrQ("Time [s]"));
    FLiveChart->setAccessibleName(InName + " / " + OutName);
    ui->GrdRectThresholds->setAccessibleName(TrQ("Edit lambda thresholds"));
    // This runs again so the grey overlay's hint text is in the new language.
    RefreshAvailability();
}

void TPageInOutEmulation::UpdateCyclicValues() {
    FLogic.ProcessBindingEvents(FPageName);
    // Each flag leads to one redraw per pass, however many variables raised it.
    if (FCurveChanged) ShowCurve();
    if (FGridChanged) ShowThresholds();
    ShowLiveChart();
}

void TPageInOutEmulation::CyclicUpdate() {
    // While no compatible module answers, nothing is sampled and the loss is noted.
    if (!Vexa().ModuleCompatible()) {
        FLinkLost = true;
        return;
    }
    if (FLinkLost) {
        // The first sample after a loss clears the chart, dropping the samples from before it.
        FLiveChart->Clear();
        FLinkLost = false;
    }
    double In, Out;
    {
        TAtomicSectionGuard Guard;
        In = Var(FNames.Input).DoubleValue();
        Out = Var(FNames.Output).DoubleValue();
    }
    FLiveChart->AddSample(FClock.elapsed(), {In, Out});
}

bool TPageInOutEmulation::SettingsAction(TSettingsButton Button, bool Perform) {
    TModuleVexa& V = Vexa();
    if (Button != sbStandard && !V.ModuleCompatible()) return false;
    if (!Perform) return true;
    const TSectionNames Config{snVexaSettings, FNames.EmulationSection};
    switch (Button) {
        case sbRead:
            return FLogic.Commands().Run([&V, Config] {
                bool Ok = V.ReadConfig(Config);
                // The rect tables of both lambdas are read when the module has them; lambda 2's
                // table is read only if lambda 1's succeeded, and the config result is kept in the
                // AND.
                if (V.RectTablesAvailable()) Ok = V.ReadLam1EmuRect() && V.ReadLam2EmuRect() && Ok;
                return Ok;
            });
        case sbWrite:
            return FLogic.Commands().Run([&V, Config] {
                bool Ok = V.WriteConfig(Config);
                // Writing follows the same order and rule as reading.
                if (V.RectTablesAvailable()) Ok = V.WriteLam1EmuRect() && V.WriteLam2EmuRect() && Ok;
                return Ok;
            });
        // Standard settings reset this lambda's emulation and rect sections, but not
        // snVexaSettings.
        case sbStandard: FLogic.SetStandardSettings({FNames.EmulationSection, FNames.RectSection}); return true;
    }
    return false;
}

TPendingSettingsWrite TPageInOutEmulation::SettingsWrite() {
    if (!Vexa().ModuleCompatible()) return {};
    TSectionNames Sections{snVexaSettings, FNames.EmulationSection};
    // The rect section is queued only when the module has the tables.
    if (Vexa().RectTablesAvailable()) Sections.Include(FNames.RectSection);
    return {&Vexa(), Sections};
}

void TPageInOutEmulation::UpdateGUIToHardware() { RefreshAvailability(); }

void TPageInOutEmulation::UpdateUI(bool PageActive) {
    if (!PageActive) return;
    // All three sections are copied, so the grid follows the device as well.
    FLogic.CopySectionsFromDevState({snVexaSettings, FNames.EmulationSection, FNames.RectSection},
                                    {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    RefreshAvailability();
    FLogic.ProcessBindingEvents(FPageName);
    ShowPane();
    ShowCurve();
    ShowThresholds();
    // This reloads the current cell's threshold into the editor after the copy.
    SelectionChanged();
    FLiveChart->Redraw();
}

}  // namespace kestro
