/*
 * Tests SaveConfig and LoadConfig of settings files over a TVariableList. The fixture builds
 * variables of each kind the file holds and of those it must leave out: a local section, a local
 * flag, a read-only variable, one newer than the saved release, and a masked bit. Saved files are
 * read back with Python's configparser, floating values are checked for their fewest decimals, a
 * failed save must leave the old file as it was, and values round-trip. A table of load cases then
 * checks each status, with TFixedAnswers answering every question one way and recording which were
 * asked. A load that is not accepted must leave every raw value unchanged.
 */
#include "core/devices/settings_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/common/ini_file.h"
#include "core/model/conversions.h"
#include "support/case_name.h"
#include "support/files.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;

using test::ReadAll;
using test::WriteAll;

// Answers every question the same way and remembers which were asked.
class TFixedAnswers : public ISettingsFileQuestions {
public:
    // Each question asked appends its name and a space to Asked, and UnknownKeys adds one entry
    // per key. All of them return the fixed answer.
    explicit TFixedAnswers(bool Yes) : FYes(Yes) {}
    bool UnknownProduct(const std::string&) override { return Note("UnknownProduct"); }
    bool DifferentProduct(const std::string&) override { return Note("DifferentProduct"); }
    bool NewerDevice(const std::string&) override { return Note("NewerDevice"); }
    bool NewerProgram(const std::string&) override { return Note("NewerProgram"); }
    bool UnknownKeys(const std::vector<std::string>& Keys, const std::string&) override {
        for (const auto& K : Keys) Asked += "UnknownKeys:" + K + " ";
        return FYes;
    }
    std::string Asked;

private:
    bool Note(const char* Name) {
        Asked += std::string(Name) + " ";
        return FYes;
    }
    bool FYes;
};

// Passed as Params.Program, this is the identity that a file's device and software version are
// checked against.
const TProgramIdentity Program{"Lumra Brelt", "4.0.0.1", "I", "4.0.0.1", "build"};
// An Info section matching Program, so loads built on it ask no product question.
const std::string InfoHead = "[Info]\r\nDevice=Lumra Brelt 1.2A r5\r\nProduct=Lumra_Brelt\r\n";

// A small state with one variable of each kind the file knows and of those it must leave out.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("kestro_settings_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        TByteVariable::CreateParam(&List, "AppBasic:Byte", 5);
        TWordVariable::CreateParam(&List, "AppBasic:Word", 1000);
        TSmallIntVariable::CreateParam(&List, "AppStrategies:Small", -3);
        TIntVariable::CreateParam(&List, "AppBasic:Int", 70000);
        // Both Ticks variables keep two decimals and use the ticks conversion, so their saved text
        // depends on the raw value.
        Ticks = TDoubleVariable::CreateParam(&List, "AppPanel:Ticks", 0, "ms", 2);
        InstallConversion(*Ticks, cvTicks);
        Ticks->SetRawData({0x01, 0x2C}, false);  // 300 ticks: 1.6042780748... ms
        Hundredths = TDoubleVariable::CreateParam(&List, "AppPanel:Hundredths", 2.5, "", 1);
        InstallConversion(*Hundredths, cvB100);
        TicksRound = TDoubleVariable::CreateParam(&List, "AppPanel:TicksRound", 0, "ms", 2);
        InstallConversion(*TicksRound, cvTicks);
        TicksRound->SetRawData({0x04, 0x04}, false);  // 1028 ticks: 5.497... ms, and 5.50 stores 1028
        Flag = TBoolByteVariable::CreateParam(&List, "AppBasic:Flag", 1);
        Bits = TBoolByteVariable::CreateParam(&List, "AppBasic:Bits", 0x05);
        // A flag over bit 0x01 of Bits. It gets no line of its own in the saved file.
        TBoolByteVariable::CreateMasked(&List, "AppBasic:Bit0", "", *Bits, 0x01);
        // This and the next four variables are left out of saves: a local section, a local flag, a
        // read-only variable, one with a minimum release of D, and (in AppModel) one that is
        // saved.
        TByteVariable::CreateParam(&List, "Local:LocalSection", 1);
        TByteVariable::CreateParam(&List, "AppBasic:LocalFlagged", 2)->SetLocalVariable(true);
        TByteVariable::Create(&List, "DevInfo:ReadOnly");
        TByteVariable::CreateParam(&List, "AppMapGas:NewInD", 9)->SetMinimumVersion("D");
        TByteVariable::CreateParam(&List, "AppModel:ModelByte", 4);
        // DevInfo and AppMapPetrol are not in the set. AppMapGas is in it, but its only variable
        // needs release D.
        Params.Sections = {snAppBasic, snAppStrategies, snAppPanel, snAppMapGas, snAppModel};
        Params.Program = Program;
    }
    void TearDown() override { fs::remove_all(Dir); }

    // Raw values in list order, so a load can be compared with a snapshot taken before it.
    std::vector<TBytes> Raw() const {
        std::vector<TBytes> Out;
        for (int I = 0; I < List.VariableCount(); ++I) Out.push_back(List.Variables(I)->RawData());
        return Out;
    }
    TLoadResult LoadText(const std::string& Text, TFixedAnswers* Answers) {
        WriteAll(Dir / "in.ddf", Text);
        Params.Questions = Answers;
        return LoadConfig((Dir / "in.ddf").string(), List, Params);
    }

    fs::path Dir;
    TVariableList List;
    TVariable *Ticks = nullptr, *Hundredths = nullptr, *TicksRound = nullptr;
    TBoolVariable *Flag = nullptr, *Bits = nullptr;
    TLoadConfigParams Params;
};

