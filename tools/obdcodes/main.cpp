// Makes the scrambled OBD trouble-code files the program reads ("OBD-Codes-<language>.lng") from
// plain text, and turns them back into text.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/common/crypt_stream.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: kestro-obdcodes [--decode] INPUT OUTPUT\n"
                 "  scrambles the text file INPUT into OUTPUT; with --decode, the other way round\n");
    return 2;
}

}  // namespace

int main(int Argc, char** Argv) {
    std::vector<std::string> Args(Argv + 1, Argv + Argc);
    if (!Args.empty() && Args.front() == "--decode") Args.erase(Args.begin());  // the same routine both ways
    if (Args.size() != 2) return Usage();
    const std::filesystem::path Input = Args[0], Output = Args[1];

    std::ifstream In(Input, std::ios::binary);
    if (!In) {
        std::fprintf(stderr, "kestro-obdcodes: cannot read %s\n", Input.c_str());
        return 1;
    }
    std::vector<std::uint8_t> Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    kestro::CryptStream(std::span<std::uint8_t>(Data));

    // Written beside the target and renamed, so a build that stops half-way leaves no torn file.
    std::filesystem::path Temp = Output;
    Temp += ".tmp";
    {
        std::ofstream Out(Temp, std::ios::binary | std::ios::trunc);
        Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
        Out.flush();
        if (!Out) {
            std::fprintf(stderr, "kestro-obdcodes: cannot write %s\n", Temp.c_str());
            std::error_code Ignored;
            std::filesystem::remove(Temp, Ignored);
            return 1;
        }
    }
    std::error_code Ec;
    std::filesystem::rename(Temp, Output, Ec);
    if (Ec) {
        std::fprintf(stderr, "kestro-obdcodes: cannot write %s: %s\n", Output.c_str(), Ec.message().c_str());
        std::filesystem::remove(Temp, Ec);
        return 1;
    }
    return 0;
}
