/*
 * Test double for a device module that talks to the simulator's "testdev" persona through the
 * shared protocol. A module owns one device-state and one UI-state object, both prefixed with its
 * name, and links them in its constructor. Each hook (init, timer step, write) sends one command,
 * stores the answer bytes in the device state under an atomic-section guard, then copies the
 * affected section into the global UI state. Tests steer it through the public Steps, VetoName and
 * DuringWrite members, and can share one TActivityLog between modules to see the order of calls.
 */
#pragma once

// A small device module for tests, speaking to the simulator's "testdev" persona:
// 01 identify (05 for a sub-device), 02 read the setting word, 03 write it, 04 readings.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/devices/manager.h"
#include "core/model/dev_state.h"
#include "core/model/variable_desc.h"

namespace kestro::test {

class TDevStateTest : public TBaseDevState {
public:
    // Builds the four device variables with names derived from Prefix, so several modules can live
    // in one global state without name clashes.
    TDevStateTest(TGlobalDevState& Parent, const std::string& Prefix) : TBaseDevState(Parent), FPrefix(Prefix) {
        // Names must be filled before Table is built, because each descriptor refers to these
        // strings.
        Names = {Prefix + "Family", Prefix + "Version", Prefix + "Setting", Prefix + "Reading"};
        const TVariableDesc Table[] = {
            {.Section = snAppInfo, .Name = Names[0], .Kind = vkByte},
            {.Section = snAppInfo, .Name = Names[1], .Kind = vkByte},
            {.Section = snAppBasic, .Name = Names[2], .Kind = vkWord, .Param = true, .Default = 7},
            {.Section = snAppReadings, .Name = Names[3], .Kind = vkWord},
        };
        // The accessors below index by position in Table, so reordering the rows changes which
        // variable each one returns.
        CreateVariables(*this, Table);
    }
    TVariable& Family() { return *Variables(0); }
    TVariable& Setting() { return *Variables(2); }
    TVariable& Reading() { return *Variables(3); }
    // Public so tests can look variables up by their full prefixed names.
    std::vector<std::string> Names;

protected:
    std::string FPrefix;
};

class TUIStateTest : public TModuleUIState<TDevStateTest> {
public:
    // Adds a single local byte variable that exists only on the UI side, letting tests check that
    // local variables are left out of device copies.
    TUIStateTest(TGlobalUIState& Parent, const std::string& Prefix) : TModuleUIState<TDevStateTest>(Parent, Prefix) {
        LocalName = Prefix + "Local";
        const TVariableDesc Locals[] = {{.Section = snLocal, .Name = LocalName, .Kind = vkByte, .Local = true}};
        CreateVariables(*this, Locals);
    }
    std::string LocalName;
};

// What the modules did, in order, across modules.
struct TActivityLog {
    // Add and Take both hold this lock, so modules running on different threads can log into one
    // shared instance.
    std::mutex Lock;
    std::vector<std::string> Events;
    void Add(const std::string& E) {
        std::lock_guard G(Lock);
        Events.push_back(E);
    }
    // Returns every event recorded so far and empties the log in one locked step, so each call
    // sees only what happened since the previous one.
    std::vector<std::string> Take() {
        std::lock_guard G(Lock);
        return std::exchange(Events, {});
    }
};

class TTestModule : public TBaseModule {
public:
    // IdentCommand chooses the persona: 0x01 for a main device, anything else (0x05 for a
    // sub-device) skips the settings and readings commands. Log may be null, in which case nothing
    // is recorded.
    TTestModule(TManager& Manager, TGlobalUIState& UI, TDataProtocol* Protocol, std::string Name, std::uint8_t IdentCommand,
                TActivityLog* Log = nullptr)
        : TBaseModule(Manager, Protocol), FName(std::move(Name)), FIdent(IdentCommand), FLog(Log) {
        FDevState = std::make_unique<TDevStateTest>(Manager.InternalDevState(), FName);
        FUIState = std::make_unique<TUIStateTest>(UI, FName);
        // Links the UI state to this module's device state; the CopyFromDevState and
        // CopyToDevState calls below rely on that link.
        FUIState->SetDevState(FDevState.get());
    }

    std::string GetModuleName() const override { return FName; }
    TBaseDevState* InternalUIState() override { return FUIState.get(); }
    TUIStateTest& UI() { return *FUIState; }
    TDevStateTest& Dev() { return *FDevState; }

