// The OBD Adapter's modules against a scripted line: what they send, and what they make of
// replies.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/adapter/adapter_module.h"
#include "core/common/format.h"
#include "core/devices/manager.h"
#include "support/case_name.h"
#include "support/sim_process.h"

namespace kestro {
namespace {

using test::CaseName;
using test::TSimProcess;

// Builds the text that follows "next reply" in a simulator command: each value becomes a space and
// two upper-case hex digits, so {0x20, 'C'} gives " 20 43".
std::string HexBytes(const std::vector<int>& Bytes) {
    std::string S;
    for (int B : Bytes) S += Format(" %.2X", {B});
    return S;
}

// The information reply's data bytes (from frame byte 3), Count of them.
std::vector<int> InfoData(std::size_t Count, char Release) {
    // The vector starts all zero, so any byte that is not set below is decoded as 0.
    std::vector<int> D(Count, 0);
    // Frame positions count from the frame's start, and data begins at frame byte 3, so At(3, ...)
    // fills D[0] and At(72, ...) fills D[69]. A position at or past 3 + Count is dropped. This is
    // how the short cases cut fields off the end: Count 69 loses only byte 72, and Count 66 keeps
    // everything up to byte 68.
    const auto At = [&](std::size_t FramePos, int V) {
        if (FramePos - 3 < Count) D[FramePos - 3] = V;
    };
    At(3, 98);
    At(5, 0x20);
    At(6, Release);
    At(7, 4);
    At(51, AdapterProductCode);
    At(53, AdapterApplicationType);
    At(57, 0x12);  // serial 1234567
    At(58, 0xD6);
    At(59, 0x87);
    At(63, 1);
    At(66, 3);   // hardware version
    At(67, 1);   // service mode
    At(68, 9);   // minimum program version 9.1.2.3
    At(69, 1);
    At(70, 2);
    At(71, 3);
    At(72, 1);   // no petrol adding
    return D;
}

class AdapterModuleTest : public ::testing::Test {
protected:
    // The UI state is bound to the manager before the module is built. Variables are merged after
    // the module exists, and only then is the port opened on the simulator's device path.
    void SetUp() override {
        M.SetUIState(&UI);
        Adapter = std::make_unique<TModuleAdapter>(M, UI, Protocol.get());
        M.MergeVariables();
        M.ComPort().SetDevicePath(Sim.Path());
        M.ComPort().Open();
    }
    // The adapter alone on the line answers its test.
    void Identify(char Release = 'C', int Modules = 1) {
        // In the reply, byte 1 carries the release and byte 5 the module count; the first test
        // reads both back. A bad control answer, a failed test or an incompatible module aborts
        // the calling test here.
        ASSERT_EQ(Sim.Control("next reply" + HexBytes({0x20, Release, 7, 98, 1, Modules, 0x10, 2, 3, 0, 0, 0})), "ok");
        ASSERT_TRUE(Adapter->GetTest(false));
        ASSERT_TRUE(Adapter->ModuleCompatible());
    }
    int Value(TVariable& V) {
        // The variable is read only while the atomic section guard is held.
        TAtomicSectionGuard Guard;
        return V.IntValue();
    }

