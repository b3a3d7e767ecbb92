#pragma once

// What the fuzz targets share: a reader that takes typed values off the input, a folder for the
// targets that read and write files, and a check that stops the run when a property does not
// hold, so libFuzzer keeps the input and the replay of a corpus fails.

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "core/common/types.h"

namespace kestro::fuzz {

// Values from the front of the input. Past its end every value reads as zero and every text
// as empty, so any input, however short, is a whole case.
class TFuzzInput {
public:
    TFuzzInput(const std::uint8_t* Data, std::size_t Size) : FData(Data, Size) {}

    bool Empty() const { return FPos >= FData.size(); }
    std::size_t Left() const { return FData.size() - FPos; }

    std::uint8_t Byte() { return Empty() ? 0 : FData[FPos++]; }
    bool Bool() { return (Byte() & 1) != 0; }
    // 0 .. Count - 1.
    int Pick(int Count) { return Byte() % Count; }
    // Big-endian. The high part is read first in a statement of its own: the operands of "|" may
    // be evaluated in either order, and GCC and clang would then read different values.
    std::uint16_t Word() {
        const unsigned High = Byte();
        return static_cast<std::uint16_t>(High << 8 | Byte());
    }
    std::uint32_t Dword() {
        const std::uint32_t High = Word();
        return High << 16 | Word();
    }
    std::uint64_t Qword() {
        const std::uint64_t High = Dword();
        return High << 32 | Dword();
    }
    double Double() { return std::bit_cast<double>(Qword()); }

    // Exactly Count bytes, zeros past the end.
    TBytes Bytes(std::size_t Count) {
        TBytes Out(Count, 0);
        for (auto& B : Out) B = Byte();
        return Out;
    }
    // A length byte (at most Max), then that many bytes, as far as the input goes.
    std::string Text(std::size_t Max = 255) {
        const std::size_t Want = std::min<std::size_t>(Byte(), Max);
        const std::size_t Count = std::min(Want, Left());
        std::string Out(reinterpret_cast<const char*>(FData.data() + FPos), Count);
        FPos += Count;
        return Out;
    }
    TBytes Rest() {
        TBytes Out(FData.begin() + static_cast<std::ptrdiff_t>(std::min(FPos, FData.size())), FData.end());
        FPos = FData.size();
        return Out;
    }
    std::string RestText() {
        const TBytes B = Rest();
        return std::string(B.begin(), B.end());
    }

private:
    std::span<const std::uint8_t> FData;
    std::size_t FPos = 0;
};

inline std::string Hex(std::span<const std::uint8_t> Bytes, std::size_t Max = 64) {
    std::string Out;
    char Buf[4];
    for (std::size_t I = 0; I < Bytes.size() && I < Max; ++I) {
        std::snprintf(Buf, sizeof Buf, I ? " %02X" : "%02X", Bytes[I]);
        Out += Buf;
    }
    if (Bytes.size() > Max) Out += " ...";
    return Out;
}

// A folder of its own under $TMPDIR for the files a target reads and writes, removed when the
// process ends normally (a crash leaves it for a look).
class TScratchFolder {
public:
    TScratchFolder() {
        const char* Tmp = std::getenv("TMPDIR");
        std::string Path = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/kestro-fuzz-XXXXXX";
        if (!::mkdtemp(Path.data())) {
            std::perror(Path.c_str());
            std::abort();
        }
        FPath = Path;
    }
    ~TScratchFolder() {
        std::error_code Ignored;
        std::filesystem::remove_all(FPath, Ignored);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    std::string File(const char* Name) const { return (FPath / Name).string(); }

private:
    std::filesystem::path FPath;
};

// Whole files, byte for byte.
inline void WriteFile(const std::string& Path, const std::uint8_t* Data, std::size_t Size) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
    if (!Out.flush()) {
        std::perror(Path.c_str());
        std::abort();
    }
}

inline std::string ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

[[noreturn]] inline void Fail(const char* File, int Line, const char* Condition, const std::string& Detail) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n  %s\n", File, Line, Condition, Detail.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace kestro::fuzz

// Detail is only built when the check fails.
#define FUZZ_CHECK(Condition, Detail)                                                    \
    do {                                                                                 \
        if (!(Condition)) ::kestro::fuzz::Fail(__FILE__, __LINE__, #Condition, (Detail)); \
    } while (0)
