/*
 * Tests the device manager together with its modules, using a stub module whose flags and hooks
 * each test sets directly. The tests cover how compatibility passes down parent chains, the
 * off-line and bootloader modes, the timer work step and how it survives failures, and raising and
 * taking events. They also cover session command errors shown through a fake GUI, and settings
 * writes that are held back and merged, then run on the timer thread. A module is attached to its
 * manager just by being constructed with it: the work step reaches a stub without any other call.
 * Tests flip flags on the manager or a module and read back the verdicts.
 */
#include "core/devices/manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/devices/fakes.h"
#include "support/wait.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using test::TFakeGui;
using test::TFakeLogic;
using test::HoldsFor;
using test::WaitFor;

// A module without a device: only its flags matter.
class TStubModule : public TBaseModule {
public:
    using TBaseModule::TBaseModule;
    std::string GetModuleName() const override { return "Stub"; }
    TBaseDevState* InternalUIState() override { return nullptr; }
    // The During hook runs before the throw, so a test can act from inside a connection attempt,
    // or make the attempt fail, or both.
    void InitCommunication() override {
        if (During) During();
        if (Throw) throw Exception("init failed");
    }
    void ReadInitParameters() override {}
    // Counting comes before the throw, so a test can see the loop kept going even when every step
    // fails.
    void TimerThreadWorkStep() override {
        ++Steps;
        if (Throw) throw Exception("step failed");
    }
    void WriteAllParameters(TDataTransferOptions) override {}
    // Adds this module's own Section, so a test chooses which section each stub contributes.
    void PrepareFileSections(TSectionNames& S) override { S.Include(Section); }
    void AddRecorderVariables(TVariableRecList&) override {}
    // Available is ANDed, so this module can only withdraw a variable and never restore one that
    // another module refused. Only the name held in Veto is refused.
    void IsVariableRecordable(TVariable& V, bool& Available) override { Available = Available && V.Name() != Veto; }
    // Atomic because the timer thread steps the module while the test thread reads these fields.
    std::atomic<int> Steps{0};
    std::atomic<bool> Throw{false};
    TSectionName Section = snAppBasic;
    std::string Veto;
    // Called at the start of InitCommunication when set.
    std::function<void()> During;
};

TEST(ModuleCompatibilityTest, ThreeLevelChain) {
    // Device, root flag, root enabled, middle flag, leaf flag -> root, middle, leaf.
    struct TCase {
        // The first five fields are inputs and the E fields are the expected verdicts for the
        // root, middle and leaf modules.
        bool Device, Root, RootEnabled, Middle, Leaf;
        bool ERoot, EMiddle, ELeaf;
    } Cases[] = {
        {true, true, true, true, true, true, true, true},
        {false, true, true, true, true, false, false, false},
        {true, false, true, true, true, false, false, false},
        {true, true, false, true, true, false, false, false},
        {true, true, true, false, true, true, false, false},
        {true, true, true, true, false, true, true, false},
    };
    // A level is compatible only when the device is compatible, its own flag is set and every
    // ancestor is compatible; the root also needs to be enabled. For example, the fifth row clears
    // only the middle flag: the root is true, but the middle and the leaf are false even though
    // the leaf's flag is set.
    for (const auto& C : Cases) {
        // A fresh manager for each row, so no flag carries over from the row before.
        TManager M;
        TStubModule Root(M, nullptr), Middle(M, nullptr), Leaf(M, nullptr);
        Middle.SetParent(&Root);
        Leaf.SetParent(&Middle);
        Root.SetInternalModuleCompatible(C.Root);
        Root.SetEnabled(C.RootEnabled);
        Middle.SetInternalModuleCompatible(C.Middle);
        Leaf.SetInternalModuleCompatible(C.Leaf);
        M.SetDeviceCompatible(C.Device);
        if (!C.Device) Root.SetInternalModuleCompatible(C.Root);  // clearing device compatibility clears roots
        EXPECT_EQ(Root.ModuleCompatible(), C.ERoot);
        EXPECT_EQ(Middle.ModuleCompatible(), C.EMiddle);
        EXPECT_EQ(Leaf.ModuleCompatible(), C.ELeaf);
    }
}

