/*
 * Shows the injection maps the controller collects, each point being a vacuum (bar) against a
 * petrol injection time (ms). One chart holds both base maps with dashed per-vacuum means, a
 * second chart holds the RPM map chosen in a combo box, and a small grid counts the filled points
 * of every RPM map. Two combo boxes set the RPM window for collecting and are kept so that the
 * minimum stays below the maximum. The cyclic update copies the points out of the UI state under a
 * TAtomicSectionGuard, compares them with the cached FBase, FRpm and FRpmCounts, and redraws only
 * what changed. SetThreadOptions records whether the page is active and sets which blocks the
 * device thread polls and whether the guidance beep timer runs.
 */
#include "ui/calibration/page_map.h"

#include <QComboBox>
#include <QGraphicsLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>

#include "app/auto_setup_flow.h"
#include "app/common.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_state.h"
#include "core/gasecu/model_blocks.h"
#include "ui_page_map.h"
#include "core/gasecu/kestro_vars.h"

namespace kestro {

namespace {

// Petrol warm, gas cool: the colours the fuels have everywhere in the program.
const QColor PetrolColor(214, 72, 32);
const QColor GasColor(28, 102, 204);

// The reducer must be warm before the controller collects.
constexpr double SoundMinTred = 40.0;
// Period of the guidance timer; each tick beeps at most once, so at most two beeps a second.
constexpr int SoundPeriodMs = 500;

// Any fuel other than mfPetrol gets the gas caption; used in the chart descriptions and tooltips.
QString FuelCaption(TMapFuel Fuel) { return Fuel == mfPetrol ? TrQ("PETROL map") : TrQ("GAS map"); }

// The filled points of one RPM map; a point counted but not read yet is left out.
TMapPlot ReadRpmMap(const TVariableList& UI, TMapFuel Fuel, int Map) {
    TMapPlot Points;
    // The clamp keeps the loop inside the point variables: a negative count reads no points, and
    // an oversized one reads at most RpmMapPointCount.
    const int Count = std::clamp(UI.RequireVariable(RpmMapFilledCountName(Fuel, Map)).IntValue(), 0, RpmMapPointCount);
    for (int P = 0; P < Count; ++P) {
        const TMapPointVars V = RpmMapPointVars(UI, Fuel, Map, P);
        // A point variable that does not exist reads as 0.
        const double Tb = V.Tb ? V.Tb->DoubleValue() : 0;
        const double Pcol = V.LocalPcol ? V.LocalPcol->DoubleValue() : 0;
        // A point counts as filled when it has a positive time or a nonzero vacuum or RPM class; a
        // point with all three at zero is skipped even inside the count. Points keep their read
        // order.
        const bool Filled =
            Tb > 0 || (V.PcolClass && V.PcolClass->IntValue() != 0) || (V.RpmClass && V.RpmClass->IntValue() != 0);
        if (Filled) Points.push_back({Pcol, Tb});
    }
    return Points;
}

// Unlike ReadRpmMap, the RPM class plays no part here, and the vacuum class must be positive
// rather than just nonzero.
TMapPlot ReadBaseMap(const TVariableList& UI, TMapFuel Fuel) {
    TMapPlot Points;
    // A rotating read counts points before it reaches their block: those are still empty (their
    // vacuum is the lowest class's, computed from nothing).
    for (const TMapSample& S : ReadMapSamples(UI, Fuel))
        if (S.Tb > 0 || S.PcolClass > 0) Points.push_back({S.Pcol, S.Tb});
    return Points;
}

// An axis end that leaves room above the largest value, at a round step.
double AxisTop(const TMapPlot& A, const TMapPlot& B, double Step, double Least, bool Vacuum) {
    // Starting at Least gives empty plots a usable axis: with no points, Least 1.0 and Step 0.2,
    // the top is ceil(5 + 1e-9) * 0.2 = 1.2.
    double Top = Least;
    for (const TMapPlot* Plot : {&A, &B})
        for (const TMapPlotPoint& P : *Plot) Top = std::max(Top, Vacuum ? P.Pcol : P.Tb);
    // The 1e-9 pushes an exact multiple up one step, so the largest point never sits on the edge:
    // 1.0 gives 1.2, while 1.37 gives ceil(6.85) * 0.2 = 1.4.
    return std::ceil(Top / Step + 1e-9) * Step;
}

// Long times step by 5 ms, so that the labels stay apart; the top is always a labelled tick.
void SetTimeRange(QValueAxis* Axis, double Top) {
    // Top 13.4 from AxisTop arrives as 14, stays at or below 20, and keeps step 2 with range
    // 0..14; top 24 takes step 5 and becomes 25.
    const double Step = Top > 20 ? 5.0 : 2.0;
    // Here the 1e-9 works the other way, so a top that is already a multiple is not raised again:
    // 14 / 2 = 7 stays 7.
    Axis->setRange(0, std::ceil(Top / Step - 1e-9) * Step);
    Axis->setTickInterval(Step);
}

// Vacuum goes on x and time on y, matching the axis titles set in SetChartTexts.
QList<QPointF> ToPoints(const TMapPlot& Plot) {
    QList<QPointF> Points;
    Points.reserve(static_cast<qsizetype>(Plot.size()));
    for (const TMapPlotPoint& P : Plot) Points.append(QPointF(P.Pcol, P.Tb));
    return Points;
}

// The mean petrol time of each vacuum class that holds points, by rising vacuum.
TMapPlot Means(const TUIStateKestro& UI, TMapFuel Fuel) {
    // Buckets come from every sample ReadMapSamples returns, not from the filtered FBase; empty
    // buckets are dropped, and sorting by vacuum makes the dashed line run left to right.
    const TVacuumBuckets Buckets = CalculateTemplate(ReadMapSamples(UI, Fuel));
    TMapPlot Result;
    for (const TVacuumBucket& B : Buckets)
        if (B.Count > 0) Result.push_back({B.Vacuum, B.MeanTb});
    std::sort(Result.begin(), Result.end(), [](const auto& L, const auto& R) { return L.Pcol < R.Pcol; });
    return Result;
}

// Format per point, for example "0.40: 3.2; 0.60: 4.1", with vacuum at two decimals and time at
// one.
QString PlotText(const TMapPlot& Plot) {
    QStringList Parts;
    for (const TMapPlotPoint& P : Plot) Parts << QString::asprintf("%.2f: %.1f", P.Pcol, P.Tb);
    return Parts.join("; ");
}

// View is an out parameter: the new view shows the chart and is parented to Parent, and the caller
// still has to put it into a layout.
QChart* NewChart(QChartView*& View, const QString& Name, QWidget* Parent) {
    auto* Chart = new QChart;
    Chart->legend()->setAlignment(Qt::AlignBottom);
    Chart->setMargins(QMargins(2, 2, 2, 2));
    Chart->layout()->setContentsMargins(0, 0, 0, 0);
    Chart->setBackgroundRoundness(0);
    View = new QChartView(Chart, Parent);
    View->setObjectName(Name);
    View->setRenderHint(QPainter::Antialiasing);
    View->setMinimumSize(200, 150);
    return Chart;
}

// The bottom axis is the vacuum axis (0.2 bar ticks, one decimal); any other side is a time axis
// (2 ms ticks, no decimals). Labels use a font one point smaller than the default, but never below
// 6 points.
QValueAxis* NewAxis(QChart* Chart, Qt::Alignment Side) {
    auto* Axis = new QValueAxis;
    // Round steps from 0: 0.2 bar, a few ms.
    Axis->setTickType(QValueAxis::TicksDynamic);
    Axis->setTickAnchor(0);
    Axis->setTickInterval(Side == Qt::AlignBottom ? 0.2 : 2.0);
    Axis->setLabelFormat(Side == Qt::AlignBottom ? "%.1f" : "%.0f");
    QFont Font = Axis->labelsFont();
    Font.setPointSizeF(std::max(6.0, Font.pointSizeF() - 1));
    Axis->setLabelsFont(Font);
    Chart->addAxis(Axis, Side);
    return Axis;
}

// The axes come from NewAxis, which has already added them to the chart; QtCharts needs that
// before attachAxis.
template <class TSeries>
TSeries* AddSeries(QChart* Chart, QValueAxis* X, QValueAxis* Y, const char* Name, const QColor& Color) {
    auto* S = new TSeries;
    S->setObjectName(Name);
    S->setColor(Color);
    Chart->addSeries(S);
    S->attachAxis(X);
    S->attachAxis(Y);
    return S;
}

// Markers of size 7 with a darker border of the fuel colour.
QScatterSeries* AddPoints(QChart* Chart, QValueAxis* X, QValueAxis* Y, const char* Name, const QColor& Color) {
    auto* S = AddSeries<QScatterSeries>(Chart, X, Y, Name, Color);
    S->setMarkerSize(7);
    S->setBorderColor(Color.darker(130));
    return S;
}

}  // namespace

// The combo box binds by item index, so this list's order is the meaning of each index; it rises
// from 1000 to 6000.
const std::vector<std::int32_t>& TPageMap::MinRpmItems() {
    static const std::vector<std::int32_t> Items = {1000, 1100, 1200, 1300, 1400, 1500, 1750, 2000, 2250,
                                                    2500, 2750, 3000, 3500, 4000, 4500, 5000, 5500, 6000};
    return Items;
}

const std::vector<std::int32_t>& TPageMap::MaxRpmItems() {
    static const std::vector<std::int32_t> Items = {1100, 1200, 1300, 1400, 1500, 1750, 2000, 2250, 2500, 2750, 3000,
                                                    3500, 4000, 4500, 5000, 5500, 6000, 6500, 7000, 7500, 8000};
    return Items;
}

// A larger Max stands; otherwise the first maximum item above Min is taken, so Min 3000 with Max
// 2500 gives 3500. The last item, 8000, is returned only if no item exceeds Min.
std::int32_t TPageMap::MaxRpmAfterMinChange(std::int32_t Min, std::int32_t Max) {
    if (Min < Max) return Max;
    for (std::int32_t V : MaxRpmItems())
        if (V > Min) return V;
    return MaxRpmItems().back();
}

// Mirror of MaxRpmAfterMinChange: Max 1500 with Min 2000 scans from the top and gives 1400; when
// no item lies below Max, the first item, 1000, is returned.
std::int32_t TPageMap::MinRpmAfterMaxChange(std::int32_t Min, std::int32_t Max) {
    if (Max > Min) return Min;
    const auto& Items = MinRpmItems();
    for (auto It = Items.rbegin(); It != Items.rend(); ++It)
        if (*It < Max) return *It;
    return Items.front();
}

// Adds the petrol and gas section of each RPM map, counting on those section values running
// consecutively from the 2000 r/min one.
TSectionNames TPageMap::ShownSections() {
    TSectionNames Sections{snAppReadings, snAppCalibrMap, snAppMapPetrol, snAppMapGas, snAppCorrRpm, snAppCorrPcol};
    for (int M = 0; M < RpmMapCount; ++M) {
        Sections.Include(static_cast<TSectionName>(snAppMapPetrol2000 + M));
        Sections.Include(static_cast<TSectionName>(snAppMapGas2000 + M));
    }
    return Sections;
}

// FRpmCounts holds one slot per fuel and RPM map, indexed as Fuel * RpmMapCount + Map; -1 never
// equals a clamped count.
TPageMap::TPageMap(TLogic& Logic, QWidget* Parent)
    : TBasePage(Parent), ui(std::make_unique<Ui::TabMap>()), FLogic(Logic), FRpmCounts(2 * RpmMapCount, -1) {
    ui->setupUi(this);
    FContents = ui->PnlPage;
    // BuildCharts must come before SetChartTexts and RefreshMaps, which use the series, axes and
    // views it creates.
    BuildCharts();
    BindCollecting();
    FillRpmMapItems();
    SetChartTexts();
    // Both rows at once: the table is small and nobody should have to scroll it.
    QTableWidget* G = ui->GrdRpmMapCounts;
    // Every cell gets an item up front, because ShowCounts only writes to items that already exist
    // (row = fuel, column = RPM map).
    for (int R = 0; R < G->rowCount(); ++R)
        for (int C = 0; C < G->columnCount(); ++C) {
            auto* Item = new QTableWidgetItem;
            Item->setTextAlignment(Qt::AlignCenter);
            G->setItem(R, C, Item);
        }
    G->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    G->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    const int RowHeight = G->fontMetrics().height() + 4;
    G->verticalHeader()->setDefaultSectionSize(RowHeight);
    G->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    G->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Fixed height = header + all rows + both frames, so every row shows with the scroll bars off.
    G->setFixedHeight(G->horizontalHeader()->sizeHint().height() + RowHeight * G->rowCount() + 2 * G->frameWidth());

    // A new choice differs from FDrawnRpmMap, so RefreshMaps redraws the RPM chart even when the
    // points happen to be equal.
    connect(ui->CbRpmMap, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        // The device thread reads the map now shown instead of the one before.
        if (FActive) ApplyThreadOptions();
        RefreshMaps(false);
    });
    FSoundTimer.setInterval(SoundPeriodMs);
    connect(&FSoundTimer, &QTimer::timeout, this, [this] { SoundTick(); });
    // Same rule as SetThreadOptions: the timer runs only while the box is checked and the page is
    // active.
    connect(ui->ChSoundsForRpm, &QCheckBox::toggled, this, [this](bool On) {
        if (On && FActive)
            FSoundTimer.start();
        else
            FSoundTimer.stop();
    });
    // The verification panel asks the driver for something: it stands out from the page.
    ui->LblAutoVerifyMessage->setProperty("noTranslate", true);
    QFont Bold = ui->LblAutoVerifyTitle->font();
    Bold.setBold(true);
    ui->LblAutoVerifyTitle->setFont(Bold);
    // A plain widget paints its Window colour only with autoFillBackground set.
    QPalette Pal = ui->PnlAutoVerify->palette();
    Pal.setColor(QPalette::Window, QColor(255, 244, 196));
    Pal.setColor(QPalette::WindowText, QColor(32, 32, 32));
    ui->PnlAutoVerify->setPalette(Pal);
    ui->PnlAutoVerify->setAutoFillBackground(true);
    FLogic.ForceBindingEvents(PageName());
    RefreshMaps(true);
}

