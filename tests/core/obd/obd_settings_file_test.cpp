// The OBD function's settings in a settings file: the settings block alone, never the polling
// choice or the flags over the bit sets, and no value the carrier's release lacks.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/common/ini_file.h"
#include "core/devices/manager.h"
#include "core/devices/settings_file.h"
#include "core/obd/obd_module.h"
#include "core/obd/obd_vars.h"

namespace kestro {
namespace {

// Builds a manager, its UI state and an OBD module over a piObdSum protocol, then fills Sections
// with the section names the module asks to save. Each test saves to and loads from one temporary
// file.
class ObdSettingsFileTest : public ::testing::Test {
protected:
    ObdSettingsFileTest() {
        M.SetUIState(&UI);
        Obd = std::make_unique<TModuleOBD>(M, UI, Protocol.get());
        M.MergeVariables();
        Obd->PrepareFileSections(Sections);
    }
    ~ObdSettingsFileTest() override { std::filesystem::remove(File); }

    void Set(TVarName Name, double Value) {
        // The guard is held for each variable access, reads in Int included.
        TAtomicSectionGuard Guard;
        UI.RequireVariable(Name.Name).SetDoubleValue(Value);
    }
    int Int(TVarName Name) {
        TAtomicSectionGuard Guard;
        return UI.RequireVariable(Name.Name).IntValue();
    }
    void Save(const std::string& GasEcuRelease) {
        // Each save names the Gas ECU release it writes for, and that release decides which OBD
        // values reach the file.
        SaveConfig(File, UI, Sections, {GasEcuRelease, ""}, {.Device = "Lumra Brelt 1.2A r5", .Product = "Lumra_Brelt"},
                   TObdModuleUse::WithGasEcu);
    }

    // The process id in the name keeps test processes running at once from sharing a file; the
    // destructor removes it.
    std::string File = (std::filesystem::temp_directory_path() / ("kestro-obd-" + std::to_string(::getpid()) + ".ddf"))
                           .string();
    TManager M;
    TGlobalUIState UI;
    // Members start in declaration order, so M exists before Protocol takes its port. Obd,
    // declared after Protocol, is destroyed before it.
    std::unique_ptr<TDataProtocol> Protocol = CreateProtocol(piObdSum, &M.ComPort(), &M);
    std::unique_ptr<TModuleOBD> Obd;
    TSectionNames Sections;
};

TEST_F(ObdSettingsFileTest, HoldsTheSettingsBlockAsTheCarrierKnowsIt) {
    // The module contributes the OBD settings section and nothing else.
    EXPECT_EQ(Sections, TSectionNames{snOBDSettings});
    Set(kv::OBDAdaptStFtBase_EE, -3);
    Set(kv::OBDAdaptType, 1);
    Set(kv::OBDWaitIfError, 1);
    Set(kv::OBDAutoClearErrorsType, 2);
    Set(kv::OBDACEUserTable(2), 0x0133);
    Set(kv::OBDAllows01to08, 0xFF);

    Save("C");
    TIniFile Ini = TIniFile::Load(File);
    // Doubles are written with two decimals. OBDConfig_2_EE and OBDAdaptMinRPM_EE are not set in
    // this test, so their values come from the state the fixture built.
    EXPECT_EQ(Ini.ReadString("OBDSettings", "OBDAdaptStFtBase_EE", "?"), "-3.00");
    EXPECT_EQ(Ini.ReadString("OBDSettings", "OBDConfig_2_EE", "?"), "128");
    EXPECT_EQ(Ini.ReadString("OBDSettings", "OBDAdaptType", "?"), "1");
    EXPECT_EQ(Ini.ReadString("OBDSettings", "OBDAdaptMinRPM_EE", "?"), "1200");
    // A Gas ECU of release C has no automatic error clearing.
    EXPECT_FALSE(Ini.ValueExists("OBDSettings", "OBDAutoClearErrorsType"));
    EXPECT_FALSE(Ini.ValueExists("OBDSettings", "OBDACEUserTable2"));
    EXPECT_FALSE(Ini.ValueExists("OBDSettings", "OBDWaitIfError"));
    EXPECT_FALSE(Ini.ValueExists("OBDSettings", "OBDConfig_1_EE_isAutoConnect"));
    // At release C neither the flags section nor a Local section is written.
    EXPECT_FALSE(Ini.SectionExists("OBDAllows"));
    EXPECT_FALSE(Ini.SectionExists("Local"));

    Save("I");
    Set(kv::OBDAdaptStFtBase_EE, 5);
    Set(kv::OBDAdaptType, 2);
    Set(kv::OBDWaitIfError, 0);
    Set(kv::OBDAutoClearErrorsType, 0);
    Set(kv::OBDACEUserTable(2), 0);
    TLoadConfigParams P;
    P.Sections = Sections;
    // The third field is "I", the release the file was just saved for.
    P.Program = {"Lumra Brelt", "4.0.0.1", "I", "4.0.0.1", "build"};
    const TLoadResult R = LoadConfig(File, UI, P);
    ASSERT_TRUE(R.Accepted()) << R.Message;
    EXPECT_EQ(Int(kv::OBDAdaptStFtBase_EE), -3);
    EXPECT_EQ(Int(kv::OBDAdaptType), 1);
    EXPECT_EQ(Int(kv::OBDWaitIfError), 0x80);
    EXPECT_EQ(Int(kv::OBDAutoClearErrorsType), 2);
    EXPECT_EQ(Int(kv::OBDACEUserTable(2)), 0x0133);
    // OBDAllows01to08 was not changed before loading, so this only shows that the load left it at
    // 0xFF.
    EXPECT_EQ(Int(kv::OBDAllows01to08), 0xFF);
}

}  // namespace
}  // namespace kestro
