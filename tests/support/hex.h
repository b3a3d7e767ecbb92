#pragma once

// Bytes as the simulator, its log and the command-line tool show them.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace kestro::test {

// Upper-case pairs separated by spaces: "C3 04 01 C8".
inline std::string Hex(std::span<const std::uint8_t> Bytes) {
    std::string Out;
    for (std::uint8_t B : Bytes) {
        char Buf[4];
        std::snprintf(Buf, sizeof Buf, Out.empty() ? "%02X" : " %02X", B);
        Out += Buf;
    }
    return Out;
}

// The 8-bit sum that closes the length-prefixed frames.
inline std::uint8_t Sum(std::span<const std::uint8_t> Bytes) {
    unsigned S = 0;
    for (std::uint8_t B : Bytes) S += B;
    return static_cast<std::uint8_t>(S);
}

}  // namespace kestro::test
