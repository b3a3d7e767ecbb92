/*
 * Tests the in-place byte scrambler CryptStream on byte buffers, string streams and files. A fixed
 * five-byte vector and an all-zero buffer pin the exact output, including how the key changes with
 * each byte's position inside a 1024-byte block. Round trips check three things: the buffer and
 * stream forms agree, a second pass restores the input, and a stream is left good and rewound to
 * position 0. A stream that cannot be written back must raise ECryptStreamError and keep its
 * content.
 */
#include "core/common/crypt_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/temp_folder.h"

namespace kestro {
namespace {

using TData = std::vector<std::uint8_t>;

// Text-like bytes with no period that could hide a block-boundary fault.
TData Sample(std::size_t Size) {
    TData Data(Size);
    std::uint32_t X = 12345;
    for (auto& B : Data) {
        // X wraps modulo 2^32. The byte is taken from bits 16 to 23 because the lowest bits of
        // this kind of generator repeat after only a few steps.
        X = X * 1103515245 + 12345;
        B = static_cast<std::uint8_t>(X >> 16);
    }
    return Data;
}

std::string AsText(const TData& Data) { return std::string(Data.begin(), Data.end()); }

// Pins the stored file format: files scrambled by earlier builds must still read.
TEST(CryptStreamTest, KnownVector) {
    TData Text = {'P', '0', '1', '0', '0'};
    CryptStream(Text);
    EXPECT_EQ(Text, (TData{0xF4, 0x97, 0x97, 0x91, 0x90}));

    // An all-zero buffer shows the key stream itself. The byte at 1-based position p within a
    // block becomes CryptKey ^ (p % 251). So position 251 gives the bare key, and position 1024
    // gives CryptKey ^ 20, since 1024 = 4 * 251 + 20.
    TData Zeros(CryptBlockSize + 2);
    CryptStream(Zeros);
    EXPECT_EQ(Zeros[0], 0xA4);                   // position 1
    EXPECT_EQ(Zeros[249], CryptKey ^ 250);       // position 250
    EXPECT_EQ(Zeros[250], CryptKey);             // position 251: remainder 0
    EXPECT_EQ(Zeros[251], 0xA4);                 // position 252: remainder 1
    EXPECT_EQ(Zeros[1023], CryptKey ^ (1024 % 251));
    EXPECT_EQ(Zeros[1024], 0xA4);                // a new block counts from 1 again
    EXPECT_EQ(Zeros[1025], 0xA7);
}

TEST(CryptStreamTest, RoundTripsAroundTheBlockSize) {
    // The sizes cover empty input, one byte, and lengths just below, at and above one and two
    // block lengths, so partial and exact last blocks are both exercised.
    for (const std::size_t Size : {0, 1, 1023, 1024, 1025, 2048, 2049}) {
        const TData Plain = Sample(Size);
        TData Data = Plain;
        CryptStream(Data);
        if (Size > 0) {
            // Only empty input may come out of one pass unchanged.
            EXPECT_NE(Data, Plain) << Size;
        }
        const TData Scrambled = Data;

        std::stringstream Stream(AsText(Plain), std::ios::in | std::ios::out | std::ios::binary);
        CryptStream(Stream);
        EXPECT_EQ(Stream.str(), AsText(Scrambled)) << "stream and buffer agree at " << Size;
        EXPECT_TRUE(Stream.good()) << Size;
        // Both positions must be back at the start, so the second pass below covers the whole text
        // again.
        EXPECT_EQ(Stream.tellg(), 0) << Size;
        EXPECT_EQ(Stream.tellp(), 0) << Size;

        // A second pass restores the plain bytes, because each byte is XORed with a value that
        // depends only on its position.
        CryptStream(Data);
        EXPECT_EQ(Data, Plain) << Size;
        CryptStream(Stream);
        EXPECT_EQ(Stream.str(), AsText(Plain)) << Size;
    }
}

TEST(CryptStreamTest, WorksInPlaceOnAFile) {
    testing_support::TTempFolder Folder;
    const TData Plain = Sample(CryptBlockSize + 1);
    TData Scrambled = Plain;
    CryptStream(Scrambled);
    const auto Path = Folder.Write("OBD-Codes-en_GB.lng", AsText(Plain));

    {
        // The fstream closes at the end of this block, which flushes the scrambled bytes before
        // the file is read back below.
        std::fstream File(Path, std::ios::in | std::ios::out | std::ios::binary);
        CryptStream(File);
        EXPECT_EQ(File.tellg(), 0);
    }
    std::ifstream In(Path, std::ios::binary);
    const std::string Stored((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Stored, AsText(Scrambled));
}

TEST(CryptStreamTest, ReportsABlockThatCannotBeWrittenBack) {
    // The stream is opened for input only, so writing a block back fails. The test expects that
    // failure to leave the stream good and its text unchanged.
    std::stringstream ReadOnly(AsText(Sample(10)), std::ios::in | std::ios::binary);
    EXPECT_THROW(CryptStream(ReadOnly), ECryptStreamError);
    EXPECT_TRUE(ReadOnly.good());
    EXPECT_EQ(ReadOnly.str(), AsText(Sample(10)));
}

}  // namespace
}  // namespace kestro
