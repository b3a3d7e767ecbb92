// The simulated Gas ECU seen from the client's end of its pseudo-terminal.
// Requests and expected replies are built here from the wire rules alone,
// so a misplaced byte in the simulator shows up instead of being mirrored.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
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
using test::RunProgram;
using test::TClientPort;
using test::TSimProcess;
using test::TTempFile;


// C3, length, command, data, sum.
TBytes Request(std::uint8_t Cmd, const TBytes& Data = {}) {
    // Length counts the whole frame: three header bytes, the data and the sum byte. Request(4,
    // {8}) gives C3 05 04 08 D4, where D4 is the low byte of C3+05+04+08, as the log test expects.
    TBytes F{0xC3, static_cast<std::uint8_t>(Data.size() + 4), Cmd};
    F.insert(F.end(), Data.begin(), Data.end());
    F.push_back(Sum(F));
    return F;
}

// Same layout as Request but with D3 as the first byte. The tests compare it against whole
// replies, so the simulator's length byte and sum byte are checked along with its data.
TBytes Reply(std::uint8_t Cmd, const TBytes& Data) {
    TBytes F{0xD3, static_cast<std::uint8_t>(Data.size() + 4), Cmd};
    F.insert(F.end(), Data.begin(), Data.end());
    F.push_back(Sum(F));
    return F;
}

// A refusal is a six-byte reply whose command byte is EE. The refused command and the reason come
// as its two data bytes, which is why the length byte is fixed at 06.
TBytes Refusal(std::uint8_t Cmd, std::uint8_t Why) {
    TBytes F{0xD3, 0x06, 0xEE, Cmd, Why};
    F.push_back(Sum(F));
    return F;
}

// Drops the three header bytes and the trailing sum byte. A four-byte frame has no data and yields
// an empty vector. Anything shorter is also treated as empty instead of being sliced.
TBytes DataOf(const TBytes& Frame) {
    if (Frame.size() < 4) return {};
    return TBytes(Frame.begin() + 3, Frame.end() - 1);
}

// Big-endian pair read through at(), so an offset past the end throws instead of reading stray
// memory. Be16 on bytes 03 20 gives 800.
unsigned Be16(const TBytes& D, std::size_t At) { return static_cast<unsigned>(D.at(At) << 8 | D.at(At + 1)); }
// Reinterprets the same two bytes as signed. FF E0 gives -32, which is how negative pressures,
// temperatures and correction values come out.
int Se16(const TBytes& D, std::size_t At) { return static_cast<std::int16_t>(Be16(D, At)); }
// Two big-endian halves joined, so 11 22 33 44 reads as 0x11223344.
std::uint32_t Be32(const TBytes& D, std::size_t At) { return Be16(D, At) << 16 | Be16(D, At + 2); }

TBytes Pattern(std::size_t N, unsigned Mul, unsigned Add) {
    TBytes B(N);
    for (std::size_t I = 0; I < N; ++I) B[I] = static_cast<std::uint8_t>(I * Mul + Add);
    return B;
}

// The simulator playing the Gas ECU.
class TGasSim : public TSimProcess {
public:
    // The persona option is put in front of the caller's arguments, so every test only passes what
    // differs from a default Gas ECU.
    explicit TGasSim(std::vector<std::string> Args = {}) : TSimProcess(WithPersona(std::move(Args))) {}

    // "NAME HEX" from a dump, as bytes.
    TBytes Dump(const std::string& Name) {
        // The control reply must begin with the requested name. The hex words after it are parsed
        // one by one, and a word that is not hex makes stoul throw. A dump with nothing after the
        // name, such as readings before any poll, gives an empty vector.
        const std::string Line = Control("gasecu dump " + Name);
        EXPECT_EQ(Line.rfind(Name, 0), 0u) << Line;
        TBytes Out;
        // min keeps substr in range when the reply is shorter than the name. The prefix check has
        // already flagged such a line as a failure.
        std::istringstream In(Line.substr(std::min(Line.size(), Name.size())));
        std::string Word;
        while (In >> Word) Out.push_back(static_cast<std::uint8_t>(std::stoul(Word, nullptr, 16)));
        return Out;
    }

private:
    // Inserting at the front keeps the persona ahead of options like --release, the order the
    // command-line test uses for valid runs.
    static std::vector<std::string> WithPersona(std::vector<std::string> Args) {
        Args.insert(Args.begin(), {"--persona", "gasecu"});
        return Args;
    }
};

// Adds one checking read to the client port. Raw Exchange and Send stay available for tests that
// expect refusals, silence or malformed replies.
class TGasPort : public TClientPort {
public:
    using TClientPort::Exchange;
    using TClientPort::TClientPort;


    // The data of a reply that must be sound and echo the command.
    TBytes Data(std::uint8_t Cmd, const TBytes& Payload = {}) {
        // The request is built here, so callers pass only the command and its data.
        const TBytes Got = Exchange(Request(Cmd, Payload));
        EXPECT_GE(Got.size(), 4u) << "command " << int(Cmd);
        // A reply under four bytes cannot hold a header and a sum, so nothing is sliced from it.
        // The checks below are non-fatal: a faulty reply still returns its data, and the caller's
        // own comparison fails too.
        if (Got.size() < 4) return {};
        EXPECT_EQ(Got[0], 0xD3);
        // The length byte must equal the whole reply size, not just the data length.
        EXPECT_EQ(Got[1], Got.size());
        // A refusal fails here, because its command byte is EE rather than the echoed command.
        // Tests that expect refusals therefore use Exchange directly.
        EXPECT_EQ(Got[2], Cmd) << Hex(Got);
        EXPECT_EQ(Got.back(), Sum(TBytes(Got.begin(), Got.end() - 1))) << Hex(Got);
        return DataOf(Got);
    }
};

// A readings request: PC code, then the packed date and time.
const TBytes PollData{0x11, 0x22, 0x33, 0x44, 0x7E, 0x53, 0x21, 0x46};

// ---- the command line ----

TEST(SimGasEcuCommandLine, BadOptionsExitWithUsage) {
    // Each argument list must make the simulator exit with code 2. Covered are unknown or
    // two-letter releases, an unknown scenario, a negative or missing seed, options without the
    // gasecu persona, and a protocol value it does not take.
    const std::vector<std::vector<std::string>> Cases = {
        {"--persona", "gasecu", "--release", "J"},
        {"--persona", "gasecu", "--release", "AB"},
        {"--persona", "gasecu", "--scenario", "race"},
        {"--persona", "gasecu", "--seed", "-1"},
        {"--persona", "gasecu", "--seed"},
        {"--release", "B"},
        {"--persona", "testdev", "--scenario", "load"},
        {"--persona", "gasecu", "--protocol", "adapter"},
    };
    for (const auto& Args : Cases) {
        // The simulator binary comes first as argv[0]; its path is given by the build through a
        // macro.
        std::vector<std::string> Argv = {KESTRO_SIM_PATH};
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        const auto R = RunProgram(Argv);
        EXPECT_EQ(R.ExitCode, 2) << ::testing::PrintToString(Args) << "\n" << R.Err;
    }
}

// ---- identity and release groups ----

struct TReleaseCase {
    // The release letter, followed by the expected data lengths of the test (1), identity (2),
    // config (7), readings (6), errors (26), freeze (28), changes (37) and command 32 replies, in
    // that order.
    char Release;
    std::size_t Test, Info, Config, Readings, Errors, Freeze, Changes, Atd;
};

// Gives each parameterised case a readable name in failure output instead of raw struct bytes.
void PrintTo(const TReleaseCase& C, std::ostream* Os) { *Os << "release " << C.Release; }

class SimGasEcuRelease : public ::testing::TestWithParam<TReleaseCase> {};

TEST_P(SimGasEcuRelease, RepliesHaveTheLengthsOfTheRelease) {
    const TReleaseCase& C = GetParam();
    // A fresh simulator per release, so no state carries over from another case.
    TGasSim Sim({"--release", std::string(1, C.Release)});
    TGasPort Port(Sim.Path());
    EXPECT_EQ(Port.Data(1).size(), C.Test);
    EXPECT_EQ(Port.Data(2).size(), C.Info);
    EXPECT_EQ(Port.Data(7).size(), C.Config);
    // The readings command needs the eight-byte poll data; without it the request is refused for
    // its length.
    EXPECT_EQ(Port.Data(6, PollData).size(), C.Readings);
    EXPECT_EQ(Port.Data(26).size(), C.Errors);
    EXPECT_EQ(Port.Data(28).size(), C.Freeze);
    EXPECT_EQ(Port.Data(37).size(), C.Changes);
    EXPECT_EQ(Port.Data(32).size(), C.Atd);
    // Lengths that do not move with the release.
    EXPECT_EQ(Port.Data(5).size(), 14u);
    // Commands 5, 9, 11, 24 and 33 are checked once here for every release in the table.
    EXPECT_EQ(Port.Data(9).size(), 14u);
    EXPECT_EQ(Port.Data(11).size(), 68u);
    EXPECT_EQ(Port.Data(24).size(), 1u);
    EXPECT_EQ(Port.Data(33).size(), 25u);
}

TEST_P(SimGasEcuRelease, TestAndIdentityNameTheRelease) {
    const TReleaseCase& C = GetParam();
    TGasSim Sim({"--release", std::string(1, C.Release)});
    TGasPort Port(Sim.Path());
    // The release letter sits at byte 1 of the test reply and at byte 3 of the identity reply.
    // Both are compared against the letter as a raw byte.
    const TBytes Test = Port.Data(1);
    ASSERT_GE(Test.size(), 3u);
    EXPECT_EQ(Test[0], 0x40);  // main version 4.0
    EXPECT_EQ(Test[1], C.Release);
    const TBytes Info = Port.Data(2);
    // Sixty-four bytes is the shortest identity reply in the table, so every offset below lies
    // within it.
    ASSERT_GE(Info.size(), 64u);
    EXPECT_EQ(Info[0], 99);  // the controller family
    EXPECT_EQ(Info[3], C.Release);
    EXPECT_EQ(std::string(Info.begin() + 5, Info.begin() + 13), "12:34:56");
    EXPECT_EQ(std::string(Info.begin() + 13, Info.begin() + 24), "Mar 04 2021");
    EXPECT_EQ(std::string(Info.begin() + 29, Info.begin() + 37), "12:34:56");
    EXPECT_EQ(std::string(Info.begin() + 37, Info.begin() + 48), "Mar 04 2021");
    // A 32-bit big-endian field starting at identity byte 53.
    EXPECT_EQ(Be32(Info, 53), 1234567u);
    EXPECT_EQ(TBytes(Info.begin() + 60, Info.begin() + 64), (TBytes{1, 1, 1, 1}));
}

