// The simulated Vexa input/output function carried by the Gas ECU, seen from the client's end
// of the pseudo-terminal. Requests, blocks and offsets are built here from the wire rules alone,
// so a misplaced byte in the simulator shows up instead of being mirrored.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/case_name.h"
#include "support/hex.h"
#include "support/sim_process.h"

namespace kestro {
namespace {

using test::CaseName;
using test::Hex;
using test::Sum;
using test::TClientPort;
using test::TSimProcess;

// Builds a client request frame: 0xC3, a length byte, the command, the payload and a trailing sum
// of every byte before it. For example, Request(208, {1}) gives a 5-byte frame C3 05 D0 01
// followed by its sum.
TBytes Request(std::uint8_t Cmd, const TBytes& Data = {}) {
    TBytes F(Data.size() + 4);
    F[0] = 0xC3;
    // The length counts the whole frame, including the header, the command and the sum, so an
    // empty payload gives 4 and the 38-byte configuration gives 42.
    F[1] = static_cast<std::uint8_t>(F.size());
    F[2] = Cmd;
    std::copy(Data.begin(), Data.end(), F.begin() + 3);
    F.back() = Sum(std::span(F.data(), F.size() - 1));
    return F;
}

// Builds the exact refusal the simulator must send: 0xD3, length 6 (the frame's size once the sum
// is appended), 0xEE in the command slot, then the refused command, the reason and the sum.
TBytes Refusal(std::uint8_t Cmd, std::uint8_t Why) {
    TBytes F{0xD3, 0x06, 0xEE, Cmd, Why};
    F.push_back(Sum(F));
    return F;
}

// Commands.
constexpr std::uint8_t DoAction = 208, GetReadings = 209, ReadConfig = 210, WriteConfig = 211, ReadRect1 = 212,
                       WriteRect1 = 213, ReadRect2 = 214, WriteRect2 = 215;
// Reason codes, carried in the fifth byte of a refusal.
constexpr std::uint8_t UnknownCommand = 0x01, BadLength = 0x02, BadValue = 0x04;
// The Gas ECU's own: the test block, its readings and its actions.
constexpr std::uint8_t GasTest = 1, GasReadings = 6, GasAction = 4;

// Readings block offsets.
constexpr std::size_t Atd = 0, Inputs = 4, Outputs = 12, Out12vPin = 16, PullUpPin = 17, RelayPin = 18,
                      OutLambda1Pin = 19, OutLambda2Pin = 20, Helper = 21;
// Configuration block offsets.
constexpr std::size_t InputTypes = 2, Out12vType = 6, EmulationTypes = 8, Points = 10, Out12vParam1 = 34;

// A readings request: the PC's identifier, then the packed date and time.
const TBytes PollData{0x1A, 0x2B, 0x3C, 0x4D, 0x07, 0xE9, 0x62, 0x8A};

// Stores a value big-endian, high byte first. Going through unsigned makes negatives wrap, so -200
// is stored as FF 38; .at() throws instead of writing past the block.
void Put16(TBytes& B, std::size_t At, int Value) {
    B.at(At) = static_cast<std::uint8_t>(static_cast<unsigned>(Value) >> 8);
    B.at(At + 1) = static_cast<std::uint8_t>(Value);
}

// Reads two bytes big-endian as a signed 16-bit value, so FF 38 reads back as -200, matching what
// Put16 stored.
int Signed16(const TBytes& B, std::size_t At) { return static_cast<std::int16_t>(B.at(At) << 8 | B.at(At + 1)); }

// N is 1-based and each channel takes two bytes: input 1 is at 4..5 and input 4 at 10..11, while
// output 1 is at 12..13 and output 2 at 14..15, just ahead of Out12vPin at 16.
int InputMv(const TBytes& R, std::size_t N) { return Signed16(R, Inputs + 2 * (N - 1)); }
int OutputMv(const TBytes& R, std::size_t N) { return Signed16(R, Outputs + 2 * (N - 1)); }

// Lambda N's curve point P (1..3), in millivolts.
void PutPoint(TBytes& Config, std::size_t Lambda, std::size_t P, int XMv, int YMv) {
    // Each lambda's curve takes 12 bytes, three points of X then Y. Lambda 2, point 3 lands at 10
    // + 12 + 8 = 30, and its Y ends at 33, just before Out12vParam1 at 34.
    const std::size_t At = Points + 12 * (Lambda - 1) + 4 * (P - 1);
    Put16(Config, At, XMv);
    Put16(Config, At + 2, YMv);
}

// As the function leaves the factory: two 0-1 V lambda sensors, curves that pass the input.
TBytes FactoryConfig() {
    // The block is 38 bytes and zero wherever nothing is set, so both emulation types start at 0.
    // Inputs 1 and 2 get mode 2, and inputs 3 and 4 get mode 1, which the readings test expects to
    // read 0 mV. Out12vType 1 is the rule the pins test expects to keep the 12 V pin off.
    TBytes C(38, 0);
    C[InputTypes] = 2;
    C[InputTypes + 1] = 2;
    C[InputTypes + 2] = 1;
    C[InputTypes + 3] = 1;
    C[Out12vType] = 1;
    C[7] = 1;
    // Identity curves (0→0, 500→500, 1000→1000) for both lambdas. Switching on an emulation
    // without moving the points therefore leaves the output equal to the input.
    for (std::size_t L = 1; L <= 2; ++L) {
        PutPoint(C, L, 1, 0, 0);
        PutPoint(C, L, 2, 500, 500);
        PutPoint(C, L, 3, 1000, 1000);
    }
    // Rule 5's threshold. The pins test expects the pin on with the reducer at 45 and off at 60.
    C[Out12vParam1] = 50;
    return C;
}

// Thresholds at offset 18 + 12 x pressure class + speed class.
std::size_t Cell(std::size_t Row, std::size_t Col) { return 18 + 12 * Row + Col; }

// 66 bytes: byte 0 is the low output and byte 1 the high output, both in 20 mV steps (10 is 0.2 V
// and 200 is 4.0 V in the rectangular test). Four pressure classes sit at 2..5 and twelve speed
// classes at 6..17, and the 4 × 12 = 48 thresholds fill 18..65, all at 25 here, which is 0.5 V.
TBytes FactoryRect() {
    TBytes R(66, 25);
    R[0] = 5;
    R[1] = 40;
    // Pressure class bounds. The idling test's comment matches 50 with 0.5 bar, so 0.35 bar falls
    // in row 1.
    const TBytes Pressures{30, 50, 80, 100};
    std::copy(Pressures.begin(), Pressures.end(), R.begin() + 2);
    // Speed class bounds 5, 10, ..., 60. The idling test matches column 1 (10) with 1000 r/min.
    for (std::size_t I = 0; I < 12; ++I) R[6 + I] = static_cast<std::uint8_t>(5 * (I + 1));
    return R;
}

// The simulator's Gas ECU with the client's end of its line.
class TVexaSim : public TSimProcess {
public:
    // The base process is built first with "--persona gasecu" ahead of the caller's arguments.
    // Only then is Port opened on that process's Path(), because base classes are initialised
    // before members.
    explicit TVexaSim(std::vector<std::string> Args = {}) : TSimProcess(WithPersona(std::move(Args))), Port(Path()) {}

