/*
 * Drives the installation tests: per-cylinder petrol/gas switching through the emulator mask, the
 * gas valve, resets of three controller counters and the timed injector cleaning procedure. Each
 * user command passes the authorization and compatibility checks, then runs through RunCommand,
 * which stops the page timers, sends the action and afterwards refreshes the bindings and the
 * button looks. Values the page switches are written as readings via SetReading, so they never
 * mark the settings as modified. The cleaning procedure owns the timing: it starts and stops this
 * page's timer through callbacks, and each timeout sends the mask its Tick returns.
 */
#include "ui/diagnostics/page_diagnostic_other_tests.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "app/common.h"
#include "app/controls.h"
#include "app/custom.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "app/waiting.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_vars.h"
#include "ui_page_diagnostic_other_tests.h"

namespace kestro {

namespace {

constexpr TColorRef ColorGas = 32768;          // green
constexpr TColorRef ColorPetrol = 255;         // red
constexpr TColorRef ColorValveOpen = 65535;    // yellow
constexpr TColorRef ColorValveClosed = 32896;  // olive

// Writes only what differs from the button's current text, hint and colour. A null Color gives
// back the palette's default button colour and turns background filling off, so the button looks
// like a plain one again.
void SetButtonLook(QPushButton* B, const QString& Text, const QString& Hint, const QColor* Color) {
    if (B->text() != Text) B->setText(Text);
    if (B->toolTip() != Hint) B->setToolTip(Hint);
    QPalette P = B->palette();
    const QColor Back = Color ? *Color : QPalette().color(QPalette::Button);
    if (P.color(QPalette::Button) != Back) {
        P.setColor(QPalette::Button, Back);
        B->setPalette(P);
    }
    B->setAutoFillBackground(Color != nullptr);
}

}  // namespace

// FCleaning is handed callbacks that start and stop FCleaningTimer, which works only because the
// header declares FCleaningTimer before FCleaning, so the timer exists when the callbacks are
// built.
TPageDiagnosticOtherTests::TPageDiagnosticOtherTests(TLogic& Logic, QWidget* Parent)
    : TBasePage(Parent),
      ui(std::make_unique<Ui::TabDiagnosticOtherTests>()),
      FLogic(Logic),
      FCleaningTimer(new QTimer(this)),
      FCleaning({[this](int Ms) { FCleaningTimer->start(Ms); }, [this] { FCleaningTimer->stop(); }}) {
    ui->setupUi(this);
    FContents = ui->PnlPage;
    // Buttons are made for every possible cylinder; ShowIndicators hides those beyond the
    // configured count. C is captured by value, so each button toggles its own cylinder.
    for (int C = 1; C <= KestroMaxCylinders; ++C) {
        auto* B = new QPushButton(ui->PnlCylinders);
        B->setObjectName(QString("BtnEmulatorCylinder%1").arg(C));
        B->setProperty("noTranslate", true);
        B->setMinimumWidth(70);
        ui->LayCylinders->addWidget(B);
        FCylinders[static_cast<std::size_t>(C - 1)] = B;
        connect(B, &QPushButton::clicked, this, [this, C] { ToggleCylinder(C); });
    }
    ui->LayCylinders->addStretch();
    ui->BtnValve->setProperty("noTranslate", true);
    connect(ui->BtnSwitchAllToPetrol, &QPushButton::clicked, this, [this] { SwitchAll(false); });
    connect(ui->BtnSwitchAllToGas, &QPushButton::clicked, this, [this] { SwitchAll(true); });
    connect(ui->BtnValve, &QPushButton::clicked, this, [this] { ToggleValve(); });
    connect(ui->BtnResetHighestTempPCB, &QPushButton::clicked, this, [this] { ResetCounter(cntHighestTempPCB); });
    connect(ui->BtnResetEmergencyStarts, &QPushButton::clicked, this, [this] { ResetCounter(cntEmergencyStarts); });
    connect(ui->BtnResetNumOfResets, &QPushButton::clicked, this, [this] { ResetCounter(cntResets); });

    // Each counter label shows the formatted value as read-only, in its Caption property.
    for (const auto& [Label, Name] : {std::pair{ui->LblRealHighestTempPCB, kv::RealHighestTempPCB},
                                      {ui->LblRealNumOfEmergencyStarts, kv::RealNumOfEmergencyStarts},
                                      {ui->LblRealNumOfResets, kv::RealNumOfResets}})
        FLogic.Bind(Var(Name), Label, PageName(), {}, {boReadOnly, boFormatted}, "Caption");

    // The editors take their limits from the cleaning procedure and start from its current values;
    // later edits go straight back to it.
    ui->EdCleaningCylTime->setRange(TInjectorCleaning::CylTimeMinMs, TInjectorCleaning::CylTimeMaxMs);
    ui->EdCleaningCylTime->setValue(FCleaning.CylTimeMs());
    ui->EdCleaningCycleDelay->setRange(TInjectorCleaning::CycleDelayMinMs, TInjectorCleaning::CycleDelayMaxMs);
    ui->EdCleaningCycleDelay->setValue(FCleaning.CycleDelayMs());
    connect(ui->EdCleaningCylTime, &QSpinBox::valueChanged, this, [this](int Ms) { FCleaning.SetCylTimeMs(Ms); });
    connect(ui->EdCleaningCycleDelay, &QSpinBox::valueChanged, this, [this](int Ms) { FCleaning.SetCycleDelayMs(Ms); });
    connect(ui->ChCleaningActive, &QCheckBox::clicked, this, [this](bool Checked) { SetCleaningActive(Checked); });
    FCleaningTimer->setObjectName("TimerCleaning");
    connect(FCleaningTimer, &QTimer::timeout, this, [this] { CleaningTick(); });

    NameResetButtons();
    // Forcing the binding events fills the labels with the values the state holds already.
    FLogic.ForceBindingEvents(PageName());
    ShowIndicators();
}

// Three buttons read "Reset": a reader tells them apart by what each resets.
void TPageDiagnosticOtherTests::NameResetButtons() {
    ui->BtnResetHighestTempPCB->setAccessibleName(TrQ("Reset max ECU temperature"));
    ui->BtnResetEmergencyStarts->setAccessibleName(TrQ("Reset number of emergency starts"));
    ui->BtnResetNumOfResets->setAccessibleName(TrQ("Reset number of ECU resets"));
}

// The timer stops first so no cleaning tick can fire during destruction. FContents is a guarded
// pointer: it is null if the panel is already gone, and then nothing is unbound.
TPageDiagnosticOtherTests::~TPageDiagnosticOtherTests() {
    FCleaningTimer->stop();
    if (FContents) FLogic.UnbindControls(FContents);
}

TVariable& TPageDiagnosticOtherTests::Var(std::string_view Name) const { return FLogic.UIState().RequireVariable(Name); }

int TPageDiagnosticOtherTests::IntValue(TVarName Name) const {
    // The guard keeps the read from overlapping a change made by another thread.
    TAtomicSectionGuard Guard;
    return Var(Name).IntValue();
}

int TPageDiagnosticOtherTests::ConfiguredCylinders() const {
    // The raw count from the controller is clamped into the range the page can show.
    return ClampInjTestCylinders(IntValue(kv::ConfigCylindersCount));
}

// ---------------------------------------------------------------------------------------------
// Commands

bool TPageDiagnosticOtherTests::RunCommand(const std::function<bool(TModuleKestro&)>& Work) {
    // The wait cursor lasts for the whole call. The timers are stopped only inside the inner
    // scope, so they run again before the bindings are refreshed and the indicators redrawn. The
    // refresh happens even when Work fails, so the buttons show what the state holds then.
    TWaitCursor Cursor;
    bool Ok = false;
    {
        TTimersStopped Stopped(FLogic, this);
        Ok = FLogic.Commands().Run([&] { return Work(FLogic.ModuleKestro()); });
    }
    FLogic.ForceBindingEvents(PageName());
    ShowIndicators();
    return Ok;
}

// The value of a reading the user switches: no edit of a setting, so the modified mark stays as
// the user's own edits left it.
void TPageDiagnosticOtherTests::SetReading(TVarName Name, int Value) {
    TGlobalUIState& UI = FLogic.UIState();
    // Both the modified mark and the change monitoring are saved before the write and restored
    // after it. If the mark was clear before but the write set it anyway, it is cleared again; a
    // mark that was already set stays.
    const bool Modified = UI.Modified();
    const bool Monitor = UI.MonitorChanges();
    UI.SetMonitorChanges(false);
    {
        TAtomicSectionGuard Guard;
        Var(Name).SetIntValue(Value);
    }
    UI.SetMonitorChanges(Monitor);
    if (!Modified && UI.Modified()) UI.SetModified(false);
}

bool TPageDiagnosticOtherTests::SendEmulatorMask(std::uint8_t Mask) {
    // The mask is stored in the reading first; the action then runs within the same command.
    return RunCommand([&](TModuleKestro& K) {
        SetReading(kv::RealEmulatorsOnOffMask, Mask);
        return K.DoAction(doACT_APP_setGasEmulatorState);
    });
}

bool TPageDiagnosticOtherTests::ToggleCylinder(int Cylinder) {
    if (!FLogic.AuthorizedAction() || !FLogic.ModuleKestro().GetModuleCompatible() || Cylinder < 1 ||
        Cylinder > KestroMaxCylinders) {
        Beep();
        return false;
    }
    const int Mask = IntValue(kv::RealEmulatorsOnOffMask);
    // The XOR flips only this cylinder's bit. Example: mask 5 (cylinders 1 and 3 on gas), cylinder
    // 2 gives 5 ^ 2 = 7, so cylinders 1 to 3 are on gas.
    return SendEmulatorMask(static_cast<std::uint8_t>(Mask ^ (1 << (Cylinder - 1))));
}

bool TPageDiagnosticOtherTests::SwitchAll(bool ToGas) {
    if (!FLogic.AuthorizedAction() || !FLogic.ModuleKestro().GetModuleCompatible()) {
        Beep();
        return false;
    }
    // 0xFF sets every bit of the byte, whatever cylinder count is configured; 0 clears them all.
    return SendEmulatorMask(ToGas ? 0xFF : 0);
}

bool TPageDiagnosticOtherTests::ToggleValve() {
    if (!FLogic.AuthorizedAction() || !FLogic.ModuleKestro().GetModuleCompatible()) {
        Beep();
        return false;
    }
    // The pin is read before the command: zero becomes 1, any other value becomes 0.
    const int Pin = IntValue(kv::RealValvePin);
    return RunCommand([&](TModuleKestro& K) {
        SetReading(kv::RealValvePin, Pin == 0 ? 1 : 0);
        return K.DoAction(doACT_APP_setGasValveState);
    });
}

bool TPageDiagnosticOtherTests::ResetCounter(TCounter Counter) {
    if (!FLogic.AuthorizedAction() || !FLogic.ModuleKestro().GetModuleCompatible()) {
        Beep();
        return false;
    }
    const char* Caption = Counter == cntHighestTempPCB    ? "ECU temperature"
                          : Counter == cntEmergencyStarts ? "Emergency starts"
                                                          : "Number of resets";
    // Declining the question returns false without sending any command.
    if (!Common().YesNoQuestion(TrQ("Reset information in device?"), TrQ(Caption))) return false;
    const int Action = Counter == cntHighestTempPCB    ? doACT_APP_clearRealHighestTempPCBerature
                       : Counter == cntEmergencyStarts ? doACT_APP_clearNumberOfEmergencyStarts
                                                       : doACT_APP_clearNumberOfResets;
    return RunCommand([&](TModuleKestro& K) {
        const bool Ok = K.DoAction(Action);
        // Show the counter as the controller keeps it now.
        if (Ok) K.GetReadings();
        return Ok;
    });
}

void TPageDiagnosticOtherTests::SetCleaningActive(bool Active) {
    // The box is set here as well, so it matches when the call does not come from a click.
    // Deactivate is called only while the procedure runs.
    SafeSetChecked(ui->ChCleaningActive, Active);
    if (Active)
        FCleaning.Activate();
    else if (FCleaning.Running())
        FCleaning.Deactivate();
    TAtomicSectionGuard Guard;
    Var(kv::LocalCleaningGasInjWorkState).SetIntValue(FCleaning.State());
}

void TPageDiagnosticOtherTests::CleaningTick() {
    if (!FLogic.AuthorizedAction()) {
        // Without authorization the procedure aborts and the box is unticked, so the next tick
        // sends no mask.
        FCleaning.Abort();
        SafeSetChecked(ui->ChCleaningActive, false);
        Beep();
    } else {
        // Tick receives the unclamped cylinder count from the controller and returns the mask for
        // this step.
        const std::uint8_t Mask = FCleaning.Tick(IntValue(kv::ConfigCylindersCount));
        SendEmulatorMask(Mask);
    }
    // After either branch the procedure's state goes into the local variable.
    TAtomicSectionGuard Guard;
    Var(kv::LocalCleaningGasInjWorkState).SetIntValue(FCleaning.State());
}

// ---------------------------------------------------------------------------------------------
// Showing

void TPageDiagnosticOtherTests::ShowIndicators() {
    const bool Device = FLogic.ModuleKestro().GetModuleCompatible();
    const int N = ConfiguredCylinders();
    const int Mask = IntValue(kv::RealEmulatorsOnOffMask);
    const QColor Gas = TCustom::FromColorRef(ColorGas), Petrol = TCustom::FromColorRef(ColorPetrol);
    for (int C = 1; C <= KestroMaxCylinders; ++C) {
        QPushButton* B = FCylinders[static_cast<std::size_t>(C - 1)];
        // Example: N = 4 shows buttons 1 to 4. A set bit C-1 means gas, so mask 5 shows cylinders
        // 1 and 3 on gas and 2 and 4 on petrol.
        B->setVisible(C <= N);
        const QString Number = QString::asprintf("%d", C);
        if (!Device) {
            SetButtonLook(B, Number + ": ---", QString(), nullptr);
        } else if (Mask & (1 << (C - 1))) {
            SetButtonLook(B, Number + TrQ(": Gas"), QString::asprintf("%d: ", C) + TrQ("Click to switch to PETROL"),
                          &Gas);
        } else {
            SetButtonLook(B, Number + TrQ(": Petrol"), QString::asprintf("%d: ", C) + TrQ("Click to switch to GAS"),
                          &Petrol);
        }
    }
    // Without a compatible device every indicator shows "---" in the default colour. Any pin value
    // of 1 or more counts as open.
    if (!Device) {
        SetButtonLook(ui->BtnValve, "---", QString(), nullptr);
    } else if (IntValue(kv::RealValvePin) >= 1) {
        const QColor Open = TCustom::FromColorRef(ColorValveOpen);
        SetButtonLook(ui->BtnValve, TrQ("Valve OPEN"), TrQ("Valve power PLUS is ON"), &Open);
    } else {
        const QColor Closed = TCustom::FromColorRef(ColorValveClosed);
        SetButtonLook(ui->BtnValve, TrQ("Valve CLOSED"), TrQ("Valve power PLUS is OFF"), &Closed);
    }
}

// ---------------------------------------------------------------------------------------------
// IBaseView

void TPageDiagnosticOtherTests::PrepareControls(QObject*) {}

void TPageDiagnosticOtherTests::UpdateControlColors() {}

void TPageDiagnosticOtherTests::UpdateControlSize(QWidget*) {}

void TPageDiagnosticOtherTests::RetranslateUI() {
    NameResetButtons();
    FLogic.ForceBindingEvents(PageName());
    ShowIndicators();
}

void TPageDiagnosticOtherTests::SetThreadOptions(bool PageActive) {
    // The indicators and counters are readings.
    FLogic.Device().PollForPage(PageActive);
}

void TPageDiagnosticOtherTests::UpdateCyclicValues() {
    // Pending binding events are handled first, so the indicators draw from the newest readings.
    FLogic.ProcessBindingEvents(PageName());
    ShowIndicators();
}

// The page keeps no settings: every command goes to the controller at once.
bool TPageDiagnosticOtherTests::SettingsAction(TSettingsButton, bool) { return false; }

void TPageDiagnosticOtherTests::UpdateGUIToHardware() { ShowIndicators(); }

void TPageDiagnosticOtherTests::UpdateUI(bool PageActive) {
    if (!PageActive) return;
    // Only the readings section is copied, and only while the page is active.
    FLogic.CopySectionsFromDevState(TSectionNames{snAppReadings},
                                    {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    ShowIndicators();
}

}  // namespace kestro
