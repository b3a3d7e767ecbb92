#pragma once

// Expected byte arrays written by the generator scripts under tests/data: one case per line,
// its name and then hex bytes.

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/common/types.h"

namespace kestro::test {

using TBlockCases = std::map<std::string, TBytes>;

// The cases of File (relative to tests/data), read once.
inline const TBlockCases& BlockCases(const std::string& File) {
    static std::map<std::string, TBlockCases> Cache;
    auto [It, New] = Cache.try_emplace(File);
    if (!New) return It->second;
    std::ifstream In(std::string(KESTRO_TEST_DATA) + "/" + File);
    if (!In) throw std::runtime_error("no test data file " + File);
    for (std::string Line; std::getline(In, Line);) {
        std::istringstream Fields(Line);
        std::string Name, Hex;
        Fields >> Name;
        TBytes& Bytes = It->second[Name];
        while (Fields >> Hex) Bytes.push_back(static_cast<std::uint8_t>(std::stoi(Hex, nullptr, 16)));
    }
    return It->second;
}

inline const TBytes& BlockCase(const std::string& File, const std::string& Name) {
    const TBlockCases& Cases = BlockCases(File);
    auto It = Cases.find(Name);
    if (It == Cases.end()) throw std::runtime_error("no test data " + Name + " in " + File);
    return It->second;
}

}  // namespace kestro::test
