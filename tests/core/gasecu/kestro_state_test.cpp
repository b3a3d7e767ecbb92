/*
 * Checks the Gas ECU device-side and UI-side variable states: that they pair up after merging into
 * the global states, how the UI's chart copy of the model stops at the first invalid point, the
 * parameters' default values, and the RPM window of the base-map beep. The fixture builds both
 * states on top of global ones and links the UI state to the device state before merging. Values
 * are planted on the device side, and the UI sees them only after CopyExtraFromDevState.
 */
#include "core/gasecu/kestro_state.h"

#include <gtest/gtest.h>

#include "core/gasecu/model_tables.h"

namespace kestro {
namespace {

// Both Gas ECU states merged into the global ones, as the program has them.
class KestroStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        UI->SetDevState(Dev.get());
        UI->Merge(true);
        UI->Merge(false);
        GlobalUI.SyncEvents(GlobalDev);
    }
    void SetModelPoint(int N, double Tb, double Tg) {
        TAtomicSectionGuard G;
        Dev->Var(ModelPointName(N) + "Tb").SetDoubleValue(Tb);
        Dev->Var(ModelPointName(N) + "Tg").SetDoubleValue(Tg);
    }
    void SetModelPointTbRaw(int N, TBytes Raw) {
        TAtomicSectionGuard G;
        // Raw bytes are stored as they are, so marker values such as FF FF can be planted that a
        // double setter would not produce.
        Dev->Var(ModelPointName(N) + "Tb").SetRawData(Raw, true);
    }
    TGlobalDevState GlobalDev;
    TGlobalUIState GlobalUI;
    // Members are initialized in declaration order, so GlobalDev and GlobalUI already exist when
    // these two take references to them.
    std::unique_ptr<TDevStateKestro> Dev = std::make_unique<TDevStateKestro>(GlobalDev);
    std::unique_ptr<TUIStateKestro> UI = std::make_unique<TUIStateKestro>(GlobalUI);
};

TEST_F(KestroStateTest, BothSidesPairPositionByPosition) {
    ASSERT_GT(Dev->VariableCount(), 1000);
    EXPECT_GT(UI->VariableCount(), Dev->VariableCount()) << "flags and locals follow the mirrors";
    // Every device variable must sit at the same index as its UI counterpart; the UI's extra
    // variables come only after that shared prefix.
    for (int I = 0; I < Dev->VariableCount(); ++I) {
        ASSERT_EQ(Dev->Variables(I)->Name(), UI->Variables(I)->Name()) << I;
        ASSERT_EQ(Dev->Variables(I)->Section(), UI->Variables(I)->Section()) << I;
    }
    // After both merges, the global states hold exactly as many variables as the module's own
    // states.
    EXPECT_EQ(GlobalDev.VariableCount(), Dev->VariableCount());
    EXPECT_EQ(GlobalUI.VariableCount(), UI->VariableCount());
    EXPECT_EQ(Dev->Var("ConfigGasInjectors").Section(), "AppBasic");
    // Looking up an unknown name throws rather than returning a default.
    EXPECT_THROW(Dev->Var("NoSuchVariable"), Exception);
}

TEST_F(KestroStateTest, ChartCopyOfTheModel) {
    struct TCase {
        const char* Name;
        int InvalidPoint;  // -1: all valid
        TBytes InvalidTb;
        int LastIdx;
    } Cases[] = {
        {"Full", -1, {}, 14},
        {"Point5Unused", 5, {0xFF, 0xFF}, 4},
        {"Point0Unused", 0, {0xFF, 0xFF}, -1},
        {"NegativeTime", 9, {0xFF, 0x00}, 8},
    };
    for (const auto& C : Cases) {
        // Every case first rewrites all 15 points, so the invalid point of the previous case does
        // not carry over.
        for (int I = 0; I < 15; ++I) SetModelPoint(I, 1.0 + I, 2.0 + I);
        if (C.InvalidPoint >= 0) SetModelPointTbRaw(C.InvalidPoint, C.InvalidTb);
        UI->CopyExtraFromDevState();
        EXPECT_EQ(UI->OriginalModelLastIdx(), C.LastIdx) << C.Name;
        for (int I = 0; I < 15; ++I) {
            auto [Tb, Tg] = UI->ChartModelPoint(I);
            if (I <= C.LastIdx) {
                EXPECT_DOUBLE_EQ(Tb, 1.0 + I) << C.Name << " " << I;
                EXPECT_DOUBLE_EQ(Tg, 2.0 + I) << C.Name << " " << I;
            } else {
                // Points past the last valid one read back as 65535, the same value an unset Tb
                // holds by default.
                EXPECT_EQ(Tb, 65535) << C.Name << " " << I;
                EXPECT_EQ(Tg, 65535) << C.Name << " " << I;
            }
        }
    }
}

TEST_F(KestroStateTest, ParametersStartAtTheirDefaults) {
    EXPECT_EQ(Dev->Var(ModelPointName(3) + "Tb").DoubleValue(), 65535);
    EXPECT_EQ(Dev->Var(ModelPointName(3) + "Tb").RawData(), (TBytes{0xFF, 0xFF}));
    EXPECT_EQ(UI->Var("ConfigGasInjFullOpenTime").RawData(), (TBytes{0x03, 0xA7})) << "5 ms";
    EXPECT_EQ(UI->Var("ConfigInjectorsHeatingTemp").DoubleValue(), 15);
}

TEST_F(KestroStateTest, BaseMapBeepFollowsTheRpmWindow) {
    struct TCase {
        int Rpm;
        bool Beep;
    } Cases[] = {{1499, false}, {1500, true}, {3000, true}, {3001, false}};
    for (const auto& C : Cases) {
        {
            TAtomicSectionGuard G;
            // The RPM is stored high byte first: 1500 becomes 0x05, 0xDC.
            Dev->Var("RealRPM").SetRawData({static_cast<std::uint8_t>(C.Rpm >> 8), static_cast<std::uint8_t>(C.Rpm)}, true);
        }
        UI->CopyExtraFromDevState();
        EXPECT_EQ(UI->RpmBaseMapBeep(), C.Beep) << C.Rpm;
    }
}

}  // namespace
}  // namespace kestro
