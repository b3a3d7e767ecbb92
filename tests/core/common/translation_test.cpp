/*
 * Tests the reader of gettext .mo catalogues and the per-language translation lookup built on it.
 * BuildMo writes catalogues in either byte order and revision, and each malformed case spoils one
 * field of such a buffer. Parse or Load must then refuse it with a reason. Lookups are compared
 * with the catalogues in the test locale folder and, where python3 is present, with Python's
 * gettext reader. TTranslations is tested for which language codes it accepts, how it falls back
 * when a folder or file is missing, and lookups while another thread switches the language.
 */
#include "core/common/translation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/common/temp_folder.h"
#include "support/case_name.h"
#include "support/wait.h"

namespace kestro {
namespace {

using testing_support::TTempFolder;
using TMessages = std::vector<std::pair<std::string, std::string>>;
using namespace std::string_literals;

const std::string LocaleDir = KESTRO_TEST_LOCALE;

// The path follows the locale layout <dir>/<language>/LC_MESSAGES/<domain>.mo.
std::string MoPath(std::string_view Language, std::string_view Domain) {
    return LocaleDir + "/" + std::string(Language) + "/LC_MESSAGES/" + std::string(Domain) + ".mo";
}

void Put32(std::string& Bytes, std::size_t Offset, std::uint32_t Value, bool BigEndian) {
    for (std::size_t I = 0; I < 4; ++I)
        Bytes[Offset + (BigEndian ? 3 - I : I)] = static_cast<char>(Value >> (8 * I) & 0xFF);
}

// Header, table of originals at 28, table of translations after it, then the strings, each
// followed by a NUL, as msgfmt lays them out (without the hash table).
std::string BuildMo(const TMessages& Messages, bool BigEndian = false, std::uint32_t Revision = 0) {
    // Each table entry is 8 bytes, a length and then an offset. With the six Sample messages the
    // originals start at 28, the translations at 76, and the strings at 124.
    const std::size_t Count = Messages.size();
    const std::size_t Originals = 28, Translations = Originals + 8 * Count;
    // Header bytes 20 to 27, the hash table size and offset, stay zero, meaning there is no hash
    // table.
    std::string Bytes(Translations + 8 * Count, '\0');
    Put32(Bytes, 0, 0x950412de, BigEndian);
    Put32(Bytes, 4, Revision, BigEndian);
    Put32(Bytes, 8, static_cast<std::uint32_t>(Count), BigEndian);
    Put32(Bytes, 12, Originals, BigEndian);
    Put32(Bytes, 16, static_cast<std::uint32_t>(Translations), BigEndian);
    // The offset recorded is the buffer size before the text is appended, which is where the text
    // begins. The length leaves out the NUL that follows it.
    auto Add = [&](std::size_t Entry, const std::string& Text) {
        Put32(Bytes, Entry, static_cast<std::uint32_t>(Text.size()), BigEndian);
        Put32(Bytes, Entry + 4, static_cast<std::uint32_t>(Bytes.size()), BigEndian);
        Bytes += Text;
        Bytes += '\0';
    };
    for (std::size_t I = 0; I < Count; ++I) Add(Originals + 8 * I, Messages[I].first);
    for (std::size_t I = 0; I < Count; ++I) Add(Translations + 8 * I, Messages[I].second);
    return Bytes;
}

// The empty id carries the header. menu\x04File is the context "menu" joined to "File" by the EOT
// separator. The plural id holds singular and plural joined by a NUL, and its translation holds
// three forms. Untranslated has an empty translation.
const TMessages Sample = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"Connect", "Po\xC5\x82\xC4\x85\x63z"},
    {"menu\x04"
     "File",
     "Plik"},
    {"%d injector\0%d injectors"s, "%d wtryskiwacz\0%d wtryskiwacze\0%d wtryskiwaczy"s},
    {"Untranslated", ""},
    {"Settings", "Ustawienia"},
};

// One spoiled catalogue, the buffer change that spoils it, and the text its parse error must
// contain.
struct TBrokenCase {
    const char* Name;
    // Spoils a little-endian copy of Sample.
    void (*Spoil)(std::string& Bytes);
    const char* Reason;  // a part of the reason given
};

// Gtest prints the case by its name only.
void PrintTo(const TBrokenCase& C, std::ostream* Os) { *Os << C.Name; }

class MoParseErrorTest : public ::testing::TestWithParam<TBrokenCase> {};

