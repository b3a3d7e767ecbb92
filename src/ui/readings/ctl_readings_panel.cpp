/*
 * Builds and drives the readings column of the main window: a grid of feature buttons at the top,
 * a scrolling stack of captioned reading groups, and a state area with the system state, two
 * warning buttons, a slot for the driver-panel switch and a device status label. Widgets are made
 * once from variables looked up by name in the logic's UI state. Each widget is tied to its
 * variable by a read-only binding whose callback rewrites its text, colour or bar level when the
 * variable changes. Actions and hooks handed in from outside, usually from the controller, are
 * only triggered or asked. Status, system state and warning glyphs are recomputed by
 * ShowStatusLabel, UpdateSystemState and the timed CheckErrorsWarning. Fonts and heights are
 * designed for the design width and scaled by the column's width ratio, while texts are kept
 * untranslated in properties and retranslated here on each language change.
 */
#include "ui/readings/ctl_readings_panel.h"
#include "ui/readings/system_state.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/base_page.h"
#include "app/custom.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/common/translation.h"
#include "core/gasecu/kestro_module.h"
#include "core/link/port_list.h"
#include "core/model/variable.h"
#include "core/gasecu/kestro_vars.h"
#include "core/vexa/vexa_vars.h"
#include "core/obd/obd_module.h"
#include "core/obd/obd_vars.h"
#include "widgets/driver_panel_switch.h"
#include "widgets/level_bar.h"
#include "widgets/live_value.h"

