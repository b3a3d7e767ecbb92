#include "device_session.h"

#include <thread>

#include "core/link/port_list.h"

namespace kestro::cli {

TDeviceSession::TDeviceSession(const std::string& Port, bool Debug) {
    Manager.SetUIState(&UI);
    Protocol = CreateProtocol(piGasEcu, &Manager.ComPort(), &Manager);
    Module = std::make_unique<TModuleKestro>(Manager, UI, Protocol.get());
    Manager.MergeVariables();
    Manager.ComPort().SetComDevice(PortNumberForName(Port));
    Manager.ComPort().SetDebug(Debug);
}

TDeviceSession::~TDeviceSession() { Manager.TimerThread().WaitFor(); }

bool TDeviceSession::Connect(std::chrono::milliseconds Limit) {
    Manager.TimerThread().SetEnabled(true);
    const auto End = std::chrono::steady_clock::now() + Limit;
    while (std::chrono::steady_clock::now() < End) {
        if (Manager.DeviceCompatible() && Module->ModuleCompatible() && !Manager.InitCommunicationInProgress()) {
            FPollsSeen = Module->ReadingsPollCount();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool TDeviceSession::WaitForPoll(std::chrono::milliseconds Limit) {
    const auto End = std::chrono::steady_clock::now() + Limit;
    while (std::chrono::steady_clock::now() < End) {
        const std::uint64_t Now = Module->ReadingsPollCount();
        if (Now != FPollsSeen) {
            FPollsSeen = Now;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

}  // namespace kestro::cli
