// The bootloader module against a scripted line: what it sends, and what it makes of replies.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/boot/bootloader_module.h"
#include "core/common/format.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "support/case_name.h"
#include "support/sim_process.h"
#include "support/update_file.h"
#include "support/wait.h"

namespace kestro {
namespace {

using test::TSimProcess;

// Drives the bootloader module over a simulated serial line. The fixture builds a manager, the
// gas-ECU module and the bootloader module on one port opened to a TSimProcess. Replies are queued
// through Sim.Control, and what was sent is read back with Sim.Last and Sim.Count. Tests first
// enter bootloader mode by answering the test command. They then ask for the information block,
// send actions, stream update files, or judge files against the device info the bootloader decoded
// into the gas-ECU module. Hex and HexBytes write the two-digit upper-case hex the script takes.
std::string Hex(int Value) { return Format("%.2X", {Value}); }

// Data bytes as the script's "reply" takes them.
std::string HexBytes(const std::vector<int>& Bytes) {
    std::string S;
    // Each byte gets a leading blank, so the result can be appended straight after "next reply".
    for (int B : Bytes) S += " " + Hex(B);
    return S;
}

class BootloaderModuleTest : public ::testing::Test {
protected:
    // Boot is handed the gas-ECU module's device info, so what it decodes is read back through
    // Kestro->DeviceInfo(). The sleep hook is replaced by a no-op so waits inside the module cost
    // no time. The port opens last, on the simulator's device path.
    void SetUp() override {
        M.SetUIState(&UI);
        Kestro = std::make_unique<TModuleKestro>(M, UI, KestroProtocol.get());
        Boot = std::make_unique<TModuleBootloader>(M, UI, BootProtocol.get());
        Boot->SetDeviceInfo(&Kestro->DeviceInfo());
        Boot->SetSleep([](std::chrono::milliseconds) {});
        M.MergeVariables();
        M.ComPort().SetDevicePath(Sim.Path());
        M.ComPort().Open();
    }
    void TearDown() override {
        // Boot keeps a pointer into Kestro's device info, so it is destroyed first and never
        // outlives it.
        Boot.reset();
        Kestro.reset();
    }
    // The bootloader answers its test: main version, release, family.
    void Enter(int Main = 7, int Release = 6, int Family = 99) {
        // The reply is queued before GetTest sends, so the simulator answers the next frame with
        // it. A failed ASSERT here returns only from this helper, not from the test.
        ASSERT_EQ(Sim.Control("next reply" + HexBytes({Main, Release, Family})), "ok");
        ASSERT_TRUE(Boot->GetTest(false));
        ASSERT_TRUE(M.BootloaderMode());
    }
    // The information block's data bytes (from frame byte 3), Count of them.
    static std::vector<int> InfoData(std::size_t Count, int Main = 7, int Release = 6) {
        std::vector<int> D(Count, 0);
        const auto At = [&](std::size_t FramePos, int V) {
            // Bytes are placed by their position in the whole frame, three leading bytes ahead of
            // the data. Positions at or past Count are dropped, so a smaller Count cuts the block
            // short just like a truncated reply. For example, Count 66 keeps frame position 68 as
            // D[65] but drops position 69.
            if (FramePos - 3 < Count) D[FramePos - 3] = V;
        };
        At(3, 99);
        At(5, 0x41);
        At(6, 'C');
        At(7, 3);
        At(28, 99);
        At(29, Main);
        At(30, Release);
        At(31, 2);
        At(51, 1);
        At(57, 0x12);  // serial 1234567, the variable's raw image
        At(58, 0xD6);
        At(59, 0x87);
        At(63, 0x81);
        At(64, 0x02);  // hardware type 2
        At(65, 1);     // minimum program version 1.2.3.4
        At(66, 2);
        At(67, 3);
        At(68, 4);
        At(69, 1);     // no petrol adding
        return D;
    }
    int Info(TVariable& V) {
        TAtomicSectionGuard Guard;
        // The variable is read under a TAtomicSectionGuard, the same guard the validity test holds
        // when it writes one.
        return V.IntValue();
    }

