/*
 * Pins down the text conversions: strict integer and double parsing that yields zero on any
 * malformed, out-of-range or non-finite input, and float parsing with a chosen or locale
 * separator. It also covers fixed two-decimal formatting that switches to scientific notation,
 * ASCII-only upper-casing, exact On/Off text, and delimited splitting with quotes. The
 * comma-locale fixture shows that file texts keep the point while typed text follows the locale.
 */
#include "core/common/conversions.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kestro {
namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(StringToIntTest, ReadsDecimalIntegersAndGivesZeroForAnythingElse) {
    const struct {
        const char* Text;
        std::int32_t Expected;
    } Cases[] = {
        {"42", 42},
        {"-7", -7},
        {"+5", 5},
        {"  8", 8},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"", 0},
        {"12a", 0},
        {"8 ", 0},
        {"1.5", 0},
        {"-", 0},
        {"+-5", 0},
        {"2147483648", 0},
        {"99999999999999999999", 0},
    };
    // Leading blanks and one sign are accepted but trailing blanks are not, and anything beyond
    // the int32 range gives 0 instead of wrapping.
    for (const auto& C : Cases) EXPECT_EQ(StringToInt(C.Text), C.Expected) << '"' << C.Text << '"';
}

TEST(StringAsDoubleTest, ReadsPointDecimalsAndGivesZeroForAnythingElse) {
    const struct {
        const char* Text;
        double Expected;
    } Cases[] = {
        {"2.5", 2.5},
        {"-0.25", -0.25},
        {"+3", 3},
        {".5", 0.5},
        {"5.", 5},
        {" 3.25 ", 3.25},
        {"1E3", 1000},
        {"1.5e-2", 0.015},
        {"1.2345679E+08", 123456790},
        {"", 0},
        {"2,5", 0},
        {"12a", 0},
        {".", 0},
        {"e5", 0},
        {"1e", 0},
        {"1e+", 0},
        {"--1", 0},
        {"1 000", 0},
        {"NAN", 0},
        {"INF", 0},
        {"0x10", 0},
        {"1e999", 0},
    };
    // Unlike StringToInt, blanks are allowed at both ends. NAN, INF, hex and values that overflow
    // to infinity all give 0.
    for (const auto& C : Cases) EXPECT_EQ(StringAsDouble(C.Text), C.Expected) << '"' << C.Text << '"';
}

TEST(StringToFloatTest, TakesOnlyTheGivenSeparator) {
    // With an explicit separator only that character splits the integer part, and an exponent
    // still parses.
    EXPECT_EQ(StringToFloat("2,5", ","), 2.5);
    EXPECT_EQ(StringToFloat("2.5", ","), 0);
    EXPECT_EQ(StringToFloat("-1,25e1", ","), -12.5);
    // The "C" locale the tests start in has a point.
    EXPECT_EQ(StringToFloat("2.5"), 2.5);
}

TEST(DoubleAsStringTest, TwoDecimalsAtMostEightDigitsThenScientific) {
    const struct {
        double Value;
        const char* Expected;
    } Cases[] = {
        {2.5, "2.50"},
        {0, "0.00"},
        {-2.5, "-2.50"},
        {-0.0, "0.00"},
        {-0.004, "0.00"},
        {1e-300, "0.00"},
        // Exact binary ties round to even; 1.005 lies just below its tie.
        {0.125, "0.12"},
        {0.375, "0.38"},
        {1.005, "1.00"},
        // Eight significant digits in all.
        {1234567.891, "1234567.90"},
        {12345678.9, "12345679.00"},
        {99999999.4, "99999999.00"},
        // More than eight digits before the point, also after rounding.
        {99999999.5, "1E+08"},
        {100000000, "1E+08"},
        {123456789, "1.2345679E+08"},
        {-123456789, "-1.2345679E+08"},
        {1e300, "1E+300"},
        {std::numeric_limits<double>::max(), "1.7976931E+308"},
        {NaN, "NAN"},
        {Inf, "INF"},
        {-Inf, "-INF"},
    };
    // 12345678.9 keeps eight significant digits and prints as 12345679.00. For 99999999.5,
    // rounding gives 100000000, nine digits before the point, so the scientific form is used.
    // -0.004 rounds to zero and loses its sign.
    for (const auto& C : Cases) EXPECT_EQ(DoubleAsString(C.Value), C.Expected) << C.Value;
}

TEST(DoubleAsStringTest, ReadsBackAsTheRoundedValue) {
    for (const double Value : {0.0, 2.5, -17.25, 1234567.891, 123456789.0, 1e300}) {
        const std::string Text = DoubleAsString(Value);
        // Formatting, parsing and formatting again gives the same text, so written values read
        // back as their rounded form.
        EXPECT_EQ(DoubleAsString(StringAsDouble(Text)), Text);
    }
}

