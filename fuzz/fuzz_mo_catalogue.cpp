// GNU .mo catalogues: Parse never raises and never reads outside the bytes (ASan watches the
// input's own buffer); it accepts exactly what a plain reference reader accepts, and then holds
// each message that reader finds.

#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "core/common/translation.h"
#include "fuzz_support.h"

namespace {

using namespace kestro;

// A reader kept simple on purpose: 64-bit sums, the first of equal keys.
std::optional<std::map<std::string, std::string>> Reference(const std::uint8_t* Data, std::size_t Size) {
    // A header of seven 32-bit words takes 28 bytes.
    if (Size < 28) return std::nullopt;
    auto Le = [&](std::uint64_t At) {
        return std::uint32_t{Data[At]} | std::uint32_t{Data[At + 1]} << 8 | std::uint32_t{Data[At + 2]} << 16 |
               std::uint32_t{Data[At + 3]} << 24;
    };
    // The byte order is picked by whether the magic number reads little-endian. Otherwise every
    // word is swapped, and a magic number that still fails is refused below.
    const bool Big = Le(0) != 0x950412de;
    auto Word = [&](std::uint64_t At) { return Big ? __builtin_bswap32(Le(At)) : Le(At); };
    // A major revision (the high 16 bits) above 1 is refused.
    if (Word(0) != 0x950412de || Word(4) >> 16 > 1) return std::nullopt;
    std::map<std::string, std::string> Messages;
    // The sums are 64-bit, so they cannot wrap. For example, Offset 0xFFFFFFF0 plus Length 0x20
    // exceeds Size instead of wrapping to 0x10.
    for (std::uint64_t I = 0; I < Word(8); ++I) {
        std::string Strings[2];
        for (int T = 0; T < 2; ++T) {
            const std::uint64_t Entry = Word(12 + 4 * T) + 8 * I;
            if (Entry + 8 > Size) return std::nullopt;
            const std::uint64_t Length = Word(Entry), Offset = Word(Entry + 4);
            // The +1 requires the terminating byte after the string to lie inside the input too.
            if (Offset + Length + 1 > Size) return std::nullopt;
            const char* Begin = reinterpret_cast<const char*>(Data + Offset);
            // strnlen stops at the first NUL within Length, so an embedded NUL cuts the string
            // short.
            Strings[T].assign(Begin, ::strnlen(Begin, Length));
        }
        // Pairs with an empty original or an empty translation are skipped, and emplace keeps the
        // first of any equal keys.
        if (!Strings[0].empty() && !Strings[1].empty()) Messages.emplace(Strings[0], Strings[1]);
    }
    return Messages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    std::string Error;
    const std::optional<TCatalogue> Catalogue = TCatalogue::Parse(Bytes, &Error);
    // Passing Error must not change whether Parse accepts the input.
    FUZZ_CHECK(TCatalogue::Parse(Bytes).has_value() == Catalogue.has_value(), "the Error argument changes the result");
    const auto Expected = Reference(Data, Size);
    FUZZ_CHECK(Catalogue.has_value() == Expected.has_value(),
               Catalogue ? std::string("accepted what the reference refuses") : "refused: " + Error);
    if (!Catalogue) {
        FUZZ_CHECK(!Error.empty(), "refused without a reason");
        return 0;
    }
    // Equal counts rule out extra messages that the reference dropped.
    FUZZ_CHECK(Catalogue->Size() == Expected->size(), "holds " + std::to_string(Catalogue->Size()) +
                                                          " messages, expected " + std::to_string(Expected->size()));
    for (const auto& [Key, Text] : *Expected) {
        const std::string* Found = Catalogue->Find(Key);
        FUZZ_CHECK(Found && *Found == Text, "message \"" + Key + "\" missing or different");
    }
    return 0;
}
