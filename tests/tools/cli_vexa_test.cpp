// The command line's Vexa commands (--device vexa) against the simulated Gas ECU that carries the
// function: what they print, what they send and their exit codes.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "support/case_name.h"
#include "support/sim_process.h"

namespace kestro {
namespace {

using test::RunProgram;
using test::TSimProcess;

// Splits on '\n' with getline, so a trailing newline adds no empty last entry: "a=1\nb=2\n" gives
// two lines, and empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Out;
    std::istringstream In(Text);
    for (std::string L; std::getline(In, L);) Out.push_back(L);
    return Out;
}

// Each test calls Start once, before Cli or Status, because both of them dereference Sim. File is
// a temporary path that lives as long as one test.
class CliVexaTest : public ::testing::Test {
protected:
    void Start(std::vector<std::string> Args) {
        // Every simulator here runs the gasecu persona, and the test's own options, such as
        // --release, follow it.
        Args.insert(Args.begin(), {"--persona", "gasecu"});
        Sim = std::make_unique<TSimProcess>(Args);
    }
    test::TRunResult Cli(std::vector<std::string> Args, const std::string& Device = "vexa") {
        // The port comes from the running simulator. The device defaults to "vexa", and tests pass
        // "gasecu" or "obd" to compare against other devices. The result is returned unchecked,
        // and each caller asserts the exit code it expects.
        std::vector<std::string> Full = {KESTRO_CLI_PATH, "--port", Sim->Path(), "--device", Device};
        Full.insert(Full.end(), Args.begin(), Args.end());
        return RunProgram(Full, 60000);
    }
    // A word of the simulator's view of its Vexa function.
    std::string Status(const std::string& Key) {
        // The simulator is asked afresh on each call, so a value read after a command reflects
        // that command.
        const std::string S = Sim->Control("vexa status");
        // The leading space and the trailing '=' match whole keys only, so "rects" cannot match
        // inside a longer key that ends in "rects".
        const auto At = S.find(" " + Key + "=");
        // An absent key gives "?", which fails any equality check instead of reading from an
        // invalid position.
        if (At == std::string::npos) return "?";
        // Skips the space, the key and '=': in " configs=1 rects=0" with Key "configs", From lands
        // on the "1".
        const auto From = At + Key.size() + 2;
        // For the last word, find gives npos, and substr clamps the length to the end of the
        // string.
        return S.substr(From, S.find(' ', From) - From);
    }
    // Nothing was written and no action sent.
    void NothingSent() {
        EXPECT_EQ(Status("configs"), "0");
        EXPECT_EQ(Status("rects"), "0");
        // "-" is the simulator's word for no action having been received.
        EXPECT_EQ(Status("actions"), "-");
    }
    // remove returns false without throwing when the file was never created, so tests that never
    // save are unaffected.
    ~CliVexaTest() override { std::filesystem::remove(File); }

