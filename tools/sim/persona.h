// A device behind the link: gets each well-framed request, says what to send back.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire.h"

namespace sim {

struct Request {
  const Protocol* protocol = nullptr;  // whose preamble began it
  Bytes raw;                  // as received, preamble to the last check byte
  std::uint8_t command = 0;   // length family only; the fixed family has none
  Bytes data;                 // between the command (or preamble) and the check
};

struct Reply {
  std::string kind;           // one word for the log: echo, reply, error, ...
  Bytes bytes;                // everything to put on the line, noise included
  unsigned delay_ms = 0;      // before the first byte
  unsigned gap_ms = 0;        // between consecutive bytes
};

class Persona {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~Persona() = default;

  virtual Reply answer(const Request& request) = 0;

  // A control line whose verb the persona owns; returns the one-line answer,
  // or nothing when the verb is not its own.
  virtual std::optional<std::string> control(std::string_view verb, std::string_view args) = 0;

  // The protocols whose frames it answers now; empty: the simulator's own. Devices that
  // share the line answer one protocol each, so their preambles differ.
  virtual std::vector<const Protocol*> answering() const { return {}; }
  // Protocols whose frames it tells apart on the line but leaves unanswered now (a program
  // that is not running).
  virtual std::vector<const Protocol*> overheard() const { return {}; }

  // A reply it sends on its own once something slow is done, and when that is.
  virtual std::optional<Clock::time_point> due() const { return std::nullopt; }
  virtual std::optional<Reply> take_due(Clock::time_point /*now*/) { return std::nullopt; }

  // The line's rate where the device itself can change it; nothing when it cannot.
  virtual std::optional<unsigned> line_rate() const { return std::nullopt; }
  // The rate set from outside (--baud, the baud control), which a restart returns to.
  virtual void set_line_rate(unsigned /*baud*/) {}
};

}  // namespace sim
