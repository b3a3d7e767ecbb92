// The command-line tool's Gas ECU commands against the simulated controller.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/sim_process.h"

namespace kestro {
namespace {

using test::RunProgram;
using test::TSimProcess;

// Splits at newlines. A final newline adds no empty last entry, but blank lines in between stay as
// empty strings.
std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Out;
    std::istringstream In(Text);
    for (std::string L; std::getline(In, L);) Out.push_back(L);
    return Out;
}

class CliGasEcuTest : public ::testing::Test {
protected:
    // Every call talks to this test's own simulator through its port path. The limit is in
    // milliseconds, as the five-second case below shows.
    test::TRunResult Cli(std::vector<std::string> Args) {
        Args.insert(Args.begin(), {KESTRO_CLI_PATH, "--port", Sim.Path()});
        return RunProgram(Args, 60000);
    }
    // Built anew for each test, so no setting written in one test reaches another.
    TSimProcess Sim{{"--persona", "gasecu", "--release", "I"}};
};

TEST_F(CliGasEcuTest, InfoPrintsTheIdentity) {
    auto R = Cli({"info"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    auto L = Lines(R.Out);
    for (const char* Want : {"KestroAppReleaseVersion=I", "KestroAppProductFamilyName=Kestro", "KestroAppDateCompilation=2021-03-04"})
        EXPECT_NE(std::find(L.begin(), L.end(), Want), L.end()) << Want << "\n" << R.Out;
    // rfind at position 0 is a prefix test: every line of the identity must start with Kestro.
    for (const auto& Line : L) EXPECT_EQ(Line.rfind("Kestro", 0), 0u) << Line;
}

TEST_F(CliGasEcuTest, GetPrintsInTheOrderGiven) {
    auto R = Cli({"get", "ConfigCylindersCount", "RealRPM", "ConfigFuelType"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    auto L = Lines(R.Out);
    ASSERT_EQ(L.size(), 3u);
    EXPECT_EQ(L[0], "ConfigCylindersCount=4");
    EXPECT_EQ(L[1].rfind("RealRPM=", 0), 0u);
    // substr(8) skips the eight characters of "RealRPM=".
    EXPECT_GT(std::stoi(L[1].substr(8)), 500) << "an idling engine";
    EXPECT_EQ(L[2], "ConfigFuelType=LPG");
}

TEST_F(CliGasEcuTest, WatchPrintsCsvRowsPerPoll) {
    auto R = Cli({"watch", "RealRPM", "RealAvgTb", "--count", "3"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    auto L = Lines(R.Out);
    // One header line plus the three rows that --count asks for.
    ASSERT_EQ(L.size(), 4u) << R.Out;
    EXPECT_EQ(L[0], "time,RealRPM,RealAvgTb");
    // Two commas per row: the time column and the two named values.
    for (std::size_t I = 1; I < L.size(); ++I) EXPECT_EQ(std::count(L[I].begin(), L[I].end(), ','), 2) << L[I];
}

TEST_F(CliGasEcuTest, SetWritesReadsBackAndPrints) {
    auto R = Cli({"set", "ConfigSwitchingRpm=1200", "ConfigSwitchingTemp=30.5", "ModelPoint_2_Tg=5.5"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    // The temperature prints with two decimals even though it was given with one; the model point
    // keeps its single decimal.
    EXPECT_EQ(Lines(R.Out), (std::vector<std::string>{"ConfigSwitchingRpm=1200", "ConfigSwitchingTemp=30.50", "ModelPoint_2_Tg=5.5"}));
    // The controller holds them: a new session reads them.
    auto G = Cli({"get", "ConfigSwitchingRpm", "ConfigSwitchingTemp"});
    EXPECT_EQ(Lines(G.Out), (std::vector<std::string>{"ConfigSwitchingRpm=1200", "ConfigSwitchingTemp=30.50"}));
}

TEST_F(CliGasEcuTest, RefusedValueWritesNothing) {
    // The snapshot taken before shows that the valid first pair was not written either when a
    // later pair is refused.
    const std::string Before = Sim.Control("gasecu dump config");
    auto R = Cli({"set", "ConfigSwitchingRpm=1300", "ConfigCylindersCount=300"});
    // A value out of range counts as a usage error (2), not a device failure (1).
    EXPECT_EQ(R.ExitCode, 2);
    EXPECT_EQ(R.Err, "kestro-cli: Value (300) out of Byte range\n");
    EXPECT_TRUE(R.Out.empty());
    EXPECT_EQ(Sim.Control("gasecu dump config"), Before);
}

// A controller whose identity cannot be read gives no release to lay a block out by: nothing
// may be written to it (a block of zeros would wipe its configuration).
TEST_F(CliGasEcuTest, NoWriteWithoutAReadableIdentity) {
    const std::string Before = Sim.Control("gasecu dump config");
    // The simulator answers "ok" when it accepts the control command; every control step here is
    // asserted that way.
    ASSERT_EQ(Sim.Control("gasecu truncate 2 64"), "ok");  // 60 data bytes of 64
    auto R = Cli({"set", "ConfigCylindersCount=6"});
    EXPECT_NE(R.ExitCode, 0) << R.Out;
    EXPECT_TRUE(R.Out.empty()) << R.Out;
    EXPECT_EQ(Sim.Control("gasecu dump config"), Before);
}

TEST_F(CliGasEcuTest, SetFailsWhenTheReadBackDecodesNothing) {
    ASSERT_EQ(Sim.Control("gasecu truncate 7 50"), "ok");  // the configuration reads come short
    auto R = Cli({"set", "ConfigSwitchingRpm=1200"});
    EXPECT_EQ(R.ExitCode, 1) << R.Out;
    EXPECT_EQ(R.Err, "kestro-cli: the settings could not be read back from the Gas ECU\n");
    EXPECT_TRUE(R.Out.empty()) << R.Out;
}

TEST_F(CliGasEcuTest, NamesAreCheckedBeforeAnything) {
    struct TCase {
        std::vector<std::string> Args;
        const char* Err;
    } Cases[] = {
        {{"get", "NoSuchThing"}, "kestro-cli: unknown variable NoSuchThing\n"},
        {{"watch", "RealRPM", "--count", "0"}, "kestro-cli: bad count 0\n"},
        {{"set", "RealRPM=5"}, "kestro-cli: RealRPM is not a setting that can be written\n"},
        {{"set", "ConfigSwitchingRpm"}, "kestro-cli: expected NAME=VALUE, got ConfigSwitchingRpm\n"},
        {{"set", "ConfigSwitchingRpm=fast"}, nullptr},
    };
    // Each case must exit 2. A null Err checks only the exit code, because the parse message for
    // "fast" is not fixed here.
    for (const auto& C : Cases) {
        auto R = Cli(C.Args);
        EXPECT_EQ(R.ExitCode, 2) << C.Args[0];
        if (C.Err) {
            EXPECT_EQ(R.Err, C.Err);
        }
    }
}

TEST(CliGasEcuSilentTest, NoDeviceIsExitTwoAfterTenSeconds) {
    TSimProcess Sim({"--persona", "gasecu"});
    // From the start the simulator gives no answer, so the tool waits out its ten seconds; the
    // 60-second limit leaves room for that wait.
    ASSERT_EQ(Sim.Control("gasecu silence-after 0"), "ok");
    auto R = RunProgram({KESTRO_CLI_PATH, "--port", Sim.Path(), "info"}, 60000);
    EXPECT_EQ(R.ExitCode, 2);
    // Exactly one line on stderr, naming the wait.
    EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << R.Err;
    EXPECT_NE(R.Err.find("within 10 s"), std::string::npos) << R.Err;
    EXPECT_TRUE(R.Out.empty());
}

// A port that cannot be opened is said at once, not blamed on a device after ten seconds. The
// five-second limit only catches that wait.
TEST(CliPortProblemTest, NoSuchPortIsSaidAtOnce) {
    const std::string Dir = ::testing::TempDir();
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"info"}, {"get", "RealRPM"}, {"set", "ConfigSwitchingRpm=1200"},
          {"save", Dir + "/never.ddf"}, {"record", Dir + "/never.rec", "--seconds", "1"}}) {
        // The port path is assumed not to exist. Each of the five commands must fail in the same
        // way before it tries any device.
        std::vector<std::string> Argv{KESTRO_CLI_PATH, "--port", "/dev/ttyUSB77"};
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        const auto R = RunProgram(Argv, 5000);
        EXPECT_EQ(R.ExitCode, 2) << Args[0] << ": " << R.Err;
        EXPECT_EQ(R.Err, "kestro-cli: no such port: /dev/ttyUSB77\n") << Args[0];
    }
}

TEST(CliPortProblemTest, PermissionDeniedNamesTheGroup) {
    // Both root and an executable setpriv are needed to drop to an unprivileged user.
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root to run the tool as a user without the port";
    TSimProcess Sim{{"--persona", "gasecu"}};
    // Mode 0600 leaves the port open only to its owner, root here.
    ASSERT_EQ(::chmod(Sim.Path().c_str(), 0600), 0);
    // Runs the tool as uid and gid 65534 with no supplementary groups, so opening the port is
    // refused.
    const auto R = RunProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", KESTRO_CLI_PATH,
                               "--port", Sim.Path(), "info"},
                              5000);
    EXPECT_EQ(R.ExitCode, 2) << R.Err;
    EXPECT_EQ(R.Err, "kestro-cli: permission denied on " + Sim.Path() +
                         ": add your user to the 'dialout' group and log in again\n");
}

}  // namespace
}  // namespace kestro
