// The simulated Gas ECU's bootloader seen from the client's end of its pseudo-terminal, and the
// update files the simulator writes. Frames and records are built here from the wire rules and
// the record layout alone, so a misplaced byte in the simulator shows up instead of being mirrored.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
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
using test::ReadSimLog;
using test::RunProgram;
using test::TClientPort;
using test::TSimProcess;
using test::TTempFile;


// The frame is laid out as preamble, total length, command, data and then a checksum over every
// byte before it. A frame with 1 data byte is 5 bytes long, and F[1] is 5.
TBytes Frame(std::uint8_t Preamble, std::uint8_t Cmd, const TBytes& Data) {
    TBytes F(Data.size() + 4);
    F[0] = Preamble;
    F[1] = static_cast<std::uint8_t>(F.size());
    F[2] = Cmd;
    std::copy(Data.begin(), Data.end(), F.begin() + 3);
    F.back() = Sum(TBytes(F.begin(), F.end() - 1));
    return F;
}

// Application requests start 0xC3 and bootloader requests 0xBE. Bootloader replies start 0xBF, and
// application replies are checked for 0xD3 in AppData.
TBytes GasRequest(std::uint8_t Cmd, const TBytes& Data = {}) { return Frame(0xC3, Cmd, Data); }
TBytes BootRequest(std::uint8_t Cmd, const TBytes& Data = {}) { return Frame(0xBE, Cmd, Data); }
TBytes BootReply(std::uint8_t Cmd, const TBytes& Data) { return Frame(0xBF, Cmd, Data); }

// The refusal is fixed at 6 bytes: command 0xEE, the refused command, the reason and the sum. That
// is why its length byte is 0x06.
TBytes BootRefusal(std::uint8_t Cmd, std::uint8_t Why) {
    TBytes F{0xBF, 0x06, 0xEE, Cmd, Why};
    F.push_back(Sum(F));
    return F;
}

// Index and total little-endian, payload, the sum of the 35 bytes before it.
TBytes Record(unsigned Index, unsigned Total, std::uint8_t Family = 99) {
    // The payload filler 0x33 is constant, so the checksum depends only on index, total and
    // family.
    TBytes R(36, 0x33);
    // Index 300 gives R[0] = 0x2C and R[1] = 0x01. Total is stored the same way.
    R[0] = static_cast<std::uint8_t>(Index);
    R[1] = static_cast<std::uint8_t>(Index >> 8);
    R[2] = static_cast<std::uint8_t>(Total);
    R[3] = static_cast<std::uint8_t>(Total >> 8);
    R[4] = Family;
    // The checksum is taken over bytes 0 to 34 and stored last.
    R[35] = Sum(TBytes(R.begin(), R.begin() + 35));
    return R;
}

// Takes N raw bytes from From as text. The caller keeps From + N within B.
std::string Text(const TBytes& B, std::size_t From, std::size_t N) {
    return std::string(B.begin() + static_cast<std::ptrdiff_t>(From), B.begin() + static_cast<std::ptrdiff_t>(From + N));
}

// Commands of the bootloader.
constexpr std::uint8_t GetTest = 1, GetInfo = 2, ResetEcu = 3, DoAction = 4, Program = 5, Erase = 6;
// ClearEmergency is an action code sent as DoAction's data, not a command, even though it shares
// the value 2 with GetInfo.
constexpr std::uint8_t ClearEmergency = 2;

// The simulator playing the Gas ECU, with its bootloader's status line.
class TBootSim : public TSimProcess {
public:
    // The persona goes first on the command line, followed by any extra simulator options.
    explicit TBootSim(const std::string& Persona = "gasecu", std::vector<std::string> Args = {})
        : TSimProcess(With(Persona, std::move(Args))) {}

    // "status key=value ..." as a map.
    std::map<std::string, std::string> Status() {
        std::map<std::string, std::string> Out;
        // Parses the reply to "boot status": the first word must be "status", and each later
        // "key=value" word becomes an entry.
        std::istringstream In(Control("boot status"));
        std::string Word;
        In >> Word;
        EXPECT_EQ(Word, "status");
        while (In >> Word) {
            const auto Eq = Word.find('=');
            // Words without '=' are skipped. A key that appears twice keeps its last value.
            if (Eq != std::string::npos) Out[Word.substr(0, Eq)] = Word.substr(Eq + 1);
        }
        return Out;
    }
    // Asks the simulator again on every call. A missing key yields an empty string, because map's
    // operator[] inserts one.
    std::string Status(const std::string& Key) { return Status()[Key]; }

private:
    static std::vector<std::string> With(const std::string& Persona, std::vector<std::string> Args) {
        Args.insert(Args.begin(), {"--persona", Persona});
        return Args;
    }
};

class TBootPort : public TClientPort {
public:
    using TClientPort::TClientPort;

