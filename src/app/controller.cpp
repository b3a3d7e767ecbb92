#include "app/controller.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>

#include "app/common.h"
#include "app/controls.h"
#include "app/custom.h"
#include "app/dialogs.h"
#include "app/files.h"
#include "app/logic.h"
#include "app/page_registry.h"
#include "app/translator.h"
#include "app/waiting.h"
#include "core/common/scope_exit.h"
#include "core/common/translation.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_settings_file.h"
#include "core/gasecu/kestro_texts.h"
#include "core/gasecu/kestro_vars.h"
#include "core/link/port_list.h"
#include "core/recorder/data_recorder.h"

namespace kestro {

namespace {

TController* GInstance = nullptr;

constexpr int MainInterval = 50;
constexpr std::uint64_t PortListInterval = 2000;
constexpr std::uint64_t UpgradeReminderInterval = 50000;
constexpr int SearchStepMs = 60;
// This program serves Gas ECU firmware up to release "I".
const char* const GasEcuRelease = "I";

void Beep() { Dialogs().Beep(0xFFFFFFFF); }

}  // namespace


TController::TController(TLogic& Logic, QObject* Parent) : QObject(Parent), FLogic(Logic) {
    GInstance = this;
    FTimerMain.setInterval(MainInterval);
    CreateActions();
    // The commands' captions and hints follow the language like the windows' texts.
    Common().Translate(this);
    // A device job that lasts shows that the program waits for the device.
    connect(&FLogic.Commands(), &TDeviceCommands::BusyChanged, this,
            [this](bool Busy) { PlaceWaitPanel(Busy ? TrQ("Please wait...") : QString(), false); });
    FLogic.SetTimerMain(&FTimerMain);
    connect(&FLogic.Device(), &TDeviceLink::Events, this, &TController::DeviceEvents);
    FLogic.SetOnSettingsWrite([this] {
        ActSettingsWriteExecute(false);
        return !FLogic.UIState().Modified();
    });
    FLogic.SetOnUpdateSettingsActions([this](bool CheckSupport) { UpdateSettingsActions(CheckSupport); });
    FLogic.SetOnBeforeChangePort([this] { BeforeChangePort(); });
}

TController::~TController() {
    FSearchCancel = true;
    if (FSearchThread.joinable()) FSearchThread.join();
    if (GInstance == this) GInstance = nullptr;
}

TController* TController::Instance() { return GInstance; }

std::uint64_t TController::TickCount() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ---------------------------------------------------------------------------------------------
// Actions

// The commands of the program; captions and hints are translated when shown. The catalogue
// template takes the captions from ACTION's second argument.
#define ACTION(Name, Caption, Hint, Shortcut, Check) {Name, N_(Caption), Hint, Shortcut, Check}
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

QAction* TController::MakeAction(const TActionDef& Def) {
    auto* Act = new QAction(QString::fromUtf8(Def.Caption), this);
    Act->setObjectName(QString::fromLatin1(Def.Name));
    if (*Def.Hint) {
        // "Short|Long": the short part is the tool tip, the long one the status tip.
        const QString Hint = QString::fromUtf8(Def.Hint);
        Act->setToolTip(Hint.section('|', 0, 0));
        Act->setStatusTip(Hint.section('|', -1));
    }
    if (*Def.Shortcut) Act->setShortcut(QKeySequence(QString::fromLatin1(Def.Shortcut)));
    Act->setCheckable(Def.Checkable);
    FActions.push_back(Act);
    FActionByName[Act->objectName()] = Act;
    return Act;
}

QAction* TController::Action(const char* Name) const {
    auto It = FActionByName.find(QString::fromLatin1(Name));
    if (It == FActionByName.end()) throw Exception(std::string("Unknown action ") + Name);
    return It->second;
}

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

void TController::PageAction(const char* ActionName, const char* PageName) {
    QAction* Act = Action(ActionName);
    Connect(ActionName, [this, Act, PageName] {
        if (FTarvoForm) FTarvoForm->ChangePage(QString::fromLatin1(PageName), Act, true);
    });
}

void TController::CreateActions() {
    for (const TActionDef& Def : GActions) MakeAction(Def);

    Connect("ActFileLoadConfig", [this] { FileLoadConfig(false); });
    Connect("ActFileSaveConfig", [this] { PerformSaveConfigFile(); });
    Connect("ActFileExit", [] {
        if (QWidget* Main = QApplication::activeWindow()) Main->close();
        else if (!QApplication::topLevelWidgets().isEmpty()) QApplication::topLevelWidgets().first()->close();
    });
    Connect("ActFactorySettings", [this] { FactorySettingsFirmwareUserExecute(); });
    Connect("ActCalibrationSetModel", [this] { ActCalibrationSetModelExecute(); });
    Connect("ActCalibrationClearMapPetrol", [this] { ClearMap(false); });
    Connect("ActCalibrationClearMapGas", [this] { ClearMap(true); });
    Connect("ActCalibrationAbortAutoVerify", [this] { ActCalibrationAbortAutoVerifyExecute(); });
    Connect("ActDiagnosticReadErrors", [this] { ActDiagnosticReadErrorsExecute(); });
    Connect("ActDiagnosticClearErrors", [this] { ActDiagnosticClearErrorsExecute(); });
    Connect("ActDiagnosticErrorSettings", [this] { ActDiagnosticErrorSettingsExecute(); });
    Connect("ActFactorySettingsFirmware", [this] { FactorySettingsFirmwareUserExecute(); });
    Connect("ActFileLoadConfigFile", [this] { FileLoadConfig(false); });
    Connect("ActFileSaveConfigFile", [this] { PerformSaveConfigFile(); });
    Connect("ActDeviceLock", [this] { DeviceLock(); });
    Connect("ActDeviceUnlock", [this] { DeviceUnlock(); });
    Connect("ActDeviceConnect", [this] { ActDeviceConnectExecute(); });
    Connect("ActDeviceOffLine", [this] {
        const bool Off = Action("ActDeviceOffLine")->isChecked();
        Config().SetOfflineMode(Off);
        MarkDeviceOffline(Off, true);
    });
    Connect("ActCheckVersionUpdate", [this] {
        Config().SetCheckVersionUpdate(Action("ActCheckVersionUpdate")->isChecked());
        FCheckUpgradeTickCount = TickCount();
        Action("ActDeviceUpdate")->setToolTip({});
    });
    Connect("ActShowExtraHints", [this] {
        Config().SetShowExtraHints(Action("ActShowExtraHints")->isChecked());
        FLogic.UpdateBindingsForExtraHints();
    });
    Connect("ActInstallManual", [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(DocsDir())); });
    Connect("ActSettingsRead", [this] { ActSettingsReadExecute(); });
    Connect("ActSettingsWrite", [this] { ActSettingsWriteExecute(true); });
    Connect("ActSettingsStandard", [this] { ActSettingsStandardExecute(); });
    Connect("ActViewSettingsRead", [this] { ActSettingsReadExecute(); });
    Connect("ActViewSettingsWrite", [this] { ActSettingsWriteExecute(true); });
    Connect("ActViewSettingsStandard", [this] { ActSettingsStandardExecute(); });
    Connect("ActSettingsAutoSave", [this] { ActSettingsAutoSaveExecute(); });
    Connect("ActHiddenSwitchFuel", [this] { PanelSwitchMouseDown(true); });
    Connect("ActMainStatus", [this] { ShowStatusDialog(); });
    Connect("ActLiveReadingsDialog", [this] { ShowLiveReadingsDialog(); });
    Connect("ActRecordStart", [this] { ActRecordStartExecute(); });
    Connect("ActRecordStop", [this] { ActRecordStopExecute(); });
    Connect("ActRecordSave", [this] { ActRecordSaveExecute(); });
    Connect("ActRecordLoad", [this] { ActRecordLoadExecute(); });
    Connect("ActRecordClear", [this] { ActRecordClearExecute(); });
    Connect("ActRecordReset", [this] { ActRecordResetExecute(); });
    Connect("ActRecordPlay", [this] { ActRecordPlayExecute(true); });
    Connect("ActRecordPause", [this] { ActRecordPlayExecute(false); });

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
    int Bit = 0;
    for (const auto& [Name, Code] : Languages) {
        QAction* Act = Action(Name);
        Act->setData(QString::fromLatin1(Code));
        FLanguageGroup->addAction(Act);
        // Only languages the edition offers and that have catalogues to show.
        const bool Offered = Custom().SupportedLanguages() >> Bit & 1;
        Act->setVisible(Offered || Bit == 0 || Bit == 2);
        ++Bit;
        Connect(Name, [this, Act] { LanguageChange(Act->data().toString(), true); });
    }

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
                Action(Name)->setVisible(false);
                Action(Name)->setEnabled(false);
            }
    for (const char* Name :
         {"ActDeviceUpdate", "ActDeviceReset", "ActDeviceBootloader", "ActMainDeviceUpdate", "ActInstallSchemas",
          "ActHiddenSwitchFuel", "ActUpdateAdapter", "ActUpdateCancel", "ActUpdateOpenFile", "ActCalibrationAuto",
          "ActRecordPlay", "ActRecordPause", "ActQuickConfigAutoSetup", "ActQuickDiagnosticOtherTests",
          "ActQuickConfigBasic", "ActQuickCalibrationModel", "ActQuickOBDEstablishConnection", "ActQuickOBDLiveData",
          "ActQuickOBDTroubleCodes", "ActQuickRecorder", "ActQuickInstallManual", "ActQuickInstallSchemas",
          "ActMenuUpdateDevice", "ActMenuInstallDocumentation", "ActMenuLanguageSelect", "ActOBDConnect",
          "ActOBDDisconnect", "ActOBDDetect", "ActOBDProtocol", "ActOBDAutoConnect", "ActOBDReadErrors",
          "ActOBDClearErrors", "ActOBDAdaptReset", "ActOBDAdaptEnable", "ActHiddenModelManualRead",
          "ActHiddenModelManualWrite"}) {
        Action(Name)->setVisible(false);
        Action(Name)->setEnabled(false);
    }
}

