/*
 * Implements Format, a printf-like formatter over a pattern and a list of FormatArg values. Format
 * copies the literal text and hands each placeholder to ParseSpec. It picks the argument by
 * explicit index or by running count, converts it through Convert to integer, floating or text
 * form, and pads the result to a width counted in UTF-8 characters. A placeholder that does not
 * parse, or whose argument cannot take its type, is copied to the output unchanged. A missing
 * argument raises EFormatError. Numbers are written with std::to_chars, so the output does not
 * depend on the locale.
 */
#include "core/common/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kestro {

namespace {

// A wider field, precision or index is taken for a malformed placeholder.
constexpr int MaxField = 4096;

// One parsed placeholder. Index -1 means the next argument in turn, Precision -1 means none was
// given, and Type is in lower case.
struct TSpec {
    int Index = -1;
    bool Left = false;
    int Width = 0;
    int Precision = -1;
    char Type = 0;
};

// -1 when no digit is at Pos; values beyond MaxField stop growing.
int ReadNumber(std::string_view P, std::size_t& Pos) {
    int N = -1;
    while (Pos < P.size() && P[Pos] >= '0' && P[Pos] <= '9') {
        // Capping at MaxField+1 keeps a long digit run from overflowing int while still failing
        // the limit check in ParseSpec.
        N = std::min(std::max(N, 0) * 10 + (P[Pos++] - '0'), MaxField + 1);
    }
    return N;
}

// Reads the placeholder after its '%'; Pos ends behind what was read, also when it fails.
bool ParseSpec(std::string_view P, std::size_t& Pos, TSpec& S) {
    int N = ReadNumber(P, Pos);
    // Digits followed by ':' are an argument index; otherwise they are already the width, with no
    // '-' allowed before them. "%1:-5d" is index 1, left-aligned, width 5, while "%5d" reads 5 as
    // the width.
    if (Pos < P.size() && P[Pos] == ':') {
        if (N < 0) return false;
        S.Index = N;
        ++Pos;
        N = -1;
    }
    if (N < 0) {
        if (Pos < P.size() && P[Pos] == '-') {
            S.Left = true;
            ++Pos;
        }
        N = ReadNumber(P, Pos);
    }
    S.Width = std::max(N, 0);
    if (Pos < P.size() && P[Pos] == '.') {
        ++Pos;
        S.Precision = std::max(ReadNumber(P, Pos), 0);
    }
    // A pattern that ends before the type letter also fails here.
    if (S.Index > MaxField || S.Width > MaxField || S.Precision > MaxField || Pos >= P.size()) return false;
    // Or-ing 0x20 folds ASCII upper case, so "%D" and "%X" act as "%d" and "%x".
    const char Type = static_cast<char>(P[Pos] | 0x20);
    if (std::string_view("duxefgns").find(Type) == std::string_view::npos) return false;
    S.Type = Type;
    ++Pos;
    return true;
}

struct TInteger {
    bool Negative = false;
    std::uint64_t Magnitude = 0;
    int Bits = 64;
};

bool AsInteger(const FormatArg& A, TInteger& V) {
    switch (A.Kind) {
    case FormatArg::TKind::Signed: {
        // Negating in unsigned arithmetic gives the magnitude of INT64_MIN, which has no positive
        // int64 counterpart.
        const auto Bits = static_cast<std::uint64_t>(A.Signed);
        V = {A.Signed < 0, A.Signed < 0 ? 0 - Bits : Bits, A.Bits};
        return true;
    }
    case FormatArg::TKind::Unsigned:
        V = {false, A.Unsigned, A.Bits};
        return true;
    case FormatArg::TKind::Float: {
        // Floats are rounded half to even (2.5 gives 2, 3.5 gives 4) and must then fit int64; the
        // negated test also rejects NaN.
        const double R = RoundHalfEven(A.Float);
        if (!(R >= -0x1p63 && R < 0x1p63)) return false;
        return AsInteger(FormatArg(static_cast<std::int64_t>(R)), V);
    }
    case FormatArg::TKind::Text:
        break;
    }
    return false;
}

std::string Digits(std::uint64_t Value, int Base, int MinDigits) {
    char Buf[64];
    const auto End = std::to_chars(Buf, Buf + sizeof Buf, Value, Base).ptr;
    std::string Text(Buf, End);
    // to_chars writes hex in lower case; digits sort below 'a' and are kept.
    std::transform(Text.begin(), Text.end(), Text.begin(), [](char C) { return C >= 'a' ? C - 'a' + 'A' : C; });
    // Precision is a minimum digit count: "%.4d" gives "0007" for 7 and "-0007" for -7.
    if (static_cast<int>(Text.size()) < MinDigits) Text.insert(0, MinDigits - Text.size(), '0');
    return Text;
}

std::string FormatInteger(const TSpec& S, const TInteger& V) {
    const int MinDigits = std::max(S.Precision, 1);
    if (S.Type == 'd') {
        const std::string Text = Digits(V.Magnitude, 10, MinDigits);
        return V.Negative ? "-" + Text : Text;
    }
    // u and x of a negative value show its two's complement in V.Bits bits. With 32 bits, -1 gives
    // "FFFFFFFF" under x and "4294967295" under u.
    const std::uint64_t Mask = V.Bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << V.Bits) - 1;
    const std::uint64_t Value = V.Negative ? (0 - V.Magnitude) & Mask : V.Magnitude;
    return Digits(Value, S.Type == 'x' ? 16 : 10, MinDigits);
}

