/*
 * Runs the device simulator as a child process and talks to it in raw bytes, for tests that check
 * its framing by hand. Sim spawns the program at KESTRO_SIM_PATH with its stdin and stdout on
 * pipes, and its stderr too on request. It then reads its stdout line by line: the first line is
 * the device path, and each later line answers one control line written to stdin. Port opens that
 * path as a raw terminal and sends or receives bytes within a deadline. TempFile supplies script
 * and log files that are removed when it is destroyed. Sim's destructor closes stdin, then
 * escalates from SIGTERM to SIGKILL if the child is still running.
 */
#pragma once

// The device simulator driven with raw bytes: the child process with its
// control channel on pipes, and the client's end of its pseudo-terminal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// Declared so posix_spawn can hand the test's own environment to the simulator.
extern char** environ;

namespace simraw {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Generous: these bound a hang, they do not measure anything.
inline constexpr std::chrono::milliseconds kTimeout{3000};

// Uppercase two-digit bytes joined by single spaces, for example {0x01, 0xAB} gives "01 AB",
// matching the form the simulator uses in its "last" answers and log lines.
inline std::string hex(const Bytes& bytes) {
  std::string out;
  // Two hex digits and the terminating NUL fit in four chars.
  char buf[4];
  for (auto b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

// Clamped at zero because poll treats a negative timeout as "wait forever", which would turn an
// expired deadline into a hang.
inline int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A child killed by a signal reports 128 plus the signal number, the shell convention, so SIGTERM
// becomes 143 and differs from any clean exit code.
inline int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The simulator as a child process with its control channel on pipes.
class Sim {
 public:
  // With O_CLOEXEC the child keeps only the ends dup2'd onto 0, 1 and 2. When capture_stderr is
  // false the child writes to the test's own stderr, and stderr_text later reads nothing.
  explicit Sim(const std::vector<std::string>& args = {}, bool capture_stderr = false) {
    int in[2], out[2], err[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (capture_stderr) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // argv[0] is the program path itself, followed by the caller's arguments.
    std::vector<std::string> argv_s{KESTRO_SIM_PATH};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // data() gives a writable char* here; argv_s must live until posix_spawn returns, since argv
    // points into it.
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, KESTRO_SIM_PATH, &actions, nullptr, argv.data(), environ), 0);
    // Closing the child's ends in the parent is what lets the child see EOF on stdin once in_ is
    // closed, and lets reads of out_ and err_ see EOF once the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The parent keeps the write end of the child's stdin and the read ends of its stdout and
    // stderr.
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }

  // Owns a process and its pipes.
  Sim(const Sim&) = delete;
  // A copy would close the same descriptors twice and signal the same process twice.
  Sim& operator=(const Sim&) = delete;

  // A zero timeout makes wait_exit check exactly once, so a child that already exited (for
  // instance after "quit") is reaped without being signalled; otherwise it gets SIGTERM and up to
  // kTimeout before SIGKILL.
  ~Sim() {
    close_stdin();
    if (pid_ > 0 && !wait_exit(std::chrono::milliseconds{0})) {
      ::kill(pid_, SIGTERM);
      if (!wait_exit(kTimeout)) {
        ::kill(pid_, SIGKILL);
        wait_exit(kTimeout);
      }
    }
    ::close(out_);
    ::close(err_);
  }

  // The first line: where the device is.
  std::string path() {
    // Cached once read. If no line arrives in time, path_ stays empty and the next call tries to
    // read again.
    if (path_.empty()) path_ = read_line().value_or("");
    return path_;
  }

  // Reads into out_buf_ until a newline appears, then returns the text before it and keeps the
  // rest for the next call. It gives nullopt on timeout, EOF or a read error, and a partial line
  // stays buffered.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = kTimeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (auto eol = out_buf_.find('\n'); eol != std::string::npos) {
        std::string line = out_buf_.substr(0, eol);
        out_buf_.erase(0, eol + 1);
        return line;
      }
      pollfd p{out_, POLLIN, 0};
      // A poll result of 0 means the deadline passed, and a negative result is an error; both end
      // the wait.
      if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
      char buf[512];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      out_buf_.append(buf, static_cast<std::size_t>(n));
    }
  }

  std::string control(const std::string& line) {
    // Consuming the path line first ensures the line read below is this command's answer, even if
    // path() was never called.
    path();  // the path line is not an answer
    const std::string text = line + "\n";
    EXPECT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // The placeholder shows up in an assertion failure in place of an empty answer.
    return read_line().value_or("<no answer>");
  }

  // Served requests are counted once handled, so this tells when the
  // simulator is done with one, even one it answered with nothing.
  void wait_count(unsigned n) {
    // Polls every 5 ms until the answer matches or kTimeout passes; the final EXPECT then reports
    // the last answer seen.
    const std::string want = "count " + std::to_string(n);
    const auto deadline = Clock::now() + kTimeout;
    std::string got;
    while ((got = control("count")) != want && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds{5});
    EXPECT_EQ(got, want);
  }

  // Safe to call twice: in_ is set to -1 after the first close, so the destructor does not close
  // it again.
  void close_stdin() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // Polls waitpid with WNOHANG every 5 ms. On success pid_ becomes -1 so the destructor and later
  // calls skip the wait. A negative result, such as an already reaped child, gives nullopt.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return exit_code(status);
      }
      if (r < 0 || Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
  }

  // Returns the exit code if the child ends within kTimeout, else nullopt with the child still
  // running for the destructor to deal with.
  std::optional<int> stop(int signal) {
    ::kill(pid_, signal);
    return wait_exit(kTimeout);
  }

  // The read end is blocking, so this returns only once every writer has closed the pipe, normally
  // when the simulator has exited.
  std::string stderr_text() {
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(err_, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
  }

 private:
  // -1 marks "no child left to wait for".
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  // Bytes read from stdout past the last returned line.
  std::string out_buf_;
  std::string path_;
};

