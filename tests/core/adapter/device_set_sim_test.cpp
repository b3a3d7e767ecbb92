// The devices as the window sets them up, against the simulated carriers of the OBD function:
// the Gas ECU with it built in, an OBD Adapter behind a Gas ECU, and an adapter alone.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/adapter/device_set.h"
#include "core/common/pc_identifier.h"
#include "support/case_name.h"
#include "support/sim_process.h"
#include "support/wait.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using test::CaseName;
using test::TSimProcess;

// One row per carrier of the OBD function. AdapterOnly goes to the device set's constructor, and
// Frames is the name of the protocol the function is expected to use.
struct TCarrierCase {
    const char* Name;
    std::vector<std::string> Sim;
    bool AdapterOnly;
    bool Adapter;     // the OBD function is the adapter's
    const char* Frames;  // the OBD function's protocol
};

const TCarrierCase Carriers[] = {
    {"GasEcuWithTheFunction", {"--persona", "gasecu", "--release", "I"}, false, false, "obd-sum"},
    {"AdapterBehindTheGasEcu", {"--persona", "gasecu", "--release", "I", "--with-adapter"}, false, true, "obd-crc"},
    {"AdapterAlone", {"--persona", "adapter"}, true, true, "obd-crc"},
};

class DeviceSetSimTest : public ::testing::TestWithParam<TCarrierCase> {
protected:
    // Every test first needs the device set connected within 10 seconds.
    void SetUp() override { ASSERT_TRUE(Set.Connect(10s)); }
    // The work loop's timer thread is switched off when each test ends.
    void TearDown() override { Set.Manager.TimerThread().SetEnabled(false); }
    // Reads one value from the simulator's "obd status" line. From skips the space, the key and
    // "=": for "pc", From is At + 4. The value runs to the next space, or to the line's end when
    // none follows. A missing key gives "?".
    std::string Status(const std::string& Key) {
        const std::string S = Sim.Control("obd status");
        const auto At = S.find(" " + Key + "=");
        if (At == std::string::npos) return "?";
        const auto From = At + Key.size() + 2;
        return S.substr(From, S.find(' ', From) - From);
    }
    std::string Shown(const char* Name) {
        TAtomicSectionGuard Guard;
        // Read under the atomic section guard, as the work loop may be updating the value.
        return Set.Obd->UIState().VariableByName(Name)->Formatted();
    }
    // Module work with the work loop kept out.
    template <class F>
    bool Exclusive(F Fn) {
        // The manager lock is held for the whole call, so the work loop cannot send frames between
        // the test's own commands.
        TManagerLockGuard Lock(Set.Manager.ManagerLock());
        return Fn();
    }
    // A poll that began after now has ended.
    void NextPoll() {
        const std::uint64_t Seen = Set.Obd->ReadingsPollCount();
        // The inner wait returns on the first count past Seen. That poll may have started before
        // this call, so the outer wait asks for one more poll after it. The assertion fails if the
        // counter never moved from Seen within the timeouts.
        ASSERT_NE(Set.Obd->WaitForReadingsPoll(Set.Obd->WaitForReadingsPoll(Seen, 5s), 5s), Seen);
    }

    // Sim is declared before Set, so the simulator already exists when Set takes its path.
    TSimProcess Sim{GetParam().Sim};
    TDeviceSet Set{Sim.Path(), GetParam().AdapterOnly};
};

TEST_P(DeviceSetSimTest, TheFunctionIsAttachedToItsCarrierWithItsFrames) {
    const TCarrierCase& C = GetParam();
    ASSERT_TRUE(Set.Obd->ModuleCompatible());
    EXPECT_EQ(Set.Adapter->ModuleCompatible(), C.Adapter);
    EXPECT_EQ(Set.Obd->UsedOBDwithAdapter(), C.Adapter);
    EXPECT_EQ(Set.Obd->UsedOBDwithKestro(), !C.Adapter);
    // The function's parent is the adapter when the adapter carries it, and the Gas ECU module
    // otherwise.
    EXPECT_EQ(Set.Obd->Parent(), C.Adapter ? static_cast<TBaseModule*>(Set.Adapter.get()) : Set.Kestro.get());
    TProtocolInstance Frames;
    ASSERT_TRUE(ProtocolInstanceFromName(C.Frames, Frames));
    // The obd-sum frames use a PC preamble of 0xC3; the other protocol uses 0xC4.
    EXPECT_EQ(Set.Obd->Protocol()->PreambPC(), Frames == piObdSum ? 0xC3 : 0xC4);
    // No carrier here has a first-generation adapter.
    EXPECT_FALSE(Set.AdapterV1->ModuleCompatible());
    // The readings request carries this PC's identifier, as the Gas ECU's do.
    NextPoll();
    char Pc[9];
    // Eight upper-case hex digits plus the terminating null fill the nine-byte buffer.
    std::snprintf(Pc, sizeof Pc, "%08X", static_cast<unsigned>(GetSystemVolumeSerialNumber()));
    EXPECT_EQ(Status("pc"), Pc);
}

