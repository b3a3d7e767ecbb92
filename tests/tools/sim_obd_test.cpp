// The simulated OBD function, carried by the Gas ECU or by the OBD Adapter, and the adapter
// itself, seen from the client's end of the pseudo-terminal. Requests, replies and the
// readings' layout are built here from the wire rules alone, so a misplaced byte in the
// simulator shows up instead of being mirrored.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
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
using test::ReadSimLog;
using test::RunProgram;
using test::Sum;
using test::TClientPort;
using test::TSimProcess;
using test::TTempFile;
using test::WaitFor;

// Adapter requests close with a CRC-16 (polynomial 0x1021, from 0), high byte first, which
// the length byte counts; replies always close with the 8-bit sum.
std::uint16_t Crc16(const TBytes& B) {
    // Runs the CRC bit by bit, high bit first. Each byte is XORed into the high half. Then eight
    // shifts follow, and each shift that pushes out a set top bit is XORed with 0x1021. The casts
    // drop the carry that the int arithmetic keeps above bit 15. Worked: for {0x01} the value goes
    // from 0x0100 up to 0x8000 after seven shifts, and the eighth gives 0x0000 ^ 0x1021, so the
    // CRC is 0x1021.
    std::uint16_t Crc = 0;
    for (std::uint8_t Byte : B) {
        // Byte << 8 is computed as an int. The cast keeps only its low 16 bits, which sets the
        // byte into the CRC's high half.
        Crc ^= static_cast<std::uint16_t>(Byte << 8);
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = static_cast<std::uint16_t>(Crc & 0x8000 ? (Crc << 1) ^ 0x1021 : Crc << 1);
    }
    // A zero-length input gives 0, the starting value.
    return Crc;
}

// Which frames a carrier speaks: the Gas ECU's (C3/D3, sum) or the adapter's (C4/D4, CRC).
enum class TFrames { Gas, Adapter };

// Builds a whole request frame: marker, length of the whole frame, command, data, then the check.
// With no data, a Gas frame is 4 bytes and an adapter frame is 5. So the length byte is the data
// size plus 4 or plus 5.
TBytes Request(TFrames Frames, std::uint8_t Cmd, const TBytes& Data = {}) {
    const bool Crc = Frames == TFrames::Adapter;
    // The length byte counts everything, check included. For example, Request(Gas, 1) is {C3, 04,
    // 01, sum}, and Request(Adapter, 1) is {C4, 05, 01, crc-high, crc-low}.
    TBytes F{static_cast<std::uint8_t>(Crc ? 0xC4 : 0xC3), static_cast<std::uint8_t>(Data.size() + (Crc ? 5 : 4)), Cmd};
    F.insert(F.end(), Data.begin(), Data.end());
    if (Crc) {
        // The CRC covers the marker, length, command and data. The two CRC bytes are appended
        // after it is computed, high byte first.
        const std::uint16_t C = Crc16(F);
        F.push_back(static_cast<std::uint8_t>(C >> 8));
        F.push_back(static_cast<std::uint8_t>(C));
    } else {
        // The Gas frame closes with the one-byte sum over everything before it. For example, C3 +
        // 04 + 01 gives 0xC8.
        F.push_back(Sum(F));
    }
    return F;
}

// Replies of both carriers close with the 8-bit sum, never a CRC. So only the marker (D3 or D4)
// tells them apart, and the length byte is always the data size plus 4.
TBytes Reply(TFrames Frames, std::uint8_t Cmd, const TBytes& Data) {
    TBytes F{static_cast<std::uint8_t>(Frames == TFrames::Adapter ? 0xD4 : 0xD3),
             static_cast<std::uint8_t>(Data.size() + 4), Cmd};
    F.insert(F.end(), Data.begin(), Data.end());
    F.push_back(Sum(F));
    return F;
}

// A refusal is always 6 bytes: marker, length 6, the EE marker, the refused command echoed, the
// reason code, then the sum. Tests compare it as a whole frame.
TBytes Refusal(TFrames Frames, std::uint8_t Cmd, std::uint8_t Why) {
    TBytes F{static_cast<std::uint8_t>(Frames == TFrames::Adapter ? 0xD4 : 0xD3), 0x06, 0xEE, Cmd, Why};
    F.push_back(Sum(F));
    return F;
}

// The first-generation adapter's fixed frames: C2, data, CRC-16.
TBytes TesterRequest(const TBytes& Data) {
    // The C2 frame has no length byte and no command byte. The CRC follows the data directly, so
    // TesterRequest({0x01}) is four bytes long.
    TBytes F{0xC2};
    F.insert(F.end(), Data.begin(), Data.end());
    const std::uint16_t C = Crc16(F);
    F.push_back(static_cast<std::uint8_t>(C >> 8));
    F.push_back(static_cast<std::uint8_t>(C));
    return F;
}

// Hex digits without spaces, as the status line gives bytes.
std::string Packed(const TBytes& B) {
    // Hex gives space-separated pairs. Removing every space gives the form the status line uses,
    // such as "1A2B3C4D".
    std::string H = Hex(B);
    H.erase(std::remove(H.begin(), H.end(), ' '), H.end());
    return H;
}

// Reads a big-endian 16-bit value at At and At + 1. For example, bytes {0x02, 0xEE} give 750. The
// .at calls throw std::out_of_range when At + 1 is past the end, so a short reading fails the test
// instead of reading garbage.
unsigned Be16(const TBytes& D, std::size_t At) { return static_cast<unsigned>(D.at(At) << 8 | D.at(At + 1)); }

// Commands.
constexpr std::uint8_t DoAction = 176, GetReadings = 177, GetErrors = 178, ReadConfig = 179, WriteConfig = 180,
                       GetExtdReadings = 182, GetDebugState = 183;
// These are the second byte of an action reply. Accepted is 0xA5 and refused is 0. A refused
// action is still a normal reply, not a Refusal frame.
constexpr std::uint8_t Accepted = 0xA5, Refused = 0x00;
// These are the reason bytes of a Refusal frame, placed after the echoed command.
constexpr std::uint8_t UnknownCommand = 0x01, BadLength = 0x02, BadValue = 0x04;

// Actions.
constexpr std::uint8_t Detect = 1, CancelDetect = 2, Connect = 3, Disconnect = 4, ClearErrors = 5, ReadAll = 9;

// Readings offsets (from byte 3).
constexpr std::size_t Main = 4, DetectState = 5, Connecting = 6, Connected = 7, ClearState = 8, CodesState = 9,
                      PendingState = 10, FreezeState = 11, Protocol = 12, Pids = 15, TroubleCodes = 23,
                      DelayCounter = 56, InitErrors = 58, Helper = 61, MorePids = 62;

// Flags of the readings, numbered from 1: flag n is bit (n - 1) mod 8 of byte (n - 1) div 8.
constexpr int IsSystemConnected = 6, IsReadErrorsFinished = 13, IsTroubleCodes = 18, IsCheckEngine = 19,
              IsFreezeFrame = 20, IsInitInProgress = 21, IsConnectionResumed = 22, IsClearErrorsFinished = 25,
              IsConnectionBroken = 31, IsDelayConnect = 32;

// Flags count bits from the low end of each byte. Worked: IsReadErrorsFinished (13) is bit 4 of
// byte 1, and IsSystemConnected (6) is bit 5 of byte 0. R is readings data with the three header
// bytes already stripped.
bool Flag(const TBytes& R, int N) { return R.at(static_cast<std::size_t>(N - 1) / 8) & (1u << ((N - 1) % 8)); }

// PID n is bit 0x80 >> ((n - 1) mod 8) of group (n - 1) div 8.
bool PidBit(const TBytes& Groups, unsigned Pid) { return Groups.at((Pid - 1) / 8) & (0x80u >> ((Pid - 1) % 8)); }

// PID bitmaps count from the high bit, unlike Flag. PID 0x01 is 0x80 of group 0 and PID 0x20 is
// 0x01 of group 3. A PID beyond the groups asked for is dropped: with 8 groups, 0x41 lands in
// group 8 and is not set. PID 0 wraps to a huge unsigned group and is dropped as well.
TBytes Bitmap(const std::set<unsigned>& PidSet, std::size_t Groups) {
    TBytes B(Groups, 0);
    for (unsigned P : PidSet)
        if ((P - 1) / 8 < Groups) B[(P - 1) / 8] |= static_cast<std::uint8_t>(0x80u >> ((P - 1) % 8));
    return B;
}

// The car out of the box: a petrol car with one bank and narrow-band oxygen sensors.
const std::set<unsigned> DefaultPids = {0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0D, 0x0E,
                                        0x0F, 0x11, 0x13, 0x14, 0x15, 0x1C, 0x20, 0x21, 0x33, 0x40};

// The settings block as it leaves the factory.
TBytes DefaultSettings() {
    // The block is 34 bytes. Only the first 19 come from Head, and the 15 after them are zero.
    TBytes S(34, 0);
    const TBytes Head = {0x27, 0xB0, 0x19, 0x80, 0x80, 0x00, 0x11, 0x00, 0, 0x08, 0x02, 0, 4, 0, 0, 4, 25, 0x04, 0xB0};
    std::copy(Head.begin(), Head.end(), S.begin());
    return S;
}

// A readings request: the PC's identifier, then the packed date and time.
const TBytes PollData{0x1A, 0x2B, 0x3C, 0x4D, 0x07, 0xE9, 0x62, 0x8A};

// The simulator with the client's end of its line.
class TObdSim : public TSimProcess {
public:
    // The base process is constructed first, so Path() already names its terminal when Port opens
    // it. The members are then initialised in declaration order: Frames, Port, Last.
    TObdSim(std::vector<std::string> Args, TFrames Frames)
        : TSimProcess(std::move(Args)), Frames(Frames), Port(Path()) {}