// Parse is also called without an error string, to check that a null place for the reason is
// accepted.
TEST_P(MoParseErrorTest, RefusedWithAReason) {
    std::string Bytes = BuildMo(Sample);
    GetParam().Spoil(Bytes);
    std::string Error;
    EXPECT_FALSE(TCatalogue::Parse(Bytes, &Error).has_value());
    EXPECT_NE(Error.find(GetParam().Reason), std::string::npos) << Error;
    EXPECT_FALSE(TCatalogue::Parse(Bytes).has_value()) << "without a place for the reason";
}

// The offsets of the first entry of each table, and of the strings.
constexpr std::size_t FirstOriginal = 28, FirstTranslation = 28 + 8 * 6;

// The offsets below are for the six-message Sample. Entry N of a table is at its start plus 8*N,
// with the length at +0 and the offset at +4.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoParseErrorTest,
    ::testing::Values(
        TBrokenCase{"Empty", [](std::string& B) { B.clear(); }, "too short"},
        TBrokenCase{"TruncatedHeader", [](std::string& B) { B.resize(27); }, "too short"},
        TBrokenCase{"TruncatedStrings", [](std::string& B) { B.resize(B.size() - 3); }, "past the end"},
        TBrokenCase{"TruncatedTable", [](std::string& B) { B.resize(FirstTranslation + 4); }, "past the end"},
        TBrokenCase{"BadMagic", [](std::string& B) { B[0] ^= 1; }, "magic"},
        TBrokenCase{"UnknownRevision", [](std::string& B) { Put32(B, 4, 2 << 16, false); }, "revision"},
        TBrokenCase{"OriginalsPastTheEnd",
                    [](std::string& B) { Put32(B, 12, static_cast<std::uint32_t>(B.size()), false); }, "past the end"},
        TBrokenCase{"TranslationsPastTheEnd", [](std::string& B) { Put32(B, 16, 0xFFFFFFFC, false); }, "past the end"},
        TBrokenCase{"CountWrapsTableSize", [](std::string& B) { Put32(B, 8, 0x20000001, false); }, "past the end"},
        TBrokenCase{"StringOffsetPastTheEnd",
                    [](std::string& B) { Put32(B, FirstOriginal + 12, static_cast<std::uint32_t>(B.size()), false); },
                    "past the end"},
        TBrokenCase{"StringEndsOneByteLate",
                    [](std::string& B) {
                        // The last translation, Ustawienia, gets length 1 and an offset equal to
                        // the buffer size, so it starts exactly at the end.
                        Put32(B, FirstTranslation + 8 * 5, 1, false);
                        Put32(B, FirstTranslation + 8 * 5 + 4, static_cast<std::uint32_t>(B.size()), false);
                    },
                    "past the end"},
        TBrokenCase{"NoRoomForTheNul", [](std::string& B) { Put32(B, FirstTranslation + 8 * 5, 11, false); },
                    "past the end"},
        TBrokenCase{"LengthOverflow", [](std::string& B) { Put32(B, FirstTranslation + 8, 0xFFFFFFFF, false); },
                    "past the end"},
        TBrokenCase{"OffsetPlusLengthWraps",
                    [](std::string& B) {
                        // The offset 0xFFFFFFF0 plus the length 0x20 is 0x100000010, which wraps
                        // to 0x10 in 32 bits, inside the buffer.
                        Put32(B, FirstOriginal + 8, 0x20, false);
                        Put32(B, FirstOriginal + 12, 0xFFFFFFF0, false);
                    },
                    "past the end"}),
    test::CaseName);

void ExpectSampleLookups(const TCatalogue& Catalogue) {
    auto Text = [&](std::string_view Id) {
        const std::string* Found = Catalogue.Find(Id);
        return Found ? *Found : "<none>";
    };
    EXPECT_EQ(Text("Connect"), "Po\xC5\x82\xC4\x85\x63z");
    EXPECT_EQ(Text("Settings"), "Ustawienia");
    EXPECT_EQ(Text("menu\x04"
                   "File"),
              "Plik")
        << "a context stays part of the key";
    EXPECT_EQ(Text("File"), "<none>");
    // A plural is found only by its singular and gives its first form. The plural and the joined
    // id are not keys.
    EXPECT_EQ(Text("%d injector"), "%d wtryskiwacz") << "a plural: its singular, its first form";
    EXPECT_EQ(Text("%d injectors"), "<none>");
    EXPECT_EQ(Text("%d injector\0%d injectors"s), "<none>");
    EXPECT_EQ(Text("Untranslated"), "<none>") << "an empty translation is none";
    EXPECT_EQ(Text(""), "<none>") << "the header is no message";
    EXPECT_EQ(Text("connect"), "<none>");
    // Of the six entries, the header and the empty translation are not counted, which leaves 4.
    EXPECT_EQ(Catalogue.Size(), 4u);
}

