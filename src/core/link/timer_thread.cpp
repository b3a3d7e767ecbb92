/*
 * Runs an owner's step callbacks over and over on one background thread, pausing between steps.
 * TTimerThread keeps every setting and the run state under FLock. TBackgroundWorker::Execute loops
 * over them, waiting on FWake while switched off or pausing, and signals FStepEnded, which
 * SuspendWork waits on, whenever a step ends. Start or SetEnabled(true) creates the thread,
 * PerformStep cuts a pause short, Finish asks the loop to end, and WaitFor, also run by the
 * destructor, joins the thread.
 */
#include "core/link/timer_thread.h"

#include <pthread.h>

#include <exception>
#include <utility>

namespace kestro {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t MaxThreadNameLength = 15;  // the kernel's limit, without the terminator

std::string CurrentExceptionText() {
    // Rethrows the exception being handled, so this may only be called from inside a catch block.
    try {
        throw;
    } catch (const std::exception& E) {
        return E.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace

void TBackgroundWorker::ResumeWork() {
    // Notifying under FLock means the worker is either still before its check of FEnabled or
    // already waiting, so the wake-up is not lost.
    std::lock_guard Lk(FParent.FLock);
    FParent.FWake.notify_all();
}

bool TBackgroundWorker::SuspendWork() {
    TTimerThread& P = FParent;
    std::unique_lock Lk(P.FLock);
    P.FEnabled = false;
    // A thread in its pause parks now instead of when the pause ends.
    P.FWake.notify_all();
    // Called from inside a step, the wait could never see that step end, so the call returns false
    // at once instead of sitting out the timeout.
    if (P.OnWorkerThread()) {
        return false;
    }
    const auto Deadline = Clock::now() + std::chrono::milliseconds(P.FSuspendTimeout);
    // Returns true when no step is running by the deadline; with a timeout of 0 this is a single
    // check.
    return P.FStepEnded.wait_until(Lk, Deadline, [&P] { return !P.FStepRunning; });
}

void TBackgroundWorker::WakeUp() {
    std::lock_guard Lk(FParent.FLock);
    FParent.FWakeRequested = true;
    FParent.FWake.notify_all();
}

void TBackgroundWorker::Execute() {
    TTimerThread& P = FParent;
    pthread_setname_np(pthread_self(), P.ThreadName().substr(0, MaxThreadNameLength).c_str());

    std::unique_lock Lk(P.FLock);
    while (!P.FShouldFinish) {
        if (!P.FEnabled) {
            // No steps run while switched off; the thread stays here until it is enabled or
            // finishing.
            P.FWake.wait(Lk, [&P] { return P.FEnabled || P.FShouldFinish; });
            continue;
        }

        const auto StepStart = Clock::now();
        P.FStepRunning = true;
        // A wake-up asked for before this step is answered by it; one asked for during it
        // cuts the next pause.
        P.FWakeRequested = false;
        // The callbacks are copied under the lock and run without it, so setters may replace them
        // during a step, with the change taking effect from the next step.
        const TTimerThreadNotifyEvent OnWorkStep = P.FOnWorkStep;
        const TTimerThreadNotifyEvent OnWorkStepPerformed = P.FOnWorkStepPerformed;
        const TTimerThreadErrorEvent OnError = P.FOnError;
        Lk.unlock();

        try {
            // When OnWorkStep throws, OnWorkStepPerformed is skipped for that step.
            if (OnWorkStep) {
                OnWorkStep(P);
            }
            if (OnWorkStepPerformed) {
                OnWorkStepPerformed(P);
            }
        } catch (...) {
            // One failed step must not end the thread: the owner's next step may well succeed.
            ++P.FErrorCount;
            if (OnError) {
                try {
                    OnError(CurrentExceptionText());
                } catch (...) {
                }
            }
        }

        Lk.lock();
        P.FStepRunning = false;
        P.FStepEnded.notify_all();
        if (P.FShouldFinish || !P.FEnabled) {
            continue;
        }
        const auto Interval = std::chrono::milliseconds(P.FInterval);
        // dtLikeTimer counts from the step's start: with Interval 100 and a 30 ms step the pause
        // is 70 ms, and a step longer than the interval starts the next one at once. Otherwise the
        // pause is a full 100 ms after the step. Because FInterval is read here, a change takes
        // effect from the next pause.
        const auto Deadline = (P.FDelayType == dtLikeTimer ? StepStart : Clock::now()) + Interval;
        P.FWake.wait_until(Lk, Deadline,
                           [&P] { return P.FWakeRequested || P.FShouldFinish || !P.FEnabled; });
    }
}

TTimerThread::TTimerThread(std::string Name, std::optional<std::string> OwnerName)
    : FName(std::move(Name)), FOwnerName(std::move(OwnerName)) {}

TTimerThread::~TTimerThread() { WaitFor(); }

std::string TTimerThread::ThreadName() const {
    // Owner "Pump" and name "Poll" give "Pump_Poll", and with no owner the name is "Unnamed_Poll";
    // Execute cuts it to 15 characters.
    return (FOwnerName ? *FOwnerName : std::string("Unnamed")) + "_" + FName;
}

TTimerDelayType TTimerThread::DelayType() const {
    std::lock_guard Lk(FLock);
    return FDelayType;
}

void TTimerThread::SetDelayType(TTimerDelayType Value) {
    std::lock_guard Lk(FLock);
    FDelayType = Value;
}

bool TTimerThread::Enabled() const {
    std::lock_guard Lk(FLock);
    return FEnabled;
}

// Unlike SetEnabled(false), this does not wait for a running step to end.
void TTimerThread::SwitchOff() {
    std::lock_guard Lk(FLock);
    FEnabled = false;
    // A thread in its pause parks now instead of when the pause ends.
    FWake.notify_all();
}

bool TTimerThread::StepRunning() const {
    std::lock_guard Lk(FLock);
    return FStepRunning;
}

void TTimerThread::SetEnabled(bool Value) {
    TBackgroundWorker* Worker = nullptr;
    {
        std::lock_guard Lk(FLock);
        Worker = FBackgroundWorker.get();
        // When not started, enabling starts the thread, which cannot read FEnabled until this lock
        // is released; switching off only records the flag.
        if (!Worker) {
            if (Value) {
                StartLocked();
            }
            FEnabled = Value;
            return;
        }
        if (Value) {
            if (FEnabled) {
                return;
            }
            FEnabled = true;
        }
    }
    // Switching off is not skipped when already off: an earlier switch-off may have given up
    // waiting while the step still runs.
    if (Value) {
        // ResumeWork and SuspendWork lock FLock themselves, so they are called only after the lock
        // above is released.
        Worker->ResumeWork();
    } else {
        Worker->SuspendWork();
    }
}

std::uint32_t TTimerThread::Interval() const {
    std::lock_guard Lk(FLock);
    return FInterval;
}

void TTimerThread::SetInterval(std::uint32_t Value) {
    std::lock_guard Lk(FLock);
    FInterval = Value;
}

TTimerThreadStartType TTimerThread::StartType() const {
    std::lock_guard Lk(FLock);
    return FStartType;
}

void TTimerThread::SetStartType(TTimerThreadStartType Value) {
    std::lock_guard Lk(FLock);
    FStartType = Value;
}

std::uint32_t TTimerThread::SuspendTimeout() const {
    std::lock_guard Lk(FLock);
    return FSuspendTimeout;
}

void TTimerThread::SetSuspendTimeout(std::uint32_t Value) {
    std::lock_guard Lk(FLock);
    FSuspendTimeout = Value;
}

TTimerThreadNotifyEvent TTimerThread::OnWorkStep() const {
    std::lock_guard Lk(FLock);
    return FOnWorkStep;
}

void TTimerThread::SetOnWorkStep(TTimerThreadNotifyEvent Value) {
    std::lock_guard Lk(FLock);
    FOnWorkStep = std::move(Value);
}

TTimerThreadNotifyEvent TTimerThread::OnWorkStepPerformed() const {
    std::lock_guard Lk(FLock);
    return FOnWorkStepPerformed;
}

void TTimerThread::SetOnWorkStepPerformed(TTimerThreadNotifyEvent Value) {
    std::lock_guard Lk(FLock);
    FOnWorkStepPerformed = std::move(Value);
}

TTimerThreadErrorEvent TTimerThread::OnError() const {
    std::lock_guard Lk(FLock);
    return FOnError;
}

void TTimerThread::SetOnError(TTimerThreadErrorEvent Value) {
    std::lock_guard Lk(FLock);
    FOnError = std::move(Value);
}

void TTimerThread::Start() {
    std::lock_guard Lk(FLock);
    StartLocked();
    // Any other start type leaves the thread parked until SetEnabled(true); a second Start throws
    // from StartLocked.
    if (FStartType == stAutoEnable) {
        FEnabled = true;
    }
}

void TTimerThread::StartLocked() {
    if (FBackgroundWorker) {
        throw ETimerThreadError("Background worker has been already started");
    }
    auto Worker = std::make_unique<TBackgroundWorker>(*this);
    // The new thread blocks on FLock until the caller lets go, so it sees the settings the
    // caller makes after this returns.
    Worker->FThread = std::thread(&TBackgroundWorker::Execute, Worker.get());
    FWorkerId = Worker->FThread.get_id();
    FBackgroundWorker = std::move(Worker);
}

void TTimerThread::PerformStep() {
    TBackgroundWorker* Worker = nullptr;
    {
        std::lock_guard Lk(FLock);
        Worker = FBackgroundWorker.get();
    }
    // Before Start there is no thread, so the request is dropped.
    if (Worker) {
        Worker->WakeUp();
    }
}

void TTimerThread::Finish() {
    std::lock_guard Lk(FLock);
    // Does not wait; the loop exits once any running step has ended.
    FShouldFinish = true;
    FWake.notify_all();
}

void TTimerThread::WaitFor() {
    TBackgroundWorker* Worker = nullptr;
    {
        std::lock_guard Lk(FLock);
        FShouldFinish = true;
        FWake.notify_all();
        // The worker cannot join itself, so on that thread this only asks it to finish.
        if (OnWorkerThread()) {
            return;
        }
        Worker = FBackgroundWorker.get();
    }
    if (!Worker) {
        return;
    }
    // FJoinLock lets only one caller join at a time, and any later caller finds the thread no
    // longer joinable.
    std::lock_guard Jl(FJoinLock);
    if (Worker->FThread.joinable()) {
        Worker->FThread.join();
    }
}

bool TTimerThread::Finishing() const {
    std::lock_guard Lk(FLock);
    return FShouldFinish;
}

bool TTimerThread::Started() const {
    std::lock_guard Lk(FLock);
    return FBackgroundWorker != nullptr;
}

}  // namespace kestro
