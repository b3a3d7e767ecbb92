/*
 * Tests the frame layer: the checksum and CRC helpers, the table of protocol instances and its
 * factory, limits on building requests, and whole exchanges through SendAndReceive against a
 * simulator whose device path the port opens. ProtocolSimTest opens the port thread-safe with
 * lsReadDataWithControl and creates the protocol with a TRecorder as its session log. Its Send
 * helper builds a frame, runs one exchange and checks that the port lock was fully released.
 * Scripted replies queued with Next, and a default reply set through Control, decide how the
 * simulator answers. This lets the parameterized tables pin down, for each fault, the outcome, the
 * repeats, the CRC error count and the compatibility reports.
 */
#include "core/link/protocol.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <future>
#include <ostream>

#include "core/link/crc16.h"
#include "support/case_name.h"
#include "support/hex.h"
#include "support/sim_process.h"

namespace kestro {
namespace {

using test::CaseName;
using test::Hex;
using test::TSimProcess;
using test::WaitFor;

TEST(Crc16Test, CheckValuesAndSum) {
    const std::string Check = "123456789";
    EXPECT_EQ(Crc16(reinterpret_cast<const std::uint8_t*>(Check.data()), Check.size()), 0x31C3);
    const std::uint8_t Frame[] = {0xC4, 0x05, 0x01};
    EXPECT_EQ(Crc16(Frame, 3), 0x15E3);
    EXPECT_EQ(Crc16(nullptr, 0), 0);
    const std::uint8_t Sum[] = {0xC3, 0x04, 0x01};
    // Checksum8 is the byte sum: C3 + 04 + 01 = C8, the last byte of the request seen in
    // WorkedExamplesOfBothChecks.
    EXPECT_EQ(Checksum8(Sum, 3), 0xC8);
}

TEST(ProtocolInstancesTest, NamesAndFactory) {
    // The order must match the enum, because the loop uses each index as the expected instance
    // value.
    const char* Names[] = {"gasecu", "adapter", "obd-crc", "obd-sum", "vexa-crc", "vexa-sum", "tester", "boot"};
    TComMultiPort Port;
    for (int I = 0; I < piCount; ++I) {
        TProtocolInstance P;
        ASSERT_TRUE(ProtocolInstanceFromName(Names[I], P));
        EXPECT_EQ(P, I);
        EXPECT_STREQ(ProtocolInstanceName(P), Names[I]);
        auto Proto = CreateProtocol(P, &Port);
        // Only the gasecu instance hunts through extra bytes for a reply's start, and it allows 50
        // of them (see the noise cases below).
        EXPECT_EQ(Proto->PreambleDetectExtraBytes(), P == piGasEcu ? 50 : 0) << Names[I];
        EXPECT_EQ(Proto->ErrFrameByte(), 0xEE);
        EXPECT_EQ(Proto->ErrFrameLen(), P == piTester ? 4 : 6);
        EXPECT_TRUE(Proto->RepeatCommandIfError());
        EXPECT_TRUE(Proto->SkipReadOnWriteError());
    }
    TProtocolInstance P;
    // Name lookup is case-sensitive: "GasEcu" is not "gasecu".
    EXPECT_FALSE(ProtocolInstanceFromName("GasEcu", P));
}

TEST(ProtocolInstancesTest, RequestThatDoesNotFitItsLengthByteIsRefused) {
    TComMultiPort Port;
    auto Sum = CreateProtocol(piGasEcu, &Port);
    auto Crc = CreateProtocol(piAdapter, &Port);
    auto& K = static_cast<TKestroProtocol&>(*Sum);
    auto& A = static_cast<TKestroProtocol&>(*Crc);
    // In the checksum form, the frame is preamble, length, command, data and checksum, and the
    // length byte holds the whole frame size. So 1 + 1 + 1 + 251 + 1 = 255 is the largest frame,
    // and 252 data bytes would need 256.
    EXPECT_EQ(K.MakeCommand(0x01, TBytes(251)).size(), 255u);
    EXPECT_THROW(K.MakeCommand(0x01, TBytes(252)), EProtocolError);
    // The CRC form adds a byte on the wire, so its largest request is one shorter.
    EXPECT_EQ(A.MakeCommand(0x01, TBytes(250)).size(), 254u);
    EXPECT_THROW(A.MakeCommand(0x01, TBytes(251)), EProtocolError);
    TCommandArray Short = {0xC3, 0x03, 0x01};
    int Written = 0;
    // A three-byte frame is refused with an exception rather than written.
    EXPECT_THROW(K.WriteData(Short, 3, Written), EProtocolError);
}

// Counts what the frame layer reports to the device manager and to the module.
struct TRecorder : ISessionCommandLog {
    std::vector<std::string> Errors;
    int Repeats = 0, CrcErrors = 0;
    std::vector<bool> Compatible;
    // Each error text is kept in order, so tests can compare the exact messages.
    void RegisterSessionCommandError(const std::string& E) override { Errors.push_back(E); }
    void RegisterSessionCommandRepeat() override { ++Repeats; }
    void RegisterSessionCommandCrcError() override { ++CrcErrors; }
};

class ProtocolSimTest : public ::testing::Test {
protected:
    // The port settings match what the protocol expects: the lock is held from the write until the
    // exchange ends. Every device-compatibility report is appended to Log.Compatible, so tests can
    // count them.
    void Start(TProtocolInstance Instance) {
        Sim = std::make_unique<TSimProcess>(std::vector<std::string>{"--protocol", ProtocolInstanceName(Instance)});
        Port.SetBaudRate(comBR9600);
        Port.SetThreadSafe(true);
        Port.SetLockingStrategy(lsReadDataWithControl);
        Port.SetDevicePath(Sim->Path());
        Port.Open();
        Protocol = CreateProtocol(Instance, &Port, &Log);
        Protocol->SetSetDeviceCompatible({this, [this](bool V) { Log.Compatible.push_back(V); }});
    }
    void TearDown() override { Port.Close(); }

