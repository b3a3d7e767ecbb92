/*
 * Computes the two checks of the link: a bitwise CRC-16 that shifts each byte in from the top, and
 * an 8-bit byte sum that wraps.
 */
#include "core/link/crc16.h"

namespace kestro {

std::uint16_t Crc16(const std::uint8_t* Data, std::size_t Length) {
    std::uint16_t Crc = 0;
    for (std::size_t I = 0; I < Length; ++I) {
        // The byte 0x01 alone moves to 0x8000 after seven shifts, and the eighth shift gives
        // 0x1021.
        Crc ^= static_cast<std::uint16_t>(Data[I] << 8);
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = static_cast<std::uint16_t>((Crc & 0x8000) ? (Crc << 1) ^ 0x1021 : Crc << 1);
    }
    return Crc;
}

std::uint8_t Checksum8(const std::uint8_t* Data, std::size_t Length) {
    std::uint8_t Sum = 0;
    // Wraps modulo 256: 0xF0 + 0x20 gives 0x10.
    for (std::size_t I = 0; I < Length; ++I) Sum = static_cast<std::uint8_t>(Sum + Data[I]);
    return Sum;
}

}  // namespace kestro
