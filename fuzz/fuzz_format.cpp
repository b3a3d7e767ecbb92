// The display-format formatter: any pattern with any arguments formats without fault, and a
// placeholder built from the input gives what the C library's printf gives for the same value
// (with the program's own rules on top: no "-0", "NAN"/"INF", three exponent digits, grouping).

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/common/exception.h"
#include "core/common/format.h"
#include "fuzz_support.h"

namespace {

using namespace kestro;

constexpr int MaxPrecision = 400;  // printf's own output stays short enough to compare

// The longest: "%f" of the largest double, 309 digits, with MaxPrecision decimals.
std::string Printf(const char* Directive, int Precision, auto Value) {
    char Buf[1024];
    const int N = std::snprintf(Buf, sizeof Buf, Directive, Precision, Value);
    FUZZ_CHECK(N >= 0 && N < static_cast<int>(sizeof Buf), "printf of the expected text overflows");
    return std::string(Buf, static_cast<std::size_t>(N));
}

std::string Pad(std::string Text, int Width, bool Left) {
    const std::size_t Chars = Utf8Length(Text);
    if (Chars >= static_cast<std::size_t>(Width)) return Text;
    const std::string Fill(static_cast<std::size_t>(Width) - Chars, ' ');
    return Left ? Text + Fill : Fill + Text;
}

std::string NotFinite(double V) { return std::isnan(V) ? "NAN" : V < 0 ? "-INF" : "INF"; }

// "-0.00" shows as "0.00".
std::string Unsigned0(std::string Text) {
    if (Text[0] == '-' && Text.find_first_not_of("0.", 1) == std::string::npos) Text.erase(0, 1);
    return Text;
}

std::string Grouped(std::string Text) {
    const std::size_t First = Text[0] == '-' ? 1 : 0;
    for (std::size_t End = std::min(Text.find('.'), Text.size()); End > First + 3; End -= 3) Text.insert(End - 3, 1, ',');
    return Text;
}

// What one placeholder of a float type gives, by printf.
std::string ExpectedFloat(char Type, int Precision, double V) {
    if (!std::isfinite(V)) return NotFinite(V);
    if (V == 0) V = 0;
    switch (Type) {
        case 'e': {
            std::string T = Printf("%.*E", (Precision < 0 ? 15 : std::max(Precision, 1)) - 1, V);
            const std::size_t E = T.find('E');
            std::string Exponent = T.substr(E + 2);
            if (Exponent.size() < 3) Exponent.insert(0, 3 - Exponent.size(), '0');
            return T.substr(0, E + 2) + Exponent;
        }
        case 'g': return Printf("%.*G", Precision < 0 ? 15 : Precision, V);
        case 'n': return Grouped(Unsigned0(Printf("%.*f", Precision < 0 ? 2 : Precision, V)));
        default: return Unsigned0(Printf("%.*f", Precision < 0 ? 2 : Precision, V));
    }
}

// What one placeholder of an integer type gives, by printf; Bits is the width of the argument.
std::string ExpectedInteger(char Type, int Precision, std::int64_t V, int Bits) {
    const int Digits = std::max(Precision, 1);
    if (Type == 'd') return Printf("%.*lld", Digits, static_cast<long long>(V));
    const std::uint64_t Mask = Bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << Bits) - 1;
    const auto U = static_cast<unsigned long long>(static_cast<std::uint64_t>(V) & Mask);
    return Printf(Type == 'x' ? "%.*llX" : "%.*llu", Digits, U);
}

std::string Placeholder(bool Left, int Width, int Precision, char Type) {
    std::string S = "%";
    if (Left) S += '-';
    if (Width > 0) S += std::to_string(Width);
    if (Precision >= 0) S += "." + std::to_string(Precision);
    return S + Type;
}

void CheckOne(fuzz::TFuzzInput& In) {
    const bool Left = In.Bool();
    const int Width = In.Pick(40);
    const int Precision = In.Pick(MaxPrecision + 1) - 1;
    const char Type = "dduxXfnegGsS"[In.Pick(12)];
    const char Lower = static_cast<char>(Type | 0x20);
    const std::string Pattern = Placeholder(Left, Width, Precision, Type);
    std::string Got, Expected;
    if (Lower == 'd' || Lower == 'u' || Lower == 'x') {
        const int Bits = 8 << In.Pick(4);
        std::int64_t V = static_cast<std::int64_t>(In.Qword());
        // An argument of its own width, as the callers pass them.
        if (Bits < 64) V = static_cast<std::int64_t>(static_cast<std::uint64_t>(V) << (64 - Bits)) >> (64 - Bits);
        switch (Bits) {
            case 8: Got = Format(Pattern, {static_cast<std::int8_t>(V)}); break;
            case 16: Got = Format(Pattern, {static_cast<std::int16_t>(V)}); break;
            case 32: Got = Format(Pattern, {static_cast<std::int32_t>(V)}); break;
            default: Got = Format(Pattern, {V}); break;
        }
        Expected = ExpectedInteger(Lower, Precision, V, Bits);
    } else if (Lower == 's') {
        const std::string Text = In.Text(64);
        Got = Format(Pattern, {Text});
        Expected = Text;
        if (Precision >= 0) {
            std::size_t Pos = 0;
            for (int Chars = 0; Pos < Text.size(); ++Pos)
                if ((Text[Pos] & 0xC0) != 0x80 && Chars++ == Precision) break;
            Expected.resize(Pos);
        }
    } else {
        const double V = In.Double();
        Got = Format(Pattern, {V});
        Expected = ExpectedFloat(Lower, Precision, V);
    }
    Expected = Pad(Expected, Width, Left);
    FUZZ_CHECK(Got == Expected, Pattern + " gave \"" + Got + "\", expected \"" + Expected + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    fuzz::TFuzzInput In(Data, Size);
    CheckOne(In);

    // Any pattern with up to four arguments of any kind.
    const std::string Pattern = In.Text();
    std::vector<std::string> Texts;
    std::vector<FormatArg> Args;
    const int Count = In.Pick(5);
    Texts.reserve(4);
    for (int I = 0; I < Count; ++I) {
        switch (In.Pick(6)) {
            case 0: Args.emplace_back(static_cast<std::int8_t>(In.Byte())); break;
            case 1: Args.emplace_back(static_cast<std::uint16_t>(In.Word())); break;
            case 2: Args.emplace_back(static_cast<std::int32_t>(In.Dword())); break;
            case 3: Args.emplace_back(In.Qword()); break;
            case 4: Args.emplace_back(In.Double()); break;
            default: Args.emplace_back(std::string_view(Texts.emplace_back(In.Text(32)))); break;
        }
    }
    std::string Out;
    try {
        switch (Count) {
            case 0: Out = Format(Pattern); break;
            case 1: Out = Format(Pattern, {Args[0]}); break;
            case 2: Out = Format(Pattern, {Args[0], Args[1]}); break;
            case 3: Out = Format(Pattern, {Args[0], Args[1], Args[2]}); break;
            default: Out = Format(Pattern, {Args[0], Args[1], Args[2], Args[3]}); break;
        }
    } catch (const Exception&) {
        // A placeholder without its argument may be refused; plain text never is.
        FUZZ_CHECK(Pattern.find('%') != std::string::npos, "a pattern without placeholders raised");
        return 0;
    }
    if (Pattern.find('%') == std::string::npos) FUZZ_CHECK(Out == Pattern, "a pattern without placeholders changed");
    return 0;
}