    // Sends Command with Data; the reply lands in Reply.
    bool Send(std::uint8_t Command, const TBytes& Data = {}, int ReplyLength = 0) {
        TCommandArray Frame;
        // Fixed-length frames have no length byte. The frame is the PC preamble, the command, the
        // data and a trailing zero byte, and the reply buffer is sized up front to the expected
        // reply length.
        if (IsFixedLengthInstance(Instance())) {
            Frame = {Protocol->PreambPC(), Command};
            Frame.insert(Frame.end(), Data.begin(), Data.end());
            Frame.push_back(0);
            Reply.assign(static_cast<std::size_t>(ReplyLength), 0);
        } else {
            Frame = static_cast<TKestroProtocol&>(*Protocol).MakeCommand(Command, Data);
        }
        int Written = 0;
        bool Ok = Protocol->SendAndReceive(Frame, static_cast<int>(Frame.size()), IsErrorFrame, Reply, Written);
        // Every exchange must leave the lock depth at 0, whether it succeeds or fails. Otherwise
        // the next thread sharing the port would block.
        EXPECT_EQ(Port.LockDepth(), 0) << "the port lock outlived the exchange";
        return Ok;
    }
    TProtocolInstance Instance() const { return FInstance; }
    // The instance is recorded before Start, so Send chooses the frame form that matches the
    // protocol just created.
    void Use(TProtocolInstance I) {
        FInstance = I;
        Start(I);
    }
    bool Repeated() { return static_cast<TKestroProtocol&>(*Protocol).CommandRepeated(); }

