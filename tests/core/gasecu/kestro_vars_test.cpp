// The names the window's code uses for the Gas ECU's variables are names the module makes.

#include "core/gasecu/kestro_vars.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"

namespace kestro {
namespace {

TEST(KestroVarNames, EachNamesAVariableOfTheMergedState) {
    TManager M;
    TGlobalUIState UI;
    M.SetUIState(&UI);
    TModuleKestro Module(M, UI, nullptr);
    M.MergeVariables();
    // The OBD module makes these; until it replaces its stand-in the window copes without them.
    const std::set<std::string_view> OBDModule = {kv::OBDConfig_1_EE_isAdaptationEnabled, kv::OBDnumberOfTroubleCodes};
    for (const TVarName& N : kv::All) {
        if (OBDModule.contains(N)) continue;
        EXPECT_NE(UI.VariableByName(N), nullptr) << N.Name;
    }
}

}  // namespace
}  // namespace kestro
