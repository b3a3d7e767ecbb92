// The live-readings cycle against the simulated Gas ECU pacing both directions at the line's
// rate, next to what the wire allows at 9600 baud (10 bits a byte: 960 bytes/s).
//
// BM_ReadingsWorkLoop runs the device manager's work loop on its timer thread, with its 10 ms
// pause after each step, as `kestro-cli watch` does; BM_ReadingsPoll calls the module directly,
// back to back, which shows what the program adds to one exchange. BM_ObdReadingsWorkLoop runs
// the work loop with the Gas ECU's OBD function on: one OBD readings exchange per cycle, beside
// the Gas ECU's own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "core/adapter/device_set.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/link/port_list.h"
#include "support/sim_process.h"

namespace {

using namespace kestro;
using namespace std::chrono_literals;

constexpr double LineBytesPerSecond = 960.0;
// Request: preamble, length, command, 8 data bytes, check. Reply: 4 bytes around the block.
constexpr double RequestBytes = 12;
double ReplyBytes(bool ReleaseI) { return ReleaseI ? 151 + 4 : 111 + 4; }

// The Gas ECU module under a manager, as the command-line tool sets them up.
struct TSession {
    explicit TSession(const std::string& Port) {
        Manager.SetUIState(&UI);
        Protocol = CreateProtocol(piGasEcu, &Manager.ComPort(), &Manager);
        Module = std::make_unique<TModuleKestro>(Manager, UI, Protocol.get());
        Manager.MergeVariables();
        Manager.ComPort().SetComDevice(PortNumberForName(Port));
    }
    // The work loop calls into the module, so it ends first.
    ~TSession() { Manager.TimerThread().WaitFor(); }

    TManager Manager;
    TGlobalUIState UI;
    std::unique_ptr<TDataProtocol> Protocol;
    std::unique_ptr<TModuleKestro> Module;
};

test::TSimProcess PacedSim(bool ReleaseI) {
    return test::TSimProcess({"--persona", "gasecu", "--release", ReleaseI ? "I" : "A", "--pace", "--baud", "9600"});
}

void SetCounters(benchmark::State& State, double Bytes, double PauseSeconds, std::int64_t Failed) {
    State.counters["polls_per_s"] = benchmark::Counter(static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
    State.counters["limit_polls_per_s"] = 1.0 / (Bytes / LineBytesPerSecond + PauseSeconds);
    State.counters["bytes_per_exchange"] = Bytes;
    State.counters["failed"] = static_cast<double>(Failed);
}

void BM_ReadingsWorkLoop(benchmark::State& State) {
    const bool ReleaseI = State.range(0) != 0;
    auto Sim = PacedSim(ReleaseI);
    TSession S(Sim.Path());
    S.Manager.TimerThread().SetEnabled(true);
    // Connecting polls once, then reads every block for a second or two; timing starts at the
    // end of the work loop's first poll after that.
    const std::uint64_t Connected = S.Module->WaitForReadingsPoll(0, 30s);
    std::uint64_t Seen = S.Module->WaitForReadingsPoll(Connected, 30s);
    if (Connected == 0 || Seen == Connected) {
        State.SkipWithError("the simulated Gas ECU did not answer");
        return;
    }
    const auto ErrorsBefore = S.Manager.SessionCommandErrorsCount() + S.Manager.SessionCommandRepeatCount();
    std::int64_t Late = 0;
    for (auto _ : State) {
        const std::uint64_t Now = S.Module->WaitForReadingsPoll(Seen, 5s);
        if (Now == Seen) ++Late;
        Seen = Now;
    }
    const auto Errors = S.Manager.SessionCommandErrorsCount() + S.Manager.SessionCommandRepeatCount() - ErrorsBefore;
    const double PauseSeconds = S.Manager.TimerThread().Interval() / 1000.0;
    SetCounters(State, RequestBytes + ReplyBytes(ReleaseI), PauseSeconds, Late + Errors);
}
// Fixed iterations: each run connects first (a few seconds), so the calibration runs of a
// minimum time would cost more than the measurement.
BENCHMARK(BM_ReadingsWorkLoop)->Arg(0)->Arg(1)->ArgName("releaseI")->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadingsPoll(benchmark::State& State) {
    const bool ReleaseI = State.range(0) != 0;
    auto Sim = PacedSim(ReleaseI);
    TSession S(Sim.Path());
    S.Manager.ChangePort(S.Manager.DevicePortNumber(), true);
    if (!S.Manager.DeviceCompatible()) {
        State.SkipWithError("the simulated Gas ECU did not answer");
        return;
    }
    std::int64_t Failed = 0;
    for (auto _ : State)
        if (!S.Module->GetReadings()) ++Failed;
    SetCounters(State, RequestBytes + ReplyBytes(ReleaseI), 0, Failed);
}
BENCHMARK(BM_ReadingsPoll)->Arg(0)->Arg(1)->ArgName("releaseI")->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

// The OBD function's readings exchange: the request as the Gas ECU's (12 bytes), the reply of a
// carrier with the readings extension (72 data bytes and 4 around them).
constexpr double ObdExchangeBytes = 12 + 76;

void BM_ObdReadingsWorkLoop(benchmark::State& State) {
    test::TSimProcess Sim({"--persona", "gasecu", "--release", "I", "--pace", "--baud", "9600"});
    TDeviceSet S(Sim.Path(), false);
    if (!S.Connect(30s) || !S.Obd->ModuleCompatible()) {
        State.SkipWithError("the simulated Gas ECU and its OBD function did not answer");
        return;
    }
    std::uint64_t Seen = S.Obd->WaitForReadingsPoll(S.Obd->ReadingsPollCount(), 30s);
    const std::uint64_t GasEcuBefore = S.Kestro->ReadingsPollCount();
    const auto ErrorsBefore = S.Manager.SessionCommandErrorsCount() + S.Manager.SessionCommandRepeatCount();
    std::int64_t Late = 0;
    for (auto _ : State) {
        const std::uint64_t Now = S.Obd->WaitForReadingsPoll(Seen, 5s);
        if (Now == Seen) ++Late;
        Seen = Now;
    }
    const auto Errors = S.Manager.SessionCommandErrorsCount() + S.Manager.SessionCommandRepeatCount() - ErrorsBefore;
    const double PauseSeconds = S.Manager.TimerThread().Interval() / 1000.0;
    SetCounters(State, RequestBytes + ReplyBytes(true) + ObdExchangeBytes, PauseSeconds, Late + Errors);
    // One OBD exchange in every cycle: as many Gas ECU readings polls as OBD ones.
    State.counters["gasecu_polls_per_obd_poll"] =
        static_cast<double>(S.Kestro->ReadingsPollCount() - GasEcuBefore) / static_cast<double>(State.iterations());
    S.Manager.TimerThread().SetEnabled(false);
}
BENCHMARK(BM_ObdReadingsWorkLoop)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
