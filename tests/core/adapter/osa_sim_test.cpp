// The adaptation's settings write and reset against the simulated Gas ECU that carries the OBD
// function: a write empties the Gas ECU's tables only when it changed what they were learned
// with, and the reset empties both.

#include "core/adapter/osa.h"

#include <gtest/gtest.h>

#include <string>

#include "core/adapter/device_set.h"
#include "core/gasecu/kestro_vars.h"
#include "core/gasecu/model_tables.h"
#include "core/obd/obd_vars.h"
#include "support/sim_process.h"
#include "support/wait.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using test::TSimProcess;

constexpr const char* Zeros = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";

class OsaSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Set.Connect(10s));
        ASSERT_TRUE(Set.Obd->ModuleCompatible());
        ASSERT_EQ(Set.Kestro->Release(), "I");
    }
    void TearDown() override { Set.Manager.TimerThread().SetEnabled(false); }

    template <class F>
    auto Exclusive(F Fn) {
        TManagerLockGuard Lock(Set.Manager.ManagerLock());
        return Fn();
    }
    // The table as the simulated Gas ECU holds it, in hex.
    std::string Table(int Bank) {
        const std::string Line = Sim.Control(Bank == 1 ? "gasecu dump obd-b1" : "gasecu dump obd-b2");
        return Line.substr(Line.find(' ') + 1);
    }
    // Both tables learned something.
    void Learned() {
        for (int Bank : {1, 2}) {
            {
                TAtomicSectionGuard Guard;
                for (int R = 0; R < OsaTableSize; ++R)
                    for (int C = 0; C < OsaTableSize; ++C)
                        Set.Kestro->UIState()
                            .Var(AdaptName(Bank == 1 ? atOBDAdaptTableB1 : atOBDAdaptTableB2, R, C))
                            .SetIntValue(R - C + Bank);
            }
            ASSERT_TRUE(Exclusive([&] { return Set.Kestro->WriteOBDAdaptTable(Bank); }));
            ASSERT_NE(Table(Bank), Zeros);
        }
    }
    void SetUi(TVarName Name, int Value) {
        TAtomicSectionGuard Guard;
        Set.Obd->UIState().Var(Name.Name).SetIntValue(Value);
    }
    int Ui(TVarName Name) {
        TAtomicSectionGuard Guard;
        return Set.Obd->UIState().Var(Name.Name).IntValue();
    }

    TSimProcess Sim{{"--persona", "gasecu", "--release", "I"}};
    TDeviceSet Set{Sim.Path(), false};
};

TEST_F(OsaSimTest, AWriteClearsTheTablesOnlyWhenTheTrimsAreReadAnotherWay) {
    Learned();
    const std::string B1 = Table(1), B2 = Table(2);
    // The largest correction: the tables stay.
    SetUi(kv::OBDAdaptMaxCorr_EE, 12);
    TOsaWriteResult R = Exclusive([&] { return OsaWriteSettings(*Set.Obd, *Set.Kestro); });
    EXPECT_TRUE(R.Written);
    EXPECT_FALSE(R.ClearRequired);
    EXPECT_EQ(Table(1), B1);
    EXPECT_EQ(Table(2), B2);
    // The inversion: both go.
    SetUi(kv::OBDConfig_1_EE_isCorrectionsInverted, 1);
    R = Exclusive([&] { return OsaWriteSettings(*Set.Obd, *Set.Kestro); });
    EXPECT_TRUE(R.Written);
    EXPECT_TRUE(R.ClearRequired);
    EXPECT_TRUE(R.TablesCleared);
    EXPECT_EQ(Table(1), Zeros);
    EXPECT_EQ(Table(2), Zeros);
    // Written again unchanged: nothing more is cleared.
    Learned();
    R = Exclusive([&] { return OsaWriteSettings(*Set.Obd, *Set.Kestro); });
    EXPECT_FALSE(R.ClearRequired);
    EXPECT_NE(Table(1), Zeros);
    // What the carrier now holds reads back.
    SetUi(kv::OBDAdaptMaxCorr_EE, 25);
    SetUi(kv::OBDConfig_1_EE_isCorrectionsInverted, 0);
    ASSERT_TRUE(Exclusive([&] { return OsaReadSettings(*Set.Obd, *Set.Kestro); }));
    EXPECT_EQ(Ui(kv::OBDAdaptMaxCorr_EE), 12);
    EXPECT_NE(Ui(kv::OBDConfig_1_EE_isCorrectionsInverted), 0);
    TAtomicSectionGuard Guard;
    EXPECT_EQ(Set.Kestro->UIState().Var(AdaptName(atOBDAdaptTableB2, 4, 0)).IntValue(), 6);
}

TEST_F(OsaSimTest, SwitchingLtftControlOffClearsBothTables) {
    Learned();
    ASSERT_NE(Ui(kv::OBDConfig_1_EE_isAdaptControlLtFt), 0);  // as the carrier leaves the factory
    SetUi(kv::OBDConfig_1_EE_isAdaptControlLtFt, 0);
    const TOsaWriteResult R = Exclusive([&] { return OsaWriteSettings(*Set.Obd, *Set.Kestro); });
    EXPECT_TRUE(R.TablesCleared);
    EXPECT_EQ(Table(1), Zeros);
    EXPECT_EQ(Table(2), Zeros);
}

// The Gas ECU applies what its tables hold for the cell the engine works in.
TEST_F(OsaSimTest, TheActualCorrectionsAreThoseOfTheCellTheEngineWorksIn) {
    for (int Bank : {1, 2}) {
        {
            TAtomicSectionGuard Guard;
            for (int R = 0; R < OsaTableSize; ++R)
                for (int C = 0; C < OsaTableSize; ++C)
                    Set.Kestro->UIState()
                        .Var(AdaptName(Bank == 1 ? atOBDAdaptTableB1 : atOBDAdaptTableB2, R, C))
                        .SetIntValue(Bank == 1 ? 5 : -3);
        }
        ASSERT_TRUE(Exclusive([&] { return Set.Kestro->WriteOBDAdaptTable(Bank); }));
    }
    const auto Actual = [&](TVarName Name) {
        TAtomicSectionGuard Guard;
        return Set.Kestro->UIState().Var(Name.Name).IntValue();
    };
    EXPECT_TRUE(test::WaitFor([&] {
        return Actual(kv::RealActualOBDAdaptCorrValB1) == 5 && Actual(kv::RealActualOBDAdaptCorrValB2) == -3;
    })) << Actual(kv::RealActualOBDAdaptCorrValB1) << " " << Actual(kv::RealActualOBDAdaptCorrValB2);
}

TEST_F(OsaSimTest, TheResetClearsBothTables) {
    Learned();
    ASSERT_TRUE(Exclusive([&] { return OsaReset(*Set.Kestro); }));
    EXPECT_EQ(Table(1), Zeros);
    EXPECT_EQ(Table(2), Zeros);
}

}  // namespace
}  // namespace kestro
