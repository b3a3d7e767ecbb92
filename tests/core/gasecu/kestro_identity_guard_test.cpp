// Every block is laid out by the connected controller's release: a controller whose identity
// does not tell one is not served, and no release outlives its connection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/gasecu/model_tables.h"
#include "kestro_session.h"

namespace kestro {
namespace {

using test::TKestroSession;

// The hex words of a block with one byte changed.
std::string WithByte(const std::string& Hex, std::size_t Offset, std::uint8_t Value) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string Out = Hex;
    Out[3 * Offset] = Digits[Value >> 4];
    Out[3 * Offset + 1] = Digits[Value & 0x0F];
    return Out;
}

TEST(KestroIdentityGuard, ReleaseByteDecidesWhetherTheControllerIsServed) {
    const struct {
        std::uint8_t Byte;
        const char* Release;  // "" : not served
    } Cases[] = {{'C', "C"}, {'c', "C"}, {0x00, ""}, {'1', ""}, {'@', ""}, {0xC3, ""}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(int{C.Byte});
        TKestroSession S("I");
        ASSERT_TRUE(S.Sim->Next("reply " + S.Dump("test")));
        ASSERT_TRUE(S.Sim->Next("reply " + WithByte(S.Dump("info"), 3, C.Byte)));
        S.Connect();
        EXPECT_EQ(S.M.DeviceCompatible(), *C.Release != 0);
        EXPECT_EQ(S.Module->Release(), C.Release);
        if (*C.Release == 0) {
            EXPECT_EQ(S.Sim->Count(), 2) << "nothing read after the test and the identity";
            EXPECT_FALSE(S.Module->WriteConfiguration(KestroConfigSections()));
        }
    }
}

TEST(KestroIdentityGuard, ShortIdentityLeavesTheDeviceUnconnectedUntilItAnswersWhole) {
    TKestroSession S("I");
    ASSERT_EQ(S.Sim->Control("gasecu truncate 2 64"), "ok");  // 60 data bytes
    S.Connect();
    EXPECT_FALSE(S.M.DeviceCompatible());
    EXPECT_EQ(S.Module->Release(), "");
    const int Served = S.Sim->Count();
    EXPECT_FALSE(S.Module->WriteConfiguration(KestroConfigSections()));
    EXPECT_FALSE(S.Module->DoAction(doACT_APP_buzzerBeep));
    EXPECT_EQ(S.Sim->Count(), Served) << "nothing sent";
    // The work loop tries again and connects once the identity comes whole.
    ASSERT_EQ(S.Sim->Control("gasecu truncate 2 off"), "ok");
    S.M.TimerThreadWorkStep();
    EXPECT_TRUE(S.M.DeviceCompatible());
    EXPECT_EQ(S.Module->Release(), "I");
}

TEST(KestroIdentityGuard, AReconnectDoesNotKeepTheLastControllersRelease) {
    TKestroSession S("I");
    S.Connect();
    ASSERT_EQ(S.Module->Release(), "I");
    ASSERT_EQ(S.Sim->Control("gasecu truncate 2 64"), "ok");
    S.Connect();
    EXPECT_FALSE(S.M.DeviceCompatible());
    EXPECT_EQ(S.Module->Release(), "");
}

// Points above the controller's count lose the values computed from them too.
TEST(KestroMapRead, PointsAboveTheCountAreClearedInAllFields) {
    TKestroSession S("I");
    S.Connect();
    ASSERT_TRUE(S.M.DeviceCompatible());
    auto& UI = S.Module->UIState();
    const int Count = UI.Var("RealLastPetrolMapPointIdx").IntValue();
    ASSERT_LT(Count, 60) << "a point beyond the blocks a full read fetches is needed";
    const int Point = 20 * (Count / 20 + 1) + 1;
    const TMapPointVars Locals = MapPointVars(UI, mfPetrol, Point);
    ASSERT_TRUE(Locals.LocalRpm && Locals.LocalPcol);
    {
        TAtomicSectionGuard Guard;
        Locals.LocalRpm->SetIntValue(1234);
        Locals.LocalPcol->SetDoubleValue(0.5);
    }
    S.Module->ReadInitParameters();  // reads the maps whole again
    TAtomicSectionGuard Guard;
    EXPECT_TRUE(Locals.LocalRpm->RawDataContainsOnly(0));
    EXPECT_TRUE(Locals.LocalPcol->RawDataContainsOnly(0));
}

class KestroActionGuard : public ::testing::Test {
protected:
    void SetUp() override {
        S.Connect();
        ASSERT_TRUE(S.M.DeviceCompatible());
    }
    TKestroSession S{"I"};
};

// A time the tick field cannot carry is refused before anything is sent, never wrapped.
TEST_F(KestroActionGuard, AutoCalibrationTimesOutOfTheTickRangeAreRefused) {
    auto& P = S.Module->AutoCalibrationParams();
    const int Served = S.Sim->Count();
    for (double Bad : {400.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(Bad);
        P.InitialOffset = Bad;
        EXPECT_THROW(S.Module->DoAction(doACT_APP_autoCalibration_START), EVariableError);
        P.InitialOffset = 1.1;
        P.MinInjTime = Bad;
        EXPECT_THROW(S.Module->DoAction(doACT_APP_autoSetupWithAutoCalibration_START), EVariableError);
        P.MinInjTime = 1.5;
    }
    EXPECT_EQ(S.Sim->Count(), Served);
    P.InitialOffset = 350.4;  // 65524 ticks: the largest that fits, to a tick
    EXPECT_TRUE(S.Module->DoAction(doACT_APP_autoCalibration_START));
    EXPECT_EQ(S.Sim->Last().substr(12, 5), "FF F4");
}

TEST_F(KestroActionGuard, OnlyAWholeReplyCountsAsASettingsChange) {
    ASSERT_FALSE(S.Module->WriteSettingsPerformed());
    ASSERT_TRUE(S.Sim->Next("reply 2E"));  // a valid frame that lacks the state byte
    EXPECT_FALSE(S.Module->DoAction(doACT_APP_getGasRelayEmulatorState));
    EXPECT_FALSE(S.Module->WriteSettingsPerformed());
    EXPECT_EQ(S.M.SessionCommandErrors().back(), "[Kestro] Decode_DoAction {doACT_APP_getGasRelayEmulatorState}: Param = "
                                                 "46, [Answer] = 5, Offset = 4, Len = 5, Expected = 6");
    EXPECT_TRUE(S.Module->DoAction(doACT_APP_getGasRelayEmulatorState));
    EXPECT_TRUE(S.Module->WriteSettingsPerformed());
}

}  // namespace
}  // namespace kestro