std::string ToChars(double Value, std::chars_format Fmt, int Precision) {
    // Sized for the longest fixed text of a double, over 300 integer digits, plus the requested
    // decimals.
    std::string Buf(340 + Precision, '\0');
    Buf.resize(std::to_chars(Buf.data(), Buf.data() + Buf.size(), Value, Fmt, Precision).ptr - Buf.data());
    return Buf;
}

void GroupThousands(std::string& Text) {
    const std::size_t First = Text[0] == '-' ? 1 : 0;
    // Commas go in every three digits left of the point, never before the sign: "-1234567.50"
    // becomes "-1,234,567.50".
    for (std::size_t End = std::min(Text.find('.'), Text.size()); End > First + 3; End -= 3) {
        Text.insert(End - 3, 1, ',');
    }
}

std::string FormatFloat(const TSpec& S, double Value) {
    if (std::isnan(Value)) return "NAN";
    if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
    // Turns -0.0 into +0.0, so no branch prints a minus sign for zero.
    if (Value == 0) Value = 0;  // no "-0"
    std::string Text;
    switch (S.Type) {
    case 'e': {
        // Precision counts significant digits here, so to_chars gets one less: "%.3e" of 1500
        // gives "1.50e+03". Without a precision, 15 significant digits are shown.
        Text = ToChars(Value, std::chars_format::scientific, (S.Precision < 0 ? 15 : std::max(S.Precision, 1)) - 1);
        // "1.5e+03" becomes "1.5E+003".
        const std::size_t E = Text.find('e');
        std::string Exponent = Text.substr(E + 2);
        if (Exponent.size() < 3) Exponent.insert(0, 3 - Exponent.size(), '0');
        // The exponent is padded to three digits and its sign is kept after 'E', so "1.50e+03"
        // becomes "1.50E+003".
        Text = Text.substr(0, E) + 'E' + Text[E + 1] + Exponent;
        break;
    }
    case 'g':
        // to_chars treats a general-format precision of 0 as 1.
        Text = ToChars(Value, std::chars_format::general, S.Precision < 0 ? 15 : S.Precision);
        std::replace(Text.begin(), Text.end(), 'e', 'E');
        break;
    default:
        Text = ToChars(Value, std::chars_format::fixed, S.Precision < 0 ? 2 : S.Precision);
        // A value that rounds to zero is shown without its sign.
        if (Text[0] == '-' && Text.find_first_not_of("0.", 1) == std::string::npos) Text.erase(0, 1);
        // Only 'n' groups thousands; 'f' stays plain fixed notation.
        if (S.Type == 'n') GroupThousands(Text);
        break;
    }
    return Text;
}

bool AsFloat(const FormatArg& A, double& Value) {
    switch (A.Kind) {
    case FormatArg::TKind::Signed:
        Value = static_cast<double>(A.Signed);
        return true;
    case FormatArg::TKind::Unsigned:
        Value = static_cast<double>(A.Unsigned);
        return true;
    case FormatArg::TKind::Float:
        Value = A.Float;
        return true;
    case FormatArg::TKind::Text:
        break;
    }
    return false;
}

