// The device simulator seen from the client's end of its pseudo-terminal.
// Raw bytes only, with expected frames written out by hand, so a framing
// mistake in the simulator shows up here instead of being mirrored.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tools/sim_raw.h"

namespace {

using simraw::Bytes;
using simraw::Clock;
using simraw::hex;
using simraw::kTimeout;
using simraw::Port;
using simraw::Sim;
using simraw::TempFile;
using namespace std::chrono_literals;

// One command with its echo, per instance; frames worked out by hand.
struct Exchange {
  const char* protocol;
  Bytes request;
  Bytes echo;
};

const Exchange kGas{"gasecu", {0xC3, 0x05, 0x02, 0xAA, 0x74}, {0xD3, 0x05, 0x02, 0xAA, 0x84}};
// C4 05 01 with its CRC16 0x15E3; the reply is summed, not CRC'd.
const Exchange kAdapter{"adapter", {0xC4, 0x05, 0x01, 0x15, 0xE3}, {0xD4, 0x04, 0x01, 0xD9}};
// CRC16 of C2 01 02 is 0x5BE4.
const Exchange kTester{"tester", {0xC2, 0x01, 0x02, 0x5B, 0xE4}, {0xD2, 0x01, 0x02, 0xD5}};

TEST(SimProcess, FirstLineIsAnOpenableTerminal) {
  Sim sim;
  const std::string path = sim.path();
  ASSERT_FALSE(path.empty());
  Port port(path);
  ASSERT_GE(port.fd(), 0) << path;
  EXPECT_TRUE(::isatty(port.fd()));
}

TEST(SimProcess, QuitAnswersOkAndExitsCleanly) {
  Sim sim;
  EXPECT_EQ(sim.control("quit"), "ok");
  EXPECT_EQ(sim.wait_exit(kTimeout), 0);
}

TEST(SimProcess, SignalsEndItCleanly) {
  for (int signal : {SIGTERM, SIGINT}) {
    Sim sim;
    sim.path();
    EXPECT_EQ(sim.stop(signal), 0) << "signal " << signal;
  }
}

TEST(SimProcess, SignalCutsALongDelayShort) {
  Sim sim;
  Port port(sim.path());
  ASSERT_EQ(sim.control("next delay 60000 echo"), "ok");
  port.send(kGas.request);
  // Control lines wait while a reply is held back, so there is no asking
  // whether the delay has begun; a signal must end it either way.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sim.stop(SIGTERM), 0);
}

TEST(SimProcess, KeepsServingAfterStdinCloses) {
  Sim sim;
  Port port(sim.path());
  sim.close_stdin();
  EXPECT_EQ(port.exchange(kGas.request, kGas.echo.size()), kGas.echo);
  EXPECT_EQ(sim.stop(SIGTERM), 0);
}

TEST(SimProcess, ClientMayCloseAndReopenThePort) {
  Sim sim;
  Port port(sim.path());
  EXPECT_EQ(port.exchange(kGas.request, kGas.echo.size()), kGas.echo);
  port.close();
  port.open(sim.path());
  ASSERT_GE(port.fd(), 0);
  EXPECT_EQ(port.exchange(kGas.request, kGas.echo.size()), kGas.echo);
  EXPECT_EQ(sim.control("count"), "count 2");
}

TEST(SimProcess, BadArgumentsExitWithUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"--protocol", "nope"}, {"--protocol"},         {"--baud", "fast"},
      {"--baud", "0"},        {"--persona", "robot"}, {"--frobnicate"},
      {"extra"},              {"--script", "/nonexistent/script"},
  };
  for (const auto& args : cases) {
    Sim sim(args, true);
    EXPECT_EQ(sim.wait_exit(kTimeout), 2) << args[0];
    EXPECT_NE(sim.stderr_text().find("usage"), std::string::npos) << args[0];
    EXPECT_EQ(sim.read_line(0ms), std::nullopt) << "nothing on stdout for " << args[0];
  }
}

TEST(SimProcess, ScriptRunsBeforeServingWithoutAnswers) {
  TempFile script("# set up\n\ndefault reply 42\nnext reply 01\n");
  Sim sim({"--script", script.path.string()});
  Port port(sim.path());
  // Had the script's answers been printed, this would read one of them.
  EXPECT_EQ(sim.control("count"), "count 0");
  // D3 05 02 01 sum, then D3 05 02 42 sum.
  EXPECT_EQ(port.exchange(kGas.request, 5), (Bytes{0xD3, 0x05, 0x02, 0x01, 0xDB}));
  EXPECT_EQ(port.exchange(kGas.request, 5), (Bytes{0xD3, 0x05, 0x02, 0x42, 0x1C}));
}

