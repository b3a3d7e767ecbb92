/*
 * Builds the program's commands from a table of action definitions, wires them to handlers, runs
 * the main timer tick and routes device events to the feature objects. The constructor makes every
 * QAction, translates it and then creates the features, which look actions up by name. Initialize
 * connects the timer: its first tick runs TimerMainProgramStart, and every later tick runs
 * TimerMainTimer. Device events are OR-ed into FDeferredEvents and handled at once only while the
 * program has started and the timer runs; otherwise the next tick handles them. The file also
 * composes the window caption, the wait panel, the view and language switches, and the answer to a
 * request to close.
 */
#include "app/controller.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QUrl>
#include <QWidget>

#include <chrono>

#include "app/common.h"
#include "app/controls.h"
#include "app/custom.h"
#include "app/dialogs.h"
#include "app/files.h"
#include "app/logic.h"
#include "app/obd_osa_commands.h"
#include "app/obd_auto_clear_commands.h"
#include "app/page_registry.h"
#include "core/vexa/vexa_module.h"
#include "app/translator.h"
#include "app/waiting.h"
#include "core/adapter/adapter_module.h"
#include "core/common/scope_exit.h"
#include "core/common/translation.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_settings_file.h"
#include "core/gasecu/kestro_texts.h"
#include "core/gasecu/kestro_vars.h"
#include "core/link/port_list.h"
#include "core/obd/obd_module.h"
#include "core/recorder/data_recorder.h"