// The client's end of the line, raw as a serial port would be.
class Port {
 public:
  // A failed open leaves fd_ at -1; callers check fd().
  explicit Port(const std::string& path) { open(path); }
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  ~Port() { close(); }

  void open(const std::string& path) {
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd_ < 0) return;
    // cfmakeraw turns off echo, line buffering and byte translation, so every byte value passes
    // unchanged in both directions.
    termios tio{};
    ::tcgetattr(fd_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd_, TCSANOW, &tio);
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }

  // ASSERT here returns only from send; the calling test keeps running with a failure recorded.
  void send(const Bytes& bytes) {
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Up to n bytes, or what came before the timeout.
  Bytes receive(std::size_t n, std::chrono::milliseconds timeout = kTimeout) {
    // The deadline covers the whole call, not each read.
    Bytes got;
    const auto deadline = Clock::now() + timeout;
    while (got.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, remaining_ms(deadline)) <= 0) break;
      std::uint8_t buf[256];
      // Never reads more than is still wanted, so bytes past n stay in the terminal for the next
      // receive.
      ssize_t r = ::read(fd_, buf, std::min(sizeof buf, n - got.size()));
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }

  // The receive timeout starts after the write, so a slow write does not eat into the wait.
  Bytes exchange(const Bytes& request, std::size_t reply_size) {
    send(request);
    return receive(reply_size);
  }

 private:
  int fd_ = -1;
};

// mkstemp creates a uniquely named empty file, which is then closed and rewritten through ofstream
// with the given content; the destructor removes it.
struct TempFile {
  std::filesystem::path path;
  explicit TempFile(const std::string& content = "") {
    // Must be a writable array because mkstemp overwrites the XXXXXX in place.
    char name[] = "/tmp/kestro-sim-test-XXXXXX";
    int fd = ::mkstemp(name);
    ::close(fd);
    path = name;
    std::ofstream(path) << content;
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { std::filesystem::remove(path); }
  // Rereads the whole file on every call, so it sees whatever the simulator has written so far.
  std::string text() const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

}  // namespace simraw
