// The device simulator seen from the client's end of its pseudo-terminal.
// Raw bytes only, with expected frames written out by hand, so a framing
// mistake in the simulator shows up here instead of being mirrored.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/hex.h"
#include "support/sim_process.h"

namespace kestro {
namespace {

using test::CaseName;
using test::Hex;
using test::Patience;
using test::RunProgram;
using test::TClientPort;
using test::TClock;
using test::TSimProcess;
using test::TTempFile;
using test::WaitFor;

// One command with its echo, per instance; frames worked out by hand.
struct TExchange {
    // Passed as the --protocol argument to pick the instance.
    const char* Protocol;
    TBytes Request;
    // What the simulator sends back for Request when no action is queued, as the tests that never
    // call Next rely on.
    TBytes Echo;
};

// Sum worked out: C3+05+02+AA = 0x174, keep the low byte 74; the echo changes the preamble to D3
// and sums again, D3+05+02+AA = 0x184, giving 84.
const TExchange Gas{"gasecu", {0xC3, 0x05, 0x02, 0xAA, 0x74}, {0xD3, 0x05, 0x02, 0xAA, 0x84}};
// C4 05 01 with its CRC16 0x15E3; the reply is summed, not CRC'd.
const TExchange Adapter{"adapter", {0xC4, 0x05, 0x01, 0x15, 0xE3}, {0xD4, 0x04, 0x01, 0xD9}};
// CRC16 of C2 01 02 is 0x5BE4.
const TExchange Tester{"tester", {0xC2, 0x01, 0x02, 0x5B, 0xE4}, {0xD2, 0x01, 0x02, 0xD5}};

// isatty shows the path names a terminal and not a plain file.
TEST(SimProcess, FirstLineIsAnOpenableTerminal) {
    TSimProcess Sim;
    ASSERT_FALSE(Sim.Path().empty());
    TClientPort Port(Sim.Path());
    ASSERT_TRUE(Port.IsOpen()) << Sim.Path();
    EXPECT_TRUE(::isatty(Port.Fd()));
}

// "quit" is answered before the process ends, and it ends with status 0.
TEST(SimProcess, QuitAnswersOkAndExitsCleanly) {
    TSimProcess Sim;
    EXPECT_EQ(Sim.Control("quit"), "ok");
    EXPECT_EQ(Sim.WaitExit(Patience), 0);
}

// A fresh process for each signal, since Stop ends it; status 0 means the signal was handled, not
// the 128-plus-signal code of an unhandled death.
TEST(SimProcess, SignalsEndItCleanly) {
    for (int Signal : {SIGTERM, SIGINT}) {
        TSimProcess Sim;
        EXPECT_EQ(Sim.Stop(Signal), 0) << "signal " << Signal;
    }
}

// The 60 s delay far outlasts any wait here, so status 0 from Stop shows the signal ended the
// held-back reply instead of waiting it out.
TEST(SimProcess, SignalCutsALongDelayShort) {
    TTempFile Log;
    TSimProcess Sim({"--log", Log.Path()});
    TClientPort Port(Sim.Path());
    ASSERT_TRUE(Sim.Next("delay 60000 echo"));
    ASSERT_TRUE(Port.Send(Gas.Request));
    // Control lines wait while a reply is held back, but the request is logged
    // before its reply: once it is there, the signal finds the delay begun.
    ASSERT_TRUE(WaitFor([&] { return Log.Text().find("request ") != std::string::npos; }));
    EXPECT_EQ(Sim.Stop(SIGTERM), 0);
}

// Closing the control input ends neither serving nor the process: the port still echoes, and a
// signal is still needed to stop it.
TEST(SimProcess, KeepsServingAfterStdinCloses) {
    TSimProcess Sim;
    TClientPort Port(Sim.Path());
    Sim.CloseInput();
    EXPECT_EQ(Port.Exchange(Gas.Request, Gas.Echo.size()), Gas.Echo);
    EXPECT_EQ(Sim.Stop(SIGTERM), 0);
}

// Count 2 across both opens shows the count belongs to the process, not to one connection.
TEST(SimProcess, ClientMayCloseAndReopenThePort) {
    TSimProcess Sim;
    TClientPort Port(Sim.Path());
    EXPECT_EQ(Port.Exchange(Gas.Request, Gas.Echo.size()), Gas.Echo);
    Port.Close();
    ASSERT_TRUE(Port.Open(Sim.Path()));
    EXPECT_EQ(Port.Exchange(Gas.Request, Gas.Echo.size()), Gas.Echo);
    EXPECT_EQ(Sim.Control("count"), "count 2");
}

// Each case must exit with 2, mention "usage" on stderr and print nothing on stdout, where the
// first line would otherwise be the device path; Args[0] labels a failure.
TEST(SimProcess, BadArgumentsExitWithUsage) {
    const std::vector<std::vector<std::string>> Cases = {
        {"--protocol", "nope"}, {"--protocol"},   {"--baud", "fast"}, {"--baud", "0"},
        {"--persona", "robot"}, {"--frobnicate"}, {"extra"},          {"--script", "/nonexistent/script"},
    };
    for (const auto& Args : Cases) {
        std::vector<std::string> Argv = {KESTRO_SIM_PATH};
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        const auto R = RunProgram(Argv);
        EXPECT_EQ(R.ExitCode, 2) << Args[0];
        EXPECT_NE(R.Err.find("usage"), std::string::npos) << Args[0];
        EXPECT_EQ(R.Out, "") << "nothing on stdout for " << Args[0];
    }
}

// Comment and blank lines are skipped. The queued "next reply 01" is used before "default reply
// 42", as at run time.
TEST(SimProcess, ScriptRunsBeforeServingWithoutAnswers) {
    TTempFile Script("# set up\n\ndefault reply 42\nnext reply 01\n");
    TSimProcess Sim({"--script", Script.Path()});
    TClientPort Port(Sim.Path());
    // Had the script's answers been printed, this would read one of them.
    EXPECT_EQ(Sim.Control("count"), "count 0");
    // D3 05 02 01 sum, then D3 05 02 42 sum.
    EXPECT_EQ(Port.Exchange(Gas.Request, 5), (TBytes{0xD3, 0x05, 0x02, 0x01, 0xDB}));
    // D3+05+02+42 = 0x11C, giving 1C.
    EXPECT_EQ(Port.Exchange(Gas.Request, 5), (TBytes{0xD3, 0x05, 0x02, 0x42, 0x1C}));
}

// Only the second line is bad (XY is not hex), and the error names the file line as ":2:".
TEST(SimProcess, ScriptWithABadLineFails) {
    TTempFile Script("default echo\nnext reply XY\n");
    const auto R = RunProgram({KESTRO_SIM_PATH, "--script", Script.Path()});
    EXPECT_EQ(R.ExitCode, 2);
    EXPECT_NE(R.Err.find(":2:"), std::string::npos) << R.Err;
}

// The log keeps one line per frame: broken ones with their bytes, served ones with the action and
// what was sent.
TEST(SimProcess, LogHasOneLinePerRequest) {
    TTempFile Log;
    TSimProcess Sim({"--log", Log.Path()});
    TClientPort Port(Sim.Path());
    ASSERT_TRUE(Sim.Next("silent"));
    // 0xC9 is one above C3+04+01 = 0xC8.
    ASSERT_TRUE(Port.Send({0xC3, 0x04, 0x01, 0xC9}));  // wrong sum
    ASSERT_TRUE(Port.Send({0xC3, 0x04, 0x01, 0xC8}));
    // The broken frame is not counted, so count 1 means the silent request has been handled and
    // the echo below answers the third frame.
    ASSERT_TRUE(Sim.WaitForCount(1));
    EXPECT_EQ(Port.Exchange({0xC3, 0x04, 0x01, 0xC8}, 4), (TBytes{0xD3, 0x04, 0x01, 0xD8}));
    EXPECT_EQ(Log.Text(),
              "bad request C3 04 01 C9\n"
              "request C3 04 01 C8 -> silent\n"
              "request C3 04 01 C8 -> echo D3 04 01 D8\n");
}

// Pacing changes only timing; the bytes match at 115200, and pacing can be switched off at run
// time.
TEST(SimProcess, PacedRepliesAreUnchanged) {
    TSimProcess Sim({"--pace", "--baud", "115200"});
    TClientPort Port(Sim.Path());
    EXPECT_EQ(Port.Exchange(Gas.Request, Gas.Echo.size()), Gas.Echo);
    ASSERT_EQ(Sim.Control("pace off"), "ok");
    EXPECT_EQ(Port.Exchange(Gas.Request, Gas.Echo.size()), Gas.Echo);
}

struct TInstanceCase {
    const char* Name;
    TExchange Line;
};

// Used by GoogleTest to show the parameter in failure messages.
void PrintTo(const TInstanceCase& C, std::ostream* Os) {
    *Os << C.Name << ": " << C.Line.Protocol << " " << Hex(C.Line.Request);
}

class SimInstance : public ::testing::TestWithParam<TInstanceCase> {};

// "last" reports the request bytes in the same spaced hex form that Hex produces.
TEST_P(SimInstance, EchoesInItsOwnFraming) {
    const TExchange& E = GetParam().Line;
    TSimProcess Sim({"--protocol", E.Protocol});
    TClientPort Port(Sim.Path());
    EXPECT_EQ(Port.Exchange(E.Request, E.Echo.size()), E.Echo);
    EXPECT_EQ(Sim.Control("last"), "last " + Hex(E.Request));
}

// In the CRC instances the request length counts its two CRC bytes while the reply carries one sum
// byte: C4 05 01 15 E3 is five bytes with length 05, and the echo D4 04 01 D9 is four with length
// 04, where D4+04+01 = 0xD9.
INSTANTIATE_TEST_SUITE_P(
    SimInstances, SimInstance,
    ::testing::Values(TInstanceCase{"gasecu", {"gasecu", {0xC3, 0x04, 0x01, 0xC8}, {0xD3, 0x04, 0x01, 0xD8}}},
                      TInstanceCase{"obd_sum", {"obd-sum", {0xC3, 0x04, 0x01, 0xC8}, {0xD3, 0x04, 0x01, 0xD8}}},
                      TInstanceCase{"vexa_sum", {"vexa-sum", {0xC3, 0x04, 0x01, 0xC8}, {0xD3, 0x04, 0x01, 0xD8}}},
                      TInstanceCase{"adapter", {"adapter", {0xC4, 0x05, 0x01, 0x15, 0xE3}, {0xD4, 0x04, 0x01, 0xD9}}},
                      TInstanceCase{"obd_crc", {"obd-crc", {0xC4, 0x05, 0x01, 0x15, 0xE3}, {0xD4, 0x04, 0x01, 0xD9}}},
                      TInstanceCase{"vexa_crc", {"vexa-crc", {0xC4, 0x05, 0x01, 0x15, 0xE3}, {0xD4, 0x04, 0x01, 0xD9}}},
                      // CRC16 of C4 06 02 AA is 0xB937.
                      TInstanceCase{"adapter_with_data",
                                    {"adapter", {0xC4, 0x06, 0x02, 0xAA, 0xB9, 0x37}, {0xD4, 0x05, 0x02, 0xAA, 0x85}}},
                      TInstanceCase{"boot", {"boot", {0xBE, 0x04, 0x01, 0xC3}, {0xBF, 0x04, 0x01, 0xC4}}},
                      TInstanceCase{"tester", Tester},
                      // CRC16 of C2 alone is 0xF90E: no data, the reply is preamble and sum.
                      TInstanceCase{"tester_without_data", {"tester", {0xC2, 0xF9, 0x0E}, {0xD2, 0xD2}}}),
    CaseName);

struct TActionCase {
    const char* Name;
    // Points at a shared exchange, used for the request and for the follow-up echo.
    const TExchange* Line;
    const char* Action;
    TBytes Expected;  // after the noise
    // Bytes expected before the reply; each must differ from the reply preamble.
    std::size_t Noise = 0;
    int MinMs = 0;  // the reply must not be complete sooner
};

void PrintTo(const TActionCase& C, std::ostream* Os) { *Os << C.Name << ": " << C.Line->Protocol << ", " << C.Action; }

class SimAction : public ::testing::TestWithParam<TActionCase> {};

TEST_P(SimAction, SendsWhatTheActionSays) {
    const TActionCase& C = GetParam();
    TSimProcess Sim({"--protocol", C.Line->Protocol});
    TClientPort Port(Sim.Path());
    // A queued action applies to the next request only.
    ASSERT_TRUE(Sim.Next(C.Action));

    const auto Start = TClock::now();
    TBytes Got = Port.Exchange(C.Line->Request, C.Noise + C.Expected.size());
    const auto Elapsed = TClock::now() - Start;
    ASSERT_EQ(Got.size(), C.Noise + C.Expected.size()) << Hex(Got);
    for (std::size_t I = 0; I < C.Noise; ++I) {
        // Noise that began with the preamble could be taken by a client for the start of a reply.
        EXPECT_NE(Got[I], C.Line->Echo[0]) << "noise byte " << I << " looks like a reply preamble";
    }
    EXPECT_EQ(TBytes(Got.begin() + static_cast<std::ptrdiff_t>(C.Noise), Got.end()), C.Expected) << Hex(Got);
    // A lower bound only: a loaded machine may take longer, never less.
    EXPECT_GE(Elapsed, std::chrono::milliseconds(C.MinMs));

    // Only one action per request, and nothing left over from it on the line.
    ASSERT_TRUE(Sim.WaitForCount(1));
    // If the action left any bytes on the line, they would arrive before this echo and break the
    // match.
    EXPECT_EQ(Port.Exchange(C.Line->Request, C.Line->Echo.size()), C.Line->Echo);
}

// Worked sums: "reply 12 34" gives D3+06+02+12+34 = 0x121, so 21. "error" puts EE in the command
// place: D3+06+EE+01+02 = 0x1CA, so CA. "badsum" raises the last byte by one: 84 becomes 85, and
// FF wraps to 00. "short" longer than the reply sends all of it.
INSTANTIATE_TEST_SUITE_P(
    SimLengthFamily, SimAction,
    ::testing::Values(
        TActionCase{"echo", &Gas, "echo", {0xD3, 0x05, 0x02, 0xAA, 0x84}},
        TActionCase{"reply", &Gas, "reply 12 34", {0xD3, 0x06, 0x02, 0x12, 0x34, 0x21}},
        TActionCase{"reply_lower_case", &Gas, "reply ab", {0xD3, 0x05, 0x02, 0xAB, 0x85}},
        TActionCase{"reply_empty", &Gas, "reply", {0xD3, 0x04, 0x02, 0xD9}},
        TActionCase{"error", &Gas, "error 01 02", {0xD3, 0x06, 0xEE, 0x01, 0x02, 0xCA}},
        TActionCase{"raw", &Gas, "raw 01 02 03", {0x01, 0x02, 0x03}}, TActionCase{"silent", &Gas, "silent", {}},
        TActionCase{"badsum", &Gas, "badsum echo", {0xD3, 0x05, 0x02, 0xAA, 0x85}},
        TActionCase{"badsum_wraps", &Gas, "badsum raw 01 FF", {0x01, 0x00}},
        TActionCase{"badsum_error", &Gas, "badsum error 01 02", {0xD3, 0x06, 0xEE, 0x01, 0x02, 0xCB}},
        // A wrong echo is otherwise a sound frame: its sum covers the new byte.
        TActionCase{"cmd", &Gas, "cmd 07 echo", {0xD3, 0x05, 0x07, 0xAA, 0x89}},
        // Same for a lying length: five bytes go out, and they sum right.
        TActionCase{"len", &Gas, "len 03 echo", {0xD3, 0x03, 0x02, 0xAA, 0x82}},
        TActionCase{"short", &Gas, "short 2 echo", {0xD3, 0x05}},
        TActionCase{"short_longer_than_reply", &Gas, "short 9 echo", {0xD3, 0x05, 0x02, 0xAA, 0x84}},
        TActionCase{"noise", &Gas, "noise 3 echo", {0xD3, 0x05, 0x02, 0xAA, 0x84}, 3},
        TActionCase{"noise_then_silence", &Gas, "noise 2 silent", {}, 2},
        TActionCase{"delay", &Gas, "delay 100 echo", {0xD3, 0x05, 0x02, 0xAA, 0x84}, 0, 100},
        // Four gaps between five bytes.
        TActionCase{"gap", &Gas, "gap 30 echo", {0xD3, 0x05, 0x02, 0xAA, 0x84}, 0, 120},
        TActionCase{"modifiers_together", &Gas, "noise 2 cmd 07 badsum short 4 echo", {0xD3, 0x05, 0x07, 0xAA}, 2},
        TActionCase{"crc_instance_reply_is_summed", &Adapter, "reply 10", {0xD4, 0x05, 0x01, 0x10, 0xEA}},
        TActionCase{"crc_instance_error", &Adapter, "error 03 04", {0xD4, 0x06, 0xEE, 0x03, 0x04, 0xCF}}),
    CaseName);

// The fixed family has no length byte: "reply 10 20" gives D2+10+20 = 0x102, so 02; "error 05"
// gives D2+EE+05 = 0x1C5, so C5. In noise_delay_gap, 20 ms of delay plus three 10 ms gaps between
// the four reply bytes makes 50.
INSTANTIATE_TEST_SUITE_P(
    SimFixedFamily, SimAction,
    ::testing::Values(TActionCase{"echo", &Tester, "echo", {0xD2, 0x01, 0x02, 0xD5}},
                      TActionCase{"reply", &Tester, "reply 10 20", {0xD2, 0x10, 0x20, 0x02}},
                      TActionCase{"error", &Tester, "error 05", {0xD2, 0xEE, 0x05, 0xC5}},
                      TActionCase{"badsum", &Tester, "badsum echo", {0xD2, 0x01, 0x02, 0xD6}},
                      TActionCase{"short", &Tester, "short 1 reply 10 20", {0xD2}},
                      TActionCase{"silent", &Tester, "silent", {}},
                      TActionCase{
                          "noise_delay_gap", &Tester, "noise 1 delay 20 gap 10 echo", {0xD2, 0x01, 0x02, 0xD5}, 1, 50}),
    CaseName);

struct TRejectCase {
    const char* Name;
    const TExchange* Line;
    TBytes Bad;
    const char* Logged;  // what the simulator saw as the broken frame
};

void PrintTo(const TRejectCase& C, std::ostream* Os) { *Os << C.Name << ": " << C.Line->Protocol << " " << Hex(C.Bad); }

class SimReject : public ::testing::TestWithParam<TRejectCase> {};

// A broken frame is logged but neither answered nor counted.
TEST_P(SimReject, BrokenRequestGetsNoAnswer) {
    const TRejectCase& C = GetParam();
    TTempFile Log;
    TSimProcess Sim({"--protocol", C.Line->Protocol, "--log", Log.Path()});
    TClientPort Port(Sim.Path());
    ASSERT_TRUE(Port.Send(C.Bad));

    // The log shows when it has been dealt with; the fixed family needs its
    // quiet gap before the next request may follow.
    const std::string Want = std::string("bad request ") + C.Logged + "\n";
    EXPECT_TRUE(WaitFor([&] { return Log.Text().find(Want) != std::string::npos; }));
    // Exact equality after the wait shows the broken frame is the only log line.
    EXPECT_EQ(Log.Text(), Want);

    // Had the broken one been answered, its reply would come first.
    EXPECT_EQ(Port.Exchange(C.Line->Request, C.Line->Echo.size()), C.Line->Echo);
    // The count of 1 covers only the good request.
    EXPECT_EQ(Sim.Control("count"), "count 1");
    EXPECT_EQ(Sim.Control("last"), "last " + Hex(C.Line->Request));
}

// A length byte below the smallest frame is rejected as soon as it is read, so only two bytes are
// logged: 03 is less than the four of C3 04 01 C8, and C4 04 less than the five of a CRC request.
INSTANTIATE_TEST_SUITE_P(
    SimRejects, SimReject,
    ::testing::Values(TRejectCase{"wrong_sum", &Gas, {0xC3, 0x04, 0x01, 0xC9}, "C3 04 01 C9"},
                      TRejectCase{"length_below_minimum", &Gas, {0xC3, 0x03, 0x01, 0xC7}, "C3 03"},
                      TRejectCase{"crc_high_byte_off", &Adapter, {0xC4, 0x05, 0x01, 0x16, 0xE3}, "C4 05 01 16 E3"},
                      TRejectCase{"crc_low_byte_off", &Adapter, {0xC4, 0x05, 0x01, 0x15, 0xE4}, "C4 05 01 15 E4"},
                      TRejectCase{"crc_bytes_swapped", &Adapter, {0xC4, 0x05, 0x01, 0xE3, 0x15}, "C4 05 01 E3 15"},
                      TRejectCase{"crc_length_below_minimum", &Adapter, {0xC4, 0x04, 0x01, 0xC9}, "C4 04"},
                      TRejectCase{"fixed_wrong_crc", &Tester, {0xC2, 0x01, 0x02, 0x5B, 0xE5}, "C2 01 02 5B E5"},
                      TRejectCase{"fixed_too_short", &Tester, {0xC2, 0x01}, "C2 01"}),
    CaseName);

// Bytes before this instance's request preamble are dropped, including D3 and C4, and "last" shows
// only the real request.
TEST(SimFraming, SkipsBytesBeforeTheRequestPreamble) {
    TSimProcess Sim;
    TClientPort Port(Sim.Path());
    // Includes a reply preamble and another instance's request preamble.
    ASSERT_TRUE(Port.Send({0x00, 0x55, 0xD3, 0xC4, 0xFF}));
    EXPECT_EQ(Port.Exchange({0xC3, 0x04, 0x01, 0xC8}, 4), (TBytes{0xD3, 0x04, 0x01, 0xD8}));
    EXPECT_EQ(Sim.Control("last"), "last C3 04 01 C8");
}

// C3 06 claims the six bytes C3 06 01 C3 04 01, whose first five sum to 0x191, not 01, so the
// frame fails and the scan resumes at the second C3.
TEST(SimFraming, FindsARequestInsideABrokenFrame) {
    TSimProcess Sim;
    TClientPort Port(Sim.Path());
    // A torn request whose length swallows the start of the next one.
    EXPECT_EQ(Port.Exchange({0xC3, 0x06, 0x01, 0xC3, 0x04, 0x01, 0xC8}, 4), (TBytes{0xD3, 0x04, 0x01, 0xD8}));
    EXPECT_EQ(Sim.Control("last"), "last C3 04 01 C8");
    EXPECT_EQ(Sim.Control("count"), "count 1");
}

// Both queued actions are used in request order, and the two replies arrive back to back as ten
// bytes.
TEST(SimFraming, RequestsInOneWriteAreAnsweredInOrder) {
    TSimProcess Sim;
    TClientPort Port(Sim.Path());
    ASSERT_TRUE(Sim.Next("reply 01"));
    ASSERT_TRUE(Sim.Next("reply 02"));
    TBytes Two = Gas.Request;
    Two.insert(Two.end(), Gas.Request.begin(), Gas.Request.end());
    EXPECT_EQ(Port.Exchange(Two, 10), (TBytes{0xD3, 0x05, 0x02, 0x01, 0xDB, 0xD3, 0x05, 0x02, 0x02, 0xDC}));
}

// Before any request "last" has nothing after the word; afterwards it follows the latest served
// request.
TEST(SimControl, CountAndLastFollowServedRequests) {
    TSimProcess Sim;
    TClientPort Port(Sim.Path());
    EXPECT_EQ(Sim.Control("count"), "count 0");
    EXPECT_EQ(Sim.Control("last"), "last");
    EXPECT_EQ(Port.Exchange({0xC3, 0x04, 0x01, 0xC8}, 4), (TBytes{0xD3, 0x04, 0x01, 0xD8}));
    EXPECT_EQ(Port.Exchange(Gas.Request, Gas.Echo.size()), Gas.Echo);
    EXPECT_EQ(Sim.Control("count"), "count 2");
    EXPECT_EQ(Sim.Control("last"), "last C3 05 02 AA 74");
}

// The queue is used up first, then the default holds for every later request: D3+05+02+09 = 0xE3.
TEST(SimControl, QueueIsUsedInOrderThenTheDefault) {
    TSimProcess Sim;
    TClientPort Port(Sim.Path());
    ASSERT_TRUE(Sim.Next("reply 01"));
    ASSERT_TRUE(Sim.Next("reply 02"));
    ASSERT_EQ(Sim.Control("default reply 09"), "ok");
    EXPECT_EQ(Port.Exchange(Gas.Request, 5), (TBytes{0xD3, 0x05, 0x02, 0x01, 0xDB}));
    EXPECT_EQ(Port.Exchange(Gas.Request, 5), (TBytes{0xD3, 0x05, 0x02, 0x02, 0xDC}));
    EXPECT_EQ(Port.Exchange(Gas.Request, 5), (TBytes{0xD3, 0x05, 0x02, 0x09, 0xE3}));
    EXPECT_EQ(Port.Exchange(Gas.Request, 5), (TBytes{0xD3, 0x05, 0x02, 0x09, 0xE3}));
}

// With the queue cleared and no default set, the plain echo comes back.
TEST(SimControl, ClearEmptiesTheQueue) {
    TSimProcess Sim;
    TClientPort Port(Sim.Path());
    ASSERT_TRUE(Sim.Next("reply 01"));
    ASSERT_TRUE(Sim.Next("silent"));
    ASSERT_EQ(Sim.Control("clear"), "ok");
    EXPECT_EQ(Port.Exchange(Gas.Request, Gas.Echo.size()), Gas.Echo);
}

// "next  delay 0  echo" shows that repeated spaces and a zero delay are accepted, and "raw Ab"
// shows mixed-case hex.
TEST(SimControl, AcceptedLinesAnswerOk) {
    TSimProcess Sim;
    for (const char* Line :
         {"pace on", "pace off", "baud 19200", "clear", "default echo", "next  delay 0  echo", "next raw Ab"}) {
        EXPECT_EQ(Sim.Control(Line), "ok") << Line;
    }
}

// Refused because of one- or three-digit hex, a wrong number of error bytes, arguments after echo,
// silent, count, last or clear, a repeated badsum, a modifier before raw, or a missing value.
TEST(SimControl, MalformedLinesAnswerAnError) {
    TSimProcess Sim;
    const char* Lines[] = {
        "",
        "bogus",
        "next",
        "next echo 12",
        "next silent 00",
        "next reply 1",
        "next reply GG",
        "next reply 123",
        "next error 01",
        "next error 01 02 03",
        "next raw",
        "next noise x echo",
        "next delay echo",
        "next gap -1 echo",
        "next short echo",
        "next cmd 123 echo",
        "next len echo",
        "next badsum badsum echo",
        "next cmd 01 raw 02",
        "next wobble echo",
        "default",
        "pace",
        "pace maybe",
        "baud",
        "baud 0",
        "baud fast",
        "count 1",
        "last please",
        "clear now",
    };
    for (const char* Line : Lines) {
        // rfind at position 0 only checks whether the answer begins with "error: ".
        EXPECT_EQ(Sim.Control(Line).rfind("error: ", 0), 0u) << '"' << Line << '"';
    }
    // A refused action must not have been queued.
    TClientPort Port(Sim.Path());
    EXPECT_EQ(Port.Exchange(Gas.Request, Gas.Echo.size()), Gas.Echo);
}

// The fixed family refuses cmd and len, and its error takes one byte where the length family takes
// two.
TEST(SimControl, FixedFamilyRefusesLengthOnlyModifiers) {
    TSimProcess Sim({"--protocol", "tester"});
    EXPECT_EQ(Sim.Control("next cmd 01 echo").rfind("error: ", 0), 0u);
    EXPECT_EQ(Sim.Control("next len 05 echo").rfind("error: ", 0), 0u);
    EXPECT_EQ(Sim.Control("next error 01 02").rfind("error: ", 0), 0u);
    EXPECT_EQ(Sim.Control("next error 01"), "ok");
}

}  // namespace
}  // namespace kestro
