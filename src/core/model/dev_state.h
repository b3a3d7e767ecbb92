#pragma once

#include "core/common/exception.h"
#include "core/model/section_names.h"
#include "core/model/variable.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

class TGlobalDevState;
class TGlobalUIState;

// A module's state: a list that owns its variables and enters its aggregate on creation.
//
// A module builds two of them. The device-side class creates its variables in its constructor;
// the user-interface class derives from it (TModuleUIState below), so the inherited constructor
// creates one mirror of every device variable in the same order, and then adds its locals:
//   FDevState = std::make_unique<TDevStateFoo>(GlobalDevState);
//   FUIState = std::make_unique<TUIStateFoo>(GlobalUIState);
//   FUIState->SetDevState(FDevState.get());
class TBaseDevState : public TVariableList {
public:
    explicit TBaseDevState(TGlobalDevState& AParent);
    ~TBaseDevState() override;

    // Null once the aggregate is gone.
    TGlobalDevState* Parent() const { return FParent; }

    // Appends the variables to the aggregate; a user-interface state appends its mirrors when
    // DevStateOnly, else its locals.
    virtual void Merge(bool DevStateOnly);
    // Run after every copy into the global user-interface state: derives local values.
    virtual void CopyExtraFromDevState() {}

protected:
    // What a user-interface state's Merge does: when DevStateOnly, merge ADevState into the
    // global device state and the first ADevState.VariableCount() variables of AUIState into
    // this state's aggregate; otherwise the rest of AUIState.
    void Merge(bool DevStateOnly, TBaseDevState& ADevState, TBaseDevState& AUIState);

private:
    friend class TGlobalDevState;
    TGlobalDevState& CheckedParent() const;

    TGlobalDevState* FParent;
};

// The user-interface state of a module whose device-side state class is TDevStateClass.
template <class TDevStateClass>
class TModuleUIState : public TDevStateClass {
public:
    template <class... A>
    explicit TModuleUIState(TGlobalUIState& AParent, A&&... Args);

    TDevStateClass* DevState() const { return FDevState; }
    void SetDevState(TDevStateClass* Value) { FDevState = Value; }

    void Merge(bool DevStateOnly) override {
        if (!FDevState) throw Exception("Cannot merge, DevState is not set");
        TBaseDevState::Merge(DevStateOnly, *FDevState, *this);
    }

private:
    TDevStateClass* FDevState = nullptr;
};

// Every module's device variables in module order. Holds references only: the variables
// belong to the modules' states, which must outlive the use of the aggregate.
class TGlobalDevState : public TVariableList {
public:
    TGlobalDevState();
    ~TGlobalDevState() override;

    void AddState(TBaseDevState& DevState);
    void RemoveState(TBaseDevState& DevState);
    int StateCount() const { return static_cast<int>(FDevStateList.size()); }
    TBaseDevState& States(int Index) const;

    using TVariableList::InternalCopyFrom;
    void InternalCopyFrom(TVariableList& Other, TVariableCopyOptions CopyOptions) override {
        TVariableList::InternalCopyFrom(Other, CopyOptions);
    }
    void InternalCopyFrom(TVariableList& Other, const std::string& Category,
                          TVariableCopyOptions CopyOptions) override {
        TVariableList::InternalCopyFrom(Other, Category, CopyOptions);
    }
    void InternalCopyFrom(TVariableList& Other, TVariable& Variable) override {
        TVariableList::InternalCopyFrom(Other, Variable);
    }

private:
    std::vector<TBaseDevState*> FDevStateList;
};

// What the global user-interface state needs of the device manager.
class IDevStateHost {
public:
    virtual ~IDevStateHost() = default;
    virtual TRankedMutex& ManagerLock() = 0;  // the device manager's lock
    virtual void CopyExtraFromDevState() = 0;       // every module's UI state, each under the atomic section
};

struct TUIStateChange {
    TGlobalUIState* Source = nullptr;
    TVariable* Variable = nullptr;  // null: no single variable
    std::string Reason;             // the variable's section, or the caller's reason
};

using TUIStateChangeEvent = THook<void(const TUIStateChange&)>;
// Gets the changed variable, or null for "all".
using TUIVariableChangeEvent = THook<void(TVariable*)>;
// Gets the new modified value and the variable; returns whether to raise OnModified.
using TCheckNotifyVariableChange = std::function<bool(bool, TVariable*)>;

// Every module's mirrors, in module order, index-parallel to the global device state, followed by
// every module's local variables. Tracks whether the user changed anything since the last reset.
//
// Locks: copies hold the atomic section for the whole copy; ClearValues and the single-variable
// operations hold the device manager's lock (a private one without a host), always taken before
// the atomic section. Handlers run inside the atomic section must not take the manager's lock.
class TGlobalUIState : public TGlobalDevState {
public:
    TGlobalUIState();

    // Null: no extra copy, and a lock of its own instead of the manager's.
    void SetHost(IDevStateHost* Host) { FHost = Host; }
    IDevStateHost* Host() const { return FHost; }

    virtual void CreateLocalVariables() {}

    // Checks names position by position (this state may not be shorter than DevState), takes the
    // device conversion hooks, links to DevState (copying everything from it) and installs
    // VariableChanged on every variable.
    void SyncEvents(TGlobalDevState& Other);

    TGlobalDevState* DevState() const { return FDevState; }
    // Copies everything from a new device state.
    void SetDevState(TGlobalDevState* Value);
    int VariablesCountInDevState() const { return FVariablesCountInDevState; }

