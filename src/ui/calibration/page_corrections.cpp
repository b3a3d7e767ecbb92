/*
 * Shows and edits the controller's correction data on one page. The data covers the gas and
 * reducer temperature tables (each as a grid and a chart), the corrections map for two banks, and
 * the MOSA adaptation grid. Every view is redrawn from the UI state on each tick, with setters
 * that touch only changed item properties and with grid signals blocked, so a redraw is never
 * taken for an edit. Table edits go straight to the variables. Map edits go through
 * TMapCorrsEditor, which marks the edited banks so a write sends only those. The connected release
 * gates the map (B) and the reducer table (C).
 */
#include "ui/calibration/page_corrections.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/common.h"
#include "app/custom.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/common/format.h"
#include "core/gasecu/kestro_module.h"
#include "core/model/block_codec.h"
#include "ui_page_corrections.h"
#include "core/gasecu/kestro_vars.h"
#include "widgets/string_grid.h"

namespace kestro {

namespace {

// Two overloads let owned strings and views both become QString; the view form uses its size, not
// a terminator.
QString Q(const std::string& S) { return QString::fromStdString(S); }
QString Q(std::string_view S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }

// The map came with release B, the reducer temperature table with C.
constexpr const char* MapCorrsRelease = "B";
constexpr const char* TredRelease = "C";
// Map types run from 1 to this count; the type combo holds type T at index T-1.
constexpr int MapCorrsTypeCount = 6;

// For example, release C gives a hint ending in "4.0C".
QString FromVersionHint(const char* Release) { return TrQ("Available from version:") + " 4.0" + Release; }

// Sets an item's text only when it differs: the grids are refreshed on every tick.
void SetItemText(QTableWidgetItem* Item, const QString& Text) {
    if (Item && Item->text() != Text) Item->setText(Text);
}
void SetItemBackground(QTableWidgetItem* Item, const QColor& Color) {
    if (Item && Item->background().color() != Color) Item->setBackground(Color);
}
// Bold and underline together mark the cell the engine is working in; the font is replaced only
// when boldness changes.
void SetItemBold(QTableWidgetItem* Item, bool Bold) {
    if (!Item || Item->font().bold() == Bold) return;
    QFont F = Item->font();
    F.setBold(Bold);
    F.setUnderline(Bold);
    Item->setFont(F);
}
void SetItemToolTip(QTableWidgetItem* Item, const QString& Text) {
    if (Item && Item->toolTip() != Text) Item->setToolTip(Text);
}
// The header item is created on first use; later calls change its text only when it differs.
void SetHeader(QTableWidget* Grid, Qt::Orientation O, int Index, const QString& Text) {
    QTableWidgetItem* Item = O == Qt::Horizontal ? Grid->horizontalHeaderItem(Index) : Grid->verticalHeaderItem(Index);
    if (!Item) {
        Item = new QTableWidgetItem(Text);
        if (O == Qt::Horizontal)
            Grid->setHorizontalHeaderItem(Index, Item);
        else
            Grid->setVerticalHeaderItem(Index, Item);
    }
    SetItemText(Item, Text);
}

// Positive corrections (more gas) redden, negative ones turn blue, twice as strong as the percentage.
QColor CorrectionShade(int Percent) {
    // Zero stays white, and the sign picks which channels drop. For example, an intensity of 40
    // gives (255, 215, 215) for a positive value and (215, 215, 255) for a negative one.
    const int I = CorrectionShadeIntensity(Percent);
    if (Percent > 0) return QColor(255, 255 - I, 255 - I);
    if (Percent < 0) return QColor(255 - I, 255 - I, 255);
    return QColor(Qt::white);
}

// Grid 0 is the gas table; any other index means the reducer table.
TCorrectionTable TableOfGrid(int Index) { return Index == 0 ? ctTgas : ctTred; }
// -1 for any other table. ShowCorrectionTable then skips the chart, so PrepareChart, which indexes
// FCurves with this, is given only the two known tables.
int CurveIndex(TCorrectionTable Table) { return Table == ctTgas ? 0 : Table == ctTred ? 1 : -1; }

}  // namespace

// The sections UpdateUI copies from the device state while the page is active, including the
// readings and the bank 1 adaptation values the MOSA grid shows.
TSectionNames TPageCorrections::ShownSections() {
    return TSectionNames{snAppCalibrCorrsMap,   snAppCorrTgas,         snAppCorrTred,     snAppMapCorrsRanges,
                         snAppMapCorrsValuesB1, snAppMapCorrsValuesB2, snAppAdaptCorrsB1, snAppReadings};
}

TPageCorrections::TPageCorrections(TLogic& Logic, QWidget* Parent)
    : TBasePage(Parent), ui(std::make_unique<Ui::TabCorrections>()), FLogic(Logic) {
    ui->setupUi(this);
    FContents = ui->PnlPage;
    TVariableList& List = FLogic.ModuleKestro().UIState();
    // Both banks read the module's UI state. The editor changes them and records which bank was
    // edited.
    FBank1 = std::make_unique<TMapCorrsBank>(List, 1);
    FBank2 = std::make_unique<TMapCorrsBank>(List, 2);
    FEditor = std::make_unique<TMapCorrsEditor>(*FBank1, *FBank2);
    PrepareTableGrid(ui->GrdCorrTgas);
    PrepareTableGrid(ui->GrdCorrTred);
    PrepareMapGrid();
    PrepareMosaGrid();
    PrepareChart(ctTgas, ui->PnlCorrTgasChart);
    PrepareChart(ctTred, ui->PnlCorrTredChart);
    FillTypeItems();
    BindOptions();
    ConnectCommands();
    ShowAll();
    // Bindings are pushed once, so the option boxes show the stored values before the first tick.
    FLogic.ForceBindingEvents(PageName());
}

TPageCorrections::~TPageCorrections() {
    if (FContents) FLogic.UnbindControls(FContents);
}

TVariable& TPageCorrections::Var(std::string_view Name) const { return FLogic.UIState().RequireVariable(Name); }

// ---------------------------------------------------------------------------------------------
// Building

void TPageCorrections::PrepareTableGrid(QTableWidget* Grid) {
    // Kept from the translator; FillTypeItems sets its texts in the current language.
    Grid->setProperty("noTranslate", true);
    Grid->horizontalHeader()->hide();
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    Grid->horizontalHeader()->setMinimumSectionSize(24);
    Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height of the font plus padding, which the fixed grid height below relies
    // on.
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 8);
    Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any key press starts an edit, so a number can be typed straight over a cell.
    Grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    // Row 0 holds the ranges and row 1 the corrections, one column per correction point.
    for (int R = 0; R < 2; ++R)
        for (int C = 0; C < CorrectionPointCount; ++C) {
            auto* Item = new QTableWidgetItem;
            Item->setTextAlignment(Qt::AlignCenter);
            // The ranges follow the presets and the standard; only the corrections are typed.
            if (R == 0) Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            Grid->setItem(R, C, Item);
        }
    // The height fits exactly the two rows plus the frame, so no scroll bar is needed.
    Grid->setFixedHeight(Grid->verticalHeader()->defaultSectionSize() * 2 + 2 * Grid->frameWidth() + 2);
}