// Release letters and section names compare upper-cased the same way under every locale.
TEST(UpperCaseTest, AsciiLettersOnly) {
    EXPECT_EQ(UpperCase("4.0a r1"), "4.0A R1");
    EXPECT_EQ(UpperCase("info"), "INFO");
    EXPECT_EQ(UpperCase("\xC3\xA4i"), "\xC3\xA4I") << "bytes of UTF-8 stay as they are";
    EXPECT_EQ(UpperCase(""), "");
}

TEST(BoolTextTest, OnAndOffExactly) {
    EXPECT_EQ(BoolAsString(true), "On");
    EXPECT_EQ(BoolAsString(false), "Off");
    const struct {
        const char* Text;
        bool Expected;
    } Cases[] = {{"On", true}, {"on", false}, {"ON", false}, {" On", false}, {"On ", false},
                 {"Off", false}, {"1", false}, {"", false}};
    for (const auto& C : Cases) EXPECT_EQ(StringAsBool(C.Text), C.Expected) << '"' << C.Text << '"';
}

// The GUI switches the process to the user's locale; file texts must not follow it.
class CommaLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* Name : {"de_DE.UTF-8", "de_DE.utf8"}) {
            // Two spellings of the de_DE locale are tried, and one is kept only if its decimal
            // point really is a comma. Otherwise the locale is reset and the test skipped.
            if (std::setlocale(LC_ALL, Name) && std::localeconv()->decimal_point == std::string(",")) return;
        }
        std::setlocale(LC_ALL, "C");
        GTEST_SKIP() << "no de_DE locale installed";
    }
    // The locale is global to the process, so later tests get "C" back.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(CommaLocaleTest, FileTextsKeepThePoint) {
    EXPECT_EQ(DoubleAsString(2.5), "2.50");
    EXPECT_EQ(DoubleAsString(123456789), "1.2345679E+08");
    EXPECT_EQ(StringAsDouble("2.5"), 2.5);
    EXPECT_EQ(StringAsDouble("2,5"), 0);
    // The locale itself is left alone.
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}

TEST_F(CommaLocaleTest, TypedTextFollowsTheLocale) {
    // Without an explicit separator StringToFloat takes the locale's, here a comma.
    EXPECT_EQ(StringToFloat("2,5"), 2.5);
    EXPECT_EQ(StringToFloat("2.5"), 0);
}

TEST(StringSplitTest, DelimitedTextRule) {
    using TItems = std::vector<std::string>;
    const struct {
        char Delimiter;
        std::string Input;
        TItems Expected;
    } Cases[] = {
        {'/', "B/C", {"B", "C"}},
        {'/', "4.0B r1/x", {"4.0B", "r1", "x"}},  // a blank ends an item too
        {'|', "RPM|rpm|0.0000|8000.0000|*", {"RPM", "rpm", "0.0000", "8000.0000", "*"}},
        {'/', "", {}},
        {'/', "   ", {}},
        {'/', "a", {"a"}},
        {'/', "a/", {"a", ""}},  // a delimiter at the very end
        {'/', "a/ ", {"a"}},     // ... but not before trailing blanks
        {'/', "/a", {"", "a"}},
        {'/', "a//b", {"a", "", "b"}},
        {'/', "  a  /  b  ", {"a", "b"}},
        {' ', "a   b", {"a", "b"}},
        {'/', "a\tb\r\nc", {"a", "b", "c"}},
        {'|', "\"x y\"|z", {"x y", "z"}},
        {'|', "\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {'|', "\"open", {"open"}},
        {'|', "\"ab\"cd", {"ab", "cd"}},
        {'/', "Zürich/Łódź", {"Zürich", "Łódź"}},  // UTF-8 bytes are no control characters
        {'/', std::string("a/b\0c/d", 7), {"a", "b"}},
    };
    // Blanks and control characters end an item as well as the delimiter. Quoted items keep their
    // blanks and a doubled quote stands for one. An unclosed quote runs to the end, text after a
    // closing quote starts a new item, and an embedded NUL ends the input.
    for (const auto& C : Cases) EXPECT_EQ(StringSplit(C.Delimiter, C.Input), C.Expected) << '"' << C.Input << '"';
}

TEST(StringSplitTest, ClearsTheListFirst) {
    std::vector<std::string> Items = {"old", "items"};
    // The output list is replaced, not appended to.
    StringSplit('/', "B/C", Items);
    EXPECT_EQ(Items, (std::vector<std::string>{"B", "C"}));
}

}  // namespace
}  // namespace kestro
