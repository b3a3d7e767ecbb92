// A small device for testing the device manager: it identifies itself, keeps one
// settings word that can be written and read back, and counts its readings polls.
// Queued script actions (next/clear) take precedence over its own answers, so tests
// can inject faults into a session.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "persona.h"
#include "script_persona.h"
#include "wire.h"

namespace sim {

// Commands: 01 identify -> 54 01; 02 read setting -> hi lo; 03 hi lo write setting -> hi lo;
// 04 readings -> counter hi lo; 05 identify the sub-device -> 43 (unless "testdev nosub").
// Anything else -> error frame 01 00.
class TestDevicePersona final : public Persona {
 public:
  explicit TestDevicePersona(const Protocol& protocol) : protocol_(protocol) {}

  Reply answer(const Request& request) override;
  // next ACTION, clear; testdev get | set HHHH | off | on | nosub | sub
  std::optional<std::string> control(std::string_view verb, std::string_view args) override;

 private:
  const Protocol& protocol_;
  ActionQueue queue_{protocol_};
  std::uint16_t setting_ = 0x1234;
  std::uint16_t readings_ = 0;
  bool off_ = false;
  bool sub_ = true;
};

}  // namespace sim