// The table as a curve: the grid holds the same numbers as text.
void TPageCorrections::PrepareChart(TCorrectionTable Table, QWidget* Place) {
    // The chart owns its series and axes. The curve keeps pointers to them so ShowCorrectionTable
    // can update points and ranges later.
    TCurve& C = FCurves[static_cast<std::size_t>(CurveIndex(Table))];
    auto* Chart = new QChart;
    Chart->legend()->hide();
    Chart->setMargins(QMargins(2, 2, 2, 2));
    Chart->setBackgroundRoundness(0);
    C.Series = new QLineSeries(Chart);
    C.Series->setPointsVisible(true);
    Chart->addSeries(C.Series);
    C.X = new QValueAxis(Chart);
    C.Y = new QValueAxis(Chart);
    C.X->setLabelFormat("%d");
    C.Y->setLabelFormat("%d");
    Chart->addAxis(C.X, Qt::AlignBottom);
    Chart->addAxis(C.Y, Qt::AlignLeft);
    C.Series->attachAxis(C.X);
    C.Series->attachAxis(C.Y);
    auto* View = new QChartView(Chart, Place);
    View->setObjectName(Place->objectName() + "View");
    View->setRenderHint(QPainter::Antialiasing);
    View->setMinimumHeight(120);
    // Place must already have a layout for the view to be added.
    Place->layout()->addWidget(View);
}

void TPageCorrections::PrepareMapGrid() {
    QTableWidget* G = ui->GrdMapCorrs;
    G->setProperty("noTranslate", true);
    G->setSelectionMode(QAbstractItemView::ContiguousSelection);
    G->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                       QAbstractItemView::AnyKeyPressed);
    G->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    G->horizontalHeader()->setMinimumSectionSize(28);
    G->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    G->verticalHeader()->setMinimumSectionSize(16);
    G->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    G->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    G->setMinimumSize(12 * 30, 12 * 18);
    // Rows are indexed by X and columns by Y, as ShowMapCorrs and the editor's row and column
    // arguments expect.
    for (int X = 0; X < MapCorrsSize; ++X)
        for (int Y = 0; Y < MapCorrsSize; ++Y) {
            auto* Item = new QTableWidgetItem;
            Item->setTextAlignment(Qt::AlignCenter);
            Item->setForeground(QColor(Qt::black));
            G->setItem(X, Y, Item);
        }
    // The filter catches Ctrl+Up and Ctrl+Down for stepped changes with smoothing.
    G->installEventFilter(this);
}

