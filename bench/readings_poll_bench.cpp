// The live-readings cycle against the simulated Gas ECU pacing its bytes at the line's rate,
// next to what the wire allows at 9600 baud (10 bits a byte: 960 bytes/s).
#include <benchmark/benchmark.h>

#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "support/sim_process.h"

namespace {

using namespace kestro;

void BM_ReadingsPoll(benchmark::State& State) {
    const char* Release = State.range(0) ? "I" : "A";
    test::TSimProcess Sim({"--persona", "gasecu", "--release", Release, "--pace", "--baud", "9600"});
    TManager Manager;
    TGlobalUIState UI;
    Manager.SetUIState(&UI);
    auto Protocol = CreateProtocol(piGasEcu, &Manager.ComPort(), &Manager);
    TModuleKestro Module(Manager, UI, Protocol.get());
    Manager.MergeVariables();
    Manager.ComPort().SetDevicePath(Sim.Path());
    Manager.ChangePort(Manager.DevicePortNumber(), true);
    if (!Manager.DeviceCompatible()) {
        State.SkipWithError("the simulated Gas ECU did not answer");
        return;
    }
    std::int64_t Failed = 0;
    for (auto _ : State)
        if (!Module.GetReadings()) ++Failed;
    // Request: preamble, length, command, 8 data bytes, check; reply: 4 bytes around the block.
    const double Bytes = 12.0 + (State.range(0) ? 151 + 4 : 111 + 4);
    State.counters["polls_per_s"] = benchmark::Counter(static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
    State.counters["wire_limit_polls_per_s"] = 960.0 / Bytes;
    State.counters["bytes_per_exchange"] = Bytes;
    State.counters["failed"] = static_cast<double>(Failed);
}
BENCHMARK(BM_ReadingsPoll)->Arg(0)->Arg(1)->ArgName("releaseI")->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
