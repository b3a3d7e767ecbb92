// The Vexa function against the simulated Gas ECU that carries it: when the program talks to it,
// what it sends, what it makes of replies, and the release gates.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/adapter/device_set.h"
#include "core/common/date_word.h"
#include "core/common/pc_identifier.h"
#include "core/devices/settings_file.h"
#include "core/vexa/vexa_vars.h"
#include "support/case_name.h"
#include "support/sim_process.h"
#include "support/wait.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using test::TSimProcess;

// The word after Key= in a status line.
std::string Word(const std::string& Line, const std::string& Key) {
    // The same parsing as the OBD status helper, except that a missing key gives an empty string.
    const std::size_t At = Line.find(" " + Key + "=");
    if (At == std::string::npos) return {};
    const std::size_t From = At + Key.size() + 2;
    return Line.substr(From, Line.find(' ', From) - From);
}

struct TEnableCase {
    const char* Name;
    const char* Release;
    const char* AppType;
    const char* Modules;
    bool Enabled;
};

// GoogleTest prints a parameter with this PrintTo overload, so a failing case shows its Name.
void PrintTo(const TEnableCase& C, std::ostream* Os) { *Os << C.Name; }

// Only ReleaseC, Type2 and Type4 are expected to enable the function.
const TEnableCase EnableCases[] = {
    {"ReleaseB", "B", "3", "3", false},       {"ReleaseC", "C", "3", "3", true},
    {"StandardType", "I", "1", "3", false},   {"Type2", "F", "2", "2", true},
    {"Type4", "I", "4", "3", true},           {"MaskWithoutBit1", "I", "3", "1", false},
};

class VexaEnabling : public ::testing::TestWithParam<TEnableCase> {};

TEST_P(VexaEnabling, FollowsTheGasEcusReleaseTypeAndModules) {
    const TEnableCase& C = GetParam();
    TSimProcess Sim{{"--persona", "gasecu", "--release", C.Release, "--app-type", C.AppType, "--modules", C.Modules}};
    TDeviceSet Set{Sim.Path(), false};
    ASSERT_TRUE(Set.Connect(10s));
    EXPECT_EQ(Set.Vexa->Enabled(), C.Enabled);
    EXPECT_EQ(Set.Vexa->ModuleCompatible(), C.Enabled);
    const std::string Status = Sim.Control("vexa status");
    // The simulator's readings counter moves only when the program polled the function, so a
    // disabled function is never polled.
    EXPECT_EQ(Word(Status, "readings") != "0", C.Enabled) << Status;
    Set.Manager.TimerThread().SetEnabled(false);
}

INSTANTIATE_TEST_SUITE_P(Cases, VexaEnabling, ::testing::ValuesIn(EnableCases), test::CaseName);

class VexaSimTest : public ::testing::Test {
protected:
    void Start(const char* Release) {
        // Each test picks its own release, so the simulator and device set are built here rather
        // than as fixed members.
        Sim = std::make_unique<TSimProcess>(std::vector<std::string>{"--persona", "gasecu", "--release", Release});
        Set = std::make_unique<TDeviceSet>(Sim->Path(), false);
        ASSERT_TRUE(Set->Connect(10s));
        ASSERT_TRUE(Set->Vexa->ModuleCompatible());
        // The test's commands, not the polls, reach the device from here on.
        Lock = std::make_unique<TManagerLockGuard>(Set->Manager.ManagerLock());
    }
    ~VexaSimTest() override {
        // The lock is released before the timer thread is switched off. Set is null when Start was
        // never reached.
        Lock.reset();
        if (Set) Set->Manager.TimerThread().SetEnabled(false);
        // The settings file exists only if a test saved one; removing a path that is not there
        // returns false without an error.
        std::filesystem::remove(File);
    }
    TModuleVexa& Vexa() { return *Set->Vexa; }
    void SetUi(TVarName Name, double Value) {
        TAtomicSectionGuard Guard;
        Vexa().UIState().Var(Name).SetDoubleValue(Value);
    }
    double Ui(TVarName Name) {
        TAtomicSectionGuard Guard;
        return Vexa().UIState().Var(Name).DoubleValue();
    }
    std::string Text(TVarName Name) {
        TAtomicSectionGuard Guard;
        return Vexa().UIState().Var(Name).Formatted();
    }
    // The stored block's data bytes, as the simulator prints them.
    std::string Config() { return Sim->Control("vexa config").substr(7); }
    // Each line begins "rect 1 " or "rect 2 ", seven characters that are dropped here.
    std::string Rect(int L) { return Sim->Control(L == 1 ? "vexa rect 1" : "vexa rect 2").substr(7); }
    bool Write() { return Vexa().WriteConfig(TModuleVexa::ConfigSections()); }

