/*
 * Keeps module device states registered with an aggregate TGlobalDevState and lets a
 * TGlobalUIState mirror one aggregate. A TBaseDevState adds itself to its aggregate when
 * constructed and leaves it when destroyed, while a dying aggregate detaches the states still
 * listed. The UI state holds counterparts of the device variables in its first positions, copies
 * values both ways under the atomic section and the manager lock, and turns variable changes into
 * modified notifications. TWriteUndo snapshots the device raw data and UI dirty flags of chosen
 * sections so that Restore can put them back.
 */
#include "core/model/dev_state.h"

#include "core/common/format.h"

#include <algorithm>

namespace kestro {

// ---------------------------------------------------------------------------------------------
// TBaseDevState

TBaseDevState::TBaseDevState(TGlobalDevState& AParent) : FParent(&AParent) {
    AParent.AddState(*this);
}

TBaseDevState::~TBaseDevState() {
    // FParent is null once the aggregate is gone, because the aggregate's destructor clears it.
    if (FParent) FParent->RemoveState(*this);
}

TGlobalDevState& TBaseDevState::CheckedParent() const {
    if (!FParent) throw Exception("Cannot merge, the state has no aggregate");
    return *FParent;
}

void TBaseDevState::Merge(bool) {
    // Appends all of this state's variables to its aggregate, and throws when the aggregate is
    // gone.
    CheckedParent().Append(*this);
}

void TBaseDevState::Merge(bool DevStateOnly, TBaseDevState& ADevState, TBaseDevState& AUIState) {
    const int DevCount = ADevState.VariableCount();
    if (!DevStateOnly) {
        CheckedParent().Append(AUIState, DevCount);
        return;
    }
    // Fewer mirrors than device variables would shift every later module's positions.
    if (AUIState.VariableCount() < DevCount) {
        throw EVariableError(Format("UI state holds %d variables, fewer than the %d of its device state",
                                    {AUIState.VariableCount(), DevCount}));
    }
    // ADevState is merged first; then Append receives the UI state with 0 and DevCount.
    ADevState.Merge(true);
    CheckedParent().Append(AUIState, 0, DevCount);
}

// ---------------------------------------------------------------------------------------------
// TGlobalDevState

TGlobalDevState::TGlobalDevState() {
    // Ownership is off, so the aggregate's list is not to free the variables appended to it.
    SetOwnsObjects(false);
}

TGlobalDevState::~TGlobalDevState() {
    // Detaches the remaining states so that their destructors skip RemoveState on a freed
    // aggregate.
    for (TBaseDevState* State : FDevStateList) State->FParent = nullptr;
}

void TGlobalDevState::AddState(TBaseDevState& DevState) {
    // A state added twice is listed only once.
    if (std::find(FDevStateList.begin(), FDevStateList.end(), &DevState) == FDevStateList.end()) {
        FDevStateList.push_back(&DevState);
    }
}

void TGlobalDevState::RemoveState(TBaseDevState& DevState) {
    // Removing a state that is not listed does nothing.
    std::erase(FDevStateList, &DevState);
}

TBaseDevState& TGlobalDevState::States(int Index) const {
    if (Index < 0 || Index >= StateCount()) throw Exception(Format("State index out of bounds (%d)", {Index}));
    return *FDevStateList[Index];
}

// ---------------------------------------------------------------------------------------------
// TGlobalUIState

// Sets FPreventModifications for a scope and restores what it was, so nested uses keep it set.
// Only used while the atomic section is held.
class TGlobalUIState::TPreventModifications {
public:
    explicit TPreventModifications(TGlobalUIState& State)
        : FState(State), FSaved(State.FPreventModifications) {
        State.FPreventModifications = true;
    }
    ~TPreventModifications() { FState.FPreventModifications = FSaved; }
    TPreventModifications(const TPreventModifications&) = delete;
    TPreventModifications& operator=(const TPreventModifications&) = delete;

private:
    TGlobalUIState& FState;
    bool FSaved;
};

TGlobalUIState::TGlobalUIState() = default;

TRankedMutex& TGlobalUIState::ManagerLock() {
    // The host is read once so that the test and the call see the same host. Without a host, the
    // state's own lock serves.
    IDevStateHost* Host = FHost;
    return Host ? Host->ManagerLock() : FOwnLock;
}

void TGlobalUIState::SyncEvents(TGlobalDevState& Other) {
    // The UI state may hold more variables than the device state, but never fewer.
    if (VariableCount() < Other.VariableCount()) {
        throw EVariableError(
            Format("Incompatible variable counts (%d - %d)", {Other.VariableCount(), VariableCount()}));
    }
    TVariableList::SyncEvents(Other);
    SetDevState(&Other);
    // Marks where the mirrored variables end; ClearValues stops at this count.
    FVariablesCountInDevState = Other.VariableCount();
    // Every variable, mirrored or not, reports its changes to VariableChanged.
    for (int I = 0; I < VariableCount(); ++I) {
        Variables(I)->SetOnChange([this](TVariable& Source, TVariableReasonChange Change) {
            VariableChanged(Source, Change);
        });
    }
}

void TGlobalUIState::SetDevState(TGlobalDevState* Value) {
    if (Value == FDevState) return;
    FDevState = Value;
    // A new dev state seeds only the read-only and write-only variables; a null value just
    // detaches.
    if (FDevState) CopyFromDevState({vcopyReadOnly, vcopyWriteOnly});
}

void TGlobalUIState::ClearValues() {
    // The lock order here and below is manager lock, then atomic section, then
    // PreventModifications, so clearing never marks the state modified.
    TManagerLockGuard Manager(ManagerLock());
    TAtomicSectionGuard Guard;
    TPreventModifications Prevent(*this);
    // Only mirrored variables are cleared; the variables after them keep their values.
    const int Count = std::min(FVariablesCountInDevState, VariableCount());
    for (int I = 0; I < Count; ++I) Variables(I)->Clear(true);
}

void TGlobalUIState::ClearValues(const std::string& SectionName) {
    TManagerLockGuard Manager(ManagerLock());
    TAtomicSectionGuard Guard;
    TPreventModifications Prevent(*this);
    TGlobalDevState::ClearValues(SectionName);
}

void TGlobalUIState::CopyFromDevState(const std::string& Category, TVariableCopyOptions CopyOptions) {
    if (!FDevState) throw Exception("Unknown copy source, DevState is not set");
    if (FPreventCopyFromDevState) return;
    if (FRefreshAllVariables) CopyOptions.Include(vcopyRefreshVariables);
    CopyOptions.Include(vcopyFromDevState);
    // Goes through this class's override below, which takes the atomic section and then runs the
    // host's extra copy.
    InternalCopyFrom(*FDevState, Category, CopyOptions);
}

void TGlobalUIState::CopyToDevState(const std::string& Category, TVariableCopyOptions CopyOptions) {
    if (!FDevState) throw Exception("Unknown copy destination, DevState is not set");
    if (FPreventCopyToDevState) return;
    TAtomicSectionGuard Guard;
    TPreventModifications Prevent(*this);
    // Change events raised on this state during the copy do not mark it modified.
    FDevState->InternalCopyFrom(*this, Category, CopyOptions | vcopyToDevState);
}

void TGlobalUIState::CopyVariableFromDevState(TVariable& Variable) {
    if (!FDevState) throw Exception("Unknown copy source, DevState is not set");
    TManagerLockGuard Manager(ManagerLock());
    if (FPreventCopyFromDevState) return;
    // Calls the base copy directly, so unlike the list copy there is no atomic section, no
    // PreventModifications and no host extra copy.
    TGlobalDevState::InternalCopyFrom(*FDevState, Variable);
}

void TGlobalUIState::CopyVariableToDevState(TVariable& Variable) {
    if (!FDevState) throw Exception("Unknown copy destination, DevState is not set");
    TManagerLockGuard Manager(ManagerLock());
    if (FPreventCopyToDevState) return;
    // A local variable has no device counterpart.
    if (TVariable* Target = FDevState->VariableByName(Variable.Name())) FDevState->InternalCopyFrom(*this, *Target);
}

bool TGlobalUIState::CompareRawDataFromDevState(const TVariable& Variable) {
    if (!FDevState) throw Exception("Cannot compare, DevState is not set");
    TManagerLockGuard Manager(ManagerLock());
    return CompareRawData(*FDevState, Variable);
}

void TGlobalUIState::InternalCopyFrom(TVariableList& Other, TVariableCopyOptions CopyOptions) {
    InternalCopyFrom(Other, {}, CopyOptions);
}

void TGlobalUIState::InternalCopyFrom(TVariableList& Other, const std::string& Category,
                                      TVariableCopyOptions CopyOptions) {
    // This check applies to every source, not only the dev state.
    if (FPreventCopyFromDevState) return;
    {
        // Held for the whole copy: an edit from another thread waits and then counts as one.
        TAtomicSectionGuard Guard;
        TPreventModifications Prevent(*this);
        TGlobalDevState::InternalCopyFrom(Other, Category, CopyOptions);
    }
    // Runs after the atomic section is released and PreventModifications is restored.
    if (IDevStateHost* Host = FHost) Host->CopyExtraFromDevState();
}

void TGlobalUIState::VariableChanged(TVariable& Source, TVariableReasonChange Change) {
    TAtomicSectionGuard Guard;
    // Every change is reported; only the test below decides whether it marks the state modified.
    if (FOnVariableChange) FOnVariableChange(&Source);
    if (!FPreventModifications && FMonitorChanges && Change != vcCopyData && !Source.LocalVariable()) {
        SetModificationState(true, &Source);
    }
}

void TGlobalUIState::SetModificationState(bool Value, TVariable* Variable) {
    bool Notify;
    // With a check callback, every call stores the value and the callback decides whether to
    // notify. Without one, a repeated value notifies only when FNotifyAllChanges is set.
    if (Value != FModified || FCheckNotifyVariableChange) {
        FModified = Value;
        Notify = FCheckNotifyVariableChange ? FCheckNotifyVariableChange(Value, Variable) : true;
    } else {
        Notify = FNotifyAllChanges;
    }
    // The reason is the variable's section, or empty when there is no variable.
    if (Notify) RaiseModified(Variable, Variable ? Variable->Section() : std::string());
}

void TGlobalUIState::SetModificationState(bool Value, const std::string& Reason) {
    bool Notify;
    // Unlike the variable overload, this one consults no check callback.
    if (Value == FModified) {
        Notify = FNotifyAllChanges;
    } else {
        FModified = Value;
        Notify = true;
    }
    if (Notify) RaiseModified(nullptr, Reason);
}

void TGlobalUIState::SetModified(bool Value) {
    // Example: with FModified true and FDoubleNotifyChanges set, SetModified(false) calls
    // OnVariableChange(nullptr) and then OnModified twice. An unchanged value notifies only when
    // one of the two flags is set.
    bool Notify = FNotifyAllChanges || FDoubleNotifyChanges;
    const bool Changed = Value != FModified;
    if (Changed) {
        FModified = Value;
        Notify = true;
    }
    if (!Notify) return;
    if (Changed && !Value && FOnVariableChange) FOnVariableChange(nullptr);
    if (FDoubleNotifyChanges) RaiseModified(nullptr, {});
    RaiseModified(nullptr, {});
}

void TGlobalUIState::RaiseModified(TVariable* Variable, const std::string& Reason) {
    if (FOnModified) FOnModified(TUIStateChange{this, Variable, Reason});
}

void TGlobalUIState::PrepareTranslatableStrings() {
    // Makes one fresh slot per variable, indexed like the list.
    FVariablesTranslation.assign(VariableCount(), {});
    for (int I = 0; I < VariableCount(); ++I) Variables(I)->PrepareTranslation(FVariablesTranslation[I]);
}

void TGlobalUIState::TranslateVariables() {
    // Variables added after PrepareTranslatableStrings have no slot and are skipped.
    const int Count = std::min(VariableCount(), static_cast<int>(FVariablesTranslation.size()));
    for (int I = 0; I < Count; ++I) Variables(I)->Translate(FVariablesTranslation[I]);
}

TWriteUndo::TWriteUndo(TBaseDevState& Dev, TBaseDevState& UI, const TSectionNames& Sections) {
    TAtomicSectionGuard Guard;
    for (int I = 0; I < Dev.VariableCount(); ++I) {
        TVariable* D = Dev.Variables(I);
        if (!Sections.Has(SectionFromText(D->Section()))) continue;
        FDevBefore.emplace_back(D, D->RawData());
        if (UI.Variables(I)->Dirty()) FDirtyBefore.push_back(UI.Variables(I));
    }
}

void TWriteUndo::Restore() const {
    TAtomicSectionGuard Guard;
    // Raw data goes back with notification. UI variables that were dirty are marked dirty again,
    // while the others keep their current flag.
    for (const auto& [V, Raw] : FDevBefore) V->SetRawData(Raw, true);
    for (TVariable* V : FDirtyBefore) V->SetDirty(true);
}

}  // namespace kestro
