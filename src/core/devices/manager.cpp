/*
 * Runs the device modules over one serial port. A timer thread's work step connects while no
 * device or bootloader answers, and otherwise runs each compatible module's step, then the due
 * settings writes. Separate locks keep apart the module list and connection (manager lock), queued
 * writes (pending lock), session errors (session lock), compatibility and bootloader flags (mode
 * lock), and poll options and default name (options lock). Events accumulate as bits in an atomic
 * word; the logic host is told once per newly set bit, and the GUI collects them with TakeEvents.
 * InitCommunication resets the session state and asks every enabled module in list order.
 */
#include "core/devices/manager.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "core/common/format.h"
#include "core/common/scope_exit.h"

namespace kestro {

// The port is set to 9600 baud, 8 data bits, no parity and one stop bit; the work step runs at an
// interval of 10.
TManager::TManager() : FTimerThread("TimerThread", std::string("Manager")) {
    FComPort.SetBaudRate(comBR9600);
    FComPort.SetByteSize(8);
    FComPort.SetParity(comNoParity);
    FComPort.SetStopBits(comOneStopBit);
    FComPort.SetForceConfigure(true);
    FComPort.SetThreadSafe(true);
    FComPort.SetLockingStrategy(lsReadDataWithControl);
    FTimerThread.SetInterval(10);
    FTimerThread.SetDelayType(dtNormalSleep);
    FTimerThread.SetOnWorkStep([this](TTimerThread&) { TimerThreadWorkStep(); });
    // The timer counts the failure and goes on; the text is kept for the log.
    FTimerThread.SetOnError([](const std::string& Message) { std::fprintf(stderr, "work step: %s\n", Message.c_str()); });
    // Polling starts with the live readings options every page shows.
    FThreadOptions = LiveReadingsOptions();
}

TManager::~TManager() {
    // The work loop uses everything below; it must end first.
    FTimerThread.WaitFor();
    // The port is closed only after the loop has stopped, so no work step is left using it.
    FComPort.Close();
}

void TManager::AddModule(TBaseModule* Module) {
    TManagerLockGuard Lock(FManagerLock);
    // A module already in the list is not added twice.
    if (std::find(FModuleList.begin(), FModuleList.end(), Module) == FModuleList.end()) FModuleList.push_back(Module);
}

void TManager::RemoveModule(TBaseModule* Module) {
    TManagerLockGuard Lock(FManagerLock);
    FModuleList.erase(std::remove(FModuleList.begin(), FModuleList.end(), Module), FModuleList.end());
    // Children of the removed module lose their parent, so later parent checks treat them as
    // top-level.
    for (auto* M : FModuleList)
        if (M->Parent() == Module) M->SetParent(nullptr);
    std::lock_guard Pending(FPendingLock);
    // Its queued writes are dropped too, so ProcessPendingSettingsWrites never calls a removed
    // module.
    std::erase_if(FPendingSettingsWriteList, [Module](const TPendingSettingsWrite& W) { return W.Module == Module; });
}

void TManager::MergeVariables() {
    if (!FUIState) throw EManagerError("The user-interface state is not set");
    TManagerLockGuard Lock(FManagerLock);
    // Every module finishes the first merge pass before any of them starts the second.
    for (auto* M : FModuleList) M->InternalUIState()->Merge(true);
    for (auto* M : FModuleList) M->InternalUIState()->Merge(false);
    FUIState->CreateLocalVariables();
    FUIState->SetHost(this);
    FUIState->SyncEvents(FDevState);
    FUIState->PrepareTranslatableStrings();
}

void TManager::CopyExtraFromDevState() {
    for (auto* M : FModuleList) {
        TAtomicSectionGuard Guard;
        if (auto* S = M->InternalUIState()) S->CopyExtraFromDevState();
    }
}

void TManager::OnGuiThread(std::function<void()> Work) {
    // The work runs inline when there are no GUI services or when this is already the GUI thread.
    if (!FGui || FGui->IsMainThread())
        Work();
    else
        FGui->InvokeLater(std::move(Work));
}

namespace {
// An event's enum value is its bit index: SessionErrors, the eighth value (index 7), maps to 0x80.
constexpr std::uint32_t Bit(TDeviceEvent E) { return 1u << static_cast<unsigned>(E); }
constexpr TDeviceEvent AllEvents[] = {
    TDeviceEvent::StateChanged,        TDeviceEvent::Connected,     TDeviceEvent::HardwareLockChanged,
    TDeviceEvent::StandardSettingsSet, TDeviceEvent::ValuesChanged, TDeviceEvent::ValuesReloaded,
    TDeviceEvent::SettingsWritten,     TDeviceEvent::SessionErrors, TDeviceEvent::ConnectionFailed};
}  // namespace

void TManager::RaiseEvent(TDeviceEvent E) {
    // One wake-up per event newly raised; a take clears them all, so none is left unannounced.
    if ((FEvents.fetch_or(Bit(E)) & Bit(E)) == 0 && FLogic) FLogic->DeviceEventsRaised();
}

TDeviceEvents TManager::TakeEvents() {
    // While a connection is being made, only StateChanged is handed out; for example, with
    // Connected and StateChanged both pending, just StateChanged is taken. The final StateChanged
    // raised by the connection's exit step then wakes the GUI for the rest.
    const std::uint32_t Mask = FInitCommunicationInProgress ? Bit(TDeviceEvent::StateChanged) : ~0u;
    const std::uint32_t Taken = FEvents.fetch_and(~Mask) & Mask;
    TDeviceEvents Events;
    for (TDeviceEvent E : AllEvents)
        if (Taken & Bit(E)) Events.Include(E);
    return Events;
}

// Unlike TakeEvents, this clears the one event even while a connection is in progress.
bool TManager::TakeEvent(TDeviceEvent E) { return (FEvents.fetch_and(~Bit(E)) & Bit(E)) != 0; }

void TManager::ReconfigureModules(const std::string& ModuleName, bool ShortSelectDevice) {
    if (!FLogic) return;
    // A module that answers during a connection decides which modules the rest of that
    // connection talks to: the change is made before the next module is asked.
    if (FManagerLock.HeldByThisThread()) {
        FLogic->ReconfigureModules(ModuleName, ShortSelectDevice);
        return;
    }
    // Any other thread hands the change to the GUI thread.
    OnGuiThread([this, ModuleName, ShortSelectDevice] { FLogic->ReconfigureModules(ModuleName, ShortSelectDevice); });
}

void TManager::InitCommunication() { InitCommunication(FModeSwitches); }

void TManager::InitCommunication(std::uint64_t Switches) {
    // This waits at most five times 200 ms, or one second, for a running connection or settings
    // write to end, then goes on regardless.
    for (int I = 0; I < 5 && (FInitCommunicationInProgress || FWritingSettingsToDevice); ++I)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    TManagerLockGuard Lock(FManagerLock);
    // Under the lock only one thread gets here; a nested call from a module returns.
    if (FInitCommunicationInProgress.exchange(true)) return;
    bool Answered = false;
    // Runs on every exit from here, exceptions included: it clears the refresh flag and the
    // in-progress flag, then raises StateChanged, and Connected if a device answered.
    TScopeExit Done([this, &Answered] {
        if (FUIState) FUIState->SetRefreshAllVariables(false);
        FInitCommunicationInProgress = false;
        RaiseEvent(TDeviceEvent::StateChanged);
        if (Answered) RaiseEvent(TDeviceEvent::Connected);
    });
    // Raised while the in-progress flag is set, so TakeEvents still passes this one through.
    RaiseEvent(TDeviceEvent::StateChanged);

    {
        std::lock_guard Pending(FPendingLock);
        FPendingSettingsWriteList.clear();
        FPendingDue = false;
    }
    // A stale end-of-batch bit would block every new batch, because ProcessPendingSettingsWrites
    // returns while it is set.
    FEvents &= ~Bit(TDeviceEvent::SettingsWritten);
    if (FUIState) {
        TAtomicSectionGuard Guard;
        FUIState->MarkAllVariablesClean();
    }
    FEmptyDevice = false;
    ClearSessionErrors();

    if (FUIState) FUIState->SetRefreshAllVariables(true);
    if (FLogic) FLogic->SetStandardSettings({});
    if (FUIState) FUIState->CopyToDevState({vcopyReadOnly, vcopyWriteOnly});

    // Bootloader mode is cleared only if no mode switch happened since Switches was read.
    ResetBootloaderMode(Switches);
    EnableModules(true);
    // Enabling every module switched the Gas ECU's on again: for the adapter alone it would be
    // asked first at every connection, and wait out its time-out.
    if (FLogic && FLogic->StandAloneAdapterMode()) FLogic->ApplyStandAloneAdapterMode();

    for (auto* M : FModuleList) {
        // Every module starts the connection as incompatible and absent; its own InitCommunication
        // sets it again.
        M->SetModuleCompatible(false);
        M->SetPresentInSession(false);
        if (!M->Enabled()) continue;
        if (!M->Parent() || M->Parent()->ModuleCompatible()) M->InitCommunication();
        // Once a bootloader answers, the remaining modules are not asked.
        if (FBootloaderMode) {
            if (FLogic) FLogic->BootloaderFound();
            break;
        }
    }

    if (FDeviceCompatible || FBootloaderMode) {
        FInitCommunicationErrorCount = 0;
        Answered = true;
        if (FLogic) FLogic->DeviceAnswered();
        // The modified flag is cleared on the GUI thread.
        if (FUIState) OnGuiThread([this] { FUIState->SetModified(false); });
        if (FDeviceCompatible) {
            std::string Name = DefaultModuleName();
            // The manager lock is held here, so the reconfiguration runs at once; an empty name
            // becomes "default".
            ReconfigureModules(Name.empty() ? "default" : Name, true);
        }
        if (!FLogic || !FLogic->StandAloneAdapterMode()) SetDefaultModuleName("");
    } else if (!FLogic || !FLogic->ProductionVariant()) {
        ++FInitCommunicationErrorCount;
        RaiseEvent(TDeviceEvent::ConnectionFailed);
    }
}

void TManager::ChangePort(int Num, bool AutoOpen) {
    // Before waiting for the lock: a mode switch made while this waits must hold.
    const std::uint64_t Switches = FModeSwitches;
    TManagerLockGuard Lock(FManagerLock);
    // The port is reopened if it was already open, even when AutoOpen is false.
    const bool Open = AutoOpen || FComPort.IsOpen();
    try {
        FComPort.SetComDevice(Num);
        if (Open) {
            FComPort.Open();
            InitCommunication(Switches);
        }
    } catch (const std::exception&) {
        ++FInitCommunicationErrorCount;
        FDeviceCompatible = false;
        ResetBootloaderMode(Switches);
        RaiseEvent(TDeviceEvent::ConnectionFailed);
    }
}

void TManager::ConnectOnCurrentPort() {
    // Going through the logic lets it show the port change as well.
    if (FLogic)
        FLogic->InitPort(DevicePortNumber(), true);
    else
        ChangePort(DevicePortNumber(), true);
}

void TManager::TimerThreadWorkStep() {
    bool Retrying = false;
    {
        TManagerLockGuard Lock(FManagerLock);
        if (FOffLineMode) return;
        if (!FDeviceCompatible && !FBootloaderMode) {
            ConnectOnCurrentPort();
            // The pause below is taken only while the failure counter is nonzero.
            Retrying = FInitCommunicationErrorCount > 0;
        }
        if (!FBootloaderMode && FDeviceCompatible) {
            for (auto* M : FModuleList) {
                // A module can switch to bootloader mode mid-loop; the modules after it are then
                // skipped.
                if (FBootloaderMode) continue;
                if (TimerThreadSkipExecute()) break;
                const bool ParentOk = !M->Parent() || M->Parent()->ModuleCompatible();
                // A module that was present in this session but lost compatibility is asked again,
                // provided its parent still answers.
                if (!M->ModuleCompatible() && M->PresentInSession() && ParentOk) M->InitCommunication();
                if (M->ModuleCompatible()) M->TimerThreadWorkStep();
            }
            // The recorder takes its sample after the modules' step, unless the thread is shutting
            // down.
            if (!FTimerThread.Finishing() && FRecorderSample) FRecorderSample();
            // Let a waiting thread in between the module work and the writes.
            Lock.unlock();
            std::this_thread::yield();
            Lock.lock();
            // The writes run with the lock taken again.
            ProcessPendingSettingsWrites();
        }
    }
    // Pause after a failed connection without holding the lock, so the GUI is not blocked.
    if (Retrying) std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void TManager::EnableModules(bool Enable) {
    TManagerLockGuard Lock(FManagerLock);
    for (auto* M : FModuleList) M->SetEnabled(Enable);
}

TSectionNames TManager::PrepareFileSections() {
    TManagerLockGuard Lock(FManagerLock);
    TSectionNames Sections;
    // Only compatible modules add their sections.
    for (auto* M : FModuleList)
        if (M->ModuleCompatible()) M->PrepareFileSections(Sections);
    return Sections;
}

void TManager::ReadInitParameters() {
    TManagerLockGuard Lock(FManagerLock);
    for (auto* M : FModuleList) M->ReadInitParameters();
}

void TManager::SetFactorySettings() {
    TManagerLockGuard Lock(FManagerLock);
    for (auto* M : FModuleList) M->SetFactorySettings();
}

void TManager::SetStandardSettings(const TSectionNames& Sections) {
    TManagerLockGuard Lock(FManagerLock);
    for (auto* M : FModuleList) M->SetStandardSettings(Sections);
}

void TManager::WriteAllParameters(TDataTransferOptions DataOptions) {
    TManagerLockGuard Lock(FManagerLock);
    for (auto* M : FModuleList) M->WriteAllParameters(DataOptions);
}

void TManager::AddRecorderVariables(TVariableRecList& RecList) {
    TManagerLockGuard Lock(FManagerLock);
    for (auto* M : FModuleList) {
        // The category is reset before each module, so none inherits the one the previous module
        // set.
        RecList.SetCategory("");
        M->AddRecorderVariables(RecList);
    }
    RecList.SetCategory("");
}

bool TManager::IsVariableRecordable(TVariable& Variable) {
    TManagerLockGuard Lock(FManagerLock);
    bool All = true;
    for (auto* M : FModuleList) {
        bool Available = true;
        M->IsVariableRecordable(Variable, Available);
        All = All && Available;
    }
    // One module reporting the variable as unavailable makes the result false; an empty module
    // list gives true.
    return All;
}

void TManager::AddPendingSettingsWrite(TBaseModule& Module, const TSectionNames& Sections) {
    std::lock_guard Lock(FPendingLock);
    auto It = std::find_if(FPendingSettingsWriteList.begin(), FPendingSettingsWriteList.end(),
                           [&](const TPendingSettingsWrite& W) { return W.Module == &Module; });
    if (It != FPendingSettingsWriteList.end())
        It->Sections |= Sections;
    else
        FPendingSettingsWriteList.push_back({&Module, Sections});
    // Every change postpones the write, so a burst of edits is written once.
    FPendingDue = true;
    FPendingSettingsWriteTime = TClock::now() + PendingWriteDelay;
}

bool TManager::PendingSettingsWrite() const {
    std::lock_guard Lock(FPendingLock);
    // True while writes are queued, while a batch is being taken, or while one is being written.
    return !FPendingSettingsWriteList.empty() || FPendingProcessing || FWritingSettingsToDevice;
}

void TManager::ProcessPendingSettingsWrites() {
    std::deque<TPendingSettingsWrite> Batch;
    {
        std::lock_guard Lock(FPendingLock);
        // The program takes the end of one batch before the next starts.
        if (!FPendingDue || TClock::now() < FPendingSettingsWriteTime || (FEvents & Bit(TDeviceEvent::SettingsWritten)))
            return;
        // The swap leaves the list empty, so edits made during the write form the next batch.
        Batch.swap(FPendingSettingsWriteList);
        FPendingDue = false;
        FPendingProcessing = true;
    }
    FWritingSettingsToDevice = true;
    RaiseEvent(TDeviceEvent::StateChanged);
    bool Ok = true;
    // On exit the flags are cleared and the result is stored. Writes that arrived meanwhile are
    // rescheduled one delay later, and SettingsWritten is raised.
    TScopeExit Done([this, &Ok] {
        {
            std::lock_guard Lock(FPendingLock);
            FWritingSettingsToDevice = false;
            FPendingProcessing = false;
            FLastSettingsWriteOk = Ok;
            if (!FPendingSettingsWriteList.empty()) {
                FPendingDue = true;
                FPendingSettingsWriteTime = TClock::now() + PendingWriteDelay;
            }
        }
        RaiseEvent(TDeviceEvent::SettingsWritten);
        RaiseEvent(TDeviceEvent::StateChanged);
    });
    for (const auto& W : Batch) {
        try {
            // A failed command is in the session's log already.
            Ok = W.Module->WriteSections(W.Sections) && Ok;
        } catch (const std::exception& E) {
            Ok = false;
            // One failing module must not drop the writes of the others.
            RegisterSessionCommandError(std::string("WriteSettings: ") + E.what());
        }
    }
}

void TManager::ClearSessionErrors() {
    std::lock_guard Lock(FSessionLock);
    FSessionCommandErrors.clear();
    FSessionCommandRepeatCount = 0;
    FSessionCommandCrcErrorCount = 0;
    FSessionCommunicationErrorsFound = false;
}

void TManager::RegisterSessionCommandError(const std::string& Error) {
    {
        std::lock_guard Lock(FSessionLock);
        // Beyond MaxSessionErrors the texts are dropped, but the flag and the event are still set.
        if (FSessionCommandErrors.size() < MaxSessionErrors) FSessionCommandErrors.push_back(Error);
    }
    FSessionCommunicationErrorsFound = true;
    RaiseEvent(TDeviceEvent::SessionErrors);
}

void TManager::RegisterSessionCommandRepeat() { ++FSessionCommandRepeatCount; }

void TManager::RegisterSessionCommandCrcError() { ++FSessionCommandCrcErrorCount; }

int TManager::SessionCommandErrorsCount() const {
    std::lock_guard Lock(FSessionLock);
    return static_cast<int>(FSessionCommandErrors.size());
}

std::vector<std::string> TManager::SessionCommandErrors() const {
    std::lock_guard Lock(FSessionLock);
    return FSessionCommandErrors;
}

TAnswer TManager::DisplaySessionCommandErrors() {
    std::vector<std::string> Saved;
    {
        std::lock_guard Lock(FSessionLock);
        if (FSessionCommandErrors.empty()) return TAnswer::None;
        // The list is emptied under the lock, so errors arriving during the dialog collect
        // separately.
        Saved.swap(FSessionCommandErrors);
    }
    std::string Joined;
    for (std::size_t I = 0; I < Saved.size() && I < 5; ++I) Joined += (I ? "\r\n" : "") + Saved[I];
    // With eight errors, five are shown, followed by "(3 more...)".
    if (Saved.size() > 5) Joined = Format("%s\r\n(%d more...)", {Joined, Saved.size() - 5});
    auto T = [this](const char* Text) { return FGui ? FGui->Translate(Text) : std::string(Text); };
    std::string Text = Format("%s: \r\n\r\n%s\r\n\r\n\r\n%s\r\n\r\n%s\r\n%s\r\n%s\r\n\r\n%s",
                              {T("Communication error(s)"), Joined,
                               T("This device responds incorrectly. Do you want to update the device?"),
                               T("YES - show update window"), T("NO - try to reconnect with device"),
                               T("CANCEL - switch to OFF-LINE mode"),
                               T("If the problem persists, please contact software distributor.")});
    // Without GUI services the answer is Busy, so the errors are kept.
    const TAnswer Answer = FGui ? FGui->QuestionYesNoCancel(Text) : TAnswer::Busy;
    if (Answer == TAnswer::Busy) {
        // Not shown: keep the errors for the next attempt, ahead of any that came meanwhile.
        std::lock_guard Lock(FSessionLock);
        Saved.insert(Saved.end(), FSessionCommandErrors.begin(), FSessionCommandErrors.end());
        if (Saved.size() > MaxSessionErrors) Saved.resize(MaxSessionErrors);
        FSessionCommandErrors.swap(Saved);
    }
    return Answer;
}

void TManager::SetDeviceCompatible(bool Value) { ChangeDeviceCompatible(Value, false); }

void TManager::ReportDeviceCompatible(bool Value) { ChangeDeviceCompatible(Value, true); }

void TManager::ChangeDeviceCompatible(bool Value, bool Report) {
    bool Changed;
    {
        std::lock_guard Mode(FModeLock);
        // A report of compatibility is ignored while bootloader mode is on.
        if (Value && Report && FBootloaderMode) return;
        // Becoming compatible while in bootloader mode also counts as a change, since it leaves
        // that mode.
        Changed = FDeviceCompatible != Value || (Value && FBootloaderMode);
        FDeviceCompatible = Value;
        if (Value) FBootloaderMode = false;
    }
    // On loss, only top-level modules whose compatibility may change are cleared internally.
    if (!Value)
        for (auto* M : FModuleList)
            if (!M->Parent() && M->ChangeCompatiblityAllowed()) M->SetInternalModuleCompatible(false);
    if (Changed) RaiseEvent(TDeviceEvent::StateChanged);
}

void TManager::SetBootloaderMode(bool Value) {
    if (Value && FOffLineMode) throw EManagerError("Setting BootloaderMode while OffLineMode is enabled");
    {
        std::lock_guard Mode(FModeLock);
        FBootloaderMode = Value;
        // The counter makes a ResetBootloaderMode based on an older count leave this setting in
        // place.
        ++FModeSwitches;
    }
    if (Value) SetDeviceCompatible(false);
    RaiseEvent(TDeviceEvent::StateChanged);
}

void TManager::ResetBootloaderMode(std::uint64_t Switches) {
    std::lock_guard Mode(FModeLock);
    if (FModeSwitches == Switches) FBootloaderMode = false;
}

void TManager::SetOffLineMode(bool Value) {
    FOffLineMode = Value;
    if (Value) {
        SetDeviceCompatible(false);
        std::lock_guard Mode(FModeLock);
        FBootloaderMode = false;
        // Going off line also counts as a mode switch, so a pending connection cannot clear the
        // bootloader flag afterwards.
        ++FModeSwitches;
    }
    RaiseEvent(TDeviceEvent::StateChanged);
}

TThreadOptions TManager::ThreadOptions() const {
    std::lock_guard Lock(FOptionsLock);
    return FThreadOptions;
}

void TManager::SetThreadOptions(TThreadOptions Value) {
    std::lock_guard Lock(FOptionsLock);
    FThreadOptions = Value;
}

void TManager::SetPageThreadOptions(bool PageActive, TThreadOptions Own) {
    std::lock_guard Lock(FOptionsLock);
    // An active page adds its own options plus optRealVariables; an inactive one removes its own,
    // including any live option it listed.
    FThreadOptions = PageActive ? FThreadOptions | Own | optRealVariables : FThreadOptions.Without(Own);
}

std::string TManager::DefaultModuleName() const {
    std::lock_guard Lock(FOptionsLock);
    return FDefaultModuleName;
}

void TManager::SetDefaultModuleName(const std::string& Value) {
    std::lock_guard Lock(FOptionsLock);
    FDefaultModuleName = Value;
}

}  // namespace kestro
