/*
 * Checks the gas-injector logic against worked cases. EvaluateInjectorTest turns per-cylinder
 * cycle counts into a reference cylinder, percentage corrections, per-cylinder classes and one
 * verdict. InjectorVerdictText and InjectorVerdictAlarming turn that verdict into a message and an
 * alarm flag, and CopyCorrectionsToDevice folds the corrections into the controller's correction
 * bytes. InjectorChartValues gives the bars of a chart, and TInjTestLoadWatch latches a start
 * pressure and reports when the load has drifted. TInjectorCleaning is a tick-driven procedure
 * whose timer is supplied as two hooks, here driven by a fake clock.
 */
#include "core/gasecu/injector_efficiency.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kestro {
namespace {

using TCycles = std::array<int, KestroMaxCylinders>;
using TCorrs = std::array<std::int8_t, KestroMaxCylinders>;

// Each case traces one evaluation, and each correction is count / reference * 100 - 100, capped at
// +-100. For example, {100, 110, 100, 90} has mean 100, so cylinder 1 is the reference and
// cylinder 2 gets 110 / 100 * 100 - 100 = 10. A correction of 5 % or more either way needs
// corrections, and 15 % or more means replacing. Four cylinders at 350 give ivCheckGasValve, while
// one at 349 keeps them in norm.
TEST(InjectorEvaluationTest, JudgesTheCycleCounts) {
    const struct {
        const char* Name;
        TCycles Cycles;
        int Cylinders;
        int ReferenceIndex;
        std::vector<double> Corrections;  // of the judged cylinders
        TInjectorVerdict Verdict;
    } Cases[] = {
        {"one cylinder rich, one lean", {100, 110, 100, 90}, 4, 0, {0, 10, 0, -10}, ivRequireCorrections},
        {"all equal", {200, 200, 200, 200, 200, 200}, 6, 0, {0, 0, 0, 0, 0, 0}, ivInNorm},
        {"small spread stays in norm", {100, 104, 97, 100}, 4, 0, {0, 4, -3, 0}, ivInNorm},
        // Mean 100: 95 and 105 are equally close, the first one is the reference.
        {"tie takes the first", {95, 105}, 2, 0, {0, 105.0 / 95 * 100 - 100}, ivRequireCorrections},
        {"exactly 5 % is the second class", {100, 105, 100, 95}, 4, 0, {0, 5, 0, -5}, ivRequireCorrections},
        {"exactly 15 % is the third class", {100, 115, 100, 85}, 4, 0, {0, 15, 0, -15}, ivReplace},
        {"reference past the first", {50, 100, 120, 100}, 4, 1, {-50, 0, 20, 0}, ivReplace},
        // The reference never fired: no correction can be computed against it.
        {"reference zero", {0, 0, 0, 1}, 4, 0, {0, 0, 0, 0}, ivInNorm},
        {"corrections limited to +100", {10, 10, 10, 10, 10, 10, 10, 300}, 8, 0, {0, 0, 0, 0, 0, 0, 0, 100}, ivReplace},
        {"corrections limited to -100 side",
         {300, 300, 300, 300, 300, 300, 300, 0},
         8,
         0,
         {0, 0, 0, 0, 0, 0, 0, -100},
         ivReplace},
        {"all at the upper count", {350, 350, 350, 350}, 4, 0, {0, 0, 0, 0}, ivCheckGasValve},
        {"one short of the upper count", {350, 350, 350, 349}, 4, 0, {0, 0, 0, 349.0 / 350 * 100 - 100}, ivInNorm},
        // Cylinders past the configured ones do not count, whatever they hold.
        {"unconfigured cylinders ignored", {100, 100, 350, 350, 0, 0, 0, 0}, 2, 0, {0, 0}, ivInNorm},
        {"no cylinders judges the first", {120, 60}, 0, 0, {0}, ivInNorm},
        {"negative count judges the first", {120, 60}, -3, 0, {0}, ivInNorm},
        {"too many judges eight", {100, 100, 100, 100, 100, 100, 100, 100}, 12, 0, {0, 0, 0, 0, 0, 0, 0, 0}, ivInNorm},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TInjectorEvaluation E = EvaluateInjectorTest(C.Cycles, C.Cylinders);
        // ASSERT rather than EXPECT, because the loop below indexes Corrections by cylinder. The
        // expected count is what the evaluation must judge: 0 or -3 configured still judges one
        // cylinder, and 12 judges eight.
        ASSERT_EQ(E.Cylinders, static_cast<int>(C.Corrections.size()));
        EXPECT_EQ(E.ReferenceIndex, C.ReferenceIndex);
        // The reported reference must be the raw count of the reference cylinder, e.g. 100 at
        // index 1 in the case where the reference is past the first.
        EXPECT_EQ(E.Reference, C.Cycles[static_cast<std::size_t>(C.ReferenceIndex)]);
        for (std::size_t K = 0; K < KestroMaxCylinders; ++K) {
            // Cylinders past the judged ones must carry a zero correction and class 0, whatever
            // count they hold.
            const double Expected = K < C.Corrections.size() ? C.Corrections[K] : 0;
            // A tolerance rather than equality, since corrections such as 105 / 95 * 100 - 100 are
            // not exact in binary floating point.
            EXPECT_NEAR(E.Corrections[K], Expected, 1e-9) << "cylinder " << K + 1;
            if (K >= C.Corrections.size()) {
                EXPECT_EQ(E.Classes[K], 0) << "cylinder " << K + 1;
            }
        }
        EXPECT_EQ(E.Verdict, C.Verdict);
    }
}

// Only the replace and gas-valve verdicts raise an alarm, and ivNone maps to an empty text.
TEST(InjectorEvaluationTest, VerdictTextsAndTheirAlarm) {
    const struct {
        TInjectorVerdict Verdict;
        const char* Text;
        bool Alarm;
    } Cases[] = {
        {ivNone, "", false},
        {ivInNorm, "Gas injectors in norm", false},
        {ivRequireCorrections, "Gas injectors require corrections", false},
        {ivReplace, "Gas injectors needs to be replaced", true},
        {ivCheckGasValve, "Check if gas valve is working properly", true},
    };
    for (const auto& C : Cases) {
        EXPECT_STREQ(InjectorVerdictText(C.Verdict), C.Text);
        EXPECT_EQ(InjectorVerdictAlarming(C.Verdict), C.Alarm) << C.Text;
    }
    // Ties an evaluation to its text end to end, using two of the cases judged above.
    EXPECT_STREQ(InjectorVerdictText(EvaluateInjectorTest({100, 110, 100, 90}, 4).Verdict),
                 "Gas injectors require corrections");
    EXPECT_STREQ(InjectorVerdictText(EvaluateInjectorTest({350, 350, 350, 350}, 4).Verdict),
                 "Check if gas valve is working properly");
}

// The counts, the configured cylinders and the zero-based injector under test (4 is cylinder 5)
// decide the bars. Here 100 cycles give 10, 250 give 4, 125 give 8 and 50 give 20, while a zero
// count, 350, 400 and the cylinder under test show none.
TEST(InjectorEvaluationTest, ChartShowsMeasuredCylindersOnly) {
    const TCycles Cycles{100, 350, 0, 250, 200, 400, 125, 50};
    const auto V = InjectorChartValues(Cycles, 8, 4);
    const double Expected[] = {10, 0, 0, 4, 0 /* under test */, 0, 8, 20};
    for (std::size_t K = 0; K < KestroMaxCylinders; ++K) EXPECT_DOUBLE_EQ(V[K], Expected[K]) << K + 1;
    // No injector under test; the unconfigured cylinders have no bar.
    const auto W = InjectorChartValues(Cycles, 5, -1);
    // Cylinder 5 (200 cycles) now has a bar because nothing is under test, and cylinder 7 has none
    // because only five cylinders are configured.
    EXPECT_DOUBLE_EQ(W[4], 5);
    EXPECT_DOUBLE_EQ(W[6], 0);
    // Zero configured cylinders still shows the first one, just as the evaluation still judges
    // one.
    EXPECT_DOUBLE_EQ(InjectorChartValues(Cycles, 0, -1)[0], 10);
}

// Each judged cylinder's new byte is its current one plus the rounded correction, held to -20..20:
// 2 + 10 = 12 in the first case, and 19 + 100 stops at 20. In the rounding cases, 201 against 200
// is +0.5 and gives 0, while 203 is +1.5 and gives 2.
TEST(InjectorEvaluationTest, CopyAddsRoundedCorrectionsWithinTheDeviceRange) {
    const struct {
        const char* Name;
        TCycles Cycles;
        int Cylinders;
        TCorrs Current;
        TCorrs Expected;
    } Cases[] = {
        {"adds", {100, 110, 100, 90}, 4, {1, 2, -3, 0}, {1, 12, -3, -10}},
        // +50 % on 0 and -50 % on -5 leave the range: kept at its ends, never wrapped.
        {"clamped at +-20", {100, 150, 100, 50}, 4, {0, 0, 0, -5}, {0, 20, 0, -20}},
        {"past the range at +-100", {10, 10, 10, 300}, 4, {0, 0, 0, 19}, {0, 0, 0, 20}},
        // Half a percent rounds to even.
        {"rounds half to even", {200, 201, 200, 199, 200, 200, 200, 200}, 8, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"rounds", {200, 203, 200, 197}, 4, {}, {0, 2, 0, -2}},
        // The cylinders not judged keep what the device holds, even a value past the editors' range.
        {"unjudged kept", {100, 110, 0, 0}, 2, {0, 0, 50, -7}, {0, 10, 50, -7}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The evaluation is computed fresh per case and its corrections are added to Current; R is
        // what the device should hold afterwards.
        const auto R = CopyCorrectionsToDevice(C.Current, EvaluateInjectorTest(C.Cycles, C.Cylinders));
        for (std::size_t K = 0; K < KestroMaxCylinders; ++K) EXPECT_EQ(int(R[K]), int(C.Expected[K])) << K + 1;
    }
}

// Observe takes whether the poll succeeded and the pressure it read. It returns true once a
// reading has moved more than 0.20 bar from the latched start, and only successful readings latch
// or compare.
TEST(InjTestLoadWatchTest, StartIsTakenFromTheFirstReadingThatArrived) {
    TInjTestLoadWatch W;
    W.Start();
    // A failed first poll: its cleared value is no start and cannot stop the test.
    EXPECT_FALSE(W.Observe(false, 0.0));
    EXPECT_FALSE(W.Latched());
    EXPECT_FALSE(W.Observe(true, -0.55));
    EXPECT_TRUE(W.Latched());
    EXPECT_DOUBLE_EQ(W.StartPcol(), -0.55);
    EXPECT_FALSE(W.Observe(true, -0.40));  // 0.15 bar
    EXPECT_FALSE(W.Observe(true, -0.75));  // 0.20 bar is still within
    EXPECT_FALSE(W.Observe(false, 0.0));   // a failed poll later changes nothing
    EXPECT_TRUE(W.Observe(true, -0.30));   // 0.25 bar
    // A later reading that far from the start also reports it, here 0.25 bar on the other side.
    EXPECT_TRUE(W.Observe(true, -0.80));
    // The next test starts afresh.
    W.Start();
    // After Start the old start is dropped: -0.30 is latched as the new one, so -0.31 is only 0.01
    // bar away.
    EXPECT_FALSE(W.Latched());
    EXPECT_FALSE(W.Observe(true, -0.30));
    EXPECT_FALSE(W.Observe(true, -0.31));
}

// The timer the procedure asks for, as a clock that jumps to each tick.
struct TFakeTimer {
    // Running and IntervalMs record the procedure's last start or stop call; Now is advanced only
    // by RunTicks.
    bool Running = false;
    int IntervalMs = 0;
    int Now = 0;
    // The hooks capture this, so the TFakeTimer must outlive the TInjectorCleaning built from
    // them.
    TInjectorCleaning::TTimer Hooks() {
        return {[this](int Ms) {
                    Running = true;
                    IntervalMs = Ms;
                },
                [this] { Running = false; }};
    }
};

// One tick as the test sees it: when it fired, the mask Tick returned (bit K set puts cylinder K +
// 1 on gas, 0xFF puts all on gas) and the state after it.
struct TStep {
    int At;  // ms since "Active"
    int Mask;
    int State;
};

// Advances the fake clock by the interval the procedure set last, then ticks, so each step's At is
// when that tick would fire. It stops early once a tick stops the timer, so it can return fewer
// than Ticks steps.
std::vector<TStep> RunTicks(TInjectorCleaning& C, TFakeTimer& T, int Cylinders, int Ticks) {
    std::vector<TStep> Steps;
    for (int I = 0; I < Ticks && T.Running; ++I) {
        T.Now += T.IntervalMs;
        const int Mask = C.Tick(Cylinders);
        Steps.push_back({T.Now, Mask, C.State()});
    }
    return Steps;
}

// With the defaults of 300 ms per cylinder and 9000 ms between cycles, the procedure starts on a
// 250 ms timer. The tick at 250 goes to state -1 and the one at 500 to state 0; then each 300 ms
// one cylinder runs on gas. After cylinder 4, the tick at 2000 returns to petrol and waits 9000
// ms, so cylinder 1 comes again at 11000.
TEST(InjectorCleaningTest, CylindersTakeTurnsOnGasThenPauseOnPetrol) {
    TFakeTimer T;
    TInjectorCleaning C(T.Hooks());
    EXPECT_EQ(C.CylTimeMs(), 300);
    EXPECT_EQ(C.CycleDelayMs(), 9000);
    C.Activate();
    EXPECT_EQ(C.State(), -10);
    EXPECT_TRUE(T.Running);
    EXPECT_EQ(T.IntervalMs, 250);
    const std::vector<TStep> Expected = {
        {250, 0x00, -1},  // all on petrol
        {500, 0x00, 0},   // state -1: no cylinder yet
        {800, 0x01, 1},   {1100, 0x02, 2},  {1400, 0x04, 3}, {1700, 0x08, 4}, {2000, 0x00, 0},  // the pause on petrol
        {11000, 0x01, 1}, {11300, 0x02, 2},
    };
    const auto Steps = RunTicks(C, T, 4, static_cast<int>(Expected.size()));
    ASSERT_EQ(Steps.size(), Expected.size());
    for (std::size_t I = 0; I < Steps.size(); ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(Steps[I].At, Expected[I].At);
        EXPECT_EQ(Steps[I].Mask, Expected[I].Mask);
        EXPECT_EQ(Steps[I].State, Expected[I].State);
    }
    // Unticked: the next tick puts all back on gas and the timer stops.
    C.Deactivate();
    EXPECT_EQ(C.State(), -20);
    EXPECT_EQ(C.Tick(4), 0xFF);
    EXPECT_EQ(C.State(), -1);
    EXPECT_FALSE(T.Running);
    EXPECT_FALSE(C.Running());
}

// Cylinder time is held to 300..1000 ms and the cycle delay to 1000..9000 ms; each set of three
// pairs below tries a value under, inside and over its range.
TEST(InjectorCleaningTest, TimesStayInTheirRangesAndApplyFromTheNextTick) {
    TFakeTimer T;
    TInjectorCleaning C(T.Hooks());
    for (const auto& [Set, CylTime] : {std::pair{100, 300}, {650, 650}, {5000, 1000}}) {
        C.SetCylTimeMs(Set);
        EXPECT_EQ(C.CylTimeMs(), CylTime);
    }
    for (const auto& [Set, Delay] : {std::pair{0, 1000}, {4000, 4000}, {20000, 9000}}) {
        C.SetCycleDelayMs(Set);
        EXPECT_EQ(C.CycleDelayMs(), Delay);
    }
    C.SetCylTimeMs(500);
    C.SetCycleDelayMs(2000);
    C.Activate();
    // Eight cylinders, then the pause; a count past eight is taken as eight.
    const auto Steps = RunTicks(C, T, 12, 11);
    ASSERT_EQ(Steps.size(), 11u);
    // Steps 0 and 1 are the petrol and state-0 ticks, so steps 2 to 9 put cylinders 1 to 8 on gas
    // one at a time.
    for (int K = 0; K < 8; ++K) EXPECT_EQ(Steps[static_cast<std::size_t>(K + 2)].Mask, 1 << K) << K;
    EXPECT_EQ(Steps[10].Mask, 0);
    // The pause tick comes a full cylinder time after the last cylinder, and only then is the 2000
    // ms delay set.
    EXPECT_EQ(Steps[10].At - Steps[9].At, 500);
    EXPECT_EQ(T.IntervalMs, 2000);
    // A count below one is taken as one.
    TFakeTimer T1;
    TInjectorCleaning One(T1.Hooks());
    One.Activate();
    const auto S1 = RunTicks(One, T1, 0, 5);
    // With one cylinder the pattern is petrol, state 0, cylinder 1, pause, then cylinder 1 again.
    const int Masks[] = {0, 0, 1, 0, 1};
    for (std::size_t I = 0; I < S1.size(); ++I) EXPECT_EQ(S1[I].Mask, Masks[I]) << I;
}

// Abort stops the timer and resets the state to -1 at once, without the all-gas tick that
// Deactivate waits for. A new Activate then starts again from the petrol tick.
TEST(InjectorCleaningTest, AbortStopsWithoutAnotherMask) {
    TFakeTimer T;
    TInjectorCleaning C(T.Hooks());
    C.Activate();
    RunTicks(C, T, 4, 3);
    C.Abort();
    EXPECT_FALSE(T.Running);
    EXPECT_FALSE(C.Running());
    EXPECT_EQ(C.State(), -1);
    // Ticking again starts over from petrol.
    C.Activate();
    EXPECT_EQ(C.Tick(4), 0);
    EXPECT_EQ(C.State(), -1);
}

}  // namespace
}  // namespace kestro
