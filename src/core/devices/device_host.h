#pragma once

// What the device manager asks of the program around it, and what a page chooses it to poll:
// all a page or the application logic needs without the manager itself.

#include <functional>
#include <string>

#include "core/model/section_names.h"
#include "core/model/variable.h"

namespace kestro {

// Optional reads of the work loop; pages switch on what they show.
enum TTimerThreadOption {
    optRealVariables, optMapPetrol, optMapPetrol2000, optMapPetrol3000, optMapPetrol4000,
    optMapPetrol5000, optMapPetrol6000, optMapGas, optMapGas2000, optMapGas3000, optMapGas4000,
    optMapGas5000, optMapGas6000, optErrorsCodes, optGetChangesList, optOBDAdaptTableB1,
    optOBDAdaptTableB2, optMapAdaptCorrs, optAdapterState, optOBDRealVariables,
    optOBDExtdRealVariables, optOBDDebugState, optVexaRealVariables
};
using TThreadOptions = TSet<TTimerThreadOption, 32>;
// The live values every page shows beside its own: the readings column's.
inline TThreadOptions LiveReadingsOptions() { return {optRealVariables, optOBDRealVariables, optVexaRealVariables}; }

// What the device side reports to the program around it. Raised on any thread and taken on the
// GUI thread; one raised again before it was taken is taken once.
enum class TDeviceEvent {
    StateChanged,         // connecting, connected, lost, off line, bootloader, writing
    Connected,            // a device answered a new connection: everything is to be shown afresh
    HardwareLockChanged,  // the device was locked or unlocked
    StandardSettingsSet,  // standard settings took the place of the edited ones
    ValuesChanged,        // the active page has new values beyond the readings
    ValuesReloaded,       // every value was read again
    SettingsWritten,      // a batch of queued settings writes ended (LastSettingsWriteOk)
    SessionErrors,        // a command of this session failed
    ConnectionFailed,     // another connection failed (FailedConnections)
};
using TDeviceEvents = TSet<TDeviceEvent, 16>;

// The application logic as the manager sees it. Called on the device thread too, except
// where noted.
class ILogicHost {
public:
    virtual ~ILogicHost() = default;
    // Changes the port and connects (the manager's ChangePort, plus what the logic shows).
    virtual void InitPort(int PortNumber, bool AutoOpen) = 0;
    virtual void SetStandardSettings(const TSectionNames& Sections) = 0;
    // GUI thread, or a device module answering while its thread holds the manager's lock.
    virtual void ReconfigureModules(const std::string& ModuleName, bool ShortSelectDevice) = 0;
    virtual bool StandAloneAdapterMode() const = 0;
    virtual void ApplyStandAloneAdapterMode() = 0;
    // A bootloader answered where an application was looked for.
    virtual void BootloaderFound() = 0;
    // A device answered at the start of a connection (an application or a bootloader).
    virtual void DeviceAnswered() = 0;
    virtual bool ProductionVariant() const = 0;
    // Any thread: events are waiting to be taken (TManager::TakeEvents) on the GUI thread.
    virtual void DeviceEventsRaised() = 0;
};

// The answer to a question the device side asks; None: there was nothing to ask.
enum class TAnswer { None, Yes, No, Cancel, Busy };

// Message boxes and work handed to the GUI thread.
class IGuiServices {
public:
    virtual ~IGuiServices() = default;
    virtual bool IsMainThread() const = 0;
    virtual void InvokeLater(std::function<void()> Work) = 0;
    // The user's answer, or Busy when no question can be asked now (another one is open, or
    // this is not the GUI thread).
    virtual TAnswer QuestionYesNoCancel(const std::string& Text) = 0;
    virtual std::string Translate(const std::string& Text) = 0;
};

}  // namespace kestro