namespace kestro {

namespace {

// The controller that Instance() returns. The constructor sets it and the destructor clears it.
TController* GInstance = nullptr;

// Tick period in milliseconds after the start. Initialize first runs the timer at 100 ms, and
// TimerMainProgramStart lowers it to this value.
constexpr int MainInterval = 50;

}  // namespace

// Actions are made before the features and before Translate, so any lookup by name finds its
// action; Action throws for a name not yet in the map.
TController::TController(TLogic& Logic, QObject* Parent) : QObject(Parent), FLogic(Logic) {
    GInstance = this;
    FTimerMain.setInterval(MainInterval);
    CreateActions();
    // The commands' captions and hints follow the language like the windows' texts.
    Common().Translate(this);
    // A device job that lasts shows that the program waits for the device.
    connect(&FLogic.Commands(), &TDeviceCommands::BusyChanged, this,
            [this](bool Busy) { PlaceWaitPanel(Busy ? TrQ("Please wait...") : QString(), false); });
    // The logic is handed the same timer that drives the controller's tick.
    FLogic.SetTimerMain(&FTimerMain);
    // Device events do not act directly; DeviceEvents only collects them until they can be
    // handled.
    connect(&FLogic.Device(), &TDeviceLink::Events, this, &TController::DeviceEvents);
    // Each feature wires its own commands.
    FConnection = std::make_unique<TConnectionCommands>(*this);
    FSettings = std::make_unique<TSettingsCommands>(*this);
    FCalibration = std::make_unique<TCalibrationCommands>(*this);
    FDiagnostics = std::make_unique<TDiagnosticsCommands>(*this);
    FRecorderCommands = std::make_unique<TRecorderCommands>(*this);
    FChecks = std::make_unique<TUpdateChecks>(*this);
    FUpdate = std::make_unique<TUpdateCommands>(*this);
    FOBD = std::make_unique<TOBDCommands>(*this);
    FOBDOsa = std::make_unique<TOBDOsaCommands>(*this);
    FOBDAutoClear = std::make_unique<TOBDAutoClearCommands>(*this);
}

// Clears the global only when it still points at this object, so destroying an older controller
// leaves a newer one registered.
TController::~TController() {
    if (GInstance == this) GInstance = nullptr;
}

TController* TController::Instance() { return GInstance; }

// Milliseconds of the steady clock, which never runs backwards when the wall clock is changed. Its
// epoch is unspecified, so only differences between two values mean anything.
std::uint64_t TController::TickCount() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ---------------------------------------------------------------------------------------------
// Actions

// The commands of the program; captions and hints are translated when shown. The catalogue
// template takes the captions from ACTION's second argument.
#define ACTION(Name, Caption, Hint, Shortcut, Check) {Name, N_(Caption), Hint, Shortcut, Check}
// Each row becomes one QAction in this order through MakeAction. An empty Hint means no tips. A
// Hint "Short|Long" splits into tool tip and status tip. An empty Shortcut means none. The last
// field makes the action checkable.
static const TController::TActionDef GActions[] = {
    ACTION("ActViewSettingsRead", "Read", N_("Read settings"), "", false),
    ACTION("ActViewSettingsStandard", "Standard", N_("Standard settings"), "", false),
    ACTION("ActViewSettingsWrite", "Write", N_("Write settings"), "", false),
    ACTION("ActFileLoadConfig", "Load settings", "", "Ctrl+O", false),
    ACTION("ActFileSaveConfig", "Save settings", "", "Ctrl+S", false),
    ACTION("ActFileExit", "Exit program", N_("Exit program|Quits the application"), "", false),
    ACTION("ActFactorySettings", "Factory settings", N_("Reset factory settings"), "Ctrl+D", false),
    ACTION("ActDeviceLock", "Lock device", N_("Protect modifications with password"), "", false),
    ACTION("ActDeviceUnlock", "Unlock device", N_("Remove modifications password"), "", false),
    ACTION("ActDevicePort", "Port: COMx", N_("Select COM port"), "", false),
    ACTION("ActCheckVersionUpdate", "Version update reminder", "", "", true),
    ACTION("ActDeviceConnect", "Connect [Ctrl+R]", N_("Auto connect"), "Ctrl+R", false),
    ACTION("ActDeviceOffLine", "Off-line", N_("Off-line mode"), "Ctrl+E", true),
    ACTION("ActDeviceUpdate", "Update device", "", "Ctrl+U", false),
    ACTION("ActDeviceReset", "Reset device", "", "", false),
    ACTION("ActDeviceBootloader", "Go to Bootloader", "", "", false),
    ACTION("ActInstallManual", "Manuals", "", "", false),
    ACTION("ActInstallSchemas", "Schemas", N_("Connection schemas"), "", false),
    ACTION("ActShowExtraHints", "Long descriptions of options", "", "", true),
    ACTION("ActLanguageSelect", "Language", N_("Select language"), "", false),
    ACTION("ActLanguageEnglish", "English (EN)", "", "", true),
    ACTION("ActLanguagePolish", "Polish (PL)", "", "", true),
    ACTION("ActLanguageGerman", "German (DE)", "", "", true),
    ACTION("ActLanguageRussian", "Russian (RU)", "", "", true),
    ACTION("ActLanguageLithuanian", "Lithuanian (LT)", "", "", true),
    ACTION("ActLanguageItalian", "Italian (IT)", "", "", true),
    ACTION("ActLanguageCzech", "Czech (CZ)", "", "", true),
    ACTION("ActLanguageGreek", "Greek (GR)", "", "", true),
    ACTION("ActLanguageHungarian", "Hungarian (HU)", "", "", true),
    ACTION("ActLanguageSpanish", "Spanish (ES)", "", "", true),
    ACTION("ActLanguageThai", "Thai (TH)", "", "", true),
    ACTION("ActConfigAutoSetup", "Auto-Setup [F6]", N_("Detect settings / Auto-Calibration"), "F6", true),
    ACTION("ActConfigBasic", "Basic [F7]", N_("Basic configuration"), "F7", true),
    ACTION("ActConfigStrategies", "Advanced [F8]", N_("Advanced configuration"), "F8", true),
    ACTION("ActCalibrationModel", "Model [F9]", N_("Model"), "F9", true),
    ACTION("ActCalibrationMap", "Map [F10]", N_("Map"), "F10", true),
    ACTION("ActCalibrationCorrections", "Corrections [F11]", N_("Corrections"), "F11", true),
    ACTION("ActCalibrationSetModel", "Set model", "", "Alt+F10", false),
    ACTION("ActCalibrationClearMapPetrol", "Clear PETROL map", N_("Clear petrol map"), "", false),
    ACTION("ActCalibrationClearMapGas", "Clear GAS map", N_("Clear gas map"), "", false),
    ACTION("ActDiagnosticCodes", "Diagnostic errors [F2]", N_("Diagnostic errors"), "F2", true),
    ACTION("ActDiagnosticReadErrors", "Read errors", N_("Refresh diagnostic codes"), "", false),
    ACTION("ActDiagnosticClearErrors", "Clear errors", N_("Clear diagnostic codes"), "Alt+F2", false),
    ACTION("ActDiagnosticErrorSettings", "Action settings", N_("Set actions for diagnostic codes"), "", false),
    ACTION("ActDiagnosticInjectorsTest", "Injectors test [F4]", N_("Injectors test"), "F4", true),
    ACTION("ActDiagnosticOtherTests", "Installation tests [F3]", N_("Installation tests"), "F3", true),
    ACTION("ActDiagnosticWorkshop", "Workshop info [F5]", N_("Workshop information"), "F5", true),
    ACTION("ActDiagnosticCodesWarning", "Show diagnostic errors (F2)", "", "", false),
    ACTION("ActRecorder", "Recorder", "", "", true),
    ACTION("ActSettingsRead", "Read", N_("Read settings"), "Ctrl+J", false),
    ACTION("ActSettingsStandard", "Standard", N_("Standard settings"), "Ctrl+L", false),
    ACTION("ActSettingsWrite", "Write", N_("Write settings"), "Ctrl+K", false),
    ACTION("ActSettingsAutoSave", "Auto-Save", N_("Automatically write settings after change"), "", true),
    ACTION("ActViewDeviceStandard", "Standard view", "", "", true),
    ACTION("ActViewDevicePlus", "PLUS view", "", "", true),
    ACTION("ActViewDevicePro", "PRO view", "", "", true),
    ACTION("ActMenuViewSelect", "View", N_("Select view"), "", false),
    ACTION("ActInOutControl", "In/Out Control", "", "", true),
    ACTION("ActInOutEmulation1", "Lambda1 Emulation", "", "", true),
    ACTION("ActInOutEmulation2", "Lambda2 Emulation", "", "", true),
    ACTION("ActOBDLiveData", "Live data", N_("OBD live data"), "Shift+F1", true),
    ACTION("ActOBDTroubleCodes", "Trouble codes", N_("OBD trouble codes"), "Shift+F2", true),
    ACTION("ActOBDAdaptation", "OSA Adaptation", N_("OSA - OBD System Adaptation"), "Shift+F3", true),
    ACTION("ActOBDTroubleCodesWarning", "Show OBD trouble codes (Shift+F2)", "", "", false),
    ACTION("ActPageLiveReadings", "Readings", N_("Live readings page"), "Ctrl+F2", true),
    ACTION("ActLiveReadingsDialog", "Live readings window", "", "", false),
    ACTION("ActMainStatus", "Program information...", "", "", false),
    ACTION("ActMainDeviceUpdate", "Firmware update...", "", "", false),
    ACTION("ActHiddenSwitchFuel", "Switch fuel", "", "", false),
    ACTION("ActFileLoadConfigFile", "Load config file", "", "", false),
    ACTION("ActFileSaveConfigFile", "Save config file", "", "", false),
    ACTION("ActFactorySettingsFirmware", "Reset firmware settings", N_("Reset default firmware settings"), "", false),
    ACTION("ActDeviceStatus", "Status [F1]", N_("Device status"), "F1", true),
    ACTION("ActUpdateDevice", "Update firmware", N_("Update GAS ECU"), "Ctrl+F1", true),
    ACTION("ActUpdateAdapter", "Update Adapter", "", "", false),
    ACTION("ActUpdateCancel", "Cancel update", "", "", false),
    ACTION("ActUpdateOpenFile", "Additional updates...", "", "", false),
    ACTION("ActConfigExtended", "Extended", N_("Extended configuration"), "", true),
    ACTION("ActPagePanelSwitch", "Switch", N_("Driver's panel configuration"), "", true),
    ACTION("ActPageFuelSwitching", "Fuel switching", "", "", true),
    ACTION("ActCalibrationAuto", "Auto-Calibration", N_("Perform Auto-Calibration"), "", false),
    ACTION("ActCalibrationAbortAutoVerify", "Abort Auto-Setup verification", "", "", false),
    ACTION("ActPageMultMap", "Map [F10]", "", "F10", true),
    ACTION("ActPageLinearCorrs", "Corrections", "", "", true),
    ACTION("ActPageCorrsMap", "RPM corrections [F11]", N_("RPM corrections"), "F11", true),
    ACTION("ActPageAdaptation", "Adaptation", "", "", true),
    ACTION("ActRecordStart", "Start", N_("Start recording data"), "", false),
    ACTION("ActRecordStop", "Stop", N_("Stop recording data"), "", false),
    ACTION("ActRecordSave", "Save buffer", N_("Save data buffer"), "", false),
    ACTION("ActRecordLoad", "Load buffer", N_("Load data buffer"), "", false),
    ACTION("ActRecordClear", "Clear buffer", "", "", false),
    ACTION("ActRecordPlay", "Play", N_("Replay recorded data"), "", false),
    ACTION("ActRecordPause", "Pause", N_("Pause replaying data"), "", false),
    ACTION("ActRecordReset", "Reset defaults", "", "", false),
    ACTION("ActQuickConfigAutoSetup", "Automatic setting [F6]", "", "", false),
    ACTION("ActQuickDiagnosticOtherTests", "Diagnostics [F3]", "", "", false),
    ACTION("ActQuickConfigBasic", "Manual configuration [F7]", "", "", false),
    ACTION("ActQuickCalibrationModel", "Manual calibration [F9]", "", "", false),
    ACTION("ActQuickOBDEstablishConnection", "Establish OBD connection", "", "", false),
    ACTION("ActQuickOBDLiveData", "Live data [Shift+F1]", N_("OBD live data"), "", true),
    ACTION("ActQuickOBDTroubleCodes", "Trouble codes [Shift+F2]", N_("OBD trouble codes"), "", true),
    ACTION("ActQuickRecorder", "Recorder", "", "", false),
    ACTION("ActQuickInstallManual", "Manuals", "", "", false),
    ACTION("ActQuickInstallSchemas", "Connection schemas", "", "", false),
    ACTION("ActMenuUpdateDevice", "Update firmware", "", "", false),
    ACTION("ActMenuInstallDocumentation", "Documentation", "", "", false),
    ACTION("ActMenuLanguageSelect", "Language", "", "", false),
    ACTION("ActOBDConnect", "Connect", N_("Connect to OBD using selected protocol"), "", false),
    ACTION("ActOBDDisconnect", "Disconnect", N_("Disconnect from OBD"), "", false),
    ACTION("ActOBDDetect", "Detect", N_("Detect OBD protocol"), "", false),
    ACTION("ActOBDProtocol", "Protocol:", "", "", false),
    ACTION("ActOBDAutoConnect", "Auto connect to OBD", N_("Automatically connect to OBD after engine start"), "", false),
    ACTION("ActOBDReadErrors", "Read", N_("Read OBD trouble codes and freeze frame"), "", false),
    ACTION("ActOBDClearErrors", "Clear", N_("Clear OBD trouble codes and freeze frame"), "", false),
    ACTION("ActOBDAdaptReset", "Reset", N_("Reset OSA - OBD System Adaptation"), "", false),
    ACTION("ActOBDAdaptEnable", "Enable", N_("Enable/disable OSA - OBD System Adaptation"), "", false),
    ACTION("ActOBDAutoClearErrors", "Auto clear errors", N_("Automatically clear OBD errors"), "", false),
    ACTION("ActHiddenModelManualRead", "Cancel", "", "", false),
    ACTION("ActHiddenModelManualWrite", "Write", "", "", false),
};
#undef ACTION

// The action is parented to the controller, so Qt deletes it with the controller. A duplicate name
// would stay in FActions, but the map would then return only the later action.
QAction* TController::MakeAction(const TActionDef& Def) {
    auto* Act = new QAction(QString::fromUtf8(Def.Caption), this);
    Act->setObjectName(QString::fromLatin1(Def.Name));
    // Checks the first character to test for an empty C string.
    if (*Def.Hint) {
        // "Short|Long": the short part is the tool tip, the long one the status tip.
        const QString Hint = QString::fromUtf8(Def.Hint);
        // Example: "Exit program|Quits the application" gives the tool tip "Exit program" and the
        // status tip "Quits the application". A hint without '|' has one section, so both tips get
        // the whole text.
        Act->setToolTip(Hint.section('|', 0, 0));
        Act->setStatusTip(Hint.section('|', -1));
    }
    if (*Def.Shortcut) Act->setShortcut(QKeySequence(QString::fromLatin1(Def.Shortcut)));
    Act->setCheckable(Def.Checkable);
    FActions.push_back(Act);
    FActionByName[Act->objectName()] = Act;
    return Act;
}

// Lookup by object name. A misspelt name throws an Exception on its first use instead of returning
// null.
QAction* TController::Action(const char* Name) const {
    auto It = FActionByName.find(QString::fromLatin1(Name));
    if (It == FActionByName.end()) throw Exception(std::string("Unknown action ") + Name);
    return It->second;
}

// The handler is moved into the slot's lambda and runs on each trigger. Only exceptions derived
// from std::exception are caught and shown; anything else propagates.
void TController::Connect(const char* Name, std::function<void()> Handler) {
    connect(Action(Name), &QAction::triggered, this, [this, Handler = std::move(Handler)] {
        // A command's failure is reported, never left to end the event loop.
        try {
            Handler();
        } catch (const std::exception& E) {
            Common().ErrorMessage(QString::fromStdString(E.what()));
        }
    });
}

// The page name pointer is stored in the slot, so it must stay valid as long as the action lives.
// Nothing happens while FTarvoForm is not set.
void TController::PageAction(const char* ActionName, const char* PageName) {
    QAction* Act = Action(ActionName);
    Connect(ActionName, [this, Act, PageName] {
        if (FTarvoForm) FTarvoForm->ChangePage(QString::fromLatin1(PageName), Act, true);
    });
}

// Every action exists before any lookup below, because Action throws on an unknown name.
void TController::CreateActions() {
    for (const TActionDef& Def : GActions) MakeAction(Def);

    // Closes the active window, or the first top-level widget when no window is active. Nothing
    // happens when there are none.
    Connect("ActFileExit", [] {
        if (QWidget* Main = QApplication::activeWindow()) Main->close();
        else if (!QApplication::topLevelWidgets().isEmpty()) QApplication::topLevelWidgets().first()->close();
    });
    // The check state is stored first, so the rebuilt bindings read the new setting.
    Connect("ActShowExtraHints", [this] {
        Config().SetShowExtraHints(Action("ActShowExtraHints")->isChecked());
        FLogic.UpdateBindingsForExtraHints();
    });
    Connect("ActInstallManual", [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(DocsDir())); });
    Connect("ActMainStatus", [this] { ShowStatusDialog(); });
    Connect("ActLiveReadingsDialog", [this] { ShowLiveReadingsDialog(); });