// ---------------------------------------------------------------------------------------------
// Start and the main tick

void TController::Initialize() {
    if (Config().OfflineMode()) {
        Action("ActDeviceOffLine")->setChecked(true);
        FLogic.Manager().SetOffLineMode(true);
    }
    FTimerMain.disconnect(this);
    connect(&FTimerMain, &QTimer::timeout, this, [this] {
        if (!FStarted)
            TimerMainProgramStart();
        else
            TimerMainTimer();
    });
    FTimerMain.setInterval(100);
    FTimerMain.start();
}

void TController::TimerMainProgramStart() {
    FStarted = true;
    InvokeLater(this, [this] { HandleDeviceEvents(); });
    if (FTimerMain.interval() >= 100) FTimerMain.setInterval(MainInterval);
    UpdateFormCaption(false, false, false, false);
    FLogic.Start();
    if (!Action("ActDeviceOffLine")->isChecked()) ActDeviceConnectExecute();
}

bool TController::GasEcuCompatible() const {
    return FLogic.Manager().DeviceCompatible() && FLogic.ModuleKestro().ModuleCompatible();
}

void TController::TimerMainTimer() {
    // Events that came while a command held the timers.
    HandleDeviceEvents();
    const std::uint64_t Now = TickCount();
    // The port list, now and then.
    if (Now >= FUpdateComPortsTickCount) {
        ListPorts(FCommPaths, FCommNames);
        FUpdateComPortsTickCount = Now + PortListInterval;
        FPortUpdateRequired = true;
    }
    if (std::exchange(FPortUpdateRequired, false) && FTarvoForm) FTarvoForm->DevicePortUpdatePerform();
    if (FLogic.Manager().InitCommunicationInProgress()) return;

    // The live values.
    if (FTarvoForm) FTarvoForm->UpdateCyclicValues();
    for (ICyclicTarget* Target : std::vector<ICyclicTarget*>(FCyclicTargets)) Target->CyclicUpdate();
    if (TBasePage* Page = FLogic.GetActivePage()) Page->UpdateCyclicValues();
    if (IBaseView* View = FLogic.GetActiveView()) View->UpdateCyclicValues();
    if (FLogic.Manager().BootloaderMode()) return;
    if (FTarvoReadingsPanel) FTarvoReadingsPanel->CheckErrorsWarning();

    // The checks and reminders of a connection.
    const bool Compatible = GasEcuCompatible();
    if (Compatible && (!CheckGasEcuProductName() || !CheckGasEcuApplicationType())) return;
    const bool Normal = Compatible && !FLogic.GasEcuLocked();
    if (Normal && !FSemaphoreUpdateMessage && FLogic.GetBaseViewsCount() == 0) CheckIncompatibleFirmwareSoftware();
    if (Normal && FCheckUpgradeTickCount != 0 && Now >= FCheckUpgradeTickCount && !FSemaphoreSessionWarning &&
        !FSemaphoreUpdateMessage && FLogic.GetBaseViewsCount() == 0) {
        FCheckUpgradeTickCount = Now + UpgradeReminderInterval;
        QString Text;
        CheckIfFirmwareUpgradePossible(Action("ActCheckVersionUpdate")->isChecked(), Text);
        if (Text.isEmpty()) CheckSoftwareCompatible(Action("ActCheckVersionUpdate")->isChecked(), Text);
        Action("ActDeviceUpdate")->setToolTip(Text);
    }
}

void TController::DeviceEvents(TDeviceEvents Events) {
    // Before the start, and while a command holds the timers, they wait for the next tick.
    FDeferredEvents = FDeferredEvents | Events;
    if (FStarted && FTimerMain.isActive()) HandleDeviceEvents();
}

void TController::HandleDeviceEvents() {
    const TDeviceEvents E = std::exchange(FDeferredEvents, {});
    if (E == TDeviceEvents{}) return;
    using enum TDeviceEvent;
    if (E.Has(StateChanged) || E.Has(Connected) || E.Has(HardwareLockChanged)) ConnectionStateStep();
    if (E.Has(ConnectionFailed)) ConnectionFailedStep();
    if (E.Has(SettingsWritten)) {
        FLogic.ModuleKestro().SetWriteSettingsPerformed(true);
        FLogic.UIState().SetModified(false);
    }
    if (E.Has(SessionErrors)) SessionErrorsStep();

    if (FLogic.Manager().BootloaderMode()) {
        if (E.Has(Connected)) FLogic.UpdateActivePage(true);
        return;
    }
    if (E.Has(StandardSettingsSet) && !E.Has(Connected)) TranslateUI();
    if (E.Has(Connected)) {
        if (FTarvoForm) FTarvoForm->UpdateGUIToHardware();
        TranslateUI();
        FLogic.UpdateActivePage(true);
        FLogic.ForceRefreshUI();
        FCheckUpgradeTickCount = TickCount() + 100;
        Action("ActDeviceUpdate")->setToolTip({});
        FSemaphoreSessionWarning = false;
        FServiceModeWarningShown = false;
        FIncompatibleFirmSoftWarningShown = false;
        if (GasEcuCompatible()) FBackupStatus = QString::fromStdString(FLogic.BackupConnectedSettings());
        CheckForUnlockDevice();
    }
    if (E.Has(Connected) || E.Has(HardwareLockChanged)) UpdateHardwareLock();
    if (E.Has(ValuesChanged)) FLogic.UpdateActivePage(true);
    if (E.Has(ValuesReloaded)) FLogic.ForceRefreshUI();
}

