/*
 * Tests the background timer worker by giving it step handlers that record timings, count events
 * or block on a gate, then checking what the worker did. TEventCount and TGate each pair a mutex
 * with a condition variable, so the test thread can wait for the worker's steps or hold one open.
 * HoldsFor watches over NoStepWindow for a step that must not come. The cases cover pacing in both
 * delay types, switching off from outside and inside a step, waking with PerformStep, finishing,
 * destruction, thread naming and throwing handlers. Locals that handlers capture are declared
 * before the timer, so they outlive its destructor.
 */
#include "core/link/timer_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/case_name.h"
#include "support/wait.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using test::CaseName;
using test::HoldsFor;
using test::WaitFor;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// How long a test watches for a step that must not come: many intervals of a 1 ms timer, and
// more than one step of those tests whose steps take time.
constexpr auto NoStepWindow = 50ms;

// Counts events from the worker and lets the test wait for them, with a time-out that only a
// broken timer reaches.
class TEventCount {
public:
    // Wakes every waiter, and each rechecks its own target, so waits for different counts can
    // share one counter.
    void Add() {
        std::lock_guard Lk(FLock);
        ++FCount;
        FChanged.notify_all();
    }
    int Value() const {
        std::lock_guard Lk(FLock);
        return FCount;
    }
    // Returns false only if Timeout passes with the count still below Count. The predicate is
    // checked before the first wait, so a count already reached returns true at once.
    bool WaitAtLeast(int Count, Clock::duration Timeout = 10s) {
        std::unique_lock Lk(FLock);
        return FChanged.wait_for(Lk, Timeout, [&] { return FCount >= Count; });
    }

private:
    // Mutable so that the const Value can lock it.
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    int FCount = 0;
};

