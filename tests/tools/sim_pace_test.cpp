// The paced simulator against the clock: an exchange can end no sooner than a real line
// carries its request and its reply, 10 bits a byte at the rate given.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/hex.h"
#include "support/sim_process.h"

namespace kestro {
namespace {

using test::TClientPort;
using test::TClock;
using test::TSimProcess;

// C3, length, command, data, sum.
TBytes Request(std::uint8_t Command, const TBytes& Data) {
    TBytes F{0xC3, static_cast<std::uint8_t>(Data.size() + 4), Command};
    F.insert(F.end(), Data.begin(), Data.end());
    unsigned Sum = 0;
    for (auto B : F) Sum += B;
    F.push_back(static_cast<std::uint8_t>(Sum));
    return F;
}

std::string Repeat(const std::string& Text, int Times) {
    std::string Out;
    for (int I = 0; I < Times; ++I) Out += Text;
    return Out;
}

struct TPaceCase {
    const char* Name;
    std::vector<std::string> Args;
    std::string Action;  // the script persona's next answer; empty for a persona of its own
    unsigned Baud;
    TBytes Request;
    std::size_t ReplyLength;
};

// Each case makes one direction the longer, so either one left unpaced falls short.
const TPaceCase PaceCases[] = {
    {"LongRequest", {}, "reply 01", 2400, Request(0x02, TBytes(40, 0x5A)), 5},
    {"LongReply", {}, "reply" + Repeat(" 77", 40), 9600, Request(0x01, {}), 44},
    {"GasEcuReadingsA", {"--persona", "gasecu", "--release", "A"}, "", 9600,
     Request(0x06, {0x11, 0x22, 0x33, 0x44, 0x7E, 0x53, 0x21, 0x46}), 115},
    {"GasEcuReadingsI", {"--persona", "gasecu", "--release", "I"}, "", 9600,
     Request(0x06, {0x11, 0x22, 0x33, 0x44, 0x7E, 0x53, 0x21, 0x46}), 155},
};

void PrintTo(const TPaceCase& C, std::ostream* Out) { *Out << C.Name; }

class SimPace : public ::testing::TestWithParam<TPaceCase> {};

TEST_P(SimPace, ExchangeTakesTheWireTimeOfRequestAndReply) {
    const TPaceCase& C = GetParam();
    std::vector<std::string> Args = C.Args;
    Args.insert(Args.end(), {"--pace", "--baud", std::to_string(C.Baud)});
    TSimProcess Sim(Args);
    if (!C.Action.empty()) {
        ASSERT_TRUE(Sim.Next(C.Action));
    }
    TClientPort Port(Sim.Path());
    ASSERT_TRUE(Port.IsOpen()) << Sim.Path();

    const auto Start = TClock::now();
    ASSERT_TRUE(Port.Send(C.Request));
    const TBytes Reply = Port.Receive(C.ReplyLength);
    const auto Took = TClock::now() - Start;

    ASSERT_EQ(Reply.size(), C.ReplyLength) << test::Hex(Reply);
    EXPECT_EQ(Reply[0], 0xD3);
    EXPECT_EQ(Reply[1], C.ReplyLength);
    EXPECT_EQ(Reply[2], C.Request[2]) << "the answer to this request";
    const auto Wire = std::chrono::nanoseconds(10'000'000'000ULL * (C.Request.size() + C.ReplyLength) / C.Baud);
    EXPECT_GE(Took, Wire) << "took " << std::chrono::duration<double, std::milli>(Took).count() << " ms, the wire needs "
                          << std::chrono::duration<double, std::milli>(Wire).count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(Paced, SimPace, ::testing::ValuesIn(PaceCases), test::CaseName);

}  // namespace
}  // namespace kestro
