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

}  // namespace kestro::test
