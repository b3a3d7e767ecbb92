#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/exception.h"

namespace kestro {

// A calendar date and time of day as the program shows and stores it: local time, fields as
// written (Month 1-12, Day 1-31). Plain fields, because device words and file texts may carry
// values no calendar type can hold, and they have to be checked before they are believed.
struct TDateTimeParts {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;

    bool operator==(const TDateTimeParts&) const = default;
};

// Raised when a time cannot be put into the device date-time word.
class EDateWordError : public Exception {
public:
    using Exception::Exception;
};

// The local time of Time (the current time when not given).
TDateTimeParts LocalDateTimeParts(std::chrono::system_clock::time_point Time = std::chrono::system_clock::now());

// True when the fields name a real date (Gregorian, leap years included) and a time of day.
bool IsValidDateTime(const TDateTimeParts& Time);

// The fixed texts of files and logs, whatever the locale: "yyyy-mm-dd", "hh:mm:ss.zzz" and
// "yyyy-mm-dd hh:mm:ss.zzz" (a negative year or one above 9999 shows as many digits as it has).
std::string FormatStandardDate(const TDateTimeParts& Time);
std::string FormatStandardTime(const TDateTimeParts& Time);
std::string FormatStandardDateTime(const TDateTimeParts& Time);

// Reads "yyyy-mm-dd", optionally followed by a blank and "hh:mm", "hh:mm:ss" or "hh:mm:ss.zzz"
// (fields of one to the written number of digits). False, with Time untouched, for any other
// text or for fields that are no real date or time.
bool TryParseStandardDateTime(std::string_view Text, TDateTimeParts& Time);

// A build date "Mmm dd yyyy" ("Mar  4 2021") as "yyyy-mm-dd" ("2021-03- 4"): the day keeps its
// leading blank and an unknown month abbreviation stays as written. Counted in bytes; a text of
// 10 bytes or fewer gives "".
std::string DecodeShortDate(std::string_view Buffer);

// The 32-bit date-time word the devices keep: year in bits 31-20, month 19-16, day 15-11,
// hour 10-6, minute 5-0; seconds and milliseconds are dropped.
// Raises EDateWordError for a time that is no real date and time, or whose year lies outside
// 0-4095, the most 12 bits carry: a wrapped word would be a wrong date in the device's history.
std::uint32_t EncodeTimeAndDate(const TDateTimeParts& Time);

// Takes the word apart as it is (every field within its bit width). True when the fields make
// a real date and time; the fields are set either way.
bool DecodeTimeAndDate(std::uint32_t DeviceTime, int& Year, int& Month, int& Day, int& Hour, int& Min);

// "yyyy-mm-dd hh:nn" of the word, or InvalidTimeAndDateText when its fields are no real date
// and time (month 0 or 13, 30 February, hour 25, ...).
std::string DecodeTimeAndDateStr(std::uint32_t DeviceTime);
inline constexpr std::string_view InvalidTimeAndDateText = "---------- --:--";

}  // namespace kestro
