#include "app/device_commands.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <QThread>
#include <QTimer>

#include "core/devices/manager.h"

namespace kestro {

TDeviceCommands::TDeviceCommands(TManager& Manager, QObject* Parent) : QObject(Parent), FManager(Manager) {
    FThread = std::thread([this] { Worker(); });
    std::unique_lock Lock(FLock);
    FWake.wait(Lock, [this] { return FWorkerId != std::thread::id(); });
}

TDeviceCommands::~TDeviceCommands() {
    {
        std::lock_guard Lock(FLock);
        FStop = true;
        FQueue.clear();
    }
    FWake.notify_all();
    FThread.join();
}


void TDeviceCommands::Pause(std::chrono::milliseconds Time) { std::this_thread::sleep_for(Time); }

bool TDeviceCommands::Busy() const {
    std::lock_guard Lock(FLock);
    return FPending > 0;
}

void TDeviceCommands::Post(std::function<void()> Job, std::function<void()> Done, QObject* Context,
                           std::function<void()> Finished) {
    {
        std::lock_guard Lock(FLock);
        FQueue.push_back({std::move(Job), std::move(Done), QPointer<QObject>(Context), Context != nullptr,
                          std::move(Finished)});
        ++FPending;
    }
    FWake.notify_all();
}

namespace {

bool OnGuiThread() { return QCoreApplication::instance() && QThread::currentThread() == qApp->thread(); }

}  // namespace

void TDeviceCommands::RunSoon(std::function<void()> Work) {
    TManagerLockGuard Lock(FManager.ManagerLock(), std::defer_lock);
    if (OnGuiThread() && !OnWorker() ? Lock.try_lock() : (Lock.lock(), true)) {
        Work();
        return;
    }
    Post(std::move(Work), nullptr, nullptr);
}

TManagerLockGuard TDeviceCommands::BetweenSteps(TManager& Manager) {
    TManagerLockGuard Lock(Manager.ManagerLock(), std::defer_lock);
    if (!OnGuiThread() || Manager.ManagerLock().HeldByThisThread()) {
        Lock.lock();
        return Lock;
    }
    // A work step holds the lock for a whole exchange: the window goes on painting meanwhile.
    QTimer Check;
    Check.start(2);
    while (!Lock.try_lock())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    return Lock;
}

void TDeviceCommands::StopPolling() {
    TTimerThread& Thread = FManager.TimerThread();
    if (!OnGuiThread() || OnWorker() || FManager.ManagerLock().HeldByThisThread()) {
        Thread.SetEnabled(false);
        return;
    }
    Thread.SwitchOff();
    // Not a nested QEventLoop: one started after the application was told to exit ends at once.
    QTimer Check;
    Check.start(2);
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Thread.SuspendTimeout());
    while (Thread.StepRunning() && std::chrono::steady_clock::now() < Deadline)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
}

void TDeviceCommands::RunJob(const std::function<void()>& Job) {
    // A caller that holds the manager's lock already (a port change on this thread that calls
    // back) would wait for itself.
    if (OnWorker() || !OnGuiThread() || FManager.ManagerLock().HeldByThisThread()) {
        TManagerLockGuard Lock(FManager.ManagerLock());
        Job();
        return;
    }
    // The worker tells the end itself and wakes this thread: a posted answer could wait behind
    // the posted events this thread is in the middle of.
    struct TState {
        std::atomic<bool> Done{false};
        std::exception_ptr Error;
    };
    auto State = std::make_shared<TState>();
    QAbstractEventDispatcher* const Dispatcher = QAbstractEventDispatcher::instance();
    Post(
        [&Job, State] {
            try {
                Job();
            } catch (...) {
                State->Error = std::current_exception();
            }
        },
        nullptr, nullptr,
        // Once the lock is free and the job no longer counts as pending.
        [State, Dispatcher] {
            State->Done = true;
            if (Dispatcher) Dispatcher->wakeUp();
        });
    // The window keeps painting and its posted work goes on; the user's input waits.
    bool ShownBusy = false;
    QTimer Busy;
    Busy.setSingleShot(true);
    connect(&Busy, &QTimer::timeout, this, [this, &ShownBusy] {
        ShownBusy = true;
        emit BusyChanged(true);
    });
    Busy.start(BusyAfter);
    while (!State->Done)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    Busy.stop();
    if (ShownBusy) emit BusyChanged(false);
    if (State->Error) std::rethrow_exception(State->Error);
}

void TDeviceCommands::Worker() {
    {
        std::lock_guard Lock(FLock);
        FWorkerId = std::this_thread::get_id();
    }
    FWake.notify_all();
    for (;;) {
        TItem Item;
        {
            std::unique_lock Lock(FLock);
            FWake.wait(Lock, [this] { return FStop || !FQueue.empty(); });
            if (FStop) return;
            Item = std::move(FQueue.front());
            FQueue.pop_front();
        }
        try {
            TManagerLockGuard Lock(FManager.ManagerLock());
            Item.Job();
        } catch (const std::exception& E) {
            // A job of Submit that failed: its caller hears of it as of any failed exchange.
            FManager.RegisterSessionCommandError(std::string("Device job: ") + E.what());
            Item.Done = nullptr;
        } catch (...) {
            FManager.RegisterSessionCommandError("Device job: unknown error");
            Item.Done = nullptr;
        }
        {
            std::lock_guard Lock(FLock);
            --FPending;
        }
        if (Item.Finished) Item.Finished();
        if (!Item.Done) continue;
        QMetaObject::invokeMethod(
            this,
            [Done = std::move(Item.Done), Context = std::move(Item.Context), HasContext = Item.HasContext] {
                if (!HasContext || Context) Done();
            },
            Qt::QueuedConnection);
    }
}

}  // namespace kestro
