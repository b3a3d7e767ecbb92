#pragma once

#include "app/binding.h"
#include "core/common/ini_file.h"
#include "core/devices/base_module.h"
#include "core/model/dev_state.h"
#include "core/model/section_names.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QComboBox;
class QWidget;

namespace kestro {

class TManager;
class TTimerThread;

using TNotifyEvent = std::function<void(QObject* Sender)>;
// Makes a form (the program's "form class").
using TFormFactory = std::function<QWidget*()>;

// The base of the application logic: owns the user-interface state and keeps bound controls and
// variables in step. One per program; the first one made is the current base logic.
//
// Construction runs the parts of creation that need no override; the owner then calls Create,
// which runs Initialize, merges the variables and ends with Prepare (virtual calls do not reach a
// derived class from a constructor).
//
// Threads: bindings are made, removed and refreshed on the GUI thread. The UI state's change
// notices may come from the device thread: they only set flags.
class TBaseLogic : public QObject {
    Q_OBJECT
public:
    explicit TBaseLogic(TManager& Manager, QObject* Parent = nullptr);
    ~TBaseLogic() override;

    // The first base logic made and not yet destroyed; null when none.
    static TBaseLogic* Current();

    // Initialize, the manager's MergeVariables, the UI state's CreateLocalVariables and
    // SyncEvents, its translatable strings, the extra hints, then Prepare. Call once.
    void Create();

    TManager& Manager() const { return FManager; }

    // Life cycle and modes.
    virtual void Initialize() {}
    virtual void ReconfigureModules(const std::string& ModuleName, bool ShortSelectDevice) {
        (void)ModuleName;
        (void)ShortSelectDevice;
    }
    virtual void Prepare() {}
    virtual void Start() {}
    virtual void Finalize() {}
    // Resets the UI-state variables of the sections (all when none) to their defaults, then lets
    // every module set its standard values.
    virtual void SetStandardSettings(const TSectionNames& Sections);
    virtual void ResetFactorySettings(bool AskQuestion) { (void)AskQuestion; }
    virtual bool AuthorizedAction() { return true; }
    virtual bool AuthorizedStandardAction() { return true; }
    virtual void InitPort(int Num, bool AutoOpen) = 0;
    // Makes the form only when Reference is empty, and translates it.
    virtual void CreateForm(const TFormFactory& FormClass, QPointer<QWidget>& Reference);
    // Untranslates the form, releases it and clears Reference.
    virtual void CloseForm(QPointer<QWidget>& Reference);
    virtual void CreateBasePage(QWidget* Sender);
    virtual void SetAdapterStandalone(bool Value);
    virtual void BeforeSaveConfig() {}
    virtual void SaveConfigInfo(TIniFile& IniFile) { (void)IniFile; }
    virtual bool SkipVariableWhileSaving(const std::string& AppRelease, TVariable& Variable) {
        (void)AppRelease;
        (void)Variable;
        return false;
    }
    virtual bool CheckConfigInfo(TIniFile& IniFile, const std::string& ProgramRelease, const std::string& FileRelease) {
        (void)IniFile;
        (void)ProgramRelease;
        (void)FileRelease;
        return true;
    }
    virtual bool SkipVariableWhileLoading(const std::string& AppRelease, TVariable& Variable) {
        (void)AppRelease;
        (void)Variable;
        return false;
    }
    virtual void WriteLoadedConfig(TDataTransferOptions LoadOptions) { (void)LoadOptions; }
    virtual void SetNeutralDeviceState() {}
    // Each stores whether its timer ran in the flag, and stops it; the restore ones set it back.
    virtual void StopTimerMain(bool& bMainTimer, QObject* Sender) = 0;
    virtual void StopTimerThread(bool& bThreadTimer, QObject* Sender) = 0;
    virtual void RestoreTimerMain(bool bMainTimer, QObject* Sender) = 0;
    virtual void RestoreTimerThread(bool bThreadTimer, QObject* Sender) = 0;
    // The UI state's modification notice. It comes under the atomic section, possibly on the
    // device thread: it must not take the manager's lock.
    virtual void UIStateModified(const TUIStateChange& Change) { (void)Change; }

