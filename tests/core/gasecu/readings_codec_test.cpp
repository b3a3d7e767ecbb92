/*
 * Checks the codecs of the read-only blocks against generated cases, along with the text forms and
 * flag views built on their variables. Cases() loads the bytes of each block and its expected
 * values from two text files under the test data directory, once per process. Before each decode
 * every field is filled with a sentinel, so a field the decode should not touch shows if it was
 * written. One fixture builds only the device-side tables, for the codecs and text forms.
 * ReadingsFlags builds the user-interface tables, which also hold the flag and local variables.
 */
#include "core/gasecu/readings_tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/gasecu/readings_handlers.h"
#include "core/model/dev_state.h"
#include "core/model/variable_desc.h"

namespace kestro {
namespace {

// A block and what decoding it must set, from tests/data/gasecu/gen_readings.py.
struct TReadingsCase {
    std::string Name;
    TBytes Data;
    // Expected value of each variable the decode must set, by variable name. Fields missing from
    // this map must keep the sentinel.
    std::map<std::string, double> Values;
};

const std::map<std::string, TReadingsCase>& Cases() {
    // The static lambda runs on the first call only, so both files are read once and shared by
    // every test.
    static const std::map<std::string, TReadingsCase> Result = [] {
        std::map<std::string, TReadingsCase> Cases;
        const std::string Dir = std::string(KESTRO_TEST_DATA) + "/gasecu/";
        std::ifstream Blocks(Dir + "readings_blocks.txt");
        std::string Line;
        while (std::getline(Blocks, Line)) {
            std::istringstream Fields(Line);
            std::string Name, Hex;
            Fields >> Name >> Hex;
            // Repeated names share one case, so a second line with the same name appends its bytes
            // to the first.
            TReadingsCase& C = Cases[Name];
            C.Name = Name;
            // Each pair of hex digits becomes one byte, and a trailing odd digit is dropped.
            for (std::size_t I = 0; I + 1 < Hex.size(); I += 2)
                C.Data.push_back(static_cast<std::uint8_t>(std::stoi(Hex.substr(I, 2), nullptr, 16)));
        }
        std::ifstream Values(Dir + "readings_values.txt");
        while (std::getline(Values, Line)) {
            std::istringstream Fields(Line);
            std::string Name, Variable, Value;
            Fields >> Name >> Variable >> Value;
            // at() throws for a value line whose block name never appeared in the blocks file, so
            // a mismatch between the two files fails loudly instead of adding an empty case.
            Cases.at(Name).Values[Variable] = std::stod(Value);
        }
        return Cases;
    }();
    return Result;
}

// The device side of the read-only blocks alone.
class TReadingsTestDev : public TBaseDevState {
public:
    explicit TReadingsTestDev(TGlobalDevState& Parent) : TBaseDevState(Parent) {
        // Device-side tables only. The user-interface flag and locals tables are left out, so the
        // codecs see just the variables of the blocks.
        for (auto Table : ReadingsDeviceTables()) CreateVariables(*this, Table);
    }
};

class ReadingsCodecs : public ::testing::Test {
protected:
    TGlobalDevState Global;
    TReadingsTestDev Dev{Global};