void TController::ConnectionStateStep() {
    TManager& M = FLogic.Manager();
    const bool Compatible = GasEcuCompatible();
    const bool Boot = M.BootloaderMode(), Offline = M.OffLineMode();
    if ((Boot || Offline) && M.TimerThread().Enabled()) TimerThreadStop();
    UpdateFormCaption(Compatible, false, false, Boot);
    if (FTarvoForm) FTarvoForm->ShowStatusLabel();
    const bool Connecting = M.InitCommunicationInProgress();
    {
        TAtomicSectionGuard Guard;
        FLogic.UIState().SetMonitorChanges(Compatible && !Boot && !FLogic.GasEcuLocked() && !Connecting &&
                                           !M.WritingSettingsToDevice());
    }
    // Without a device nothing is waiting to be written.
    if (!Compatible && !Connecting) FLogic.UIState().SetModified(false);
}

void TController::ConnectionFailedStep() {
    TManager& M = FLogic.Manager();
    // A connection lost for good: off-line, with the offer to retry.
    if (!GasEcuCompatible() && !M.BootloaderMode() && !M.OffLineMode() && M.InitCommunicationErrorCount() > 5) {
        MarkDeviceOffline(true, true);
        AskReconnect(TrQ("Program is unable to connect with device. Switching to OFF-LINE mode."));
    }
}

void TController::SessionErrorsStep() {
    TManager& M = FLogic.Manager();
    if (!M.SessionCommunicationErrorsFound() || FSemaphoreCommunicationErrors) return;
    M.SetSessionCommunicationErrorsFound(false);
    // Put back as it was: a thread stopped off line or in bootloader mode stays stopped.
    const bool ThreadWasRunning = M.TimerThread().Enabled();
    TimerThreadStop();
    TAnswer Answer;
    {
        const auto Asking = ScopedValue(FSemaphoreCommunicationErrors, true);
        Answer = M.DisplaySessionCommandErrors();
    }
    switch (Answer) {
        case TAnswer::Busy:
            // Another box is open: ask again a moment later.
            M.SetSessionCommunicationErrorsFound(true);
            if (ThreadWasRunning) TimerThreadStart();
            QTimer::singleShot(MainInterval, this, [this] { SessionErrorsStep(); });
            return;
        case TAnswer::No:
            MarkDeviceOffline(true, true);
            InvokeLater(this, [this] { ActDeviceConnectExecute(); });
            break;
        case TAnswer::Cancel: MarkDeviceOffline(true, true); break;
        default:
            if (ThreadWasRunning) TimerThreadStart();
            break;
    }
    // Errors of the time the question was open.
    if (M.SessionCommunicationErrorsFound()) InvokeLater(this, [this] { SessionErrorsStep(); });
}

void TController::TimerThreadStart() {
    FLogic.Manager().SetTimerThreadSkipExecute(false);
    FLogic.Manager().TimerThread().SetEnabled(true);
}

void TController::TimerThreadStop() {
    FLogic.Manager().SetTimerThreadSkipExecute(true);
    FLogic.Commands().StopPolling();
}

void TController::AddCyclicTarget(ICyclicTarget* Target) {
    if (std::find(FCyclicTargets.begin(), FCyclicTargets.end(), Target) == FCyclicTargets.end())
        FCyclicTargets.push_back(Target);
}

void TController::RemoveCyclicTarget(ICyclicTarget* Target) {
    FCyclicTargets.erase(std::remove(FCyclicTargets.begin(), FCyclicTargets.end(), Target), FCyclicTargets.end());
}

void TController::UpdateFormCaption(bool bCompatible, bool, bool, bool bBootGasECU) {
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
    // Every tick asks: the window list is walked only when the caption changes.
    if (Caption == FFormCaption) return;
    FFormCaption = Caption;
    for (QWidget* W : QApplication::topLevelWidgets())
        if (W->objectName() == "TFormMainRuvazoRaziz" && W->windowTitle() != Caption) W->setWindowTitle(Caption);
}

// ---------------------------------------------------------------------------------------------
// Connection

void TController::ListPorts(QStringList& Paths, QStringList& Names) {
    Paths.clear();
    Names.clear();
    if (FPortLister) {
        FPortLister(Paths, Names);
    } else {
        std::vector<std::string> P, N;
        ListCommPorts(P, &N);
        for (const auto& S : P) Paths << QString::fromStdString(S);
        for (const auto& S : N) Names << QString::fromStdString(S);
    }
    // A port named on the command line is offered even where the system does not list it.
    const std::string Configured = PortPathForNumber(Config().ComPortNumber());
    if (!Configured.empty() && !Paths.contains(QString::fromStdString(Configured)) &&
        QFileInfo::exists(QString::fromStdString(Configured))) {
        Paths << QString::fromStdString(Configured);
        if (!Names.isEmpty()) Names << QString();
    }
    FLogic.SetSearchPortNoComPorts(Paths.isEmpty());
}

void TController::AskReconnect(const QString& First) {
    const int Answer = Common().RetryCancelQuestion(First + "\n\n" + TrQ("Press Retry to reconnect."));
    if (Answer == mrRetry) InvokeLater(this, [this] { ActDeviceConnectExecute(); });
}

TPortSearchProgress TController::SearchProgress() const {
    const std::lock_guard Lock(FSearchProblemLock);
    return {FSearchStep.load(), FSearchMax.load(), FSearchPort.load(), FSearchFound.load(), FSearchProblem};
}

QString TController::PortProblem() const {
    const TComMultiPort& Port = FLogic.Manager().ComPort();
    const int Code = Port.LastOpenError();
    return Code == 0 ? QString() : QString::fromStdString(PortOpenProblem(Port.DevicePath(), Code));
}

// Runs on the search thread: it changes only the manager's port, never state of the windows.
void TController::RunPortSearch() {
    TManager& M = FLogic.Manager();
    std::vector<int> Numbers;
    for (const QString& Path : FCommPaths) {
        const int N = PortNumberForName(Path.toStdString());
        if (N > 0) Numbers.push_back(N);
    }
    // The port in use first.
    const int Orig = M.DevicePortNumber();
    auto It = std::find(Numbers.begin(), Numbers.end(), Orig);
    if (It != Numbers.end()) std::rotate(Numbers.begin(), It, It + 1);
    FSearchMax = static_cast<int>(Numbers.size());
    for (int N : Numbers) {
        if (FSearchCancel) break;
        FSearchPort = N;
        M.ChangePort(N, true);
        if (const int Code = M.ComPort().LastOpenError()) {
            const std::lock_guard Lock(FSearchProblemLock);
            FSearchProblem = PortOpenProblem(PortPathForNumber(N), Code);
        }
        ++FSearchStep;
        if (M.DeviceCompatible() || M.BootloaderMode()) {
            FSearchFound = true;
            break;
        }
        TDeviceCommands::Pause(std::chrono::milliseconds(SearchStepMs));
    }
    if (!FSearchFound && Orig > 0 && M.DevicePortNumber() != Orig) M.ChangePort(Orig, false);
    FSearchRunning = false;
}

bool TController::ShowSearchDialog() {
    if (FSearchDialog) return FSearchDialog();
    QDialog Dlg(QApplication::activeWindow());
    Dlg.setObjectName("TDlgConnection");
    Dlg.setWindowTitle(TrQ("Device connection"));
    auto* Layout = new QVBoxLayout(&Dlg);
    auto* Label = new QLabel(&Dlg);
    auto* Bar = new QProgressBar(&Dlg);
    Bar->setAccessibleName(TrQ("Search progress"));
    auto* Cancel = new QPushButton(TrQ("Cancel"), &Dlg);
    Layout->addWidget(Label);
    Layout->addWidget(Bar);
    Layout->addWidget(Cancel, 0, Qt::AlignRight);
    Dlg.setMinimumWidth(360);
    QObject::connect(Cancel, &QPushButton::clicked, &Dlg, &QDialog::reject);
    QTimer Poll;
    Poll.setInterval(50);
    QObject::connect(&Poll, &QTimer::timeout, &Dlg, [&] {
        if (!FSearchRunning) {
            Dlg.accept();
            return;
        }
        const TPortSearchProgress P = SearchProgress();
        QString Text = QString("%1 (%2)").arg(TrQ("Searching for device"),
                                              QString::fromStdString(PortPathForNumber(P.Port)));
        if (FLogic.Manager().InitCommunicationInProgress() && FLogic.Manager().DeviceCompatible())
            Text = QString("%1 (%2)\n%3").arg(TrQ("Device found"),
                                               QString::fromStdString(PortPathForNumber(P.Port)),
                                               TrQ("Reading settings..."));
        else if (!P.Problem.empty())
            Text += "\n" + QString::fromStdString(P.Problem);
        Label->setText(Text);
        Bar->setMaximum(std::max(1, P.Max));
        Bar->setValue(P.Step);
        if (FTarvoForm)
            if (QLabel* L = FTarvoForm->GetStatusLabelDeviceSearching()) L->setText(Text.section('\n', 0, 0));
    });
    Poll.start();
    return Dlg.exec() == QDialog::Accepted;
}

