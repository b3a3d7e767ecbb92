// The device date-time word and the fixed date texts: a word that decodes to a real date encodes
// back to itself, a time that is no real date (or does not fit 12 bits of year) is refused rather
// than wrapped, and what the standard texts write reads back the same.

#include <chrono>
#include <string>

#include "core/common/date_word.h"
#include "core/common/format.h"
#include "fuzz_support.h"

namespace {

using namespace kestro;

std::string Text(const TDateTimeParts& T) {
    return Format("%d-%d-%d %d:%d:%d.%d", {T.Year, T.Month, T.Day, T.Hour, T.Minute, T.Second, T.Millisecond});
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool ValidUtf8(std::string_view S) {
    for (std::size_t I = 0; I < S.size();) {
        const auto C = static_cast<unsigned char>(S[I]);
        std::size_t N = C < 0x80 ? 1 : (C & 0xE0) == 0xC0 ? 2 : (C & 0xF0) == 0xE0 ? 3 : (C & 0xF8) == 0xF0 ? 4 : 0;
        if (N == 0 || I + N > S.size()) return false;
        std::uint32_t Cp = N == 1 ? C : C & (0x7F >> N);
        for (std::size_t K = 1; K < N; ++K) {
            const auto B = static_cast<unsigned char>(S[I + K]);
            if ((B & 0xC0) != 0x80) return false;
            Cp = Cp << 6 | (B & 0x3F);
        }
        static constexpr std::uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (Cp < Least[N] || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) return false;
        I += N;
    }
    return true;
}

void CheckWord(std::uint32_t Word) {
    int Year, Month, Day, Hour, Min;
    const bool Valid = DecodeTimeAndDate(Word, Year, Month, Day, Hour, Min);
    const std::string Shown = DecodeTimeAndDateStr(Word);
    const std::string Detail = Format("word %.8X", {Word});
    if (!Valid) {
        FUZZ_CHECK(Shown == InvalidTimeAndDateText, Detail + " shows as " + Shown);
        return;
    }
    FUZZ_CHECK(Shown == Format("%.4d-%.2d-%.2d %.2d:%.2d", {Year, Month, Day, Hour, Min}), Detail + ": " + Shown);
    const TDateTimeParts T{.Year = Year, .Month = Month, .Day = Day, .Hour = Hour, .Minute = Min};
    FUZZ_CHECK(IsValidDateTime(T), Detail + " decodes to a date IsValidDateTime refuses");
    FUZZ_CHECK(EncodeTimeAndDate(T) == Word, Detail + " does not encode back");
}

void CheckParts(const TDateTimeParts& T) {
    const bool Fits = IsValidDateTime(T) && T.Year >= 0 && T.Year <= 0xFFF;
    std::uint32_t Word = 0;
    bool Raised = false;
    try {
        Word = EncodeTimeAndDate(T);
    } catch (const EDateWordError&) {
        Raised = true;
    }
    FUZZ_CHECK(Raised == !Fits, Text(T) + (Raised ? " refused" : " encoded"));
    if (Fits) {
        int Year, Month, Day, Hour, Min;
        FUZZ_CHECK(DecodeTimeAndDate(Word, Year, Month, Day, Hour, Min), Text(T) + " decodes as no date");
        FUZZ_CHECK(Year == T.Year && Month == T.Month && Day == T.Day && Hour == T.Hour && Min == T.Minute,
                   Text(T) + " comes back as " + DecodeTimeAndDateStr(Word));
    }
    // The standard text of a real date with a four-digit year reads back whole.
    const std::string Standard = FormatStandardDateTime(T);
    if (IsValidDateTime(T) && T.Year >= 0 && T.Year <= 9999) {
        TDateTimeParts Back;
        FUZZ_CHECK(TryParseStandardDateTime(Standard, Back) && Back == T, Text(T) + " via " + Standard);
    }
}

void CheckText(std::string_view S) {
    TDateTimeParts T{.Year = -1};
    const TDateTimeParts Untouched = T;
    if (TryParseStandardDateTime(S, T)) {
        FUZZ_CHECK(IsValidDateTime(T), "\"" + std::string(S) + "\" read as " + Text(T));
        TDateTimeParts Again;
        FUZZ_CHECK(TryParseStandardDateTime(FormatStandardDateTime(T), Again) && Again == T,
                   "\"" + std::string(S) + "\" does not survive its own text");
    } else {
        FUZZ_CHECK(T == Untouched, "a refused text changed the fields");
    }
    const std::string Short = DecodeShortDate(S);
    if (ValidUtf8(S)) FUZZ_CHECK(ValidUtf8(Short), "DecodeShortDate cut a character: " + fuzz::Hex(TBytes(Short.begin(), Short.end())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    fuzz::TFuzzInput In(Data, Size);
    CheckWord(In.Dword());
    // Fields near the valid ranges most of the time, anything now and then.
    auto Field = [&In](int Low, int High) {
        const std::uint8_t Mode = In.Byte();
        if (Mode < 0xF0) return Low + Mode % (High - Low + 3) - 1;
        return static_cast<int>(In.Dword());
    };
    TDateTimeParts T;
    T.Year = In.Bool() ? static_cast<int>(In.Word()) : Field(-1, 4096);
    T.Month = Field(1, 12);
    T.Day = Field(1, 31);
    T.Hour = Field(0, 23);
    T.Minute = Field(0, 59);
    T.Second = Field(0, 59);
    T.Millisecond = Field(0, 999);
    CheckParts(T);
    // Any instant has a real local date (half the clock's range: at its very ends, flooring to
    // whole seconds would leave it).
    const auto Ticks = static_cast<std::int64_t>(In.Qword() >> 1) - (std::int64_t{1} << 62);
    const auto Instant = std::chrono::system_clock::time_point(std::chrono::nanoseconds(Ticks));
    const TDateTimeParts Local = LocalDateTimeParts(Instant);
    FUZZ_CHECK(IsValidDateTime(Local), "LocalDateTimeParts gave " + Text(Local));
    CheckText(In.RestText());
    return 0;
}