// Unbinds only while the content panel still exists.
TPageMap::~TPageMap() {
    if (FContents) FLogic.UnbindControls(FContents);
}

TVariable& TPageMap::Var(std::string_view Name) const { return FLogic.UIState().RequireVariable(Name); }

// An empty combo box reports index -1, which the clamp turns into map 0.
int TPageMap::ShownRpmMap() const { return std::clamp(ui->CbRpmMap->currentIndex(), 0, RpmMapCount - 1); }

// ---------------------------------------------------------------------------------------------
// Building

void TPageMap::BuildCharts() {
    // The base chart carries points and a dashed mean line for each fuel, with the legend at the
    // bottom; the RPM chart has points only and no legend.
    FBaseChart = NewChart(FBaseView, "ChartBaseMaps", ui->GbBaseMaps);
    ui->LayBaseMaps->addWidget(FBaseView);
    FBaseX = NewAxis(FBaseChart, Qt::AlignBottom);
    FBaseY = NewAxis(FBaseChart, Qt::AlignLeft);
    FBasePoints[mfPetrol] = AddPoints(FBaseChart, FBaseX, FBaseY, "SerPetrolMap", PetrolColor);
    FBasePoints[mfGas] = AddPoints(FBaseChart, FBaseX, FBaseY, "SerGasMap", GasColor);
    FBaseMeans[mfPetrol] = AddSeries<QLineSeries>(FBaseChart, FBaseX, FBaseY, "SerPetrolMeans", PetrolColor);
    FBaseMeans[mfGas] = AddSeries<QLineSeries>(FBaseChart, FBaseX, FBaseY, "SerGasMeans", GasColor);
    for (QLineSeries* S : FBaseMeans) {
        QPen Pen = S->pen();
        Pen.setWidthF(1.5);
        Pen.setStyle(Qt::DashLine);
        S->setPen(Pen);
    }

    FRpmChart = NewChart(FRpmView, "ChartRpmMap", ui->GbRpmMaps);
    // Inserted at layout position 1 with stretch 1, so the chart takes the spare room.
    ui->LayRpmMaps->insertWidget(1, FRpmView, 1);
    FRpmX = NewAxis(FRpmChart, Qt::AlignBottom);
    FRpmY = NewAxis(FRpmChart, Qt::AlignLeft);
    FRpmPoints[mfPetrol] = AddPoints(FRpmChart, FRpmX, FRpmY, "SerRpmPetrolMap", PetrolColor);
    FRpmPoints[mfGas] = AddPoints(FRpmChart, FRpmX, FRpmY, "SerRpmGasMap", GasColor);
    FRpmChart->legend()->hide();
}

