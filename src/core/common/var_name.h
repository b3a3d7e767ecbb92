#pragma once

// Compile-time names of variables: the window's code names a device's variables through the
// constants each device's list makes (kv::), never through a bare string.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/common/exception.h"

namespace kestro {

// The name of a variable that the window's code reads or sets by name. Code names one through
// the constants and stems of kv, so a mistyped name does not compile; tests check each device's
// names against the variables its module makes.
struct TVarName {
    // Explicit: a bare string is no name; only kv makes them.
    explicit constexpr TVarName(std::string_view Text) : Name(Text) {}
    constexpr operator std::string_view() const { return Name; }
    friend constexpr bool operator==(const TVarName&, const TVarName&) = default;
    friend constexpr bool operator==(const TVarName& A, std::string_view B) { return A.Name == B; }

    std::string_view Name;
};

// Names numbered the same way, "RealTimePetrol_3" or "FreezeFrame_2_Rpm": a stem, an index from
// First to Last, a suffix. Every name is made at compile time, so a stem's names are TVarNames
// like any other.
struct TVarStem {
    std::string_view Stem;
    std::string_view Suffix;
    int First;
    int Last;
    std::span<const TVarName> Names;

    // The name for Index; an index outside First..Last raises.
    constexpr TVarName operator()(int Index) const;
    constexpr bool Contains(std::string_view Name) const {
        for (const TVarName& N : Names)
            if (N == Name) return true;
        return false;
    }
};

namespace detail {

// A string literal as a template argument.
template <std::size_t N>
struct TVarText {
    char Chars[N]{};
    consteval TVarText(const char (&Text)[N]) {
        for (std::size_t I = 0; I < N; ++I) Chars[I] = Text[I];
    }
    static constexpr std::size_t Length = N - 1;
    constexpr std::string_view View() const { return {Chars, Length}; }
};

consteval std::size_t DecimalDigits(int N) {
    std::size_t Digits = 1;
    for (; N >= 10; N /= 10) ++Digits;
    return Digits;
}

template <class TTexts, std::size_t... I>
constexpr std::array<TVarName, sizeof...(I)> NamesOf(const TTexts& Texts, std::index_sequence<I...>) {
    return {TVarName(std::string_view(Texts[I].Chars, Texts[I].Length))...};
}

template <TVarText Stem, int First, int Last, TVarText Suffix>
struct TStemNames {
    static_assert(0 <= First && First <= Last);
    static constexpr std::size_t Count = Last - First + 1;
    struct TText {
        char Chars[Stem.Length + DecimalDigits(Last) + Suffix.Length]{};
        std::size_t Length = 0;
        constexpr void Add(std::string_view S) {
            for (char C : S) Chars[Length++] = C;
        }
    };
    static constexpr std::array<TText, Count> Texts = [] {
        std::array<TText, Count> A{};
        for (std::size_t I = 0; I < Count; ++I) {
            A[I].Add(Stem.View());
            char Digits[DecimalDigits(Last)]{};
            std::size_t D = 0;
            for (int N = First + static_cast<int>(I);; N /= 10) {
                Digits[D++] = static_cast<char>('0' + N % 10);
                if (N < 10) break;
            }
            while (D > 0) A[I].Add({&Digits[--D], 1});
            A[I].Add(Suffix.View());
        }
        return A;
    }();
    static constexpr std::array<TVarName, Count> Names = NamesOf(Texts, std::make_index_sequence<Count>{});
};

template <TVarText Stem, int First, int Last, TVarText Suffix>
consteval TVarStem MakeStem() {
    return {Stem.View(), Suffix.View(), First, Last, TStemNames<Stem, First, Last, Suffix>::Names};
}

[[noreturn]] inline void StemIndexOutOfRange(const TVarStem& S, int Index) {
    throw Exception(std::string(S.Stem) + "N" + std::string(S.Suffix) + ": " + std::to_string(Index) +
                    " is out of range " + std::to_string(S.First) + ".." + std::to_string(S.Last));
}

}  // namespace detail

constexpr TVarName TVarStem::operator()(int Index) const {
    if (Index < First || Index > Last) detail::StemIndexOutOfRange(*this, Index);
    return Names[static_cast<std::size_t>(Index - First)];
}

}  // namespace kestro