void TPageCorrections::PrepareMosaGrid() {
    QTableWidget* G = ui->GrdMosa;
    G->setProperty("noTranslate", true);
    // Read-only; its values change only through the two MOSA clear commands and reads from the
    // controller.
    G->setEditTriggers(QAbstractItemView::NoEditTriggers);
    G->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    G->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    G->verticalHeader()->setDefaultSectionSize(G->fontMetrics().height() + 10);
    G->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    G->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int R = 0; R < AdaptSize; ++R)
        for (int C = 0; C < AdaptSize; ++C) {
            auto* Item = new QTableWidgetItem;
            Item->setTextAlignment(Qt::AlignCenter);
            Item->setForeground(QColor(Qt::black));
            G->setItem(R, C, Item);
        }
    // The height holds the header and all AdaptSize rows, so nothing scrolls.
    G->setFixedHeight(G->horizontalHeader()->sizeHint().height() + G->verticalHeader()->defaultSectionSize() * AdaptSize +
                      2 * G->frameWidth() + 2);
}

// Builds every text the page makes in the current language. It runs again on a language change,
// keeping the combo's index with its signals blocked.
void TPageCorrections::FillTypeItems() {
    QComboBox* Cb = ui->CbMapCorrsType;
    const QSignalBlocker Blocker(Cb);
    const int Index = Cb->currentIndex();
    Cb->clear();
    // The item at index i holds type i+1.
    for (int T = 1; T <= MapCorrsTypeCount; ++T) Cb->addItem(TrQ(Q(MapCorrsTypeText(T))));
    Cb->setCurrentIndex(Index);
    Cb->setProperty("noTranslate", true);
    Cb->setToolTip(TrQ("What the rows and the columns of the map stand for"));
    // Texts made here in the current language.
    for (QTableWidget* G : {ui->GrdCorrTgas, ui->GrdCorrTred}) {
        // Both grids get the tooltip and the correction header on row 1. The reducer grid's
        // tooltip is then cleared, so only the gas grid keeps it.
        G->setToolTip(TrQ("Tgas corrections [-50% ; +50%]"));
        SetHeader(G, Qt::Vertical, 1, TrQ("Correction [%]"));
    }
    ui->GrdCorrTred->setToolTip(QString());
    ui->GrdMapCorrs->setAccessibleName(TrQ("Corrections map"));
    ui->GrdMosa->setAccessibleName(TrQ("MOSA - Map On-board System Adaptation"));
    ui->GrdCorrTgas->setAccessibleName(TrQ("Gas temperature correction"));
    ui->GrdCorrTred->setAccessibleName(TrQ("Reducer temperature correction"));
    // MOSA row titles are translated; column titles are not.
    for (int R = 0; R < AdaptSize; ++R) SetHeader(ui->GrdMosa, Qt::Vertical, R, TrQ(Q(MosaRowTitle(R))));
    for (int C = 0; C < AdaptSize; ++C) SetHeader(ui->GrdMosa, Qt::Horizontal, C, Q(MosaColumnTitle(C)));
}

void TPageCorrections::BindOptions() {
    const std::pair<QCheckBox*, TVarName> Rows[] = {
        {ui->ChOptionTgasCorrActive, kv::OptionTgasCorrActive},
        {ui->ChOptionTredCorrActive, kv::OptionTredCorrActive},
        {ui->ChOptionCorrsMapActive, kv::OptionCorrsMapActive},
    };
    // Each box writes 1 or 0 to its variable on click and follows the variable on binding events;
    // any nonzero value shows as checked.
    for (const auto& [Box, Name] : Rows) {
        // Copied into locals so both lambdas capture the pointers by value.
        TVariable* V = &Var(Name);
        QCheckBox* B = Box;
        FLogic.BindReadWrite(
            *V, B, PageName(), "OnClick",
            [V, B](const TVariableChange&) {
                TAtomicSectionGuard Guard;
                V->SetIntValue(B->isChecked() ? 1 : 0);
            },
            [V, B](const TVariableChange&) { B->setChecked(V->IntValue() != 0); });
    }
}

