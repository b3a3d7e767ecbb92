// Runs a fuzz target once over every file of its corpus, for builds without libFuzzer: the
// corpora then serve as regression tests that GCC builds and ctest runs.
//
//   fuzz_<target> FOLDER|FILE...

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);

namespace {

namespace fs = std::filesystem;

// The input being run, for the report of a crash.
char CurrentInput[4096];

void OnFatalSignal(int Signal) {
    static const char Head[] = "fuzz replay: crashed on ";
    [[maybe_unused]] auto N = ::write(2, Head, sizeof Head - 1);
    N = ::write(2, CurrentInput, std::strlen(CurrentInput));
    N = ::write(2, "\n", 1);
    std::signal(Signal, SIG_DFL);
    std::raise(Signal);
}

}  // namespace

int main(int Argc, char** Argv) {
    if (Argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER|FILE...\n", Argv[0]);
        return 2;
    }
    std::vector<fs::path> Inputs;
    for (int I = 1; I < Argc; ++I) {
        const fs::path Arg(Argv[I]);
        if (fs::is_directory(Arg)) {
            for (const auto& Entry : fs::directory_iterator(Arg))
                if (Entry.is_regular_file()) Inputs.push_back(Entry.path());
        } else if (fs::is_regular_file(Arg)) {
            Inputs.push_back(Arg);
        } else {
            std::fprintf(stderr, "fuzz replay: no such file or folder: %s\n", Argv[I]);
            return 2;
        }
    }
    // A missing or emptied corpus must not pass as a clean run.
    if (Inputs.empty()) {
        std::fprintf(stderr, "fuzz replay: no inputs\n");
        return 1;
    }
    std::sort(Inputs.begin(), Inputs.end());
    for (int Signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(Signal, OnFatalSignal);
    for (const auto& Path : Inputs) {
        std::snprintf(CurrentInput, sizeof CurrentInput, "%s", Path.c_str());
        std::ifstream In(Path, std::ios::binary);
        if (!In) {
            std::fprintf(stderr, "fuzz replay: cannot read %s\n", Path.c_str());
            return 1;
        }
        const std::vector<char> Bytes{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size());
    }
    std::printf("fuzz replay: %zu inputs\n", Inputs.size());
    return 0;
}
