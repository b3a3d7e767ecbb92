// Streaming a firmware update to a bootloader that paces both directions at the line's rate,
// against what the wire allows for stop-and-wait records: 40 bytes out, a 7-byte reply back,
// 10 bits a byte.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/boot/bootloader_module.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/link/port_list.h"
#include "support/sim_process.h"

namespace {

using namespace kestro;

constexpr double RecordExchangeBytes = 40 + 7;

void BM_UpdateStream(benchmark::State& State) {
    const int Baud = static_cast<int>(State.range(0));
    const int Records = Baud >= 38400 ? 400 : 100;
    test::TSimProcess Sim({"--persona", "boot", "--pace", "--baud", std::to_string(Baud)});
    test::TTempFile Image;
    if (test::RunProgram({KESTRO_SIM_PATH, "make-update", Image.Path(), "--records", std::to_string(Records)}).ExitCode != 0) {
        State.SkipWithError("make-update failed");
        return;
    }
    TManager Manager;
    TGlobalUIState UI;
    Manager.SetUIState(&UI);
    auto KestroProtocol = CreateProtocol(piGasEcu, &Manager.ComPort(), &Manager);
    auto BootProtocol = CreateProtocol(piBoot, &Manager.ComPort(), &Manager);
    TModuleKestro Kestro(Manager, UI, KestroProtocol.get());
    TModuleBootloader Boot(Manager, UI, BootProtocol.get());
    Boot.SetDeviceInfo(&Kestro.DeviceInfo());
    Manager.MergeVariables();
    Manager.ComPort().SetComDevice(PortNumberForName(Sim.Path()));
    Manager.ComPort().SetBaudRate(BaudRateFromValue(Baud));
    Manager.ComPort().Open();
    Boot.SetMinimumFirmware("0.0a r0", "0.0a r0");
    TUpdateFile File(Image.Path());
    std::string Error;
    if (!Boot.GetTest(false) || !Boot.GetInfo() || !Boot.CheckUpdateFile(File, Error, true)) {
        State.SkipWithError("the simulated bootloader did not answer, or took no file");
        return;
    }
    std::int64_t Failed = 0;
    for (auto _ : State) {
        // The erase is not the stream's: the device takes its seconds for it.
        State.PauseTiming();
        if (!Boot.FlashMassErase()) ++Failed;
        State.ResumeTiming();
        Boot.StartUpdate(File);
        // Looked at as seldom as the window does, so that the watching costs the stream nothing.
        while (!Boot.UpdateFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!Boot.UpdateError().empty()) ++Failed;
    }
    const double Limit = Baud / 10.0 / RecordExchangeBytes;
    State.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(State.iterations()) * Records, benchmark::Counter::kIsRate);
    State.counters["limit_records_per_s"] = Limit;
    State.counters["failed"] = static_cast<double>(Failed);
}
// Each run streams a few seconds' worth of records; its calibration would cost more than it tells.
BENCHMARK(BM_UpdateStream)->Arg(9600)->Arg(38400)->ArgName("baud")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