    // Sends a request in this carrier's frames and returns the raw reply, unchecked. Tests that
    // expect a Refusal or an odd length use this instead of Data.
    TBytes Exchange(std::uint8_t Cmd, const TBytes& Data = {}) { return Port.Exchange(Request(Frames, Cmd, Data)); }
    // The data of a sound reply that echoes the command.
    TBytes Data(std::uint8_t Cmd, const TBytes& Payload = {}) {
        // Checks the reply's shape as non-fatal expectations, so one bad reply doesn't stop the
        // test at once.
        const TBytes Got = Exchange(Cmd, Payload);
        EXPECT_GE(Got.size(), 4u) << "command " << int(Cmd);
        // A reply shorter than 4 bytes has no frame to strip. Returning empty makes later .at
        // calls or size checks fail loudly instead of reading past the end.
        if (Got.size() < 4) return {};
        EXPECT_EQ(Got[0], Frames == TFrames::Adapter ? 0xD4 : 0xD3) << Hex(Got);
        // The length byte must equal the full frame size, as in Reply.
        EXPECT_EQ(Got[1], Got.size());
        EXPECT_EQ(Got[2], Cmd) << Hex(Got);
        EXPECT_EQ(Got.back(), Sum(TBytes(Got.begin(), Got.end() - 1))) << Hex(Got);
        // Drops the marker, length and echoed command at the front and the sum at the end. Index 0
        // of the result is therefore byte 3 of the frame, the base the readings offsets count
        // from.
        return TBytes(Got.begin() + 3, Got.end() - 1);
    }
    // Every poll sends the same PC identifier and time, so the status line's "pc" and "time" can
    // be checked against PollData.
    TBytes Poll() { return Data(GetReadings, PollData); }
    // The byte after the echoed action: accepted or not.
    int Act(std::uint8_t Action, std::optional<std::uint8_t> Extra = std::nullopt) {
        // Connect takes its protocol as the extra byte. Without one the simulator answers
        // BadLength, as the carrier test shows.
        TBytes Payload{Action};
        if (Extra) Payload.push_back(*Extra);
        const TBytes D = Data(DoAction, Payload);
        EXPECT_EQ(D.size(), 2u) << Hex(D);
        EXPECT_EQ(D.empty() ? -1 : D[0], Action);
        // Returns -1 when the data isn't exactly {action, result}, such as for a Refusal frame or
        // an echo-only action. So a comparison with Accepted or Refused then fails.
        return D.size() == 2 ? D[1] : -1;
    }
    // Polls until Done holds for a reading; the last reading stays in Last.
    template <class TDone>
    bool PollUntil(TDone&& Done) {
        // WaitFor repeats the lambda. Last is overwritten on every round, so after a timeout it
        // still holds the last reading, which callers print with Hex(Last).
        return WaitFor([&] {
            Last = Poll();
            // The size check keeps Done's indexes below 62 inside the vector when a reply comes
            // back short or empty.
            return Last.size() >= 62 && Done(Last);
        });
    }
    // "status key=value ..." of the OBD function, as a map.
    std::map<std::string, std::string> Status() {
        // Parses the reply word by word after the leading "status". Words without '=' are skipped,
        // and a repeated key keeps its last value.
        std::map<std::string, std::string> Out;
        std::istringstream In(Control("obd status"));
        std::string Word;
        In >> Word;
        EXPECT_EQ(Word, "status");
        while (In >> Word) {
            const auto Eq = Word.find('=');
            if (Eq != std::string::npos) Out[Word.substr(0, Eq)] = Word.substr(Eq + 1);
        }
        return Out;
    }
    // Connects with the car's protocol, at once.
    void ConnectNow(std::uint8_t With = 4) {
        // Setting the delay to 0 first skips the default connect delay, which could otherwise
        // outlast PollUntil's wait. Main 4 is the connected state. An ASSERT here ends only this
        // helper, not the calling test, when it fails.
        ASSERT_EQ(Control("obd delay 0"), "ok");
        ASSERT_EQ(Act(Connect, With), Accepted);
        ASSERT_TRUE(PollUntil([](const TBytes& R) { return R[Main] == 4; })) << Hex(Last);
    }

    const TFrames Frames;
    TClientPort Port;
    TBytes Last;
};

std::vector<std::string> AdapterArgs(std::vector<std::string> More = {}) {
    // Inserts the persona at the front, so the options a test adds always come after it.
    More.insert(More.begin(), {"--persona", "adapter"});
    return More;
}

std::vector<std::string> GasArgs(std::vector<std::string> More = {}) {
    More.insert(More.begin(), {"--persona", "gasecu"});
    return More;
}

// ---- the command line ----

TEST(SimObdCommandLine, BadOptionsExitWithUsage) {
    // Each row pairs a persona with an option value or option it must reject. Every one has to end
    // the program with exit code 2.
    const std::vector<std::vector<std::string>> Cases = {
        {"--persona", "gasecu", "--app-type", "0"},         {"--persona", "gasecu", "--app-type", "5"},
        {"--persona", "gasecu", "--modules", "4"},          {"--persona", "adapter", "--app-type", "3"},
        {"--persona", "adapter", "--adapter-release", "D"}, {"--persona", "adapter", "--adapter-generation", "3"},
        {"--persona", "adapter", "--protocol", "gasecu"},   {"--persona", "gasecu", "--adapter-release", "B"},
        {"--persona", "testdev", "--with-adapter"},         {"--persona", "script", "--seed", "2"},
    };
    for (const auto& Args : Cases) {
        std::vector<std::string> Argv = {KESTRO_SIM_PATH};
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        const auto R = RunProgram(Argv);
        // PrintToString puts the failing argument list in the message, because the loop itself
        // doesn't show which row failed.
        EXPECT_EQ(R.ExitCode, 2) << ::testing::PrintToString(Args) << "\n" << R.Err;
    }
}

// ---- each command, in both carriers' frames ----

struct TCarrierCase {
    // Name is only used by PrintTo and CaseName to label the instance.
    const char* Name;
    std::vector<std::string> Args;
    TFrames Frames;
};

// gtest calls this PrintTo by lookup to print a parameter. It prints only the name, not the
// argument vector.
void PrintTo(const TCarrierCase& C, std::ostream* Os) { *Os << C.Name; }

class SimObdCarrier : public ::testing::TestWithParam<TCarrierCase> {};

// One simulator is used throughout, and the steps run in order. The final status check depends on
// the poll and the write made earlier in the test.
TEST_P(SimObdCarrier, EachCommandHasItsFrame) {
    const TCarrierCase& C = GetParam();
    TObdSim Sim(C.Args, C.Frames);
    // Mk decides the expected sum below. D3 and D4 differ by one, so the two sums differ by one
    // too.
    const std::uint8_t Mk = C.Frames == TFrames::Adapter ? 0xD4 : 0xD3;
    // Actions 1 to 9 answer accepted or not; 10 to 14 only echo; others are refused.
    EXPECT_EQ(Sim.Exchange(DoAction, {10}), Reply(C.Frames, DoAction, {10}));
    EXPECT_EQ(Sim.Exchange(DoAction, {14}), Reply(C.Frames, DoAction, {14}));
    EXPECT_EQ(Sim.Exchange(DoAction, {Detect}), Reply(C.Frames, DoAction, {Detect, Accepted}));
    // ClearErrors is a known action, so it gets a normal reply with result Refused, not a Refusal
    // frame.
    EXPECT_EQ(Sim.Exchange(DoAction, {ClearErrors}), Reply(C.Frames, DoAction, {ClearErrors, Refused}))
        << "nothing to clear without a connection";
    // 15 and 0 fall outside actions 1 to 14, so they draw a BadValue refusal rather than an
    // answer.
    EXPECT_EQ(Sim.Exchange(DoAction, {15}), Refusal(C.Frames, DoAction, BadValue));
    EXPECT_EQ(Sim.Exchange(DoAction, {0}), Refusal(C.Frames, DoAction, BadValue));
    // Connect needs its protocol byte. One byte of payload is the wrong length for it.
    EXPECT_EQ(Sim.Exchange(DoAction, {Connect}), Refusal(C.Frames, DoAction, BadLength)) << "without its protocol";
    // Sum worked out by hand: D3 + 05 + B0 + 0B = 0x193.
    EXPECT_EQ(Sim.Exchange(DoAction, {11}),
              (TBytes{Mk, 0x05, 0xB0, 0x0B, static_cast<std::uint8_t>(Mk == 0xD3 ? 0x93 : 0x94)}));

    // 72 data bytes make a 76-byte frame, the size the release table gives for the releases after
    // C and A.
    EXPECT_EQ(Sim.Data(GetReadings, PollData).size(), 72u);
    // Three bytes instead of the eight of PollData is refused by length.
    EXPECT_EQ(Sim.Exchange(GetReadings, {1, 2, 3}), Refusal(C.Frames, GetReadings, BadLength));
    // Before any read of the codes, the errors block is all 42 zeros.
    EXPECT_EQ(Sim.Data(GetErrors), TBytes(42, 0));
    EXPECT_EQ(Sim.Data(ReadConfig), DefaultSettings());
    // The bytes are 1, 8, 15 and so on. The last is 7 * 33 + 1 = 232, so every byte differs and
    // fits in a byte. A misplaced byte in the echo or the later read would show up.
    TBytes Written(34);
    for (std::size_t I = 0; I < Written.size(); ++I) Written[I] = static_cast<std::uint8_t>(7 * I + 1);
    EXPECT_EQ(Sim.Data(WriteConfig, Written), Written);
    EXPECT_EQ(Sim.Data(ReadConfig), Written);
    // A 19-byte block, the shorter size that releases C and A report, is refused by the default
    // carriers, which want all 34.
    EXPECT_EQ(Sim.Exchange(WriteConfig, TBytes(19, 0)), Refusal(C.Frames, WriteConfig, BadLength));
    EXPECT_GE(Sim.Data(GetExtdReadings).size(), 63u);
    EXPECT_GE(Sim.Data(GetDebugState).size(), 104u);
    // 181 lies between WriteConfig (180) and GetExtdReadings (182) but is not a command.
    EXPECT_EQ(Sim.Exchange(181), Refusal(C.Frames, 181, UnknownCommand));
    // The PC and the time of the last poll, and the writes, as the control channel sees them.
    const auto S = Sim.Status();
    // "pc" is the first four bytes of PollData and "time" the last four, packed as hex digits.
    EXPECT_EQ(S.at("pc"), "1A2B3C4D");
    EXPECT_EQ(S.at("time"), "07E9628A");
    // Only the WriteConfig with Written counts. The refused 19-byte write does not.
    EXPECT_EQ(S.at("writes"), "1");
    // The allows are bytes 0-7 and 19-22 of the written block, 12 bytes in all. The same slicing
    // is done by AllowsOf below.
    TBytes Allows(Written.begin(), Written.begin() + 8);
    Allows.insert(Allows.end(), Written.begin() + 19, Written.begin() + 23);
    EXPECT_EQ(S.at("allows"), Packed(Allows));
}

