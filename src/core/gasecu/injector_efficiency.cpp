/*
 * Evaluates the injector efficiency test and runs injector cleaning. EvaluateInjectorTest takes
 * each cylinder's cycle count and uses the cylinder closest to the mean as the reference. It then
 * grades each cylinder's percent deviation from that reference and derives an overall verdict. The
 * chart and correction helpers turn that evaluation into display values and into clamped device
 * corrections. TInjTestLoadWatch flags a drift of Pcol from its first valid reading.
 * TInjectorCleaning is a timer-driven state machine: Activate arms it, each Tick returns the
 * cylinder mask to drive, and Abort or StopState ends it.
 */
#include "core/gasecu/injector_efficiency.h"

#include <algorithm>
#include <cmath>

namespace kestro {

int ClampInjTestCylinders(int Count) { return std::clamp(Count, 1, KestroMaxCylinders); }

// For example, cycles 100, 110, 90, 105 give a mean of 101.25, so cylinder 0 (distance 1.25) is
// the reference. The corrections are 0, 10, -10 and 5, the classes 1, 2, 2 and 2, and the worst
// class, 2, becomes the verdict.
TInjectorEvaluation EvaluateInjectorTest(const std::array<int, KestroMaxCylinders>& Cycles, int Cylinders) {
    TInjectorEvaluation E;
    const int N = ClampInjTestCylinders(Cylinders);
    E.Cylinders = N;
    double Sum = 0;
    for (int K = 0; K < N; ++K) Sum += Cycles[static_cast<std::size_t>(K)];
    // The clamp keeps N at 1 or more, so the division is always defined.
    E.Mean = Sum / N;
    // The first of equally close cylinders is the reference.
    double Closest = 0;
    for (int K = 0; K < N; ++K) {
        const double Distance = std::fabs(Cycles[static_cast<std::size_t>(K)] - E.Mean);
        if (K == 0 || Distance < Closest) {
            Closest = Distance;
            E.ReferenceIndex = K;
        }
    }
    E.Reference = Cycles[static_cast<std::size_t>(E.ReferenceIndex)];
    bool AllAtMax = true;
    int Worst = 1;
    for (int K = 0; K < N; ++K) {
        const auto I = static_cast<std::size_t>(K);
        const int C = Cycles[I];
        double Corr = 0;
        // A reference of 0 leaves every correction at 0, which is class 1.
        if (E.Reference != 0)
            Corr = std::clamp((C - E.Reference) / static_cast<double>(E.Reference) * 100.0, -100.0, 100.0);
        E.Corrections[I] = Corr;
        const double Size = std::fabs(Corr);
        // Below 5% is class 1, below 15% is class 2, and anything else is class 3. Exactly 5% is
        // therefore class 2.
        E.Classes[I] = Size < 5 ? 1 : Size < 15 ? 2 : 3;
        Worst = std::max(Worst, E.Classes[I]);
        AllAtMax = AllAtMax && C == InjTestCyclesMax;
    }
    // Every injector at the controller's limit means none was measured: the gas did not flow.
    E.Verdict = AllAtMax ? ivCheckGasValve : static_cast<TInjectorVerdict>(Worst);
    return E;
}

const char* InjectorVerdictText(TInjectorVerdict Verdict) {
    switch (Verdict) {
        case ivInNorm: return "Gas injectors in norm";
        case ivRequireCorrections: return "Gas injectors require corrections";
        case ivReplace: return "Gas injectors needs to be replaced";
        case ivCheckGasValve: return "Check if gas valve is working properly";
        case ivNone: break;
    }
    // ivNone, and any value outside the listed ones, gives an empty text.
    return "";
}

bool InjectorVerdictAlarming(TInjectorVerdict Verdict) { return Verdict == ivReplace || Verdict == ivCheckGasValve; }

// nearbyint follows the current rounding mode. Under the default, 2.5 rounds to 2.
int RoundedCorrection(double Percent) { return static_cast<int>(std::nearbyint(Percent)); }

// Gives 1000 / Cycles, so 250 cycles chart as 4. The cylinder under test, a count of 0 or less,
// and a count at the limit all chart as 0.
double InjectorChartValue(int Cycles, bool UnderTest) {
    if (UnderTest || Cycles <= 0 || Cycles >= InjTestCyclesMax) return 0;
    return 1000.0 / Cycles;
}

// Entries past N stay 0. An UnderTest index outside 0..N-1 marks no cylinder as under test.
std::array<double, KestroMaxCylinders> InjectorChartValues(const std::array<int, KestroMaxCylinders>& Cycles,
                                                             int Cylinders, int UnderTest) {
    std::array<double, KestroMaxCylinders> Values{};
    const int N = ClampInjTestCylinders(Cylinders);
    for (int K = 0; K < N; ++K)
        Values[static_cast<std::size_t>(K)] = InjectorChartValue(Cycles[static_cast<std::size_t>(K)], K == UnderTest);
    return Values;
}

// For example, a current 20 plus a correction of 9.6, rounded to 10, gives 30, then clamped to
// ±InjectorCorrectionLimit. Cylinders past N keep their current value.
std::array<std::int8_t, KestroMaxCylinders> CopyCorrectionsToDevice(
    const std::array<std::int8_t, KestroMaxCylinders>& Current, const TInjectorEvaluation& Evaluation) {
    std::array<std::int8_t, KestroMaxCylinders> Result = Current;
    const int N = ClampInjTestCylinders(Evaluation.Cylinders);
    for (int K = 0; K < N; ++K) {
        const auto I = static_cast<std::size_t>(K);
        const int Sum = Current[I] + RoundedCorrection(Evaluation.Corrections[I]);
        // Clamped before it becomes a byte: a sum past the range must not wrap to the other sign.
        Result[I] = static_cast<std::int8_t>(std::clamp(Sum, -InjectorCorrectionLimit, InjectorCorrectionLimit));
    }
    return Result;
}

// Invalid readings are ignored. The first valid Pcol becomes the baseline and returns false; later
// readings return true once they stray more than Limit from it.
bool TInjTestLoadWatch::Observe(bool ReadingValid, double Pcol) {
    if (!ReadingValid) return false;
    if (!FStart) {
        FStart = Pcol;
        return false;
    }
    return std::fabs(Pcol - *FStart) > Limit;
}

// Timer callbacks are optional. Without Start set, only the running flag changes.
void TInjectorCleaning::Start(int IntervalMs) {
    FRunning = true;
    if (FTimer.Start) FTimer.Start(IntervalMs);
}

void TInjectorCleaning::Activate() {
    FState = StartState;
    Start(FirstIntervalMs);
}

void TInjectorCleaning::Abort() {
    FRunning = false;
    FState = IdleState;
    if (FTimer.Stop) FTimer.Stop();
}

// StartState idles for one tick and StopState stops the timer and returns 0xFF. A state below N
// returns that cylinder's bit, or 0 when negative, advances, and rearms for FCylTimeMs. For
// example, with N = 4 and state 2, it returns 0x04 and moves to 3. Past the last cylinder, it
// restarts at 0 after FCycleDelayMs.
std::uint8_t TInjectorCleaning::Tick(int Cylinders) {
    const int N = ClampInjTestCylinders(Cylinders);
    if (FState == StartState) {
        FState = IdleState;
        return 0;
    }
    if (FState == StopState) {
        FState = IdleState;
        FRunning = false;
        if (FTimer.Stop) FTimer.Stop();
        return 0xFF;
    }
    if (FState < N) {
        const std::uint8_t Mask = FState >= 0 ? static_cast<std::uint8_t>(1u << FState) : 0;
        ++FState;
        Start(FCylTimeMs);
        return Mask;
    }
    FState = 0;
    Start(FCycleDelayMs);
    return 0;
}

// Out-of-range times are clamped, not refused.
void TInjectorCleaning::SetCylTimeMs(int Ms) { FCylTimeMs = std::clamp(Ms, CylTimeMinMs, CylTimeMaxMs); }

void TInjectorCleaning::SetCycleDelayMs(int Ms) { FCycleDelayMs = std::clamp(Ms, CycleDelayMinMs, CycleDelayMaxMs); }

}  // namespace kestro
