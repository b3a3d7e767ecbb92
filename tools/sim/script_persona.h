// The scriptable device: each request is answered by the next queued action.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "persona.h"
#include "wire.h"

namespace sim {

struct Action {
  enum class Kind { Echo, Reply, Error, Raw, Silent };

  Kind kind = Kind::Echo;
  Bytes bytes;
  unsigned noise = 0;
  unsigned delay_ms = 0;
  unsigned gap_ms = 0;
  bool badsum = false;
  std::optional<std::uint8_t> cmd;
  std::optional<std::uint8_t> len;
  std::optional<std::size_t> short_len;
};

struct ParsedAction {
  std::optional<Action> action;
  std::string error;  // set when action is empty
};

// "[modifiers...] KIND [bytes...]", checked against what the protocol can carry.
ParsedAction parse_action(const Protocol& protocol, std::string_view text);

Reply perform(const Protocol& protocol, const Action& action, const Request& request);

// Actions queued by "next" and emptied by "clear"; every persona serves them first, so tests
// can put faults into any conversation.
class ActionQueue {
 public:
  explicit ActionQueue(const Protocol& protocol) : protocol_(protocol) {}

  // Answers "next" and "clear"; nothing for other verbs.
  std::optional<std::string> control(std::string_view verb, std::string_view args);
  std::optional<Action> take();

 private:
  const Protocol& protocol_;
  std::deque<Action> queue_;
};

class ScriptPersona final : public Persona {
 public:
  explicit ScriptPersona(const Protocol& protocol) : protocol_(protocol), queue_(protocol) {}

  Reply answer(const Request& request) override;
  std::optional<std::string> control(std::string_view verb, std::string_view args) override;

 private:
  const Protocol& protocol_;
  ActionQueue queue_;
  Action default_;  // echo
};

}  // namespace sim
