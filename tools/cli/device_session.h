#pragma once

// A Gas ECU session for the command line: the device manager with its work loop, the Gas ECU
// module and the user-interface state, without a window.

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/boot/bootloader_module.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"

namespace kestro::cli {

// How long a command waits for a Gas ECU to answer.
inline constexpr std::chrono::seconds ConnectLimit{10};

// Prints "kestro-cli: Text" on stderr; returns Code, the command's exit code.
int Fail(const std::string& Text, int Code);
// Text on one line for stderr: line breaks become single blanks.
std::string OneLine(const std::string& Text);

// Exit code of a port that cannot be opened: the user has to fix the command or the system.
inline constexpr int ExitPortProblem = 2;

// The arguments of a watch: names, and "--count N". The exit code of a bad argument otherwise.
std::optional<int> ParseWatchArguments(const std::vector<std::string>& Args, const std::string& Command,
                                       std::vector<std::string>& Names, long long& Count);
// A "time,NAME,..." header, then a row of the values for every poll WaitForPoll reports (it
// waits a short while and says whether a new poll came), until Count rows (0: no end) or Stop.
void PrintWatchRows(const std::vector<std::string>& Names, const std::vector<TVariable*>& Vars, long long Count,
                    const volatile std::sig_atomic_t& Stop, const std::function<bool()>& WaitForPoll);

class TDeviceSession;
// Connects S, or says on stderr why not and gives the exit code: ExitPortProblem at once for a
// port that cannot be opened, NoAnswer when no Gas ECU answered within ConnectLimit.
std::optional<int> ConnectOrReport(TDeviceSession& S, int NoAnswer);

class TDeviceSession {
public:
    // Port: a device path or a port number. WithBootloader: a controller found in its
    // bootloader counts as an answer too (Boot serves the Gas ECU's identity).
    explicit TDeviceSession(const std::string& Port, bool Debug, bool WithBootloader = false);
    ~TDeviceSession();

    // Runs the work loop until a compatible Gas ECU answers, then backs up its settings when
    // they changed (BackupSettings); false after Limit, or at once when the port cannot be
    // opened (PortProblem tells why).
    bool Connect(std::chrono::milliseconds Limit);
    enum class TAnswer { None, Application, Bootloader };
    // Runs the work loop until the Gas ECU's application or its bootloader answers; leaves the
    // work loop off. None after Limit or when the port cannot be opened.
    TAnswer ConnectAny(std::chrono::milliseconds Limit);
    // Why the port could not be opened; empty when it could, or was not tried yet.
    std::string PortProblem() const;
    // Waits for the next completed readings poll; false when none came within Limit.
    bool WaitForPoll(std::chrono::milliseconds Limit);
    // Runs F with the work loop kept out (module code never runs on two threads).
    template <class F>
    auto Exclusive(F Fn) {
        TManagerLockGuard Lock(Manager.ManagerLock());
        return Fn();
    }
    TVariable* UIVariable(const std::string& Name) const { return Module->UIState().VariableByName(Name); }
    std::string PortText() { return Manager.ComPort().DevicePath(); }

    TManager Manager;
    std::string FPortName;  // as the user gave it
    TGlobalUIState UI;
    std::unique_ptr<TDataProtocol> Protocol;
    std::unique_ptr<TModuleKestro> Module;
    std::unique_ptr<TDataProtocol> BootProtocol;
    std::unique_ptr<TModuleBootloader> Boot;

private:
    std::uint64_t FPollsSeen = 0;
};

}  // namespace kestro::cli