    // Frames the request and returns the raw reply, refusals included, without checking it.
    TBytes Exchange(std::uint8_t Cmd, const TBytes& Data = {}) { return Port.Exchange(Request(Cmd, Data)); }
    // The data of a sound reply that echoes the command.
    TBytes Data(std::uint8_t Cmd, const TBytes& Payload = {}) {
        // Checks a sound, echoing reply: 0xD3, a length byte equal to the reply's size, the same
        // command and a correct sum. A refusal fails the echo check because byte 2 is 0xEE there.
        const TBytes Got = Exchange(Cmd, Payload);
        EXPECT_GE(Got.size(), 4u) << "command " << int(Cmd);
        // A reply under 4 bytes yields an empty payload, so a caller's .at(0) throws rather than
        // reading past the end.
        if (Got.size() < 4) return {};
        EXPECT_EQ(Got[0], 0xD3) << Hex(Got);
        EXPECT_EQ(Got[1], Got.size());
        EXPECT_EQ(Got[2], Cmd) << Hex(Got);
        EXPECT_EQ(Got.back(), Sum(TBytes(Got.begin(), Got.end() - 1))) << Hex(Got);
        // Strips the three header bytes and the sum, leaving only the payload.
        return TBytes(Got.begin() + 3, Got.end() - 1);
    }
    // Sends the fixed PollData and expects the 22-byte readings block.
    TBytes Poll() {
        TBytes R = Data(GetReadings, PollData);
        EXPECT_EQ(R.size(), 22u) << Hex(R);
        // Forces the size to 22 even after a failed expectation, so offsets up to Helper (21) stay
        // in range for the caller.
        R.resize(22);
        return R;
    }
    // An accepted configuration write echoes the whole block it stored.
    void WriteConfigOk(const TBytes& Config) { ASSERT_EQ(Data(WriteConfig, Config), Config); }
    // The Gas ECU's own action (fuel switch and the like).
    void GasEcuAction(std::uint8_t Action) { ASSERT_EQ(Data(GasAction, {Action}).at(0), Action); }
    // "status key=value ..." of the function, as a map.
    std::map<std::string, std::string> Status() {
        // Splits the control reply on whitespace. The first word must be "status". Each later word
        // is split at its first '=' and words without '=' are dropped. A repeated key keeps its
        // last value, and a key that is missing makes the caller's .at() throw.
        std::map<std::string, std::string> Out;
        std::istringstream In(Control("vexa status"));
        std::string Word;
        In >> Word;
        EXPECT_EQ(Word, "status");
        while (In >> Word) {
            const auto Eq = Word.find('=');
            if (Eq != std::string::npos) Out[Word.substr(0, Eq)] = Word.substr(Eq + 1);
        }
        return Out;
    }

