// kestro-cli: the command-line front end of the device link.
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/link/com_port.h"
#include "core/link/port_list.h"
#include "core/link/protocol.h"
#include "device_commands.h"
#include "file_commands.h"
#include "obd_commands.h"
#include "recorder_commands.h"
#include "update_commands.h"
#include "vexa_commands.h"

using namespace kestro;

namespace {

// 1 covers both a port that could not be opened and a missing or invalid reply, and also any
// exception a device command throws. 2 is a command line that is not understood. 3 only comes from
// send, when the reply is an error frame.
constexpr int ExitOk = 0, ExitNoReply = 1, ExitUsage = 2, ExitErrorFrame = 3;

// Set by the signal handler installed in main. Ping's loop and its pauses read it here, and watch,
// record, update and obd receive it by reference.
volatile std::sig_atomic_t Interrupted = 0;

// The usage on Out: stdout when asked for, stderr after a problem.
void Usage(const std::string& Problem, std::ostream& Out = std::cerr) {
    // The problem always goes to stderr, whatever Out is, so the usage printed for --help on
    // stdout carries no error text.
    if (!Problem.empty()) std::cerr << "kestro-cli: " << Problem << "\n";
    Out << "usage: kestro-cli ports\n"
                 "       kestro-cli [--debug] --port PATH|NUMBER send --protocol NAME [--reply-length N] CMD [BYTE...]\n"
                 "       kestro-cli [--debug] --port PATH|NUMBER ping [--protocol NAME] [--interval MS] [--count N]\n"
                 "       kestro-cli [--debug] --port PATH|NUMBER info\n"
                 "       kestro-cli [--debug] --port PATH|NUMBER get NAME [NAME...]\n"
                 "       kestro-cli [--debug] --port PATH|NUMBER watch NAME [NAME...] [--count N]\n"
                 "       kestro-cli [--debug] --port PATH|NUMBER set NAME=VALUE [NAME=VALUE...]\n"
                 "       kestro-cli [--debug] --port PATH|NUMBER save FILE.ddf\n"
                 "       kestro-cli [--debug] --port PATH|NUMBER load FILE.ddf [--yes]\n"
                 "       kestro-cli [--debug] --port PATH|NUMBER record FILE.rec [--seconds N] [NAME...]\n"
                 "       kestro-cli [--debug] --port PATH|NUMBER update FILE [--yes] [--restore-settings]\n"
                 "       kestro-cli [--debug] [--adapter-only] --port PATH|NUMBER obd info\n"
                 "       kestro-cli [--debug] [--adapter-only] --port PATH|NUMBER obd get NAME [NAME...]\n"
                 "       kestro-cli [--debug] [--adapter-only] --port PATH|NUMBER obd watch NAME [NAME...] [--count N]\n"
                 "       kestro-cli [--debug] [--adapter-only] --port PATH|NUMBER obd codes [--report FILE.txt|FILE.html]\n"
                 "       kestro-cli [--debug] [--adapter-only] --port PATH|NUMBER obd freeze\n"
                 "       kestro-cli [--debug] [--adapter-only] --port PATH|NUMBER obd clear [--yes]\n"
                 "       kestro-cli [--debug] --port PATH|NUMBER --device vexa info\n"
                 "       kestro-cli [--debug] --port PATH|NUMBER --device vexa get NAME [NAME...]\n"
                 "       kestro-cli [--debug] --port PATH|NUMBER --device vexa set NAME=VALUE [NAME=VALUE...]\n"
                 "       kestro-cli [--debug] --port PATH|NUMBER --device vexa save FILE.ddf\n"
                 "       kestro-cli [--debug] --port PATH|NUMBER --device vexa load FILE.ddf [--yes]\n"
                 "       kestro-cli update --check FILE\n"
                 "       kestro-cli diff A.ddf B.ddf\n"
                 "       kestro-cli convert FILE.rec FILE.csv\n"
                 "--device: gasecu (the default) or vexa, the Gas ECU's input/output function\n"
                 "NAME: gasecu adapter obd-crc obd-sum vexa-crc vexa-sum tester boot; CMD, BYTE: two hex digits\n";
}

// Two uppercase hex digits per byte, separated by single spaces: {0x01, 0xAB} gives "01 AB". Buf
// holds a space, two digits and the terminator.
std::string HexLine(const TBytes& Bytes) {
    std::string Out;
    char Buf[4];
    for (std::size_t I = 0; I < Bytes.size(); ++I) {
        std::snprintf(Buf, sizeof Buf, I ? " %02X" : "%02X", Bytes[I]);
        Out += Buf;
    }
    return Out;
}

// Exactly two hex digits in either case: "0a" gives 10. "a", "0x0a" and "+1" are refused before
// stoi, so it cannot throw.
bool ParseHexByte(const std::string& Text, std::uint8_t& Byte) {
    if (Text.size() != 2 || !std::isxdigit(static_cast<unsigned char>(Text[0])) ||
        !std::isxdigit(static_cast<unsigned char>(Text[1])))
        return false;
    Byte = static_cast<std::uint8_t>(std::stoi(Text, nullptr, 16));
    return true;
}

bool ParseInt(const std::string& Text, int Min, int Max, int& Value) {
    // Plain digits only, nine at most, so stoi neither throws nor overflows, since 999999999 fits
    // in an int. Empty text, signs and spaces are refused.
    if (Text.empty() || Text.find_first_not_of("0123456789") != std::string::npos || Text.size() > 9) return false;
    Value = std::stoi(Text);
    // The range check comes after the parse: "0" with Min 2 is refused.
    return Value >= Min && Value <= Max;
}

// With --debug, session errors go to stderr; stdout stays the reply alone.
class TStderrSessionLog : public ISessionCommandLog {
public:
    // Each event becomes one line on stderr. Exchange installs this log only when the port is in
    // debug mode.
    void RegisterSessionCommandError(const std::string& Error) override { std::cerr << Error << "\n"; }
    void RegisterSessionCommandRepeat() override { std::cerr << "repeat\n"; }
    void RegisterSessionCommandCrcError() override { std::cerr << "checksum error\n"; }
};

// The options main reads before the command name; every word after the command name goes into Args
// untouched.
struct TOptions {
    std::string Port;
    bool Debug = false;
    // An OBD Adapter alone on the line, without a Gas ECU.
    bool AdapterOnly = false;
    // The device the commands address: the Gas ECU, or the Vexa function it carries.
    std::string Device = "gasecu";
    std::string Command;
    std::vector<std::string> Args;
};

// Port argument: a device path, or a port number.
bool OpenPort(TComMultiPort& Port, const TOptions& O) {
    // PortNumberForName turns the --port text into the port to open. Any failure during setup or
    // the open arrives as EComPortError, is reported on stderr and becomes false, and the callers
    // then return 1.
    try {
        Port.SetComDevice(PortNumberForName(O.Port));
        Port.SetBaudRate(comBR9600);
        Port.SetThreadSafe(true);
        Port.SetLockingStrategy(lsReadDataWithControl);
        Port.SetDebug(O.Debug);
        Port.Open();
        return true;
    } catch (const EComPortError& E) {
        std::cerr << "kestro-cli: " << E.what() << "\n";
        return false;
    }
}

int CmdPorts() {
    std::vector<std::string> Paths, Names;
    // Each port is printed as its number, its path and its name, one per line.
    ListCommPorts(Paths, &Names);
    for (std::size_t I = 0; I < Paths.size(); ++I)
        std::cout << PortNumberForPath(Paths[I]) << " " << Paths[I] << " " << Names[I] << "\n";
    return ExitOk;
}

// One raw frame: the protocol instance, the command byte and its data. ReplyLength is used only by
// fixed-length instances.
struct TRequest {
    TProtocolInstance Instance = piGasEcu;
    int ReplyLength = 0;
    std::uint8_t Command = 0;
    TBytes Data;
};

int Exchange(TComMultiPort& Port, const TRequest& R, TBytes& Reply, bool& IsErrorFrame) {
    TStderrSessionLog Log;
    auto Protocol = CreateProtocol(R.Instance, &Port, Port.Debug() ? &Log : nullptr);
    TCommandArray Frame;
    int Written = 0;
    // Fixed-length frames hold data size plus 3 bytes: the preamble, the command, the data, and
    // one last byte left zero here. With command 0x10 and data {0x02} the frame is [preamble, 10,
    // 02, 00]. The reply is sized to ReplyLength in advance.
    if (IsFixedLengthInstance(R.Instance)) {
        Frame.assign(R.Data.size() + 3, 0);
        Frame[0] = Protocol->PreambPC();
        Frame[1] = R.Command;
        std::copy(R.Data.begin(), R.Data.end(), Frame.begin() + 2);
        Reply.assign(static_cast<std::size_t>(R.ReplyLength), 0);
    } else {
        // Every instance that is not fixed-length is cast to TKestroProtocol, which then builds
        // the frame from the command and the data.
        Frame = static_cast<TKestroProtocol&>(*Protocol).MakeCommand(R.Command, R.Data);
    }
    bool Ok = Protocol->SendAndReceive(Frame, static_cast<int>(Frame.size()), IsErrorFrame, Reply, Written);
    // An error frame is cut to the protocol's error-frame length, so only its bytes are shown.
    if (Ok && IsErrorFrame) Reply.resize(Protocol->ErrFrameLen());
    // The bool becomes 1 for a valid reply and 0 otherwise; callers test it as a truth value.
    return Ok;
}

int CmdSend(const TOptions& O) {
    TRequest R;
    bool HaveProtocol = false;
    std::vector<std::string> Bytes;
    // Options may sit anywhere among the bytes. The first byte is the command, the rest are data:
    // "--protocol NAME 10 01 02" gives command 0x10 and data {01, 02}. An option missing its value
    // falls into the "--" branch.
    for (std::size_t I = 0; I < O.Args.size(); ++I) {
        const std::string& A = O.Args[I];
        if (A == "--protocol" && I + 1 < O.Args.size()) {
            // The comma operator prints the usage first, then returns ExitUsage.
            if (!ProtocolInstanceFromName(O.Args[++I], R.Instance)) return Usage("unknown protocol " + O.Args[I]), ExitUsage;
            HaveProtocol = true;
        } else if (A == "--reply-length" && I + 1 < O.Args.size()) {
            if (!ParseInt(O.Args[++I], 2, 4096, R.ReplyLength)) return Usage("bad reply length " + O.Args[I]), ExitUsage;
        } else if (A.rfind("--", 0) == 0) {
            return Usage("unknown option " + A), ExitUsage;
        } else {
            Bytes.push_back(A);
        }
    }
    if (!HaveProtocol) return Usage("send needs --protocol"), ExitUsage;
    if (Bytes.empty()) return Usage("send needs a command byte"), ExitUsage;
    // Zero means --reply-length was not given, since ParseInt only accepts 2 to 4096. Exchange
    // would otherwise size the reply to nothing.
    if (IsFixedLengthInstance(R.Instance) && R.ReplyLength == 0)
        return Usage("the tester protocol needs --reply-length"), ExitUsage;
    for (std::size_t I = 0; I < Bytes.size(); ++I) {
        std::uint8_t B;
        if (!ParseHexByte(Bytes[I], B)) return Usage("not a hex byte: " + Bytes[I]), ExitUsage;
        if (I == 0)
            R.Command = B;
        else
            R.Data.push_back(B);
    }
    if (R.Data.size() > 250) return Usage("too many data bytes"), ExitUsage;

    TComMultiPort Port;
    if (!OpenPort(Port, O)) return ExitNoReply;
    TBytes Reply;
    bool IsErrorFrame = false;
    if (!Exchange(Port, R, Reply, IsErrorFrame)) {
        std::cerr << "kestro-cli: no valid reply from " << Port.DevicePath() << "\n";
        return ExitNoReply;
    }
    // A valid error frame exits with 3 and is still printed on stdout, marked as such.
    if (IsErrorFrame) {
        std::cout << "error frame: " << HexLine(Reply) << "\n";
        return ExitErrorFrame;
    }
    std::cout << HexLine(Reply) << "\n";
    return ExitOk;
}

// Sleeps for Time unless Ctrl+C comes first. The signals stay blocked outside the wait itself,
// so one that comes between the check of the flag and the sleep still ends the sleep.
void PauseUnlessInterrupted(std::chrono::milliseconds Time) {
    sigset_t Stops, Old;
    sigemptyset(&Stops);
    sigaddset(&Stops, SIGINT);
    sigaddset(&Stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &Stops, &Old);
    const auto End = std::chrono::steady_clock::now() + Time;
    while (!Interrupted) {
        // Rounding up to microseconds means a leftover under one microsecond still waits once. For
        // example, 1 500 000 µs left becomes {1 s, 500 000 000 ns}.
        const auto Left = std::chrono::ceil<std::chrono::microseconds>(End - std::chrono::steady_clock::now()).count();
        if (Left <= 0) break;
        const timespec Wait{static_cast<time_t>(Left / 1000000), static_cast<long>(Left % 1000000 * 1000)};
        ::ppoll(nullptr, 0, &Wait, &Old);
    }
    // Restores the caller's signal mask.
    pthread_sigmask(SIG_SETMASK, &Old, nullptr);
}

// Asks the device for its identity once per interval and shows each reply, until Ctrl+C.
int CmdPing(const TOptions& O) {
    TRequest R;
    // Only variable-length instances are accepted. Without --protocol, the default instance from
    // TRequest is used.
    R.Command = 0x01;
    int Interval = 1000, Count = 0;
    for (std::size_t I = 0; I < O.Args.size(); ++I) {
        const std::string& A = O.Args[I];
        bool HasValue = I + 1 < O.Args.size();
        if (A == "--protocol" && HasValue) {
            if (!ProtocolInstanceFromName(O.Args[++I], R.Instance) || IsFixedLengthInstance(R.Instance))
                return Usage("unsuitable protocol " + O.Args[I]), ExitUsage;
        } else if (A == "--interval" && HasValue) {
            if (!ParseInt(O.Args[++I], 0, 3600000, Interval)) return Usage("bad interval"), ExitUsage;
        } else if (A == "--count" && HasValue) {
            if (!ParseInt(O.Args[++I], 1, 1000000000, Count)) return Usage("bad count"), ExitUsage;
        } else {
            return Usage("unknown argument " + A), ExitUsage;
        }
    }
    TComMultiPort Port;
    if (!OpenPort(Port, O)) return ExitNoReply;
    std::cout << "Talking to " << Port.DevicePath() << " (" << ProtocolInstanceName(R.Instance)
              << "), Ctrl+C stops." << std::endl;
    int Failures = 0;
    // Count 0 runs until interrupted. Otherwise the pause is skipped after the last ping, so
    // --count 3 --interval 1000 waits twice. One failed reply makes the exit 1 even if later ones
    // succeed.
    for (int N = 1; !Interrupted && (Count == 0 || N <= Count); ++N) {
        TBytes Reply;
        bool IsErrorFrame = false;
        bool Ok = Exchange(Port, R, Reply, IsErrorFrame);
        // std::endl flushes each line, so replies show at once even when stdout is piped.
        std::cout << N << ": " << (Ok ? (IsErrorFrame ? "error frame: " : "") + HexLine(Reply) : "no valid reply")
                  << std::endl;
        Failures += Ok ? 0 : 1;
        if (Count == 0 || N < Count) PauseUnlessInterrupted(std::chrono::milliseconds(Interval));
    }
    return Failures ? ExitNoReply : ExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    struct sigaction Sa {};
    // The handler only sets the flag. A captureless lambda converts to the plain function pointer
    // that sa_handler takes.
    Sa.sa_handler = [](int) { Interrupted = 1; };
    sigaction(SIGINT, &Sa, nullptr);
    sigaction(SIGTERM, &Sa, nullptr);

    TOptions O;
    // Options are read only before the command name. In "--port 3 get --debug", "--debug" goes to
    // get's arguments. "--port" with no value after it is reported as an unknown option.
    for (int I = 1; I < argc; ++I) {
        std::string A = argv[I];
        if (!O.Command.empty()) {
            O.Args.push_back(A);
        } else if (A == "--port" && I + 1 < argc) {
            O.Port = argv[++I];
        } else if (A == "--debug") {
            O.Debug = true;
        } else if (A == "--adapter-only") {
            O.AdapterOnly = true;
        } else if (A == "--device" && I + 1 < argc) {
            O.Device = argv[++I];
        } else if (A == "-h" || A == "--help") {
            Usage("", std::cout);
            return ExitOk;
        } else if (A.rfind("--", 0) == 0) {
            Usage("unknown option " + A);
            return ExitUsage;
        } else {
            O.Command = A;
        }
    }
    // These commands need no port and are dispatched before the device and port checks. An
    // exception from diff exits with 2, one from convert with 1.
    if (O.Command == "ports") return O.Args.empty() ? CmdPorts() : (Usage("ports takes no arguments"), ExitUsage);
    if (O.Command == "diff") {
        try {
            return cli::CmdDiff(O.Args);
        } catch (const std::exception& E) {
            std::cerr << "kestro-cli: " << E.what() << "\n";
            return ExitUsage;
        }
    }
    if (O.Command == "convert") {
        try {
            return cli::CmdConvert(O.Args);
        } catch (const std::exception& E) {
            std::cerr << "kestro-cli: " << E.what() << "\n";
            return ExitNoReply;
        }
    }
    if (O.Command == "update" && cli::IsUpdateCheck(O.Args)) return cli::CmdUpdateCheck(O.Args);
    static const char* Commands[] = {"send", "ping", "info", "get", "watch", "set", "save", "load", "record", "update", "obd"};
    // An unknown command is reported before any problem with --device or --port.
    if (std::find(std::begin(Commands), std::end(Commands), O.Command) == std::end(Commands)) {
        Usage(O.Command.empty() ? "no command given" : "unknown command " + O.Command);
        return ExitUsage;
    }
    if (O.Device != "gasecu" && O.Device != "vexa") {
        Usage("unknown device " + O.Device + " (gasecu or vexa)");
        return ExitUsage;
    }
    if (O.Device == "vexa" && O.AdapterOnly) {
        Usage("--adapter-only has no Vexa function");
        return ExitUsage;
    }
    if (O.AdapterOnly && O.Command != "obd") {
        Usage("--adapter-only is for the obd commands");
        return ExitUsage;
    }
    if (O.Port.empty()) {
        Usage(O.Command + " needs --port");
        return ExitUsage;
    }
    try {
        // With --device vexa, every command that passed the list above goes to CmdVexa under its
        // own name.
        if (O.Device == "vexa") return cli::CmdVexa(O.Port, O.Debug, O.Command, O.Args);
        if (O.Command == "send") return CmdSend(O);
        if (O.Command == "ping") return CmdPing(O);
        if (O.Command == "info") return cli::CmdInfo(O.Port, O.Debug, O.Args);
        if (O.Command == "get") return cli::CmdGet(O.Port, O.Debug, O.Args);
        if (O.Command == "watch") return cli::CmdWatch(O.Port, O.Debug, O.Args, Interrupted);
        if (O.Command == "save") return cli::CmdSave(O.Port, O.Debug, O.Args);
        if (O.Command == "load") return cli::CmdLoad(O.Port, O.Debug, O.Args);
        if (O.Command == "record") return cli::CmdRecord(O.Port, O.Debug, O.Args, Interrupted);
        if (O.Command == "update") return cli::CmdUpdate(O.Port, O.Debug, O.Args, Interrupted);
        if (O.Command == "obd") return cli::CmdObd(O.Port, O.Debug, O.AdapterOnly, O.Args, Interrupted);
        // Only set remains once the other listed names are handled.
        return cli::CmdSet(O.Port, O.Debug, O.Args);
    } catch (const std::exception& E) {
        // Any exception a port command throws is reported on stderr and exits with 1.
        std::cerr << "kestro-cli: " << E.what() << "\n";
        return ExitNoReply;
    }
}