INSTANTIATE_TEST_SUITE_P(SimObdCarriers, SimObdCarrier,
                         ::testing::Values(TCarrierCase{"gasecu", GasArgs(), TFrames::Gas},
                                           TCarrierCase{"adapter", AdapterArgs(), TFrames::Adapter}),
                         CaseName);

// ---- what the carrier's release has ----

struct TGateCase {
    const char* Name;
    std::vector<std::string> Args;
    TFrames Frames;
    // Every length is the whole frame. For example, 66 is 62 data bytes plus 4, and 23 is a
    // 19-byte settings block plus 4.
    std::size_t Readings, Settings, Extended, Debug;  // whole frames; 0: an unknown command
};

void PrintTo(const TGateCase& C, std::ostream* Os) { *Os << C.Name; }

class SimObdGate : public ::testing::TestWithParam<TGateCase> {};

TEST_P(SimObdGate, BlocksHaveTheLengthsOfTheRelease) {
    const TGateCase& C = GetParam();
    TObdSim Sim(C.Args, C.Frames);
    // An expected length of 0 means the release lacks the command. It must then answer a Refusal
    // with UnknownCommand, not just any reply.
    auto Length = [&](std::uint8_t Cmd, std::size_t Expected, const TBytes& Payload = {}) {
        const TBytes Got = Sim.Exchange(Cmd, Payload);
        if (Expected == 0) {
            EXPECT_EQ(Got, Refusal(C.Frames, Cmd, UnknownCommand)) << int(Cmd);
        } else {
            EXPECT_EQ(Got.size(), Expected) << int(Cmd) << ": " << Hex(Got);
        }
    };
    Length(GetReadings, C.Readings, PollData);
    Length(ReadConfig, C.Settings);
    // A write always carries the whole block; the reply is cut as a read is.
    Length(WriteConfig, C.Settings, DefaultSettings());
    // The errors block is 46 bytes, that is 42 data bytes plus 4, in every release listed.
    Length(GetErrors, 46);
    Length(GetExtdReadings, C.Extended);
    Length(GetDebugState, C.Debug);
}

INSTANTIATE_TEST_SUITE_P(
    SimObdGates, SimObdGate,
    ::testing::Values(TGateCase{"gasecu_C", GasArgs({"--release", "C"}), TFrames::Gas, 66, 23, 0, 0},
                      TGateCase{"gasecu_D", GasArgs({"--release", "D"}), TFrames::Gas, 76, 38, 67, 0},
                      TGateCase{"gasecu_F", GasArgs({"--release", "F"}), TFrames::Gas, 76, 38, 70, 112},
                      TGateCase{"gasecu_I", GasArgs({"--release", "I"}), TFrames::Gas, 76, 38, 83, 112},
                      TGateCase{"adapter_A", AdapterArgs({"--adapter-release", "A"}), TFrames::Adapter, 66, 23, 0, 0},
                      TGateCase{"adapter_B", AdapterArgs({"--adapter-release", "B"}), TFrames::Adapter, 76, 38, 67, 0},
                      TGateCase{"adapter_C", AdapterArgs({"--adapter-release", "C"}), TFrames::Adapter, 76, 38, 70,
                                112}),
    CaseName);

// ---- which Gas ECU carries the function ----

struct TIdentityCase {
    const char* Name;
    std::vector<std::string> Args;
    // AppType and Modules are what the identity replies must show for the arguments given.
    std::uint8_t AppType, Modules;
    bool Carries;
};

void PrintTo(const TIdentityCase& C, std::ostream* Os) { *Os << C.Name; }

class SimObdGasEcuIdentity : public ::testing::TestWithParam<TIdentityCase> {};

TEST_P(SimObdGasEcuIdentity, TheIdentityTellsWhetherItCarriesTheFunction) {
    const TIdentityCase& C = GetParam();
    TObdSim Sim(GasArgs(C.Args), TFrames::Gas);
    // The Test reply is only compared when it has its usual 12 data bytes.
    const TBytes Test = Sim.Data(1);
    if (Test.size() == 12) {
        EXPECT_EQ(Test[4], C.AppType);
        EXPECT_EQ(Test[5], C.Modules);
    }
    const TBytes Info = Sim.Data(2);
    ASSERT_GE(Info.size(), 64u);
    // Byte 50 of the information data holds the application type here, the same place the adapter
    // uses in the control test.
    EXPECT_EQ(Info[50], C.AppType) << "the product's application type";
    for (std::uint8_t Cmd : {GetReadings, GetErrors, ReadConfig, DoAction}) {
        // DoAction is sent with action 10, which only echoes. So carrying the function is checked
        // without changing any state.
        const TBytes Payload = Cmd == GetReadings ? PollData : Cmd == DoAction ? TBytes{10} : TBytes{};
        const TBytes Got = Sim.Exchange(Cmd, Payload);
        if (C.Carries) {
            EXPECT_EQ(Got.at(2), Cmd) << Hex(Got);
        } else {
            EXPECT_EQ(Got, Refusal(TFrames::Gas, Cmd, UnknownCommand));
        }
    }
}

// The carrying cases have application type 3 or 4, an odd modules value and no older release. Each
// non-carrying case misses one of these, such as release B, type 1 or 2, or modules 2. With
// --with-adapter the type defaults to 1, so only an explicit type 3 carries.
INSTANTIATE_TEST_SUITE_P(
    SimObdGasEcuIdentities, SimObdGasEcuIdentity,
    ::testing::Values(TIdentityCase{"pro_with_both_modules", {}, 3, 3, true},
                      TIdentityCase{"pro_xdg_with_obd_alone", {"--app-type", "4", "--modules", "1"}, 4, 1, true},
                      TIdentityCase{"release_C", {"--release", "C"}, 3, 3, true},
                      TIdentityCase{"release_B", {"--release", "B"}, 3, 3, false},
                      TIdentityCase{"standard", {"--app-type", "1"}, 1, 3, false},
                      TIdentityCase{"plus", {"--app-type", "2"}, 2, 3, false},
                      TIdentityCase{"without_the_module", {"--modules", "2"}, 3, 2, false},
                      TIdentityCase{"behind_it_an_adapter", {"--with-adapter"}, 1, 3, false},
                      TIdentityCase{"pro_with_an_adapter", {"--with-adapter", "--app-type", "3"}, 3, 3, true}),
    CaseName);

// ---- the connection ----

struct TDetectCase {
    const char* Name;
    std::vector<std::string> Controls;
    // Detected is the final DetectState and Protocol the detected protocol byte. 8 and 4 stand for
    // a car found on its protocol, and 9 with 0 for no car.
    std::uint8_t Detected, Protocol;
};

void PrintTo(const TDetectCase& C, std::ostream* Os) { *Os << C.Name; }

class SimObdDetect : public ::testing::TestWithParam<TDetectCase> {};

// Main 24 is detecting. DetectState starts at 2 and passes through states 2 to 7. The run ends
// back at Main 1 with the result in DetectState and Protocol.
TEST_P(SimObdDetect, DetectingStepsThroughItsStatesToTheCarsProtocol) {
    const TDetectCase& C = GetParam();
    TObdSim Sim(AdapterArgs(), TFrames::Adapter);
    // Each case's control lines must be taken before detection starts, or the result wouldn't show
    // their effect.
    for (const auto& Line : C.Controls) ASSERT_EQ(Sim.Control(Line), "ok") << Line;
    ASSERT_EQ(Sim.Act(Detect), Accepted);
    TBytes R = Sim.Poll();
    EXPECT_EQ(R[Main], 24);
    EXPECT_EQ(R[DetectState], 2) << "waiting, first";
    std::set<int> Seen;
    // States are recorded only while Main is still 24, so the final state isn't counted among the
    // steps.
    ASSERT_TRUE(Sim.PollUntil([&](const TBytes& X) {
        if (X[Main] == 24) Seen.insert(X[DetectState]);
        return X[Main] != 24;
    }));
    for (int D : Seen) EXPECT_TRUE(D >= 2 && D <= 7) << D;
    // A jump from 2 straight to the result would pass with one state only. Requiring two shows the
    // steps are made.
    EXPECT_GT(Seen.size(), 1u) << "it goes through more than one state";
    EXPECT_EQ(Sim.Last[Main], 1) << "idle again, ready to connect";
    EXPECT_EQ(Sim.Last[DetectState], C.Detected);
    EXPECT_EQ(Sim.Last[Protocol], C.Protocol);
    EXPECT_FALSE(Flag(Sim.Last, IsSystemConnected));
}

INSTANTIATE_TEST_SUITE_P(SimObdDetects, SimObdDetect,
                         ::testing::Values(TDetectCase{"car_on", {}, 8, 4},
                                           TDetectCase{"other_protocol", {"obd protocol 6"}, 8, 6},
                                           TDetectCase{"car_off", {"obd car off"}, 9, 0}),
                         CaseName);

