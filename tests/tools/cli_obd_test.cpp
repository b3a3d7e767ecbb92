// The command line's OBD commands against the simulated carriers: the Gas ECU with the function
// built in, an OBD Adapter behind a Gas ECU, and an adapter alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/case_name.h"
#include "support/sim_process.h"

namespace kestro {
namespace {

using test::CaseName;
using test::RunProgram;
using test::TSimProcess;

// Splits at newlines, keeping blank lines as "" and adding nothing for a final newline.
std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Out;
    std::istringstream In(Text);
    for (std::string L; std::getline(In, L);) Out.push_back(L);
    return Out;
}

// An exact match of a whole line, not a prefix.
bool Has(const std::vector<std::string>& L, const std::string& Want) {
    return std::find(L.begin(), L.end(), Want) != L.end();
}

struct TCarrierCase {
    const char* Name;
    std::vector<std::string> Sim;
    bool AdapterOnly;
    // Only the carriers with an OBD Adapter print its identity lines.
    bool AdapterLines;  // the adapter's identity comes first
};

// The adapter behind a Gas ECU shows adapter lines without --adapter-only; the adapter alone needs
// both.
const TCarrierCase Carriers[] = {
    {"GasEcuWithTheFunction", {"--persona", "gasecu", "--release", "I"}, false, false},
    {"AdapterBehindTheGasEcu", {"--persona", "gasecu", "--release", "I", "--with-adapter"}, false, true},
    {"AdapterAlone", {"--persona", "adapter"}, true, true},
};

class CliObdTest : public ::testing::TestWithParam<TCarrierCase> {
protected:
    // Builds the path, an optional --adapter-only, --port, the port and "obd", then the given
    // arguments.
    test::TRunResult Cli(std::vector<std::string> Args) {
        std::vector<std::string> Full = {KESTRO_CLI_PATH};
        if (GetParam().AdapterOnly) Full.push_back("--adapter-only");
        Full.insert(Full.end(), {"--port", Sim.Path(), "obd"});
        Full.insert(Full.end(), Args.begin(), Args.end());
        return RunProgram(Full, 60000);
    }
    // The simulator's view of its OBD function, "key=value" words.
    std::string Status(const std::string& Key) {
        const std::string S = Sim.Control("obd status");
        const auto At = S.find(" " + Key + "=");
        if (At == std::string::npos) return "?";
        // Skips the leading space and the '=' around Key. A value at the end of the reply runs to
        // the end, since substr clamps the npos length.
        const auto From = At + Key.size() + 2;
        return S.substr(From, S.find(' ', From) - From);
    }
    TSimProcess Sim{GetParam().Sim};
};

TEST_P(CliObdTest, InfoTellsTheCarrierAndTheCarsState) {
    auto R = Cli({"info"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    auto L = Lines(R.Out);
    // Adapter lines must appear exactly for the carriers that have an adapter.
    EXPECT_EQ(Has(L, "AdapterAppReleaseVersion=C"), GetParam().AdapterLines) << R.Out;
    EXPECT_EQ(Has(L, "AdapterTesterApplicationType=OBDv2"), GetParam().AdapterLines) << R.Out;
    // The car is not connected: the lines say so, and that is no failure.
    ASSERT_GE(L.size(), 4u);
    // This test never connects the car, so the last four lines hold these fixed values in this
    // order.
    EXPECT_EQ(L[L.size() - 4], "OBDactionMain=Idle");
    EXPECT_EQ(L[L.size() - 3], "OBDactualProtocol=UNKNOWN");
    EXPECT_EQ(L[L.size() - 2], "OBDnumberOfTroubleCodes=-----");
    EXPECT_EQ(L[L.size() - 1], "OBD_flg_isCheckEngine=0");
}

TEST_P(CliObdTest, GetWaitsForTheCarThenShowsWhatTheWindowShows) {
    // The code is set before connecting so that the count below reads 1.
    ASSERT_EQ(Sim.Control("obd codes P0301"), "ok");
    ASSERT_EQ(Sim.Control("obd connect 4"), "ok");
    auto R = Cli({"get", "OBDRPM", "OBDStFtB1", "OBDFuelSystemStatusB1", "OBDMAF", "OBDactionMain"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    auto L = Lines(R.Out);
    ASSERT_EQ(L.size(), 5u) << R.Out;
    ASSERT_EQ(L[0].rfind("OBDRPM=", 0), 0u);
    // substr(7) skips "OBDRPM=".
    EXPECT_GT(std::stoi(L[0].substr(7)), 500) << "an idling engine";
    // One decimal for the fuel trims.
    ASSERT_EQ(L[1].rfind("OBDStFtB1=", 0), 0u);
    // find gives the first point, which must sit one place before the end: exactly one decimal.
    EXPECT_EQ(L[1].find('.'), L[1].size() - 2) << L[1];
    EXPECT_EQ(L[2], "OBDFuelSystemStatusB1=Closed loop");
    // The car has no mass air flow sensor.
    EXPECT_EQ(L[3], "OBDMAF=-----");
    EXPECT_EQ(L[4], "OBDactionMain=Connected (CAN_11_500k)");
    // Reading never writes the carrier's settings.
    EXPECT_EQ(Status("writes"), "0");

    auto I = Cli({"info"});
    ASSERT_EQ(I.ExitCode, 0) << I.Err;
    auto IL = Lines(I.Out);
    // A later info in a new session sees the code, the check-engine flag and the protocol that the
    // connection set.
    EXPECT_TRUE(Has(IL, "OBDnumberOfTroubleCodes=1")) << I.Out;
    EXPECT_TRUE(Has(IL, "OBD_flg_isCheckEngine=1")) << I.Out;
    EXPECT_TRUE(Has(IL, "OBDactualProtocol=CAN_11_500k")) << I.Out;
}

TEST_P(CliObdTest, AValueTheCarrierMayNotPollShowsNoNumber) {
    ASSERT_EQ(Sim.Control("obd connect 4"), "ok");
    // Engine speed (PID 0C) is allowed, but the car no longer reports it.
    ASSERT_EQ(Sim.Control("obd pids 04,05,06,07,0B,0D"), "ok");
    auto R = Cli({"get", "OBDRPM", "OBDStFtB1", "OBDLoad"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    auto L = Lines(R.Out);
    ASSERT_EQ(L.size(), 3u) << R.Out;
    EXPECT_EQ(L[0], "OBDRPM=-----") << "the car no longer reports engine speed";
    EXPECT_NE(L[1], "OBDStFtB1=-----");
    // The car reports the load, but the carrier is not allowed to poll it.
    EXPECT_EQ(L[2], "OBDLoad=-----");
}

TEST_P(CliObdTest, WatchPrintsARowPerPoll) {
    ASSERT_EQ(Sim.Control("obd connect 4"), "ok");
    auto R = Cli({"watch", "OBDRPM", "OBDCoolantTemp", "--count", "3"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    auto L = Lines(R.Out);
    // One header plus the three rows that --count asks for.
    ASSERT_EQ(L.size(), 4u) << R.Out;
    EXPECT_EQ(L[0], "time,OBDRPM,OBDCoolantTemp");
    for (std::size_t I = 1; I < L.size(); ++I) EXPECT_EQ(std::count(L[I].begin(), L[I].end(), ','), 2) << L[I];
    EXPECT_EQ(Status("writes"), "0");
}

TEST_P(CliObdTest, ACarThatIsNotConnectedFailsWithTheStatus) {
    auto R = Cli({"get", "OBDRPM"});
    // With the car not connected, a get fails with exit 1 and only the status message on stderr.
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_TRUE(R.Out.empty()) << R.Out;
    EXPECT_NE(R.Err.find("No connection with OBD"), std::string::npos) << R.Err;
    // A car that never answers: the carrier gives up connecting.
    ASSERT_EQ(Sim.Control("obd car off"), "ok");
    ASSERT_EQ(Sim.Control("obd connect 4"), "ok");
    R = Cli({"watch", "OBDRPM", "--count", "1"});
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_TRUE(R.Out.empty()) << R.Out;
    EXPECT_FALSE(R.Err.empty());
    // Neither command connected or disconnected the car on its own.
    EXPECT_EQ(Status("writes"), "0");
}

TEST_P(CliObdTest, AnUnknownNameStopsBeforeTheLineIsUsed) {
    auto R = Cli({"get", "OBDRPM", "OBDNoSuchThing"});
    EXPECT_EQ(R.ExitCode, 2);
    EXPECT_NE(R.Err.find("OBDNoSuchThing"), std::string::npos) << R.Err;
    // The unknown name is found before any traffic: the simulator's count stays at zero.
    EXPECT_EQ(Sim.Control("count"), "count 0");
}

INSTANTIATE_TEST_SUITE_P(Carriers, CliObdTest, ::testing::ValuesIn(Carriers), CaseName);

// The adapter's own checks, alone on the line.
class CliObdAdapterTest : public ::testing::Test {
protected:
    test::TRunResult Cli(std::vector<std::string> Args) {
        // --adapter-only stands before --port; every command here is an obd command.
        Args.insert(Args.begin(), {KESTRO_CLI_PATH, "--adapter-only", "--port", Sim.Path(), "obd"});
        return RunProgram(Args, 60000);
    }
    TSimProcess Sim{{"--persona", "adapter"}};
};

TEST_F(CliObdAdapterTest, AnAdapterThisProgramCannotServeIsRefused) {
    struct {
        const char* Control;
        const char* Message;
    } Cases[] = {
        {"adapter product 1", "Incorrect version of OBD Adapter (Software: 2 | Firmware: 1)"},
        {"adapter app-type 2", "* Newer version of PC software is required for this Adapter type. (Software: OBD v2 | "
                               "Firmware: ERROR[2])"},
    };
    // Each case changes one identity field, then both fields are set back so that the next case
    // starts from an accepted adapter.
    for (const auto& C : Cases) {
        ASSERT_EQ(Sim.Control(C.Control), "ok");
        auto R = Cli({"info"});
        EXPECT_EQ(R.ExitCode, 1) << C.Control;
        // The message must name both sides' versions; nothing may go to stdout.
        EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
        EXPECT_TRUE(R.Out.empty()) << R.Out;
        ASSERT_EQ(Sim.Control("adapter product 2"), "ok");
        ASSERT_EQ(Sim.Control("adapter app-type 1"), "ok");
    }
}

TEST_F(CliObdAdapterTest, AShortIdentityIsNoAdapter) {
    // The identity reply is cut short, and the tool must not take the line for an adapter.
    ASSERT_EQ(Sim.Control("adapter truncate 2 60"), "ok");
    auto R = Cli({"info"});
    EXPECT_EQ(R.ExitCode, 1) << R.Out;
    EXPECT_TRUE(R.Out.empty()) << R.Out;
}

TEST(CliObdFirstGenerationTest, IsRefusedWithItsMessage) {
    // A first-generation adapter, which this tool refuses with its own message.
    TSimProcess Sim{{"--persona", "adapter", "--adapter-generation", "1"}};
    auto R = RunProgram({KESTRO_CLI_PATH, "--adapter-only", "--port", Sim.Path(), "obd", "info"}, 60000);
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_NE(R.Err.find("Unsupported version of OBD Adapter."), std::string::npos) << R.Err;
}

TEST(CliObdOptionTest, AdapterOnlyIsForTheObdCommands) {
    // --adapter-only before a command that is not obd is a usage error, and so is an unknown obd
    // subcommand; both exit 2.
    auto R = RunProgram({KESTRO_CLI_PATH, "--adapter-only", "--port", "/dev/null", "info"}, 10000);
    EXPECT_EQ(R.ExitCode, 2);
    R = RunProgram({KESTRO_CLI_PATH, "--port", "/dev/null", "obd", "erase"}, 10000);
    EXPECT_EQ(R.ExitCode, 2);
}

}  // namespace
}  // namespace kestro
