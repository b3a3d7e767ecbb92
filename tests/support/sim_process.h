#pragma once

// Runs the device simulator, or any other program, as a child process for end-to-end tests, and
// plays the client on the simulator's pseudo-terminal.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "support/wait.h"

extern char** environ;

namespace kestro::test {

// Reads one line from Fd within TimeoutMs; false on time-out or end of input.
inline bool ReadLine(int Fd, std::string& Buffer, std::string& Line, int TimeoutMs) {
    auto Deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        if (auto Pos = Buffer.find('\n'); Pos != std::string::npos) {
            Line = Buffer.substr(0, Pos);
            Buffer.erase(0, Pos + 1);
            return true;
        }
        auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now());
        if (Left.count() <= 0) return false;
        pollfd P{Fd, POLLIN, 0};
        if (::poll(&P, 1, static_cast<int>(Left.count())) <= 0) continue;
        char Buf[512];
        ssize_t N = ::read(Fd, Buf, sizeof Buf);
        if (N <= 0) return false;
        Buffer.append(Buf, static_cast<size_t>(N));
    }
}

// Starts Argv[0] with In, Out and Err as its standard input, output and error (Err -1: the
// test's own). Spawned, not forked: the test program may run threads.
inline pid_t Spawn(const std::vector<std::string>& Argv, int In, int Out, int Err = -1) {
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, In, 0);
    posix_spawn_file_actions_adddup2(&Actions, Out, 1);
    if (Err >= 0) posix_spawn_file_actions_adddup2(&Actions, Err, 2);
    std::vector<char*> Args;
    for (const auto& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
    Args.push_back(nullptr);
    pid_t Pid = -1;
    const int Rc = ::posix_spawn(&Pid, Args[0], &Actions, nullptr, Args.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Rc != 0) throw std::runtime_error("cannot start " + Argv[0] + ": " + std::strerror(Rc));
    return Pid;
}

// The exit code as a shell gives it: 128 and the signal for a program a signal ended.
inline int ExitCode(int Status) { return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status); }

struct TRunResult {
    int ExitCode = -1;
    std::string Out, Err;
};