    // The data of a sound boot reply that echoes the command.
    TBytes Data(std::uint8_t Cmd, const TBytes& Payload = {}) {
        // A reply shorter than 4 bytes has no room for the header and sum, so an empty result is
        // returned after the failed expectation instead of indexing past the end.
        const TBytes Got = Exchange(BootRequest(Cmd, Payload));
        EXPECT_GE(Got.size(), 4u) << "command " << int(Cmd);
        if (Got.size() < 4) return {};
        EXPECT_EQ(Got[0], 0xBF) << Hex(Got);
        // The length byte must equal the actual reply size, checksum included.
        EXPECT_EQ(Got[1], Got.size());
        // A refusal carries 0xEE here, not the command, so tests that expect one call Exchange and
        // compare with BootRefusal.
        EXPECT_EQ(Got[2], Cmd) << Hex(Got);
        // The last byte must equal the sum of all the bytes before it.
        EXPECT_EQ(Got.back(), Sum(TBytes(Got.begin(), Got.end() - 1))) << Hex(Got);
        // Only the bytes between the command and the checksum are returned.
        return TBytes(Got.begin() + 3, Got.end() - 1);
    }
    // The application's reply data.
    TBytes AppData(std::uint8_t Cmd, const TBytes& Payload = {}) {
        // Unlike Data, this checks only the 0xD3 preamble and the echoed command, not the length
        // byte or the sum.
        const TBytes Got = Exchange(GasRequest(Cmd, Payload));
        EXPECT_GE(Got.size(), 4u) << "command " << int(Cmd);
        if (Got.size() < 4) return {};
        EXPECT_EQ(Got[0], 0xD3) << Hex(Got);
        EXPECT_EQ(Got[2], Cmd) << Hex(Got);
        return TBytes(Got.begin() + 3, Got.end() - 1);
    }
    // Reject code and detail of a record (reply bytes 4 and 5), after checking byte 3.
    std::pair<int, int> Write(const TBytes& Rec) {
        // A record reply carries three data bytes: the index's low byte, a code and a detail. Code
        // and detail both 0 mean accepted.
        const TBytes D = Data(Program, Rec);
        // Any other size returns {-1, -1}, which fails every comparison with an expected pair.
        if (D.size() != 3) return {-1, -1};
        EXPECT_EQ(D[0], Rec[0]) << "the record's index low byte";
        return {D[1], D[2]};
    }
};

// Sends what must go unanswered; Sim has dealt with it once it is counted.
void SendUnanswered(TBootSim& Sim, TBootPort& Port, const TBytes& Req) {
    // The simulator's count before sending, so the wait below ends only once this request has been
    // handled.
    const int Before = Sim.Count();
    ASSERT_TRUE(Port.Send(Req));
    // Without this wait, the next exchange could be read before the simulator had handled this
    // request.
    ASSERT_TRUE(Sim.WaitForCount(Before + 1)) << Hex(Req);
}

// Takes the running application into its bootloader and erases the flash.
void EnterAndErase(TBootSim& Sim, TBootPort& Port) {
    ASSERT_EQ(Sim.Control("boot enter"), "ok");
    // An erase time of 0 makes the erase reply come at once. Data {0x00} is the success reply.
    ASSERT_EQ(Sim.Control("boot erase-ms 0"), "ok");
    ASSERT_EQ(Port.Data(Erase), (TBytes{0x00}));
}

struct TUpdate {
    TBytes File;
    // Each record is 36 bytes. The trailing 31-byte info block is kept out.
    std::vector<TBytes> Records;  // the body cut into records
};

TUpdate MakeUpdate(const std::vector<std::string>& Options) {
    TTempFile Out;
    // Runs the simulator's make-update subcommand, which writes to a temporary file.
    std::vector<std::string> Argv = {KESTRO_SIM_PATH, "make-update", Out.Path()};
    Argv.insert(Argv.end(), Options.begin(), Options.end());
    const auto R = RunProgram(Argv);
    EXPECT_EQ(R.ExitCode, 0) << R.Err;
    std::ifstream In(Out.Path(), std::ios::binary);
    TUpdate U;
    U.File.assign(std::istreambuf_iterator<char>(In), {});
    // The bound keeps the 31-byte tail out. With 3 records the file is 139 bytes, and records
    // start at 0, 36 and 72, because 108 + 67 = 175 is past the end.
    for (std::size_t At = 0; At + 31 + 36 <= U.File.size(); At += 36)
        U.Records.emplace_back(U.File.begin() + static_cast<std::ptrdiff_t>(At),
                               U.File.begin() + static_cast<std::ptrdiff_t>(At + 36));
    return U;
}

// ---- two programs on one line ----

TEST(SimBootLine, EachProgramAnswersOnlyItsOwnFrames) {
    TTempFile Log;
    TBootSim Sim("gasecu", {"--log", Log.Path()});
    TBootPort Port(Sim.Path());
    // A bootloader frame sent while the application runs must get no reply.
    SendUnanswered(Sim, Port, BootRequest(GetTest));
    // Had the boot frame been answered, its reply would come first.
    EXPECT_EQ(Port.AppData(1).size(), 12u);
    // GoToBootloader: the application's own reply, then its bootloader runs.
    EXPECT_EQ(Port.Exchange(GasRequest(3)), (TBytes{0xD3, 0x05, 0x03, 0xA5, 0x80}));
    SendUnanswered(Sim, Port, GasRequest(1));
    // 7.6, the Gas ECU family; sum BF+07+01+07+06+63 = 0x137.
    EXPECT_EQ(Port.Exchange({0xBE, 0x04, 0x01, 0xC3}), (TBytes{0xBF, 0x07, 0x01, 0x07, 0x06, 0x63, 0x37}));
    EXPECT_EQ(Sim.Status("mode"), "boot");
    EXPECT_EQ(Sim.Status("emergency"), "1/1/0") << "entered on request";
    // The log shows both silent frames among the commands handled, in the order they were sent.
    EXPECT_EQ(ReadSimLog(Log.Path()), (std::vector<std::string>{"silent", "cmd:1", "cmd:3", "silent", "boot:1"}));
}

