// Reading the base maps while the simulated engine collects them: the incremental read fetches
// only the blocks where new points arrived, the rotation read takes one block per call in turn
// and only while the controller collects, and a cleared map is read from its start again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gasecu/kestro_module.h"
#include "core/gasecu/model_blocks.h"
#include "core/gasecu/model_tables.h"
#include "kestro_session.h"

namespace kestro {
namespace {

using test::TKestroSession;

class MapReadSimTest : public ::testing::Test {
protected:
    // The requests Op made.
    template <class TOp>
    std::vector<std::string> Requests(TKestroSession& S, TOp&& Op) {
        const std::size_t Before = S.Log().size();
        Op();
        const auto Log = S.Log();
        return std::vector<std::string>(Log.begin() + static_cast<long>(Before), Log.end());
    }
    static int Ui(TKestroSession& S, const std::string& Name) {
        TAtomicSectionGuard G;
        return S.Module->UIState().RequireVariable(Name).IntValue();
    }
    static void SetUi(TKestroSession& S, const std::string& Name, int Value) {
        TAtomicSectionGuard G;
        S.Module->UIState().RequireVariable(Name).SetIntValue(Value);
    }
    // Polls the readings until the gas map holds at least N points (one point every few polls).
    static bool RunUntilGasPoints(TKestroSession& S, int N) {
        for (int I = 0; I < 2000; ++I) {
            if (!S.Module->GetReadings()) return false;
            if (Ui(S, "RealLastGasMapPointIdx") >= N) return true;
        }
        return false;
    }
};

TEST_F(MapReadSimTest, IncrementalReadFetchesOnlyTheBlocksWithNewPoints) {
    TKestroSession S("E", {"--scenario", "load"});
    S.Connect();
    ASSERT_TRUE(S.M.DeviceCompatible());
    const int Start = Ui(S, "LocalLastGasMapPointIdx");
    ASSERT_EQ(Start, Ui(S, "RealLastGasMapPointIdx"));
    ASSERT_LT(Start, 40);

    // Nothing new: nothing sent.
    EXPECT_EQ(Requests(S, [&] { EXPECT_TRUE(S.Module->GetMapGas()); }), std::vector<std::string>{});

    // New points across a block border: the block being filled and the next, in one call.
    ASSERT_TRUE(RunUntilGasPoints(S, 41));
    const int Filled = Ui(S, "RealLastGasMapPointIdx");
    std::vector<std::string> Want;
    for (int B = Start / 20; B <= Filled / 20 && B < 4; ++B) Want.push_back("cmd:15:" + std::to_string(B));
    EXPECT_EQ(Requests(S, [&] { EXPECT_TRUE(S.Module->GetMapGas()); }), Want);
    EXPECT_EQ(Ui(S, "LocalLastGasMapPointIdx"), Filled);
    EXPECT_NE(Ui(S, MapPointName(mfGas, Filled - 1) + "PcolClass") + Ui(S, MapPointName(mfGas, Filled - 1) + "Tb"), 0);

    // Cleared in the controller: the smaller count restarts the read from the first block.
    ASSERT_TRUE(S.Module->DoAction(doACT_APP_clearMapGas));
    ASSERT_TRUE(RunUntilGasPoints(S, 1));
    EXPECT_EQ(Requests(S, [&] { EXPECT_TRUE(S.Module->GetMapGas()); }), std::vector<std::string>{"cmd:15:0"});
    const int Now = Ui(S, "RealLastGasMapPointIdx");
    EXPECT_EQ(Ui(S, "LocalLastGasMapPointIdx"), Now);
    // Nothing of the old map is left above the new points.
    for (int P = Now + 1; P < MapPointCount; ++P) EXPECT_EQ(Ui(S, MapPointName(mfGas, P) + "Tb"), 0) << P;
}

TEST_F(MapReadSimTest, RotationReadsOneBlockAtATimeWhileCollecting) {
    TKestroSession S("I", {"--scenario", "load"});
    S.Connect();
    ASSERT_TRUE(S.M.DeviceCompatible());
    // The engine soon runs on gas.
    ASSERT_TRUE(RunUntilGasPoints(S, Ui(S, "RealLastGasMapPointIdx") + 1));
    ASSERT_EQ(Ui(S, "RealSystemState"), 5);

    std::vector<std::string> Got;
    for (int I = 0; I < 5; ++I) {
        const auto R = Requests(S, [&] { EXPECT_TRUE(S.Module->GetRotateMapGas()); });
        Got.insert(Got.end(), R.begin(), R.end());
    }
    EXPECT_EQ(Got, (std::vector<std::string>{"cmd:15:0", "cmd:15:1", "cmd:15:2", "cmd:15:3", "cmd:15:0"}));
    EXPECT_EQ(Ui(S, "LocalLastGasMapPointIdx"), Ui(S, "RealLastGasMapPointIdx"));

    // Not collecting on this fuel: nothing is sent, and the turn does not move on.
    SetUi(S, "RealSystemState", 1);
    EXPECT_EQ(Requests(S, [&] { EXPECT_FALSE(S.Module->GetRotateMapGas()); }), std::vector<std::string>{});
    EXPECT_EQ(Requests(S, [&] { EXPECT_FALSE(S.Module->GetRotateMapPetrol()); }), std::vector<std::string>{});
    SetUi(S, "RealSystemState", 5);
    EXPECT_EQ(Requests(S, [&] { EXPECT_TRUE(S.Module->GetRotateMapGas()); }), std::vector<std::string>{"cmd:15:1"});
}

}  // namespace
}  // namespace kestro