    std::unique_ptr<TSimProcess> Sim;
    std::unique_ptr<TDeviceSet> Set;
    std::unique_ptr<TManagerLockGuard> Lock;
    // The file name carries the process id, so parallel test processes do not share it.
    std::string File = (std::filesystem::temp_directory_path() / ("kestro-vexa-" + std::to_string(::getpid()) + ".ddf"))
                           .string();
};

TEST_F(VexaSimTest, TheReadingsRequestCarriesThisPcAndTheTimeOfTheRequest) {
    Start("I");
    const std::uint32_t Before = EncodeTimeAndDate(LocalDateTimeParts());
    ASSERT_TRUE(Vexa().GetReadings());
    const std::uint32_t After = EncodeTimeAndDate(LocalDateTimeParts());
    const std::string Status = Sim->Control("vexa status");
    // The request's PC field, read as hex, must equal this machine's volume serial number.
    EXPECT_EQ(std::stoul(Word(Status, "pc"), nullptr, 16), GetSystemVolumeSerialNumber());
    const auto Time = static_cast<std::uint32_t>(std::stoul(Word(Status, "time"), nullptr, 16));
    // The request's time must match a reading taken just before or just after it, so one tick of
    // the clock between them is allowed.
    EXPECT_TRUE(Time == Before || Time == After) << Status;
}

TEST_F(VexaSimTest, TheReadingsAreLiveAndShownByTheirInputsMode) {
    Start("I");
    ASSERT_EQ(Sim->Control("vexa input 1 0.72"), "ok");
    ASSERT_EQ(Sim->Control("vexa input 3 3.5"), "ok");
    ASSERT_TRUE(Vexa().GetReadings());
    // The display follows each input's mode. Input 1 is shown in volts, input 3 is disabled and
    // shows dashes although the simulator feeds it 3.5.
    EXPECT_EQ(Text(kv::RealAnalogInput(1)), "0.72");  // mode "Lambda 0 - 1 V" from the factory
    EXPECT_EQ(Text(kv::RealAnalogInput(3)), "-----");  // "Disabled"
    EXPECT_EQ(Text(kv::RealAnalogOutput(1)), "0.72");  // no emulation: the input passes
    EXPECT_EQ(Text(kv::AnalogInputATD(1)), "37");
}