    // Every opener listed by a page record switches to that page.
    for (const TPageRecord& Page : PageRecords())
        for (const char* Name : Page.Opens) PageAction(Name, Page.PageName);
    PageAction("ActDeviceStatus", "PageStatus");
    // The tabs' openers check one at a time: the page shown.
    auto* Pages = new QActionGroup(this);
    for (const TPageRecord& Page : PageRecords())
        if (Page.Component) Pages->addAction(Action(Page.Opens.front()));

    FLanguageGroup = new QActionGroup(this);
    static const std::pair<const char*, const char*> Languages[] = {
        {"ActLanguageEnglish", "en"},    {"ActLanguagePolish", "pl"},  {"ActLanguageGerman", "de"},
        {"ActLanguageRussian", "ru"},    {"ActLanguageLithuanian", "lt"}, {"ActLanguageItalian", "it"},
        {"ActLanguageCzech", "cz"},      {"ActLanguageGreek", "gr"},   {"ActLanguageHungarian", "hu"},
        {"ActLanguageSpanish", "es"},    {"ActLanguageThai", "th"}};
    // Bit counts the rows of Languages, so bit i of SupportedLanguages governs row i and the row
    // order must match the bit layout. Rows 0 and 2 stay visible whatever the mask. Example: a
    // mask of 0b10 shows English, Polish and German.
    int Bit = 0;
    for (const auto& [Name, Code] : Languages) {
        QAction* Act = Action(Name);
        Act->setData(QString::fromLatin1(Code));
        FLanguageGroup->addAction(Act);
        // Only languages the edition offers and that have catalogues to show.
        const bool Offered = Custom().SupportedLanguages() >> Bit & 1;
        Act->setVisible(Offered || Bit == 0 || Bit == 2);
        ++Bit;
        // The language code stored in the action's data is passed on, with the controls refreshed
        // afterwards.
        Connect(Name, [this, Act] { LanguageChange(Act->data().toString(), true); });
    }

