/*
 * Replaces the GUI services and the application logic that a TManager calls out to, so device
 * tests can run without a GUI. TFakeGui queues work meant for the GUI thread until the test calls
 * Pump, answers every question with a preset answer, and returns texts untranslated. TFakeLogic
 * forwards port changes to the manager and records the other calls, together with the thread each
 * came from. For reconfiguration it also records whether the manager's lock was held.
 */
#pragma once

// Stand-ins for the application logic and the GUI services.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/devices/manager.h"

namespace kestro::test {

class TFakeGui : public IGuiServices {
public:
    // The thread that built the fake counts as the GUI thread.
    bool IsMainThread() const override { return std::this_thread::get_id() == FMain; }
    void InvokeLater(std::function<void()> Work) override {
        std::lock_guard G(FLock);
        FLater.push_back(std::move(Work));
    }
    // The question is recorded and the preset Answer returned, without showing anything.
    TAnswer QuestionYesNoCancel(const std::string& Text) override {
        Questions.push_back(Text);
        return Answer;
    }
    std::string Translate(const std::string& Text) override { return Text; }
    // Runs what was handed to the GUI thread; the caller is that thread.
    int Pump() {
        std::deque<std::function<void()>> Work;
        {
            std::lock_guard G(FLock);
            Work.swap(FLater);
        }
        for (auto& W : Work) W();
        return static_cast<int>(Work.size());
    }

    TAnswer Answer = TAnswer::No;
    std::vector<std::string> Questions;

private:
    std::thread::id FMain = std::this_thread::get_id();
    std::mutex FLock;
    std::deque<std::function<void()>> FLater;
};

class TFakeLogic : public ILogicHost {
public:
    explicit TFakeLogic(TManager& Manager) : FManager(Manager) {}
    // Port changes go straight to the manager, so asking the logic to open a port really connects.
    void InitPort(int PortNumber, bool AutoOpen) override { FManager.ChangePort(PortNumber, AutoOpen); }
    void SetStandardSettings(const TSectionNames&) override { ++StandardSettings; }
    // " locked" is added when the calling thread holds the manager's lock, so tests can check
    // under which lock reconfiguration happens.
    void ReconfigureModules(const std::string& ModuleName, bool ShortSelectDevice) override {
        Record("reconfigure " + ModuleName + (ShortSelectDevice ? " short" : "") +
               (FManager.ManagerLock().HeldByThisThread() ? " locked" : ""));
    }
    bool StandAloneAdapterMode() const override { return false; }
    void ApplyStandAloneAdapterMode() override {}
    void BootloaderFound() override { Record("bootloader warning"); }
    void DeviceAnswered() override { Record("warranty"); }
    bool ProductionVariant() const override { return false; }
    void DeviceEventsRaised() override { Record("events"); }

    void Record(const std::string& E) {
        std::lock_guard G(FLock);
        Calls.push_back(E);
        CallThreads.push_back(std::this_thread::get_id());
    }
    // A copy is taken under the lock, because the device thread may still be recording.
    std::vector<std::string> Snapshot() {
        std::lock_guard G(FLock);
        return Calls;
    }
    std::vector<std::string> Calls;
    std::vector<std::thread::id> CallThreads;
    int StandardSettings = 0;

private:
    TManager& FManager;
    std::mutex FLock;
};

}  // namespace kestro::test
