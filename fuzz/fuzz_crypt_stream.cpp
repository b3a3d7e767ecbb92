// CryptStream on bytes in memory and on streams: each byte is changed by its own position only,
// a second pass restores the data, and the stream form gives the same bytes as the memory form.

#include <sstream>
#include <string>

#include "core/common/crypt_stream.h"
#include "fuzz_support.h"

namespace {

using namespace kestro;
using fuzz::Hex;

std::uint8_t Mask(std::size_t Position) {
    return static_cast<std::uint8_t>(CryptKey ^ ((Position % CryptBlockSize + 1) % CryptModulus));
}

// A stream without a write position reports none (-1) for it.
void CheckRewound(std::iostream& Stream, const char* Form, bool Writable) {
    FUZZ_CHECK(Stream.good(), std::string(Form) + ": stream state not clear");
    FUZZ_CHECK(Stream.tellg() == 0, std::string(Form) + ": read position not back at 0");
    if (Writable) FUZZ_CHECK(Stream.tellp() == 0, std::string(Form) + ": write position not back at 0");
    FUZZ_CHECK(Stream.good(), std::string(Form) + ": asking for the positions failed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const TBytes Plain(Data, Data + Size);

    TBytes Scrambled = Plain;
    CryptStream(Scrambled);
    for (std::size_t I = 0; I < Size; ++I)
        FUZZ_CHECK(Scrambled[I] == (Plain[I] ^ Mask(I)), "byte " + std::to_string(I) + " of " + std::to_string(Size));
    TBytes Restored = Scrambled;
    CryptStream(Restored);
    FUZZ_CHECK(Restored == Plain, "a second pass does not restore " + Hex(Plain));

    const std::string Text(Plain.begin(), Plain.end());
    std::stringstream Stream(Text, std::ios::in | std::ios::out | std::ios::binary);
    CryptStream(Stream);
    const std::string Out = Stream.str();
    FUZZ_CHECK(Out.size() == Size, "the stream changed its length to " + std::to_string(Out.size()));
    FUZZ_CHECK(TBytes(Out.begin(), Out.end()) == Scrambled, "the stream form differs from the memory form");
    CheckRewound(Stream, "read-write", true);

    // A stream that cannot be written: refused with the error, the stream still usable. With
    // nothing to write either answer will do.
    std::stringstream ReadOnly(Text, std::ios::in | std::ios::binary);
    bool Raised = false;
    try {
        CryptStream(ReadOnly);
    } catch (const ECryptStreamError&) {
        Raised = true;
    }
    FUZZ_CHECK(Raised || Size == 0, "a failed write went unnoticed");
    CheckRewound(ReadOnly, "read-only", false);
    return 0;
}