void TPageCorrections::ConnectCommands() {
    const struct {
        QPushButton* Button;
        TCorrectionTable Table;
        TCorrectionPreset Preset;
    } Presets[] = {
        {ui->BtnCorrTgasLow, ctTgas, cpLow},     {ui->BtnCorrTgasMedium, ctTgas, cpMedium},
        {ui->BtnCorrTgasHigh, ctTgas, cpHigh},   {ui->BtnCorrTredLow, ctTred, cpLow},
        {ui->BtnCorrTredMedium, ctTred, cpMedium}, {ui->BtnCorrTredHigh, ctTred, cpHigh},
    };
    for (const auto& P : Presets) {
        // Copied so each lambda holds its own table and preset.
        const TCorrectionTable T = P.Table;
        const TCorrectionPreset Preset = P.Preset;
        connect(P.Button, &QPushButton::clicked, this, [this, T, Preset] { ApplyPreset(T, Preset); });
    }
    // Row 0 cells cannot be edited, and CorrectionItemChanged also ignores them, so only
    // corrections reach the variables.
    connect(ui->GrdCorrTgas, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* Item) { CorrectionItemChanged(TableOfGrid(0), Item); });
    connect(ui->GrdCorrTred, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* Item) { CorrectionItemChanged(TableOfGrid(1), Item); });
    connect(ui->GrdMapCorrs, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* Item) { MapItemChanged(Item); });

    const std::pair<QPushButton*, int> Steps[] = {
        {ui->BtnMapCorrsInc1, 1}, {ui->BtnMapCorrsDec1, -1}, {ui->BtnMapCorrsInc5, 5}, {ui->BtnMapCorrsDec5, -5}};
    for (const auto& [Button, Delta] : Steps) {
        const int D = Delta;
        connect(Button, &QPushButton::clicked, this, [this, D] { MapCorrsAdd(D); });
    }
    connect(ui->BtnMosaClearCorrections, &QPushButton::clicked, this, [this] { MosaClearCorrections(); });
    connect(ui->BtnMosaClearAdaptMaps, &QPushButton::clicked, this, [this] { MosaClearAdaptMaps(); });
    connect(ui->BtnMapCorrsReset, &QPushButton::clicked, this, [this] { MapCorrsReset(); });
    // The relative view and the bank choice only change what is shown, so both just redraw.
    connect(ui->ChMapCorrsRelative, &QCheckBox::toggled, this, [this] { ShowMapCorrs(); });
    connect(ui->RbMapCorrsBank1, &QRadioButton::toggled, this, [this] { ShowMapCorrs(); });
    // activated fires only on a user choice, not on the setCurrentIndex in ShowMapCorrs. The index
    // is turned back into type index+1.
    connect(ui->CbMapCorrsType, &QComboBox::activated, this, [this](int Index) { ChooseType(Index + 1); });
}

// ---------------------------------------------------------------------------------------------
// Showing

QTableWidget* TPageCorrections::TableGrid(TCorrectionTable Table) const {
    switch (Table) {
        case ctTgas: return ui->GrdCorrTgas;
        case ctTred: return ui->GrdCorrTred;
        default: return nullptr;
    }
}

void TPageCorrections::ShowCorrectionTable(TCorrectionTable Table) {
    QTableWidget* G = TableGrid(Table);
    if (!G) return;
    // Signals are blocked so the refresh is not taken for an edit, and all variables are read
    // under one atomic section.
    const QSignalBlocker Blocker(G);
    TAtomicSectionGuard Guard;
    QString Unit;
    for (int P = 0; P < CorrectionPointCount; ++P) {
        TVariable& Range = Var(kv::CorrectionRange(Table)(P));
        TVariable& Value = Var(kv::CorrectionValue(Table)(P));
        // The unit is taken from the first range variable and used for every column and the
        // header.
        if (Unit.isEmpty()) Unit = Q(Range.VarUnit());
        // The last column holds what lies above the last range.
        SetItemText(G->item(0, P), P < CorrectionRangeCount ? Q(Range.Formatted()) : QStringLiteral(">"));
        SetItemText(G->item(1, P), Q(Value.Formatted()));
        // Only the correction row is shaded; the range row keeps its default look.
        const QColor Shade = CorrectionShade(Value.IntValue());
        SetItemBackground(G->item(1, P), Shade);
        SetItemToolTip(G->item(1, P), QString("%1 %2: %3 %")
                                          .arg(P < CorrectionRangeCount ? Q(Range.Formatted()) : QStringLiteral(">"))
                                          .arg(Unit)
                                          .arg(Q(Value.Formatted())));
    }
    SetHeader(G, Qt::Vertical, 0, TrQ("Range") + " [" + Unit + "]");

    const int Curve = CurveIndex(Table);
    if (Curve < 0) return;
    TCurve& C = FCurves[static_cast<std::size_t>(Curve)];
    QList<QPointF> Points;
    // Step starts at 1 and becomes the last increasing gap between ranges. The Y limit starts at
    // 20 and widens to the largest absolute value plus 5.
    double Step = 1;
    int Extreme = 20;
    for (int P = 0; P < CorrectionPointCount; ++P) {
        double X;
        if (P < CorrectionRangeCount) {
            X = Var(kv::CorrectionRange(Table)(P)).DoubleValue();
            // For example, ranges 10, 20 and 30 give a step of 10, so a last point after them is
            // drawn at 40.
            if (P > 0 && X > Points.back().x()) Step = X - Points.back().x();
        } else {
            // Above the last range: one step further.
            X = Points.back().x() + Step;
        }
        const int V = Var(kv::CorrectionValue(Table)(P)).IntValue();
        // For example, a correction of -32 makes the Y axis run from -37 to 37.
        Extreme = std::max(Extreme, std::abs(V) + 5);
        Points.append(QPointF(X, V));
    }
    // The series is replaced only when a point changed, so an unchanged chart is not redrawn on
    // every tick.
    if (C.Series->points() != Points) C.Series->replace(Points);
    // The X range is at least 1 wide, even when all ranges are equal.
    C.X->setRange(Points.front().x(), std::max(Points.back().x(), Points.front().x() + 1));
    C.X->setTitleText(Unit);
    C.Y->setRange(-Extreme, Extreme);
    C.Y->setTitleText(QStringLiteral("%"));
}