namespace kestro {

namespace {

// Default text colour of labels, packed the way ColorFromRef unpacks it; value labels fall back to
// it whenever their variable gives no colour.
constexpr std::uint32_t TextColorRef = 0x6E1500;
// No colour rule gave a colour: GetColor hands back what it was given.
constexpr TColor NoColor = 0xFFFFFFFFu;

// The Gas ECU's rows and caption bars, the OBD ones and the Vexa ones.
constexpr std::uint32_t KestroRows = 0x27C9CD, KestroCaption = 0xE4AE88;
// Each pair is one row background and one caption-bar background. PrepareStandardReadingsPanel
// tells the Gas ECU groups apart by comparing a definition's Rows with KestroRows, and
// AddReadingsPanel finds the OBD groups by OBDRows, so the row values must stay distinct.
constexpr std::uint32_t OBDRows = 0xBFFFFF, OBDCaption = 0x3E9EFF;
constexpr std::uint32_t VexaRows = 0xC0C0C0, VexaCaption = 0x89B6A4;

// Design sizes of the column (pixels and points at a width of 220).
constexpr int RowHeight = 20;
// Base point sizes at the design width. RescaleFonts and ResizeStatusPanel multiply them by
// WidthRatio, so a font size set elsewhere on these widgets is overwritten at the next rescale.
constexpr int DescPoints = 10, ValuePoints = 13, UnitPoints = 9, SepPoints = 9, InjLabelPoints = 9, BarPoints = 8,
              StatePoints = 12, StatusPoints = 9, FeaturePoints = 7;

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& S) { return QString::fromStdString(S); }

// With a family, that family is preferred and DejaVu Sans and Sans follow as fallbacks; without
// one the widget keeps its current family. Sizes below 1 point are raised to 1, so a very small
// ratio still gives a valid font.
void SetPoints(QWidget* W, double Points, bool Bold, const char* Family = nullptr) {
    if (!W) return;
    QFont F = W->font();
    if (Family) F.setFamilies({QString::fromLatin1(Family), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans")});
    F.setPointSizeF(std::max(1.0, Points));
    F.setBold(Bold);
    W->setFont(F);
}

// All three text roles are set, so the same colour holds whether the widget paints as a label, as
// editable text or as a button.
void SetTextColor(QWidget* W, const QColor& C) {
    QPalette P = W->palette();
    P.setColor(QPalette::WindowText, C);
    P.setColor(QPalette::Text, C);
    P.setColor(QPalette::ButtonText, C);
    W->setPalette(P);
}

// A solid background, or none (transparent) for an invalid colour.
void SetBackground(QWidget* W, const QColor& C) {
    QPalette P = W->palette();
    if (C.isValid()) {
        P.setColor(QPalette::Window, C);
        W->setPalette(P);
        W->setAutoFillBackground(true);
    } else {
        // With auto-fill off the parent shows through; the earlier Window colour stays in the
        // palette but is no longer painted.
        W->setAutoFillBackground(false);
    }
}

// The variable's colour; invalid when no colour rule gives one.
QColor VariableColor(TVariable& V) {
    const TColor C = V.GetColor(NoColor);
    return C == NoColor ? QColor() : ColorFromRef(C);
}

// Strips leading and trailing whitespace after the UTF-8 conversion.
QString Trimmed(const std::string& S) { return Q(S).trimmed(); }

}  // namespace

// The texts of these windows are built in code and retranslated by their owners, from the
// untranslated texts they keep; the program's translator leaves them alone.
void KeepOwnTexts(QObject* Root) {
    // Only the root and the descendants that exist at the time of the call are marked. Widgets
    // added later carry no mark, which is why the panel calls this again after it adds features,
    // readings or a new switch.
    Root->setProperty("noTranslate", true);
    for (QObject* O : Root->findChildren<QObject*>()) O->setProperty("noTranslate", true);
}

namespace {

// Qt answers the caption (without accelerators and a trailing ellipsis) as a tool tip that was
// never set.
bool HasOwnToolTip(const QAction& A) {
    // Example: the caption "&Update device..." becomes "Update device"; a tool tip equal to that
    // counts as Qt's own, and any other non-empty tip counts as set on purpose.
    QString Caption = A.text();
    Caption.remove('&');
    if (Caption.endsWith(QStringLiteral("..."))) Caption.chop(3);
    return !A.toolTip().isEmpty() && A.toolTip() != Caption.trimmed();
}

}  // namespace

// The low byte is red, the next green, the next blue, and the top byte is ignored. Example:
// 0x123456 gives red 0x56, green 0x34, blue 0x12.
QColor ColorFromRef(std::uint32_t Ref) { return QColor(Ref & 0xFF, (Ref >> 8) & 0xFF, (Ref >> 16) & 0xFF); }
// Inverse of ColorFromRef: alpha is dropped and the top byte is always zero.
std::uint32_t ColorToRef(const QColor& C) {
    return static_cast<std::uint32_t>(C.red()) | static_cast<std::uint32_t>(C.green()) << 8 |
           static_cast<std::uint32_t>(C.blue()) << 16;
}

// Looks each action up by name on the controller. A name the controller rejects by throwing leaves
// that member null; the panel checks every member for null before it triggers, mirrors or takes an
// icon from it.
TReadingsPanelActions TReadingsPanelActions::FromController(const TController& Controller) {
    auto Find = [&Controller](const char* Name) -> QAction* {
        try {
            return Controller.Action(Name);
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    TReadingsPanelActions A;
    A.Connect = Find("ActDeviceConnect");
    A.OffLine = Find("ActDeviceOffLine");
    A.CheckVersionUpdate = Find("ActCheckVersionUpdate");
    A.DeviceUpdate = Find("ActDeviceUpdate");
    A.DeviceBootloader = Find("ActDeviceBootloader");
    A.DeviceReset = Find("ActDeviceReset");
    A.UpdateDevice = Find("ActUpdateDevice");
    A.DeviceUnlock = Find("ActDeviceUnlock");
    A.DiagnosticCodes = Find("ActDiagnosticCodes");
    A.DiagnosticCodesWarning = Find("ActDiagnosticCodesWarning");
    A.OBDTroubleCodes = Find("ActOBDTroubleCodes");
    A.OBDTroubleCodesWarning = Find("ActOBDTroubleCodesWarning");
    A.CalibrationMap = Find("ActCalibrationMap");
    A.CalibrationCorrections = Find("ActCalibrationCorrections");
    A.ConfigStrategies = Find("ActConfigStrategies");
    A.OBDAdaptation = Find("ActOBDAdaptation");
    A.InOutControl = Find("ActInOutControl");
    return A;
}

// Only the connection-dialog hook is filled; every other hook stays empty. The lambda keeps a raw
// pointer to the controller, so the controller must outlive the panel that holds these hooks.
TReadingsPanelHooks TReadingsPanelHooks::FromController(const TController& Controller) {
    TReadingsPanelHooks H;
    const TController* C = &Controller;
    H.ConnectionDialogOpen = [C] { return C->Connection().SearchPortInProgress(); };
    return H;
}

// ---------------------------------------------------------------------------------------------
// TFeatureButtonInfo

TFeatureButtonInfo::TFeatureButtonInfo(QWidget* Panel, QPushButton* Button, TVariable& Variable, const QColor& Color,
                                       QObject* Parent)
    : QObject(Parent), FPanel(Panel), FButton(Button), FVariable(&Variable), FColor(Color) {
    setObjectName(QStringLiteral("FeatureButton_") + Q(Variable.Name()));
    // The button takes its first look at once, before any binding has run.
    ApplyColor();
}

QColor TFeatureButtonInfo::ColorChecked() const { return ColorFromRef(ColorCheckedRef); }
QColor TFeatureButtonInfo::ColorDisabled() const { return ColorFromRef(ColorDisabledRef); }

void TFeatureButtonInfo::SetChecked(bool Value) {
    FChecked = Value;
    ApplyColor();
}

// A missing button counts as disabled, so CurrentColor then gives the disabled colour.
bool TFeatureButtonInfo::Enabled() const { return FButton && FButton->isEnabled(); }

void TFeatureButtonInfo::SetEnabled(bool Value) {
    if (FButton) FButton->setEnabled(Value);
    ApplyColor();
}

// Disabled wins over checked: a checked feature whose button is disabled shows the disabled
// colour.
QColor TFeatureButtonInfo::CurrentColor() const {
    if (!Enabled()) return ColorDisabled();
    return FChecked ? ColorChecked() : FColor;
}

void TFeatureButtonInfo::ApplyColor() {
    if (!FButton) return;
    const QColor C = CurrentColor();
    // The first text shade is used only for a button that is both checked and enabled; every other
    // state uses the second.
    const QColor Text = FChecked && Enabled() ? QColor(0x30, 0x20, 0x00) : QColor(0x3A, 0x44, 0x55);
    // The state comes with every reading; a style sheet set again restyles and repaints.
    const QString Sheet =
        QStringLiteral("QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 %1,stop:1 %2);"
                       "color:%3;border:1px solid %4;border-radius:0px;padding:1px;}"
                       "QPushButton:hover{border:1px solid #3060B0;}")
            .arg(C.lighter(115).name(), C.name(), Text.name(), C.darker(150).name());
    if (FButton->styleSheet() != Sheet) FButton->setStyleSheet(Sheet);
}

// ---------------------------------------------------------------------------------------------
// The driver-panel switch

void BindDriverPanelSwitch(TDriverPanelSwitch& Switch, TLogic& Logic) {
    // Each binding updates one half of the switch's state and passes back the other half as the
    // switch last held it, so the two variables can change independently without losing each
    // other's value. A variable the UI state lacks leaves its half at whatever the switch starts
    // with.
    TGlobalUIState& UI = Logic.UIState();
    TVariable* State = UI.VariableByName(kv::RealSystemState);
    TVariable* Outputs = UI.VariableByName(kv::RealPanelOutputs);
    TDriverPanelSwitch* S = &Switch;
    if (State)
        Logic.BindReadOnly(*State, S, {},
                           [S](const TVariableChange& C) { S->SetState(C.Variable->IntValue(), S->PanelOutputs()); });
    if (Outputs)
        Logic.BindReadOnly(*Outputs, S, {},
                           [S](const TVariableChange& C) { S->SetState(S->SystemState(), C.Variable->IntValue()); });
}

// ---------------------------------------------------------------------------------------------
// TCtlReadingsPanel: creation

struct TCtlReadingsPanel::TPanelDef {
    // Object name of the group panel; ShowReadingsPanel and HidePanelsStandaloneAtStart find
    // panels by it.
    const char* Name;
    // Untranslated caption marked with N_; the group panel translates it and RetranslateUI has it
    // translated again.
    const char* Caption;
    // Decides which builder makes the rows: injection pairs per cylinder, one value in the caption
    // bar, or values in pairs.
    TRowKind Kind;
    // Variable names for the rows; any name the UI state lacks is skipped when the rows are made.
    std::vector<TVarName> Variables;
    // Row colour, which doubles as the key that tells the Gas ECU, OBD and Vexa groups apart.
    std::uint32_t Rows;
    std::uint32_t CaptionBar;
    // Added to the description labels' base minimum width of 60 while this group's rows are made.
    int DescDelta = 0;
};

// From top to bottom the column holds the features grid, the scrolling readings stack, and the
// state area that BuildStateArea adds last.
TCtlReadingsPanel::TCtlReadingsPanel(TLogic& Logic, QWidget* Parent) : QWidget(Parent), FLogic(Logic) {
    setObjectName(QStringLiteral("CtlReadingsPanel"));
    setMinimumWidth(DesignWidth);
    // WA_StyledBackground lets the #CtlReadingsPanel style-sheet background paint on a plain
    // QWidget.
    setAttribute(Qt::WA_StyledBackground);
    // The edition's readings colour, a shade lighter at the top.
    const QColor Back = Custom().PanelColor(cpReadings);
    setStyleSheet(QStringLiteral("#CtlReadingsPanel{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,"
                                 "stop:0 %1,stop:1 %2);}")
                      .arg(Back.lighter(106).name(), Back.darker(104).name()));

    FMainLayout = new QVBoxLayout(this);
    FMainLayout->setContentsMargins(3, 3, 3, 3);
    FMainLayout->setSpacing(4);

    FFeaturesPanel = new QWidget(this);
    FFeaturesPanel->setObjectName(QStringLiteral("PanelFeatures"));
    FFeaturesLayout = new QGridLayout(FFeaturesPanel);
    FFeaturesLayout->setContentsMargins(0, 0, 0, 0);
    FFeaturesLayout->setSpacing(2);
    FMainLayout->addWidget(FFeaturesPanel);

    FReadingsScroll = new QScrollArea(this);
    FReadingsScroll->setObjectName(QStringLiteral("ScrollReadings"));
    FReadingsScroll->setFrameShape(QFrame::NoFrame);
    FReadingsScroll->setWidgetResizable(true);
    FReadingsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FReadingsScroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    // Made without a parent; setWidget below gives the scroll area ownership of it.
    FReadingsGroup = new QWidget;
    FReadingsGroup->setObjectName(QStringLiteral("PanelReadings"));
    FReadingsGroup->setStyleSheet(QStringLiteral("#PanelReadings{background:transparent;}"));
    FReadingsLayout = new QVBoxLayout(FReadingsGroup);
    FReadingsLayout->setContentsMargins(0, 0, 0, 0);
    FReadingsLayout->setSpacing(3);
    // The trailing stretch keeps the groups packed at the top; AddReadingsPanel inserts every
    // group in front of it.
    FReadingsLayout->addStretch(1);
    FReadingsScroll->setWidget(FReadingsGroup);
    // With the viewport unfilled, the column's gradient shows behind the groups.
    FReadingsScroll->viewport()->setAutoFillBackground(false);
    FMainLayout->addWidget(FReadingsScroll, 1);

    // Order matters: BindSystemState and BindWarnings use the state labels and warning buttons
    // that BuildStateArea makes, and ShowStatusLabel picks among its status labels.
    BuildStateArea();
    BuildConnectionMenu();
    BindSystemState();
    BindWarnings();
    ShowStatusLabel();

    // Retranslates on every language change; using this as the context object ends the connection
    // when the panel goes.
    connect(&TComponentTranslator::Instance(), &TComponentTranslator::LanguageChanged, this,
            [this] { RetranslateUI(); });
    // Marks the widgets that exist now; widgets made later are marked where they are made.
    KeepOwnTexts(this);
}

TCtlReadingsPanel::~TCtlReadingsPanel() {
    // The bindings hold raw pointers to the feature infos and the labels.
    FLogic.UnbindControls(this);
    // Feature infos were bound under their own pointers, so each is unbound by that pointer as
    // well.
    for (const auto& Info : FFeatureButtons) FLogic.Unbind(Info.get());
}

// The menu is refreshed at once so its items mirror the new actions' visibility, enabled and
// checked states.
void TCtlReadingsPanel::SetActions(const TReadingsPanelActions& Actions) {
    FActions = Actions;
    UpdateConnectionMenu();
}

// Null when this build's UI state has no variable of that name; callers read null as a module that
// is absent.
TVariable* TCtlReadingsPanel::Var(std::string_view Name) const { return FLogic.UIState().VariableByName(Name); }

// Milliseconds from a steady clock, or from the TickCount hook when one is set, so the warning
// timing can run on another clock.
std::uint64_t TCtlReadingsPanel::Now() const {
    if (FHooks.TickCount) return FHooks.TickCount();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Example: a column of 330 pixels gives 1.5; any width at or under the design width gives 1, and
// anything over twice it gives 2.
double TCtlReadingsPanel::WidthRatio() const {
    return std::clamp(double(std::max(FColumnWidth, DesignWidth)) / DesignWidth, 1.0, 2.0);
}

void TCtlReadingsPanel::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    // Before it is shown a widget has Qt's default size, which says nothing of the column.
    if (isVisible()) FColumnWidth = std::max(width(), DesignWidth);
}

void TCtlReadingsPanel::RunAction(QAction* Action) {
    // Missing or disabled actions are ignored, so a click never runs an action the controller has
    // switched off.
    if (Action && Action->isEnabled()) Action->trigger();
}

// ---------------------------------------------------------------------------------------------
// Features

void TCtlReadingsPanel::PrepareFeaturesPanel(const std::vector<TVariable*>& Variables,
                                             const std::vector<TFeatureClick>& Clicks) {
    // Every button starts from the edition's features colour; the checked and disabled colours
    // come from TFeatureButtonInfo.
    const QColor Base = Custom().PanelColor(cpFeatures);
    for (std::size_t I = 0; I < Variables.size(); ++I) {
        TVariable* V = Variables[I];
        // Null variables are skipped, but Clicks is still indexed by the variable's position, so
        // skipping a variable also skips its click.
        if (!V) continue;
        const QString Name = Q(V->Name());
        auto* Panel = new QWidget(FFeaturesPanel);
        Panel->setObjectName(QStringLiteral("PnlFeature_") + Name);
        auto* PanelLayout = new QHBoxLayout(Panel);
        PanelLayout->setContentsMargins(0, 0, 0, 0);
        auto* Button = new QPushButton(Panel);
        Button->setObjectName(QStringLiteral("BtnFeature_") + Name);
        Button->setFlat(true);
        Button->setCursor(Qt::PointingHandCursor);
        Button->setFocusPolicy(Qt::NoFocus);
        Button->setMinimumHeight(20);
        Button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        SetPoints(Button, FeaturePoints, true, "Tahoma");
        Button->setText(Trimmed(V->VarDesc()));
        Button->setToolTip(Q(V->VarHint()));
        PanelLayout->addWidget(Button);
        // Index is the button's position in FFeatureClicks, which keeps growing across calls,
        // rather than I, so each button reaches its own click even when the panel is prepared
        // again.
        const std::size_t Index = FFeatureClicks.size();
        // A variable without a matching click gets an empty function, which the button's handler
        // skips.
        FFeatureClicks.push_back(I < Clicks.size() ? Clicks[I] : TFeatureClick());
        // The click is looked up on each press, with its index and emptiness checked first.
        connect(Button, &QPushButton::clicked, this, [this, Index] {
            if (Index < FFeatureClicks.size() && FFeatureClicks[Index]) FFeatureClicks[Index]();
        });

        auto Info = std::make_unique<TFeatureButtonInfo>(Panel, Button, *V, Base, this);
        TFeatureButtonInfo* Raw = Info.get();
        FFeatureButtons.push_back(std::move(Info));
        // A non-zero value shows the checked look, and the tool tip gets the enabled or disabled
        // suffix. Raw stays valid because FFeatureButtons keeps the info until the destructor
        // unbinds it.
        FLogic.BindReadOnly(*V, Raw, {}, [Raw](const TVariableChange& C) {
            const bool On = C.Variable->IntValue() != 0;
            Raw->SetChecked(On);
            if (QPushButton* B = Raw->Button())
                B->setToolTip(Q(C.Variable->VarHint()) + (On ? TrQ(" - enabled") : TrQ(" - disabled")));
        });
        // Runs the new binding once so the button shows the current value instead of waiting for
        // the next change.
        FLogic.ForceBindingEvent(Raw);
    }
    // Places the new buttons in the grid and shows the features area if any button is visible.
    UpdateFeaturesPanel();
    KeepOwnTexts(this);
}

// Each stored click first asks CheckFeaturesClickAllow, so no feature action runs during an
// injector efficiency test or a firmware update.
void TCtlReadingsPanel::AddFeatureClick(std::vector<TVariable*>& Vars, std::vector<TFeatureClick>& Clicks,
                                        TVarName Name, TFeatureClick Click) {
    TVariable* V = Var(Name);
    if (!V) return;  // a module this build does not have
    Vars.push_back(V);
    Clicks.push_back([this, Click = std::move(Click)] {
        if (CheckFeaturesClickAllow() && Click) Click();
    });
}

// Allow starts true, so without a handler every click is allowed; the handler may clear it.
bool TCtlReadingsPanel::AskCheckFeatureClick(TVariable& Variable) {
    bool Allow = true;
    if (OnCheckFeatureClick) OnCheckFeatureClick(Variable, Allow);
    return Allow;
}

// The order of the AddFeatureClick calls is the order of the buttons in the grid; a variable the
// build lacks drops out without leaving a gap.
void TCtlReadingsPanel::PrepareStandardFeaturesPanel() {
    std::vector<TVariable*> Vars;
    std::vector<TFeatureClick> Clicks;
    auto Map = [this] { RunAction(FActions.CalibrationMap); };
    auto Corrections = [this] { RunAction(FActions.CalibrationCorrections); };
    auto Advanced = [this] { RunAction(FActions.ConfigStrategies); };
    auto AskThenCorrections = [this](TVarName Name) {
        return [this, Name] {
            // The answer only selects the sheet; the corrections page opens either way.
            if (TVariable* V = Var(Name)) AskCheckFeatureClick(*V);
            RunAction(FActions.CalibrationCorrections);
        };
    };
    AddFeatureClick(Vars, Clicks, kv::OptionPcolCorrActive, Map);
    // This button has no action of its own: a press only goes through the busy check.
    AddFeatureClick(Vars, Clicks, kv::OptionPsysCorrActive, [] {});
    AddFeatureClick(Vars, Clicks, kv::OptionRpmCorrActive, Map);
    AddFeatureClick(Vars, Clicks, kv::OptionTgasCorrActive, AskThenCorrections(kv::OptionTgasCorrActive));
    AddFeatureClick(Vars, Clicks, kv::OptionTredCorrActive, AskThenCorrections(kv::OptionTredCorrActive));
    AddFeatureClick(Vars, Clicks, kv::OptionCorrsMapActive, Corrections);
    // Runs the banks-configuration hook when one is set, otherwise nothing.
    AddFeatureClick(Vars, Clicks, kv::LocalInjectorsCorrActive, [this] {
        if (FHooks.BanksConfiguration) FHooks.BanksConfiguration();
    });
    AddFeatureClick(Vars, Clicks, kv::LocalAccelerationCorrActive, Advanced);
    AddFeatureClick(Vars, Clicks, kv::LocalAddingPetrolActive, Advanced);
    AddFeatureClick(Vars, Clicks, kv::LocalCutOffMechanismsActive, Advanced);
    AddFeatureClick(Vars, Clicks, kv::LocalInjSystemCorrActive, Advanced);
    AddFeatureClick(Vars, Clicks, kv::OptionStrategiesActive, Advanced);
    AddFeatureClick(Vars, Clicks, kv::OptionMapAdaptationEnabled, Map);
    // The adaptation page opens only when the handler allows it, unlike the Tgas and Tred buttons,
    // whose answer never stops their page.
    AddFeatureClick(Vars, Clicks, kv::OBDConfig_1_EE_isAdaptationEnabled, [this] {
        if (TVariable* V = Var(kv::OBDConfig_1_EE_isAdaptationEnabled); V && AskCheckFeatureClick(*V))
            RunAction(FActions.OBDAdaptation);
    });
    PrepareFeaturesPanel(Vars, Clicks);
}

// Off-line every click is allowed. On-line a running injector efficiency test or firmware update
// refuses it with a beep; otherwise it is allowed.
bool TCtlReadingsPanel::CheckFeaturesClickAllow() {
    if (FLogic.Device().OffLine()) return true;
    const bool InjectorTest = FLogic.ModuleKestro().WorkTypeGasInjsEfficiencyTestActive();
    if (!InjectorTest && !Hook(FHooks.FirmwareUpdating)) return true;
    Dialogs().Beep(0xFFFFFFFF);
    return false;
}

// Matches by the variable's identity, not its name; null when the variable has no button.
TFeatureButtonInfo* TCtlReadingsPanel::FeatureButtonOf(const TVariable& Variable) const {
    for (const auto& Info : FFeatureButtons)
        if (&Info->Variable() == &Variable) return Info.get();
    return nullptr;
}

// Hiding or showing a button reflows the grid through UpdateFeaturesPanel.
void TCtlReadingsPanel::ShowFeatureButton(TVariable& Variable, bool Visible) {
    TFeatureButtonInfo* Info = FeatureButtonOf(Variable);
    if (!Info || !Info->Panel()) return;
    Info->Panel()->setVisible(Visible);
    UpdateFeaturesPanel();
}

void TCtlReadingsPanel::UpdateFeaturesPanel() {
    // Hidden buttons leave no gap: the visible ones are placed again, row by row.
    for (const auto& Info : FFeatureButtons)
        if (Info->Panel()) FFeaturesLayout->removeWidget(Info->Panel());
    // One column per 44 pixels, between 4 and 8. Example: a 220-pixel column gives 5 columns, so
    // the seventh visible button lands in row 1, column 1.
    const int Columns = std::clamp(FColumnWidth / 44, 4, 8);
    int Slot = 0;
    for (const auto& Info : FFeatureButtons) {
        QWidget* Panel = Info->Panel();
        // isHidden rather than isVisible: a button hidden by ShowFeatureButton is skipped even
        // while the whole panel is not yet shown.
        if (!Panel || Panel->isHidden()) continue;
        FFeaturesLayout->addWidget(Panel, Slot / Columns, Slot % Columns);
        ++Slot;
    }
    // A grid layout keeps the columns of a wider earlier layout; those beyond the current count
    // get no stretch so they take no space.
    for (int C = 0; C < FFeaturesLayout->columnCount(); ++C) FFeaturesLayout->setColumnStretch(C, C < Columns ? 1 : 0);
    // The whole features area hides when no button is visible.
    FFeaturesPanel->setVisible(Slot > 0);
}

// Rebuilds button texts and tips after a language change; the checked state comes from the info,
// as the binding last set it.
void TCtlReadingsPanel::UpdateFeaturesPanelStrings() {
    for (const auto& Info : FFeatureButtons) {
        QPushButton* B = Info->Button();
        if (!B) continue;
        const TVariable& V = Info->Variable();
        B->setText(Trimmed(V.VarDesc()));
        B->setToolTip(Q(V.VarHint()) + (Info->Checked() ? TrQ(" - enabled") : TrQ(" - disabled")));
    }
}

// ---------------------------------------------------------------------------------------------
// Readings group

QLabel* TCtlReadingsPanel::MakeLabel(QWidget* Parent, const QString& Name, int PointSize, bool Bold) {
    // Every label starts in Tahoma with the default text colour; callers change the font or colour
    // where they need to.
    auto* L = new QLabel(Parent);
    L->setObjectName(Name);
    SetPoints(L, PointSize, Bold, "Tahoma");
    SetTextColor(L, ColorFromRef(TextColorRef));
    return L;
}

// Value labels switch the family to Verdana and show "---" until their binding first runs.
QLabel* TCtlReadingsPanel::MakeValueLabel(QWidget* Parent, const QString& Name) {
    QLabel* L = MakeLabel(Parent, Name, ValuePoints, true);
    SetPoints(L, ValuePoints, true, "Verdana");
    L->setAlignment(Qt::AlignCenter);
    L->setText(QStringLiteral("---"));
    return L;
}

// Binds the label to one aspect of the variable: its description, plain or in its Dbl form, its
// unit in brackets, or its formatted value in the variable's colour. CheckSpecialBinding may then
// add a binding or replace this one.
void TCtlReadingsPanel::BindLabel(QLabel* Label, TVariable& Variable, TLabelType Type, const QString& AccessiblePrefix) {
    switch (Type) {
        case ltLabelVarDesc:
        case ltLabelDblDesc: {
            const bool Dbl = Type == ltLabelDblDesc;
            FLogic.BindReadOnly(Variable, Label, {}, [Label, Dbl, AccessiblePrefix](const TVariableChange& C) {
                Label->setText(Trimmed(Dbl ? C.Variable->DblDesc() : C.Variable->VarDesc()));
                // With a prefix the accessible name becomes the prefix and the text, so a screen
                // reader hears which group a short caption belongs to.
                if (!AccessiblePrefix.isEmpty()) Label->setAccessibleName(AccessiblePrefix + " " + Label->text());
            });
            break;
        }
        case ltLabelVarUnit:
        case ltLabelDblUnit: {
            const bool Dbl = Type == ltLabelDblUnit;
            FLogic.BindReadOnly(Variable, Label, {}, [Label, Dbl](const TVariableChange& C) {
                const std::string& U = Dbl ? C.Variable->DblUnit() : C.Variable->VarUnit();
                // An empty unit leaves the label blank rather than showing "[]".
                Label->setText(U.empty() ? QString() : QStringLiteral("[%1]").arg(Q(U)));
            });
            break;
        }
        case ltLabelValue:
            FLogic.BindReadOnly(Variable, Label, {}, [Label](const TVariableChange& C) {
                Label->setText(Q(C.Variable->Formatted()));
                const QColor Color = VariableColor(*C.Variable);
                // Falls back to the default colour, so a value that loses its colour does not keep
                // the last one.
                SetTextColor(Label, Color.isValid() ? Color : ColorFromRef(TextColorRef));
            });
            break;
    }
    CheckSpecialBinding(Label, Variable, Type);
}

// Two special cases. The OBDLambda1B1 description takes its background from OBDFuelSystemStatusB1
// and the OBDLambda2B1 one from OBDFuelSystemStatusB2; the value labels of analog inputs get their
// text binding replaced by one that colours the background.
void TCtlReadingsPanel::CheckSpecialBinding(QLabel* Label, TVariable& Variable, TLabelType Type) {
    const std::string& Name = Variable.Name();
    if (Type == ltLabelVarDesc || Type == ltLabelDblDesc) {
        const TVarName* Status = Name == kv::OBDLambda1B1   ? &kv::OBDFuelSystemStatusB1
                                 : Name == kv::OBDLambda2B1 ? &kv::OBDFuelSystemStatusB2
                                                            : nullptr;
        // When the status variable is absent the label keeps a plain background.
        if (TVariable* S = Status ? Var(*Status) : nullptr)
            FLogic.BindReadOnly(
                *S, Label, {}, [Label](const TVariableChange& C) { SetBackground(Label, VariableColor(*C.Variable)); });
        return;
    }
    if (Type == ltLabelValue && kv::RealAnalogInput.Contains(Name)) {
        // The input's colour fills the label rather than its text.
        FLogic.Unbind(Label);
        FLogic.BindReadOnly(Variable, Label, {}, [Label](const TVariableChange& C) {
            Label->setText(Q(C.Variable->Formatted()));
            SetBackground(Label, VariableColor(*C.Variable));
        });
    }
}

TReadingsGroupPanel* TCtlReadingsPanel::AddReadingsPanel(const TPanelDef& Def) {
    auto* Panel = new TReadingsGroupPanel(QString::fromLatin1(Def.Name), QString::fromUtf8(Def.Caption),
                                          ColorFromRef(Def.CaptionBar), ColorFromRef(Def.Rows),
                                          Def.Kind == rkFixedSingle, FReadingsGroup);
    // Groups start hidden; PrepareStandardReadingsPanel shows those that received content.
    Panel->setVisible(false);
    // The car's RPM and MAP are captioned as the Gas ECU's: a reader hears whose they are.
    if (Def.Rows == OBDRows && Def.Kind == rkFixedSingle)
        Panel->CaptionLabel()->setAccessibleName(TrQ("OBD") + " " + TrQ(QString::fromUtf8(Def.Caption)));
    // Before the closing stretch.
    FReadingsLayout->insertWidget(FReadingsLayout->count() - 1, Panel);
    // Expanding or collapsing a group recomputes the stack's size and fonts.
    connect(Panel, &TReadingsGroupPanel::ExpandedChanged, this, [this] { FixReadingsPanelSize(); });
    // The stored sizes are filled later by PrepareStandardReadingsPanel and FixReadingsPanelSize.
    TReadingsPanelGroupInfo Info;
    Info.BackPanel = Panel;
    Info.Group = Panel->Group();
    FReadingsPanelGroups.push_back(Info);
    return Panel;
}

// The object name joins the panel and variable names, and the style sheet is keyed to that name
// with an id selector so the row colour does not spill onto the labels inside the row.
QWidget* TCtlReadingsPanel::AddRow(TReadingsGroupPanel& Panel, const std::string& VarName) {
    auto* Row = new QWidget(Panel.Group());
    Row->setObjectName(QStringLiteral("PnlR_%1_%2").arg(Panel.objectName(), Q(VarName)));
    Row->setAttribute(Qt::WA_StyledBackground);
    Row->setStyleSheet(QStringLiteral("#%1{background:%2;}").arg(Row->objectName(), Panel.RowColor().name()));
    Row->setMinimumHeight(RowHeight);
    Panel.GroupLayout()->addWidget(Row);
    return Row;
}

// A single row holds a description, a value, and a unit label that is made but hidden. InPairPanel
// marks a leftover odd variable in a pair group: its description is bold, top-aligned and one
// pixel narrower.
void TCtlReadingsPanel::PrepareOneReadingPanel(TReadingsGroupPanel& Panel, TVariable& Variable, bool UseDblDesc,
                                               bool InPairPanel) {
    QWidget* Row = AddRow(Panel, Variable.Name());
    // The tool tip prefers the Dbl hint whenever there is one.
    Row->setToolTip(Q(Variable.DblHint().empty() ? Variable.VarHint() : Variable.DblHint()));
    auto* Layout = new QHBoxLayout(Row);
    Layout->setContentsMargins(4, 0, 4, 0);
    Layout->setSpacing(2);
    // Index is the number of infos made before this row, so label names stay unique even when two
    // rows share a variable name.
    const QString Index = QString::number(FValueReadingsInfos.size());
    const QString RowName = Row->objectName();
    TValueReadingInfo Info;
    Info.Parent = Row;
    Info.LblDesc = MakeLabel(Row, QStringLiteral("LblD_%1_For__%2").arg(Index, RowName), DescPoints, InPairPanel);
    Info.LblDesc->setAlignment(InPairPanel ? (Qt::AlignLeft | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignVCenter));
    Info.LblDesc->setMinimumWidth(60 + FDescLabelWidthDelta - (InPairPanel ? 1 : 0));
    BindLabel(Info.LblDesc, Variable, UseDblDesc ? ltLabelDblDesc : ltLabelVarDesc);
    Info.LblVal = MakeValueLabel(Row, QStringLiteral("LblV_%1_For__%2").arg(Index, RowName));
    PaintOwnBackground(*Info.LblVal, Panel.RowColor());
    BindLabel(Info.LblVal, Variable, ltLabelValue);
    // The buddy ties the description to the value for keyboard and screen-reader use.
    Info.LblDesc->setBuddy(Info.LblVal);
    Info.LblUnit = MakeLabel(Row, QStringLiteral("LblU_%1_For__%2").arg(Index, RowName), UnitPoints, false);
    Info.LblUnit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    BindLabel(Info.LblUnit, Variable, ltLabelVarUnit);
    Info.LblUnit->hide();
    Layout->addWidget(Info.LblDesc);
    Layout->addWidget(Info.LblVal, 1);
    Layout->addWidget(Info.LblUnit);
    FValueReadingsInfos.push_back(Info);
}

// A pair row holds the first value, then a sub-panel with "/" and the second value, both
// stretching equally. The description and unit use the first variable's Dbl forms when those are
// non-empty, and Compact decides whether the description shows on the row.
void TCtlReadingsPanel::PreparePairReadingPanel(TReadingsGroupPanel& Panel, TVariable& First, TVariable& Second,
                                                bool Compact) {
    QWidget* Row = AddRow(Panel, First.Name());
    Row->setToolTip(Q(First.DblHint().empty() ? First.VarHint() : First.DblHint()));
    auto* Layout = new QHBoxLayout(Row);
    Layout->setContentsMargins(4, 0, 4, 0);
    Layout->setSpacing(0);
    const QString Index = QString::number(FValueReadingsInfos.size());
    const QString RowName = Row->objectName();
    TValueReadingInfo Info;
    Info.Parent = Row;
    Info.LblDesc = MakeLabel(Row, QStringLiteral("LblD_%1_For__%2").arg(Index, RowName), DescPoints, true);
    // Never below 20; with the OBD groups' delta of -10 the width is 50.
    Info.LblDesc->setMinimumWidth(std::max(20, 60 + FDescLabelWidthDelta));
    // The inputs' and the outputs' pairs share their short captions ("1/2"): a reader hears whose.
    const QString Prefix =
        Panel.objectName().startsWith(QLatin1String("PanelMainVexa")) ? TrQ(Panel.Caption()) : QString();
    BindLabel(Info.LblDesc, First, First.DblDesc().empty() ? ltLabelVarDesc : ltLabelDblDesc, Prefix);
    Info.LblDesc->setVisible(Compact);
    Info.LblVal = MakeValueLabel(Row, QStringLiteral("LblV1_%1_For__%2").arg(Index, RowName));
    PaintOwnBackground(*Info.LblVal, Panel.RowColor());
    // Only the first wide row of a group takes the caption's buddy; later wide rows keep it on
    // their own hidden description.
    BindLabel(Info.LblVal, First, ltLabelValue);
    // A wide row hides its description: the panel's caption names the row then.
    if (Compact || Panel.CaptionLabel()->buddy())
        Info.LblDesc->setBuddy(Info.LblVal);
    else
        Panel.CaptionLabel()->setBuddy(Info.LblVal);
    Info.PnlVal2 = new QWidget(Row);
    Info.PnlVal2->setObjectName(QStringLiteral("PnlV2_%1_For__%2").arg(Index, RowName));
    auto* V2 = new QHBoxLayout(Info.PnlVal2);
    V2->setContentsMargins(0, 0, 0, 0);
    V2->setSpacing(0);
    Info.LblSep = MakeLabel(Info.PnlVal2, QStringLiteral("LblSep_%1_For__%2").arg(Index, RowName), SepPoints, false);
    SetPoints(Info.LblSep, SepPoints, false, "Verdana");
    Info.LblSep->setText(QStringLiteral("/"));
    Info.LblSep->setAlignment(Qt::AlignCenter);
    Info.LblSep->setFixedWidth(12);
    Info.LblVal2 = MakeValueLabel(Info.PnlVal2, QStringLiteral("LblV2_%1_For__%2").arg(Index, RowName));
    PaintOwnBackground(*Info.LblVal2, Panel.RowColor());
    BindLabel(Info.LblVal2, Second, ltLabelValue);
    // The separator captions the second value; a reader says what it stands for.
    Info.LblSep->setBuddy(Info.LblVal2);
    // The separator's accessible name follows the second variable's description as it changes.
    QLabel* Sep = Info.LblSep;
    FLogic.BindReadOnly(Second, Sep, {}, [Sep](const TVariableChange& C) {
        Sep->setAccessibleName(Trimmed(C.Variable->VarDesc()));
    });
    V2->addWidget(Info.LblSep);
    V2->addWidget(Info.LblVal2, 1);
    Info.LblUnit = MakeLabel(Row, QStringLiteral("LblU_%1_For__%2").arg(Index, RowName), UnitPoints, false);
    BindLabel(Info.LblUnit, First, First.DblUnit().empty() ? ltLabelVarUnit : ltLabelDblUnit);
    Info.LblUnit->hide();
    Layout->addWidget(Info.LblDesc);
    Layout->addWidget(Info.LblVal, 1);
    Layout->addWidget(Info.PnlVal2, 1);
    Layout->addWidget(Info.LblUnit);
    FValueReadingsInfos.push_back(Info);
}

// The value sits in the caption bar instead of in a row. Fixed keeps RescaleFonts from setting the
// caption bar's minimum height as if it were a row.
void TCtlReadingsPanel::PrepareFixedReadingPanel(TReadingsGroupPanel& Panel, TVariable& Variable) {
    TValueReadingInfo Info;
    Info.Parent = Panel.CaptionBar();
    Info.Fixed = true;
    Info.LblVal = MakeValueLabel(Panel.CaptionBar(), QStringLiteral("LblV_%1").arg(Panel.objectName()));
    Info.LblVal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Info.LblVal->setMinimumWidth(80);
    Info.LblVal->setAttribute(Qt::WA_StyledBackground);
    Info.LblVal->setStyleSheet(
        QStringLiteral("#%1{background:%2;border:1px solid %3;border-radius:2px;"
                       "padding:0px 4px;}")
            .arg(Info.LblVal->objectName(), Panel.RowColor().name(), Panel.RowColor().darker(140).name()));
    BindLabel(Info.LblVal, Variable, ltLabelValue);
    Panel.CaptionLabel()->setBuddy(Info.LblVal);
    Panel.CaptionBar()->setToolTip(Q(Variable.VarHint()));
    Panel.CaptionLayout()->addWidget(Info.LblVal);
    FValueReadingsInfos.push_back(Info);
}

// Fills the cylinder's slot in FInjectorReadings; Cylinder counts from 1, so it must lie between 1
// and KestroMaxCylinders.
void TCtlReadingsPanel::PrepareOneInjectionPanel(TReadingsGroupPanel& Panel, TVariable& Petrol, TVariable& Gas,
                                                 int Cylinder) {
    QWidget* Row = AddRow(Panel, Petrol.Name());
    auto* Layout = new QHBoxLayout(Row);
    Layout->setContentsMargins(2, 1, 2, 1);
    Layout->setSpacing(2);
    TInjectorReadingInfo& Info = FInjectorReadings[static_cast<std::size_t>(Cylinder - 1)];
    Info.Row = Row;
    // Builds the label and the level bar for one fuel and binds both to that fuel's variable.
    auto Half = [&](TVariable& V, const QColor& BarColor, QPointer<QLabel>& Label, QPointer<QProgressBar>& Bar,
                    const char* Prefix) {
        Label =
            MakeLabel(Row, QStringLiteral("Lbl%1_%2").arg(QLatin1String(Prefix)).arg(Cylinder), InjLabelPoints, true);
        Label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Label->setFixedWidth(30);
        QLabel* L = Label;
        FLogic.BindReadOnly(V, L, {}, [L](const TVariableChange& C) { L->setText(Trimmed(C.Variable->VarDesc())); });
        auto* Level = new TLevelBar(Row);
        Level->SetLook(TLevelBar::Trough(BarColor));
        Bar = Level;
        Bar->setObjectName(QStringLiteral("Bar%1_%2").arg(QLatin1String(Prefix)).arg(Cylinder));
        Bar->setRange(0, 500);  // 50 ms in tenths
        Bar->setValue(0);
        Bar->setTextVisible(true);
        Bar->setFormat(QStringLiteral("0.0"));
        Bar->setFixedHeight(16);
        Bar->setMinimumWidth(40);
        SetPoints(Bar, BarPoints, true, "Verdana");
        Bar->setToolTip(Q(V.VarHint()));
        Label->setBuddy(Bar);
        QProgressBar* B = Bar;
        FLogic.BindReadOnly(V, B, {}, [B](const TVariableChange& C) {
            const double Ms = C.Variable->DoubleValue();
            // The bar takes the time clamped to 0..50 ms, in tenths, while its text shows the
            // unclamped value. Example: 3.47 ms sets 35 and reads "3.5"; 62 ms fills the bar at
            // 500 but reads "62.0".
            SetProgressValue(*B, static_cast<int>(std::lround(std::clamp(Ms, 0.0, 50.0) * 10)),
                             QString::number(Ms, 'f', 1));
        });
        Layout->addWidget(Label);
        Layout->addWidget(Bar, 1);
    };
    Half(Petrol, ColorFromRef(0x0000FF), Info.LabelPetrol, Info.BarPetrol, "Tb");
    Layout->addSpacing(2);
    Half(Gas, ColorFromRef(0x00C000), Info.LabelGas, Info.BarGas, "Tg");
    // The petrol label takes the petrol hint; the gas label's tip is set below.
    Info.LabelPetrol->setToolTip(Q(Petrol.VarHint()));

    // The gas label shows the cylinder's injector correction while there is one.
    QLabel* GasLabel = Info.LabelGas;
    if (TVariable* Corr = Var(kv::ConfigInjectorCorrection(Cylinder))) {
        TVariable* GasVar = &Gas;
        // While the correction is non-zero the gas label is filled and its tip shows the gas
        // description with the correction in percent; at zero both are cleared. GasVar points at
        // the caller's variable, which must outlive the binding.
        FLogic.BindReadOnly(*Corr, GasLabel, {}, [GasLabel, GasVar](const TVariableChange& C) {
            const bool On = C.Variable->IntValue() != 0;
            SetBackground(GasLabel, On ? ColorFromRef(0x00FFFF) : QColor());
            GasLabel->setToolTip(On ? Trimmed(GasVar->VarDesc()) + ":" + " " + Q(C.Variable->Formatted()) + "%"
                                    : QString());
        });
    } else {
        GasLabel->setToolTip(Q(Gas.VarHint()));
    }
}

// Rows follow the configured cylinder count through ShowCylinderRows; without that variable every
// row stays shown.
void TCtlReadingsPanel::BindCylindersCount(TReadingsGroupPanel& Panel) {
    TVariable* Count = Var(kv::ConfigCylindersCount);
    if (!Count) return;
    Panel.setProperty("Tag", -1);
    FLogic.BindReadOnly(*Count, &Panel, {},
                        [this](const TVariableChange& C) { ShowCylinderRows(C.Variable->IntValue()); });
}

void TCtlReadingsPanel::ShowCylinderRows(int Count) {
    // A count of 0 (nothing read yet) leaves the rows as they were.
    if (Count < 1) return;
    // Example: a count of 4 shows rows 1 to 4 and hides the rest; any count above
    // KestroMaxCylinders shows all rows.
    Count = std::min(Count, KestroMaxCylinders);
    for (int I = 0; I < KestroMaxCylinders; ++I)
        if (QWidget* Row = FInjectorReadings[static_cast<std::size_t>(I)].Row) Row->setVisible(I < Count);
    // The stack is resized only when the shown count changes.
    if (Count != FShownCylinders) {
        FShownCylinders = Count;
        FixReadingsPanelSize();
    }
}

// Injection names alternate petrol and gas for each cylinder and are read back in pairs below.
void TCtlReadingsPanel::PrepareStandardReadingsPanel(bool AllReadings) {
    std::vector<TVarName> Injection;
    for (int N = 1; N <= KestroMaxCylinders; ++N) {
        Injection.push_back(kv::RealTimePetrol(N));
        Injection.push_back(kv::RealTimeLPG(N));
    }
    // Table order is the order on screen, since each group goes in just before the closing
    // stretch.
    const std::vector<TPanelDef> Defs = {
        {"PanelMainInjectionTime", N_("Injection time [ms]"), rkInjection, Injection, KestroRows, KestroCaption},
        {"PanelMainReadingsRPM", N_("RPM [r/min]"), rkFixedSingle, {kv::RealRPM}, KestroRows, KestroCaption},
        {"PanelMainKestroPress",
         N_("Pcol / Psys [bar]"),
         rkWidePair,
         {kv::RealPcol, kv::RealPsys},
         KestroRows,
         KestroCaption},
        {"PanelMainReadingsTemp",
         N_("Tgas / Tred [C.deg]"),
         rkWidePair,
         {kv::RealTgas, kv::RealTred},
         KestroRows,
         KestroCaption},
        {"PanelMainReadingsLoad",
         N_("Load [%]"),
         rkCompactPair,
         {kv::RealLoadTb, kv::RealLoadTg, kv::RealEngineLoad},
         KestroRows,
         KestroCaption},
        {"PanelMainReadingsVolt",
         N_("Supp. volt. [V]"),
         rkFixedSingle,
         {kv::RealSupplyVoltage},
         KestroRows,
         KestroCaption},
        {"PanelMainOBDSTFT",
         N_("Fuel trim B1/B2 [%]"),
         rkCompactPair,
         {kv::OBDStFtB1, kv::OBDStFtB2, kv::OBDLtFtB1, kv::OBDLtFtB2},
         OBDRows,
         OBDCaption,
         -10},
        {"PanelMainOBDLambda",
         N_("Lambda sens. B1/B2 [V]"),
         rkCompactPair,
         {kv::OBDLambda1B1, kv::OBDLambda1B2, kv::OBDLambda2B1, kv::OBDLambda2B2},
         OBDRows,
         OBDCaption,
         -10},
        {"PanelMainOBDUEGO",
         N_("UEGO B1/B2 [lambda]"),
         rkCompactPair,
         {kv::OBDLambdaUEGOCurrent1Ratio, kv::OBDLambdaUEGOCurrent5Ratio},
         OBDRows,
         OBDCaption,
         -10},
        {"PanelMainOBDRpm", N_("RPM [r/min]"), rkFixedSingle, {kv::OBDRPM}, OBDRows, OBDCaption},
        {"PanelMainOBDMap", N_("MAP [bar]"), rkFixedSingle, {kv::OBDMAP}, OBDRows, OBDCaption},
        {"PanelMainVexaInput",
         N_("Inputs [V]"),
         rkCompactPair,
         {kv::RealAnalogInput(1), kv::RealAnalogInput(2), kv::RealAnalogInput(3), kv::RealAnalogInput(4)},
         VexaRows,
         VexaCaption},
        {"PanelMainVexaOutput",
         N_("Outputs [V]"),
         rkCompactPair,
         {kv::RealAnalogOutput(1), kv::RealAnalogOutput(2)},
         VexaRows,
         VexaCaption},
    };
    // Without AllReadings only the Gas ECU's own panels are made.
    for (const TPanelDef& Def : Defs) {
        if (!AllReadings && Def.Rows != KestroRows) continue;
        // The delta holds only while this group's rows are made and is reset to 0 afterwards.
        FDescLabelWidthDelta = Def.DescDelta;
        TReadingsGroupPanel* Panel = AddReadingsPanel(Def);
        bool Any = false;
        switch (Def.Kind) {
            case rkInjection:
                // A pair with a missing member is skipped, but the cylinder number still comes
                // from the position, so cylinder N always lands in slot N-1.
                for (std::size_t I = 0; I + 1 < Def.Variables.size(); I += 2) {
                    TVariable* Petrol = Var(Def.Variables[I]);
                    TVariable* Gas = Var(Def.Variables[I + 1]);
                    if (!Petrol || !Gas) continue;
                    PrepareOneInjectionPanel(*Panel, *Petrol, *Gas, static_cast<int>(I / 2) + 1);
                    Any = true;
                }
                if (Any) BindCylindersCount(*Panel);
                break;
            case rkFixedSingle:
                // Only the first name of a single-value definition is used.
                if (TVariable* V = Var(Def.Variables.front())) {
                    PrepareFixedReadingPanel(*Panel, *V);
                    Any = true;
                }
                break;
            case rkWidePair:
            case rkCompactPair: {
                // Missing variables are dropped before pairing, so the pairs can shift. Example:
                // with four inputs of which the second is absent, inputs 1 and 3 share a row and
                // input 4 gets a single row.
                std::vector<TVariable*> Present;
                for (TVarName Name : Def.Variables)
                    if (TVariable* V = Var(Name)) Present.push_back(V);
                for (std::size_t I = 0; I < Present.size(); I += 2) {
                    if (I + 1 < Present.size()) {
                        PreparePairReadingPanel(*Panel, *Present[I], *Present[I + 1], Def.Kind == rkCompactPair);
                    } else {
                        TVariable& Last = *Present[I];
                        // A leftover odd variable gets a single row, with its Dbl description when
                        // it has one.
                        PrepareOneReadingPanel(*Panel, Last, !Last.DblDesc().empty(), true);
                    }
                }
                Any = !Present.empty();
                break;
            }
        }
        Panel->SetHasContent(Any);
        FDescLabelWidthDelta = 0;
    }
    // Groups without content stay hidden; the recorded sizes start at the design width.
    for (auto& Info : FReadingsPanelGroups) {
        if (!Info.BackPanel) continue;
        Info.BackPanel->setVisible(Info.BackPanel->HasContent());
        Info.BackPanelWidth = DesignWidth;
        Info.BackPanelHeight = Info.BackPanel->sizeHint().height();
        Info.GroupWidth = DesignWidth;
    }
    // Fires the bindings of every child at once, so each label shows the current value rather than
    // "---" from the start.
    FLogic.ForceBindingEvent([this] {
        std::vector<QObject*> Controls;
        for (QObject* O : findChildren<QObject*>()) Controls.push_back(O);
        return Controls;
    }());
    FixReadingsPanelSize();
    KeepOwnTexts(this);
}

// Position in FReadingsPanelGroups by object name, or -1 when none matches.
int TCtlReadingsPanel::IndexOfReadingsPanel(const QString& PanelName) const {
    for (std::size_t I = 0; I < FReadingsPanelGroups.size(); ++I)
        if (FReadingsPanelGroups[I].BackPanel && FReadingsPanelGroups[I].BackPanel->objectName() == PanelName)
            return static_cast<int>(I);
    return -1;
}

TReadingsGroupPanel* TCtlReadingsPanel::ReadingsPanel(const QString& PanelName) const {
    const int I = IndexOfReadingsPanel(PanelName);
    return I < 0 ? nullptr : FReadingsPanelGroups[static_cast<std::size_t>(I)].BackPanel.data();
}

void TCtlReadingsPanel::ShowReadingsPanel(const QString& PanelName, bool Visible) {
    // A panel none of whose variables exists stays hidden: it would show an empty caption.
    if (TReadingsGroupPanel* Panel = ReadingsPanel(PanelName)) Panel->setVisible(Visible && Panel->HasContent());
}

// Hides the Gas ECU and Vexa groups along with the system state and switch areas. A name with no
// panel is ignored, because ShowReadingsPanel finds nothing for it.
void TCtlReadingsPanel::HidePanelsStandaloneAtStart() {
    for (const char* Name :
         {"PanelMainKestroPress", "PanelMainInjectionTime", "PanelMainReadings", "PanelMainReadingsTemp",
          "PanelMainReadingsVolt", "PanelMainReadingsRPM", "PanelMainReadingsLoad", "PanelMainVexaPlus",
          "PanelMainVexaPro", "PanelMainVexaInput", "PanelMainVexaOutput"})
        ShowReadingsPanel(QString::fromLatin1(Name), false);
    FSystemStatePanel->hide();
    FSwitchArea->hide();
}

// ---------------------------------------------------------------------------------------------
// Sizes

void TCtlReadingsPanel::RescaleFonts(double Ratio) {
    // Rescales from the base sizes, not from the current fonts, so repeated calls with one ratio
    // give the same result. Description labels keep the weight they were made with.
    auto Scale = [Ratio](QWidget* W, double Points, bool Bold, const char* Family) {
        SetPoints(W, Points * Ratio, Bold, Family);
    };
    for (const TValueReadingInfo& Info : FValueReadingsInfos) {
        if (Info.LblDesc) Scale(Info.LblDesc, DescPoints, Info.LblDesc->font().bold(), "Tahoma");
        if (Info.LblVal) Scale(Info.LblVal, ValuePoints, true, "Verdana");
        if (Info.LblVal2) Scale(Info.LblVal2, ValuePoints, true, "Verdana");
        if (Info.LblSep) Scale(Info.LblSep, SepPoints, false, "Verdana");
        if (Info.LblUnit) Scale(Info.LblUnit, UnitPoints, false, "Tahoma");
        // Rows grow with the ratio but never below RowHeight; caption-bar values are skipped.
        if (Info.Parent && !Info.Fixed) Info.Parent->setMinimumHeight(std::max(RowHeight, int(RowHeight * Ratio)));
    }
    for (const TInjectorReadingInfo& Info : FInjectorReadings) {
        for (QLabel* L : {Info.LabelPetrol.data(), Info.LabelGas.data()})
            if (L) Scale(L, InjLabelPoints, true, "Tahoma");
        for (QProgressBar* B : {Info.BarPetrol.data(), Info.BarGas.data()})
            if (B) {
                Scale(B, BarPoints, true, "Verdana");
                B->setFixedHeight(std::max(16, int(16 * Ratio)));
            }
    }
    for (const auto& Group : FReadingsPanelGroups)
        if (Group.BackPanel)
            Group.BackPanel->ScaleCaption(Ratio);
}

void TCtlReadingsPanel::FixReadingsPanelSize() {
    // Everything is designed for a column 220 wide and grows with it.
    const double Ratio = WidthRatio();
    // Fonts are reapplied only when the ratio moved by more than 0.01, not on every size pass.
    if (std::abs(Ratio - FFontRatio) > 0.01) {
        FFontRatio = Ratio;
        RescaleFonts(Ratio);
    }
    for (auto& Info : FReadingsPanelGroups) {
        if (!Info.BackPanel) continue;
        Info.BackPanel->updateGeometry();
        Info.GroupWidth = Info.Group ? Info.Group->width() : 0;
    }
    // adjustSize and invalidate make the scroll area pick up the new content height.
    FReadingsGroup->adjustSize();
    FReadingsLayout->invalidate();
}

// The column width follows the main window's client width in the ratio of DesignWidth to
// DesignMainWidth and never falls below the design width. The features grid reflows for the new
// width, and the width set is returned.
int TCtlReadingsPanel::ResizeReadingsPanel(int MainClientWidth) {
    const int Width =
        std::max(DesignWidth, static_cast<int>(std::lround(MainClientWidth * double(DesignWidth) / DesignMainWidth)));
    FColumnWidth = Width;
    setFixedWidth(Width);
    UpdateFeaturesPanel();
    return Width;
}

void TCtlReadingsPanel::ResizeStatusPanel() {
    const double Ratio = WidthRatio();
    // State labels and status labels have separate base sizes but share the ratio.
    for (QLabel* L : FSystemStateLabels) SetPoints(L, StatePoints * Ratio, true, "Tahoma");
    for (QLabel* L : FStatusLabels) SetPoints(L, StatusPoints * Ratio, true, "Tahoma");
}

// ---------------------------------------------------------------------------------------------
// State area

QLabel* TCtlReadingsPanel::AddStateLabel(std::vector<QLabel*>& List, QWidget* Parent, const char* Name,
                                         const char* Text, const char* Hint, const QColor& Color,
                                         const QColor& TextColor) {
    // Keeps the untranslated text and hint in properties, which ApplyStatusTexts translates now
    // and on each language change. The panel filters the label's events for clicks and menus, and
    // the label starts hidden until ShowOnly picks it.
    auto* L = new QLabel(Parent);
    L->setObjectName(QString::fromLatin1(Name));
    L->setProperty("Text", QString::fromUtf8(Text));
    // A null hint is stored as empty, so no tool tip is set for it.
    L->setProperty("HintText", QString::fromUtf8(Hint ? Hint : ""));
    L->setAlignment(Qt::AlignCenter);
    L->setAttribute(Qt::WA_StyledBackground);
    L->setStyleSheet(
        QStringLiteral("#%1{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 %2,stop:1 %3);"
                       "color:%4;border:1px solid %5;border-radius:3px;padding:2px;}")
            .arg(L->objectName(), Color.lighter(120).name(), Color.name(), TextColor.name(), Color.darker(150).name()));
    L->setCursor(Qt::PointingHandCursor);
    L->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    L->installEventFilter(this);
    L->hide();
    Parent->layout()->addWidget(L);
    List.push_back(L);
    return L;
}

void TCtlReadingsPanel::BuildStateArea() {
    FStateArea = new QWidget(this);
    FStateArea->setObjectName(QStringLiteral("PanelState"));
    auto* Layout = new QVBoxLayout(FStateArea);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(3);

    FSystemStatePanel = new QWidget(FStateArea);
    FSystemStatePanel->setObjectName(QStringLiteral("PanelSystemState"));
    auto* StateLayout = new QVBoxLayout(FSystemStatePanel);
    StateLayout->setContentsMargins(0, 0, 0, 0);
    const QColor White(Qt::white), Dark(0x20, 0x20, 0x20);
    // The order of these labels must match the Labels array in UpdateSystemState, which is indexed
    // by the state chosen.
    FLblStateOff = AddStateLabel(FSystemStateLabels, FSystemStatePanel, "LblStateOff", N_("OFF"),
                                 N_("The Gas ECU is switched off"), QColor(0x8A, 0x90, 0x98), White);
    FLblStateIgnition = AddStateLabel(FSystemStateLabels, FSystemStatePanel, "LblStateIgnition", N_("IGNITION"),
                                      N_("Ignition on, engine stopped"), QColor(0x3C, 0x6E, 0xC8), White);
    FLblStateMalfunction =
        AddStateLabel(FSystemStateLabels, FSystemStatePanel, "LblStateMalfunction", N_("MALFUNCTION"),
                      N_("The Gas ECU reports a malfunction"), QColor(0xC8, 0x10, 0x10), White);
    FLblStatePetrol = AddStateLabel(FSystemStateLabels, FSystemStatePanel, "LblStatePetrol", N_("PETROL"),
                                    N_("The engine runs on petrol"), QColor(0xE0, 0x50, 0x30), White);
    FLblStateWait = AddStateLabel(FSystemStateLabels, FSystemStatePanel, "LblStateWait", N_("WAIT"),
                                  N_("Waiting for the conditions to switch to gas"), QColor(0xF5, 0xC0, 0x20), Dark);
    FLblStateGas = AddStateLabel(FSystemStateLabels, FSystemStatePanel, "LblStateGas", N_("GAS"),
                                 N_("The engine runs on gas"), QColor(0x20, 0xA8, 0x40), White);
    FLblStateUnknown = AddStateLabel(FSystemStateLabels, FSystemStatePanel, "LblStateUnknown", N_("UNKNOWN"),
                                     N_("Unknown system state"), QColor(0x70, 0x70, 0x70), White);
    Layout->addWidget(FSystemStatePanel);

    FSwitchArea = new QWidget(FStateArea);
    FSwitchArea->setObjectName(QStringLiteral("PanelSwitch"));
    auto* SwitchLayout = new QHBoxLayout(FSwitchArea);
    SwitchLayout->setContentsMargins(0, 0, 0, 0);
    SwitchLayout->setSpacing(3);
    // Tag holds the glyph shown; wgNone means none yet, so UpdateWarningButtons sets one as soon
    // as the button appears.
    auto MakeWarning = [this](const char* Name, const char* Hint) {
        auto* B = new QPushButton(FSwitchArea);
        B->setObjectName(QString::fromLatin1(Name));
        B->setFlat(true);
        B->setFocusPolicy(Qt::NoFocus);
        B->setCursor(Qt::PointingHandCursor);
        B->setIconSize(QSize(28, 28));
        B->setFixedSize(36, 36);
        B->setToolTip(TrQ(Hint));
        // Only a glyph shows: the hint is its name.
        B->setAccessibleName(B->toolTip());
        B->setProperty("HintText", QString::fromUtf8(Hint));
        B->setProperty("Tag", int(wgNone));
        B->hide();
        return B;
    };
    FBtnDiagnosticCodesWarning = MakeWarning("BtnDiagnosticCodesWarning", N_("Show diagnostic errors (F2)"));
    FBtnOBDTroubleCodesWarning = MakeWarning("BtnOBDTroubleCodesWarning", N_("Show OBD trouble codes (Shift+F2)"));
    // A click passes the button to the handler, when one is set.
    connect(FBtnDiagnosticCodesWarning, &QPushButton::clicked, this, [this] {
        if (OnDiagnosticCodesWarningClick) OnDiagnosticCodesWarningClick(FBtnDiagnosticCodesWarning);
    });
    connect(FBtnOBDTroubleCodesWarning, &QPushButton::clicked, this, [this] {
        if (OnOBDTroubleCodesWarningClick) OnOBDTroubleCodesWarningClick(FBtnOBDTroubleCodesWarning);
    });
    // The slot for the driver-panel switch, centred between the two warning buttons by the
    // stretches on either side.
    FPnlBSwitch = new QWidget(FSwitchArea);
    FPnlBSwitch->setObjectName(QStringLiteral("PnlBSwitch"));
    auto* Place = new QHBoxLayout(FPnlBSwitch);
    Place->setContentsMargins(0, 0, 0, 0);
    SwitchLayout->addWidget(FBtnDiagnosticCodesWarning);
    SwitchLayout->addStretch(1);
    SwitchLayout->addWidget(FPnlBSwitch);
    SwitchLayout->addStretch(1);
    SwitchLayout->addWidget(FBtnOBDTroubleCodesWarning);
    Layout->addWidget(FSwitchArea);

    FStatusPanel = new QWidget(FStateArea);
    FStatusPanel->setObjectName(QStringLiteral("PanelStatus"));
    auto* StatusLayout = new QVBoxLayout(FStatusPanel);
    StatusLayout->setContentsMargins(0, 0, 0, 0);
    const QColor Grey(0x9A, 0xA4, 0xB2), Green(0x2E, 0x9E, 0x4A), Red(0xC0, 0x30, 0x30), Blue(0x3A, 0x78, 0xC8),
        Amber(0xE8, 0xA0, 0x20), Violet(0x80, 0x50, 0xB0);
    auto Status = [&](const char* Name, const char* Text, const QColor& Color, const QColor& TextColor = Qt::white) {
        QLabel* L = AddStateLabel(FStatusLabels, FStatusPanel, Name, Text, nullptr, Color, TextColor);
        // Status labels accept context menus, so eventFilter can open the connection menu from
        // them.
        L->setContextMenuPolicy(Qt::DefaultContextMenu);
        L->setWordWrap(true);
        return L;
    };
    FLblStatusOffLine = Status("LblStatusOffLine", N_("OFF-LINE"), Grey);
    FLblStatusDeviceSearching = Status("LblStatusDeviceSearching", N_("Searching for device..."), Blue);
    FLblStatusReadingSettings = Status("LblStatusReadingSettings", N_("Reading settings..."), Blue);
    FLblStatusPreparingBootloader = Status("LblStatusPreparingBootloader", N_("Preparing bootloader..."), Violet);
    FLblStatusPreparingApplication = Status("LblStatusPreparingApplication", N_("Preparing application..."), Violet);
    FLblStatusUpdatingFirmware = Status("LblStatusUpdatingFirmware", N_("Updating firmware..."), Violet);
    FLblStatusBootloaderMode = Status("LblStatusBootloaderMode", N_("Bootloader mode"), Violet);
    FLblStatusDeviceLocked = Status("LblStatusDeviceLocked", N_("Device locked"), Amber, QColor(0x20, 0x20, 0x20));
    FLblStatusWritingSettings = Status("LblStatusWritingSettings", N_("Writing settings..."), Blue);
    FLblStatusServiceDevice = Status("LblStatusServiceDevice", N_("Service device"), Amber, QColor(0x20, 0x20, 0x20));
    FLblStatusOldVersion = Status("LblStatusOldVersion", N_("Old version"), Amber, QColor(0x20, 0x20, 0x20));
    FLblStatusDeviceConnected = Status("LblStatusDeviceConnected", N_("Device connected"), Green);
    FLblStatusConnecting = Status("LblStatusConnecting", N_("Connecting..."), Blue);
    FLblStatusDeviceDisconnected = Status("LblStatusDeviceDisconnected", N_("Device disconnected"), Red);
    Layout->addWidget(FStatusPanel);

    FMainLayout->addWidget(FStateArea);
    // Texts are translated and fonts sized before the first state is shown; OFF holds until the
    // first state update.
    ApplyStatusTexts();
    ResizeStatusPanel();
    ShowOnly(FSystemStateLabels, FLblStateOff);
}

void TCtlReadingsPanel::ApplyStatusTexts() {
    // The port (and failed starts) that the status texts carry stay as they were set.
    static const QRegularExpression PortSuffix(QStringLiteral(" \\([^()]+\\)( / \\d+)?$"));
    for (std::vector<QLabel*>* List : {&FSystemStateLabels, &FStatusLabels})
        for (QLabel* L : *List) {
            const QRegularExpressionMatch Suffix = PortSuffix.match(L->text());
            L->setText(TrQ(L->property("Text").toString()) + (Suffix.hasMatch() ? Suffix.captured(0) : QString()));
            const QString Hint = L->property("HintText").toString();
            if (!Hint.isEmpty()) L->setToolTip(TrQ(Hint));
        }
    // The unknown label gets the state number last seen, since the loop above wrote only its plain
    // text.
    if (FLblStateUnknown)
        FLblStateUnknown->setText(QStringLiteral("%1 : %2").arg(TrQ(QStringLiteral("UNKNOWN"))).arg(FUnknownState));
}

void TCtlReadingsPanel::ShowOnly(const std::vector<QLabel*>& List, QLabel* Shown) {
    // Shown first, so that the area never collapses in between.
    if (Shown) Shown->setVisible(true);
    for (QLabel* L : List)
        if (L != Shown) L->setVisible(false);
}

// The first label in list order that is not hidden; null when none is shown.
QLabel* TCtlReadingsPanel::CurrentStatusLabel() const {
    for (QLabel* L : FStatusLabels)
        if (!L->isHidden()) return L;
    return nullptr;
}

QLabel* TCtlReadingsPanel::CurrentSystemStateLabel() const {
    for (QLabel* L : FSystemStateLabels)
        if (!L->isHidden()) return L;
    return nullptr;
}

// The switch is made without a parent; SetDriverPanelSwitch reparents it into the switch slot.
void TCtlReadingsPanel::PrepareDriverPanel() {
    auto* Switch = new TDriverPanelSwitch;
    BindDriverPanelSwitch(*Switch, FLogic);
    Switch->OnMouseDown = [this](bool Hard) {
        if (OnSwitchMouseDown) OnSwitchMouseDown(Hard);
    };
    SetDriverPanelSwitch(Switch);
}

// Passing the current switch again does nothing. A different one first unbinds and deletes the old
// switch; null just removes it.
void TCtlReadingsPanel::SetDriverPanelSwitch(QWidget* Switch) {
    if (FSwitch == Switch) return;
    if (FSwitch) {
        FLogic.UnbindControls(FSwitch);
        FLogic.Unbind(FSwitch);
        delete FSwitch.data();
    }
    FSwitch = Switch;
    if (!Switch) return;
    Switch->setParent(FPnlBSwitch);
    FPnlBSwitch->layout()->addWidget(Switch);
    Switch->show();
    KeepOwnTexts(this);
}

// A change to any of these variables recomputes the state label; the bindings are held under
// FSystemStatePanel.
void TCtlReadingsPanel::BindSystemState() {
    for (TVarName Name : {kv::RealSystemState, kv::OptionAutoVerifyEnabled, kv::IdlePointIsReady, kv::RealPanelOutputs,
                          kv::RealMalfunction}) {
        if (TVariable* V = Var(Name))
            FLogic.BindReadOnly(*V, FSystemStatePanel, {}, [this](const TVariableChange&) { UpdateSystemState(); });
    }
    // One update now, so a state shows before any variable changes.
    UpdateSystemState();
}

// Variables the UI state lacks count as 0.
void TCtlReadingsPanel::UpdateSystemState() {
    auto Int = [this](TVarName Name) {
        TVariable* V = Var(Name);
        return V ? V->IntValue() : 0;
    };
    const int State = Int(kv::RealSystemState);
    QLabel* const Labels[] = {FLblStateOff,    FLblStateIgnition, FLblStateMalfunction, FLblStatePetrol,
                              FLblStateWait,   FLblStateGas,      FLblStateUnknown};
    // Which indexes Labels directly, so the array's order must follow the values of
    // TSystemStateShown.
    const TSystemStateShown Which =
        SystemStateShown(FLogic.ModuleKestro().ModuleCompatible(), Int(kv::RealMalfunction) != 0, State,
                         Int(kv::OptionAutoVerifyEnabled) != 0, Int(kv::IdlePointIsReady), Int(kv::RealPanelOutputs));
    // For an unknown state the number is kept, so retranslation can show it after the word again.
    if (Which == ssUnknown) {
        FUnknownState = State;
        FLblStateUnknown->setText(QStringLiteral("%1 : %2").arg(TrQ(QStringLiteral("UNKNOWN"))).arg(State));
    }
    QLabel* Shown = Labels[Which];
    ShowOnly(FSystemStateLabels, Shown);
}

// The hook wins. Otherwise the update action's tool tip counts only when it was set on purpose,
// not Qt's caption-derived tip; an empty result means no update is offered.
QString TCtlReadingsPanel::DeviceUpdateHint() const {
    if (FHooks.DeviceUpdateHint) return FHooks.DeviceUpdateHint();
    if (!FActions.DeviceUpdate || !HasOwnToolTip(*FActions.DeviceUpdate)) return {};
    return FActions.DeviceUpdate->toolTip();
}

// Picks one status label by priority: off-line, then an open connection dialog, then a connected
// device, then bootloader mode, then a connection starting, polling, and last disconnected. A
// connected device shows, in order, bootloader preparing, reading settings, locked, writing
// settings, service, old version, or connected.
void TCtlReadingsPanel::ShowStatusLabel() {
    TDeviceLink& M = FLogic.Device();
    const int Port = M.PortNumber();
    // The port as the status bar names it: numbers of paths without one are the program's own.
    const std::string Path = PortPathForNumber(Port);
    // Example: port 3 with no known path is shown as "COM3".
    const QString PortText = Path.empty() ? QStringLiteral("COM%1").arg(Port) : QString::fromStdString(Path);
    auto WithPort = [&PortText](const char* Text) {
        return QStringLiteral("%1 (%2)").arg(TrQ(QString::fromUtf8(Text)), PortText);
    };
    const bool Compatible = M.Connected();
    const bool Starting = M.Connecting();
    QLabel* Shown = nullptr;
    if (M.OffLine()) {
        Shown = FLblStatusOffLine;
    } else if (Hook(FHooks.ConnectionDialogOpen)) {
        if (Compatible && Starting) {
            Shown = FLblStatusReadingSettings;
        } else {
            Shown = FLblStatusDeviceSearching;
            FLblStatusDeviceSearching->setText(WithPort("Searching for device..."));
        }
    } else if (Compatible) {
        TVariable* Locked = Var(kv::RealDeviceIsLocked);
        const QString Hint = DeviceUpdateHint();
        if (Hook(FHooks.BootloaderPreparing)) {
            Shown = FLblStatusPreparingBootloader;
        } else if (Starting) {
            Shown = FLblStatusReadingSettings;
        } else if (Locked && Locked->IntValue() != 0) {
            Shown = FLblStatusDeviceLocked;
        } else if (M.WritingSettings()) {
            Shown = FLblStatusWritingSettings;
        } else if (Hook(FHooks.ServiceMode)) {
            Shown = FLblStatusServiceDevice;
            FLblStatusServiceDevice->setText(WithPort("Service device"));
        } else if (!Hint.isEmpty()) {
            Shown = FLblStatusOldVersion;
            FLblStatusOldVersion->setText(WithPort("Old version"));
            FLblStatusOldVersion->setToolTip(Hint);
        } else {
            Shown = FLblStatusDeviceConnected;
        }
    } else if (M.BootloaderMode()) {
        if (Hook(FHooks.BootloaderPreparing))
            Shown = FLblStatusPreparingBootloader;
        else if (Hook(FHooks.ApplicationPreparing))
            Shown = FLblStatusPreparingApplication;
        else if (Hook(FHooks.FirmwareUpdating))
            Shown = FLblStatusUpdatingFirmware;
        else
            Shown = FLblStatusBootloaderMode;
    } else if (Starting) {
        Shown = FLblStatusDeviceSearching;
        FLblStatusDeviceSearching->setText(WithPort("Searching for device..."));
    } else if (M.Polling()) {
        Shown = FLblStatusConnecting;
        QString Text = WithPort("Connecting...");
        // Failed tries are appended after the port. Example: two failed connections read
        // "Connecting... (COM3) / 2".
        if (const auto Failed = M.FailedConnections(); Failed > 0)
            Text += QStringLiteral(" / %1").arg(Failed);
        FLblStatusConnecting->setText(Text);
    } else {
        Shown = FLblStatusDeviceDisconnected;
    }
    ShowOnly(FStatusLabels, Shown);
}

// ---------------------------------------------------------------------------------------------
// Warnings

QIcon TCtlReadingsPanel::StandardWarningGlyph(TWarningGlyph Glyph) {
    // Draws a glyph for use when the action gives no icon: wgPage draws a page with lines and a
    // red dot, and any other glyph a warning triangle with an exclamation mark.
    QPixmap Pix(32, 32);
    Pix.fill(Qt::transparent);
    QPainter P(&Pix);
    P.setRenderHint(QPainter::Antialiasing);
    if (Glyph == wgPage) {
        // A page with a red mark: the list of codes.
        P.setPen(QPen(QColor(0x50, 0x60, 0x70), 1.5));
        P.setBrush(QColor(0xFA, 0xFC, 0xFF));
        P.drawRoundedRect(QRectF(6, 3, 20, 26), 2, 2);
        P.setPen(QPen(QColor(0x90, 0xA0, 0xB0), 1.5));
        for (int Y = 9; Y <= 23; Y += 4) P.drawLine(QPointF(10, Y), QPointF(22, Y));
        P.setPen(Qt::NoPen);
        P.setBrush(QColor(0xD0, 0x20, 0x20));
        P.drawEllipse(QPointF(23, 24), 6, 6);
    } else {
        QPainterPath Triangle;
        Triangle.moveTo(16, 2);
        Triangle.lineTo(30, 28);
        Triangle.lineTo(2, 28);
        Triangle.closeSubpath();
        P.setPen(QPen(QColor(0x70, 0x50, 0x00), 1.5));
        P.setBrush(QColor(0xFF, 0xC8, 0x20));
        P.drawPath(Triangle);
        P.setPen(Qt::NoPen);
        P.setBrush(QColor(0x20, 0x20, 0x20));
        P.drawRoundedRect(QRectF(14.5, 9, 3, 11), 1, 1);
        P.drawEllipse(QPointF(16, 24), 1.8, 1.8);
    }
    P.end();
    return QIcon(Pix);
}

// Diagnostic counts bind to the diagnostic button and OBD values to the OBD button; each change
// runs UpdateWarningButtons without asking the hooks.
void TCtlReadingsPanel::BindWarnings() {
    for (TVarName Name : {kv::RealEepromErrorsCount, kv::RealActualErrorsCount})
        if (TVariable* V = Var(Name))
            FLogic.BindReadOnly(*V, FBtnDiagnosticCodesWarning, {},
                                [this](const TVariableChange&) { UpdateWarningButtons(false); });
    for (TVarName Name : {kv::OBDnumberOfTroubleCodes, kv::OBD_flg_isTroubleCodes, kv::OBD_flg_isCheckEngine})
        if (TVariable* V = Var(Name))
            FLogic.BindReadOnly(*V, FBtnOBDTroubleCodesWarning, {},
                                [this](const TVariableChange&) { UpdateWarningButtons(false); });
    // The first pass asks the hooks, so the OBD flags start filled.
    UpdateWarningButtons(true);
}

void TCtlReadingsPanel::UpdateWarningButtons(bool AskHooks) {
    auto Int = [this](TVarName Name) {
        TVariable* V = Var(Name);
        return V ? V->IntValue() : 0;
    };
    const bool OffLine = FLogic.Device().OffLine();
    const bool Compatible = FLogic.ModuleKestro().ModuleCompatible();
    // The button shows for stored errors, while flashing is for current errors and needs the
    // device off-line or compatible.
    FBtnDiagnosticCodesWarning->setVisible(Int(kv::RealEepromErrorsCount) > 0);
    FFlashingErrorsWarning = Int(kv::RealActualErrorsCount) > 0 && (OffLine || Compatible);

    // Bindings run under the atomic section, where the hooks may not be asked (they may need the
    // manager's lock): they use the answer of the last pass.
    if (AskHooks) {
        const bool OBDCompatible =
            FHooks.OBDCompatible ? FHooks.OBDCompatible() : FLogic.ModuleOBD().ModuleCompatible();
        FOBDReady = OBDCompatible && Hook(FHooks.OBDSystemConnected);
        FOBDConnected = Hook(FHooks.OBDSystemConnected);
    }
    // The carrier's flags for codes held and a lit lamp count as well as its count of codes.
    const bool CarHasCodes = Int(kv::OBDnumberOfTroubleCodes) > 0 || Int(kv::OBD_flg_isTroubleCodes) != 0 ||
                             Int(kv::OBD_flg_isCheckEngine) != 0;
    // Off-line only the OBD connection counts; on-line the OBD module must also be compatible.
    const bool OBDTroubles = (OffLine ? FOBDConnected : FOBDReady) && CarHasCodes;
    FBtnOBDTroubleCodesWarning->setVisible(OBDTroubles);
    FFlashingOBDTroublesWarning = OBDTroubles;
    // A button that just appeared shows a glyph at once, not at the next pass.
    if (FBtnDiagnosticCodesWarning->property("Tag").toInt() == wgNone && !FBtnDiagnosticCodesWarning->isHidden())
        SetWarningGlyph(FBtnDiagnosticCodesWarning, wgWarning, FActions.DiagnosticCodesWarning,
                        FActions.DiagnosticCodes);
    if (FBtnOBDTroubleCodesWarning->property("Tag").toInt() == wgNone && !FBtnOBDTroubleCodesWarning->isHidden())
        SetWarningGlyph(FBtnOBDTroubleCodesWarning, wgWarning, FActions.OBDTroubleCodesWarning,
                        FActions.OBDTroubleCodes);
}

// Returns at once when the glyph is already shown, so a steady warning costs nothing. The matching
// action's icon is used, or the drawn glyph when that action is missing or its icon is null.
void TCtlReadingsPanel::SetWarningGlyph(QPushButton* Button, TWarningGlyph Glyph, QAction* WarningAction,
                                        QAction* PageAction) {
    if (Button->property("Tag").toInt() == Glyph) return;
    Button->setProperty("Tag", int(Glyph));
    QAction* Source = Glyph == wgPage ? PageAction : WarningAction;
    QIcon Icon = Source ? Source->icon() : QIcon();
    if (Icon.isNull()) Icon = StandardWarningGlyph(Glyph);
    Button->setIcon(Icon);
}

// Hidden buttons are left alone. While flashing on-line the glyph toggles between warning and page
// on each step, and holds the page glyph while the matching page is active; otherwise it settles
// on the warning glyph.
void TCtlReadingsPanel::StepWarningGlyph(QPushButton* Button, bool Flashing, QAction* WarningAction,
                                         QAction* PageAction, const char* PageName) {
    if (Button->isHidden()) return;
    TWarningGlyph Glyph = wgWarning;
    if (Flashing && !FLogic.Device().OffLine()) {
        QString Active;
        // The hook names the active page when set; otherwise the active page's window title is
        // compared with PageName.
        if (FHooks.ActivePageName)
            Active = FHooks.ActivePageName();
        else if (TBasePage* Page = FLogic.GetActivePage())
            Active = Page->windowTitle();
        if (Active == QLatin1String(PageName))
            Glyph = wgPage;
        else
            Glyph = Button->property("Tag").toInt() == wgPage ? wgWarning : wgPage;
    }
    SetWarningGlyph(Button, Glyph, WarningAction, PageAction);
}

void TCtlReadingsPanel::CheckErrorsWarning() { CheckErrorsWarning(Now()); }

// Runs at most once per WarningPeriodMs, and the first call always runs. Example: with the next
// time at 1000, a call at 999 returns, while one at 1000 steps the glyphs and moves the next time
// to 1000 plus the period.
void TCtlReadingsPanel::CheckErrorsWarning(std::uint64_t NowMs) {
    if (FWarningStarted && NowMs < FNextTimeErrorsWarning) return;
    FWarningStarted = true;
    FNextTimeErrorsWarning = NowMs + WarningPeriodMs;
    // Compatibility and the off-line mode change without a binding noticing.
    UpdateWarningButtons(true);
    StepWarningGlyph(FBtnDiagnosticCodesWarning, FFlashingErrorsWarning, FActions.DiagnosticCodesWarning,
                     FActions.DiagnosticCodes, "PageDiagnosticCodes");
    StepWarningGlyph(FBtnOBDTroubleCodesWarning, FFlashingOBDTroublesWarning, FActions.OBDTroubleCodesWarning,
                     FActions.OBDTroubleCodes, "PageOBDTroubleCodes");
}

// ---------------------------------------------------------------------------------------------
// Connection menu and status label clicks

void TCtlReadingsPanel::BuildConnectionMenu() {
    // The menu's items are the panel's own and forward to the controller's actions, named by
    // member pointer; they keep their untranslated texts in a property for RetranslateUI.
    FConnectionMenu = new QMenu(this);
    FConnectionMenu->setObjectName(QStringLiteral("PopupConnection"));
    auto Item = [this](const char* Name, const char* Text, bool Checkable, QAction* TReadingsPanelActions::*Target) {
        QAction* A = FConnectionMenu->addAction(TrQ(QString::fromUtf8(Text)));
        A->setObjectName(QString::fromLatin1(Name));
        A->setProperty("Text", QString::fromUtf8(Text));
        A->setCheckable(Checkable);
        connect(A, &QAction::triggered, this, [this, Target] {
            QAction* Controller = FActions.*Target;
            // A missing or disabled controller action makes the item do nothing.
            if (!Controller || !Controller->isEnabled()) return;
            // The controller's check actions read their new state when they run.
            Controller->trigger();
        });
        return A;
    };
    FMnuConnect = Item("MnuConnect", N_("Connect [Ctrl+R]"), false, &TReadingsPanelActions::Connect);
    FMnuOffLine = Item("MnuOffLine", N_("Off-line"), true, &TReadingsPanelActions::OffLine);
    FMnuSeparator1 = FConnectionMenu->addSeparator();
    FMnuVersionUpdate =
        Item("MnuVersionUpdate", N_("Version update reminder"), true, &TReadingsPanelActions::CheckVersionUpdate);
    FMnuUpdateDevice = Item("MnuUpdateDevice", N_("Update device"), false, &TReadingsPanelActions::DeviceUpdate);
    FMnuSeparator2 = FConnectionMenu->addSeparator();
    FMnuGoToBootloader =
        Item("MnuGoToBootloader", N_("Go to Bootloader"), false, &TReadingsPanelActions::DeviceBootloader);
    FMnuResetDevice = Item("MnuResetDevice", N_("Reset device"), false, &TReadingsPanelActions::DeviceReset);
    // Refreshed each time the menu opens, so the items reflect the actions at that moment.
    connect(FConnectionMenu, &QMenu::aboutToShow, this, [this] { UpdateConnectionMenu(); });
}

// Update device shows in bootloader mode, or when connected with an update hint; Reset device only
// in bootloader mode. Go to Bootloader stays hidden with only its enabled state tracked, the
// second separator stays hidden, and the first shows when an item below it does.
void TCtlReadingsPanel::UpdateConnectionMenu() {
    TDeviceLink& M = FLogic.Device();
    const bool Boot = M.BootloaderMode();
    const bool Compatible = M.Connected();
    // An item shows only while its action exists and is shown.
    auto Mirror = [](QAction* Item, QAction* Source, bool Rule) {
        const bool Present = Source && Source->isVisible();
        Item->setVisible(Rule && Present);
        Item->setEnabled(Present && Source->isEnabled());
        // A checkable item copies the action's checked state, or is unchecked when the action is
        // missing.
        if (Item->isCheckable()) Item->setChecked(Source && Source->isChecked());
    };
    Mirror(FMnuConnect, FActions.Connect, true);
    Mirror(FMnuOffLine, FActions.OffLine, true);
    Mirror(FMnuVersionUpdate, FActions.CheckVersionUpdate, true);
    Mirror(FMnuUpdateDevice, FActions.DeviceUpdate, Boot || (Compatible && !DeviceUpdateHint().isEmpty()));
    Mirror(FMnuResetDevice, FActions.DeviceReset, Boot);
    Mirror(FMnuGoToBootloader, FActions.DeviceBootloader, false);
    FMnuGoToBootloader->setEnabled(Compatible && FActions.DeviceBootloader && FActions.DeviceBootloader->isEnabled());
    FMnuSeparator2->setVisible(false);
    FMnuSeparator1->setVisible(FMnuVersionUpdate->isVisible() || FMnuUpdateDevice->isVisible());
}

// A press on a state label with the left or right button goes to OnSwitchMouseDown, the right
// button passing true. Every press on a state label is consumed, whatever the button.
bool TCtlReadingsPanel::eventFilter(QObject* Watched, QEvent* Event) {
    auto* Label = qobject_cast<QLabel*>(Watched);
    if (!Label) return QWidget::eventFilter(Watched, Event);
    const bool IsState =
        std::find(FSystemStateLabels.begin(), FSystemStateLabels.end(), Label) != FSystemStateLabels.end();
    const bool IsStatus = std::find(FStatusLabels.begin(), FStatusLabels.end(), Label) != FStatusLabels.end();
    if (IsState && Event->type() == QEvent::MouseButtonPress) {
        auto* Mouse = static_cast<QMouseEvent*>(Event);
        if (OnSwitchMouseDown && (Mouse->button() == Qt::LeftButton || Mouse->button() == Qt::RightButton))
            OnSwitchMouseDown(Mouse->button() == Qt::RightButton);
        return true;
    }
    // Labels that are neither state nor status labels go to the base filter.
    if (!IsStatus) return QWidget::eventFilter(Watched, Event);
    const bool Firmware = Label == FLblStatusBootloaderMode || Label == FLblStatusPreparingBootloader ||
                          Label == FLblStatusPreparingApplication || Label == FLblStatusUpdatingFirmware;
    switch (Event->type()) {
        // A context-menu event on any status label opens the connection menu at the pointer,
        // refreshed first.
        case QEvent::ContextMenu: {
            UpdateConnectionMenu();
            FConnectionMenu->popup(static_cast<QContextMenuEvent*>(Event)->globalPos());
            return true;
        }
        case QEvent::MouseButtonPress:
            // A single left press on a firmware label starts the device update; other presses pass
            // on.
            if (Firmware && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
                RunAction(FActions.UpdateDevice);
                return true;
            }
            break;
        case QEvent::MouseButtonDblClick: {
            if (static_cast<QMouseEvent*>(Event)->button() != Qt::LeftButton) break;
            // Runs the action that fits the label; any left double-click on a status label is
            // consumed, even when no action matches.
            if (Label == FLblStatusDeviceConnected || Label == FLblStatusDeviceDisconnected ||
                Label == FLblStatusOffLine || Label == FLblStatusServiceDevice)
                RunAction(FActions.Connect);
            else if (Firmware)
                RunAction(FActions.UpdateDevice);
            else if (Label == FLblStatusDeviceLocked)
                RunAction(FActions.DeviceUnlock);
            else if (Label == FLblStatusOldVersion)
                RunAction(FActions.DeviceUpdate);
            return true;
        }
        default: break;
    }
    return QWidget::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------------------------------------
// Language

void TCtlReadingsPanel::RetranslateUI() {
    // Captions with a non-empty accessible name get "OBD" and the translated caption again;
    // AddReadingsPanel sets one only for the OBD single-value groups.
    for (const auto& Group : FReadingsPanelGroups)
        if (Group.BackPanel) {
            Group.BackPanel->RetranslateCaption();
            if (!Group.BackPanel->CaptionLabel()->accessibleName().isEmpty())
                Group.BackPanel->CaptionLabel()->setAccessibleName(TrQ("OBD") + " " + TrQ(Group.BackPanel->Caption()));
        }
    ApplyStatusTexts();
    for (QAction* A : FConnectionMenu->actions())
        if (!A->isSeparator()) A->setText(TrQ(A->property("Text").toString()));
    for (QPushButton* B : {FBtnDiagnosticCodesWarning, FBtnOBDTroubleCodesWarning}) {
        B->setToolTip(TrQ(B->property("HintText").toString()));
        B->setAccessibleName(B->toolTip());
    }
    // The switch retranslates itself only when it is a TDriverPanelSwitch; another widget in the
    // slot is left as it is.
    if (auto* Switch = qobject_cast<TDriverPanelSwitch*>(FSwitch.data())) Switch->RetranslateUI();
    UpdateFeaturesPanelStrings();
    // Status and state are recomputed last, so the port suffixes and the unknown state number are
    // written again in the new language.
    ShowStatusLabel();
    UpdateSystemState();
}

}  // namespace kestro
