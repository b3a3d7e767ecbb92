// The application logic's modules, protocols and modes.

#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include "support/wait.h"
#include <atomic>

#include <ostream>
#include <string>
#include <thread>
#include <typeinfo>

#include "app/config.h"
#include "logic_fixture.h"
#include "support/case_name.h"

namespace kestro::test {
namespace {

// Names a protocol by comparing its address with each of the logic's eight protocols; an unknown
// pointer gives "?" and null gives "none".
std::string ProtocolName(const TLogic& L, const TDataProtocol* P) {
    const std::pair<const TDataProtocol*, TProtocolInstance> Known[] = {
        {L.ProtocolKestro(), piGasEcu},    {L.ProtocolAdapter(), piAdapter},   {L.ProtocolOBDcrc16(), piObdCrc},
        {L.ProtocolOBDcrc8(), piObdSum},   {L.ProtocolVexacrc16(), piVexaCrc}, {L.ProtocolVexacrc8(), piVexaSum},
        {L.ProtocolAdapterV1(), piTester}, {L.ProtocolBoot(), piBoot}};
    for (const auto& [Protocol, Instance] : Known)
        if (Protocol == P) return ProtocolInstanceName(Instance);
    return P ? "?" : "none";
}

// "on Kestro obd-sum": enabled, parent, protocol.
std::string Describe(const TLogic& L, const TBaseModule& M) {
    // Parentless modules show "-", so an enabled module under the adapter on the CRC OBD protocol
    // reads "on Adapter obd-crc".
    return std::string(M.Enabled() ? "on " : "off ") + (M.Parent() ? M.Parent()->ModuleName() : "-") + " " +
           ProtocolName(L, M.Protocol());
}

using LogicModulesTest = LogicFixture;

// Eight protocol objects share three classes; each row gives the class and frame constants
// expected, and the error-frame byte is the same for all.
TEST_F(LogicModulesTest, ProtocolsCarryTheirFrameConstants) {
    MakeLogic();
    struct TRow {
        TDataProtocol* Protocol;
        const std::type_info& Class;
        std::uint8_t PreambPC, PreambMK, ErrFrameLen, Extra;
    } Rows[] = {
        {Logic->ProtocolKestro(), typeid(TKestroProtocol), 0xC3, 0xD3, 6, 50},
        {Logic->ProtocolAdapter(), typeid(TAdapterProtocol), 0xC4, 0xD4, 6, 0},
        {Logic->ProtocolOBDcrc16(), typeid(TAdapterProtocol), 0xC4, 0xD4, 6, 0},
        {Logic->ProtocolOBDcrc8(), typeid(TKestroProtocol), 0xC3, 0xD3, 6, 0},
        {Logic->ProtocolVexacrc16(), typeid(TAdapterProtocol), 0xC4, 0xD4, 6, 0},
        {Logic->ProtocolVexacrc8(), typeid(TKestroProtocol), 0xC3, 0xD3, 6, 0},
        {Logic->ProtocolAdapterV1(), typeid(TAdapterTesterProtocol), 0xC2, 0xD2, 4, 0},
        {Logic->ProtocolBoot(), typeid(TKestroProtocol), 0xBE, 0xBF, 6, 0},
    };
    for (const TRow& R : Rows) {
        SCOPED_TRACE(ProtocolName(*Logic, R.Protocol));
        ASSERT_NE(R.Protocol, nullptr);
        // typeid on the dereferenced pointer yields the dynamic type, so this checks the concrete
        // class, for example that the 8-bit OBD protocol is a TKestroProtocol.
        EXPECT_EQ(typeid(*R.Protocol), R.Class);
        EXPECT_EQ(R.Protocol->PreambPC(), R.PreambPC);
        EXPECT_EQ(R.Protocol->PreambMK(), R.PreambMK);
        EXPECT_EQ(R.Protocol->ErrFrameByte(), 0xEE);
        EXPECT_EQ(R.Protocol->ErrFrameLen(), R.ErrFrameLen);
        // Only the Gas ECU protocol expects extra bytes when detecting a preamble.
        EXPECT_EQ(R.Protocol->PreambleDetectExtraBytes(), R.Extra);
    }
}

TEST_F(LogicModulesTest, SixModulesInTheManagerWithTheirParents) {
    MakeLogic();
    std::vector<std::string> Modules;
    // The manager keeps its modules in this order; the OBD and Vexa modules hang under the
    // adapter, while the adapter and the tester sit under the Gas ECU.
    for (TBaseModule* M : Manager.Modules()) Modules.push_back(M->ModuleName() + ": " + Describe(*Logic, *M));
    EXPECT_EQ(Modules, (std::vector<std::string>{"Kestro: on - gasecu", "Adapter: on Kestro adapter",
                                                 "OBD: on Adapter obd-crc", "Vexa: on Adapter vexa-crc",
                                                 "AdapterV1: on Kestro tester", "Bootloader: on - boot"}));
    // At first the bootloader serves the Gas ECU's device info, and each device info has its own
    // upgrade file pattern.
    EXPECT_EQ(Logic->ModuleBootloader().DeviceInfo(), &Logic->ModuleKestro().DeviceInfo());
    EXPECT_EQ(Logic->ModuleKestro().DeviceInfo().UpgraderFileExtension(), "*.up4");
    EXPECT_EQ(Logic->ModuleAdapter().DeviceInfo().UpgraderFileExtension(), "*.upy");
    EXPECT_EQ(&Logic->ModuleKestro().UIState(), Logic->ModuleKestro().InternalUIState());
    EXPECT_NE(Logic->UIState().VariableByName("AdapterAppMainVersion"), nullptr);
    // The manager reaches the logic.
    SetBootloaderTest(98, 0);
    Manager.ReconfigureModules("Bootloader", false);
    EXPECT_EQ(Logic->ModuleBootloader().DeviceInfo(), &Logic->ModuleAdapter().DeviceInfo());
}

// Start sets standard settings through the manager, clears the modified flag, turns UI notices
// back on and installs a check that allows variable notices.
TEST_F(LogicModulesTest, StartBeginsFromStandardSettings) {
    MakeLogic();
    Logic->UIState().SetModified(true);
    Logic->SetSendUIStateChange(false);
    Logic->Start();
    EXPECT_TRUE(Manager.TakeEvent(TDeviceEvent::StandardSettingsSet));
    EXPECT_FALSE(Logic->UIState().Modified());
    EXPECT_TRUE(Logic->SendUIStateChange());
    ASSERT_TRUE(Logic->UIState().CheckNotifyVariableChange());
    EXPECT_TRUE(Logic->UIState().CheckNotifyVariableChange()(true, nullptr));
}

// Standard settings reset the sections asked for and leave the others as the user set them.
TEST_F(LogicModulesTest, StandardSettingsResetOnlyTheGivenSections) {
    MakeLogic();
    TVariable& Cylinders = Logic->UIState().RequireVariable("ConfigCylindersCount");
    TVariable& Tank = Logic->UIState().RequireVariable("ConfigGasLevelSensor");
    ASSERT_EQ(Cylinders.Section(), "AppBasic");
    ASSERT_NE(Tank.Section(), "AppBasic");
    // The cylinders are moved off their default and the tank sensor off its current value, each to
    // whichever of its two candidates differs.
    Cylinders.ResetDefault(false);
    const int CylindersDefault = Cylinders.IntValue();
    Cylinders.SetIntValue(CylindersDefault == 6 ? 8 : 6);
    Tank.SetIntValue(Tank.IntValue() == 3 ? 4 : 3);
    const int TankEdited = Tank.IntValue();
    // Only AppBasic is reset: the cylinders return to the default, while the tank sensor in
    // another section keeps the edit.
    Logic->SetStandardSettings({snAppBasic});
    EXPECT_EQ(Cylinders.IntValue(), CylindersDefault);
    EXPECT_EQ(Tank.IntValue(), TankEdited);
}

// One reconfiguration: who answered, what each device reports, what the modules become.
struct TReconfigureCase {
    const char* Name;
    // Which module's answer triggers the reconfiguration, passed as the first argument.
    const char* Sender;
    // Second argument of ReconfigureModules; in the short cases only the bootloader's device info
    // changes and the modules stay as MakeLogic left them.
    bool Short = false;
    // Puts the logic in stand-alone adapter mode before the call.
    bool AdapterOnly = false;
    // The Gas ECU's test block; GasEcu: it answers.
    bool GasEcu = true;
    char Release = 'C';
    int Type = 3, Mask = 3, CompatBoot = 4;
    // Whether the adapter module is internally compatible; AdapterMask is its supported-modules
    // value.
    bool Adapter = false;
    int AdapterMask = 0;
    bool AdapterV1 = false;
    // The bootloader's test reply: family and main version.
    int BootFamily = 99, BootMain = 4;
    // Expected: "on|off parent protocol" of each module, the Gas ECU's firmware mask ("unset"
    // when untouched) and whose identity the bootloader serves ("none" when untouched).
    const char* OBD;
    const char* Vexa;
    const char* AdapterModule;
    const char* AdapterV1Module;
    const char* Extension = "unset";
    const char* BootInfo = "none";
};

void PrintTo(const TReconfigureCase& C, std::ostream* Os) { *Os << C.Name; }

// Module states as MakeLogic leaves them; the Off forms keep parent and protocol but disable the
// module, while the OnGasEcu forms move it under the Gas ECU on the sum protocol.
constexpr const char* ObdInitial = "on Adapter obd-crc";
constexpr const char* ObdOff = "off Adapter obd-crc";
constexpr const char* ObdOnGasEcu = "on Kestro obd-sum";
constexpr const char* VexaInitial = "on Adapter vexa-crc";
constexpr const char* VexaOff = "off Adapter vexa-crc";
constexpr const char* VexaOnGasEcu = "on Kestro vexa-sum";
constexpr const char* AdapterOn = "on Kestro adapter";
constexpr const char* AdapterOff = "off Kestro adapter";
constexpr const char* V1On = "on Kestro tester";
constexpr const char* V1Off = "off Kestro tester";

// Read across the table: release B, upper or lower case, turns the OBD and Vexa modules off and
// the adapters on; C with type 3 and mask 3 moves both onto the Gas ECU and turns the adapters
// off; type 4 with mask 1 moves only OBD; compatible boot versions 9, 5 and the default 4 give
// *.ukestro, *.us4 and *.up4; from the adapter, mask 1 keeps OBD on and mask 2 turns it off; an
// incompatible sender leaves the modules as they were.
const TReconfigureCase ReconfigureCases[] = {
    {.Name = "GasEcuReleaseBOnlyAdapters",
     .Sender = "Kestro",
     .Release = 'B',
     .OBD = ObdOff,
     .Vexa = VexaOff,
     .AdapterModule = AdapterOn,
     .AdapterV1Module = V1On,
     .Extension = "*.up4",
     .BootInfo = "Kestro"},
    {.Name = "GasEcuReleaseCProBoth",
     .Sender = "Kestro",
     .OBD = ObdOnGasEcu,
     .Vexa = VexaOnGasEcu,
     .AdapterModule = AdapterOff,
     .AdapterV1Module = V1Off,
     .Extension = "*.up4",
     .BootInfo = "Kestro"},
    {.Name = "GasEcuLowerCaseReleaseCountsAsC",
     .Sender = "Kestro",
     .Release = 'c',
     .OBD = ObdOnGasEcu,
     .Vexa = VexaOnGasEcu,
     .AdapterModule = AdapterOff,
     .AdapterV1Module = V1Off,
     .Extension = "*.up4",
     .BootInfo = "Kestro"},
    {.Name = "GasEcuLowerCaseReleaseBStaysBeforeC",
     .Sender = "Kestro",
     .Release = 'b',
     .OBD = ObdOff,
     .Vexa = VexaOff,
     .AdapterModule = AdapterOn,
     .AdapterV1Module = V1On,
     .Extension = "*.up4",
     .BootInfo = "Kestro"},
    {.Name = "GasEcuProXdgObdOnly",
     .Sender = "Kestro",
     .Release = 'D',
     .Type = 4,
     .Mask = 1,
     .OBD = ObdOnGasEcu,
     .Vexa = VexaOff,
     .AdapterModule = AdapterOff,
     .AdapterV1Module = V1Off,
     .Extension = "*.up4",
     .BootInfo = "Kestro"},
    {.Name = "GasEcuPlusVexaAndAdapters",
     .Sender = "Kestro",
     .Type = 2,
     .OBD = ObdOff,
     .Vexa = VexaOnGasEcu,
     .AdapterModule = AdapterOn,
     .AdapterV1Module = V1On,
     .Extension = "*.up4",
     .BootInfo = "Kestro"},
    {.Name = "GasEcuStandardAdaptersOnly",
     .Sender = "Kestro",
     .Type = 1,
     .OBD = ObdOff,
     .Vexa = VexaOff,
     .AdapterModule = AdapterOn,
     .AdapterV1Module = V1On,
     .Extension = "*.up4",
     .BootInfo = "Kestro"},
    {.Name = "GasEcuProWithoutModules",
     .Sender = "Kestro",
     .Mask = 0,
     .OBD = ObdOff,
     .Vexa = VexaOff,
     .AdapterModule = AdapterOff,
     .AdapterV1Module = V1Off,
     .Extension = "*.up4",
     .BootInfo = "Kestro"},
    {.Name = "DefaultIsTheGasEcu",
     .Sender = "default",
     .OBD = ObdOnGasEcu,
     .Vexa = VexaOnGasEcu,
     .AdapterModule = AdapterOff,
     .AdapterV1Module = V1Off,
     .Extension = "*.up4",
     .BootInfo = "Kestro"},
    {.Name = "GasEcuBootVersion9",
     .Sender = "Kestro",
     .Release = 'B',
     .CompatBoot = 9,
     .OBD = ObdOff,
     .Vexa = VexaOff,
     .AdapterModule = AdapterOn,
     .AdapterV1Module = V1On,
     .Extension = "*.ukestro",
     .BootInfo = "Kestro"},
    {.Name = "GasEcuBootVersion5",
     .Sender = "Kestro",
     .Release = 'B',
     .CompatBoot = 5,
     .OBD = ObdOff,
     .Vexa = VexaOff,
     .AdapterModule = AdapterOn,
     .AdapterV1Module = V1On,
     .Extension = "*.us4",
     .BootInfo = "Kestro"},
    {.Name = "GasEcuShortSelectOnlyTheBootloader",
     .Sender = "Kestro",
     .Short = true,
     .OBD = ObdInitial,
     .Vexa = VexaInitial,
     .AdapterModule = AdapterOn,
     .AdapterV1Module = V1On,
     .BootInfo = "Kestro"},
    {.Name = "GasEcuNotCompatible",
     .Sender = "Kestro",
     .GasEcu = false,
     .OBD = ObdInitial,
     .Vexa = VexaInitial,
     .AdapterModule = AdapterOn,
     .AdapterV1Module = V1On,
     .BootInfo = "Kestro"},
    {.Name = "AdapterWithObd",
     .Sender = "Adapter",
     .Adapter = true,
     .AdapterMask = 1,
     .OBD = ObdInitial,
     .Vexa = VexaInitial,
     .AdapterModule = AdapterOn,
     .AdapterV1Module = V1Off,
     .BootInfo = "Adapter"},
    {.Name = "AdapterWithoutObd",
     .Sender = "Adapter",
     .Adapter = true,
     .AdapterMask = 2,
     .OBD = ObdOff,
     .Vexa = VexaInitial,
     .AdapterModule = AdapterOn,
     .AdapterV1Module = V1Off,
     .BootInfo = "Adapter"},
    {.Name = "AdapterAloneDropsVexa",
     .Sender = "Adapter",
     .AdapterOnly = true,
     .GasEcu = false,
     .Adapter = true,
     .AdapterMask = 3,
     .OBD = ObdInitial,
     .Vexa = VexaOff,
     .AdapterModule = "on - adapter",
     .AdapterV1Module = "off - tester",
     .BootInfo = "Adapter"},
    {.Name = "AdapterShortSelect",
     .Sender = "Adapter",
     .Short = true,
     .Adapter = true,
     .AdapterMask = 1,
     .OBD = ObdInitial,
     .Vexa = VexaInitial,
     .AdapterModule = AdapterOn,
     .AdapterV1Module = V1On,
     .BootInfo = "Adapter"},
    {.Name = "AdapterNotCompatible",
     .Sender = "Adapter",
     .AdapterMask = 1,
     .OBD = ObdInitial,
     .Vexa = VexaInitial,
     .AdapterModule = AdapterOn,
     .AdapterV1Module = V1On,
     .BootInfo = "Adapter"},
    {.Name = "AdapterV1",
     .Sender = "AdapterV1",
     .AdapterV1 = true,
     .OBD = ObdOff,
     .Vexa = VexaInitial,
     .AdapterModule = AdapterOff,
     .AdapterV1Module = V1On},
    {.Name = "AdapterV1AloneDropsVexa",
     .Sender = "AdapterV1",
     .AdapterOnly = true,
     .GasEcu = false,
     .AdapterV1 = true,
     .OBD = ObdOff,
     .Vexa = VexaOff,
     .AdapterModule = "off - adapter",
     .AdapterV1Module = "on - tester"},
    {.Name = "AdapterV1NotCompatible",
     .Sender = "AdapterV1",
     .OBD = ObdInitial,
     .Vexa = VexaInitial,
     .AdapterModule = AdapterOn,
     .AdapterV1Module = V1On},
    {.Name = "BootloaderOfTheAdapter",
     .Sender = "Bootloader",
     .BootFamily = 98,
     .OBD = ObdInitial,
     .Vexa = VexaInitial,
     .AdapterModule = AdapterOn,
     .AdapterV1Module = V1On,
     .BootInfo = "Adapter"},
    {.Name = "BootloaderOfTheGasEcuVersion9",
     .Sender = "Bootloader",
     .BootMain = 9,
     .OBD = ObdInitial,
     .Vexa = VexaInitial,
     .AdapterModule = AdapterOn,
     .AdapterV1Module = V1On,
     .Extension = "*.ukestro",
     .BootInfo = "Kestro"},
    {.Name = "BootloaderOfTheGasEcuVersion5",
     .Sender = "Bootloader",
     .BootMain = 5,
     .OBD = ObdInitial,
     .Vexa = VexaInitial,
     .AdapterModule = AdapterOn,
     .AdapterV1Module = V1On,
     .Extension = "*.us4",
     .BootInfo = "Kestro"},
    {.Name = "BootloaderOfTheGasEcuOtherVersion",
     .Sender = "Bootloader",
     .BootMain = 7,
     .OBD = ObdInitial,
     .Vexa = VexaInitial,
     .AdapterModule = AdapterOn,
     .AdapterV1Module = V1On,
     .Extension = "*.up4",
     .BootInfo = "Kestro"},
};

class ReconfigureModulesTest : public LogicFixture, public ::testing::WithParamInterface<TReconfigureCase> {};

TEST_P(ReconfigureModulesTest, EnablesWhatTheDeviceCarries) {
    const TReconfigureCase& C = GetParam();
    MakeLogic();
    if (C.AdapterOnly) Logic->SetAdapterStandalone(true);
    // Every case starts from a compatible device, so only the per-module flags below vary.
    Manager.SetDeviceCompatible(true);
    if (C.GasEcu) ConnectGasEcu(C.Release, C.Type, C.Mask, C.CompatBoot);
    Logic->ModuleAdapter().SetInternalModuleCompatible(C.Adapter);
    // The adapter's supported-modules value lives in the logic's UI state.
    Logic->UIState().VariableByName("TestAdapterSupportedModules")->SetIntValue(C.AdapterMask);
    Logic->ModuleAdapterV1().SetInternalModuleCompatible(C.AdapterV1);
    SetBootloaderTest(C.BootFamily, C.BootMain);
    // Marks the extension and the bootloader info as untouched, so "unset" and "none" in a case
    // mean the reconfiguration left them alone.
    Logic->ModuleKestro().DeviceInfo().SetUpgraderFileExtension("unset");
    Logic->ModuleBootloader().SetDeviceInfo(nullptr);

    // The single call under test; everything above only sets what the devices report.
    Logic->ReconfigureModules(C.Sender, C.Short);

    EXPECT_EQ(Describe(*Logic, Logic->ModuleOBD()), C.OBD);
    EXPECT_EQ(Describe(*Logic, Logic->ModuleVexa()), C.Vexa);
    EXPECT_EQ(Describe(*Logic, Logic->ModuleAdapter()), C.AdapterModule);
    EXPECT_EQ(Describe(*Logic, Logic->ModuleAdapterV1()), C.AdapterV1Module);
    EXPECT_EQ(Logic->ModuleKestro().DeviceInfo().UpgraderFileExtension(), C.Extension);
    const TDeviceInfo* Info = Logic->ModuleBootloader().DeviceInfo();
    // The bootloader's info is named after the module whose device info it holds.
    EXPECT_EQ(Info ? Info->ModuleName() : "none", C.BootInfo);
    // Where the OBD function runs, when this reconfiguration placed it.
    if (std::string(C.OBD) == ObdOnGasEcu) {
        EXPECT_TRUE(Logic->ModuleOBD().UsedOBDwithKestro());
    } else if (std::string(C.Name) == "AdapterWithObd") {
        EXPECT_FALSE(Logic->ModuleOBD().UsedOBDwithKestro());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReconfigureModulesTest, ::testing::ValuesIn(ReconfigureCases), CaseName);

// A connection being read holds the manager's lock for seconds: the window does not wait for it.
TEST_F(LogicModulesTest, ReconfigurationWaitsForTheDeviceSideWithoutBlocking) {
    // A device thread holds the manager lock; the reconfiguration call returns without having
    // changed anything, and the change lands once the lock is free and queued events are
    // processed.
    MakeLogic();
    Manager.SetDeviceCompatible(true);
    ConnectGasEcu('I');
    Logic->ModuleKestro().DeviceInfo().SetUpgraderFileExtension("unset");
    std::atomic<bool> Held{false}, Release{false};
    std::thread Device([&] {
        TManagerLockGuard Lock(Manager.ManagerLock());
        Held = true;
        while (!Release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // Wait until the thread really holds the lock, or the call could finish before the lock is
    // taken.
    ASSERT_TRUE(test::WaitFor([&] { return Held.load(); }));
    Logic->ReconfigureModules("Kestro", false);  // returns at once
    EXPECT_EQ(Logic->ModuleKestro().DeviceInfo().UpgraderFileExtension(), "unset");
    Release = true;
    Device.join();
    // The deferred work arrives through the event loop, so events are processed on each poll.
    EXPECT_TRUE(test::WaitFor([&] {
        QCoreApplication::processEvents();
        return Logic->ModuleKestro().DeviceInfo().UpgraderFileExtension() != "unset";
    }));
}

// Names are matched exactly: the OBD and Vexa modules, a lower-case spelling and the empty string
// all throw with the name in the message.
TEST_F(LogicModulesTest, UnknownModuleRaises) {
    MakeLogic();
    for (const char* Name : {"OBD", "Vexa", "kestro", ""}) {
        try {
            Logic->ReconfigureModules(Name, false);
            ADD_FAILURE() << Name;
        } catch (const Exception& E) {
            EXPECT_EQ(std::string(E.what()), std::string("Unknown module in ReconfigureModules: ") + Name);
        }
    }
}

// Only the exact "-adapteronly" word counts, in any letter case and also when not right after the
// program name; without the dash, with a suffix or with a double dash it does not.
TEST(LogicArgumentsTest, AdapterOnlyInAnyLetterCase) {
    struct {
        QStringList Arguments;
        bool AdapterOnly;
    } Cases[] = {
        {{"kestro", "-ADAPTERONLY"}, true},      {{"kestro", "-adapteronly"}, true},
        {{"kestro", "x", "-AdapterOnly"}, true}, {{"kestro"}, false},
        {{"kestro", "ADAPTERONLY"}, false},      {{"kestro", "-ADAPTERONLY2"}, false},
        {{"kestro", "--adapteronly"}, false},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(TLogic::AdapterOnlyArgument(C.Arguments), C.AdapterOnly) << C.Arguments.join(' ').toStdString();
}

// The argument disables the Gas ECU, detaches both adapter modules so they have no parent, makes
// the adapter the manager's default module and switches the common default product name; turning
// the mode off restores each of these.
TEST_F(LogicModulesTest, AdapterOnlyArgumentSwitchesTheModulesAndTheProductName) {
    MakeLogic({"-adapterONLY"});
    EXPECT_TRUE(Logic->AdapterStandalone());
    EXPECT_FALSE(Logic->ModuleKestro().Enabled());
    EXPECT_EQ(Logic->ModuleAdapter().Parent(), nullptr);
    EXPECT_EQ(Logic->ModuleAdapterV1().Parent(), nullptr);
    EXPECT_EQ(Manager.DefaultModuleName(), "Adapter");
    EXPECT_EQ(Common.DefaultProductName(), "Vididor IVOv2");

    Logic->SetAdapterStandalone(false);
    EXPECT_TRUE(Logic->ModuleKestro().Enabled());
    EXPECT_EQ(Logic->ModuleAdapter().Parent(), &Logic->ModuleKestro());
    EXPECT_EQ(Logic->ModuleAdapterV1().Parent(), &Logic->ModuleKestro());
    EXPECT_EQ(Manager.DefaultModuleName(), "");
    EXPECT_EQ(Common.DefaultProductName(), "Lumra_Brelt");
}

TEST_F(LogicModulesTest, ConnectionStartKeepsTheAdapterOnlyMode) {
    MakeLogic({"-ADAPTERONLY"});
    // A connection start enables every module again; the mode is applied once more.
    Manager.EnableModules(true);
    // Applying the mode again after the enable disables the Gas ECU and detaches the adapter anew.
    Logic->ApplyStandAloneAdapterMode();
    EXPECT_FALSE(Logic->ModuleKestro().Enabled());
    EXPECT_EQ(Logic->ModuleAdapter().Parent(), nullptr);
}

// An empty file description falls back to a fixed product name, any other is used as given, and
// the ini file is placed in the local folder under a subfolder of that name.
TEST_F(LogicModulesTest, ConfigurationNamedAfterTheProduct) {
    struct {
        QString FileDescription, Expected;
    } Cases[] = {{"", "Lumra"}, {"Other", "Other"}};
    for (const auto& C : Cases) {
        // A manager takes the variables of one logic only.
        TManager OwnManager;
        TLogic L(OwnManager);
        L.SetConfigFolders(TConfigFolders{Dir.path(), "kestro", Dir.path() + "/local", Dir.path() + "/docs"});
        L.SetArguments({"kestro"});
        L.SetFileDescription(C.FileDescription);
        L.Create();
        EXPECT_EQ(Config().ProductName(), C.Expected);
        EXPECT_TRUE(Config().IniFile().startsWith(Dir.path() + "/local/" + C.Expected + "/"))
            << Config().IniFile().toStdString();
    }
}

// Destroying the logic writes the ini file; the port number changed in memory afterwards is
// overwritten by reloading, which brings back 7.
TEST_F(LogicModulesTest, FinalizeSavesTheConfiguration) {
    MakeLogic();
    Config().SetComPortNumber(7);
    const QString Ini = Config().IniFile();
    Logic.reset();
    ASSERT_TRUE(QFileInfo::exists(Ini));
    Config().SetComPortNumber(1);
    Config().LoadIniFile();
    EXPECT_EQ(Config().ComPortNumber(), 7);
}

// Actions need a connected Gas ECU; its lock refuses both kinds, and off-line mode lets standard
// actions through despite the lock.
TEST_F(LogicModulesTest, AuthorizationFollowsTheGasEcuAndItsLock) {
    MakeLogic();
    EXPECT_FALSE(Logic->AuthorizedAction());
    EXPECT_FALSE(Logic->AuthorizedStandardAction());
    ConnectGasEcu();
    EXPECT_TRUE(Logic->AuthorizedAction());
    Logic->ModuleKestro().UIState().Var("RealDeviceIsLocked").SetIntValue(1);
    EXPECT_TRUE(Logic->GasEcuLocked());
    EXPECT_FALSE(Logic->AuthorizedAction());
    EXPECT_FALSE(Logic->AuthorizedStandardAction());
    Manager.SetOffLineMode(true);
    EXPECT_TRUE(Logic->AuthorizedStandardAction());
}

TEST_F(LogicModulesTest, TimersStopAndComeBack) {
    MakeLogic();
    QTimer Main;
    Main.start(1000);
    Logic->SetTimerMain(&Main);
    bool MainWasOn = false, ThreadWasOn = true;
    // StopTimers reports which timers were running and stops them: the main timer was, the thread
    // timer was not.
    Logic->StopTimers(MainWasOn, ThreadWasOn, nullptr);
    EXPECT_TRUE(MainWasOn);
    EXPECT_FALSE(ThreadWasOn);
    EXPECT_FALSE(Main.isActive());
    Logic->RestoreTimers(MainWasOn, ThreadWasOn, nullptr);
    EXPECT_TRUE(Main.isActive());
    // RestoreTimers brings back the main timer; the thread timer, off before, stays disabled and
    // is not set to skip.
    EXPECT_FALSE(Manager.TimerThread().Enabled());
    EXPECT_FALSE(Manager.TimerThreadSkipExecute());
}

// The logic serves as IGuiServices: a question goes through the scripted dialogs and mrNo comes
// back as TAnswer::No, while from another thread the answer is Busy.
TEST_F(LogicModulesTest, GuiServices) {
    MakeLogic();
    IGuiServices& Gui = *Logic;
    EXPECT_TRUE(Gui.IsMainThread());
    Dialogs.Answers = {mrNo};
    EXPECT_EQ(Gui.QuestionYesNoCancel("Reconnect?"), TAnswer::No);
    EXPECT_EQ(Dialogs.Texts.back(), "Reconnect?");
    // Off the GUI thread no box can be shown.
    TAnswer Answer = TAnswer::None;
    std::thread([&] { Answer = Gui.QuestionYesNoCancel("Reconnect?"); }).join();
    EXPECT_EQ(Answer, TAnswer::Busy);
    // Translate returns this text unchanged here.
    EXPECT_EQ(Gui.Translate("Connect"), "Connect");
}

}  // namespace
}  // namespace kestro::test