// Cancelling returns to Main 1 on the very next poll, with DetectState 10 marking the cancel.
TEST(SimObdConnection, CancelledDetectionIsIdleAtOnce) {
    TObdSim Sim(AdapterArgs(), TFrames::Adapter);
    ASSERT_EQ(Sim.Act(Detect), Accepted);
    EXPECT_EQ(Sim.Poll()[Main], 24);
    EXPECT_EQ(Sim.Act(CancelDetect), Accepted);
    const TBytes R = Sim.Poll();
    EXPECT_EQ(R[Main], 1);
    EXPECT_EQ(R[DetectState], 10);
}

// The simulator's default delay is kept here, so the first poll lands inside it. Main 25 and
// IsDelayConnect show the wait.
TEST(SimObdConnection, ConnectWaitsOutItsDelayThenConnects) {
    // The delay out of the box, 1500 ms: long enough that the first poll comes within it.
    TObdSim Sim(AdapterArgs(), TFrames::Adapter);
    ASSERT_EQ(Sim.Act(Connect, 4), Accepted);
    TBytes R = Sim.Poll();
    ASSERT_EQ(R[Main], 25);
    EXPECT_TRUE(Flag(R, IsDelayConnect));
    // The counter is in 2 ms: at most 1500 ms, then falling.
    unsigned Counter = Be16(R, DelayCounter);
    EXPECT_GT(Counter, 0u);
    EXPECT_LE(Counter, 750u);
    std::set<int> Mains;
    // Each poll is recorded. The counter may only fall while waiting, and no init error may appear
    // on the way.
    ASSERT_TRUE(Sim.PollUntil([&](const TBytes& X) {
        Mains.insert(X[Main]);
        if (X[Main] == 25) {
            EXPECT_LE(Be16(X, DelayCounter), Counter);
            Counter = Be16(X, DelayCounter);
        }
        if (X[Main] == 2 || X[Main] == 3) {
            EXPECT_TRUE(Flag(X, IsInitInProgress));
            // Byte 6 copies Main while connecting, so 2 and 3 show in both.
            EXPECT_EQ(X[Connecting], X[Main]) << "connecting-wait shows as 2";
        }
        EXPECT_EQ(X[InitErrors], 0);
        return X[Main] == 4;
    }));
    // Set equality also fails on any Main other than 25, 2, 3 and 4 seen during the run.
    EXPECT_EQ(Mains, (std::set<int>{25, 2, 3, 4}));
    R = Sim.Last;
    EXPECT_TRUE(Flag(R, IsSystemConnected));
    EXPECT_FALSE(Flag(R, IsDelayConnect));
    EXPECT_EQ(R[Connected], 1);
    EXPECT_EQ(R[Protocol], 4);
    // Eight groups cover PIDs 1 to 64 and must match DefaultPids bit for bit.
    EXPECT_EQ(TBytes(R.begin() + Pids, R.begin() + Pids + 8), Bitmap(DefaultPids, 8));
    // Bytes 62-65 hold groups 8 to 11, PIDs 0x41 to 0x60. The car out of the box has none of
    // those.
    EXPECT_EQ(TBytes(R.begin() + MorePids, R.begin() + MorePids + 4), TBytes(4, 0));
    // Connected already: neither a connection nor a detection is taken.
    EXPECT_EQ(Sim.Act(Connect, 4), Refused);
    EXPECT_EQ(Sim.Act(Detect), Refused);
}

struct TFailCase {
    const char* Name;
    std::string Control;
    // With is the protocol byte sent with Connect.
    std::uint8_t With;
};

void PrintTo(const TFailCase& C, std::ostream* Os) { *Os << C.Name; }

class SimObdConnectFails : public ::testing::TestWithParam<TFailCase> {};

// Main 23 means it has given up. Before that InitErrors only rises and stays below 4, and at 23 it
// is exactly 4.
TEST_P(SimObdConnectFails, InitErrorsRiseToFourAndItGivesUp) {
    const TFailCase& C = GetParam();
    TObdSim Sim(AdapterArgs(), TFrames::Adapter);
    ASSERT_EQ(Sim.Control("obd delay 0"), "ok");
    if (!C.Control.empty()) {
        ASSERT_EQ(Sim.Control(C.Control), "ok");
    }
    ASSERT_EQ(Sim.Act(Connect, C.With), Accepted);
    int Errors = 0;
    ASSERT_TRUE(Sim.PollUntil([&](const TBytes& X) {
        EXPECT_FALSE(Flag(X, IsSystemConnected));
        // Errors carries the previous poll's count into the next call of the lambda.
        EXPECT_GE(X[InitErrors], Errors) << "the count never falls";
        Errors = X[InitErrors];
        if (X[Main] != 23) {
            EXPECT_LT(X[InitErrors], 4);
        }
        return X[Main] == 23;
    }));
    EXPECT_EQ(Sim.Last[InitErrors], 4);
    // Another try starts the count again.
    ASSERT_EQ(Sim.Act(Connect, C.With), Accepted);
    EXPECT_EQ(Sim.Poll()[InitErrors], 0);
}

// wrong_protocol connects with 5 while the car speaks 4. car_off connects with the right 4 to a
// car that is off.
INSTANTIATE_TEST_SUITE_P(SimObdConnectFailures, SimObdConnectFails,
                         ::testing::Values(TFailCase{"wrong_protocol", "", 5}, TFailCase{"car_off", "obd car off", 4}),
                         CaseName);

TEST(SimObdConnection, ConnectTakesOnlyAProtocolItKnows) {
    TObdSim Sim(AdapterArgs(), TFrames::Adapter);
    // 0 and 8 lie outside protocols 1 to 7, the range the control line also keeps. They come back
    // Refused and leave the function idle at Main 1.
    EXPECT_EQ(Sim.Act(Connect, 0), Refused);
    EXPECT_EQ(Sim.Act(Connect, 8), Refused);
    EXPECT_EQ(Sim.Poll()[Main], 1);
}

// Disconnecting passes through Mains 6 to 14 and settles at 15. ConnectNow again at the end shows
// 15 is not a dead end.
TEST(SimObdConnection, DisconnectStepsDownToDisconnected) {
    TObdSim Sim(AdapterArgs(), TFrames::Adapter);
    Sim.ConnectNow();
    ASSERT_EQ(Sim.Act(Disconnect), Accepted);
    std::set<int> Steps;
    ASSERT_TRUE(Sim.PollUntil([&](const TBytes& X) {
        if (X[Main] != 15) Steps.insert(X[Main]);
        return X[Main] == 15;
    }));
    ASSERT_FALSE(Steps.empty());
    for (int M : Steps) EXPECT_TRUE(M >= 6 && M <= 14) << M;
    EXPECT_FALSE(Flag(Sim.Last, IsSystemConnected));
    EXPECT_EQ(Sim.Last[Connected], 0);
    // Bytes 28-29 hold RPM, PID 0x0C, as in the Values table.
    EXPECT_EQ(Be16(Sim.Last, 28), 0u) << "no RPM without a connection";
    // Disconnected, it connects again.
    Sim.ConnectNow();
}

TEST(SimObdConnection, TheCarGoneBreaksTheConnectionAndAutoConnectResumesIt) {
    TObdSim Sim(AdapterArgs(), TFrames::Adapter);
    // Settings byte 8 is the stored protocol and bit 0 of byte 9 the auto-connect switch. The
    // write must happen before the car goes away for auto-connect to act.
    TBytes Settings = DefaultSettings();
    Settings[8] = 4;      // the protocol to connect with
    Settings[9] |= 0x01;  // auto-connect
    ASSERT_EQ(Sim.Data(WriteConfig, Settings), Settings);
    Sim.ConnectNow();
    ASSERT_EQ(Sim.Control("obd car off"), "ok");
    // The very first poll after the car goes off already shows the break.
    TBytes R = Sim.Poll();
    EXPECT_EQ(R[Main], 15);
    EXPECT_TRUE(Flag(R, IsConnectionBroken));
    EXPECT_FALSE(Flag(R, IsSystemConnected));
    // The second poll still shows 15 but with the flag cleared, so a break is reported on one poll
    // only.
    R = Sim.Poll();
    EXPECT_FALSE(Flag(R, IsConnectionBroken)) << "told once";
    EXPECT_EQ(R[Main], 15);

    ASSERT_EQ(Sim.Control("obd car on"), "ok");
    int Resumed = 0;
    // The resumed flag is summed over every poll up to reconnection and one more after it. Exactly
    // one poll may carry it.
    ASSERT_TRUE(Sim.PollUntil([&](const TBytes& X) {
        Resumed += Flag(X, IsConnectionResumed);
        return X[Main] == 4;
    }));
    R = Sim.Poll();
    Resumed += Flag(R, IsConnectionResumed);
    EXPECT_EQ(Resumed, 1) << "told once";
    EXPECT_EQ(R[Main], 4);
}

TEST(SimObdConnection, WithoutAutoConnectABrokenConnectionStaysDown) {
    TObdSim Sim(AdapterArgs(), TFrames::Adapter);
    Sim.ConnectNow();
    ASSERT_EQ(Sim.Control("obd car off"), "ok");
    EXPECT_TRUE(Flag(Sim.Poll(), IsConnectionBroken));
    ASSERT_EQ(Sim.Control("obd car on"), "ok");
    // Ten polls with the car back stay at 15. Without auto-connect nothing reconnects on its own.
    for (int I = 0; I < 10; ++I) ASSERT_EQ(Sim.Poll()[Main], 15) << "poll " << I;
}

