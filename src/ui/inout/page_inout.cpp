/*
 * Builds the Vexa inputs and outputs page and ties its controls to the module's UI-state variables
 * through TLogic bindings. Each read-write binding has two lambdas. One runs on the control's
 * event and writes the variable under a TAtomicSectionGuard. The other runs on a variable change
 * and moves the control to the stored value. The constructor fills the lists, binds settings,
 * readings and pins, then forces every binding event once so the controls start from the
 * variables. Later, the cyclic and UpdateUI calls process pending events. RefreshPins forces the
 * six pin labels again whenever the module's compatibility flips, because FCompatible alone
 * decides whether they show a value or a dash.
 */
#include "ui/inout/page_inout.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>

#include <algorithm>

#include "app/common.h"
#include "app/logic.h"
#include "app/obd_osa_commands.h"
#include "app/translator.h"
#include "core/common/translation.h"
#include "core/vexa/vexa_module.h"
#include "ui/readings/ctl_readings_panel.h"
#include "ui_page_inout.h"

namespace kestro {

namespace {

// The default handed to GetColor: getting it back means the variable has no colour of its own, and
// ShowInput falls back to PlainInputColor.
constexpr TColor NoColor = 0xFFFFFFFFu;
// What an input shows while its mode gives no mixture.
constexpr TColor PlainInputColor = 0x00FFFF;
constexpr TColor PinOnColor = 0x0000FF;
constexpr TColor DiagEnabledColor = 0x008000;

QString Q(const std::string& S) { return QString::fromStdString(S); }

// Setting only a different text keeps the cyclic refresh from re-laying out the label for an
// unchanged reading.
void SetText(QLabel* Label, const QString& Text) {
    if (Label->text() != Text) Label->setText(Text);
}

// A solid background and text colour; an invalid background leaves the window's.
void SetColors(QLabel* Label, const QColor& Background, const QColor& Text = {}) {
    QPalette P = Label->palette();
    // An invalid colour takes the parent's window or text colour, so the label needs a parent
    // widget.
    const QColor Back = Background.isValid() ? Background : Label->parentWidget()->palette().color(QPalette::Window);
    const QColor Fore = Text.isValid() ? Text : Label->parentWidget()->palette().color(QPalette::WindowText);
    // On an unchanged state the palette is already right and setPalette is skipped;
    // autoFillBackground is part of the test, so the first call always gets through.
    if (Label->autoFillBackground() && P.color(QPalette::Window) == Back && P.color(QPalette::WindowText) == Fore)
        return;
    P.setColor(QPalette::Window, Back);
    P.setColor(QPalette::WindowText, Fore);
    Label->setPalette(P);
    // Without auto-fill the Window colour would not be painted behind the text.
    Label->setAutoFillBackground(true);
}

// The round marker beside a reading.
void SetMarker(QLabel* Marker, const QColor& Color) {
    const QString Name = Color.name();
    // The last colour name is kept as a property, so the style sheet is rebuilt only when the
    // colour really changes; the border is the same colour passed through darker(160).
    if (Marker->property("markerColor").toString() == Name) return;
    Marker->setProperty("markerColor", Name);
    // The selector names the marker's object name, so the rule reaches that label only.
    Marker->setStyleSheet(QStringLiteral("#%1{background:%2;border:1px solid %3;border-radius:7px;}")
                              .arg(Marker->objectName(), Name, Color.darker(160).name()));
}

}  // namespace

// Built on the first call; read, write and reset in SettingsAction all use this one set.
const TSectionNames& TPageInOut::SettingsSections() {
    static const TSectionNames S{snVexaSettings, snVexaLam1Emulation, snVexaLam2Emulation};
    return S;
}

TPageInOut::TPageInOut(TLogic& Logic, QWidget* Parent)
    : TBasePage(Parent), ui(std::make_unique<Ui::TabInOut>()), FLogic(Logic) {
    ui->setupUi(this);
    // A QPointer: the destructor unbinds only if the panel still exists.
    FContents = ui->PnlPage;
    // Element Input-1 belongs to input Input: InputValue, InputMarker and InputMixture index these
    // arrays that way.
    FValues = {ui->LblRealAnalogInput1, ui->LblRealAnalogInput2, ui->LblRealAnalogInput3, ui->LblRealAnalogInput4};
    FMarkers = {ui->ShpRealAnalogInput1, ui->ShpRealAnalogInput2, ui->ShpRealAnalogInput3, ui->ShpRealAnalogInput4};
    FMixtures = {ui->LblInOutMixture1, ui->LblInOutMixture2, ui->LblInOutMixture3, ui->LblInOutMixture4};

    QFont Big = ui->LblRealAnalogInput1->font();
    // The readings get 1.4 times the base point size, in bold.
    Big.setPointSizeF(Big.pointSizeF() * 1.4);
    Big.setBold(true);
    for (QLabel* L : {ui->LblRealAnalogInput1, ui->LblRealAnalogInput2, ui->LblRealAnalogInput3,
                      ui->LblRealAnalogInput4, ui->LblRealAnalogOutput1, ui->LblRealAnalogOutput2})
        L->setFont(Big);
    for (QLabel* L : FMixtures) {
        QFont F = L->font();
        F.setBold(true);
        L->setFont(F);
        // Hidden, it keeps its place: the readings do not jump when a mode changes.
        QSizePolicy P = L->sizePolicy();
        P.setRetainSizeWhenHidden(true);
        L->setSizePolicy(P);
        // They start hidden; ShowInput shows one only when its input's mode reads a mixture.
        L->hide();
    }
    for (QLabel* L : {ui->LblOut12vPin, ui->LblVexaRelayPin, ui->LblAnalogInput4PullUpPin}) {
        QFont F = L->font();
        F.setBold(true);
        L->setFont(F);
    }
    // The states are shown, never switched from here.
    for (QLabel* L : {ui->LblOut12vPin, ui->LblVexaRelayPin, ui->LblAnalogInput4PullUpPin, ui->LblDiagOut12vPin,
                      ui->LblDiagAnalogInput4PullUpPin, ui->LblDiagVexaRelayPin})
        L->setFocusPolicy(Qt::NoFocus);
    // Its items are numbers written by FillLists, so the translator must leave them as they are.
    ui->CbOut12vParam1->setProperty("noTranslate", true);
    KeepOwnTexts(ui->PnlInOutDiagnostic);

    // The lists must hold their items before the bindings look values up with findData.
    FillLists();
    BindSettings();
    BindReadings();
    BindPins();
    RetranslateUI();
    // Forcing runs every read lambda once, so each control starts from its variable's value.
    FLogic.ForceBindingEvents(PageName());
}

TPageInOut::~TPageInOut() {
    // The main window may already have freed the panel, and then there is nothing left to unbind.
    if (FContents) FLogic.UnbindControls(FContents);
}

TModuleVexa& TPageInOut::Vexa() const { return FLogic.ModuleVexa(); }

// Every number other than 1 to 3 falls to input 4's list.
QComboBox* TPageInOut::InputType(int Input) const {
    switch (Input) {
        case 1: return ui->CbAnalogInputType1;
        case 2: return ui->CbAnalogInputType2;
        case 3: return ui->CbAnalogInputType3;
        default: return ui->CbAnalogInputType4;
    }
}
QComboBox* TPageInOut::Out12vType() const { return ui->CbOut12vType; }
QComboBox* TPageInOut::Out12vParam() const { return ui->CbOut12vParam1; }
QLabel* TPageInOut::Out12vParamUnit() const { return ui->LblUnitOut12vParam1; }
QLabel* TPageInOut::InputValue(int Input) const { return FValues[static_cast<std::size_t>(Input - 1)]; }
QLabel* TPageInOut::InputMarker(int Input) const { return FMarkers[static_cast<std::size_t>(Input - 1)]; }
QLabel* TPageInOut::InputMixture(int Input) const { return FMixtures[static_cast<std::size_t>(Input - 1)]; }
QLabel* TPageInOut::Out12vState() const { return ui->LblOut12vPin; }
QLabel* TPageInOut::RelayState() const { return ui->LblVexaRelayPin; }
QLabel* TPageInOut::PullUpState() const { return ui->LblAnalogInput4PullUpPin; }
QWidget* TPageInOut::OutputsGroup() const { return ui->GrpInOutOutputs; }
QWidget* TPageInOut::DiagnosticPanel() const { return ui->PnlInOutDiagnostic; }
QWidget* TPageInOut::PanelLambdaGroup() const { return ui->GrpInOutPanelLambda; }

// ---------------------------------------------------------------------------------------------
// The settings

void TPageInOut::FillLists() {
    // List position = value - 1 for the modes and the rules; the temperatures carry their value.
    for (int Input = 1; Input <= VexaInputs; ++Input) {
        QComboBox* Combo = InputType(Input);
        // The blocker keeps clear and addItem from emitting changes that the OnChange binding
        // would write back as a choice.
        const QSignalBlocker Blocker(Combo);
        Combo->clear();
        // Each item carries its mode number as data, and the bindings match on that data, not on
        // the position.
        for (int Mode = 1; Mode <= VexaInputModeCount(Input); ++Mode)
            Combo->addItem(Q(VexaInputModeText(Input, Mode)), Mode);
    }
    {
        const QSignalBlocker Blocker(ui->CbOut12vType);
        ui->CbOut12vType->clear();
        for (int Rule = 1; Rule <= Vexa12vRuleCount; ++Rule) ui->CbOut12vType->addItem(Q(Vexa12vRuleText(Rule)), Rule);
    }
    // The temperatures do not change with the language, so they are added once; the mode and rule
    // texts are rebuilt on every call, because RetranslateUI calls this again.
    if (ui->CbOut12vParam1->count() == 0)
        for (int T : Vexa12vTredChoices) ui->CbOut12vParam1->addItem(QString::number(T), T);
}

void TPageInOut::BindSettings() {
    for (int Input = 1; Input <= VexaInputs; ++Input) BindInputType(Input);
    BindOut12vType();
    BindOut12vParam();
    BindPanelLambdaInput();
}

void TPageInOut::BindInputType(int Input) {
    TVariable& Mode = Vexa().UIState().Var(kv::AnalogInputType(Input));
    QComboBox* Combo = InputType(Input);
    // The first lambda writes the chosen item's data to the variable; the second selects the item
    // whose data equals the variable.
    FLogic.BindReadWrite(
        Mode, Combo, PageName(), "OnChange",
        [&Mode, Combo](const TVariableChange&) {
            // Index -1 comes from a cleared list or a mode the list does not hold; currentData
            // would then read as 0 and be stored.
            if (Combo->currentIndex() < 0) return;
            TAtomicSectionGuard Guard;
            Mode.SetIntValue(Combo->currentData().toInt());
        },
        // A mode the list does not offer shows no choice rather than a wrong one.
        [&Mode, Combo](const TVariableChange&) { Combo->setCurrentIndex(Combo->findData(Mode.IntValue())); });
}

bool TPageInOut::Out12vRuleAccepted(int Rule) {
    // Without a device the settings are edited for a file: every rule may be chosen.
    const bool OffLine = !Vexa().ModuleCompatible();
    // OffLine true lets every rule through; otherwise the Gas ECU release from OsaGasEcuRelease
    // decides.
    if (Vexa12vRuleAllowed(Rule, OsaGasEcuRelease(FLogic), OffLine)) return true;
    Common().WarningMessage(Q(Vexa12vRuleRefusal(Rule)));
    return false;
}

void TPageInOut::BindOut12vType() {
    TVariable& Rule = Vexa().UIState().Var(kv::Out12vType);
    QComboBox* Combo = ui->CbOut12vType;
    FLogic.BindReadWrite(
        Rule, Combo, PageName(), "OnChange",
        [this, &Rule, Combo](const TVariableChange&) {
            if (Combo->currentIndex() < 0) return;
            const int Chosen = Combo->currentData().toInt();
            if (!Out12vRuleAccepted(Chosen)) {
                // On a refusal nothing is written, and forcing the event runs the read lambda,
                // which puts the list back on the variable's current rule.
                FLogic.ForceBindingEvent(Combo);
                return;
            }
            TAtomicSectionGuard Guard;
            Rule.SetIntValue(Chosen);
        },
        [this, &Rule, Combo](const TVariableChange&) {
            const int Value = Rule.IntValue();
            // findData gives -1 for a rule the list lacks, which leaves the list without a
            // selection.
            Combo->setCurrentIndex(Combo->findData(Value));
            // The temperature matters only to the rule that switches off above it.
            const bool Tred = Value == Vexa12vRuleTred;
            ui->CbOut12vParam1->setVisible(Tred);
            ui->LblUnitOut12vParam1->setVisible(Tred);
        });
}

void TPageInOut::BindOut12vParam() {
    // Only the first parameter of the 12 V output is bound on this page.
    TVariable& Param = Vexa().UIState().Var(kv::Out12vParam(1));
    QComboBox* Combo = ui->CbOut12vParam1;
    FLogic.BindReadWrite(
        Param, Combo, PageName(), "OnChange",
        [&Param, Combo](const TVariableChange&) {
            if (Combo->currentIndex() < 0) return;
            TAtomicSectionGuard Guard;
            Param.SetIntValue(Combo->currentData().toInt());
        },
        [&Param, Combo](const TVariableChange&) { Combo->setCurrentIndex(Combo->findData(Param.IntValue())); });
}

void TPageInOut::BindPanelLambdaInput() {
    TVariable& Shown = Vexa().UIState().Var(kv::PanelLambdaInput);
    QRadioButton* const Buttons[] = {ui->RbPanelLambdaInput1, ui->RbPanelLambdaInput2, ui->RbPanelLambdaInput3,
                                     ui->RbPanelLambdaInput4, ui->RbPanelLambdaInput5};
    // All five buttons bind the same variable, each with its own value from 1 to 5.
    for (int Value = 1; Value <= 5; ++Value) {
        QRadioButton* Button = Buttons[Value - 1];
        FLogic.BindReadWrite(
            Shown, Button, PageName(), "OnClick",
            [&Shown, Button, Value](const TVariableChange&) {
                // A click also unchecks the previous button; only the button that ends up checked
                // writes its value.
                if (!Button->isChecked()) return;
                TAtomicSectionGuard Guard;
                Shown.SetIntValue(Value);
            },
            [&Shown, Button, Value](const TVariableChange&) { Button->setChecked(Shown.IntValue() == Value); });
    }
}

// ---------------------------------------------------------------------------------------------
// The readings and the pins

void TPageInOut::BindReadings() {
    TUIStateVexa& S = Vexa().UIState();
    for (int Input = 1; Input <= VexaInputs; ++Input) {
        TVariable& Value = S.Var(kv::RealAnalogInput(Input));
        TVariable& Mode = S.Var(kv::AnalogInputType(Input));
        // The lambda reads the mode each time it runs, so it always judges the reading against the
        // current mode.
        QLabel* Label = InputValue(Input);
        // A change of mode, however it comes, tells the reading's bindings too.
        FLogic.BindReadOnly(Value, Label, PageName(),
                            [this, Input, &Value, &Mode](const TVariableChange&) { ShowInput(Input, Value, Mode.IntValue()); });
    }
    for (int Output = 1; Output <= VexaOutputs; ++Output) {
        // Output 1 has its own label; every other output number uses output 2's.
        QLabel* Label = Output == 1 ? ui->LblRealAnalogOutput1 : ui->LblRealAnalogOutput2;
        FLogic.Bind(S.Var(kv::RealAnalogOutput(Output)), Label, PageName(), {}, {boReadOnly, boFormatted}, "Caption");
    }
    for (int Input = 1; Input <= VexaInputs; ++Input) {
        // Inputs 1 to 3 each have their own label; any other number uses input 4's.
        QLabel* Label = Input == 1   ? ui->LblAnalogInput1ATD
                        : Input == 2 ? ui->LblAnalogInput2ATD
                        : Input == 3 ? ui->LblAnalogInput3ATD
                                     : ui->LblAnalogInput4ATD;
        FLogic.Bind(S.Var(kv::AnalogInputATD(Input)), Label, PageName(), {}, {boReadOnly, boFormatted}, "Caption");
    }
}

// The value label and the marker share one colour: the variable's own, or PlainInputColor when
// GetColor returns the NoColor default.
void TPageInOut::ShowInput(int Input, TVariable& Value, int Mode) {
    QLabel* Label = InputValue(Input);
    SetText(Label, Q(Value.Formatted()));
    const TColor Ref = Value.GetColor(NoColor);
    const QColor Color = ColorFromRef(Ref == NoColor ? PlainInputColor : Ref);
    SetColors(Label, Color, Qt::black);
    SetMarker(InputMarker(Input), Color);
    QLabel* Mixture = InputMixture(Input);
    // Modes up to 1 never reach VexaMixture; for higher modes, a result of None hides the mixture
    // label and ends here.
    const TVexaMixture M = Mode > 1 ? VexaMixture(Mode, Value.DoubleValue()) : TVexaMixture::None;
    if (M == TVexaMixture::None) {
        Mixture->hide();
        return;
    }
    const bool Rich = M == TVexaMixture::Rich;
    SetText(Mixture, Rich ? TrQ("RICH") : TrQ("LEAN"));
    // Rich takes VexaRichColor with white text, and lean takes VexaLeanColor with black text.
    SetColors(Mixture, ColorFromRef(Rich ? VexaRichColor : VexaLeanColor), Rich ? Qt::white : Qt::black);
    Mixture->show();
}

void TPageInOut::BindPins() {
    TUIStateVexa& S = Vexa().UIState();
    // Each label is paired with the variable it shows.
    const std::pair<QLabel*, TVarName> States[] = {{ui->LblOut12vPin, kv::Out12vPin},
                                                   {ui->LblVexaRelayPin, kv::VexaRelayPin},
                                                   {ui->LblAnalogInput4PullUpPin, kv::AnalogInput4PullUpPin}};
    for (const auto& [Label, Name] : States) {
        TVariable& Pin = S.Var(Name);
        FLogic.BindReadOnly(Pin, Label, PageName(), [this, L = Label, &Pin](const TVariableChange&) { ShowPinState(L, Pin); });
    }
    // The diagnostic panel shows the same three pins in words, with a binding of its own for each
    // label.
    const std::pair<QLabel*, TVarName> Diagnostics[] = {{ui->LblDiagOut12vPin, kv::Out12vPin},
                                                        {ui->LblDiagAnalogInput4PullUpPin, kv::AnalogInput4PullUpPin},
                                                        {ui->LblDiagVexaRelayPin, kv::VexaRelayPin}};
    for (const auto& [Label, Name] : Diagnostics) {
        TVariable& Pin = S.Var(Name);
        FLogic.BindReadOnly(Pin, Label, PageName(),
                            [this, L = Label, &Pin](const TVariableChange&) { ShowDiagnosticPin(L, Pin); });
    }
}

void TPageInOut::ShowPinState(QLabel* Label, TVariable& Pin) {
    // Without a compatible module, a dash is shown on the window colours, whatever the variable
    // holds.
    if (!FCompatible) {
        SetText(Label, QStringLiteral("-"));
        SetColors(Label, {});
        return;
    }
    // Any value above 0 is on: "1" with white text on PinOnColor; 0 or below shows "0" on the
    // window colours.
    const bool On = Pin.IntValue() > 0;
    SetText(Label, On ? QStringLiteral("1") : QStringLiteral("0"));
    SetColors(Label, On ? ColorFromRef(PinOnColor) : QColor(), On ? QColor(Qt::white) : QColor());
}

void TPageInOut::ShowDiagnosticPin(QLabel* Label, TVariable& Pin) {
    if (!FCompatible) {
        // Without a compatible module, white dashes on black are shown instead of a state.
        SetText(Label, QStringLiteral("-----"));
        SetColors(Label, Qt::black, Qt::white);
        return;
    }
    const bool On = Pin.IntValue() >= 1;
    SetText(Label, On ? TrQ("Enabled") : TrQ("Disabled"));
    // Enabled takes DiagEnabledColor, and disabled takes PinOnColor, both with white text.
    SetColors(Label, ColorFromRef(On ? DiagEnabledColor : PinOnColor), Qt::white);
}

void TPageInOut::RefreshPins() {
    const bool Compatible = Vexa().ModuleCompatible();
    // Pin values arrive through their own binding events; only a change of compatibility needs all
    // six labels forced, because it changes what each label shows.
    if (Compatible == FCompatible) return;
    FCompatible = Compatible;
    for (QLabel* L : {ui->LblOut12vPin, ui->LblVexaRelayPin, ui->LblAnalogInput4PullUpPin, ui->LblDiagOut12vPin,
                      ui->LblDiagAnalogInput4PullUpPin, ui->LblDiagVexaRelayPin})
        FLogic.ForceBindingEvent(L);
}

// ---------------------------------------------------------------------------------------------
// IBaseView

void TPageInOut::RetranslateUI() {
    // FillLists rebuilds the texts under signal blockers, with whatever selection the refill
    // leaves; forcing the events selects the stored values again.
    FillLists();
    FLogic.ForceBindingEvents(PageName());
}

void TPageInOut::SetThreadOptions(bool PageActive) { FLogic.Device().PollForPage(PageActive); }

void TPageInOut::UpdateCyclicValues() {
    // Running RefreshPins first lets any pin events it forces be processed in this same pass.
    RefreshPins();
    FLogic.ProcessBindingEvents(PageName());
}

bool TPageInOut::SettingsAction(TSettingsButton Button, bool Perform) {
    TModuleVexa& V = Vexa();
    // Read and write need a compatible module, but standard settings work on the variables without
    // one; with Perform false, the call only says whether the button applies.
    if (Button != sbStandard && !V.ModuleCompatible()) return false;
    if (!Perform) return true;
    const TSectionNames& Sections = SettingsSections();
    switch (Button) {
        // The result of the command run is what the caller gets back.
        case sbRead: return FLogic.Commands().Run([&V, &Sections] { return V.ReadConfig(Sections); });
        case sbWrite: return FLogic.Commands().Run([&V, &Sections] { return V.WriteConfig(Sections); });
        case sbStandard: FLogic.SetStandardSettings(Sections); return true;
    }
    // Reached only for a button value outside the three cases.
    return false;
}

TPendingSettingsWrite TPageInOut::SettingsWrite() {
    // Nothing is queued without a compatible module; otherwise only snVexaSettings is written, not
    // the emulation sections in SettingsSections.
    if (!Vexa().ModuleCompatible()) return {};
    return {&Vexa(), {snVexaSettings}};
}

void TPageInOut::UpdateGUIToHardware() { RefreshPins(); }

void TPageInOut::UpdateUI(bool PageActive) {
    if (!PageActive) return;
    // The device's state is copied into the page's variables and their bindings are refreshed, and
    // only for the active page.
    FLogic.CopySectionsFromDevState({snVexaSettings}, {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    RefreshPins();
    FLogic.ProcessBindingEvents(PageName());
}

}  // namespace kestro