TEST(SimBootLine, PersonaBootStartsInTheBootloaderOverAnErasedFlash) {
    TBootSim Sim("boot", {"--release", "C", "--scenario", "load", "--seed", "3"});
    TBootPort Port(Sim.Path());
    // This persona comes up in the bootloader with no image, before any command is sent.
    const auto S = Sim.Status();
    EXPECT_EQ(S.at("mode"), "boot");
    EXPECT_EQ(S.at("image"), "none");
    EXPECT_EQ(S.at("erased"), "yes");
    EXPECT_EQ(S.at("emergency"), "1/0/1");
    // No application: its fields are 0xFF and blank texts.
    const TBytes Info = Port.Data(GetInfo);
    // GetInfo's data is the 71-byte frame minus its 3 header bytes and the sum.
    ASSERT_EQ(Info.size(), 67u);
    EXPECT_EQ(TBytes(Info.begin(), Info.begin() + 5), TBytes(5, 0xFF));
    EXPECT_EQ(Text(Info, 5, 19), std::string(19, ' '));
    // Data strips 3 header bytes, so frame position 63 is index 60 here.
    EXPECT_EQ(Info[63 - 3], 0x81);
    // Its bits stay while there is nothing to run, and a reset keeps it here.
    EXPECT_EQ(Port.Data(DoAction, {ClearEmergency}), (TBytes{ClearEmergency, 0x81}));
    // With no application, the reset lands back in the bootloader.
    EXPECT_EQ(Port.Data(ResetEcu), (TBytes{0xA5}));
    EXPECT_EQ(Sim.Status("mode"), "boot");
}

TEST(SimBootLine, PersonaBootTakesOnlyItsProtocols) {
    for (const char* Protocol : {"adapter", "tester"}) {
        // These two protocols are refused with exit code 2.
        const auto R = RunProgram({KESTRO_SIM_PATH, "--persona", "boot", "--protocol", Protocol});
        EXPECT_EQ(R.ExitCode, 2) << Protocol;
    }
}

// ---- identity ----

TEST(SimBootIdentity, InfoBlockAtItsFramePositions) {
    TBootSim Sim;
    TBootPort Port(Sim.Path());
    // The application's own info block is 70 data bytes. Its bootloader fields are checked against
    // the bootloader's own block below.
    const TBytes App = Port.AppData(2);
    ASSERT_EQ(App.size(), 70u);
    // The application names the same bootloader: family 1, for family 99, 7.6.2.
    EXPECT_EQ(TBytes(App.begin() + 24, App.begin() + 29), (TBytes{1, 99, 7, 6, 2}));

    ASSERT_EQ(Sim.Control("boot enter"), "ok");
    // Taken raw with Exchange, so that bytes are indexed by frame position, header included.
    const TBytes F = Port.Exchange(BootRequest(GetInfo));
    ASSERT_EQ(F.size(), 71u);
    EXPECT_EQ(F[1], 71);
    EXPECT_EQ(F[70], Sum(TBytes(F.begin(), F.end() - 1)));
    struct TField {
        std::size_t At;
        std::uint8_t Value;
    };
    // Each entry is a frame position and its expected byte. The texts in between are checked
    // separately.
    const TField Fields[] = {
        {3, 99},  {4, 0x13}, {5, 0x40}, {6, 'I'}, {7, 5},                             // application
        {27, 1},  {28, 99},  {29, 7},   {30, 6},  {31, 2},                            // bootloader
        {51, 1},  {52, 1},   {53, 3},   {54, 3},  {55, 1},                            // product
        {56, 0x00}, {57, 0x12}, {58, 0xD6}, {59, 0x87},                               // 1234567
        {60, 21}, {61, 3},   {62, 4},   {63, 0x41}, {64, 0}, {65, 0}, {66, 1}, {67, 0}, {68, 0}, {69, 0},
    };
    for (const auto& Field : Fields) EXPECT_EQ(F[Field.At], Field.Value) << "byte " << Field.At;
    EXPECT_EQ(Text(F, 8, 8), "12:34:56");
    EXPECT_EQ(Text(F, 16, 11), "Mar 04 2021");
    EXPECT_EQ(Text(F, 32, 8), "12:34:56");
    EXPECT_EQ(Text(F, 40, 11), "Mar 04 2021");
    // The product as the application reports it.
    EXPECT_EQ(TBytes(F.begin() + 51, F.begin() + 56), TBytes(App.begin() + 48, App.begin() + 53));
    EXPECT_EQ(TBytes(F.begin() + 60, F.begin() + 63), TBytes(App.begin() + 57, App.begin() + 60));
}

