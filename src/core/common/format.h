#pragma once

#include "core/common/exception.h"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kestro {

class EFormatError : public Exception {
public:
    using Exception::Exception;
};

// One argument of Format. Texts are viewed, not copied; every temporary in the argument list of a
// Format call lives until the call returns.
struct FormatArg {
    enum class TKind : std::uint8_t { Signed, Unsigned, Float, Text };

    template <std::integral T>
    FormatArg(T Value) : Bits(sizeof(T) * 8) {
        if constexpr (std::signed_integral<T>) {
            Kind = TKind::Signed;
            Signed = Value;
        } else {
            Kind = TKind::Unsigned;
            Unsigned = Value;
        }
    }
    FormatArg(double Value) : Kind(TKind::Float), Float(Value) {}
    FormatArg(const char* Value) : Kind(TKind::Text), Text(Value ? Value : "") {}
    FormatArg(const std::string& Value) : Kind(TKind::Text), Text(Value) {}
    FormatArg(std::string_view Value) : Kind(TKind::Text), Text(Value) {}

    TKind Kind;
    std::int64_t Signed = 0;
    std::uint64_t Unsigned = 0;
    double Float = 0;
    std::string_view Text;
    // Width of the integer type given; "%u" and "%x" show a negative value in that many bits.
    int Bits = 64;
};

// Formats Pattern the way the program's display formats and messages are written:
// %[index:][-][width][.precision]type, and %% for a percent sign.
//   d  decimal; precision = minimum digits. A float argument is rounded half to even.
//   u  as d, a negative integer read as unsigned in its own width.
//   x  upper-case hexadecimal ("X" the same); precision = minimum digits.
//   f  fixed; precision = decimals, 2 when not given.
//   n  as f with "," between thousands.
//   e  scientific "d.ddE+ddd"; precision = significant digits, 15 when not given.
//   g  the shorter of fixed and scientific; precision = significant digits, 15 when not given.
//   s  text (a number shows as a number); precision = maximum characters.
// Width pads with spaces on the left, or on the right after "-". The index (from 0) picks the
// argument; later placeholders go on from there. Numbers never depend on the process locale,
// and a result that shows as zero carries no minus sign. Floats that are not finite show as
// "NAN", "INF", "-INF". A malformed placeholder, or one whose argument does not fit its type,
// is copied to the result as written. A placeholder without an argument raises EFormatError:
// a half-made text must not pass for a value.
std::string Format(std::string_view Pattern, std::initializer_list<FormatArg> Args = {});

// Rounds to the nearest integer, ties to the even one (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double Value);

// Number of characters (code points) in a UTF-8 text.
std::size_t Utf8Length(std::string_view Text);

}  // namespace kestro