TEST_P(DeviceSetSimTest, ValuesShowWhileTheCarIsConnectedAndNeverStale) {
    // Before the car connects, the RPM shows as a run of dashes.
    EXPECT_TRUE(Set.Obd->Disconnected());
    EXPECT_EQ(Shown("OBDRPM"), "-----");
    ASSERT_EQ(Sim.Control("obd connect 4"), "ok");
    // The connection passes through the delayed-connect status before it becomes connected.
    ASSERT_TRUE(test::WaitFor([&] { return Set.Obd->ConnectionStatus() == obdconn_DELAY_CONNECT; }, 10s));
    ASSERT_TRUE(test::WaitFor([&] { return Set.Obd->Connected(); }, 15s));
    // Waiting for a fresh poll means the RPM shown comes from a request made while connected.
    NextPoll();
    const std::string Rpm = Shown("OBDRPM");
    ASSERT_NE(Rpm, "-----");
    EXPECT_GT(std::stoi(Rpm), 500);
    // The car goes away: its last values go with it.
    ASSERT_EQ(Sim.Control("obd car off"), "ok");
    ASSERT_TRUE(test::WaitFor([&] { return !Set.Obd->Connected(); }, 10s));
    // A poll after the disconnect must clear the readings rather than keep the car's last values.
    NextPoll();
    EXPECT_EQ(Shown("OBDRPM"), "-----");
    EXPECT_EQ(Shown("OBDStFtB1"), "-----");
}

TEST_P(DeviceSetSimTest, AllowsAreWrittenAndReadBack) {
    // The carrier starts with 0x27 in the first allows byte.
    EXPECT_EQ(Status("allows").substr(0, 2), "27");
    {
        TAtomicSectionGuard Guard;
        // Calculated load, PID 04: the first byte's 0x10.
        Set.Obd->UIState().VariableByName("OBD_alw_readCalculatedEngineLoad")->SetIntValue(1);
    }
    ASSERT_TRUE(Exclusive([&] { return Set.Obd->WriteConfig({snOBDAllows}); }));
    // Setting the calculated-load flag adds 0x10: 0x27 | 0x10 = 0x37. The simulator counts one
    // write.
    EXPECT_EQ(Status("allows").substr(0, 2), "37");
    EXPECT_EQ(Status("writes"), "1");
    {
        TAtomicSectionGuard Guard;
        // Clearing the flag locally shows that the read-back below really comes from the carrier.
        Set.Obd->UIState().VariableByName("OBD_alw_readCalculatedEngineLoad")->SetIntValue(0);
    }
    ASSERT_TRUE(Exclusive([&] { return Set.Obd->ReadConfig({snOBDAllows, snOBDSettings}); }));
    TAtomicSectionGuard Guard;
    EXPECT_EQ(Set.Obd->UIState().VariableByName("OBDAllows01to08")->IntValue(), 0x37);
    EXPECT_NE(Set.Obd->UIState().VariableByName("OBD_alw_readCalculatedEngineLoad")->IntValue(), 0);
}

// The codes the carrier clears on its own travel in the settings block where its release has them.
TEST_P(DeviceSetSimTest, AutomaticClearingSettingsAreWrittenAndReadBack) {
    ASSERT_TRUE(Set.Obd->GateOpen(gateDB));
    // The table gate is open only for the Gas ECU carrier; the adapter's release lacks it.
    const bool Table = Set.Obd->GateOpen(gateID);
    EXPECT_EQ(Table, !GetParam().Adapter) << "the simulated adapter's release is C";
    const auto Put = [&](int Type, int Code1, int Code5) {
        TAtomicSectionGuard Guard;
        TUIStateOBD& UI = Set.Obd->UIState();
        UI.VariableByName("OBDAutoClearErrorsType")->SetIntValue(Type);
        UI.VariableByName("OBDACEUserTable1")->SetIntValue(Code1);
        UI.VariableByName("OBDACEUserTable5")->SetIntValue(Code5);
    };
    Put(2, 0x0420, 0xC100);
    ASSERT_TRUE(Exclusive([&] { return Set.Obd->WriteConfig({snOBDSettings}); }));
    // The values are zeroed locally so the read-back has to restore them.
    Put(0, 0, 0);
    ASSERT_TRUE(Exclusive([&] { return Set.Obd->ReadConfig({snOBDSettings}); }));
    TAtomicSectionGuard Guard;
    TUIStateOBD& UI = Set.Obd->UIState();
    EXPECT_EQ(UI.VariableByName("OBDAutoClearErrorsType")->IntValue(), 2);
    // The clearing type is expected back on every carrier. The two table codes are checked only
    // where the gate is open.
    if (!Table) return;  // a carrier without the table leaves it as the program had it
    EXPECT_EQ(UI.VariableByName("OBDACEUserTable1")->IntValue(), 0x0420);
    EXPECT_EQ(UI.VariableByName("OBDACEUserTable5")->IntValue(), 0xC100);
}

TEST_P(DeviceSetSimTest, ASettingsFileHoldsTheFunctionsSettings) {
    EXPECT_TRUE(Set.Manager.PrepareFileSections().Has(snOBDSettings));
    // The allows are written from the PC's choice but are not saved to a settings file.
    EXPECT_FALSE(Set.Manager.PrepareFileSections().Has(snOBDAllows)) << "the allows are the PC's choice, not the car's";
}

INSTANTIATE_TEST_SUITE_P(Carriers, DeviceSetSimTest, ::testing::ValuesIn(Carriers), CaseName);

TEST(DeviceSetFirstGenerationTest, AFirstGenerationAdapterBehindTheGasEcuTakesNoOtherModule) {
    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--with-adapter", "--adapter-generation", "1"}};
    // A TEST has no fixture, so the device set is connected here and the timer thread is stopped
    // at the end.
    TDeviceSet Set{Sim.Path(), false};
    ASSERT_TRUE(Set.Connect(10s));
    EXPECT_TRUE(Set.AdapterV1->ModuleCompatible());
    EXPECT_TRUE(Set.AdapterV1->PresentInSession());
    // Once the first-generation adapter has answered, neither the second-generation adapter nor
    // the OBD function is compatible.
    EXPECT_FALSE(Set.Adapter->ModuleCompatible());
    EXPECT_FALSE(Set.Obd->ModuleCompatible());
    Set.Manager.TimerThread().SetEnabled(false);
}

}  // namespace
}  // namespace kestro