TEST(SimBootIdentity, FactoryDataReadsAndWritesThroughEitherProgram) {
    TBootSim Sim;
    TBootPort Port(Sim.Path());
    ASSERT_EQ(Sim.Control("boot enter"), "ok");
    // The single data byte is how many bytes come back: 5 gives 5 and 7 gives 7, padded with
    // zeros.
    EXPECT_EQ(Port.Data(16, {5}), (TBytes{1, 1, 3, 3, 1}));
    EXPECT_EQ(Port.Data(16, {7}), (TBytes{1, 1, 3, 3, 1, 0, 0}));
    EXPECT_EQ(Port.Data(18, {7}), (TBytes{0x00, 0x12, 0xD6, 0x87, 21, 3, 4}));
    // Commands 17 and 19 write what 16 and 18 read. A reply of 0x00 is taken as success.
    EXPECT_EQ(Port.Data(17, {2, 1, 1, 2, 3, 0}), (TBytes{0x00}));
    EXPECT_EQ(Port.Data(19, {0x12, 0x34, 0x56, 0x78, 26, 11, 30}), (TBytes{0x00}));
    // A read of 6 returns exactly the 6 bytes just written.
    EXPECT_EQ(Port.Data(16, {6}), (TBytes{2, 1, 1, 2, 3, 0}));
    EXPECT_EQ(Port.Data(18, {7}), (TBytes{0x12, 0x34, 0x56, 0x78, 26, 11, 30}));
    // After power-on, the application must report the values written through the bootloader.
    ASSERT_EQ(Sim.Control("boot power-on"), "ok");
    const TBytes App = Port.AppData(2);
    ASSERT_EQ(App.size(), 70u);
    EXPECT_EQ(TBytes(App.begin() + 48, App.begin() + 60),
              (TBytes{2, 1, 1, 2, 3, 0x12, 0x34, 0x56, 0x78, 26, 11, 30}));
}

TEST(SimBootIdentity, SmallCommandsAndRefusals) {
    TBootSim Sim;
    TBootPort Port(Sim.Path());
    ASSERT_EQ(Sim.Control("boot enter"), "ok");
    EXPECT_EQ(Port.Data(12), (TBytes{0x00}));
    EXPECT_EQ(Port.Data(13), (TBytes{0x00}));
    EXPECT_EQ(Port.Data(15, {1, 0xAA, 0xBB, 0xCC, 0xDD}), (TBytes{0x00}));
    EXPECT_EQ(Port.Data(25), (TBytes{0xA5}));
    EXPECT_EQ(Port.Data(DoAction, {1}), (TBytes{1, 0x41}));
    EXPECT_EQ(Port.Data(DoAction, {3}), (TBytes{3}));
    EXPECT_EQ(Port.Data(DoAction, {4}), (TBytes{4}));
    // Command 7 is refused with reason 0x01.
    EXPECT_EQ(Port.Exchange(BootRequest(7)), BootRefusal(7, 0x01));
    // Reason 0x02 follows both GetTest with an extra byte and Program with a 2-byte record.
    EXPECT_EQ(Port.Exchange(BootRequest(GetTest, {0})), BootRefusal(GetTest, 0x02));
    EXPECT_EQ(Port.Exchange(BootRequest(Program, {0, 0})), BootRefusal(Program, 0x02));
    // Reason 0x04 follows DoAction 5, a baud setting of 6 and a read of 6 through command 18.
    EXPECT_EQ(Port.Exchange(BootRequest(DoAction, {5})), BootRefusal(DoAction, 0x04));
    EXPECT_EQ(Port.Exchange(BootRequest(24, {6})), BootRefusal(24, 0x04));
    EXPECT_EQ(Port.Exchange(BootRequest(18, {6})), BootRefusal(18, 0x04));
}

TEST(SimBootIdentity, ChangeBaudRateAnswersThenTheLineFollows) {
    TBootSim Sim;
    TBootPort Port(Sim.Path());
    ASSERT_EQ(Sim.Control("boot enter"), "ok");
    EXPECT_EQ(Sim.Status("baud"), "9600");
    // The reply comes at the old rate, and the status shows the new rate only after it.
    EXPECT_EQ(Port.Data(24, {3}), (TBytes{0xA5}));
    EXPECT_EQ(Sim.Status("baud"), "38400");
    // A reset goes back to the line's own rate unless the return is blocked.
    EXPECT_EQ(Port.Data(DoAction, {3}), (TBytes{3}));
    EXPECT_EQ(Port.Data(ResetEcu), (TBytes{0xA5}));
    EXPECT_EQ(Sim.Status("baud"), "38400");
    // Action 4 undoes action 3, so this reset returns to 9600.
    EXPECT_EQ(Port.Data(DoAction, {4}), (TBytes{4}));
    EXPECT_EQ(Port.Data(ResetEcu), (TBytes{0xA5}));
    EXPECT_EQ(Sim.Status("baud"), "9600");
}

// ---- an update ----

