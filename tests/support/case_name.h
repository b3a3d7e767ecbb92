#pragma once

// Names for the cases of a parameterised suite, so test names read the same in every build:
//   INSTANTIATE_TEST_SUITE_P(Prefix, Suite, ::testing::Values(...), test::CaseName);

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>

namespace kestro::test {

struct TCaseName {
    // A case is named after its Name field, a text parameter after itself, anything else after
    // how it prints; what a test name may not hold becomes '_'.
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& Info) const {
        std::string Name;
        if constexpr (requires { std::string_view(Info.param.Name); })
            Name = std::string_view(Info.param.Name);
        else if constexpr (std::is_convertible_v<const T&, std::string_view>)
            Name = std::string_view(Info.param);
        else
            Name = ::testing::PrintToString(Info.param);
        for (char& C : Name)
            if (!((C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'))) C = '_';
        return Name;
    }
};

inline constexpr TCaseName CaseName{};

}  // namespace kestro::test