    // Members are built in declaration order, so the simulator exists before SetUp points the port
    // at it, and both protocols are created on M's port after M.
    TSimProcess Sim{{"--protocol", "boot"}};
    TManager M;
    TGlobalUIState UI;
    std::unique_ptr<TDataProtocol> KestroProtocol = CreateProtocol(piGasEcu, &M.ComPort(), &M);
    std::unique_ptr<TDataProtocol> BootProtocol = CreateProtocol(piBoot, &M.ComPort(), &M);
    std::unique_ptr<TModuleKestro> Kestro;
    std::unique_ptr<TModuleBootloader> Boot;
};

TEST_F(BootloaderModuleTest, AnAnsweringBootloaderSwitchesBootloaderModeAndTellsWhoItServes) {
    // 0x62 is 98, which comes back as the compatible application family. The sent frame ends in
    // the sum of the bytes before it: 0xBE + 0x04 + 0x01 = 0xC3.
    ASSERT_EQ(Sim.Control("next reply 07 06 62"), "ok");
    ASSERT_TRUE(Boot->GetTest(false));
    EXPECT_EQ(Sim.Last(), "BE 04 01 C3");
    EXPECT_TRUE(M.BootloaderMode());
    EXPECT_EQ(Boot->TestBootMainVersion(), 7);
    EXPECT_EQ(Boot->TestCompatibleApplicationFamily(), 98);
    // Silence ends the mode again.
    ASSERT_EQ(Sim.Control("default silent"), "ok");
    EXPECT_FALSE(Boot->GetTest(false));
    EXPECT_FALSE(M.BootloaderMode());
}

struct TInfoCase {
    const char* Name;
    int Main, Release;
    std::size_t DataBytes;  // of the reply, checksum apart
    // Expected decoded values; zero stands for a field that was not decoded.
    int ServiceMode, MinRelease, NoPetrolAdd;
};

// A field is decoded only when the bootloader's version has it and the reply holds it before
// its checksum byte.
const TInfoCase InfoCases[] = {
    {"OlderBoot", 7, 3, 67, 0, 0, 0},
    {"ExtendedBoot", 7, 4, 67, 2, 3, 0},
    {"NewestBoot", 7, 6, 67, 2, 3, 1},
    {"NewestBootWithoutItsLastByte", 7, 6, 66, 2, 3, 0},
    {"ExtendedBootCutShort", 9, 4, 64, 2, 0, 0},
};

class BootloaderInfoTest : public BootloaderModuleTest, public ::testing::WithParamInterface<TInfoCase> {};

// Release 3 decodes neither service mode nor minimum version, release 4 adds both, and release 6
// adds the no-petrol flag. 66 data bytes end just before the no-petrol byte, and 64 end inside the
// minimum version (frame positions 65 to 68), so those fields stay zero even though the version
// has them.
TEST_P(BootloaderInfoTest, DecodesWhatTheVersionAndTheReplyHold) {
    const TInfoCase& C = GetParam();
    Enter(C.Main, C.Release);
    ASSERT_EQ(Sim.Control("next reply" + HexBytes(InfoData(C.DataBytes, C.Main, C.Release))), "ok");
    ASSERT_TRUE(Boot->GetInfo());
    TDeviceInfo& I = Kestro->DeviceInfo();
    EXPECT_EQ(Info(I.AppMainVersion()), 0x41);
    EXPECT_EQ(Info(I.BootCompatAppFamily()), 99);
    EXPECT_EQ(Info(I.BootMainVersion()), C.Main);
    EXPECT_EQ(Info(I.TesterSerialNumber()), 1234567);
    EXPECT_EQ(Info(I.HardwareType()), 2);
    EXPECT_EQ(Info(I.TesterServiceMode()), C.ServiceMode);
    EXPECT_EQ(Info(I.MinSoftVer_Release()), C.MinRelease);
    EXPECT_EQ(Info(I.TesterNoPetrolAdd()), C.NoPetrolAdd);
    EXPECT_EQ(Boot->GetEmergencyActiveStatus(), " [1/0/1]");
}

INSTANTIATE_TEST_SUITE_P(Versions, BootloaderInfoTest, ::testing::ValuesIn(InfoCases), test::CaseName);

TEST_F(BootloaderModuleTest, AShortInformationBlockDecodesNothingAndIsReported) {
    Enter();
    // 60 data bytes plus three leading bytes and the checksum make 64, one short of the 65 the
    // decoder needs. Nothing is decoded, GetInfo still returns true, and one session error records
    // the lengths.
    ASSERT_EQ(Sim.Control("next reply" + HexBytes(InfoData(60))), "ok");  // a 64-byte frame
    ASSERT_TRUE(Boot->GetInfo());
    EXPECT_EQ(Info(Kestro->DeviceInfo().AppMainVersion()), 0);
    ASSERT_EQ(M.SessionCommandErrors().size(), 1u);
    EXPECT_EQ(M.SessionCommandErrors()[0], "[B] Decode_GetInfo: [Answer] = 64, Offset = 3, Len = 64, Expected = 65");
}

TEST_F(BootloaderModuleTest, ActionsAreSentAsAskedAndTheEmergencyFlagsFollowTheReply) {
    Enter();
    // Reply 02 40 sets the three emergency flags shown as [0/1/0]. The sent frame ends in C9, the
    // sum 0xBE + 0x05 + 0x04 + 0x02.
    ASSERT_EQ(Sim.Control("next reply 02 40"), "ok");
    ASSERT_TRUE(Boot->DoAction(doACT_BOOT_clearEmergencyActive));
    EXPECT_EQ(Sim.Last(), "BE 05 04 02 C9");
    EXPECT_EQ(Boot->GetEmergencyActiveStatus(), " [0/1/0]");
    // An unknown action is reported and still sent.
    ASSERT_EQ(Sim.Control("next reply 05"), "ok");
    // Action 5 is outside the enum. Both preparing and decoding log it, yet the frame goes out and
    // DoAction succeeds.
    ASSERT_TRUE(Boot->DoAction(static_cast<TDoActionBootloader>(5)));
    EXPECT_EQ(Sim.Last(), "BE 05 04 05 CC");
    EXPECT_EQ(M.SessionCommandErrors(),
              (std::vector<std::string>{"[B] Prepare_DoAction {case}: Param = 5", "[B] Decode_DoAction {case}: Param = 5"}));
}

TEST_F(BootloaderModuleTest, BaudRateAndServiceCommandsNeedAnExtendedBootloader) {
    Enter(7, 3);
    ASSERT_EQ(Sim.Control("next reply" + HexBytes(InfoData(67, 7, 3))), "ok");
    ASSERT_TRUE(Boot->GetInfo());
    // Counting frames before and after shows that a release-3 bootloader refuses both commands
    // without sending anything.
    const int Before = Sim.Count();
    EXPECT_FALSE(Boot->ChangeBaudRate(BR_38400));
    EXPECT_FALSE(Boot->GoToAppService());
    EXPECT_EQ(Sim.Count(), Before);
}

// Streams a file of Records records with the script answering every record with Reply.
class BootloaderStreamTest : public BootloaderModuleTest {
protected:
    void Stream(int Records) {
        test::TUpdateImage I;
        I.Records = Records;
        File.Content = std::make_shared<std::vector<std::uint8_t>>(test::UpdateFileBytes(I));
        // StartUpdate does not block here; the test polls UpdateFinished through WaitFor and fails
        // if it never turns true.
        Boot->StartUpdate(File);
        ASSERT_TRUE(test::WaitFor([this] { return Boot->UpdateFinished(); }));
    }
    TUpdateFile File{"x.up4"};
};

TEST_F(BootloaderStreamTest, EveryRecordGoesOnceInFileOrder) {
    Enter();
    ASSERT_EQ(Sim.Control("default reply 00 00 00"), "ok");
    const int Before = Sim.Count();
    Stream(3);
    EXPECT_EQ(Boot->UpdateError(), "");
    EXPECT_EQ(Boot->UpdateStep(), 3);
    EXPECT_EQ(Sim.Count() - Before, 3);
    // The last record, unchanged, in a 40-byte frame.
    const std::string Last = Sim.Last();
    // 0x28 is 40, the frame length, and 05 is the command byte. Characters 9 to 13 of the hex text
    // are the frame's fourth and fifth bytes, the start of the record as the image holds it.
    EXPECT_EQ(Last.substr(0, 8), "BE 28 05");
    EXPECT_EQ(Last.substr(9, 5), Hex(14) + " " + Hex(15));
}

TEST_F(BootloaderStreamTest, ARecordRejectedFourTimesIsSentAgainAndTheFifthRejectionEnds) {
    Enter();
    ASSERT_EQ(Sim.Control("default reply 00 00 00"), "ok");
    // Queued replies are used one per frame before the default. The first record is rejected four
    // times and then accepted, so the stream still ends at step 2 with a repeat count of 4.
    for (int N = 0; N < 4; ++N) ASSERT_EQ(Sim.Control("next reply 00 07 2A"), "ok");
    Stream(2);
    EXPECT_EQ(Boot->UpdateError(), "");
    EXPECT_EQ(Boot->UpdateStep(), 2);
    EXPECT_EQ(Boot->UpdateSumErrRepeatCnt(), 4);

    // A fifth rejection ends the stream on the first record. The reply bytes 07 and 2A appear in
    // the text as 7 and 42.
    for (int N = 0; N < 5; ++N) ASSERT_EQ(Sim.Control("next reply 00 07 2A"), "ok");
    Stream(2);
    EXPECT_EQ(Boot->UpdateError(), "Error while sending new program to ECU (A4:7, A5:42) [a:5/p:5/s:5]");
    EXPECT_EQ(Boot->UpdateStep(), 1);
}

TEST_F(BootloaderStreamTest, ASilentBootloaderEndsTheStreamWithItsText) {
    Enter();
    ASSERT_EQ(Sim.Control("default silent"), "ok");
    Stream(3);
    // With no reply at all, the error carries no reply bytes or counters.
    EXPECT_EQ(Boot->UpdateError(), "Error while sending new program to ECU");
}

// ---------------------------------------------------------------------------------------------
// Judging update files for the device served

struct TValidityCase {
    const char* Name;
    int Family, Boot, Version;
    char Letter;
    int Release;
    // OffLine switches the manager to off-line mode before the check; Valid is the expected
    // answer.
    bool OffLine;
    bool Valid;
};

// The version byte reads as high nibble then low nibble, so 0x41 'C' 3 is 4.1C r3, and 0x39 'Z' 9
// is 3.9Z r9, below the minimum 4.0a r3. A file for bootloader 6 fails against the bootloader 7
// the device reports unless off-line. 0x20 'a' 1 reads as 2.0a r1, the second minimum given.
const TValidityCase ValidityCases[] = {
    {"GasEcuFile", 99, 7, 0x41, 'C', 3, false, true},
    {"ForAnotherBootloader", 99, 6, 0x41, 'C', 3, false, false},
    {"ForAnotherBootloaderOffLine", 99, 6, 0x41, 'C', 3, true, true},
    {"AdapterFile", 98, 7, 0x20, 'a', 1, false, true},
    {"TheBootloadersOwnFamily", 1, 7, 0x41, 'C', 3, false, false},
    {"OlderThanTheMinimum", 99, 7, 0x39, 'Z', 9, false, false},
    // By text "10.0A r1" sorts before "4.0a r1".
    {"TenIsNewerThanFour", 99, 7, 0xA0, 'A', 1, false, true},
    {"ReleaseTenIsNewerThanThree", 99, 7, 0x40, 'a', 10, false, true},
};

class UpdateFileValidityTest : public BootloaderModuleTest, public ::testing::WithParamInterface<TValidityCase> {};

TEST_P(UpdateFileValidityTest, FollowsTheBootloaderAndTheMinimumVersion) {
    const TValidityCase& C = GetParam();
    Boot->SetMinimumFirmware("4.0a r3", "2.0a r1");
    {
        TAtomicSectionGuard Guard;
        Kestro->DeviceInfo().BootMainVersion().SetIntValue(7);
    }
    if (C.OffLine) M.SetOffLineMode(true);
    test::TTempFile Temp;
    const std::string Path = Temp.Path();
    test::WriteBytes(Path, test::UpdateFileBytes({.Family = C.Family, .Boot = C.Boot, .Version = C.Version,
                                                  .Letter = C.Letter, .Release = C.Release}));
    TUpdateFile F(Path);
    std::string Error;
    // The last argument makes the file be read again even though its existence has not changed.
    EXPECT_EQ(Boot->CheckUpdateFile(F, Error, true), C.Valid);
    EXPECT_EQ(F.Valid, C.Valid);
    EXPECT_EQ(Error, "");  // only format faults have a text
    EXPECT_TRUE(F.Exists);
}

INSTANTIATE_TEST_SUITE_P(Files, UpdateFileValidityTest, ::testing::ValuesIn(ValidityCases), test::CaseName);

TEST_F(BootloaderModuleTest, AFileIsReadAgainOnlyWhenAskedOrWhenItCameOrWent) {
    test::TTempFile Temp;
    const std::string Path = Temp.Path();
    // The temp file is removed so the first check sees no file at all.
    std::filesystem::remove(Path);
    TUpdateFile F(Path);
    std::string Error;
    EXPECT_FALSE(Boot->CheckUpdateFile(F, Error, false));
    EXPECT_EQ(Error, "file not found");
    EXPECT_FALSE(F.Exists);
    M.SetOffLineMode(true);
    test::WriteBytes(Path, test::UpdateFileBytes({}));
    Error.clear();
    // The file now exists where it did not before, so it is read and judged.
    EXPECT_TRUE(Boot->CheckUpdateFile(F, Error, false));
    // Unchanged existence: not read again, and the answer is no.
    EXPECT_FALSE(Boot->CheckUpdateFile(F, Error, false));
    EXPECT_TRUE(F.Valid);
    // Forcing a read judges the file again and returns its verdict.
    EXPECT_TRUE(Boot->CheckUpdateFile(F, Error, true));
}

}  // namespace
}  // namespace kestro