// The root's verdict sets the manager's DeviceCompatible. A child reported incompatible still
// keeps its own internal flag.
TEST(ModuleCompatibilityTest, RootVerdictDrivesTheManagerExceptOffLine) {
    TManager M;
    TStubModule Root(M, nullptr), Child(M, nullptr);
    Child.SetParent(&Root);
    Root.SetModuleCompatible(true);
    EXPECT_TRUE(M.DeviceCompatible());
    Child.SetModuleCompatible(true);
    Root.SetModuleCompatible(false);
    EXPECT_FALSE(M.DeviceCompatible());
    EXPECT_FALSE(Child.ModuleCompatible()) << "the child follows its parent";
    EXPECT_TRUE(Child.InternalModuleCompatible());

    // Once off-line, a compatible root no longer makes the device compatible.
    M.SetOffLineMode(true);
    Root.SetModuleCompatible(true);
    EXPECT_FALSE(M.DeviceCompatible()) << "off line no answer connects";
}

// A protocol can serve only one module: a second module's constructor throws with this exact
// message, while giving the protocol again to its own module is accepted.
TEST(ModuleCompatibilityTest, ProtocolServesOneModuleOnly) {
    TManager M;
    auto P = CreateProtocol(piGasEcu, &M.ComPort(), &M);
    TStubModule A(M, P.get());
    try {
        TStubModule B(M, P.get());
        FAIL() << "a second module took the protocol";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "Unable to use a protocol with initialized SetDeviceCompatible (protocol used in another module)");
    }
    A.SetProtocol(P.get());  // the same module again is fine
    // The protocol's SetDeviceCompatible handler feeds the internal flag of the module that owns
    // it.
    P->SetDeviceCompatible().Handler(true);
    EXPECT_TRUE(A.InternalModuleCompatible());
}

// Of the three pairs tried, only (true, false) is not skipped; a true second argument counts as a
// refusal.
TEST(ModuleCompatibilityTest, SkipBecauseOfError) {
    TManager M;
    TStubModule A(M, nullptr);
    EXPECT_FALSE(A.SkipBecauseOfError(true, false));
    EXPECT_TRUE(A.SkipBecauseOfError(true, true)) << "an error frame is a refusal";
    EXPECT_TRUE(A.SkipBecauseOfError(false, false));
}

// Assign copies the records and sets a change flag, which Changed reads and clears. Assigning the
// same content again leaves the flag clear. A differing colour (0xFE against 0xFF) sets it, and
// assigning nullptr empties the list and also counts as a change.
TEST(VariableRecListTest, AssignTracksChanges) {
    TByteVariable* V = TByteVariable::Create(nullptr, "A");
    std::unique_ptr<TVariable> Own(V);
    TVariableRecList A, B;
    A.SetCategory("Gas");
    A.Add(V, 0, 10, 0xFF, true, true, false);
    B.Assign(&A);
    EXPECT_TRUE(B.Changed());
    EXPECT_FALSE(B.Changed()) << "read-and-clear";
    EXPECT_EQ(B[0].Category, "Gas");
    B.Assign(&A);
    EXPECT_FALSE(B.Changed());
    TVariableRecList C;
    C.SetCategory("Gas");
    C.Add(V, 0, 10, 0xFE, true, true, false);
    B.Assign(&C);
    EXPECT_TRUE(B.Changed());
    EXPECT_EQ(B[0].Color, 0xFEu);
    EXPECT_TRUE(B.Contains("A"));
    B.Assign(nullptr);
    EXPECT_TRUE(B.Changed());
    EXPECT_EQ(B.Count(), 0);
}

// The manager combines recordability across all modules, so B's veto alone makes Rpm unrecordable.
// File sections are the union from compatible modules only, here A's then B's.
TEST(ManagerTest, RecordableAndFileSectionsCombineModules) {
    TManager M;
    TStubModule A(M, nullptr), B(M, nullptr);
    B.Veto = "Rpm";
    std::unique_ptr<TVariable> Rpm(TWordVariable::Create(nullptr, "Rpm"));
    std::unique_ptr<TVariable> Tgas(TWordVariable::Create(nullptr, "Tgas"));
    EXPECT_FALSE(M.IsVariableRecordable(*Rpm));
    EXPECT_TRUE(M.IsVariableRecordable(*Tgas));

    B.Section = snAppModel;
    EXPECT_TRUE(M.PrepareFileSections().Empty()) << "only compatible modules add sections";
    A.SetModuleCompatible(true);
    B.SetModuleCompatible(true);
    EXPECT_EQ(M.PrepareFileSections(), (TSectionNames{snAppBasic, snAppModel}));
}

