#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

#include "core/devices/manager.h"
#include "core/devices/settings_file.h"
#include "core/gasecu/kestro_module.h"

namespace kestro {
namespace {

// The desktop program runs in the user's locale; the file must not follow it.
class GasEcuSettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* Name : {"de_DE.UTF-8", "de_DE.utf8"})
            if (std::setlocale(LC_ALL, Name) && std::localeconv()->decimal_point == std::string(",")) break;
        if (std::localeconv()->decimal_point != std::string(",")) {
            std::setlocale(LC_ALL, "C");
            GTEST_SKIP() << "no de_DE locale installed";
        }
        M.SetUIState(&UI);
        Module = std::make_unique<TModuleKestro>(M, UI, Protocol.get());
        M.MergeVariables();
    }
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        if (!File.empty()) std::filesystem::remove(File);
    }

    static bool InFile(const TVariable& V) { return V.Persistable() && !V.LocalVariable() && V.Section() != "Local"; }
    // Raw bytes that differ from variable to variable, and from one Seed to the other.
    void Scramble(int Seed) {
        TAtomicSectionGuard Guard;
        for (int I = 0; I < UI.VariableCount(); ++I) {
            TVariable& V = *UI.Variables(I);
            if (!InFile(V)) continue;
            TBytes Raw(V.RawData().size());
            auto* Flag = dynamic_cast<TBoolVariable*>(&V);
            if (Flag && !Flag->HasMaskedVariables()) {
                Raw[0] = static_cast<std::uint8_t>((I + Seed) % 2);  // a plain flag is On or Off
            } else if (V.Section() == "AppErrors") {
                Raw[0] = static_cast<std::uint8_t>((I * 3 + Seed) % 16);  // a half of the settings byte
            } else {
                for (std::size_t K = 0; K < Raw.size(); ++K)
                    Raw[K] = static_cast<std::uint8_t>(I * 31 + K * 7 + Seed * 13 + 3);
            }
            V.SetRawData(Raw, true);
        }
    }

    TManager M;
    TGlobalUIState UI;
    std::unique_ptr<TDataProtocol> Protocol = CreateProtocol(piGasEcu, &M.ComPort(), &M);
    std::unique_ptr<TModuleKestro> Module;
    std::string File;
};

TEST_F(GasEcuSettingsFileTest, EveryPersistableVariableSurvivesSaveAndLoadUnderACommaLocale) {
    File =
        (std::filesystem::temp_directory_path() / ("kestro-gasecu-rt-" + std::to_string(::getpid()) + ".ddf")).string();
    TSectionNames Sections;
    Module->PrepareFileSections(Sections);
    TLoadConfigParams P;
    P.Sections = Sections;
    P.Program = {"Lumra Brelt", "4.0.0.1", "I", "4.0.0.1", "build"};
    const TSettingsFileInfo Info{.Device = "Lumra Brelt 1.2A r5", .Product = "Lumra_Brelt"};
    // A conversion that keeps less than the raw bytes (whole percent of a multiplier) stores its
    // value's own image; a first load puts every variable there, as a write to the controller would.
    Scramble(1);
    SaveConfig(File, UI, Sections, {"", ""}, Info);
    Scramble(3);
    ASSERT_TRUE(LoadConfig(File, UI, P).Accepted());

    std::vector<TBytes> Saved;
    for (int I = 0; I < UI.VariableCount(); ++I) Saved.push_back(UI.Variables(I)->RawData());
    SaveConfig(File, UI, Sections, {"", ""}, Info);
    Scramble(2);
    const TLoadResult R = LoadConfig(File, UI, P);
    ASSERT_TRUE(R.Accepted()) << R.Message;
    int Checked = 0;
    for (int I = 0; I < UI.VariableCount(); ++I) {
        const TVariable& V = *UI.Variables(I);
        if (!InFile(V) || !Sections.Has(SectionFromText(V.Section()))) continue;
        EXPECT_EQ(V.RawData(), Saved[I]) << V.Section() << "/" << V.Name();
        ++Checked;
    }
    EXPECT_GT(Checked, 100);
}

}  // namespace
}  // namespace kestro