    // One exclusive group for the three view commands. The PRO command sets wvDevicePro_G.
    auto* Views = new QActionGroup(this);
    for (const auto& [Name, View] : {std::pair{"ActViewDeviceStandard", wvDeviceStandard},
                                     std::pair{"ActViewDevicePlus", wvDevicePlus},
                                     std::pair{"ActViewDevicePro", wvDevicePro_G}}) {
        Views->addAction(Action(Name));
        Connect(Name, [this, View = View] { SetWindowView(View); });
    }

    // A page's commands show once the page exists (EnablePage); those of devices and features this
    // build does not have stay out of sight.
    for (const TPageRecord& Page : PageRecords())
        for (const auto* List : {&Page.Opens, &Page.Actions})
            for (const char* Name : *List) {
                // Hidden and disabled until EnablePage shows the page's commands.
                Action(Name)->setVisible(false);
                Action(Name)->setEnabled(false);
            }
    // These commands start hidden and disabled, whatever page they belong to.
    for (const char* Name :
         {"ActDeviceUpdate", "ActDeviceReset", "ActDeviceBootloader", "ActMainDeviceUpdate", "ActInstallSchemas",
          "ActHiddenSwitchFuel", "ActUpdateAdapter", "ActUpdateCancel", "ActUpdateOpenFile", "ActCalibrationAuto",
          "ActRecordPlay", "ActRecordPause", "ActQuickConfigAutoSetup", "ActQuickDiagnosticOtherTests",
          "ActQuickConfigBasic", "ActQuickCalibrationModel", "ActQuickOBDEstablishConnection", "ActQuickOBDLiveData",
          "ActQuickOBDTroubleCodes", "ActQuickRecorder", "ActQuickInstallManual", "ActQuickInstallSchemas",
          "ActMenuUpdateDevice", "ActMenuInstallDocumentation", "ActMenuLanguageSelect", "ActOBDAdaptReset", "ActOBDAdaptEnable", "ActHiddenModelManualRead",
          "ActHiddenModelManualWrite"}) {
        Action(Name)->setVisible(false);
        Action(Name)->setEnabled(false);
    }
}