// Bootloader mode asked for while off-line throws EManagerError, and neither mode changes.
TEST(ManagerModesTest, BootloaderWhileOffLineIsRefusedBeforeAnythingChanges) {
    TManager M;
    M.SetOffLineMode(true);
    try {
        M.SetBootloaderMode(true);
        FAIL();
    } catch (const EManagerError& E) {
        EXPECT_STREQ(E.what(), "Setting BootloaderMode while OffLineMode is enabled");
    }
    EXPECT_FALSE(M.BootloaderMode());
    EXPECT_TRUE(M.OffLineMode());

    // Entering bootloader mode clears device compatibility, a compatible device ends bootloader
    // mode, and going off-line ends both.
    M.SetOffLineMode(false);
    M.SetDeviceCompatible(true);
    M.SetBootloaderMode(true);
    EXPECT_FALSE(M.DeviceCompatible());
    M.SetDeviceCompatible(true);
    EXPECT_FALSE(M.BootloaderMode()) << "a compatible device ends bootloader mode";
    M.SetBootloaderMode(true);
    M.SetOffLineMode(true);
    EXPECT_FALSE(M.BootloaderMode());
    EXPECT_FALSE(M.DeviceCompatible());
}

// One work step steps a compatible module once; once off-line, a step leaves the module alone.
TEST(ManagerModesTest, OffLineStopsAllModuleWork) {
    TManager M;
    TStubModule A(M, nullptr);
    A.SetModuleCompatible(true);
    M.TimerThreadWorkStep();
    EXPECT_EQ(A.Steps, 1);
    M.SetOffLineMode(true);
    M.TimerThreadWorkStep();
    EXPECT_EQ(A.Steps, 1);
}

// Every step throws, yet the thread keeps looping, counts its errors and releases the manager lock
// each time.
TEST(ManagerFailureTest, AThrowingStepNeitherEndsTheThreadNorKeepsTheLock) {
    TManager M;
    TStubModule A(M, nullptr);
    A.SetModuleCompatible(true);
    A.Throw = true;
    M.TimerThread().SetEnabled(true);
    EXPECT_TRUE(WaitFor([&] { return A.Steps >= 3; })) << "the loop went on";
    EXPECT_GE(M.TimerThread().ErrorCount(), 1u);
    // defer_lock makes the guard only try to lock. try_lock is polled because the thread may be
    // holding the lock in the middle of a step.
    TManagerLockGuard Lock(M.ManagerLock(), std::defer_lock);
    ASSERT_TRUE(WaitFor([&] { return Lock.try_lock(); }));
    Lock.unlock();
    M.TimerThread().WaitFor();
}

// The module's exception passes out of InitCommunication, yet the in-progress flag is cleared,
// both after a failed attempt and after a successful one.
TEST(ManagerFailureTest, AThrowingConnectionStartClearsItsFlag) {
    TManager M;
    TStubModule A(M, nullptr);
    A.Throw = true;
    EXPECT_THROW(M.InitCommunication(), Exception);
    EXPECT_FALSE(M.InitCommunicationInProgress());
    A.Throw = false;
    M.InitCommunication();
    EXPECT_FALSE(M.InitCommunicationInProgress());
}

// EmptyDevice is read and clear. Errors found reads false while the errors are marked as reported,
// and the default thread options are these three.
TEST(ManagerFlagsTest, ReadAndClear) {
    TManager M;
    M.SetEmptyDevice(true);
    EXPECT_TRUE(M.EmptyDevice());
    EXPECT_FALSE(M.EmptyDevice());
    M.RegisterSessionCommandError("x");
    EXPECT_TRUE(M.SessionCommunicationErrorsFound());
    M.SetSessionCommunicationErrorsReported(true);
    EXPECT_FALSE(M.SessionCommunicationErrorsFound()) << "suppressed while reported";
    EXPECT_TRUE(M.ThreadOptions() == (TThreadOptions{optRealVariables, optOBDRealVariables, optVexaRealVariables}));
}