// Binds the two combo boxes to the RPM window variables through item indexes into MinRpmItems and
// MaxRpmItems.
void TPageMap::BindCollecting() {
    struct TEnd {
        QComboBox* Box;
        TVarName Name;
        const std::vector<std::int32_t>* Items;
        bool IsMin;
    } Ends[] = {{ui->CbMinRpmForMap, kv::MinRpmForMap, &MinRpmItems(), true},
                {ui->CbMaxRpmForMap, kv::MaxRpmForMap, &MaxRpmItems(), false}};
    for (const TEnd& E : Ends) {
        for (std::int32_t V : *E.Items) E.Box->addItem(QString::number(V));
        // Numbers only: nothing to translate.
        E.Box->setProperty("noTranslate", true);
        TBinding& B = FLogic.Bind(Var(E.Name), E.Box, PageName(), "OnChange", {boReadWrite, boIntArray}, "ItemIndex");
        // A value the list lacks shows as no choice rather than as a wrong one.
        B.SetArray(*E.Items, E.IsMin ? 1500 : 3000);
        const bool IsMin = E.IsMin;
        // After the user's choice is saved, the other end is moved to keep Min below Max: choosing
        // minimum 3000 with maximum 2500 sets the maximum to 3500. The forced binding event then
        // makes the other combo box show the new value.
        B.SetOnSavedControlChange([this, IsMin](QObject*, int) {
            {
                // Both values are read and one is written inside a single atomic section.
                TAtomicSectionGuard Guard;
                TVariable& Min = Var(kv::MinRpmForMap);
                TVariable& Max = Var(kv::MaxRpmForMap);
                if (IsMin)
                    Max.SetIntValue(MaxRpmAfterMinChange(Min.IntValue(), Max.IntValue()));
                else
                    Min.SetIntValue(MinRpmAfterMaxChange(Min.IntValue(), Max.IntValue()));
            }
            FLogic.ForceBindingEvent(IsMin ? ui->CbMaxRpmForMap : ui->CbMinRpmForMap);
        });
    }
}

