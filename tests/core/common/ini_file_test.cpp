/*
 * Tests TIniFile, which parses INI text into sections of key=value lines, answers typed reads, and
 * edits lines in place so that comments, odd lines and blank lines survive a write. Names are
 * trimmed and matched without regard to ASCII case. A repeated section continues the first one,
 * and among repeated keys the first wins. Text() ends every line with CRLF, and Save and Load move
 * that text to and from disk. The tests expect a failed save to leave the old file intact and no
 * temporary file behind.
 */
#include "core/common/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/temp_folder.h"
#include "support/case_name.h"
#include "support/files.h"

namespace kestro {
namespace {

using testing_support::TTempFolder;
using TEntries = std::vector<std::pair<std::string, std::string>>;

using test::ReadAll;

// Turns each LF into CRLF to build the text that Text() should produce; input that already holds
// CRLF would gain a second CR.
std::string WithCrLf(std::string_view Text) {
    std::string Out;
    for (const char C : Text) {
        if (C == '\n') Out += '\r';
        Out += C;
    }
    return Out;
}

// What every read of the file shows, to compare two files by their reads.
std::string Reads(const TIniFile& Ini) {
    // Sections and Entries show every stored pair, while Keys with ReadString show which value
    // each distinct key resolves to; a key that fails to read shows "?".
    std::string Out;
    for (const auto& Section : Ini.Sections()) {
        Out += "[" + Section + "]";
        for (const auto& [Key, Value] : Ini.Entries(Section)) Out += " " + Key + "=" + Value;
        for (const auto& Key : Ini.Keys(Section)) Out += " {" + Key + ":" + Ini.ReadString(Section, Key, "?") + "}";
        Out += "\n";
    }
    return Out;
}

enum class TRead { String, Integer, Bool };

struct TReadCase {
    const char* Name;
    const char* Text;
    TRead Kind;
    const char* Section;
    const char* Key;
    const char* Expected;  // the string read, or the integer / bool (0, 1) in decimal
};

// gtest prints this for a failing case, so the case name and its input text appear.
void PrintTo(const TReadCase& C, std::ostream* Os) { *Os << C.Name << ": \"" << C.Text << "\""; }

class IniReadTest : public ::testing::TestWithParam<TReadCase> {};

TEST_P(IniReadTest, Reads) {
    const TReadCase& C = GetParam();
    const TIniFile Ini = TIniFile::Parse(C.Text);
    std::string Got;
    switch (C.Kind) {
        case TRead::String: Got = Ini.ReadString(C.Section, C.Key, "<default>"); break;
        // The default -7 marks a text refused as an integer, since no row expects -7 from the file
        // itself.
        case TRead::Integer: Got = std::to_string(Ini.ReadInteger(C.Section, C.Key, -7)); break;
        case TRead::Bool:
            // Both defaults: a value read as the default shows as "default".
            const bool A = Ini.ReadBool(C.Section, C.Key, false), B = Ini.ReadBool(C.Section, C.Key, true);
            // If the two reads differ, the default came through, meaning the value was missing or
            // no integer; otherwise A is the value read.
            Got = A != B ? "default" : A ? "1" : "0";
            break;
    }
    EXPECT_EQ(Got, C.Expected);
}

// Short names keep each row of the table below compact.
constexpr TRead S = TRead::String, I = TRead::Integer, B = TRead::Bool;

// Rules shown by the rows: only ASCII letters fold case; a later duplicate key is ignored; a '['
// line without ']' is no header, so its keys stay in the current section; text after ']' is
// ignored. Integers take an optional sign in decimal, or unsigned 0x hex up to 32 bits, so
// 0xFFFFFFFF reads as -1. Overflow, inner blanks or trailing letters give the default. A bool is
// any integer, true when non-zero, while the word "true" gives the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    ::testing::Values(TReadCase{"Plain", "[Settings]\nLanguage=pl\n", S, "Settings", "Language", "pl"},
                      TReadCase{"BlanksTrimmed", "  [ Settings ]  \n \t Language \t=\t pl pl \t\n", S, "Settings",
                                "Language", "pl pl"},
                      TReadCase{"AskedNamesTrimmed", "[Settings]\nLanguage=pl\n", S, " Settings\t", " Language ", "pl"},
                      TReadCase{"NamesIgnoreCase", "[SETTINGS]\nlanguage=pl\n", S, "settings", "LANGUAGE", "pl"},
                      TReadCase{"NonAsciiNamesExact", "[Ust\xC5\x81]\nK=v\n", S, "ust\xC5\x82", "K", "<default>"},
                      TReadCase{"ValueWithEquals", "[S]\nK = a=b = c\n", S, "S", "K", "a=b = c"},
                      TReadCase{"EmptyValue", "[S]\nK=\n", S, "S", "K", ""},
                      TReadCase{"CrLf", "[S]\r\nK=v\r\nL=w\r\n", S, "S", "L", "w"},
                      TReadCase{"NoFinalLineEnd", "[S]\nK=v", S, "S", "K", "v"},
                      TReadCase{"BytesKept", "[S]\nK=\xE9t\xE9\x80\n", S, "S", "K", "\xE9t\xE9\x80"},
                      TReadCase{"DuplicateKeyFirst", "[S]\nK=first\nk=second\n", S, "S", "K", "first"},
                      TReadCase{"DuplicateSectionContinues", "[S]\nA=1\n[T]\nA=2\n[s]\nB=3\n", S, "S", "B", "3"},
                      TReadCase{"DuplicateSectionFirstKey", "[S]\nA=1\n[s]\nA=2\n", S, "S", "A", "1"},
                      TReadCase{"OtherSection", "[S]\nA=1\n[T]\nB=2\n", S, "S", "B", "<default>"},
                      TReadCase{"Comment", "[S]\n;K=v\n", S, "S", ";K", "<default>"},
                      TReadCase{"LineWithoutEquals", "[S]\nK\n", S, "S", "K", "<default>"},
                      TReadCase{"EmptyKey", "[S]\n=v\n", S, "S", "", "<default>"},
                      TReadCase{"BeforeFirstSection", "K=v\n[S]\n", S, "", "K", "<default>"},
                      TReadCase{"HeaderWithoutBracket", "[S]\n[T\nK=v\n", S, "S", "K", "v"},
                      TReadCase{"TextAfterHeader", "[S] ; note\nK=v\n", S, "S", "K", "v"},
                      TReadCase{"Decimal", "[S]\nK= -42 \n", I, "S", "K", "-42"},
                      TReadCase{"PlusSign", "[S]\nK=+42\n", I, "S", "K", "42"},
                      TReadCase{"IntMin", "[S]\nK=-2147483648\n", I, "S", "K", "-2147483648"},
                      TReadCase{"DecimalOverflow", "[S]\nK=2147483648\n", I, "S", "K", "-7"},
                      TReadCase{"Hex", "[S]\nK=0x1F\n", I, "S", "K", "31"},
                      TReadCase{"HexUpper", "[S]\nK=0XaB\n", I, "S", "K", "171"},
                      TReadCase{"Hex32Bits", "[S]\nK=0xFFFFFFFF\n", I, "S", "K", "-1"},
                      TReadCase{"HexLeadingZeros", "[S]\nK=0x000000010\n", I, "S", "K", "16"},
                      TReadCase{"HexOver32Bits", "[S]\nK=0x100000000\n", I, "S", "K", "-7"},
                      TReadCase{"HexWithoutDigits", "[S]\nK=0x\n", I, "S", "K", "-7"},
                      TReadCase{"SignedHex", "[S]\nK=-0x10\n", I, "S", "K", "-7"},
                      TReadCase{"TrailingLetter", "[S]\nK=12a\n", I, "S", "K", "-7"},
                      TReadCase{"EmptyInteger", "[S]\nK=\n", I, "S", "K", "-7"},
                      TReadCase{"SignAlone", "[S]\nK=-\n", I, "S", "K", "-7"},
                      TReadCase{"BlankInside", "[S]\nK=1 2\n", I, "S", "K", "-7"},
                      TReadCase{"MissingInteger", "[S]\n", I, "S", "K", "-7"},
                      TReadCase{"BoolOne", "[S]\nK=1\n", B, "S", "K", "1"},
                      TReadCase{"BoolZero", "[S]\nK=0\n", B, "S", "K", "0"},
                      TReadCase{"BoolOtherInteger", "[S]\nK=-3\n", B, "S", "K", "1"},
                      TReadCase{"BoolHex", "[S]\nK=0x0\n", B, "S", "K", "0"},
                      TReadCase{"BoolWord", "[S]\nK=true\n", B, "S", "K", "default"},
                      TReadCase{"BoolEmpty", "[S]\nK=\n", B, "S", "K", "default"},
                      TReadCase{"BoolMissing", "", B, "S", "K", "default"}),
    test::CaseName);

