#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/devices/base_module.h"
#include "core/devices/device_host.h"
#include "core/link/com_port.h"
#include "core/link/protocol.h"
#include "core/link/timer_thread.h"
#include "core/model/dev_state.h"

namespace kestro {

class EManagerError : public Exception {
public:
    using Exception::Exception;
};

// Owns the link to the devices: the port, the work-loop thread, the modules, the global
// device state, the queue of settings writes and the session error log.
class TManager : public ISessionCommandLog, public IDevStateHost {
public:
    using TClock = std::chrono::steady_clock;
    static constexpr auto PendingWriteDelay = std::chrono::milliseconds(500);
    static constexpr std::size_t MaxSessionErrors = 1000;

    TManager();
    ~TManager() override;
    TManager(const TManager&) = delete;
    TManager& operator=(const TManager&) = delete;

    TComMultiPort& ComPort() { return FComPort; }
    const TComMultiPort& ComPort() const { return FComPort; }
    TTimerThread& TimerThread() { return FTimerThread; }
    // Held around a whole work step, a port change and the user actions that must not
    // interleave with one (the order of the locks: core/common/lock_order.h).
    TRankedMutex& ManagerLock() override { return FManagerLock; }

    void SetLogic(ILogicHost* Value) { FLogic = Value; }
    ILogicHost* Logic() const { return FLogic; }
    void SetGuiServices(IGuiServices* Value) { FGui = Value; }
    // The application logic's global user-interface state.
    void SetUIState(TGlobalUIState* Value) { FUIState = Value; }
    TGlobalUIState* UIState() const { return FUIState; }
    // One recorder sample per work step; the recorder decides whether it is recording.
    void SetRecorderSample(std::function<void()> Value) { FRecorderSample = std::move(Value); }

    void AddModule(TBaseModule* Module);
    void RemoveModule(TBaseModule* Module);
    const std::vector<TBaseModule*>& Modules() const { return FModuleList; }
    TGlobalDevState& InternalDevState() { return FDevState; }

    // Assembles both global states from the modules' states (once, at start-up).
    void MergeVariables();
    void CopyExtraFromDevState() override;

    void InitCommunication();
    void ChangePort(int Num, bool AutoOpen);
    void TimerThreadWorkStep();
    void EnableModules(bool Enable);
    TSectionNames PrepareFileSections();
    void ReadInitParameters();
    void SetFactorySettings();
    void SetStandardSettings(const TSectionNames& Sections);
    void WriteAllParameters(TDataTransferOptions DataOptions);
    void AddRecorderVariables(TVariableRecList& RecList);
    bool IsVariableRecordable(TVariable& Variable);
    // The logic's ReconfigureModules, on the GUI thread.
    void ReconfigureModules(const std::string& ModuleName, bool ShortSelectDevice);
    // Any thread: reports E to the program (ILogicHost::DeviceEventsRaised).
    void RaiseEvent(TDeviceEvent E);
    // The events raised since the last take. While a connection is being made only StateChanged
    // is taken: the rest is about a connection not yet made, and waits for its end.
    TDeviceEvents TakeEvents();
    // Takes E alone; whether it was raised.
    bool TakeEvent(TDeviceEvent E);

    // Any thread. Writes of one module merge into one entry.
    void AddPendingSettingsWrite(TBaseModule& Module, const TSectionNames& Sections);
    bool PendingSettingsWrite() const;

    void ClearSessionErrors();
    void RegisterSessionCommandError(const std::string& Error) override;
    void RegisterSessionCommandRepeat() override;
    void RegisterSessionCommandCrcError() override;
    // Asks what to do about this session's errors: Yes update the device, No reconnect, Cancel
    // go off line; None when there are none, Busy (the errors kept) when no question could be asked.
    TAnswer DisplaySessionCommandErrors();
    int SessionCommandErrorsCount() const;
    std::vector<std::string> SessionCommandErrors() const;
    std::uint32_t SessionCommandRepeatCount() const { return FSessionCommandRepeatCount; }
    std::uint32_t SessionCommandCrcErrorCount() const { return FSessionCommandCrcErrorCount; }
    bool SessionCommunicationErrorsFound() const {
        return FSessionCommunicationErrorsFound && !FSessionCommunicationErrorsReported;
    }
    void SetSessionCommunicationErrorsFound(bool V) { FSessionCommunicationErrorsFound = V; }
    bool SessionCommunicationErrorsReported() const { return FSessionCommunicationErrorsReported; }
    void SetSessionCommunicationErrorsReported(bool V) { FSessionCommunicationErrorsReported = V; }

    bool DeviceCompatible() const { return FDeviceCompatible; }
    void SetDeviceCompatible(bool Value);
    // A root module's verdict on a reply. A reply that arrives in bootloader mode (to a request
    // sent before the switch) cannot make the device compatible: that would end the mode.
    void ReportDeviceCompatible(bool Value);
    bool BootloaderMode() const { return FBootloaderMode; }
    void SetBootloaderMode(bool Value);
    bool OffLineMode() const { return FOffLineMode; }
    void SetOffLineMode(bool Value);
    int DevicePortNumber() const { return FComPort.ComDevice(); }

