#pragma once

// Runs the device simulator, or any other program, as a child process for end-to-end tests.

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kestro::test {

// Reads one line from Fd within TimeoutMs; false on time-out or end of input.
inline bool ReadLine(int Fd, std::string& Buffer, std::string& Line, int TimeoutMs) {
    auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        if (auto Pos = Buffer.find('\n'); Pos != std::string::npos) {
            Line = Buffer.substr(0, Pos);
            Buffer.erase(0, Pos + 1);
            return true;
        }
        auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0) return false;
        pollfd P{Fd, POLLIN, 0};
        if (::poll(&P, 1, static_cast<int>(Left.count())) <= 0) continue;
        char Buf[512];
        ssize_t N = ::read(Fd, Buf, sizeof Buf);
        if (N <= 0) return false;
        Buffer.append(Buf, static_cast<size_t>(N));
    }
}

struct TRunResult {
    int ExitCode = -1;
    std::string Out, Err;
};

// Runs a program to its end and collects its output.
inline TRunResult RunProgram(const std::vector<std::string>& Argv, int TimeoutMs = 30000) {
    int OutPipe[2], ErrPipe[2];
    if (::pipe2(OutPipe, O_CLOEXEC) != 0 || ::pipe2(ErrPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_t Pid = ::fork();
    if (Pid == 0) {
        ::dup2(OutPipe[1], 1);
        ::dup2(ErrPipe[1], 2);
        int Null = ::open("/dev/null", O_RDONLY);
        ::dup2(Null, 0);
        std::vector<char*> Args;
        for (const auto& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
        Args.push_back(nullptr);
        ::execv(Args[0], Args.data());
        ::_exit(127);
    }
    ::close(OutPipe[1]);
    ::close(ErrPipe[1]);
    TRunResult R;
    auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    pollfd P[2] = {{OutPipe[0], POLLIN, 0}, {ErrPipe[0], POLLIN, 0}};
    int Open = 2;
    while (Open > 0 && std::chrono::steady_clock::now() < Deadline) {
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
    R.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return R;
}

// The simulator on a pseudo-terminal, driven through its control lines.
class TSimProcess {
public:
    explicit TSimProcess(std::vector<std::string> Args = {}) {
        int In[2], Out[2];
        if (::pipe2(In, O_CLOEXEC) != 0 || ::pipe2(Out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        Args.insert(Args.begin(), KESTRO_SIM_PATH);
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(In[0], 0);
            ::dup2(Out[1], 1);
            std::vector<char*> Argv;
            for (auto& A : Args) Argv.push_back(A.data());
            Argv.push_back(nullptr);
            ::execv(Argv[0], Argv.data());
            ::_exit(127);
        }
        ::close(In[0]);
        ::close(Out[1]);
        FIn = In[1];
        FOut = Out[0];
        if (!ReadLine(FOut, FBuffer, FPath, 10000)) throw std::runtime_error("simulator did not start");
    }
    ~TSimProcess() {
        ::close(FIn);  // end of input does not stop it; the signal does
        ::kill(FPid, SIGTERM);
        int Status;
        ::waitpid(FPid, &Status, 0);
        ::close(FOut);
    }
    TSimProcess(const TSimProcess&) = delete;
    TSimProcess& operator=(const TSimProcess&) = delete;

    const std::string& Path() const { return FPath; }

    // Sends one control line and returns the simulator's one-line answer.
    std::string Control(const std::string& Line) {
        std::string Text = Line + "\n";
        if (::write(FIn, Text.data(), Text.size()) != static_cast<ssize_t>(Text.size())) return "write failed";
        std::string Answer;
        if (!ReadLine(FOut, FBuffer, Answer, 10000)) return "no answer";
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

private:
    pid_t FPid = -1;
    int FIn = -1, FOut = -1;
    std::string FBuffer, FPath;
};

}  // namespace kestro::test
