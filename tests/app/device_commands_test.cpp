// The device command service: jobs run off the GUI thread under the manager's lock, one at a
// time, and their results come back on the GUI thread while the window goes on.

#include "app/device_commands.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/devices/manager.h"
#include "support/wait.h"

namespace kestro::test {
namespace {

using namespace std::chrono_literals;

class DeviceCommandsTest : public ::testing::Test {
protected:
    TManager Manager;
    TDeviceCommands Commands{Manager};
};

TEST_F(DeviceCommandsTest, RunsOffTheGuiThreadUnderTheLockAndGivesTheResult) {
    const std::thread::id Gui = std::this_thread::get_id();
    std::thread::id Ran;
    bool Locked = false;
    const int Result = Commands.Run([&] {
        Ran = std::this_thread::get_id();
        Locked = Manager.ManagerLock().HeldByThisThread();
        return 42;
    });
    EXPECT_EQ(Result, 42);
    EXPECT_NE(Ran, Gui);
    EXPECT_TRUE(Locked);
    EXPECT_FALSE(Commands.Busy());
}

TEST_F(DeviceCommandsTest, AFailingJobRaisesOnTheCaller) {
    EXPECT_THROW(Commands.Run([]() -> int { throw std::runtime_error("no reply"); }), std::runtime_error);
    // The service goes on after it.
    EXPECT_EQ(Commands.Run([] { return 1; }), 1);
}

// The window keeps its timers and posted work while a job runs, and hears when a job lasts.
TEST_F(DeviceCommandsTest, TheWindowGoesOnWhileAJobRuns) {
    std::atomic<int> Ticks{0};
    QTimer Tick;
    QObject::connect(&Tick, &QTimer::timeout, [&] { ++Ticks; });
    Tick.start(5);
    std::vector<bool> Busy;
    std::atomic<bool> ToldBusy{false};
    QObject::connect(&Commands, &TDeviceCommands::BusyChanged, [&](bool B) {
        Busy.push_back(B);
        if (B) ToldBusy = true;
    });
    // The job ends once the GUI thread has shown that it went on.
    const bool WentOn = Commands.Run([&] { return WaitFor([&] { return Ticks >= 3 && ToldBusy; }); });
    EXPECT_TRUE(WentOn);
    EXPECT_EQ(Busy, (std::vector<bool>{true, false}));
}

// A command often runs from posted work (a queued call, a timer): its job must still end there.
TEST_F(DeviceCommandsTest, AJobRunFromPostedWorkEnds) {
    int Result = 0;
    QMetaObject::invokeMethod(
        &Commands, [&] { Result = Commands.Run([] { return 7; }); }, Qt::QueuedConnection);
    EXPECT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return Result == 7;
    }));
}

// Stopping the work loop waits for its running step without holding the window.
TEST_F(DeviceCommandsTest, StopPollingLetsTheWindowGoOnUntilTheStepEnds) {
    TTimerThread& Thread = Manager.TimerThread();
    std::atomic<bool> InStep{false}, Release{false};
    Thread.SetOnWorkStep([&](TTimerThread&) {
        InStep = true;
        const auto Limit = std::chrono::steady_clock::now() + 5s;  // a failing test still ends
        while (!Release && std::chrono::steady_clock::now() < Limit) std::this_thread::sleep_for(1ms);
        InStep = false;
    });
    Thread.SetEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return InStep.load(); }));
    // The step ends only once the window has shown it goes on.
    int Ticks = 0;
    QTimer Tick;
    QObject::connect(&Tick, &QTimer::timeout, [&] {
        if (++Ticks >= 3) Release = true;
    });
    Tick.start(5);
    Commands.StopPolling();
    EXPECT_GE(Ticks, 3);
    EXPECT_FALSE(Thread.StepRunning());
    EXPECT_FALSE(Thread.Enabled());
    Release = true;
    Thread.WaitFor();
}

TEST_F(DeviceCommandsTest, AHolderOfTheLockRunsItsJobItself) {
    TManagerLockGuard Lock(Manager.ManagerLock());
    EXPECT_EQ(Commands.Run([] { return std::this_thread::get_id(); }), std::this_thread::get_id());
}

TEST_F(DeviceCommandsTest, SubmittedJobsAnswerOnTheGuiThreadInOrderWhileTheirContextLives) {
    std::vector<int> Answers;
    auto Gone = std::make_unique<QObject>();
    QObject Stays;
    Commands.Submit([] { return 1; }, &Stays, [&](int R) { Answers.push_back(R); });
    Commands.Submit([] { return 2; }, Gone.get(), [&](int R) { Answers.push_back(R); });
    Commands.Submit([] { return 3; }, &Stays, [&](int R) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        Answers.push_back(R);
    });
    Gone.reset();
    EXPECT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return Answers.size() >= 2 && !Commands.Busy();
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(Answers, (std::vector<int>{1, 3}));
}

}  // namespace
}  // namespace kestro::test