TEST(SimProcess, ScriptWithABadLineFails) {
  TempFile script("default echo\nnext reply XY\n");
  Sim sim({"--script", script.path.string()}, true);
  EXPECT_EQ(sim.wait_exit(kTimeout), 2);
  EXPECT_NE(sim.stderr_text().find(":2:"), std::string::npos);
}

TEST(SimProcess, LogHasOneLinePerRequest) {
  TempFile log;
  Sim sim({"--log", log.path.string()});
  Port port(sim.path());
  ASSERT_EQ(sim.control("next silent"), "ok");
  port.send({0xC3, 0x04, 0x01, 0xC9});  // wrong sum
  port.send({0xC3, 0x04, 0x01, 0xC8});
  sim.wait_count(1);
  EXPECT_EQ(port.exchange({0xC3, 0x04, 0x01, 0xC8}, 4), (Bytes{0xD3, 0x04, 0x01, 0xD8}));
  EXPECT_EQ(log.text(),
            "bad request C3 04 01 C9\n"
            "request C3 04 01 C8 -> silent\n"
            "request C3 04 01 C8 -> echo D3 04 01 D8\n");
}

TEST(SimProcess, PacedRepliesAreUnchanged) {
  Sim sim({"--pace", "--baud", "115200"});
  Port port(sim.path());
  EXPECT_EQ(port.exchange(kGas.request, kGas.echo.size()), kGas.echo);
  ASSERT_EQ(sim.control("pace off"), "ok");
  EXPECT_EQ(port.exchange(kGas.request, kGas.echo.size()), kGas.echo);
}

class SimInstance : public testing::TestWithParam<Exchange> {};

TEST_P(SimInstance, EchoesInItsOwnFraming) {
  const Exchange& e = GetParam();
  Sim sim({"--protocol", e.protocol});
  Port port(sim.path());
  EXPECT_EQ(port.exchange(e.request, e.echo.size()), e.echo);
  EXPECT_EQ(sim.control("last"), "last " + hex(e.request));
}

INSTANTIATE_TEST_SUITE_P(
    SimInstances, SimInstance,
    testing::Values(Exchange{"gasecu", {0xC3, 0x04, 0x01, 0xC8}, {0xD3, 0x04, 0x01, 0xD8}},
                    Exchange{"obd-sum", {0xC3, 0x04, 0x01, 0xC8}, {0xD3, 0x04, 0x01, 0xD8}},
                    Exchange{"vexa-sum", {0xC3, 0x04, 0x01, 0xC8}, {0xD3, 0x04, 0x01, 0xD8}},
                    Exchange{"adapter", {0xC4, 0x05, 0x01, 0x15, 0xE3}, {0xD4, 0x04, 0x01, 0xD9}},
                    Exchange{"obd-crc", {0xC4, 0x05, 0x01, 0x15, 0xE3}, {0xD4, 0x04, 0x01, 0xD9}},
                    Exchange{"vexa-crc", {0xC4, 0x05, 0x01, 0x15, 0xE3}, {0xD4, 0x04, 0x01, 0xD9}},
                    // CRC16 of C4 06 02 AA is 0xB937.
                    Exchange{"adapter", {0xC4, 0x06, 0x02, 0xAA, 0xB9, 0x37}, {0xD4, 0x05, 0x02, 0xAA, 0x85}},
                    Exchange{"boot", {0xBE, 0x04, 0x01, 0xC3}, {0xBF, 0x04, 0x01, 0xC4}},
                    kTester,
                    // CRC16 of C2 alone is 0xF90E: no data, the reply is preamble and sum.
                    Exchange{"tester", {0xC2, 0xF9, 0x0E}, {0xD2, 0xD2}}),
    [](const testing::TestParamInfo<Exchange>& info) {
      std::string name = info.param.protocol;
      for (char& c : name)
        if (c == '-') c = '_';
      return name + "_" + std::to_string(info.index);
    });

struct ActionCase {
  const char* name;
  const Exchange* line;
  const char* action;
  Bytes expected;       // after the noise
  std::size_t noise = 0;
  int min_ms = 0;       // the reply must not be complete sooner
};