    void StopTimers(bool& bMainTimer, bool& bThreadTimer, QObject* Sender);
    void RestoreTimers(bool bMainTimer, bool bThreadTimer, QObject* Sender);

    // Binding. Bind raises Exception for a binding that is declared wrong, and then leaves
    // nothing behind.
    TBinding& Bind(TVariable& AVariable, QObject* AControl, const std::string& BindingCategory,
                   const std::string& ControlOnChangeEventName, TBindOptions BindOptions,
                   const std::string& PropertyName);
    TBinding& BindReadOnly(TVariable& AVariable, QObject* AControl, const std::string& BindingCategory,
                           TVariableChangeEvent VariableChangeHandler);
    TBinding& BindReadWrite(TVariable& AVariable, QObject* AControl, const std::string& BindingCategory,
                            const std::string& ControlOnChangeEventName, TVariableChangeEvent ControlChangeHandler,
                            TVariableChangeEvent VariableChangeHandler);
    void Unbind(QObject* AControl);
    void UnbindControls(QObject* AParent);
    void ProcessBindingEvents(const std::string& PageName);
    void ForceBindingEvents(const std::string& PageName);
    void ForceBindingEvents(TVariable& Variable);
    void ForceBindingEvent(const std::vector<QObject*>& Ctrls);
    void ForceBindingEvent(QObject* AControl) { ForceBindingEvent(std::vector<QObject*>{AControl}); }
    void MarkAllBindingsForUpdate(const std::string& PageName);
    void UpdateBoundControl(TBinding& Binding);
    void RefreshVariables(TVariableList& AModule, bool Notify, TSectionName Section);
    // Refreshes every binding of a combo box whose items were replaced.
    void RefreshComboBindings(QComboBox* Combo);

    void PrepareBindingsForExtraHints();
    void UpdateBindingsForExtraHints();
    static QString FormatHTMLHint(const QString& S);

    void UpdateComboUsingTabIndex(QComboBox* Combo, TVariable& Variable, const std::vector<std::int32_t>& Values);
    void UpdateComboUsingTabIndex(QComboBox* Combo, TVariable& Variable, const std::vector<double>& Values);
    void ChangeVariableUsingComboIndex(QComboBox* Combo, TVariable& Variable, int Index,
                                       const std::vector<std::int32_t>& Values);
    void ChangeVariableUsingComboIndex(QComboBox* Combo, TVariable& Variable, int Index,
                                       const std::vector<double>& Values);

    void CopyFromDevState(TSectionName Section, TVariableCopyOptions CopyOptions);
    void CopyToDevState(TSectionName Section, TVariableCopyOptions CopyOptions);
    void CopySectionsFromDevState(const TSectionNames& Sections, TVariableCopyOptions CopyOptions);
    void CopySectionsToDevState(const TSectionNames& Sections, TVariableCopyOptions CopyOptions);
    void MarkUIStateVariablesClean();
    void ForceRefreshUI();

    // The bindings of a variable (empty when unbound), and every binding of a control.
    std::vector<std::shared_ptr<TBinding>> BindingsOf(const TVariable& Variable) const;
    std::vector<std::shared_ptr<TBinding>> BindingsOfControl(const QObject* Control) const;
    int BoundVariableCount() const;