// Logic is woken, counted as an "events" call, only when an event was not already pending. Traced:
// ValuesChanged wakes (1), the repeat does not, SessionErrors wakes (2). TakeEvents returns the
// set and clears it, so the next ValuesChanged wakes again (3).
TEST(ManagerEventsTest, ARaisedEventWakesOnceAndIsTakenOnce) {
    TManager M;
    TFakeLogic Logic(M);
    M.SetLogic(&Logic);
    auto Wakes = [&] { return std::count(Logic.Calls.begin(), Logic.Calls.end(), "events"); };
    M.RaiseEvent(TDeviceEvent::ValuesChanged);
    M.RaiseEvent(TDeviceEvent::ValuesChanged);
    M.RaiseEvent(TDeviceEvent::SessionErrors);
    EXPECT_EQ(Wakes(), 2) << "one wake-up per event newly raised";
    EXPECT_TRUE(M.TakeEvents() == (TDeviceEvents{TDeviceEvent::ValuesChanged, TDeviceEvent::SessionErrors}));
    EXPECT_TRUE(M.TakeEvents() == TDeviceEvents{});
    M.RaiseEvent(TDeviceEvent::ValuesChanged);
    EXPECT_EQ(Wakes(), 3) << "raised again after the take";
    M.SetLogic(nullptr);
}

// While a connection is in progress, TakeEvents gives only StateChanged. ValuesReloaded raised
// inside stays pending and comes out afterwards with Connected, because the hook made the device
// compatible.
TEST(ManagerEventsTest, WhileConnectingOnlyTheStateIsTaken) {
    TManager M;
    TFakeLogic Logic(M);
    M.SetLogic(&Logic);
    TStubModule A(M, nullptr);
    TDeviceEvents During;
    A.During = [&] {
        M.RaiseEvent(TDeviceEvent::ValuesReloaded);
        During = M.TakeEvents();
        M.SetDeviceCompatible(true);
    };
    M.InitCommunication();
    EXPECT_TRUE(During == TDeviceEvents{TDeviceEvent::StateChanged});
    // After the connection: what waited, and that a device answered.
    EXPECT_TRUE(M.TakeEvents() == (TDeviceEvents{TDeviceEvent::StateChanged, TDeviceEvent::Connected,
                                                  TDeviceEvent::ValuesReloaded}));
    // Logic is destroyed before M, as it was declared after it, so the manager's pointer to it is
    // cleared first.
    M.SetLogic(nullptr);
}

// The stub never makes the device compatible, so the attempt is reported as ConnectionFailed and
// counted once.
TEST(ManagerEventsTest, FailedConnectionsAreReported) {
    TManager M;
    TStubModule A(M, nullptr);
    M.InitCommunication();
    EXPECT_TRUE(M.TakeEvents().Has(TDeviceEvent::ConnectionFailed));
    EXPECT_EQ(M.InitCommunicationErrorCount(), 1u);
}

// Gives the manager a fake GUI that records each question and returns a preset answer; Add
// registers errors named E1 to EN.
class SessionErrorsTest : public ::testing::Test {
protected:
    void SetUp() override { M.SetGuiServices(&Gui); }
    void Add(int N) {
        for (int I = 1; I <= N; ++I) M.RegisterSessionCommandError("E" + std::to_string(I));
    }
    TManager M;
    TFakeGui Gui;
};

// With no errors registered, the result is None and no question is asked.
TEST_F(SessionErrorsTest, NoneAsksNothing) {
    EXPECT_EQ(M.DisplaySessionCommandErrors(), TAnswer::None);
    EXPECT_TRUE(Gui.Questions.empty());
}

// The question is a header, the errors joined by CRLF up to five of them, a "(N more...)" line for
// the rest, then a fixed tail. With seven errors, E1 to E5 are listed plus "(2 more...)". The
// answer clears the list, so each row starts again from E1.
TEST_F(SessionErrorsTest, QuestionTextWithFiveAndSeven) {
    const std::string Tail =
        "\r\n\r\n\r\nThis device responds incorrectly. Do you want to update the device?\r\n\r\n"
        "YES - show update window\r\nNO - try to reconnect with device\r\nCANCEL - switch to OFF-LINE mode\r\n\r\n"
        "If the problem persists, please contact software distributor.";
    struct TCase {
        int Errors;
        std::string Joined;
    } Cases[] = {{5, "E1\r\nE2\r\nE3\r\nE4\r\nE5"}, {7, "E1\r\nE2\r\nE3\r\nE4\r\nE5\r\n(2 more...)"}};
    for (const auto& C : Cases) {
        Gui.Questions.clear();
        Add(C.Errors);
        Gui.Answer = TAnswer::Yes;
        EXPECT_EQ(M.DisplaySessionCommandErrors(), TAnswer::Yes);
        ASSERT_EQ(Gui.Questions.size(), 1u);
        EXPECT_EQ(Gui.Questions[0], "Communication error(s): \r\n\r\n" + C.Joined + Tail);
        EXPECT_EQ(M.SessionCommandErrorsCount(), 0);
    }
}