TEST(SimObdConnection, AutoConnectFiresWhenTheEngineStarts) {
    TObdSim Sim(AdapterArgs(), TFrames::Adapter);
    ASSERT_EQ(Sim.Control("obd delay 0"), "ok");
    // rfind("error: ", 0) == 0 tests for a reply starting with "error: ". Here it fires because no
    // protocol is stored yet.
    EXPECT_EQ(Sim.Control("obd connect").rfind("error: ", 0), 0u) << "no protocol stored yet";
    TBytes Settings = DefaultSettings();
    Settings[8] = 4;
    Settings[9] |= 0x01;
    ASSERT_EQ(Sim.Data(WriteConfig, Settings), Settings);
    // The engine already ran when the settings came: nothing starts until it starts anew.
    for (int I = 0; I < 5; ++I) ASSERT_EQ(Sim.Poll()[Main], 1);
    ASSERT_EQ(Sim.Control("obd engine off"), "ok");
    EXPECT_EQ(Sim.Poll()[Main], 1);
    ASSERT_EQ(Sim.Control("obd engine on"), "ok");
    EXPECT_TRUE(Sim.PollUntil([](const TBytes& X) { return X[Main] == 4; }));
    // And from the control channel, at once.
    ASSERT_EQ(Sim.Act(Disconnect), Accepted);
    ASSERT_TRUE(Sim.PollUntil([](const TBytes& X) { return X[Main] == 15; }));
    ASSERT_EQ(Sim.Control("obd connect"), "ok");
    // A second connect while the first is under way is refused on the control channel.
    EXPECT_EQ(Sim.Control("obd connect").rfind("error: ", 0), 0u) << "under way already";
    EXPECT_TRUE(Sim.PollUntil([](const TBytes& X) { return X[Main] == 4; }));
}

// ---- live values ----

// Where each live value sits in the readings, with its PID. Speed and the distance with the
// lamp on may be 0 when shown, so they are left out.
struct TValue {
    unsigned Pid;
    // At is the offset in the readings data and Width the byte count. Two-byte values are read
    // big-endian.
    std::size_t At, Width;
};
// PIDs 0x34 and 0x38 each appear twice, at two offsets. Both entries follow the same allow and
// support bits.
const TValue Values[] = {
    {0x06, 24, 1}, {0x07, 25, 1}, {0x08, 26, 1}, {0x09, 27, 1}, {0x0C, 28, 2}, {0x04, 31, 1}, {0x05, 32, 1},
    {0x0B, 33, 1}, {0x0E, 34, 1}, {0x0F, 35, 1}, {0x10, 36, 2}, {0x11, 38, 1}, {0x03, 39, 1}, {0x14, 41, 1},
    {0x15, 42, 1}, {0x18, 43, 1}, {0x19, 44, 1}, {0x34, 45, 2}, {0x34, 47, 2}, {0x38, 49, 2}, {0x38, 51, 2},
    {0x0A, 66, 1}, {0x22, 67, 2}, {0x23, 69, 2}, {0x33, 71, 1},
};

// A value counts as shown when nonzero. A real value of zero would therefore look absent, which is
// why speed and the lamp-on distance are not in Values.
bool Shown(const TBytes& R, const TValue& V) { return V.Width == 1 ? R.at(V.At) != 0 : Be16(R, V.At) != 0; }

// The allow bitmaps of a settings block: bytes 0-7, then 19-22.
TBytes AllowsOf(const TBytes& Settings) {
    // Twelve bytes of PID bits cover PIDs 1 to 96. Byte 8 is then settings byte 19.
    TBytes A(Settings.begin(), Settings.begin() + 8);
    A.insert(A.end(), Settings.begin() + 19, Settings.begin() + 23);
    return A;
}

void ExpectShownExactly(const TBytes& R, const TBytes& Allows, const std::set<unsigned>& Supported) {
    for (const TValue& V : Values) {
        // A value should be there exactly when its PID is allowed by the PC and supported by the
        // car. Both directions are checked.
        const bool Polled = PidBit(Allows, V.Pid) && Supported.count(V.Pid);
        EXPECT_EQ(Shown(R, V), Polled) << "PID " << std::hex << V.Pid << " at " << std::dec << V.At << ": " << Hex(R);
    }
}

TEST(SimObdValues, OnlyPidsTheCarSupportsAndThePcAllowsHaveValues) {
    TObdSim Sim(AdapterArgs(), TFrames::Adapter);
    // Each value is checked against a fresh poll taken before any connection.
    for (const TValue& V : Values) EXPECT_FALSE(Shown(Sim.Poll(), V)) << "nothing before a connection";
    Sim.ConnectNow();
    ExpectShownExactly(Sim.Poll(), AllowsOf(DefaultSettings()), DefaultPids);

    TBytes All = DefaultSettings();
    // Setting every allow byte to 0xFF means that what shows afterwards depends on the car's PIDs
    // alone.
    std::fill(All.begin(), All.begin() + 8, 0xFF);
    std::fill(All.begin() + 19, All.begin() + 23, 0xFF);
    ASSERT_EQ(Sim.Data(WriteConfig, All), All);
    ExpectShownExactly(Sim.Poll(), AllowsOf(All), DefaultPids);

    const std::set<unsigned> Other = {0x03, 0x08, 0x09, 0x0A, 0x10, 0x18, 0x19, 0x22, 0x23, 0x34, 0x38, 0x41};
    // Replaces the car's supported PIDs while connected. The next poll reflects the new set
    // without reconnecting.
    ASSERT_EQ(Sim.Control("obd pids 03,08,09,0A,10,18,19,22,23,34,38,41"), "ok");
    TBytes R = Sim.Poll();
    ExpectShownExactly(R, AllowsOf(All), Other);
    EXPECT_EQ(TBytes(R.begin() + Pids, R.begin() + Pids + 8), Bitmap(Other, 8));
    // PID 0x41 is 65, so (65 - 1) / 8 gives group 8, with bit 0x80, the first byte after the
    // eight-group bitmap.
    EXPECT_EQ(TBytes(R.begin() + MorePids, R.begin() + MorePids + 4), (TBytes{0x80, 0, 0, 0})) << "PID 41";
}

TEST(SimObdValues, ValuesMoveAsAnIdlingCarsDo) {
    TObdSim Sim(AdapterArgs(), TFrames::Adapter);
    Sim.ConnectNow();
    TBytes All = DefaultSettings();
    std::fill(All.begin(), All.begin() + 8, 0xFF);
    ASSERT_EQ(Sim.Data(WriteConfig, All), All);
    int LowestLambda = 255, HighestLambda = 0;
    for (int I = 0; I < 12; ++I) {
        const TBytes R = Sim.Poll();
        // RPM is the 16-bit value over 4. For example, 0x0AF0 is 2800 and gives 700 rpm.
        const unsigned Rpm = Be16(R, 28) >> 2;
        EXPECT_GE(Rpm, 700u);
        EXPECT_LE(Rpm, 3000u);
        // A trim byte of 0x80 is 0 %, and the tolerance of 8 keeps the trim within about 6 %.
        EXPECT_NEAR(R[24], 0x80, 8) << "short term trim near 0 %";
        EXPECT_NEAR(R[25], 0x80, 8) << "long term trim near 0 %";
        EXPECT_EQ(R[39], 2) << "closed loop";
        // Byte 41 is the oxygen sensor at 0.005 V a step, so 20 is 0.1 V and 180 is 0.9 V.
        EXPECT_GE(R[41], 20) << "0.1 V";
        EXPECT_LE(R[41], 180) << "0.9 V";
        LowestLambda = std::min<int>(LowestLambda, R[41]);
        HighestLambda = std::max<int>(HighestLambda, R[41]);
        EXPECT_GE(R[33], 20) << "MAP 0.2 bar or more";
        EXPECT_LE(R[33], 100);
    }
    // Over the twelve polls the sensor must go below 70 once and above 130 once. A value stuck
    // mid-range fails.
    EXPECT_LT(LowestLambda, 70) << "the sensor swings lean";
    EXPECT_GT(HighestLambda, 130) << "and rich";
}

TEST(SimObdValues, TheGasEcuCarriesItsOwnEnginesValues) {
    TObdSim Sim(GasArgs({"--scenario", "load"}), TFrames::Gas);
    Sim.ConnectNow();
    TBytes All = DefaultSettings();
    std::fill(All.begin(), All.begin() + 8, 0xFF);
    ASSERT_EQ(Sim.Data(WriteConfig, All), All);
    for (int I = 0; I < 10; ++I) {
        // The Gas ECU's own readings move its engine; the OBD readings show the same engine.
        const TBytes Own = Sim.Data(6, PollData);
        const TBytes R = Sim.Poll();
        // OBD RPM is stored in quarters, so it is divided by 4 before the comparison, with 1 rpm
        // of slack.
        EXPECT_NEAR(static_cast<double>(Be16(R, 28)) / 4, Be16(Own, 32), 1.0) << "RPM";
        EXPECT_NEAR(R[33], Be16(Own, 38), 1.0) << "MAP in 0.01 bar";
    }
    // On the Gas ECU the engine is its own scenario's, so the OBD engine control is refused.
    EXPECT_EQ(Sim.Control("obd engine off").rfind("error: ", 0), 0u) << "the Gas ECU's engine runs the car";
}

// ---- trouble codes ----

