// Framing rules of the serial link, seen from the device's side.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

enum class Family { Length, Fixed };
enum class Check { Sum, Crc };

struct Protocol {
  std::string_view name;
  Family family;
  Check request_check;  // replies always carry the 8-bit sum
  std::uint8_t preamb_pc;
  std::uint8_t preamb_mk;
  std::uint8_t err_byte;
  std::uint8_t err_len;
};

const Protocol* find_protocol(std::string_view name);
std::string protocol_names();  // for usage text

std::uint8_t checksum(std::span<const std::uint8_t> bytes);
std::uint16_t crc16(std::span<const std::uint8_t> bytes);

// Upper-case, single spaces: "C3 04 01 C8".
std::string to_hex(std::span<const std::uint8_t> bytes);
// Exactly two hex digits, either case.
std::optional<std::uint8_t> parse_hex_byte(std::string_view word);

// Replies are always closed by the sum, also on CRC instances.
void append_checksum(Bytes& frame);

// Length family: MK, length, command, data, sum. Returns nothing when
// the data would not fit a one-byte length.
std::optional<Bytes> length_reply(const Protocol& p, std::uint8_t command,
                                  std::span<const std::uint8_t> data);
// Fixed family: MK, data, sum.
Bytes fixed_reply(const Protocol& p, std::span<const std::uint8_t> data);
// The family's error frame; length family takes two bytes, fixed one.
Bytes error_frame(const Protocol& p, std::span<const std::uint8_t> info);

}  // namespace sim