// A Busy answer keeps the errors in order for a later try, while Cancel clears them.
TEST_F(SessionErrorsTest, BusyAnswerKeepsTheErrors) {
    Add(3);
    Gui.Answer = TAnswer::Busy;
    EXPECT_EQ(M.DisplaySessionCommandErrors(), TAnswer::Busy);
    EXPECT_EQ(M.SessionCommandErrors(), (std::vector<std::string>{"E1", "E2", "E3"}));
    Gui.Answer = TAnswer::Cancel;
    EXPECT_EQ(M.DisplaySessionCommandErrors(), TAnswer::Cancel);
    EXPECT_EQ(M.SessionCommandErrorsCount(), 0);
}

// Registering beyond MaxSessionErrors leaves the count at that bound.
TEST_F(SessionErrorsTest, ListIsBounded) {
    Add(static_cast<int>(TManager::MaxSessionErrors) + 50);
    EXPECT_EQ(M.SessionCommandErrorsCount(), static_cast<int>(TManager::MaxSessionErrors));
}

// A page whose writes are recorded with their times.
class TRecordingTarget : public TStubModule {
public:
    // Every target appends its name to one shared Order under one shared lock, so tests can read
    // the order of writes across targets. It also keeps the time and sections of each write, and
    // runs During while the lock is held.
    TRecordingTarget(TManager& M, std::string Name, std::vector<std::string>& Order, std::mutex& Lock)
        : TStubModule(M, nullptr), FName(std::move(Name)), FOrder(Order), FLock(Lock) {}
    bool WriteSections(const TSectionNames& S) override {
        std::lock_guard G(FLock);
        FOrder.push_back(FName);
        Times.push_back(std::chrono::steady_clock::now());
        Written.push_back(S);
        if (During) During();
        return true;
    }
    std::vector<std::chrono::steady_clock::time_point> Times;
    std::vector<TSectionNames> Written;
    std::function<void()> During;

private:
    std::string FName;
    std::vector<std::string>& FOrder;
    std::mutex& FLock;
};

// Runs the work loop on its thread with a connected (module-less) device; the test plays the
// main timer, which consumes the finished flag.
class PendingWritesTest : public ::testing::Test {
protected:
    // A compatible root makes the device connected, and then the work loop starts on its thread.
    void SetUp() override {
        Root.SetModuleCompatible(true);
        M.TimerThread().SetEnabled(true);
    }
    void TearDown() override { M.TimerThread().WaitFor(); }
    // Taken under the lock because the timer thread appends to Order.
    std::size_t Writes() {
        std::lock_guard G(Lock);
        return Order.size();
    }
    bool WaitForWrites(std::size_t N) {
        return WaitFor([&] { return Writes() >= N; });
    }
    // Longer than any write could be held back: a write that is to come shows within it.
    static constexpr auto NoWriteWindow = TManager::PendingWriteDelay + 300ms;
    static long long Ms(std::chrono::steady_clock::duration D) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(D).count();
    }
    TManager M;
    TStubModule Root{M, nullptr};
    std::mutex Lock;
    std::vector<std::string> Order;
    // Declared after Lock and Order, which they hold by reference, so those exist before them and
    // outlive them.
    TRecordingTarget A{M, "A", Order, Lock}, B{M, "B", Order, Lock};
};

// Two changes 200 ms apart give one write with both sections merged. It comes at least 500 ms
// after the second change, so each change restarts the hold. Finishing raises SettingsWritten and
// ends the pending state.
TEST_F(PendingWritesTest, ChangesCloseTogetherMakeOneWriteAfterTheLast) {
    M.AddPendingSettingsWrite(A, {snAppBasic});
    EXPECT_TRUE(M.PendingSettingsWrite());
    std::this_thread::sleep_for(200ms);  // the second change comes while the first is held back
    auto Second = std::chrono::steady_clock::now();
    M.AddPendingSettingsWrite(A, {snAppPanel});
    ASSERT_TRUE(WaitForWrites(1));
    EXPECT_TRUE(HoldsFor([&] { return Writes() == 1; }, NoWriteWindow));
    std::lock_guard G(Lock);
    EXPECT_EQ(Order, std::vector<std::string>{"A"});
    EXPECT_EQ(A.Written[0], (TSectionNames{snAppBasic, snAppPanel})) << "the two edits' sections, merged";
    EXPECT_GE(Ms(A.Times[0] - Second), 500);
    EXPECT_TRUE(M.TakeEvent(TDeviceEvent::SettingsWritten));
    EXPECT_FALSE(M.PendingSettingsWrite());
}