    // Public so that tests can also use the line directly.
    TClientPort Port;

private:
    // Puts the persona first and keeps the caller's arguments after it, in their order.
    static std::vector<std::string> WithPersona(std::vector<std::string> Args) {
        Args.insert(Args.begin(), {"--persona", "gasecu"});
        return Args;
    }
};

// ---- which Gas ECU carries the function ----

struct TCarryCase {
    const char* Name;
    // Extra simulator arguments; empty means the default Gas ECU.
    std::vector<std::string> Args;
    // Whether this Gas ECU is expected to answer the function's commands.
    bool Carries;
};

// gtest calls this to print a parameter in failure messages, showing the case name instead of raw
// bytes.
void PrintTo(const TCarryCase& C, std::ostream* Os) { *Os << C.Name; }

class SimVexaCarrier : public ::testing::TestWithParam<TCarryCase> {};

// Bytes 9..11 of the 12-byte test block carry the function's version, which must be all zero
// exactly when the function is absent. Each probe command must then either echo or be refused as
// unknown.
TEST_P(SimVexaCarrier, CarriedByReleaseApplicationTypeAndModules) {
    const TCarryCase& C = GetParam();
    TVexaSim Sim(C.Args);
    const TBytes Test = Sim.Data(GasTest);
    ASSERT_EQ(Test.size(), 12u);
    const TBytes Version(Test.begin() + 9, Test.end());
    if (C.Carries) {
        EXPECT_NE(Version, TBytes(3, 0)) << "the version it reports";
    } else {
        EXPECT_EQ(Version, TBytes(3, 0)) << "no version without the function";
    }
    for (std::uint8_t Cmd : {DoAction, GetReadings, ReadConfig, ReadRect1}) {
        // Payloads chosen to be accepted when the function is present: PollData for readings,
        // action 8 for DoAction, and nothing for the reads.
        const TBytes Payload = Cmd == GetReadings ? PollData : Cmd == DoAction ? TBytes{8} : TBytes{};
        const TBytes Got = Sim.Exchange(Cmd, Payload);
        if (C.Carries) {
            EXPECT_EQ(Got.at(2), Cmd) << Hex(Got);
        } else {
            EXPECT_EQ(Got, Refusal(Cmd, UnknownCommand));
        }
    }
    // The control channel must agree with what the wire showed.
    EXPECT_EQ(Sim.Status().at("carried"), C.Carries ? "yes" : "no");
}

// With no flags the default Gas ECU carries the function. Each other case changes a single
// setting: application type, modules or release.
INSTANTIATE_TEST_SUITE_P(SimVexaCarriers, SimVexaCarrier,
                         ::testing::Values(TCarryCase{"pro_with_both_modules", {}, true},
                                           TCarryCase{"plus", {"--app-type", "2"}, true},
                                           TCarryCase{"pro_xdg", {"--app-type", "4"}, true},
                                           TCarryCase{"standard", {"--app-type", "1"}, false},
                                           TCarryCase{"with_it_alone", {"--modules", "2"}, true},
                                           TCarryCase{"with_obd_alone", {"--modules", "1"}, false},
                                           TCarryCase{"release_F", {"--release", "F"}, true},
                                           TCarryCase{"release_B", {"--release", "B"}, false}),
                         CaseName);

// ---- each command ----

TEST(SimVexaCommands, EachCommandHasItsFrameAndLength) {
    // One default simulator serves every check in turn, so the refusals below also prove that
    // nothing they sent was stored.
    TVexaSim Sim;
    // Actions echo; 7 brings two duty bytes.
    // Sum worked out by hand: D3 + 05 + D0 + 01 = 0x1A9.
    EXPECT_EQ(Sim.Exchange(DoAction, {1}), (TBytes{0xD3, 0x05, 0xD0, 0x01, 0xA9}));
    // Action 7 takes two duty bytes, but the reply echoes only the action byte.
    EXPECT_EQ(Sim.Data(DoAction, {7, 10, 20}), TBytes{7});
    EXPECT_EQ(Sim.Data(DoAction, {8}), TBytes{8});
    // 26 = 22 bytes of readings + 4 framing bytes.
    EXPECT_EQ(Sim.Exchange(GetReadings, PollData).size(), 26u);
    EXPECT_EQ(Sim.Data(ReadConfig), FactoryConfig());
    // 42 = the 38-byte block + 4; the write echoes what it stored.
    EXPECT_EQ(Sim.Exchange(WriteConfig, FactoryConfig()).size(), 42u);
    for (std::uint8_t Cmd : {ReadRect1, ReadRect2}) EXPECT_EQ(Sim.Data(Cmd), FactoryRect()) << int(Cmd);
    // 70 = the 66-byte table + 4.
    for (std::uint8_t Cmd : {WriteRect1, WriteRect2}) EXPECT_EQ(Sim.Exchange(Cmd, FactoryRect()).size(), 70u);

    struct TBad {
        std::uint8_t Cmd;
        TBytes Payload;
        std::uint8_t Why;
    };
    // Actions 0 and 9 fall just outside the accepted 1..8. Action 7 without its duty bytes, and
    // action 1 with an extra byte, are length faults. The 37-byte configuration is one short, and
    // 65 and 67 bracket the 66-byte table.
    const std::vector<TBad> Refused = {
        {DoAction, {}, BadLength},
        {DoAction, {0}, BadValue},
        {DoAction, {9}, BadValue},
        {DoAction, {7}, BadLength},
        {DoAction, {1, 0}, BadLength},
        {GetReadings, {1, 2, 3}, BadLength},
        {GetReadings, {}, BadLength},
        {ReadConfig, {0}, BadLength},
        {WriteConfig, TBytes(37, 1), BadLength},
        {ReadRect2, {0}, BadLength},
        {WriteRect1, TBytes(65, 1), BadLength},
        {WriteRect2, TBytes(67, 1), BadLength},
    };
    for (const auto& R : Refused) {
        EXPECT_EQ(Sim.Exchange(R.Cmd, R.Payload), Refusal(R.Cmd, R.Why)) << int(R.Cmd) << " " << Hex(R.Payload);
    }
    // The refused 37-byte write of ones would otherwise have changed the stored block.
    EXPECT_EQ(Sim.Data(ReadConfig), FactoryConfig()) << "a refused write stores nothing";
}

// Release E answers the rectangular commands as unknown but keeps the rest. Switching the release
// at run time through the control channel brings the factory tables in.
TEST(SimVexaCommands, RectangularTablesComeWithReleaseF) {
    TVexaSim E({"--release", "E"});
    for (std::uint8_t Cmd : {ReadRect1, ReadRect2}) EXPECT_EQ(E.Exchange(Cmd), Refusal(Cmd, UnknownCommand));
    for (std::uint8_t Cmd : {WriteRect1, WriteRect2})
        EXPECT_EQ(E.Exchange(Cmd, FactoryRect()), Refusal(Cmd, UnknownCommand));
    EXPECT_EQ(E.Data(ReadConfig).size(), 38u) << "the rest is there";
    ASSERT_EQ(E.Control("gasecu release F"), "ok");
    EXPECT_EQ(E.Data(ReadRect1), FactoryRect());
}

// Changes bytes the checks accept, including the unnamed bytes 0, 1 and 7 and a negative Y (-200),
// to show they are stored exactly as sent. The control channel's hex dump must match the block.
TEST(SimVexaCommands, WrittenBlocksReadBack) {
    TVexaSim Sim;
    TBytes Config = FactoryConfig();
    Config[0] = 0xA5;
    Config[1] = 0x3C;
    Config[InputTypes] = 3;
    Config[InputTypes + 3] = 7;
    Config[Out12vType] = 6;
    Config[7] = 4;
    Config[EmulationTypes] = 1;
    Config[EmulationTypes + 1] = 2;
    PutPoint(Config, 2, 3, 4500, -200);
    Config[Out12vParam1 + 3] = 9;
    EXPECT_EQ(Sim.Data(WriteConfig, Config), Config);
    EXPECT_EQ(Sim.Data(ReadConfig), Config);
    EXPECT_EQ(Sim.Control("vexa config"), "config " + Hex(Config));

    TBytes Rect1(66), Rect2 = FactoryRect();
    // 3I + 1 wraps modulo 256, so I = 85 gives 256 → 0. Every byte value of the table is taken as
    // sent.
    for (std::size_t I = 0; I < Rect1.size(); ++I) Rect1[I] = static_cast<std::uint8_t>(3 * I + 1);
    Rect2[Cell(3, 11)] = 200;
    EXPECT_EQ(Sim.Data(WriteRect1, Rect1), Rect1);
    // Writing table 1 must leave table 2 at its factory contents.
    EXPECT_EQ(Sim.Data(ReadRect2), FactoryRect()) << "each lambda has its own table";
    EXPECT_EQ(Sim.Data(WriteRect2, Rect2), Rect2);
    EXPECT_EQ(Sim.Data(ReadRect1), Rect1);
    EXPECT_EQ(Sim.Data(ReadRect2), Rect2);
    EXPECT_EQ(Sim.Control("vexa rect 1"), "rect 1 " + Hex(Rect1));
    EXPECT_EQ(Sim.Control("vexa rect 2"), "rect 2 " + Hex(Rect2));

    const auto S = Sim.Status();
    // Only accepted writes are counted: one configuration write and two table writes.
    EXPECT_EQ(S.at("configs"), "1");
    EXPECT_EQ(S.at("rects"), "2");
}

// ---- what a configuration write may hold ----

struct TConfigCase {
    const char* Name;
    char Release;
    // Offset of the single byte changed from the factory block.
    std::size_t At;
    std::uint8_t Value;
    // Whether the write must be accepted and read back.
    bool Stored;
};

void PrintTo(const TConfigCase& C, std::ostream* Os) { *Os << C.Name; }

class SimVexaConfigCheck : public ::testing::TestWithParam<TConfigCase> {};

TEST_P(SimVexaConfigCheck, ValuesOutsideTheirListsAreRefused) {
    const TConfigCase& C = GetParam();
    // The release is passed as a one-letter argument.
    TVexaSim Sim({"--release", std::string(1, C.Release)});
    TBytes Config = FactoryConfig();
    Config[C.At] = C.Value;
    // Only one byte differs from the factory block, so a refusal can only come from that byte.
    const TBytes Got = Sim.Exchange(WriteConfig, Config);
    if (C.Stored) {
        EXPECT_EQ(Got.size(), 42u) << Hex(Got);
        EXPECT_EQ(Sim.Data(ReadConfig), Config);
    } else {
        EXPECT_EQ(Got, Refusal(WriteConfig, BadValue));
        EXPECT_EQ(Sim.Data(ReadConfig), FactoryConfig()) << "nothing stored";
        // A refused write does not count as a configuration write.
        EXPECT_EQ(Sim.Status().at("configs"), "0");
    }
}

// The 12 V rule 4 is accepted from release C, rule 5 from H and rule 6 from I, while 0 and 7 are
// always refused. Each input has its own highest mode: input 1 accepts 5, input 2 refuses 6, input
// 3 accepts 6 but not 7, and input 4 accepts 7 but not 8.
INSTANTIATE_TEST_SUITE_P(SimVexaConfigChecks, SimVexaConfigCheck,
                         ::testing::Values(TConfigCase{"rule_5_at_G", 'G', Out12vType, 5, false},
                                           TConfigCase{"rule_5_at_H", 'H', Out12vType, 5, true},
                                           TConfigCase{"rule_6_at_H", 'H', Out12vType, 6, false},
                                           TConfigCase{"rule_6_at_I", 'I', Out12vType, 6, true},
                                           TConfigCase{"rule_4_at_C", 'C', Out12vType, 4, true},
                                           TConfigCase{"rule_0", 'I', Out12vType, 0, false},
                                           TConfigCase{"rule_7", 'I', Out12vType, 7, false},
                                           TConfigCase{"input_1_mode_0", 'I', InputTypes, 0, false},
                                           TConfigCase{"input_1_mode_5", 'I', InputTypes, 5, true},
                                           TConfigCase{"input_2_mode_6", 'I', InputTypes + 1, 6, false},
                                           TConfigCase{"input_3_mode_6", 'I', InputTypes + 2, 6, true},
                                           TConfigCase{"input_3_mode_7", 'I', InputTypes + 2, 7, false},
                                           TConfigCase{"input_4_mode_7", 'I', InputTypes + 3, 7, true},
                                           TConfigCase{"input_4_mode_8", 'I', InputTypes + 3, 8, false}),
                         CaseName);

// ---- the readings ----

TEST(SimVexaReadings, InputsSwingAsTheirSensorsAndRepeatWithTheSeed) {
    // Twin is a second process with the same default arguments. Its polls must repeat Sim's first
    // twelve exactly.
    TVexaSim Sim, Twin;
    std::vector<TBytes> Seen;
    std::set<bool> Rich;
    for (int I = 0; I < 12; ++I) {
        const TBytes R = Sim.Poll();
        Seen.push_back(R);
        for (std::size_t N = 1; N <= 2; ++N) {
            EXPECT_GE(InputMv(R, N), 50) << Hex(R);
            EXPECT_LE(InputMv(R, N), 950) << Hex(R);
            EXPECT_EQ(OutputMv(R, N), InputMv(R, N)) << "no emulation: the input passes";
            Rich.insert(InputMv(R, N) > 500);
            // The ATD byte scales 5000 mV to 255. For example, 500 mV gives 25.5, so a byte of 25
            // or 26 passes within 1.
            EXPECT_NEAR(R[Atd + N - 1], InputMv(R, N) * 51 / 1000.0, 1.0) << Hex(R);
        }
        for (std::size_t N = 3; N <= 4; ++N) EXPECT_EQ(InputMv(R, N), 0) << "disabled";
        EXPECT_EQ(R[OutLambda1Pin], 0);
        EXPECT_EQ(R[OutLambda2Pin], 0);
    }
    // Over twelve polls the sensor must cross 500 mV in both directions.
    EXPECT_EQ(Rich.size(), 2u) << "rich and lean in turn";
    for (const TBytes& R : Seen) EXPECT_EQ(Twin.Poll(), R) << "the same seed, the same run";

    // The other modes: 0-5 V and 5-0 V swing wide, the sensors' voltages sit still.
    TBytes Config = FactoryConfig();
    // Every input is moved to another mode. The release-I cases show all four values are allowed.
    Config[InputTypes] = 3;
    Config[InputTypes + 1] = 4;
    Config[InputTypes + 2] = 6;
    Config[InputTypes + 3] = 7;
    Sim.WriteConfigOk(Config);
    std::set<bool> High1, High2;
    for (int I = 0; I < 12; ++I) {
        const TBytes R = Sim.Poll();
        High1.insert(InputMv(R, 1) > 2500);
        High2.insert(InputMv(R, 2) > 2500);
        for (std::size_t N = 1; N <= 4; ++N) {
            EXPECT_GT(InputMv(R, N), 0) << N << ": " << Hex(R);
            EXPECT_LT(InputMv(R, N), 5000) << N << ": " << Hex(R);
        }
    }
    // Inputs 1 and 2 must land on both sides of 2.5 V within the twelve polls.
    EXPECT_EQ(High1.size(), 2u);
    EXPECT_EQ(High2.size(), 2u);
}

TEST(SimVexaReadings, LinearEmulationFollowsTheThreePointCurve) {
    TVexaSim Sim;
    TBytes Config = FactoryConfig();
    Config[EmulationTypes] = 1;
    // Lambda 1's curve is (200,400), (600,1000), (1000,1200).
    PutPoint(Config, 1, 1, 200, 400);
    PutPoint(Config, 1, 2, 600, 1000);
    PutPoint(Config, 1, 3, 1000, 1200);
    Sim.WriteConfigOk(Config);
    // Holding input 2 at 0.33 V makes lambda 2's pass-through exactly 330 mV.
    ASSERT_EQ(Sim.Control("vexa input 2 0.33"), "ok");
    struct TPoint {
        const char* In;
        int OutMv;
    };
    // Up to point 1 its Y; between points the line; above point 3 its Y.
    for (const TPoint& P : {TPoint{"0.1", 400}, TPoint{"0.2", 400}, TPoint{"0.4", 700}, TPoint{"0.6", 1000},
                            TPoint{"0.8", 1100}, TPoint{"1.5", 1200}}) {
        ASSERT_EQ(Sim.Control(std::string("vexa input 1 ") + P.In), "ok");
        const TBytes R = Sim.Poll();
        // A held input reads back as its volts rounded to millivolts: "0.4" → 400.
        EXPECT_EQ(InputMv(R, 1), static_cast<int>(std::stod(P.In) * 1000 + 0.5)) << "held";
        EXPECT_NEAR(OutputMv(R, 1), P.OutMv, 1) << "input " << P.In;
        // The pin reports that lambda 1 is emulating.
        EXPECT_EQ(R[OutLambda1Pin], 1);
        EXPECT_EQ(OutputMv(R, 2), 330) << "lambda 2 does not emulate";
        EXPECT_EQ(R[OutLambda2Pin], 0);
    }
    // "free" releases the held value, and the input resumes moving.
    ASSERT_EQ(Sim.Control("vexa input 1 free"), "ok");
    std::set<int> Moving;
    for (int I = 0; I < 5; ++I) Moving.insert(InputMv(Sim.Poll(), 1));
    EXPECT_GT(Moving.size(), 1u) << "free again, it moves";
}

TEST(SimVexaReadings, RectangularEmulationUsesTheCellOfTheEngine) {
    TVexaSim Sim;  // idling: about 0.35 bar and 800 r/min, the cell of 0.5 bar and 1000 r/min
    TBytes Rect = FactoryRect();
    Rect[0] = 10;   // low 0.2 V
    Rect[1] = 200;  // high 4.0 V
    // Every threshold is 0.2 V, so only the two cells set next can explain the expected outputs.
    std::fill(Rect.begin() + 18, Rect.end(), 10);
    Rect[Cell(1, 1)] = 40;  // 0.8 V where the engine idles
    Rect[Cell(2, 1)] = 15;  // 0.3 V one pressure class up
    // Table 2 belongs to lambda 2, whose emulation type is set to 2 next.
    ASSERT_EQ(Sim.Data(WriteRect2, Rect), Rect);
    TBytes Config = FactoryConfig();
    Config[EmulationTypes + 1] = 2;
    Sim.WriteConfigOk(Config);

    // Holds input 2 at the given volts, polls once, and returns lambda 2's output in mV while
    // checking that lambda 2 reports emulating.
    auto OutputAt = [&](const char* Volts) {
        EXPECT_EQ(Sim.Control(std::string("vexa input 2 ") + Volts), "ok");
        const TBytes R = Sim.Poll();
        EXPECT_EQ(R[OutLambda2Pin], 1);
        return OutputMv(R, 2);
    };
    // 0.5 V is under the idle cell's 0.8 V, so the output takes the low level, 10 × 20 = 200 mV.
    EXPECT_EQ(OutputAt("0.5"), 200) << "below the idle cell's threshold: low";
    EXPECT_EQ(OutputAt("0.9"), 4000) << "above it: high";
    // More pressure moves the engine down a row once the Gas ECU has polled its engine.
    ASSERT_EQ(Sim.Control("gasecu pcol-shift 0.3"), "ok");
    // The pressure shift takes effect only after this Gas ECU readings poll. The size check only
    // confirms a full reply.
    ASSERT_GE(Sim.Data(GasReadings, PollData).size(), 100u);
    // One pressure class up, the threshold is 15 × 20 = 300 mV. 0.5 V is now above it, so the
    // output is high, and 0.25 V is below it.
    EXPECT_EQ(OutputAt("0.5"), 4000) << "the next row's threshold is 0.3 V";
    EXPECT_EQ(OutputAt("0.25"), 200);
}

TEST(SimVexaReadings, RectangularBeforeReleaseFPassesTheInput) {
    TVexaSim Sim({"--release", "E"});
    TBytes Config = FactoryConfig();
    // Rectangular emulation is selected on lambda 1 in a release without the tables.
    Config[EmulationTypes] = 2;
    Sim.WriteConfigOk(Config);
    ASSERT_EQ(Sim.Control("vexa input 1 0.72"), "ok");
    const TBytes R = Sim.Poll();
    // The output passes the held 720 mV unchanged, yet the pin still reports emulating.
    EXPECT_EQ(OutputMv(R, 1), 720);
    EXPECT_EQ(R[OutLambda1Pin], 1);
}

TEST(SimVexaReadings, PinsFollowActionsAndThe12VoltRule) {
    TVexaSim Sim;
    TBytes R = Sim.Poll();
    EXPECT_EQ(R[Out12vPin], 0) << "rule 1: off";
    EXPECT_EQ(R[RelayPin], 0);
    EXPECT_EQ(R[PullUpPin], 0);
    EXPECT_EQ(R[Helper], 0);

    // Rule 2: with the gas valve.
    TBytes Config = FactoryConfig();
    // Rule 2 follows the gas valve, driven below by the Gas ECU's own actions 8 and 9.
    Config[Out12vType] = 2;
    Sim.WriteConfigOk(Config);
    Sim.GasEcuAction(8);  // petrol
    EXPECT_EQ(Sim.Poll()[Out12vPin], 0);
    Sim.GasEcuAction(9);  // gas at once
    EXPECT_EQ(Sim.Poll()[Out12vPin], 1);
    EXPECT_EQ(Sim.Status().at("out12v"), "1");

    // Rule 5: also off once the reducer is warmer than its parameter.
    Config[Out12vType] = 5;
    // Rule 5 with threshold 50: on with the reducer at 45, off at 60.
    Config[Out12vParam1] = 50;
    Sim.WriteConfigOk(Config);
    ASSERT_EQ(Sim.Control("gasecu tred 45"), "ok");
    EXPECT_EQ(Sim.Poll()[Out12vPin], 1);
    ASSERT_EQ(Sim.Control("gasecu tred 60"), "ok");
    EXPECT_EQ(Sim.Poll()[Out12vPin], 0);

    // Actions force the pin until the next configuration write; relay, pull-up and PWM follow.
    for (const TBytes& A : {TBytes{3}, TBytes{1}, TBytes{5}, TBytes{7, 40, 60}})
        ASSERT_EQ(Sim.Data(DoAction, A).at(0), A[0]);
    R = Sim.Poll();
    EXPECT_EQ(R[Out12vPin], 1);
    EXPECT_EQ(R[RelayPin], 1);
    EXPECT_EQ(R[PullUpPin], 1);
    // Bit 0 of Helper shows the PWM running.
    EXPECT_EQ(R[Helper] & 0x01, 0x01) << "PWM running";
    EXPECT_EQ(Sim.Status().at("pwm"), "40,60");
    // These actions release the relay, the pull-up and the PWM, but leave the 12 V pin forced.
    for (std::uint8_t A : {2, 6, 8}) ASSERT_EQ(Sim.Data(DoAction, {A}).at(0), A);
    R = Sim.Poll();
    EXPECT_EQ(R[RelayPin], 0);
    EXPECT_EQ(R[PullUpPin], 0);
    EXPECT_EQ(R[Helper] & 0x01, 0);
    EXPECT_EQ(R[Out12vPin], 1) << "still forced";
    // A configuration write ends the forcing. The reducer is still at 60, so rule 5 gives off.
    Sim.WriteConfigOk(Config);
    EXPECT_EQ(Sim.Poll()[Out12vPin], 0) << "the rule again";
    // Action 4 forces the pin off, so bringing the reducer back to 45, where rule 5 would give on,
    // leaves it off.
    ASSERT_EQ(Sim.Data(DoAction, {4}).at(0), 4);
    ASSERT_EQ(Sim.Control("gasecu tred 45"), "ok");
    EXPECT_EQ(Sim.Poll()[Out12vPin], 0) << "forced off";
}

// ---- the control channel ----

TEST(SimVexaControl, StatusTellsThePcTimeAndWhatCame) {
    TVexaSim Sim;
    auto S = Sim.Status();
    // Before any readings request, the PC identifier and time read as zeros, and "-" stands for no
    // actions.
    EXPECT_EQ(S.at("pc"), "00000000");
    EXPECT_EQ(S.at("time"), "00000000");
    EXPECT_EQ(S.at("readings"), "0");
    EXPECT_EQ(S.at("actions"), "-");
    Sim.Poll();
    // The first four bytes are the PC identifier and the last four the packed time, reported in
    // hex as sent.
    Sim.Data(GetReadings, {0xDE, 0xAD, 0xBE, 0xEF, 0x07, 0xEA, 0x11, 0x22});
    for (std::uint8_t A : {8, 1}) Sim.Data(DoAction, {A});
    // Action 0 is refused, yet it is still recorded in the action list.
    EXPECT_EQ(Sim.Exchange(DoAction, {0}), Refusal(DoAction, BadValue));
    S = Sim.Status();
    EXPECT_EQ(S.at("pc"), "DEADBEEF");
    EXPECT_EQ(S.at("time"), "07EA1122");
    EXPECT_EQ(S.at("readings"), "2");
    EXPECT_EQ(S.at("actions"), "8,1,0") << "in order, the refused one too";
    EXPECT_EQ(S.at("configs"), "0");
    EXPECT_EQ(S.at("rects"), "0");
    // The words come in a fixed order.
    EXPECT_EQ(Sim.Control("vexa status")
                  .rfind("status carried=yes pc=DEADBEEF time=07EA1122 readings=2 configs=0 "
                         "rects=0 actions=8,1,0",
                         0),
              0u);
}

TEST(SimVexaControl, FailedRepliesComeShortButSound) {
    TVexaSim Sim;
    // The comma list names which reply kinds are cut short.
    ASSERT_EQ(Sim.Control("vexa fail readings,config,rect,action"), "ok");
    // A cut reply must still be framed correctly: length byte, echoed command and a good sum. Data
    // commands give 5 bytes and an action gives 4.
    auto Short = [&](std::uint8_t Cmd, const TBytes& Payload, std::size_t Length) {
        const TBytes Got = Sim.Exchange(Cmd, Payload);
        ASSERT_EQ(Got.size(), Length) << int(Cmd) << ": " << Hex(Got);
        EXPECT_EQ(Got[1], Length);
        EXPECT_EQ(Got[2], Cmd);
        EXPECT_EQ(Got.back(), Sum(TBytes(Got.begin(), Got.end() - 1)));
    };
    Short(GetReadings, PollData, 5);
    Short(ReadConfig, {}, 5);
    TBytes Config = FactoryConfig();
    Config[0] = 0x77;
    Short(WriteConfig, Config, 5);
    Short(ReadRect1, {}, 5);
    Short(WriteRect2, FactoryRect(), 5);
    Short(DoAction, {8}, 4);
    const auto S = Sim.Status();
    // The cut reply still stores the write and counts the readings request.
    EXPECT_EQ(S.at("configs"), "1") << "a write is stored though its reply is cut";
    EXPECT_EQ(S.at("readings"), "1");

    // A new fail list replaces the old one rather than adding to it, and "none" clears it.
    ASSERT_EQ(Sim.Control("vexa fail readings"), "ok");
    EXPECT_EQ(Sim.Exchange(GetReadings, PollData).size(), 5u);
    EXPECT_EQ(Sim.Data(ReadConfig), Config) << "only the readings fail now";
    ASSERT_EQ(Sim.Control("vexa fail none"), "ok");
    EXPECT_EQ(Sim.Exchange(GetReadings, PollData).size(), 26u);
    EXPECT_EQ(Sim.Data(DoAction, {8}), TBytes{8});
}

TEST(SimVexaControl, BadControlLinesAreRefused) {
    TVexaSim Sim;
    for (const char* Line :
         {"vexa", "vexa status now", "vexa fail", "vexa fail readings,bogus", "vexa input 0 1", "vexa input 5 1",
          "vexa input 1", "vexa input 1 7", "vexa input 1 x", "vexa rect 3", "vexa config 1"}) {
        // Each bad line must get a reply beginning "error: vexa". This covers no subcommand, an
        // extra word, an empty or unknown fail list, inputs 0 and 5, a missing or unparsable
        // value, 7 V where 1.5 was accepted, a third table, and an argument to config.
        EXPECT_EQ(Sim.Control(Line).rfind("error: vexa", 0), 0u) << Line;
    }
}

}  // namespace
}  // namespace kestro
