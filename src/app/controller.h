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
#include "app/calibration_commands.h"
#include "app/config.h"
#include "app/connection_commands.h"
#include "app/diagnostics_commands.h"
#include "app/obd_commands.h"
#include "app/recorder_commands.h"
#include "app/settings_commands.h"
#include "app/update_checks.h"
#include "app/update_commands.h"

class QAction;
class QActionGroup;
class QLabel;
class QWidget;

namespace kestro {

class TDataRecorder;
class TLogic;
class TOBDOsaCommands;
class TOBDAutoClearCommands;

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

// Turns user commands into work: owns every command as a named action, the main timer whose
// tick drives the live values, and what the device side reports; the commands themselves live
// in one class per feature (connection, settings, calibration, diagnostics, recorder, update
// checks, firmware update, OBD), which share the controller as their context. GUI thread only.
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
    // Shows and enables the commands of the page of that name (its record's), once the page
    // exists. For the adapter alone only its own (recorder, OBD); the Gas ECU's stay hidden.
    void EnablePage(const char* PageName);
    // Whether the auto-setup dialog is open: it follows a running procedure itself.
    void SetOnAutoSetupShowing(std::function<bool()> Value) { FOnAutoSetupShowing = std::move(Value); }

    TLogic& Logic() const { return FLogic; }
    TConnectionCommands& Connection() const { return *FConnection; }
    TSettingsCommands& Settings() const { return *FSettings; }
    TCalibrationCommands& Calibration() const { return *FCalibration; }
    TDiagnosticsCommands& Diagnostics() const { return *FDiagnostics; }
    TRecorderCommands& Recorder() const { return *FRecorderCommands; }
    TUpdateChecks& Checks() const { return *FChecks; }
    TUpdateCommands& Update() const { return *FUpdate; }
    TOBDCommands& OBD() const { return *FOBD; }
    TOBDOsaCommands& OBDOsa() const { return *FOBDOsa; }
    TOBDAutoClearCommands& OBDAutoClear() const { return *FOBDAutoClear; }
    // A Gas ECU answers and is one the program knows.
    bool GasEcuCompatible() const;
    // Runs Handler when the named command is triggered; a failure is reported, never left to
    // end the event loop.
    void Connect(const char* Name, std::function<void()> Handler);
    // Milliseconds of a steady clock.
    static std::uint64_t TickCount();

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

    // Where the program's documentation lives.
    QString DocsDir() const;
    // What the status bar shows about the last backup, empty when it went well.
    const QString& BackupStatus() const { return FBackupStatus; }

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
    void PageAction(const char* ActionName, const char* PageName);
    void TimerMainProgramStart();
    // What the device side reported; see TDeviceLink.
    void DeviceEvents(TDeviceEvents Events);
    void HandleDeviceEvents();

    TLogic& FLogic;
    ITarvoMainForm* FTarvoForm = nullptr;
    ITarvoReadingsPanel* FTarvoReadingsPanel = nullptr;
    std::vector<ICyclicTarget*> FCyclicTargets;
    std::vector<QAction*> FActions;
    std::map<QString, QAction*> FActionByName;
    QActionGroup* FLanguageGroup = nullptr;
    QTimer FTimerMain;
    bool FStarted = false;
    TDeviceEvents FDeferredEvents;
    QPointer<QLabel> FWaitStatusPanel;
    QString FBackupStatus;
    QString FFormCaption;  // the main window's caption as last set
    std::function<bool()> FOnAutoSetupShowing;

    // Last, so that they go first: their commands use the rest.
    std::unique_ptr<TConnectionCommands> FConnection;
    std::unique_ptr<TSettingsCommands> FSettings;
    std::unique_ptr<TCalibrationCommands> FCalibration;
    std::unique_ptr<TDiagnosticsCommands> FDiagnostics;
    std::unique_ptr<TRecorderCommands> FRecorderCommands;
    std::unique_ptr<TUpdateChecks> FChecks;
    std::unique_ptr<TUpdateCommands> FUpdate;
    std::unique_ptr<TOBDCommands> FOBD;
    std::unique_ptr<TOBDOsaCommands> FOBDOsa;
    std::unique_ptr<TOBDAutoClearCommands> FOBDAutoClear;
};

}  // namespace kestro
