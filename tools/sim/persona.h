// A device behind the link: gets each well-framed request, says what to send back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire.h"

namespace sim {

struct Request {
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
  virtual ~Persona() = default;

  virtual Reply answer(const Request& request) = 0;

  // A control line whose verb the persona owns; returns the one-line answer,
  // or nothing when the verb is not its own.
  virtual std::optional<std::string> control(std::string_view verb, std::string_view args) = 0;
};

}  // namespace sim