// One case per release letter. The columns follow the TReleaseCase field order. Readings and
// config grow with later releases, while identity stays at 64 bytes up to C.
INSTANTIATE_TEST_SUITE_P(SimGasEcuReleases, SimGasEcuRelease,
                         ::testing::Values(TReleaseCase{'A', 3, 64, 95, 111, 62, 56, 48, 14},
                                           TReleaseCase{'B', 12, 64, 108, 115, 66, 56, 52, 14},
                                           TReleaseCase{'C', 12, 64, 116, 119, 66, 80, 52, 24},
                                           TReleaseCase{'D', 12, 69, 118, 119, 66, 80, 52, 24},
                                           TReleaseCase{'E', 12, 69, 120, 120, 68, 80, 52, 24},
                                           TReleaseCase{'F', 12, 70, 128, 125, 68, 80, 52, 24},
                                           TReleaseCase{'G', 12, 70, 128, 131, 77, 80, 52, 24},
                                           TReleaseCase{'I', 12, 70, 140, 151, 77, 80, 52, 24}),
                         CaseName);

TEST(SimGasEcuIdentity, WholeFramesWorkedOutByHand) {
    // The release is given in lower case; the test reply still carries 'A' (0x41), so the option
    // is matched without regard to case.
    TGasSim Sim({"--release", "a"});
    TGasPort Port(Sim.Path());
    // 40 main version, 41 'A', 13 boot; sum D3+07+01+40+41+13 = 0x16F.
    EXPECT_EQ(Port.Exchange({0xC3, 0x04, 0x01, 0xC8}), (TBytes{0xD3, 0x07, 0x01, 0x40, 0x41, 0x13, 0x6F}));
    // The release is switched over the control channel without restarting. The next test reply
    // already has the release-I layout.
    ASSERT_EQ(Sim.Control("gasecu release I"), "ok");
    // Length 0x10 is sixteen bytes in all: header, twelve data bytes (release I's test length) and
    // the sum F4.
    EXPECT_EQ(Port.Exchange({0xC3, 0x04, 0x01, 0xC8}),
              (TBytes{0xD3, 0x10, 0x01, 0x40, 0x49, 0x13, 0x63, 0x03, 0x03, 0x02, 0x01, 0x03, 0x01, 0x04, 0x00, 0xF4}));
    // Session: 8 outputs, vacuum 0.20..1.00 by 0.05 in 16 classes, RPM 800..6800 by 100
    // in 60, set-up 12 steps, calibration 40.
    EXPECT_EQ(Port.Data(5), (TBytes{8, 20, 100, 5, 16, 0x03, 0x20, 0x1A, 0x90, 100, 60, 12, 0x00, 0x28}));
}

TEST(SimGasEcuIdentity, LaterReleasesAppendTheirIdentityBytes) {
    TGasSim Sim({"--release", "F"});
    TGasPort Port(Sim.Path());
    const TBytes Info = Port.Data(2);
    // Release F identity is seventy bytes, six past the common 64, as the table's Info column
    // says.
    ASSERT_EQ(Info.size(), 70u);
    EXPECT_EQ(Info[64], 0);  // no service mode
    // The lowest program version it works with: 0.1.0.0.
    EXPECT_EQ(TBytes(Info.begin() + 65, Info.begin() + 69), (TBytes{0, 1, 0, 0}));
    EXPECT_EQ(Info[69], 0);  // petrol adding allowed
}

// ---- settings blocks ----

TEST(SimGasEcuConfig, FactoryBlockCarriesTheDefaults) {
    // With no --release the config block is 140 bytes, the length the table gives for release I.
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    const TBytes C = Port.Data(7);
    ASSERT_EQ(C.size(), 140u);
    struct TField {
        std::size_t At;
        unsigned Width, Raw;
    };
    // Each entry is offset, width and raw value. Width 1 is a single byte; width 2 is read
    // big-endian, so {2, 2, 935} means bytes 2-3 hold 0x03A7.
    const TField Fields[] = {
        {0, 1, 1},     {1, 1, 2},      {2, 2, 935},   {6, 1, 4},     {11, 2, 100}, {13, 2, 2500},
        {15, 2, 400},  {19, 2, 2000},  {23, 1, 255},  {24, 2, 561},  {30, 1, 4},   {33, 2, 205},
        {43, 1, 150},  {51, 2, 8000},  {53, 2, 1309}, {65, 2, 6545}, {89, 1, 85},  {94, 1, 20},
        {103, 1, 255}, {104, 2, 1024}, {108, 1, 0},   {115, 1, 7},   {116, 1, 5},  {117, 1, 1},
        {119, 1, 1},   {127, 1, 18},   {133, 1, 100}, {137, 1, 100}, {139, 1, 0},
    };
    for (const auto& F : Fields) {
        // The ternary picks how many bytes make up the value before comparing it to the raw
        // default.
        const unsigned Got = F.Width == 1 ? C[F.At] : Be16(C, F.At);
        EXPECT_EQ(Got, F.Raw) << "offset " << F.At;
    }
    const TBytes Calib = Port.Data(9);
    // Byte 5: it verifies itself after a set-up.
    EXPECT_EQ(Calib, (TBytes{0x05, 0xDC, 0x0B, 0xB8, 15, 2, 0, 3, 0, 0, 0, 0, 0, 0}));
}

TEST(SimGasEcuConfig, WriteStoresWhatCameAndReadsBack) {
    for (const char* Release : {"I", "A"}) {
        SCOPED_TRACE(Release);
        TGasSim Sim({"--release", Release});
        TGasPort Port(Sim.Path());
        const TBytes Block = Pattern(140, 7, 3);
        const std::size_t Shown = Release[0] == 'I' ? 140 : 95;
        const TBytes Head(Block.begin(), Block.begin() + static_cast<std::ptrdiff_t>(Shown));
        EXPECT_EQ(Port.Data(8, Block), Head);
        EXPECT_EQ(Port.Data(7), Head);
        // The dump shows all 140 bytes were kept even where the release hides the tail. Bytes past
        // 95 survive a release that cannot show them.
        EXPECT_EQ(Sim.Dump("config"), Block);
    }
}

TEST(SimGasEcuConfig, OtherSettingBlocksRoundTrip) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    struct TCase {
        // The read and write command numbers of one block, followed by the block written.
        std::uint8_t Read, Write;
        TBytes Block;
    };
    // Block lengths match the replies checked in the length test: 68 for the model and 25 for
    // command 33.
    const TCase Cases[] = {
        {11, 12, Pattern(68, 3, 1)},   // model
        {18, 19, Pattern(25, 5, 2)},   // corrections-map ranges
        {33, 35, Pattern(25, 9, 4)},   // adaptation
        {41, 43, Pattern(25, 11, 1)},  // OBD adaptation, bank 1
        {42, 44, Pattern(25, 13, 6)},  // bank 2
        {24, 25, {0x01}},              // diagnostic byte
    };
    for (const auto& C : Cases) {
        // Each write replies with the block it stored, then the matching read returns the same
        // bytes. This shows every pair addresses its own storage.
        EXPECT_EQ(Port.Data(C.Write, C.Block), C.Block) << int(C.Write);
        EXPECT_EQ(Port.Data(C.Read), C.Block) << int(C.Read);
    }
    // The calibration write closes with a byte 1 that is not stored.
    TBytes Calib = Pattern(14, 17, 9);
    // Fifteen bytes go out: the 14-byte block and a closing byte. The reply and later read hold
    // only the 14.
    TBytes Sent = Calib;
    Sent.push_back(1);
    EXPECT_EQ(Port.Data(10, Sent), Calib);
    EXPECT_EQ(Port.Data(9), Calib);
    // With the closing byte 0 the write is refused for its value (reason 04). The following read
    // proves the earlier contents were left untouched.
    Sent.back() = 0;
    EXPECT_EQ(Port.Exchange(Request(10, Sent)), Refusal(10, 0x04));
    EXPECT_EQ(Port.Data(9), Calib);
}

TEST(SimGasEcuConfig, BlockCommandsKeepEachBlockApart) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    // Correction tables: block number, then 19 ranges and 20 values.
    const TBytes Tred = Pattern(39, 1, 100);
    TBytes Sent{4};
    Sent.insert(Sent.end(), Tred.begin(), Tred.end());
    // The reply to this write, and the read of block 4, both include the block number as their
    // first byte.
    EXPECT_EQ(Port.Data(17, Sent), Sent);
    EXPECT_EQ(Port.Data(16, {4}), Sent);
    // Block 0 still has its factory contents. Byte 1 is the first range, byte 20 the first value
    // and byte 39 the last, read as a signed byte.
    const TBytes Psys = Port.Data(16, {0});
    ASSERT_EQ(Psys.size(), 40u);
    EXPECT_EQ(Psys[1], 20);     // first range 0.20 bar
    EXPECT_EQ(Psys[20], 102);   // first value
    // 0xE0 read as a signed byte is -32.
    EXPECT_EQ(Psys[39], 0xE0);  // last value -32
    // Corrections-map values: the second block of bank 2 leaves bank 1 alone.
    TBytes Values{1};
    const TBytes Rows = Pattern(72, 3, 7);
    Values.insert(Values.end(), Rows.begin(), Rows.end());
    EXPECT_EQ(Port.Data(23, Values), Values);
    EXPECT_EQ(Port.Data(21, {1}), Values);
    EXPECT_NE(Port.Data(20, {1}), Values);
    // Error settings: recording in the high nibble, action in the low; the
    // reply packs them as bit 0 and bits 1-2 of each record's first byte.
    TBytes Settings(36, 0x10);
    Settings[0] = 0x12;
    Settings[1] = 0x00;
    // The settings write answers with the errors block, 77 bytes on the default release.
    const TBytes Errors = Port.Data(27, Settings);
    ASSERT_EQ(Errors.size(), 77u);
    // Bytes 4, 6 and 8 are the first bytes of the records of errors 1, 2 and 3, as RecordAt gives.
    EXPECT_EQ(Errors[4] & 0x07, 0x05);
    EXPECT_EQ(Errors[6] & 0x07, 0x00);
    EXPECT_EQ(Errors[8] & 0x07, 0x01);
}

// ---- maps ----

TEST(SimGasEcuMaps, FilledPointsMatchTheReadings) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    // Readings bytes 71 and 72 are the filled point counts of the maps read by commands 13 and 15.
    const TBytes R = Port.Data(6, PollData);
    const std::uint8_t Fills[2] = {R.at(71), R.at(72)};
    for (int F = 0; F < 2; ++F) {
        const std::uint8_t Cmd = F == 0 ? 13 : 15;
        SCOPED_TRACE(int(Cmd));
        // A count between 21 and 39 leaves block 0 full, block 1 partly filled, and blocks 2 and 3
        // empty. All three cases get exercised.
        EXPECT_GT(Fills[F], 20) << "spans more than one block";
        EXPECT_LT(Fills[F], 40);
        for (std::uint8_t Block = 0; Block < 4; ++Block) {
            const TBytes B = Port.Data(Cmd, {Block});
            // Block reply: block number, then twenty four-byte points, then a used-point count.
            ASSERT_EQ(B.size(), 82u);
            EXPECT_EQ(B[0], Block);
            // Points below the filled count hold data; all others are zero.
            int Used = 0;
            for (int I = 0; I < 20; ++I) {
                // A point counts as used when any of its four bytes is non-zero.
                const bool Any = B[1 + 4 * I] || B[2 + 4 * I] || B[3 + 4 * I] || B[4 + 4 * I];
                EXPECT_EQ(Any, 20 * Block + I < Fills[F]) << "point " << 20 * Block + I;
                Used += Any;
            }
            // The trailing count must equal the points found holding data in that block.
            EXPECT_EQ(B[81], Used);
        }
    }
    // RPM maps: ten points each, counted in the readings too.
    for (std::uint8_t M = 0; M < 5; ++M) {
        // Command 29 takes map numbers 0 to 4. Its 42-byte reply ends with a count that matches
        // readings byte 83+M.
        const TBytes B = Port.Data(29, {M});
        ASSERT_EQ(B.size(), 42u);
        EXPECT_EQ(B[41], R.at(83 + M)) << "petrol map " << int(M);
    }
}

