// Cuts the incoming byte stream into request frames.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "persona.h"
#include "wire.h"

namespace sim {

struct Frame {
  Bytes bytes;  // preamble first
  bool valid = false;
  const Protocol* protocol = nullptr;  // whose preamble began it
};

// Length-prefixed frames end at their length byte; a frame whose check
// fails is dropped and its bytes after the preamble are searched again, so
// a request swallowed by earlier garbage is still found. Fixed-length frames
// end when the line goes quiet. Frames of several protocols may be cut from
// the same line, each begun by its own preamble; each frame tells which.
class RequestReader {
 public:
  using Clock = std::chrono::steady_clock;

  // A half-received length frame is given up after this much silence.
  static constexpr std::chrono::milliseconds kStallTimeout{250};
  // The fixed family has no length byte: a pause ends the request.
  static constexpr std::chrono::milliseconds kFixedGap{30};

  // A protocol whose preamble an earlier one already has is left out: the line cannot tell
  // them apart.
  explicit RequestReader(const std::vector<const Protocol*>& protocols);

  void feed(std::span<const std::uint8_t> bytes, Clock::time_point now, std::vector<Frame>& out);
  // Closes a frame that has been quiet long enough.
  void expire(Clock::time_point now, std::vector<Frame>& out);
  // When expire() next has something to do.
  std::optional<Clock::time_point> deadline() const;

 private:
  void scan(std::vector<Frame>& out);
  void reject(std::vector<Frame>& out);
  bool check_ok() const;

  std::vector<const Protocol*> protocols_;
  const Protocol* current_ = nullptr;  // of the frame being cut
  std::deque<std::uint8_t> pending_;
  Bytes frame_;
  Clock::time_point last_byte_{};
};

// Splits a valid frame into command and data.
Request make_request(const Protocol& protocol, const Bytes& frame);

}  // namespace sim