// ---------------------------------------------------------------------------------------------
// Start and the main tick

void TController::Initialize() {
    // Off-line mode is applied before the timer starts, so the first tick sees the checked action
    // and skips the automatic connect.
    if (Config().OfflineMode()) {
        Action("ActDeviceOffLine")->setChecked(true);
        FLogic.Manager().SetOffLineMode(true);
    }
    // Drops earlier connections from the timer to this controller, so a second Initialize does not
    // add a second handler.
    FTimerMain.disconnect(this);
    connect(&FTimerMain, &QTimer::timeout, this, [this] {
        if (!FStarted)
            TimerMainProgramStart();
        else
            TimerMainTimer();
    });
    // The slower first interval lasts only until TimerMainProgramStart, which switches to
    // MainInterval.
    FTimerMain.setInterval(100);
    FTimerMain.start();
}

void TController::TimerMainProgramStart() {
    // Set first, so every following tick goes to TimerMainTimer even if a later step throws.
    FStarted = true;
    // Events collected before the start are handled on a later pass of the event loop, not inside
    // this tick.
    InvokeLater(this, [this] { HandleDeviceEvents(); });
    if (FTimerMain.interval() >= 100) FTimerMain.setInterval(MainInterval);
    UpdateFormCaption(false, false, false, false);
    FLogic.Start();
    // Starts the port search unless off-line mode is checked.
    if (!Action("ActDeviceOffLine")->isChecked()) FConnection->ActDeviceConnectExecute();
}

// Both the manager's view of the device and the Kestro module must report compatibility.
bool TController::GasEcuCompatible() const {
    return FLogic.Manager().DeviceCompatible() && FLogic.ModuleKestro().ModuleCompatible();
}

// The order matters. Deferred events are handled first, and the port list is refreshed even while
// communication starts. Live values are skipped until the start-up exchange ends, and the warnings
// and checks are skipped in bootloader mode.
void TController::TimerMainTimer() {
    // Events that came while a command held the timers.
    HandleDeviceEvents();
    const std::uint64_t Now = TickCount();
    FConnection->PortListStep(Now);
    if (FLogic.Manager().InitCommunicationInProgress()) return;

    // The live values.
    if (FTarvoForm) FTarvoForm->UpdateCyclicValues();
    // Iterates a copy, so a target may add or remove targets inside CyclicUpdate without
    // invalidating the loop.
    for (ICyclicTarget* Target : std::vector<ICyclicTarget*>(FCyclicTargets)) Target->CyclicUpdate();
    if (TBasePage* Page = FLogic.GetActivePage()) Page->UpdateCyclicValues();
    if (IBaseView* View = FLogic.GetActiveView()) View->UpdateCyclicValues();
    // Runs before the bootloader test below, so it still runs while the device is in its
    // bootloader.
    FUpdate->BootloaderModeStep();
    if (FLogic.Manager().BootloaderMode()) return;
    if (FTarvoReadingsPanel) FTarvoReadingsPanel->CheckErrorsWarning();

    // The checks and reminders of a connection; none while an update restarts the device.
    if (!FUpdate->UpdateRunning()) FChecks->Step(Now);
}

// Bits accumulate, so two notifications before one handling are merged, and each kind is acted on
// once.
void TController::DeviceEvents(TDeviceEvents Events) {
    // Before the start, and while a command holds the timers, they wait for the next tick.
    FDeferredEvents = FDeferredEvents | Events;
    // Handled at once only while the program has started and the timer runs; otherwise the tick's
    // first step picks the events up.
    if (FStarted && FTimerMain.isActive()) HandleDeviceEvents();
}

void TController::HandleDeviceEvents() {
    // Cleared before any handling, so events raised by the handlers are collected for the next
    // pass instead of being lost.
    const TDeviceEvents E = std::exchange(FDeferredEvents, {});
    if (E == TDeviceEvents{}) return;
    using enum TDeviceEvent;
    // Connection state runs first, so later steps see the settled connection.
    if (E.Has(StateChanged) || E.Has(Connected) || E.Has(HardwareLockChanged)) FConnection->ConnectionStateStep();
    if (E.Has(ConnectionFailed)) FConnection->ConnectionFailedStep();
    // A finished write marks the settings as written and clears the unsaved-changes flag.
    if (E.Has(SettingsWritten)) {
        FLogic.ModuleKestro().SetWriteSettingsPerformed(true);
        FLogic.UIState().SetModified(false);
    }
    if (E.Has(SessionErrors)) FConnection->SessionErrorsStep();

    // In bootloader mode only the active page is refreshed on connect; the settings-related steps
    // below are skipped.
    if (FLogic.Manager().BootloaderMode()) {
        if (E.Has(Connected)) FLogic.UpdateActivePage(true);
        return;
    }
    // When Connected is also set, the Connected branch translates anyway, so this avoids
    // translating twice.
    if (E.Has(StandardSettingsSet) && !E.Has(Connected)) TranslateUI();
    if (E.Has(Connected)) {
        if (FTarvoForm) FTarvoForm->UpdateGUIToHardware();
        TranslateUI();
        FLogic.UpdateActivePage(true);
        FLogic.ForceRefreshUI();
        FChecks->Connected();
        // The backup is taken only for a compatible GAS ECU, and its result text is kept in
        // FBackupStatus.
        if (GasEcuCompatible()) FBackupStatus = QString::fromStdString(FLogic.BackupConnectedSettings());
        FSettings->CheckForUnlockDevice();
    }
    // The lock state is refreshed both after a new connection and when only the lock changed.
    if (E.Has(Connected) || E.Has(HardwareLockChanged)) FSettings->UpdateHardwareLock();
    if (E.Has(ValuesChanged)) FLogic.UpdateActivePage(true);
    if (E.Has(ValuesReloaded)) FLogic.ForceRefreshUI();
}

