// The command line's firmware update against the simulated Gas ECU and its bootloader.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

#include "support/case_name.h"
#include "support/sim_process.h"
#include "support/update_file.h"
#include "support/wait.h"

namespace kestro {
namespace {

using test::RunProgram;
using test::TRunResult;
using test::TSimProcess;
using test::TTempFile;

// The simulator's "boot status" line as key=value pairs.
std::map<std::string, std::string> Status(TSimProcess& Sim) {
    // Words without '=' are skipped, and a key given twice keeps its last value.
    std::map<std::string, std::string> Out;
    std::istringstream In(Sim.Control("boot status"));
    for (std::string Word; In >> Word;)
        if (auto Eq = Word.find('='); Eq != std::string::npos) Out[Word.substr(0, Eq)] = Word.substr(Eq + 1);
    return Out;
}

// Empty lines are skipped, so a trailing newline does not hide the last line.
std::string LastLine(const std::string& Text) {
    std::string Line, Last;
    std::istringstream In(Text);
    while (std::getline(In, Line))
        if (!Line.empty()) Last = Line;
    return Last;
}

// An update file the simulated bootloader takes, made by the simulator's own tool.
class TUpdateFileOnDisk {
public:
    // Runs the simulator's make-update with the given options and writes into the temporary file.
    // A failing run throws, so a test never runs against a file that was not made.
    explicit TUpdateFileOnDisk(std::vector<std::string> Options = {}) {
        Options.insert(Options.begin(), {KESTRO_SIM_PATH, "make-update", FFile.Path()});
        const TRunResult R = RunProgram(Options);
        if (R.ExitCode != 0) throw std::runtime_error("make-update: " + R.Err);
    }
    std::string Path() const { return FFile.Path(); }

private:
    TTempFile FFile;
};

TEST(CliUpdateCheckTest, TellsTheIdentityOfASoundFile) {
    const TUpdateFileOnDisk File({"--version", "4.1C", "--release", "3", "--records", "12"});
    const TRunResult R = RunProgram({KESTRO_CLI_PATH, "update", "--check", File.Path()});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    // The device line, the version and release from --version and --release, and the record count
    // must all be read back from the file.
    EXPECT_NE(R.Out.find("Device: Kestro (99)\n"), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find("Firmware: 4.1C r3\n"), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find("Records: 12\n"), std::string::npos) << R.Out;
    EXPECT_EQ(R.Err, "");
}

struct TBadFileCase {
    const char* Name;
    // Spoil changes the bytes of a good file; Reason is the text stderr must contain.
    std::function<void(std::vector<std::uint8_t>&)> Spoil;
    const char* Reason;
};

// Each spoiler breaks one property: the last byte, a byte of the info section header, its
// checksum, an empty body, a body seven bytes longer than whole records, or no file at all.
const TBadFileCase BadFiles[] = {
    {"SizeByte", [](auto& B) { B.back() ^= 1; }, "wrong file format or file corrupted"},
    {"Header", [](auto& B) { B[B.size() - 31] = 'x'; }, "incorrect info section header"},
    {"Checksum", [](auto& B) { B[B.size() - 2] ^= 1; }, "incorrect info section CRC"},
    {"EmptyBody", [](auto& B) { B = test::UpdateFileBytes({.Records = 0}); }, "holds no firmware"},
    {"TornRecord", [](auto& B) { B = test::UpdateFileBytes({.ExtraBodyBytes = 7}); }, "not a whole number of records"},
    {"Unreadable", [](auto& B) { B.clear(); }, "cannot read the file"},
};

class CliUpdateBadFileTest : public ::testing::TestWithParam<TBadFileCase> {};

TEST_P(CliUpdateBadFileTest, ExitsTwoWithOneLineNamingTheReason) {
    TTempFile File;
    std::vector<std::uint8_t> Bytes = test::UpdateFileBytes({});
    GetParam().Spoil(Bytes);
    std::string Path = File.Path();
    // With no bytes, the path gets a suffix under which nothing is written, so the file cannot be
    // opened.
    if (Bytes.empty())
        Path += ".missing";
    else
        test::WriteBytes(Path, Bytes);
    // Checked alone, and before any device is looked for.
    for (const auto& Args : {std::vector<std::string>{KESTRO_CLI_PATH, "update", "--check", Path},
                             std::vector<std::string>{KESTRO_CLI_PATH, "--port", "/dev/null/none", "update", Path,
                                                      "--yes"}}) {
        // Both runs must stop on the file: --check without a port, and a full update with a port
        // that does not exist. Each gives exit code 2, nothing on stdout and one stderr line with
        // the reason.
        const TRunResult R = RunProgram(Args);
        EXPECT_EQ(R.ExitCode, 2);
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << R.Err;
        EXPECT_NE(R.Err.find(GetParam().Reason), std::string::npos) << R.Err;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CliUpdateBadFileTest, ::testing::ValuesIn(BadFiles), test::CaseName);

TEST(CliUpdateArgumentsTest, BadArgumentsExitTwo) {
    // Each line is a usage error: no file, --check without a file, --check with --yes, update
    // without a file, two files, and an unknown option.
    for (const auto& Args : std::vector<std::vector<std::string>>{
             {"update"},
             {"update", "--check"},
             {"update", "--check", "a", "--yes"},
             {"--port", "/dev/null", "update"},
             {"--port", "/dev/null", "update", "a", "b"},
             {"--port", "/dev/null", "update", "a", "--fast"},
         }) {
        std::vector<std::string> Argv{KESTRO_CLI_PATH};
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        EXPECT_EQ(RunProgram(Argv).ExitCode, 2) << Args.back();
    }
}

class CliUpdateTest : public ::testing::Test {
protected:
    // Each run gets two minutes, enough for a whole update.
    TRunResult Cli(std::vector<std::string> Args) {
        Args.insert(Args.begin(), {KESTRO_CLI_PATH, "--port", Sim.Path()});
        return RunProgram(Args, 120000);
    }
    // Adds --yes unless More is given; an empty More runs without it.
    TRunResult Update(const TUpdateFileOnDisk& File, std::vector<std::string> More = {"--yes"}) {
        std::vector<std::string> Args{"update", File.Path()};
        Args.insert(Args.end(), More.begin(), More.end());
        return Cli(Args);
    }
    // On failure, the ASSERT in this void helper ends only the helper, and the test continues.
    void Control(const std::string& Line) { ASSERT_EQ(Sim.Control(Line), "ok") << Line; }

    // Each test gets a fresh simulated controller running release G and a fresh 20-record update
    // file.
    TSimProcess Sim{{"--persona", "gasecu", "--release", "G"}};
    TUpdateFileOnDisk NewFirmware{{"--version", "4.2I", "--release", "7", "--records", "20"}};
};

TEST_F(CliUpdateTest, AGoodUpdateEndsWithTheNewFirmwareOfTheRestartedDevice) {
    const TRunResult R = Update(NewFirmware);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Out, "4.2I r7\n");
    // Progress goes to stderr; stdout holds only the new firmware version that the restarted
    // controller reports.
    EXPECT_NE(R.Err.find("20/20 records (100%)"), std::string::npos) << R.Err;
    auto S = Status(Sim);
    EXPECT_EQ(S["mode"], "app");
    // Mode app with a complete image means the controller restarted into a whole application.
    EXPECT_EQ(S["image"], "complete");
    // The program waited out the erase: nothing reached the controller meanwhile.
    EXPECT_EQ(S["early"], "0");
}

TEST_F(CliUpdateTest, WithoutYesNothingIsChanged) {
    const TRunResult R = Update(NewFirmware, {});
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_NE(R.Err.find("--yes updates"), std::string::npos) << R.Err;
    auto S = Status(Sim);
    EXPECT_EQ(S["mode"], "app");
    // Without --yes, no erase happened.
    EXPECT_EQ(S["erases"], "0");
}

TEST_F(CliUpdateTest, AFileForAnotherDeviceOrBootloaderEntersNothing) {
    // One file is for another device family and one is built for another bootloader. Each must
    // exit with code 2 and one stderr line, with no erase.
    for (const auto& Options : std::vector<std::vector<std::string>>{{"--family", "98", "--version", "2.1C"},
                                                                     {"--boot", "6"}}) {
        const TUpdateFileOnDisk Other(Options);
        const TRunResult R = Update(Other);
        EXPECT_EQ(R.ExitCode, 2) << Options[0];
        EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << R.Err;
        auto S = Status(Sim);
        EXPECT_EQ(S["mode"], "app");
        EXPECT_EQ(S["erases"], "0");
    }
}

TEST_F(CliUpdateTest, ARefusedEraseFailsAndLeavesTheFlashAsItWas) {
    // The bootloader refuses the erase, so the controller stays in its bootloader with its image
    // still complete.
    Control("boot refuse-erase on");
    const TRunResult R = Update(NewFirmware);
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_NE(R.Err.find("FlashMassErase error."), std::string::npos) << R.Err;
    auto S = Status(Sim);
    EXPECT_EQ(S["mode"], "boot");
    EXPECT_EQ(S["image"], "complete");
}

struct TRejectCase {
    const char* Name;
    int Times;
    int ExitCode;
    const char* Err;
};

// Record 3, rejected four times, is then taken and the update succeeds; rejected five times, it
// ends the update with code 1.
const TRejectCase Rejects[] = {
    {"FourTimesThenTaken", 4, 0, ""},
    {"FiveTimesEnds", 5, 1, "Error while sending new program to ECU (A4:7, A5:42) [a:5/p:5/s:5]"},
};

class CliUpdateRejectTest : public CliUpdateTest, public ::testing::WithParamInterface<TRejectCase> {};

TEST_P(CliUpdateRejectTest, ARejectedRecordIsSentAgainAtMostFiveTimes) {
    Control("boot reject-record 3 " + std::to_string(GetParam().Times));
    const TRunResult R = Update(NewFirmware);
    EXPECT_EQ(R.ExitCode, GetParam().ExitCode) << R.Err;
    EXPECT_NE(R.Err.find(GetParam().Err), std::string::npos) << R.Err;
}

INSTANTIATE_TEST_SUITE_P(Records, CliUpdateRejectTest, ::testing::ValuesIn(Rejects), test::CaseName);

TEST_F(CliUpdateTest, ACorruptedReplyIsRecoveredByTheRepeat) {
    // The bootloader corrupts reply 5, and the repeated request makes up for it.
    Control("boot corrupt-reply 5");
    const TRunResult R = Update(NewFirmware);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Out, "4.2I r7\n");
}

TEST_F(CliUpdateTest, APowerCutMidStreamIsRecoveredAtTheNextUpdate) {
    // Power fails during record 8, so the update fails. Once power returns, the controller sits in
    // its bootloader with an incomplete image.
    Control("boot power-cut 8");
    TRunResult R = Update(NewFirmware);
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_NE(R.Err.find("Error while sending new program to ECU"), std::string::npos) << R.Err;
    Control("boot power-on");
    auto S = Status(Sim);
    EXPECT_EQ(S["mode"], "boot");
    EXPECT_EQ(S["image"], "incomplete");
    // Found in its bootloader, updated by the same command, and running again.
    R = Update(NewFirmware);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Out, "4.2I r7\n");
    EXPECT_EQ(Status(Sim)["mode"], "app");
}