TEST(SimGasEcuMaps, WrittenBlockIsReadBackAndCounted) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    // Block 2 of the petrol map with 17 points: points 40..56.
    TBytes Sent{2};
    for (int I = 0; I < 20; ++I) {
        const bool Used = I < 17;
        // Used points get non-zero bytes, including the index I, so a shift between points is
        // caught. Unused points are all zero.
        Sent.insert(Sent.end(), {std::uint8_t(Used ? 0x02 : 0), std::uint8_t(Used ? 0x10 + I : 0),
                                 std::uint8_t(Used ? I : 0), std::uint8_t(Used ? 3 : 0)});
    }
    Sent.push_back(0);  // the writer's count; the device counts for itself
    TBytes Expected = Sent;
    // The device replaces the writer's zero with its own count of 17 used points.
    Expected.back() = 17;
    EXPECT_EQ(Port.Data(14, Sent), Expected);
    EXPECT_EQ(Port.Data(13, {2}), Expected);
    // Readings byte 71 becomes 57 = 2*20+17: block 2 starts at point 40, and the count reaches the
    // end of the written points.
    EXPECT_EQ(Port.Data(6, PollData).at(71), 57);
    // The gas map is written through its test command.
    Sent[0] = 3;
    Expected[0] = 3;
    // The same points written through command 38 land in the gas map, which is read with command
    // 15.
    EXPECT_EQ(Port.Data(38, Sent), Expected);
    EXPECT_EQ(Port.Data(15, {3}), Expected);
    // Clearing the petrol map empties it.
    EXPECT_EQ(Port.Data(4, {11}), (TBytes{11}));
    // After the clear, the petrol fill count and block 2's own count are both zero.
    EXPECT_EQ(Port.Data(6, PollData).at(71), 0);
    EXPECT_EQ(Port.Data(13, {2}).back(), 0);
}

// ---- requests the device refuses ----

struct TRefuseCase {
    // Name, release, the raw request, then the command and reason expected in the refusal frame.
    const char* Name;
    char Release;
    TBytes Req;
    std::uint8_t Cmd, Why;
};

// Uses the command byte of the request, so it throws if a request is shorter than three bytes.
void PrintTo(const TRefuseCase& C, std::ostream* Os) {
    *Os << C.Name << ": release " << C.Release << ", command " << int(C.Req.at(2)) << ", " << C.Req.size() << " bytes";
}

class SimGasEcuRefuse : public ::testing::TestWithParam<TRefuseCase> {};

TEST_P(SimGasEcuRefuse, AnswersAnErrorFrameAndCarriesOn) {
    const TRefuseCase& C = GetParam();
    TGasSim Sim({"--release", std::string(1, C.Release)});
    TGasPort Port(Sim.Path());
    // Reasons as the cases use them: 01 for a command the release lacks, 02 for a wrong data
    // length, 03 for a block out of range, and 04 for a value it rejects.
    EXPECT_EQ(Port.Exchange(C.Req), Refusal(C.Cmd, C.Why));
    // A test request right after the refusal shows the device still answers, on the same release.
    EXPECT_EQ(Port.Data(1).at(1), C.Release);
}

INSTANTIATE_TEST_SUITE_P(
    SimGasEcuRequests, SimGasEcuRefuse,
    ::testing::Values(TRefuseCase{"unknown_command", 'I', Request(0x63), 0x63, 0x01},
                      TRefuseCase{"unused_code", 'I', Request(34), 34, 0x01},
                      TRefuseCase{"readings_short", 'I', Request(6, Pattern(7, 1, 0)), 6, 0x02},
                      TRefuseCase{"readings_long", 'I', Request(6, Pattern(9, 1, 0)), 6, 0x02},
                      TRefuseCase{"test_with_data", 'I', Request(1, {0}), 1, 0x02},
                      TRefuseCase{"config_write_short", 'I', Request(8, Pattern(139, 1, 0)), 8, 0x02},
                      TRefuseCase{"config_write_release_sized", 'A', Request(8, Pattern(95, 1, 0)), 8, 0x02},
                      TRefuseCase{"map_read_without_block", 'I', Request(13), 13, 0x02},
                      TRefuseCase{"map_block_4", 'I', Request(13, {4}), 13, 0x03},
                      TRefuseCase{"gas_map_write_block_4", 'I', Request(38, Pattern(82, 0, 4)), 38, 0x03},
                      TRefuseCase{"rpm_map_block_5", 'I', Request(31, {5}), 31, 0x03},
                      TRefuseCase{"corrs_values_block_2", 'I', Request(20, {2}), 20, 0x03},
                      TRefuseCase{"reducer_correction_before_C", 'B', Request(16, {4}), 16, 0x03},
                      TRefuseCase{"corrs_ranges_on_A", 'A', Request(18), 18, 0x01},
                      TRefuseCase{"injector_test_on_A", 'A', Request(40), 40, 0x01},
                      TRefuseCase{"obd_table_before_C", 'B', Request(41), 41, 0x01},
                      TRefuseCase{"baud_code_unknown", 'I', Request(46, {9}), 46, 0x04},
                      TRefuseCase{"action_missing", 'I', Request(4), 4, 0x02},
                      TRefuseCase{"action_zero", 'I', Request(4, {0}), 4, 0x04},
                      TRefuseCase{"action_54", 'I', Request(4, {54}), 4, 0x04},
                      TRefuseCase{"action_255", 'I', Request(4, {255}), 4, 0x04},
                      TRefuseCase{"action_without_its_parameters", 'I', Request(4, {1}), 4, 0x02},
                      TRefuseCase{"action_with_extra_byte", 'I', Request(4, {8, 0}), 4, 0x02}),
    CaseName);

TEST(SimGasEcuRefuse, NothingTheClientSendsStopsIt) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    // Every command byte, each with zero to three data bytes of 0xFF, makes 1024 requests to one
    // simulator. The process must keep answering with a sound frame.
    for (unsigned Cmd = 0; Cmd < 256; ++Cmd) {
        for (std::size_t N : {0u, 1u, 2u, 3u}) {
            const TBytes Got = Port.Exchange(Request(static_cast<std::uint8_t>(Cmd), TBytes(N, 0xFF)));
            ASSERT_GE(Got.size(), 4u) << "command " << Cmd << " with " << N << " bytes";
            // A reply must either echo the command or be a refusal; the sum byte must always hold.
            EXPECT_TRUE(Got[2] == Cmd || Got[2] == 0xEE) << Hex(Got);
            EXPECT_EQ(Got.back(), Sum(TBytes(Got.begin(), Got.end() - 1))) << Hex(Got);
            // Command 3 took it into its bootloader; a restart brings the application back.
            if (Got[2] == 3) ASSERT_EQ(Sim.Control("boot power-on"), "ok");
        }
    }
    // The final test reply shows the application still running on the default release after all
    // the requests.
    EXPECT_EQ(Port.Data(1).size(), 12u);
}

// ---- actions ----

struct TActionCase {
    const char* Name;
    // Both vectors begin with the action code. Answer is the whole data of the expected reply.
    TBytes Params;  // action code first
    TBytes Answer;  // reply data, action code first
};

void PrintTo(const TActionCase& C, std::ostream* Os) { *Os << C.Name << ": " << Hex(C.Params); }

class SimGasEcuAction : public ::testing::TestWithParam<TActionCase> {};

TEST_P(SimGasEcuAction, RepliesWithTheActionsLayout) {
    const TActionCase& C = GetParam();
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    // The entire reply frame is compared, so length and sum byte are checked as well as the data.
    EXPECT_EQ(Port.Exchange(Request(4, C.Params)), Reply(4, C.Answer));
}

INSTANTIATE_TEST_SUITE_P(
    SimGasEcuActions, SimGasEcuAction,
    ::testing::Values(
        // 1.1 ms and 1.5 ms in ticks, all cylinders.
        TActionCase{"calibration_start", {1, 0x00, 0xCD, 0x01, 0x01, 0x18}, {1, 0xA5}},
        TActionCase{"setup_with_calibration", {33, 0x00, 0xCD, 0x01, 0x01, 0x18}, {33, 0xA5}},
        TActionCase{"verification_stop", {6}, {6, 0xA5}}, TActionCase{"to_petrol", {8}, {8}},
        TActionCase{"clear_errors", {13}, {13}}, TActionCase{"injector_test_start", {21, 0x0F}, {21, 0xA5}},
        TActionCase{"valve", {24, 0x01}, {24}}, TActionCase{"lock", {28, 0x12, 0x34}, {28}},
        TActionCase{"unlock_when_unlocked", {29, 0x12, 0x34}, {29, 0x00}},
        TActionCase{"read_markers", {31}, {31, 0x00}}, TActionCase{"write_markers", {32, 0x5A}, {32, 0x5A}},
        TActionCase{"next_inspection", {36, 50, 0x07, 0xD0}, {36}},
        TActionCase{"get_state", {39}, {39, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0}},
        TActionCase{"test_mode_exit", {44}, {44, 0x01}}, TActionCase{"relay_state", {46}, {46, 0x00}},
        TActionCase{"camshaft_divider", {47, 0x02, 0xBC}, {47}}, TActionCase{"clear_debug_counters", {53}, {53}}),
    CaseName);

TEST(SimGasEcuAction, LockNeedsItsCodeToUnlock) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    // Lock takes a two-byte code, 0x1234 here. Readings byte 95 bit 0 shows the lock.
    EXPECT_EQ(Port.Data(4, {28, 0x12, 0x34}), (TBytes{28}));
    EXPECT_EQ(Port.Data(6, PollData).at(95) & 0x01, 1);
    // Unlock with another code answers 01 and leaves the lock on; the locking code answers 00 and
    // clears the bit.
    EXPECT_EQ(Port.Data(4, {29, 0x43, 0x21}), (TBytes{29, 0x01}));
    EXPECT_EQ(Port.Data(4, {29, 0x12, 0x34}), (TBytes{29, 0x00}));
    EXPECT_EQ(Port.Data(6, PollData).at(95) & 0x01, 0);
}

TEST(SimGasEcuAction, SettingsActionsShowInTheReadings) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    // The replies are ignored here; the readings taken after these actions carry the checks.
    Port.Data(4, {23, 0x05});  // emulators
    Port.Data(4, {34, 0x0A});  // transistor emulators
    Port.Data(4, {45, 0x03});  // relay emulators
    Port.Data(4, {24, 0x00});  // valve closed
    const TBytes R = Port.Data(6, PollData);
    // Readings byte 108 takes action 23's value and byte 110 takes action 34's. Byte 60 shows the
    // closed valve from action 24.
    EXPECT_EQ(R.at(108), 0x05);
    EXPECT_EQ(R.at(110), 0x0A);
    EXPECT_EQ(R.at(60), 0x00);
    // Action 46 reports back 0x03, the value set by action 45.
    EXPECT_EQ(Port.Data(4, {46}), (TBytes{46, 0x03}));
    // Action 36 takes one byte and a big-endian pair: 40 and 0x03E9 = 1001. These appear at bytes
    // 49 and 50-51 of the changes block.
    Port.Data(4, {36, 40, 0x03, 0xE9});
    const TBytes Changes = Port.Data(37);
    EXPECT_EQ(Changes.at(49), 40);
    EXPECT_EQ(Be16(Changes, 50), 1001u);
}

