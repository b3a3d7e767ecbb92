// The pseudo-terminal that stands in for the serial cable.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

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
// when the other side stopped taking bytes.
bool transmit(int master, const Reply& reply, Pacing pacing, const Waiter& wait);

}  // namespace sim