// Rebuilt in full for a language change because the items carry the translated "r/min": 2000, 3000
// and so on, in steps of 1000.
void TPageMap::FillRpmMapItems() {
    QComboBox* Cb = ui->CbRpmMap;
    const int Index = Cb->currentIndex();
    // Blocking signals keeps clear() and setCurrentIndex from firing the handler that repolls and
    // redraws; the previous index is restored, or 0 on the first fill.
    const QSignalBlocker Blocker(Cb);
    Cb->clear();
    for (int M = 0; M < RpmMapCount; ++M) Cb->addItem(QString("%1 %2").arg(2000 + 1000 * M).arg(TrQ("r/min")));
    Cb->setCurrentIndex(Index < 0 ? 0 : Index);
    // Made here in the current language.
    Cb->setProperty("noTranslate", true);
}

// ---------------------------------------------------------------------------------------------
// The maps

void TPageMap::RefreshMaps(bool Force) {
    // Reads everything inside one guarded section so the charts and counts come from one
    // consistent state, then compares and draws outside it.
    TModuleKestro& K = FLogic.ModuleKestro();
    const int Map = ShownRpmMap();
    TMapPlot Base[2], Rpm[2];
    std::vector<int> Counts(2 * RpmMapCount, 0);
    {
        TAtomicSectionGuard Guard;
        const TUIStateKestro& UI = K.UIState();
        for (TMapFuel F : {mfPetrol, mfGas}) {
            Base[F] = ReadBaseMap(UI, F);
            Rpm[F] = ReadRpmMap(UI, F, Map);
            // Petrol fills the first RpmMapCount slots and gas the next ones, the same order
            // ShowCounts reads.
            for (int M = 0; M < RpmMapCount; ++M)
                Counts[static_cast<std::size_t>(F * RpmMapCount + M)] =
                    std::clamp(UI.RequireVariable(RpmMapFilledCountName(F, M)).IntValue(), 0, RpmMapPointCount);
        }
    }
    // The cached points are replaced and redrawn only when they changed, unless Force is set.
    if (Force || Base[mfPetrol] != FBase[mfPetrol] || Base[mfGas] != FBase[mfGas]) {
        FBase[mfPetrol] = std::move(Base[mfPetrol]);
        FBase[mfGas] = std::move(Base[mfGas]);
        DrawBaseMaps();
    }
    // The shown map changing also forces a redraw, even with equal points.
    if (Force || Map != FDrawnRpmMap || Rpm[mfPetrol] != FRpm[mfPetrol] || Rpm[mfGas] != FRpm[mfGas]) {
        FRpm[mfPetrol] = std::move(Rpm[mfPetrol]);
        FRpm[mfGas] = std::move(Rpm[mfGas]);
        FDrawnRpmMap = Map;
        DrawRpmMap();
    }
    if (Force || Counts != FRpmCounts) {
        FRpmCounts = std::move(Counts);
        ShowCounts();
    }
}