    std::unique_ptr<TSimProcess> Sim;
    TComMultiPort Port;
    TRecorder Log;
    std::unique_ptr<TDataProtocol> Protocol;
    TAnswerArray Reply;
    bool IsErrorFrame = false;
    TProtocolInstance FInstance = piGasEcu;
};

struct TEncodingCase {
    TProtocolInstance Instance;
    const char* Request;  // command 20 with data byte 07, as it goes on the wire
    const char* Reply;    // the simulator's echo
};

void PrintTo(const TEncodingCase& C, std::ostream* Os) { *Os << ProtocolInstanceName(C.Instance); }

class ProtocolEncodingTest : public ProtocolSimTest, public ::testing::WithParamInterface<TEncodingCase> {};

TEST_P(ProtocolEncodingTest, RequestOnTheWireAndEchoedReply) {
    const auto& C = GetParam();
    Use(C.Instance);
    ASSERT_TRUE(Send(0x20, {0x07}, 4));
    // With the checksum form, 05 + 20 + 07 + C3 = EF. The simulator's reply uses preamble D3, so
    // its sum is FF.
    EXPECT_EQ(Sim->Last(), C.Request);
    EXPECT_EQ(Hex(Reply), C.Reply);
    EXPECT_FALSE(IsErrorFrame);
    // A good exchange reports the device compatible exactly once.
    EXPECT_EQ(Log.Compatible, std::vector<bool>{true});
}

INSTANTIATE_TEST_SUITE_P(AllInstances, ProtocolEncodingTest,
                         ::testing::Values(TEncodingCase{piGasEcu, "C3 05 20 07 EF", "D3 05 20 07 FF"},
                                           TEncodingCase{piAdapter, "C4 06 20 07 BD F4", "D4 05 20 07 00"},
                                           TEncodingCase{piObdCrc, "C4 06 20 07 BD F4", "D4 05 20 07 00"},
                                           TEncodingCase{piObdSum, "C3 05 20 07 EF", "D3 05 20 07 FF"},
                                           TEncodingCase{piVexaCrc, "C4 06 20 07 BD F4", "D4 05 20 07 00"},
                                           TEncodingCase{piVexaSum, "C3 05 20 07 EF", "D3 05 20 07 FF"},
                                           TEncodingCase{piTester, "C2 20 07 3E 96", "D2 20 07 F9"},
                                           TEncodingCase{piBoot, "BE 05 20 07 EA", "BF 05 20 07 EB"}),
                         CaseName);

TEST_F(ProtocolSimTest, WorkedExamplesOfBothChecks) {
    Use(piGasEcu);
    ASSERT_TRUE(Sim->Next("reply 00"));
    ASSERT_TRUE(Send(0x01));
    EXPECT_EQ(Sim->Last(), "C3 04 01 C8");
    Port.Close();
    Use(piAdapter);
    ASSERT_TRUE(Sim->Next("reply 00"));
    ASSERT_TRUE(Send(0x01));
    // C4 05 01 15 E3 ends in 15E3, the value Crc16Test computes over C4 05 01.
    EXPECT_EQ(Sim->Last(), "C4 05 01 15 E3");
}

// How each reply fault is taken: does the exchange succeed, after a repeat or not, and what
// is reported.
struct TFaultCase {
    const char* Name;
    TProtocolInstance Instance;
    std::vector<const char*> Actions;  // one per request, in order
    bool Ok;
    int Requests;  // requests the device saw
    int CrcErrors;
    std::vector<bool> Compatible;
    const char* Reply;  // on success
};

void PrintTo(const TFaultCase& C, std::ostream* Os) {
    *Os << C.Name << ": " << ProtocolInstanceName(C.Instance);
    for (const char* A : C.Actions) *Os << ", next " << A;
}

class ProtocolFaultTest : public ProtocolSimTest, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(ProtocolFaultTest, OutcomeRepeatAndReports) {
    const auto& C = GetParam();
    Use(C.Instance);
    // Each queued action answers one request in order. Once they run out, the default of silence
    // takes over.
    for (const char* A : C.Actions) ASSERT_TRUE(Sim->Next(A)) << A;
    ASSERT_TRUE(Sim->Control("default silent") == "ok");
    EXPECT_EQ(Send(0x01, {0x42}), C.Ok);
    EXPECT_EQ(Sim->Count(), C.Requests);
    // Each request after the first counts as one repeat. The table never has more than two
    // requests, so one failure at most earns one repeat.
    EXPECT_EQ(Log.Repeats, C.Requests - 1);
    EXPECT_EQ(Log.CrcErrors, C.CrcErrors);
    EXPECT_EQ(Log.Compatible, C.Compatible);
    if (C.Ok)
        EXPECT_EQ(Hex(Reply), C.Reply);
    else
        EXPECT_EQ(Reply, TAnswerArray(Reply.size(), 0)) << "a failed reply must not leave bytes to decode";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ProtocolFaultTest,
    ::testing::Values(
        TFaultCase{"Plain", piGasEcu, {"echo"}, true, 1, 0, {true}, "D3 05 01 42 1B"},
        TFaultCase{"FiftyNoiseBytesFound", piGasEcu, {"noise 50 echo"}, true, 1, 0, {true}, "D3 05 01 42 1B"},
        TFaultCase{"FiftyOneNoiseBytesNotFound", piGasEcu, {"noise 51 echo", "noise 51 echo"}, false, 2, 0, {false}, ""},
        TFaultCase{"NoiseNotAcceptedElsewhere", piAdapter, {"noise 1 echo", "echo"}, true, 2, 0, {true}, "D4 05 01 42 1C"},
        TFaultCase{"BadChecksumRepeated", piGasEcu, {"badsum echo", "echo"}, true, 2, 1, {true}, "D3 05 01 42 1B"},
        TFaultCase{"BadChecksumTwice", piGasEcu, {"badsum echo", "badsum echo"}, false, 2, 2, {false}, ""},
        TFaultCase{"WrongEchoRepeated", piGasEcu, {"cmd 02 echo", "echo"}, true, 2, 0, {true, true}, "D3 05 01 42 1B"},
        TFaultCase{"ShortReplyTwice", piGasEcu, {"short 4 echo", "short 3 echo"}, false, 2, 0, {false}, ""},
        TFaultCase{"LengthBelowFiveReadAsFive", piGasEcu, {"raw D3 03 01 00 D7"}, true, 1, 0, {true}, "D3 03 01 00 D7"},
        TFaultCase{"SlowButInTime", piGasEcu, {"gap 60 echo"}, true, 1, 0, {true}, "D3 05 01 42 1B"},
        TFaultCase{"Silent", piGasEcu, {}, false, 2, 0, {false}, ""}),
    CaseName);

// An error frame counts as a successful exchange: IsErrorFrame is set, the frame is logged as an
// error, and no repeat is made.
TEST_F(ProtocolSimTest, ErrorFrameIsAValidRefusal) {
    Use(piGasEcu);
    ASSERT_TRUE(Sim->Next("error 12 34"));
    ASSERT_TRUE(Send(0x01));
    EXPECT_TRUE(IsErrorFrame);
    EXPECT_EQ(Hex(Reply), "D3 06 EE 12 34 0D");
    EXPECT_EQ(Log.Errors, std::vector<std::string>{"ErrorFrame: [D3, 06, EE, 12, 34]"});
    EXPECT_EQ(Sim->Count(), 1);
    EXPECT_EQ(Log.Repeats, 0);
}

TEST_F(ProtocolSimTest, CorruptedErrorFrameIsNoRefusal) {
    Use(piGasEcu);
    ASSERT_TRUE(Sim->Next("badsum error 12 34"));
    ASSERT_TRUE(Sim->Next("echo"));
    // A bad checksum makes the error frame just a corrupt reply, so it is counted as a CRC error
    // and repeated, and the echo that follows succeeds.
    ASSERT_TRUE(Send(0x01, {0x00}));
    EXPECT_FALSE(IsErrorFrame);
    EXPECT_TRUE(Log.Errors.empty());
    EXPECT_EQ(Log.CrcErrors, 1);
}

TEST_F(ProtocolSimTest, WithoutRepeatOneFailureReportsIncompatibleAtOnce) {
    Use(piGasEcu);
    // With repeats off, one bad reply ends the exchange: a single request, no repeat, and an
    // immediate incompatible report.
    Protocol->SetRepeatCommandIfError(false);
    ASSERT_TRUE(Sim->Next("badsum echo"));
    EXPECT_FALSE(Send(0x01));
    EXPECT_EQ(Sim->Count(), 1);
    EXPECT_EQ(Log.Repeats, 0);
    EXPECT_EQ(Log.Compatible, std::vector<bool>{false});
    EXPECT_FALSE(Repeated());
}

TEST_F(ProtocolSimTest, SilenceCostsOneByteTimeOutPerAttempt) {
    Use(piGasEcu);
    ASSERT_EQ(Sim->Control("default silent"), "ok");
    auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Send(0x01));
    auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count();
    // 250 ms for the first missing byte of each of the two attempts; the hunt stops at the
    // first empty read instead of waiting for 51 bytes.
    EXPECT_GE(Ms, 500);
    // The upper bound rules out a hunt that waits a full byte time-out for each of the 51 possible
    // bytes.
    EXPECT_LT(Ms, 51 * 250);
}

TEST_F(ProtocolSimTest, LateReplyToAnEarlierRequestIsNotTakenForTheNext) {
    Use(piGasEcu);
    // The first reply comes after the time-out: the repeat takes it, and the repeat's own
    // reply arrives while nobody waits.
    ASSERT_TRUE(Sim->Next("delay 400 echo"));
    // The exchange succeeds by taking the delayed first reply during the repeat. The reply to the
    // repeat then arrives with nobody reading.
    ASSERT_TRUE(Send(0x01, {0x00}));
    ASSERT_TRUE(WaitFor([&] { return Sim->Count() == 2; }));
    // The simulator has written the stray reply; it must be waiting at the port before the next
    // request, or there is nothing for the request to leave alone.
    ASSERT_TRUE(WaitFor([&] {
        int Waiting = 0;
        return ::ioctl(Port.Handle(), FIONREAD, &Waiting) == 0 && Waiting >= 5;
    }));
    // The counter is reset, so the check below covers only the next exchange.
    Log.Repeats = 0;
    ASSERT_TRUE(Send(0x02, {0x00}));
    // Byte 2 is the echoed command. A value of 02 shows the stray reply to command 01 was not
    // taken for this one, and no repeat was needed to get past it.
    EXPECT_EQ(Reply[2], 0x02);
    EXPECT_EQ(Log.Repeats, 0);
}

TEST_F(ProtocolSimTest, FixedLengthErrorFrameOnlyAtItsOwnLength) {
    Use(piTester);
    // A full-length reply whose first data byte is the marker is data.
    ASSERT_TRUE(Sim->Next("raw D2 EE 07 01 02 CA"));
    // The whole 6-byte reply arrives, so EE in the first data position is data, not a refusal.
    ASSERT_TRUE(Send(0x20, {0x07}, 6));
    EXPECT_FALSE(IsErrorFrame);
    EXPECT_EQ(Hex(Reply), "D2 EE 07 01 02 CA");
    // A reply that stops after four bytes with the marker is the device's refusal.
    ASSERT_TRUE(Sim->Next("error 12"));
    ASSERT_TRUE(Send(0x20, {0x07}, 6));
    EXPECT_TRUE(IsErrorFrame);
    EXPECT_EQ(Hex(TBytes(Reply.begin(), Reply.begin() + 4)), "D2 EE 12 D2");
    // A fixed-length reply with a bad checksum fails and there is no repeat in this family.
    ASSERT_TRUE(Sim->Next("badsum echo"));
    EXPECT_FALSE(Send(0x20, {0x07}, 4));
    // Three requests in total show that the bad checksum earned no second attempt.
    EXPECT_EQ(Sim->Count(), 3);
}

TEST_F(ProtocolSimTest, LockIsReleasedWhenAnExchangeThrows) {
    Use(piGasEcu);
    TCommandArray Frame(300, 0);
    int Written = 0;
    // 300 bytes cannot fit the 255-byte length limit, so the exchange throws. It must still
    // release the lock it took.
    EXPECT_THROW(Protocol->SendAndReceive(Frame, 300, IsErrorFrame, Reply, Written), EProtocolError);
    EXPECT_EQ(Port.LockDepth(), 0);
    // Another thread can take the port at once.
    auto Other = std::async(std::launch::async, [this] {
        Port.AcquireLock();
        Port.ReleaseLock();
        return true;
    });
    // If the lock were still held, AcquireLock in the other thread would block, and the 5-second
    // wait would time out.
    ASSERT_EQ(Other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_F(ProtocolSimTest, WriteFailureReleasesTheLockAndReportsIncompatible) {
    Use(piGasEcu);
    Port.Close();
    // The closed port makes the write fail, so the exchange returns false and reports incompatible
    // once. Send's own check confirms the lock was released.
    EXPECT_FALSE(Send(0x01));
    EXPECT_EQ(Log.Compatible, std::vector<bool>{false});
}

TEST_F(ProtocolSimTest, ThreadsSharingThePortNeverInterleave) {
    Use(piGasEcu);
    ASSERT_EQ(Sim->Control("default gap 2 echo"), "ok");
    auto Worker = [this](std::uint8_t Command) {
        // Each worker builds its own protocol over the shared port, so only the port lock keeps
        // the two exchange streams apart.
        auto P = CreateProtocol(piGasEcu, &Port);
        int Good = 0;
        for (int I = 0; I < 10; ++I) {
            auto Frame = static_cast<TKestroProtocol&>(*P).MakeCommand(Command, {Command});
            TAnswerArray A;
            bool E = false;
            int W = 0;
            // A[3] is the echoed data byte. It equals Command only if this worker received its own
            // reply and not the other thread's.
            if (P->SendAndReceive(Frame, static_cast<int>(Frame.size()), E, A, W) && A[3] == Command) ++Good;
        }
        return Good;
    };
    auto A = std::async(std::launch::async, Worker, std::uint8_t{0x11});
    auto B = std::async(std::launch::async, Worker, std::uint8_t{0x22});
    EXPECT_EQ(A.get(), 10);
    EXPECT_EQ(B.get(), 10);
    // 20 requests for 20 exchanges means no exchange needed a repeat, which would happen if
    // replies had been interleaved.
    EXPECT_EQ(Sim->Count(), 20) << "no request needed a repeat";
}

}  // namespace
}  // namespace kestro