    // Mirrored positions only: local variables keep their values.
    void ClearValues() override;
    // Every variable of the section, local ones included.
    void ClearValues(const std::string& SectionName) override;

    void CopyFromDevState(TVariableCopyOptions CopyOptions) { CopyFromDevState({}, CopyOptions); }
    // Category empty: all sections. A variable the user is editing (dirty) keeps its value unless
    // RefreshAllVariables is set or CopyOptions hold vcopyRefreshVariables.
    void CopyFromDevState(const std::string& Category, TVariableCopyOptions CopyOptions);
    void CopyToDevState(TVariableCopyOptions CopyOptions) { CopyToDevState({}, CopyOptions); }
    // Clears Dirty on the copied variables.
    void CopyToDevState(const std::string& Category, TVariableCopyOptions CopyOptions);
    void CopyVariableFromDevState(TVariable& Variable);
    // Nothing for a variable the device state does not have.
    void CopyVariableToDevState(TVariable& Variable);
    bool CompareRawDataFromDevState(const TVariable& Variable);

    // Copies into this state; then the host derives the extra local values.
    using TGlobalDevState::InternalCopyFrom;
    void InternalCopyFrom(TVariableList& Other, TVariableCopyOptions CopyOptions) override;
    void InternalCopyFrom(TVariableList& Other, const std::string& Category,
                          TVariableCopyOptions CopyOptions) override;

    // OnChange of every variable of this state.
    void VariableChanged(TVariable& Source, TVariableReasonChange Change);
    void SetModificationState(bool Value, TVariable* Variable);
    void SetModificationState(bool Value, const std::string& Reason);

    bool Modified() const { return FModified; }
    void SetModified(bool Value);
    bool DoubleNotifyChanges() const { return FDoubleNotifyChanges; }
    void SetDoubleNotifyChanges(bool Value) { FDoubleNotifyChanges = Value; }
    bool MonitorChanges() const { return FMonitorChanges; }
    void SetMonitorChanges(bool Value) { FMonitorChanges = Value; }
    bool NotifyAllChanges() const { return FNotifyAllChanges; }
    void SetNotifyAllChanges(bool Value) { FNotifyAllChanges = Value; }
    bool RefreshAllVariables() const { return FRefreshAllVariables; }
    void SetRefreshAllVariables(bool Value) { FRefreshAllVariables = Value; }
    bool PreventCopyFromDevState() const { return FPreventCopyFromDevState; }
    void SetPreventCopyFromDevState(bool Value) { FPreventCopyFromDevState = Value; }
    bool PreventCopyToDevState() const { return FPreventCopyToDevState; }
    void SetPreventCopyToDevState(bool Value) { FPreventCopyToDevState = Value; }

    const TUIStateChangeEvent& OnModified() const { return FOnModified; }
    void SetOnModified(TUIStateChangeEvent Value) { FOnModified = std::move(Value); }
    const TUIVariableChangeEvent& OnVariableChange() const { return FOnVariableChange; }
    void SetOnVariableChange(TUIVariableChangeEvent Value) { FOnVariableChange = std::move(Value); }
    const TCheckNotifyVariableChange& CheckNotifyVariableChange() const { return FCheckNotifyVariableChange; }
    void SetCheckNotifyVariableChange(TCheckNotifyVariableChange Value) {
        FCheckNotifyVariableChange = std::move(Value);
    }

    // One entry per variable, by position.
    void PrepareTranslatableStrings();
    void TranslateVariables();
    const std::vector<TVariableTranslation>& VariablesTranslation() const { return FVariablesTranslation; }

private:
    class TPreventModifications;

    TRankedMutex& ManagerLock();
    void RaiseModified(TVariable* Variable, const std::string& Reason);

    TGlobalDevState* FDevState = nullptr;
    int FVariablesCountInDevState = 0;
    // Written only under the atomic section, so an edit from another thread never sees it set.
    bool FPreventModifications = false;
    std::atomic<bool> FPreventCopyFromDevState = false;
    std::atomic<bool> FPreventCopyToDevState = false;
    std::atomic<bool> FDoubleNotifyChanges = false;
    std::atomic<bool> FModified = false;
    std::atomic<bool> FMonitorChanges = true;
    std::atomic<bool> FNotifyAllChanges = false;
    std::atomic<bool> FRefreshAllVariables = false;
    TUIStateChangeEvent FOnModified;
    TUIVariableChangeEvent FOnVariableChange;
    TCheckNotifyVariableChange FCheckNotifyVariableChange;
    std::vector<TVariableTranslation> FVariablesTranslation;
    std::atomic<IDevStateHost*> FHost = nullptr;
    TRankedMutex FOwnLock{TLockRank::Manager};
};

template <class TDevStateClass>
template <class... A>
TModuleUIState<TDevStateClass>::TModuleUIState(TGlobalUIState& AParent, A&&... Args)
    : TDevStateClass(AParent, std::forward<A>(Args)...) {}

// What a write of Sections puts back when the device does not take the values: the device side
// as the device has it, and the user's marks of values not yet written. Dev and UI are a module's
// two states, made from one table, so their positions match.
class TWriteUndo {
public:
    TWriteUndo(TBaseDevState& Dev, TBaseDevState& UI, const TSectionNames& Sections);
    void Restore() const;

private:
    std::vector<std::pair<TVariable*, TBytes>> FDevBefore;
    std::vector<TVariable*> FDirtyBefore;
};

}  // namespace kestro