// Holds a step until the test opens it.
class TGate {
public:
    // There is no way to shut the gate again, so once it is open every later Pass returns at once.
    void Open() {
        std::lock_guard Lk(FLock);
        FOpen = true;
        FChanged.notify_all();
    }
    // Blocks the caller, here the worker inside a step, with no time-out until Open is called.
    void Pass() {
        std::unique_lock Lk(FLock);
        FChanged.wait(Lk, [&] { return FOpen; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
};

// Opens the gate before the timer declared ahead of it is destroyed, so a failed assertion
// cannot leave the destructor joining a step that waits forever.
struct TOpenOnExit {
    // Held by reference, so the gate must be declared before the guard and still be alive when the
    // guard's destructor opens it.
    TGate& Gate;
    ~TOpenOnExit() { Gate.Open(); }
};

// ---- Pacing ---------------------------------------------------------------------------------

struct TPacingCase {
    const char* Name;
    // The cases expect dtLikeTimer to space step starts by the interval, and dtNormalSleep to
    // pause for the whole interval after each step ends.
    TTimerDelayType DelayType;
    std::uint32_t Interval;
    // How long each step sleeps, which separates the start-to-start gap from the pause.
    int StepMs;
    Ms MinStartGap;  // every start-to-start gap
    Ms MinPause;     // every step-end-to-next-start gap
    Ms MaxPause;     // the shortest such gap stays below this
};

// Found by gtest through argument-dependent lookup, so a failing case prints its name, interval
// and step length instead of raw bytes.
void PrintTo(const TPacingCase& Case, std::ostream* Os) {
    *Os << Case.Name << ": interval " << Case.Interval << " ms, step " << Case.StepMs << " ms";
}

class TimerThreadPacing : public ::testing::TestWithParam<TPacingCase> {};

TEST_P(TimerThreadPacing, PauseBetweenSteps) {
    const TPacingCase& Case = GetParam();
    // Three steps give two gaps. For NormalSleepShortStep, a 30 ms step plus a 100 ms pause puts
    // starts about 130 ms apart, checked as at least 129 ms to allow for the moment the start is
    // noted. For NormalSleepLongStep it is 150 + 100, checked as at least 249 ms.
    constexpr int Steps = 3;
    // Each entry is the start and end time of one step.
    std::vector<std::pair<Clock::time_point, Clock::time_point>> Log;  // worker-only until joined
    TEventCount Ended;

    TTimerThread Timer("Pacing");
    Timer.SetDelayType(Case.DelayType);
    Timer.SetInterval(Case.Interval);
    Timer.SetOnWorkStep([&](TTimerThread& Sender) {
        const auto Start = Clock::now();
        std::this_thread::sleep_for(Ms(Case.StepMs));  // a step that takes the case's time
        Log.emplace_back(Start, Clock::now());
        // Finishing inside the third step ends the loop after it. Ended is counted after Finish,
        // so the test's wait cannot return before Finish has been called.
        if (Log.size() == Steps) {
            Sender.Finish();
        }
        Ended.Add();
    });
    Timer.Start();
    ASSERT_TRUE(Ended.WaitAtLeast(Steps));
    // Joining the worker orders all its writes to Log before the reads below.
    Timer.WaitFor();

    ASSERT_EQ(Log.size(), std::size_t{Steps});
    // Starts at the largest duration, so the first real pause always replaces it.
    auto ShortestPause = Clock::duration::max();
    for (std::size_t I = 1; I < Log.size(); ++I) {
        const auto StartGap = Log[I].first - Log[I - 1].first;
        const auto Pause = Log[I].first - Log[I - 1].second;
        EXPECT_GE(StartGap, Case.MinStartGap) << "gap " << I;
        EXPECT_GE(Pause, Case.MinPause) << "gap " << I;
        ShortestPause = std::min(ShortestPause, Pause);
    }
    // Only the shortest pause gets an upper bound, so one slow gap on a loaded machine does not
    // fail the case. For LikeTimerLongStep, a 150 ms step overruns the 100 ms interval, so the
    // next step is expected to start almost at once, below 90 ms.
    EXPECT_LT(ShortestPause, Case.MaxPause);
}

// Lower bounds are exact apart from the moment the step notes its start; the upper bounds
// only tell the two modes apart and leave room for a loaded machine.
INSTANTIATE_TEST_SUITE_P(
    TimerThread, TimerThreadPacing,
    ::testing::Values(
        TPacingCase{"LikeTimerShortStep", dtLikeTimer, 100, 30, 90ms, 0ms, 160ms},
        TPacingCase{"LikeTimerLongStep", dtLikeTimer, 100, 150, 150ms, 0ms, 90ms},
        TPacingCase{"NormalSleepShortStep", dtNormalSleep, 100, 30, 129ms, 99ms, 190ms},
        TPacingCase{"NormalSleepLongStep", dtNormalSleep, 100, 150, 249ms, 99ms, 190ms},
        TPacingCase{"NormalSleepShortInterval", dtNormalSleep, 10, 0, 9ms, 9ms, 100ms}),
    CaseName);

// ---- Switching off --------------------------------------------------------------------------

TEST(TimerThreadSwitchOff, ReturnsOnlyAfterRunningStepEndedAndParks) {
    TEventCount Started;
    std::atomic<int> Ended{0};
    TTimerThread Timer("SwitchOff");
    Timer.SetInterval(1);
    Timer.SetOnWorkStep([&](TTimerThread&) {
        Started.Add();
        std::this_thread::sleep_for(200ms);  // still running when the switch-off comes
        ++Ended;
    });
    Timer.Start();
    ASSERT_TRUE(Started.WaitAtLeast(1));

    // Switching off is expected to block until the running step ends. The 200 ms sleep makes sure
    // a step is running, so equal counts show that it waited.
    Timer.SetEnabled(false);
    EXPECT_EQ(Ended.load(), Started.Value()) << "a step was still running";
    EXPECT_FALSE(Timer.Enabled());

    // Counted only after the switch-off returned, then watched for NoStepWindow to show that the 1
    // ms timer parks instead of stepping.
    const int StepsWhenOff = Started.Value();
    EXPECT_TRUE(HoldsFor([&] { return Started.Value() == StepsWhenOff; }, NoStepWindow))
        << "a switched-off timer went on stepping";

    // Switching on again must resume steps on the same thread.
    Timer.SetEnabled(true);
    EXPECT_TRUE(Started.WaitAtLeast(StepsWhenOff + 1));
}

TEST(TimerThreadSwitchOff, FromInsideTheStepReturnsAtOnceAndParksAfterIt) {
    TEventCount Steps;
    Clock::duration SwitchOffTook{};  // written by the first step, read once it has been counted
    TTimerThread Timer("SelfOff");
    Timer.SetInterval(1);
    // A 10 s suspend time-out means a switch-off that waited for its own step would take about
    // that long, which the 5 s bound below catches.
    Timer.SetSuspendTimeout(10000);
    Timer.SetOnWorkStep([&](TTimerThread& Sender) {
        // Only the first step switches off. Steps is still 0 here because the step is counted
        // after.
        if (Steps.Value() == 0) {
            const auto Before = Clock::now();
            Sender.SetEnabled(false);
            SwitchOffTook = Clock::now() - Before;
        }
        // Counting after writing SwitchOffTook, under the counter's mutex, orders that write
        // before the test reads it.
        Steps.Add();
    });
    Timer.Start();
    ASSERT_TRUE(Steps.WaitAtLeast(1));
    EXPECT_LT(SwitchOffTook, 5s) << "the step waited for itself";
    EXPECT_FALSE(Timer.Enabled());

    // Exactly one step within the window means the worker parked right after the step that
    // switched it off.
    EXPECT_TRUE(HoldsFor([&] { return Steps.Value() == 1; }, NoStepWindow)) << "the thread did not park after the step";

    Timer.SetEnabled(true);
    EXPECT_TRUE(Steps.WaitAtLeast(2));
}

TEST(TimerThreadSwitchOff, SecondSwitchOffAfterTimeoutStillWaitsForTheStep) {
    TGate Gate;
    TEventCount Started;
    std::atomic<bool> Ended{false};
    TTimerThread Timer("Timeout");
    // Declared after the timer, so it is destroyed first and opens the gate before the timer's
    // destructor waits on the gated step.
    TOpenOnExit Guard{Gate};
    Timer.SetInterval(1);
    // A 50 ms time-out lets the first switch-off give up on the step held at the gate and return.
    Timer.SetSuspendTimeout(50);
    Timer.SetOnWorkStep([&](TTimerThread&) {
        Started.Add();
        Gate.Pass();
        Ended = true;
    });
    Timer.Start();
    ASSERT_TRUE(Started.WaitAtLeast(1));

    Timer.SetEnabled(false);
    EXPECT_FALSE(Ended) << "the gate is shut, so only the time-out can have ended the wait";

    // The second switch-off gets 10 s, far more than the 100 ms before the opener frees the step.
    // It must return only after Ended is set, so the earlier time-out must not make it treat the
    // step as over.
    Timer.SetSuspendTimeout(10000);
    std::thread Opener([&] {
        // The step goes on for a while after the switch-off has begun to wait for it.
        std::this_thread::sleep_for(100ms);
        Gate.Open();
    });
    Timer.SetEnabled(false);
    EXPECT_TRUE(Ended) << "the second switch-off returned while the step still ran";
    Opener.join();
    // A single start shows the worker parked after the freed step instead of running another.
    EXPECT_EQ(Started.Value(), 1);
}

// ---- Waking and stopping --------------------------------------------------------------------

struct TPerformStepCase {
    const char* Name;
    // Whether the first step itself calls PerformStep, or the test calls it during the pause that
    // follows.
    bool FromInsideStep;
};

void PrintTo(const TPerformStepCase& Case, std::ostream* Os) { *Os << Case.Name; }

class TimerThreadWake : public ::testing::TestWithParam<TPerformStepCase> {};

TEST_P(TimerThreadWake, PerformStepCutsOneLongPause) {
    TEventCount Steps;
    TTimerThread Timer("Wake");
    // A ten-minute interval, so within the waits below only a wake-up request can bring a second
    // step.
    Timer.SetInterval(600000);
    Timer.SetOnWorkStep([&](TTimerThread& Sender) {
        if (GetParam().FromInsideStep && Steps.Value() == 0) {
            // Made during the first step, the request must still cut the pause that comes after
            // the step rather than be lost.
            Sender.PerformStep();
        }
        Steps.Add();
    });
    Timer.Start();
    ASSERT_TRUE(Steps.WaitAtLeast(1));
    if (!GetParam().FromInsideStep) {
        Timer.PerformStep();
    }
    ASSERT_TRUE(Steps.WaitAtLeast(2));
    // A third step within the window would mean the one request also cut a later pause.
    EXPECT_TRUE(HoldsFor([&] { return Steps.Value() == 2; }, NoStepWindow))
        << "one wake-up request cut more than one pause";
}

INSTANTIATE_TEST_SUITE_P(TimerThread, TimerThreadWake,
                         ::testing::Values(TPerformStepCase{"DuringPause", false},
                                           TPerformStepCase{"DuringStep", true}),
                         CaseName);

TEST(TimerThreadWaitFor, ParkedTimerEndsWithoutAnotherStep) {
    std::atomic<int> Steps{0};
    TTimerThread Timer("Parked");
    Timer.SetInterval(1);
    Timer.SetOnWorkStep([&](TTimerThread&) { ++Steps; });
    Timer.Start();
    ASSERT_TRUE(WaitFor([&] { return Steps.load() > 0; }));
    Timer.SetEnabled(false);
    // Read after the switch-off, which waits for any running step, so this count is final unless
    // another step starts.
    const int StepsWhenParked = Steps.load();

    // Ending a parked timer is expected to run no further step and to leave Finishing true.
    Timer.WaitFor();
    EXPECT_EQ(Steps.load(), StepsWhenParked);
    EXPECT_TRUE(Timer.Finishing());
}

// ---- Lifecycle ------------------------------------------------------------------------------

TEST(TimerThreadLifecycle, NeverStartedTimerFinishesAtOnce) {
    TTimerThread Timer("Idle");
    Timer.Finish();
    Timer.WaitFor();
    // The test expects Finish, WaitFor and a switch-off on a timer with no thread to return, and
    // switching off must not start a thread.
    Timer.SetEnabled(false);
    EXPECT_TRUE(Timer.Finishing());
    EXPECT_FALSE(Timer.Started());
}

TEST(TimerThreadLifecycle, FinishRightAfterStartIsKept) {
    // Repeated because Finish right after Start races the worker's start-up. A lost request would
    // show as 1 ms steps piling up.
    for (int Round = 0; Round < 10; ++Round) {
        std::atomic<int> Steps{0};
        TTimerThread Timer("Short");
        Timer.SetInterval(1);
        Timer.SetOnWorkStep([&](TTimerThread&) { ++Steps; });
        Timer.Start();
        Timer.Finish();
        // At most one step is allowed, since the worker may already be in its first step when it
        // sees the request.
        EXPECT_TRUE(HoldsFor([&] { return Steps.load() <= 1; }, NoStepWindow))
            << "round " << Round << ": the finish request was lost";
        Timer.WaitFor();
    }
}

TEST(TimerThreadLifecycle, StartTwiceRaises) {
    auto ExpectAlreadyStarted = [](TTimerThread& Timer) {
        try {
            Timer.Start();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            // The exact message text is part of what is checked.
            EXPECT_STREQ(E.what(), "Background worker has been already started");
            // The thrown object must be the ETimerThreadError subclass, not just an Exception.
            EXPECT_NE(dynamic_cast<const ETimerThreadError*>(&E), nullptr);
        }
    };
    TTimerThread Started("Twice");
    Started.SetInterval(1);
    Started.Start();
    ExpectAlreadyStarted(Started);
    // After WaitFor the worker has ended, and Start is still refused.
    Started.WaitFor();
    ExpectAlreadyStarted(Started);  // an ended worker cannot be restarted

    TTimerThread AutoStarted("Auto");
    // Switching on a never-started timer starts it, so a later Start is refused as well.
    AutoStarted.SetEnabled(true);
    ExpectAlreadyStarted(AutoStarted);
}

TEST(TimerThreadLifecycle, StartTypeDecidesWhetherStartSwitchesOn) {
    TEventCount Steps;
    TTimerThread Timer("Manual");
    Timer.SetStartType(stManualEnable);
    Timer.SetInterval(1);
    Timer.SetOnWorkStep([&](TTimerThread&) { Steps.Add(); });
    // With stManualEnable, Start is expected to create the thread but leave it switched off, so no
    // step runs until SetEnabled(true).
    Timer.Start();
    EXPECT_FALSE(Timer.Enabled());
    EXPECT_TRUE(HoldsFor([&] { return Steps.Value() == 0; }, NoStepWindow)) << "a manual timer stepped at start";

    Timer.SetEnabled(true);
    EXPECT_TRUE(Steps.WaitAtLeast(1));

    TTimerThread Auto("Auto");
    // With the default start type and nothing else set, Start switches the timer on.
    Auto.Start();
    EXPECT_TRUE(Auto.Enabled());
}

TEST(TimerThreadLifecycle, EnablingNeverStartedTimerStartsIt) {
    // Switching on starts the thread whatever the start type, including stManualEnable.
    for (TTimerThreadStartType Type : {stAutoEnable, stManualEnable}) {
        SCOPED_TRACE(Type == stAutoEnable ? "stAutoEnable" : "stManualEnable");
        TEventCount Steps;
        TTimerThread Timer("Lazy");
        Timer.SetStartType(Type);
        Timer.SetOnWorkStep([&](TTimerThread&) { Steps.Add(); });
        Timer.SetEnabled(true);
        EXPECT_TRUE(Timer.Started());
        EXPECT_TRUE(Timer.Enabled());
        EXPECT_TRUE(Steps.WaitAtLeast(1));
    }
}

struct TDestroyCase {
    const char* Name;
    std::uint32_t Interval;
    // Whether the test starts the timer and waits for a first step before the block ends.
    bool Start;
    // Whether the test switches the timer off, leaving it parked, before destruction.
    bool SwitchOff;
};

void PrintTo(const TDestroyCase& Case, std::ostream* Os) { *Os << Case.Name << ": interval " << Case.Interval << " ms"; }

class TimerThreadDestroy : public ::testing::TestWithParam<TDestroyCase> {};

TEST_P(TimerThreadDestroy, StopsAndJoinsTheThread) {
    const TDestroyCase& Case = GetParam();
    std::atomic<int> Steps{0};
    std::atomic<bool> InStep{false};
    {
        TTimerThread Timer("Doomed");
        Timer.SetInterval(Case.Interval);
        Timer.SetOnWorkStep([&](TTimerThread&) {
            InStep = true;
            std::this_thread::sleep_for(20ms);  // a step long enough to be caught in
            ++Steps;
            InStep = false;
        });
        if (Case.Start) {
            Timer.Start();
            // A failing ASSERT returns from the test, and the timer's destructor still runs on the
            // way out.
            ASSERT_TRUE(WaitFor([&] { return Steps.load() > 0; }));
        }
        if (Case.SwitchOff) {
            Timer.SetEnabled(false);
        }
    }
    // InStep false means the destructor waited for a running step instead of leaving it going. The
    // counters are outside the block, so the handler's captures stay valid even if the thread did
    // outlive the timer.
    EXPECT_FALSE(InStep) << "a step outlived the timer";
    const int StepsAfter = Steps.load();
    EXPECT_TRUE(HoldsFor([&] { return Steps.load() == StepsAfter; }, NoStepWindow)) << "the thread outlived the timer";
}

// InLongPause needs the destructor to cut a ten-minute pause, and Parked needs it to end a
// switched-off thread.
INSTANTIATE_TEST_SUITE_P(TimerThread, TimerThreadDestroy,
                         ::testing::Values(TDestroyCase{"NeverStarted", 1, false, false},
                                           TDestroyCase{"Stepping", 1, true, false},
                                           TDestroyCase{"InLongPause", 600000, true, false},
                                           TDestroyCase{"Parked", 1, true, true}),
                         CaseName);

TEST(TimerThreadLifecycle, ThreadIsNamedAfterOwnerAndTimer) {
    struct TCase {
        std::optional<std::string> Owner;
        std::string Name;
        std::string Full;
        std::string Seen;  // what the system keeps
    };
    // The third name is cut to 15 characters, because the system keeps at most 16 bytes including
    // the terminator.
    const TCase Cases[] = {
        {"Mgr", "Timer", "Mgr_Timer", "Mgr_Timer"},
        {std::nullopt, "Search", "Unnamed_Search", "Unnamed_Search"},
        {"DeviceManager", "TimerThread", "DeviceManager_TimerThread", "DeviceManager_T"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Full);
        std::string Seen;  // worker-only until joined
        TEventCount Steps;
        // With no owner, the name is prefixed with Unnamed, as the second case expects.
        TTimerThread Timer(Case.Name, Case.Owner);
        EXPECT_EQ(Timer.ThreadName(), Case.Full);
        Timer.SetOnWorkStep([&](TTimerThread& Sender) {
            char Buf[64] = {};
            // Read on the worker itself, so Seen is what the system stored, not what ThreadName
            // returns.
            pthread_getname_np(pthread_self(), Buf, sizeof Buf);
            Seen = Buf;
            // Finishing in the first step makes each round a single step.
            Sender.Finish();
            Steps.Add();
        });
        Timer.Start();
        ASSERT_TRUE(Steps.WaitAtLeast(1));
        Timer.WaitFor();
        EXPECT_EQ(Seen, Case.Seen);
    }
}

// ---- Failing handlers -----------------------------------------------------------------------

TEST(TimerThreadErrors, ThrowingHandlerIsCountedReportedAndLoopGoesOn) {
    // hkRecord installs an error hook that records messages, hkNone installs none, and hkThrow
    // installs one that throws itself.
    enum THook { hkRecord, hkNone, hkThrow };
    for (THook Hook : {hkRecord, hkNone, hkThrow}) {
        SCOPED_TRACE(Hook);
        // Worker-only until joined.
        int Steps = 0;
        int Performed = 0;
        TEventCount Finished;
        std::vector<std::string> Reported;

        TTimerThread Timer("Faulty");
        Timer.SetInterval(1);
        Timer.SetOnWorkStep([&](TTimerThread& Sender) {
            ++Steps;
            // The first step throws an Exception and the second throws an int. The test expects
            // the int to be reported as unknown exception.
            if (Steps == 1) {
                throw Exception("port gone");
            }
            if (Steps == 2) {
                throw 42;
            }
            Sender.Finish();
            Finished.Add();
        });
        Timer.SetOnWorkStepPerformed([&](TTimerThread&) { ++Performed; });
        if (Hook == hkRecord) {
            Timer.SetOnError([&](const std::string& Message) { Reported.push_back(Message); });
        } else if (Hook == hkThrow) {
            // A throwing error hook must not stop the loop either, so the third step still has to
            // run.
            Timer.SetOnError([](const std::string&) { throw std::logic_error("hook"); });
        }
        Timer.Start();
        ASSERT_TRUE(Finished.WaitAtLeast(1));
        Timer.WaitFor();

        // Three steps show the loop went on after both throws, for every hook.
        EXPECT_EQ(Steps, 3);
        EXPECT_EQ(Performed, 1) << "only a step that returned is reported as performed";
        // Both throws are counted whether or not a hook is installed.
        EXPECT_EQ(Timer.ErrorCount(), 2u);
        if (Hook == hkRecord) {
            EXPECT_EQ(Reported, (std::vector<std::string>{"port gone", "unknown exception"}));
        }
    }
}

}  // namespace
}  // namespace kestro
