/*
 * Opens a pseudo-terminal pair with a raw slave and a non-blocking master, writes replies onto the
 * master, and models the incoming side of a paced line. transmit keeps one running time point and
 * stamps each byte's due time on it, then leaves the sleeping to the caller's Waiter. write_all
 * retries short and would-block writes, polling for at most kWriteStallMs at a time. Intake stamps
 * bytes in put, releases the due ones in take, and reports the earliest pending stamp through next
 * so a caller can sleep until then.
 */
#include "line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// A client that stops reading must not hang the simulator forever.
constexpr int kWriteStallMs = 2000;

// Ten bits a byte: start, eight data, stop.
Clock::duration byte_time(unsigned baud) {
  // At 9600 baud this is 10,000,000,000 / 9600 = 1,041,666 ns, about 1.04 ms a byte; the division
  // truncates, and the rate must be nonzero.
  return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000ULL / baud));
}

// Reads errno when called, so it must run before any other call can change errno.
std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A zero return or EAGAIN falls through to the poll; any other error ends the write at once,
    // possibly with part of the data already sent.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd p{fd, POLLOUT, 0};
    // A stall longer than kWriteStallMs, or a poll error, gives up and returns false.
    if (::poll(&p, 1, kWriteStallMs) <= 0) return false;
  }
  return true;
}

}  // namespace

// Every failure after posix_openpt goes through fail, which records the failing step with its
// strerror text and closes whatever was opened.
std::optional<Pty> open_pty(std::string& error) {
  Pty pty;
  pty.master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (pty.master < 0) {
    error = errno_text("posix_openpt");
    return std::nullopt;
  }
  auto fail = [&](const char* what) -> std::optional<Pty> {
    error = errno_text(what);
    // The slave stays -1 until its open succeeds, so only an opened slave is closed here.
    if (pty.slave >= 0) ::close(pty.slave);
    ::close(pty.master);
    return std::nullopt;
  };
  if (::grantpt(pty.master) != 0) return fail("grantpt");
  if (::unlockpt(pty.master) != 0) return fail("unlockpt");
  // ptsname returns a static buffer, so the name is copied into path before any other call.
  const char* name = ::ptsname(pty.master);
  if (!name) return fail("ptsname");
  pty.path = name;
  pty.slave = ::open(name, O_RDWR | O_NOCTTY);
  if (pty.slave < 0) return fail("open slave");
  termios tio{};
  if (::tcgetattr(pty.slave, &tio) != 0) return fail("tcgetattr");
  ::cfmakeraw(&tio);
  ::cfsetispeed(&tio, B9600);
  ::cfsetospeed(&tio, B9600);
  if (::tcsetattr(pty.slave, TCSANOW, &tio) != 0) return fail("tcsetattr");
  int flags = ::fcntl(pty.master, F_GETFL);
  // A non-blocking master lets the caller drain reads until EAGAIN and sends write_all to its poll
  // instead of blocking.
  if (flags < 0 || ::fcntl(pty.master, F_SETFL, flags | O_NONBLOCK) != 0) return fail("fcntl");
  ::fcntl(pty.master, F_SETFD, FD_CLOEXEC);
  ::fcntl(pty.slave, F_SETFD, FD_CLOEXEC);
  return pty;
}

bool transmit(int master, const Reply& reply, Pacing pacing, const Waiter& wait) {
  const auto& bytes = reply.bytes;
  // The delay counts from entry, and the per-byte schedule below continues from this same point.
  Clock::time_point at = Clock::now() + std::chrono::milliseconds(reply.delay_ms);
  if (reply.delay_ms > 0 && !wait(at)) return false;
  if (bytes.empty()) return true;
  // Unpaced with no gap, the whole reply goes out in one bulk write.
  if (!pacing.pace && reply.gap_ms == 0) return write_all(master, bytes.data(), bytes.size());

  // Scheduled against a fixed start, so per-sleep overshoot does not add up
  // and paced throughput stays at the line rate.
  const auto gap = std::chrono::milliseconds(reply.gap_ms);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Paced at 9600 with a 5 ms gap, byte 0 is due at start+1.04 ms and byte 1 at start+2.08+5 ms.
    if (pacing.pace) at += byte_time(pacing.baud);
    if (i > 0) at += gap;
    // A byte already late is written without waiting, so later bytes catch up to the schedule.
    if (at > Clock::now() && !wait(at)) return false;
    if (!write_all(master, &bytes[i], 1)) return false;
  }
  return true;
}

void Intake::put(std::span<const std::uint8_t> bytes, Clock::time_point now, unsigned baud) {
  for (std::uint8_t b : bytes) {
    // A byte starts at the later of now and the previous byte's arrival, then takes one byte time;
    // at 9600 three bytes put at t arrive at t+1.04, t+2.08 and t+3.13 ms.
    line_free_ = std::max(line_free_, now) + byte_time(baud);
    held_.push_back({b, line_free_});
  }
}

std::vector<Intake::Arrival> Intake::take(Clock::time_point now, bool paced) {
  std::vector<Arrival> out;
  // Stamps only grow along the queue, so paced taking stops at the first byte not yet due.
  while (!held_.empty() && (!paced || held_.front().at <= now)) {
    out.push_back(held_.front());
    // Unpaced arrivals are restamped with now, so they count as arriving at once.
    if (!paced) out.back().at = now;
    held_.pop_front();
  }
  return out;
}

std::optional<Intake::Clock::time_point> Intake::next() const {
  if (held_.empty()) return std::nullopt;
  return held_.front().at;
}

}  // namespace sim
