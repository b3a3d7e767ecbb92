// INI text: any text parses; what Text() writes parses back to the same reads and the same text;
// a write reads back (blanks around it dropped) and changes no other read; a write the file could
// not hold is refused and changes nothing.
//
// Input: three length-prefixed texts (section, key, value of the write), then the file.

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "core/common/ini_file.h"
#include "fuzz_support.h"

namespace {

using namespace kestro;

// Strips only spaces and tabs from both ends, so other blanks such as '\r' stay; an all-blank
// input gives an empty view. The write checks below expect the file to drop exactly these blanks.
std::string_view Trim(std::string_view S) {
    while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
    while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
    return S;
}

// Case-insensitive only for ASCII letters: Lower adds 32 to 'A'..'Z' (for example 'K', 75, becomes
// 'k', 107), and every other byte is compared as it is.
bool SameName(std::string_view A, std::string_view B) {
    auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; };
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(), [&](char X, char Y) { return Lower(X) == Lower(Y); });
}

// Every read, keyed by section and key as the file spells them first.
using TReads = std::map<std::pair<std::string, std::string>, std::string>;

// Each section also gets a pseudo-key "\n entries" holding its full Entries() listing, so order
// and duplicates count. A written key can never be named that, because Holdable refuses line
// breaks.
TReads AllReads(const TIniFile& Ini) {
    TReads Reads;
    for (const auto& Section : Ini.Sections()) {
        FUZZ_CHECK(Ini.SectionExists(Section), "listed section [" + Section + "] does not exist");
        std::string Listing;
        for (const auto& [Key, Value] : Ini.Entries(Section)) Listing += Key + "=" + Value + "\n";
        Reads[{Section, "\n entries"}] = Listing;
        for (const auto& Key : Ini.Keys(Section)) {
            FUZZ_CHECK(Ini.ValueExists(Section, Key), "listed key " + Key + " does not exist");
            // The two bool reads use opposite defaults, so text that is not a bool shows as "10",
            // while a real bool shows as "11" or "00". The string default holds a line break, so
            // it cannot pass for a stored value.
            Reads[{Section, Key}] = Ini.ReadString(Section, Key, "\n default") + "|" +
                                    std::to_string(Ini.ReadInteger(Section, Key, -99)) + "|" +
                                    std::to_string(Ini.ReadBool(Section, Key, true)) +
                                    std::to_string(Ini.ReadBool(Section, Key, false));
        }
    }
    return Reads;
}

std::string Describe(const TReads& Reads) {
    std::string Out;
    for (const auto& [Name, Read] : Reads) Out += "[" + Name.first + "] " + Name.second + ": " + Read + "\n";
    return Out;
}

// The second check requires Text() to reach a fixed point after one Parse, not just to give equal
// reads.
void CheckReparse(const TIniFile& Ini, const char* When) {
    const std::string Text = Ini.Text();
    const TIniFile Again = TIniFile::Parse(Text);
    FUZZ_CHECK(AllReads(Again) == AllReads(Ini), std::string(When) + ": reads differ after Parse(Text()):\n" +
                                                     Describe(AllReads(Ini)) + "--\n" + Describe(AllReads(Again)));
    FUZZ_CHECK(Again.Text() == Text, std::string(When) + ": Text() not stable");
}

// Any line break in the section, key or value refuses the write. The trimmed key must also be
// non-empty, hold no '=' and not start with ';' or '['. For example, key " ;x" trims to ";x" and
// is refused. The section may be empty.
bool Holdable(std::string_view Section, std::string_view Key, std::string_view Value) {
    const std::string_view K = Trim(Key);
    for (const std::string_view S : {Section, Key, Value})
        if (S.find_first_of("\r\n") != std::string_view::npos) return false;
    return !K.empty() && K.find('=') == std::string_view::npos && K.front() != ';' && K.front() != '[';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    fuzz::TFuzzInput In(Data, Size);
    // Number is read before the file, so everything left over becomes the INI text.
    const std::string Section = In.Text(64), Key = In.Text(64), Value = In.Text(64);
    const int Number = static_cast<int>(In.Dword());
    TIniFile Ini = TIniFile::Parse(In.RestText());
    CheckReparse(Ini, "parsed");

    const TReads Before = AllReads(Ini);
    const std::string TextBefore = Ini.Text();
    const std::string Write = "[" + Section + "] " + Key + "=" + Value;
    try {
        Ini.WriteString(Section, Key, Value);
    } catch (const EIniFileError&) {
        // A refusal must match Holdable and must leave Text() byte-for-byte unchanged. The run
        // then ends, because nothing was written to check.
        FUZZ_CHECK(!Holdable(Section, Key, Value), "refused: " + Write);
        FUZZ_CHECK(Ini.Text() == TextBefore, "a refused write changed the file: " + Write);
        return 0;
    }
    // Together with the catch above, this makes refusal exactly the same as !Holdable.
    FUZZ_CHECK(Holdable(Section, Key, Value), "not refused: " + Write);
    FUZZ_CHECK(Ini.ReadString(Trim(Section), Trim(Key), "\n default") == Trim(Value),
               "does not read back: " + Write + " reads " + Ini.ReadString(Trim(Section), Trim(Key), ""));
    CheckReparse(Ini, "written");
    // Untrimmed names are used here, so the lookup itself must trim them to find the key.
    FUZZ_CHECK(TIniFile::Parse(Ini.Text()).ReadString(Section, Key, "\n default") == Trim(Value),
               "does not read back from the file: " + Write);

    // No other key changed.
    TReads After = AllReads(Ini);
    // The written key and its section's listing may change legitimately, so both are removed from
    // the before and after maps. Sections are matched case-insensitively on the trimmed names.
    TReads Others = Before;
    for (auto* Reads : {&After, &Others})
        std::erase_if(*Reads, [&](const auto& Entry) {
            return SameName(Entry.first.first, Trim(Section)) &&
                   (SameName(Entry.first.second, Trim(Key)) || Entry.first.second == "\n entries");
        });
    // Only reads that existed before are checked. A section or key the write added to After is
    // allowed.
    for (const auto& [Name, Read] : Others) {
        const auto Found = After.find(Name);
        FUZZ_CHECK(Found != After.end() && Found->second == Read,
                   "writing " + Write + " changed [" + Name.first + "] " + Name.second);
    }

    // This write is not wrapped in try, so a throw here ends the run. The names already passed
    // WriteString.
    Ini.WriteInteger(Section, Key, Number);
    // ~Number never equals Number, so a missing key cannot pass as a read-back.
    FUZZ_CHECK(Ini.ReadInteger(Section, Key, ~Number) == Number, "integer does not read back: " + Write);
    // The default is the opposite of the expected result, so only a real bool reading of the
    // integer text passes; for example, 5 must read true.
    FUZZ_CHECK(Ini.ReadBool(Section, Key, Number == 0) == (Number != 0), "bool does not read back: " + Write);
    return 0;
}
