#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/base_page.h"
#include "app/config.h"
#include "core/devices/settings_file.h"

class QAction;
class QActionGroup;
class QLabel;
class QWidget;

namespace kestro {

class TDataRecorder;
class TLogic;

enum TUIActiveFlag {
    uiLambdaEmul,
    uiTabInOut,
    uiPnlVexaPlus,
    uiPnlVexaPro,
    uiTabOBD,
    uiOBDErrors,
    uiAutoSetup,
    uiInjsTest,
    uiSettingsControls
};
using TUIActiveFlags = std::array<bool, 9>;

enum TProductInfoElement { piSWVer, piFWVer, piFWInfo, piADVer, piADInfo };
struct TProductInfoRec {
    QString Caption;
    QColor Color;
};
using TProductInfoArray = std::array<TProductInfoRec, 5>;

enum TRestoreConfigType { rctNone, rctDevice, rctAdapter };

// Called on every main-timer tick.
class ICyclicTarget {
public:
    virtual ~ICyclicTarget() = default;
    virtual void CyclicUpdate() = 0;
};

// The main window as the controller sees it.
class ITarvoMainForm : public IBaseView {
public:
    virtual void ShowStatusLabel() = 0;
    virtual void WriteAllChangedSettingsToDevice() = 0;
    virtual void UpdateFormAfterRecorderBufferLoad() = 0;
    virtual void UpdateFormAfterShowWaitStatusPanel() = 0;
    virtual void ApplicationCloseQuery(QObject* Sender, bool& CanClose) = 0;
    virtual void ChangePage(const QString& PageName, QAction* Action, bool Notify) = 0;
    virtual void DevicePortUpdatePerform() = 0;
    virtual void DeviceListPorts(const QStringList& CommPaths, const QStringList& CommNames) = 0;
    virtual QLabel* GetStatusLabelDeviceSearching() = 0;
};

// The readings panel as the controller sees it.
class ITarvoReadingsPanel {
public:
    virtual ~ITarvoReadingsPanel() = default;
    virtual void CheckErrorsWarning() = 0;
};

// One step of the threaded port search, as the connection dialog shows it.
struct TPortSearchProgress {
    int Step = 0, Max = 0, Port = 0;
    bool Found = false;
    // Why the last port that would not open did not (PortOpenProblem); empty when all opened.
    std::string Problem;
};

// Turns user commands into work: owns every command as a named action, the main timer whose
// tick drives the user interface, connecting and port changes, settings and file commands, and
// the checks and reminders that follow a connection. GUI thread only.
class TController : public QObject {
    Q_OBJECT
public:
    explicit TController(TLogic& Logic, QObject* Parent = nullptr);
    ~TController() override;

    // The controller of the program: the last one made and not yet destroyed.
    static TController* Instance();

    // The action of that name (every one exists, some hidden while their feature is missing).
    QAction* Action(const char* Name) const;
    const std::vector<QAction*>& Actions() const { return FActions; }

    void SetTarvoForm(ITarvoMainForm* Value) { FTarvoForm = Value; }
    ITarvoMainForm* TarvoForm() const { return FTarvoForm; }
    void SetTarvoReadingsPanel(ITarvoReadingsPanel* Value) { FTarvoReadingsPanel = Value; }
    void AddCyclicTarget(ICyclicTarget* Target);
    void RemoveCyclicTarget(ICyclicTarget* Target);
    void SetWaitStatusPanel(QLabel* Value);
    QTimer& TimerMain() { return FTimerMain; }

    // Start: off-line when configured, then the first tick starts the logic and connects.
    void Initialize();
    void TimerMainTimer();
    void TimerMainStart() { FTimerMain.start(); }
    void TimerMainStop() { FTimerMain.stop(); }
    void TimerThreadStart();
    void TimerThreadStop();

    void UpdateFormCaption(bool bCompatible, bool bAdapterCompatible, bool bBootAdapter, bool bBootGasECU);
    void MarkDeviceOffline(bool Value, bool ModifyThread);
    void BeforeChangePort();
    void ActDeviceConnectExecute();
    void ActDeviceChangePortExecute(QAction* Sender);
    void ActDevicePortUpdatePerform();
    bool SearchPortInProgress() const { return FSearchRunning; }
    TPortSearchProgress SearchProgress() const;

    // Settings.
    void ActSettingsReadExecute();
    void ActSettingsWriteExecute(bool ByUser);
    void ActSettingsStandardExecute();
    void ActSettingsAutoSaveExecute();
    void UpdateSettingsActions(bool CheckSupport);
    bool FactorySettingsFirmwareUserExecute();

