/*
 * Turns a scripted action line into an Action, and an Action plus a request into the bytes of a
 * Reply. parse_action() refuses up front what perform() could not build. perform() builds the
 * frame for the kind, then applies cmd and len, badsum and short in that order, and prefixes the
 * noise. ActionQueue holds the actions given by "next" and hands each one out once. ScriptPersona
 * answers with the next queued action, or with its default when the queue is empty.
 */
#include "script_persona.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "text.h"

namespace sim {

namespace {

// Generous but finite, so a typo cannot stall the line for hours.
constexpr unsigned kMaxMillis = 60000;
// The upper bound for noise and short, both counted in bytes.
constexpr unsigned kMaxCount = 65536;

std::optional<unsigned> parse_count(std::string_view word, unsigned max) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word must be decimal digits. So "12ms", a value too large for unsigned and any value
  // above max all give nothing.
  if (ec != std::errc{} || end != word.data() + word.size() || value > max) return std::nullopt;
  return value;
}

std::optional<Action::Kind> parse_kind(std::string_view word) {
  if (word == "echo") return Action::Kind::Echo;
  if (word == "reply") return Action::Kind::Reply;
  if (word == "error") return Action::Kind::Error;
  if (word == "raw") return Action::Kind::Raw;
  if (word == "silent") return Action::Kind::Silent;
  return std::nullopt;
}

const char* kind_name(Action::Kind kind) {
  switch (kind) {
    case Action::Kind::Echo: return "echo";
    case Action::Kind::Reply: return "reply";
    case Action::Kind::Error: return "error";
    case Action::Kind::Raw: return "raw";
    case Action::Kind::Silent: return "silent";
  }
  return "?";
}

ParsedAction fail(std::string text) { return {std::nullopt, std::move(text)}; }

}  // namespace

ParsedAction parse_action(const Protocol& protocol, std::string_view text) {
  const std::vector<std::string_view> words = split_words(text);
  const bool length_family = protocol.family == Family::Length;
  Action action;
  std::vector<std::string_view> seen;
  std::size_t i = 0;

  // Modifiers run until the first KIND word; all but badsum take one argument.
  while (i < words.size() && !parse_kind(words[i])) {
    const std::string_view w = words[i++];
    const std::string name(w);
    if (std::find(seen.begin(), seen.end(), w) != seen.end()) return fail(name + " given twice");
    seen.push_back(w);
    if (w == "badsum") {
      action.badsum = true;
      continue;
    }
    // The word after a modifier is taken as its argument whatever it is. So "delay echo" fails
    // with "delay needs milliseconds" rather than reading echo as the kind.
    const std::optional<std::string_view> arg =
        i < words.size() ? std::optional(words[i++]) : std::nullopt;
    if (w == "delay" || w == "gap") {
      auto v = arg ? parse_count(*arg, kMaxMillis) : std::nullopt;
      if (!v) return fail(name + " needs milliseconds");
      (w == "delay" ? action.delay_ms : action.gap_ms) = *v;
    } else if (w == "noise" || w == "short") {
      auto v = arg ? parse_count(*arg, kMaxCount) : std::nullopt;
      if (!v) return fail(name + " needs a number");
      if (w == "noise") action.noise = *v;
      else action.short_len = *v;
    } else if (w == "cmd" || w == "len") {
      if (!length_family) return fail(name + " needs a length-prefixed protocol");
      auto v = arg ? parse_hex_byte(*arg) : std::nullopt;
      if (!v) return fail(name + " needs a hex byte");
      (w == "cmd" ? action.cmd : action.len) = *v;
    } else {
      return fail("unknown word '" + name + "'");
    }
  }
  // This is reached when every word was a modifier, or when the text was empty.
  if (i >= words.size()) return fail("missing kind (echo, reply, error, raw, silent)");

  action.kind = *parse_kind(words[i]);
  for (++i; i < words.size(); ++i) {
    auto b = parse_hex_byte(words[i]);
    if (!b) return fail("not a hex byte: '" + std::string(words[i]) + "'");
    action.bytes.push_back(*b);
  }

  switch (action.kind) {
    case Action::Kind::Echo:
    case Action::Kind::Silent:
      if (!action.bytes.empty()) return fail(std::string(kind_name(action.kind)) + " takes no bytes");
      break;
    case Action::Kind::Reply:
      // Only the length family is tested here: length_reply() is tried with command 0 to see
      // whether the bytes fit one frame. The fixed family takes any count.
      if (length_family && !length_reply(protocol, 0, action.bytes))
        return fail("too many bytes for one frame");
      break;
    case Action::Kind::Error: {
      const std::size_t want = length_family ? 2 : 1;
      if (action.bytes.size() != want)
        return fail(length_family ? "error takes two bytes" : "error takes one byte");
      break;
    }
    case Action::Kind::Raw:
      if (action.bytes.empty()) return fail("raw needs bytes");
      break;
  }
  // Raw bytes and silence build no frame whose length or command byte could be set.
  if ((action.cmd || action.len) &&
      (action.kind == Action::Kind::Raw || action.kind == Action::Kind::Silent))
    return fail("cmd and len need a built frame");
  return {std::move(action), {}};
}