void TController::ActDeviceConnectExecute() {
    if (FSearchRunning) return;
    TManager& M = FLogic.Manager();
    bool Main = false, Thread = false;
    FLogic.StopTimers(Main, Thread, this);
    M.SetDeviceCompatible(false);
    M.SetBootloaderMode(false);
    M.SetOffLineMode(false);
    Action("ActDeviceOffLine")->setChecked(false);
    if (FTarvoForm) FTarvoForm->ShowStatusLabel();
    ListPorts(FCommPaths, FCommNames);

    if (!FCommPaths.isEmpty()) {
        if (FSearchThread.joinable()) FSearchThread.join();
        FSearchCancel = false;
        FSearchFound = false;
        FSearchStep = 0;
        FSearchMax = static_cast<int>(FCommPaths.size());
        {
            const std::lock_guard Lock(FSearchProblemLock);
            FSearchProblem.clear();
        }
        FSearchRunning = true;
        FSearchThread = std::thread([this] { RunPortSearch(); });
        if (!ShowSearchDialog()) FSearchCancel = true;
        FSearchThread.join();
        // The search thread only moved the manager; the configuration follows here.
        Config().SetComPortNumber(M.DevicePortNumber());
        FPortUpdateRequired = true;
    }
    bool RestartThread = Thread;
    if (M.DeviceCompatible()) {
        Config().SetOfflineMode(false);
        RestartThread = true;
    } else if (M.BootloaderMode()) {
        Config().SetOfflineMode(false);
        FLogic.SetSearchBootloaderModeWarning(true);
    } else {
        MarkDeviceOffline(true, false);
        if (FTarvoForm) FTarvoForm->DevicePortUpdatePerform();
        FLogic.RestoreTimers(true, false, this);
        QString Text = FCommPaths.isEmpty() ? TrQ("No COM ports found. Switching to OFF-LINE mode.")
                                            : TrQ("Program is unable to connect with device. Switching to OFF-LINE mode.");
        if (const std::string Problem = SearchProgress().Problem; !Problem.empty())
            Text += "\n\n" + QString::fromStdString(Problem);
        AskReconnect(Text);
        return;
    }
    FLogic.RestoreTimers(true, RestartThread, this);
}

void TController::ActDeviceChangePortExecute(QAction* Sender) {
    if (!Sender) return;
    TManager& M = FLogic.Manager();
    bool Main = false, Thread = false;
    FLogic.StopTimers(Main, Thread, this);
    const int Port = Sender->data().toInt();
    MarkDeviceOffline(false, false);
    FLogic.InitPort(Port, true);
    if (FTarvoForm) FTarvoForm->DevicePortUpdatePerform();
    bool RestartThread = Thread;
    if (M.DeviceCompatible()) {
        Config().SetOfflineMode(false);
        RestartThread = true;
    } else if (M.BootloaderMode()) {
        Config().SetOfflineMode(false);
        FLogic.SetSearchBootloaderModeWarning(true);
    } else {
        MarkDeviceOffline(true, false);
        if (FTarvoForm) FTarvoForm->DevicePortUpdatePerform();
        Common().InformationMessage(TrQ("Program is unable to connect with device. Switching to OFF-LINE mode."));
    }
    FLogic.RestoreTimers(true, RestartThread, this);
}

void TController::ActDevicePortUpdatePerform() {
    FPortUpdateRequired = false;
    if (FTarvoForm) FTarvoForm->DevicePortUpdatePerform();
}

void TController::MarkDeviceOffline(bool Value, bool ModifyThread) {
    TManager& M = FLogic.Manager();
    if (Value) {
        FLogic.UIState().SetModified(false);
        M.SetOffLineMode(true);
        Action("ActDeviceOffLine")->setChecked(true);
        if (ModifyThread) TimerThreadStop();
        FLogic.Commands().Run([&M] { M.ComPort().Close(); });
        M.SetDeviceCompatible(false);
        if (FTarvoForm) {
            FTarvoForm->ShowStatusLabel();
            FTarvoForm->UpdateGUIToHardware();
        }
        FLogic.UpdateActivePage(true);
        FLogic.ForceRefreshUI();
    } else {
        M.SetOffLineMode(false);
        Action("ActDeviceOffLine")->setChecked(false);
        M.ResetInitCommunicationErrorCount();
        if (ModifyThread && !M.BootloaderMode()) InvokeLater(this, [this] { ActDeviceConnectExecute(); });
        if (FTarvoForm) FTarvoForm->ShowStatusLabel();
    }
}

void TController::BeforeChangePort() { FLastOpenSaveConfigFileName.clear(); }

// ---------------------------------------------------------------------------------------------
// Settings

void TController::ActSettingsReadExecute() {
    if (!GasEcuCompatible()) return Beep();
    if (!FLogic.CheckSettingsAction(sbRead)) {
        Action("ActSettingsRead")->setEnabled(false);
        return;
    }
    TTimersStopped Stopped(FLogic, this);
    TWaitCursor Cursor;
    if (FLogic.PerformSettingsAction(sbRead)) {
        FLogic.UIState().SetModified(false);
        FLogic.ForceBindingEvents("");
    }
}

void TController::ActSettingsStandardExecute() {
    if (!FLogic.AuthorizedStandardAction()) return Beep();
    if (!FLogic.CheckSettingsAction(sbStandard)) {
        Action("ActSettingsStandard")->setEnabled(false);
        return;
    }
    TTimersStopped Stopped(FLogic, this);
    TWaitCursor Cursor;
    FLogic.PerformSettingsAction(sbStandard);
}

void TController::ActSettingsWriteExecute(bool ByUser) {
    if (!FLogic.AuthorizedAction()) return Beep();
    if (ByUser && !Common().WarrantyWarningShown()) {
        if (!Common().WarrantyYesNoQuestion(TrQ("Write settings to device?"))) {
            // Every page repaints its modified marks.
            const bool Modified = FLogic.UIState().Modified();
            FLogic.UIState().SetModified(!Modified);
            FLogic.UIState().SetModified(Modified);
            return;
        }
    }
    if (!FLogic.CheckSettingsAction(sbWrite)) return;
    TTimersStopped Stopped(FLogic, this);
    TWaitCursor Cursor;
    if (FLogic.PerformSettingsAction(sbWrite)) {
        FLogic.ModuleKestro().SetWriteSettingsPerformed(true);
        if (!FLogic.UIState().Modified()) FLogic.UIState().SetModified(true);
        FLogic.UIState().SetModified(false);
    }
}

void TController::UpdateSettingsActions(bool CheckSupport) {
    static const char* const Names[] = {"ActSettingsRead",     "ActSettingsWrite",     "ActSettingsStandard",
                                        "ActViewSettingsRead", "ActViewSettingsWrite", "ActViewSettingsStandard"};
    const bool Locked = FLogic.GasEcuLocked();
    if (!CheckSupport || Locked) {
        for (const char* N : Names) Action(N)->setEnabled(false);
        return;
    }
    const bool AutoSave = FLogic.GetAutoSaveChanges();
    const bool Read = FLogic.CheckSettingsAction(sbRead);
    const bool Write = FLogic.CheckSettingsAction(sbWrite) && !AutoSave;
    const bool Standard = FLogic.CheckSettingsAction(sbStandard);
    for (int I = 0; I < 2; ++I) {
        Action(Names[3 * I])->setEnabled(Read);
        Action(Names[3 * I + 1])->setEnabled(Write);
        Action(Names[3 * I + 2])->setEnabled(Standard);
    }
}

