#pragma once

// The one way the window's code talks to devices: a page or command hands its device work (read
// these sections, write them, send this action, run this sequence) to the service, which runs
// it on a thread of its own under the device manager's lock, so that it never interleaves with
// a work step, in the order given. The window keeps painting meanwhile; the result comes back on
// the GUI thread.

#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/common/lock_order.h"

namespace kestro {

class TManager;

class TDeviceCommands : public QObject {
    Q_OBJECT
public:
    // How long a job may run before the busy signal tells the window to show that it waits.
    static constexpr std::chrono::milliseconds BusyAfter{200};

    explicit TDeviceCommands(TManager& Manager, QObject* Parent = nullptr);
    // Lets the running job finish; jobs not yet started are dropped, their continuations never
    // run.
    ~TDeviceCommands() override;
    TDeviceCommands(const TDeviceCommands&) = delete;
    TDeviceCommands& operator=(const TDeviceCommands&) = delete;

    // Runs Job and gives its result, or raises what it raised. On the GUI thread the window
    // goes on painting and taking its timers' and posted work while it waits, but no input; from
    // any other thread, from inside a job, or while this thread holds the manager's lock, Job
    // simply runs here under that lock.
    template <class F>
    auto Run(F&& Job) -> std::invoke_result_t<F&> {
        using TResult = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<TResult>) {
            RunJob([&Job] { Job(); });
        } else {
            std::optional<TResult> Result;
            RunJob([&Job, &Result] { Result.emplace(Job()); });
            return std::move(*Result);
        }
    }

    // Queues Job and returns at once; Then gets its result on the GUI thread (a job that raised
    // is reported as a session error and Then does not run). Call it on the GUI thread; Then is
    // dropped when Context is gone by then.
    template <class F, class C>
    void Submit(F Job, QObject* Context, C Then) {
        using TResult = std::invoke_result_t<F&>;
        auto Result = std::make_shared<std::optional<TResult>>();
        Post([Job = std::move(Job), Result]() mutable { Result->emplace(Job()); },
             [Then = std::move(Then), Result]() mutable { Then(std::move(**Result)); }, Context);
    }

    // Short work that must not interleave with a work step and must not keep the window
    // waiting: runs here at once when no step holds the manager's lock, else as the next job
    // (errors then count as session errors). Off the GUI thread it runs here, waiting for the lock.
    void RunSoon(std::function<void()> Work);

    // Runs Work here on the calling thread, between work steps: for what must touch this
    // thread's widgets while no copy of the device thread's lands half-way. Waits for a running
    // step (on the GUI thread while the window goes on painting), so keep Work short and free of
    // device exchanges.
    template <class F>
    auto Exclusive(F&& Work) -> std::invoke_result_t<F&> {
        return Exclusive(FManager, std::forward<F>(Work));
    }
    // The same for code that has the manager but not the service.
    template <class F>
    static auto Exclusive(TManager& Manager, F&& Work) -> std::invoke_result_t<F&> {
        const TManagerLockGuard Lock = BetweenSteps(Manager);
        return Work();
    }

    // Switches the work loop off and returns once no step runs (at most its suspend timeout); on
    // the GUI thread the window goes on painting meanwhile, but takes no input.
    void StopPolling();

    // A pause between commands that the device needs (a switch that must settle); only inside
    // a job, never on the GUI thread.
    static void Pause(std::chrono::milliseconds Time);

    // True while a job runs or waits.
    bool Busy() const;

signals:
    // A job has lasted BusyAfter (true), or the last one ended (false).
    void BusyChanged(bool Busy);

private:
    struct TItem {
        std::function<void()> Job;
        std::function<void()> Done;  // on the GUI thread, while Context lives
        QPointer<QObject> Context;
        bool HasContext = false;
        std::function<void()> Finished;  // on the worker, after the job has left the lock
    };
    static TManagerLockGuard BetweenSteps(TManager& Manager);
    void RunJob(const std::function<void()>& Job);
    void Post(std::function<void()> Job, std::function<void()> Done, QObject* Context,
              std::function<void()> Finished = nullptr);
    void Worker();
    bool OnWorker() const { return std::this_thread::get_id() == FWorkerId; }

    TManager& FManager;
    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::deque<TItem> FQueue;
    int FPending = 0;  // queued and running jobs
    bool FStop = false;
    std::thread::id FWorkerId;
    std::thread FThread;
};

}  // namespace kestro
