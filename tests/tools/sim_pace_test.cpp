// The paced simulator against the clock: an exchange can end no sooner than a real line
// carries its request and its reply, 10 bits a byte at the rate given.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/sim_process.h"

namespace kestro {
namespace {

using TBytes = std::vector<std::uint8_t>;
using TClock = std::chrono::steady_clock;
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

std::string Hex(const TBytes& Bytes) {
    std::string Out;
    for (auto B : Bytes) {
        char Buf[4];
        std::snprintf(Buf, sizeof Buf, "%02X", B);
        Out += Buf;
    }
    return Out;
}

std::string Repeat(const std::string& Text, int Times) {
    std::string Out;
    for (int I = 0; I < Times; ++I) Out += Text;
    return Out;
}

// The client's end, raw as a serial port.
class TClientPort {
public:
    explicit TClientPort(const std::string& Path) : FFd(::open(Path.c_str(), O_RDWR | O_NOCTTY)) {
        termios Tio{};
        ::tcgetattr(FFd, &Tio);
        ::cfmakeraw(&Tio);
        ::tcsetattr(FFd, TCSANOW, &Tio);
    }
    ~TClientPort() { ::close(FFd); }
    TClientPort(const TClientPort&) = delete;
    TClientPort& operator=(const TClientPort&) = delete;

    bool Open() const { return FFd >= 0; }
    bool Send(const TBytes& Bytes) { return ::write(FFd, Bytes.data(), Bytes.size()) == static_cast<ssize_t>(Bytes.size()); }
    // Up to N bytes, or what came before the deadline.
    TBytes Receive(std::size_t N, TClock::time_point Deadline) {
        TBytes Got;
        while (Got.size() < N) {
            const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - TClock::now()).count();
            pollfd P{FFd, POLLIN, 0};
            if (Left <= 0 || ::poll(&P, 1, static_cast<int>(Left)) <= 0) break;
            std::uint8_t Buf[256];
            ssize_t R = ::read(FFd, Buf, std::min(sizeof Buf, N - Got.size()));
            if (R <= 0) break;
            Got.insert(Got.end(), Buf, Buf + R);
        }
        return Got;
    }

private:
    int FFd;
};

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
    ASSERT_TRUE(Port.Open()) << Sim.Path();

    const auto Start = TClock::now();
    ASSERT_TRUE(Port.Send(C.Request));
    const TBytes Reply = Port.Receive(C.ReplyLength, Start + std::chrono::seconds(10));
    const auto Took = TClock::now() - Start;

    ASSERT_EQ(Reply.size(), C.ReplyLength) << Hex(Reply);
    EXPECT_EQ(Reply[0], 0xD3);
    EXPECT_EQ(Reply[1], C.ReplyLength);
    EXPECT_EQ(Reply[2], C.Request[2]) << "the answer to this request";
    const auto Wire = std::chrono::nanoseconds(10'000'000'000ULL * (C.Request.size() + C.ReplyLength) / C.Baud);
    EXPECT_GE(Took, Wire) << "took " << std::chrono::duration<double, std::milli>(Took).count() << " ms, the wire needs "
                          << std::chrono::duration<double, std::milli>(Wire).count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(Paced, SimPace, ::testing::ValuesIn(PaceCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace kestro
