/*
 * Builds the readings page and keeps it in step with the user-interface state. The constructor
 * makes the per-cylinder injection rows, the reading tiles, the level LEDs and the RPM header, and
 * binds each one read-only to a state variable through FLogic, so each change reaches a callback
 * that rewrites a label, bar or colour. Every widget whose font should grow is listed under a font
 * role, and ApplyFontScale resizes those lists whenever the page is resized. The view hooks drive
 * the refreshes: UpdateUI copies the readings section, UpdateCyclicValues handles queued binding
 * events on each tick, and UpdateGUIToHardware enables tiles by controller release.
 */
#include "ui/readings/page_readings.h"
#include "ui/readings/system_state.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/common.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/common/translation.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/readings_tables.h"
#include "core/model/block_codec.h"
#include "ui_page_readings.h"
#include "core/gasecu/kestro_vars.h"
#include "widgets/level_bar.h"
#include "widgets/live_value.h"

namespace kestro {

namespace {

// The variables keep colours as 0xBBGGRR.
QColor FromColorRef(TColor C) { return QColor(int(C & 0xFF), int(C >> 8 & 0xFF), int(C >> 16 & 0xFF)); }
// The inverse of FromColorRef. For example, red 0x40, green 0x80 and blue 0xFF pack to 0xFF8040,
// and unpacking that gives the same three channels back.
TColor ToColorRef(const QColor& C) { return TColor(C.red()) | TColor(C.green()) << 8 | TColor(C.blue()) << 16; }

// Digits on a dark display read best from a distance; yellow is their colour when no rule
// gives one.
const QColor DisplayBackground(24, 28, 34);
// The default colour for a tile's figure when the variable's colour rule returns the standard
// colour it was given.
const QColor DisplayValue(255, 255, 0);
const QColor DisplayCaption(190, 198, 208);
const QColor HeaderValue(0, 0x15, 0x6E);
const QColor PetrolBar(220, 50, 40);
const QColor GasBar(40, 170, 70);
const QColor LedOn(60, 220, 80);
const QColor LedOff(70, 76, 84);
// The stretch each visible cylinder row gets. The single spare row below the rows gets 1, so with
// four visible rows the bars take about 32/33 of any extra height.
constexpr int RowStretch = 8;

// One tile of a group table. Caption overrides the variable's own description, and ShowUnit adds a
// unit label under the figure.
struct TTileDef {
    TVarName Variable;
    const char* Caption = nullptr;  // when the variable has no description of its own
    bool ShowUnit = false;
};

// The label text and its colours for one controller state.
struct TStateLook {
    const char* Text;
    QColor Back;
    QColor Fore;
};

// What the controller does now, as the driver would call it.
TStateLook StateLook(const char* Text) {
    // The texts are marked with N_ for translation but compared untranslated. Any text not in this
    // table falls back to the grey UNKNOWN look.
    static const TStateLook Looks[] = {
        {N_("OFF"), QColor(96, 100, 106), Qt::white},
        {N_("IGNITION"), QColor(40, 96, 200), Qt::white},
        {N_("MALFUNCTION"), QColor(205, 30, 30), Qt::white},
        {N_("PETROL"), QColor(230, 120, 0), Qt::white},
        {N_("WAIT"), QColor(245, 205, 0), Qt::black},
        {N_("GAS"), QColor(30, 160, 60), Qt::white},
    };
    // A linear search is enough for six entries, and it is run once per state update.
    for (const TStateLook& L : Looks)
        if (std::string_view(L.Text) == Text) return L;
    // Returns the look for text outside the table, such as "UNKNOWN" itself.
    return {N_("UNKNOWN"), QColor(96, 100, 106), Qt::white};
}

// Both roles are set, so labels and widgets that paint with Text rather than WindowText take the
// colour too.
void SetTextColor(QWidget* W, const QColor& Color) {
    QPalette P = W->palette();
    P.setColor(QPalette::WindowText, Color);
    P.setColor(QPalette::Text, Color);
    W->setPalette(P);
}

// Without auto-fill the palette's Window colour would not be painted behind the widget.
void SetBackground(QWidget* W, const QColor& Color) {
    QPalette P = W->palette();
    P.setColor(QPalette::Window, Color);
    W->setPalette(P);
    W->setAutoFillBackground(true);
}

// Labels whose text is a value keep it through a change of language.
void NoTranslate(QObject* O) { O->setProperty("noTranslate", true); }

// Variable descriptions and hints carry padding for narrower columns; it is cut off here.
QString Trimmed(const std::string& S) { return QString::fromStdString(S).trimmed(); }

// A bar repeats a figure shown beside it; its hint names it for a screen reader.
void SetHint(QWidget* W, const TVariable& V) {
    // The tooltip is only set when it changes, so repeated binding events do not reset it.
    const QString Hint = Trimmed(V.VarHint());
    if (W->toolTip() != Hint) W->setToolTip(Hint);
}

// The LEDs are only colours: their group says how many are lit.
void DescribeLevel(QWidget* Group, const std::array<QPointer<QFrame>, 5>& Leds) {
    // Only LEDs that exist and are not hidden count toward Shown. For example, with the fifth LED
    // hidden and two lit, this gives "2 of 4 lit".
    int Lit = 0, Shown = 0;
    for (const auto& Led : Leds) {
        if (!Led || Led->isHidden()) continue;
        ++Shown;
        if (Led->palette().color(QPalette::Window) == LedOn) ++Lit;
    }
    Group->setAccessibleDescription(TrQ("%1 of %2 lit").arg(Lit).arg(Shown));
}

}  // namespace

// The order matters. Widgets and font roles are registered before the event filter and the first
// ApplyFontScale, and ForceBindingEvents comes last so that every binding already exists when the
// current values are pushed.
TPageReadings2::TPageReadings2(TLogic& Logic, QWidget* Parent)
    : TBasePage(Parent), ui(std::make_unique<Ui::TabReadings>()), FLogic(Logic) {
    ui->setupUi(this);
    FContents = ui->PnlPage;
    for (QLabel* L : {ui->LblRealRPM, ui->LblUnitRealRPM}) NoTranslate(L);
    BuildInjectionRows();
    BuildTiles();
    BindHeader();
    BindSystemState();
    ui->PnlPage->installEventFilter(this);
    ApplyFontScale();
    // Show what the state holds now, not only what changes later.
    FLogic.ForceBindingEvents(PageName());
}

// Releases every binding made for controls under the page contents, as long as that widget still
// exists.
TPageReadings2::~TPageReadings2() {
    if (FContents) FLogic.UnbindControls(FContents);
}

// Every lookup on this page goes through RequireVariable on the user-interface state.
TVariable& TPageReadings2::Var(std::string_view Name) const { return FLogic.UIState().RequireVariable(Name); }

QLabel* TPageReadings2::SystemStateLabel() const { return ui->LblSystemState; }

// ---------------------------------------------------------------------------------------------
// Building

void TPageReadings2::BuildInjectionRows() {
    // Cylinder C goes in grid row C. Each row holds petrol in columns 0 to 2 and gas in columns 3
    // to 5, each as description, bar and value.
    QGridLayout* L = ui->LayInjection;
    // Holds one widget list per cylinder. ShowCylinderRows and ApplyFontScale both walk these
    // lists.
    FCylinderRows.assign(KestroMaxCylinders, {});
    for (int C = 1; C <= KestroMaxCylinders; ++C) {
        auto& Row = FCylinderRows[static_cast<std::size_t>(C - 1)];
        int Column = 0;
        for (bool Petrol : {true, false}) {
            // Chooses the petrol or gas name maker first, then applies it to the cylinder number.
            TVariable& V = Var((Petrol ? kv::RealTimePetrol : kv::RealTimeLPG)(C));
            const QString Name = QString::fromStdString(V.Name());
            auto* Desc = new QLabel(ui->FrmInjection);
            Desc->setObjectName("LblDesc" + Name);
            Desc->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            NoTranslate(Desc);
            // The same label is bound twice: once for its caption from the description and once
            // for its hint.
            FLogic.Bind(V, Desc, PageName(), {}, {boReadOnly, boVarDesc}, "Caption");
            FLogic.Bind(V, Desc, PageName(), {}, {boReadOnly, boVarHint}, "Hint");
            auto* Bar = new TLevelBar(ui->FrmInjection);
            Bar->setObjectName("Pb" + Name);
            // The bar counts in steps of 1/InjectionBarSteps ms, up to InjectionBarMaxMs.
            Bar->setRange(0, InjectionBarMaxMs * InjectionBarSteps);
            Bar->setTextVisible(false);
            Bar->setMinimumWidth(40);
            Bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            Bar->SetLook(TLevelBar::Plain(Petrol ? PetrolBar : GasBar));
            BindInjectionBar(Bar, V);
            auto* Value = new QLabel(ui->FrmInjection);
            Value->setObjectName("Lbl" + Name);
            Value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Wide enough for a figure like "00.00" plus 4 pixels of slack, so the column does not
            // jump as digits change.
            Value->setMinimumWidth(Value->fontMetrics().horizontalAdvance("00.00") + 4);
            NoTranslate(Value);
            BindValueLabel(Value, V, HeaderValue);
            Desc->setBuddy(Value);
            L->addWidget(Desc, C, Column);
            L->addWidget(Bar, C, Column + 1);
            L->addWidget(Value, C, Column + 2);
            Column += 3;
            AddFont(Desc, frRowLabel);
            AddFont(Value, frRowLabel);
            // Each cylinder ends with six entries: description, bar and value for petrol, then the
            // same for gas.
            Row.insert(Row.end(), {Desc, Bar, Value});
        }
    }
    // Fewer cylinders make taller bars rather than an empty panel; what the bars cannot take
    // goes below them.
    for (int C = 1; C <= KestroMaxCylinders; ++C) L->setRowStretch(C, RowStretch);
    // Takes the height that the stretched bar rows leave over.
    L->setRowStretch(KestroMaxCylinders + 1, 1);
    AddFont(ui->LblPetrolHeader, frDesc);
    AddFont(ui->LblGasHeader, frDesc);
    // Group titles grow with the figures; the tiles set their own fonts.
    for (QWidget* G : {static_cast<QWidget*>(ui->GbPressure), static_cast<QWidget*>(ui->GbTemperature),
                       static_cast<QWidget*>(ui->GbLoad), static_cast<QWidget*>(ui->GbOthers),
                       static_cast<QWidget*>(ui->GbCorrections), static_cast<QWidget*>(ui->GbGasLevel)})
        AddFont(G, frDesc);
    // The rows follow the engine's cylinder count.
    FLogic.BindReadOnly(Var(kv::ConfigCylindersCount), ui->FrmInjection, PageName(), [this](const TVariableChange& C) {
        // Every change of the configured count re-runs the row visibility and stretch logic.
        ShowCylinderRows(C.Variable->IntValue());
    });
}

void TPageReadings2::ShowCylinderRows(int Count) {
    // No count yet (or a nonsense one): every row rather than none.
    if (Count < 1 || Count > KestroMaxCylinders) Count = KestroMaxCylinders;
    // Remembers how many rows were last shown.
    FVisibleCylinders = Count;
    for (int C = 0; C < KestroMaxCylinders; ++C) {
        // Row index C is cylinder C+1, which sits in grid row C+1. With Count 3, rows 0 to 2 are
        // shown and the rest hidden.
        for (const auto& W : FCylinderRows[static_cast<std::size_t>(C)])
            if (W) W->setVisible(C < Count);
        // A hidden row keeps no share of the height.
        ui->LayInjection->setRowStretch(C + 1, C < Count ? RowStretch : 0);
    }
}

// Makes one dark tile holding a caption above a figure, registers it in FTiles for release-based
// enabling, and returns the frame. BuildTiles then finds the caption by its object name.
QFrame* TPageReadings2::AddTile(QGridLayout* Layout, int Row, int Column, TVarName VarName) {
    // Found by the caller's table; the table only names what the state has.
    TVariable& V = Var(VarName);
    // The object names built from this are what BuildTiles later searches for with findChild.
    const QString Name = QString::fromUtf8(VarName.Name);
    QWidget* Parent = Layout->parentWidget();
    auto* Frame = new QFrame(Parent);
    Frame->setObjectName("Pnl" + Name);
    Frame->setFrameShape(QFrame::NoFrame);
    SetBackground(Frame, DisplayBackground);
    auto* Box = new QVBoxLayout(Frame);
    Box->setContentsMargins(4, 1, 4, 2);
    Box->setSpacing(0);
    auto* Desc = new QLabel(Frame);
    Desc->setObjectName("LblDesc" + Name);
    Desc->setAlignment(Qt::AlignCenter);
    NoTranslate(Desc);
    SetTextColor(Desc, DisplayCaption);
    auto* Value = new QLabel(Frame);
    Value->setObjectName("Lbl" + Name);
    Value->setAlignment(Qt::AlignCenter);
    NoTranslate(Value);
    Desc->setBuddy(Value);
    Box->addWidget(Desc);
    Box->addWidget(Value, 1);
    Layout->addWidget(Frame, Row, Column);
    // UpdateGUIToHardware walks these entries, so every tile must be recorded here.
    FTiles.push_back({Frame, Value, &V});
    AddFont(Desc, frDesc);
    AddFont(Value, frValue);
    BindValueLabel(Value, V, DisplayValue);
    FLogic.Bind(V, Frame, PageName(), {}, {boReadOnly, boVarHint}, "Hint");
    return Frame;
}

void TPageReadings2::BuildTiles() {
    // One group box's layout and its tiles, which are placed left to right in row 0.
    struct TGroup {
        QGridLayout* Layout;
        std::vector<TTileDef> Tiles;
    };
    const TGroup Groups[] = {
        {ui->LayAverages, {{kv::RealAvgTb, nullptr, true}, {kv::RealAvgTg, nullptr, true}}},
        {ui->LayPressure, {{kv::RealPsys}, {kv::RealPcol}, {kv::RealPred}}},
        {ui->LayTemperature, {{kv::RealTred}, {kv::RealTgas}, {kv::RealTempPCB}}},
        {ui->LayLoad, {{kv::RealLoadTb}, {kv::RealLoadTg}, {kv::RealEngineLoad}}},
        // The tank-level input also serves a lambda probe; its format carries the volts.
        {ui->LayOthers, {{kv::RealSupplyVoltage, nullptr, true}, {kv::RealTankLevel, N_("Tank level"), false}}},
        {ui->LayCorrections,
         {{kv::RealActualPsysCorrVal},
          {kv::RealActualTgasCorrVal},
          {kv::RealActualTredCorrVal},
          {kv::RealActualRpmCorrVal},
          {kv::RealActualPcolCorrVal},
          {kv::RealActualMapAdaptCorrVal}}},
    };
    for (const TGroup& G : Groups) {
        int Column = 0;
        for (const TTileDef& T : G.Tiles) {
            QFrame* Frame = AddTile(G.Layout, 0, Column++, T.Variable);
            // The caption label was named "LblDesc" plus the variable name inside AddTile.
            auto* Desc = Frame->findChild<QLabel*>("LblDesc" + QString::fromUtf8(T.Variable.Name));
            // The tile just added by AddTile, so this is the variable for T.
            TVariable& V = *FTiles.back().Variable;
            // Captured by value into the callback. The callback translates it each time, so a
            // language change that re-fires bindings also re-translates fixed captions.
            const char* Caption = T.Caption;
            // The description, without the padding the narrow readings column needs.
            FLogic.BindReadOnly(V, Desc, PageName(), [Caption](const TVariableChange& C) {
                auto* L = qobject_cast<QLabel*>(C.Control);
                if (!L) return;
                const QString Text = Caption ? TrQ(Caption) : Trimmed(C.Variable->VarDesc());
                if (L->text() != Text) L->setText(Text);
            });
            if (T.ShowUnit) {
                auto* Unit = new QLabel(Frame);
                Unit->setObjectName("LblUnit" + QString::fromUtf8(T.Variable.Name));
                Unit->setAlignment(Qt::AlignRight | Qt::AlignBottom);
                NoTranslate(Unit);
                SetTextColor(Unit, DisplayCaption);
                Frame->layout()->addWidget(Unit);
                FLogic.Bind(V, Unit, PageName(), {}, {boReadOnly, boVarUnit}, "Caption");
                AddFont(Unit, frUnit);
            }
            // An averages figure is listed under frValue and also under frBig. In ApplyFontScale,
            // whichever of those roles comes later in its loop sets the final font.
            if (G.Layout == ui->LayAverages) AddFont(FTiles.back().Value, frBig);
        }
    }
    // The driver panel's level LEDs, lowest first.
    for (int N = 0; N < int(FLevelLeds.size()); ++N) {
        // N counts from 0, so the first LED bound is the lowest level.
        const TVarName VarName = kv::RealPanelLedLevel(N);
        auto* Led = new QFrame(ui->GbGasLevel);
        Led->setObjectName("Led" + QString::fromUtf8(VarName.Name));
        Led->setFrameShape(QFrame::Box);
        Led->setMinimumSize(10, 14);
        SetBackground(Led, LedOff);
        ui->LayGasLevel->addWidget(Led);
        FLevelLeds[static_cast<std::size_t>(N)] = Led;
        // Until a controller tells its release, the four LEDs every panel has.
        if (N == 4) Led->hide();
        FLogic.BindReadOnly(Var(VarName), Led, PageName(), [this](const TVariableChange& C) {
            // A nonzero reading lights the LED. The group's description is then recounted, so a
            // screen reader hears the new total.
            if (auto* W = qobject_cast<QWidget*>(C.Control)) SetBackground(W, C.Variable->IntValue() ? LedOn : LedOff);
            DescribeLevel(ui->GbGasLevel, FLevelLeds);
        });
    }
    // Gives a description before any binding event arrives.
    DescribeLevel(ui->GbGasLevel, FLevelLeds);
}

void TPageReadings2::BindValueLabel(QLabel* Label, TVariable& Variable, const QColor& Standard) {
    // Called before binding, so the label paints its own background before its text colour is ever
    // set.
    PaintOwnBackground(*Label);
    // The standard colour is passed into GetColor in the variables' 0xBBGGRR form. What comes back
    // is converted again with FromColorRef.
    const TColor StdRef = ToColorRef(Standard);
    FLogic.BindReadOnly(Variable, Label, PageName(), [StdRef](const TVariableChange& C) {
        auto* L = qobject_cast<QLabel*>(C.Control);
        // The guard covers the case where the bound control is not a QLabel.
        if (!L) return;
        const QString Text = QString::fromStdString(C.Variable->Formatted());
        if (L->text() != Text) L->setText(Text);
        const QColor Color = FromColorRef(C.Variable->GetColor(StdRef));
        if (L->palette().color(QPalette::WindowText) != Color) SetTextColor(L, Color);
    });
}

// The reading in ms becomes steps: Value × InjectionBarSteps, rounded. For example, 2.5 ms gives
// 2.5 × InjectionBarSteps. Negative readings show as an empty bar, and readings past the range
// show as a full bar.
void TPageReadings2::BindInjectionBar(QProgressBar* Bar, TVariable& Variable) {
    FLogic.BindReadOnly(Variable, Bar, PageName(), [](const TVariableChange& C) {
        auto* B = qobject_cast<QProgressBar*>(C.Control);
        if (!B) return;
        const double Steps = std::round(C.Variable->DoubleValue() * InjectionBarSteps);
        SetProgressValue(*B, static_cast<int>(std::clamp(Steps, 0.0, double(B->maximum()))));
        SetHint(B, *C.Variable);
    });
}

void TPageReadings2::BindHeader() {
    // The header shares one RPM variable between the figure, its unit, the frame hint and the bar.
    TVariable& Rpm = Var(kv::RealRPM);
    BindValueLabel(ui->LblRealRPM, Rpm, HeaderValue);
    FLogic.Bind(Rpm, ui->LblUnitRealRPM, PageName(), {}, {boReadOnly, boVarUnit}, "Caption");
    FLogic.Bind(Rpm, ui->FrmRpm, PageName(), {}, {boReadOnly, boVarHint}, "Hint");
    ui->PbRealRPM->setRange(0, RpmBarMax);
    FLogic.BindReadOnly(Rpm, ui->PbRealRPM, PageName(), [](const TVariableChange& C) {
        auto* B = qobject_cast<QProgressBar*>(C.Control);
        if (!B) return;
        // Clamps RPM to 0 … RpmBarMax before it is shown on the bar.
        SetProgressValue(*B, std::clamp(C.Variable->IntValue(), 0, B->maximum()));
        SetHint(B, *C.Variable);
    });
    AddFont(ui->LblRealRPM, frHuge);
    AddFont(ui->LblUnitRealRPM, frUnit);
    // The state label is scaled with the RPM figure; its text and colours come from
    // UpdateSystemState.
    AddFont(ui->LblSystemState, frHuge);
}

// ---------------------------------------------------------------------------------------------
// System state

void TPageReadings2::BindSystemState() {
    // Any of these changes what the state label says.
    for (TVarName Name : {kv::RealSystemState, kv::OptionAutoVerifyEnabled, kv::IdlePointIsReady, kv::RealPanelOutputs,
                          kv::RealMalfunction})
        FLogic.BindReadOnly(Var(Name), ui->LblSystemState, PageName(), [this](const TVariableChange&) {
            // The callback ignores which variable changed and recomputes the whole state label
            // from all five.
            UpdateSystemState();
        });
    // Fills the label before any binding event arrives.
    UpdateSystemState();
}

void TPageReadings2::UpdateSystemState() {
    // Connection and compatibility are not variables, which is why the cyclic tick also calls this
    // method.
    const bool Compatible = FLogic.Device().Connected() && FLogic.ModuleKestro().GetModuleCompatible();
    int State = 0;
    const char* Text = "OFF";
    {
        // All the variables that choose the state are read inside this guard's scope. The label is
        // changed only after the scope ends.
        TAtomicSectionGuard Guard;
        State = Var(kv::RealSystemState).IntValue();
        // SystemStateShown's result indexes this table, which has seven entries, the last being
        // "UNKNOWN".
        static const char* const Texts[] = {"OFF", "IGNITION", "MALFUNCTION", "PETROL", "WAIT", "GAS", "UNKNOWN"};
        Text = Texts[SystemStateShown(Compatible, Var(kv::RealMalfunction).IntValue() != 0, State,
                                      Var(kv::OptionAutoVerifyEnabled).IntValue() != 0,
                                      Var(kv::IdlePointIsReady).IntValue(), Var(kv::RealPanelOutputs).IntValue())];
    }
    // Holds the untranslated state text.
    FStateText = Text;
    const TStateLook Look = StateLook(Text);
    // For an unknown state the raw number is appended. For example, state 9 shows as the
    // translated "UNKNOWN", then " : 9".
    const QString Shown = std::string_view(Text) == "UNKNOWN"
                              ? QString::asprintf("%s : %d", TrQ(Text).toUtf8().constData(), State)
                              : TrQ(Text);
    QLabel* L = ui->LblSystemState;
    if (L->text() != Shown) L->setText(Shown);
    // Both colours change together, but only when the background differs, so a repeated state does
    // not re-set the palette.
    if (L->palette().color(QPalette::Window) != Look.Back) {
        SetBackground(L, Look.Back);
        SetTextColor(L, Look.Fore);
    }
}

// ---------------------------------------------------------------------------------------------
// Sizes

void TPageReadings2::AddFont(QWidget* Widget, TFontRole Role) { FFontWidgets[Role].push_back(Widget); }

// Watches the contents panel, not the page, so the scale follows the area the figures actually
// fill.
bool TPageReadings2::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == ui->PnlPage && Event->type() == QEvent::Resize) ApplyFontScale();
    return TBasePage::eventFilter(Watched, Event);
}