// SaveConfig tries two decimals on TicksRound to check them, but leaves its value, raw data and
// change events untouched. The dump shows the Info keys in a fixed order, empty when not given,
// Flag written as On, Bits as an integer, and no AppMapGas section.
TEST_F(SettingsFileTest, SavedFileReadsAsExpectedByAnotherIniParser) {
    TSettingsFileInfo Info;
    Info.SaveDate = "13.12.2026 10:00:00";
    Info.Device = "Lumra Brelt 1.2A r5";
    Info.Product = "Lumra_Brelt";
    Info.SoftVersion = "4.0.0.1 build";
    const fs::path File = Dir / "out.ddf";
    int Events = 0;
    TicksRound->SetOnChange([&](TVariable&, TVariableReasonChange) { ++Events; });
    const double Before = TicksRound->DoubleValue();
    SaveConfig(File.string(), List, Params.Sections, {"C", ""}, Info);
    // Trying two decimals on the variable leaves no trace.
    EXPECT_EQ(Events, 0);
    EXPECT_EQ(TicksRound->DoubleValue(), Before);
    EXPECT_EQ(TicksRound->RawData(), (TBytes{0x04, 0x04}));

    const fs::path Script = Dir / "dump.py";
    WriteAll(Script,
             "import configparser, sys\n"
             "p = configparser.ConfigParser(interpolation=None)\n"
             "p.optionxform = str\n"
             "p.read(sys.argv[1], encoding='utf-8')\n"
             "for s in p.sections():\n"
             "    print('[' + s + ']')\n"
             "    for k, v in p.items(s): print(k + '=' + v)\n");
    // Needs python3 on the path; a nonzero exit status fails the test.
    const std::string Cmd = "python3 " + Script.string() + " " + File.string() + " > " + (Dir / "dump.txt").string();
    ASSERT_EQ(std::system(Cmd.c_str()), 0);
    EXPECT_EQ(ReadAll(Dir / "dump.txt"),
              "[Info]\nSaveDate=13.12.2026 10:00:00\nDevice=Lumra Brelt 1.2A r5\nVersion=\nCompileDate=\n"
              "CompileTime=\nProduct=Lumra_Brelt\nSoftVersion=4.0.0.1 build\nVersionSoftware=\nVersionFirmware=\n"
              "FirmwareInfo=\nVersionAdapter=\nAdapterInfo=\n"
              "[AppBasic]\nByte=5\nWord=1000\nInt=70000\nFlag=On\nBits=5\n"
              "[AppStrategies]\nSmall=-3\n"
              "[AppPanel]\nTicks=1.604\nHundredths=2.50\nTicksRound=5.50\n"
              "[AppModel]\nModelByte=4\n");
}

