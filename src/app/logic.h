#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base_logic.h"
#include "app/base_page.h"
#include "app/config.h"
#include "app/device_commands.h"
#include "core/common/exception.h"
#include "app/device_link.h"
#include "core/devices/device_host.h"
#include "core/devices/settings_file.h"

class QAction;
class QWidget;

namespace kestro {

class TModuleKestro;
class TModuleVexa;
class TModuleAdapter;
class TModuleAdapterV1;
class TModuleOBD;
class IObdCarriers;
struct TModuleSetup;
class TModuleBootloader;

class LogicException : public Exception {
public:
    using Exception::Exception;
};

// Set by the controller only while it switches auto-save, so pages can tell the direction.
enum TAutoSaveState { asUnchanged, asEnabled, asDisabled };

// One registered page of the main window.
struct TBasePageInfo {
    QPointer<TBasePage> Page;
    QString PageName;  // the page's caption
    std::int32_t ViewIndex = 0;
    std::int32_t PageIndex = 0;
    QPointer<QWidget> Contents;
    QPointer<QWidget> PageDestination;
};

// The main window's answer for a page being registered: the control that hosts its contents and
// its view index.
using TBasePageCreateParamsEvent = std::function<void(TBasePage* Page, QWidget*& PageDestination, int& ViewIndex)>;
// Asked before a page change; clearing AllowChange refuses it.
using TCanChangePageEvent = std::function<void(bool& AllowChange)>;
using TUIStateChangeNotify = std::function<void(const TUIStateChange& Change)>;

// The application logic: creates the device modules and their protocols, knows the pages of the
// main window and the open dialogs (views), decides which one is active, guards page changes
// against unsaved edits, and runs the program's start, stop and mode switches. It is the logic
// the device manager reaches (ILogicHost) and the GUI services it uses (IGuiServices).
//
// Made after the device manager, then Create() (of the base) runs Initialize and Prepare. GUI
// thread, except the ILogicHost and IGuiServices calls the manager makes from its thread.
class TLogic : public TBaseLogic, public ILogicHost, public IGuiServices {
    Q_OBJECT
public:
    explicit TLogic(TManager& Manager, QObject* Parent = nullptr);
    ~TLogic() override;

    // The program's product logic: the first one made and not yet destroyed; null when none.
    static TLogic* ProductLogic();

    // TBaseLogic
    void Initialize() override;
    void ReconfigureModules(const std::string& ModuleName, bool ShortSelectDevice) override;
    void Prepare() override;
    void Start() override;
    // Also run by the destructor when nobody ran it.
    void Finalize() override;
    void SetStandardSettings(const TSectionNames& Sections) override;
    bool AuthorizedAction() override;
    bool AuthorizedStandardAction() override;
    void InitPort(int Num, bool AutoOpen) override;
    void CreateForm(const TFormFactory& FormClass, QPointer<QWidget>& Reference) override;
    void CloseForm(QPointer<QWidget>& Reference) override;
    void CreateBasePage(QWidget* Sender) override;
    void SetAdapterStandalone(bool Value) override;
    // Device work: run it as a job of Commands().
    void SetNeutralDeviceState() override;
    void StopTimerMain(bool& bMainTimer, QObject* Sender) override;
    void StopTimerThread(bool& bThreadTimer, QObject* Sender) override;
    void RestoreTimerMain(bool bMainTimer, QObject* Sender) override;
    void RestoreTimerThread(bool bThreadTimer, QObject* Sender) override;
    void UIStateModified(const TUIStateChange& Change) override;

    // ILogicHost (InitPort, SetStandardSettings and ReconfigureModules above)
    void DeviceEventsRaised() override { FDevice.EventsRaised(); }
    bool StandAloneAdapterMode() const override { return AdapterStandalone(); }
    void ApplyStandAloneAdapterMode() override;
    // The port search warns of a controller left in its bootloader.
    void BootloaderFound() override { SetSearchBootloaderModeWarning(true); }
    // A new connection: the warranty warning is shown again before the next write.
    void DeviceAnswered() override;
    bool ProductionVariant() const override { return ProductionVersion(); }

