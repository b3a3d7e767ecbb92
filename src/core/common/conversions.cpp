/*
 * Converts between numbers, booleans and the texts of files and user input, and splits delimited
 * lines into items. Number parsing checks the text by hand and passes a normalized copy to
 * std::from_chars, with '.' as the separator and no '+', so results do not depend on the process
 * locale. Only the one-argument StringToFloat reads the locale's separator. DoubleAsString writes
 * text that StringAsDouble reads back.
 */
#include "core/common/conversions.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>

namespace kestro {

namespace {

bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsBlank(char C) { return C == ' ' || C == '\t'; }

// Only blanks and tabs are removed, unlike Trim, which also drops line ends.
std::string_view TrimBlanks(std::string_view Text) {
    while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
    while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
    return Text;
}

// Appends the digits at Pos to Out and moves Pos past them; the count is 0 when Pos is at no
// digit.
std::size_t TakeDigits(std::string_view Text, std::size_t& Pos, std::string& Out) {
    const std::size_t Start = Pos;
    while (Pos < Text.size() && IsDigit(Text[Pos])) Out += Text[Pos++];
    return Pos - Start;
}

// "1.2345679" and 8 -> "1.2345679E+08"; trailing zeros of the mantissa go.
std::string ScientificText(std::string_view Mantissa, int Exponent) {
    // Zeros are stripped only when there is a point, so "1.0000000" becomes "1". A one-digit
    // exponent is padded, so 8 becomes "08".
    if (Mantissa.find('.') != std::string_view::npos) {
        while (Mantissa.back() == '0') Mantissa.remove_suffix(1);
        if (Mantissa.back() == '.') Mantissa.remove_suffix(1);
    }
    std::string Digits = std::to_string(Exponent < 0 ? -Exponent : Exponent);
    if (Digits.size() < 2) Digits.insert(0, 2 - Digits.size(), '0');
    return std::string(Mantissa) + (Exponent < 0 ? "E-" : "E+") + Digits;
}

}  // namespace

std::int32_t StringToInt(std::string_view Text) {
    while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
    if (!Text.empty() && Text.front() == '+') {
        Text.remove_prefix(1);  // from_chars takes only '-'
        // Rejects "+-5", which from_chars would otherwise read as -5.
        if (Text.empty() || !IsDigit(Text.front())) return 0;
    }
    std::int32_t Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    // A trailing blank, a letter or a value beyond int32 gives 0: "12 " and "3000000000" both read
    // as 0.
    if (Error != std::errc() || End != Text.data() + Text.size()) return 0;
    return Value;
}

double StringToFloat(std::string_view Text, std::string_view DecimalSeparator) {
    Text = TrimBlanks(Text);
    std::string Number;
    std::size_t Pos = 0;
    // Only '-' is copied into Number, because from_chars rejects a leading '+'.
    if (Pos < Text.size() && (Text[Pos] == '+' || Text[Pos] == '-')) {
        if (Text[Pos] == '-') Number += '-';
        ++Pos;
    }
    std::string IntPart, FracPart;
    std::size_t MantissaDigits = TakeDigits(Text, Pos, IntPart);
    // The separator is matched as a whole string and skipped by its length; an empty one means no
    // fractional part is read.
    if (!DecimalSeparator.empty() && Text.substr(Pos).starts_with(DecimalSeparator)) {
        Pos += DecimalSeparator.size();
        MantissaDigits += TakeDigits(Text, Pos, FracPart);
    }
    if (MantissaDigits == 0) return 0;
    // Number always gets '.' whatever the separator was. With "," as separator, "-,5e3" is rebuilt
    // as "-0.5e3" and reads as -500.
    Number += IntPart.empty() ? "0" : IntPart;
    if (!FracPart.empty()) Number += "." + FracPart;
    if (Pos < Text.size() && (Text[Pos] == 'e' || Text[Pos] == 'E')) {
        Number += 'e';
        ++Pos;
        if (Pos < Text.size() && (Text[Pos] == '+' || Text[Pos] == '-')) {
            if (Text[Pos] == '-') Number += '-';
            ++Pos;
        }
        // An 'E' without exponent digits, as in "1E" or "1E+", makes the whole text 0.
        if (TakeDigits(Text, Pos, Number) == 0) return 0;
    }
    if (Pos != Text.size()) return 0;
    double Value = 0;
    const auto [End, Error] = std::from_chars(Number.data(), Number.data() + Number.size(), Value);
    // A value beyond the range of double, such as "1E999", makes from_chars report an error and
    // gives 0.
    if (Error != std::errc() || End != Number.data() + Number.size() || !std::isfinite(Value)) return 0;
    return Value;
}

double StringToFloat(std::string_view Text) {
    const char* Separator = std::localeconv()->decimal_point;
    // A null or empty locale separator falls back to ".".
    return StringToFloat(Text, Separator && *Separator ? Separator : ".");
}

std::string DoubleAsString(double Value) {
    if (std::isnan(Value)) return "NAN";
    if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";

    // Rounding to 8 significant digits first decides the notation: 99999999.9 is already 1E+08.
    char Buf[64];
    const auto Sci = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::scientific, 7);
    const std::string_view SciText(Buf, static_cast<std::size_t>(Sci.ptr - Buf));
    const std::size_t EPos = SciText.find('e');
    std::string_view ExpText = SciText.substr(EPos + 1);
    // from_chars does not accept the '+' of "e+08".
    if (ExpText.front() == '+') ExpText.remove_prefix(1);
    int Exponent = 0;
    std::from_chars(ExpText.data(), ExpText.data() + ExpText.size(), Exponent);
    // An exponent of 8 or more means more than 8 digits before the point. 123456789.0 rounds to
    // "1.2345679e+08" and comes out as "1.2345679E+08".
    if (Exponent >= 8) return ScientificText(SciText.substr(0, EPos), Exponent);

