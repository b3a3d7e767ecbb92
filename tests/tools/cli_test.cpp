// The command-line tool's contract, run as a user would against the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "support/case_name.h"
#include "support/sim_process.h"

namespace kestro {
namespace {

using test::CaseName;
using test::RunProgram;
using test::TSimProcess;

// One send case. Actions are queued into the simulator before the tool runs, Args follow the fixed
// send prefix, Out is the exact stdout, and ErrLines is the expected number of stderr lines.
struct TCliCase {
    const char* Name;
    const char* Protocol;
    std::vector<const char*> Actions;
    std::vector<std::string> Args;  // after "send --protocol NAME"
    int Exit;
    const char* Out;
    int ErrLines;
};

// Describes a case in failure output by its name, protocol, queued actions and send arguments.
void PrintTo(const TCliCase& C, std::ostream* Os) {
    *Os << C.Name << ": " << C.Protocol;
    for (const char* A : C.Actions) *Os << ", next " << A;
    *Os << ", send";
    for (const auto& A : C.Args) *Os << " " << A;
}

class CliSendTest : public ::testing::TestWithParam<TCliCase> {};

TEST_P(CliSendTest, ExitCodeAndOutput) {
    const auto& C = GetParam();
    TSimProcess Sim({"--protocol", C.Protocol});
    // Queued actions answer the next requests in order. After them, "default silent" makes the
    // simulator send nothing, so every frame beyond the queued ones goes unanswered.
    for (const char* A : C.Actions) ASSERT_TRUE(Sim.Next(A));
    ASSERT_EQ(Sim.Control("default silent"), "ok");
    std::vector<std::string> Argv = {KESTRO_CLI_PATH, "--port", Sim.Path(), "send", "--protocol", C.Protocol};
    Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
    auto R = RunProgram(Argv);
    EXPECT_EQ(R.ExitCode, C.Exit) << R.Err;
    EXPECT_EQ(R.Out, C.Out);
    // Exactly one line on stderr when no valid reply came, none otherwise.
    EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), C.ErrLines) << R.Err;
}

// Exit code 0 prints the reply frame, 3 prints an error frame on stdout with no stderr, and 1
// means no valid reply came. BadTwice and RepeatSucceeds show the tool sends a request a second
// time after a reply with a bad checksum, but not a third time. The tester protocol needs
// --reply-length.
INSTANTIATE_TEST_SUITE_P(
    Contract, CliSendTest,
    ::testing::Values(
        TCliCase{"Reply", "gasecu", {"reply 11 22"}, {"01"}, 0, "D3 06 01 11 22 0D\n", 0},
        TCliCase{"ReplyWithData", "gasecu", {"echo"}, {"20", "07"}, 0, "D3 05 20 07 FF\n", 0},
        TCliCase{"CrcInstance", "adapter", {"echo"}, {"20", "07"}, 0, "D4 05 20 07 00\n", 0},
        TCliCase{"Bootloader", "boot", {"echo"}, {"20", "07"}, 0, "BF 05 20 07 EB\n", 0},
        TCliCase{"Tester", "tester", {"echo"}, {"--reply-length", "4", "20", "07"}, 0, "D2 20 07 F9\n", 0},
        TCliCase{"ErrorFrame", "gasecu", {"error 12 34"}, {"01"}, 3, "error frame: D3 06 EE 12 34 0D\n", 0},
        TCliCase{"TesterErrorFrame", "tester", {"error 12"}, {"--reply-length", "6", "20"}, 3, "error frame: D2 EE 12 D2\n", 0},
        TCliCase{"Silent", "gasecu", {}, {"01"}, 1, "", 1},
        TCliCase{"BadTwice", "gasecu", {"badsum echo", "badsum echo"}, {"01", "00"}, 1, "", 1},
        TCliCase{"RepeatSucceeds", "gasecu", {"badsum echo", "echo"}, {"01", "00"}, 0, "D3 05 01 00 D9\n", 0}),
    CaseName);