TEST(SimBootUpdate, AWholeImageRunsWithItsIdentityAfterTheReset) {
    const TUpdate U = MakeUpdate({"--records", "5", "--version", "4.1C", "--release", "9", "--built",
                                  "01:02:03 Jan 02 2027"});
    ASSERT_EQ(U.Records.size(), 5u);
    TBootSim Sim;
    TBootPort Port(Sim.Path());
    // The application's GoToBootloader request, so the erase below runs in the bootloader.
    EXPECT_EQ(Port.AppData(3), (TBytes{0xA5}));
    // With a 20 ms erase, Data waits past the erase for the reply.
    ASSERT_EQ(Sim.Control("boot erase-ms 20"), "ok");
    EXPECT_EQ(Port.Data(Erase), (TBytes{0x00}));
    EXPECT_EQ(Sim.Status("image"), "none");
    // Records go in order from index 0, which is the only order accepted.
    for (const TBytes& Rec : U.Records) EXPECT_EQ(Port.Write(Rec), std::make_pair(0, 0));
    auto S = Sim.Status();
    EXPECT_EQ(S.at("records"), "5/5");
    EXPECT_EQ(S.at("image"), "complete");
    // Clearing the emergency returns 0x00 and lets the reset start the new image.
    EXPECT_EQ(Port.Data(DoAction, {ClearEmergency}), (TBytes{ClearEmergency, 0x00}));
    EXPECT_EQ(Port.Data(ResetEcu), (TBytes{0xA5}));

    const TBytes Test = Port.AppData(1);
    ASSERT_GE(Test.size(), 2u);
    EXPECT_EQ(Test[0], 0x41);
    // The version letter from make-update becomes the second byte of the test reply.
    EXPECT_EQ(Test[1], 'C');
    const TBytes Info = Port.AppData(2);
    // The length of the info block depends on the release letter, so 64 bytes confirms the new
    // image is running.
    ASSERT_EQ(Info.size(), 64u) << "release C's block";
    // The release number and build time given to make-update show up in the running application.
    EXPECT_EQ(Info[4], 9);
    EXPECT_EQ(Text(Info, 5, 8), "01:02:03");
    EXPECT_EQ(Text(Info, 13, 11), "Jan 02 2027");
    EXPECT_EQ(Port.AppData(7).size(), 116u) << "what release C offers";
    S = Sim.Status();
    // One erase and one reset: the whole update counted once each.
    EXPECT_EQ(S.at("mode"), "app");
    EXPECT_EQ(S.at("erases"), "1");
    EXPECT_EQ(S.at("resets"), "1");
}

TEST(SimBootUpdate, ALetterPastTheLastReleaseBehavesAsTheLast) {
    // Letter K is the case the test's name covers.
    const TUpdate U = MakeUpdate({"--records", "2", "--version", "5.0K"});
    TBootSim Sim("boot");
    TBootPort Port(Sim.Path());
    for (const TBytes& Rec : U.Records) EXPECT_EQ(Port.Write(Rec), std::make_pair(0, 0));
    EXPECT_EQ(Port.Data(DoAction, {ClearEmergency}), (TBytes{ClearEmergency, 0x00}));
    EXPECT_EQ(Port.Data(ResetEcu), (TBytes{0xA5}));
    const TBytes Test = Port.AppData(1);
    ASSERT_EQ(Test.size(), 12u);
    EXPECT_EQ(Test[0], 0x50);
    EXPECT_EQ(Test[1], 'K');
    // Command 7 returns 140 bytes for K, not the 116 of release C.
    EXPECT_EQ(Port.AppData(7).size(), 140u);
}

TEST(SimBootUpdate, TheEmergencyMustBeClearedBeforeTheApplicationRuns) {
    TBootSim Sim;
    TBootPort Port(Sim.Path());
    ASSERT_EQ(Sim.Control("boot enter"), "ok");
    // A bootloader entered on request stays there across a reset until the emergency is cleared.
    EXPECT_EQ(Port.Data(ResetEcu), (TBytes{0xA5}));
    EXPECT_EQ(Sim.Status("mode"), "boot") << "entered on request, not yet cleared";
    EXPECT_EQ(Port.Data(DoAction, {ClearEmergency}), (TBytes{ClearEmergency, 0x00}));
    EXPECT_EQ(Port.Data(ResetEcu), (TBytes{0xA5}));
    EXPECT_EQ(Sim.Status("mode"), "app");
    // The boot enter alone did not touch the flash.
    EXPECT_EQ(Port.AppData(1)[0], 0x40) << "the old application, untouched";
}

struct TRejectCase {
    const char* Name;
    bool Erase;
    // Records written and accepted before Rec, so that ordering errors can be set up.
    std::vector<TBytes> Before;  // accepted first
    TBytes Rec;
    // The expected reply pair from Write.
    int Code, Detail;
};

void PrintTo(const TRejectCase& C, std::ostream* Os) { *Os << C.Name; }

class SimBootReject : public ::testing::TestWithParam<TRejectCase> {};

TEST_P(SimBootReject, RecordIsRefusedWithItsCodeAndNotWritten) {
    const TRejectCase& C = GetParam();
    TBootSim Sim;
    TBootPort Port(Sim.Path());
    // Only not_erased skips the erase, so that its record meets unerased flash.
    if (C.Erase) {
        EnterAndErase(Sim, Port);
    } else {
        ASSERT_EQ(Sim.Control("boot enter"), "ok");
    }
    for (const TBytes& Rec : C.Before) ASSERT_EQ(Port.Write(Rec), std::make_pair(0, 0));
    EXPECT_EQ(Port.Write(C.Rec), std::make_pair(C.Code, C.Detail));
    // A rejected record leaves the count unchanged. With nothing accepted the total reads 0, so a
    // refused record's total is not taken either.
    EXPECT_EQ(Sim.Status("records"), std::to_string(C.Before.size()) + (C.Before.empty() ? "/0" : "/3"));
}

TBytes WithBadSum(TBytes Rec) {
    // The stored sum goes up by one, so it never equals the computed sum. 0xFF wraps to 0x00,
    // which also differs.
    ++Rec[35];
    return Rec;
}