// The means are recomputed from the UI state under their own guard, from all samples rather than
// from the filtered FBase.
void TPageMap::DrawBaseMaps() {
    TMapPlot Mean[2];
    {
        TAtomicSectionGuard Guard;
        for (TMapFuel F : {mfPetrol, mfGas}) Mean[F] = Means(FLogic.ModuleKestro().UIState(), F);
    }
    for (TMapFuel F : {mfPetrol, mfGas}) {
        FBasePoints[F]->replace(ToPoints(FBase[F]));
        FBaseMeans[F]->replace(ToPoints(Mean[F]));
    }
    // The vacuum axis reaches at least 1.0 bar and the time axis at least 10 ms. For example, a
    // largest time of 23 ms gives AxisTop 24, which SetTimeRange turns into 25 with 5 ms ticks.
    FBaseX->setRange(0, AxisTop(FBase[mfPetrol], FBase[mfGas], 0.2, 1.0, true));
    SetTimeRange(FBaseY, AxisTop(FBase[mfPetrol], FBase[mfGas], 2.0, 10.0, false));

    QLabel* Labels[2] = {ui->LblPetrolMapPoints, ui->LblGasMapPoints};
    QStringList Description;
    for (TMapFuel F : {mfPetrol, mfGas}) {
        Labels[F]->setText(QString("%1 / %2").arg(FBase[F].size()).arg(MapPointCount));
        // The same sentences go to the accessible description, joined by spaces, and to the
        // tooltip, one per line.
        Description << QString("%1: %2 %3.").arg(FuelCaption(F)).arg(FBase[F].size()).arg(TrQ("points"));
        if (!Mean[F].empty())
            Description
                << QString("%1 (%2): %3.").arg(TrQ("Mean petrol time by vacuum"), TrQ("bar: ms"), PlotText(Mean[F]));
    }
    FBaseView->setAccessibleDescription(Description.join(' '));
    FBaseView->setToolTip(Description.join('\n'));
}

