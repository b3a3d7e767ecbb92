/*
 * Runs the obd subcommands through a TDeviceSet. CmdObd checks the subcommand, opens the set on
 * the port and hands over to Info, Get, Watch, ReadCodes or ClearCodes. Each of these calls
 * ConnectToObd first, which connects and turns a missing or incompatible module into an exit code.
 * All but Info then call WaitForCar, which waits until the OBD function reports the car connected
 * and one more readings poll has come in. Trouble-code reads and clears are started under the
 * manager lock and followed by RunErrorsJob, which measures time in readings polls. Values are
 * read under TAtomicSectionGuard so that a poll cannot change them while they are printed.
 */
#include "obd_commands.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <utility>

#include "core/adapter/device_set.h"
#include "core/adapter/obd_report.h"
#include "core/common/format.h"
#include "core/obd/obd_trouble_codes.h"
#include "device_session.h"

#ifndef KESTRO_VERSION
// Used only for the program version in the trouble-code report's info when the build defines none.
#define KESTRO_VERSION "0.0.0"
#endif

namespace kestro::cli {

namespace {

using namespace std::chrono_literals;

// 0 for success, 1 when the device, the car or the report fails, 2 for arguments that are not
// understood. ExitPortProblem and ConnectLimit come from the included headers.
constexpr int ExitOk = 0, ExitFailed = 1, ExitUsage = 2;
// How long the carrier may still be on its way to the car.
constexpr std::chrono::seconds CarLimit{15};
// How long the carrier may take to read or clear the car's trouble codes.
constexpr std::chrono::seconds ErrorsLimit{20};

// Holds the atomic section while formatting, so the polling cannot change the value halfway
// through.
std::string Formatted(const TVariable& V) {
    TAtomicSectionGuard Guard;
    return V.Formatted();
}

// Connects and makes the checks the window makes before it talks to the OBD function; the exit
// code when something stops it.
std::optional<int> ConnectToObd(TDeviceSet& S, bool AdapterOnly) {
    // A problem with the port itself takes precedence over the plain "no answer" message.
    if (!S.Connect(ConnectLimit)) {
        if (const std::string Problem = S.PortProblem(); !Problem.empty()) return Fail(Problem, ExitPortProblem);
        return Fail(std::string(AdapterOnly ? "no OBD Adapter" : "no Gas ECU") + " answered on " +
                        S.Manager.ComPort().DevicePath() + " within 10 s",
                    ExitUsage);
    }
    // A module's answer may reconfigure the others a moment later: let the connection settle.
    TManagerLockGuard Settled(S.Manager.ManagerLock());
    // A compatible AdapterV1 module stops the command with the unsupported-version message before
    // the newer adapter checks run.
    if (S.AdapterV1->ModuleCompatible())
        return Fail(OneLine("Unsupported version of OBD Adapter.\r\n\r\nDisconnect this device or contact "
                            "manufacturer for doing an upgrade."),
                    ExitFailed);
    // The product name is checked first, then the application type. The firmware's value for each
    // message is read inside its own atomic section, which ends before Fail is called.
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
    // The OBD module must answer either way: carried by the Gas ECU or by an adapter behind it, or
    // by the adapter alone with --adapter-only. Only the message differs.
    if (!S.Obd->ModuleCompatible())
        return Fail(AdapterOnly ? "the OBD Adapter carries no OBD function"
                                : "the Gas ECU carries no OBD function and no OBD Adapter answered behind it",
                    ExitFailed);
    return std::nullopt;
}

// Waits until the carrier is connected to the car, up to CarLimit while it is still on its way
// there; then for one more readings poll. The status text and the exit code otherwise.
std::optional<int> WaitForCar(TDeviceSet& S) {
    // Polls holds the last readings-poll count seen. Each wait passes it in and keeps the count
    // returned, so the loop rechecks the status after every poll and never waits past End.
    const auto End = std::chrono::steady_clock::now() + CarLimit;
    for (std::uint64_t Polls = S.Obd->ReadingsPollCount();;) {
        if (S.Obd->Connected()) break;
        const TOBDConnectionStatus Status = S.Obd->ConnectionStatus();
        // Only statuses from obdconn_DELAY_CONNECT through obdconn_CONNECTING, by enum order,
        // count as still on the way. Any other status that is not connected fails at once. The
        // module's status text is shown, or OBDactionMain when that text is empty.
        const bool OnItsWay = Status >= obdconn_DELAY_CONNECT && Status <= obdconn_CONNECTING;
        const auto Now = std::chrono::steady_clock::now();
        if (!OnItsWay || Now >= End || !S.Obd->ModuleCompatible()) {
            std::string Text = S.Obd->StatusPanel().Text;
            if (Text.empty()) Text = Formatted(*S.Obd->UIState().VariableByName("OBDactionMain"));
            return Fail(OneLine(Text), ExitFailed);
        }
        Polls = S.Obd->WaitForReadingsPoll(Polls, std::chrono::ceil<std::chrono::milliseconds>(End - Now));
    }
    // One more poll after the connection, so the printed values come from a poll made while
    // connected. An unchanged count after ConnectLimit means no poll came.
    const std::uint64_t Seen = S.Obd->ReadingsPollCount();
    if (S.Obd->WaitForReadingsPoll(Seen, ConnectLimit) == Seen) return Fail("no readings came from the OBD function", ExitFailed);
    return std::nullopt;
}

// Names are resolved before anything connects, so a misspelt name fails with exit 2 without
// waiting on the port. The first unknown name stops the search. Vars stays parallel to Names,
// which the printing relies on.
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

// Info skips WaitForCar, so it still reports when the car is not connected.
int Info(TDeviceSet& S, bool AdapterOnly) {
    if (auto Code = ConnectToObd(S, AdapterOnly)) return *Code;
    // What the connection's setup read is shown after one more poll of the car's state.
    const std::uint64_t Seen = S.Obd->ReadingsPollCount();
    // The count returned is ignored: without a new poll, the values already read are printed
    // anyway.
    S.Obd->WaitForReadingsPoll(Seen, ConnectLimit);
    if (S.Adapter->ModuleCompatible()) {
        TUIStateAdapter& UI = S.Adapter->UIState();
        // One guard covers the whole loop, so all device-info lines come from the same state.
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
    // The flag is printed as 0 or 1 from its integer value rather than in its formatted form.
    std::cout << "OBD_flg_isCheckEngine=" << (UI.VariableByName("OBD_flg_isCheckEngine")->IntValue() ? 1 : 0) << "\n";
    return ExitOk;
}

int Get(TDeviceSet& S, bool AdapterOnly, const std::vector<std::string>& Names) {
    if (Names.empty()) return Fail("obd get needs variable names", ExitUsage);
    std::vector<TVariable*> Vars;
    if (!FindAll(S, Names, Vars)) return ExitUsage;
    if (auto Code = ConnectToObd(S, AdapterOnly)) return *Code;
    if (auto Code = WaitForCar(S)) return *Code;
    // One guard spans all the lines, so the values printed belong to the same poll.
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
    // Waits at most 200 ms for a new poll and reports whether the count changed, moving Seen
    // forward. For example, with Seen 7, a poll gives Now 8 and true, and Seen becomes 8. Nothing
    // within 200 ms gives 7 and false.
    PrintWatchRows(Names, Vars, Count, Stop, [&] {
        const std::uint64_t Now = S.Obd->WaitForReadingsPoll(Seen, 200ms);
        return std::exchange(Seen, Now) != Now;
    });
    return ExitOk;
}

// The descriptions of the generic codes, from the files beside the program (the command line
// speaks English).
TObdCodeTexts CodeTexts() {
    TObdCodeTexts Texts;
    std::error_code Error;
    // Resolves the running program's own path. When that fails, no file is loaded and the texts
    // stay empty.
    const std::filesystem::path Exe = std::filesystem::read_symlink("/proc/self/exe", Error);
    if (!Error) Texts.LoadFile((Exe.parent_path() / "Resource" / "OBD-Codes-en_GB.lng").string());
    return Texts;
}

// The page's text without the blank line it starts each part with.
void PrintText(std::ostream& Out, std::string Text) {
    while (!Text.empty() && Text.front() == '\n') Text.erase(0, 1);
    // Only leading newlines are removed; the rest of the text is printed as given.
    Out << Text;
}

// Starts the read or the clear, and waits until its result was fetched; the exit code when it
// was refused or did not finish in time.
std::optional<int> RunErrorsJob(TDeviceSet& S, bool Clear) {
    bool Started;
    {
        // The start is made while holding the manager lock, like the settle step in ConnectToObd.
        TManagerLockGuard Lock(S.Manager.ManagerLock());
        Started = Clear ? S.Obd->StartClearErrors() : S.Obd->StartReadErrors();
    }
    if (!Started)
        return Fail(Clear ? "the OBD function refused to clear the trouble codes"
                          : "the OBD function refused to read the trouble codes",
                    ExitFailed);
    const auto End = std::chrono::steady_clock::now() + ErrorsLimit;
    for (std::uint64_t Polls = S.Obd->ReadingsPollCount();;) {
        if (Clear ? S.Obd->InternalClearErrorsFinished() : S.Obd->InternalReadErrorsFinished()) return std::nullopt;
        const auto Now = std::chrono::steady_clock::now();
        // Losing the OBD module during the wait ends it at once with the same failure as running
        // out of time.
        if (Now >= End || !S.Obd->ModuleCompatible())
            return Fail(Clear ? "the clear of the trouble codes did not finish within 20 s"
                              : "the read of the trouble codes did not finish within 20 s",
                        ExitFailed);
        Polls = S.Obd->WaitForReadingsPoll(Polls, std::chrono::ceil<std::chrono::milliseconds>(End - Now));
    }
}

// A read state of 5 or 6 makes the command exit 1; the text is printed either way.
bool ReadFailed(int State) { return State == 5 || State == 6; }

bool WriteReport(const std::string& File, const std::string& Text) {
    // The report goes to File plus ".part" first, e.g. "codes.html.part", and is then renamed over
    // File. An existing report is only ever replaced by a complete one.
    const std::string Temporary = File + ".part";
    {
        std::ofstream Out(Temporary, std::ios::binary | std::ios::trunc);
        Out << Text;
        // The flush comes before the stream check, so a failure in the buffered write is still
        // seen. The stream closes at the end of the block, before the rename.
        Out.flush();
        if (!Out) {
            std::filesystem::remove(Temporary);
            return false;
        }
    }
    std::error_code Error;
    std::filesystem::rename(Temporary, File, Error);
    // If the rename fails, the part file is removed too and false is returned.
    if (Error) std::filesystem::remove(Temporary, Error);
    return !Error;
}

bool HtmlFile(const std::string& File) {
    std::string Ext = std::filesystem::path(File).extension().string();
    // The check ignores case: "codes.HTM" gives HTML, and any other extension gives plain text.
    for (char& C : Ext) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Ext == ".html" || Ext == ".htm";
}

// "obd codes [--report FILE]" and "obd freeze": the read, then the codes' or the frame's text.
int ReadCodes(TDeviceSet& S, bool AdapterOnly, bool Freeze, const std::vector<std::string>& Args) {
    std::string Report;
    for (std::size_t I = 0; I < Args.size(); ++I) {
        // --report may appear once; a second one, or any argument to freeze, is a usage error.
        if (!Freeze && Args[I] == "--report" && I + 1 < Args.size() && Report.empty())
            Report = Args[++I];
        else
            return Fail(Freeze ? "obd freeze takes no arguments" : "obd codes takes [--report FILE], not " + Args[I],
                        ExitUsage);
    }
    if (auto Code = ConnectToObd(S, AdapterOnly)) return *Code;
    if (auto Code = WaitForCar(S)) return *Code;
    if (auto Code = RunErrorsJob(S, false)) return *Code;
    const TObdErrorsSnapshot Snapshot = ObdErrorsSnapshot(S.Obd->UIState());
    const TObdCodeTexts Texts = CodeTexts();
    const TObdExplain Explain = [&Texts](const std::string& Code) { return Texts.Explain(Code); };
    int Exit = ExitOk;
    if (Freeze) {
        PrintText(std::cout, ObdFreezeFrameText(Snapshot, Explain));
        if (ReadFailed(Snapshot.ReadFreeze)) Exit = ExitFailed;
    } else {
        PrintText(std::cout, ObdTroubleCodesText(Snapshot, Explain));
        if (ReadFailed(Snapshot.ReadCodes) || ReadFailed(Snapshot.ReadPending)) Exit = ExitFailed;
    }
    // Stdout is flushed before the report is written, so the codes are already shown when the
    // report fails.
    std::cout.flush();
    if (!Report.empty()) {
        const TObdReportInfo Info = ObdReportInfo(*S.Obd, S.Kestro.get(), S.Adapter.get(), KESTRO_VERSION);
        // The report is written even when a read failed; a write failure replaces the exit code
        // with 1.
        if (!WriteReport(Report, ObdTroubleCodesReport(Snapshot, Explain, Info, HtmlFile(Report))))
            return Fail(Report + ": the report could not be written", ExitFailed);
    }
    return Exit;
}

int ClearCodes(TDeviceSet& S, bool AdapterOnly, const std::vector<std::string>& Args) {
    // --yes may be repeated; any other argument is a usage error.
    bool Yes = false;
    for (const std::string& A : Args) {
        if (A != "--yes") return Fail("obd clear takes [--yes], not " + A, ExitUsage);
        Yes = true;
    }
    if (auto Code = ConnectToObd(S, AdapterOnly)) return *Code;
    if (auto Code = WaitForCar(S)) return *Code;
    // A clear loses the car's record of its faults: never without the technician's word.
    if (!Yes) return Fail("Clear OBD trouble codes and freeze frame? (refused; --yes answers yes)", ExitFailed);
    if (auto Code = RunErrorsJob(S, true)) return *Code;
    int State;
    {
        TAtomicSectionGuard Guard;
        State = S.Obd->UIState().StateClearErrors->IntValue();
    }
    std::string Text = ObdClearErrorsText(State);
    // For a state with no clear text, the general state text is printed on its own line.
    if (Text.empty()) Text = ObdClearStateText(State) + "\n";
    PrintText(std::cout, Text);
    return ObdClearSucceeded(State) ? ExitOk : ExitFailed;
}

}  // namespace

int CmdObd(const std::string& Port, bool Debug, bool AdapterOnly, const std::vector<std::string>& Args,
           const volatile std::sig_atomic_t& Stop) {
    // The subcommand and info's arguments are checked before the device set is made, so a usage
    // error never touches the port.
    if (Args.empty()) return Fail("obd needs a command: info, get, watch, codes, freeze or clear", ExitUsage);
    const std::string& Command = Args[0];
    const std::vector<std::string> Rest(Args.begin() + 1, Args.end());
    if (Command != "info" && Command != "get" && Command != "watch" && Command != "codes" && Command != "freeze" &&
        Command != "clear")
        return Fail("unknown obd command " + Command, ExitUsage);
    if (Command == "info" && !Rest.empty()) return Fail("obd info takes no arguments", ExitUsage);
    TDeviceSet S(Port, AdapterOnly);
    // Debug output is switched on before any subcommand connects.
    S.Manager.ComPort().SetDebug(Debug);
    if (Command == "info") return Info(S, AdapterOnly);
    if (Command == "get") return Get(S, AdapterOnly, Rest);
    if (Command == "codes" || Command == "freeze") return ReadCodes(S, AdapterOnly, Command == "freeze", Rest);
    if (Command == "clear") return ClearCodes(S, AdapterOnly, Rest);
    // Only watch is left once the other names have been checked.
    return Watch(S, AdapterOnly, Rest, Stop);
}

}  // namespace kestro::cli
