#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// Conversions between values and the texts stored in files and typed by the user. None of them
// throws: text that is not a number reads as 0, text other than "On" as false. None of them
// touches the process locale, so the device thread may call them while the GUI thread runs.

// A decimal 32-bit integer with an optional sign; leading blanks are skipped. 0 for an empty
// text, one with anything after the digits ("12a") and one out of range.
std::int32_t StringToInt(std::string_view Text);

// A floating value: [sign] digits [separator digits] [E [sign] digits], blanks around it
// allowed, at least one mantissa digit. Only DecimalSeparator is taken as the separator; 0 for
// anything else, including "NAN", "INF" and values beyond the range of double.
double StringToFloat(std::string_view Text, std::string_view DecimalSeparator);
// As above with the process locale's decimal separator: for text the user typed.
double StringToFloat(std::string_view Text);

// Two decimals with "." whatever the locale, rounded to at most 8 significant digits
// ("1234567.891" -> "1234567.90"). More than 8 digits before the point gives scientific
// notation with up to 8 significant digits and at least two exponent digits ("1.2345679E+08",
// "1E+12"). Not finite: "NAN", "INF", "-INF". A result that shows as zero has no minus sign.
std::string DoubleAsString(double Value);
// StringToFloat with "." as separator: reads what DoubleAsString writes.
double StringAsDouble(std::string_view Value);

// ASCII letters in upper case, whatever the locale; other bytes as they are.
std::string UpperCase(std::string_view Text);
// Without blanks, tabs and line ends at either end.
std::string Trim(std::string_view Text);

std::string BoolAsString(bool Value);  // "On" / "Off"
bool StringAsBool(std::string_view Value);  // true only for exactly "On"

// Cuts Input into Strings (cleared first) by the delimited-text rule of the settings and
// recorder files: an item ends at Delimiter and also at a blank or control character; blanks
// between items are skipped; an item in double quotes is taken whole ("" inside it is one
// quote); a delimiter as the very last character adds an empty item. A NUL ends the text, as
// in fixed-length device fields. Bytes above 0x7F (UTF-8) are ordinary item characters.
void StringSplit(char Delimiter, std::string_view Input, std::vector<std::string>& Strings);
std::vector<std::string> StringSplit(char Delimiter, std::string_view Input);

}  // namespace kestro