void TPageMap::DrawRpmMap() {
    for (TMapFuel F : {mfPetrol, mfGas}) FRpmPoints[F]->replace(ToPoints(FRpm[F]));
    FRpmX->setRange(0, AxisTop(FRpm[mfPetrol], FRpm[mfGas], 0.2, 1.0, true));
    SetTimeRange(FRpmY, AxisTop(FRpm[mfPetrol], FRpm[mfGas], 2.0, 10.0, false));
    QStringList Description;
    for (TMapFuel F : {mfPetrol, mfGas}) {
        Description << QString("%1: %2 %3").arg(FuelCaption(F)).arg(FRpm[F].size()).arg(TrQ("points"));
        // The point list follows in brackets only when the fuel has points; the full stop is added
        // in every case.
        if (!FRpm[F].empty()) Description.back() += QString(" (%1: %2)").arg(TrQ("bar: ms"), PlotText(FRpm[F]));
        Description.back() += '.';
    }
    FRpmView->setAccessibleDescription(Description.join(' '));
    FRpmView->setToolTip(Description.join('\n'));
}

void TPageMap::ShowCounts() {
    QTableWidget* G = ui->GrdRpmMapCounts;
    for (int F = 0; F < 2; ++F)
        for (int M = 0; M < RpmMapCount; ++M) {
            const int N = FRpmCounts[static_cast<std::size_t>(F * RpmMapCount + M)];
            if (QTableWidgetItem* Item = G->item(F, M)) {
                Item->setText(QString("%1/%2").arg(N).arg(RpmMapPointCount));
                // A full map stands out: it is what the adaptation needs.
                QFont Font = Item->font();
                // Bold exactly when the count has reached RpmMapPointCount.
                Font.setBold(N >= RpmMapPointCount);
                Item->setFont(Font);
            }
        }
}

