#include "core/common/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace kestro {
namespace {

struct TOneArgCase {
    const char* Pattern;
    FormatArg Arg;
    const char* Expected;
};

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

const TOneArgCase OneArgCases[] = {
    // Decimal integers; precision is the minimum number of digits.
    {"%d", 42, "42"},
    {"%d", -7, "-7"},
    {"%.3d", -5, "-005"},
    {"%.5d", 123, "00123"},
    {"%5d|", 42, "   42|"},
    {"%-5d|", 42, "42   |"},
    {"%d", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    {"%d", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
    // Floats given to integer types round half to even.
    {"%d", 2.5, "2"},
    {"%d", 3.5, "4"},
    {"%d", -2.5, "-2"},
    {"%d", 2.51, "3"},
    // Negative values shown unsigned or in hexadecimal use the width of their own type.
    {"%u", -1, "4294967295"},
    {"%u", std::int8_t{-1}, "255"},
    {"%x", std::int16_t{-2}, "FFFE"},
    {"%x", 255, "FF"},
    {"%.2x", 10, "0A"},
    {"%.02X", 5, "05"},
    {"%.4x", std::uint16_t{0x1F}, "001F"},
    // Fixed: two decimals when no precision is given; ties to even on exact binary values.
    {"%f", 3.14159, "3.14"},
    {"%f", 2, "2.00"},
    {"%.0f", 2.5, "2"},
    {"%.0f", 3.5, "4"},
    {"%.1f", 0.25, "0.2"},
    {"%.01f", 1.25, "1.2"},
    {"%.3f", -0.0001, "0.000"},
    {"%f", -0.0, "0.00"},
    {"%8.2f|", 3.14159, "    3.14|"},
    {"%-8.1f|", -3.14159, "-3.1    |"},
    {"%f", NaN, "NAN"},
    {"%.1f", Inf, "INF"},
    {"%f", -Inf, "-INF"},
    {"%n", 1234567.891, "1,234,567.89"},
    {"%n", -1234.5, "-1,234.50"},
    {"%.0n", 999, "999"},
    {"%e", 1234.5, "1.23450000000000E+003"},
    {"%.3e", -0.00012345, "-1.23E-004"},
    {"%g", 0.1, "0.1"},
    {"%g", 2.5, "2.5"},
    {"%g", 1e20, "1E+20"},
    // Texts; precision cuts whole characters, width counts characters.
    {"%s", "abc", "abc"},
    {"%.2s", "abcdef", "ab"},
    {"%.2s", "\xC3\xA4\xC3\xB6\xC3\xBC", "\xC3\xA4\xC3\xB6"},
    {"%4s|",
     "\xC3\xA4"
     "b",
     "  \xC3\xA4"
     "b|"},
    {"%-4s|", "ab", "ab  |"},
    {"%s", 42, "42"},
    {"%s", 2.5, "2.5"},
    {"%s", static_cast<const char*>(nullptr), ""},
    // Malformed placeholders and arguments of the wrong kind are copied as written.
    {"100%", 1, "100%"},
    {"50% off", 1, "50% off"},
    {"%q", 1, "%q"},
    {"%5", 1, "%5"},
    {"%d", "text", "%d"},
    {"%f", "text", "%f"},
    {"%d", 1e300, "%d"},
    {"%d", NaN, "%d"},
    {"%99999d", 1, "%99999d"},
    {"%%d", 1, "%d"},
};

// The pattern and its argument, so that no two cases print alike.
void PrintTo(const TOneArgCase& C, std::ostream* Os) {
    const FormatArg& A = C.Arg;
    *Os << '"' << C.Pattern << "\" ";
    if (A.Kind == FormatArg::TKind::Signed)
        *Os << A.Signed << " int" << A.Bits;
    else if (A.Kind == FormatArg::TKind::Unsigned)
        *Os << A.Unsigned << " uint" << A.Bits;
    else if (A.Kind == FormatArg::TKind::Float)
        *Os << A.Float;
    else
        *Os << '\'' << A.Text << '\'';
}

class FormatOneArg : public ::testing::TestWithParam<TOneArgCase> {};

TEST_P(FormatOneArg, ProducesExpectedText) {
    const TOneArgCase& C = GetParam();
    EXPECT_EQ(Format(C.Pattern, {C.Arg}), C.Expected) << "pattern " << C.Pattern;
}

INSTANTIATE_TEST_SUITE_P(Patterns, FormatOneArg, ::testing::ValuesIn(OneArgCases));

TEST(Format, SeveralArgumentsInOrderAndByIndex) {
    EXPECT_EQ(Format("Value (%d) out of %s range", {256, "Byte"}), "Value (256) out of Byte range");
    EXPECT_EQ(Format("%1:s %0:s", {"a", std::string("b")}), "b a");
    // After an indexed placeholder the next one takes the following argument.
    EXPECT_EQ(Format("%1:s %s %0:s", {"a", "b", "c"}), "b c a");
}

// A placeholder left empty would put a half-made text on screen ("97445:::").
TEST(Format, PlaceholderWithoutArgumentRaises) {
    const struct {
        const char* Pattern;
        std::initializer_list<FormatArg> Args;
    } Cases[] = {
        {"a%db", {}},
        {"%d:%.2d:%.2d:%.2d", {97445}},
        {"%5:d|", {1}},
        {"%1:s %s", {"a", "b"}},  // after an index the next placeholder goes on from there
    };
    for (const auto& C : Cases) {
        try {
            const std::string Text = Format(C.Pattern, C.Args);
            ADD_FAILURE() << C.Pattern << " made \"" << Text << "\"";
        } catch (const EFormatError& E) {
            EXPECT_NE(std::string(E.what()).find(C.Pattern), std::string::npos) << E.what();
        }
    }
    // What is no placeholder takes no argument; arguments left over are no fault.
    EXPECT_EQ(Format("100%% of %s", {"it"}), "100% of it");
    EXPECT_EQ(Format("50% off"), "50% off");
    EXPECT_EQ(Format("%q"), "%q");
    EXPECT_EQ(Format("%d", {1, 2}), "1");
}

TEST(RoundHalfEven, TiesGoToEven) {
    const struct {
        double In;
        double Out;
    } Cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {2.5001, 3}};
    for (const auto& C : Cases) EXPECT_EQ(RoundHalfEven(C.In), C.Out) << C.In;
}

// The process may switch to a comma-decimal locale; formatted numbers must not follow it.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* Name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
            if (std::setlocale(LC_ALL, Name) && std::localeconv()->decimal_point == std::string(",")) return;
        }
        std::setlocale(LC_ALL, "C");
        GTEST_SKIP() << "no comma-decimal locale installed";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(CommaLocale, NumbersKeepThePoint) {
    EXPECT_EQ(Format("%f", {1.5}), "1.50");
    EXPECT_EQ(Format("%.1f", {2.25}), "2.2");
    EXPECT_EQ(Format("%n", {1234.5}), "1,234.50");
    EXPECT_EQ(Format("%e", {1.5}), "1.50000000000000E+000");
    EXPECT_EQ(Format("%g", {0.5}), "0.5");
    EXPECT_EQ(Format("%s", {0.5}), "0.5");
}

}  // namespace
}  // namespace kestro