// Sections() lists each section once, in the spelling first seen. Keys() merges the later [b]
// block into [B] and lists one key per case-insensitive name, so "Z" is left out after "z".
// Entries() lists every pair, duplicates included.
TEST(IniFileTest, ListsSectionsKeysAndEntriesInFileOrder) {
    const TIniFile Ini = TIniFile::Parse("; head\n[B]\nz=1\na=2\nZ=3\n[A]\nx=1\n[b]\ny=4\n");
    EXPECT_EQ(Ini.Sections(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(Ini.Keys("b"), (std::vector<std::string>{"z", "a", "y"}));
    EXPECT_EQ(Ini.Entries("B"), (TEntries{{"z", "1"}, {"a", "2"}, {"Z", "3"}, {"y", "4"}}));
    EXPECT_TRUE(Ini.SectionExists("a"));
    EXPECT_FALSE(Ini.SectionExists("C"));
    // Found through the later [b] block, which belongs to the same section.
    EXPECT_TRUE(Ini.ValueExists("B", "Y"));
    EXPECT_FALSE(Ini.ValueExists("A", "y"));
    EXPECT_TRUE(Ini.Keys("C").empty());
}

TEST(IniFileTest, RoundTrip) {
    const std::string Text =
        "; written by hand\n"
        "\n"
        "[Settings]\n"
        "  ComMultiPort = 3  \n"
        "Language=pl\n"
        "odd line\n"
        "\t\n"
        "[ Other ]  trailing\n"
        "Key = a=b\n"
        "Key=dup\n"
        "[settings]\n"
        "Maximized=1\n"
        "Last=\xC4\x85";
    const TIniFile Ini = TIniFile::Parse(Text);
    // The source lacks a final line end, so Text() adds one. The odd line, the tab-only line and
    // the text after "[ Other ]" are all kept.
    EXPECT_EQ(Ini.Text(), WithCrLf(Text) + "\r\n") << "untouched lines are written as they were read";
    EXPECT_EQ(TIniFile::Parse(Ini.Text()).Text(), Ini.Text());
    // A second parse of the written text must give the same text and the same reads.
    EXPECT_EQ(Reads(TIniFile::Parse(Ini.Text())), Reads(Ini));
    EXPECT_EQ(TIniFile::Parse(WithCrLf(Text)).Text(), Ini.Text());
}

TEST(IniFileTest, WritesKeepPlaces) {
    TIniFile Ini = TIniFile::Parse(
        "; head\n"
        "[Settings]\n"
        "  Language = pl ; kept\n"
        "AutoSave=1\n"
        "\n"
        "[Other]\n"
        "A=1\n"
        "[settings]\n"
        "PosTop=5\n");
    // Rewrites the first matching line in its old place. The key keeps its file spelling
    // "Language" and the value is trimmed, but the line's leading blanks and trailing comment are
    // lost.
    Ini.WriteString("SETTINGS", "language", " de ");
    // A new key joins the last block of its section, here the later [settings] block after PosTop.
    Ini.WriteInteger("Settings", "PosLeft", -12);
    // Bools are written as 0 and 1.
    Ini.WriteBool("Other", "A", false);
    Ini.WriteBool("Other", "B", true);
    // An unknown section is appended at the end, with its header.
    Ini.WriteString("New", "Key", "v");
    EXPECT_EQ(Ini.Text(),
              "; head\r\n"
              "[Settings]\r\n"
              "Language=de\r\n"
              "AutoSave=1\r\n"
              "\r\n"
              "[Other]\r\n"
              "A=0\r\n"
              "B=1\r\n"
              "[settings]\r\n"
              "PosTop=5\r\n"
              "PosLeft=-12\r\n"
              "[New]\r\n"
              "Key=v\r\n");
    EXPECT_EQ(Ini.ReadString("Settings", "Language", ""), "de");
    EXPECT_EQ(Ini.ReadInteger("settings", "posleft", 0), -12);

    // A new key goes before the blank lines that end its section.
    TIniFile Spaced = TIniFile::Parse("[A]\nx=1\n\n[B]\n");
    Spaced.WriteString("A", "y", "2");
    EXPECT_EQ(Spaced.Text(), "[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\n");

    // Of a duplicate key, the first is the one written; the second stays as it was.
    TIniFile Dup = TIniFile::Parse("[S]\nK=1\nK=2\n");
    Dup.WriteString("S", "K", "3");
    // The first K is rewritten, and the second still holds 2.
    EXPECT_EQ(Dup.Entries("S"), (TEntries{{"K", "3"}, {"K", "2"}}));
}

TEST(IniFileTest, RefusesWhatTheFileCannotHold) {
    const struct {
        const char* Section;
        const char* Key;
        const char* Value;
    } Bad[] = {{"S", "K", "a\nb"}, {"S", "K", "a\rb"}, {"S", "K\n", "v"}, {"S\r\nX", "K", "v"}, {"S", "", "v"},
               {"S", "  ", "v"},   {"S", "a=b", "v"},  {"S", ";K", "v"},  {"S", "[K]", "v"}};
    // Refused: a CR or LF in the section, key or value; an empty or blank key; or a key containing
    // '=' or starting with ';' or '['. Each throw must leave the text as it was.
    for (const auto& C : Bad) {
        TIniFile Ini = TIniFile::Parse("[S]\nK=old\n");
        EXPECT_THROW(Ini.WriteString(C.Section, C.Key, C.Value), EIniFileError) << C.Key << "=" << C.Value;
        EXPECT_EQ(Ini.Text(), "[S]\r\nK=old\r\n");
    }
}

TEST(IniFileTest, EraseSectionAndDeleteKey) {
    TIniFile Ini = TIniFile::Parse("[A]\nx=1\nX=2\ny=3\n[B]\nx=4\n[a]\nx=5\nz=6\n");
    // Removes every case-insensitive match in all blocks of the section, including X=2 and the x
    // in [a], so no later duplicate takes the deleted key's place.
    Ini.DeleteKey("a", "x");
    EXPECT_FALSE(Ini.ValueExists("A", "x")) << "no duplicate shows up in the place of a deleted key";
    EXPECT_EQ(Ini.Keys("A"), (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(Ini.ReadString("B", "x", ""), "4");
    // A missing key or section is ignored without an error.
    Ini.DeleteKey("A", "missing");
    Ini.DeleteKey("Missing", "x");

    // Removes the header and lines of both [A] and [a]; erasing the last section leaves empty
    // text.
    Ini.EraseSection("A");
    EXPECT_EQ(Ini.Sections(), std::vector<std::string>{"B"});
    EXPECT_EQ(Ini.Text(), "[B]\r\nx=4\r\n");
    Ini.EraseSection("B");
    EXPECT_EQ(Ini.Text(), "");
}

TEST(IniFileTest, SaveAndLoad) {
    TTempFolder Folder;
    const std::string Path = (Folder.Path() / "settings.ini").string();
    // A missing file is no error: Exists returns false and Load gives an empty file.
    EXPECT_FALSE(TIniFile::Exists(Path));
    EXPECT_EQ(TIniFile::Load(Path).Text(), "") << "a missing file is an empty one";

    TIniFile Ini;
    Ini.WriteString("Settings", "Language", "pl");
    Ini.Save(Path);
    EXPECT_TRUE(TIniFile::Exists(Path));
    // Save writes exactly the CRLF text of Text().
    EXPECT_EQ(ReadAll(Path), "[Settings]\r\nLanguage=pl\r\n");
    EXPECT_EQ(TIniFile::Load(Path).ReadString("Settings", "Language", ""), "pl");

    // Written again, the permissions stay and no temporary file is left behind.
    ::chmod(Path.c_str(), 0640);
    // After the file is set to 0640, a second save must keep those bits and leave only one file in
    // the folder.
    Ini.WriteBool("Settings", "AutoSave", true);
    Ini.Save(Path);
    struct stat Info;
    ASSERT_EQ(::stat(Path.c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 07777, 0640u);
    // Counts folder entries; settings.ini alone gives 1.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder.Path()), {}), 1);

    // Through a symbolic link the target is replaced and the link stays.
    const auto Link = Folder.Path() / "link.ini";
    // A save through the link must write the target and keep the link itself.
    std::filesystem::create_symlink(Path, Link);
    Ini.WriteString("Settings", "Via", "link");
    Ini.Save(Link.string());
    EXPECT_TRUE(std::filesystem::is_symlink(Link));
    EXPECT_EQ(TIniFile::Load(Path).ReadString("Settings", "Via", ""), "link");
}

TEST(IniFileTest, LoadOfAnUnreadablePathRaises) {
    TTempFolder Folder;
    const std::string Dir = Folder.Path().string();
    // A folder does not count as an existing INI file, and loading it raises an error that names
    // the path.
    EXPECT_FALSE(TIniFile::Exists(Dir));
    try {
        TIniFile::Load(Dir);
        FAIL() << "a folder loaded";
    } catch (const EIniFileError& E) {
        EXPECT_NE(std::string(E.what()).find(Dir), std::string::npos) << E.what();
    }
    Folder.Write("file", "x");
    // A path below a regular file must raise an error, not give the empty file that a missing path
    // gives.
    EXPECT_THROW(TIniFile::Load((Folder.Path() / "file" / "settings.ini").string()), EIniFileError);
}

// Every failed save leaves the old file byte for byte and no temporary file.
class IniSaveFailureTest : public ::testing::Test {
protected:
    // Saves a fresh text to Path and expects an EIniFileError naming Path. Afterwards the old file
    // must hold its original bytes, and the folder must hold exactly the FFiles regular files
    // written at setup.
    void ExpectRefused(const std::string& Path) {
        TIniFile Ini;
        Ini.WriteString("Settings", "Language", "de");
        try {
            Ini.Save(Path);
            ADD_FAILURE() << "saved to " << Path;
        } catch (const EIniFileError& E) {
            EXPECT_NE(std::string(E.what()).find(Path), std::string::npos) << E.what();
        }
        EXPECT_EQ(ReadAll(FOld), FOldText);
        std::size_t Files = 0;
        for (const auto& Entry : std::filesystem::recursive_directory_iterator(FFolder.Path()))
            Files += Entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(Files, FFiles) << "a temporary file was left";
    }

    // Members initialize in declaration order, so FFolder exists before the Write calls below
    // create its two files.
    TTempFolder FFolder;
    const std::string FOldText = "[Settings]\nLanguage=pl\n";
    const std::filesystem::path FOld = FFolder.Write("settings.ini", FOldText);
    const std::filesystem::path FPlainFile = FFolder.Write("plain", "x");
    // The two regular files written by the initializers above: settings.ini and plain.
    const std::size_t FFiles = 2;
};

TEST_F(IniSaveFailureTest, FolderThatCannotBeWritten) {
    // Root writes through permission bits; a "folder" that is a file stops everyone.
    ExpectRefused((FPlainFile / "settings.ini").string());
}

// A save onto a folder must fail and leave its files as they were.
TEST_F(IniSaveFailureTest, PathIsAFolder) { ExpectRefused(FFolder.Path().string()); }

TEST_F(IniSaveFailureTest, ReadOnlyFileIsRefusedEvenForRoot) {
    ::chmod(FOld.c_str(), 0444);
    // The save must fail on a 0444 file even when the tests run as root.
    ExpectRefused(FOld.string());
    ::chmod(FOld.c_str(), 0644);
}

}  // namespace
}  // namespace kestro