// Each value is written with the fewest decimals, but never fewer than the variable's two, that
// load back to the same raw value. 1028 gives 5.50, 300 needs 1.604, and 562 needs 3.005. Every
// text is loaded back to confirm its raw value.
TEST_F(SettingsFileTest, FloatingValuesTakeTheFewestDecimalsThatKeepTheirRawValue) {
    const struct {
        std::uint16_t Ticks;
        const char* Text;
    } Cases[] = {{0, "0.00"}, {1028, "5.50"}, {562, "3.005"}, {300, "1.604"}, {1, "0.005"}, {65534, "350.45"}};
    TSettingsFileInfo Info;
    for (const auto& C : Cases) {
        const TBytes Raw{static_cast<std::uint8_t>(C.Ticks >> 8), static_cast<std::uint8_t>(C.Ticks)};
        Ticks->SetRawData(Raw, false);
        SaveConfig((Dir / "out.ddf").string(), List, Params.Sections, {"C", ""}, Info);
        EXPECT_EQ(TIniFile::Load((Dir / "out.ddf").string()).ReadString("AppPanel", "Ticks", ""), C.Text) << C.Ticks;
        Ticks->SetRawData({0, 0}, false);
        TFixedAnswers Answers(true);
        ASSERT_TRUE(LoadText(InfoHead + "[AppPanel]\r\nTicks=" + C.Text + "\r\n", &Answers).Accepted());
        EXPECT_EQ(Ticks->RawData(), Raw) << C.Text;
    }
}

// Saving over a file that can only be read throws EIniFileError and leaves its contents as they
// were.
TEST_F(SettingsFileTest, FailedSaveLeavesTheOldFileAsItWas) {
    const fs::path Sub = Dir / "ro";
    fs::create_directories(Sub);
    WriteAll(Sub / "old.ddf", "old contents\n");
    fs::permissions(Sub / "old.ddf", fs::perms::owner_read);
    EXPECT_THROW(SaveConfig((Sub / "old.ddf").string(), List, Params.Sections, {"", ""}, {}), EIniFileError);
    EXPECT_EQ(ReadAll(Sub / "old.ddf"), "old contents\n");
}

// After clearing and reloading, every persistable variable that is not local matches its saved raw
// value. With no questions set, loading the program's own file must be accepted.
TEST_F(SettingsFileTest, SaveAndLoadKeepEveryRawValue) {
    Ticks->SetRawData({0x12, 0x34}, true);
    Hundredths->SetRawData({0xC7}, true);
    const auto Saved = Raw();
    SaveConfig((Dir / "rt.ddf").string(), List, Params.Sections, {"D", ""},
               {.Device = "Lumra Brelt 1.2A r5", .Product = "Lumra_Brelt"});
    for (int I = 0; I < List.VariableCount(); ++I)
        if (List.Variables(I)->Persistable()) List.Variables(I)->Clear(true);
    Bits->SetIntValue(0);
    Params.Questions = nullptr;
    const TLoadResult R = LoadConfig((Dir / "rt.ddf").string(), List, Params);
    ASSERT_TRUE(R.Accepted()) << R.Message;
    const auto Loaded = Raw();
    for (int I = 0; I < List.VariableCount(); ++I) {
        const TVariable& V = *List.Variables(I);
        if (V.Persistable() && !V.LocalVariable() && V.Section() != "Local") {
            EXPECT_EQ(Loaded[I], Saved[I]) << V.Name();
        }
    }
}

// With a minimum of D, release C is skipped, while D and an unknown release are kept. With C/B,
// the OBD module use decides the result for the pair (B, B): skipped with the gas ECU and kept
// with the adapter. Three parts throw.
TEST_F(SettingsFileTest, MinimumReleaseLeavesOutNewerVariablesOnlyWhenTheReleaseIsKnown) {
    auto& V = List.RequireVariable("NewInD");
    EXPECT_TRUE(SkipVariableWhileSaving({"C", ""}, V));
    EXPECT_FALSE(SkipVariableWhileSaving({"D", ""}, V));
    EXPECT_FALSE(SkipVariableWhileSaving({"", ""}, V));
    V.SetMinimumVersion("C/B");
    EXPECT_TRUE(SkipVariableWhileSaving({"B", "B"}, V, TObdModuleUse::WithGasEcu));
    EXPECT_FALSE(SkipVariableWhileSaving({"B", "B"}, V, TObdModuleUse::WithAdapter));
    V.SetMinimumVersion("C/B/A");
    EXPECT_THROW(SkipVariableWhileSaving({"B", "B"}, V), ESettingsFileError);
}

// Numbers compare as numbers (10 above 4), letters ignore case, leading zeros are ignored, a
// shorter prefix is lower, and empty is below 1.
TEST(CompareVersionText, ComparesNumbersAsNumbers) {
    EXPECT_GT(CompareVersionText("10.0A", "4.0I"), 0);
    EXPECT_GT(CompareVersionText("4.0J", "4.0I"), 0);
    EXPECT_EQ(CompareVersionText("4.00i", "4.0I"), 0);
    EXPECT_LT(CompareVersionText("4.0", "4.0.1"), 0);
    EXPECT_LT(CompareVersionText("", "1"), 0);
}