TEST(SimGasEcuAction, RpmWithoutAverageIsTheEngineSpeed) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    // Action 48 answers its code and a big-endian RPM; the default run idles near 800.
    const TBytes D = Port.Data(4, {48});
    ASSERT_EQ(D.size(), 3u);
    EXPECT_EQ(D[0], 48);
    EXPECT_NEAR(Be16(D, 1), 800, 60);
}

// A whole procedure: the test runs only while polled, then reports its counts.
TEST(SimGasEcuAction, InjectorTestRunsToItsEnd) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    // Mask 0x05 has bits 0 and 2 set, so cylinders 1 and 3 are selected.
    Port.Data(4, {21, 0x05});  // cylinders 1 and 3
    // Command 40 returns 63 bytes: byte 0 is the work type, byte 12 the mask in use, byte 13 the
    // finished flag.
    TBytes T = Port.Data(40);
    ASSERT_EQ(T.size(), 63u);
    EXPECT_EQ(T[0], 3);  // work type: injector test
    EXPECT_EQ(T[12], 0x05);
    // The test only advances while command 40 is polled. The loop is bounded at 200 polls so a
    // test that never finishes fails instead of hanging.
    for (int I = 0; I < 200 && T[13] == 0; ++I) T = Port.Data(40);
    ASSERT_EQ(T[13], 1) << "never finished";
    EXPECT_EQ(T[0], 0);
    for (std::size_t Cyl = 0; Cyl < 8; ++Cyl) {
        // Per-cylinder cycle counts are big-endian pairs from byte 47. Cylinder index 0 is
        // cylinder 1.
        const unsigned Cycles = Be16(T, 47 + 2 * Cyl);
        if (Cyl == 0 || Cyl == 2) {
            EXPECT_GT(Cycles, 0u);
            EXPECT_LE(Cycles, 350u);
        } else {
            EXPECT_EQ(Cycles, 0u) << "cylinder " << Cyl + 1 << " was not selected";
        }
    }
}

TEST(SimGasEcuAction, CalibrationEndsWithAReadyIdlePoint) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    // Pace 1 moves the procedure one step per poll, so the 200-poll bound below is enough.
    ASSERT_EQ(Sim.Control("gasecu procedure-pace 1"), "ok");
    Port.Data(4, {1, 0x00, 0xCD, 0x01, 0x01, 0x18});
    TBytes R = Port.Data(6, PollData);
    // Readings byte 56 is the work type, 1 while a calibration runs and 0 once it ends.
    EXPECT_EQ(R.at(56), 1);
    bool ModelChanged = false;
    for (int I = 0; I < 200 && R.at(56) != 0; ++I) {
        R = Port.Data(6, PollData);
        // Readings byte 82 bit 0x04 may be seen during the run or only after it, so both are
        // accepted.
        ModelChanged = ModelChanged || (R.at(82) & 0x04);
    }
    EXPECT_EQ(R.at(56), 0);
    EXPECT_EQ(R.at(75), 18);  // finished
    EXPECT_EQ(R.at(76), 1);   // OK
    EXPECT_TRUE(ModelChanged || (Port.Data(6, PollData).at(82) & 0x04));
    // Calibration block byte 13 becomes 1 after a successful calibration.
    EXPECT_EQ(Port.Data(9).at(13), 1);
}

TEST(SimGasEcuAction, ChangesAreRecordedAgainstThePolledPc) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    const TBytes Before = Port.Data(37);
    // The changes block is 52 bytes. Byte 48 counts recorded changes and starts at 0 here.
    ASSERT_EQ(Before.size(), 52u);
    EXPECT_NE(Be32(Before, 0), 0u) << "a controller that has been set up before";
    EXPECT_EQ(Before[48], 0);

    // The poll sets the PC code and date that later writes are recorded against.
    Port.Data(6, PollData);
    Port.Data(25, {0x00});
    // A settings write and an action under the same PC code and date count as one change.
    Port.Data(4, {8});  // same PC, same minute: still one change
    TBytes After = Port.Data(37);
    EXPECT_EQ(After[48], 1);
    // The first change entry holds the PC code at bytes 16-19 and the packed date and time at
    // bytes 20-23. These are the first and last four bytes of PollData.
    EXPECT_EQ(Be32(After, 16), 0x11223344u);
    EXPECT_EQ(Be32(After, 20), 0x7E532146u);

    // A different PC code and a date one unit later make the next write a second change. Its entry
    // sits at bytes 24-31.
    Port.Data(6, {0x55, 0x66, 0x77, 0x88, 0x7E, 0x53, 0x21, 0x47});
    Port.Data(4, {9});
    After = Port.Data(37);
    EXPECT_EQ(After[48], 2);
    EXPECT_EQ(Be32(After, 24), 0x55667788u);
    EXPECT_EQ(Be32(After, 28), 0x7E532147u);
    // Reading is not a change.
    Port.Data(7);
    // A config read and the get-state action leave the count at 2.
    Port.Data(4, {39});
    EXPECT_EQ(Port.Data(37)[48], 2);
}

// ---- faults from the control channel ----

TEST(SimGasEcuFaults, SilenceAfterAnsweringSomeThenWake) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    // After two answered requests, the device stays silent until woken.
    ASSERT_EQ(Sim.Control("gasecu silence-after 2"), "ok");
    EXPECT_EQ(Port.Data(1).size(), 12u);
    EXPECT_EQ(Port.Data(5).size(), 14u);
    // Send writes without waiting for a reply. Waiting for the count to reach 3 and then 4 makes
    // sure both unanswered requests reached the simulator before the wake.
    ASSERT_TRUE(Port.Send(Request(1)));
    ASSERT_TRUE(Sim.WaitForCount(3));
    ASSERT_TRUE(Port.Send(Request(5)));
    ASSERT_TRUE(Sim.WaitForCount(4));
    ASSERT_EQ(Sim.Control("gasecu wake"), "ok");
    // Had either silent request been answered, its reply would come first.
    EXPECT_EQ(Port.Data(1).size(), 12u);
}

TEST(SimGasEcuFaults, TruncatedReplyIsAShortSoundFrame) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    const TBytes Full = Port.Exchange(Request(7));
    // 140 data bytes plus the four frame bytes.
    ASSERT_EQ(Full.size(), 144u);
    // Command 7 replies are cut to 98 bytes. The length byte and sum are redone, so the frame
    // stays sound.
    ASSERT_EQ(Sim.Control("gasecu truncate 7 98"), "ok");
    const TBytes Cut = Port.Exchange(Request(7));
    ASSERT_EQ(Cut.size(), 98u);
    EXPECT_EQ(Cut[1], 98);
    // The cut frame keeps the full reply's bytes from index 2 up to 96, then a fresh sum byte.
    EXPECT_EQ(TBytes(Cut.begin() + 2, Cut.end() - 1), TBytes(Full.begin() + 2, Full.begin() + 97));
    EXPECT_EQ(Cut.back(), Sum(TBytes(Cut.begin(), Cut.end() - 1)));
    EXPECT_EQ(Port.Data(9).size(), 14u) << "other commands are whole";
    ASSERT_EQ(Sim.Control("gasecu truncate 7 off"), "ok");
    EXPECT_EQ(Port.Exchange(Request(7)), Full);
}

TEST(SimGasEcuFaults, RefusedActionsAnswerAnErrorFrame) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    ASSERT_EQ(Sim.Control("gasecu refuse-actions on"), "ok");
    // While actions are refused, action 8 gets a refusal with reason 05. Plain commands such as 7
    // are still served.
    EXPECT_EQ(Port.Exchange(Request(4, {8})), Refusal(4, 0x05));
    EXPECT_EQ(Port.Data(7).size(), 140u) << "commands still served";
    ASSERT_EQ(Sim.Control("gasecu refuse-actions off"), "ok");
    EXPECT_EQ(Port.Data(4, {8}), (TBytes{8}));
}

TEST(SimGasEcuFaults, ReleaseChangesAtRunTime) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    // Command 18 works on the default release but is refused after switching to A. Lengths also
    // change at once: the test reply is 3 bytes and config 95.
    EXPECT_EQ(Port.Data(18).size(), 25u);
    ASSERT_EQ(Sim.Control("gasecu release A"), "ok");
    EXPECT_EQ(Port.Data(1), (TBytes{0x40, 'A', 0x13}));
    EXPECT_EQ(Port.Data(7).size(), 95u);
    EXPECT_EQ(Port.Exchange(Request(18)), Refusal(18, 0x01));
}

TEST(SimGasEcuFaults, QueuedScriptActionsComeFirst) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    // Queued replies are used before normal handling. The first request gets data 42, the second a
    // refusal with reason 08, and the third is served normally.
    ASSERT_EQ(Sim.Control("next reply 42"), "ok");
    ASSERT_EQ(Sim.Control("next error 07 08"), "ok");
    EXPECT_EQ(Port.Exchange(Request(7)), Reply(7, {0x42}));
    EXPECT_EQ(Port.Exchange(Request(7)), Refusal(7, 8));
    EXPECT_EQ(Port.Data(7).size(), 140u);
    ASSERT_EQ(Sim.Control("next silent"), "ok");
    // Clear drops the queued silent reply, so the next test request is answered.
    ASSERT_EQ(Sim.Control("clear"), "ok");
    EXPECT_EQ(Port.Data(1).size(), 12u);
}

TEST(SimGasEcuFaults, ControlLines) {
    TGasSim Sim;
    // Each line must be accepted. The release letter may be lower case here too.
    for (const char* Line :
         {"gasecu silence-after 0", "gasecu wake", "gasecu truncate 6 50", "gasecu truncate 6 off",
          "gasecu refuse-actions off", "gasecu release c", "next echo", "clear", "gasecu refuse-start off"}) {
        EXPECT_EQ(Sim.Control(Line), "ok") << Line;
    }
    // Each line must be rejected with a reply that begins "error: ": missing or extra words,
    // unknown words, ranges the device refuses, and unknown dump names.
    for (const char* Line :
         {"gasecu", "gasecu bogus", "gasecu silence-after", "gasecu silence-after x", "gasecu wake now",
          "gasecu truncate 7", "gasecu truncate 7 3", "gasecu truncate 300 50", "gasecu truncate 7 many",
          "gasecu refuse-actions maybe", "gasecu refuse-start", "gasecu release J", "gasecu release AB", "gasecu dump",
          "gasecu dump nothing", "next wobble"}) {
        EXPECT_EQ(Sim.Control(Line).rfind("error: ", 0), 0u) << Line;
    }
    // The diagnostic byte defaults to 00, the value seen before any write.
    EXPECT_EQ(Sim.Control("gasecu dump diag"), "diag 00");
    EXPECT_EQ(Sim.Control("gasecu dump readings"), "readings") << "nothing polled yet";
    // Five correction blocks of 39 bytes each, blocks 0 to 4.
    EXPECT_EQ(Sim.Dump("corr").size(), 5u * 39u);
    // The gas map dump is 320 bytes: 4 blocks of 20 points with 4 bytes per point.
    EXPECT_EQ(Sim.Dump("map-gas").size(), 320u);
}

