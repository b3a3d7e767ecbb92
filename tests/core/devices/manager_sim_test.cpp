// The manager's work loop end to end: real modules over a pseudo-terminal to the simulator.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/devices/fakes.h"
#include "core/devices/test_module.h"
#include "support/sim_process.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using test::TActivityLog;
using test::TFakeGui;
using test::TFakeLogic;
using test::TSimProcess;
using test::TTestModule;

// Polls every 10 ms until the limit passes and then checks once more, so a condition that turns
// true at the deadline still counts.
template <class F>
bool WaitUntil(F Condition, std::chrono::milliseconds Limit = 5000ms) {
    for (auto End = std::chrono::steady_clock::now() + Limit; std::chrono::steady_clock::now() < End;) {
        if (Condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return Condition();
}

class ManagerSimTest : public ::testing::Test {
protected:
    // The logic, GUI and UI state are attached before the modules are built. Child is made a child
    // of Root. MergeVariables runs only after both modules exist, since it lays out their
    // variables. The port then points at the simulator's pseudo-terminal.
    void SetUp() override {
        M.SetGuiServices(&Gui);
        M.SetLogic(&Logic);
        M.SetUIState(&UI);
        Root = std::make_unique<TTestModule>(M, UI, RootProtocol.get(), "Root", 0x01, &Log);
        Child = std::make_unique<TTestModule>(M, UI, ChildProtocol.get(), "Child", 0x05, &Log);
        Child->SetParent(Root.get());
        M.MergeVariables();
        M.ComPort().SetDevicePath(Sim.Path());
    }
    // Waits on the manager's timer thread before the fixture's members are destroyed.
    void TearDown() override { M.TimerThread().WaitFor(); }
    void Run() { M.TimerThread().SetEnabled(true); }
    // Connected means the root device answered compatibly and the child module did too.
    bool Connected() { return WaitUntil([this] { return M.DeviceCompatible() && Child->ModuleCompatible(); }); }
    TVariable& UIVar(const std::string& Name) { return *UI.VariableByName(Name); }

    // Members are built in order, so M exists before the protocols take its port.
    TSimProcess Sim{{"--persona", "testdev"}};
    TManager M;
    TGlobalUIState UI;
    TFakeGui Gui;
    TFakeLogic Logic{M};
    TActivityLog Log;
    std::unique_ptr<TDataProtocol> RootProtocol = CreateProtocol(piGasEcu, &M.ComPort(), &M);
    std::unique_ptr<TDataProtocol> ChildProtocol = CreateProtocol(piObdSum, &M.ComPort(), &M);
    std::unique_ptr<TTestModule> Root, Child;
};

// The device state holds each module's device variables in module order. The UI state adds each
// module's local variable after all of them.
TEST_F(ManagerSimTest, MergedLayout) {
    std::vector<std::string> Dev, Ui;
    for (int I = 0; I < M.InternalDevState().VariableCount(); ++I) Dev.push_back(M.InternalDevState().Variables(I)->Name());
    for (int I = 0; I < UI.VariableCount(); ++I) Ui.push_back(UI.Variables(I)->Name());
    const std::vector<std::string> Expected = {"RootFamily", "RootVersion", "RootSetting", "RootReading",
                                               "ChildFamily", "ChildVersion", "ChildSetting", "ChildReading"};
    EXPECT_EQ(Dev, Expected);
    auto WithLocals = Expected;
    WithLocals.push_back("RootLocal");
    WithLocals.push_back("ChildLocal");
    EXPECT_EQ(Ui, WithLocals);
}

TEST_F(ManagerSimTest, ConnectsThenStepsModulesInOrder) {
    Run();
    ASSERT_TRUE(Connected());
    ASSERT_TRUE(WaitUntil([this] { return Child->Steps >= 3; }));
    M.TimerThread().SetEnabled(false);
    // Steps come only after both inits. Each step runs Root and then Child.
    auto Events = Log.Take();
    // Connection: each module identifies, the child only once its parent is compatible.
    ASSERT_GE(Events.size(), 4u);
    EXPECT_EQ(Events[0], "Root init");
    EXPECT_EQ(Events[1], "Child init");
    // I + 1 < size skips a trailing root step whose child step had not been logged when the timer
    // was stopped.
    for (std::size_t I = 2; I + 1 < Events.size(); I += 2) {
        EXPECT_EQ(Events[I], "Root step");
        EXPECT_EQ(Events[I + 1], "Child step");
    }
    // The identification's answer and the init read reached the user-interface side.
    EXPECT_EQ(UIVar("RootFamily").IntValue(), 0x54);
    EXPECT_EQ(UIVar("RootSetting").IntValue(), 0x1234);
    EXPECT_EQ(UIVar("ChildFamily").IntValue(), 0x43);
    EXPECT_GT(UIVar("RootReading").IntValue(), 0);
    EXPECT_FALSE(UI.Modified()) << "device data is no user edit";
    EXPECT_EQ(M.InitCommunicationErrorCount(), 0u);
    // The modules were reconfigured within the connection, before the next module was asked:
    // on the device thread, holding the manager's lock.
    Gui.Pump();
    auto Calls = Logic.Snapshot();
    EXPECT_NE(std::find(Calls.begin(), Calls.end(), "reconfigure default short locked"), Calls.end());
    for (std::size_t I = 0; I < Calls.size(); ++I) {
        if (Calls[I].rfind("reconfigure", 0) == 0) {
            EXPECT_NE(Logic.CallThreads[I], std::this_thread::get_id()) << Calls[I];
            EXPECT_TRUE(Calls[I].ends_with(" locked")) << Calls[I];
        }
    }
}

TEST_F(ManagerSimTest, SilentDeviceIsRetriedAndReconnects) {
    Run();
    ASSERT_TRUE(Connected());
    // The silenced device must be noticed, drop the child as well, and be retried at least twice.
    // Reconnecting resets the init error count to 0.
    ASSERT_EQ(Sim.Control("testdev off"), "ok");
    ASSERT_TRUE(WaitUntil([this] { return !M.DeviceCompatible(); }));
    EXPECT_FALSE(Child->ModuleCompatible());
    ASSERT_TRUE(WaitUntil([this] { return M.InitCommunicationErrorCount() >= 2; }, 10000ms));
    ASSERT_EQ(Sim.Control("testdev on"), "ok");
    ASSERT_TRUE(Connected());
    EXPECT_EQ(M.InitCommunicationErrorCount(), 0u);
}

TEST_F(ManagerSimTest, LostSubDeviceIsIdentifiedAgain) {
    Run();
    ASSERT_TRUE(Connected());
    ASSERT_EQ(Sim.Control("testdev nosub"), "ok");
    // The child's identify is only sent on re-identification: make its step fail once.
    Child->SetModuleCompatible(false);
    ASSERT_TRUE(WaitUntil([this] {
        auto E = Log.Take();
        return std::find(E.begin(), E.end(), "Child init") != E.end();
    }));
    EXPECT_TRUE(M.DeviceCompatible()) << "a lost sub-device does not disconnect the root";
    ASSERT_EQ(Sim.Control("testdev sub"), "ok");
    ASSERT_TRUE(Connected());
}

TEST_F(ManagerSimTest, OffLineAndBootloaderModesStopModuleWork) {
    std::atomic<int> Steps{0};
    M.TimerThread().SetOnWorkStepPerformed([&Steps](TTimerThread&) { ++Steps; });
    Run();
    ASSERT_TRUE(Connected());
    for (int Mode = 0; Mode < 2; ++Mode) {
        SCOPED_TRACE(Mode ? "bootloader" : "off line");
        if (Mode == 0)
            M.SetOffLineMode(true);
        else
            M.SetBootloaderMode(true);
        EXPECT_FALSE(M.DeviceCompatible());
        { TManagerLockGuard StepInProgressEnds(M.ManagerLock()); }
        const int Before = Sim.Count();
        Log.Take();
        const int From = Steps;
        // Five timer steps with no simulator traffic and no module log show that module work
        // stopped.
        ASSERT_TRUE(WaitUntil([&] { return Steps >= From + 5; }));
        EXPECT_EQ(Sim.Count(), Before);
        EXPECT_TRUE(Log.Take().empty());
        EXPECT_EQ(M.BootloaderMode(), Mode == 1) << "the mode holds";
        // Both modes are cleared before the reconnection is awaited, whichever was set.
        M.SetOffLineMode(false);
        M.SetBootloaderMode(false);
        ASSERT_TRUE(Connected());
    }
}

// The simulator keeps one reply back while the test switches to bootloader mode: the reply,
// valid and to a request sent before the switch, must not undo it.
class ManagerModeSwitchTest : public ManagerSimTest {
protected:
    void SetUp() override {
        ManagerSimTest::SetUp();
        // A read timeout of 10000 ms keeps the port waiting for the held reply rather than giving
        // up.
        M.ComPort().Timeouts().SetReadConstant(10000);  // the held reply is never given up
    }
    // Runs Work on a thread, switches the mode while the request Work sends is held, then lets
    // the reply go.
    template <class F>
    void SwitchWhileAReplyIsHeld(F Work) {
        ASSERT_EQ(Sim.Control("hold"), "ok");
        const int Before = Sim.Count();
        std::thread Device(Work);
        const bool Held = WaitUntil([&] { return Sim.Count() == Before + 1; });
        M.SetBootloaderMode(true);
        EXPECT_EQ(Sim.Control("go"), "ok");
        // The thread is joined before ASSERT_TRUE(Held), because a failed assertion returns at
        // once, and a std::thread still joinable at destruction terminates the program.
        Device.join();
        ASSERT_TRUE(Held);
    }
};

TEST_F(ManagerModeSwitchTest, HoldsAgainstAReplyToAWorkStep) {
    // The port is opened on the test thread with the timer thread off, so only this test drives
    // the device.
    M.ChangePort(M.DevicePortNumber(), true);
    ASSERT_TRUE(M.DeviceCompatible());
    const int Steps = Root->Steps;
    SwitchWhileAReplyIsHeld([this] { M.TimerThreadWorkStep(); });
    ASSERT_EQ(Root->Steps, Steps + 1) << "the readings request was the held one";
    EXPECT_TRUE(M.BootloaderMode());
    EXPECT_FALSE(M.DeviceCompatible());
    const int Before = Sim.Count();
    M.TimerThreadWorkStep();
    // In bootloader mode a work step sends nothing, neither module requests nor a new connection
    // attempt.
    EXPECT_EQ(Sim.Count(), Before) << "no module work, no reconnection";
}

TEST_F(ManagerModeSwitchTest, HoldsAgainstAConnectionStartInProgress) {
    // Here the held reply belongs to the connection start. A bootloader reply must still not count
    // as a failed connection.
    SwitchWhileAReplyIsHeld([this] { M.ChangePort(M.DevicePortNumber(), true); });
    EXPECT_TRUE(M.BootloaderMode());
    EXPECT_FALSE(M.DeviceCompatible());
    EXPECT_EQ(M.InitCommunicationErrorCount(), 0u) << "a bootloader answered: no failed connection";
}

TEST_F(ManagerSimTest, QueuedSettingsWriteReachesTheDevice) {
    Run();
    ASSERT_TRUE(Connected());
    auto& Setting = UIVar("RootSetting");
    {
        // User edits are made inside the atomic section, as the GUI makes them.
        TAtomicSectionGuard G;
        Setting.SetIntValue(0x4321);
        Setting.SetDirty(true);
    }
    EXPECT_TRUE(UI.Modified());
    // The queued write for Root's basic settings is sent by the device thread. The simulator then
    // reports the setting it received. When done, the flag is cleared, the device state updated
    // and SettingsWritten raised.
    M.AddPendingSettingsWrite(*Root, {snAppBasic});
    ASSERT_TRUE(WaitUntil([this] { return Sim.Control("testdev get") == "setting 4321"; }));
    ASSERT_TRUE(WaitUntil([this] { return !M.PendingSettingsWrite(); }));
    EXPECT_FALSE(Setting.Dirty());
    EXPECT_EQ(M.InternalDevState().VariableByName("RootSetting")->IntValue(), 0x4321);
    EXPECT_TRUE(M.TakeEvent(TDeviceEvent::SettingsWritten));
}

TEST_F(ManagerSimTest, EditMadeDuringTheWriteIsKept) {
    Run();
    ASSERT_TRUE(Connected());
    auto& Setting = UIVar("RootSetting");
    // DuringWrite runs on the device thread while the write is in progress. The edit is made from
    // another thread taking the atomic section, as a GUI edit would, and the hook waits for it.
    Root->DuringWrite = [&] {
        // The user types again while the device thread is sending.
        std::thread Gui([&] {
            TAtomicSectionGuard G;
            Setting.SetIntValue(0x0BAD);
            Setting.SetDirty(true);
        });
        Gui.join();
    };
    {
        TAtomicSectionGuard G;
        Setting.SetIntValue(0x1111);
        Setting.SetDirty(true);
    }
    // The modified flag is cleared, so the later check shows the edit made during the write set it
    // again.
    UI.SetModified(false);
    M.AddPendingSettingsWrite(*Root, {snAppBasic});
    ASSERT_TRUE(WaitUntil([this] { return Sim.Control("testdev get") == "setting 1111"; }));
    ASSERT_TRUE(WaitUntil([this] { return !M.PendingSettingsWrite(); }));
    // The device got the value queued before the write. The later edit stays in the UI, still
    // dirty and modified.
    TAtomicSectionGuard G;
    EXPECT_EQ(Setting.IntValue(), 0x0BAD);
    EXPECT_TRUE(Setting.Dirty());
    EXPECT_TRUE(UI.Modified());
}

TEST_F(ManagerSimTest, SessionErrorsAreCountedAndReported) {
    Run();
    ASSERT_TRUE(Connected());
    // The timer is stopped so the test's own work step is the one that meets the scripted replies.
    M.TimerThread().SetEnabled(false);
    // Next readings poll: a bad checksum, then an error frame on its repeat.
    const int Before = Sim.Count();
    // The next two replies are scripted: a bad checksum, then an error frame for the repeated
    // request. One step therefore makes two requests, with one CRC error and one repeat.
    ASSERT_TRUE(Sim.Next("badsum reply 00 01"));
    ASSERT_TRUE(Sim.Next("error 12 34"));
    M.TimerThreadWorkStep();
    EXPECT_EQ(Sim.Count(), Before + 2) << Sim.Last();
    EXPECT_EQ(M.SessionCommandCrcErrorCount(), 1u);
    EXPECT_EQ(M.SessionCommandRepeatCount(), 1u);
    EXPECT_TRUE(M.SessionCommunicationErrorsFound());
    Gui.Answer = TAnswer::No;
    // Showing the session errors asks one question, whose text includes the error frame's bytes,
    // and returns the fake GUI's answer.
    EXPECT_EQ(M.DisplaySessionCommandErrors(), TAnswer::No);
    ASSERT_EQ(Gui.Questions.size(), 1u);
    EXPECT_NE(Gui.Questions[0].find("ErrorFrame: [D3, 06, EE, 12, 34]"), std::string::npos) << Gui.Questions[0];
}

TEST(ManagerPortTest, UnpluggedPortIsRetriedWithAPause) {
    TManager M;
    // No device exists at this path, so every connection attempt fails without a simulator.
    M.ComPort().SetDevicePath("/dev/kestro-unplugged");
    auto Start = std::chrono::steady_clock::now();
    M.TimerThreadWorkStep();
    M.TimerThreadWorkStep();
    auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count();
    EXPECT_EQ(M.InitCommunicationErrorCount(), 2u);
    EXPECT_FALSE(M.DeviceCompatible());
    EXPECT_FALSE(M.ComPort().IsOpen());
    // Two failed attempts take at least 1000 ms in all, so a failure is followed by a pause rather
    // than an immediate retry.
    EXPECT_GE(Ms, 1000) << "each failed attempt is followed by a pause";
}

}  // namespace
}  // namespace kestro