// B, A, B gives two writes, with B first: the repeated B merges into its entry already queued.
TEST_F(PendingWritesTest, TwoTargetsInTheOrderTheyCame) {
    M.AddPendingSettingsWrite(B, {snAppBasic});
    M.AddPendingSettingsWrite(A, {snAppBasic});
    M.AddPendingSettingsWrite(B, {snAppBasic});
    ASSERT_TRUE(WaitForWrites(2));
    std::lock_guard G(Lock);
    EXPECT_EQ(Order, (std::vector<std::string>{"B", "A"}));
}

// A change made during a write is queued but not written until the test takes SettingsWritten. It
// is then written at least 500 ms after the first write.
TEST_F(PendingWritesTest, ChangeDuringABatchIsWrittenAfterIt) {
    A.During = [this] {
        if (A.Times.size() == 1) M.AddPendingSettingsWrite(A, {snAppBasic});
    };
    M.AddPendingSettingsWrite(A, {snAppBasic});
    ASSERT_TRUE(WaitForWrites(1));
    // The second batch waits until the program has taken the end of the first.
    EXPECT_TRUE(HoldsFor([&] { return Writes() == 1; }, NoWriteWindow));
    EXPECT_TRUE(M.PendingSettingsWrite());
    EXPECT_TRUE(M.TakeEvent(TDeviceEvent::SettingsWritten));
    ASSERT_TRUE(WaitForWrites(2));
    std::lock_guard G(Lock);
    EXPECT_GE(Ms(A.Times[1] - A.Times[0]), 500);
}

// The loop is stopped so that the test drives the steps itself. SetTimerThreadSkipExecute skips
// the module step once, but a write that has fallen due still runs in that step.
TEST_F(PendingWritesTest, SkipExecuteSkipsModulesButNotWrites) {
    M.TimerThread().SetEnabled(false);
    Root.Steps = 0;
    M.SetTimerThreadSkipExecute(true);
    M.AddPendingSettingsWrite(A, {snAppBasic});
    std::this_thread::sleep_for(TManager::PendingWriteDelay + 50ms);  // the write falls due
    M.TimerThreadWorkStep();
    EXPECT_EQ(Root.Steps, 0);
    EXPECT_TRUE(WaitForWrites(1));
    M.TimerThreadWorkStep();
    EXPECT_EQ(Root.Steps, 1) << "only the next step is skipped";
}

// A's exception is recorded as the session error "WriteSettings: " followed by its message, and B
// is still written, after which nothing is pending.
TEST_F(PendingWritesTest, AFailingTargetDoesNotDropTheOthers) {
    A.During = [] { throw Exception("write failed"); };
    M.AddPendingSettingsWrite(A, {snAppBasic});
    M.AddPendingSettingsWrite(B, {snAppBasic});
    ASSERT_TRUE(WaitForWrites(2));
    EXPECT_TRUE(WaitFor([&] { return !M.PendingSettingsWrite(); }));
    EXPECT_EQ(M.SessionCommandErrors(), std::vector<std::string>{"WriteSettings: write failed"});
}

// A target destroyed while its write is queued is dropped, and A's write still runs.
TEST_F(PendingWritesTest, AModuleGoneBeforeItsTurnIsNotWritten) {
    auto Gone = std::make_unique<TRecordingTarget>(M, "Gone", Order, Lock);
    M.AddPendingSettingsWrite(*Gone, {snAppBasic});
    M.AddPendingSettingsWrite(A, {snAppBasic});
    Gone.reset();
    ASSERT_TRUE(WaitForWrites(1));
    EXPECT_TRUE(WaitFor([&] { return !M.PendingSettingsWrite(); }));
    std::lock_guard G(Lock);
    EXPECT_EQ(Order, std::vector<std::string>{"A"});
}

}  // namespace
}  // namespace kestro
