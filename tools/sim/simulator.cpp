/*
 * Sits between frames cut from the line and the persona. serve() counts, logs and forwards the
 * valid requests of answered protocols. control() handles its own verbs (count, last, quit, hold,
 * go, pace, baud) and offers any other verb to the persona. A reply caught by hold waits in held_
 * until go moves it to released_, and take_released() then hands it to the line once.
 */
#include "simulator.h"

#include <algorithm>
#include <charconv>

#include "text.h"

namespace sim {

Simulator::Simulator(const Protocol& protocol, std::unique_ptr<Persona> persona)
    : protocol_(protocol), persona_(std::move(persona)) {}

Simulator::~Simulator() {
  if (log_) std::fclose(log_);
}

bool Simulator::open_log(const std::string& path) {
  if (log_) std::fclose(log_);
  // The file is opened for appending, and a reopen closes the old file first. On failure log_
  // stays null, so later lines are dropped.
  log_ = std::fopen(path.c_str(), "a");
  return log_ != nullptr;
}

void Simulator::log_line(const std::string& line) {
  if (!log_) return;
  std::fputs(line.c_str(), log_);
  std::fputc('\n', log_);
  // Each line is flushed, so the log can be read while the simulator runs.
  std::fflush(log_);
}

std::optional<unsigned> parse_baud(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // For example, "9600" passes, while "9600baud", "49" and "4000001" give nothing.
  if (value < 50 || value > 4000000) return std::nullopt;
  return value;
}

ControlResult Simulator::control(std::string_view line) {
  auto [verb, args] = split_verb(line);
  const auto arg_words = split_words(args);

  if (verb.empty()) return {"error: empty command"};
  // These verbs are checked before the persona sees the line, so no persona can take them over.
  if (verb == "count" || verb == "last" || verb == "quit") {
    if (!arg_words.empty()) return {"error: " + std::string(verb) + " takes no arguments"};
    if (verb == "count") return {"count " + std::to_string(served_)};
    if (verb == "quit") return {"ok", true};
    // The answer is a bare "last" until a valid request has been served.
    return {last_.empty() ? "last" : "last " + to_hex(last_)};
  }
  if (verb == "hold" || verb == "go") {
    if (!arg_words.empty()) return {"error: " + std::string(verb) + " takes no arguments"};
    if (verb == "hold") {
      hold_next_ = true;
      return {"ok"};
    }
    if (!held_) return {"error: no reply is held"};
    // Moving out of an optional leaves it engaged, so the reset is what stops go from releasing
    // the same reply twice.
    released_ = std::move(held_);
    held_.reset();
    return {"ok"};
  }
  if (verb == "pace") {
    if (arg_words.size() == 1 && (arg_words[0] == "on" || arg_words[0] == "off")) {
      pace_ = arg_words[0] == "on";
      return {"ok"};
    }
    return {"error: pace takes on or off"};
  }
  if (verb == "baud") {
    auto baud = arg_words.size() == 1 ? parse_baud(arg_words[0]) : std::nullopt;
    if (!baud) return {"error: baud takes a rate between 50 and 4000000"};
    baud_ = *baud;
    return {"ok"};
  }
  if (auto answer = persona_->control(verb, args)) return {std::move(*answer)};
  return {"error: unknown command '" + std::string(verb) + "'"};
}

std::optional<Reply> Simulator::serve(const Frame& frame) {
  // Invalid frames are logged but neither counted nor kept as last.
  if (!frame.valid) {
    log_line("bad request " + to_hex(frame.bytes));
    return std::nullopt;
  }
  ++served_;
  last_ = frame.bytes;
  // A frame that names no protocol is taken as the simulator's own.
  const Protocol& heard = frame.protocol ? *frame.protocol : protocol_;
  const auto answered = answering();
  // By this point the frame is already counted and kept as last, even when no reply is sent.
  if (std::find(answered.begin(), answered.end(), &heard) == answered.end()) {
    log_line("request " + to_hex(frame.bytes) + " -> silent");
    return std::nullopt;
  }
  Reply reply = persona_->answer(make_request(heard, frame.bytes));
  std::string line = "request " + to_hex(frame.bytes) + " -> " + reply.kind;
  if (!reply.bytes.empty()) line += " " + to_hex(reply.bytes);
  log_line(line);
  if (hold_next_) {
    // Lets a test act while a request is on its way, before its reply arrives.
    hold_next_ = false;
    // The reply is logged when it is made, not when go releases it. A second hold before go
    // replaces the held reply with the next one.
    held_ = std::move(reply);
    return std::nullopt;
  }
  return reply;
}

std::vector<const Protocol*> Simulator::answering() const {
  std::vector<const Protocol*> answered = persona_->answering();
  // When the persona names no protocols, the simulator's own is answered.
  if (answered.empty()) answered.push_back(&protocol_);
  return answered;
}

std::optional<Reply> Simulator::take_due(Persona::Clock::time_point now) {
  std::optional<Reply> reply = persona_->take_due(now);
  if (reply) {
    std::string line = "later " + reply->kind;
    if (!reply->bytes.empty()) line += " " + to_hex(reply->bytes);
    log_line(line);
  }
  return reply;
}

std::optional<Reply> Simulator::take_released() {
  std::optional<Reply> r = std::move(released_);
  // Reset here so each released reply goes to the line only once.
  released_.reset();
  return r;
}

}  // namespace sim