// All eight byte-order and revision combinations must parse to the same lookups.
TEST(CatalogueTest, BothByteOrdersAndRevisions) {
    for (const bool BigEndian : {false, true})
        for (const std::uint32_t Revision : {0u, 1u, 0x10000u, 0x10001u}) {
            SCOPED_TRACE((BigEndian ? "big-endian, revision " : "little-endian, revision ") + std::to_string(Revision));
            std::string Error;
            const auto Catalogue = TCatalogue::Parse(BuildMo(Sample, BigEndian, Revision), &Error);
            ASSERT_TRUE(Catalogue.has_value()) << Error;
            ExpectSampleLookups(*Catalogue);
        }
    // With no messages the catalogue is the 28-byte header alone, and it must parse as empty.
    const auto Empty = TCatalogue::Parse(BuildMo({}));
    ASSERT_TRUE(Empty.has_value());
    EXPECT_EQ(Empty->Size(), 0u);
}

TEST(CatalogueTest, ReadsWhatMsgfmtWrites) {
    std::string Error;
    // The Polish application catalogue in the test locale folder holds six messages.
    const auto Catalogue = TCatalogue::Load(MoPath("pl", AppDomain), &Error);
    ASSERT_TRUE(Catalogue.has_value()) << Error;
    auto Text = [&](std::string_view Id) {
        const std::string* Found = Catalogue->Find(Id);
        return Found ? *Found : "<none>";
    };
    EXPECT_EQ(Text("Connect"), "Po\xC5\x82\xC4\x85\x63z");
    EXPECT_EQ(Text("menu\x04"
                   "File"),
              "Plik");
    EXPECT_EQ(Text("%d injector"), "%d wtryskiwacz");
    EXPECT_EQ(Text("Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"), "G\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84");
    EXPECT_EQ(Text("Not translated yet"), "<none>");
    EXPECT_EQ(Catalogue->Size(), 6u);

    // The error for a missing file must name the path.
    const std::string Missing = LocaleDir + "/none.mo";
    EXPECT_FALSE(TCatalogue::Load(Missing, &Error).has_value());
    EXPECT_NE(Error.find(Missing), std::string::npos) << Error;
}

// Runs Python's own reader of the format over File and returns its translation of each id.
std::vector<std::string> PythonTranslations(const TTempFolder& Folder, const std::string& File,
                                            const std::vector<std::string>& Ids) {
    // Ids and translations cross the shell and the pipe as hex, so NUL, EOT and non-ASCII bytes
    // survive the quoting and the newline-delimited output.
    auto Hex = [](std::string_view S) {
        std::string Out;
        char Buf[3];
        for (const char C : S) {
            std::snprintf(Buf, sizeof Buf, "%02x", static_cast<unsigned char>(C));
            Out += Buf;
        }
        return Out;
    };
    const auto Script = Folder.Write("read_mo.py",
                                     "import gettext, sys\n"
                                     "t = gettext.GNUTranslations(open(sys.argv[1], 'rb'))\n"
                                     "for h in sys.argv[2:]:\n"
                                     "    print(t.gettext(bytes.fromhex(h).decode('utf-8')).encode('utf-8').hex())\n");
    // The script and file paths are single-quoted, so they must not contain a quote.
    std::string Command = "python3 '" + Script.string() + "' '" + File + "'";
    for (const auto& Id : Ids) Command += " " + Hex(Id);
    std::vector<std::string> Out;
    FILE* Pipe = ::popen(Command.c_str(), "r");
    // If the process cannot be started, the result is empty, which the caller's size check
    // reports.
    if (!Pipe) return Out;
    char Line[4096];
    while (std::fgets(Line, sizeof Line, Pipe)) {
        std::string Text;
        // Two hex digits make one byte, until the newline. An output line of at most 4095
        // characters limits a translation to about 2047 bytes.
        for (std::size_t I = 0; Line[I] && Line[I + 1] && Line[I] != '\n'; I += 2)
            Text += static_cast<char>(std::stoi(std::string(Line + I, 2), nullptr, 16));
        Out.push_back(Text);
    }
    ::pclose(Pipe);
    return Out;
}