    // Files. Each returns whether a file was loaded or written.
    bool FileLoadConfig(bool WithoutQuestion, const QString& FileName = {});
    bool PerformSaveConfigFile(const QString& FileName = {});
    bool FileLoadConfigResource(const QString& FileName, bool ResetFirmware, TDataTransferOption LoadOption);

    // Device.
    void DeviceLock();
    void DeviceUnlock();
    // Four digits, 1 to 9999 (leading zeros allowed).
    static bool ValidLockCode(const QString& Text);
    // Actual engine RPM for the divider: a whole number 1 to 65535.
    static bool ValidRpm(const QString& Text, int& Rpm);
    void DetermineCamshaftDivider();
    // The fuel switch: a left (soft) or right (hard) click on the driver-panel switch.
    void PanelSwitchMouseDown(bool Hard);
    // The action the switch sends for the Gas ECU's state (0 when there is none to send).
    static int FuelSwitchAction(int SystemState, const std::string& Release, bool SwitchOn, bool Hard);

    // Calibration. The model and map pages say what follows "Set model" and the map clearing;
    // without a model page "Set model" does nothing.
    void SetOnPageModelDoSetModel(std::function<bool()> Value) { FOnPageModelDoSetModel = std::move(Value); }
    void SetOnPageMapAfterClearGasMap(std::function<void()> Value) { FOnPageMapAfterClearGasMap = std::move(Value); }
    void SetOnPageMapAfterClearPetrolMap(std::function<void()> Value) {
        FOnPageMapAfterClearPetrolMap = std::move(Value);
    }
    void ActCalibrationSetModelExecute();
    // Whether the controller took the command (false also when the user said no).
    bool ClearMap(bool Gas);
    // Shows and enables the commands of the page of that name (its record's), once the page
    // exists. For the adapter alone only its own (recorder, OBD); the Gas ECU's stay hidden.
    void EnablePage(const char* PageName);

    // Automatic procedures and diagnostics. The dialogs and sequences come from the pages that
    // own them; without them their commands only beep.
    void SetOnShowDiagnosticSettings(std::function<void()> Value) { FOnShowDiagnosticSettings = std::move(Value); }
    void SetOnAbortAutoVerification(std::function<void()> Value) { FOnAbortAutoVerification = std::move(Value); }
    // Whether the auto-setup dialog is open: it follows a running procedure itself.
    void SetOnAutoSetupShowing(std::function<bool()> Value) { FOnAutoSetupShowing = std::move(Value); }
    // Reads the errors and freeze frames, then shows the error page.
    void ActDiagnosticReadErrorsExecute();
    // Whether the errors were cleared (false also when the user said no).
    bool ActDiagnosticClearErrorsExecute();
    void ActDiagnosticErrorSettingsExecute();
    void ActCalibrationAbortAutoVerifyExecute();

    // The recorder commands drive Recorder; without one they do nothing. Loaded runs after a
    // recorder file was read (the page refreshes itself).
    void SetRecorder(TDataRecorder* Value) { FRecorder = Value; }
    void SetOnRecorderLoaded(std::function<void()> Value) { FOnRecorderLoaded = std::move(Value); }
    void ActRecordStartExecute();
    void ActRecordStopExecute();
    // An empty name asks for one. Each returns whether the file was written or read.
    bool ActRecordSaveExecute(const QString& FileName = {});
    bool ActRecordLoadExecute(const QString& FileName = {});
    // Whether the buffer was cleared or the settings reset (false also when the user said no).
    bool ActRecordClearExecute();
    bool ActRecordResetExecute();
    void ActRecordPlayExecute(bool Play);

    void PrepareProductInfo(TProductInfoArray& Info) const;
    void UpdateUIToHardware(TUIActiveFlags& Flags);
    TWindowViewType GetWindowView() const;
    void SetWindowView(TWindowViewType Value);
    void UpdateViewMenuActions(TWindowViewType Value);
    void TranslateUI();
    void LanguageChange(const QString& Lang, bool UpdateControls);
    void HideActionsStandaloneAtStart();
    void ShowWaitStatusPanel(bool ShowPanel, const QString& WaitMsg = {});
    // Shows Msg in the wait panel (Reading: in the colour of a connection's reading), or hides it
    // for an empty one.
    void PlaceWaitPanel(const QString& Msg, bool Reading);
    void ShowStatusDialog();
    void ShowLiveReadingsDialog();
    void FormCloseQuery(QObject* Sender, bool& CanClose);

