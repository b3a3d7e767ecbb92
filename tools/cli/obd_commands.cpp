#include "obd_commands.h"

#include <chrono>
#include <iostream>
#include <optional>
#include <utility>

#include "core/adapter/device_set.h"
#include "core/common/format.h"
#include "device_session.h"

namespace kestro::cli {

namespace {

using namespace std::chrono_literals;

constexpr int ExitOk = 0, ExitFailed = 1, ExitUsage = 2;
// How long the carrier may still be on its way to the car.
constexpr std::chrono::seconds CarLimit{15};

std::string Formatted(const TVariable& V) {
    TAtomicSectionGuard Guard;
    return V.Formatted();
}

// Connects and makes the checks the window makes before it talks to the OBD function; the exit
// code when something stops it.
std::optional<int> ConnectToObd(TDeviceSet& S, bool AdapterOnly) {
    if (!S.Connect(ConnectLimit)) {
        if (const std::string Problem = S.PortProblem(); !Problem.empty()) return Fail(Problem, ExitPortProblem);
        return Fail(std::string(AdapterOnly ? "no OBD Adapter" : "no Gas ECU") + " answered on " +
                        S.Manager.ComPort().DevicePath() + " within 10 s",
                    ExitUsage);
    }
    // A module's answer may reconfigure the others a moment later: let the connection settle.
    TManagerLockGuard Settled(S.Manager.ManagerLock());
    if (S.AdapterV1->ModuleCompatible())
        return Fail(OneLine("Unsupported version of OBD Adapter.\r\n\r\nDisconnect this device or contact "
                            "manufacturer for doing an upgrade."),
                    ExitFailed);
    if (S.Adapter->ModuleCompatible()) {
        std::string Supported;
        if (!S.Adapter->CheckProductNameValid(Supported)) {
            int Code = 0;
            {
                TAtomicSectionGuard Guard;
                Code = S.Adapter->DeviceInfo().TesterProductName().IntValue();
            }
            return Fail(OneLine(Format("%s\r\n\r\n(Software: %s | Firmware: %d)",
                                       {std::string("Incorrect version of OBD Adapter"), Supported, Code})),
                        ExitFailed);
        }
        if (!S.Adapter->CheckApplicationTypeValid(Supported)) {
            std::string Type;
            {
                TAtomicSectionGuard Guard;
                Type = GetAdapterApplicationTypeString(S.Adapter->DeviceInfo().TesterApplicationType().IntValue(),
                                                       false);
            }
            return Fail(OneLine(Format("%s\r\n\r\n(Software: %s | Firmware: %s)",
                                       {std::string("* Newer version of PC software is required for this Adapter "
                                                    "type."),
                                        Supported, Type})),
                        ExitFailed);
        }
    } else if (AdapterOnly) {
        // The identity came too short to judge.
        return Fail("the OBD Adapter's identity could not be read", ExitFailed);
    }
    if (!S.Obd->ModuleCompatible())
        return Fail(AdapterOnly ? "the OBD Adapter carries no OBD function"
                                : "the Gas ECU carries no OBD function and no OBD Adapter answered behind it",
                    ExitFailed);
    return std::nullopt;
}

// Waits until the carrier is connected to the car, up to CarLimit while it is still on its way
// there; then for one more readings poll. The status text and the exit code otherwise.
std::optional<int> WaitForCar(TDeviceSet& S) {
    const auto End = std::chrono::steady_clock::now() + CarLimit;
    for (std::uint64_t Polls = S.Obd->ReadingsPollCount();;) {
        if (S.Obd->Connected()) break;
        const TOBDConnectionStatus Status = S.Obd->ConnectionStatus();
        const bool OnItsWay = Status >= obdconn_DELAY_CONNECT && Status <= obdconn_CONNECTING;
        const auto Now = std::chrono::steady_clock::now();
        if (!OnItsWay || Now >= End || !S.Obd->ModuleCompatible()) {
            std::string Text = S.Obd->StatusPanel().Text;
            if (Text.empty()) Text = Formatted(*S.Obd->UIState().VariableByName("OBDactionMain"));
            return Fail(OneLine(Text), ExitFailed);
        }
        Polls = S.Obd->WaitForReadingsPoll(Polls, std::chrono::ceil<std::chrono::milliseconds>(End - Now));
    }
    const std::uint64_t Seen = S.Obd->ReadingsPollCount();
    if (S.Obd->WaitForReadingsPoll(Seen, ConnectLimit) == Seen) return Fail("no readings came from the OBD function", ExitFailed);
    return std::nullopt;
}

bool FindAll(TDeviceSet& S, const std::vector<std::string>& Names, std::vector<TVariable*>& Vars) {
    for (const auto& N : Names) {
        TVariable* V = S.Obd->UIState().VariableByName(N);
        if (!V) {
            std::cerr << "kestro-cli: unknown OBD variable " << N << "\n";
            return false;
        }
        Vars.push_back(V);
    }
    return true;
}

int Info(TDeviceSet& S, bool AdapterOnly) {
    if (auto Code = ConnectToObd(S, AdapterOnly)) return *Code;
    // What the connection's setup read is shown after one more poll of the car's state.
    const std::uint64_t Seen = S.Obd->ReadingsPollCount();
    S.Obd->WaitForReadingsPoll(Seen, ConnectLimit);
    if (S.Adapter->ModuleCompatible()) {
        TUIStateAdapter& UI = S.Adapter->UIState();
        TAtomicSectionGuard Guard;
        for (int I = 0; I < UI.VariableCount(); ++I) {
            const TVariable& V = *UI.Variables(I);
            if (V.Section() == SectionText(snDevInfo)) std::cout << V.Name() << "=" << V.Formatted() << "\n";
        }
    }
    TUIStateOBD& UI = S.Obd->UIState();
    TAtomicSectionGuard Guard;
    for (const char* Name : {"OBDactionMain", "OBDactualProtocol", "OBDnumberOfTroubleCodes"})
        std::cout << Name << "=" << UI.VariableByName(Name)->Formatted() << "\n";
    std::cout << "OBD_flg_isCheckEngine=" << (UI.VariableByName("OBD_flg_isCheckEngine")->IntValue() ? 1 : 0) << "\n";
    return ExitOk;
}

int Get(TDeviceSet& S, bool AdapterOnly, const std::vector<std::string>& Names) {
    if (Names.empty()) return Fail("obd get needs variable names", ExitUsage);
    std::vector<TVariable*> Vars;
    if (!FindAll(S, Names, Vars)) return ExitUsage;
    if (auto Code = ConnectToObd(S, AdapterOnly)) return *Code;
    if (auto Code = WaitForCar(S)) return *Code;
    TAtomicSectionGuard Guard;
    for (std::size_t I = 0; I < Vars.size(); ++I) std::cout << Names[I] << "=" << Vars[I]->Formatted() << "\n";
    return ExitOk;
}

int Watch(TDeviceSet& S, bool AdapterOnly, const std::vector<std::string>& Args,
          const volatile std::sig_atomic_t& Stop) {
    std::vector<std::string> Names;
    long long Count = 0;
    if (auto Code = ParseWatchArguments(Args, "obd watch", Names, Count)) return *Code;
    std::vector<TVariable*> Vars;
    if (!FindAll(S, Names, Vars)) return ExitUsage;
    if (auto Code = ConnectToObd(S, AdapterOnly)) return *Code;
    if (auto Code = WaitForCar(S)) return *Code;
    std::uint64_t Seen = S.Obd->ReadingsPollCount();
    PrintWatchRows(Names, Vars, Count, Stop, [&] {
        const std::uint64_t Now = S.Obd->WaitForReadingsPoll(Seen, 200ms);
        return std::exchange(Seen, Now) != Now;
    });
    return ExitOk;
}

}  // namespace

int CmdObd(const std::string& Port, bool Debug, bool AdapterOnly, const std::vector<std::string>& Args,
           const volatile std::sig_atomic_t& Stop) {
    if (Args.empty()) return Fail("obd needs a command: info, get or watch", ExitUsage);
    const std::string& Command = Args[0];
    const std::vector<std::string> Rest(Args.begin() + 1, Args.end());
    if (Command != "info" && Command != "get" && Command != "watch")
        return Fail("unknown obd command " + Command, ExitUsage);
    if (Command == "info" && !Rest.empty()) return Fail("obd info takes no arguments", ExitUsage);
    TDeviceSet S(Port, AdapterOnly);
    S.Manager.ComPort().SetDebug(Debug);
    if (Command == "info") return Info(S, AdapterOnly);
    if (Command == "get") return Get(S, AdapterOnly, Rest);
    return Watch(S, AdapterOnly, Rest, Stop);
}

}  // namespace kestro::cli