int TPageCorrections::ShownBank() const { return ui->RbMapCorrsBank2->isChecked() ? 2 : 1; }

void TPageCorrections::ShowBank(int Bank) {
    (Bank == 2 ? ui->RbMapCorrsBank2 : ui->RbMapCorrsBank1)->setChecked(true);
    ShowMapCorrs();
}

void TPageCorrections::ShowMapCorrs() {
    QTableWidget* G = ui->GrdMapCorrs;
    // Values and ranges come from the chosen bank, while the type and the live cell always come
    // from bank 1.
    const TMapCorrsBank& Bank = ShownBank() == 2 ? *FBank2 : *FBank1;
    const bool Relative = ui->ChMapCorrsRelative->isChecked();
    const QSignalBlocker Blocker(G);
    TAtomicSectionGuard Guard;
    // Bank 2 follows bank 1's type and ranges: the controller keeps one set for both.
    const int Type = FBank1->CorrsType().IntValue();
    // The cell the engine currently works in, if any, shows bold.
    const auto Current = MapCorrsCurrentCell(*FBank1, Type, FLogic.ModuleKestro().UIState());
    for (int I = 0; I < MapCorrsSize; ++I) {
        SetHeader(G, Qt::Vertical, I, Q(Bank.LocalRangeX(I).Formatted()));
        SetHeader(G, Qt::Horizontal, I, Q(Bank.LocalRangeY(I).Formatted()));
    }
    const QString RowUnit = Q(Bank.LocalRangeX(0).VarUnit()), ColUnit = Q(Bank.LocalRangeY(0).VarUnit());
    for (int X = 0; X < MapCorrsSize; ++X)
        for (int Y = 0; Y < MapCorrsSize; ++Y) {
            QTableWidgetItem* Item = G->item(X, Y);
            const int V = Bank.Value(X, Y).IntValue();
            // Text follows the relative check box, and the background follows the value.
            SetItemText(Item, Q(MapCorrsCellText(V, Relative)));
            SetItemBackground(Item, StringGridCorrectionColor(V));
            SetItemBold(Item, Current && Current->X == X && Current->Y == Y);
            SetItemToolTip(Item, QString("%1, %2: %3 %").arg(Q(Bank.LocalRangeX(X).Formatted()), Q(Bank.LocalRangeY(Y).Formatted())).arg(V));
        }
    {
        const QSignalBlocker TypeBlocker(ui->CbMapCorrsType);
        // A type outside 1 to MapCorrsTypeCount leaves the combo with no selection.
        const int Index = Type >= 1 && Type <= MapCorrsTypeCount ? Type - 1 : -1;
        if (ui->CbMapCorrsType->currentIndex() != Index) ui->CbMapCorrsType->setCurrentIndex(Index);
    }
    // A caption shows only when the type names one, followed by the unit of the first range.
    const QString Rows = TrQ(Q(MapCorrsRowsCaption(Type))), Cols = TrQ(Q(MapCorrsColumnsCaption(Type)));
    const QString RowsText = Rows.isEmpty() ? QString() : Rows + " [" + RowUnit + "]";
    const QString ColsText = Cols.isEmpty() ? QString() : Cols + " [" + ColUnit + "]";
    if (ui->LblMapCorrsRows->text() != RowsText) ui->LblMapCorrsRows->setText(RowsText);
    if (ui->LblMapCorrsColumns->text() != ColsText) ui->LblMapCorrsColumns->setText(ColsText);
}

void TPageCorrections::ShowMosa() {
    QTableWidget* G = ui->GrdMosa;
    TVariableList& List = FLogic.ModuleKestro().UIState();
    TAtomicSectionGuard Guard;
    const TVariable* AvgTb = List.VariableByName(kv::RealAvgTb);
    const TVariable* Rpm = List.VariableByName(kv::RealRPM);
    // The live cell comes from RealAvgTb and RealRPM. A missing reading gives -1, so no cell is
    // bold.
    const int LiveRow = AvgTb ? MosaLoadClass(AvgTb->DoubleValue()) : -1;
    const int LiveCol = Rpm ? MosaRpmClass(Rpm->DoubleValue()) : -1;
    for (int R = 0; R < AdaptSize; ++R)
        for (int C = 0; C < AdaptSize; ++C) {
            QTableWidgetItem* Item = G->item(R, C);
            const TMosaCell Cell = MosaCell(List, R, C);
            // The number is bank 1's adaptation value, while the colour and hint come from
            // MosaCell.
            SetItemText(Item, QString::number(Var(AdaptName(atAdaptCorrsB1, R, C)).IntValue()));
            SetItemBackground(Item, TCustom::FromColorRef(Cell.Color));
            SetItemToolTip(Item, Q(Cell.Hint));
            SetItemBold(Item, R == LiveRow && C == LiveCol);
        }
}