void TPageReadings2::ApplyFontScale() {
    // Designed at 800 x 450; the figures grow with the page up to full screen.
    const QSize S = ui->PnlPage->size();
    // For example, a 1600×900 panel gives min(2.0, 2.0) = 2.0, and a 400×300 panel gives min(0.5,
    // 0.67), which is raised to 0.85.
    const double Scale = std::clamp(std::min(S.width() / 800.0, S.height() / 450.0), 0.85, 2.6);
    // Skips changes under 0.02, so small resizes do not rebuild every font.
    if (std::abs(Scale - FFontScale) < 0.02) return;
    FFontScale = Scale;
    // Base point sizes and boldness, indexed by TFontRole value, at a scale of 1.
    static constexpr double Points[frCount] = {9, 17, 8, 20, 28, 13};
    static constexpr bool Bold[frCount] = {false, true, false, true, true, true};
    for (int R = 0; R < frCount; ++R) {
        for (const auto& W : FFontWidgets[R]) {
            if (!W) continue;
            QFont F = W->font();
            F.setPointSizeF(Points[R] * Scale);
            F.setBold(Bold[R]);
            W->setFont(F);
        }
    }
    // Bar heights and LED sizes scale with the same factor as the fonts.
    ui->PbRealRPM->setMaximumHeight(static_cast<int>(14 * Scale));
    for (const auto& Row : FCylinderRows)
        for (const auto& W : Row)
            if (auto* Bar = qobject_cast<QProgressBar*>(W.data())) Bar->setMaximumHeight(static_cast<int>(24 * Scale));
    for (const auto& Led : FLevelLeds)
        if (Led) Led->setMinimumSize(static_cast<int>(10 * Scale), static_cast<int>(14 * Scale));
}

