/*
 * Builds the device's side of serial-link frames: a fixed table of protocol instances found by
 * name, the 8-bit sum and a CRC-16, hex text for logs, and three reply builders. Each builder
 * starts with the instance's MK preamble and ends by appending the sum of every byte before it, so
 * the preamble is summed too.
 */
#include "wire.h"

#include <array>

namespace sim {

namespace {

// Only "tester" is of the Fixed family, so its err_len is never written: error_frame adds err_len
// only for Length frames.
constexpr std::array<Protocol, 8> kProtocols{{
    {"gasecu", Family::Length, Check::Sum, 0xC3, 0xD3, 0xEE, 6},
    {"adapter", Family::Length, Check::Crc, 0xC4, 0xD4, 0xEE, 6},
    {"obd-crc", Family::Length, Check::Crc, 0xC4, 0xD4, 0xEE, 6},
    {"obd-sum", Family::Length, Check::Sum, 0xC3, 0xD3, 0xEE, 6},
    {"vexa-crc", Family::Length, Check::Crc, 0xC4, 0xD4, 0xEE, 6},
    {"vexa-sum", Family::Length, Check::Sum, 0xC3, 0xD3, 0xEE, 6},
    {"tester", Family::Fixed, Check::Crc, 0xC2, 0xD2, 0xEE, 4},
    {"boot", Family::Length, Check::Sum, 0xBE, 0xBF, 0xEE, 6},
}};

// Frame header (MK, length, command) plus the closing sum.
constexpr std::size_t kLengthOverhead = 4;

}  // namespace

// The pointer refers to the static table, so it stays valid for the whole run; an unknown name
// gives nullptr.
const Protocol* find_protocol(std::string_view name) {
  for (const auto& p : kProtocols) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::string protocol_names() {
  std::string out;
  for (const auto& p : kProtocols) {
    if (!out.empty()) out += ", ";
    out += p.name;
  }
  return out;
}

std::uint8_t checksum(std::span<const std::uint8_t> bytes) {
  unsigned sum = 0;
  for (auto b : bytes) sum += b;
  // Keeping the low byte is the sum modulo 256: C3 + 04 + 01 gives C8.
  return static_cast<std::uint8_t>(sum & 0xFF);
}

std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0;
  // Each byte goes into the high half and is shifted out most significant bit first, with
  // polynomial 0x1021 and start value 0; empty input gives 0.
  for (auto b : bytes) {
    crc ^= static_cast<std::uint16_t>(b << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (auto b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::optional<std::uint8_t> parse_hex_byte(std::string_view word) {
  // "7" and "0x7F" are refused; only two hex digits are read.
  if (word.size() != 2) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int hi = digit(word[0]);
  int lo = digit(word[1]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<std::uint8_t>(hi * 16 + lo);
}

void append_checksum(Bytes& frame) { frame.push_back(checksum(frame)); }

std::optional<Bytes> length_reply(const Protocol& p, std::uint8_t command,
                                  std::span<const std::uint8_t> data) {
  // The length byte counts data plus four overhead bytes, so data of up to 251 bytes fits; 22
  // bytes of data give a length of 26.
  if (data.size() + kLengthOverhead > 0xFF) return std::nullopt;
  Bytes frame{p.preamb_mk, static_cast<std::uint8_t>(data.size() + kLengthOverhead), command};
  frame.insert(frame.end(), data.begin(), data.end());
  append_checksum(frame);
  return frame;
}

Bytes fixed_reply(const Protocol& p, std::span<const std::uint8_t> data) {
  Bytes frame{p.preamb_mk};
  frame.insert(frame.end(), data.begin(), data.end());
  append_checksum(frame);
  return frame;
}

Bytes error_frame(const Protocol& p, std::span<const std::uint8_t> info) {
  Bytes frame{p.preamb_mk};
  if (p.family == Family::Length) frame.push_back(p.err_len);
  frame.push_back(p.err_byte);
  frame.insert(frame.end(), info.begin(), info.end());
  append_checksum(frame);
  return frame;
}

}  // namespace sim
