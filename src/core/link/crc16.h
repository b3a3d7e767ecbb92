#pragma once

#include <cstddef>
#include <cstdint>

namespace kestro {

// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final XOR.
std::uint16_t Crc16(const std::uint8_t* Data, std::size_t Length);
// 8-bit sum modulo 256.
std::uint8_t Checksum8(const std::uint8_t* Data, std::size_t Length);

}  // namespace kestro