// Clears one fuel's base map on the page side: every point variable is zeroed in both the device
// and the UI state, and the incremental read index goes back to 0.
void TPageMap::AfterClearMap(TMapFuel Fuel) {
    TModuleKestro& K = FLogic.ModuleKestro();
    // A job, between work steps: no block read before the clear can land after it.
    FLogic.Commands().Run([&] {
        TAtomicSectionGuard Guard;
        for (int P = 0; P < MapPointCount; ++P)
            for (const TVariableList* List :
                 {static_cast<const TVariableList*>(&K.DevState()), static_cast<const TVariableList*>(&K.UIState())}) {
                const TMapPointVars V = MapPointVars(*List, Fuel, P);
                // Each existing variable of the point is zeroed; missing ones are skipped.
                for (TVariable* X : {V.Tb, V.RpmClass, V.PcolClass, V.LocalRpm, V.LocalPcol})
                    if (X) X->SetIntValue(0);
            }
        // An incremental read from nothing starts at the first block again.
        K.UIState().Var(Fuel == mfPetrol ? kv::LocalLastPetrolMapPointIdx : kv::LocalLastGasMapPointIdx).SetIntValue(0);
    });
    // Redraws only if the zeroing changed what is drawn.
    RefreshMaps(false);
}

void TPageMap::AfterClearGasMap() { AfterClearMap(mfGas); }

void TPageMap::AfterClearPetrolMap() { AfterClearMap(mfPetrol); }

// No beep outside the RPM window or with the reducer below 40. While verification is shown, the
// vacuum must also lie in [PcolMin, PcolMax): with 0.4..0.6, a vacuum of 0.6 stays silent.
bool TPageMap::GuidanceBeep(bool RpmInWindow, double Tred, bool VerifyShown, double Pcol, double PcolMin,
                            double PcolMax) {
    if (!RpmInWindow || Tred < SoundMinTred) return false;
    return !VerifyShown || (PcolMin <= Pcol && Pcol < PcolMax);
}

void TPageMap::SoundTick() {
    // Stays silent when the box is unchecked or the device is not connected.
    if (!ui->ChSoundsForRpm->isChecked() || !FLogic.Device().Connected()) return;
    const bool Verify = AutoVerifyShown();
    bool Beep = false;
    {
        TAtomicSectionGuard Guard;
        const TUIStateKestro& UI = FLogic.ModuleKestro().UIState();
        auto Value = [&UI](TVarName Name) { return UI.RequireVariable(Name).DoubleValue(); };
        Beep = GuidanceBeep(UI.RpmBaseMapBeep(), Value(kv::RealTred), Verify, Value(kv::RealPcol),
                            Value(kv::LocalAutoVerifyPcolMin), Value(kv::LocalAutoVerifyPcolMax));
    }
    // The beep comes after the guarded section has ended.
    if (Beep) Dialogs().Beep(0);
}

bool TPageMap::AutoVerifyShown() const { return !ui->PnlAutoVerify->isHidden(); }

QString TPageMap::AutoVerifyMessage() const { return ui->LblAutoVerifyMessage->text(); }

// Shows the verification panel when the inputs ask for it, refreshing its text as well.
void TPageMap::ShowAutoVerify() {
    const bool Shown = AutoVerifyPanelShown(AutoVerifyPanelInputs(FLogic));
    if (Shown) {
        // Rebuilt each time: the RPM window and the turbo option may have changed.
        const QString Text = QString::fromStdString(FLogic.ModuleKestro().PrepareAutoVerifyMessage());
        if (ui->LblAutoVerifyMessage->text() != Text) ui->LblAutoVerifyMessage->setText(Text);
    }
    // Hidden equal to Shown means the panel's visibility is wrong; it is touched only then, so a
    // cyclic call with no change does nothing.
    if (ui->PnlAutoVerify->isHidden() == Shown) ui->PnlAutoVerify->setHidden(!Shown);
}

// ---------------------------------------------------------------------------------------------
// IBaseView

void TPageMap::PrepareControls(QObject*) {}

void TPageMap::UpdateControlColors() {}

void TPageMap::UpdateControlSize(QWidget*) {}

// Redraws with Force because the chart descriptions contain translated words.
void TPageMap::RetranslateUI() {
    FillRpmMapItems();
    SetChartTexts();
    FLogic.ForceBindingEvents(PageName());
    RefreshMaps(true);
}

void TPageMap::SetChartTexts() {
    FBasePoints[mfPetrol]->setName(TrQ("PETROL"));
    FBasePoints[mfGas]->setName(TrQ("GAS"));
    FBaseMeans[mfPetrol]->setName(TrQ("PETROL mean"));
    FBaseMeans[mfGas]->setName(TrQ("GAS mean"));
    for (QValueAxis* X : {FBaseX, FRpmX}) X->setTitleText(TrQ("Vacuum [bar]"));
    for (QValueAxis* Y : {FBaseY, FRpmY}) Y->setTitleText(TrQ("Petrol inj. time [ms]"));
    FBaseView->setAccessibleName(TrQ("PETROL and GAS maps"));
    FRpmView->setAccessibleName(TrQ("RPM map"));
}