void TController::ActSettingsAutoSaveExecute() {
    const bool Checked = Action("ActSettingsAutoSave")->isChecked();
    FLogic.SetAutoSaveChanges(false);
    FLogic.SetAutoSaveState(Checked ? asEnabled : asDisabled);
    if (GasEcuCompatible()) ActSettingsWriteExecute(false);
    FLogic.SetAutoSaveState(asUnchanged);
    FLogic.SetAutoSaveChanges(Checked);
    UpdateSettingsActions(true);
    Config().SetAutoSave(Checked);
    for (const char* N : {"ActSettingsRead", "ActSettingsWrite", "ActSettingsStandard"}) Action(N)->setVisible(!Checked);
    if (FTarvoForm) FTarvoForm->UpdateGUIToHardware();
}

bool TController::FactorySettingsFirmwareUserExecute() {
    if (!GasEcuCompatible()) {
        Beep();
        return false;
    }
    TTimersStopped Stopped(FLogic, this);
    if (!Common().YesNoQuestion(TrQ("Caution! Program will write default settings into device. Save?"))) return false;
    TManager& M = FLogic.Manager();
    TWaitCursor Cursor;
    M.SetResettingDeviceSettings(true);
    bool Done = false;
    try {
        if (FTarvoForm) FTarvoForm->ShowStatusLabel();
        Done = FLogic.Commands().Run([&] {
            FLogic.SetNeutralDeviceState();
            const bool Reset = FLogic.ModuleKestro().DoAction(doACT_APP_resetEepromFirmware);
            TDeviceCommands::Pause(std::chrono::milliseconds(100));
            M.InitCommunication();
            return Reset;
        });
    } catch (...) {
        M.SetResettingDeviceSettings(false);
        throw;
    }
    M.SetResettingDeviceSettings(false);
    // A reset the controller did not confirm is no success.
    if (!Done) Common().ErrorMessage(TrQ("Factory settings could not be written to the device."));
    return Done;
}

// ---------------------------------------------------------------------------------------------
// Files

TSectionNames TController::FileSections() const {
    if (GasEcuCompatible()) return FLogic.Manager().PrepareFileSections();
    // Off-line: every section the Gas ECU's file can hold.
    TSectionNames Sections;
    FLogic.ModuleKestro().PrepareFileSections(Sections);
    return Sections;
}

TAppRelease TController::AppRelease() const {
    return {GasEcuCompatible() ? FLogic.ModuleKestro().Release() : std::string(), std::string()};
}

bool TController::FileLoadConfig(bool WithoutQuestion, const QString& FileName) {
    TManager& M = FLogic.Manager();
    if (GasEcuCompatible() && !FLogic.AuthorizedAction()) {
        Beep();
        return false;
    }
    TTimersStopped Stopped(FLogic, this);
    QString File = FileName;
    if (File.isEmpty()) {
        const QString Start = FLastOpenSaveConfigPath.isEmpty() ? Config().DataDir() : FLastOpenSaveConfigPath;
        File = QFileDialog::getOpenFileName(QApplication::activeWindow(), TrQ("Load settings"),
                                            WithoutQuestion ? Start + "/" + FLastOpenSaveConfigFileName : Start,
                                            SettingsFileFilter());
        if (File.isEmpty()) return false;
    }
    M.SetReadingSettingsFromFile(true);
    bool Loaded = false;
    try {
        if (FTarvoForm) FTarvoForm->ShowStatusLabel();
        const QFileInfo Info(File);
        Config().SetDataDir(Info.absolutePath());
        FLastOpenSaveConfigPath = Info.absolutePath();
        FLastOpenSaveConfigFileName = Info.fileName();
        TWaitCursor Cursor;
        Loaded = FLogic.LoadConfig(File.toStdString(), FileSections(), false, WithoutQuestion, {}, AppRelease(),
                                   TDataTransferOptions{dtoAllOptions});
        if (Loaded && GasEcuCompatible()) M.InitCommunication();
    } catch (...) {
        M.SetReadingSettingsFromFile(false);
        throw;
    }
    M.SetReadingSettingsFromFile(false);
    return Loaded;
}

bool TController::PerformSaveConfigFile(const QString& FileName) {
    TManager& M = FLogic.Manager();
    if (!FLogic.AuthorizedAction()) {
        Beep();
        return false;
    }
    TTimersStopped Stopped(FLogic, this);
    if (FLogic.UIState().Modified() && FTarvoForm) {
        FTarvoForm->WriteAllChangedSettingsToDevice();
        if (FLogic.UIState().Modified()) return false;
    }
    QString File = FileName;
    if (File.isEmpty()) {
        const QString Start = FLastOpenSaveConfigPath.isEmpty() ? Config().DataDir() : FLastOpenSaveConfigPath;
        QFileDialog Dlg(QApplication::activeWindow(), TrQ("Save settings"), Start, SettingsFileFilter());
        Dlg.setAcceptMode(QFileDialog::AcceptSave);
        Dlg.setDefaultSuffix(SettingsFileSuffix());
        if (!FLastOpenSaveConfigFileName.isEmpty()) Dlg.selectFile(FLastOpenSaveConfigFileName);
        if (Dlg.exec() != QDialog::Accepted || Dlg.selectedFiles().isEmpty()) return false;
        File = Dlg.selectedFiles().first();
    }
    M.SetWritingSettingsToFile(true);
    bool Saved = false;
    try {
        if (FTarvoForm) FTarvoForm->ShowStatusLabel();
        const QFileInfo Info(File);
        Config().SetDataDir(Info.absolutePath());
        FLastOpenSaveConfigPath = Info.absolutePath();
        FLastOpenSaveConfigFileName = Info.fileName();
        TWaitCursor Cursor;
        Saved = FLogic.SaveConfig(File.toStdString(), FileSections(), AppRelease());
    } catch (...) {
        M.SetWritingSettingsToFile(false);
        throw;
    }
    M.SetWritingSettingsToFile(false);
    return Saved;
}

bool TController::FileLoadConfigResource(const QString& FileName, bool ResetFirmware, TDataTransferOption LoadOption) {
    if (FileName.isEmpty()) {
        Beep();
        return false;
    }
    const QString Path = QDir(Config().DefaultResourceDir()).filePath(FileName);
    if (!QFileInfo::exists(Path)) {
        Common().WarningMessage(TrQ("Error while reading configuration file.") + "\n\n" + FileName + " - " +
                                TrQ("file not found!"));
        return false;
    }
    if (ResetFirmware) {
        if (!FactorySettingsFirmwareUserExecute()) return false;
    } else if (!FLogic.AuthorizedAction()) {
        Beep();
        return false;
    }
    TManager& M = FLogic.Manager();
    TTimersStopped Stopped(FLogic, this);
    TWaitCursor Cursor;
    M.SetReadingSettingsFromFile(true);
    bool Loaded = false;
    try {
        Loaded = FLogic.LoadConfig(Path.toStdString(), FileSections(), true, true, {}, AppRelease(),
                                   TDataTransferOptions{LoadOption});
    } catch (...) {
        M.SetReadingSettingsFromFile(false);
        throw;
    }
    M.SetReadingSettingsFromFile(false);
    if (Loaded) FLastOpenSaveConfigFileName = QFileInfo(Path).fileName();
    return Loaded;
}

// ---------------------------------------------------------------------------------------------
// Device commands

bool TController::ValidLockCode(const QString& Text) {
    if (Text.size() != 4) return false;
    for (QChar C : Text)
        if (C < '0' || C > '9') return false;
    const int N = Text.toInt();
    return N >= 1 && N <= 9999;
}