    // IGuiServices
    bool IsMainThread() const override;
    void InvokeLater(std::function<void()> Work) override;
    // QuestionBusy off the GUI thread: a box can only be shown there.
    TAnswer QuestionYesNoCancel(const std::string& Text) override;
    std::string Translate(const std::string& Text) override;

    // Pages.
    virtual TBasePage* GetActivePage() const;
    virtual int GetActivePageIndex() const { return FActiveIndex; }
    virtual int GetActivePageViewIndex() const;
    virtual IBaseView* GetActiveView() const;
    virtual void AllPagesPrepareControls(QObject* AHelper);
    // Makes the named page the current one of its view and checks Action, without activating it.
    void SelectPage(const QString& PageName, int ViewIndex, QAction* Action);
    void ChangePage(const QString& PageName, int ViewIndex, QAction* Action);
    // The main window's tab change to view slot ViewIndex; a refusal clears AllowChange.
    void ChangeView(int ViewIndex, bool& AllowChange);
    void UpdateActivePage(bool PageActive);
    void UpdateActiveView(IBaseView* AView, bool ViewActive);
    bool CanChangePage(bool& AllowChange);
    // Whether unsaved edits allow leaving the page: asks to write, discard or stay.
    bool CheckPageModifications();
    // Checks Action and unchecks the other actions of its group.
    void CheckActiveActionInGroup(QAction* Action);
    void AllPagesRetranslateUI();
    void AllPagesUpdateGUIToHardware();
    void AllPagesUpdateUI();
    int GetBasePagesCount() const { return static_cast<int>(FBasePages.size()); }
    const TBasePageInfo& BasePages(int Index) const { return *FBasePages.at(static_cast<std::size_t>(Index)); }
    // The page index shown in each view slot, -1 for none.
    const std::vector<int>& CurrentPages() const { return FCurrentPages; }
    bool ChangingPage() const { return FChangingPage; }

    // Views (dialogs); the last one registered is the active view.
    void RegisterView(IBaseView* AView);
    void UnregisterView(IBaseView* AView);
    int GetBaseViewsCount() const;

    // Settings actions of the active view, or of the active page when no view is open.
    bool CheckSettingsAction(TSettingsButton Button);
    bool PerformSettingsAction(TSettingsButton Button);
    void UpdateSettingsActions(bool CheckSupport);

    // Auto-save.
    bool GetAutoSaveChanges() const { return FAutoSaveChanges; }
    void SetAutoSaveChanges(bool Value) { FAutoSaveChanges = Value; }
    bool IsAutoSaveAllowed() const { return FAutoSaveChanges; }
    bool IsNotifyVariableChangeAllowed() const;
    TAutoSaveState AutoSaveState() const { return FAutoSaveState; }
    void SetAutoSaveState(TAutoSaveState Value) { FAutoSaveState = Value; }
    bool AutoSaveOverride() const { return FAutoSaveOverride; }
    void SetAutoSaveOverride(bool Value) { FAutoSaveOverride = Value; }

    // Whether Arguments hold "-ADAPTERONLY", in any letter case.
    static bool AdapterOnlyArgument(const QStringList& Arguments);

    // Settings files. The caller chooses the file and stops the timers. SaveConfig writes the
    // file in one piece; false, after telling the user why, when it could not. LoadConfig checks
    // the file and asks its questions, then (unless FromResource or Silent) asks before writing
    // to a connected Gas ECU; true when the file was accepted. Question replaces the default
    // confirmation text.
    bool SaveConfig(const std::string& FileName, const TSectionNames& Sections, const TAppRelease& AppRelease);
    bool LoadConfig(const std::string& FileName, const TSectionNames& Sections, bool FromResource, bool Silent,
                    const QString& Question, const TAppRelease& AppRelease, TDataTransferOptions LoadOptions);
    // Writes the UI state's settings to the devices, the manager's work loop kept out.
    void WriteLoadedConfig(TDataTransferOptions LoadOptions) override;
    // What a settings file names as its writer and is checked against.
    TProgramIdentity ProgramIdentity() const;
    // The Info section for the connected controller, as this program writes it.
    TSettingsFileInfo ConnectedSettingsFileInfo();
    // Backs the connected Gas ECU's settings up into the user's data folder when they differ
    // from its latest backup. Empty on success, else the reason, translated; never throws.
    std::string BackupConnectedSettings();
    // The product information captions of a saved file's Info section.