    // Logs first, so a test sees "init" even when the bootloader or a failed exchange ends the
    // call early.
    void InitCommunication() override {
        Note("init");
        // In bootloader mode no identify is sent; the module is only marked incompatible.
        if (FManager.BootloaderMode()) {
            SetInternalModuleCompatible(false);
            return;
        }
        TAnswerArray A;
        if (!Exchange(FIdent, {}, A)) return;
        {
            TAtomicSectionGuard G;
            // Byte 3 of the identify answer holds the family; the guard keeps other threads from
            // seeing a half-written value.
            FDevState->Family().SetRawData({A[3]}, true);
        }
        UIGlobal().CopyFromDevState(SectionText(snAppInfo), {vcopyReadOnly});
        SetPresentInSession(true);
        NotifyModulePresent();
        // Settings are read only when the module stayed compatible after identification.
        if (ModuleCompatible()) ReadInitParameters();
    }

    void ReadInitParameters() override {
        // Only the main persona has a setting word; sub-devices keep the default of 7.
        if (FIdent != 0x01) return;
        TAnswerArray A;
        if (!Exchange(0x02, {}, A)) return;
        {
            TAtomicSectionGuard G;
            // The two answer bytes are stored high byte first, matching the order WriteSections
            // sends them in.
            FDevState->Setting().SetRawData({A[3], A[4]}, true);
        }
        UIGlobal().CopyFromDevState(SectionText(snAppBasic), {vcopyWriteOnly});
    }

    void TimerThreadWorkStep() override {
        // The log entry and the Steps count come before any check, so they count every timer call,
        // including those that send nothing.
        Note("step");
        ++Steps;
        // Readings are polled only by a main device and only when the manager's thread options
        // include optRealVariables.
        if (FIdent != 0x01 || !FManager.ThreadOptions().Has(optRealVariables)) return;
        TAnswerArray A;
        if (!Exchange(0x04, {}, A)) return;
        {
            TAtomicSectionGuard G;
            FDevState->Reading().SetRawData({A[3], A[4]}, true);
        }
        UIGlobal().CopyFromDevState(SectionText(snAppReadings), {vcopyReadOnly});
    }

    // The write of a settings page: the user's values go to the device and come back.
    bool WriteSections(const TSectionNames&) override {
        Note("write");
        // The user's value moves from the UI into the device state first; IntValue then reads it
        // back from there. For example 0x1234 is sent as bytes 12 34, and the default 7 as 00 07.
        UIGlobal().CopyToDevState(SectionText(snAppBasic), {vcopyWriteOnly});
        std::uint16_t V = static_cast<std::uint16_t>(FDevState->Setting().IntValue());
        // Runs after the UI values have been taken but before the frame is sent, so a test can
        // change the UI or the device mid-write.
        if (DuringWrite) DuringWrite();
        TAnswerArray A;
        // On a failed exchange the UI is not refreshed and false is returned.
        if (!Exchange(0x03, {static_cast<std::uint8_t>(V >> 8), static_cast<std::uint8_t>(V)}, A)) return false;
        UIGlobal().CopyFromDevState(SectionText(snAppBasic), {vcopyWriteOnly});
        return true;
    }

    void WriteAllParameters(TDataTransferOptions) override { WriteSections({snAppBasic}); }
    void PrepareFileSections(TSectionNames& Sections) override { Sections.Include(snAppBasic); }
    void AddRecorderVariables(TVariableRecList& RecList) override {
        // Registers the UI-side reading with a range of 0 to 65535, the full span of its word.
        RecList.Add(&FUIState->Reading(), 0, 65535, 0xFF, true, true, false);
    }
    void IsVariableRecordable(TVariable& Variable, bool& Available) override {
        // Only a name match clears Available; any other variable keeps whatever value the caller
        // passed in.
        if (Variable.Name() == VetoName) Available = false;
    }

    std::atomic<int> Steps{0};
    std::string VetoName;
    std::function<void()> DuringWrite;

private:
    // The UI state's parent is taken to be the global UI state passed to the constructor.
    TGlobalUIState& UIGlobal() { return *static_cast<TGlobalUIState*>(FUIState->Parent()); }
    void Note(const std::string& What) {
        if (FLog) FLog->Add(FName + " " + What);
    }
    // Builds a frame for Command with Data as payload, sends it and waits for the answer. Success
    // is left to SkipBecauseOfError, which weighs both the transport result and whether the answer
    // was an error frame.
    bool Exchange(std::uint8_t Command, const TBytes& Data, TAnswerArray& Answer) {
        auto& P = static_cast<TKestroProtocol&>(*Protocol());
        auto Frame = P.MakeCommand(Command, Data);
        bool IsErrorFrame = false;
        int Written = 0;
        bool Ok = P.SendAndReceive(Frame, static_cast<int>(Frame.size()), IsErrorFrame, Answer, Written);
        return !SkipBecauseOfError(Ok, IsErrorFrame);
    }

    std::string FName;
    std::uint8_t FIdent;
    TActivityLog* FLog;
    std::unique_ptr<TDevStateTest> FDevState;
    std::unique_ptr<TUIStateTest> FUIState;
};

}  // namespace kestro::test
