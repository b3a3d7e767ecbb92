/*
 * Builds an update file in memory. It holds Records bodies of 36 bytes each (byte B of record R is
 * R*7+B), then ExtraBodyBytes of 0x5A, then a 31-byte trailer. The trailer is three '#', five
 * one-byte identity fields, Built in 21 bytes, a checksum byte and a length byte. WriteBytes
 * stores any byte vector as a binary file.
 */
#pragma once

// Update files for tests, built from the format's rules alone.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace kestro::test {

struct TUpdateImage {
    int Family = 99;
    int Boot = 7;
    int Version = 0x41;  // 4.1
    char Letter = 'C';
    int Release = 3;
    int Records = 4;
    std::string Built = "12:34:56 Mar 04 2021";  // time, a blank, date
    std::size_t ExtraBodyBytes = 0;            // a torn record at the end
};

inline std::vector<std::uint8_t> UpdateFileBytes(const TUpdateImage& I) {
    std::vector<std::uint8_t> F;
    for (int R = 0; R < I.Records; ++R)
        for (int B = 0; B < 36; ++B) F.push_back(static_cast<std::uint8_t>(R * 7 + B));
    F.insert(F.end(), I.ExtraBodyBytes, 0x5A);
    std::vector<std::uint8_t> Info{'#', '#', '#', static_cast<std::uint8_t>(I.Family), static_cast<std::uint8_t>(I.Boot),
                                   static_cast<std::uint8_t>(I.Version), static_cast<std::uint8_t>(I.Letter),
                                   static_cast<std::uint8_t>(I.Release)};
    std::string Built = I.Built;
    // Pads with NULs or cuts to 21 bytes; the 20-character default gains one NUL.
    Built.resize(21, '\0');
    Info.insert(Info.end(), Built.begin(), Built.end());
    unsigned Sum = 0;
    // Indexes 3 to 28 are the five fields and the 21 text bytes; only the low 8 bits of the sum
    // are kept.
    for (std::size_t K = 3; K <= 28; ++K) Sum += Info[K];
    Info.push_back(static_cast<std::uint8_t>(Sum));
    // The body size plus the 31 trailer bytes is the whole file size, low byte only: four records
    // give 144 + 31 = 175.
    Info.push_back(static_cast<std::uint8_t>((F.size() + 31) & 0xFF));
    F.insert(F.end(), Info.begin(), Info.end());
    return F;
}

inline void WriteBytes(const std::string& Path, const std::vector<std::uint8_t>& Bytes) {
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()),
                                                static_cast<std::streamsize>(Bytes.size()));
}

}  // namespace kestro::test