// ---- the log ----

TEST(SimGasEcuLog, KindsNameCommandBlockAndAction) {
    // The log goes to a temporary file, read once all nine requests have been handled.
    TTempFile Log;
    TGasSim Sim({"--log", Log.Path()});
    TGasPort Port(Sim.Path());
    Port.Data(1);
    Port.Data(13, {2});
    Port.Data(20, {1});
    Port.Data(4, {8});
    // Refused requests: action 0, map block 4 and unknown command 0x63. They are logged with an
    // error prefix and the command in decimal, 99.
    Port.Exchange(Request(4, {0}));
    Port.Exchange(Request(13, {4}));
    Port.Exchange(Request(0x63));
    Port.Data(6, PollData);
    ASSERT_EQ(Sim.Control("gasecu silence-after 0"), "ok");
    ASSERT_TRUE(Port.Send(Request(1)));
    // The ninth request gets no reply, so waiting for the count is the only way to know it was
    // logged before the file is read.
    ASSERT_TRUE(Sim.WaitForCount(9));

    std::vector<std::string> Kinds;
    std::istringstream Lines(Log.Text());
    std::string Line;
    while (std::getline(Lines, Line)) {
        // Every line starts with the request bytes in hex. The kind is the first word after the
        // arrow.
        EXPECT_EQ(Line.rfind("request C3 ", 0), 0u) << Line;
        const auto Arrow = Line.find(" -> ");
        ASSERT_NE(Arrow, std::string::npos) << Line;
        const std::string Rest = Line.substr(Arrow + 4);
        Kinds.push_back(Rest.substr(0, Rest.find(' ')));
    }
    // Kinds read cmd:N for commands and act:N for actions. A block number is appended where the
    // command takes one, refusals get the error prefix, and an unanswered request is logged as
    // silent.
    EXPECT_EQ(Kinds, (std::vector<std::string>{"cmd:1", "cmd:13:2", "cmd:20:1", "act:8", "error:act:0",
                                               "error:cmd:13:4", "error:cmd:99", "cmd:6", "silent"}));
    // The line shows the request and the reply as sent.
    EXPECT_NE(Log.Text().find("request C3 05 04 08 D4 -> act:8 D3 05 04 08 E4\n"), std::string::npos);
}

// ---- live readings ----

struct TSample {
    // One readings reply decoded into the values the scenario tests check.
    unsigned Rpm;
    double Tb, Tg, Pcol, Psys, Tred, Tgas, Volts;
    int State;
    std::uint8_t PetrolPoints, GasPoints;
};

TSample Decode(const TBytes& R) {
    // Tb and Tg are raw big-endian values divided by 187.0. The pressures, temperatures and supply
    // voltage are signed hundredths; byte 55 is the state and bytes 71 and 72 the map fill counts.
    return TSample{Be16(R, 32),
                   Be16(R, 34) / 187.0,
                   Be16(R, 36) / 187.0,
                   Se16(R, 38) / 100.0,
                   Se16(R, 40) / 100.0,
                   Se16(R, 44) / 100.0,
                   Se16(R, 46) / 100.0,
                   Se16(R, 50) / 100.0,
                   R.at(55),
                   R.at(71),
                   R.at(72)};
}

std::vector<TSample> PollReadings(const std::vector<std::string>& Args, int N) {
    // Each call runs its own simulator, so runs with the same arguments start from the same state.
    TGasSim Sim(Args);
    TGasPort Port(Sim.Path());
    std::vector<TSample> Out;
    // Polls are back to back, and each one moves the scenario on.
    for (int I = 0; I < N; ++I) Out.push_back(Decode(Port.Data(6, PollData)));
    return Out;
}

TEST(SimGasEcuReadings, IdleWarmsUpAndGoesOnGas) {
    const auto S = PollReadings({"--scenario", "idle"}, 100);
    int FirstGas = -1;
    for (std::size_t I = 0; I < S.size(); ++I) {
        SCOPED_TRACE("poll " + std::to_string(I));
        EXPECT_GE(S[I].Rpm, 750u);
        EXPECT_LE(S[I].Rpm, 850u);
        // The idle scenario holds RPM, Tb, manifold pressure and supply voltage nearly constant.
        // System pressure stays about 1.2 above the manifold.
        EXPECT_NEAR(S[I].Tb, 3.0, 0.2);
        EXPECT_NEAR(S[I].Pcol, 0.35, 0.05);
        EXPECT_NEAR(S[I].Psys - S[I].Pcol, 1.2, 0.1);
        EXPECT_NEAR(S[I].Volts, 13.8, 0.2);
        EXPECT_GE(S[I].Tred, 15.0);
        EXPECT_LE(S[I].Tred, 80.0);
        EXPECT_GE(S[I].Tgas, 10.0);
        EXPECT_LE(S[I].Tgas, 50.0);
        if (I > 0) {
            // A fall of up to 0.3 per poll is allowed as noise.
            EXPECT_GE(S[I].Tred, S[I - 1].Tred - 0.3) << "never cools at idle";
        }
        // State 5 is gas. Before it the state is 3 or 4, and Tg reads zero.
        if (S[I].State == 5) {
            if (FirstGas < 0) FirstGas = static_cast<int>(I);
            EXPECT_GT(S[I].Tg, S[I].Tb);
            EXPECT_LT(S[I].Tg, S[I].Tb * 1.5);
        } else {
            EXPECT_EQ(S[I].Tg, 0.0) << "no gas time before gas";
            EXPECT_TRUE(S[I].State == 3 || S[I].State == 4) << S[I].State;
        }
        // Once on gas, the state must never leave 5.
        if (FirstGas >= 0) {
            EXPECT_EQ(S[I].State, 5) << "stays on gas";
        }
    }
    // The first gas poll lies between 1 and 39. The reducer must warm by more than 20 over the
    // run, and the petrol map count stays the same.
    EXPECT_GT(FirstGas, 0) << "starts on petrol, cold";
    EXPECT_LT(FirstGas, 40);
    EXPECT_GT(S.back().Tred, S.front().Tred + 20);
    EXPECT_EQ(S.back().PetrolPoints, S.front().PetrolPoints) << "nothing is collected at idle";
}

TEST(SimGasEcuReadings, LoadSweepsAndCollectsMapPoints) {
    // Seed 7 fixes the random sweep, so the thresholds below hold run after run.
    const auto S = PollReadings({"--scenario", "load", "--seed", "7"}, 100);
    unsigned Lo = 99999, Hi = 0;
    double TbLow = 0, TbHigh = 0;
    int NLow = 0, NHigh = 0;
    for (std::size_t I = 0; I < S.size(); ++I) {
        SCOPED_TRACE("poll " + std::to_string(I));
        EXPECT_GE(S[I].Rpm, 1500u);
        EXPECT_LE(S[I].Rpm, 4500u);
        EXPECT_GE(S[I].Tb, 3.0);
        EXPECT_LE(S[I].Tb, 12.5);
        EXPECT_GE(S[I].Pcol, 0.4);
        EXPECT_LE(S[I].Pcol, 1.0);
        EXPECT_NEAR(S[I].Psys - S[I].Pcol, 1.2, 0.1);
        Lo = std::min(Lo, S[I].Rpm);
        Hi = std::max(Hi, S[I].Rpm);
        // Tb is averaged separately below 2000 RPM and above 4000 RPM to compare light and heavy
        // load.
        if (S[I].Rpm < 2000) {
            TbLow += S[I].Tb;
            ++NLow;
        }
        if (S[I].Rpm > 4000) {
            TbHigh += S[I].Tb;
            ++NHigh;
        }
    }
    // The sweep must reach below 1800 and above 4200 RPM, so both averaging bands have samples.
    EXPECT_LT(Lo, 1800u);
    EXPECT_GT(Hi, 4200u);
    ASSERT_GT(NLow, 0);
    ASSERT_GT(NHigh, 0);
    // The high-RPM average Tb must exceed the low-RPM one by more than 4.
    EXPECT_GT(TbHigh / NHigh, TbLow / NLow + 4) << "injection times follow the load";
    EXPECT_EQ(S.back().State, 5);
    EXPECT_GT(S.back().GasPoints, S.front().GasPoints) << "gas map collected while on gas";
}

TEST(SimGasEcuReadings, SameSeedSameRun) {
    // Concatenates the raw bytes of twenty polls, so any difference in any field shows.
    auto Bytes = [](const std::vector<std::string>& Args) {
        TGasSim Sim(Args);
        TGasPort Port(Sim.Path());
        TBytes All;
        for (int I = 0; I < 20; ++I) {
            const TBytes R = Port.Data(6, PollData);
            All.insert(All.end(), R.begin(), R.end());
        }
        return All;
    };
    const TBytes A = Bytes({"--scenario", "load", "--seed", "3"});
    EXPECT_EQ(A, Bytes({"--scenario", "load", "--seed", "3"}));
    // A different seed must change something in those twenty polls.
    EXPECT_NE(A, Bytes({"--scenario", "load", "--seed", "4"}));
}

TEST(SimGasEcuReadings, PetrolActionHoldsItOnPetrol) {
    TGasSim Sim({"--scenario", "load"});
    TGasPort Port(Sim.Path());
    // Ten polls under load, then state 5. The reducer is already warm.
    for (int I = 0; I < 10; ++I) Port.Data(6, PollData);
    EXPECT_EQ(Port.Data(6, PollData).at(55), 5);
    // Action 8 holds state 3 for the next ten polls; action 7 lets it return to 5.
    Port.Data(4, {8});
    for (int I = 0; I < 10; ++I) EXPECT_EQ(Port.Data(6, PollData).at(55), 3);
    Port.Data(4, {7});  // gas when conditions allow: warm already
    TBytes R;
    for (int I = 0; I < 10; ++I) R = Port.Data(6, PollData);
    EXPECT_EQ(R.at(55), 5);
}

// ---- automatic procedures ----

// Readings offsets of the procedures.
constexpr std::size_t WorkType = 56, CalibState = 75, CalibStatus = 76, CalibStep = 77, SetupState = 79,
                      SetupStatus = 80, SetupStep = 81, Bits = 82, Verify = 120;

// A Gas ECU whose procedures move one step a poll.
class TProcSim {
public:
    // Pace 1 makes procedures move one step per poll, so the state runs and step counts below are
    // exact.
    explicit TProcSim(std::vector<std::string> Args = {}) : Sim(std::move(Args)), Port(Sim.Path()) {
        EXPECT_EQ(Sim.Control("gasecu procedure-pace 1"), "ok");
    }

    // A poll is a readings request with PollData, which also moves the procedures on.
    TBytes Poll() { return Port.Data(6, PollData); }