// Clears the skip flag and enables the manager's timer thread.
void TController::TimerThreadStart() {
    FLogic.Manager().SetTimerThreadSkipExecute(false);
    FLogic.Manager().TimerThread().SetEnabled(true);
}

// Sets the skip flag and stops polling. The thread itself is not disabled here.
void TController::TimerThreadStop() {
    FLogic.Manager().SetTimerThreadSkipExecute(true);
    FLogic.Commands().StopPolling();
}

// A target already in the list is not added twice.
void TController::AddCyclicTarget(ICyclicTarget* Target) {
    if (std::find(FCyclicTargets.begin(), FCyclicTargets.end(), Target) == FCyclicTargets.end())
        FCyclicTargets.push_back(Target);
}

// Removes every entry equal to Target. A target not in the list is ignored.
void TController::RemoveCyclicTarget(ICyclicTarget* Target) {
    FCyclicTargets.erase(std::remove(FCyclicTargets.begin(), FCyclicTargets.end(), Target), FCyclicTargets.end());
}

// Caption layout: program version, then the GAS ECU part unless the adapter runs alone, then the
// adapter part. Each device part shows product and versions when compatible, "Bootloader mode"
// when in the bootloader, and "---" otherwise.
void TController::UpdateFormCaption(bool bCompatible, bool bAdapterCompatible, bool bBootAdapter, bool bBootGasECU) {
    QString Caption = Common().FormatProgramVersion(TProgramVersionFormatOption::pfoFull);
    if (!FLogic.AdapterStandalone()) {
        Caption += "  |  ";
        TModuleKestro& K = FLogic.ModuleKestro();
        if (bCompatible) {
            const TKestroIdentity Id = K.Identity();
            const QString Product =
                QString::fromStdString(GetProductNameString(Id.ProductCode, false) + " " +
                                       GetApplicationTypeString(Id.ApplicationType, false, Id.ProductCode))
                    .trimmed();
            Caption += Product + " - " + QString::fromStdString(K.GetAppFirmwareVersion(foFull)) + " (" +
                       QString::fromStdString(K.GetBootFirmwareVersion(bfoFull)) + ")";
        } else if (bBootGasECU) {
            Caption += TrQ("GAS ECU") + ": " + TrQ("Bootloader mode");
        } else {
            Caption += TrQ("GAS ECU") + ": ---";
        }
    }
    Caption += "  |  ";
    const TModuleAdapter& A = FLogic.ModuleAdapter();
    if (bAdapterCompatible) {
        Caption += QString::fromStdString(A.ProductText() + " - " + A.AppFirmwareVersion(foFull) + " (" +
                                          A.BootFirmwareVersion(bfoFull) + ")");
    } else if (bBootAdapter) {
        Caption += TrQ("OBD Adapter") + ": " + TrQ("Bootloader mode");
    } else {
        Caption += TrQ("OBD Adapter") + ": ---";
    }
    // Every tick asks: the window list is walked only when the caption changes.
    if (Caption == FFormCaption) return;
    FFormCaption = Caption;
    // Only top-level windows with this object name get the title, and only when it differs.
    for (QWidget* W : QApplication::topLevelWidgets())
        if (W->objectName() == "TFormMainRuvazoRaziz" && W->windowTitle() != Caption) W->setWindowTitle(Caption);
}

// ---------------------------------------------------------------------------------------------
// Pages

namespace {

// What the program offers when it runs for the OBD adapter alone: the recorder and the OBD
// function. The Gas ECU's commands stay hidden with their pages.
bool ServesAdapterAlone(std::string_view Name) {
    // rfind from position 0 is a prefix test. Example: "ActRecordStart" and "ActOBDConnect" pass;
    // "ActConfigBasic" does not.
    return Name.rfind("ActRecord", 0) == 0 || Name.rfind("ActOBD", 0) == 0;
}

}  // namespace

// Throws for an unknown page name. Otherwise it shows and enables the page's openers and commands,
// except those the adapter-only mode does not serve.
void TController::EnablePage(const char* PageName) {
    const TPageRecord* Page = FindPageRecord(PageName);
    if (!Page) throw Exception(std::string("Unknown page ") + PageName);
    for (const auto* List : {&Page->Opens, &Page->Actions})
        for (const char* Name : *List) {
            const bool Shown = !FLogic.AdapterStandalone() || ServesAdapterAlone(Name);
            Action(Name)->setVisible(Shown);
            Action(Name)->setEnabled(Shown);
        }
}

// ---------------------------------------------------------------------------------------------
// Views, language, information