// One load case: the file text, the fixed answer, then the expected status, bad key, questions
// asked and one variable's value.
struct TLoadCase {
    const char* Name;
    std::string Text;
    bool Answer;
    TLoadStatus Status;
    const char* BadKey;  // for BadValue
    const char* Asked;   // the questions asked, in order
    const char* Check;   // a variable whose value is then checked, or ""
    int Value;
};
// Names the case in gtest failure messages.
void PrintTo(const TLoadCase& C, std::ostream* Os) { *Os << C.Name; }

class SettingsFileLoad : public SettingsFileTest, public ::testing::WithParamInterface<TLoadCase> {};

// A bad value must name its key both in Key and in the message.
TEST_P(SettingsFileLoad, GivesItsResultAndChangesNothingWhenRefused) {
    const TLoadCase& C = GetParam();
    const auto Before = Raw();
    TFixedAnswers Answers(C.Answer);
    const TLoadResult R = LoadText(C.Text, &Answers);
    EXPECT_EQ(R.Status, C.Status) << R.Message;
    EXPECT_EQ(Answers.Asked, C.Asked);
    if (C.Status == TLoadStatus::BadValue) {
        EXPECT_EQ(R.Key, C.BadKey);
        EXPECT_NE(R.Message.find(C.BadKey), std::string::npos) << R.Message;
    }
    if (C.Status != TLoadStatus::Accepted) {
        EXPECT_EQ(Raw(), Before);
    }
    if (*C.Check) {
        EXPECT_EQ(List.RequireVariable(C.Check).IntValue(), C.Value);
    }
}

// Sets Word to 7 before a later bad value. Cases that check Word expect 1000, so a bad value
// discards the good values read before it.
const std::string Bad = "[AppBasic]\r\nWord=7\r\n[AppPanel]\r\n";
// Names are matched regardless of section and letter case, and only an exact On sets a flag.
// Local, read-only and unknown keys are all asked about as unknown. Sections outside the set, or
// missing, are accepted, while a device or program newer than Program asks a question. A file
// lacking a usable Info section is Invalid without asking anything.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFileLoad,
    ::testing::Values(
        TLoadCase{"KeyInAForeignSection", InfoHead + "[AppStrategies]\r\nByte=7\r\n", false, TLoadStatus::Accepted, "",
                  "", "Byte", 7},
        // Profile files ignore the letter case of names: such a key is the variable, not unknown.
        TLoadCase{"NamesInAnyCase", InfoHead + "[aPPbASIC]\r\nbYTE=7\r\n", false, TLoadStatus::Accepted, "", "",
                  "Byte", 7},
        // A key twice reads as its first occurrence, as everything else reads the file.
        TLoadCase{"FirstOfTwoKeys", InfoHead + "[AppBasic]\r\nByte=7\r\nBYTE=9\r\n", false, TLoadStatus::Accepted,
                  "", "", "Byte", 7},
        TLoadCase{"OnSetsAFlag", InfoHead + "[AppBasic]\r\nFlag=On\r\n", false, TLoadStatus::Accepted, "", "", "Flag",
                  1},
        TLoadCase{"LowerCaseOnClearsIt", InfoHead + "[AppBasic]\r\nFlag=on\r\n", false, TLoadStatus::Accepted, "", "",
                  "Flag", 0},
        TLoadCase{"MaskedFlagsAsInteger", InfoHead + "[AppBasic]\r\nBits=6\r\n", false, TLoadStatus::Accepted, "", "",
                  "Bits", 6},
        TLoadCase{"TrailingLetter", InfoHead + Bad + "Hundredths=1\r\n[AppModel]\r\nModelByte=12a\r\n", false,
                  TLoadStatus::BadValue, "ModelByte", "", "Word", 1000},
        TLoadCase{"ByteOutOfRange", InfoHead + Bad + "[AppModel]\r\nModelByte=300\r\n", false, TLoadStatus::BadValue,
                  "ModelByte", "", "", 0},
        TLoadCase{"NotANumber", InfoHead + Bad + "Hundredths=nan\r\n", false, TLoadStatus::BadValue, "Hundredths", "",
                  "", 0},
        TLoadCase{"BeyondDouble", InfoHead + Bad + "Ticks=1e400\r\n", false, TLoadStatus::BadValue, "Ticks", "", "", 0},
        // Only the variable's own conversion knows this is too large: found while setting.
        TLoadCase{"BeyondTheDeviceRange", InfoHead + Bad + "Ticks=400\r\n", false, TLoadStatus::BadValue, "Ticks", "",
                  "Word", 1000},
        TLoadCase{"UnknownKeysAnsweredYes", InfoHead + "[AppBasic]\r\nNoSuch=1\r\nLocalFlagged=3\r\nByte=8\r\n", true,
                  TLoadStatus::Accepted, "", "UnknownKeys:NoSuch UnknownKeys:LocalFlagged ", "Byte", 8},
        TLoadCase{"UnknownKeysAnsweredNo", InfoHead + "[AppBasic]\r\nReadOnly=1\r\nByte=8\r\n", false,
                  TLoadStatus::Refused, "", "UnknownKeys:ReadOnly ", "Byte", 5},
        TLoadCase{"SectionsOutsideTheSetAreIgnored", InfoHead + "[AppMapPetrol]\r\nNoSuch=1\r\n", false,
                  TLoadStatus::Accepted, "", "", "", 0},
        TLoadCase{"MissingSections", InfoHead, false, TLoadStatus::Accepted, "", "", "Byte", 5},
        TLoadCase{"AnotherProductAnsweredNo", "[Info]\r\nDevice=Other Tool 1.0A r1\r\n[AppBasic]\r\nByte=9\r\n", false,
                  TLoadStatus::Refused, "", "DifferentProduct ", "Byte", 5},
        TLoadCase{"AnotherProductAnsweredYes", "[Info]\r\nDevice=Other Tool 1.0A r1\r\n[AppBasic]\r\nByte=9\r\n", true,
                  TLoadStatus::Accepted, "", "DifferentProduct ", "Byte", 9},
        TLoadCase{"NoProduct", "[Info]\r\nSaveDate=x\r\n", false, TLoadStatus::Refused, "", "UnknownProduct ", "", 0},
        TLoadCase{"NewerDevice", "[Info]\r\nDevice=Lumra Brelt 10.0A r1\r\n", false, TLoadStatus::Refused, "",
                  "NewerDevice ", "", 0},
        TLoadCase{"NewerProgram", InfoHead + "SoftVersion=4.0.0.10 build\r\n", false, TLoadStatus::Refused, "",
                  "NewerProgram ", "", 0},
        TLoadCase{"ShortDevice", "[Info]\r\nDevice=Lumra\r\n", true, TLoadStatus::Invalid, "", "", "", 0},
        TLoadCase{"NoInfo", "[AppBasic]\r\nByte=9\r\n", true, TLoadStatus::Invalid, "", "", "Byte", 5},
        TLoadCase{"EmptyFile", "", true, TLoadStatus::Invalid, "", "", "", 0},
        TLoadCase{"BinaryFile",
                  std::string("\x7f"
                              "ELF\x02\x01\x01\0\0\0[\xff\xfe=\x01\r\n\0\0",
                              20),
                  true, TLoadStatus::Invalid, "", "", "", 0}),
    test::CaseName);