TEST_F(CliUpdateTest, SettingsComeBackOnlyWhenAsked) {
    // Sets a value other than the 4 the test expects after an update without --restore-settings.
    ASSERT_EQ(Cli({"set", "ConfigCylindersCount=6"}).ExitCode, 0);
    // --restore-settings puts the saved 6 back after the update.
    TRunResult R = Update(NewFirmware, {"--yes", "--restore-settings"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(Cli({"get", "ConfigCylindersCount"}).Out, "ConfigCylindersCount=6\n");

    R = Update(NewFirmware);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    // Without --restore-settings, the setting reads 4 after the update.
    EXPECT_EQ(Cli({"get", "ConfigCylindersCount"}).Out, "ConfigCylindersCount=4\n");
}

TEST_F(CliUpdateTest, CtrlCCancelsTheStreamAndLeavesTheControllerInItsBootloader) {
    TTempFile Out, Err;
    // The child's stdout and stderr go to files that are read after it ends, and its stdin comes
    // from /dev/null. O_CLOEXEC keeps these descriptors out of other programs the test starts, and
    // the parent closes its copies after Spawn.
    const int OutFd = ::open(Out.Path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const int ErrFd = ::open(Err.Path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const int Null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Slow enough to be caught mid-stream.
    Control("pace on");
    // 200 records, paced, leave time to interrupt after the fifth.
    const TUpdateFileOnDisk Long({"--records", "200"});
    const pid_t Pid =
        test::Spawn({KESTRO_CLI_PATH, "--port", Sim.Path(), "update", Long.Path(), "--yes"}, Null, OutFd, ErrFd);
    ::close(OutFd);
    ::close(ErrFd);
    ::close(Null);
    // Waits up to 60 seconds until the simulator has taken five records, then sends SIGINT.
    ASSERT_TRUE(test::WaitFor([&] { return std::atoi(Status(Sim)["records"].c_str()) >= 5; }, std::chrono::seconds(60)));
    ::kill(Pid, SIGINT);
    int Wait = 0;
    ASSERT_EQ(::waitpid(Pid, &Wait, 0), Pid);
    // A cancel gives exit code 1 and "Update cancelled" on stderr, nothing on stdout, and leaves
    // the controller in its bootloader.
    EXPECT_EQ(WEXITSTATUS(Wait), 1);
    EXPECT_NE(Err.Text().find("Update cancelled"), std::string::npos) << Err.Text();
    EXPECT_EQ(Out.Text(), "");
    EXPECT_EQ(Status(Sim)["mode"], "boot");
}

// The Gas ECU's update files differ by the bootloader they are built for (*.us4 for 5,
// *.ukestro for 9, *.up4 for the others): each goes to a controller with that bootloader.
class CliUpdateFileKindTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CliUpdateFileKindTest, AFileForTheControllersBootloaderUpdatesIt) {
    const std::string Boot = GetParam();
    // The simulator reports bootloader version Boot.6, so "5" gives 5.6.
    TSimProcess Sim{{"--persona", "gasecu", "--boot-version", Boot + ".6"}};
    const TUpdateFileOnDisk File({"--boot", Boot, "--version", "4.2I", "--release", "7", "--records", "20"});
    const TRunResult R = RunProgram({KESTRO_CLI_PATH, "--port", Sim.Path(), "update", File.Path(), "--yes"}, 120000);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Out, "4.2I r7\n");
    EXPECT_EQ(Status(Sim)["mode"], "app");
    // A file for another bootloader is refused before anything is sent.
    const TUpdateFileOnDisk Other({"--boot", "8"});
    // A file built for bootloader 8 is refused with code 2.
    EXPECT_EQ(RunProgram({KESTRO_CLI_PATH, "--port", Sim.Path(), "update", Other.Path(), "--yes"}, 120000).ExitCode, 2);
}

INSTANTIATE_TEST_SUITE_P(Bootloaders, CliUpdateFileKindTest, ::testing::Values("5", "9"), test::CaseName);

TEST(CliUpdateRecoveryTest, AControllerStartedInItsBootloaderIsUpdatedToARunningApplication) {
    TSimProcess Sim{{"--persona", "boot"}};
    const TUpdateFileOnDisk File({"--version", "4.2I", "--release", "7", "--records", "20"});
    const TRunResult R = RunProgram({KESTRO_CLI_PATH, "--port", Sim.Path(), "update", File.Path(), "--yes"}, 120000);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    // Only the last non-empty stdout line is checked: it holds the version of the application the
    // controller runs afterwards.
    EXPECT_EQ(LastLine(R.Out), "4.2I r7");
    EXPECT_EQ(Status(Sim)["mode"], "app");
}

}  // namespace
}  // namespace kestro
