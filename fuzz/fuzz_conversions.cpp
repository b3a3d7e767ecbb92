// Text-to-number conversions of settings files and user input: they never raise, read what the
// program writes, and take nothing beyond their grammar (compared with the C library's readers).

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/common/conversions.h"
#include "core/common/format.h"
#include "fuzz_support.h"

namespace {

using namespace kestro;

std::string Quote(std::string_view S) {
    std::string Out = "\"";
    for (unsigned char C : S) Out += C >= ' ' && C < 0x7F && C != '"' ? std::string(1, static_cast<char>(C)) : Format("\\x%.2x", {C});
    return Out + "\"";
}

// [blanks] [sign] digits, nothing after them, in the 32-bit range; anything else is 0.
std::int32_t ReferenceInt(std::string_view S) {
    std::size_t P = 0;
    while (P < S.size() && (S[P] == ' ' || S[P] == '\t')) ++P;
    bool Negative = false;
    if (P < S.size() && (S[P] == '+' || S[P] == '-')) Negative = S[P++] == '-';
    if (P == S.size()) return 0;
    std::int64_t V = 0;
    for (; P < S.size(); ++P) {
        if (S[P] < '0' || S[P] > '9') return 0;
        V = V * 10 + (S[P] - '0');
        if (V > 0x80000000LL) return 0;
    }
    if (Negative) V = -V;
    return V < INT32_MIN || V > INT32_MAX ? 0 : static_cast<std::int32_t>(V);
}

void CheckInt(std::string_view S) {
    const std::int32_t Got = StringToInt(S);
    FUZZ_CHECK(Got == ReferenceInt(S), Quote(S) + " read as " + std::to_string(Got));
}

void CheckFloat(std::string_view S, std::string_view Separator) {
    const double Got = StringToFloat(S, Separator);
    FUZZ_CHECK(std::isfinite(Got), Quote(S) + " read as a value that is not finite");
    if (Got == 0 || Separator != ".") return;
    // What it took, strtod takes whole and reads the same (the C locale: nothing calls setlocale).
    std::string_view T = S;
    while (!T.empty() && (T.front() == ' ' || T.front() == '\t')) T.remove_prefix(1);
    while (!T.empty() && (T.back() == ' ' || T.back() == '\t')) T.remove_suffix(1);
    const std::string Trimmed(T);
    char* End = nullptr;
    const double Expected = std::strtod(Trimmed.c_str(), &End);
    FUZZ_CHECK(End == Trimmed.c_str() + Trimmed.size(), Quote(S) + " is no number to strtod");
    FUZZ_CHECK(Got == Expected, Quote(S) + Format(" read as %g, strtod says %g", {Got, Expected}));
}

void CheckDoubleText(double V) {
    const std::string Text = DoubleAsString(V);
    if (std::isnan(V)) {
        FUZZ_CHECK(Text == "NAN", Text);
        return;
    }
    if (std::isinf(V)) {
        FUZZ_CHECK(Text == (V < 0 ? "-INF" : "INF"), Text);
        return;
    }
    const double Back = StringAsDouble(Text);
    // Two decimals, or eight significant digits, whichever is coarser.
    const double Tolerance = std::max(0.005, std::fabs(V) * 5e-8) * (1 + 1e-9);
    FUZZ_CHECK(std::fabs(Back - V) <= Tolerance, Format("%g", {V}) + " written as " + Text + Format(", read as %g", {Back}));
    FUZZ_CHECK(DoubleAsString(Back) == Text, Text + " does not read back to itself");
    FUZZ_CHECK(Text.front() != '-' || Back != 0, Text + " shows a signed zero");
}

// Items quoted and joined as the settings files write them come back as they were.
void CheckSplit(char Delimiter, const std::vector<std::string>& Items) {
    std::string Line;
    for (std::size_t I = 0; I < Items.size(); ++I) {
        if (I) Line += Delimiter;
        Line += '"';
        for (char C : Items[I]) Line += C == '"' ? std::string("\"\"") : std::string(1, C);
        Line += '"';
    }
    const auto Back = StringSplit(Delimiter, Line);
    FUZZ_CHECK(Back == Items, Quote(Line) + Format(" split into %d items", {Back.size()}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    fuzz::TFuzzInput In(Data, Size);
    const std::int32_t Number = static_cast<std::int32_t>(In.Dword());
    FUZZ_CHECK(StringToInt(std::to_string(Number)) == Number, std::to_string(Number));
    CheckDoubleText(In.Double());

    const std::string Separator = In.Text(3);
    const std::string Text = In.Text();
    CheckInt(Text);
    CheckFloat(Text, ".");
    CheckFloat(Text, Separator);
    StringToFloat(Text);
    StringAsBool(Text);

    char Delimiter = static_cast<char>(In.Byte());
    // Quotes and blanks have their own meaning to the splitter; a NUL ends the text.
    if (Delimiter == '"' || static_cast<unsigned char>(Delimiter) <= ' ') Delimiter = ',';
    std::vector<std::string> Items;
    while (!In.Empty() && Items.size() < 16) {
        std::string Item = In.Text(32);
        Item = Item.substr(0, Item.find('\0'));
        Items.push_back(Item);
    }
    CheckSplit(Delimiter, Items);
    StringSplit(Delimiter, Text);
    return 0;
}