Reply perform(const Protocol& protocol, const Action& action, const Request& request) {
  const bool length_family = protocol.family == Family::Length;
  Bytes frame;
  switch (action.kind) {
    case Action::Kind::Echo:
      if (length_family) {
        // If the request's data cannot be built into a reply, the frame stays empty and only the
        // noise, if any, goes out.
        frame = length_reply(protocol, request.command, request.data).value_or(Bytes{});
      } else {
        frame = fixed_reply(protocol, request.data);
      }
      break;
    case Action::Kind::Reply:
      frame = length_family ? length_reply(protocol, request.command, action.bytes).value_or(Bytes{})
                            : fixed_reply(protocol, action.bytes);
      break;
    case Action::Kind::Error:
      frame = error_frame(protocol, action.bytes);
      break;
    case Action::Kind::Raw:
      frame = action.bytes;
      break;
    case Action::Kind::Silent:
      break;
  }

  // A wrong echo or length still carries a right sum, so the client
  // rejects it for what it says and not for a broken check.
  if (length_family && frame.size() >= 4 && (action.cmd || action.len)) {
    if (action.cmd) frame[2] = *action.cmd;
    if (action.len) frame[1] = *action.len;
    frame.pop_back();
    append_checksum(frame);
  }
  // Only the last byte is damaged, and 0xFF wraps to 0x00. Because short is applied after this,
  // cutting the frame also cuts the damaged byte away.
  if (action.badsum && !frame.empty()) ++frame.back();
  // A short of 0 leaves no frame at all; a value at or above the frame size changes nothing.
  if (action.short_len && *action.short_len < frame.size()) frame.resize(*action.short_len);

  Reply reply;
  reply.kind = kind_name(action.kind);
  reply.delay_ms = action.delay_ms;
  reply.gap_ms = action.gap_ms;
  // The filler never equals the reply preamble, so no noise byte looks like the start of a reply.
  const std::uint8_t filler = protocol.preamb_mk == 0x55 ? 0x00 : 0x55;
  reply.bytes.assign(action.noise, filler);
  reply.bytes.insert(reply.bytes.end(), frame.begin(), frame.end());
  return reply;
}

std::optional<std::string> ActionQueue::control(std::string_view verb, std::string_view args) {
  if (verb == "next") {
    ParsedAction parsed = parse_action(protocol_, args);
    if (!parsed.action) return "error: " + parsed.error;
    queue_.push_back(std::move(*parsed.action));
    return "ok";
  }
  if (verb == "clear") {
    if (!split_words(args).empty()) return "error: clear takes no arguments";
    queue_.clear();
    return "ok";
  }
  // Other verbs give nothing, so the caller can offer them elsewhere.
  return std::nullopt;
}

std::optional<Action> ActionQueue::take() {
  if (queue_.empty()) return std::nullopt;
  // Actions are used in the order given, each for one request only.
  Action a = std::move(queue_.front());
  queue_.pop_front();
  return a;
}

Reply ScriptPersona::answer(const Request& request) {
  // The default is not consumed: it answers every request the queue does not, as an echo until
  // "default" replaces it.
  return perform(protocol_, queue_.take().value_or(default_), request);
}

std::optional<std::string> ScriptPersona::control(std::string_view verb, std::string_view args) {
  if (verb == "default") {
    ParsedAction parsed = parse_action(protocol_, args);
    if (!parsed.action) return "error: " + parsed.error;
    default_ = std::move(*parsed.action);
    return "ok";
  }
  return queue_.control(verb, args);
}

}  // namespace sim