void TController::PrepareProductInfo(TProductInfoArray& Info) const {
    const QColor Text = QApplication::palette().color(QPalette::WindowText);
    const TManager& M = FLogic.Manager();
    // Bootloader mode is charged to the GAS ECU or to the adapter according to which device the
    // update flow serves; the two flags are exclusive.
    const bool BootGasEcu = M.BootloaderMode() && FUpdate->Flow().ServesGasEcu();
    const TKestroProductTexts T =
        KestroProductTexts(FLogic.ModuleKestro(), GasEcuCompatible(), BootGasEcu, FLogic.ProgramIdentity(),
                           Common().DefaultProductName().toStdString());
    auto Q = [](const std::string& S) { return QString::fromStdString(S); };
    Info[piSWVer] = {Q(T.Software), Text};
    // Firmware texts turn red while the GAS ECU runs its bootloader.
    const QColor Firmware = T.FirmwareIsBootloader ? QColor(Qt::red) : Text;
    Info[piFWVer] = {Q(T.Firmware), Firmware};
    Info[piFWInfo] = {Q(T.FirmwareInfo), Firmware};
    const bool BootAdapter = M.BootloaderMode() && !FUpdate->Flow().ServesGasEcu();
    const TAdapterProductTexts A = AdapterProductTexts(FLogic.ModuleAdapter(), FLogic.ModuleAdapter().ModuleCompatible(),
                                                       BootAdapter, FLogic.ModuleAdapterV1().ModuleCompatible());
    // Adapter texts turn red whenever the adapter texts carry a warning.
    const QColor Adapter = A.Warning ? QColor(Qt::red) : Text;
    Info[piADVer] = {Q(A.Version), Adapter};
    Info[piADInfo] = {Q(A.Info), Adapter};
}

void TController::UpdateUIToHardware(TUIActiveFlags& Flags) {
    // Every flag starts false. With the adapter running alone, all flags stay false and only the
    // pages are updated.
    Flags.fill(false);
    if (!FLogic.AdapterStandalone()) {
        const bool OffLine = FLogic.Manager().OffLineMode();
        const TWindowViewType View = GetWindowView();
        const bool Pro = View == wvDevicePro_G || View == wvDevicePro_XDG;
        // Example: in PLUS view with the Vexa module enabled, TabInOut and PnlVexaPlus are true
        // and LambdaEmul and PnlVexaPro false. In a PRO view, LambdaEmul and PnlVexaPro are true
        // instead.
        Flags[uiTabInOut] = (FLogic.ModuleVexa().Enabled() || OffLine) && (View == wvDevicePlus || Pro);
        // The emulation editors and the outputs' panel belong to the advanced views.
        Flags[uiLambdaEmul] = Flags[uiTabInOut] && Pro;
        Flags[uiPnlVexaPlus] = Flags[uiTabInOut] && !Flags[uiLambdaEmul];
        Flags[uiPnlVexaPro] = Flags[uiTabInOut] && Flags[uiLambdaEmul];
        // The OBD tab needs the OBD module enabled or off-line mode, and also a PRO view or a
        // compatible adapter.
        Flags[uiTabOBD] = (FLogic.ModuleOBD().Enabled() || OffLine) &&
                          (Pro || FLogic.ModuleAdapter().ModuleCompatible());
        // The Read, Write and Standard commands show only when changes are not written
        // automatically.
        Flags[uiSettingsControls] = !FLogic.GetAutoSaveChanges();
        for (const char* N : {"ActSettingsRead", "ActSettingsWrite", "ActSettingsStandard"})
            Action(N)->setVisible(Flags[uiSettingsControls]);
        if (GasEcuCompatible() && FLogic.AuthorizedAction()) {
            TModuleKestro& K = FLogic.ModuleKestro();
            // An unset callback counts as the auto-setup not showing.
            const bool AutoSetupShowing = FOnAutoSetupShowing && FOnAutoSetupShowing();
            // Calibration or auto-setup takes precedence over the injectors test; only one of the
            // two flags is set.
            if ((K.WorkTypeCalibrationActive() || K.WorkTypeAutoSetupActive()) && !AutoSetupShowing)
                Flags[uiAutoSetup] = true;
            else if (K.WorkTypeGasInjsEfficiencyTestActive())
                Flags[uiInjsTest] = true;
        }
    }
    FLogic.AllPagesUpdateGUIToHardware();
}

TWindowViewType TController::GetWindowView() const {
    // Returns the view stored in Config on both paths.
    if (FLogic.AdapterStandalone() || !GasEcuCompatible()) return Config().WindowView();
    const int Type = FLogic.ModuleKestro().Identity().ApplicationType;
    (void)Type;
    return Config().WindowView();
}

// Stores the view, checks its menu entry and rebuilds the form for it.
void TController::SetWindowView(TWindowViewType Value) {
    Config().SetWindowView(Value);
    UpdateViewMenuActions(Value);
    if (FTarvoForm) FTarvoForm->UpdateGUIToHardware();
}

void TController::UpdateViewMenuActions(TWindowViewType Value) {
    Action("ActViewDeviceStandard")->setChecked(Value == wvDeviceStandard);
    Action("ActViewDevicePlus")->setChecked(Value == wvDevicePlus);
    // Both PRO view kinds check the single PRO command.
    Action("ActViewDevicePro")->setChecked(Value == wvDevicePro_G || Value == wvDevicePro_XDG);
}

void TController::TranslateUI() {
    const QString Code = Common().LanguageShort();
    // Checks the language command whose data equals the current short code and unchecks the rest.
    for (QAction* Act : FLanguageGroup->actions()) Act->setChecked(Act->data().toString() == Code);
    FLogic.UIState().TranslateVariables();
    FLogic.UpdateBindingsForExtraHints();
    FLogic.AllPagesRetranslateUI();
    if (FTarvoForm) FTarvoForm->RetranslateUI();
}