bool TController::ValidRpm(const QString& Text, int& Rpm) {
    const QString T = Text.trimmed();
    if (T.isEmpty() || T.size() > 5) return false;
    for (QChar C : T)
        if (C < '0' || C > '9') return false;
    const int N = T.toInt();
    if (N < 1 || N > 65535) return false;
    Rpm = N;
    return true;
}

void TController::DeviceLock() {
    if (!FLogic.AuthorizedAction()) return Beep();
    QString Code;
    if (!Common().TextInputBox(QApplication::activeWindow(), TrQ("Protect modifications with password"),
                               TrQ("Enter password (4 digits) to lock the device:"), Code, 4, ValidLockCode))
        return;
    if (!ValidLockCode(Code)) return Beep();
    TModuleKestro& K = FLogic.ModuleKestro();
    bool Done = false;
    Done = FLogic.Commands().Run([&] {
        K.SetDeviceLockCode(static_cast<std::uint16_t>(Code.toInt()));
        return K.DoAction(doACT_APP_lockDevice) && K.GetReadings();
    });
    if (!Done) Beep();
    UpdateHardwareLock();
}

void TController::DeviceUnlock() {
    if (!GasEcuCompatible() || !FLogic.GasEcuLocked()) return Beep();
    QString Code;
    if (!Common().TextInputBox(QApplication::activeWindow(), TrQ("Remove modifications password"),
                               TrQ("Enter password (4 digits) to unlock the device:"), Code, 4, ValidLockCode))
        return;
    if (!ValidLockCode(Code)) return Beep();
    TModuleKestro& K = FLogic.ModuleKestro();
    bool Done = false;
    Done = FLogic.Commands().Run([&] {
        K.SetDeviceLockCode(static_cast<std::uint16_t>(Code.toInt()));
        return K.DoAction(doACT_APP_unLockDevice) && K.GetReadings();
    });
    if (Done)
        FCheckUpgradeTickCount = TickCount() + 100;
    else
        Beep();
    UpdateHardwareLock();
}

void TController::CheckForUnlockDevice() {
    if (!FLogic.GasEcuLocked()) return;
    if (Common().YesNoQuestion(TrQ("Connected to a locked device.") + "\n\n" +
                               TrQ("Would you like to unlock the device now?")))
        InvokeLater(this, [this] { DeviceUnlock(); });
}

void TController::UpdateHardwareLock() {
    const bool Locked = FLogic.GasEcuLocked();
    Action("ActDeviceLock")->setEnabled(!Locked);
    Action("ActDeviceUnlock")->setEnabled(Locked);
}

void TController::DetermineCamshaftDivider() {
    if (!FLogic.AuthorizedAction()) return Beep();
    if (!Common().YesNoQuestion(TrQ("Determine RPM divider?"))) return;
    auto* Value = dynamic_cast<TStringVariable*>(FLogic.UIState().VariableByName(kv::LocalCamshaftRpmValue));
    int Rpm = 0;
    if (!Value || !ValidRpm(QString::fromStdString(Value->StringValue()), Rpm)) {
        Common().WarningMessage(TrQ("Incorrect actual RPM value"));
        return;
    }
    TTimersStopped Stopped(FLogic, this);
    TModuleKestro& K = FLogic.ModuleKestro();
    const bool Done = FLogic.Commands().Run([&] {
        K.WriteConfiguration(KestroConfigSections());
        K.SetRpmFromCamshaft(static_cast<std::uint16_t>(Rpm));
        return K.DoAction(doACT_APP_determineCamshaftRpmDivider);
    });
    if (!Done) Beep();
}

int TController::FuelSwitchAction(int SystemState, const std::string& Release, bool SwitchOn, bool Hard) {
    switch (SystemState) {
        case 1:
            if (Release.empty() || Release < "E") return doACT_APP_toPetrolImmediately;
            if (SwitchOn) return Hard ? doACT_APP_toPetrolImmediately : doACT_APP_toPetrolSequentially;
            return Hard ? doACT_APP_toGasImmediately : doACT_APP_toGasWithConditions;
        case 2: return doACT_APP_toGasImmediately;
        case 3: return Hard ? doACT_APP_toGasImmediately : doACT_APP_toGasWithConditions;
        case 4:
        case 5: return Hard ? doACT_APP_toPetrolImmediately : doACT_APP_toPetrolSequentially;
        default: return doACT_APP_toPetrolImmediately;
    }
}

void TController::PanelSwitchMouseDown(bool Hard) {
    if (!GasEcuCompatible()) return Beep();
    TModuleKestro& K = FLogic.ModuleKestro();
    int State = 0;
    bool SwitchOn = false;
    {
        TAtomicSectionGuard Guard;
        if (TVariable* V = K.UIState().VariableByName(kv::RealSystemState)) State = V->IntValue();
        if (TVariable* V = K.UIState().VariableByName(kv::RealSwitchOn)) SwitchOn = V->IntValue() != 0;
    }
    const int Act = FuelSwitchAction(State, K.Release(), SwitchOn, Hard);
    if (!FLogic.Commands().Run([&] { return K.DoAction(Act); })) Beep();
}

// ---------------------------------------------------------------------------------------------
// Checks

bool TController::CheckGasEcuProductName() {
    if (FSemaphoreSessionWarning) return true;
    std::string Supported;
    if (FLogic.ModuleKestro().CheckProductNameValid(Supported)) return true;
    FSemaphoreSessionWarning = true;
    TimerThreadStop();
    FTimerMain.stop();
    Common().ErrorMessage(QString("%1\n\n(%2: %3 | %4: %5)")
                              .arg(TrQ("Incorrect version of Gas ECU"), TrQ("Software"),
                                   QString::fromStdString(Supported), TrQ("Firmware"),
                                   QString::number(FLogic.ModuleKestro().Identity().ProductCode)));
    QApplication::exit(1);
    return false;
}

bool TController::CheckGasEcuApplicationType() {
    if (FSemaphoreSessionWarning) return true;
    std::string Supported;
    if (FLogic.ModuleKestro().CheckApplicationTypeValid(Supported)) return true;
    FSemaphoreSessionWarning = true;
    TimerThreadStop();
    FTimerMain.stop();
    const TKestroIdentity Id = FLogic.ModuleKestro().Identity();
    Common().ErrorMessage(
        QString("%1\n\n(%2: %3 | %4: %5)")
            .arg(TrQ("* Newer version of PC software is required for this Gas ECU type."), TrQ("Software"),
                 QString::fromStdString(Supported), TrQ("Firmware"),
                 QString::fromStdString(GetApplicationTypeString(Id.ApplicationType, false, Id.ProductCode))));
    QApplication::exit(1);
    return false;
}

void TController::CheckIncompatibleFirmwareSoftware() {
    if (FIncompatibleFirmSoftWarningShown) return;
    std::string Firmware, Software;
    if (!FLogic.ModuleKestro().IncompatibleFirmwareSoftware(Firmware, Software)) return;
    FIncompatibleFirmSoftWarningShown = true;
    Common().WarningMessage(TrQ("* This PC software does not support all the functionality for this gas ECU version.") +
                            "\n" + TrQ("Required version:") + " " + QString::fromStdString(Software) + "\n\n" +
                            TrQ("It is recommended to download the new version."));
}

void TController::CheckIfFirmwareUpgradePossible(bool ShowMessage, QString& Result) {
    Result.clear();
    if (FSemaphoreUpdateMessage) return;
    const std::string Release = FLogic.ModuleKestro().Release();
    if (!GasEcuCompatible() || Release.empty() || !(Release < GasEcuRelease)) return;
    const QString Text = TrQ("* A new firmware version for gas ECU is available.");
    if (!ShowMessage) {
        Result = Text;
        return;
    }
    // No firmware updater in this build: the reminder is the hint of "Update device".
    Result = Text;
}

