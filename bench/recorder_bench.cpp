// The recorder: opening a 24-hour recording (500,000 samples of 40 channels, written by the
// program itself), the memory it then holds, and one sample on the device thread.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/recorder/data_recorder.h"

namespace kestro {
namespace {

constexpr int Channels = 40;

// Builds 40 local double variables with display format "%.4f", all offered as recorder candidates.
// Only channels 0 and 1 pass true as the last Add argument.
struct TChannels {
    TVariableList Vars;
    TVariableRecList Candidates;
    TChannels() {
        for (int C = 0; C < Channels; ++C) {
            auto* V = TDoubleVariable::CreateLocal(&Vars, "Channel" + std::to_string(C), "ms", 4);
            V->SetOnValueToRaw([](TVariable&, std::span<std::uint8_t>) {});
            V->SetDisplayFormat("%.4f");
            Candidates.Add(V, 0, 100, 0, true, true, C < 2);
        }
    }
};

// Resident memory of the process in bytes.
long long ResidentBytes() {
    // The second field of statm is the resident page count. For example, 1000 pages × 4096-byte
    // pages = 4,096,000 bytes. Only Linux provides this file.
    std::ifstream In("/proc/self/statm");
    long long Size = 0, Resident = 0;
    In >> Size >> Resident;
    return Resident * ::sysconf(_SC_PAGESIZE);
}

// The file is built once per process and the path is cached. Later calls return it whatever
// Samples they pass, so only the first caller's count takes effect.
const std::string& RecordingFile(int Samples) {
    static std::string Path;
    if (!Path.empty()) return Path;
    Path = (std::filesystem::temp_directory_path() / ("kestro-bench-" + std::to_string(::getpid()) + ".rec")).string();
    TChannels Ch;
    TDataRecorder R;
    R.PrepareSettings(Ch.Candidates);
    R.ClearBuffer(true);
    TRecTime Now = RecTimeFromParts({2024, 5, 17, 0, 0, 0, 0});
    // The clock adds 173 per sample, so 500,000 samples span 86,500,000 clock units.
    R.SetClock([&] { return Now += 173; });
    R.StartRecording();
    for (int I = 0; I < Samples; ++I) {
        {
            TAtomicSectionGuard Guard;
            for (int C = 0; C < Channels; ++C)
                static_cast<TVariable*>(Ch.Vars.Variables(C))->SetDoubleValue((I * 7 + C * 13) % 10000 / 37.0);
        }
        R.AddSample();
    }
    R.StopRecording();
    R.SaveBuffer(Path, {});
    return Path;
}

void BM_OpenDayRecording(benchmark::State& State) {
    const int Samples = static_cast<int>(State.range(0));
    const std::string& Path = RecordingFile(Samples);
    TChannels Ch;
    for (auto _ : State) {
        // Building the recorder and taking the memory baseline are paused, so only ReadBuffer is
        // timed.
        State.PauseTiming();
        auto R = std::make_unique<TDataRecorder>();
        R->PrepareSettings(Ch.Candidates);
        const long long Before = ResidentBytes();
        State.ResumeTiming();
        TOrderArray Order;
        R->ReadBuffer(Path, Order);
        State.PauseTiming();
        // With 500,000 samples: 500,000 × 40 × 8 = 160,000,000 bytes, shown as 160 MB.
        const double Values = static_cast<double>(Samples) * Channels * sizeof(double);
        State.counters["values_MB"] = Values / 1e6;
        State.counters["held_MB"] = static_cast<double>(ResidentBytes() - Before) / 1e6;
        // A ratio of 1.0 means the recording holds exactly as much memory as its raw doubles.
        State.counters["held_per_value_size"] = static_cast<double>(ResidentBytes() - Before) / Values;
        // Freeing the recorder stays untimed, so the next iteration starts from a similar
        // baseline.
        R.reset();
        State.ResumeTiming();
    }
    State.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(Path)) / 1e6;
}
BENCHMARK(BM_OpenDayRecording)->Arg(500000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AddSample(benchmark::State& State) {
    TChannels Ch;
    TDataRecorder R;
    R.PrepareSettings(Ch.Candidates);
    R.ClearBuffer(true);
    R.StartRecording();
    // The buffer keeps growing across iterations, and the samples counter reports how many were
    // added.
    for (auto _ : State) R.AddSample();
    State.counters["samples"] = R.DataCount();
}
BENCHMARK(BM_AddSample)->Unit(benchmark::kMicrosecond);

void BM_SaveDayRecording(benchmark::State& State) {
    const std::string& Path = RecordingFile(500000);
    TChannels Ch;
    TDataRecorder R;
    R.PrepareSettings(Ch.Candidates);
    TOrderArray Order;
    // The file is read once outside the loop, so only SaveBuffer is timed.
    R.ReadBuffer(Path, Order);
    const std::string Out = Path + ".out";
    for (auto _ : State) R.SaveBuffer(Out, Order);
    std::filesystem::remove(Out);
}
BENCHMARK(BM_SaveDayRecording)->Unit(benchmark::kMillisecond)->Iterations(1);

struct TCleanup {
    // The destructor runs after main, when statics are destroyed, and removes the shared
    // recording. The error_code overload keeps a missing file from throwing.
    ~TCleanup() {
        std::error_code Ignored;
        std::filesystem::remove(
            std::filesystem::temp_directory_path() / ("kestro-bench-" + std::to_string(::getpid()) + ".rec"), Ignored);
    }
} Cleanup;

}  // namespace
}  // namespace kestro