    // block name -> codec and release rule
    struct TBlock {
        TBlockCodec Codec;
        // True only for "test", whose release is read from its own bytes through DecodeTestBlock
        // instead of being taken from the case name.
        bool ReleaseFromData;
    };
    std::map<std::string, TBlock> Blocks{
        {"test", {MakeTestCodec(Dev), true}},      {"info", {MakeInfoCodec(Dev), false}},
        {"session", {MakeSessionCodec(Dev), false}}, {"readings", {MakeReadingsCodec(Dev), false}},
        {"atd", {MakeAtdCodec(Dev), false}},         {"changes", {MakeChangesCodec(Dev), false}},
    };
};

constexpr std::uint8_t Sentinel = 0x5A;

// Every field starts from a known pattern, so a field the decode must leave alone shows if it
// was touched.
void FillWithSentinel(const TBlockCodec& Codec) {
    // Every field's full DataLength is overwritten, so RawDataContainsOnly can later tell a
    // partial write from none.
    for (const auto& F : Codec.Fields()) F.Variable->SetRawData(TBytes(F.Variable->DataLength(), Sentinel), false);
}

TEST_F(ReadingsCodecs, DecodeMatchesGeneratedBlocks) {
    ASSERT_FALSE(Cases().empty()) << "no generated cases; run gen_readings.py";
    for (const auto& [Name, C] : Cases()) {
        SCOPED_TRACE(Name);
        // block_release[_variant]
        const std::string BlockName = Name.substr(0, Name.find('_'));
        const std::string Release = Name.substr(BlockName.size() + 1, 1);
        const bool Complete = Name.find("_cut") == std::string::npos && Name.find("_short") == std::string::npos;
        const TBlock& Block = Blocks.at(BlockName);

        FillWithSentinel(Block.Codec);
        // The result says whether the data held the whole block, so cut and short variants must
        // give false while still setting what they covered.
        const bool Whole = Block.ReleaseFromData ? DecodeTestBlock(Block.Codec, C.Data)
                                                 : Block.Codec.Decode(C.Data, Release);
        EXPECT_EQ(Whole, Complete);

        std::size_t Checked = 0;
        for (const auto& F : Block.Codec.Fields()) {
            const TVariable& V = *F.Variable;
            auto It = C.Values.find(V.Name());
            if (It == C.Values.end()) {
                // A field with no generated value must still hold only sentinel bytes, even when
                // the data ran short.
                EXPECT_TRUE(V.RawDataContainsOnly(Sentinel)) << V.Name() << " changed";
            } else {
                EXPECT_NEAR(V.DoubleValue(), It->second, 1e-9) << V.Name();
                ++Checked;
            }
        }
        // Every generated value must belong to some codec field. Otherwise a field the generator
        // knows would go untested without failing.
        EXPECT_EQ(Checked, C.Values.size()) << "a generated field is missing from the codec";
    }
}

TEST_F(ReadingsCodecs, EveryReleaseHasItsCases) {
    // H is not in this list and has no required cases.
    for (const char* Release : {"A", "B", "C", "D", "E", "F", "G", "I"}) {
        SCOPED_TRACE(Release);
        EXPECT_TRUE(Cases().contains(std::string("session_") + Release));
        EXPECT_TRUE(Cases().contains(std::string("readings_") + Release));
        EXPECT_TRUE(Cases().contains(std::string("test_") + Release));
    }
}

TEST_F(ReadingsCodecs, BlockLengthsPerRelease) {
    const struct {
        const char* Block;
        const char* Release;
        int Length;
    } Rows[] = {
        {"readings", "A", ReadingsBlockSizeA}, {"readings", "B", ReadingsGroupC}, {"readings", "D", ReadingsGroupE},
        {"readings", "E", ReadingsGroupF},     {"readings", "F", ReadingsGroupG}, {"readings", "H", ReadingsGroupI},
        {"readings", "I", ReadingsBlockSizeI}, {"session", "I", SessionBlockSize}, {"test", "A", TestBlockSizeA},
        {"test", "B", TestBlockSizeB},         {"atd", "B", AtdBlockSizeA},      {"atd", "C", AtdBlockSizeC},
        {"changes", "A", ChangesBlockSizeA},   {"changes", "B", ChangesBlockSizeB},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(std::string(R.Block) + " " + R.Release);
        // Length takes the release, so each row pins the size the codec expects for that release.
        EXPECT_EQ(Blocks.at(R.Block).Codec.Length(R.Release), R.Length);
    }
}

TEST_F(ReadingsCodecs, ReleaseAReplyLeavesLaterGroupsAlone) {
    Dev.VariableByName("LeftInspectionDistance")->SetIntValue(777);
    // A whole release-"A" block of 0x01 bytes: two-byte fields decode to 0x0101 = 257.
    const TBytes Data(ReadingsBlockSizeA, 0x01);
    EXPECT_TRUE(Blocks.at("readings").Codec.Decode(Data, "A"));
    // The field is not part of the release-A layout, so its earlier 777 survives the decode.
    EXPECT_EQ(Dev.VariableByName("LeftInspectionDistance")->IntValue(), 777);
    EXPECT_EQ(Dev.VariableByName("RealRPM")->IntValue(), 0x0101);
}

TEST(ReadingsTestBlock, ReleaseComesFromItsOwnSecondByte) {
    const struct {
        TBytes Data;
        const char* Release;
    } Rows[] = {
        {{0x12, 'C', 1}, "C"}, {{0x12, 'b', 1}, "B"}, {{0x12, 0x00, 1}, "A"},
        {{0x12, '@'}, "A"},    {{0x12, '['}, "A"},    {{0x12}, "A"},  {{}, "A"},
    };
    // The second byte gives the release when it is a letter, with lowercase taken as uppercase.
    // '@' and '[' lie just outside 'A'..'Z' and fall back to "A", as do a zero byte and data
    // shorter than two bytes.
    for (const auto& R : Rows) EXPECT_EQ(TestBlockRelease(R.Data), R.Release);
}

// ---------------------------------------------------------------------------------------------
// Texts of the identity and test bytes

TEST(ReadingsInfoTexts, DecodersGiveLongAndShortForms) {
    using TDecoder = std::string (*)(int, bool);
    const struct {
        TDecoder Decode;
        int Value;
        const char* Long;
        const char* Short;
    } Rows[] = {
        {&DecodeDeviceTypeString, 0, "UNKNOWN", "UNK"},       {&DecodeDeviceTypeString, 1, "XDG128", "XDG"},
        {&DecodeDeviceTypeString, 2, "XS128", "XS"},          {&DecodeDeviceTypeString, 3, "G128", "G"},
        {&DecodeDeviceTypeString, 4, "XET256", "XET"},        {&DecodeDeviceTypeString, 5, "---", "---"},
        {&DecodeDeviceTypeString, -1, "---", "---"},          {&DecodeSoftwareOptionsString, 0, "UNKNOWN", "UNK"},
        {&DecodeSoftwareOptionsString, 1, "Kestro_ver1", "Kestrov1"}, {&DecodeSoftwareOptionsString, 2, "---", "---"},
        {&DecodeHardwareOptionsString, 1, "Kestro_ver1", "Kestrov1"}, {&DecodeHardwareOptionsString, 255, "---", "---"},
        {&DecodeHardwareVersionString, 0, "UNKNOWN", "UNK"},  {&DecodeHardwareVersionString, 4, "---", "---"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Value);
        // The bool picks the short form. Values outside each known set give "---" in both forms.
        EXPECT_EQ(R.Decode(R.Value, false), R.Long);
        EXPECT_EQ(R.Decode(R.Value, true), R.Short);
    }
}

TEST_F(ReadingsCodecs, InstalledTextForms) {
    // Installs the text forms on the device-side variables that the rows below format.
    InstallReadingsTextForms(Dev);
    const struct {
        const char* Name;
        TBytes Raw;
        const char* Text;
    } Rows[] = {
        {"TestAppReleaseVersion", {0x43}, "C"},
        {"AppDeviceType", {4}, "XET256"},
        {"AppSoftOptions", {1}, "Kestro_ver1"},
        {"AppHardwareOptions", {9}, "---"},
        {"AppHardwareVersion", {0}, "UNKNOWN"},
        {"RealTgas", {0xFF, 0xEC}, "-0.2"},
        {"RealTankLevel", {255}, "5.00 V"},
        {"RealTankLevel", {51}, "1.00 V"},
        {"RealWorkTimeOnPetrol", {0x00, 0x01, 0x5F, 0xCD}, "1:01:01:01"},  // 90061 s
        // The top bit is part of the count, not a sign.
        {"RealWorkTimeOnGas", {0xFF, 0xFF, 0xFF, 0xFF}, "49710:06:28:15"},
        {"FirstPCcomputerCode", {0x12, 0x34, 0xAB, 0xCD}, "1234-ABCD"},
        {"LastChangesPCcomputerCode_4_", {0x00, 0x00, 0x00, 0x0F}, "0000-000F"},
        {"FirstPCtimeAndDate", {0x7E, 0x53, 0x21, 0x46}, "2021-03-04 05:06"},
        {"LastChangesPCtimeAndDate_0_", {0xFF, 0xF1, 0x08, 0x00}, "4095-01-01 00:00"},
        // Month 15, and a word whose top bit is set: never a negative year.
        {"LastChangesPCtimeAndDate_2_", {0xFF, 0xFF, 0xFF, 0xFF}, "---------- --:--"},
        {"LastChangesPCtimeAndDate_3_", {0x00, 0x00, 0x00, 0x00}, "---------- --:--"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Name);
        TVariable* V = Dev.VariableByName(R.Name);
        ASSERT_NE(V, nullptr);
        V->SetRawData(TBytes(V->DataLength(), 0x77), false);  // so that the next raw bytes change it
        // true passes the bytes through as a change, after which Formatted reflects the installed
        // form.
        V->SetRawData(R.Raw, true);
        EXPECT_EQ(V->Formatted(), R.Text);
    }
}

// ---------------------------------------------------------------------------------------------
// Flags of the reading bytes

class ReadingsFlags : public ::testing::Test {
protected:
    TGlobalUIState Global;
    TModuleUIState<TReadingsTestDev> UI{Global};
    void SetUp() override {
        // The user-interface tables are the device tables plus the flags and locals, which the
        // last test counts.
        for (auto Table : ReadingsUITables()) CreateVariables(UI, Table);
    }
};

TEST_F(ReadingsFlags, EachFlagViewsItsBit) {
    const struct {
        const char* Source;
        std::uint8_t Raw;
        const char* Flag;
        const char* Release;
    } Rows[] = {
        {"RealPanelOutputs", 0x01, "RealPanelLedLevel4", "I"},
        {"RealPanelOutputs", 0x80, "RealPanelBuzzer", "A"},
        {"RealBitsInfoToSoft", 0x40, "RealConfigurationChanged", "A"},
        {"RealBitsInfoToSoft2", 0x40, "RealOBDadaptWasChanged", "C"},
        {"RealSystemStateHelper1", 0x40, "RealEmergencyStart", "E"},
        {"RealSystemStateHelper1", 0x04, "RealSwitchOn", "E"},
        {"RealSystemStateFlags1", 0x08, "CutOffModeInProgress", "A"},
        {"RealSystemStateFlags2", 0x80, "GasMergeModeInProgress", "A"},
        {"RealSystemStateFlags3", 0x10, "RealMalfunction", "C"},
        {"RealSystemStateFlags3", 0x80, "SleepWasAborted", "G"},
        {"RealSystemStateFlags4", 0x10, "RealUserAutoSetupStarted", "F"},
        {"RealEmulatorsOnOffMask", 0x04, "RealEmulatorMask3", "A"},
        {"RealCylinderIsCarAccelTbRpm", 0x80, "RealIsCarAccelTbRpmCyl8", "F"},
        {"RealCylinderIsCarAccelTbInjs", 0x01, "RealIsCarAccelTbInjsCyl1", "I"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Flag);
        // The cast fails, and the assert stops the row, for a missing name or a variable that is
        // not a TBoolVariable.
        auto* Flag = dynamic_cast<TBoolVariable*>(UI.VariableByName(R.Flag));
        ASSERT_NE(Flag, nullptr);
        EXPECT_EQ(Flag->Section(), "AppReadings");
        EXPECT_EQ(Flag->MinimumVersion(), R.Release);
        TVariable* Source = UI.VariableByName(R.Source);
        // A byte with only the flag's bit set enables the flag.
        Source->SetRawData({R.Raw}, true);
        EXPECT_TRUE(Flag->Enabled());
        // The complement sets every other bit and clears this one, so the flag must go off. This
        // shows it reads its own bit alone.
        Source->SetRawData({static_cast<std::uint8_t>(~R.Raw)}, true);
        EXPECT_FALSE(Flag->Enabled());
    }
}

TEST_F(ReadingsFlags, LocalsExistOnlyOnTheUserInterfaceSide) {
    for (const char* Name : {"LocalTotalWorkTime", "LocalDriveGasInjFromRPMonTb", "LocalDriveGasInjFromRPMoffTb"}) {
        SCOPED_TRACE(Name);
        TVariable* V = UI.VariableByName(Name);
        ASSERT_NE(V, nullptr);
        EXPECT_TRUE(V->LocalVariable());
        EXPECT_EQ(V->Section(), "AppReadings");
    }
    TGlobalDevState DevGlobal;
    TReadingsTestDev Dev(DevGlobal);
    EXPECT_EQ(Dev.VariableByName("LocalTotalWorkTime"), nullptr);
    // The user-interface count must equal the device variables plus exactly the flags and locals
    // tables, with no other variable added on either side.
    EXPECT_EQ(UI.VariableCount(),
              Dev.VariableCount() + static_cast<int>(ReadingsFlagsTable().size() + ReadingsLocalsTable().size()));
}

}  // namespace
}  // namespace kestro