void TController::CheckSoftwareCompatible(bool ShowMessage, QString& Result) {
    Result.clear();
    if (FSemaphoreUpdateMessage) return;
    const std::string Release = FLogic.ModuleKestro().Release();
    if (!GasEcuCompatible() || !(Release > GasEcuRelease)) return;
    const QString Text = TrQ("* This PC software does not support all the functionality for this gas ECU version.");
    if (ShowMessage) {
        int Answer;
        {
            const auto Asking = ScopedValue(FSemaphoreUpdateMessage, true);
            Answer = Common().OkCancelQuestion(Text + "\n\n" + TrQ("It is recommended to download the new version.") + "\n" +
                                                   TrQ("(press CANCEL not to show this message)"),
                                               TrQ("More recent PC software is available"));
        }
        if (Answer == mrCancel) {
            Action("ActCheckVersionUpdate")->setChecked(false);
            Config().SetCheckVersionUpdate(false);
            FCheckUpgradeTickCount = TickCount();
        }
    }
    Result = Text;
}

// ---------------------------------------------------------------------------------------------
// Calibration

namespace {

// What the program offers when it runs for the OBD adapter alone: the recorder and the OBD
// function. The Gas ECU's commands stay hidden with their pages.
bool ServesAdapterAlone(std::string_view Name) {
    return Name.rfind("ActRecord", 0) == 0 || Name.rfind("ActOBD", 0) == 0;
}

}  // namespace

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
// Recorder

namespace {

QString RecorderFileFilter(bool AdapterFirst) {
    const QString Rec = TrQ("Recorder files (*.rec)"), Reca = TrQ("Recorder files (*.reca)");
    return AdapterFirst ? Reca + ";;" + Rec : Rec + ";;" + Reca;
}

}  // namespace

void TController::ActRecordStartExecute() {
    QAction* Start = Action("ActRecordStart");
    // Start shows that a recording runs by its check; once checkable it also checks itself when
    // clicked, so whether to start is the recorder's to say.
    if (!FRecorder) return;
    Start->setCheckable(true);
    Start->setChecked(true);
    Action("ActRecordStop")->setEnabled(true);
    if (!FRecorder->Recording()) FRecorder->StartRecording();
}

void TController::ActRecordStopExecute() {
    QAction* Stop = Action("ActRecordStop");
    if (!FRecorder || !Stop->isEnabled()) return;
    Action("ActRecordStart")->setChecked(false);
    Stop->setEnabled(false);
    FRecorder->StopRecording();
}

bool TController::ActRecordSaveExecute(const QString& FileName) {
    if (!FRecorder) return false;
    QString File = FileName;
    if (File.isEmpty()) {
        const QString Start = FLastRecorderPath.isEmpty() ? Config().DataDir() : FLastRecorderPath;
        const bool Adapter = FLogic.AdapterStandalone();
        QFileDialog Dlg(QApplication::activeWindow(), TrQ("Save data buffer"), Start, RecorderFileFilter(Adapter));
        Dlg.setAcceptMode(QFileDialog::AcceptSave);
        Dlg.setDefaultSuffix(Adapter ? "reca" : "rec");
        if (Dlg.exec() != QDialog::Accepted || Dlg.selectedFiles().isEmpty()) return false;
        File = Dlg.selectedFiles().first();
    }
    FLastRecorderPath = QFileInfo(File).absolutePath();
    Config().SetDataDir(FLastRecorderPath);
    const bool WasRecording = FRecorder->Recording();
    if (WasRecording) FRecorder->StopRecording();
    TOrderArray Order;
    FRecorder->GetVariablesOrder(Order);
    bool Saved = false;
    try {
        TWaitCursor Cursor;
        FRecorder->SaveBuffer(File.toStdString(), Order);
        Saved = true;
    } catch (const ERecorderFileError& E) {
        Common().WarningMessage(QString::fromStdString(E.what()));
    }
    if (WasRecording) FRecorder->StartRecording();
    return Saved;
}

bool TController::ActRecordLoadExecute(const QString& FileName) {
    if (!FRecorder) return false;
    QString File = FileName;
    if (File.isEmpty()) {
        const QString Start = FLastRecorderPath.isEmpty() ? Config().DataDir() : FLastRecorderPath;
        QFileDialog Dlg(QApplication::activeWindow(), TrQ("Load data buffer"), Start,
                        RecorderFileFilter(FLogic.AdapterStandalone()));
        Dlg.setAcceptMode(QFileDialog::AcceptOpen);
        Dlg.setFileMode(QFileDialog::ExistingFile);
        if (Dlg.exec() != QDialog::Accepted || Dlg.selectedFiles().isEmpty()) return false;
        File = Dlg.selectedFiles().first();
    }
    FLastRecorderPath = QFileInfo(File).absolutePath();
    Config().SetDataDir(FLastRecorderPath);
    if (FRecorder->Recording()) {
        Action("ActRecordStop")->setEnabled(true);
        ActRecordStopExecute();
    }
    TOrderArray Order;
    bool Loaded = false;
    try {
        TWaitCursor Cursor;
        FRecorder->ReadBuffer(File.toStdString(), Order);
        Loaded = true;
    } catch (const ERecorderFileError& E) {
        // The samples read before the fault stay and are shown.
        Common().WarningMessage(QString::fromStdString(E.what()));
    }
    FRecorder->SetVariablesOrder(Order);
    if (FTarvoForm) FTarvoForm->UpdateFormAfterRecorderBufferLoad();
    if (FOnRecorderLoaded) FOnRecorderLoaded();
    return Loaded;
}

bool TController::ActRecordClearExecute() {
    if (!FRecorder || !Common().YesNoQuestion(TrQ("Clear recorder buffer?"))) return false;
    const bool WasRecording = FRecorder->Recording();
    if (WasRecording) FRecorder->StopRecording();
    FRecorder->ClearBuffer(true);
    if (WasRecording) FRecorder->StartRecording();
    return true;
}

bool TController::ActRecordResetExecute() {
    if (!FRecorder || !Common().YesNoQuestion(TrQ("Reset default recorder settings?"))) return false;
    if (FRecorder->Recording()) {
        Action("ActRecordStop")->setEnabled(true);
        ActRecordStopExecute();
    }
    FRecorder->ResetSettings();
    return true;
}

void TController::ActRecordPlayExecute(bool Play) {
    Action("ActRecordPlay")->setChecked(Play);
    Action("ActRecordPause")->setChecked(!Play);
    Action("ActRecordLoad")->setEnabled(!Play);
    Action("ActRecordSave")->setEnabled(!Play);
    if (!FRecorder) return;
    if (Play)
        FRecorder->PlayReplay();
    else
        FRecorder->PauseReplay();
}

void TController::ActDiagnosticReadErrorsExecute() {
    if (!GasEcuCompatible() || !FLogic.AuthorizedAction()) return Beep();
    {
        TTimersStopped Stopped(FLogic, this);
        TWaitCursor Cursor;
        FLogic.Commands().Run([this] {
            FLogic.ModuleKestro().ReadActualEepromErrors();
            FLogic.ModuleKestro().GetFreezeFrames();
        });
    }
    FLogic.Manager().RaiseEvent(TDeviceEvent::ValuesChanged);
    if (FTarvoForm) FTarvoForm->ChangePage("PageDiagnosticCodes", Action("ActDiagnosticCodes"), true);
}

bool TController::ActDiagnosticClearErrorsExecute() {
    TModuleKestro& K = FLogic.ModuleKestro();
    if (!GasEcuCompatible() || !FLogic.AuthorizedAction() || K.WorkTypeGasInjsEfficiencyTestActive()) {
        Beep();
        return false;
    }
    if (!Common().WarrantyYesNoQuestion(TrQ("Clear diagnostic codes?"))) return false;
    bool Done;
    {
        TTimersStopped Stopped(FLogic, this);
        TWaitCursor Cursor;
        Done = FLogic.Commands().Run([&] {
            if (!K.DoAction(doACT_APP_clearAllErrors)) return false;
            TDeviceCommands::Pause(std::chrono::milliseconds(100));
            K.ReadActualEepromErrors();
            K.GetFreezeFrames();
            return true;
        });
    }
    FLogic.Manager().RaiseEvent(TDeviceEvent::ValuesChanged);
    if (!Done) Common().ErrorMessage(TrQ("Error while clearing diagnostic codes."));
    return Done;
}