void TPageCorrections::ShowAll() {
    ShowCorrectionTable(ctTgas);
    ShowCorrectionTable(ctTred);
    ShowMapCorrs();
    ShowMosa();
}

// ---------------------------------------------------------------------------------------------
// Edits

void TPageCorrections::CorrectionItemChanged(TCorrectionTable Table, QTableWidgetItem* Item) {
    // Only row 1 holds corrections, and the column picks the point.
    if (!Item || Item->row() != 1) return;
    TVariable& Value = Var(kv::CorrectionValue(Table)(Item->column()));
    // A refused text beeps. Either way the table is redrawn from the stored values.
    if (!SetCorrectionValueFromText(Value, Item->text().toStdString())) Beep();
    // A clamped or refused text shows what is stored.
    ShowCorrectionTable(Table);
}

void TPageCorrections::MapItemChanged(QTableWidgetItem* Item) {
    if (!Item) return;
    // Typing needs standard authorization. The map is redrawn in every case, so a refused or
    // unauthorized edit disappears from the grid.
    if (!FLogic.AuthorizedStandardAction()) {
        Beep();
    } else if (!FEditor->SetFromText(ShownBank(), Item->row(), Item->column(), Item->text().toStdString(),
                                     ui->ChMapCorrsRelative->isChecked())) {
        Beep();
    }
    ShowMapCorrs();
}

TMapCorrsSelection TPageCorrections::Selection() const {
    QTableWidget* G = ui->GrdMapCorrs;
    const QList<QTableWidgetSelectionRange> Ranges = G->selectedRanges();
    // ContiguousSelection yields at most one rectangle, and only the first is used.
    if (!Ranges.isEmpty()) {
        // Contiguous selection: one rectangle.
        const QTableWidgetSelectionRange& R = Ranges.first();
        return TMapCorrsSelection(R.topRow(), R.leftColumn(), R.bottomRow(), R.rightColumn());
    }
    if (G->currentRow() >= 0 && G->currentColumn() >= 0)
        return TMapCorrsSelection::Cell(G->currentRow(), G->currentColumn());
    // With neither a selection nor a current cell, the editor gets an all -1 selection.
    return TMapCorrsSelection(-1, -1, -1, -1);
}

bool TPageCorrections::MapCorrsAdd(int Delta) {
    // The buttons need full authorization, while the Ctrl+arrow keys below need only standard
    // authorization.
    if (!FLogic.AuthorizedAction()) {
        Beep();
        return false;
    }
    const bool Changed = FEditor->Add(ShownBank(), Selection(), Delta);
    ShowMapCorrs();
    return Changed;
}

bool TPageCorrections::MapCorrsKeyAdd(int Delta) {
    if (!FLogic.AuthorizedStandardAction()) {
        Beep();
        return false;
    }
    // Unlike the buttons, key steps honour the smoothing check box.
    const bool Changed = FEditor->Add(ShownBank(), Selection(), Delta, ui->ChMapCorrsSmoothing->isChecked());
    ShowMapCorrs();
    return Changed;
}

bool TPageCorrections::MapCorrsReset() {
    if (!FLogic.AuthorizedAction()) {
        Beep();
        return false;
    }
    const bool Changed = FEditor->Reset(ShownBank());
    ShowMapCorrs();
    return Changed;
}

bool TPageCorrections::ApplyPreset(TCorrectionTable Table, TCorrectionPreset Preset) {
    if (!FLogic.AuthorizedAction()) {
        Beep();
        return false;
    }
    // Only the table that got the preset is redrawn.
    const bool Ok = ApplyCorrectionPreset(FLogic.ModuleKestro().UIState(), Table, Preset);
    ShowCorrectionTable(Table);
    return Ok;
}

bool TPageCorrections::ChooseType(int Type) {
    TModuleKestro& K = FLogic.ModuleKestro();
    bool Turbo;
    {
        TAtomicSectionGuard Guard;
        Turbo = Var(kv::OptionEngineTurbo).IntValue() != 0;
    }
    // The turbo option, release and off-line state let ChooseMapCorrsType change the type, refuse
    // it, or leave it.
    const TMapCorrsTypeChoice Choice =
        ChooseMapCorrsType(*FBank1, *FBank2, Type, K.Release(), Turbo, FLogic.Device().OffLine());
    if (Choice == mctRefused) Common().WarningMessage(Q(MapCorrsTypeRefusedText(Type)));
    if (Choice == mctChanged) FLogic.ForceBindingEvents(PageName());
    // A refused choice shows the stored type again.
    ShowMapCorrs();
    return Choice == mctChanged;
}