TEST(CliTest, NoValidReplyIsOneLineOnStderr) {
    TSimProcess Sim;
    ASSERT_EQ(Sim.Control("default silent"), "ok");
    // Nothing was queued, so the simulator never answers.
    auto R = RunProgram({KESTRO_CLI_PATH, "--port", Sim.Path(), "send", "--protocol", "gasecu", "01"});
    EXPECT_EQ(R.ExitCode, 1);
    // The whole stderr line is fixed, including the port path.
    EXPECT_EQ(R.Err, "kestro-cli: no valid reply from " + Sim.Path() + "\n");
}

TEST(CliTest, PortNumberWithoutDeviceIsAnOpenError) {
    TSimProcess Sim;
    // The queued reply is never asked for, because the tool does not reach the simulator.
    ASSERT_TRUE(Sim.Next("echo"));
    // A port number that maps to no device is an open error, not a usage error.
    auto R = RunProgram({KESTRO_CLI_PATH, "--port", "64", "send", "--protocol", "gasecu", "01"});
    EXPECT_EQ(R.ExitCode, 1);
    // Port number 64 opens /dev/ttyS63: port numbers count from 1, device names from 0.
    EXPECT_NE(R.Err.find("Error while opening port /dev/ttyS63"), std::string::npos) << R.Err;
}

TEST(CliUsageTest, BadArgumentsExitTwo) {
    const std::vector<std::vector<std::string>> Cases = {
        {},
        {"frobnicate"},
        {"send", "--protocol", "gasecu", "01"},                             // no port
        {"--port", "/dev/null", "send", "01"},                              // no protocol
        {"--port", "/dev/null", "send", "--protocol", "nope", "01"},        // unknown protocol
        {"--port", "/dev/null", "send", "--protocol", "gasecu"},            // no command
        {"--port", "/dev/null", "send", "--protocol", "gasecu", "1"},       // not two digits
        {"--port", "/dev/null", "send", "--protocol", "gasecu", "0G"},      // not hex
        {"--port", "/dev/null", "send", "--protocol", "tester", "01"},      // tester needs a length
        {"--port", "/dev/null", "send", "--protocol", "gasecu", "--what", "01"},
        {"--bogus", "ports"},
        {"ports", "extra"},
    };
    // Each case is a usage error: exit code 2, usage text on stderr, nothing on stdout.
    for (const auto& Args : Cases) {
        std::vector<std::string> Argv = {KESTRO_CLI_PATH};
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        auto R = RunProgram(Argv);
        std::string Joined;
        for (const auto& A : Args) Joined += A + " ";
        EXPECT_EQ(R.ExitCode, 2) << Joined;
        EXPECT_NE(R.Err.find("usage:"), std::string::npos) << Joined;
        EXPECT_TRUE(R.Out.empty()) << Joined;
    }
}

TEST(CliUsageTest, HelpIsTheUsageOnStandardOutput) {
    auto R = RunProgram({KESTRO_CLI_PATH, "--help"});
    EXPECT_EQ(R.ExitCode, 0);
    // Help goes to stdout, starts with the ports usage line and ends in a newline.
    EXPECT_EQ(R.Out.rfind("usage: kestro-cli ports\n", 0), 0u) << R.Out;
    ASSERT_FALSE(R.Out.empty());
    EXPECT_EQ(R.Out.back(), '\n');
    EXPECT_TRUE(R.Err.empty()) << R.Err;
}

TEST(CliPortsTest, ListsPortsOnePerLine) {
    auto R = RunProgram({KESTRO_CLI_PATH, "ports"});
    EXPECT_EQ(R.ExitCode, 0);
    // Each line: number, path, name (possibly empty).
    std::size_t Start = 0;
    // Each line must contain " /dev/" and start with a positive number, which stoi parses from the
    // line's start; empty output passes.
    while (Start < R.Out.size()) {
        auto End = R.Out.find('\n', Start);
        std::string Line = R.Out.substr(Start, End - Start);
        EXPECT_NE(Line.find(" /dev/"), std::string::npos) << Line;
        EXPECT_GT(std::stoi(Line), 0) << Line;
        Start = End + 1;
    }
}

}  // namespace
}  // namespace kestro