    // The device modules and their protocols.
    TModuleKestro& ModuleKestro() const { return *FModuleKestro; }
    // Where pages and commands hand their device work.
    TDeviceCommands& Commands() const { return *FCommands; }
    // The link's state and polling, as pages may see them.
    TDeviceLink& Device() const { return FDevice; }
    // A view's explicit write: what it would queue under auto-save, written now as a job.
    bool WriteNow(const TPendingSettingsWrite& Write) const;
    TModuleAdapter& ModuleAdapter() const { return *FModuleAdapter; }
    TModuleOBD& ModuleOBD() const { return *FModuleOBD; }
    TModuleVexa& ModuleVexa() const { return *FModuleVexa; }
    TModuleAdapterV1& ModuleAdapterV1() const { return *FModuleAdapterV1; }
    TModuleBootloader& ModuleBootloader() const { return *FModuleBootloader; }
    TDataProtocol* ProtocolKestro() const { return FProtocolKestro.get(); }
    TDataProtocol* ProtocolAdapter() const { return FProtocolAdapter.get(); }
    TDataProtocol* ProtocolOBDcrc16() const { return FProtocolOBDcrc16.get(); }
    TDataProtocol* ProtocolOBDcrc8() const { return FProtocolOBDcrc8.get(); }
    TDataProtocol* ProtocolVexacrc16() const { return FProtocolVexacrc16.get(); }
    TDataProtocol* ProtocolVexacrc8() const { return FProtocolVexacrc8.get(); }
    TDataProtocol* ProtocolAdapterV1() const { return FProtocolAdapterV1.get(); }
    TDataProtocol* ProtocolBoot() const { return FProtocolBoot.get(); }
    // Whether the connected Gas ECU reports itself locked.
    bool GasEcuLocked() const;
    // The oldest firmware an update may bring: the custom parameters' (the edition's), given to
    // the bootloader module; done with every change of the custom parameters.
    void ApplyMinimumFirmware();

    // What Prepare reads: the program's file description (the configuration's product name),
    // the command line, and where the configuration lives (the system's folders when unset).
    void SetFileDescription(const QString& Value) { FFileDescription = Value; }
    void SetArguments(const QStringList& Value) { FArguments = Value; }
    void SetConfigFolders(std::optional<TConfigFolders> Value) { FConfigFolders = std::move(Value); }

    // The main window's side.
    void SetOnBasePageCreateParams(TBasePageCreateParamsEvent Value) { FOnBasePageCreateParams = std::move(Value); }
    void SetOnInitPort(TNotifyEvent Value) { FOnInitPort = std::move(Value); }
    void SetOnUIStateChange(TUIStateChangeNotify Value) { FOnUIStateChange = std::move(Value); }
    const TNotifyEvent& OnDiagnosticErrorSettings() const { return FOnDiagnosticErrorSettings; }
    void SetOnDiagnosticErrorSettings(TNotifyEvent Value) { FOnDiagnosticErrorSettings = std::move(Value); }
    void SetOnCanChangePage(TCanChangePageEvent Value) { FOnCanChangePage = std::move(Value); }
    QWidget* MainNotebook() const { return FMainNotebook; }
    void SetMainNotebook(QWidget* Value) { FMainNotebook = Value; }
    QWidget* MainPager() const { return FMainPager; }
    void SetMainPager(QWidget* Value) { FMainPager = Value; }

    // The controller's side: its main timer, its "Write" (true when written), its refresh of the
    // settings actions and what it does before a port change.
    QTimer* TimerMain() const { return FTimerMain; }
    void SetTimerMain(QTimer* Value) { FTimerMain = Value; }
    void SetOnSettingsWrite(std::function<bool()> Value) { FOnSettingsWrite = std::move(Value); }
    void SetOnUpdateSettingsActions(std::function<void(bool CheckSupport)> Value) {
        FOnUpdateSettingsActions = std::move(Value);
    }
    void SetOnBeforeChangePort(std::function<void()> Value) { FOnBeforeChangePort = std::move(Value); }