// Python's gettext returns the id itself for a missing or untranslated message. That is why a null
// from Find is compared as the id.
TEST(CatalogueTest, AgreesWithPythonsReader) {
    if (std::system("python3 -c 'import gettext' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    TTempFolder Folder;
    const std::string BigEndianFile = Folder.Write("big.mo", BuildMo(Sample, true)).string();
    const std::vector<std::string> Ids = {"Connect",
                                          "Settings",
                                          "menu\x04"
                                          "File",
                                          "File",
                                          "Not translated yet",
                                          "Gas temperature",
                                          "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87",
                                          "Missing"};
    // Both msgfmt's little-endian file and a big-endian file from BuildMo are compared.
    for (const std::string& File : {MoPath("pl", AppDomain), BigEndianFile}) {
        SCOPED_TRACE(File);
        const auto Catalogue = TCatalogue::Load(File);
        ASSERT_TRUE(Catalogue.has_value());
        const std::vector<std::string> Python = PythonTranslations(Folder, File, Ids);
        ASSERT_EQ(Python.size(), Ids.size());
        for (std::size_t I = 0; I < Ids.size(); ++I) {
            const std::string* Ours = Catalogue->Find(Ids[I]);
            EXPECT_EQ(Ours ? *Ours : Ids[I], Python[I]) << Ids[I];
        }
    }
}

struct TCodeCase {
    const char* Name;
    const char* Code;
    bool Known;
};

void PrintTo(const TCodeCase& C, std::ostream* Os) { *Os << '"' << C.Code << '"'; }

class LanguageCodeTest : public ::testing::TestWithParam<TCodeCase> {};

// A refused code leaves a fresh instance on "en". An accepted one is reported as given, region and
// all.
TEST_P(LanguageCodeTest, OnlyTableCodes) {
    const TCodeCase& C = GetParam();
    EXPECT_EQ(IsKnownLanguage(C.Code), C.Known);
    TTranslations Translations;
    Translations.SetLocaleDir(LocaleDir);
    EXPECT_EQ(Translations.SetLanguage(C.Code), C.Known);
    EXPECT_EQ(Translations.Language(), C.Known ? C.Code : "en");
}

// Only codes from the table are accepted, so cz and gr pass and cs does not. An optional region
// must be an underscore and two capital letters. Path characters, dashes, digits, one letter,
// upper case and the empty string are refused.
INSTANTIATE_TEST_SUITE_P(Cases, LanguageCodeTest,
                         ::testing::Values(TCodeCase{"En", "en", true}, TCodeCase{"Cz", "cz", true},
                                           TCodeCase{"Th", "th", true}, TCodeCase{"PlPL", "pl_PL", true},
                                           TCodeCase{"DeAT", "de_AT", true}, TCodeCase{"Parent", "../x", false},
                                           TCodeCase{"ParentPl", "../pl", false}, TCodeCase{"Slash", "pl/PL", false},
                                           TCodeCase{"Unknown", "xx", false}, TCodeCase{"Empty", "", false},
                                           TCodeCase{"Iso", "cs", false}, TCodeCase{"Upper", "PL", false},
                                           TCodeCase{"LowerRegion", "pl_pl", false},
                                           TCodeCase{"LongRegion", "pl_PLX", false}, TCodeCase{"Dash", "pl-PL", false},
                                           TCodeCase{"Digit", "pl_P1", false}, TCodeCase{"OneLetter", "p", false}),
                         test::CaseName);

// KnownLanguages lists the codes in this order, and each entry carries a display name as UTF-8
// text.
TEST(LanguageTest, Table) {
    std::string Codes;
    for (const auto& L : KnownLanguages()) Codes += std::string(L.Code) + " ";
    EXPECT_EQ(Codes, "en pl de ru lt it cz gr hu es th ");
    EXPECT_STREQ(KnownLanguages()[3].Name, "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9");
    EXPECT_STREQ(KnownLanguages()[6].Name,
                 "\xC4\x8C"
                 "e\xC5\xA1tina");
    // LanguageShort keeps the first two letters in lower case and does not consult the table, as
    // pt shows.
    EXPECT_EQ(LanguageShort("pt_BR"), "pt");
    EXPECT_EQ(LanguageShort("PL"), "pl");
}

// Each domain has its own file per language. A missing file or id shows the source text.
TEST(TranslationsTest, SwitchingLanguages) {
    TTranslations T;
    T.SetLocaleDir(LocaleDir);
    EXPECT_EQ(T.LocaleDir(), LocaleDir);
    auto App = [&](std::string_view Id) { return T.Translate(AppDomain, Id); };
    auto Hint = [&](std::string_view Id) { return T.Translate(HintsDomain, Id); };
    const std::string Reducer = "Temperature of the reducer";
    EXPECT_EQ(App("Connect"), "Connect") << "English before any switch";

    ASSERT_TRUE(T.SetLanguage("pl"));
    EXPECT_EQ(App("Connect"), "Po\xC5\x82\xC4\x85\x63z");
    EXPECT_EQ(Hint(Reducer), "Temperatura reduktora");
    EXPECT_EQ(Hint("Connect"), "Connect") << "the domains are apart";
    EXPECT_EQ(App("Unknown id"), "Unknown id");

    ASSERT_TRUE(T.SetLanguage("de"));
    EXPECT_EQ(App("Connect"), "Verbinden");
    EXPECT_EQ(Hint(Reducer), Reducer) << "no German hints file: the source texts";

    // A regional folder is used when it is there, the language's own folder otherwise.
    ASSERT_TRUE(T.SetLanguage("de_AT"));
    // de_AT has its own folder with its own wording. pl_PL has none and falls back to the pl
    // folder.
    EXPECT_EQ(App("Settings"), "Einstellungen (AT)");
    ASSERT_TRUE(T.SetLanguage("pl_PL"));
    EXPECT_EQ(T.Language(), "pl_PL");
    EXPECT_EQ(App("Connect"), "Po\xC5\x82\xC4\x85\x63z");

    // A refused code keeps both the language and the loaded catalogues.
    EXPECT_FALSE(T.SetLanguage("../pl"));
    EXPECT_FALSE(T.SetLanguage("xx"));
    EXPECT_EQ(T.Language(), "pl_PL") << "a refused code changes nothing";
    EXPECT_EQ(App("Connect"), "Po\xC5\x82\xC4\x85\x63z");

    ASSERT_TRUE(T.SetLanguage("it"));
    EXPECT_EQ(App("Connect"), "Connect") << "a known language without files shows the source";
    ASSERT_TRUE(T.SetLanguage("en"));
    EXPECT_EQ(App("Connect"), "Connect");

    TTranslations Elsewhere;
    // With no locale folder, a known language is still accepted, and every lookup shows the source
    // text.
    Elsewhere.SetLocaleDir(LocaleDir + "/none");
    ASSERT_TRUE(Elsewhere.SetLanguage("pl"));
    EXPECT_EQ(Elsewhere.Translate(AppDomain, "Connect"), "Connect");
}

// Tr and TrHint look up the application and hints domains of the program-wide instance. The test
// puts it back to English so later tests start from the source texts.
TEST(TranslationsTest, TrAndTrHintUseTheProgramsInstance) {
    TTranslations& T = TTranslations::Instance();
    EXPECT_EQ(&T, &TTranslations::Instance());
    T.SetLocaleDir(LocaleDir);
    ASSERT_TRUE(T.SetLanguage("pl"));
    EXPECT_EQ(Tr("Settings"), "Ustawienia");
    EXPECT_EQ(TrHint("Temperature of the reducer"), "Temperatura reduktora");
    EXPECT_EQ(TrHint("Settings"), "Settings");
    ASSERT_TRUE(T.SetLanguage("en"));
    EXPECT_EQ(Tr("Settings"), "Settings");
}

// One thread keeps switching between Polish and German while three threads translate. Each result
// must be a whole translation from one of the two, never a mix, an empty string or the source.
TEST(TranslationsTest, LookupsWhileAnotherThreadSwitches) {
    TTranslations T;
    T.SetLocaleDir(LocaleDir);
    ASSERT_TRUE(T.SetLanguage("pl"));
    const std::string Polish = "Po\xC5\x82\xC4\x85\x63z", German = "Verbinden";
    std::atomic<bool> Stop = false, Wrong = false;
    std::atomic<int> Switches = 0, Lookups = 0;
    std::thread Switcher([&] {
        while (!Stop) {
            T.SetLanguage(Switches % 2 ? "pl" : "de");
            ++Switches;
        }
    });
    std::vector<std::thread> Readers;
    for (int I = 0; I < 3; ++I)
        Readers.emplace_back([&] {
            while (!Stop) {
                const std::string Text = T.Translate(AppDomain, "Connect");
                if (Text != Polish && Text != German) Wrong = true;
                ++Lookups;
            }
        });
    // The thresholds make sure that many switches really did overlap with many lookups before
    // stopping.
    EXPECT_TRUE(test::WaitFor([&] { return Switches >= 200 && Lookups >= 2000; }));
    Stop = true;
    Switcher.join();
    for (auto& Reader : Readers) Reader.join();
    EXPECT_FALSE(Wrong) << "a lookup saw neither translation";
}

}  // namespace
}  // namespace kestro
