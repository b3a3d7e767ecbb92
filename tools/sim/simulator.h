// The simulator's state between the line and the control channel.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "persona.h"
#include "request_reader.h"
#include "wire.h"

namespace sim {

struct ControlResult {
  std::string answer;
  bool quit = false;
};

class Simulator {
 public:
  Simulator(const Protocol& protocol, std::unique_ptr<Persona> persona);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Appends one line per request; false when the file cannot be opened.
  bool open_log(const std::string& path);

  // One control line in, one answer line out (without the newline).
  ControlResult control(std::string_view line);

  // What to put on the line for a frame; nothing for an invalid one, or for one whose reply
  // is held ("hold") until "go" releases it.
  std::optional<Reply> serve(const Frame& frame);
  // The held reply once "go" has released it, for the line.
  std::optional<Reply> take_released();
  // A reply the device sends on its own (a slow command done), once it is due.
  std::optional<Persona::Clock::time_point> due() const { return persona_->due(); }
  std::optional<Reply> take_due(Persona::Clock::time_point now);

  const Protocol& protocol() const { return protocol_; }
  // Frames of the answered protocols are answered; those of the overheard ones are
  // counted and logged as silent.
  std::vector<const Protocol*> answering() const;
  std::vector<const Protocol*> overheard() const { return persona_->overheard(); }
  bool pace() const { return pace_; }
  void set_pace(bool on) { pace_ = on; }
  // The device's rate when it keeps one, else the one set here.
  unsigned baud() const { return persona_->line_rate().value_or(baud_); }
  void set_baud(unsigned baud) {
    baud_ = baud;
    persona_->set_line_rate(baud);
  }

 private:
  void log_line(const std::string& line);

  const Protocol& protocol_;
  std::unique_ptr<Persona> persona_;
  bool pace_ = false;
  unsigned baud_ = 9600;
  unsigned long long served_ = 0;
  Bytes last_;
  bool hold_next_ = false;
  std::optional<Reply> held_, released_;
  std::FILE* log_ = nullptr;
};

// Accepts what a serial line could plausibly run at.
std::optional<unsigned> parse_baud(std::string_view text);

}  // namespace sim
