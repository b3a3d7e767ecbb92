// The recorder's sets and blocks, the channel lists, sampling, and sampling on one thread while
// another reads and saves.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "recorder_fixture.h"
#include "support/wait.h"

namespace kestro {
namespace {

// Flattens every set's blocks into (start index, sample count) pairs, so a test can compare the
// whole block layout in one expression.
std::vector<std::pair<int, int>> Blocks(const TDataRecorder& R) {
    std::vector<std::pair<int, int>> Out;
    // Every buffer read in the walk goes through this one access object.
    TDataRecorder::TReadAccess Access(R);
    for (int S = 0; S < Access.Buffer().SetsCount(); ++S)
        for (int B = 0; B < Access.Buffer().Set(S).BlocksCount(); ++B)
            Out.emplace_back(Access.Buffer().Set(S).Block(B).StartIndex(), Access.Buffer().Set(S).Block(B).DataCount());
    return Out;
}

// In the Add arguments, the first flag is Recorded and the third Permanent. N is not recorded and
// is left out. P is permanent and goes ahead of X, although it was added after it.
TEST(DataRecorder, DefaultListPutsPermanentChannelsFirst) {
    TVariableList Vars;
    auto* X = TDoubleVariable::CreateLocal(&Vars, "X", "", 4);
    auto* P = TDoubleVariable::CreateLocal(&Vars, "P", "", 4);
    auto* N = TDoubleVariable::CreateLocal(&Vars, "N", "", 4);
    TVariableRecList C;
    C.Add(X, 0, 1, 0, true, true, false);
    C.Add(N, 0, 1, 0, false, true, false);
    C.Add(P, 0, 1, 0, true, false, true);
    TDataRecorder R;
    R.PrepareSettings(C);
    const TVariableRecList L = R.CurrentVariables();
    ASSERT_EQ(L.Count(), 2);
    EXPECT_EQ(L[0].Source, P);
    EXPECT_EQ(L[1].Source, X);

    // A permanent channel must also be recorded; otherwise PrepareSettings throws with this exact
    // text.
    TVariableRecList Bad;
    Bad.Add(P, 0, 1, 0, false, false, true);
    try {
        R.PrepareSettings(Bad);
        ADD_FAILURE();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "Programming error, variable P must have Recorded set to True");
    }
}

// Samples are arguments (State, A, B). Only the recording, unpaused samples count: two, then one
// after the resume, then one after the restart. This gives blocks {0,2}, {2,1} and {3,1}, all in
// one set because the channel list never changed.
TEST(DataRecorder, BlocksAcrossStartPauseAndStop) {
    test::TRecorderFixture F;
    auto& R = F.Recorder;
    F.Sample(1, 1, 1);  // not recording: nothing
    EXPECT_EQ(R.DataCount(), 0);
    R.StartRecording();
    F.Sample(1, 1, 1);
    F.Sample(1, 2, 1);
    R.SetPaused(true);
    F.Sample(1, 99, 1);  // paused: nothing
    R.SetPaused(false);
    F.Sample(1, 3, 1);
    R.StopRecording();
    R.StartRecording();
    F.Sample(1, 4, 1);
    R.StopRecording();
    EXPECT_EQ(Blocks(R), (std::vector<std::pair<int, int>>{{0, 2}, {2, 1}, {3, 1}}));
    EXPECT_EQ(R.SetsCount(), 1);
    // Each tuple is (position, expected block, that block's start). Position 1 lies in block 0,
    // which starts at 0. Positions outside 0..3 have no block.
    for (auto [Pos, Block, Start] :
         std::vector<std::tuple<int, int, int>>{{0, 0, 0}, {1, 0, 0}, {2, 1, 2}, {3, 2, 3}}) {
        auto B = R.FindBlock(Pos);
        ASSERT_TRUE(B) << Pos;
        EXPECT_EQ(B->BlockIndex, Block);
        EXPECT_EQ(B->StartIndex, Start);
    }
    EXPECT_FALSE(R.FindBlock(4));
    EXPECT_FALSE(R.FindBlock(-1));
    EXPECT_DOUBLE_EQ(F.ValueOf(2, "A"), 3);

    // Moved back for review, a new recording overwrites from there, and its block starts at the
    // data count: no two blocks claim a position.
    R.SetPosition(1);
    // Recording from position 1 overwrites A there with 50, and the data count stays 4. The new
    // block starts at the data count, so it is {4,0} rather than one overlapping the old blocks.
    R.StartRecording();
    F.Sample(1, 50, 1);
    R.StopRecording();
    EXPECT_EQ(R.DataCount(), 4);
    EXPECT_DOUBLE_EQ(F.ValueOf(1, "A"), 50);
    EXPECT_EQ(Blocks(R).back(), (std::pair<int, int>{4, 0}));
    // A position past the data is clamped to the data count, 4.
    R.SetPosition(100);
    EXPECT_EQ(R.Position(), 4);
    // The next sample is appended at position 4, inside the block that already starts there.
    R.StartRecording();
    F.Sample(1, 60, 1);
    EXPECT_EQ(R.DataCount(), 5);
    EXPECT_EQ(R.FindBlock(4)->StartIndex, 4);
}

// Narrowing the list to A alone must start a second set even though a view refresh comes in
// between. In that set A is channel 0, and B, absent from it, reads -999.
TEST(DataRecorder, ChangedChannelListStartsANewSetEvenAfterAViewRefresh) {
    test::TRecorderFixture F;
    F.Recorder.StartRecording();
    F.Sample(1, 2, 3);
    F.Recorder.StopRecording();
    TVariableRecList One;
    One.Add(F.Recorder.CurrentVariables()[1]);
    F.Recorder.SetCurrentVariables(One);
    F.Recorder.RefreshAllViews(true, true, false);
    F.Recorder.StartRecording();
    F.Sample(1, 7, 3);
    EXPECT_EQ(F.Recorder.SetsCount(), 2);
    EXPECT_DOUBLE_EQ(F.ValueAt(1, 0), 7);
    EXPECT_DOUBLE_EQ(F.ValueOf(1, "B"), -999);
}

TEST(DataRecorder, UnavailableValueIsRecordedAsZero) {
    test::TRecorderFixture F;
    // The "---" text marks A as unavailable. It is stored as 0, while B in the same sample keeps
    // its value, 2.
    F.A->SetOnValueToString([](TVariable&, std::string& Text) { Text = "---"; });
    F.Recorder.StartRecording();
    F.Sample(1, 12, 2);
    EXPECT_DOUBLE_EQ(F.ValueOf(0, "A"), 0);
    EXPECT_DOUBLE_EQ(F.ValueOf(0, "B"), 2);
}

TEST(DataRecorder, MinMaxSpansBlocksAndClearResets) {
    test::TRecorderFixture F;
    auto& R = F.Recorder;
    R.StartRecording();
    // A holds 5, -2, 8, 1 and 9.5 at positions 0 to 4. The pause splits these into two blocks, so
    // the range from 1 to 5 has to combine blocks to find -2 and 9.5.
    for (double V : {5.0, -2.0, 8.0}) F.Sample(0, V, 0);
    R.SetPaused(true);
    R.SetPaused(false);
    for (double V : {1.0, 9.5}) F.Sample(0, V, 0);
    auto M = R.MinMax(1, 1, 5);
    EXPECT_TRUE(M.Valid);
    EXPECT_DOUBLE_EQ(M.Min, -2);
    EXPECT_DOUBLE_EQ(M.Max, 9.5);
    // A range starting at the data count, or a channel index past the list, gives an invalid
    // result rather than a value.
    EXPECT_FALSE(R.MinMax(1, 5, 9).Valid);
    EXPECT_FALSE(R.MinMax(7, 0, 5).Valid);
    const auto Before = R.ChangeCount();
    // Clearing raises the change count so views can notice. It empties data and position but keeps
    // one set.
    R.ClearBuffer(true);
    EXPECT_GT(R.ChangeCount(), Before);
    EXPECT_EQ(R.DataCount(), 0);
    EXPECT_EQ(R.Position(), 0);
    EXPECT_EQ(R.SetsCount(), 1);
}

// Counts each callback. Its order sets slot 0 to "A", so the recorder's GetVariablesOrder can be
// shown to come from the view.
struct TCountingView : IRecorderView {
    int Views = 0, Values = 0, Required = 0;
    void RefreshView(bool, bool) override { ++Views; }
    void RefreshValues() override { ++Values; }
    void RequireRefresh() override { ++Required; }
    void GetVariablesOrder(TOrderArray& O) override { O[0] = "A"; }
    void SetVariablesOrder(const TOrderArray&) override {}
};

// The view was registered twice but is refreshed once per call. Values are refreshed only on the
// first refresh after a list change. After UnregisterView the fourth refresh leaves the view count
// at the 3 from the earlier calls.
TEST(DataRecorder, ViewsAreToldOnceEachAndValuesAfterAListChange) {
    test::TRecorderFixture F;
    TCountingView V;
    F.Recorder.RegisterView(&V);
    F.Recorder.RegisterView(&V);
    F.Recorder.RefreshAllViews(false, false, false);
    EXPECT_EQ(V.Views, 1);
    EXPECT_EQ(V.Values, 0);
    TVariableRecList One;
    One.Add(F.Recorder.CurrentVariables()[1]);
    F.Recorder.SetCurrentVariables(One);
    F.Recorder.RefreshAllViews(false, false, false);
    EXPECT_EQ(V.Values, 1);
    F.Recorder.RefreshAllViews(false, false, false);
    EXPECT_EQ(V.Values, 1);
    TOrderArray O;
    F.Recorder.GetVariablesOrder(O);
    EXPECT_EQ(O[0], "A");
    F.Recorder.UnregisterView(&V);
    F.Recorder.RefreshAllViews(false, false, true);
    EXPECT_EQ(V.Views, 3);
}

// Sampling on one thread while another reads, saves and exports: run under ThreadSanitizer
// (KESTRO_TSAN) to see the locking; the outcome is fixed by the sample count.
TEST(DataRecorder, SamplingWhileReadingAndSaving) {
    test::TRecorderFixture F;
    test::TTempDir Dir;
    auto& R = F.Recorder;
    R.StartRecording();
    constexpr int Samples = 20000;
    auto Device = std::async(std::launch::async, [&] {
        for (int I = 0; I < Samples; ++I) F.Sample(I % 5, I, -I);
    });
    int Saves = 0;
    bool Done = false;
    const auto End = test::TClock::now() + test::Patience;
    while (!Done && test::TClock::now() < End) {
        // Checked before the reads, so one more pass runs after sampling has ended.
        Done = Device.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        const int N = R.DataCount();
        if (N > 0) {
            double V = 0;
            EXPECT_TRUE(R.Value(N - 1, 1, V));
            // A was sampled as its own index, so the newest value cannot exceed N - 1.
            EXPECT_LE(V, N - 1);
            EXPECT_TRUE(R.FindBlock(N / 2));
            // The window covers the last 500 positions, clamped at 0 while fewer samples exist.
            EXPECT_TRUE(R.MinMax(1, std::max(0, N - 500), N).Valid);
        }
        if (Saves < 20) {
            R.SaveBuffer(Dir.File("s.rec"), {});
            R.ExportCsv(Dir.File("s.csv"), 0, N);
            ++Saves;
        }
    }
    ASSERT_TRUE(Done) << "sampling did not finish";
    Device.get();
    R.StopRecording();
    // The end state is fixed regardless of interleaving: 20000 samples, A's last value 19999, B's
    // minimum -19999.
    EXPECT_EQ(R.DataCount(), Samples);
    EXPECT_DOUBLE_EQ(F.ValueOf(Samples - 1, "A"), Samples - 1);
    EXPECT_DOUBLE_EQ(R.MinMax(2, 0, Samples).Min, -(Samples - 1));
    R.SaveBuffer(Dir.File("s.rec"), {});
    // A fresh fixture reads the final file back with every sample.
    test::TRecorderFixture G;
    TOrderArray Order;
    G.Recorder.ReadBuffer(Dir.File("s.rec"), Order);
    EXPECT_EQ(G.Recorder.DataCount(), Samples);
}

}  // namespace
}  // namespace kestro