TEST(SimObdCodes, AReadFindsTheCarsCodesAndItsFreezeFrame) {
    TObdSim Sim(AdapterArgs(), TFrames::Adapter);
    // The stored and pending codes are set before connecting, so the first poll already counts
    // them.
    ASSERT_EQ(Sim.Control("obd codes P0301,P0420"), "ok");
    ASSERT_EQ(Sim.Control("obd pending C0123,u0100"), "ok");
    Sim.ConnectNow();
    TBytes R = Sim.Poll();
    EXPECT_EQ(R[TroubleCodes], 2);
    EXPECT_TRUE(Flag(R, IsCheckEngine));
    EXPECT_TRUE(Flag(R, IsTroubleCodes));
    EXPECT_TRUE(Flag(R, IsFreezeFrame));
    // Bytes 53-54 are the distance with the lamp on, nonzero once a stored code lights it.
    EXPECT_GT(Be16(R, 53), 0u) << "distance with the lamp on";
    EXPECT_EQ(Sim.Data(GetErrors), TBytes(42, 0)) << "nothing read yet";

    ASSERT_EQ(Sim.Act(ReadAll), Accepted);
    R = Sim.Poll();
    // Bytes 9-11 are the states of the stored codes, pending codes and freeze frame. They show 2
    // while the read runs and 4 when it is done with results.
    EXPECT_EQ(TBytes(R.begin() + CodesState, R.begin() + CodesState + 3), (TBytes{2, 2, 2}));
    EXPECT_FALSE(Flag(R, IsReadErrorsFinished));
    // A clear is refused while the read is in progress.
    EXPECT_EQ(Sim.Act(ClearErrors), Refused) << "busy reading";
    ASSERT_TRUE(Sim.PollUntil([](const TBytes& X) { return Flag(X, IsReadErrorsFinished); }));
    EXPECT_EQ(TBytes(Sim.Last.begin() + CodesState, Sim.Last.begin() + CodesState + 3), (TBytes{4, 4, 4}));

    const TBytes E = Sim.Data(GetErrors);
    ASSERT_EQ(E.size(), 42u);
    // Each list has 14 bytes, two per code, so seven codes per list. The control line refuses
    // eight. The top two bits pick the letter: P 00, C 01, B 10, U 11.
    TBytes Codes(14, 0), Pending(14, 0);
    Codes[0] = 0x03, Codes[1] = 0x01, Codes[2] = 0x04, Codes[3] = 0x20;
    // C0123 becomes 0x41 0x23 because C is 01 in the top bits. The lowercase u0100 is taken as U,
    // giving 0xC1 0x00.
    Pending[0] = 0x41, Pending[1] = 0x23, Pending[2] = 0xC1, Pending[3] = 0x00;
    EXPECT_EQ(TBytes(E.begin(), E.begin() + 14), Codes);
    EXPECT_EQ(TBytes(E.begin() + 14, E.begin() + 28), Pending);
    // From byte 28 the freeze frame starts with the code it belongs to. P0301 is 0x0301, the first
    // of the stored codes.
    EXPECT_EQ(Be16(E, 28), 0x0301u) << "the frame of the first stored code";
    EXPECT_EQ(E[30], 2) << "fuel system closed loop";
    EXPECT_GT(E[33], 40) << "coolant above 0 C";
    EXPECT_EQ(E[36], 0) << "no second bank";
    // The freeze frame's RPM at bytes 39-40 uses the same quarter scale as the readings.
    EXPECT_GE(Be16(E, 39) >> 2, 700u) << "RPM";
}

TEST(SimObdCodes, AReadOfACleanCarFindsNothing) {
    TObdSim Sim(AdapterArgs(), TFrames::Adapter);
    Sim.ConnectNow();
    EXPECT_FALSE(Flag(Sim.Poll(), IsCheckEngine));
    ASSERT_EQ(Sim.Act(ReadAll), Accepted);
    ASSERT_TRUE(Sim.PollUntil([](const TBytes& X) { return Flag(X, IsReadErrorsFinished); }));
    // State 3 in all three means the read finished and found nothing. The errors block stays all
    // zero.
    EXPECT_EQ(TBytes(Sim.Last.begin() + CodesState, Sim.Last.begin() + CodesState + 3), (TBytes{3, 3, 3}));
    EXPECT_EQ(Sim.Data(GetErrors), TBytes(42, 0));
}

struct TClearCase {
    const char* Name;
    std::vector<std::string> Args;
    TFrames Frames;
    bool EngineOff;
    // State is ClearState once finished.
    std::uint8_t State;  // 4 cleared, 6 refused while the engine runs
};

void PrintTo(const TClearCase& C, std::ostream* Os) { *Os << C.Name; }

class SimObdClear : public ::testing::TestWithParam<TClearCase> {};

// Clearing is refused while the engine runs. The refused cases still end with
// IsClearErrorsFinished, but with ClearState 6, and keep the one stored code.
TEST_P(SimObdClear, ClearingNeedsTheEngineStopped) {
    const TClearCase& C = GetParam();
    TObdSim Sim(C.Args, C.Frames);
    ASSERT_EQ(Sim.Control("obd codes P0133"), "ok");
    ASSERT_EQ(Sim.Control("obd pending P0171"), "ok");
    Sim.ConnectNow();
    ASSERT_EQ(Sim.Act(ReadAll), Accepted);
    ASSERT_TRUE(Sim.PollUntil([](const TBytes& X) { return Flag(X, IsReadErrorsFinished); }));
    if (C.EngineOff) {
        ASSERT_EQ(Sim.Control("obd engine off"), "ok");
    }

    ASSERT_EQ(Sim.Act(ClearErrors), Accepted);
    // ClearState is 2 on the first poll after a clear is accepted, even when it is refused later.
    EXPECT_EQ(Sim.Poll()[ClearState], 2);
    ASSERT_TRUE(Sim.PollUntil([](const TBytes& X) { return Flag(X, IsClearErrorsFinished); }));
    EXPECT_EQ(Sim.Last[ClearState], C.State);
    const bool Cleared = C.State == 4;
    EXPECT_EQ(Sim.Last[TroubleCodes], Cleared ? 0 : 1);
    EXPECT_EQ(Flag(Sim.Last, IsCheckEngine), !Cleared);
    EXPECT_EQ(Flag(Sim.Last, IsFreezeFrame), !Cleared);
    const TBytes E = Sim.Data(GetErrors);
    // A refused clear keeps the errors block as the read left it, so it is not all zeros.
    EXPECT_EQ(E == TBytes(42, 0), Cleared) << Hex(E);
    const auto S = Sim.Status();
    EXPECT_EQ(S.at("codes"), Cleared ? "0" : "1");
    EXPECT_EQ(S.at("pending"), Cleared ? "0" : "1");
}

// Only the adapter case can stop the engine, since the Gas ECU refuses "obd engine off".
INSTANTIATE_TEST_SUITE_P(SimObdClears, SimObdClear,
                         ::testing::Values(TClearCase{"adapter_engine_off", AdapterArgs(), TFrames::Adapter, true, 4},
                                           TClearCase{"adapter_engine_running", AdapterArgs(), TFrames::Adapter, false,
                                                      6},
                                           TClearCase{"gasecu_engine_running", GasArgs(), TFrames::Gas, false, 6}),
                         CaseName);

TEST(SimObdControls, BadArgumentsAreRefusedAndChangeNothing) {
    TObdSim Sim(AdapterArgs(), TFrames::Adapter);
    // Each line is malformed in a different way: a missing or extra argument, an unknown word, an
    // out-of-range number, a bad separator or prefix, a bad code letter or length, or too many
    // codes.
    const std::vector<std::string> Lines = {
        "obd",
        "obd car maybe",
        "obd protocol 0",
        "obd protocol 8",
        "obd delay 60001",
        "obd pids 61",
        "obd pids 00",
        "obd pids 0C,,0D",
        "obd pids 0x0C",
        "obd codes X0301",
        "obd codes P4000",
        "obd codes P030",
        "obd codes 0000",
        "obd codes P0001,P0002,P0003,P0004,P0005,P0006,P0007,P0008",
        "obd pending",
        "obd engine",
        "obd connect 8",
        "obd connect 4 5",
        "obd status now",
        "adapter modules 4",
        "adapter truncate 2 3",
        "adapter service",
    };
    // Every line must start with "error: ".
    for (const auto& Line : Lines) EXPECT_EQ(Sim.Control(Line).rfind("error: ", 0), 0u) << Line;
    // After all the refusals the status still shows the defaults: car on, no codes, idle at Main
    // 1.
    const auto S = Sim.Status();
    EXPECT_EQ(S.at("car"), "on");
    EXPECT_EQ(S.at("codes"), "0");
    EXPECT_EQ(S.at("main"), "1");
}

// ---- the adapter ----

TEST(SimObdAdapter, TestReplyNamesTheAdapter) {
    // The release is given in lowercase and reported as 'B'.
    TObdSim Sim(AdapterArgs({"--adapter-release", "b"}), TFrames::Adapter);
    // 2.0, release B, bootloader 7, family 98, application type 1, the OBD module.
    const TBytes Test = Sim.Data(1);
    ASSERT_EQ(Test.size(), 12u);
    // The first byte packs the version 2.0 as 0x20. The release letter follows as its character
    // code.
    EXPECT_EQ(TBytes(Test.begin(), Test.begin() + 6), (TBytes{0x20, 'B', 7, 98, 1, 1}));
}

struct TInfoCase {
    char Release;
    std::size_t Frame;
};

// Prints just the release letter for the instance name.
void PrintTo(const TInfoCase& C, std::ostream* Os) { *Os << "release " << C.Release; }

class SimObdAdapterInfo : public ::testing::TestWithParam<TInfoCase> {};