    // Keeps 8 significant digits but no more than 2 decimals. With exponent 6, 1234567.891 gets 1
    // decimal, "1234567.9", which is padded below to "1234567.90". With exponent 7, 12345678.9
    // gets 0 decimals and ends as "12345679.00".
    const int Decimals = std::min(2, 7 - Exponent);
    const auto Fixed = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::fixed, Decimals);
    std::string Result(Buf, Fixed.ptr);
    // to_chars writes no point when there are no decimals.
    if (Decimals == 0) Result += '.';
    Result.append(static_cast<std::size_t>(2 - Decimals), '0');
    // A negative value that rounds to zero, such as -0.001, would otherwise read "-0.00".
    if (Result.front() == '-' && Result.find_first_not_of("-0.") == std::string::npos) Result.erase(0, 1);
    return Result;
}

double StringAsDouble(std::string_view Value) { return StringToFloat(Value, "."); }

std::string UpperCase(std::string_view Text) {
    std::string Out(Text);
    for (char& C : Out)
        if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    return Out;
}

std::string Trim(std::string_view Text) {
    const auto Blank = [](char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; };
    while (!Text.empty() && Blank(Text.front())) Text.remove_prefix(1);
    while (!Text.empty() && Blank(Text.back())) Text.remove_suffix(1);
    return std::string(Text);
}

std::string BoolAsString(bool Value) { return Value ? "On" : "Off"; }

bool StringAsBool(std::string_view Value) { return Value == "On"; }

void StringSplit(char Delimiter, std::string_view Input, std::vector<std::string>& Strings) {
    Strings.clear();
    // Everything from the first NUL on is ignored; without a NUL the whole input is kept.
    Input = Input.substr(0, Input.find('\0'));
    // Compared unsigned, so that UTF-8 bytes do not count as control characters.
    const auto IsSpace = [](char C) { return static_cast<unsigned char>(C) <= ' '; };
    const std::size_t N = Input.size();
    std::size_t P = 0;
    while (P < N && IsSpace(Input[P])) ++P;
    while (P < N) {
        std::string Item;
        // A quoted item runs to the next lone quote, or to the end of the input when none comes;
        // "" inside it adds one quote, so "a""b" gives a"b.
        if (Input[P] == '"') {
            ++P;
            while (P < N) {
                if (Input[P] == '"') {
                    if (P + 1 < N && Input[P + 1] == '"') {
                        Item += '"';
                        P += 2;
                        continue;
                    }
                    ++P;
                    break;
                }
                Item += Input[P++];
            }
        } else {
            // An unquoted item stops at a blank, a control character or the delimiter, so "a b"
            // gives two items.
            const std::size_t Start = P;
            while (P < N && !IsSpace(Input[P]) && Input[P] != Delimiter) ++P;
            Item.assign(Input.substr(Start, P - Start));
        }
        Strings.push_back(std::move(Item));
        while (P < N && IsSpace(Input[P])) ++P;
        if (P < N && Input[P] == Delimiter) {
            // Only a delimiter in the very last position adds the empty item here, so "a, " gives
            // just "a". In "a,,b" the second comma starts an unquoted item that stops at once, so
            // the result is "a", "" and "b".
            if (P + 1 == N) Strings.emplace_back();
            do {
                ++P;
            } while (P < N && IsSpace(Input[P]));
        }
    }
}

std::vector<std::string> StringSplit(char Delimiter, std::string_view Input) {
    std::vector<std::string> Strings;
    StringSplit(Delimiter, Input, Strings);
    return Strings;
}

}  // namespace kestro
