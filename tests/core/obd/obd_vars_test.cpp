// The names the window's code uses for the OBD function's variables are names the module makes,
// and none of them is another device's.

#include "core/obd/obd_vars.h"
#include "core/vexa/vexa_vars.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <span>
#include <string>

#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_vars.h"
#include "core/obd/obd_module.h"

namespace kestro {
namespace {

// Both modules in one state: a name the two shared would not merge.
class ObdVarNames : public ::testing::Test {
protected:
    ObdVarNames() {
        M.SetUIState(&UI);
        Kestro = std::make_unique<TModuleKestro>(M, UI, nullptr);
        Obd = std::make_unique<TModuleOBD>(M, UI, nullptr);
        M.MergeVariables();
    }
    bool MadeByObd(std::string_view Name) const { return Obd->UIState().VariableByName(Name) != nullptr; }

    TManager M;
    TGlobalUIState UI;
    std::unique_ptr<TModuleKestro> Kestro;
    std::unique_ptr<TModuleOBD> Obd;
};

TEST_F(ObdVarNames, EachNamesAVariableOfTheObdModule) {
    for (const TVarName& N : kv::ObdNames) EXPECT_TRUE(MadeByObd(N)) << N.Name;
    for (const TVarStem& S : kv::ObdStems)
        for (const TVarName& N : S.Names) EXPECT_TRUE(MadeByObd(N)) << N.Name;
    for (int P = 0; P < ObdPidCount; ++P) {
        EXPECT_TRUE(MadeByObd(kv::OBDPidFlags[P])) << kv::OBDPidFlags[P].Name;
        EXPECT_TRUE(MadeByObd(kv::OBDAllowFlags[P])) << kv::OBDAllowFlags[P].Name;
    }
    for (const TVarName& N : kv::OBDFlags) EXPECT_TRUE(MadeByObd(N)) << N.Name;
}

// The flags are the bits the carrier sets: entry 22 is OBDFlags3 bit 5, PID 0x0C is bit 4 of its
// group.
TEST_F(ObdVarNames, FlagsViewTheirBits) {
    TAtomicSectionGuard Guard;
    UI.RequireVariable(kv::OBDFlags3.Name).SetIntValue(0x20);
    UI.RequireVariable(kv::OBDPIDs09to10.Name).SetIntValue(0x10);
    EXPECT_NE(UI.RequireVariable(kv::OBD_flg_isConnectionResumed.Name).IntValue(), 0);
    EXPECT_EQ(ObdFlagEntry(kv::OBD_flg_isConnectionResumed), 22);
    EXPECT_NE(UI.RequireVariable(kv::OBD_pid_readEngineRPM.Name).IntValue(), 0);
    EXPECT_EQ(UI.RequireVariable(kv::OBD_pid_readVehicleSpeed.Name).IntValue(), 0);
    EXPECT_EQ(UI.RequireVariable(kv::OBD_pid_INVALID_00.Name).IntValue(), 0);
}

TEST(ObdVarNameLists, NoNameIsListedTwiceAcrossTheDevices) {
    std::set<std::string_view> Seen;
    auto Add = [&](const TVarName& N) { EXPECT_TRUE(Seen.insert(N).second) << N.Name; };
    for (const TVarName& N : kv::GasEcuNames) Add(N);
    for (const TVarName& N : kv::VexaNames) Add(N);
    for (const TVarName& N : kv::ObdNames) Add(N);
    for (std::span<const TVarStem> Stems : {std::span<const TVarStem>(kv::GasEcuStems),
                                            std::span<const TVarStem>(kv::VexaStems),
                                            std::span<const TVarStem>(kv::ObdStems)})
        for (const TVarStem& S : Stems)
            for (const TVarName& N : S.Names) Add(N);
}

}  // namespace
}  // namespace kestro
