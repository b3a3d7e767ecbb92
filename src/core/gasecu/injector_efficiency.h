#pragma once

// What the injector screens compute: the judgement of a finished gas injector efficiency test
// (per-cylinder corrections against a reference cylinder and a verdict), the corrections it
// hands to the device, the load watch that stops a test whose operating point moved, and the
// injector cleaning procedure's sequence of cylinder masks. Nothing here talks to the
// controller or shows anything.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include "core/gasecu/cylinders.h"

namespace kestro {

// The controller's upper cycle count: a cylinder that reaches it never fired a measurable cycle.
inline constexpr int InjTestCyclesMax = 350;
// Device corrections are kept within this many percent either way.
inline constexpr int InjectorCorrectionLimit = 20;

// A configured cylinder count as the tables can hold it: 1..8.
int ClampInjTestCylinders(int Count);

enum TInjectorVerdict : std::uint8_t {
    ivNone = 0,
    ivInNorm = 1,
    ivRequireCorrections = 2,
    ivReplace = 3,
    ivCheckGasValve = 4,
};

struct TInjectorEvaluation {
    int Cylinders = 0;  // the cylinders judged, 1..8
    double Mean = 0;
    int ReferenceIndex = 0;                                  // 0-based
    int Reference = 0;                                       // its cycle count
    std::array<double, KestroMaxCylinders> Corrections{};  // percent, -100..100; 0 past Cylinders
    std::array<int, KestroMaxCylinders> Classes{};         // 1..3; 0 past Cylinders
    TInjectorVerdict Verdict = ivNone;
};

// Judges the cycle counts of the first Cylinders cylinders (clamped to 1..8).
TInjectorEvaluation EvaluateInjectorTest(const std::array<int, KestroMaxCylinders>& Cycles, int Cylinders);

// The verdict's text, untranslated; empty for ivNone.
const char* InjectorVerdictText(TInjectorVerdict Verdict);
// Verdicts shown as an alarm (in red).
bool InjectorVerdictAlarming(TInjectorVerdict Verdict);
// A correction as the screen shows and hands it on: rounded half to even.
int RoundedCorrection(double Percent);

// The bar of a cylinder in the chart: 1000 / c for 0 < c < 350, else 0; 0 for the injector
// being tested.
double InjectorChartValue(int Cycles, bool UnderTest);
// The bars of the first Cylinders cylinders (clamped to 1..8); UnderTest is the 0-based index of
// the injector being tested, or -1.
std::array<double, KestroMaxCylinders> InjectorChartValues(const std::array<int, KestroMaxCylinders>& Cycles,
                                                             int Cylinders, int UnderTest);

// "Copy corrections to device": each of the first Cylinders device corrections plus its rounded
// calculated correction, kept within +-20; the others stay as they are.
std::array<std::int8_t, KestroMaxCylinders> CopyCorrectionsToDevice(
    const std::array<std::int8_t, KestroMaxCylinders>& Current, const TInjectorEvaluation& Evaluation);

// Watches the intake vacuum during the test. The value at start is taken only from a reading
// that arrived: a failed first poll leaves the watch waiting for the next good one instead of
// comparing against a cleared value.
class TInjTestLoadWatch {
public:
    static constexpr double Limit = 0.2;  // bar

    // A new test: forgets the start value.
    void Start() { FStart.reset(); }
    // One reading; true when the test must stop for a change of load.
    bool Observe(bool ReadingValid, double Pcol);
    bool Latched() const { return FStart.has_value(); }
    double StartPcol() const { return FStart.value_or(0); }

private:
    std::optional<double> FStart;
};

// The injector cleaning procedure: puts the cylinders on gas one at a time for the cylinder
// time, then all on petrol for the cycle delay, over and over until it is switched off, which
// puts all back on gas. The timer that paces it is the caller's, reached through the two hooks.
class TInjectorCleaning {
public:
    static constexpr int StartState = -10;
    static constexpr int StopState = -20;
    static constexpr int IdleState = -1;
    static constexpr int FirstIntervalMs = 250;
    static constexpr int CylTimeMinMs = 300, CylTimeMaxMs = 1000;
    static constexpr int CycleDelayMinMs = 1000, CycleDelayMaxMs = 9000;

    struct TTimer {
        std::function<void(int IntervalMs)> Start;  // (re)starts it with the interval
        std::function<void()> Stop;
    };

    explicit TInjectorCleaning(TTimer Timer) : FTimer(std::move(Timer)) {}

    // "Active" ticked: the first tick puts all on petrol.
    void Activate();
    // "Active" unticked: the next tick puts all back on gas and stops.
    void Deactivate() { FState = StopState; }
    // Stops at once, sending nothing more (a tick without permission).
    void Abort();
    // One timer tick: the emulator mask to send (bit n set: cylinder n + 1 on gas).
    std::uint8_t Tick(int Cylinders);

    int State() const { return FState; }
    bool Running() const { return FRunning; }
    int CylTimeMs() const { return FCylTimeMs; }
    int CycleDelayMs() const { return FCycleDelayMs; }
    // Kept within their ranges.
    void SetCylTimeMs(int Ms);
    void SetCycleDelayMs(int Ms);

private:
    void Start(int IntervalMs);

    TTimer FTimer;
    int FState = IdleState;
    bool FRunning = false;
    int FCylTimeMs = CylTimeMinMs;
    int FCycleDelayMs = CycleDelayMaxMs;
};

}  // namespace kestro