    // Members are built in declaration order. Sim therefore exists before SetUp uses its path, and
    // M exists before Protocol takes M.ComPort() and &M.
    TSimProcess Sim{{"--protocol", "adapter"}};
    TManager M;
    TGlobalUIState UI;
    std::unique_ptr<TDataProtocol> Protocol = CreateProtocol(piAdapter, &M.ComPort(), &M);
    std::unique_ptr<TModuleAdapter> Adapter;
};

TEST_F(AdapterModuleTest, TheTestIdentifiesTheAdapterAndWhatItCarries) {
    Identify('B', 3);
    // Sim.Last() is the last request as the simulator logged it; only its first three bytes are
    // checked.
    EXPECT_EQ(Sim.Last().substr(0, 8), "C4 05 01");
    EXPECT_TRUE(Adapter->PresentInSession());
    EXPECT_EQ(Adapter->SupportedModules(), 3);
    EXPECT_EQ(Adapter->Release(), "B");
    // The release also reaches the UI variable, formatted as the same single letter.
    EXPECT_EQ(UI.VariableByName("TestAdapterReleaseVersion")->Formatted(), "B");
}

TEST_F(AdapterModuleTest, BehindAGasEcuThatDoesNotAnswerNothingIsSent) {
    // The V1 module gets no protocol and no scripted reply. Made the adapter's parent, it leaves
    // the adapter unable to pass its test.
    TModuleAdapterV1 Silent(M, UI, nullptr);
    Adapter->SetParent(&Silent);
    EXPECT_FALSE(Adapter->GetTest(false));
    // The simulator counted no frames, so the failed test sent nothing on the line.
    EXPECT_EQ(Sim.Control("count"), "count 0");
}

struct TInfoCase {
    const char* Name;
    char Release;
    std::size_t DataBytes;  // of the reply, checksum apart
    int ServiceMode, MinMajor, NoPetrolAdd;
};

// A field is decoded only when the adapter's release has it and the reply holds it.
const TInfoCase InfoCases[] = {
    {"ReleaseA", 'A', 70, 0, 0, 0},
    {"ReleaseB", 'B', 70, 1, 9, 0},
    {"ReleaseC", 'C', 70, 1, 9, 1},
    {"ReleaseCWithoutItsLastByte", 'C', 69, 1, 9, 0},
    {"ReleaseBCutShort", 'B', 66, 1, 9, 0},
};

class AdapterInfoTest : public AdapterModuleTest, public ::testing::WithParamInterface<TInfoCase> {};

// Identify() always uses release C. The release that matters for decoding is the one in the
// information reply, frame byte 6.
TEST_P(AdapterInfoTest, DecodesWhatTheReleaseAndTheReplyHold) {
    const TInfoCase& C = GetParam();
    Identify();
    ASSERT_EQ(Sim.Control("next reply" + HexBytes(InfoData(C.DataBytes, C.Release))), "ok");
    ASSERT_TRUE(Adapter->GetInfo());
    TDeviceInfo& I = Adapter->DeviceInfo();
    // These three fields are expected in every case. Each case keeps at least frame byte 66, and
    // byte 5 gives 0x20.
    EXPECT_EQ(Value(I.AppMainVersion()), 0x20);
    EXPECT_EQ(Value(I.TesterSerialNumber()), 1234567);
    EXPECT_EQ(Value(I.HardwareType()), 3);
    // The case sets which later fields are decoded. ReleaseA gets 0 for all three. Without frame
    // byte 72 (69 data bytes), no-petrol stays 0 even at release C.
    EXPECT_EQ(Value(I.TesterServiceMode()), C.ServiceMode);
    EXPECT_EQ(Value(I.MinSoftVer_Major()), C.MinMajor);
    EXPECT_EQ(Value(I.TesterNoPetrolAdd()), C.NoPetrolAdd);
    // The hardware version variable is expected to show "---" although HardwareType holds 3.
    EXPECT_EQ(UI.VariableByName("AdapterHardwareVersion")->Formatted(), "---");
    EXPECT_EQ(UI.VariableByName("AdapterDeviceType")->Formatted(), "XDG128");
    EXPECT_EQ(I.TesterProductName().Formatted(), "Orvel");
    EXPECT_EQ(I.TesterApplicationType().Formatted(), "OBDv2");
    // A reply that is decoded fully registers no session command error.
    EXPECT_TRUE(M.SessionCommandErrors().empty());
    std::string PN, AT;
    EXPECT_TRUE(Adapter->CheckProductNameValid(PN));
    EXPECT_TRUE(Adapter->CheckApplicationTypeValid(AT));
    EXPECT_EQ(PN, "2");
    EXPECT_EQ(AT, "OBD v2");
    EXPECT_EQ(Adapter->ServiceModeActive(), C.ServiceMode == 1);
}

// CaseName names each instantiation from the case table.
INSTANTIATE_TEST_SUITE_P(Table, AdapterInfoTest, ::testing::ValuesIn(InfoCases), CaseName);

TEST_F(AdapterModuleTest, AShortIdentityIsRegisteredAndLeavesTheAdapterUnknown) {
    Identify();
    // With 63 data bytes the frame ends at byte 65, so the hardware version at byte 66 and
    // everything after it is missing.
    ASSERT_EQ(Sim.Control("next reply" + HexBytes(InfoData(63, 'C'))), "ok");
    EXPECT_FALSE(Adapter->GetInfo());
    EXPECT_EQ(M.SessionCommandErrors(),
              std::vector<std::string>{"[Adapter] Decode_GetInfo: [Answer] = 67, Offset = 3, Len = 67, Expected = 68"});
    // The failed decode leaves the serial number at 0 rather than storing part of it.
    EXPECT_EQ(Value(Adapter->DeviceInfo().TesterSerialNumber()), 0);
    EXPECT_FALSE(Adapter->ModuleCompatible());
}

TEST_F(AdapterModuleTest, OnlyAnAdapterFromReleaseBAsksForANewerProgram) {
    Identify();
    std::string F, S;
    // Release A is tried first, then B. F and S persist across both calls, and F is checked after
    // the loop.
    for (char Release : {'A', 'B'}) {
        ASSERT_EQ(Sim.Control("next reply" + HexBytes(InfoData(70, Release))), "ok");
        ASSERT_TRUE(Adapter->GetInfo());
        EXPECT_EQ(Adapter->IncompatibleFirmwareSoftware(F, S), Release == 'B') << Release;
    }
    EXPECT_EQ(F, "9.1.2.3");
}

TEST_F(AdapterModuleTest, TheStateActionFillsTheFlagsAndAShortOneChangesNothing) {
    Identify();
    ASSERT_EQ(Sim.Control("next reply 03 05 21 02 80 01 02 03 04 05 06"), "ok");
    ASSERT_TRUE(Adapter->DoAction(doACT_ADAPTER_GET_STATE));
    // The state request's first four logged bytes include the action code 03.
    EXPECT_EQ(Sim.Last().substr(0, 11), "C4 06 04 03");
    TUIStateAdapter& S = Adapter->UIState();
    EXPECT_TRUE(S.IsAllowInternalCommunicationWithECU->Enabled());
    EXPECT_TRUE(S.IsSendingInternalDataToECU->Enabled() == false);
    EXPECT_TRUE(S.IsGasECUversionDetected->Enabled());
    EXPECT_TRUE(S.IsWaitingForGasECU->Enabled());
    EXPECT_EQ(Value(*S.AdapterNrOfDetectionECU), 2);
    EXPECT_EQ(Value(*S.AdapterTestModeVexaResult), 6);
    EXPECT_TRUE(Adapter->IsNormalModeActive());

    // This reply is one byte shorter than the decoder expects: the frame is 14 bytes where 15 are
    // needed.
    ASSERT_EQ(Sim.Control("next reply 03 00 00 00 00 00 00 00 00 00"), "ok");  // 14 bytes
    EXPECT_FALSE(Adapter->DoAction(doACT_ADAPTER_GET_STATE));
    // The flags keep the values from the first, full reply.
    EXPECT_TRUE(S.IsAllowInternalCommunicationWithECU->Enabled());
    EXPECT_EQ(M.SessionCommandErrors().back(),
              "[A] Decode_DoAction {doACT_ADAPTER_GET_STATE}: Param = 3, [Answer] = 14, Offset = 4, Len = 14, "
              "Expected = 15");
}

TEST_F(AdapterModuleTest, ActionsDecodeByTheirEcho) {
    Identify();
    // Each action's reply begins by echoing the action code.
    ASSERT_EQ(Sim.Control("next reply 01 A5"), "ok");
    EXPECT_TRUE(Adapter->DoAction(doACT_ADAPTER_ALLOW_INTERNAL_COMM_WITH_ECU));
    ASSERT_EQ(Sim.Control("next reply 02 00"), "ok");
    // An echo of 02 followed by 00 makes the block action return false.
    EXPECT_FALSE(Adapter->DoAction(doACT_ADAPTER_BLOCK_INTERNAL_COMM_WITH_ECU));
    ASSERT_EQ(Sim.Control("next reply 09"), "ok");
    EXPECT_TRUE(Adapter->DoAction(doACT_ADAPTER_RESET_EEPROM_FIRMWARE));
    // An unknown action is registered, sent all the same, and its echo refused.
    ASSERT_EQ(Sim.Control("next reply 0C"), "ok");
    // Code 12 has no case of its own. It is logged when the request is prepared and again when the
    // reply is decoded, yet it is still sent (request "C4 06 04 0C").
    EXPECT_FALSE(Adapter->DoAction(static_cast<TDoActionAdapter>(12)));
    EXPECT_EQ(Sim.Last().substr(0, 11), "C4 06 04 0C");
    const auto Errors = M.SessionCommandErrors();
    // Only the unknown action registers errors; the three known actions add none.
    ASSERT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Errors[0], "[A] Prepare_DoAction {case}: Param = 12");
    EXPECT_EQ(Errors[1], "[A] Decode_DoAction {case}: Param = 12");
}

class AdapterV1Test : public ::testing::Test {
protected:
    void SetUp() override {
        M.SetUIState(&UI);
        // The second-generation adapter gets no protocol. Only V1 talks, through the tester
        // protocol, and it is linked to the adapter so it can see whether that adapter answered.
        Adapter = std::make_unique<TModuleAdapter>(M, UI, nullptr);
        V1 = std::make_unique<TModuleAdapterV1>(M, UI, Protocol.get());
        V1->SetAdapter(Adapter.get());
        M.MergeVariables();
        M.ComPort().SetDevicePath(Sim.Path());
        M.ComPort().Open();
    }