// Code 2's detail matches the next index to be accepted in each case: 0 before any record, 1 after
// record 0, and 2 after records 0 and 1 in the next test.
INSTANTIATE_TEST_SUITE_P(
    SimBootRejects, SimBootReject,
    ::testing::Values(TRejectCase{"not_erased", false, {}, Record(0, 3), 3, 0},
                      // 3 + 99 + 30 * 0x33 = 0x660: the sum it worked out.
                      TRejectCase{"bad_sum", true, {}, WithBadSum(Record(0, 3)), 1, 0x60},
                      TRejectCase{"first_not_zero", true, {}, Record(1, 3), 2, 0},
                      TRejectCase{"skips_one", true, {Record(0, 3)}, Record(2, 3), 2, 1},
                      TRejectCase{"other_total", true, {Record(0, 3)}, Record(1, 4), 2, 1},
                      TRejectCase{"wrong_family", true, {}, Record(0, 3, 98), 4, 98}),
    CaseName);

TEST(SimBootUpdate, ARepeatedRecordIsAcknowledgedAndWrittenOnce) {
    TBootSim Sim;
    TBootPort Port(Sim.Path());
    EnterAndErase(Sim, Port);
    EXPECT_EQ(Port.Write(Record(0, 3)), std::make_pair(0, 0));
    // A repeat of the last accepted record is acknowledged without being counted again.
    EXPECT_EQ(Port.Write(Record(0, 3)), std::make_pair(0, 0));
    EXPECT_EQ(Sim.Status("records"), "1/3");
    EXPECT_EQ(Port.Write(Record(1, 3)), std::make_pair(0, 0));
    EXPECT_EQ(Sim.Status("records"), "2/3");
    // An older record repeated is refused with code 2.
    EXPECT_EQ(Port.Write(Record(0, 3)), std::make_pair(2, 2)) << "only the last one is taken again";
}

TEST(SimBootUpdate, ARecordWithABadSumInTheFileIsRefusedEveryTime) {
    const TUpdate U = MakeUpdate({"--records", "3", "--bad-record", "1"});
    TBootSim Sim("boot");
    TBootPort Port(Sim.Path());
    EXPECT_EQ(Port.Write(U.Records[0]), std::make_pair(0, 0));
    // The detail of a bad-sum refusal is the sum the simulator computed, so the test computes it
    // the same way.
    const int Computed = Sum(TBytes(U.Records[1].begin(), U.Records[1].begin() + 35));
    // The repeats all get the same refusal. Nothing in the file is corrected between attempts.
    for (int Attempt = 0; Attempt < 5; ++Attempt) EXPECT_EQ(Port.Write(U.Records[1]), std::make_pair(1, Computed));
    EXPECT_EQ(Sim.Status("image"), "incomplete");
}

// ---- faults from the control channel ----

TEST(SimBootFaults, PowerCutMidImageThenPowerOnIntoTheBootloader) {
    const TUpdate U = MakeUpdate({"--records", "4"});
    TBootSim Sim;
    TBootPort Port(Sim.Path());
    EnterAndErase(Sim, Port);
    // The power cut takes effect after two records, so the third Program request goes unanswered.
    ASSERT_EQ(Sim.Control("boot power-cut 2"), "ok");
    EXPECT_EQ(Port.Write(U.Records[0]), std::make_pair(0, 0));
    EXPECT_EQ(Port.Write(U.Records[1]), std::make_pair(0, 0));
    SendUnanswered(Sim, Port, BootRequest(Program, U.Records[2]));
    // After the cut, requests to the bootloader and to the application are both unanswered.
    SendUnanswered(Sim, Port, BootRequest(GetTest));
    SendUnanswered(Sim, Port, GasRequest(1));
    EXPECT_EQ(Sim.Status("mode"), "off");
    ASSERT_EQ(Sim.Control("boot power-on"), "ok");
    const auto S = Sim.Status();
    EXPECT_EQ(S.at("mode"), "boot");
    EXPECT_EQ(S.at("image"), "incomplete");
    // The two records written before the cut remain.
    EXPECT_EQ(S.at("records"), "2/4");
    EXPECT_EQ(S.at("emergency"), "1/0/1");
    // Nothing sent while it was off is answered now.
    EXPECT_EQ(Port.Data(GetTest), (TBytes{7, 6, 99}));
    // Record 2 is accepted as the next in order, which shows it was not written before the cut.
    EXPECT_EQ(Port.Write(U.Records[2]), std::make_pair(0, 0)) << "the cut record was not written";
}

TEST(SimBootFaults, PowerCutBeforeAnEraseKeepsTheOldApplication) {
    TBootSim Sim;
    TBootPort Port(Sim.Path());
    ASSERT_EQ(Sim.Control("boot enter"), "ok");
    // The cut comes before any erase, so the flash still holds the application.
    ASSERT_EQ(Sim.Control("boot power-cut now"), "ok");
    SendUnanswered(Sim, Port, BootRequest(GetTest));
    ASSERT_EQ(Sim.Control("boot power-on"), "ok");
    // Unlike a reset after boot enter, power-on here starts the application.
    EXPECT_EQ(Sim.Status("mode"), "app");
    EXPECT_EQ(Port.AppData(1)[0], 0x40);
}