// Starts from the current poll set and always drops every RPM map option. When active, it adds the
// real variables, both base maps and only the shown RPM map. When inactive, it also drops both
// base maps and the adaptation corrections.
void TPageMap::ApplyThreadOptions() {
    TDeviceLink& M = FLogic.Device();
    TThreadOptions Options = M.Polled();
    for (int Map = 0; Map < RpmMapCount; ++Map) {
        Options.Exclude(static_cast<TTimerThreadOption>(optMapPetrol2000 + Map));
        Options.Exclude(static_cast<TTimerThreadOption>(optMapGas2000 + Map));
    }
    if (FActive) {
        // The base maps by the module's own scheme (rotating from release F); of the RPM maps
        // only the one shown, so that a tick stays short.
        const int Map = ShownRpmMap();
        Options.Include(optRealVariables).Include(optMapPetrol).Include(optMapGas);
        Options.Include(static_cast<TTimerThreadOption>(optMapPetrol2000 + Map));
        Options.Include(static_cast<TTimerThreadOption>(optMapGas2000 + Map));
    } else {
        Options.Exclude(optMapPetrol).Exclude(optMapGas).Exclude(optMapAdaptCorrs);
    }
    M.Poll(Options);
}

void TPageMap::SetThreadOptions(bool PageActive) {
    FActive = PageActive;
    ApplyThreadOptions();
    if (PageActive && ui->ChSoundsForRpm->isChecked())
        FSoundTimer.start();
    else
        FSoundTimer.stop();
}

// Binding events first, then the maps, then the verification panel.
void TPageMap::UpdateCyclicValues() {
    FLogic.ProcessBindingEvents(PageName());
    RefreshMaps(false);
    ShowAutoVerify();
}

// Runs on the device thread too (a queued write): the module only, no widgets.
TPendingSettingsWrite TPageMap::SettingsWrite() {
    // The map sections from ShownSections are not among the sections written.
    return {&FLogic.ModuleKestro(), TSectionNames{snAppCalibrMap, snAppCorrRpm, snAppCorrPcol}};
}

// With Perform false, every button is reported as available.
bool TPageMap::SettingsAction(TSettingsButton Button, bool Perform) {
    if (!Perform) return true;
    TModuleKestro& K = FLogic.ModuleKestro();
    switch (Button) {
        case sbRead: return FLogic.Commands().Run([&] {
            // Each later read is written as call && Ok, so it runs even after an earlier one
            // failed, and Ok ends up false if any failed.
            bool Ok = K.ReadCalibrationParams(TSectionNames{snAppCalibrMap});
            Ok = K.ReadCorrectionBlock(ctRpm) && Ok;
            Ok = K.ReadCorrectionBlock(ctPcol) && Ok;
            {
                // The whole maps, not only what came since the last read.
                TAtomicSectionGuard Guard;
                K.UIState().Var(kv::LocalLastPetrolMapPointIdx).SetIntValue(0);
                K.UIState().Var(kv::LocalLastGasMapPointIdx).SetIntValue(0);
            }
            Ok = K.ReadMapPetrol() && Ok;
            Ok = K.GetMapGas() && Ok;
            Ok = K.ReadRpmMapPetrol() && Ok;
            Ok = K.GetRpmMapGas() && Ok;
            return K.ReadAdaptCorrsB1() && Ok;
        });
        // Writes the same sections that SettingsWrite names.
        case sbWrite: return FLogic.WriteNow(SettingsWrite());
        case sbStandard:
            FLogic.SetStandardSettings(TSectionNames{snAppCalibrMap, snAppCorrRpm, snAppCorrPcol});
            return true;
    }
    // A button not handled above reports failure.
    return false;
}

// A forced refresh redraws every chart and the counts even when the data match the cache.
void TPageMap::UpdateGUIToHardware() { RefreshMaps(true); }

// Only the active page copies its sections from the device state into the UI state before
// refreshing.
void TPageMap::UpdateUI(bool PageActive) {
    if (!PageActive) return;
    FLogic.CopySectionsFromDevState(ShownSections(), {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    RefreshMaps(false);
}

}  // namespace kestro