    // Polls until the work type is back to 0 (or a bound); every poll is kept.
    std::vector<TBytes> RunToEnd(int MaxPolls = 400) {
        std::vector<TBytes> All;
        // do-while always takes at least one poll. The last kept poll is the first whose work type
        // is 0, or the one at the bound.
        do {
            All.push_back(Poll());
        } while (All.back().at(WorkType) != 0 && static_cast<int>(All.size()) < MaxPolls);
        EXPECT_EQ(All.back().at(WorkType), 0) << "still running after " << MaxPolls << " polls";
        return All;
    }

    // Sim is declared before Port, so it is built first and its Path() exists when Port is made
    // from it.
    TGasSim Sim;
    TGasPort Port;
};

// The values one byte takes over the polls, each run of equal values once.
std::vector<int> Runs(const std::vector<TBytes>& Polls, std::size_t At) {
    // Collapses repeats: values 1 1 3 3 4 4 give 1 3 4, the order of states a procedure goes
    // through.
    std::vector<int> Out;
    for (const auto& R : Polls) {
        if (Out.empty() || Out.back() != R.at(At)) Out.push_back(R.at(At));
    }
    return Out;
}

// Both ends included: Span(5, 16) gives twelve values.
std::vector<int> Span(int From, int To) {
    std::vector<int> Out;
    for (int I = From; I <= To; ++I) Out.push_back(I);
    return Out;
}