void TController::ActDiagnosticErrorSettingsExecute() {
    if (!FOnShowDiagnosticSettings || FLogic.ModuleKestro().WorkTypeGasInjsEfficiencyTestActive()) return Beep();
    FOnShowDiagnosticSettings();
}

void TController::ActCalibrationAbortAutoVerifyExecute() {
    if (!GasEcuCompatible() || !FLogic.AuthorizedAction() || !FOnAbortAutoVerification) return Beep();
    FOnAbortAutoVerification();
}

void TController::ActCalibrationSetModelExecute() {
    if (!GasEcuCompatible() || !FLogic.AuthorizedAction() || !FOnPageModelDoSetModel) return Beep();
    if (!Common().WarrantyYesNoQuestion(TrQ("Set model and clear GAS map?"))) return;
    TTimersStopped Stopped(FLogic, this);
    TWaitCursor Cursor;
    FOnPageModelDoSetModel();
}

bool TController::ClearMap(bool Gas) {
    if (!GasEcuCompatible() || !FLogic.AuthorizedAction()) {
        Beep();
        return false;
    }
    if (!Common().WarrantyYesNoQuestion(Gas ? TrQ("Clear GAS map?") : TrQ("Clear PETROL map?"))) return false;
    bool Done;
    {
        TTimersStopped Stopped(FLogic, this);
        TWaitCursor Cursor;
        Done = FLogic.Commands().Run(
            [&] { return FLogic.ModuleKestro().DoAction(Gas ? doACT_APP_clearMapGas : doACT_APP_clearMapPetrol); });
    }
    if (!Done) {
        Common().ErrorMessage(TrQ("Error while clearing the map."));
        return false;
    }
    const auto& After = Gas ? FOnPageMapAfterClearGasMap : FOnPageMapAfterClearPetrolMap;
    if (After) After();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Views, language, information

void TController::PrepareProductInfo(TProductInfoArray& Info) const {
    const QColor Text = QApplication::palette().color(QPalette::WindowText);
    const TManager& M = FLogic.Manager();
    const TKestroProductTexts T =
        KestroProductTexts(FLogic.ModuleKestro(), GasEcuCompatible(), M.BootloaderMode(), FLogic.ProgramIdentity(),
                           Common().DefaultProductName().toStdString());
    auto Q = [](const std::string& S) { return QString::fromStdString(S); };
    Info[piSWVer] = {Q(T.Software), Text};
    const QColor Firmware = T.FirmwareIsBootloader ? QColor(Qt::red) : Text;
    Info[piFWVer] = {Q(T.Firmware), Firmware};
    Info[piFWInfo] = {Q(T.FirmwareInfo), Firmware};
    Info[piADVer] = {Q(T.Adapter), Text};
    Info[piADInfo] = {Q(T.AdapterInfo), Text};
}

void TController::UpdateUIToHardware(TUIActiveFlags& Flags) {
    Flags.fill(false);
    if (!FLogic.AdapterStandalone()) {
        // The In/Out and OBD devices have no pages in this build.
        Flags[uiSettingsControls] = !FLogic.GetAutoSaveChanges();
        for (const char* N : {"ActSettingsRead", "ActSettingsWrite", "ActSettingsStandard"})
            Action(N)->setVisible(Flags[uiSettingsControls]);
        if (GasEcuCompatible() && FLogic.AuthorizedAction()) {
            TModuleKestro& K = FLogic.ModuleKestro();
            const bool AutoSetupShowing = FOnAutoSetupShowing && FOnAutoSetupShowing();
            if ((K.WorkTypeCalibrationActive() || K.WorkTypeAutoSetupActive()) && !AutoSetupShowing)
                Flags[uiAutoSetup] = true;
            else if (K.WorkTypeGasInjsEfficiencyTestActive())
                Flags[uiInjsTest] = true;
        }
    }
    FLogic.AllPagesUpdateGUIToHardware();
}

TWindowViewType TController::GetWindowView() const {
    if (FLogic.AdapterStandalone() || !GasEcuCompatible()) return Config().WindowView();
    const int Type = FLogic.ModuleKestro().Identity().ApplicationType;
    (void)Type;
    return Config().WindowView();
}

void TController::SetWindowView(TWindowViewType Value) {
    Config().SetWindowView(Value);
    UpdateViewMenuActions(Value);
    if (FTarvoForm) FTarvoForm->UpdateGUIToHardware();
}

void TController::UpdateViewMenuActions(TWindowViewType Value) {
    Action("ActViewDeviceStandard")->setChecked(Value == wvDeviceStandard);
    Action("ActViewDevicePlus")->setChecked(Value == wvDevicePlus);
    Action("ActViewDevicePro")->setChecked(Value == wvDevicePro_G || Value == wvDevicePro_XDG);
}

void TController::TranslateUI() {
    const QString Code = Common().LanguageShort();
    for (QAction* Act : FLanguageGroup->actions()) Act->setChecked(Act->data().toString() == Code);
    FLogic.UIState().TranslateVariables();
    FLogic.UpdateBindingsForExtraHints();
    FLogic.AllPagesRetranslateUI();
    if (FTarvoForm) FTarvoForm->RetranslateUI();
}

void TController::LanguageChange(const QString& Lang, bool UpdateControls) {
    TTimersStopped Stopped(FLogic, this);
    TWaitCursor Cursor;
    Common().SetLanguage(Lang);
    Config().SetLanguage(Common().LanguageShort());
    Custom().LoadOBDErrorCodes(Common().Language(), Config().DefaultResourceDir());
    TranslateUI();
    if (FTarvoForm) FTarvoForm->UpdateGUIToHardware();
    FLogic.UpdateActivePage(true);
    if (UpdateControls) FLogic.ForceRefreshUI();
}

void TController::HideActionsStandaloneAtStart() {
    for (const char* N : {"ActConfigBasic", "ActConfigStrategies", "ActDiagnosticWorkshop", "ActFileLoadConfig",
                          "ActFileSaveConfig", "ActDeviceLock", "ActDeviceUnlock", "ActMenuViewSelect",
                          "ActPageLiveReadings"}) {
        Action(N)->setVisible(false);
        Action(N)->setEnabled(false);
    }
}

void TController::SetWaitStatusPanel(QLabel* Value) { FWaitStatusPanel = Value; }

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
        const int W = std::max(FWaitStatusPanel->width(), Fm.horizontalAdvance(Msg) + 128);
        const int H = std::max(FWaitStatusPanel->height(), Fm.height() + 64);
        FWaitStatusPanel->resize(W, H);
        FWaitStatusPanel->move((Main->width() - W) / 2, (Main->height() - H) / 2);
        FWaitStatusPanel->setStyleSheet(Reading ? "background: rgb(128,255,128); border: 1px solid gray;"
                                                : "background: palette(window); border: 1px solid gray;");
        FWaitStatusPanel->raise();
        FWaitStatusPanel->show();
    } else {
        FWaitStatusPanel->hide();
    }
    if ((WasVisible || FWaitStatusPanel->isVisible()) && FTarvoForm) FTarvoForm->UpdateFormAfterShowWaitStatusPanel();
}

void TController::ShowStatusDialog() { emit StatusDialogRequested(); }

void TController::ShowLiveReadingsDialog() {
    if (FLogic.ModuleKestro().WorkTypeGasInjsEfficiencyTestActive()) return Beep();
    emit LiveReadingsRequested();
}

QString TController::DocsDir() const { return QDir(QApplication::applicationDirPath()).filePath("Docs"); }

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
        FLogic.Commands().Run([this] { FLogic.ModuleKestro().DoAction(doACT_APP_gasInjectorsTest_STOP); });
    }
}

}  // namespace kestro
