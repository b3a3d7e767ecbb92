#pragma once

// Whole files in and out, byte for byte.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kestro::test {

// The file's bytes; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Out;
    Out << In.rdbuf();
    return Out.str();
}

inline void WriteAll(const std::filesystem::path& Path, const std::string& Text) {
    std::ofstream Out(Path, std::ios::binary);
    Out << Text;
}

}  // namespace kestro::test
