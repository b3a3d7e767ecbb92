#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/common/exception.h"

namespace kestro {

// dtNormalSleep waits Interval after each step; dtLikeTimer starts a step every Interval
// (the pause shrinks by the step's duration, down to none).
enum TTimerDelayType { dtNormalSleep, dtLikeTimer };
// stAutoEnable: Start also switches the timer on.
enum TTimerThreadStartType { stAutoEnable, stManualEnable };

class TTimerThread;
using TTimerThreadNotifyEvent = std::function<void(TTimerThread& Sender)>;
using TTimerThreadErrorEvent = std::function<void(const std::string& Message)>;

// Misuse of a timer thread, such as starting it twice.
class ETimerThreadError : public Exception {
public:
    using Exception::Exception;
};

// The thread of one TTimerThread. All the state it shares with the controlling threads
// lives in the parent under the parent's lock.
class TBackgroundWorker {
public:
    explicit TBackgroundWorker(TTimerThread& Parent) : FParent(Parent) {}
    TBackgroundWorker(const TBackgroundWorker&) = delete;
    TBackgroundWorker& operator=(const TBackgroundWorker&) = delete;

    // Wakes the thread if it is parked.
    void ResumeWork();
    // Switches the parent off and waits, at most the parent's SuspendTimeout, until no step
    // is running. Returns whether that is so. Called from the worker itself it cannot wait
    // and returns false at once; the thread parks when its step ends.
    bool SuspendWork();
    // Ends the current pause; asked during a step, the next pause is skipped.
    void WakeUp();

private:
    friend class TTimerThread;
    void Execute();

    TTimerThread& FParent;
    std::thread FThread;  // touched only by Start (under FLock) and the join (under FJoinLock)
};

// Calls OnWorkStep repeatedly on a thread of its own, with a pause between calls.
// Every member may be called from any thread; the handlers run on the worker thread.
// The timer must not be destroyed from its own handlers.
class TTimerThread {
public:
    // OwnerName: the owning component's name, when there is an owner; it prefixes the
    // thread's name for debuggers.
    explicit TTimerThread(std::string Name = {}, std::optional<std::string> OwnerName = std::nullopt);
    // Stops the thread after the step in progress and joins it.
    ~TTimerThread();
    TTimerThread(const TTimerThread&) = delete;
    TTimerThread& operator=(const TTimerThread&) = delete;

    static constexpr std::uint32_t DefaultSuspendTimeout = 3000;

    const std::string& Name() const { return FName; }
    const std::optional<std::string>& OwnerName() const { return FOwnerName; }
    // The full thread name; the operating system keeps only its first 15 characters.
    std::string ThreadName() const;

    TTimerDelayType DelayType() const;
    void SetDelayType(TTimerDelayType Value);
    bool Enabled() const;
    // On: wakes a parked thread, or starts one when there is none. Off: returns once no step
    // is running (at most SuspendTimeout later), also when already off.
    void SetEnabled(bool Value);
    // Off without waiting: a running step goes on to its end, which StepRunning tells.
    void SwitchOff();
    bool StepRunning() const;
    // Milliseconds; a change takes effect at the next pause.
    std::uint32_t Interval() const;
    void SetInterval(std::uint32_t Value);
    TTimerThreadStartType StartType() const;
    void SetStartType(TTimerThreadStartType Value);
    // Longest wait, in milliseconds, of a switch-off for the running step.
    std::uint32_t SuspendTimeout() const;
    void SetSuspendTimeout(std::uint32_t Value);

    TTimerThreadNotifyEvent OnWorkStep() const;
    void SetOnWorkStep(TTimerThreadNotifyEvent Value);
    // Called after each OnWorkStep that returned normally.
    TTimerThreadNotifyEvent OnWorkStepPerformed() const;
    void SetOnWorkStepPerformed(TTimerThreadNotifyEvent Value);
    // Told, on the worker thread, of each exception a handler let out; the loop goes on.
    TTimerThreadErrorEvent OnError() const;
    void SetOnError(TTimerThreadErrorEvent Value);

    // Throws ETimerThreadError when the thread already exists, even if it has ended.
    void Start();
    // Ends the current pause so that the next step starts at once.
    void PerformStep();
    // Asks the thread to end after the step in progress. Final: a timer asked to finish
    // before it was started ends at once when it is started.
    void Finish();
    // Finish, then block until the thread has ended. From the worker thread itself it
    // cannot wait and behaves like Finish.
    void WaitFor();

    bool Finishing() const;
    // Whether the worker thread has been created.
    bool Started() const;
    // Exceptions the handlers let out so far.
    std::uint64_t ErrorCount() const { return FErrorCount.load(); }

private:
    friend class TBackgroundWorker;
    void StartLocked();
    bool OnWorkerThread() const { return std::this_thread::get_id() == FWorkerId; }

    const std::string FName;
    const std::optional<std::string> FOwnerName;

    mutable std::mutex FLock;
    std::condition_variable FWake;          // the worker waits on it: pause, park
    std::condition_variable FStepEnded;     // a switch-off waits on it
    std::mutex FJoinLock;  // two WaitFor at once must not both join

    // Guarded by FLock.
    TTimerDelayType FDelayType = dtNormalSleep;
    bool FEnabled = false;
    std::uint32_t FInterval = 1000;
    TTimerThreadStartType FStartType = stAutoEnable;
    std::uint32_t FSuspendTimeout = DefaultSuspendTimeout;
    bool FShouldFinish = false;
    bool FWakeRequested = false;
    bool FStepRunning = false;
    std::thread::id FWorkerId;
    TTimerThreadNotifyEvent FOnWorkStep;
    TTimerThreadNotifyEvent FOnWorkStepPerformed;
    TTimerThreadErrorEvent FOnError;
    std::unique_ptr<TBackgroundWorker> FBackgroundWorker;

    std::atomic<std::uint64_t> FErrorCount{0};
};

}  // namespace kestro
