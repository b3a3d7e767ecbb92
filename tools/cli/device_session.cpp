#include "device_session.h"

#include <algorithm>

#include "core/link/port_list.h"

namespace kestro::cli {

namespace {

// A connected Gas ECU is polled at once, so its first poll ends the connect wait; the check
// every slice catches one whose readings do not come.
constexpr std::chrono::milliseconds ConnectCheck{50};

}  // namespace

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
    // Polls come only from a connected device, so one during the wait counts as the next.
    FPollsSeen = Module->ReadingsPollCount();
    for (std::uint64_t Polls = FPollsSeen;;) {
        if (Manager.DeviceCompatible() && Module->ModuleCompatible() && !Manager.InitCommunicationInProgress())
            return true;
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(End - std::chrono::steady_clock::now());
        if (Left.count() <= 0) return false;
        Polls = Module->WaitForReadingsPoll(Polls, std::min(Left, ConnectCheck));
    }
}

bool TDeviceSession::WaitForPoll(std::chrono::milliseconds Limit) {
    const std::uint64_t Now = Module->WaitForReadingsPoll(FPollsSeen, Limit);
    if (Now == FPollsSeen) return false;
    FPollsSeen = Now;
    return true;
}

}  // namespace kestro::cli
