/*
 * Implements the recorder-channel list and the module base. TVariableRecList keeps records and a
 * read-and-clear change flag, which Assign sets only when the incoming records differ. TBaseModule
 * enters its manager's list on construction and leaves it on destruction, and binds its protocol's
 * compatibility callback to itself. It decides compatibility by combining its own flag with its
 * parent's, or with the manager's for a root module.
 */
#include "core/devices/base_module.h"

#include <algorithm>

#include "core/devices/manager.h"

namespace kestro {

bool TVariableRec::Equals(const TVariableRec& O) const {
    // Source is compared by pointer, so records for two different variable objects differ even
    // when their names are equal.
    return Source == O.Source && RangeMin == O.RangeMin && RangeMax == O.RangeMax && Color == O.Color &&
           Recorded == O.Recorded && Visible == O.Visible && Permanent == O.Permanent && Category == O.Category;
}

int TVariableRecList::Add(TVariable* Variable, double RangeMin, double RangeMax, TColor Color, bool Recorded,
                          bool Visible, bool Permanent) {
    return Add(TVariableRec{Variable, RangeMin, RangeMax, Color, Recorded, Visible, Permanent, FCategory});
}

int TVariableRecList::Add(const TVariableRec& Rec) {
    FList.push_back(Rec);
    return Count() - 1;
}

void TVariableRecList::Assign(const TVariableRecList* Other) {
    if (!Other) {
        FChanged = true;
        FList.clear();
        return;
    }
    bool Same = FList.size() == Other->FList.size() &&
                std::equal(FList.begin(), FList.end(), Other->FList.begin(),
                           [](const TVariableRec& A, const TVariableRec& B) { return A.Equals(B); });
    // Equal records leave FChanged as it was, so a change not yet read is kept.
    if (Same) return;
    FChanged = true;
    FList = Other->FList;
}

bool TVariableRecList::Changed() { return std::exchange(FChanged, false); }

void TVariableRecList::Clear() { FList.clear(); }

bool TVariableRecList::Contains(const std::string& VariableName) const {
    return std::any_of(FList.begin(), FList.end(),
                       [&](const TVariableRec& R) { return R.Source && R.Source->Name() == VariableName; });
}

TBaseModule::TBaseModule(TManager& Manager, TDataProtocol* AProtocol) : FManager(Manager) {
    // The protocol is bound first because SetProtocol throws for a protocol bound to another
    // module; in that case the module never enters the manager's list.
    SetProtocol(AProtocol);
    FManager.AddModule(this);
}

TBaseModule::~TBaseModule() {
    FManager.RemoveModule(this);
    // Only a binding this module owns is cleared, because its callback captures this.
    if (FProtocol && Protocol()->SetDeviceCompatible().Owner == this) Protocol()->SetSetDeviceCompatible({});
}

bool TBaseModule::GetModuleCompatible() const {
    if (!FEnabled) return false;
    const TBaseModule* P = Parent();
    const bool ParentOk = P ? P->ModuleCompatible() : FManager.DeviceCompatible();
    return ParentOk && FModuleCompatible;
}

void TBaseModule::SetModuleCompatible(bool Value) {
    // exchange returns the old flag, so only a real change goes on. Only a root module reports it,
    // and not in off-line mode.
    if (FModuleCompatible.exchange(Value) == Value) return;
    if (!FParent && !FManager.OffLineMode()) FManager.ReportDeviceCompatible(Value);
}

void TBaseModule::SetProtocol(TDataProtocol* Value) {
    // A null protocol keeps the current one.
    if (!Value) return;
    const auto& Bound = Value->SetDeviceCompatible();
    if (Bound && Bound.Owner != this)
        throw Exception("Unable to use a protocol with initialized SetDeviceCompatible (protocol used in another module)");
    FProtocol = Value;
    Protocol()->SetSetDeviceCompatible({this, [this](bool Compatible) { SetModuleCompatible(Compatible); }});
}

void TBaseModule::NotifyModulePresent() { FManager.ReconfigureModules(ModuleName(), false); }

bool TBaseModule::SkipBecauseOfError(bool ReadResult, bool IsErrorFrame) {
    if (IsErrorFrame) ReadResult = false;
    if (ReadResult) return false;
    if (FManager.DeviceCompatible()) return true;
    // With no compatible device, unread input is dropped from the receive buffer so that the next
    // exchange starts clean.
    FManager.ComPort().ClearBuffer(cbRxOnly);
    return true;
}

}  // namespace kestro
