/*
 * Converts between local dates and times held as plain fields, the fixed "yyyy-mm-dd hh:mm:ss.zzz"
 * texts, build-date strings and the devices' packed 32-bit date-time word. Text parsing and word
 * decoding check the fields against the real calendar through IsValidDate before reporting
 * success. Encoding refuses any time that is not real or that does not fit the word's bit fields.
 */
#include "core/common/date_word.h"

#include <vector>

#include <algorithm>

#include <array>
#include <ctime>

#include "core/common/format.h"

namespace kestro {

namespace {

// Twelve bits are left for the year in the date-time word.
constexpr int MaxWordYear = 0xFFF;

bool IsValidDate(int Year, int Month, int Day) {
    // Ranges first: std::chrono::month and day keep only one byte of what they are given.
    if (Year < -32767 || Year > 32767 || Month < 1 || Month > 12 || Day < 1 || Day > 31) return false;
    using namespace std::chrono;
    // ok() also rejects 30 February, and 29 February outside leap years.
    return year_month_day{year{Year}, month{static_cast<unsigned>(Month)}, day{static_cast<unsigned>(Day)}}.ok();
}

// Reads 1 to MaxDigits digits at Pos.
bool ReadField(std::string_view Text, std::size_t& Pos, int MaxDigits, int& Value) {
    int Count = 0;
    Value = 0;
    // Stops after MaxDigits digits, so in "20211-01-01" the year reads 2021 and the next '1' fails
    // the '-' check.
    while (Pos < Text.size() && Count < MaxDigits && Text[Pos] >= '0' && Text[Pos] <= '9') {
        Value = Value * 10 + (Text[Pos++] - '0');
        ++Count;
    }
    return Count > 0;
}

bool Expect(std::string_view Text, std::size_t& Pos, char C) {
    if (Pos >= Text.size() || Text[Pos] != C) return false;
    ++Pos;
    return true;
}

}  // namespace

TDateTimeParts LocalDateTimeParts(std::chrono::system_clock::time_point Time) {
    using namespace std::chrono;
    // Flooring keeps the millisecond part between 0 and 999 also for times before 1970.
    const auto Seconds = floor<seconds>(Time);
    const std::time_t T = system_clock::to_time_t(Seconds);
    std::tm Tm{};
    // localtime_r is the POSIX reentrant form, so calls from different threads do not share a
    // result buffer.
    localtime_r(&T, &Tm);
    return {.Year = Tm.tm_year + 1900,
            .Month = Tm.tm_mon + 1,
            .Day = Tm.tm_mday,
            .Hour = Tm.tm_hour,
            .Minute = Tm.tm_min,
            .Second = Tm.tm_sec > 59 ? 59 : Tm.tm_sec,  // a leap second is no valid field value
            .Millisecond = static_cast<int>(duration_cast<milliseconds>(Time - Seconds).count())};
}

bool IsValidDateTime(const TDateTimeParts& T) {
    return IsValidDate(T.Year, T.Month, T.Day) && T.Hour >= 0 && T.Hour <= 23 && T.Minute >= 0 && T.Minute <= 59 &&
           T.Second >= 0 && T.Second <= 59 && T.Millisecond >= 0 && T.Millisecond <= 999;
}

std::string FormatStandardDate(const TDateTimeParts& T) {
    // %.4d pads to four digits: year 21 gives "0021".
    return Format("%.4d-%.2d-%.2d", {T.Year, T.Month, T.Day});
}

std::string FormatStandardTime(const TDateTimeParts& T) {
    return Format("%.2d:%.2d:%.2d.%.3d", {T.Hour, T.Minute, T.Second, T.Millisecond});
}

std::string FormatStandardDateTime(const TDateTimeParts& T) {
    return FormatStandardDate(T) + " " + FormatStandardTime(T);
}

bool TryParseStandardDateTime(std::string_view Text, TDateTimeParts& Time) {
    TDateTimeParts T;
    std::size_t Pos = 0;
    if (!ReadField(Text, Pos, 4, T.Year) || !Expect(Text, Pos, '-') || !ReadField(Text, Pos, 2, T.Month) ||
        !Expect(Text, Pos, '-') || !ReadField(Text, Pos, 2, T.Day))
        return false;
    // With nothing after the date, the time fields stay 0.
    if (Pos < Text.size()) {
        if (!Expect(Text, Pos, ' ') || !ReadField(Text, Pos, 2, T.Hour) || !Expect(Text, Pos, ':') ||
            !ReadField(Text, Pos, 2, T.Minute))
            return false;
        // Seconds are optional, so "2021-03-04 10:30" is accepted; anything after the minutes must
        // begin with ':'.
        if (Pos < Text.size() && (!Expect(Text, Pos, ':') || !ReadField(Text, Pos, 2, T.Second))) return false;
        if (Pos < Text.size()) {
            // Start is the first fraction digit, one past the '.' that Expect has yet to take.
            const std::size_t Start = Pos + 1;
            if (!Expect(Text, Pos, '.') || !ReadField(Text, Pos, 3, T.Millisecond)) return false;
            // ".5" is half a second, as a fraction reads.
            for (std::size_t Digits = Pos - Start; Digits < 3; ++Digits) T.Millisecond *= 10;
        }
    }
    // The fields are checked only after the whole text has been read, and Time is written only on
    // success.
    if (Pos != Text.size() || !IsValidDateTime(T)) return false;
    Time = T;
    return true;
}

namespace {

std::size_t SequenceLength(unsigned char Lead) {
    // Lead bytes 110xxxxx, 1110xxxx and 11110xxx start 2-, 3- and 4-byte sequences. Anything else,
    // continuation bytes included, counts as one byte.
    if ((Lead & 0xE0) == 0xC0) return 2;
    if ((Lead & 0xF0) == 0xE0) return 3;
    if ((Lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// The text cut into characters; a byte that starts no valid sequence counts as one.
std::vector<std::string_view> SplitCharacters(std::string_view Text) {
    std::vector<std::string_view> Result;
    std::size_t I = 0;
    while (I < Text.size()) {
        std::size_t Length = SequenceLength(static_cast<unsigned char>(Text[I]));
        // A sequence cut off by the end of the text, or followed by a byte that is no continuation
        // byte, falls back to one byte, so the loop always advances.
        if (I + Length > Text.size()) Length = 1;
        for (std::size_t K = 1; K < Length; ++K) {
            if ((static_cast<unsigned char>(Text[I + K]) & 0xC0) != 0x80) {
                Length = 1;
                break;
            }
        }
        Result.push_back(Text.substr(I, Length));
        I += Length;
    }
    return Result;
}

std::string Join(const std::vector<std::string_view>& Parts, std::size_t From, std::size_t Count) {
    std::string Result;
    // Stops at the end of Parts, so a range that runs past it gives a shorter string.
    for (std::size_t I = From; I < From + Count && I < Parts.size(); ++I) Result += Parts[I];
    return Result;
}

}  // namespace

std::string DecodeShortDate(std::string_view Buffer) {
    static constexpr std::array<std::string_view, 12> Months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Counted in characters, so a stray multi-byte character is never cut in two.
    const std::vector<std::string_view> Chars = SplitCharacters(Buffer);
    // At least 11 characters are needed, the length of "Mar  4 2021".
    if (Chars.size() <= 10) return {};
    std::string Month = Join(Chars, 0, 3);
    const auto It = std::find(Months.begin(), Months.end(), Month);
    // A known month becomes two digits: "Mar" gives "03".
    if (It != Months.end()) Month = Format("%.2d", {static_cast<int>(It - Months.begin()) + 1});
    // Characters 7-10 are the year and 4-5 the day: "Mar  4 2021" gives "2021-03- 4".
    return Join(Chars, 7, 4) + "-" + Month + "-" + Join(Chars, 4, 2);
}

std::uint32_t EncodeTimeAndDate(const TDateTimeParts& T) {
    if (!IsValidDateTime(T)) {
        throw EDateWordError("EncodeTimeAndDate: invalid date or time " + FormatStandardDateTime(T));
    }
    // IsValidDateTime allows years down to -32767, so the word's 0-4095 limit needs its own check.
    if (T.Year < 0 || T.Year > MaxWordYear) {
        throw EDateWordError(Format("EncodeTimeAndDate: year %d is outside 0..%d", {T.Year, MaxWordYear}));
    }
    // 2021-03-04 10:30 packs as 2021<<20 | 3<<16 | 4<<11 | 10<<6 | 30 = 2119377566.
    return static_cast<std::uint32_t>(T.Year) << 20 | static_cast<std::uint32_t>(T.Month) << 16 |
           static_cast<std::uint32_t>(T.Day) << 11 | static_cast<std::uint32_t>(T.Hour) << 6 |
           static_cast<std::uint32_t>(T.Minute);
}

bool DecodeTimeAndDate(std::uint32_t DeviceTime, int& Year, int& Month, int& Day, int& Hour, int& Min) {
    // The year takes the 12 top bits, so it is always 0-4095 and inside IsValidDate's range.
    Year = static_cast<int>(DeviceTime >> 20);
    Month = static_cast<int>(DeviceTime >> 16 & 0x0F);
    Day = static_cast<int>(DeviceTime >> 11 & 0x1F);
    Hour = static_cast<int>(DeviceTime >> 6 & 0x1F);
    Min = static_cast<int>(DeviceTime & 0x3F);
    // The 5-bit hour can hold up to 31 and the 6-bit minute up to 63, so both need their own
    // checks. Month 0-15 and day 0-31 are judged by IsValidDate.
    return IsValidDate(Year, Month, Day) && Hour <= 23 && Min <= 59;
}

std::string DecodeTimeAndDateStr(std::uint32_t DeviceTime) {
    int Year, Month, Day, Hour, Min;
    if (!DecodeTimeAndDate(DeviceTime, Year, Month, Day, Hour, Min)) return std::string(InvalidTimeAndDateText);
    return Format("%.4d-%.2d-%.2d %.2d:%.2d", {Year, Month, Day, Hour, Min});
}

}  // namespace kestro
