/*
 * Checks TDeviceInfo, which fills a given TVariableList with thirty identity variables named after
 * its main module, formats them, forwards device operations to that module and enrolls itself in
 * the TSupportedDevices singleton. The fixture builds one info object over a fake module that logs
 * each operation, so forwarding is checked by reading that log. The formatting tests install the
 * main and release version formatters, write integers and compare Formatted texts. The last two
 * tests work on the shared singleton, so they measure positions and sizes against the count taken
 * before they start.
 */
#include "core/model/device_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kestro {
namespace {

// A module that answers with its name and records what it was asked.
class TFakeModule : public IDeviceMainModule {
public:
    explicit TFakeModule(std::string Name) : FName(std::move(Name)) {}
    std::string GetModuleName() const override { return FName; }
    // Logs whether a repeat was asked for, so the forwarding test can see that the flag reached
    // the module.
    bool GetTest(bool RepeatCommandIfError) override {
        Calls.push_back(RepeatCommandIfError ? "test repeat" : "test");
        return true;
    }
    // Returns false while the other operations return true, so a forwarded result cannot be
    // mistaken for a constant.
    bool GetInfo() override {
        Calls.push_back("info");
        return false;
    }
    bool GoToBootloader() override {
        Calls.push_back("boot");
        return true;
    }
    // Puts the option's number in the text; foMain comes back as "app3", which shows the option
    // reached the module unchanged.
    std::string GetAppFirmwareVersion(TVersionAppFormatOption Option) override {
        return "app" + std::to_string(Option);
    }
    std::string GetBootFirmwareVersion(TVersionBootFormatOption Option) override {
        return "boot" + std::to_string(Option);
    }