    bool InitCommunicationInProgress() const { return FInitCommunicationInProgress; }
    std::uint32_t InitCommunicationErrorCount() const { return FInitCommunicationErrorCount; }
    // Going on line again starts the count of failed starts afresh.
    void ResetInitCommunicationErrorCount() { FInitCommunicationErrorCount = 0; }
    TThreadOptions ThreadOptions() const;
    void SetThreadOptions(TThreadOptions Value);
    // A page's reads: while it shows, the live readings and Own are polled; leaving it stops Own
    // and keeps the readings, which the readings column shows anyway.
    void SetPageThreadOptions(bool PageActive, TThreadOptions Own = {});
    std::string DefaultModuleName() const;
    void SetDefaultModuleName(const std::string& Value);

    bool TimerThreadSkipExecute() { return FTimerThreadSkipExecute.exchange(false); }
    // Whether every part of the last batch of queued writes arrived.
    bool LastSettingsWriteOk() const { return FLastSettingsWriteOk; }
    bool EmptyDevice() { return FEmptyDevice.exchange(false); }
    void SetTimerThreadSkipExecute(bool V) { FTimerThreadSkipExecute = V; }
    void SetEmptyDevice(bool V) { FEmptyDevice = V; }

    bool TimerThreadShortExit() const { return FTimerThreadShortExit; }
    void SetTimerThreadShortExit(bool V) { FTimerThreadShortExit = V; }
    bool TesterSkipExecute() const { return FTesterSkipExecute; }
    void SetTesterSkipExecute(bool V) { FTesterSkipExecute = V; }
    bool ResettingDeviceSettings() const { return FResettingDeviceSettings; }
    void SetResettingDeviceSettings(bool V) { FResettingDeviceSettings = V; }
    bool ReadingSettingsFromDevice() const { return FReadingSettingsFromDevice; }
    void SetReadingSettingsFromDevice(bool V) { FReadingSettingsFromDevice = V; }
    bool ReadingSettingsFromFile() const { return FReadingSettingsFromFile; }
    void SetReadingSettingsFromFile(bool V) { FReadingSettingsFromFile = V; }
    bool WritingSettingsToFile() const { return FWritingSettingsToFile; }
    void SetWritingSettingsToFile(bool V) { FWritingSettingsToFile = V; }
    bool WritingSettingsToDevice() const { return FWritingSettingsToDevice; }
    void SetWritingSettingsToDevice(bool V) { FWritingSettingsToDevice = V; }

private:
    // Runs Work now on the GUI thread, or hands it to the GUI thread from any other.
    void OnGuiThread(std::function<void()> Work);
    void ProcessPendingSettingsWrites();
    void ConnectOnCurrentPort();
    // The connection start; Switches is the count of mode switches when it was asked for, so
    // that a switch made since is not undone by the start's reset of the mode.
    void InitCommunication(std::uint64_t Switches);
    void ChangeDeviceCompatible(bool Value, bool Report);
    // Ends bootloader mode unless it was switched since Switches.
    void ResetBootloaderMode(std::uint64_t Switches);

    TComMultiPort FComPort;
    TTimerThread FTimerThread;
    std::vector<TBaseModule*> FModuleList;
    TGlobalDevState FDevState;
    TGlobalUIState* FUIState = nullptr;
    ILogicHost* FLogic = nullptr;
    IGuiServices* FGui = nullptr;
    std::function<void()> FRecorderSample;
    TRankedMutex FManagerLock{TLockRank::Manager};

    // The pending-write queue and its due time, under FPendingLock only.
    mutable std::mutex FPendingLock;
    std::deque<TPendingSettingsWrite> FPendingSettingsWriteList;
    bool FPendingDue = false;
    TClock::time_point FPendingSettingsWriteTime{};
    std::atomic<bool> FPendingProcessing{false};

    mutable std::mutex FOptionsLock;
    TThreadOptions FThreadOptions;
    std::string FDefaultModuleName;

    // The mode flags are read without a lock; they change together under FModeLock, a leaf.
    std::mutex FModeLock;
    std::atomic<bool> FBootloaderMode{false};
    std::atomic<bool> FOffLineMode{false};
    std::atomic<bool> FDeviceCompatible{false};
    std::atomic<std::uint64_t> FModeSwitches{0};
    std::atomic<bool> FResettingDeviceSettings{false}, FReadingSettingsFromDevice{false},
        FReadingSettingsFromFile{false}, FWritingSettingsToFile{false}, FWritingSettingsToDevice{false};
    // Raised and not yet taken, bit n for event n.
    std::atomic<std::uint32_t> FEvents{0};
    std::atomic<bool> FLastSettingsWriteOk{true};
    std::atomic<bool> FEmptyDevice{false};
    std::atomic<bool> FInitCommunicationInProgress{false};
    std::atomic<std::uint32_t> FInitCommunicationErrorCount{0};

    mutable std::mutex FSessionLock;
    std::vector<std::string> FSessionCommandErrors;
    std::atomic<std::uint32_t> FSessionCommandRepeatCount{0}, FSessionCommandCrcErrorCount{0};
    std::atomic<bool> FSessionCommunicationErrorsFound{false}, FSessionCommunicationErrorsReported{false};

    std::atomic<bool> FTimerThreadShortExit{false}, FTimerThreadSkipExecute{false}, FTesterSkipExecute{false};
};

}  // namespace kestro