// ---------------------------------------------------------------------------------------------
// IBaseView

void TPageReadings2::PrepareControls(QObject*) {}

// Colours here come from bindings and state looks, not from the settings.
void TPageReadings2::UpdateControlColors() {}

void TPageReadings2::UpdateControlSize(QWidget*) {
    // Clearing the remembered scale forces the next pass to apply, because any real scale is at
    // least 0.85 away from 0.
    FFontScale = 0;
    ApplyFontScale();
}

// The state label is translated here, and the bindings are re-fired so that captions and fixed
// tile texts go through TrQ again.
void TPageReadings2::RetranslateUI() {
    UpdateSystemState();
    FLogic.ForceBindingEvents(PageName());
}

// The device polls for this page only while it is active.
void TPageReadings2::SetThreadOptions(bool PageActive) {
    FLogic.Device().PollForPage(PageActive);
}

// Binding events that have queued since the last tick are applied here.
void TPageReadings2::UpdateCyclicValues() {
    FLogic.ProcessBindingEvents(PageName());
    // The connection's state is no variable: check it on every tick.
    UpdateSystemState();
}

// This page has no settings buttons to handle.
bool TPageReadings2::SettingsAction(TSettingsButton, bool) { return false; }

void TPageReadings2::UpdateGUIToHardware() {
    TModuleKestro& K = FLogic.ModuleKestro();
    const std::string Release = K.Release();
    // When offline, incompatible or without a known release, every tile is enabled.
    const bool Unrestricted = FLogic.Device().OffLine() || !K.GetModuleCompatible() || Release.empty();
    for (const TTile& T : FTiles) {
        if (!T.Frame || !T.Variable) continue;
        const std::string& Needs = T.Variable->MinimumVersion();
        // Otherwise a tile is enabled only if the release knows its variable's minimum version,
        // and a disabled tile carries that version in its text.
        const bool Enable = Unrestricted || ReleaseKnows(Release, Needs);
        Common().EnableControls(T.Frame, Enable, true,
                                TrQ("Available from version:") + " 4.0" + QString::fromStdString(Needs));
    }
    // The fifth level LED came with release I.
    if (FLevelLeds[4]) FLevelLeds[4]->setVisible(!Unrestricted && ReleaseKnows(Release, "I"));
    // Recounted because the number of shown LEDs may have just changed.
    DescribeLevel(ui->GbGasLevel, FLevelLeds);
}

void TPageReadings2::UpdateUI(bool PageActive) {
    // An inactive page copies nothing.
    if (!PageActive) return;
    FLogic.CopySectionsFromDevState(TSectionNames{snAppReadings},
                                    {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    // The cylinder count is a setting: no readings copy refreshes it.
    FLogic.ForceBindingEvent(ui->FrmInjection);
    UpdateSystemState();
}

}  // namespace kestro