std::string AsText(const FormatArg& A, int MaxChars) {
    std::string Text;
    TInteger V;
    if (A.Kind == FormatArg::TKind::Text) {
        Text = A.Text;
    } else if (A.Kind == FormatArg::TKind::Float) {
        // A non-text argument under %s is written as %g or %d would write it.
        Text = FormatFloat(TSpec{.Type = 'g'}, A.Float);
    } else if (AsInteger(A, V)) {
        Text = FormatInteger(TSpec{.Type = 'd'}, V);
    }
    if (MaxChars >= 0) {
        std::size_t Pos = 0;
        for (int Chars = 0; Pos < Text.size(); ++Pos) {
            // Counts lead bytes only and stops at the lead byte of character MaxChars+1: "%.2s" of
            // "äbc" keeps "äb".
            if ((Text[Pos] & 0xC0) != 0x80 && Chars++ == MaxChars) break;
        }
        Text.resize(Pos);
    }
    return Text;
}

bool Convert(const TSpec& S, const FormatArg& A, std::string& Text) {
    if (S.Type == 's') {
        // %s accepts every argument kind, so this branch never fails.
        Text = AsText(A, S.Precision);
        return true;
    }
    if (S.Type == 'd' || S.Type == 'u' || S.Type == 'x') {
        TInteger V;
        if (!AsInteger(A, V)) return false;
        Text = FormatInteger(S, V);
        return true;
    }
    double Value;
    if (!AsFloat(A, Value)) return false;
    Text = FormatFloat(S, Value);
    return true;
}

}  // namespace

std::string Format(std::string_view Pattern, std::initializer_list<FormatArg> Args) {
    std::string Out;
    std::size_t NextArg = 0;
    std::size_t I = 0;
    while (I < Pattern.size()) {
        const std::size_t Percent = Pattern.find('%', I);
        Out.append(Pattern.substr(I, Percent - I));
        if (Percent == std::string_view::npos) break;
        // "%%" writes one '%' and consumes no argument.
        if (Percent + 1 < Pattern.size() && Pattern[Percent + 1] == '%') {
            Out += '%';
            I = Percent + 2;
            continue;
        }
        I = Percent + 1;
        TSpec S;
        const bool Parsed = ParseSpec(Pattern, I, S);
        const std::string_view Placeholder = Pattern.substr(Percent, I - Percent);
        if (!Parsed) {
            // The unparsed placeholder is written literally, and scanning resumes where ParseSpec
            // stopped.
            Out.append(Placeholder);
            continue;
        }
        // An explicit index also moves the running count: in "%1:d %d" the second placeholder
        // takes argument 2.
        if (S.Index >= 0) NextArg = S.Index;
        if (NextArg >= Args.size()) {
            throw EFormatError("Format \"" + std::string(Pattern) + "\": no argument " + std::to_string(NextArg) +
                               " for " + std::string(Placeholder));
        }
        std::string Text;
        if (!Convert(S, Args.begin()[NextArg++], Text)) {
            Out.append(Placeholder);
            continue;
        }
        // Width counts UTF-8 characters, not bytes, so multi-byte text is padded to the same
        // character count as ASCII text.
        const std::size_t Chars = Utf8Length(Text);
        const std::size_t Fill = Chars < static_cast<std::size_t>(S.Width) ? S.Width - Chars : 0;
        if (!S.Left) Out.append(Fill, ' ');
        Out += Text;
        if (S.Left) Out.append(Fill, ' ');
    }
    return Out;
}

double RoundHalfEven(double Value) {
    // Follows the current floating-point rounding mode; in the default mode ties go to the even
    // neighbour, so 0.5 gives 0 and 1.5 gives 2.
    return std::nearbyint(Value);
}

std::size_t Utf8Length(std::string_view Text) {
    // Counts every byte that is not a 10xxxxxx continuation byte.
    return static_cast<std::size_t>(std::count_if(Text.begin(), Text.end(), [](char C) { return (C & 0xC0) != 0x80; }));
}

}  // namespace kestro