class SimAction : public testing::TestWithParam<ActionCase> {};

TEST_P(SimAction, SendsWhatTheActionSays) {
  const ActionCase& c = GetParam();
  Sim sim({"--protocol", c.line->protocol});
  Port port(sim.path());
  ASSERT_EQ(sim.control("next " + std::string(c.action)), "ok");

  const auto start = Clock::now();
  Bytes got = port.exchange(c.line->request, c.noise + c.expected.size());
  const auto elapsed = Clock::now() - start;
  ASSERT_EQ(got.size(), c.noise + c.expected.size()) << hex(got);
  for (std::size_t i = 0; i < c.noise; ++i) {
    EXPECT_NE(got[i], c.line->echo[0]) << "noise byte " << i << " looks like a reply preamble";
  }
  EXPECT_EQ(Bytes(got.begin() + static_cast<std::ptrdiff_t>(c.noise), got.end()), c.expected) << hex(got);
  EXPECT_GE(elapsed, std::chrono::milliseconds(c.min_ms));

  // Only one action per request, and nothing left over from it on the line.
  sim.wait_count(1);
  EXPECT_EQ(port.exchange(c.line->request, c.line->echo.size()), c.line->echo);
}

INSTANTIATE_TEST_SUITE_P(
    SimLengthFamily, SimAction,
    testing::Values(
        ActionCase{"echo", &kGas, "echo", {0xD3, 0x05, 0x02, 0xAA, 0x84}},
        ActionCase{"reply", &kGas, "reply 12 34", {0xD3, 0x06, 0x02, 0x12, 0x34, 0x21}},
        ActionCase{"reply_lower_case", &kGas, "reply ab", {0xD3, 0x05, 0x02, 0xAB, 0x85}},
        ActionCase{"reply_empty", &kGas, "reply", {0xD3, 0x04, 0x02, 0xD9}},
        ActionCase{"error", &kGas, "error 01 02", {0xD3, 0x06, 0xEE, 0x01, 0x02, 0xCA}},
        ActionCase{"raw", &kGas, "raw 01 02 03", {0x01, 0x02, 0x03}},
        ActionCase{"silent", &kGas, "silent", {}},
        ActionCase{"badsum", &kGas, "badsum echo", {0xD3, 0x05, 0x02, 0xAA, 0x85}},
        ActionCase{"badsum_wraps", &kGas, "badsum raw 01 FF", {0x01, 0x00}},
        ActionCase{"badsum_error", &kGas, "badsum error 01 02", {0xD3, 0x06, 0xEE, 0x01, 0x02, 0xCB}},
        // A wrong echo is otherwise a sound frame: its sum covers the new byte.
        ActionCase{"cmd", &kGas, "cmd 07 echo", {0xD3, 0x05, 0x07, 0xAA, 0x89}},
        // Same for a lying length: five bytes go out, and they sum right.
        ActionCase{"len", &kGas, "len 03 echo", {0xD3, 0x03, 0x02, 0xAA, 0x82}},
        ActionCase{"short", &kGas, "short 2 echo", {0xD3, 0x05}},
        ActionCase{"short_longer_than_reply", &kGas, "short 9 echo", {0xD3, 0x05, 0x02, 0xAA, 0x84}},
        ActionCase{"noise", &kGas, "noise 3 echo", {0xD3, 0x05, 0x02, 0xAA, 0x84}, 3},
        ActionCase{"noise_then_silence", &kGas, "noise 2 silent", {}, 2},
        ActionCase{"delay", &kGas, "delay 100 echo", {0xD3, 0x05, 0x02, 0xAA, 0x84}, 0, 100},
        // Four gaps between five bytes.
        ActionCase{"gap", &kGas, "gap 30 echo", {0xD3, 0x05, 0x02, 0xAA, 0x84}, 0, 120},
        ActionCase{"modifiers_together", &kGas, "noise 2 cmd 07 badsum short 4 echo",
                   {0xD3, 0x05, 0x07, 0xAA}, 2},
        ActionCase{"crc_instance_reply_is_summed", &kAdapter, "reply 10", {0xD4, 0x05, 0x01, 0x10, 0xEA}},
        ActionCase{"crc_instance_error", &kAdapter, "error 03 04", {0xD4, 0x06, 0xEE, 0x03, 0x04, 0xCF}}),
    [](const testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    SimFixedFamily, SimAction,
    testing::Values(ActionCase{"echo", &kTester, "echo", {0xD2, 0x01, 0x02, 0xD5}},
                    ActionCase{"reply", &kTester, "reply 10 20", {0xD2, 0x10, 0x20, 0x02}},
                    ActionCase{"error", &kTester, "error 05", {0xD2, 0xEE, 0x05, 0xC5}},
                    ActionCase{"badsum", &kTester, "badsum echo", {0xD2, 0x01, 0x02, 0xD6}},
                    ActionCase{"short", &kTester, "short 1 reply 10 20", {0xD2}},
                    ActionCase{"silent", &kTester, "silent", {}},
                    ActionCase{"noise_delay_gap", &kTester, "noise 1 delay 20 gap 10 echo",
                               {0xD2, 0x01, 0x02, 0xD5}, 1, 50}),
    [](const testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

struct RejectCase {
  const char* name;
  const Exchange* line;
  Bytes bad;
  const char* logged;  // what the simulator saw as the broken frame
};

class SimReject : public testing::TestWithParam<RejectCase> {};

TEST_P(SimReject, BrokenRequestGetsNoAnswer) {
  const RejectCase& c = GetParam();
  TempFile log;
  Sim sim({"--protocol", c.line->protocol, "--log", log.path.string()});
  Port port(sim.path());
  port.send(c.bad);

  // The log shows when it has been dealt with; the fixed family needs its
  // quiet gap before the next request may follow.
  const std::string want = std::string("bad request ") + c.logged + "\n";
  const auto deadline = Clock::now() + kTimeout;
  while (log.text().find(want) == std::string::npos && Clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(log.text(), want);

  // Had the broken one been answered, its reply would come first.
  EXPECT_EQ(port.exchange(c.line->request, c.line->echo.size()), c.line->echo);
  EXPECT_EQ(sim.control("count"), "count 1");
  EXPECT_EQ(sim.control("last"), "last " + hex(c.line->request));
}

INSTANTIATE_TEST_SUITE_P(
    SimRejects, SimReject,
    testing::Values(
        RejectCase{"wrong_sum", &kGas, {0xC3, 0x04, 0x01, 0xC9}, "C3 04 01 C9"},
        RejectCase{"length_below_minimum", &kGas, {0xC3, 0x03, 0x01, 0xC7}, "C3 03"},
        RejectCase{"crc_high_byte_off", &kAdapter, {0xC4, 0x05, 0x01, 0x16, 0xE3}, "C4 05 01 16 E3"},
        RejectCase{"crc_low_byte_off", &kAdapter, {0xC4, 0x05, 0x01, 0x15, 0xE4}, "C4 05 01 15 E4"},
        RejectCase{"crc_bytes_swapped", &kAdapter, {0xC4, 0x05, 0x01, 0xE3, 0x15}, "C4 05 01 E3 15"},
        RejectCase{"crc_length_below_minimum", &kAdapter, {0xC4, 0x04, 0x01, 0xC9}, "C4 04"},
        RejectCase{"fixed_wrong_crc", &kTester, {0xC2, 0x01, 0x02, 0x5B, 0xE5}, "C2 01 02 5B E5"},
        RejectCase{"fixed_too_short", &kTester, {0xC2, 0x01}, "C2 01"}),
    [](const testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

TEST(SimFraming, SkipsBytesBeforeTheRequestPreamble) {
  Sim sim;
  Port port(sim.path());
  // Includes a reply preamble and another instance's request preamble.
  port.send({0x00, 0x55, 0xD3, 0xC4, 0xFF});
  EXPECT_EQ(port.exchange({0xC3, 0x04, 0x01, 0xC8}, 4), (Bytes{0xD3, 0x04, 0x01, 0xD8}));
  EXPECT_EQ(sim.control("last"), "last C3 04 01 C8");
}

TEST(SimFraming, FindsARequestInsideABrokenFrame) {
  Sim sim;
  Port port(sim.path());
  // A torn request whose length swallows the start of the next one.
  EXPECT_EQ(port.exchange({0xC3, 0x06, 0x01, 0xC3, 0x04, 0x01, 0xC8}, 4), (Bytes{0xD3, 0x04, 0x01, 0xD8}));
  EXPECT_EQ(sim.control("last"), "last C3 04 01 C8");
  EXPECT_EQ(sim.control("count"), "count 1");
}

TEST(SimFraming, RequestsInOneWriteAreAnsweredInOrder) {
  Sim sim;
  Port port(sim.path());
  ASSERT_EQ(sim.control("next reply 01"), "ok");
  ASSERT_EQ(sim.control("next reply 02"), "ok");
  Bytes two = kGas.request;
  two.insert(two.end(), kGas.request.begin(), kGas.request.end());
  EXPECT_EQ(port.exchange(two, 10),
            (Bytes{0xD3, 0x05, 0x02, 0x01, 0xDB, 0xD3, 0x05, 0x02, 0x02, 0xDC}));
}

TEST(SimControl, CountAndLastFollowServedRequests) {
  Sim sim;
  Port port(sim.path());
  EXPECT_EQ(sim.control("count"), "count 0");
  EXPECT_EQ(sim.control("last"), "last");
  EXPECT_EQ(port.exchange({0xC3, 0x04, 0x01, 0xC8}, 4), (Bytes{0xD3, 0x04, 0x01, 0xD8}));
  EXPECT_EQ(port.exchange(kGas.request, kGas.echo.size()), kGas.echo);
  EXPECT_EQ(sim.control("count"), "count 2");
  EXPECT_EQ(sim.control("last"), "last C3 05 02 AA 74");
}

TEST(SimControl, QueueIsUsedInOrderThenTheDefault) {
  Sim sim;
  Port port(sim.path());
  ASSERT_EQ(sim.control("next reply 01"), "ok");
  ASSERT_EQ(sim.control("next reply 02"), "ok");
  ASSERT_EQ(sim.control("default reply 09"), "ok");
  EXPECT_EQ(port.exchange(kGas.request, 5), (Bytes{0xD3, 0x05, 0x02, 0x01, 0xDB}));
  EXPECT_EQ(port.exchange(kGas.request, 5), (Bytes{0xD3, 0x05, 0x02, 0x02, 0xDC}));
  EXPECT_EQ(port.exchange(kGas.request, 5), (Bytes{0xD3, 0x05, 0x02, 0x09, 0xE3}));
  EXPECT_EQ(port.exchange(kGas.request, 5), (Bytes{0xD3, 0x05, 0x02, 0x09, 0xE3}));
}

TEST(SimControl, ClearEmptiesTheQueue) {
  Sim sim;
  Port port(sim.path());
  ASSERT_EQ(sim.control("next reply 01"), "ok");
  ASSERT_EQ(sim.control("next silent"), "ok");
  ASSERT_EQ(sim.control("clear"), "ok");
  EXPECT_EQ(port.exchange(kGas.request, kGas.echo.size()), kGas.echo);
}

TEST(SimControl, AcceptedLinesAnswerOk) {
  Sim sim;
  for (const char* line :
       {"pace on", "pace off", "baud 19200", "clear", "default echo", "next  delay 0  echo", "next raw Ab"}) {
    EXPECT_EQ(sim.control(line), "ok") << line;
  }
}

TEST(SimControl, MalformedLinesAnswerAnError) {
  Sim sim;
  const char* lines[] = {
      "",                 "bogus",               "next",
      "next echo 12",     "next silent 00",      "next reply 1",
      "next reply GG",    "next reply 123",      "next error 01",
      "next error 01 02 03", "next raw",         "next noise x echo",
      "next delay echo",  "next gap -1 echo",    "next short echo",
      "next cmd 123 echo", "next len echo",      "next badsum badsum echo",
      "next cmd 01 raw 02", "next wobble echo",  "default",
      "pace",             "pace maybe",          "baud",
      "baud 0",           "baud fast",           "count 1",
      "last please",      "clear now",
  };
  for (const char* line : lines) {
    EXPECT_EQ(sim.control(line).rfind("error: ", 0), 0u) << '"' << line << '"';
  }
  // A refused action must not have been queued.
  Port port(sim.path());
  EXPECT_EQ(port.exchange(kGas.request, kGas.echo.size()), kGas.echo);
}

TEST(SimControl, FixedFamilyRefusesLengthOnlyModifiers) {
  Sim sim({"--protocol", "tester"});
  EXPECT_EQ(sim.control("next cmd 01 echo").rfind("error: ", 0), 0u);
  EXPECT_EQ(sim.control("next len 05 echo").rfind("error: ", 0), 0u);
  EXPECT_EQ(sim.control("next error 01 02").rfind("error: ", 0), 0u);
  EXPECT_EQ(sim.control("next error 01"), "ok");
}

}  // namespace