// Each kind of setting reaches the device and reads back as set.
TEST_F(VexaSimTest, SettingsAndTablesAreWrittenAndReadBack) {
    Start("I");
    SetUi(kv::VexaConfigs1, 0x21);
    SetUi(kv::AnalogInputType(2), 3);  // resets lambda 2's curve to 0 / 2.5 / 5
    SetUi(kv::AnalogInputType(4), 7);
    SetUi(kv::Out12vType, 6);
    SetUi(kv::Out12vParam(1), 65);
    SetUi(kv::PanelLambdaInput, 3);
    SetUi(kv::Lam1EmulationType, 1);
    SetUi(kv::Lam1EmuModelPointY(2), 0.85);
    SetUi(kv::Lam2EmulationType, 2);
    // All the settings set above are sent in one write of the configuration sections.
    ASSERT_TRUE(Write());
    EXPECT_EQ(Config(),
              "21 00 02 03 01 07 06 03 01 02 00 00 00 00 01 F4 01 F4 03 E8 03 52 "
              "00 00 00 00 09 C4 09 C4 13 88 13 88 41 00 00 00");
    SetUi(kv::Lam1EmuRectMax, 0.9);
    SetUi(kv::Lam1EmuRectMapRange(3), 1.5);
    SetUi(kv::Lam1EmuRectRpmRange(11), 7000);
    SetUi(kv::Lam1EmuRectThreshold3(11), 0.62);
    ASSERT_TRUE(Vexa().WriteLam1EmuRect());
    const std::string R = Rect(1);
    // Only the first six bytes and the last byte of the lam1 rectangle table are checked.
    EXPECT_EQ(R.substr(0, 17), "05 2D 1E 32 50 96");
    EXPECT_EQ(R.substr(R.size() - 2), "1F");
    // What the device holds comes back over anything else.
    SetUi(kv::Lam1EmuModelPointY(2), 0.1);
    SetUi(kv::Lam1EmuRectThreshold3(11), 0.1);
    // Reading the device overwrites the 0.1 set locally with what was written.
    ASSERT_TRUE(Vexa().ReadConfig(TModuleVexa::ConfigSections()));
    ASSERT_TRUE(Vexa().ReadLam1EmuRect());
    EXPECT_DOUBLE_EQ(Ui(kv::Lam1EmuModelPointY(2)), 0.85);
    // The value is held exactly as 0.85 but displayed with one decimal as "0.8".
    EXPECT_EQ(Text(kv::Lam1EmuModelPointY(2)), "0.8");
    EXPECT_DOUBLE_EQ(Ui(kv::Lam1EmuRectThreshold3(11)), 0.62);
    // 0x21 written is shown in decimal as 33.
    EXPECT_EQ(Text(kv::VexaConfigs1), "33");
    EXPECT_EQ(Ui(kv::Out12vType), 6);
}

// A value read and written again unchanged is sent as it came, to the millivolt.
TEST_F(VexaSimTest, APointBetweenTenthsIsWrittenBackExactly) {
    Start("I");
    SetUi(kv::Lam1EmuModelPointY(2), 0.85);
    ASSERT_TRUE(Write());
    const std::string Before = Config();
    // The local value is changed so that the second write can only carry what the read brought
    // back.
    SetUi(kv::Lam1EmuModelPointY(2), 0.2);
    ASSERT_TRUE(Vexa().ReadConfig(TModuleVexa::ConfigSections()));
    ASSERT_TRUE(Write());
    // The bytes are identical, so 0.85 survived the read and write unrounded.
    EXPECT_EQ(Config(), Before);
}

struct TGateCase {
    const char* Name;
    const char* Release;
    int Rule;
    bool Written;
};

void PrintTo(const TGateCase& C, std::ostream* Os) { *Os << C.Name; }

class VexaRuleGates : public VexaSimTest, public ::testing::WithParamInterface<TGateCase> {};

// The device refuses a rule its Gas ECU lacks; the program's own check is the page's. A refused
// write leaves the device's values on the device side.
TEST_P(VexaRuleGates, TheDeviceTakesARuleFromItsRelease) {
    const TGateCase& C = GetParam();
    Start(C.Release);
    // The device's stored block is captured before the attempt, so a refused write can be compared
    // with it.
    const std::string Before = Config();
    SetUi(kv::Out12vType, C.Rule);
    // Rule 5 is accepted from release H and rule 6 from release I; an older release refuses the
    // write.
    EXPECT_EQ(Write(), C.Written);
    if (!C.Written) {
        EXPECT_EQ(Config(), Before);
        TAtomicSectionGuard Guard;
        // The device-side state keeps 1, the rule the device held before the refused write.
        EXPECT_EQ(Vexa().DevState().Var(kv::Out12vType).IntValue(), 1);
    }
}

const TGateCase GateCases[] = {
    {"Rule5AtG", "G", 5, false}, {"Rule5AtH", "H", 5, true}, {"Rule6AtH", "H", 6, false}, {"Rule6AtI", "I", 6, true}};

INSTANTIATE_TEST_SUITE_P(Cases, VexaRuleGates, ::testing::ValuesIn(GateCases), test::CaseName);

TEST_F(VexaSimTest, BeforeReleaseFTheTablesAreNeitherReadNorWritten) {
    Start("E");
    // Release E lacks the rectangle tables, so the program neither writes nor reads them.
    EXPECT_FALSE(Vexa().RectTablesAvailable());
    SetUi(kv::Lam1EmuRectThreshold0(0), 0.7);
    EXPECT_FALSE(Vexa().WriteLam1EmuRect());
    EXPECT_FALSE(Vexa().ReadLam2EmuRect());
    // The device refuses them too; the program never asked.
    EXPECT_EQ(Sim->Control("vexa rect 1").rfind("rect 1 ", 0), 0u);
    EXPECT_EQ(Word(Sim->Control("vexa status"), "rects"), "0");
}