    TSimProcess Sim{{"--protocol", "tester"}};
    TManager M;
    TGlobalUIState UI;
    std::unique_ptr<TDataProtocol> Protocol = CreateProtocol(piTester, &M.ComPort(), &M);
    std::unique_ptr<TModuleAdapter> Adapter;
    std::unique_ptr<TModuleAdapterV1> V1;
};

TEST_F(AdapterV1Test, AnyValidReplyMarksAFirstGenerationAdapter) {
    // Any validly framed reply is enough here; its content is not checked.
    ASSERT_EQ(Sim.Control("next reply 01 01 00 00"), "ok");
    EXPECT_TRUE(V1->GetTest(false));
    EXPECT_TRUE(V1->ModuleCompatible());
    EXPECT_TRUE(V1->PresentInSession());
    // Once the simulator stops answering, the next test fails and compatibility is withdrawn.
    ASSERT_EQ(Sim.Control("default silent"), "ok");
    EXPECT_FALSE(V1->GetTest(false));
    EXPECT_FALSE(V1->ModuleCompatible());
}

TEST_F(AdapterV1Test, StandsDownWhileTheSecondGenerationAnswered) {
    // The second-generation adapter is only marked present; no reply is scripted.
    Adapter->SetPresentInSession(true);
    EXPECT_FALSE(V1->GetTest(false));
    EXPECT_FALSE(V1->Enabled());
    EXPECT_FALSE(V1->PresentInSession());
    // V1 disables itself without putting a frame on the line.
    EXPECT_EQ(Sim.Control("count"), "count 0");
}

}  // namespace
}  // namespace kestro