    std::vector<std::string> Calls;

private:
    std::string FName;
};

class DeviceInfo : public ::testing::Test {
protected:
    TFakeModule Module{"Kestro"};
    TVariableList UIState;
    // Declared after Module and UIState, so both exist when the constructor fills UIState and are
    // destroyed only after Info.
    TDeviceInfo Info{Module, UIState};
};

TEST_F(DeviceInfo, VariablesAreNamedAfterTheModuleInSectionDevInfo) {
    // Checks the count and the first and last names by position, so adding, dropping or reordering
    // a variable fails here.
    ASSERT_EQ(UIState.VariableCount(), 30);
    const TVariable& Main = *UIState.VariableByName("KestroAppMainVersion");
    EXPECT_EQ(&Main, &Info.AppMainVersion());
    EXPECT_EQ(Main.Section(), "DevInfo");
    EXPECT_EQ(UIState.Variables(0)->Name(), "KestroAppProductFamilyName");
    EXPECT_EQ(UIState.Variables(29)->Name(), "KestroMinSoftVer_Build");
    // Eleven bytes is the length of a date such as "Apr 13 2015", the form CompileDatesFormatShort
    // parses.
    EXPECT_EQ(Info.AppDateCompilation().DataLength(), 11);
    EXPECT_EQ(Info.BootTimeCompilation().DataLength(), 8);
    EXPECT_EQ(Info.TesterSerialNumber().DataLength(), 4);
    EXPECT_EQ(Info.ModuleName(), "Kestro");
}

TEST_F(DeviceInfo, TesterFieldsAreParametersNeverSaved) {
    for (int I = 0; I < UIState.VariableCount(); ++I) {
        const TVariable& V = *UIState.Variables(I);
        SCOPED_TRACE(V.Name());
        // Only variables whose names begin with the module name plus "Tester" may be written;
        // every other identity variable is read-only.
        const bool Tester = V.Name().starts_with("KestroTester");
        EXPECT_EQ(V.ReadOnly(), !Tester);
        EXPECT_FALSE(V.Persistable());
        EXPECT_FALSE(V.LocalVariable());
    }
    EXPECT_EQ(Info.TesterProductionDay().VariableType(), vtypeIntParam);
}

TEST_F(DeviceInfo, IdentityFormatters) {
    Info.AppMainVersion().SetOnValueToString(&TDeviceInfo::FormatMainVersionAsString);
    Info.AppReleaseVersion().SetOnValueToString(&TDeviceInfo::FormatReleaseVersionAsString);
    // Family names map known numbers to names and unknown ones to a bracketed number (7 gives
    // "[7]"). Serials are zero-padded to five digits but never cut (123456 stays whole). Main
    // version 0x25 shows its two nibbles as "2.5". Release version shows the character with that
    // code, and 0 shows nothing.
    const struct {
        TVariable& Variable;
        std::int32_t Value;
        const char* Formatted;
    } Cases[] = {
        {Info.AppProductFamilyName(), 1, "Bootlader"}, {Info.BootProductFamilyName(), 98, "Adapter"},
        {Info.BootCompatAppFamily(), 99, "Kestro"},    {Info.AppProductFamilyName(), 7, "[7]"},
        {Info.TesterSerialNumber(), 42, "00042"},      {Info.TesterSerialNumber(), 123456, "123456"},
        {Info.AppMainVersion(), 0x25, "2.5"},          {Info.AppReleaseVersion(), 0x41, "A"},
        {Info.AppReleaseVersion(), 0, ""},             {Info.AppReleaseVersion(), 0xE9, "\u00e9"},
        {Info.HardwareType(), 3, "3"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Formatted);
        // A variable may appear in more than one case; each case writes before it reads, so
        // earlier cases do not leak into later ones.
        C.Variable.SetIntValue(C.Value);
        EXPECT_EQ(C.Variable.Formatted(), C.Formatted);
    }
}

TEST_F(DeviceInfo, CompileDatesFormatShort) {
    // An unset date formats as empty text, not as a zero date.
    EXPECT_EQ(Info.AppDateCompilation().Formatted(), "");
    Info.AppDateCompilation().SetStringValue("Apr 13 2015");
    EXPECT_EQ(Info.AppDateCompilation().Formatted(), "2015-04-13");
    // Text too short to hold a full date also formats as empty.
    Info.BootDateCompilation().SetStringValue("Apr 13");
    EXPECT_EQ(Info.BootDateCompilation().Formatted(), "");
    // Cut to its 11 bytes, a text with a two-byte letter is one character short.
    Info.BootDateCompilation().SetStringValue("M\u00e4r 13 2015");
    EXPECT_EQ(Info.BootDateCompilation().Formatted(), "");
}


// With main 0x12 shown through its formatter as "1.2", release 'A' and revision 5, the full form
// is "1.2A r5". The Main forms drop the dot ("12"), and only foFull adds the revision.
TEST_F(DeviceInfo, ApplicationVersionTexts) {
    Info.AppMainVersion().SetOnValueToString(&TDeviceInfo::FormatMainVersionAsString);
    Info.AppReleaseVersion().SetOnValueToString(&TDeviceInfo::FormatReleaseVersionAsString);
    Info.AppMainVersion().SetIntValue(0x12);
    Info.AppReleaseVersion().SetIntValue('A');
    Info.AppRevisionVersion().SetIntValue(5);
    const struct {
        TVersionAppFormatOption Option;
        const char* Text;
    } Cases[] = {
        {foFull, "1.2A r5"}, {foMainRelease, "12A"}, {foMainVersion, "1.2"}, {foMain, "12"},
        {foMainVerRelease, "1.2A"},
    };
    for (const auto& C : Cases) {
        // Streaming the option as an int names the failing case in the test output.
        EXPECT_EQ(AppVersionText(Info, C.Option), C.Text) << int{C.Option};
    }
}

TEST_F(DeviceInfo, BootloaderVersionTexts) {
    // No formatters are installed here, so the main and release numbers 2 and 3 appear as plain
    // digits: "2.3" with a dot, "23" without.
    Info.BootMainVersion().SetIntValue(2);
    Info.BootReleaseVersion().SetIntValue(3);
    Info.BootRevisionVersion().SetIntValue(17);
    const struct {
        TVersionBootFormatOption Option;
        const char* Text;
    } Cases[] = {{bfoFull, "2.3 r17"}, {bfoVersion, "2.3"}, {bfoMain, "23"}};
    for (const auto& C : Cases) {
        EXPECT_EQ(BootVersionText(Info, C.Option), C.Text) << int{C.Option};
    }
}

TEST_F(DeviceInfo, ModuleOperationsGoToTheOwningModule) {
    EXPECT_TRUE(Info.GetTest(true));
    EXPECT_FALSE(Info.GetInfo());
    EXPECT_TRUE(Info.GoToBootloader());
    // Order and the repeat flag together show each operation went once to the module and in the
    // order it was called.
    EXPECT_EQ(Module.Calls, std::vector<std::string>({"test repeat", "info", "boot"}));
    EXPECT_EQ(Info.GetAppFirmwareVersion(foMain), "app3");
    EXPECT_EQ(Info.GetBootFirmwareVersion(bfoVersion), "boot1");
}

TEST(SupportedDevices, DeviceInfosEnterInOrderAndLeaveWhenDestroyed) {
    // Gives the variable's index in the registry; if it is absent, std::find returns end and the
    // result equals the registry size.
    auto Registered = [](const TDeviceInfo* Info) {
        const auto Devices = TSupportedDevices::Instance().Devices();
        return std::find(Devices.begin(), Devices.end(), Info) - Devices.begin();
    };
    // Other objects may already be registered, so positions are checked relative to this count.
    const auto Before = static_cast<long>(TSupportedDevices::Instance().Devices().size());
    TFakeModule Gas("Kestro"), Adapter("Adapter");
    TVariableList GasState, AdapterState;
    auto GasInfo = std::make_unique<TDeviceInfo>(Gas, GasState);
    auto AdapterInfo = std::make_unique<TDeviceInfo>(Adapter, AdapterState);
    EXPECT_EQ(Registered(GasInfo.get()), Before);
    EXPECT_EQ(Registered(AdapterInfo.get()), Before + 1);
    // Destroying the first info removes it from the registry, and the second moves down into its
    // place.
    GasInfo.reset();
    EXPECT_EQ(static_cast<long>(TSupportedDevices::Instance().Devices().size()), Before + 1);
    EXPECT_EQ(Registered(AdapterInfo.get()), Before);
}

TEST(SupportedDevices, AFailedCreationLeavesNothingRegistered) {
    TFakeModule Gas("Kestro");
    TVariableList State;
    // Taking the name first makes TDeviceInfo's own creation of this variable collide, since a
    // list refuses a second variable with the same name.
    TByteVariable::Create(&State, "KestroHardwareType");
    const auto Before = TSupportedDevices::Instance().Devices().size();
    EXPECT_THROW(TDeviceInfo(Gas, State), EVariableError);
    // The failed constructor must not leave the half-built info in the registry.
    EXPECT_EQ(TSupportedDevices::Instance().Devices().size(), Before);
}

}  // namespace
}  // namespace kestro
