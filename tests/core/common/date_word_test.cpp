/*
 * Tests the 32-bit date word and the date texts built on TDateTimeParts. EncodeTimeAndDate packs a
 * date and time down to the minute and throws EDateWordError for anything the word cannot hold.
 * DecodeTimeAndDate and DecodeTimeAndDateStr accept any word and report false or a fallback text
 * when its fields are no date. Further tests cover reordering a "Mmm dd yyyy" text into
 * year-month-day order, writing and strictly parsing the standard date-time text, and splitting a
 * time point into local fields with the time zone fixed to UTC.
 */
#include "core/common/date_word.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace kestro {

// Found by argument lookup; internal so that no other test file can clash with it.
[[maybe_unused]] static std::ostream& operator<<(std::ostream& Out, const TDateTimeParts& T) {
    // Lets failure messages, such as the one after EncodeTimeAndDate below, print the parts as
    // standard text.
    return Out << FormatStandardDateTime(T);
}

namespace {

// The decoded text and fields stop at the minute, so the 59 seconds given here do not come back.
TEST(DateWordTest, CheckValueBothWays) {
    EXPECT_EQ(EncodeTimeAndDate({2021, 3, 4, 5, 6, 59}), 0x7E532146u);
    EXPECT_EQ(DecodeTimeAndDateStr(0x7E532146), "2021-03-04 05:06");
    int Year, Month, Day, Hour, Min;
    EXPECT_TRUE(DecodeTimeAndDate(0x7E532146, Year, Month, Day, Hour, Min));
    EXPECT_EQ(Year, 2021);
    EXPECT_EQ(Month, 3);
    EXPECT_EQ(Day, 4);
    EXPECT_EQ(Hour, 5);
    EXPECT_EQ(Min, 6);
}

// From 2048 on the year reaches the top bit; it must not come back negative.
TEST(DateWordTest, EveryYearTheWordCarriesRoundTrips) {
    // Years 2047 and 2048 sit on either side of a word with its top bit set, which a signed read
    // would turn negative. Years 0 and 4095 are the smallest and largest the encoder accepts.
    const struct {
        TDateTimeParts Time;
        std::uint32_t Word;
        const char* Text;
    } Cases[] = {
        {{2047, 12, 31, 23, 59}, 0x7FFCFDFB, "2047-12-31 23:59"},
        {{2048, 1, 1, 0, 0}, 0x80010800, "2048-01-01 00:00"},
        {{2100, 2, 28, 12, 30}, 0x8342E31E, "2100-02-28 12:30"},
        {{2024, 2, 29, 0, 1}, 0x7E82E801, "2024-02-29 00:01"},
        {{4095, 12, 31, 23, 59}, 0xFFFCFDFB, "4095-12-31 23:59"},
        {{0, 1, 1, 0, 0}, 0x00010800, "0000-01-01 00:00"},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(EncodeTimeAndDate(C.Time), C.Word) << C.Time;
        EXPECT_EQ(DecodeTimeAndDateStr(C.Word), C.Text);
        int Year, Month, Day, Hour, Min;
        EXPECT_TRUE(DecodeTimeAndDate(C.Word, Year, Month, Day, Hour, Min));
        // Whole parts are compared so that a failure prints every field; seconds and milliseconds
        // are zero on both sides.
        EXPECT_EQ((TDateTimeParts{Year, Month, Day, Hour, Min}), (TDateTimeParts{C.Time.Year, C.Time.Month, C.Time.Day,
                                                                                  C.Time.Hour, C.Time.Minute}));
    }
}

TEST(DateWordTest, EncodingRefusesWhatTheWordCannotCarry) {
    // Each case breaks one limit: a year outside 0 to 4095; a month, day, hour, minute, second or
    // millisecond out of range; or a day the month lacks, such as 29 February 2021.
    const TDateTimeParts Cases[] = {
        {4096, 1, 1},          {-1, 1, 1},         {2021, 0, 1},        {2021, 13, 1},
        {2021, 1, 0},          {2021, 2, 29},      {2021, 4, 31},       {2021, 1, 32},
        {2021, 1, 1, 24, 0},   {2021, 1, 1, -1},   {2021, 1, 1, 0, 60}, {2021, 1, 1, 0, 0, 60},
        {2021, 1, 1, 0, 0, 0, 1000}, {2021, 257, 1},  // a month that one byte would wrap to 1
    };
    for (const auto& T : Cases) EXPECT_THROW(EncodeTimeAndDate(T), EDateWordError) << T;
}

// A device may hand over any 32 bits; fields that are no date show the fallback text.
TEST(DateWordTest, DecodingInvalidFieldsGivesTheFallbackText) {
    const std::uint32_t Cases[] = {
        0x00000000,  // an empty history slot
        0xFFFFFFFF,
        0x7E502146,  // month 0
        0x7E5D2146,  // month 13
        0x7E530146,  // day 0
        0x7E52F946,  // 31 February
        0x7E532606,  // hour 24
        0x7E532646,  // hour 25
        0x7E53217C,  // minute 60
    };
    for (const std::uint32_t Word : Cases) {
        EXPECT_EQ(DecodeTimeAndDateStr(Word), InvalidTimeAndDateText) << std::hex << Word;
        int Year, Month, Day, Hour, Min;
        EXPECT_FALSE(DecodeTimeAndDate(Word, Year, Month, Day, Hour, Min)) << std::hex << Word;
    }
    // The fields come out as the bits say, each within its width.
    int Year, Month, Day, Hour, Min;
    // The result is ignored here, because the outputs are filled even for a word that is no date.
    // The maxima 4095, 15, 31, 31 and 63 fit fields of 12, 4, 5, 5 and 6 bits, which add up to 32.
    DecodeTimeAndDate(0xFFFFFFFF, Year, Month, Day, Hour, Min);
    EXPECT_EQ((TDateTimeParts{Year, Month, Day, Hour, Min}), (TDateTimeParts{4095, 15, 31, 31, 63}));
}

// Characters are taken by position: the first three are the month, the fifth and sixth the day,
// and the eighth to eleventh the year. An exact English month name becomes its number; anything
// else is kept as written. Fewer than eleven characters give an empty result, and extra characters
// are ignored. For example, "Dec 25 2019" gives "2019-12-25".
TEST(DecodeShortDateTest, BuildDateToIsoOrder) {
    const struct {
        const char* Buffer;
        const char* Expected;
    } Cases[] = {
        {"Mar  4 2021", "2021-03- 4"},  // the day keeps its blank
        {"Dec 25 2019", "2019-12-25"},
        {"Jan 01 2000", "2000-01-01"},
        {"Mar 14 2021 12:00:00", "2021-03-14"},
        {"Foo 12 2020", "2020-Foo-12"},
        {"mar 12 2020", "2020-mar-12"},
        {"Mar 4 2021", ""},  // ten characters
        {"", ""},
        {"Apr ab cdef", "cdef-04-ab"},
        // Counted in characters: a multi-byte character is never cut.
        {"M\u00e4r 13 2015", "2015-M\u00e4r-13"},
        {"Apr 1\u00e9 2\u00e90\u00e9", "2\u00e90\u00e9-04-1\u00e9"},
        {"\u00e4\u00e4\u00e4\u00e4\u00e4", ""},
        {"Apr 13 20\xff\xfe", "20\xff\xfe-04-13"},
    };
    for (const auto& C : Cases) EXPECT_EQ(DecodeShortDate(C.Buffer), C.Expected) << '"' << C.Buffer << '"';
}

TEST(StandardDateTimeTest, FixedTexts) {
    const TDateTimeParts T{2021, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(FormatStandardDate(T), "2021-03-04");
    EXPECT_EQ(FormatStandardTime(T), "05:06:07.008");
    EXPECT_EQ(FormatStandardDateTime(T), "2021-03-04 05:06:07.008");
}

// Accepted: a date alone, or a date with hour and minute, optional seconds, and a fraction of one
// to three digits read as milliseconds (".5" gives 500). The date must also exist. Parsed starts
// at {1, 1, 1} and must still hold that after any refused text.
TEST(StandardDateTimeTest, ParsesWhatItWritesAndRefusesTheRest) {
    const struct {
        const char* Text;
        std::optional<TDateTimeParts> Expected;
    } Cases[] = {
        {"2021-03-04 05:06:07.008", TDateTimeParts{2021, 3, 4, 5, 6, 7, 8}},
        {"2021-03-04", TDateTimeParts{2021, 3, 4}},
        {"2021-3-4 5:06", TDateTimeParts{2021, 3, 4, 5, 6}},
        {"2024-02-29 23:59:59.5", TDateTimeParts{2024, 2, 29, 23, 59, 59, 500}},
        {"2021-02-29", std::nullopt},
        {"2021-03-04 24:00", std::nullopt},
        {"2021-03-04 05:06:07.0081", std::nullopt},
        {"2021-03-04 05:06:07.", std::nullopt},
        {"2021-03-04 05", std::nullopt},
        {"2021-03-04 ", std::nullopt},
        {"2021-03-04x", std::nullopt},
        {"2021/03/04", std::nullopt},
        {"20210-03-04", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& C : Cases) {
        TDateTimeParts Parsed{1, 1, 1};
        EXPECT_EQ(TryParseStandardDateTime(C.Text, Parsed), C.Expected.has_value()) << C.Text;
        EXPECT_EQ(Parsed, C.Expected.value_or(TDateTimeParts{1, 1, 1})) << C.Text;
    }
}

// Sets TZ to UTC around each test so local fields equal the UTC fields of a time point. Afterwards
// it restores the old value, or removes TZ if none was set; tzset makes the C library pick up each
// change.
class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string because a later setenv may invalidate the text that getenv
        // returned.
        if (const char* Tz = std::getenv("TZ")) FOldTz = Tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (FOldTz) {
            ::setenv("TZ", FOldTz->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // Empty when TZ was unset, which differs from TZ being set to an empty text.
    std::optional<std::string> FOldTz;
};

TEST_F(LocalTimeTest, SplitsATimePointIntoFields) {
    using namespace std::chrono;
    // 4 March 2021 at 05:06:59.123 as a system time point; under UTC its local parts are the same
    // numbers.
    const auto Time = sys_days{2021y / March / 4} + 5h + 6min + 59s + 123ms;
    EXPECT_EQ(LocalDateTimeParts(Time), (TDateTimeParts{2021, 3, 4, 5, 6, 59, 123}));
    // The 123 milliseconds do not change the word, which matches the one in the first test.
    EXPECT_EQ(EncodeTimeAndDate(LocalDateTimeParts(Time)), 0x7E532146u);
    // The overload with no argument must still give parts that pass validation.
    EXPECT_TRUE(IsValidDateTime(LocalDateTimeParts()));
}

}  // namespace
}  // namespace kestro
