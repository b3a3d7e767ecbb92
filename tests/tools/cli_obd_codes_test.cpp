// The command line's trouble codes, freeze frame and clear against the simulated car, behind each
// of the carriers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <cstdlib>

#include "support/case_name.h"
#include "support/files.h"
#include "support/sim_process.h"

namespace kestro {
namespace {

using test::CaseName;
using test::RunProgram;
using test::TSimProcess;

// Splits at newlines. A final newline adds no empty entry, while the blank line between the
// sections stays as "".
std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Out;
    std::istringstream In(Text);
    for (std::string L; std::getline(In, L);) Out.push_back(L);
    return Out;
}

// A folder of its own for each test, gone after it.
struct TTempDir {
    // mkdtemp fills in the XXXXXX in place in the string's buffer. If it fails, Dir stays empty
    // and the destructor removes nothing.
    TTempDir() {
        std::string T = (std::filesystem::temp_directory_path() / "kestro-cliobd-XXXXXX").string();
        if (::mkdtemp(T.data())) Dir = T;
    }
    ~TTempDir() {
        std::error_code E;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (!Dir.empty()) std::filesystem::remove_all(Dir, E);
    }
    const std::filesystem::path& Path() const { return Dir; }
    std::filesystem::path Dir;
};

// One way of reaching the car. Sim holds the simulator's arguments, and AdapterOnly adds
// --adapter-only to every run.
struct TCarrierCase {
    const char* Name;
    std::vector<std::string> Sim;
    bool AdapterOnly;
    bool EngineSwitch;  // the simulated car's engine can be switched off ("obd engine off")
};

// Makes gtest print a failing parameter by its name rather than its bytes.
void PrintTo(const TCarrierCase& C, std::ostream* Os) { *Os << C.Name; }

// Only the adapter alone takes --adapter-only and can switch the engine off; both Gas ECU carriers
// keep their engine running.
const TCarrierCase Carriers[] = {
    {"GasEcuWithTheFunction", {"--persona", "gasecu", "--release", "I"}, false, false},
    {"AdapterBehindTheGasEcu", {"--persona", "gasecu", "--release", "I", "--with-adapter"}, false, false},
    {"AdapterAlone", {"--persona", "adapter"}, true, true},
};

class CliObdCodesTest : public ::testing::TestWithParam<TCarrierCase> {
protected:
    // Each test starts with the car connected; a failed control command stops the test here.
    void SetUp() override { ASSERT_EQ(Sim.Control("obd connect 4"), "ok"); }
    test::TRunResult Cli(std::vector<std::string> Args) {
        std::vector<std::string> Full = {KESTRO_CLI_PATH};
        // --adapter-only goes before --port, and the obd subcommand and its arguments go last.
        if (GetParam().AdapterOnly) Full.push_back("--adapter-only");
        Full.insert(Full.end(), {"--port", Sim.Path(), "obd"});
        Full.insert(Full.end(), Args.begin(), Args.end());
        return RunProgram(Full, 60000);
    }
    // Finds " Key=" with its leading space so that one key cannot match inside a longer one. For "
    // codes=1 writes=0", From skips the space and '=' (Key.size() + 2) and the value runs to the
    // next space or the end. A missing key gives "?".
    std::string Status(const std::string& Key) {
        const std::string S = Sim.Control("obd status");
        const auto At = S.find(" " + Key + "=");
        if (At == std::string::npos) return "?";
        const auto From = At + Key.size() + 2;
        return S.substr(From, S.find(' ', From) - From);
    }
    // Declared before Dir, so the simulator is built first and destroyed last.
    TSimProcess Sim{GetParam().Sim};
    TTempDir Dir;
};

TEST_P(CliObdCodesTest, CodesListsRecordedAndPendingCodesWithTheirTextsAndCanBeKept) {
    ASSERT_EQ(Sim.Control("obd codes P0301,C0123,B1234,U0100"), "ok");
    ASSERT_EQ(Sim.Control("obd pending P0420"), "ok");
    const auto Text = Dir.Path() / "codes.txt";
    const auto Html = Dir.Path() / "codes.html";
    // The report's format follows the file's extension: text here, HTML in the second run.
    auto R = Cli({"codes", "--report", Text.string()});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    const std::vector<std::string> Want = {
        "Recorded trouble codes:",
        "   Error 1: P0301 (Cylinder 1 Misfire Detected)",
        "   Error 2: C0123",
        "   Error 3: B1234",
        "   Error 4: U0100 (Lost Communication With ECM/PCM \"A\")",
        "",
        "Pending trouble codes:",
        "   Error 1: P0420 (Catalyst System Efficiency Below Threshold (Bank 1))",
    };
    EXPECT_EQ(Lines(R.Out), Want) << R.Out;
    const std::string Report = test::ReadAll(Text);
    // Each line shown on stdout must appear in the text report, ended by a newline.
    for (const std::string& L : Want) EXPECT_NE(Report.find(L + "\n"), std::string::npos) << L << "\n" << Report;
    EXPECT_NE(Report.find("Freeze Frame 1:\n   Code: P0301"), std::string::npos) << Report;
    EXPECT_NE(Report.find("OBD protocol: CAN_11_500k"), std::string::npos) << Report;
    // The Gas ECU serial number line appears exactly when a Gas ECU carries the OBD function.
    EXPECT_EQ(Report.find("Gas ECU serial number") != std::string::npos, !GetParam().AdapterOnly) << Report;

    R = Cli({"codes", "--report", Html.string()});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    const std::string Page = test::ReadAll(Html);
    EXPECT_EQ(Page.rfind("<!DOCTYPE html>", 0), 0u) << Page;
    // The quotes in the code text must be escaped as &quot; in the page.
    EXPECT_NE(Page.find("U0100 (Lost Communication With ECM/PCM &quot;A&quot;)"), std::string::npos) << Page;
}

TEST_P(CliObdCodesTest, NothingFoundAndAFailedPartAreTold) {
    auto R = Cli({"codes"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(Lines(R.Out),
              (std::vector<std::string>{"No recorded trouble codes found", "", "No pending trouble codes found"}));
    // Only the pending read fails. The recorded section still prints, the pending line is marked
    // with ***, and the exit code becomes 1.
    ASSERT_EQ(Sim.Control("obd fail pending"), "ok");
    R = Cli({"codes"});
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_EQ(Lines(R.Out),
              (std::vector<std::string>{"No recorded trouble codes found", "",
                                        "*** No pending trouble codes found / Error while reading pending trouble "
                                        "codes!"}))
        << R.Out;
}

// Each read shows what the car holds now, never what the read before it brought.
TEST_P(CliObdCodesTest, AReadRightAfterAnotherShowsItsOwnResult) {
    ASSERT_EQ(Sim.Control("obd codes P0301"), "ok");
    auto R = Cli({"codes"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    // at() throws if the output is too short, which fails the test instead of reading past the
    // end.
    EXPECT_EQ(Lines(R.Out).at(1), "   Error 1: P0301 (Cylinder 1 Misfire Detected)");
    ASSERT_EQ(Sim.Control("obd codes P0420"), "ok");
    R = Cli({"codes"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(Lines(R.Out).at(1), "   Error 1: P0420 (Catalyst System Efficiency Below Threshold (Bank 1))") << R.Out;
}

TEST_P(CliObdCodesTest, FreezeShowsTheLinesOfThePidsTheCarSupports) {
    ASSERT_EQ(Sim.Control("obd pids 01,03,04,0C"), "ok");
    ASSERT_EQ(Sim.Control("obd codes P0301"), "ok");
    auto R = Cli({"freeze"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    const auto L = Lines(R.Out);
    // A header, the code, then four value lines for the PIDs the car was given.
    ASSERT_EQ(L.size(), 6u) << R.Out;
    EXPECT_EQ(L[0], "Freeze Frame 1:");
    EXPECT_EQ(L[1], "   Code: P0301 (Cylinder 1 Misfire Detected)");
    EXPECT_EQ(L[2].rfind("   Fuel System Status B1: ", 0), 0u) << L[2];
    EXPECT_EQ(L[3].rfind("   Fuel System Status B2: ", 0), 0u) << L[3];
    EXPECT_TRUE(L[4].starts_with("   Load: ") && L[4].ends_with(" [%]")) << L[4];
    EXPECT_TRUE(L[5].starts_with("   RPM: ") && L[5].ends_with(" [r.p.m.]")) << L[5];

    ASSERT_EQ(Sim.Control("obd fail freeze"), "ok");
    R = Cli({"freeze"});
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_EQ(Lines(R.Out),
              (std::vector<std::string>{"*** No freeze frame found / Error while reading freeze frame!"}));
}

TEST_P(CliObdCodesTest, ClearNeedsYesAndTellsItsResultOnce) {
    ASSERT_EQ(Sim.Control("obd codes P0301"), "ok");
    // Without --yes the tool only asks on stderr and exits 1; the status check below shows nothing
    // was cleared.
    auto R = Cli({"clear"});
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_TRUE(R.Out.empty()) << R.Out;
    EXPECT_NE(R.Err.find("Clear OBD trouble codes and freeze frame?"), std::string::npos) << R.Err;
    // The engine goes off only where it can be switched off, so that the clear confirmed below can
    // succeed on that carrier.
    if (GetParam().EngineSwitch) ASSERT_EQ(Sim.Control("obd engine off"), "ok");
    EXPECT_EQ(Status("codes"), "1") << "no clear was sent";

    R = Cli({"clear", "--yes"});
    // Only the carrier with an engine switch can clear; the others must refuse and keep the code.
    if (GetParam().EngineSwitch) {
        EXPECT_EQ(R.ExitCode, 0) << R.Err;
        EXPECT_EQ(Lines(R.Out), (std::vector<std::string>{"All errors have been cleared"}));
        EXPECT_EQ(Status("codes"), "0");
        // After a good clear, a clear that the car fails must give exit 1 and a single error line.
        ASSERT_EQ(Sim.Control("obd fail clear"), "ok");
        R = Cli({"clear", "--yes"});
        EXPECT_EQ(R.ExitCode, 1);
        EXPECT_EQ(Lines(R.Out), (std::vector<std::string>{"*** Error while clearing errors!"}));
    } else {
        // The Gas ECU's engine runs: the car's controller clears only with the ignition alone.
        EXPECT_EQ(R.ExitCode, 1);
        EXPECT_EQ(Lines(R.Out),
                  (std::vector<std::string>{"*** Error, turn off the engine, turn on ignition and retry!"}));
        EXPECT_EQ(Status("codes"), "1");
    }
}

TEST_P(CliObdCodesTest, NothingIsAskedOfACarThatIsNotConnected) {
    ASSERT_EQ(Sim.Control("obd car off"), "ok");
    for (const char* Command : {"codes", "freeze", "clear"}) {
        std::vector<std::string> Args{Command};
        // --yes makes sure the refusal comes from the car being absent, not from the missing
        // confirmation.
        if (std::string(Command) == "clear") Args.push_back("--yes");
        auto R = Cli(Args);
        EXPECT_EQ(R.ExitCode, 1) << Command;
        EXPECT_TRUE(R.Out.empty()) << R.Out;
        EXPECT_FALSE(R.Err.empty()) << Command;
    }
}

// CaseName gives each instance the carrier's name.
INSTANTIATE_TEST_SUITE_P(Carriers, CliObdCodesTest, ::testing::ValuesIn(Carriers), CaseName);

TEST(CliObdCodesUsageTest, BadArgumentsStopBeforeTheLineIsUsed) {
    TSimProcess Sim{{"--persona", "gasecu"}};
    for (std::vector<std::string> Args : {std::vector<std::string>{"codes", "--bogus"},
                                          std::vector<std::string>{"codes", "--report"},
                                          std::vector<std::string>{"freeze", "now"},
                                          std::vector<std::string>{"clear", "--force"}}) {
        // Args[4] below is the obd subcommand, after the path, --port, the port and "obd".
        Args.insert(Args.begin(), {KESTRO_CLI_PATH, "--port", Sim.Path(), "obd"});
        auto R = RunProgram(Args, 10000);
        EXPECT_EQ(R.ExitCode, 2) << Args[4];
    }
    // After all four bad runs the simulator's count is still zero, so none of them reached the
    // line.
    EXPECT_EQ(Sim.Control("count"), "count 0");
}

}  // namespace
}  // namespace kestro
