// The pseudo-terminal that stands in for the serial cable.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "persona.h"

namespace sim {

struct Pty {
  int master = -1;
  int slave = -1;  // held for the whole run so the master never sees a hang-up
  std::string path;
};

// Raw slave, non-blocking master; the error text when it fails.
std::optional<Pty> open_pty(std::string& error);

// Sleeps until the time point; false when asked to stop meanwhile.
using Waiter = std::function<bool(std::chrono::steady_clock::time_point)>;

struct Pacing {
  bool pace = false;
  unsigned baud = 9600;
};

// Puts a reply on the line with its delay and gaps; false when stopped or
// when the other side stopped taking bytes. Paced, each byte is written when
// it would have finished crossing the wire.
bool transmit(int master, const Reply& reply, Pacing pacing, const Waiter& wait);

// The incoming side of a paced line. The pseudo-terminal hands over a whole
// request at once; here each byte arrives one byte time after it could start,
// and starts no sooner than the one before has arrived.
class Intake {
 public:
  using Clock = std::chrono::steady_clock;

  struct Arrival {
    std::uint8_t byte;
    Clock::time_point at;
  };

  // Bytes read from the terminal at `now`.
  void put(std::span<const std::uint8_t> bytes, Clock::time_point now, unsigned baud);
  // The bytes that have arrived by `now`, oldest first; all of them once
  // pacing is off.
  std::vector<Arrival> take(Clock::time_point now, bool paced);
  // When the next byte arrives.
  std::optional<Clock::time_point> next() const;
  bool empty() const { return held_.empty(); }

 private:
  std::deque<Arrival> held_;
  Clock::time_point line_free_{};
};

}  // namespace sim