TEST_P(SimObdAdapterInfo, InformationGrowsWithTheRelease) {
    const TInfoCase& C = GetParam();
    TObdSim Sim(AdapterArgs({"--adapter-release", std::string(1, C.Release)}), TFrames::Adapter);
    // Whole frames of 68, 73 and 74 bytes hold 64, 69 and 70 data bytes. Each release adds fields
    // at the end.
    const TBytes Whole = Sim.Exchange(2);
    ASSERT_EQ(Whole.size(), C.Frame);
    const TBytes Info = Sim.Data(2);
    // Bytes 3-62 as the bootloader lays them out: the application, the bootloader, the product.
    EXPECT_EQ(TBytes(Info.begin(), Info.begin() + 5), (TBytes{98, 7, 0x20, static_cast<std::uint8_t>(C.Release), 3}));
    EXPECT_EQ(TBytes(Info.begin() + 24, Info.begin() + 26), (TBytes{1, 98})) << "a bootloader for family 98";
    EXPECT_EQ(TBytes(Info.begin() + 48, Info.begin() + 53), (TBytes{2, 1, 1, 1, 1})) << "product 2, OBD v2";
    // 63-66: device type, options, hardware version.
    EXPECT_EQ(TBytes(Info.begin() + 60, Info.begin() + 64), (TBytes{1, 1, 1, 1}));
    // Letters compare by code, so 'C' passes both checks and 'A' neither.
    if (C.Release >= 'B') {
        EXPECT_EQ(Info.at(64), 0) << "not a service device";
        EXPECT_EQ(TBytes(Info.begin() + 65, Info.begin() + 69), (TBytes{0, 1, 0, 0})) << "program 0.1.0.0 or later";
    }
    if (C.Release >= 'C') {
        EXPECT_EQ(Info.at(69), 0) << "no-petrol-add";
    }
}

INSTANTIATE_TEST_SUITE_P(SimObdAdapterInfos, SimObdAdapterInfo,
                         ::testing::Values(TInfoCase{'A', 68}, TInfoCase{'B', 73}, TInfoCase{'C', 74}), CaseName);

TEST(SimObdAdapter, ActionsAnswerWithTheirOwnLengths) {
    TObdSim Sim(AdapterArgs(), TFrames::Adapter);
    struct TCase {
        std::uint8_t Action;
        std::size_t Frame;
    };
    // Frame sizes by action: 6 for {action, result}, 15 for action 3's action plus ten state
    // bytes, and 5 for the echo of actions 9 to 11.
    const TCase Cases[] = {{1, 6}, {2, 6}, {3, 15}, {4, 6}, {5, 6}, {6, 6}, {7, 6}, {8, 6}, {9, 5}, {10, 5}, {11, 5}};
    for (const auto& C : Cases) {
        // Command 4 carries the adapter's actions. It is also DoAction's action for Disconnect,
        // but only in the payload of command 176.
        const TBytes Got = Sim.Exchange(4, {C.Action});
        ASSERT_EQ(Got.size(), C.Frame) << "action " << int(C.Action) << ": " << Hex(Got);
        // Got[3] is the echoed action, the first data byte after marker, length and command.
        EXPECT_EQ(Got[3], C.Action);
        EXPECT_EQ(Got.back(), Sum(TBytes(Got.begin(), Got.end() - 1)));
    }
    // Action 1 answers Accepted as its result byte.
    EXPECT_EQ(Sim.Exchange(4, {1}), Reply(TFrames::Adapter, 4, {1, Accepted}));
    EXPECT_EQ(Sim.Exchange(4, {0}), Refusal(TFrames::Adapter, 4, BadValue));
    EXPECT_EQ(Sim.Exchange(4, {12}), Refusal(TFrames::Adapter, 4, BadValue));
    // Command 5 is a session command on the Gas ECU but unknown to the adapter.
    EXPECT_EQ(Sim.Exchange(5), Refusal(TFrames::Adapter, 5, UnknownCommand));
}

TEST(SimObdAdapter, StateTellsInternalCommunicationAndTestMode) {
    // Alone, and behind a Gas ECU it has found.
    for (const bool Behind : {false, true}) {
        SCOPED_TRACE(Behind ? "behind a Gas ECU" : "alone");
        TObdSim Sim(Behind ? GasArgs({"--with-adapter"}) : AdapterArgs(), TFrames::Adapter);
        // Action 3 returns the action and ten state bytes. Anything else gives an empty vector, so
        // the size assertion below catches it.
        auto State = [&] {
            const TBytes D = Sim.Data(4, {3});
            return D.size() == 11 ? TBytes(D.begin() + 1, D.end()) : TBytes{};
        };
        TBytes S = State();
        ASSERT_EQ(S.size(), 10u);
        EXPECT_EQ(S[0] & 0x01, 0) << "internal communication blocked";
        // Behind a Gas ECU the adapter has found its version once, which shows in bit 0 of byte 1
        // and in the detection count of byte 2.
        EXPECT_EQ(S[1] & 0x01, Behind ? 1 : 0) << "the Gas ECU's version found";
        EXPECT_EQ(S[2], Behind ? 1 : 0) << "detections";
        EXPECT_EQ(S[3], 0x80) << "normal mode";
        // Actions 1 and 2 set and clear bit 0 of state byte 0, the internal-communication switch.
        ASSERT_EQ(Sim.Data(4, {1}), (TBytes{1, Accepted}));
        EXPECT_EQ(State()[0] & 0x01, 1);
        ASSERT_EQ(Sim.Data(4, {2}), (TBytes{2, Accepted}));
        EXPECT_EQ(State()[0] & 0x01, 0);
        // Actions 7 and 8 answer 1 as their result instead of Accepted.
        ASSERT_EQ(Sim.Data(4, {7}), (TBytes{7, 1}));
        // The mask 0x89 keeps bit 7, normal mode, and bits 3 and 0. Test mode leaves the two low
        // bits set and bit 7 clear.
        EXPECT_EQ(State()[3] & 0x89, 0x09) << "test mode requested and active, normal mode not";
        ASSERT_EQ(Sim.Data(4, {8}), (TBytes{8, 1}));
        EXPECT_EQ(State()[3], 0x80);
    }
}

TEST(SimObdAdapter, ResetActionRestoresTheSettings) {
    TObdSim Sim(AdapterArgs(), TFrames::Adapter);
    const TBytes Written(34, 0x11);
    ASSERT_EQ(Sim.Data(WriteConfig, Written), Written);
    // Action 9 only echoes. Its effect shows in the settings, which are back to DefaultSettings.
    EXPECT_EQ(Sim.Data(4, {9}), (TBytes{9}));
    EXPECT_EQ(Sim.Data(ReadConfig), DefaultSettings());
}

TEST(SimObdAdapter, ControlsChangeWhatItReports) {
    TObdSim Sim(AdapterArgs(), TFrames::Adapter);
    // Each control line changes one field of the information or test data. The later readbacks
    // check those fields.
    ASSERT_EQ(Sim.Control("adapter service on"), "ok");
    ASSERT_EQ(Sim.Control("adapter product 5"), "ok");
    ASSERT_EQ(Sim.Control("adapter app-type 2"), "ok");
    const TBytes Info = Sim.Data(2);
    // 70 data bytes, the size of release C's information, the adapter's default.
    ASSERT_EQ(Info.size(), 70u);
    // Byte 48 is the product, byte 50 the application type and byte 64 the service flag.
    EXPECT_EQ(Info[48], 5);
    EXPECT_EQ(Info[50], 2);
    EXPECT_EQ(Info[64], 1);
    EXPECT_EQ(Sim.Data(1).at(4), 2);

    // Modules 0 removes the OBD function, so GetReadings becomes unknown. The count is also taken
    // in hex form, "0x1".
    ASSERT_EQ(Sim.Control("adapter modules 0"), "ok");
    EXPECT_EQ(Sim.Data(1).at(5), 0);
    EXPECT_EQ(Sim.Exchange(GetReadings, PollData), Refusal(TFrames::Adapter, GetReadings, UnknownCommand));
    ASSERT_EQ(Sim.Control("adapter modules 0x1"), "ok");
    EXPECT_EQ(Sim.Data(GetReadings, PollData).size(), 72u);

    // Cut short but sound, so the client judges it by its length.
    ASSERT_EQ(Sim.Control("adapter truncate 2 67"), "ok");
    const TBytes Cut = Sim.Exchange(2);
    ASSERT_EQ(Cut.size(), 67u);
    EXPECT_EQ(Cut[1], 67);
    EXPECT_EQ(Cut.back(), Sum(TBytes(Cut.begin(), Cut.end() - 1)));
    ASSERT_EQ(Sim.Control("adapter truncate 2 off"), "ok");
    EXPECT_EQ(Sim.Exchange(2).size(), 74u);

    ASSERT_EQ(Sim.Control("adapter silence on"), "ok");
    // Count goes up once a request has been handled. Waiting for it ensures the silenced request
    // was dealt with before silence is lifted.
    const int Before = Sim.Count();
    ASSERT_TRUE(Sim.Port.Send(Request(TFrames::Adapter, 1)));
    ASSERT_TRUE(Sim.WaitForCount(Before + 1));
    ASSERT_EQ(Sim.Control("adapter silence off"), "ok");
    // Had the silenced request been answered, its reply would come first.
    EXPECT_EQ(Sim.Data(2).size(), 70u);
}

// ---- devices that share the line ----

// Sends what must go unanswered; the simulator has dealt with it once it is counted.
void SendUnanswered(TObdSim& Sim, const TBytes& Req) {
    // Waiting for the count ensures the simulator has handled the frame, so nothing unanswered is
    // left in flight for the next exchange.
    const int Before = Sim.Count();
    ASSERT_TRUE(Sim.Port.Send(Req));
    ASSERT_TRUE(Sim.WaitForCount(Before + 1)) << Hex(Req);
}