// Takes A by value and returns it with B appended.
std::vector<int> Join(std::vector<int> A, const std::vector<int>& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// Action 1 with the same five parameter bytes as the actions table.
const TBytes StartCalibration{1, 0x00, 0xCD, 0x01, 0x01, 0x18};
const TBytes StartSetup{3};
const TBytes StartSetupWithCalibration{33, 0x00, 0xCD, 0x01, 0x01, 0x18};

struct TProcedureCase {
    const char* Name;
    // Also the cases' expected state lists differ: the cold run adds set-up state 2 or calibration
    // state 4.
    const char* Scenario;  // idle starts with a cold reducer, load with a warm one
    TBytes Start;
    int Type;
    // Work type expected while running (1 calibration, 2 set-up, 4 set-up with calibration),
    // followed by the collapsed runs of the set-up and calibration state bytes.
    std::vector<int> SetupStates, CalibStates;
};

void PrintTo(const TProcedureCase& C, std::ostream* Out) { *Out << C.Name; }

class SimGasEcuProcedure : public ::testing::TestWithParam<TProcedureCase> {};

TEST_P(SimGasEcuProcedure, WalksItsStatesToTheEnd) {
    const TProcedureCase& C = GetParam();
    TProcSim S({"--scenario", C.Scenario});
    const TBytes Session = S.Port.Data(5);
    // Step maxima from the session reply: byte 11 and big-endian bytes 12-13, 12 and 40 out of the
    // box.
    const unsigned SetupMax = Session.at(11), CalibMax = Be16(Session, 12);
    // A started procedure answers its action code and A5.
    ASSERT_EQ(S.Port.Data(4, C.Start), (TBytes{C.Start[0], 0xA5}));
    const std::vector<TBytes> Polls = S.RunToEnd();
    const TBytes& Last = Polls.back();

    EXPECT_EQ(Runs(Polls, SetupState), C.SetupStates);
    EXPECT_EQ(Runs(Polls, CalibState), C.CalibStates);
    // The work type stays one value for the whole run and only then drops to 0.
    EXPECT_EQ(Runs(Polls, WorkType), (std::vector<int>{C.Type, 0})) << "one work type until the end";
    unsigned SetupSteps = 0, CalibSteps = 0;
    // The last poll is left out: only the ending values are checked on it further down.
    for (std::size_t I = 0; I + 1 < Polls.size(); ++I) {
        SCOPED_TRACE("poll " + std::to_string(I));
        const TBytes& R = Polls[I];
        EXPECT_GE(R.at(SetupStep), SetupSteps);
        EXPECT_GE(Be16(R, CalibStep), CalibSteps);
        SetupSteps = R.at(SetupStep);
        CalibSteps = Be16(R, CalibStep);
        // States 2 and 4 are the waits for the reducer. They may appear only while Tred, at
        // readings bytes 44-45, is under 50.
        if (R.at(SetupState) == 2 || R.at(CalibState) == 4) {
            EXPECT_LT(Se16(R, 44) / 100.0, 50.0) << "waits only for a cold reducer";
        }
        // In a set-up with calibration, the calibration part runs only in set-up state 7, after
        // the set-up steps reach their maximum.
        if (C.Type == 4 && R.at(CalibState) != 0) {
            EXPECT_EQ(R.at(SetupState), 7) << "the calibration phase of the set-up";
            EXPECT_EQ(R.at(SetupStep), SetupMax);
        }
        EXPECT_EQ(R.at(SetupStatus), 0) << "no outcome before the end";
        EXPECT_EQ(R.at(CalibStatus), 0);
    }
    // Calibration alone leaves the set-up fields at 0, and set-up alone leaves the calibration
    // fields at 0. The combined run fills both.
    const bool Setup = C.Type != 1, Calib = C.Type != 2;
    EXPECT_EQ(Last.at(SetupStep), Setup ? SetupMax : 0u);
    EXPECT_EQ(Be16(Last, CalibStep), Calib ? CalibMax : 0u);
    EXPECT_EQ(Last.at(SetupStatus), Setup ? 1 : 0);
    EXPECT_EQ(Last.at(CalibStatus), Calib ? 1 : 0);
    // Calibration block byte 13 shows the idle point as ready after any successful calibration.
    EXPECT_EQ(S.Port.Data(9).at(13), Calib ? 1 : 0) << "idle point ready after a calibration";
}

const std::vector<int> SetupWarm{1, 3, 4, 5, 8};
// 1, 2, 3, 5 to 16, 18: the warm calibration skips state 4 and never shows 17.
const std::vector<int> CalibWarm = Join(Join(Span(1, 3), Span(5, 16)), {18});

INSTANTIATE_TEST_SUITE_P(
    Types, SimGasEcuProcedure,
    ::testing::Values(
        TProcedureCase{"SetupWarm", "load", StartSetup, 2, SetupWarm, {0}},
        TProcedureCase{"SetupCold", "idle", StartSetup, 2, {1, 2, 3, 4, 5, 8}, {0}},
        TProcedureCase{"CalibrationWarm", "load", StartCalibration, 1, {0}, CalibWarm},
        TProcedureCase{"CalibrationCold", "idle", StartCalibration, 1, {0}, Join(Join(Span(1, 4), Span(5, 16)), {18})},
        TProcedureCase{
            "SetupWithCalibration", "load", StartSetupWithCalibration, 4, {1, 3, 4, 5, 6, 7, 8}, Join({0}, CalibWarm)}),
    CaseName);

TEST(SimGasEcuProcedurePace, StepsComeEveryNPolls) {
    TProcSim S({"--scenario", "load"});
    // With pace 3, the step count rises on every third poll: 0 0 1 1 1 2 2 over seven polls.
    ASSERT_EQ(S.Sim.Control("gasecu procedure-pace 3"), "ok");
    S.Port.Data(4, StartCalibration);
    std::vector<unsigned> Steps;
    for (int I = 0; I < 7; ++I) Steps.push_back(Be16(S.Poll(), CalibStep));
    EXPECT_EQ(Steps, (std::vector<unsigned>{0, 0, 1, 1, 1, 2, 2}));
    // Pace must be a number from 1 to 1000; 0, 1001, a missing value and a word are rejected.
    for (const char* Bad : {"gasecu procedure-pace 0", "gasecu procedure-pace", "gasecu procedure-pace 1001",
                            "gasecu procedure-pace fast"}) {
        EXPECT_EQ(S.Sim.Control(Bad).rfind("error: ", 0), 0u) << Bad;
    }
}

struct TOutcomeCase {
    const char* Name;
    TBytes Start;
    // The control line that sets the outcome of the next procedure.
    std::string Control;
    int SetupState, SetupStatus, CalibState, CalibStatus;
};

void PrintTo(const TOutcomeCase& C, std::ostream* Out) { *Out << C.Name; }

class SimGasEcuOutcome : public ::testing::TestWithParam<TOutcomeCase> {};

// The outcome asked for holds for one procedure; the next one ends well again.
TEST_P(SimGasEcuOutcome, NextProcedureEndsAsAskedThenOkAgain) {
    const TOutcomeCase& C = GetParam();
    TProcSim S({"--scenario", "load"});
    ASSERT_EQ(S.Sim.Control(C.Control), "ok");
    // Byte 1 of the start reply must be A5, the accepted answer.
    ASSERT_EQ(S.Port.Data(4, C.Start).at(1), 0xA5);
    TBytes Last = S.RunToEnd().back();
    EXPECT_EQ(Last.at(SetupState), C.SetupState);
    EXPECT_EQ(Last.at(SetupStatus), C.SetupStatus);
    EXPECT_EQ(Last.at(CalibState), C.CalibState);
    EXPECT_EQ(Last.at(CalibStatus), C.CalibStatus);
    // A failed run leaves calibration block byte 13 at 0.
    EXPECT_EQ(S.Port.Data(9).at(13), 0) << "no idle point from a failed run";

    // The same procedure started again must end with status 1. The forced outcome covers only one
    // run.
    ASSERT_EQ(S.Port.Data(4, C.Start).at(1), 0xA5);
    Last = S.RunToEnd().back();
    // Action 1 is calibration alone, so its own status is checked. The set-up status is checked
    // for the others.
    EXPECT_EQ(C.Start[0] == 1 ? Last.at(CalibStatus) : Last.at(SetupStatus), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Results, SimGasEcuOutcome,
    ::testing::Values(TOutcomeCase{"SetupError", StartSetup, "gasecu setup-result 2", 8, 2, 0, 0},
                      TOutcomeCase{"NozzlesTooBig", StartCalibration, "gasecu calibration-result 3", 0, 0, 19, 3},
                      TOutcomeCase{"BadVacuum", StartCalibration, "gasecu calibration-result 6", 0, 0, 19, 6},
                      // A failed calibration fails the set-up around it.
                      TOutcomeCase{"LowGasInSetup", StartSetupWithCalibration, "gasecu calibration-result 5", 8, 2, 19,
                                   5},
                      // A failed set-up part never gets to calibrate.
                      TOutcomeCase{"SetupPartFails", StartSetupWithCalibration, "gasecu setup-result 2", 8, 2, 0, 0}),
    CaseName);

TEST(SimGasEcuProcedureStart, RefusedWhileOneRunsOrWhenTold) {
    // The three procedure starts plus the injector test start for all four cylinders.
    const TBytes Starts[] = {StartCalibration, StartSetup, StartSetupWithCalibration, {21, 0x0F}};
    TProcSim S({"--scenario", "load"});
    ASSERT_EQ(S.Sim.Control("gasecu refuse-start on"), "ok");
    for (const TBytes& Start : Starts) {
        // A refused start answers its code with 00 instead of A5.
        EXPECT_EQ(S.Port.Data(4, Start), (TBytes{Start[0], 0x00})) << "action " << int(Start[0]);
    }
    EXPECT_EQ(S.Poll().at(WorkType), 0);
    // Command 40 byte 10 stays 0, as no injector test was started.
    EXPECT_EQ(S.Port.Data(40).at(10), 0) << "no injector test either";
    ASSERT_EQ(S.Sim.Control("gasecu refuse-start off"), "ok");

    // With a set-up running, every start including another set-up is answered 00.
    ASSERT_EQ(S.Port.Data(4, StartSetup), (TBytes{3, 0xA5}));
    const TBytes Before = S.Poll();
    for (const TBytes& Start : Starts) {
        EXPECT_EQ(S.Port.Data(4, Start), (TBytes{Start[0], 0x00})) << "action " << int(Start[0]);
    }
    const TBytes After = S.Poll();
    EXPECT_EQ(After.at(WorkType), 2);
    // Pace 1 means the set-up moves exactly one step between the two polls despite the refused
    // starts.
    EXPECT_EQ(After.at(SetupStep), Before.at(SetupStep) + 1) << "the running set-up goes on";
    EXPECT_EQ(After.at(CalibState), 0);
}

struct TStopCase {
    const char* Name;
    TBytes Start;
    // Number of polls between the start and the stop action.
    int Polls;  // before the stop
    std::uint8_t Stop;
    // Work type after the stop, and the set-up and calibration state expected once the work type
    // is 0.
    int WorkTypeAfter, SetupState, CalibState;
};

void PrintTo(const TStopCase& C, std::ostream* Out) { *Out << C.Name; }

class SimGasEcuStop : public ::testing::TestWithParam<TStopCase> {};

TEST_P(SimGasEcuStop, AbortsItsProcedure) {
    const TStopCase& C = GetParam();
    TProcSim S({"--scenario", "load"});
    S.Port.Data(4, C.Start);
    for (int I = 0; I < C.Polls; ++I) S.Poll();
    // Stop actions also answer A5 when accepted.
    EXPECT_EQ(S.Port.Data(4, {C.Stop}), (TBytes{C.Stop, 0xA5}));
    for (int I = 0; I < 3; ++I) {
        const TBytes R = S.Poll();
        EXPECT_EQ(R.at(WorkType), C.WorkTypeAfter);
        if (C.WorkTypeAfter == 0) {
            EXPECT_EQ(R.at(SetupState), C.SetupState);
            EXPECT_EQ(R.at(CalibState), C.CalibState);
            // Readings byte 120 stays 0 after a stop.
            EXPECT_EQ(R.at(Verify), 0) << "an aborted set-up does not verify";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, SimGasEcuStop,
    ::testing::Values(TStopCase{"Calibration", StartCalibration, 5, 2, 0, 0, 17},
                      TStopCase{"Setup", StartSetup, 5, 4, 0, 9, 0},
                      TStopCase{"SetupPartOfSetupWithCalibration", StartSetupWithCalibration, 5, 4, 0, 9, 0},
                      TStopCase{"CalibrationPhaseOfSetupWithCalibration", StartSetupWithCalibration, 20, 4, 0, 9, 17},
                      TStopCase{"CalibrationStopLeavesASetupRunning", StartSetup, 2, 2, 2, 0, 0}),
    CaseName);

// Polls after a procedure ended: the verification's progress and whether it told of its end.
struct TVerifyRun {
    // Readings byte 120 on each poll.
    std::vector<int> States;
    // How many polls showed readings byte 82 bit 0x10.
    int Told = 0;
};

TVerifyRun WatchVerification(TProcSim& S, int Polls) {
    TVerifyRun Out;
    for (int I = 0; I < Polls; ++I) {
        const TBytes R = S.Poll();
        Out.States.push_back(R.at(Verify));
        // Counting every poll with the bit shows whether it is reported once or repeatedly.
        if (R.at(Bits) & 0x10) ++Out.Told;
    }
    return Out;
}

TEST(SimGasEcuVerification, FollowsAGoodSetupOnlyWhenEnabled) {
    struct TCase {
        const char* Name;
        TBytes Start;
        bool Enabled;
        const char* Control;
        bool Verifies;
    };
    // Verification follows only a set-up that ended well with calibration block byte 5 bit 0x02
    // set. Calibration alone, a failed set-up, or a cleared bit leave byte 120 at 0 for all
    // fifteen polls.
    const TCase Cases[] = {
        {"setup", StartSetup, true, "gasecu setup-result 1", true},
        {"setup_with_calibration", StartSetupWithCalibration, true, "gasecu setup-result 1", true},
        {"option_off", StartSetup, false, "gasecu setup-result 1", false},
        {"failed_setup", StartSetup, true, "gasecu setup-result 2", false},
        {"calibration_alone", StartCalibration, true, "gasecu setup-result 1", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TProcSim S({"--scenario", "load"});
        TBytes Calib = S.Port.Data(9);
        EXPECT_EQ(Calib.at(5) & 0x02, 0x02) << "on out of the box";
        if (!C.Enabled) {
            // The option is cleared through a calibration write, which needs the closing byte 1.
            Calib[5] &= ~0x02;
            Calib.push_back(1);
            S.Port.Data(10, Calib);
        }
        ASSERT_EQ(S.Sim.Control(C.Control), "ok");
        S.Port.Data(4, C.Start);
        S.RunToEnd();
        const TVerifyRun V = WatchVerification(S, 15);
        if (C.Verifies) {
            // Progress never falls, starts between 1 and 99, ends at 100 within fifteen polls, and
            // bit 0x10 appears on exactly one poll.
            EXPECT_TRUE(std::is_sorted(V.States.begin(), V.States.end())) << ::testing::PrintToString(V.States);
            EXPECT_GT(V.States.front(), 0);
            EXPECT_LT(V.States.front(), 100);
            EXPECT_EQ(V.States.back(), 100);
            EXPECT_EQ(V.Told, 1) << "told once, when done";
        } else {
            EXPECT_EQ(V.States, std::vector<int>(15, 0));
            EXPECT_EQ(V.Told, 0);
        }
    }
}

TEST(SimGasEcuVerification, StopActionEndsItAtOnce) {
    TProcSim S({"--scenario", "load"});
    S.Port.Data(4, StartSetup);
    S.RunToEnd();
    // The first poll after the set-up already shows verification running. Action 6 then drops it
    // to 0 at once.
    EXPECT_GT(S.Poll().at(Verify), 0);
    EXPECT_EQ(S.Port.Data(4, {6}), (TBytes{6, 0xA5}));
    const TVerifyRun V = WatchVerification(S, 15);
    EXPECT_EQ(V.States, std::vector<int>(15, 0));
    EXPECT_EQ(V.Told, 0);
}

// ---- errors from the control channel ----

// Error N's record in the errors block: flags byte, then the hour.
std::size_t RecordAt(int N) { return N <= 32 ? 4 + 2 * (N - 1) : 4 + 64 + 1 + 2 * (N - 33); }

TEST(SimGasEcuErrors, OccurRecordsCountHourAndFreezeFrame) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    Port.Data(6, PollData);  // clears the first poll's notifications
    const TBytes R = Port.Data(6, PollData);
    // The expected hour byte is the whole hours of the 32-bit values at readings bytes 61 and 65,
    // added, modulo 256.
    const unsigned Hours = (Be32(R, 61) / 3600 + Be32(R, 65) / 3600) % 256;
    ASSERT_EQ(Sim.Control("gasecu error 5 occur"), "ok");

    const TBytes After = Port.Data(6, PollData);
    // Readings byte 82 bit 0x20 marks changed errors and is cleared by the poll after it is shown.
    // Bytes 69 and 70 count present and recorded errors.
    EXPECT_EQ(After.at(Bits) & 0x20, 0x20) << "errors changed";
    EXPECT_EQ(After.at(69), R.at(69) + 1) << "present count";
    EXPECT_EQ(After.at(70), R.at(70) + 1) << "recorded count";
    EXPECT_EQ(Port.Data(6, PollData).at(Bits) & 0x20, 0) << "told once";

    const TBytes E = Port.Data(26);
    // Present bits are packed eight errors to a byte, error N at bit (N-1)%8. Error 5 is bit 4 of
    // byte 0.
    EXPECT_EQ(E.at(0), 0x10) << "E005 present";
    // Recording, switch to petrol, once, no overflow.
    EXPECT_EQ(E.at(RecordAt(5)), 0x01 | 1 << 1 | 1 << 3);
    EXPECT_EQ(E.at(RecordAt(5) + 1), Hours);

    // Frame 0 holds the E023 of the past; the operating point goes to the first free one.
    const TBytes F = Port.Data(28);
    // The freeze block has frames of 14 bytes starting at 0, 14, 28 and so on.
    ASSERT_EQ(F.size(), 80u);
    EXPECT_EQ(F[0], 23);
    const TBytes Frame(F.begin() + 14, F.begin() + 28);
    TBytes Expected{5};
    // The frame is the code, then six big-endian readings pairs from offsets 32, 34, 36, 40, 38
    // and 50 in that order, then a count byte.
    for (std::size_t At : {32, 34, 36, 40, 38, 50}) Expected.insert(Expected.end(), {R[At], R[At + 1]});
    Expected.push_back(1);
    EXPECT_EQ(Frame, Expected) << "code, RPM, Tb, Tg, Psys, Pcol, supply, count";
    // Freeze bytes 62 to 67 copy readings bytes 46-47, 44-45 and 48-49.
    EXPECT_EQ(TBytes(F.begin() + 62, F.begin() + 68), (TBytes{R[46], R[47], R[44], R[45], R[48], R[49]}))
        << "Tgas, Tred, loads";

    // Again: counted twice, a frame of its own.
    ASSERT_EQ(Sim.Control("gasecu error 5 occur"), "ok");
    // The second occurrence counts 2 and gets a new frame at 28, whose count byte 41 is 2.
    EXPECT_EQ((Port.Data(26).at(RecordAt(5)) >> 3) & 0x0F, 2);
    EXPECT_EQ(Port.Data(28).at(28), 5);
    EXPECT_EQ(Port.Data(28).at(28 + 13), 2);
}

TEST(SimGasEcuErrors, FramesReplaceTheOldestCountsStopAt15) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    // First bytes of the first four frames, which are the error codes stored in them.
    auto Codes = [&] {
        const TBytes F = Port.Data(28);
        return TBytes{F[0], F[14], F[28], F[42]};
    };
    for (int N : {1, 2, 3}) ASSERT_EQ(Sim.Control("gasecu error " + std::to_string(N) + " occur"), "ok");
    EXPECT_EQ(Codes(), (TBytes{23, 1, 2, 3}));
    ASSERT_EQ(Sim.Control("gasecu error 4 occur"), "ok");
    // Frame 0 held the E023 recorded before the run, the oldest, so error 4 replaces it. Error 6
    // then replaces frame 1.
    EXPECT_EQ(Codes(), (TBytes{4, 1, 2, 3})) << "the E023 of the past was the oldest";
    ASSERT_EQ(Sim.Control("gasecu error 6 occur"), "ok");
    EXPECT_EQ(Codes(), (TBytes{4, 6, 2, 3}));

    for (int I = 0; I < 20; ++I) ASSERT_EQ(Sim.Control("gasecu error 7 occur"), "ok");
    const TBytes E = Port.Data(26);
    // Twenty occurrences stop the count at 15, the most four bits hold, and bit 0x80 stays clear.
    EXPECT_EQ((E.at(RecordAt(7)) >> 3) & 0x0F, 15);
    EXPECT_EQ(E.at(RecordAt(7)) & 0x80, 0) << "no overflow";
}

TEST(SimGasEcuErrors, GoneClearsPresentAndActionClearsAll) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    Port.Data(6, PollData);
    ASSERT_EQ(Sim.Control("gasecu error 9 occur"), "ok");
    ASSERT_EQ(Sim.Control("gasecu error 10 occur"), "ok");
    Port.Data(6, PollData);
    // Gone clears only the present bit and count. Readings byte 69 drops to 1 and error 9's record
    // keeps its count.
    ASSERT_EQ(Sim.Control("gasecu error 9 gone"), "ok");
    const TBytes R = Port.Data(6, PollData);
    EXPECT_EQ(R.at(Bits) & 0x20, 0x20);
    EXPECT_EQ(R.at(69), 1);
    TBytes E = Port.Data(26);
    // Error 10 is bit 1 of present byte 1.
    EXPECT_EQ(E.at(1), 0x02) << "E010 still present, E009 gone";
    EXPECT_EQ((E.at(RecordAt(9)) >> 3) & 0x0F, 1) << "its record stays";

    // Action 13 clears the present bytes, the count bits 0x78 of the records, and all 80 freeze
    // bytes. It also raises the changed bit.
    Port.Data(4, {13});
    EXPECT_EQ(Port.Data(6, PollData).at(Bits) & 0x20, 0x20);
    E = Port.Data(26);
    EXPECT_EQ(TBytes(E.begin(), E.begin() + 4), TBytes(4, 0));
    EXPECT_EQ(E.at(RecordAt(10)) & 0x78, 0);
    EXPECT_EQ(Port.Data(28), TBytes(80, 0));
    // A cleared controller fills its frames from the first again.
    ASSERT_EQ(Sim.Control("gasecu error 2 occur"), "ok");
    // After the clear, the next error takes frame 0.
    EXPECT_EQ(Port.Data(28).at(0), 2);
}

TEST(SimGasEcuErrors, NotRecordedIsPresentOnly) {
    TGasSim Sim;
    TGasPort Port(Sim.Path());
    TBytes Settings(36, 0x10);
    // Setting 0x01 has recording off and action 1, so the record shows only the action in bits 1-2
    // and no count.
    Settings[4] = 0x01;  // E005: switch to petrol, not recorded
    Port.Data(27, Settings);
    ASSERT_EQ(Sim.Control("gasecu error 5 occur"), "ok");
    const TBytes E = Port.Data(26);
    EXPECT_EQ(E.at(0), 0x10);
    EXPECT_EQ(E.at(RecordAt(5)), 1 << 1);
    // Frame 1 at byte 14 is the first free one, and it stays empty.
    EXPECT_EQ(Port.Data(28).at(14), 0) << "no frame";
}

// What each release records: the last error it knows, and one past it.
TEST(SimGasEcuErrors, ReleaseBoundsTheErrorNumbers) {
    struct TCase {
        char Release;
        int Last;
        // A's last error, 29, is bit 4 of byte 3. G's last error, 36, has its present bit in byte
        // 68, which lies between the record areas.
        std::size_t Present;  // where the last error's present bit lies
    };
    for (const TCase& C : {TCase{'A', 29, 3}, TCase{'D', 31, 3}, TCase{'F', 32, 3}, TCase{'G', 36, 68}}) {
        SCOPED_TRACE(std::string(1, C.Release));
        TGasSim Sim({"--release", std::string(1, C.Release)});
        TGasPort Port(Sim.Path());
        // The count before the occurrence is read so the check does not depend on the release's
        // prior records.
        const unsigned Before = (Port.Data(26).at(RecordAt(C.Last)) >> 3) & 0x0F;
        ASSERT_EQ(Sim.Control("gasecu error " + std::to_string(C.Last) + " occur"), "ok");
        const std::string Past = Sim.Control("gasecu error " + std::to_string(C.Last + 1) + " occur");
        EXPECT_EQ(Past.rfind("error: ", 0), 0u) << Past;
        // The settings write returns the errors block sized by the release: 4 + 2*29 = 62 for A
        // and 4 + 2*36 + 1 = 77 for G, as the length table lists.
        const TBytes E = Port.Data(27, TBytes(36, 0x10));  // 36 setting bytes in every release
        ASSERT_EQ(E.size(), 4 + 2u * C.Last + (C.Release >= 'G' ? 1 : 0));
        EXPECT_EQ(E.at(C.Present), 1 << ((C.Last - 1) % 8));
        EXPECT_EQ((E.at(RecordAt(C.Last)) >> 3) & 0x0F, Before + 1);
    }
    TGasSim Sim;
    // Error 0, a missing or unknown verb, and a non-number are rejected.
    for (const char* Bad :
         {"gasecu error 0 occur", "gasecu error 5", "gasecu error 5 happens", "gasecu error x occur"}) {
        EXPECT_EQ(Sim.Control(Bad).rfind("error: ", 0), 0u) << Bad;
    }
}

// ---- injector test ----

struct TInjectorRun {
    // Collapsed values of command 40 byte 11 before the test ends, the order in which cylinders
    // were active.
    std::vector<int> Active;
    TBytes Last;
    // Stays true only if byte 14 never falls and never passes 99 before the end.
    bool ProgressRises = true;
};

TInjectorRun RunInjectorTest(TProcSim& S, std::uint8_t Mask) {
    TInjectorRun Out;
    EXPECT_EQ(S.Port.Data(4, {21, Mask}), (TBytes{21, 0xA5}));
    int Progress = -1;
    for (int I = 0; I < 200; ++I) {
        Out.Last = S.Port.Data(40);
        // Once byte 13 shows the end, the loop stops, so the finishing reply is not added to the
        // active list.
        if (Out.Last.at(13)) break;
        if (Out.Active.empty() || Out.Active.back() != Out.Last.at(11)) Out.Active.push_back(Out.Last.at(11));
        Out.ProgressRises = Out.ProgressRises && Out.Last.at(14) >= Progress && Out.Last.at(14) <= 99;
        Progress = Out.Last.at(14);
    }
    return Out;
}

std::vector<unsigned> Cycles(const TBytes& T) {
    std::vector<unsigned> Out;
    // Eight big-endian cycle counts from byte 47, one per cylinder.
    for (std::size_t I = 0; I < 8; ++I) Out.push_back(Be16(T, 47 + 2 * I));
    return Out;
}

TEST(SimGasEcuInjectorTest, WalksTheSelectedCylindersAndReportsTheCyclesAskedFor) {
    struct TCase {
        const char* Control;
        std::uint8_t Mask;
        std::vector<int> Active;
        std::vector<unsigned> Cycles;
    };
    // Counts set beyond the selected cylinders are not reported; with mask 0x0A only cylinders 2
    // and 4 report. Default gives 200 cycles.
    const TCase Cases[] = {
        {"gasecu injector-cycles 100,110,100,90", 0x0F, {0, 1, 2, 3}, {100, 110, 100, 90, 0, 0, 0, 0}},
        {"gasecu injector-cycles 350,350,350,350,350,350,350,350",
         0x0F,
         {0, 1, 2, 3},
         {350, 350, 350, 350, 0, 0, 0, 0}},
        {"gasecu injector-cycles 100,110,100,90", 0x0A, {1, 3}, {0, 110, 0, 90, 0, 0, 0, 0}},
        {"gasecu injector-cycles default", 0x01, {0}, {200, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Control);
        TProcSim S({"--scenario", "load"});
        // Setting 1 to 8 first shows the case's own line replaces earlier counts, including
        // through default.
        ASSERT_EQ(S.Sim.Control("gasecu injector-cycles 1,2,3,4,5,6,7,8"), "ok");
        ASSERT_EQ(S.Sim.Control(C.Control), "ok");
        const TInjectorRun Run = RunInjectorTest(S, C.Mask);
        ASSERT_EQ(Run.Last.at(13), 1) << "never finished";
        EXPECT_EQ(Run.Last.at(0), 0);
        EXPECT_EQ(Run.Last.at(14), 99);
        EXPECT_TRUE(Run.ProgressRises);
        EXPECT_EQ(Run.Active, C.Active);
        EXPECT_EQ(Cycles(Run.Last), C.Cycles);
    }
    TGasSim Sim;
    for (const char* Bad :
         {"gasecu injector-cycles", "gasecu injector-cycles 351", "gasecu injector-cycles 1,,2",
          "gasecu injector-cycles 1,2,3,4,5,6,7,8,9", "gasecu injector-cycles -1", "gasecu injector-cycles 1 2"}) {
        EXPECT_EQ(Sim.Control(Bad).rfind("error: ", 0), 0u) << Bad;
    }
}

TEST(SimGasEcuInjectorTest, PcolShiftMovesTheLoadAndTredHoldsTheReducer) {
    TProcSim S({"--scenario", "idle"});
    // Command 40 carries Pcol at bytes 4-5, system pressure at 6-7 and Tred at 8-9, in signed
    // hundredths.
    auto Pcol = [&] { return Se16(S.Port.Data(40), 4) / 100.0; };
    auto Tred = [&] { return Se16(S.Poll(), 44) / 100.0; };
    const double Before = Pcol();
    ASSERT_EQ(S.Sim.Control("gasecu pcol-shift 0.25"), "ok");
    const TBytes Shifted = S.Port.Data(40);
    EXPECT_GT(Se16(Shifted, 4) / 100.0 - Before, 0.2) << "more than the program lets a test run through";
    EXPECT_NEAR(Se16(Shifted, 6) / 100.0 - Se16(Shifted, 4) / 100.0, 1.2, 0.1) << "the reducer follows the manifold";
    ASSERT_EQ(S.Sim.Control("gasecu pcol-shift -0.1"), "ok");
    // A new shift replaces the previous one: idle Pcol near 0.35 moved by -0.1 gives the 0.25
    // expected.
    EXPECT_NEAR(Pcol(), 0.25, 0.05);
    ASSERT_EQ(S.Sim.Control("gasecu pcol-shift 0"), "ok");
    EXPECT_NEAR(Pcol(), Before, 0.05);

    EXPECT_LT(Tred(), 50.0) << "idle starts cold";
    ASSERT_EQ(S.Sim.Control("gasecu tred 55"), "ok");
    // Tred is held at exactly 55.00 for five polls while set; the test readings show 5500
    // hundredths.
    for (int I = 0; I < 5; ++I) EXPECT_EQ(Tred(), 55.0);
    EXPECT_EQ(Se16(S.Port.Data(40), 8), 5500) << "in the test readings too";
    ASSERT_EQ(S.Sim.Control("gasecu tred off"), "ok");
    // After off, warming starts from the held 55, not from the earlier value.
    EXPECT_GT(Tred(), 55.0) << "warms on from there";

    // A shift of 2.5 or nan, a missing value, a word and Tred 200 are rejected.
    for (const char* Bad : {"gasecu pcol-shift", "gasecu pcol-shift x", "gasecu pcol-shift 2.5",
                            "gasecu pcol-shift nan", "gasecu tred", "gasecu tred warm", "gasecu tred 200"}) {
        EXPECT_EQ(S.Sim.Control(Bad).rfind("error: ", 0), 0u) << Bad;
    }
}

}  // namespace
}  // namespace kestro