// Common is set first, and Config stores Common's short code rather than Lang. The OBD error texts
// are reloaded for the new language before anything is retranslated.
void TController::LanguageChange(const QString& Lang, bool UpdateControls) {
    TTimersStopped Stopped(FLogic, this);
    TWaitCursor Cursor;
    Common().SetLanguage(Lang);
    Config().SetLanguage(Common().LanguageShort());
    Custom().LoadOBDErrorCodes(Common().Language(), Config().DefaultResourceDir());
    TranslateUI();
    if (FTarvoForm) FTarvoForm->UpdateGUIToHardware();
    FLogic.UpdateActivePage(true);
    // UpdateControls only decides whether the full UI refresh runs.
    if (UpdateControls) FLogic.ForceRefreshUI();
}

void TController::HideActionsStandaloneAtStart() {
    // Commands with no use at a standalone start are hidden and disabled.
    for (const char* N : {"ActConfigBasic", "ActConfigStrategies", "ActDiagnosticWorkshop", "ActFileLoadConfig",
                          "ActFileSaveConfig", "ActDeviceLock", "ActDeviceUnlock", "ActMenuViewSelect",
                          "ActPageLiveReadings", "ActOBDAdaptation", "ActOBDAdaptEnable", "ActOBDAdaptReset"}) {
        Action(N)->setVisible(false);
        Action(N)->setEnabled(false);
    }
}

void TController::SetWaitStatusPanel(QLabel* Value) { FWaitStatusPanel = Value; }

// Later checks override earlier ones: writing to file beats reading from file, which beats factory
// settings. "Reading settings..." is chosen only when none of those applies, and it alone gets the
// green background.
void TController::ShowWaitStatusPanel(bool ShowPanel, const QString& WaitMsg) {
    if (!FWaitStatusPanel) return;
    TManager& M = FLogic.Manager();
    QString Msg;
    bool Reading = false;
    if (ShowPanel && WaitMsg.isEmpty()) {
        if (M.ResettingDeviceSettings()) Msg = TrQ("Factory settings...");
        if (M.ReadingSettingsFromFile()) Msg = TrQ("Reading settings from file...");
        if (M.WritingSettingsToFile()) Msg = TrQ("Writing settings to file...");
        if (Msg.isEmpty() && M.DeviceCompatible() && M.InitCommunicationInProgress()) {
            Msg = TrQ("Reading settings...");
            Reading = true;
        }
    }
    // An empty message hides the panel.
    PlaceWaitPanel(Msg, Reading);
}

void TController::PlaceWaitPanel(const QString& Msg, bool Reading) {
    if (!FWaitStatusPanel) return;
    const bool WasVisible = FWaitStatusPanel->isVisible();
    QWidget* Main = FWaitStatusPanel->parentWidget();
    if (!Msg.isEmpty() && Main) {
        FWaitStatusPanel->setText(Msg);
        // Never shrinks: a later short text keeps the width of a long one.
        const QFontMetrics Fm(FWaitStatusPanel->font());
        // Width and height only grow. Example: a panel 300 px wide showing a 250 px text becomes
        // 378 px wide, and a later 100 px text keeps 378.
        const int W = std::max(FWaitStatusPanel->width(), Fm.horizontalAdvance(Msg) + 128);
        const int H = std::max(FWaitStatusPanel->height(), Fm.height() + 64);
        FWaitStatusPanel->resize(W, H);
        // Centred in the parent widget using the new size.
        FWaitStatusPanel->move((Main->width() - W) / 2, (Main->height() - H) / 2);
        FWaitStatusPanel->setStyleSheet(Reading ? "background: rgb(128,255,128); border: 1px solid gray;"
                                                : "background: palette(window); border: 1px solid gray;");
        FWaitStatusPanel->raise();
        FWaitStatusPanel->show();
    } else {
        FWaitStatusPanel->hide();
    }
    // The form is told only when the panel was or is visible, so a panel that stays hidden causes
    // no form update.
    if ((WasVisible || FWaitStatusPanel->isVisible()) && FTarvoForm) FTarvoForm->UpdateFormAfterShowWaitStatusPanel();
}

void TController::ShowStatusDialog() { emit StatusDialogRequested(); }

void TController::ShowLiveReadingsDialog() {
    // Refused with a beep while the gas injectors test or an update runs.
    if (FLogic.ModuleKestro().WorkTypeGasInjsEfficiencyTestActive() || FUpdate->UpdateRunning()) return Beep();
    emit LiveReadingsRequested();
}

// The Docs folder beside the executable.
QString TController::DocsDir() const { return QDir(QApplication::applicationDirPath()).filePath("Docs"); }

// Off-line mode always allows closing. A pending settings write blocks closing with a beep.
// Otherwise the form may veto, and a running injectors test or update needs a yes first.
void TController::FormCloseQuery(QObject* Sender, bool& CanClose) {
    CanClose = true;
    TManager& M = FLogic.Manager();
    if (M.OffLineMode()) return;
    if (M.PendingSettingsWrite()) {
        Beep();
        CanClose = false;
        return;
    }
    if (FTarvoForm) FTarvoForm->ApplicationCloseQuery(Sender, CanClose);
    if (!CanClose) return;
    if (FLogic.ModuleKestro().WorkTypeGasInjsEfficiencyTestActive()) {
        if (!Common().YesNoQuestion(TrQ("Cancel gas injectors test?"))) {
            CanClose = false;
            return;
        }
        // After a yes, the test is stopped through the device command runner before the window
        // closes.
        FLogic.Commands().Run([this] { FLogic.ModuleKestro().DoAction(doACT_APP_gasInjectorsTest_STOP); });
    }
    if (FUpdate->UpdateRunning()) {
        if (!Common().YesNoQuestion(TrQ("Cancel update?"))) {
            CanClose = false;
            return;
        }
        // The device stays in its bootloader; the next start finds it there.
        FUpdate->Flow().Abandon();
    }
}

}  // namespace kestro