    std::unique_ptr<TSimProcess> Sim;
    // The process id in the name keeps test processes that run at the same time from sharing one
    // file.
    std::string File =
        (std::filesystem::temp_directory_path() / ("kestro-cli-vexa-" + std::to_string(::getpid()) + ".ddf")).string();
};

TEST_F(CliVexaTest, InfoIsTheGasEcusIdentityThenItsVexaPart) {
    Start({"--release", "I"});
    // The plain Gas ECU info is the baseline that the Vexa info must begin with.
    auto Plain = Cli({"info"}, "gasecu");
    auto R = Cli({"info"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    // rfind from position 0 can match only at the start, so this is a prefix check.
    ASSERT_EQ(R.Out.rfind(Plain.Out, 0), 0u) << R.Out;
    // Only the lines after the Gas ECU's own output are compared, in this order.
    EXPECT_EQ(Lines(R.Out.substr(Plain.Out.size())),
              (std::vector<std::string>{"TestAppApplicationType=3", "TestAppSupportedModules=3",
                                        "TestAppVexaMainVersion=1", "TestAppVexaReleaseVersion=4",
                                        "TestAppVexaRevisionVersion=0"}));
    NothingSent();
}

TEST_F(CliVexaTest, AGasEcuWithoutTheFunctionIsToldAndNeverAsked) {
    Start({"--release", "I", "--modules", "1"});
    auto R = Cli({"info"});
    // Exit code 2 is shared with bad arguments and a silent ECU. The function's absence is
    // reported on one stderr line with nothing on stdout.
    EXPECT_EQ(R.ExitCode, 2);
    EXPECT_TRUE(R.Out.empty()) << R.Out;
    EXPECT_EQ(Lines(R.Err).size(), 1u) << R.Err;
    // A count of 0 readings shows the CLI never asked the function for anything once it saw that
    // the function was absent.
    EXPECT_EQ(Status("readings"), "0");
    NothingSent();
}

TEST_F(CliVexaTest, AFunctionThatGivesNoValidAnswerFails) {
    Start({"--release", "I"});
    // An invalid answer gives exit code 1, unlike the 2 given for a missing function or bad
    // arguments.
    ASSERT_EQ(Sim->Control("vexa fail config"), "ok");
    EXPECT_EQ(Cli({"info"}).ExitCode, 1);
    EXPECT_EQ(Cli({"get", "Out12vType"}).ExitCode, 1);
}

TEST_F(CliVexaTest, NoGasEcuAtAll) {
    Start({"--release", "I"});
    // With the ECU silent from its first request, info fails with 2, the same code as a missing
    // function.
    ASSERT_EQ(Sim->Control("gasecu silence-after 0"), "ok");
    EXPECT_EQ(Cli({"info"}).ExitCode, 2);
}

TEST_F(CliVexaTest, GetShowsTheValuesAsThePagesDo) {
    Start({"--release", "E"});
    // Only input 1 gets a live value. Input 3 is expected to print as "-----".
    ASSERT_EQ(Sim->Control("vexa input 1 0.72"), "ok");
    // Output follows the order of the arguments, one "Name=value" per line.
    auto R = Cli({"get", "RealAnalogInput1", "RealAnalogInput3", "AnalogInputType1", "Lam1EmuModelPoints_2_X",
                  "VexaConfigs1", "Out12vParam1", "Lam2EmuRectThreshold_3_11", "Lam1EmuRectRpmRange_6"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(Lines(R.Out), (std::vector<std::string>{"RealAnalogInput1=0.72", "RealAnalogInput3=-----",
                                                      "AnalogInputType1=2", "Lam1EmuModelPoints_2_X=1.0",
                                                      "VexaConfigs1=0", "Out12vParam1=50",
                                                      "Lam2EmuRectThreshold_3_11=0.5", "Lam1EmuRectRpmRange_6=3500"}));
    NothingSent();
}

TEST_F(CliVexaTest, BadArgumentsExitBeforeConnecting) {
    Start({"--release", "I"});
    const std::vector<std::vector<std::string>> Cases = {
        {"get", "NoSuchVariable"},
        {"get", "KestroAppReleaseVersion"},  // the Gas ECU's, not the Vexa's
        {"get"},
        {"set", "RealAnalogInput1=1"},
        {"set", "Out12vType=x"},
        {"set", "Out12vType"},
        {"set", "VexaConfigs1=256"},
        {"set", "AnalogInputType1=1.5"},
        {"set", "Lam1EmuModelPoints_0_X=5.1"},
        {"set", "Lam1EmuRectMax=-0.1"},
        {"set", "Lam1EmuRectMapRange_0=2.56"},
        {"set", "Lam1EmuRectRpmRange_0=25600"},
        {"set", "Out12vType=2", "Lam2EmuRectThreshold_0_0=6"},
        {"info", "extra"},
        {"watch", "RealAnalogInput1"},
        {"load", "/no/such/file.ddf"},
    };
    for (const auto& Args : Cases) {
        auto R = Cli(Args);
        // The message shows the first two words of the failing case and its stderr.
        EXPECT_EQ(R.ExitCode, 2) << Args[0] << " " << (Args.size() > 1 ? Args[1] : "") << ": " << R.Err;
    }
    // The obd device is refused for info as well, still before any reading.
    EXPECT_EQ(Cli({"info"}, "obd").ExitCode, 2);
    EXPECT_EQ(Status("readings"), "0");
    NothingSent();
}

// Each kind of setting, written as the pages' Write does and read back.
TEST_F(CliVexaTest, SetWritesEachKindAndReadsItBack) {
    Start({"--release", "I"});
    // Each assignment is printed as read back after writing. The last one was given as 0.62 and is
    // expected back as 0.6, so the output is the device's value, not the text typed.
    auto R = Cli({"set", "VexaConfigs1=33", "Out12vType=5", "Out12vParam1=65", "AnalogInputType2=3",
                  "Lam2EmulationType=1", "Lam2EmuModelPoints_2_Y=4.2", "Lam1EmuRectMax=0.9",
                  "Lam1EmuRectMapRange_3=1.5", "Lam1EmuRectRpmRange_11=7000", "Lam1EmuRectThreshold_3_11=0.62"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(Lines(R.Out), (std::vector<std::string>{"VexaConfigs1=33", "Out12vType=5", "Out12vParam1=65",
                                                      "AnalogInputType2=3", "Lam2EmulationType=1",
                                                      "Lam2EmuModelPoints_2_Y=4.2", "Lam1EmuRectMax=0.9",
                                                      "Lam1EmuRectMapRange_3=1.5", "Lam1EmuRectRpmRange_11=7000",
                                                      "Lam1EmuRectThreshold_3_11=0.6"}));
    // The input's new mode moved lambda 2's curve to its range before the last point was set.
    EXPECT_EQ(Sim->Control("vexa config"),
              "config 21 00 02 03 01 01 05 01 00 01 00 00 00 00 01 F4 01 F4 03 E8 03 E8 "
              "00 00 00 00 09 C4 09 C4 13 88 10 68 41 00 00 00");
    // The first 24 characters are "rect 1 " followed by the table's first six hex bytes. The last
    // two characters are its final byte.
    const std::string Rect = Sim->Control("vexa rect 1");
    EXPECT_EQ(Rect.substr(0, 24), "rect 1 05 2D 1E 32 50 96") << Rect;
    EXPECT_EQ(Rect.substr(Rect.size() - 2), "1F") << Rect;
    // The neutral state's one action, the block and the one table that changed.
    EXPECT_EQ(Status("actions"), "8");
    EXPECT_EQ(Status("configs"), "1");
    EXPECT_EQ(Status("rects"), "1");
}

TEST_F(CliVexaTest, DisablingAnInputSwitchesItsEmulationOff) {
    Start({"--release", "I"});
    auto R = Cli({"set", "Lam1EmulationType=2", "AnalogInputType1=1"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    // Lam1EmulationType was given as 2 but reads back 0, because input 1 was disabled in the same
    // command.
    EXPECT_EQ(Lines(R.Out), (std::vector<std::string>{"Lam1EmulationType=0", "AnalogInputType1=1"}));
}

// One refused assignment: Name labels the instance, and Release is the simulator release that
// refuses Assignment.
struct TRefusalCase {
    const char* Name;
    const char* Release;
    const char* Assignment;
};

// gtest prints the case by its Name in failure messages instead of dumping raw bytes.
void PrintTo(const TRefusalCase& C, std::ostream* Os) { *Os << C.Name; }

class CliVexaRefusals : public CliVexaTest, public ::testing::WithParamInterface<TRefusalCase> {};

// What the pages refuse is refused before anything is sent.
TEST_P(CliVexaRefusals, SendNothing) {
    const TRefusalCase& C = GetParam();
    Start({"--release", C.Release});
    // A valid assignment goes first, so NothingSent also proves that the whole command was checked
    // before anything was written.
    auto R = Cli({"set", "VexaConfigs2=1", C.Assignment});
    // Exit code 1 is expected, not the 2 given for malformed arguments.
    EXPECT_EQ(R.ExitCode, 1) << R.Err;
    EXPECT_TRUE(R.Out.empty()) << R.Out;
    NothingSent();
}

// Each case pairs a release with a value that release does not accept.
const TRefusalCase RefusalCases[] = {{"Rule5BeforeH", "G", "Out12vType=5"},
                                     {"Rule6BeforeI", "H", "Out12vType=6"},
                                     {"TableBeforeF", "E", "Lam1EmuRectThreshold_0_0=0.6"}};

// test::CaseName supplies the instance names.
INSTANTIATE_TEST_SUITE_P(Cases, CliVexaRefusals, ::testing::ValuesIn(RefusalCases), test::CaseName);

TEST_F(CliVexaTest, SaveThenLoadPutsTheSameBytesBack) {
    Start({"--release", "I"});
    // Settings in both the config block and lambda 2's table, so a save must carry both.
    ASSERT_EQ(Cli({"set", "VexaConfigs1=33", "AnalogInputType1=5", "Lam1EmuModelPoints_1_Y=0.93", "Lam1EmulationType=1",
                   "Lam2EmuRectThreshold_1_4=0.64"})
                  .ExitCode,
              0);
    // The bytes as they stand after the set, kept to compare after the load.
    const std::string Config = Sim->Control("vexa config"), Rect = Sim->Control("vexa rect 2");
    auto S = Cli({"save", File});
    ASSERT_EQ(S.ExitCode, 0) << S.Err;
    // Different values are written between the save and the load.
    ASSERT_EQ(Cli({"set", "VexaConfigs1=0", "AnalogInputType1=2", "Lam2EmuRectThreshold_1_4=0.5"}).ExitCode, 0);
    // Proves the values really changed, so the equal bytes after the load come from the file.
    ASSERT_NE(Sim->Control("vexa config"), Config);
    auto L = Cli({"load", File});
    ASSERT_EQ(L.ExitCode, 0) << L.Err;
    EXPECT_EQ(Sim->Control("vexa config"), Config);
    EXPECT_EQ(Sim->Control("vexa rect 2"), Rect);
}

}  // namespace
}  // namespace kestro
