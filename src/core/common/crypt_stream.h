#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>

#include "core/common/exception.h"

namespace kestro {

// Scrambling of the OBD trouble-code files. Data is worked in blocks of 1024 bytes; each byte
// is combined by exclusive-or with CryptKey and with its 1-based position in its block modulo
// CryptModulus. Exclusive-or makes the routine its own inverse: one call scrambles a plain file,
// a second call restores it. Changing either constant makes the stored files unreadable.
inline constexpr std::size_t CryptBlockSize = 1024;
inline constexpr std::uint8_t CryptKey = 0xA5;
inline constexpr unsigned CryptModulus = 251;

class ECryptStreamError : public Exception {
public:
    using Exception::Exception;
};

// Scrambles or restores Data in place, the first byte at the start of a block.
void CryptStream(std::span<std::uint8_t> Data);

// The same on a stream from its start, block by block, each written back where it was read.
// Stops after the first block shorter than 1024 bytes; the stream is left clear at position 0.
// Raises ECryptStreamError when a block cannot be written back; the blocks before it are
// already changed.
void CryptStream(std::iostream& Stream);

}  // namespace kestro