TEST(SimBootFaults, RefusedEraseLeavesTheFlashAlone) {
    TBootSim Sim;
    TBootPort Port(Sim.Path());
    ASSERT_EQ(Sim.Control("boot enter"), "ok");
    ASSERT_EQ(Sim.Control("boot refuse-erase on"), "ok");
    const TBytes Got = Port.Data(Erase);
    ASSERT_EQ(Got.size(), 1u);
    // Any nonzero data byte is a refused erase.
    EXPECT_NE(Got[0], 0);
    const auto S = Sim.Status();
    EXPECT_EQ(S.at("erases"), "0");
    EXPECT_EQ(S.at("image"), "complete");
    EXPECT_EQ(S.at("erased"), "no");
    // Unerased flash refuses a record with code 3, the same as in not_erased.
    EXPECT_EQ(Port.Write(Record(0, 3)), std::make_pair(3, 0));
    ASSERT_EQ(Sim.Control("boot refuse-erase off"), "ok");
    ASSERT_EQ(Sim.Control("boot erase-ms 0"), "ok");
    // Once the refusal is off, the same command erases.
    EXPECT_EQ(Port.Data(Erase), (TBytes{0x00}));
    EXPECT_EQ(Sim.Status("erases"), "1");
}

TEST(SimBootFaults, RejectedRecordKTimesThenAccepted) {
    TBootSim Sim;
    TBootPort Port(Sim.Path());
    EnterAndErase(Sim, Port);
    // Record 0 is refused once with code 9 and detail 0x10.
    ASSERT_EQ(Sim.Control("boot reject-record 0 1 9 0x10"), "ok");
    // Without code and detail given, record 1's two refusals come back as 0x07 and 0x2A.
    ASSERT_EQ(Sim.Control("boot reject-record 1 2"), "ok");
    EXPECT_EQ(Port.Write(Record(0, 3)), std::make_pair(9, 0x10));
    EXPECT_EQ(Port.Write(Record(0, 3)), std::make_pair(0, 0));
    EXPECT_EQ(Port.Write(Record(1, 3)), std::make_pair(0x07, 0x2A));
    EXPECT_EQ(Port.Write(Record(1, 3)), std::make_pair(0x07, 0x2A));
    // Refused attempts are not counted as written.
    EXPECT_EQ(Sim.Status("records"), "1/3");
    EXPECT_EQ(Port.Write(Record(1, 3)), std::make_pair(0, 0));
    EXPECT_EQ(Sim.Status("records"), "2/3");
}

TEST(SimBootFaults, CorruptReplyToAWrittenRecordOnce) {
    TBootSim Sim;
    TBootPort Port(Sim.Path());
    EnterAndErase(Sim, Port);
    ASSERT_EQ(Sim.Control("boot corrupt-reply 1"), "ok");
    EXPECT_EQ(Port.Write(Record(0, 3)), std::make_pair(0, 0));
    // The sound reply for record 1 echoes index 1 with code 0 and detail 0.
    TBytes Sound = BootReply(Program, {1, 0, 0});
    const TBytes Got = Port.Exchange(BootRequest(Program, Record(1, 3)));
    ASSERT_EQ(Got.size(), Sound.size());
    // Everything but the last byte matches, so only the checksum was corrupted.
    EXPECT_EQ(TBytes(Got.begin(), Got.end() - 1), TBytes(Sound.begin(), Sound.end() - 1));
    EXPECT_NE(Got.back(), Sound.back());
    EXPECT_EQ(Sim.Status("records"), "2/3") << "the record was written";
    // A resend gets a sound answer, and the record count stays at 2/3.
    EXPECT_EQ(Port.Exchange(BootRequest(Program, Record(1, 3))), Sound) << "the repeat is answered soundly";
    EXPECT_EQ(Sim.Status("records"), "2/3");
}

TEST(SimBootFaults, RequestsDuringAnEraseAreEarlyAndUnanswered) {
    TTempFile Log;
    TBootSim Sim("gasecu", {"--log", Log.Path()});
    TBootPort Port(Sim.Path());
    ASSERT_EQ(Sim.Control("boot enter"), "ok");
    // Long enough that the early request surely comes while it runs.
    ASSERT_EQ(Sim.Control("boot erase-ms 3000"), "ok");
    SendUnanswered(Sim, Port, BootRequest(Erase));
    EXPECT_EQ(Sim.Status("image"), "none") << "erasing";
    SendUnanswered(Sim, Port, BootRequest(GetTest));
    EXPECT_EQ(Sim.Status("early"), "1");
    // The erase reply comes once the erase ends. It is the only reply to either request.
    EXPECT_EQ(Port.Receive(5), BootReply(Erase, {0x00}));
    // No stray reply to the early request is left on the line.
    EXPECT_EQ(Port.Data(GetTest), (TBytes{7, 6, 99})) << "the early request got nothing";
    EXPECT_EQ(Sim.Status("erases"), "1");
    EXPECT_EQ(ReadSimLog(Log.Path()), (std::vector<std::string>{"boot:6", "early", "boot:1"}));
    // The log records the erase reply as sent late, with its bytes.
    EXPECT_NE(Log.Text().find("later boot:6 BF 05 06 00 CA\n"), std::string::npos) << Log.Text();
}