    // The main window's dialog for a new port list; the ports found by the last listing.
    const QStringList& CommPaths() const { return FCommPaths; }
    // Replaces how ports are listed (tests).
    void SetPortLister(std::function<void(QStringList& Paths, QStringList& Names)> Lister) {
        FPortLister = std::move(Lister);
    }
    // Replaces the connection dialog (tests): runs until the search ends, false for Cancel.
    void SetSearchDialog(std::function<bool()> Dialog) { FSearchDialog = std::move(Dialog); }
    // Where the program's documentation lives.
    QString DocsDir() const;
    // What the status bar shows about the last backup, empty when it went well.
    const QString& BackupStatus() const { return FBackupStatus; }
    // Why the manager's port cannot be opened, for the status bar; empty when it can.
    QString PortProblem() const;

    struct TActionDef {
        const char* Name;
        const char* Caption;
        const char* Hint;
        const char* Shortcut;
        bool Checkable;
    };

signals:
    void LiveReadingsRequested();
    void StatusDialogRequested();

private:
    void CreateActions();
    QAction* MakeAction(const TActionDef& Def);
    void Connect(const char* Name, std::function<void()> Handler);
    void TimerMainProgramStart();
    void ListPorts(QStringList& Paths, QStringList& Names);
    void RunPortSearch();
    bool ShowSearchDialog();
    void AskReconnect(const QString& First);
    void PageAction(const char* ActionName, const char* PageName);
    void CheckForUnlockDevice();
    void UpdateHardwareLock();
    bool CheckGasEcuProductName();
    bool CheckGasEcuApplicationType();
    void CheckIncompatibleFirmwareSoftware();
    void CheckIfFirmwareUpgradePossible(bool ShowMessage, QString& Result);
    void CheckSoftwareCompatible(bool ShowMessage, QString& Result);
    void SessionErrorsStep();
    // What the device side reported; see TDeviceLink.
    void DeviceEvents(TDeviceEvents Events);
    void HandleDeviceEvents();
    void ConnectionStateStep();
    void ConnectionFailedStep();
    TSectionNames FileSections() const;
    TAppRelease AppRelease() const;
    bool GasEcuCompatible() const;
    static std::uint64_t TickCount();

    TLogic& FLogic;
    ITarvoMainForm* FTarvoForm = nullptr;
    ITarvoReadingsPanel* FTarvoReadingsPanel = nullptr;
    std::vector<ICyclicTarget*> FCyclicTargets;
    std::vector<QAction*> FActions;
    std::map<QString, QAction*> FActionByName;
    QActionGroup* FLanguageGroup = nullptr;
    QTimer FTimerMain;
    bool FStarted = false;
    std::uint64_t FUpdateComPortsTickCount = 0;
    std::uint64_t FCheckUpgradeTickCount = 0;
    TDeviceEvents FDeferredEvents;
    bool FSemaphoreUpdateMessage = false;
    bool FSemaphoreCommunicationErrors = false;
    bool FSemaphoreSessionWarning = false;
    bool FSemaphoreBootloaderMode = false;
    bool FServiceModeWarningShown = false;
    bool FIncompatibleFirmSoftWarningShown = false;
    bool FOfflineRetryAsked = false;
    QString FLastOpenSaveConfigPath;
    QString FLastOpenSaveConfigFileName;
    TRestoreConfigType FRestoreConfigType = rctNone;
    bool FPortUpdateRequired = false;
    QPointer<QLabel> FWaitStatusPanel;
    QStringList FCommPaths, FCommNames;
    std::function<void(QStringList&, QStringList&)> FPortLister;
    std::function<bool()> FSearchDialog;
    QString FBackupStatus;
    QString FFormCaption;  // the main window's caption as last set
    std::function<bool()> FOnPageModelDoSetModel;
    std::function<void()> FOnPageMapAfterClearGasMap;
    std::function<void()> FOnPageMapAfterClearPetrolMap;
    std::function<void()> FOnShowDiagnosticSettings;
    std::function<void()> FOnAbortAutoVerification;
    std::function<bool()> FOnAutoSetupShowing;
    TDataRecorder* FRecorder = nullptr;
    std::function<void()> FOnRecorderLoaded;
    QString FLastRecorderPath;

    // The port search: a thread tries the ports in order while the GUI shows the dialog.
    std::thread FSearchThread;
    std::atomic<bool> FSearchRunning{false};
    std::atomic<bool> FSearchCancel{false};
    std::atomic<int> FSearchStep{0}, FSearchMax{0}, FSearchPort{0};
    std::atomic<bool> FSearchFound{false};
    mutable std::mutex FSearchProblemLock;
    std::string FSearchProblem;  // under FSearchProblemLock
};

}  // namespace kestro
