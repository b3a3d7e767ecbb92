// The names the window's code uses for the Gas ECU's variables are names the module makes.

#include "core/gasecu/kestro_vars.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/common/exception.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/model_tables.h"

namespace kestro {
namespace {

class KestroVarNames : public ::testing::Test {
protected:
    KestroVarNames() {
        M.SetUIState(&UI);
        Module = std::make_unique<TModuleKestro>(M, UI, nullptr);
        M.MergeVariables();
    }
    bool Made(std::string_view Name) const { return UI.VariableByName(Name) != nullptr; }

    TManager M;
    TGlobalUIState UI;
    std::unique_ptr<TModuleKestro> Module;
};

std::string Spelled(const TVarStem& S, int Index) {
    return std::string(S.Stem) + std::to_string(Index) + std::string(S.Suffix);
}

TEST_F(KestroVarNames, EachNamesAVariableOfTheMergedState) {
    for (const TVarName& N : kv::GasEcuNames) EXPECT_TRUE(Made(N)) << N.Name;
}

// Every index of a stem names a variable, and the indices just outside do not: the range is the
// whole family, so a loop over it neither misses a variable nor asks for one that is not there.
TEST_F(KestroVarNames, EachStemNamesExactlyItsFamily) {
    for (const TVarStem& S : kv::GasEcuStems) {
        SCOPED_TRACE(std::string(S.Stem) + "N" + std::string(S.Suffix));
        ASSERT_EQ(S.Names.size(), static_cast<std::size_t>(S.Last - S.First + 1));
        for (int I = S.First; I <= S.Last; ++I) {
            EXPECT_EQ(S(I).Name, Spelled(S, I));
            EXPECT_TRUE(Made(S(I))) << S(I).Name;
            EXPECT_TRUE(S.Contains(Spelled(S, I)));
        }
        for (int Outside : {S.First - 1, S.Last + 1}) {
            EXPECT_FALSE(Made(Spelled(S, Outside))) << Spelled(S, Outside);
            EXPECT_FALSE(S.Contains(Spelled(S, Outside)));
            EXPECT_THROW(S(Outside), Exception);
        }
    }
}

// The corrections page finds a table's points through these: they must be that table's.
TEST(KestroVarNameLists, CorrectionStemsAreTheirTables) {
    for (TCorrectionTable T : {ctPsys, ctTgas, ctRpm, ctPcol, ctTred})
        for (int P = 0; P < CorrectionPointCount; ++P) {
            EXPECT_EQ(kv::CorrectionRange(T)(P).Name, CorrectionPointName(T, P) + "Range");
            EXPECT_EQ(kv::CorrectionValue(T)(P).Name, CorrectionPointName(T, P) + "Value");
        }
}

TEST(KestroVarNameLists, NoNameIsListedTwice) {
    std::set<std::string_view> Seen;
    auto Add = [&](const TVarName& N) { EXPECT_TRUE(Seen.insert(N).second) << N.Name; };
    auto AddStems = [&](std::span<const TVarStem> Stems) {
        for (const TVarStem& S : Stems)
            for (const TVarName& N : S.Names) Add(N);
    };
    for (const TVarName& N : kv::GasEcuNames) Add(N);
    AddStems(kv::GasEcuStems);
}

}  // namespace
}  // namespace kestro