TEST(SimBootFaults, ControlLines) {
    TBootSim Sim;
    // Every line in this list must be accepted, meaning its reply does not start with "error".
    for (const char* Line :
         {"boot status", "boot power-cut 3", "boot power-cut now", "boot power-on", "boot enter", "boot refuse-erase on",
          "boot refuse-erase off", "boot reject-record 4 2", "boot reject-record 4 0", "boot reject-record 4 1 3",
          "boot reject-record 4 1 0x81 255", "boot corrupt-reply 7", "boot erase-ms 0", "boot erase-ms 2000"}) {
        EXPECT_NE(Sim.Control(Line).rfind("error", 0), 0u) << Line;
    }
    // Every line in this list must be refused with an "error: " reply.
    for (const char* Line :
         {"boot", "boot bogus", "boot status now", "boot power-cut", "boot power-cut later", "boot power-on now",
          "boot refuse-erase", "boot refuse-erase maybe", "boot reject-record 4", "boot reject-record 4 1 0",
          "boot reject-record 4 1 256", "boot reject-record x 1", "boot reject-record 4 1 1 1 1",
          "boot corrupt-reply", "boot corrupt-reply -1", "boot erase-ms", "boot erase-ms 60001", "boot enter now"}) {
        EXPECT_EQ(Sim.Control(Line).rfind("error: ", 0), 0u) << Line;
    }
    ASSERT_EQ(Sim.Control("boot power-cut now"), "ok");
    // With the power cut, boot enter is refused.
    EXPECT_EQ(Sim.Control("boot enter").rfind("error: ", 0), 0u) << "nothing runs";
}

// ---- update files ----

TEST(SimMakeUpdate, FileLayout) {
    const TUpdate U = MakeUpdate({"--records", "3", "--version", "4.1C", "--release", "7", "--family", "99", "--boot",
                                  "7", "--built", "13:14:15 Dec 31 2025"});
    // The file is 36 bytes per record plus a 31-byte info block at the end.
    ASSERT_EQ(U.File.size(), 3u * 36 + 31);
    const TBytes Info(U.File.end() - 31, U.File.end());
    EXPECT_EQ(Text(Info, 0, 3), "###");
    EXPECT_EQ(TBytes(Info.begin() + 3, Info.begin() + 8), (TBytes{99, 7, 0x41, 'C', 7}));
    EXPECT_EQ(Text(Info, 8, 20), "13:14:15 Dec 31 2025");
    EXPECT_EQ(Info[28], 0);
    // Byte 29 is the sum of bytes 3 to 28, which leaves out the "###" marker.
    EXPECT_EQ(Info[29], Sum(TBytes(Info.begin() + 3, Info.begin() + 29)));
    // Byte 30 keeps only the low byte of the file size. 139 fits, while the 2191 bytes of 60
    // records store 0x8F.
    EXPECT_EQ(Info[30], static_cast<std::uint8_t>(3 * 36 + 31));
    for (unsigned I = 0; I < 3; ++I) {
        const TBytes& R = U.Records[I];
        EXPECT_EQ(TBytes(R.begin(), R.begin() + 4), (TBytes{static_cast<std::uint8_t>(I), 0, 3, 0})) << I;
        EXPECT_EQ(R[35], Sum(TBytes(R.begin(), R.begin() + 35))) << I;
    }
    const TBytes& First = U.Records[0];
    // The first record repeats the family, version bytes and release. Its built time and date
    // follow at 8 and 16.
    EXPECT_EQ(TBytes(First.begin() + 4, First.begin() + 8), (TBytes{99, 0x41, 'C', 7}));
    EXPECT_EQ(Text(First, 8, 8), "13:14:15");
    EXPECT_EQ(Text(First, 16, 11), "Dec 31 2025");
}

TEST(SimMakeUpdate, DefaultsAreReproducible) {
    const TUpdate A = MakeUpdate({});
    const TUpdate B = MakeUpdate({});
    // Two runs with the same defaults must produce identical bytes.
    EXPECT_EQ(A.File, B.File);
    ASSERT_EQ(A.File.size(), 60u * 36 + 31);
    const TBytes Info(A.File.end() - 31, A.File.end());
    EXPECT_EQ(TBytes(Info.begin() + 3, Info.begin() + 8), (TBytes{99, 7, 0x40, 'I', 3}));
    // The last default record has index 59 and total 60.
    EXPECT_EQ(TBytes(A.Records[59].begin(), A.Records[59].begin() + 4), (TBytes{59, 0, 60, 0}));
    EXPECT_EQ(Info[30], static_cast<std::uint8_t>(60 * 36 + 31));
}

TEST(SimMakeUpdate, BadArgumentsExitWithUsage) {
    const std::vector<std::vector<std::string>> Cases = {
        {},
        {"--records", "0"},
        {"--records", "x"},
        {"--records", "65536"},
        {"--version", "4"},
        {"--version", "16.0I"},
        {"--version", "4.1II"},
        {"--version", "4.1#"},
        {"--built", "12:00:00"},
        {"--built", "25:00:00 Jan 01 2026"},
        {"--built", "12:00:00 Foo 01 2026"},
        {"--family", "300"},
        {"--records", "3", "--bad-record", "3"},
        {"--colour", "red"},
        {"--boot"},
    };
    for (const auto& Args : Cases) {
        TTempFile Out;
        std::vector<std::string> Argv = {KESTRO_SIM_PATH, "make-update"};
        // The empty case also leaves out the output path, so a bare make-update is checked too.
        if (!Args.empty()) Argv.push_back(Out.Path());
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        const auto R = RunProgram(Argv);
        EXPECT_EQ(R.ExitCode, 2) << ::testing::PrintToString(Args);
        // Every refusal must print the usage line as well as exit with code 2.
        EXPECT_NE(R.Err.find("usage: kestro-sim make-update"), std::string::npos) << R.Err;
    }
}

}  // namespace
}  // namespace kestro