TEST_F(VexaSimTest, AShortReplyDecodesNothing) {
    Start("I");
    ASSERT_EQ(Sim->Control("vexa input 1 0.3"), "ok");
    ASSERT_TRUE(Vexa().GetReadings());
    ASSERT_EQ(Sim->Control("vexa input 1 0.9"), "ok");
    // From here the simulator makes readings, configuration and table replies fail.
    ASSERT_EQ(Sim->Control("vexa fail readings,config,rect"), "ok");
    SetUi(kv::Out12vType, 2);
    EXPECT_FALSE(Vexa().GetReadings());
    EXPECT_FALSE(Vexa().ReadConfig(TModuleVexa::ConfigSections()));
    EXPECT_FALSE(Vexa().ReadLam1EmuRect());
    // The failed poll leaves the last good reading, 0.30, not the simulator's new 0.9.
    EXPECT_EQ(Text(kv::RealAnalogInput(1)), "0.30");
    // The failed read leaves the local rule at 2.
    EXPECT_EQ(Ui(kv::Out12vType), 2);
    ASSERT_EQ(Sim->Control("vexa fail none"), "ok");
    // After the failures are switched off, the module is still compatible and actions still work;
    // the simulator's actions counter is expected at 8.
    EXPECT_TRUE(Vexa().ModuleCompatible());
    EXPECT_TRUE(Vexa().DoAction(doACT_Vexa_STOP_XGATE_PWM_DUTY));
    EXPECT_EQ(Word(Sim->Control("vexa status"), "actions"), "8");
}

// A file saved and loaded again puts the same bytes on the device, every bit and millivolt.
TEST_F(VexaSimTest, ASettingsFileRestoresTheSameBytes) {
    Start("I");
    SetUi(kv::VexaConfigs1, 0x21);
    SetUi(kv::VexaConfigs2, 0x80);
    SetUi(kv::AnalogInputType(1), 5);
    SetUi(kv::Lam1EmuModelPointX(2), 1.55);
    SetUi(kv::Lam1EmuModelPointY(1), 0.93);
    SetUi(kv::Lam1EmulationType, 1);
    SetUi(kv::Lam2EmuRectThreshold1(4), 0.64);
    SetUi(kv::Lam2EmuRectRpmRange(0), 800);
    ASSERT_TRUE(Write());
    ASSERT_TRUE(Vexa().WriteLam2EmuRect());
    const std::string Config1 = Config(), Rect2 = Rect(2);
    TSectionNames Sections;
    // The file gets the sections the module names for it.
    Vexa().PrepareFileSections(Sections);
    SaveConfig(File, Set->UI, Sections, {"I", ""}, {.Device = "Lumra Brelt 1.2A r5", .Product = "Lumra_Brelt"});

    // Another installation meanwhile; then the file comes back.
    SetUi(kv::AnalogInputType(1), 2);
    SetUi(kv::VexaConfigs1, 0);
    SetUi(kv::Lam2EmuRectThreshold1(4), 0.5);
    ASSERT_TRUE(Write());
    ASSERT_TRUE(Vexa().WriteLam2EmuRect());
    ASSERT_NE(Config(), Config1);
    TLoadConfigParams P;
    P.Sections = Sections;
    P.Program = {.FileDescription = "Lumra Brelt", .ProductVersion = "1.2A"};
    // The program identity given here must let the file be accepted, or the message is shown.
    const TLoadResult R = LoadConfig(File, Set->UI, P);
    ASSERT_TRUE(R.Accepted()) << R.Message;
    ASSERT_TRUE(Write());
    ASSERT_TRUE(Vexa().WriteLam2EmuRect());
    // Writing the loaded values puts the same configuration and lam2 table bytes on the device as
    // before the change.
    EXPECT_EQ(Config(), Config1);
    EXPECT_EQ(Rect(2), Rect2);
}

}  // namespace
}  // namespace kestro
