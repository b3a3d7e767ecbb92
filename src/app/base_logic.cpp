/*
 * Keeps the registry of bindings between device variables and Qt controls and drives their
 * refresh, along with the form, timer and state-copying helpers the logic builds on. Bind checks a
 * request, resolves its property path and event, and files the binding under its variable in
 * FBoundVars, indexed by FBoundVarsIndex, all under FBoundVarsLock. A variable change in the UI
 * state only marks bindings; ProcessBindingEvents, the Force calls and Refresh later write the
 * marked controls on the GUI thread through UpdateBoundControl. Binding lists are copied out under
 * the lock and worked on after it is left, so no control is updated with the lock held. The first
 * logic constructed becomes Current and keeps the combo-refill hook until it is destroyed.
 */
#include "app/base_logic.h"

#include "app/config.h"
#include "app/device_commands.h"
#include "app/custom.h"
#include "app/extra_hints.h"
#include "app/translator.h"
#include "core/common/history.h"
#include "core/common/scope_exit.h"
#include "core/common/translation.h"
#include "core/devices/manager.h"
#include "core/link/timer_thread.h"

#include <QApplication>
#include <QComboBox>
#include <QStackedWidget>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <set>

namespace kestro {

namespace {

// Holds the first live logic: it is set only while empty and cleared only by that same object, so
// a second logic never takes over Current or the combo hook.
std::atomic<TBaseLogic*> CurrentBaseLogic{nullptr};

// printf-style formatting into a fixed buffer; snprintf cuts any text past 511 characters, so very
// long names end truncated in the messages.
template <class... A>
std::string Fmt(const char* Format, A... Args) {
    char Buffer[512];
    std::snprintf(Buffer, sizeof Buffer, Format, Args...);
    return Buffer;
}

// Gives an empty name for a null object, so messages about a missing control still format.
std::string NameOf(const QObject* O) { return O ? O->objectName().toStdString() : std::string(); }

// False before any QCoreApplication exists, so every refresh then only marks its bindings.
bool OnGuiThread() {
    const QCoreApplication* App = QCoreApplication::instance();
    return App && QThread::currentThread() == App->thread();
}

// The walk starts at the control's parent, so a control is not its own ancestor: UnbindControls(X)
// keeps the bindings made on X itself.
bool HasAncestor(const QObject* Control, const QObject* Parent) {
    for (const QObject* P = Control ? Control->parent() : nullptr; P; P = P->parent())
        if (P == Parent) return true;
    return false;
}

// Every refresh of a control is logged: joined, not formatted, as it comes a few hundred times
// a second while the readings change.
void Trace(std::string_view Prefix, const TBinding& B) {
    std::string Text(Prefix);
    Text += B.ControlName();
    Text += " <= ";
    Text += B.Variable().Name();
    AddHistoryEntry("BaseAppLogic", Text);
}

}  // namespace

TBaseLogic::TBaseLogic(TManager& Manager, QObject* Parent)
    : QObject(Parent), FManager(Manager), SearchPortThread(std::make_unique<TTimerThread>("SearchPortThread")) {
    // Takes the Current slot only if no other logic holds it; the callbacks below capture this and
    // are detached again in the destructor.
    TBaseLogic* None = nullptr;
    CurrentBaseLogic.compare_exchange_strong(None, this);
    FUIState = std::make_unique<TGlobalUIState>();
    FUIState->SetOnVariableChange([this](TVariable* Variable) { MarkBindingsForUpdate(Variable); });
    FUIState->SetOnModified([this](const TUIStateChange& Change) { UIStateModified(Change); });
    FUIState->SetHost(&FManager);
    FManager.SetUIState(FUIState.get());
    // Only the logic that won the slot installs the combo hook, so a later logic cannot replace
    // it.
    if (CurrentBaseLogic == this)
        Custom().SetOnComboRefilled([this](QComboBox* Combo) { RefreshComboBindings(Combo); });
}

TBaseLogic::~TBaseLogic() {
    // The port-search thread is stopped first. The binding lists are then emptied under the lock,
    // the UI state callbacks that capture this are cleared, and the manager's UI state and the
    // Current slot are reset only if they still point here.
    if (SearchPortThread) {
        SearchPortThread->SetEnabled(false);
        SearchPortThread->Finish();
    }
    {
        std::lock_guard<std::mutex> Guard(FBoundVarsLock);
        FBoundVarsIndex.clear();
        FBoundVars.clear();
    }
    FUIState->SetOnVariableChange({});
    FUIState->SetOnModified({});
    if (FManager.UIState() == FUIState.get()) FManager.SetUIState(nullptr);
    TBaseLogic* Self = this;
    if (CurrentBaseLogic.compare_exchange_strong(Self, nullptr)) Custom().SetOnComboRefilled({});
}

TBaseLogic* TBaseLogic::Current() { return CurrentBaseLogic; }

void TBaseLogic::Create() {
    // Prepare runs last and finds the merged variables, the local variables, the synced events and
    // the hints already in place.
    Initialize();
    FManager.MergeVariables();
    FUIState->CreateLocalVariables();
    FUIState->SyncEvents(FManager.InternalDevState());
    FUIState->PrepareTranslatableStrings();
    ExtraHints().PrepareHints(*FUIState);
    Prepare();
}

void TBaseLogic::CreateForm(const TFormFactory& FormClass, QPointer<QWidget>& Reference) {
    // Does nothing when the form already exists or there is no factory; a new form is translated
    // at once.
    if (Reference || !FormClass) return;
    Reference = FormClass();
    if (Reference) TComponentTranslator::Instance().Translate(Reference);
}

void TBaseLogic::CloseForm(QPointer<QWidget>& Reference) {
    if (!Reference) return;
    // Reference is cleared before the form is untranslated and closed, so nothing reaching it
    // through Reference sees it half destroyed. A top-level window is closed and deleted later by
    // the event loop; an embedded widget is deleted at once.
    QWidget* Form = Reference;
    Reference = nullptr;
    TComponentTranslator::Instance().UnTranslate(Form);
    if (Form->isWindow()) {
        Form->close();
        Form->deleteLater();
    } else {
        delete Form;
    }
}

void TBaseLogic::CreateBasePage(QWidget*) {
    throw Exception(
        "CreateBasePage method does not have a default implementation. Please implement it in derived logic class, and "
        "also make sure BaseLogic is not autocreated.");
}

void TBaseLogic::SetAdapterStandalone(bool Value) {
    // The assert stops debug builds; a release build only logs the error and still sets the value.
    assert(!FManager.TimerThread().Enabled() && "ERROR: Disable TimerThread before changing AdapterStandalone!!!");
    if (FManager.TimerThread().Enabled())
        AddTimedHistoryEntry("BaseAppLogic", "ERROR: Disable TimerThread before changing AdapterStandalone!!!");
    FAdapterStandalone = Value;
}

void TBaseLogic::SetStandardSettings(const TSectionNames& Sections) {
    // An empty set resets defaults with an empty section name; otherwise each named section after
    // snUnknown is reset on its own, and the manager then applies the same set.
    if (Sections.Empty()) {
        FUIState->ResetDefaultValues({});
    } else {
        for (int S = snUnknown + 1; S < snCount; ++S)
            if (Sections.Has(static_cast<TSectionName>(S))) FUIState->ResetDefaultValues(SectionText(static_cast<TSectionName>(S)));
    }
    FManager.SetStandardSettings(Sections);
}

void TBaseLogic::StopTimers(bool& bMainTimer, bool& bThreadTimer, QObject* Sender) {
    // The main timer first: the window goes on while the device thread's step ends.
    StopTimerMain(bMainTimer, Sender);
    StopTimerThread(bThreadTimer, Sender);
}

void TBaseLogic::RestoreTimers(bool bMainTimer, bool bThreadTimer, QObject* Sender) {
    // Restored in the same order as StopTimers stops them: main timer first, then the thread
    // timer.
    RestoreTimerMain(bMainTimer, Sender);
    RestoreTimerThread(bThreadTimer, Sender);
}

// ---- Binding ----

TVariableBindInfo* TBaseLogic::FindBindInfo(const TVariable& Variable) const {
    // The caller must hold FBoundVarsLock; the index maps a variable's address to its entry in
    // FBoundVars.
    auto It = FBoundVarsIndex.find(&Variable);
    return It == FBoundVarsIndex.end() ? nullptr : It->second;
}

std::string TBaseLogic::CategoryFor(QObject* AControl) const {
    // Returns the name of the first named page held in a stacked widget, or "MainForm" when that
    // window is reached first; otherwise an empty category, which InCategory treats as belonging
    // to every page.
    for (QObject* P = AControl ? AControl->parent() : nullptr; P; P = P->parent()) {
        auto* W = qobject_cast<QWidget*>(P);
        if (!W) continue;
        // A page of a notebook (a stacked widget is what tab widgets keep their pages in).
        if (qobject_cast<QStackedWidget*>(W->parentWidget()) && !W->objectName().isEmpty())
            return W->objectName().toStdString();
        if (W->isWindow() && W->objectName() == "MainForm") return W->objectName().toStdString();
    }
    return {};
}

TBinding& TBaseLogic::Bind(TVariable& AVariable, QObject* AControl, const std::string& BindingCategory,
                           const std::string& ControlOnChangeEventName, TBindOptions BindOptions,
                           const std::string& PropertyName) {
    // A null control throws before anything is looked up or registered.
    if (!AControl) throw Exception(Fmt("Error while binding %s, control is empty", AVariable.Name().c_str()));
    const std::string ControlName = NameOf(AControl);
    const std::string ClassName = AControl->metaObject()->className();

    // Everything is checked before the binding enters the list: a failed Bind leaves nothing.
    for (const auto& B : BindingsOf(AVariable)) {
        if (B->Control() != AControl) continue;
        // The same control with the same property name is a duplicate. A boVarHint binding may
        // share a control with any other; otherwise a custom-handler binding can neither be added
        // next to another on that control nor be joined by one.
        if (B->Property() && B->Property()->Name == PropertyName)
            throw Exception(
                Fmt("Control %s has been already bound to %s", ControlName.c_str(), AVariable.Name().c_str()));
        if (BindOptions.Has(boVarHint)) continue;
        if (B->Options().Has(boCustomHandler))
            throw Exception(Fmt("Control %s has already custom BindReadOnly/BindReadWrite for %s", ControlName.c_str(),
                                AVariable.Name().c_str()));
        if (BindOptions.Has(boCustomHandler))
            throw Exception(
                Fmt("Control %s has been already bound to %s and custom BindReadOnly/BindReadWrite is not allowed",
                    ControlName.c_str(), AVariable.Name().c_str()));
    }

    // An explicit category wins; an empty one is derived from the control's page.
    const std::string Category = BindingCategory.empty() ? CategoryFor(AControl) : BindingCategory;

    // The property path: a name published whole first ("Font.Color"), else element by element.
    QObject* Instance = AControl;
    const TPropertyInfo* Property = nullptr;
    if (!PropertyName.empty()) {
        Property = FindControlProperty(Instance, PropertyName);
        if (!Property) {
            // Example: "Font.Color" is not found whole, so "Font" must be an object property with
            // a non-null value, which becomes Instance, and "Color" is then looked up on it and
            // kept as Property.
            std::size_t Start = 0;
            for (;;) {
                const std::size_t Dot = PropertyName.find('.', Start);
                // With no dot left, npos as the count takes the rest of the name.
                const std::string Element = PropertyName.substr(Start, Dot == std::string::npos ? Dot : Dot - Start);
                const TPropertyInfo* P = FindControlProperty(Instance, Element);
                if (!P)
                    throw Exception(Fmt("Not found property %s for control %s (%s)", PropertyName.c_str(),
                                        ControlName.c_str(), ClassName.c_str()));
                if (Dot == std::string::npos) {
                    Property = P;
                    break;
                }
                QObject* Next = P->Kind == pkObject ? P->Get(Instance).value<QObject*>() : nullptr;
                if (P->Kind != pkObject)
                    throw Exception(Fmt("Not found property %s for control %s (%s)", PropertyName.c_str(),
                                        ControlName.c_str(), ClassName.c_str()));
                if (!Next) throw Exception(Fmt("Error: empty property value for property %s", PropertyName.c_str()));
                Instance = Next;
                Start = Dot + 1;
            }
        }
    }

    // Made before the option checks below: if one of them throws, the unique_ptr frees it and
    // nothing is registered.
    auto Binding = TVariableBindInfo::MakeBinding(AControl, AVariable, BindOptions, Instance, Property, Category);

    // Read-write needs an event that reports the user's edits, and read-only must not have one.
    if (BindOptions.Has(boReadWrite) && ControlOnChangeEventName.empty())
        throw Exception(
            Fmt("Error while binding %s to %s, with [boReadWrite] option and unknown control OnChange event",
                AVariable.Name().c_str(), ControlName.c_str()));
    if (BindOptions.Has(boReadOnly) && !ControlOnChangeEventName.empty())
        throw Exception(
            Fmt("Error while binding %s to %s, with [boReadOnly] option and non-empty control OnChange event (%s)",
                AVariable.Name().c_str(), ControlName.c_str(), ControlOnChangeEventName.c_str()));

    const TEventInfo* Event = nullptr;
    if (!ControlOnChangeEventName.empty()) {
        Event = FindControlEvent(AControl, ControlOnChangeEventName);
        // An event that does not exist would drop every edit of the user's without a word.
        if (!Event)
            throw Exception(Fmt("Not found event %s for control %s (%s)", ControlOnChangeEventName.c_str(),
                                ControlName.c_str(), ClassName.c_str()));
    }

    TBinding* B = Binding.get();
    // A binding with no property is allowed only with boCustomHandler; BindReadOnly and
    // BindReadWrite always pass an empty property name together with that option.
    if (!Property) {
        if (!PropertyName.empty())
            throw Exception(Fmt("Error: empty property value for property %s", PropertyName.c_str()));
        if (!BindOptions.Has(boCustomHandler))
            throw Exception("No required boCustomHandler option specified, while binding property is empty");
    } else {
        B->Configure(Event);
    }
    // The hook captures the raw pointer B, which stays valid after the move below because only
    // ownership moves into the list, not the object.
    if (BindOptions.Has(boReadWrite) && Event)
        B->Hook(*Event, [B](QObject* Sender, int Button) { B->ControlChanged(Sender, Button); });

    // The lock is taken here only after every check. A variable gets one entry in FBoundVars,
    // created on its first binding and indexed by its address.
    std::lock_guard<std::mutex> Guard(FBoundVarsLock);
    TVariableBindInfo* Info = FindBindInfo(AVariable);
    if (!Info) {
        FBoundVars.push_back(std::make_unique<TVariableBindInfo>(AVariable));
        Info = FBoundVars.back().get();
        FBoundVarsIndex[&AVariable] = Info;
    }
    Info->Append(std::move(Binding));
    return *B;
}

TBinding& TBaseLogic::BindReadOnly(TVariable& AVariable, QObject* AControl, const std::string& BindingCategory,
                                   TVariableChangeEvent VariableChangeHandler) {
    // No property and no event: boCustomHandler makes Bind accept that, and the handler is
    // attached to the returned binding.
    TBinding& B = Bind(AVariable, AControl, BindingCategory, {}, {boReadOnly, boCustomHandler}, {});
    B.SetOnVariableChange(std::move(VariableChangeHandler));
    return B;
}

TBinding& TBaseLogic::BindReadWrite(TVariable& AVariable, QObject* AControl, const std::string& BindingCategory,
                                    const std::string& ControlOnChangeEventName,
                                    TVariableChangeEvent ControlChangeHandler,
                                    TVariableChangeEvent VariableChangeHandler) {
    // Read-write with a custom handler: ControlOnChangeEventName must name an existing event, and
    // the two handlers are set on the binding Bind returns.
    TBinding& B =
        Bind(AVariable, AControl, BindingCategory, ControlOnChangeEventName, {boReadWrite, boCustomHandler}, {});
    B.SetOnVariableChange(std::move(VariableChangeHandler));
    B.SetOnCustomControlChange(std::move(ControlChangeHandler));
    return B;
}

void TBaseLogic::RemoveBindings(const std::function<bool(const TBinding&)>& Take, bool LastFirst) {
    // Freed after the lock is left: a refresh in progress may still hold one.
    TBindingList Removed;
    {
        std::lock_guard<std::mutex> Guard(FBoundVarsLock);
        for (auto& Info : FBoundVars) {
            // Hits are gathered before anything is removed so that removal does not disturb the
            // scan; with LastFirst they go newest first.
            std::vector<TBinding*> Hits;
            for (const auto& B : Info->Bindings())
                if (Take(*B)) Hits.push_back(B.get());
            if (LastFirst) std::reverse(Hits.begin(), Hits.end());
            for (TBinding* B : Hits) {
                // The owning pointer of each hit is copied into Removed before Remove drops the
                // list's own, so the binding outlives the lock.
                for (const auto& S : Info->Bindings())
                    if (S.get() == B) Removed.push_back(S);
                Info->Remove(*B);
            }
        }
    }
}

void TBaseLogic::Unbind(QObject* AControl) {
    // The control's newest bindings are removed first.
    RemoveBindings([AControl](const TBinding& B) { return B.Control() == AControl; }, true);
}

void TBaseLogic::UnbindControls(QObject* AParent) {
    // A control already destroyed goes too: nothing can refresh it any more.
    RemoveBindings([AParent](const TBinding& B) { return !B.Control() || HasAncestor(B.Control(), AParent); }, false);
}

TBaseLogic::TBindingList TBaseLogic::SelectBindings(const std::function<bool(const TBinding&)>& Take) const {
    // Copies the matching shared pointers under the lock, so callers can refresh them after it is
    // released while other threads bind or unbind.
    TBindingList List;
    std::lock_guard<std::mutex> Guard(FBoundVarsLock);
    for (const auto& Info : FBoundVars)
        for (const auto& B : Info->Bindings())
            if (Take(*B)) List.push_back(B);
    return List;
}

std::vector<std::shared_ptr<TBinding>> TBaseLogic::BindingsOf(const TVariable& Variable) const {
    std::lock_guard<std::mutex> Guard(FBoundVarsLock);
    TVariableBindInfo* Info = FindBindInfo(Variable);
    // A variable that was never bound gives an empty list.
    return Info ? Info->Bindings() : TBindingList{};
}

std::vector<std::shared_ptr<TBinding>> TBaseLogic::BindingsOfControl(const QObject* Control) const {
    return SelectBindings([Control](const TBinding& B) { return B.Control() == Control; });
}

int TBaseLogic::BoundVariableCount() const {
    std::lock_guard<std::mutex> Guard(FBoundVarsLock);
    // Counts variable entries, not bindings; RemoveBindings leaves a variable's entry in place
    // even when its last binding goes.
    return static_cast<int>(FBoundVars.size());
}

bool TBaseLogic::InCategory(const TBinding& Binding, const std::string& PageName) {
    // An empty page name selects every binding, and a binding with no category belongs to every
    // page: page "Maps" takes categories "" and "Maps" but not "Setup".
    return PageName.empty() || Binding.Category().empty() || Binding.Category() == PageName;
}

void TBaseLogic::Refresh(const TBindingList& Bindings, std::string_view TracePrefix) {
    for (const auto& B : Bindings) {
        Trace(TracePrefix, *B);
        UpdateBoundControl(*B);
    }
}

void TBaseLogic::UpdateBoundControl(TBinding& Binding) {
    // Off the GUI thread the request stays marked, for the next refresh there.
    if (!OnGuiThread()) {
        // The binding stays marked, so the next refresh on the GUI thread picks it up.
        Binding.SetRequiresUpdate(true);
        return;
    }
    // Cleared first: a change that comes while the control is written marks it again.
    Binding.SetRequiresUpdate(false);
    const std::string Source = "[UpdateBoundControl]";
    // Binding errors and other exceptions are counted separately and logged. They propagate only
    // when FRaiseBindingErrors is set; otherwise one bad control does not stop the rest of a
    // refresh.
    try {
        Binding.UpdateControl();
    } catch (const EBindingError& E) {
        ++FBindingErrorsCount;
        AddTimedHistoryEntry(Source, std::string("EBindingError: ") + E.what());
        if (FRaiseBindingErrors) throw;
    } catch (const std::exception& E) {
        ++FBindingExceptionsCount;
        AddTimedHistoryEntry(Source, "EXCEPTION " + ExceptionClassName(E) + ": " + E.what() +
                                         "  [Binding.DebugInfo]  " + Binding.DebugInfo());
        if (FRaiseBindingErrors) throw;
    }
}

void TBaseLogic::ProcessBindingEvents(const std::string& PageName) {
    // Called on every tick for some thousand bindings, most ticks with none of them marked.
    const unsigned Marks = TBinding::Marks();
    // Marks is compared with the value saved the last time a pass left nothing marked. An
    // unchanged value means no binding has been marked since, so the scan is skipped.
    if (Marks == FCleanAtMarks) return;
    // Left records a marked binding that belongs to another page. It stays marked, so this pass is
    // not called clean: with page "Setup", a marked "Maps" binding sets Left and the next tick
    // scans again.
    bool Left = false;
    Refresh(SelectBindings([&](const TBinding& B) {
                if (!B.RequiresUpdate()) return false;
                if (InCategory(B, PageName)) return true;
                Left = true;
                return false;
            }),
            "ProcessBindingEvents(PageName): ");
    // A binding marked meanwhile has moved the count on.
    if (!Left) FCleanAtMarks = Marks;
}

void TBaseLogic::ForceBindingEvents(const std::string& PageName) {
    Refresh(SelectBindings([&](const TBinding& B) { return InCategory(B, PageName); }),
            "ForceBindingEvents(PageName): ");
}

void TBaseLogic::ForceBindingEvents(TVariable& Variable) {
    Refresh(BindingsOf(Variable), "ForceBindingEvents(Variable): ");
}

void TBaseLogic::ForceBindingEvent(const std::vector<QObject*>& Ctrls) {
    TBindingList List = SelectBindings(
        [&](const TBinding& B) { return std::find(Ctrls.begin(), Ctrls.end(), B.Control()) != Ctrls.end(); });
    // For a single control only its first binding is refreshed, so a combo with both index and
    // text bindings gets only the first. With several controls, every matching binding is
    // refreshed.
    if (Ctrls.size() == 1 && List.size() > 1) List.resize(1);
    Refresh(List, "ForceBindingEvent(Ctrls): ");
}

void TBaseLogic::RefreshComboBindings(QComboBox* Combo) {
    // Every binding of the combo: its index and text all depend on the items.
    Refresh(BindingsOfControl(Combo), "ForceBindingEvent(Ctrls): ");
}

void TBaseLogic::MarkAllBindingsForUpdate(const std::string& PageName) {
    // Only sets the flags; the controls are written by the next ProcessBindingEvents for their
    // page.
    for (const auto& B : SelectBindings([&](const TBinding& B) { return InCategory(B, PageName); }))
        B->SetRequiresUpdate(true);
}

void TBaseLogic::MarkBindingsForUpdate(TVariable* Variable) {
    // For one variable only the flags are set, under the lock, since the UI state's change
    // callback calls this. A null variable means every binding: they are refreshed at once on the
    // GUI thread and only marked on any other thread.
    if (Variable) {
        std::lock_guard<std::mutex> Guard(FBoundVarsLock);
        if (TVariableBindInfo* Info = FindBindInfo(*Variable))
            for (const auto& B : Info->Bindings()) B->SetRequiresUpdate(true);
        return;
    }
    const TBindingList All = SelectBindings([](const TBinding&) { return true; });
    if (!OnGuiThread()) {
        for (const auto& B : All) B->SetRequiresUpdate(true);
        return;
    }
    Refresh(All, "MarkBindingsForUpdate: ");
}

void TBaseLogic::RefreshVariables(TVariableList& AModule, bool Notify, TSectionName Section) {
    // Takes the bound variables that AModule also has by name, limited to one section unless
    // Section is snUnknown. Each is then refreshed in its own atomic section outside the lock, and
    // with Notify its bindings are marked for the next pass.
    std::vector<TVariable*> Vars;
    {
        std::lock_guard<std::mutex> Guard(FBoundVarsLock);
        for (const auto& Info : FBoundVars) {
            TVariable& V = Info->Variable();
            if (!AModule.VariableByName(V.Name())) continue;
            if (Section != snUnknown && V.Section() != SectionText(Section)) continue;
            Vars.push_back(&V);
        }
    }
    for (TVariable* V : Vars) {
        {
            TAtomicSectionGuard Guard;
            V->Refresh(false);
        }
        if (Notify)
            for (const auto& B : BindingsOf(*V)) B->SetRequiresUpdate(true);
    }
}

// ---- Extra hints ----

void TBaseLogic::PrepareBindingsForExtraHints() {
    std::vector<std::pair<TVariable*, TBindingList>> Vars;
    {
        std::lock_guard<std::mutex> Guard(FBoundVarsLock);
        for (const auto& Info : FBoundVars)
            if (!Info->Variable().VarExtra().empty()) Vars.emplace_back(&Info->Variable(), Info->Bindings());
    }
    for (auto& [V, Bindings] : Vars) {
        // Collects each live control bound to the variable once, skipping destroyed controls and
        // those whose Tag property is -1.
        std::vector<QObject*> Controls;
        for (const auto& B : Bindings) {
            QObject* C = B->Control();
            if (!C || C->property("Tag").toInt() == -1) continue;
            if (std::find(Controls.begin(), Controls.end(), C) == Controls.end()) Controls.push_back(C);
        }
        // A control that already has a Hint, boVarHint or boVarExtra binding for this variable is
        // dropped, so calling this again adds no duplicates.
        for (const auto& B : Bindings) {
            if ((B->Property() && B->Property()->Name == "Hint") || B->Options().Has(boVarHint) ||
                B->Options().Has(boVarExtra))
                Controls.erase(std::remove(Controls.begin(), Controls.end(), B->Control()), Controls.end());
        }
        // Bind is called outside the lock because it takes the lock itself; only controls that
        // have a Hint property get a hint binding.
        for (QObject* C : Controls)
            if (FindControlProperty(C, "Hint")) Bind(*V, C, {}, {}, {boReadOnly, boVarHint}, "Hint");
    }
}

QString TBaseLogic::FormatHTMLHint(const QString& S) { return TExtraHints::FormatHTMLHint(S); }

void TBaseLogic::UpdateBindingsForExtraHints() {
    std::vector<TVariable*> Vars;
    {
        std::lock_guard<std::mutex> Guard(FBoundVarsLock);
        for (const auto& Info : FBoundVars)
            if (!Info->Variable().VarExtra().empty()) Vars.push_back(&Info->Variable());
    }
    // With extra hints on, a variable's hint is its translated extra text formatted as HTML; with
    // them off, it goes back to DblHint.
    const bool Show = Config().ShowExtraHints();
    for (TVariable* V : Vars) {
        if (Show)
            V->SetVarHint(FormatHTMLHint(QString::fromStdString(TrHint(V->VarExtra()))).toStdString());
        else
            V->SetVarHint(V->DblHint());
        // The hints show the new text at the next cycle, not only when their page is shown again.
        for (const auto& B : BindingsOf(*V))
            if (B->Options().Has(boVarHint)) B->SetRequiresUpdate(true);
    }
}

// ---- Combo helpers ----

void TBaseLogic::UpdateComboUsingTabIndex(QComboBox* Combo, TVariable& Variable,
                                          const std::vector<std::int32_t>& Values) {
    if (!Combo) return;
    int Index;
    {
        TAtomicSectionGuard Guard;
        Index = IntTableIndex(Values, Variable.IntValue());
    }
    // The signal blocker keeps setCurrentIndex from firing the combo's change handlers, so showing
    // a value does not write it back to the variable.
    const QSignalBlocker Blocker(Combo);
    Combo->setCurrentIndex(Index);
}

void TBaseLogic::UpdateComboUsingTabIndex(QComboBox* Combo, TVariable& Variable, const std::vector<double>& Values) {
    if (!Combo) return;
    int Index;
    {
        TAtomicSectionGuard Guard;
        Index = DoubleTableIndex(Values, Variable.DoubleValue());
    }
    const QSignalBlocker Blocker(Combo);
    Combo->setCurrentIndex(Index);
}

void TBaseLogic::ChangeVariableUsingComboIndex(QComboBox* Combo, TVariable& Variable, int Index,
                                               const std::vector<std::int32_t>& Values) {
    if (!Combo) return;
    const int Size = static_cast<int>(Values.size());
    // The combo's index wins when it lies inside Values, else Index is used, and the variable gets
    // 0 if neither does. With Values {10, 20, 30}, a combo at 1 sets 20, and a combo at -1 with
    // Index 5 sets 0.
    int I = Combo->currentIndex();
    if (I < 0 || I >= Size) I = Index;
    TAtomicSectionGuard Guard;
    Variable.SetIntValue(I >= 0 && I < Size ? Values[I] : 0);
}

void TBaseLogic::ChangeVariableUsingComboIndex(QComboBox* Combo, TVariable& Variable, int Index,
                                               const std::vector<double>& Values) {
    if (!Combo) return;
    const int Size = static_cast<int>(Values.size());
    // Same choice as the integer version, with 0.0 when neither index lies inside Values.
    int I = Combo->currentIndex();
    if (I < 0 || I >= Size) I = Index;
    TAtomicSectionGuard Guard;
    Variable.SetDoubleValue(I >= 0 && I < Size ? Values[I] : 0.0);
}

// ---- Copying between the states ----

void TBaseLogic::CopyFromDevState(TSectionName Section, TVariableCopyOptions CopyOptions) {
    const std::string& Name = SectionText(Section);
    FUIState->CopyFromDevState(Name, CopyOptions);
    // Without vcopyRefreshBindings the copy marks no binding here.
    if (!CopyOptions.Has(vcopyRefreshBindings)) return;
    // By the variables' section: binding categories are page names, never section names.
    for (const auto& B :
         SelectBindings([&](const TBinding& B) { return Name.empty() || B.Variable().Section() == Name; }))
        B->SetRequiresUpdate(true);
}

void TBaseLogic::CopyToDevState(TSectionName Section, TVariableCopyOptions CopyOptions) {
    FUIState->CopyToDevState(SectionText(Section), CopyOptions);
}

void TBaseLogic::CopySectionsFromDevState(const TSectionNames& Sections, TVariableCopyOptions CopyOptions) {
    // Unlike SetStandardSettings, this loop starts at snUnknown, so that value is copied too when
    // the set holds it.
    for (int S = snUnknown; S < snCount; ++S)
        if (Sections.Has(static_cast<TSectionName>(S))) CopyFromDevState(static_cast<TSectionName>(S), CopyOptions);
}

void TBaseLogic::CopySectionsToDevState(const TSectionNames& Sections, TVariableCopyOptions CopyOptions) {
    for (int S = snUnknown; S < snCount; ++S)
        if (Sections.Has(static_cast<TSectionName>(S))) CopyToDevState(static_cast<TSectionName>(S), CopyOptions);
}

void TBaseLogic::MarkUIStateVariablesClean() { FUIState->MarkAllVariablesClean(); }

void TBaseLogic::ForceRefreshUI() {
    // Inside TDeviceCommands::Exclusive the UI state copies every variable from the device state,
    // read-only and write-only ones included. Refresh-all is set only for that copy, and the scope
    // guard clears it even if the copy throws. Every binding is then refreshed and the UI state is
    // left unmodified.
    TDeviceCommands::Exclusive(FManager, [this] {
        FUIState->SetRefreshAllVariables(true);
        TScopeExit Reset([this] { FUIState->SetRefreshAllVariables(false); });
        FUIState->CopyFromDevState(TVariableCopyOptions{vcopyReadOnly, vcopyWriteOnly});
    });
    ForceBindingEvents(std::string());
    FUIState->SetModified(false);
}

}  // namespace kestro