// Runs a program to its end, with nothing on its input, and collects its output.
inline TRunResult RunProgram(const std::vector<std::string>& Argv, int TimeoutMs = 30000) {
    int OutPipe[2], ErrPipe[2];
    if (::pipe2(OutPipe, O_CLOEXEC) != 0 || ::pipe2(ErrPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const int Null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t Pid = Spawn(Argv, Null, OutPipe[1], ErrPipe[1]);
    ::close(Null);
    ::close(OutPipe[1]);
    ::close(ErrPipe[1]);
    TRunResult R;
    auto Deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    pollfd P[2] = {{OutPipe[0], POLLIN, 0}, {ErrPipe[0], POLLIN, 0}};
    int Open = 2;
    while (Open > 0 && TClock::now() < Deadline) {
        if (::poll(P, 2, 100) <= 0) continue;
        for (int I = 0; I < 2; ++I) {
            if (P[I].fd < 0 || !(P[I].revents & (POLLIN | POLLHUP))) continue;
            char Buf[4096];
            ssize_t N = ::read(P[I].fd, Buf, sizeof Buf);
            if (N <= 0) {
                ::close(P[I].fd);
                P[I].fd = -1;
                --Open;
            } else {
                (I == 0 ? R.Out : R.Err).append(Buf, static_cast<size_t>(N));
            }
        }
    }
    if (Open > 0) ::kill(Pid, SIGKILL);
    for (auto& F : P)
        if (F.fd >= 0) ::close(F.fd);
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    R.ExitCode = ExitCode(Status);
    return R;
}

// The simulator on a pseudo-terminal, driven through its control lines.
class TSimProcess {
public:
    explicit TSimProcess(std::vector<std::string> Args = {}) {
        int In[2], Out[2];
        if (::pipe2(In, O_CLOEXEC) != 0 || ::pipe2(Out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        Args.insert(Args.begin(), KESTRO_SIM_PATH);
        FPid = Spawn(Args, In[0], Out[1]);
        ::close(In[0]);
        ::close(Out[1]);
        FIn = In[1];
        FOut = Out[0];
        if (!ReadLine(FOut, FBuffer, FPath, static_cast<int>(Patience.count()))) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
            ::close(FIn);
            ::close(FOut);
            throw std::runtime_error("simulator did not start");
        }
    }
    ~TSimProcess() {
        CloseInput();  // end of input does not stop it; the signal does
        if (FPid > 0 && !Stop(SIGTERM)) {
            ::kill(FPid, SIGKILL);
            WaitExit(Patience);
        }
        ::close(FOut);
    }
    TSimProcess(const TSimProcess&) = delete;
    TSimProcess& operator=(const TSimProcess&) = delete;

    // The device's end of the pseudo-terminal, from the first line the simulator printed.
    const std::string& Path() const { return FPath; }

    // Sends one control line and returns the simulator's one-line answer.
    std::string Control(const std::string& Line) {
        std::string Text = Line + "\n";
        if (::write(FIn, Text.data(), Text.size()) != static_cast<ssize_t>(Text.size())) return "write failed";
        std::string Answer;
        if (!ReadLine(FOut, FBuffer, Answer, static_cast<int>(Patience.count()))) return "no answer";
        return Answer;
    }
    bool Next(const std::string& Action) { return Control("next " + Action) == "ok"; }
    int Count() {
        std::string A = Control("count");
        return A.rfind("count ", 0) == 0 ? std::stoi(A.substr(6)) : -1;
    }
    // The last request as received: upper-case hex bytes separated by spaces.
    std::string Last() {
        std::string A = Control("last");
        return A.size() > 5 ? A.substr(5) : std::string();
    }
    // A request is counted once the simulator is done with it, even one it answered with
    // nothing, so this tells when it has dealt with the first N.
    bool WaitForCount(int N) {
        return WaitFor([&] { return Count() == N; });
    }

    // Ends the control channel; the simulator goes on serving.
    void CloseInput() {
        if (FIn >= 0) ::close(FIn);
        FIn = -1;
    }
    // The exit code once the simulator has ended, nothing if it still runs after Deadline.
    std::optional<int> WaitExit(TClock::duration Deadline) {
        std::optional<int> Code;
        if (FPid <= 0) return Code;
        WaitFor(
            [&] {
                int Status = 0;
                const pid_t R = ::waitpid(FPid, &Status, WNOHANG);
                if (R == FPid) Code = ExitCode(Status);
                return R != 0;
            },
            Deadline);
        if (Code) FPid = -1;
        return Code;
    }
    std::optional<int> Stop(int Signal) {
        if (FPid <= 0) return std::nullopt;
        ::kill(FPid, Signal);
        return WaitExit(Patience);
    }

private:
    pid_t FPid = -1;
    int FIn = -1, FOut = -1;
    std::string FBuffer, FPath;
};

// The client's end of the line, raw as a serial port would be.
class TClientPort {
public:
    explicit TClientPort(const std::string& Path) { Open(Path); }
    ~TClientPort() { Close(); }
    TClientPort(const TClientPort&) = delete;
    TClientPort& operator=(const TClientPort&) = delete;

    bool Open(const std::string& Path) {
        Close();
        FFd = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FFd < 0) return false;
        termios Tio{};
        ::tcgetattr(FFd, &Tio);
        ::cfmakeraw(&Tio);
        ::tcsetattr(FFd, TCSANOW, &Tio);
        return true;
    }
    void Close() {
        if (FFd >= 0) ::close(FFd);
        FFd = -1;
    }
    bool IsOpen() const { return FFd >= 0; }
    int Fd() const { return FFd; }

    [[nodiscard]] bool Send(const TBytes& Bytes) {
        return ::write(FFd, Bytes.data(), Bytes.size()) == static_cast<ssize_t>(Bytes.size());
    }
    // Up to N bytes, or what came before the deadline.
    TBytes Receive(std::size_t N, TClock::duration Deadline = Patience) {
        TBytes Got;
        const auto End = TClock::now() + Deadline;
        while (Got.size() < N) {
            const auto Left = std::chrono::ceil<std::chrono::milliseconds>(End - TClock::now()).count();
            pollfd P{FFd, POLLIN, 0};
            if (Left <= 0 || ::poll(&P, 1, static_cast<int>(Left)) <= 0) break;
            std::uint8_t Buf[256];
            const ssize_t R = ::read(FFd, Buf, std::min(sizeof Buf, N - Got.size()));
            if (R <= 0) break;
            Got.insert(Got.end(), Buf, Buf + R);
        }
        return Got;
    }
    // A request and the first ReplySize bytes that came back; a request that could not be
    // written gets nothing back.
    TBytes Exchange(const TBytes& Request, std::size_t ReplySize) {
        if (!Send(Request)) return {};
        return Receive(ReplySize);
    }
    // A request and one whole length-prefixed reply (its second byte is its length), or what
    // came of it.
    TBytes Exchange(const TBytes& Request) {
        if (!Send(Request)) return {};
        TBytes Head = Receive(2);
        if (Head.size() < 2 || Head[1] < 2) return Head;
        TBytes Rest = Receive(Head[1] - 2u);
        Head.insert(Head.end(), Rest.begin(), Rest.end());
        return Head;
    }

private:
    int FFd = -1;
};

// A file for the simulator to read (a script) or to write (its log), removed afterwards.
class TTempFile {
public:
    explicit TTempFile(const std::string& Content = "") {
        std::string Name = (std::filesystem::temp_directory_path() / "kestro-sim-test-XXXXXX").string();
        const int Fd = ::mkstemp(Name.data());
        if (Fd < 0) throw std::runtime_error("mkstemp failed");
        ::close(Fd);
        FPath = Name;
        std::ofstream(FPath) << Content;
    }
    ~TTempFile() {
        std::error_code Ignored;
        std::filesystem::remove(FPath, Ignored);
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    std::string Path() const { return FPath.string(); }
    std::string Text() const {
        std::ifstream In(FPath);
        std::stringstream S;
        S << In.rdbuf();
        return S.str();
    }

private:
    std::filesystem::path FPath;
};

// The simulator's request log: the kind of each request served ("cmd:7", "cmd:13:2", "act:11").
inline std::vector<std::string> ReadSimLog(const std::string& Path) {
    std::vector<std::string> Kinds;
    std::ifstream In(Path);
    std::string Line;
    while (std::getline(In, Line)) {
        auto Arrow = Line.find(" -> ");
        if (Line.rfind("request ", 0) != 0 || Arrow == std::string::npos) continue;
        std::string Rest = Line.substr(Arrow + 4);
        Kinds.push_back(Rest.substr(0, Rest.find(' ')));
    }
    return Kinds;
}

}  // namespace kestro::test
