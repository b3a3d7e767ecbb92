/*
 * Scrambles data in place by exclusive-or, either a byte span or a whole seekable stream. The mask
 * restarts at every 1024-byte block, so both forms give the same bytes for the same input. The
 * stream form reads a block, scrambles it, writes it back at the offset it came from and seeks on
 * to the next block. At the end the stream is left clear at its start.
 */
#include "core/common/crypt_stream.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <string>

namespace kestro {

namespace {

void CryptBlock(std::span<std::uint8_t> Block) {
    for (std::size_t I = 0; I < Block.size(); ++I) {
        // The mask depends only on the position within the block, so byte 1024 of the data gets
        // the same mask as byte 0.
        Block[I] ^= static_cast<std::uint8_t>(CryptKey ^ ((I + 1) % CryptModulus));
    }
}

// Both positions back to 0 and the state clear, also on a stream that cannot be written.
void Rewind(std::iostream& Stream) {
    // Cleared first because a stream with failbit set ignores seekg and seekp.
    Stream.clear();
    Stream.seekg(0);
    Stream.seekp(0);
    // Cleared again because seekp may fail on a stream that cannot be written.
    Stream.clear();
}

}  // namespace

void CryptStream(std::span<std::uint8_t> Data) {
    for (std::size_t Start = 0; Start < Data.size(); Start += CryptBlockSize) {
        CryptBlock(Data.subspan(Start, std::min(CryptBlockSize, Data.size() - Start)));
    }
}

void CryptStream(std::iostream& Stream) {
    std::array<std::uint8_t, CryptBlockSize> Block;
    Stream.clear();
    Stream.seekg(0);
    std::streamoff Start = 0;
    for (;;) {
        Stream.read(reinterpret_cast<char*>(Block.data()), static_cast<std::streamsize>(Block.size()));
        const auto Count = static_cast<std::size_t>(Stream.gcount());
        Stream.clear();  // a short read leaves eof and fail set
        CryptBlock(std::span(Block).first(Count));
        // Reading moved the position, so the write has to go back to the block's start.
        Stream.seekp(Start);
        Stream.write(reinterpret_cast<const char*>(Block.data()), static_cast<std::streamsize>(Count));
        // Flushed so that a failed write shows in the stream state before the check.
        Stream.flush();
        if (!Stream) {
            Rewind(Stream);
            throw ECryptStreamError("CryptStream: unable to write back the block at " + std::to_string(Start));
        }
        Start += static_cast<std::streamoff>(Count);
        // A stream of exactly 2048 bytes takes a third pass that reads nothing and writes nothing.
        if (Count < Block.size()) break;
        Stream.seekg(Start);
    }
    Rewind(Stream);
}

}  // namespace kestro
