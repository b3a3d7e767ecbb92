/*
 * Builds and drives a Gas ECU session without a window. The constructor wires the manager, the UI
 * state, the protocols and the modules. Connect and ConnectAny enable the timer thread and watch
 * the manager's state until a device answers. WaitForPoll follows completed readings polls through
 * a counter that Connect sets. It also holds helpers the commands share: error output, one-line
 * text, parsing of watch arguments, CSV rows, and ConnectOrReport, which turns a failed connection
 * into an exit code.
 */
#include "device_session.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <thread>

#include "core/common/date_word.h"
#include "core/link/port_list.h"
#include "file_commands.h"

namespace kestro::cli {

int Fail(const std::string& Text, int Code) {
    std::cerr << "kestro-cli: " << Text << "\n";
    return Code;
}

// A '\r' is dropped, and a '\n' becomes one blank unless the output is empty or already ends in
// one. Example: "a\r\nb\n" gives "a b ", keeping the trailing blank.
std::string OneLine(const std::string& Text) {
    std::string Out;
    for (char C : Text) {
        if (C == '\r') continue;
        if (C == '\n') {
            if (!Out.empty() && Out.back() != ' ') Out += ' ';
        } else {
            Out += C;
        }
    }
    return Out;
}

namespace {

// A field of a CSV row: quoted when it holds a separator or a quote.
std::string CsvField(const std::string& Text) {
    // Example: say "hi" becomes "say ""hi""", with each quote doubled and the whole field quoted.
    if (Text.find_first_of(",\"\n") == std::string::npos) return Text;
    std::string Out = "\"";
    for (char C : Text) Out += C == '"' ? std::string("\"\"") : std::string(1, C);
    return Out + "\"";
}

// Nothing tells when the connection's setup has ended, so it is checked every slice; a readings
// poll, which the work loop starts as soon as it is connected, ends a slice early.
constexpr std::chrono::milliseconds ConnectCheck{50};

}  // namespace

std::optional<int> ParseWatchArguments(const std::vector<std::string>& Args, const std::string& Command,
                                       std::vector<std::string>& Names, long long& Count) {
    // Count starts at 0, meaning no end. "--count" given as the last argument has no value, so it
    // falls into the "--" branch and is reported as an unknown option. A count below 1, such as
    // "--count 0", is a bad count.
    Count = 0;
    for (std::size_t I = 0; I < Args.size(); ++I) {
        if (Args[I] == "--count" && I + 1 < Args.size()) {
            const std::string& T = Args[++I];
            auto [Ptr, Ec] = std::from_chars(T.data(), T.data() + T.size(), Count);
            if (Ec != std::errc() || Ptr != T.data() + T.size() || Count < 1) return Fail("bad count " + T, 2);
        } else if (Args[I].rfind("--", 0) == 0) {
            return Fail("unknown option " + Args[I], 2);
        } else {
            Names.push_back(Args[I]);
        }
    }
    if (Names.empty()) return Fail(Command + " needs variable names", 2);
    return std::nullopt;
}

void PrintWatchRows(const std::vector<std::string>& Names, const std::vector<TVariable*>& Vars, long long Count,
                    const volatile std::sig_atomic_t& Stop, const std::function<bool()>& WaitForPoll) {
    std::cout << "time";
    for (const auto& N : Names) std::cout << "," << N;
    // std::endl flushes each line, so a reader on a pipe sees every row as soon as it is written.
    std::cout << std::endl;
    // Rows counts only printed rows, and a wait without a poll continues without counting, so the
    // loop ends only on Stop or when Count rows are printed.
    for (long long Rows = 0; !Stop && (Count == 0 || Rows < Count);) {
        if (!WaitForPoll()) continue;
        std::string Row = FormatStandardTime(LocalDateTimeParts());
        {
            TAtomicSectionGuard Guard;
            for (TVariable* V : Vars) Row += "," + CsvField(V->Formatted());
        }
        std::cout << Row << std::endl;
        ++Rows;
    }
}

std::optional<int> ConnectOrReport(TDeviceSession& S, int NoAnswer) {
    // The port problem is checked first, so a port that cannot be opened gets ExitPortProblem
    // rather than NoAnswer; the "10 s" in the message is the value of ConnectLimit.
    if (S.Connect(ConnectLimit)) return std::nullopt;
    if (const std::string Problem = S.PortProblem(); !Problem.empty()) return Fail(Problem, ExitPortProblem);
    return Fail("no Gas ECU answered on " + S.PortText() + " within 10 s", NoAnswer);
}

TDeviceSession::TDeviceSession(const std::string& Port, bool Debug, bool WithBootloader) : FPortName(Port) {
    // The order matters: the UI state is set before the modules are made, each module needs its
    // protocol, Boot takes its device info from Module, and MergeVariables runs only after every
    // module exists.
    Manager.SetUIState(&UI);
    Protocol = CreateProtocol(piGasEcu, &Manager.ComPort(), &Manager);
    Module = std::make_unique<TModuleKestro>(Manager, UI, Protocol.get());
    if (WithBootloader) {
        BootProtocol = CreateProtocol(piBoot, &Manager.ComPort(), &Manager);
        Boot = std::make_unique<TModuleBootloader>(Manager, UI, BootProtocol.get());
        Boot->SetDeviceInfo(&Module->DeviceInfo());
    }
    Manager.MergeVariables();
    Manager.ComPort().SetComDevice(PortNumberForName(Port));
    Manager.ComPort().SetDebug(Debug);
}

// Waits on the manager's timer thread before the members, the modules among them, are destroyed.
TDeviceSession::~TDeviceSession() { Manager.TimerThread().WaitFor(); }

bool TDeviceSession::Connect(std::chrono::milliseconds Limit) {
    Manager.TimerThread().SetEnabled(true);
    const auto End = std::chrono::steady_clock::now() + Limit;
    // Polls starts at the current count, and each turn waits for the count to move past it.
    for (std::uint64_t Polls = Module->ReadingsPollCount();;) {
        // The connection's own setup polls once too, before it has read the configuration; the
        // polls that count come after it.
        if (Manager.DeviceCompatible() && Module->ModuleCompatible() && !Manager.InitCommunicationInProgress()) {
            // Connect ignores the backup's result.
            BackupSettings(*this);
            // Recorded here, so WaitForPoll only reports polls that come after the connection.
            FPollsSeen = Module->ReadingsPollCount();
            return true;
        }
        // Nothing will answer on a port that cannot be opened: no use waiting for it.
        if (Manager.ComPort().LastOpenError() != 0) return false;
        // Rounded up, so 0.3 ms left becomes 1 ms and still gets one last wait instead of ending
        // at 0.
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(End - std::chrono::steady_clock::now());
        if (Left.count() <= 0) return false;
        // With 10 s left each turn waits at most 50 ms; with 20 ms left it waits 20 ms.
        Polls = Module->WaitForReadingsPoll(Polls, std::min(Left, ConnectCheck));
    }
}

TDeviceSession::TAnswer TDeviceSession::ConnectAny(std::chrono::milliseconds Limit) {
    Manager.TimerThread().SetEnabled(true);
    const auto End = std::chrono::steady_clock::now() + Limit;
    TAnswer Found = TAnswer::None;
    for (;;) {
        // The bootloader is looked at first; neither answer counts while communication is still
        // being set up.
        if (Manager.BootloaderMode() && !Manager.InitCommunicationInProgress()) {
            Found = TAnswer::Bootloader;
            break;
        }
        if (Manager.DeviceCompatible() && Module->ModuleCompatible() && !Manager.InitCommunicationInProgress()) {
            Found = TAnswer::Application;
            break;
        }
        if (Manager.ComPort().LastOpenError() != 0 || std::chrono::steady_clock::now() >= End) break;
        // A plain sleep of ConnectCheck, so the call may run up to 50 ms past Limit before the
        // next check ends it.
        std::this_thread::sleep_for(ConnectCheck);
    }
    // The timer is turned off before the re-check below, so the re-check sees the final state.
    Manager.TimerThread().SetEnabled(false);
    // The loop may have lost the device while it was switched off.
    if (Found == TAnswer::Application && !Manager.DeviceCompatible()) Found = TAnswer::None;
    if (Found == TAnswer::Bootloader && !Manager.BootloaderMode()) Found = TAnswer::None;
    return Found;
}

std::string TDeviceSession::PortProblem() const {
    const int Code = Manager.ComPort().LastOpenError();
    if (Code == 0) return {};
    const std::string Path = Manager.ComPort().DevicePath();
    // Uses the name the user gave when the port has no device path.
    return PortOpenProblem(Path.empty() ? FPortName : Path, Code);
}

bool TDeviceSession::WaitForPoll(std::chrono::milliseconds Limit) {
    const std::uint64_t Now = Module->WaitForReadingsPoll(FPollsSeen, Limit);
    // An unchanged count means no poll came within Limit. Otherwise FPollsSeen jumps to the latest
    // count, so several polls in one wait count as one.
    if (Now == FPollsSeen) return false;
    FPollsSeen = Now;
    return true;
}

}  // namespace kestro::cli