bool TPageCorrections::eventFilter(QObject* Watched, QEvent* Event) {
    // Only Ctrl+Up (add 1) and Ctrl+Down (subtract 1) are consumed; every other key reaches the
    // grid.
    if (Watched == ui->GrdMapCorrs && Event->type() == QEvent::KeyPress) {
        const auto* Key = static_cast<QKeyEvent*>(Event);
        if (Key->modifiers().testFlag(Qt::ControlModifier) && (Key->key() == Qt::Key_Up || Key->key() == Qt::Key_Down)) {
            MapCorrsKeyAdd(Key->key() == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return TBasePage::eventFilter(Watched, Event);
}

bool TPageCorrections::MosaClearCorrections() {
    // Nothing is sent unless the user confirms.
    if (!Common().WarrantyYesNoQuestion(TrQ("Clear corrections in MOSA table?"))) return false;
    return MosaClear({doACT_APP_clearMapAdaptationB1, doACT_APP_clearAllGasRpmMaps});
}

bool TPageCorrections::MosaClearAdaptMaps() {
    const QString Question = TrQ("Clear MOSA adaptation maps (ranges: Rpm 2000 - Rpm 6000)") + "\n\n" +
                             TrQ("These maps are source for MOSA corrections, YOU HAVE TO DRIVE CAR LONGER to collect "
                                 "such maps.") +
                             "\n\n" + TrQ("Are you sure you want to clear adaptation maps?");
    if (!Common().WarrantyYesNoQuestion(Question)) return false;
    return MosaClear({doACT_APP_clearAllPetrolRpmMaps, doACT_APP_clearAllGasRpmMaps});
}

// Runs all clear actions as one device command, with the page's timers stopped until the command
// ends and before the MOSA grid is redrawn.
bool TPageCorrections::MosaClear(std::initializer_list<int> Actions) {
    TModuleKestro& K = FLogic.ModuleKestro();
    bool Ok;
    {
        TTimersStopped Stopped(FLogic, this);
        Ok = FLogic.Commands().Run([&] {
            bool Cleared = true;
            // DoAction is called before the &&, so every action runs even after an earlier one
            // failed.
            for (int Action : Actions) Cleared = K.DoAction(Action) && Cleared;
            // The controller needs a moment before it answers for the cleared tables.
            TDeviceCommands::Pause(std::chrono::milliseconds(300));
            // Show what the controller holds now rather than the cleared values' old numbers.
            if (Cleared) {
                // The tables are read back only when every action succeeded.
                K.ReadAdaptCorrsB1();
                K.ReadRpmMapPetrol();
            }
            return Cleared;
        });
    }
    ShowMosa();
    return Ok;
}

bool TPageCorrections::SelectSheet(TCorrectionTable Table) {
    QWidget* Sheet = Table == ctTgas ? ui->TsCorrTgas : Table == ctTred ? ui->TsCorrTred : nullptr;
    if (!Sheet) return false;
    ui->PcCorrections->setCurrentWidget(Sheet);
    return true;
}

void TPageCorrections::SelectMapCorrsSheet() { ui->PcCorrections->setCurrentWidget(ui->TsMapCorrs); }

// ---------------------------------------------------------------------------------------------
// IBaseView

void TPageCorrections::PrepareControls(QObject*) {}

void TPageCorrections::UpdateControlColors() {}

void TPageCorrections::UpdateControlSize(QWidget*) {}

void TPageCorrections::RetranslateUI() {
    FillTypeItems();
    ShowAll();
    FLogic.ForceBindingEvents(PageName());
}

void TPageCorrections::SetThreadOptions(bool PageActive) {
    // The settings are read with the page; while it shows, the readings mark the engine's cells.
    if (PageActive) FLogic.Device().Poll(LiveReadingsOptions());
}

void TPageCorrections::UpdateCyclicValues() {
    // Pending binding events are taken first, so the redraw sees the bound values.
    FLogic.ProcessBindingEvents(PageName());
    ShowAll();
}

// Runs on the device thread too (a queued write): the module and the state only, no widgets.
// The page's settings to the controller; runs as a device job, on the device side only.
TPendingSettingsWrite TPageCorrections::SettingsWrite() {
    const std::string Release = FLogic.ModuleKestro().Release();
    // The base sections always go. The map ranges and the edited banks go only from release B, and
    // the reducer table only from release C.
    TSectionNames S{snAppCalibrCorrsMap, snAppCorrTgas};
    if (ReleaseKnows(Release, MapCorrsRelease)) {
        S.Include(snAppMapCorrsRanges);
        // A bank goes whole, so only the edited ones; the write holds their marks from now on.
        TAtomicSectionGuard Guard;
        if (FEditor->Changed(1)) S.Include(snAppMapCorrsValuesB1);
        if (FEditor->Changed(2)) S.Include(snAppMapCorrsValuesB2);
        // The marks are cleared as soon as the write is built; sbWrite sets them again if the
        // write fails.
        FEditor->ClearChanged();
    }
    if (ReleaseKnows(Release, TredRelease)) S.Include(snAppCorrTred);
    return {&FLogic.ModuleKestro(), S};
}

bool TPageCorrections::SettingsAction(TSettingsButton Button, bool Perform) {
    if (!Perform) return true;
    TModuleKestro& K = FLogic.ModuleKestro();
    const std::string Release = K.Release();
    const bool Map = ReleaseKnows(Release, MapCorrsRelease);
    const bool Tred = ReleaseKnows(Release, TredRelease);
    switch (Button) {
        case sbRead: {
            bool B1 = false, B2 = false;
            // Each read runs even after an earlier one failed. The two bank results are kept to
            // learn which bank arrived.
            const bool Ok = FLogic.Commands().Run([&K, &B1, &B2, Map, Tred] {
                bool Ok = K.ReadSections(TSectionNames{snAppCalibrCorrsMap});
                Ok = K.ReadCorrectionBlock(CORRECTION_BLOCK_Tgas) && Ok;
                if (Map) {
                    Ok = K.ReadMapCorrsRanges() && Ok;
                    B1 = K.ReadMapCorrsValues(1);
                    B2 = K.ReadMapCorrsValues(2);
                    Ok = B1 && B2 && Ok;
                }
                if (Tred) Ok = K.ReadCorrectionBlock(CORRECTION_BLOCK_Tred) && Ok;
                return Ok;
            });
            if (Map) {
                // A bank that did not arrive still holds the edits.
                TAtomicSectionGuard Guard;
                // For example, if both banks were edited and only bank 1 arrived, bank 1's mark is
                // cleared because it now holds the controller's values, while bank 2 stays marked.
                const bool Keep1 = !B1 && FEditor->Changed(1), Keep2 = !B2 && FEditor->Changed(2);
                FEditor->ClearChanged();
                if (Keep1) FEditor->MarkChanged(1);
                if (Keep2) FEditor->MarkChanged(2);
            }
            FLogic.ForceBindingEvents(PageName());
            return Ok;
        }
        case sbWrite: {
            // An edit made during the write marks its bank again.
            const TPendingSettingsWrite W = SettingsWrite();
            const bool Ok = FLogic.WriteNow(W);
            if (!Ok) {
                TAtomicSectionGuard Guard;
                // A failed write marks again the banks it carried, so the next write sends them.
                if (W.Sections.Has(snAppMapCorrsValuesB1)) FEditor->MarkChanged(1);
                if (W.Sections.Has(snAppMapCorrsValuesB2)) FEditor->MarkChanged(2);
            }
            return Ok;
        }
        case sbStandard: {
            FLogic.SetStandardSettings(TSectionNames{snAppCalibrCorrsMap, snAppCorrTgas, snAppCorrTred,
                                                     snAppMapCorrsRanges, snAppMapCorrsValuesB1,
                                                     snAppMapCorrsValuesB2});
            // Here, not in the module's standard: a settings file's load starts from the module's
            // standard and must keep the ranges it brings.
            ApplyStandardMapCorrsRanges(TMapCorrsBank(FLogic.ModuleKestro().UIState(), 1),
                                        TMapCorrsBank(FLogic.ModuleKestro().UIState(), 2),
                                        FLogic.ModuleKestro().Release());
            {
                TAtomicSectionGuard Guard;
                // Both banks are marked so the next write sends the standard values.
                FEditor->MarkChanged(1);
                FEditor->MarkChanged(2);
            }
            FLogic.ForceBindingEvents(PageName());
            return true;
        }
    }
    return false;
}

void TPageCorrections::UpdateGUIToHardware() {
    TModuleKestro& K = FLogic.ModuleKestro();
    const std::string Release = K.Release();
    // Everything is enabled off-line, with an incompatible module or with an unknown release;
    // otherwise each panel needs its release.
    const bool Unrestricted = FLogic.Device().OffLine() || !K.GetModuleCompatible() || Release.empty();
    auto Gate = [&](QWidget* W, const char* Needs) {
        Common().EnableControls(W, Unrestricted || ReleaseKnows(Release, Needs), true, FromVersionHint(Needs));
    };
    Gate(ui->PnlMapCorrs, MapCorrsRelease);
    Gate(ui->PnlCorrTred, TredRelease);
    ShowAll();
}

void TPageCorrections::UpdateUI(bool PageActive) {
    if (!PageActive) return;
    // The page's sections are copied from the device state before the bindings and grids refresh,
    // and only while the page is active.
    FLogic.CopySectionsFromDevState(ShownSections(), {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    FLogic.ProcessBindingEvents(PageName());
    ShowAll();
}

}  // namespace kestro