    // The data recorder's side: preparing its settings at start, stopping at the end.
    void SetOnRecorderPrepare(std::function<void()> Value) { FOnRecorderPrepare = std::move(Value); }
    void SetOnRecorderStop(std::function<void()> Value) { FOnRecorderStop = std::move(Value); }
    // The recorder's channels changed with the OBD connection; called on the GUI thread.
    void SetOnRecorderRefresh(std::function<void()> Value) { FOnRecorderRefresh = std::move(Value); }
    void RefreshRecorder() const {
        if (FOnRecorderRefresh) FOnRecorderRefresh();
    }

protected:
    // The module settings of the adapter-only mode, without the base's bookkeeping.
    void ApplyAdapterStandaloneModules(bool Value);
    // Runs Work now on the GUI thread, or hands it to the GUI thread.
    void OnGuiThread(std::function<void()> Work);
    // Makes page Index the active one: leaves the old one, checks Action, enters the new one.
    void ActivatePage(int Index, QAction* Action);
    int FindPage(const QString& PageName) const;
    void ShowPageError(const QString& Text);

    TBasePageCreateParamsEvent FOnBasePageCreateParams;
    TNotifyEvent FOnInitPort;
    TUIStateChangeNotify FOnUIStateChange;
    TNotifyEvent FOnDiagnosticErrorSettings;
    TCanChangePageEvent FOnCanChangePage;
    bool FAutoSaveChanges = false;
    TAutoSaveState FAutoSaveState = asUnchanged;
    bool FAutoSaveOverride = false;
    std::vector<std::unique_ptr<TBasePageInfo>> FBasePages;
    std::vector<int> FCurrentPages;
    int FActiveIndex = -1;
    int FActiveIndexLast = -1;
    // A view is dropped once the object behind it is gone.
    struct TViewEntry {
        IBaseView* View;
        QPointer<QObject> Object;
    };
    std::vector<TViewEntry> FBaseViews;
    bool FChangingPage = false;
    QPointer<QWidget> FMainNotebook;
    QPointer<QWidget> FMainPager;

    // Declared before the modules: a module unbinds its protocol when it goes.
    std::unique_ptr<TDataProtocol> FProtocolKestro;
    std::unique_ptr<TDataProtocol> FProtocolAdapter;
    std::unique_ptr<TDataProtocol> FProtocolOBDcrc16;
    std::unique_ptr<TDataProtocol> FProtocolOBDcrc8;
    std::unique_ptr<TDataProtocol> FProtocolVexacrc16;
    std::unique_ptr<TDataProtocol> FProtocolVexacrc8;
    std::unique_ptr<TDataProtocol> FProtocolAdapterV1;
    std::unique_ptr<TDataProtocol> FProtocolBoot;
    std::unique_ptr<TModuleKestro> FModuleKestro;
    std::unique_ptr<TModuleAdapter> FModuleAdapter;
    std::unique_ptr<TModuleOBD> FModuleOBD;
    std::unique_ptr<IObdCarriers> FObdCarriers;
    std::unique_ptr<TModuleVexa> FModuleVexa;
    std::unique_ptr<TModuleAdapterV1> FModuleAdapterV1;
    std::unique_ptr<TModuleBootloader> FModuleBootloader;
    std::unique_ptr<TModuleSetup> FSetup;
    // After the modules: it goes first, with its job running to its end.
    std::unique_ptr<TDeviceCommands> FCommands;
    mutable TDeviceLink FDevice;

private:
    // ReconfigureModules' work, between work steps.
    void ConfigureModules(const std::string& ModuleName, bool ShortSelectDevice);
    QString FFileDescription;
    QStringList FArguments;
    std::optional<TConfigFolders> FConfigFolders;
    QPointer<QTimer> FTimerMain;
    std::function<bool()> FOnSettingsWrite;
    std::function<void(bool)> FOnUpdateSettingsActions;
    std::function<void()> FOnBeforeChangePort;
    std::function<void()> FOnRecorderPrepare;
    std::function<void()> FOnRecorderStop;
    std::function<void()> FOnRecorderRefresh;
    bool FPrepared = false;
    bool FFinalized = false;
};

// The logic of this product: a page's contents are moved into the main window, so the page form
// itself stays hidden.
class TLogicRuvazoRaziz : public TLogic {
    Q_OBJECT
public:
    using TLogic::TLogic;
    void CreateBasePage(QWidget* Sender) override;
};

}  // namespace kestro