// A file that does not exist gives Invalid, not an exception.
TEST_F(SettingsFileTest, MissingFileIsInvalid) {
    Params.Questions = nullptr;
    EXPECT_EQ(LoadConfig((Dir / "none.ddf").string(), List, Params).Status, TLoadStatus::Invalid);
}

// A whole load passes the sections in the set to SetStandardSettings (AppBasic, not DevInfo), so
// anything missing from the file is reset. A load limited to dtoModel does not call it.
TEST_F(SettingsFileTest, WholeLoadResetsWhatTheFileLacksAndPartialLoadDoesNot) {
    TSectionNames Reset;
    Params.SetStandardSettings = [&](const TSectionNames& S) { Reset = S; };
    ASSERT_TRUE(LoadText(InfoHead, nullptr).Accepted());
    EXPECT_TRUE(Reset.Has(snAppBasic));
    EXPECT_FALSE(Reset.Has(snDevInfo));
    Reset = {};
    Params.LoadOptions = {dtoModel};
    ASSERT_TRUE(LoadText(InfoHead, nullptr).Accepted());
    EXPECT_TRUE(Reset.Empty());
}

// One key uses the singular wording. Seven keys list the first five and count the other two.
TEST(UnknownKeysQuestion, ListsFiveAndCountsTheRest) {
    EXPECT_EQ(UnknownKeysQuestion({"A"}), "Unrecognized or obsolete parameter found: A\n\nContinue?");
    EXPECT_EQ(UnknownKeysQuestion({"A", "B", "C", "D", "E", "F", "G"}),
              "Unrecognized or obsolete parameters found:\n\nA\n\nB\n\nC\n\nD\n\nE\n(2 more...)\n\nContinue?");
}

}  // namespace
}  // namespace kestro
