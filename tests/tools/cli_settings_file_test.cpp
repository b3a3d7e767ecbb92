// The command-line tool's settings-file commands against the simulated controller.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/case_name.h"
#include "support/files.h"
#include "support/sim_process.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using test::RunProgram;
using test::TSimProcess;

using test::ReadAll;
using test::WriteAll;

// The file without its Info section and gas maps (which a load clears on purpose).
std::string Settings(const fs::path& Path) {
    // getline keeps each line's trailing '\r', which is why the Info header is matched as
    // "[Info]\r". Keep changes only at a section header, so lines before the first header are
    // dropped, and every line of a kept section is copied with '\n' appended.
    std::istringstream In(ReadAll(Path));
    std::string Out;
    bool Keep = false;
    for (std::string Line; std::getline(In, Line);) {
        if (Line.rfind("[", 0) == 0) Keep = Line != "[Info]\r" && Line.rfind("[AppMapGas", 0) != 0;
        if (Keep) Out += Line + "\n";
    }
    return Out;
}

// Builds backup file names dated 2000 whose minutes and seconds come from I: I = 75 gives
// 2000-01-01_00.01.15.ddf. They have the shape of real backup names and sort before any of them.
std::string Format2000(int I) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "2000-01-01_00.%02d.%02d.ddf", I / 60, I % 60);
    return Name;
}

class CliSettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and the test name keep the folders of concurrent runs and of different tests
        // apart; leftovers from an earlier run are removed first.
        Dir = fs::temp_directory_path() / ("kestro_cli_ddf_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        // Every connection backs up the controller's settings: into this test's folder.
        ::setenv("XDG_DATA_HOME", (Dir / "data").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        // Owner rights are added back to the folder before it is removed.
        fs::permissions(Dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(Dir);
    }
    // Each simulator writes its own log inside the test folder, and the refusal test reads that
    // log to see what the tool sent.
    std::unique_ptr<TSimProcess> StartSim(const std::string& Log, const std::string& Release = "I") {
        return std::make_unique<TSimProcess>(
            std::vector<std::string>{"--persona", "gasecu", "--release", Release, "--log", (Dir / Log).string()});
    }
    static test::TRunResult Cli(std::vector<std::string> Args) {
        Args.insert(Args.begin(), KESTRO_CLI_PATH);
        // Each run gets a sixty-second timeout.
        return RunProgram(Args, 60000);
    }
    static test::TRunResult Cli(TSimProcess& Sim, std::vector<std::string> Args) {
        // Puts the simulator's port in front of the subcommand.
        Args.insert(Args.begin(), {"--port", Sim.Path()});
        return Cli(Args);
    }
    std::string P(const char* Name) const { return (Dir / Name).string(); }

    fs::path Dir;
};

TEST_F(CliSettingsFileTest, SavedSettingsLoadIntoAnotherController) {
    auto A = StartSim("a.log");
    ASSERT_EQ(Cli(*A, {"set", "ConfigSwitchingRpm=1200", "ModelPoint_2_Tg=5.5"}).ExitCode, 0);
    auto R = Cli(*A, {"save", P("a.ddf")});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    // An empty stderr means the save reported no warnings.
    EXPECT_TRUE(R.Err.empty()) << R.Err;
    // Two decimals where they store the same ticks again.
    EXPECT_NE(ReadAll(Dir / "a.ddf").find("\r\nModelPoint_2_Tg=5.50\r\n"), std::string::npos);

    auto B = StartSim("b.log");
    R = Cli(*B, {"load", P("a.ddf")});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    ASSERT_EQ(Cli(*B, {"save", P("b.ddf")}).ExitCode, 0);
    // Comparing through Settings ignores the Info section and the gas maps, which the load clears.
    EXPECT_EQ(Settings(Dir / "b.ddf"), Settings(Dir / "a.ddf"));
    EXPECT_NE(Settings(Dir / "b.ddf").find("ConfigSwitchingRpm=1200\r"), std::string::npos);
}

// The value of Key in a settings file's text; "" when it has none.
std::string FileValue(const std::string& Text, const std::string& Key) {
    // The match needs a line break before the key, so a key on the text's very first line is not
    // found, and neither is a name that only ends another key's name.
    const auto At = Text.find("\r\n" + Key + "=");
    if (At == std::string::npos) return {};
    // Skips the "\r\n", the key and the "=": for Key "A" found at At, the value starts at At + 4.
    // With no '\r' after it, find gives npos and substr takes the rest of the text.
    const auto From = At + Key.size() + 3;
    return Text.substr(From, Text.find('\r', From) - From);
}

// Text with Key's value replaced; the key must be there.
std::string WithValue(std::string Text, const std::string& Key, const std::string& Value) {
    // Matches the whole current line, so a key whose name is the tail of another key is never
    // replaced by mistake. An absent key makes FileValue give "", Old is not found, and the throw
    // follows.
    const std::string Old = "\r\n" + Key + "=" + FileValue(Text, Key) + "\r\n";
    const auto At = Text.find(Old);
    if (At == std::string::npos) throw std::runtime_error("no " + Key + " in the file");
    return Text.replace(At, Old.size(), "\r\n" + Key + "=" + Value + "\r\n");
}

class CliSettingsFileRoundTrip : public CliSettingsFileTest, public ::testing::WithParamInterface<const char*> {};

// A file saved from one controller, with settings of its own, lands whole on another of the
// same release: a save of that one gives the same settings again.
TEST_P(CliSettingsFileRoundTrip, SaveLoadSaveGivesTheSameSettings) {
    const std::string Release = GetParam();
    auto A = StartSim("a.log", Release);
    ASSERT_EQ(Cli(*A, {"save", P("a.ddf")}).ExitCode, 0);
    // ConfigSwitchingRpm gets a value the fresh controller B does not have, so the round trip
    // shows that the file's settings reached B.
    std::string Text = WithValue(ReadAll(Dir / "a.ddf"), "ConfigSwitchingRpm", "1200");
    // Ranges no preset of any map type gives; the controller keeps one set for both banks.
    const bool HasRanges = !FileValue(Text, "ConfigMapCorrsBank1RangeX_0").empty();
    EXPECT_EQ(HasRanges, Release >= "B");
    for (int Bank = 1; HasRanges && Bank <= 2; ++Bank)
        for (int I = 0; I < 12; ++I) {
            const std::string Prefix = "ConfigMapCorrsBank" + std::to_string(Bank);
            // Both banks get the same twelve X breakpoints 3, 7, ... 47 and Y breakpoints 10, 13,
            // ... 43, rising in equal steps. Banks with different values could not come back
            // identical, since the controller stores one set.
            Text = WithValue(Text, Prefix + "RangeX_" + std::to_string(I), std::to_string(3 + 4 * I));
            Text = WithValue(Text, Prefix + "RangeY_" + std::to_string(I), std::to_string(10 + 3 * I));
        }
    WriteAll(Dir / "edited.ddf", Text);

    auto B = StartSim("b.log", Release);
    // --yes accepts any question the load asks, so the test fails only on a real difference.
    auto R = Cli(*B, {"load", P("edited.ddf"), "--yes"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    ASSERT_EQ(Cli(*B, {"save", P("b.ddf")}).ExitCode, 0);
    // The edited file is the reference, so any value the load loses or changes shows up here.
    EXPECT_EQ(Settings(Dir / "b.ddf"), Settings(Dir / "edited.ddf"));
}

INSTANTIATE_TEST_SUITE_P(Releases, CliSettingsFileRoundTrip, ::testing::Values("A", "C", "F", "I"), test::CaseName);

TEST_F(CliSettingsFileTest, NamesLoadWhateverTheirLetterCase) {
    auto Sim = StartSim("sim.log");
    ASSERT_EQ(Cli(*Sim, {"save", P("a.ddf")}).ExitCode, 0);
    // Every section and key name with its letters' case swapped, values as they were.
    std::istringstream In(WithValue(ReadAll(Dir / "a.ddf"), "ConfigCylindersCount", "5"));
    std::string Swapped;
    for (std::string Line; std::getline(In, Line);) {
        // A section header has its whole line swapped, and the brackets are unaffected; a key line
        // has only the part before '=' swapped. A line without '=' gives npos, and the loop then
        // stops at the line's end.
        const auto NameEnd = Line.rfind('[', 0) == 0 ? Line.size() : Line.find('=');
        for (std::size_t I = 0; I < NameEnd && I < Line.size(); ++I)
            Line[I] = std::isupper(static_cast<unsigned char>(Line[I])) ? std::tolower(Line[I]) : std::toupper(Line[I]);
        Swapped += Line + "\n";
    }
    // These asserts prove the swap happened before the load is tried.
    ASSERT_NE(Swapped.find("[aPPbASIC]"), std::string::npos);
    ASSERT_NE(Swapped.find("cONFIGcYLINDERScOUNT=5"), std::string::npos);
    WriteAll(Dir / "b.ddf", Swapped);
    auto R = Cli(*Sim, {"load", P("b.ddf")});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    // An unknown name would have been reported on stderr.
    EXPECT_TRUE(R.Err.empty()) << "no name is unknown: " << R.Err;
    // The value 5 was written into the file before the swap, so reading 5 back shows the swapped
    // names reached the right setting.
    EXPECT_EQ(Cli(*Sim, {"get", "ConfigCylindersCount"}).Out, "ConfigCylindersCount=5\n");
}

TEST_F(CliSettingsFileTest, InfoNamesTheProgramAndTheFirmware) {
    auto Sim = StartSim("sim.log");
    ASSERT_EQ(Cli(*Sim, {"save", P("a.ddf")}).ExitCode, 0);
    const std::string Text = ReadAll(Dir / "a.ddf");
    // VersionSoftware must start with the program's name followed by " - ".
    EXPECT_EQ(FileValue(Text, "VersionSoftware").rfind("Lumra_Brelt - ", 0), 0u) << Text;
    const std::string Firmware = FileValue(Text, "VersionFirmware");
    // Family - product and type: firmware, date, time | Bootloader: version, date, time.
    EXPECT_NE(Firmware.find(" - "), std::string::npos) << Firmware;
    EXPECT_NE(Firmware.find(" | Bootloader: "), std::string::npos) << Firmware;
    // The compile date and time from the file must appear inside the firmware string, joined by ",
    // ".
    EXPECT_NE(Firmware.find(FileValue(Text, "CompileDate") + ", " + FileValue(Text, "CompileTime")),
              std::string::npos)
        << Firmware;
    EXPECT_EQ(FileValue(Text, "FirmwareInfo").rfind("Serial number: ", 0), 0u) << Text;
    // No adapter is attached to the simulator.
    EXPECT_EQ(FileValue(Text, "VersionAdapter"), "(not connected)");
}

// One way to spoil a saved settings file, and the answer the load must give.
struct TRefusalCase {
    const char* Name;
    const char* Append;   // added to a saved file
    const char* Replace;  // a line of the saved file and its stand-in ("" for none)
    const char* With;
    int ExitCode;
    const char* ErrHas;
};
// Lets gtest print a case by its name.
void PrintTo(const TRefusalCase& C, std::ostream* Os) { *Os << C.Name; }

class CliSettingsFileRefusal : public CliSettingsFileTest, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(CliSettingsFileRefusal, WritesNothingToTheController) {
    const TRefusalCase& C = GetParam();
    auto Sim = StartSim("sim.log");
    ASSERT_EQ(Cli(*Sim, {"save", P("a.ddf")}).ExitCode, 0);
    // These are the log entries of the save, which only reads; their kinds are the only ones
    // allowed during the refused load.
    const auto Reads = test::ReadSimLog((Dir / "sim.log").string());
    const std::set<std::string> ReadKinds(Reads.begin(), Reads.end());
    std::string Text = ReadAll(Dir / "a.ddf");
    // An empty Replace leaves the text as saved; otherwise only the first occurrence is replaced.
    if (*C.Replace) {
        auto At = Text.find(C.Replace);
        ASSERT_NE(At, std::string::npos) << C.Replace;
        Text.replace(At, std::string(C.Replace).size(), C.With);
    }
    WriteAll(Dir / "b.ddf", Text + C.Append);
    // The configuration before the load, compared with the one at the end.
    const std::string Config = Sim->Control("gasecu dump config");

    auto R = Cli(*Sim, {"load", P("b.ddf")});
    EXPECT_EQ(R.ExitCode, C.ExitCode) << R.Err;
    EXPECT_NE(R.Err.find(C.ErrHas), std::string::npos) << R.Err;
    EXPECT_NE(R.Err.find("b.ddf"), std::string::npos) << R.Err;
    // The refusal is exactly one stderr line, and it names the file.
    EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << R.Err;
    const auto All = test::ReadSimLog((Dir / "sim.log").string());
    // Any log kind not seen during the save, such as a write, fails here.
    for (std::size_t I = Reads.size(); I < All.size(); ++I) EXPECT_TRUE(ReadKinds.count(All[I])) << All[I];
    EXPECT_EQ(Sim->Control("gasecu dump config"), Config);
}

// Exit code 1 is for questions answered no for lack of --yes (an unknown key, another product).
// Exit code 2 is for values that cannot be taken and for a file without an Info section.
INSTANTIATE_TEST_SUITE_P(Table, CliSettingsFileRefusal,
                         ::testing::Values(TRefusalCase{"UnknownKeyWithoutYes", "[AppBasic]\r\nNoSuchSetting=1\r\n", "",
                                                        "", 1, "NoSuchSetting"},
                                           TRefusalCase{"OtherProductWithoutYes", "", "Device=Lumra ", "Device=Other ",
                                                        1, "different product"},
                                           TRefusalCase{"TrailingLetter", "", "ConfigSwitchingRpm=",
                                                        "ConfigSwitchingRpm=12a", 2, "AppBasic/ConfigSwitchingRpm"},
                                           TRefusalCase{"ByteOutOfRange", "", "ConfigCylindersCount=4",
                                                        "ConfigCylindersCount=300", 2, "AppBasic/ConfigCylindersCount"},
                                           TRefusalCase{"NotFinite", "", "ConfigGasInjFullOpenTime=5.00",
                                                        "ConfigGasInjFullOpenTime=1e400", 2,
                                                        "AppBasic/ConfigGasInjFullOpenTime"},
                                           TRefusalCase{"ErrorActionBeyondItsField", "", "EepromError_3_Action=1",
                                                        "EepromError_3_Action=20", 2,
                                                        "AppErrors/EepromError_3_Action"},
                                           TRefusalCase{"NoInfo", "", "[Info]", "[Nothing]", 2, "b.ddf"}),
                         test::CaseName);

TEST_F(CliSettingsFileTest, YesAcceptsTheQuestions) {
    auto Sim = StartSim("sim.log");
    ASSERT_EQ(Cli(*Sim, {"save", P("a.ddf")}).ExitCode, 0);
    WriteAll(Dir / "b.ddf", ReadAll(Dir / "a.ddf") + "[AppBasic]\r\nNoSuchSetting=1\r\n");
    // This is the same unknown key that is refused without --yes.
    auto R = Cli(*Sim, {"load", P("b.ddf"), "--yes"});
    EXPECT_EQ(R.ExitCode, 0) << R.Err;
}

TEST_F(CliSettingsFileTest, LoadOfAMissingFileNeedsNoController) {
    // The port does not exist, so exit code 2 naming the file shows the file is read before any
    // port is opened.
    auto R = Cli({"--port", "/dev/null-none", "load", P("none.ddf")});
    EXPECT_EQ(R.ExitCode, 2);
    EXPECT_NE(R.Err.find("none.ddf"), std::string::npos) << R.Err;
}

TEST_F(CliSettingsFileTest, SaveThatCannotWriteKeepsTheOldFile) {
    auto Sim = StartSim("sim.log");
    WriteAll(Dir / "old.ddf", "old\n");
    // A read-only file and a path in a missing folder must both fail.
    fs::permissions(Dir / "old.ddf", fs::perms::owner_read);
    for (const std::string& Path : {P("old.ddf"), P("no/such/dir.ddf")}) {
        auto R = Cli(*Sim, {"save", Path});
        EXPECT_EQ(R.ExitCode, 1) << Path;
        EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << R.Err;
    }
    // The read-only file is neither replaced nor truncated.
    EXPECT_EQ(ReadAll(Dir / "old.ddf"), "old\n");
}

TEST_F(CliSettingsFileTest, DiffListsTheValuesThatDiffer) {
    const std::string Info = "[Info]\r\nDevice=Lumra 4.0I r5\r\n";
    // Both files carry the same Info section. Only a has AppModel, only b has D, and B differs
    // only in a trailing zero.
    WriteAll(Dir / "a.ddf", Info + "[AppBasic]\r\nA=1\r\nB=2.5\r\nC=On\r\n[AppModel]\r\nM=1\r\n");
    WriteAll(Dir / "b.ddf", Info + "[AppBasic]\r\nA=2\r\nB=2.50\r\nC=On\r\nD=4\r\n");
    auto R = Cli({"diff", P("a.ddf"), P("b.ddf")});
    // Exit code 1 means some values differ; 0 means none do.
    EXPECT_EQ(R.ExitCode, 1) << R.Err;
    // B is absent from the output, so 2.5 and 2.50 count as the same value. A key found in only
    // one file shows "(none)" on the other side.
    EXPECT_EQ(R.Out, "AppBasic/A: 1 -> 2\nAppBasic/D: (none) -> 4\nAppModel/M: 1 -> (none)\n");
    R = Cli({"diff", P("a.ddf"), P("a.ddf")});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_TRUE(R.Out.empty());
    WriteAll(Dir / "c.txt", "just text\n");
    // A missing file and a file that is no settings file both give exit code 2, naming that file.
    for (const char* Other : {"none.ddf", "c.txt"}) {
        R = Cli({"diff", P("a.ddf"), P(Other)});
        EXPECT_EQ(R.ExitCode, 2) << Other;
        EXPECT_NE(R.Err.find(Other), std::string::npos) << R.Err;
    }
}

// The backups of one controller, oldest first.
std::vector<fs::path> Backups(const fs::path& Data) {
    // Collects the files of every serial folder under the data folder's backups folder.
    std::vector<fs::path> Files;
    std::error_code Ec;
    // With the error code, a missing backups folder gives no files instead of throwing.
    for (const auto& Serial : fs::directory_iterator(Data / "Lumra" / "backups", Ec))
        for (const auto& F : fs::directory_iterator(Serial.path())) Files.push_back(F.path());
    // Backup names are fixed-width timestamps, so sorting the paths puts the oldest file first
    // within a serial folder.
    std::sort(Files.begin(), Files.end());
    return Files;
}

TEST_F(CliSettingsFileTest, ConnectionBacksUpChangedSettingsOnly) {
    auto Sim = StartSim("sim.log");
    // Two connections without a change between them make one backup, because the second finds the
    // settings unchanged.
    ASSERT_EQ(Cli(*Sim, {"get", "ConfigCylindersCount"}).ExitCode, 0);
    ASSERT_EQ(Cli(*Sim, {"get", "ConfigCylindersCount"}).ExitCode, 0);
    auto Files = Backups(Dir / "data");
    ASSERT_EQ(Files.size(), 1u);
    EXPECT_EQ(Files[0].parent_path().filename(), "34567-01-0321");
    const std::string Name = Files[0].filename().string();
    // The name has 23 characters in the form YYYY-MM-DD_HH.MM.SS.ddf: dashes at 4 and 7, the
    // underscore at 10, dots at 13 and 16, and the extension from 19.
    ASSERT_EQ(Name.size(), 23u) << Name;
    for (std::size_t I : {4u, 7u}) EXPECT_EQ(Name[I], '-') << Name;
    EXPECT_EQ(Name.substr(10, 1) + Name.substr(13, 1) + Name.substr(16, 1), "_..") << Name;
    EXPECT_EQ(Name.substr(19), ".ddf");

    // Older backups beyond the newest 50 go.
    for (int I = 0; I < 60; ++I) WriteAll(Dir / Files[0].parent_path() / Format2000(I), "[Info]\r\n");
    // The loop above writes into the serial folder itself, because / with an absolute right side
    // yields that path. Sixty dated-2000 files plus the real backup make 61. The set changes a
    // setting, so a later connection backs up again, and pruning keeps the newest 50.
    ASSERT_EQ(Cli(*Sim, {"set", "ConfigSwitchingRpm=1300"}).ExitCode, 0);
    ASSERT_EQ(Cli(*Sim, {"get", "ConfigCylindersCount"}).ExitCode, 0);
    Files = Backups(Dir / "data");
    EXPECT_EQ(Files.size(), 50u);
    // The newest backup holds the changed setting.
    EXPECT_NE(ReadAll(Files.back()).find("\r\nConfigSwitchingRpm=1300\r\n"), std::string::npos);
    // The oldest fake file is among those pruned.
    EXPECT_FALSE(fs::exists(Files[0].parent_path() / Format2000(0)));
}

}  // namespace
}  // namespace kestro
