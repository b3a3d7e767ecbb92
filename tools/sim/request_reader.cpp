/*
 * Cuts frames out of the incoming bytes one at a time. feed() queues the bytes and scan() begins a
 * frame at the first byte that equals a kept preamble; any other byte found outside a frame is
 * dropped. A length-family frame closes when its size reaches its length byte. A fixed-family
 * frame closes only when expire() finds the line quiet. reject() reports a failed frame and, for
 * the length family, puts its bytes after the preamble back to be searched again. deadline() tells
 * the caller when expire() is next needed.
 */
#include "request_reader.h"

#include <algorithm>

namespace sim {

namespace {

std::size_t check_size(const Protocol& p) { return p.request_check == Check::Crc ? 2 : 1; }

// Length family: preamble, length and command before the check; fixed: the preamble.
std::size_t min_length(const Protocol& p) {
  // For example, a length frame with a sum is at least 4 bytes and with a CRC at least 5; a fixed
  // frame with a sum is at least 2.
  return (p.family == Family::Length ? 3 : 1) + check_size(p);
}

}  // namespace

RequestReader::RequestReader(const std::vector<const Protocol*>& protocols) {
  for (const Protocol* p : protocols) {
    // Only the first protocol with a given preamble is kept, so the order of the list decides
    // which protocol a shared preamble begins.
    const bool taken = std::any_of(protocols_.begin(), protocols_.end(),
                                   [p](const Protocol* q) { return q->preamb_pc == p->preamb_pc; });
    if (p && !taken) protocols_.push_back(p);
  }
}

void RequestReader::feed(std::span<const std::uint8_t> bytes, Clock::time_point now,
                         std::vector<Frame>& out) {
  // Returning before last_byte_ is set means the silence timers always run from the last real
  // byte.
  if (bytes.empty()) return;
  last_byte_ = now;
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  scan(out);
}

void RequestReader::scan(std::vector<Frame>& out) {
  while (!pending_.empty()) {
    const std::uint8_t b = pending_.front();
    pending_.pop_front();
    if (frame_.empty()) {
      for (const Protocol* p : protocols_) {
        if (b != p->preamb_pc) continue;
        current_ = p;
        frame_.push_back(b);
        break;
      }
      continue;
    }
    frame_.push_back(b);
    if (current_->family != Family::Length) continue;
    // The length byte counts the whole frame, preamble and check included: with a sum, 5 means
    // preamble, length, command, one data byte and the sum. A length below the minimum is rejected
    // at once, and the length byte itself is searched again as a possible preamble.
    if (frame_.size() == 2 && b < min_length(*current_)) {
      reject(out);
    } else if (frame_.size() >= 2 && frame_.size() == frame_[1]) {
      if (check_ok()) {
        out.push_back({std::move(frame_), true, current_});
        frame_.clear();
      } else {
        reject(out);
      }
    }
  }
}

void RequestReader::reject(std::vector<Frame>& out) {
  out.push_back({frame_, false, current_});
  if (current_->family == Family::Length) {
    // They go back at the front, so they are searched before any bytes that arrived after them.
    pending_.insert(pending_.begin(), frame_.begin() + 1, frame_.end());
  }
  frame_.clear();
}

bool RequestReader::check_ok() const {
  const Protocol& p = *current_;
  const std::size_t n = frame_.size();
  if (n < min_length(p)) return false;
  const std::span<const std::uint8_t> covered(frame_.data(), n - check_size(p));
  if (p.request_check == Check::Sum) return checksum(covered) == frame_[n - 1];
  const std::uint16_t crc = crc16(covered);
  // The CRC is compared high byte first.
  return frame_[n - 2] == (crc >> 8) && frame_[n - 1] == (crc & 0xFF);
}

void RequestReader::expire(Clock::time_point now, std::vector<Frame>& out) {
  if (frame_.empty()) return;
  if (current_->family == Family::Fixed) {
    if (now - last_byte_ < kFixedGap) return;
    if (check_ok()) {
      out.push_back({std::move(frame_), true, current_});
      frame_.clear();
    } else {
      reject(out);
    }
    return;
  }
  // Bytes searched again keep their arrival time, so leftovers of a stalled
  // frame are given up together rather than one timeout each.
  while (!frame_.empty() && now - last_byte_ >= kStallTimeout) {
    reject(out);
    scan(out);
  }
}

std::optional<RequestReader::Clock::time_point> RequestReader::deadline() const {
  if (frame_.empty()) return std::nullopt;
  return last_byte_ + (current_->family == Family::Fixed ? kFixedGap : kStallTimeout);
}

Request make_request(const Protocol& protocol, const Bytes& frame) {
  Request r;
  r.protocol = &protocol;
  r.raw = frame;
  const std::size_t tail = check_size(protocol);
  const std::size_t head = protocol.family == Family::Length ? 3 : 1;
  if (protocol.family == Family::Length) r.command = frame[2];
  // Data stays empty when the frame is too short to hold head and check. The command is read
  // without a size test, so a length frame must be at least three bytes long; every valid one is.
  if (frame.size() >= head + tail) r.data.assign(frame.begin() + head, frame.end() - tail);
  return r;
}

}  // namespace sim