    // Properties.
    TGlobalUIState& UIState() const { return *FUIState; }
    const TNotifyEvent& OnShowStatusLabels() const { return FOnShowStatusLabels; }
    void SetOnShowStatusLabels(TNotifyEvent Value) { FOnShowStatusLabels = std::move(Value); }
    const TNotifyEvent& OnLoadConfig() const { return FOnLoadConfig; }
    void SetOnLoadConfig(TNotifyEvent Value) { FOnLoadConfig = std::move(Value); }
    bool SearchPortNoComPorts() const { return FSearchPortNoComPorts; }
    void SetSearchPortNoComPorts(bool Value) { FSearchPortNoComPorts = Value; }
    int SearchPortMax() const { return FSearchPortMax; }
    int SearchPortStep() const { return FSearchPortStep; }
    const QString& SearchPortLabel() const { return FSearchPortLabel; }
    bool SearchBootloaderModeWarning() const { return FSearchBootloaderModeWarning; }
    void SetSearchBootloaderModeWarning(bool Value) { FSearchBootloaderModeWarning = Value; }
    int BindingErrorsCount() const { return FBindingErrorsCount; }
    int BindingExceptionsCount() const { return FBindingExceptionsCount; }
    bool RaiseBindingErrors() const { return FRaiseBindingErrors; }
    void SetRaiseBindingErrors(bool Value) { FRaiseBindingErrors = Value; }
    bool AdapterStandalone() const { return FAdapterStandalone; }
    bool ProductionVersion() const { return FProductionVersion; }
    void SetProductionVersion(bool Value) { FProductionVersion = Value; }
    bool ScreenLocation() const { return FScreenLocation; }
    void SetScreenLocation(bool Value) { FScreenLocation = Value; }
    bool TesterGasECU() const { return FTesterGasECU; }
    void SetTesterGasECU(bool Value) { FTesterGasECU = Value; }
    bool TesterAdapterV2() const { return FTesterAdapterV2; }
    void SetTesterAdapterV2(bool Value) { FTesterAdapterV2 = Value; }
    bool SendUIStateChange() const { return FSendUIStateChange; }
    void SetSendUIStateChange(bool Value) { FSendUIStateChange = Value; }

protected:
    // The UI state's per-variable change notice: marks the variable's bindings; null marks or
    // refreshes all.
    void MarkBindingsForUpdate(TVariable* Variable);

    TManager& FManager;
    // Steps the background port search.
    std::unique_ptr<TTimerThread> SearchPortThread;
    std::unique_ptr<TGlobalUIState> FUIState;
    bool FSearchPortNoComPorts = false;
    QStringList FSearchCommPaths;
    QStringList FSearchCommNames;
    int FSearchOrigComDevice = 0;
    QString FSearchPortLabel;
    int FSearchPortMax = 0;
    int FSearchPortStep = 0;
    bool FSearchBootloaderModeWarning = false;
    TNotifyEvent FOnShowStatusLabels;
    TNotifyEvent FOnLoadConfig;
    bool FAdapterStandalone = false;
    bool FProductionVersion = false;
    bool FScreenLocation = false;
    bool FTesterGasECU = false;
    bool FTesterAdapterV2 = false;
    // TBinding::Marks() when a refresh last left every binding clean.
    std::optional<unsigned> FCleanAtMarks;
    std::atomic<int> FBindingErrorsCount{0};
    std::atomic<int> FBindingExceptionsCount{0};
    bool FRaiseBindingErrors = false;
    std::atomic<bool> FSendUIStateChange{true};

private:
    using TBindingList = std::vector<std::shared_ptr<TBinding>>;

    TVariableBindInfo* FindBindInfo(const TVariable& Variable) const;
    // The bindings of a refresh, taken under FBoundVarsLock.
    TBindingList SelectBindings(const std::function<bool(const TBinding&)>& Take) const;
    void Refresh(const TBindingList& Bindings, std::string_view TracePrefix);
    void RemoveBindings(const std::function<bool(const TBinding&)>& Take, bool LastFirst);
    static bool InCategory(const TBinding& Binding, const std::string& PageName);
    std::string CategoryFor(QObject* AControl) const;

    // The bound variables, in order of first binding. Guarded by FBoundVarsLock, a leaf lock:
    // the change notices take it inside the atomic section, so nothing else is taken under it.
    mutable std::mutex FBoundVarsLock;
    std::vector<std::unique_ptr<TVariableBindInfo>> FBoundVars;
    std::unordered_map<const TVariable*, TVariableBindInfo*> FBoundVarsIndex;
};

// Both timers stopped for an operation, put back as they were on every way out.
class TTimersStopped {
public:
    TTimersStopped(TBaseLogic& Logic, QObject* Sender) : FLogic(Logic), FSender(Sender) {
        FLogic.StopTimers(FMain, FThread, FSender);
    }
    ~TTimersStopped() { FLogic.RestoreTimers(FMain, FThread, FSender); }
    TTimersStopped(const TTimersStopped&) = delete;
    TTimersStopped& operator=(const TTimersStopped&) = delete;

private:
    TBaseLogic& FLogic;
    QObject* FSender;
    bool FMain = false, FThread = false;
};

}  // namespace kestro