TEST(SimObdSharedLine, GasEcuAndAdapterEachAnswerTheirOwnFrames) {
    TTempFile Log;
    // The port speaks adapter frames, so Sim.Data and Sim.Poll reach the adapter. Gas frames go
    // out by hand through Port.Exchange. The log records each request in order.
    TObdSim Sim(GasArgs({"--with-adapter", "--log", Log.Path()}), TFrames::Adapter);
    const TBytes GasTest = Sim.Port.Exchange(Request(TFrames::Gas, 1));
    // The Gas ECU's test reply is 16 bytes, that is 12 data bytes plus 4. Its byte 7 is data byte
    // 4, the application type, 1 here.
    ASSERT_EQ(GasTest.size(), 16u);
    EXPECT_EQ(GasTest[0], 0xD3);
    EXPECT_EQ(GasTest[7], 1) << "a Gas ECU without the OBD function";
    // Data byte 3 of the adapter's test reply is its family, 98.
    EXPECT_EQ(Sim.Data(1).at(3), 98) << "the adapter's family";
    EXPECT_EQ(Sim.Port.Exchange(Request(TFrames::Gas, GetReadings, PollData)),
              Refusal(TFrames::Gas, GetReadings, UnknownCommand));
    EXPECT_EQ(Sim.Poll().size(), 72u);
    // The OBD controls reach the adapter, which carries the function.
    EXPECT_EQ(Sim.Status().at("pc"), "1A2B3C4D");
    // The second-generation adapter leaves the first generation's C2 frame unanswered, which shows
    // in the log as "silent".
    SendUnanswered(Sim, TesterRequest({0x01}));
    EXPECT_EQ(Sim.Port.Exchange(Request(TFrames::Gas, 5)).size(), 18u) << "the Gas ECU's session";
    // The log holds one entry per request in order: two tests, the refused Gas-frame poll, the
    // adapter's poll, the unanswered tester frame and the session.
    EXPECT_EQ(ReadSimLog(Log.Path()),
              (std::vector<std::string>{"cmd:1", "cmd:1", "error:cmd:177", "cmd:177", "silent", "cmd:5"}));
}

TEST(SimObdSharedLine, TheAdapterAnswersWhileTheGasEcuRunsItsBootloader) {
    TObdSim Sim(GasArgs({"--with-adapter"}), TFrames::Adapter);
    // Command 3 is accepted by the Gas ECU and sends it to its bootloader. Its normal test then
    // goes unanswered.
    EXPECT_EQ(Sim.Port.Exchange(Request(TFrames::Gas, 3)), (TBytes{0xD3, 0x05, 0x03, 0xA5, 0x80}));
    SendUnanswered(Sim, Request(TFrames::Gas, 1));
    // The bootloader's test: 7.6, family 99.
    EXPECT_EQ(Sim.Port.Exchange({0xBE, 0x04, 0x01, 0xC3}), (TBytes{0xBF, 0x07, 0x01, 0x07, 0x06, 0x63, 0x37}));
    // The adapter still answers its own polls while the Gas ECU is in its bootloader.
    EXPECT_EQ(Sim.Poll().size(), 72u);
}

TEST(SimObdSharedLine, AProGasEcuCarriesTheFunctionItself) {
    TObdSim Sim(GasArgs({"--with-adapter", "--app-type", "3"}), TFrames::Gas);
    EXPECT_EQ(Sim.Poll().size(), 72u) << "in the Gas ECU's frames";
    EXPECT_EQ(Sim.Status().at("pc"), "1A2B3C4D") << "the controls reach the Gas ECU's function";
    // The Gas ECU's function refuses the engine control, but the adapter's own controls are still
    // taken.
    EXPECT_EQ(Sim.Control("obd engine off").rfind("error: ", 0), 0u);
    EXPECT_EQ(Sim.Control("adapter service on"), "ok");
}

TEST(SimObdFirstGeneration, OnlyTheTestersTestIsAnswered) {
    for (const bool Behind : {false, true}) {
        SCOPED_TRACE(Behind ? "behind a Gas ECU" : "alone");
        // The first generation is checked alone and behind a Gas ECU.
        TObdSim Sim(Behind ? GasArgs({"--with-adapter", "--adapter-generation", "1"})
                           : AdapterArgs({"--adapter-generation", "1"}),
                    TFrames::Adapter);
        // D2, data 01 01 00 00, sum D2 + 01 + 01 = 0xD4.
        EXPECT_EQ(Sim.Port.Exchange(TesterRequest({0x01}), 6), (TBytes{0xD2, 0x01, 0x01, 0x00, 0x00, 0xD4}));
        // Second-generation frames, whether test or poll, get no answer from a first-generation
        // adapter.
        SendUnanswered(Sim, Request(TFrames::Adapter, 1));
        SendUnanswered(Sim, Request(TFrames::Adapter, GetReadings, PollData));
        if (Behind) {
            // Behind it, the Gas ECU's own frames still get their 16-byte test reply.
            EXPECT_EQ(Sim.Port.Exchange(Request(TFrames::Gas, 1)).size(), 16u);
        }
        // The tester test is answered the same way again after the ignored frames, so they left no
        // state behind.
        EXPECT_EQ(Sim.Port.Exchange(TesterRequest({0x01}), 6), (TBytes{0xD2, 0x01, 0x01, 0x00, 0x00, 0xD4}));
    }
}

// ---- the adapter's bootloader ----

// The bootloaders' frames: BE (BF in replies), length, command, data, sum.
TBytes BootFrame(std::uint8_t Preamble, std::uint8_t Cmd, const TBytes& Data = {}) {
    // The length byte counts the whole frame, as in Request. For example, BootFrame(0xBE, 1) is
    // {BE, 04, 01, C3}.
    TBytes F{Preamble, static_cast<std::uint8_t>(Data.size() + 4), Cmd};
    F.insert(F.end(), Data.begin(), Data.end());
    F.push_back(Sum(F));
    return F;
}

// The records of an update file, without its info section.
std::vector<TBytes> UpdateRecords(const std::vector<std::string>& Options) {
    TTempFile Out;
    // Writes the update to a temporary file through the simulator's make-update mode. A nonzero
    // exit leaves the records empty or partial, and the expectation reports the error output.
    std::vector<std::string> Argv = {KESTRO_SIM_PATH, "make-update", Out.Path()};
    Argv.insert(Argv.end(), Options.begin(), Options.end());
    const auto R = RunProgram(Argv);
    EXPECT_EQ(R.ExitCode, 0) << R.Err;
    const std::string File = Out.Text();
    std::vector<TBytes> Records;
    // Records are 36 bytes each from the start of the file. The loop stops while 31 bytes still
    // remain after a record. Worked: a 139-byte file gives records at 0, 36 and 72. At 108, the
    // sum 108 + 67 = 175 is past the end.
    for (std::size_t At = 0; At + 31 + 36 <= File.size(); At += 36)
        Records.emplace_back(File.begin() + At, File.begin() + At + 36);
    return Records;
}

TEST(SimObdAdapterBootloader, TakesAnImageOfItsOwnFamilyAndRunsIt) {
    for (const bool Behind : {false, true}) {
        SCOPED_TRACE(Behind ? "behind a Gas ECU" : "alone");
        TObdSim Sim(
            Behind ? GasArgs({"--with-adapter", "--adapter-release", "A"}) : AdapterArgs({"--adapter-release", "A"}),
            TFrames::Adapter);
        // Behind a Gas ECU the adapter's bootloader is reached with the "adapter boot" control
        // prefix. Alone it is plain "boot".
        const std::string Boot = Behind ? "adapter boot " : "boot ";
        // Release A echoes the write cut to 19 bytes. Its data is used to show that the settings
        // go back to the factory block after the update.
        ASSERT_EQ(Sim.Data(WriteConfig, TBytes(34, 0x11)), TBytes(19, 0x11)) << "release A: without the extension";
        // Command 3 sends the adapter to its bootloader. Its normal test then goes unanswered.
        EXPECT_EQ(Sim.Exchange(3), Reply(TFrames::Adapter, 3, {Accepted}));
        SendUnanswered(Sim, Request(TFrames::Adapter, 1));
        // 7.6, for the adapter's family 98.
        EXPECT_EQ(Sim.Port.Exchange(BootFrame(0xBE, 1)), BootFrame(0xBF, 1, {7, 6, 98}));
        if (Behind) {
            EXPECT_EQ(Sim.Port.Exchange(Request(TFrames::Gas, 1)).size(), 16u) << "the Gas ECU runs on";
        }
        // An erase time of 0 makes command 6 answer at once.
        ASSERT_EQ(Sim.Control(Boot + "erase-ms 0"), "ok");
        EXPECT_EQ(Sim.Port.Exchange(BootFrame(0xBE, 6)), BootFrame(0xBF, 6, {0}));

        const std::vector<TBytes> Gas = UpdateRecords({"--records", "3"});
        ASSERT_EQ(Gas.size(), 3u);
        // Records made without --family are of another family. The bootloader refuses them with a
        // nonzero status and the family it got.
        EXPECT_EQ(Sim.Port.Exchange(BootFrame(0xBE, 5, Gas[0])), BootFrame(0xBF, 5, {0, 4, 99})) << "the wrong family";
        const std::vector<TBytes> Own = UpdateRecords({"--family", "98", "--version", "2.1B", "--records", "3"});
        ASSERT_EQ(Own.size(), 3u);
        for (std::size_t I = 0; I < Own.size(); ++I)
            EXPECT_EQ(Sim.Port.Exchange(BootFrame(0xBE, 5, Own[I])), BootFrame(0xBF, 5, {std::uint8_t(I), 0, 0}));
        // Only the start of the status line is compared.
        EXPECT_EQ(Sim.Control(Boot + "status").rfind("status mode=boot erased=no records=3/3 image=complete", 0), 0u);
        // Clear the emergency, then reset.
        EXPECT_EQ(Sim.Port.Exchange(BootFrame(0xBE, 4, {2})), BootFrame(0xBF, 4, {2, 0}));
        EXPECT_EQ(Sim.Port.Exchange(BootFrame(0xBE, 3)), BootFrame(0xBF, 3, {Accepted}));

        // The new image runs: 2.1, release B, from the factory settings.
        const TBytes Test = Sim.Data(1);
        ASSERT_EQ(Test.size(), 12u);
        EXPECT_EQ(Test[0], 0x21);
        EXPECT_EQ(Test[1], 'B');
        EXPECT_EQ(Sim.Exchange(2).size(), 73u);
        EXPECT_EQ(Sim.Data(ReadConfig), DefaultSettings());
    }
}

}  // namespace
}  // namespace kestro
