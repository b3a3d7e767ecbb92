/*
 * Tests that the Gas ECU configuration, calibration and diagnostic block codecs turn a state's
 * variables into bytes and back, checked against byte cases loaded by name from
 * gasecu/config_blocks.txt. Each test builds a fresh TConfigState, sets named values through the
 * variables' double setters, then runs the codec from MakeConfigCodec, MakeCalibrationCodec or
 * MakeDiagnosticCodec. Encoded bytes must equal the stored case, and decoded values must come back
 * within a tolerance that depends on the row's conversion. The later tests look at the tables
 * themselves: the UI side's order against the device side, flag masks, flag texts, unusual
 * variable kinds and numbered names.
 */
#include "core/gasecu/config_tables.h"

#include "core/model/dev_state.h"

#include <gtest/gtest.h>

#include "support/test_data.h"

#include <bit>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kestro {
namespace {

// Just the configuration side of the Gas ECU state.
class TConfigDevState : public TBaseDevState {
public:
    // Creates the variables of every table in ConfigDeviceTables on this state, giving the
    // variable set that the codecs read and write.
    explicit TConfigDevState(TGlobalDevState& AParent) : TBaseDevState(AParent) {
        for (auto Table : ConfigDeviceTables()) CreateVariables(*this, Table);
    }
};

class TConfigUIState : public TModuleUIState<TConfigDevState> {
public:
    // Adds the ConfigUITables variables; BothSidesMatchPositionByPosition expects these to begin
    // with the device variables in the same order, followed by variables the device side lacks.
    explicit TConfigUIState(TGlobalUIState& AParent) : TModuleUIState(AParent) {
        for (auto Table : ConfigUITables()) CreateVariables(*this, Table);
    }
};

// The blocks gen_config.py wrote, by case name.
const TBytes& ExpectedBytes(const std::string& Name) { return test::BlockCase("gasecu/config_blocks.txt", Name); }

// Value goes through SetDoubleValue, so scaled settings are written in display units such as ms or
// bar, not as raw bytes.
struct TValue {
    const char* Name;
    double Value;
};

// The values of gen_config.py's TYPICAL set.
const TValue Typical[] = {
    {"ConfigFuelType", 2}, {"ConfigGasInjectors", 3}, {"ConfigGasInjFullOpenTime", 3.299},
    {"ConfigGasInjPwmFrequency", 125}, {"ConfigGasInjPwmDuty", 38}, {"ConfigCylindersCount", 6},
    {"ConfigInjectionSystem", 2}, {"ConfigInjectionSystemCorr", -7}, {"ConfigRpmSource", 3},
    {"ConfigIgnitionSystem", 2}, {"ConfigWorkingPressure", 1.25}, {"ConfigSwitchingTemp", -12.5},
    {"ConfigSwitchingRpm", 1234}, {"ConfigSwitchingDelay", 30}, {"ConfigValveOpenTime", 2500},
    {"ConfigCylinderSwitchTime", 750}, {"ConfigFuelOverlapCycles", 12}, {"ConfigFuelOverlapTime", 3.299},
    {"ConfigInjectorsHeatingTemp", 35.5}, {"ConfigMinimalPressure", 0.65}, {"ConfigMinimalPressureDelay", 700},
    {"ConfigPetrolSeqReturnTime", 1500}, {"ConfigMicroInjectionTime", 1.1}, {"ConfigGasLevelSensor", 4},
    {"ConfigReducerTempSensor", 2}, {"ConfigPressureSensor", 3}, {"PanelLedThreshold0", 210},
    {"PanelLedThreshold1", 150}, {"PanelLedThreshold2", 100}, {"PanelLedThreshold3", 50},
    {"PanelDarkAtdValue", 220}, {"ConfigNozzleSize", 1.85}, {"ConfigEnginePower", 110},
    {"ConfigEngineCubicCapacity", 1998}, {"ConfigAccelerationCorrect", -15}, {"ConfigPetrolAddRpmMin", 5000},
    {"ConfigPetrolAddRpmMax", 7000}, {"ConfigPetrolAddTbMin", 8.0}, {"ConfigPetrolAddTbValue", 1.5},
    {"ConfigCutOffPressLettingOff", 3.2}, {"ConfigCutOffEnrichTg", 4.0}, {"ConfigCutOffEnrichRpm", 1500},
    {"ConfigMinInjectionTime", 2.0}, {"ConfigMaxInjectionTime", 30.0}, {"ConfigAutoRetRpmMin", 900},
    {"ConfigAutoRetRpmMax", 6000}, {"ConfigAutoRetTbMax", 20.0}, {"ConfigAutoRetLoadTbMax", 80},
    {"ConfigAutoRetLoadEngineMax", 85}, {"ConfigAutoRetPcolMin", 0.45}, {"ConfigAutoRetTgasMin", -5.25},
    {"ConfigAutoRetTgasLoadType", 2}, {"ConfigAutoRetTgasLoadValue", 70}, {"ConfigAutoRetTredMin", 45.0},
    {"ConfigAutoRetTredLoadType", 3}, {"ConfigAutoRetTredLoadValue", 60}, {"ConfigAutoRetLongCutOffTime", 3000},
    {"ConfigAutoRetLongCutOffCylTime", 250}, {"BankInjectorBits", 0xF0}, {"PanelLinBitOptions", 0xA3},
    {"ConfigBasicBitOptions", 0x89}, {"ConfigStrategiesBitOptions", 0x1D}, {"ConfigAccelerationAggressiveness", 7},
    {"ConfigPetrolAddPetrolTimeDiv", 3}, {"PanelBuzzerVolume", 40}, {"ConfigInjectorCorrection1", -10},
    {"ConfigInjectorCorrection2", 5}, {"ConfigInjectorCorrection3", -3}, {"ConfigInjectorCorrection4", 0},
    {"ConfigInjectorCorrection5", 12}, {"ConfigInjectorCorrection6", -128}, {"ConfigInjectorCorrection7", 127},
    {"ConfigInjectorCorrection8", 1}, {"ConfigNumberOfShiftedIgnitions", 4}, {"ConfigBank2CorrMult", 10},
    {"ConfigBank2CorrOffset", 0.75}, {"ConfigIgnitionSequence_1_", 0}, {"ConfigIgnitionSequence_2_", 4},
    {"ConfigIgnitionSequence_3_", 1}, {"ConfigIgnitionSequence_4_", 5}, {"ConfigIgnitionSequence_5_", 2},
    {"ConfigIgnitionSequence_6_", 6}, {"ConfigIgnitionSequence_7_", 3}, {"ConfigIgnitionSequence_8_", 7},
    {"ConfigPollPetrolReadingsFilter", 8}, {"CamshaftRpmDivider", 2}, {"PanelLowGasLevelIndicMethod", 2},
    {"PanelLinBitOptions2", 3}, {"TankLevelInputType", 2}, {"AccelTbRpmCorrect", -20}, {"AccelTbRpmAggressiv", 30},
    {"AccelTbRpmPeriod", 15}, {"ConfigParamsExtended", 0x8F}, {"GasInjFromRpmInterval", 12},
    {"GasInjFromRpmHysteresis", 8}, {"GasInjFromRpmMaxTime", 20}, {"DriverPanelType", 3},
    {"AccelTbInjsAggressiv", 15}, {"AccelTbInjsCount1", 3}, {"AccelTbInjsCount2", 2}, {"AccelTbInjsCount3", 1},
    {"AccelTbInjsPercent1", 90}, {"AccelTbInjsPercent2", -40}, {"AccelTbInjsPercent3", 10},
    {"AccelTbInjsCountCutOff", 2}, {"AccelTbInjsPercentCutOff", 80}, {"ConfigParamsExtended2", 0x1F},
    {"ConfigParamsExtended3", 0xC4},
};

// gen_config.py's EDGE set: Typical with disabled patterns and range ends.
const TValue EdgeChanges[] = {
    {"ConfigGasInjFullOpenTime", 5.0}, {"ConfigFuelOverlapCycles", 255}, {"ConfigFuelOverlapTime", 0},
    {"ConfigInjectorsHeatingTemp", 65535}, {"ConfigSwitchingTemp", -40}, {"ConfigMinimalPressureDelay", 25500},
    {"ConfigPetrolSeqReturnTime", 65535}, {"ConfigMicroInjectionTime", 65535}, {"ConfigNozzleSize", 2.55},
    {"ConfigAccelerationCorrect", 127}, {"ConfigPetrolAddRpmMin", 65535}, {"ConfigCutOffPressLettingOff", 65535},
    {"ConfigCutOffEnrichTg", 65535}, {"ConfigMinInjectionTime", 65535}, {"ConfigMaxInjectionTime", 65535},
    {"ConfigAutoRetTbMax", 65535}, {"ConfigAutoRetPcolMin", 255}, {"ConfigAutoRetTgasMin", 65535},
    {"ConfigAutoRetTredMin", 65535}, {"ConfigBank2CorrMult", -100}, {"AccelTbRpmCorrect", -128},
    {"AccelTbInjsPercent1", 127}, {"AccelTbInjsPercentCutOff", -128},
};

const TValue CalibrationTypical[] = {
    {"MinRpmForMap", 1800}, {"MaxRpmForMap", 3500}, {"MapCollectingPointsDelay", 20}, {"ModelBitOptions", 0x05},
    {"MapBitOptions", 0x43}, {"CorrsMapBitOptions", 0x0B}, {"IdlePointTb", 2.0}, {"IdlePointRpm", 800},
    {"IdlePointPcol", 0.35}, {"IdlePointIsReady", 1},
};

// Base is applied first and Changes second, so a name present in both takes the Changes value. For
// example, Typical with EdgeChanges gives ConfigFuelOverlapCycles 255 instead of 12. The result is
// a std::map, so later Set calls visit the names in sorted order, not table order.
std::map<std::string, double> ValueSet(std::span<const TValue> Base, std::span<const TValue> Changes = {}) {
    std::map<std::string, double> Result;
    for (const TValue& V : Base) Result[V.Name] = V.Value;
    for (const TValue& V : Changes) Result[V.Name] = V.Value;
    return Result;
}

// Linear search by name. It throws when the name is not in the table, so a tolerance lookup
// against the wrong table fails the test instead of silently using a default.
const TVariableDesc& Row(std::span<const TVariableDesc> Table, const std::string& Name) {
    for (const TVariableDesc& D : Table)
        if (D.Name == Name) return D;
    throw std::runtime_error("no row " + Name);
}

// How far a decoded value may lie from the value that was encoded: a tick is 1/187 ms.
double Tolerance(std::span<const TVariableDesc> Table, const std::string& Name) {
    // Tick conversions store whole ticks at 187 per ms, so a value such as 3.299 ms comes back
    // within one tick. Every other conversion is expected to round-trip exactly, apart from
    // floating-point noise.
    switch (Row(Table, Name).Conversion) {
        case cvTicks:
        case cvTicksDis:
        case cvTicksRnd:
        case cvTicksRndDis:
            return 1.0 / 187;
        default:
            return 1e-9;
    }
}

// Owns its own global and device state. Dev is declared after GlobalDev so that it is built with a
// parent that already exists; swapping the two members would pass an unconstructed parent.
struct TConfigState {
    void Set(const std::map<std::string, double>& Values) {
        // Each value goes through the variable's own setter, so the same conversions apply as for
        // an edit.
        for (const auto& [Name, Value] : Values) Var(Name).SetDoubleValue(Value);
    }
    TVariable& Var(const std::string& Name) {
        TVariable* V = Dev.VariableByName(Name);
        // A misspelt name in a value set throws here instead of being skipped unnoticed.
        if (!V) throw std::runtime_error("no variable " + Name);
        return *V;
    }

    TGlobalDevState GlobalDev;
    TConfigDevState Dev{GlobalDev};
};

// The release letters the per-release tests loop over, one block case per letter.
const std::string Releases = "ABCDEFGHI";

// ---------------------------------------------------------------------------------------------
// Configuration block

TEST(KestroConfigBlock, LengthGrowsWithTheReleaseGroups) {
    TConfigState S;
    const TBlockCodec Codec = MakeConfigCodec(S.Dev);
    // Expected block length for each release: some letters add fields and others add none (F, G
    // and H all stay at 128). A lower-case "i" must give the same length as "I".
    const std::pair<const char*, int> Cases[] = {{"A", 95},  {"B", 108}, {"C", 116}, {"D", 118}, {"E", 120},
                                                 {"F", 128}, {"G", 128}, {"H", 128}, {"I", 140}, {"i", 140}};
    for (const auto& [Release, Length] : Cases) EXPECT_EQ(Codec.Length(Release), Length) << Release;
}

TEST(KestroConfigBlock, EncodesEachReleaseWithAZeroTail) {
    for (char R : Releases) {
        const std::string Release(1, R);
        SCOPED_TRACE(Release);
        TConfigState S;
        S.Set(ValueSet(Typical));
        // Encode pads to ConfigDataSize, so for a short release every byte past
        // Codec.Length(Release) must match the zeros of the stored case.
        EXPECT_EQ(MakeConfigCodec(S.Dev).Encode(Release, ConfigDataSize), ExpectedBytes("typical_" + Release));
    }
}

// A block laid out for no release would be all zeros: written, it wipes the controller.
TEST(KestroConfigBlock, NoReleaseLetterNoBlock) {
    // Each string must be refused: an empty string, characters just outside 'A'..'Z' ('0', '@',
    // '['), two letters, and a lone non-ASCII byte.
    for (const char* Release : {"", "0", "@", "[", "AB", "\xC3"}) {
        SCOPED_TRACE(Release);
        TConfigState S;
        const TBlockCodec Codec = MakeConfigCodec(S.Dev);
        EXPECT_THROW(Codec.Encode(Release, ConfigDataSize), EVariableError);
        // Snapshot taken before the refused decode, so the comparison proves that Decode wrote
        // nothing into the state.
        const TBytes Before = S.Var("ConfigCylindersCount").RawData();
        EXPECT_FALSE(Codec.Decode(ExpectedBytes("typical_I"), Release));
        EXPECT_EQ(S.Var("ConfigCylindersCount").RawData(), Before) << "nothing decoded";
    }
    // A single lower-case letter is expected to map to its upper-case release.
    EXPECT_EQ(ReleaseLetter("c"), "C");
    EXPECT_EQ(ReleaseLetter("I"), "I");
}

TEST(KestroConfigBlock, DecodesOnlyWhatTheReleaseKnows) {
    const auto Values = ValueSet(Typical);
    for (char R : Releases) {
        const std::string Release(1, R);
        SCOPED_TRACE(Release);
        TConfigState S, Untouched;
        const TBlockCodec Codec = MakeConfigCodec(S.Dev);
        const TBytes& Data = ExpectedBytes("typical_" + Release);
        // Only the first Length(Release) bytes are passed, so Decode must report success with
        // exactly its release's block and no padding.
        EXPECT_TRUE(Codec.Decode(std::span(Data).first(static_cast<std::size_t>(Codec.Length(Release))), Release));
        for (const auto& [Name, Value] : Values) {
            // A variable newer than the release must keep its default bytes, compared against
            // Untouched, a second state that was never decoded.
            if (ReleaseKnows(Release, S.Var(Name).MinimumVersion()))
                EXPECT_NEAR(S.Var(Name).DoubleValue(), Value, Tolerance(ConfigBlockTable(), Name)) << Name;
            else
                EXPECT_EQ(S.Var(Name).RawData(), Untouched.Var(Name).RawData()) << Name << " kept its default";
        }
    }
}

TEST(KestroConfigBlock, DisabledPatternsAndRangeEndsRoundTrip) {
    // Typical values with the edge overrides. The encoding must equal edge_I, and decoding edge_I
    // into a fresh state must give every value back.
    const auto Values = ValueSet(Typical, EdgeChanges);
    TConfigState Source;
    Source.Set(Values);
    const TBytes& Data = ExpectedBytes("edge_I");
    EXPECT_EQ(MakeConfigCodec(Source.Dev).Encode("I", ConfigDataSize), Data);

    TConfigState S;
    EXPECT_TRUE(MakeConfigCodec(S.Dev).Decode(Data, "I"));
    for (const auto& [Name, Value] : Values)
        EXPECT_NEAR(S.Var(Name).DoubleValue(), Value, Tolerance(ConfigBlockTable(), Name)) << Name;
}

TEST(KestroConfigBlock, DefaultsOfTheSettings) {
    // A fresh state must encode to defaults_I, which pins the default of every variable in the
    // block.
    TConfigState S;
    EXPECT_EQ(MakeConfigCodec(S.Dev).Encode("I", ConfigDataSize), ExpectedBytes("defaults_I"));
}

TEST(KestroConfigBlock, ShortReplyDecodesTheWholeGroupsOnly) {
    const auto Values = ValueSet(Typical);
    const TBytes& Full = ExpectedBytes("typical_I");
    // Cut inside the F group: A to E arrive whole, F and I not at all.
    const struct {
        std::size_t Length;
        std::string Complete;
    } Cases[] = {{124, "E"}, {107, "A"}, {116, "C"}, {94, ""}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Length);
        TConfigState S, Untouched;
        // Decode reports failure for a short reply, yet it is still expected to apply every group
        // that arrived whole.
        EXPECT_FALSE(MakeConfigCodec(S.Dev).Decode(std::span(Full).first(C.Length), "I"));
        for (const auto& [Name, Value] : Values) {
            // An empty Complete means no group arrived, so ReleaseKnows is not asked at all.
            const bool Arrived = !C.Complete.empty() && ReleaseKnows(C.Complete, S.Var(Name).MinimumVersion());
            if (Arrived)
                EXPECT_NEAR(S.Var(Name).DoubleValue(), Value, Tolerance(ConfigBlockTable(), Name)) << Name;
            else
                EXPECT_EQ(S.Var(Name).RawData(), Untouched.Var(Name).RawData()) << Name;
        }
    }
}

TEST(KestroConfigBlock, SignedBytesNeverWrap) {
    // Values outside the signed byte range -128..127 must make Encode throw EVariableError rather
    // than write a wrapped byte: 200 and 128 lie above the range, -129 below it.
    const std::pair<const char*, int> Cases[] = {{"ConfigInjectorCorrection2", 200},
                                                 {"ConfigInjectorCorrection8", -129},
                                                 {"ConfigInjectionSystemCorr", 128}};
    for (const auto& [Name, Value] : Cases) {
        SCOPED_TRACE(Name);
        TConfigState S;
        S.Var(Name).SetIntValue(Value);
        EXPECT_THROW(MakeConfigCodec(S.Dev).Encode("I", ConfigDataSize), EVariableError);
    }
}

// Raw values with a meaning of their own, through the variables' conversions.
TEST(KestroConfigBlock, KnownRawValues) {
    // Each case is checked in both directions: the raw bytes must decode to Value, and setting
    // Value on a fresh state must produce the same raw bytes.
    const struct {
        const char* Name;
        TBytes Raw;
        double Value;  // and writes the same bytes again
    } Cases[] = {
        {"ConfigInjectorsHeatingTemp", {0xFF, 0xFF}, 65535},
        {"ConfigGasInjFullOpenTime", {0x03, 0xA7}, 5.0},
        {"ConfigBank2CorrMult", {0x04, 0x00}, 0},
        {"ConfigBank2CorrMult", {0x04, 0x66}, 10},
        {"ConfigPetrolAddRpmMin", {0xFF, 0xFF}, 65535},
        {"ConfigMinimalPressureDelay", {0x04}, 400},
        {"ConfigSwitchingTemp", {0xFF, 0x38}, -2.0},
        {"ConfigAutoRetPcolMin", {0xFF}, 255},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TConfigState S;
        TVariable& V = S.Var(C.Name);
        // The raw bytes are loaded straight into the variable, so the check that follows tests the
        // variable's conversion alone, without a codec.
        V.SetRawData(C.Raw, true);
        EXPECT_DOUBLE_EQ(V.DoubleValue(), C.Value);
        TConfigState Fresh;
        Fresh.Var(C.Name).SetDoubleValue(C.Value);
        EXPECT_EQ(Fresh.Var(C.Name).RawData(), C.Raw);
    }
}

// 3.299 ms at 187 ticks per ms is 616.913 ticks. The full-open time truncates this to 616
// (0x0268), while the fuel overlap time rounds it to 617 (0x0269).
TEST(KestroConfigBlock, FullOpenTimeTruncatesWhereFuelOverlapRounds) {
    TConfigState S;
    S.Var("ConfigGasInjFullOpenTime").SetDoubleValue(3.299);
    S.Var("ConfigFuelOverlapTime").SetDoubleValue(3.299);
    EXPECT_EQ(S.Var("ConfigGasInjFullOpenTime").RawData(), (TBytes{0x02, 0x68}));  // 616
    EXPECT_EQ(S.Var("ConfigFuelOverlapTime").RawData(), (TBytes{0x02, 0x69}));     // 617
}

TEST(KestroConfigBlock, InjectorCorrectionByteIsSignExtended) {
    TConfigState S;
    TBytes Data = ExpectedBytes("typical_I");
    // Byte 97 of the typical_I block holds ConfigInjectorCorrection3. As a signed byte, 0xF6 is
    // -10, and the test expects the two-byte variable to hold 0xFFF6.
    Data[97] = 0xF6;
    MakeConfigCodec(S.Dev).Decode(Data, "I");
    EXPECT_EQ(S.Var("ConfigInjectorCorrection3").IntValue(), -10);
    EXPECT_EQ(S.Var("ConfigInjectorCorrection3").RawData(), (TBytes{0xFF, 0xF6}));
}

TEST(KestroConfigBlock, ScaledValuesShowTheirPatterns) {
    TConfigState S;
    S.Var("ConfigAccelerationCorrect").SetDoubleValue(-15);
    S.Var("ConfigBank2CorrOffset").SetDoubleValue(0.75);
    // 822 ticks / 187 = 4.3957 ms, which is expected to show with two decimals as "4.40".
    S.Var("ConfigGasInjFullOpenTime").SetRawData({0x03, 0x36}, true);  // 822 ticks
    EXPECT_EQ(S.Var("ConfigAccelerationCorrect").Formatted(), "-15");
    EXPECT_EQ(S.Var("ConfigBank2CorrOffset").Formatted(), "0.75");
    EXPECT_EQ(S.Var("ConfigGasInjFullOpenTime").Formatted(), "4.40");
}

// ---------------------------------------------------------------------------------------------
// Calibration and diagnostic blocks

TEST(KestroCalibrationBlock, EncodesDecodesAndWrites) {
    // The calibration codec has a single layout: its release-A length equals CalibrationDataSize.
    // Its write form comes from EncodeCalibrationWrite, is CalibrationWriteDataSize bytes long,
    // and has its own stored case.
    const auto Values = ValueSet(CalibrationTypical);
    TConfigState Source;
    Source.Set(Values);
    const TBlockCodec Codec = MakeCalibrationCodec(Source.Dev);
    EXPECT_EQ(Codec.Length("A"), CalibrationDataSize);
    EXPECT_EQ(Codec.Encode("A", CalibrationDataSize), ExpectedBytes("calibration_typical"));
    EXPECT_EQ(EncodeCalibrationWrite(Codec, "A"), ExpectedBytes("calibration_write_typical"));
    EXPECT_EQ(static_cast<int>(EncodeCalibrationWrite(Codec, "A").size()), CalibrationWriteDataSize);

    TConfigState S;
    EXPECT_TRUE(MakeCalibrationCodec(S.Dev).Decode(ExpectedBytes("calibration_typical"), "A"));
    for (const auto& [Name, Value] : Values)
        EXPECT_NEAR(S.Var(Name).DoubleValue(), Value, Tolerance(CalibrationBlockTable(), Name)) << Name;
}

TEST(KestroCalibrationBlock, DefaultsAndDisabledIdleVacuum) {
    TConfigState S;
    // A fresh state must first encode to the calibration defaults.
    EXPECT_EQ(MakeCalibrationCodec(S.Dev).Encode("A", CalibrationDataSize), ExpectedBytes("calibration_defaults"));
    // IdlePointPcol 255 and MaxRpmForMap 65535 are the edge values of the calibration_edge case.
    S.Set(ValueSet(CalibrationTypical, std::vector<TValue>{{"IdlePointPcol", 255}, {"MaxRpmForMap", 65535}}));
    EXPECT_EQ(MakeCalibrationCodec(S.Dev).Encode("A", CalibrationDataSize), ExpectedBytes("calibration_edge"));
}

TEST(KestroDiagnosticBlock, OneOptionByte) {
    TConfigState S;
    // The diagnostic block is a single byte. A fresh state encodes it as zero, decoding the
    // typical case sets DiagnosticBitOptions to 1 and re-encodes it unchanged, and an empty reply
    // must be rejected.
    const TBlockCodec Codec = MakeDiagnosticCodec(S.Dev);
    EXPECT_EQ(Codec.Encode("A", DiagnosticDataSize), TBytes{0});
    EXPECT_TRUE(Codec.Decode(ExpectedBytes("diagnostic_typical"), "A"));
    EXPECT_EQ(S.Var("DiagnosticBitOptions").IntValue(), 1);
    EXPECT_EQ(Codec.Encode("A", DiagnosticDataSize), ExpectedBytes("diagnostic_typical"));
    EXPECT_FALSE(Codec.Decode({}, "A"));
}

// ---------------------------------------------------------------------------------------------
// The tables as a state sees them

TEST(KestroConfigTables, BothSidesMatchPositionByPosition) {
    TGlobalDevState GlobalDev;
    TGlobalUIState GlobalUI;
    TConfigDevState Dev(GlobalDev);
    TConfigUIState UI(GlobalUI);
    // The UI state must be larger than the device state, must match it index by index over the
    // device's count, and every extra UI variable must be absent from the device state.
    ASSERT_GT(UI.VariableCount(), Dev.VariableCount());
    for (int I = 0; I < Dev.VariableCount(); ++I) ASSERT_EQ(UI.Variables(I)->Name(), Dev.Variables(I)->Name());
    for (int I = Dev.VariableCount(); I < UI.VariableCount(); ++I)
        EXPECT_EQ(Dev.VariableByName(UI.Variables(I)->Name()), nullptr) << UI.Variables(I)->Name();
}

// Each row of ConfigFlagsTable must name a TBoolVariable and a source variable in the same
// section, and its mask must have exactly one bit set. Seen rejects two flags on the same bit of
// the same source byte.
TEST(KestroConfigTables, EachFlagIsOneBitOfItsSourceInItsSection) {
    TGlobalUIState GlobalUI;
    TConfigUIState UI(GlobalUI);
    std::set<std::pair<std::string, int>> Seen;
    for (const TVariableDesc& D : ConfigFlagsTable()) {
        SCOPED_TRACE(std::string(D.Name));
        auto* Flag = dynamic_cast<TBoolVariable*>(UI.VariableByName(D.Name));
        TVariable* Source = UI.VariableByName(D.Source);
        ASSERT_TRUE(Flag && Source);
        EXPECT_EQ(Flag->Section(), Source->Section());
        EXPECT_EQ(std::popcount(D.Mask), 1);
        EXPECT_TRUE(Seen.emplace(std::string(D.Source), D.Mask).second) << "mask used twice";
        // The source byte holding only the mask bit must enable the flag, and its complement, with
        // every other bit set, must disable it. This proves the flag reads that bit alone.
        Source->SetRawData({D.Mask}, true);
        EXPECT_TRUE(Flag->Enabled());
        Source->SetRawData({static_cast<std::uint8_t>(~D.Mask)}, true);
        EXPECT_FALSE(Flag->Enabled());
    }
    // Their source byte belongs to the injector test block.
    EXPECT_EQ(UI.VariableByName("GasInjsTestSelCylMask1"), nullptr);
}

// Flags keep their own release, description and hint. Flags without texts are expected to use
// their own name as the description and an empty hint.
TEST(KestroConfigTables, FlagsCarryReleaseAndTexts) {
    TGlobalUIState GlobalUI;
    TConfigUIState UI(GlobalUI);
    const struct {
        const char* Name;
        const char* Version;
        const char* Desc;
        const char* Hint;
    } Cases[] = {
        {"OptionStrategiesActive", "A", "STR*", "Switch to petrol with autoreturn strategies"},
        {"OptionMapAdaptationEnabled", "A", "MOSA*", "MOSA - Map On-board System Adaptation"},
        {"OptionTredCorrActive", "A", "TRD*", "Reducer temperature correction"},
        {"OptionDriveGasInjFromRpmMapCorrs", "G", "OptionDriveGasInjFromRpmMapCorrs", ""},
        {"OptionAutoConfigDriveGasInjFromRpm", "H", "OptionAutoConfigDriveGasInjFromRpm", ""},
        {"BlockWorkOnGasAfterInspection", "H", "BlockWorkOnGasAfterInspection", ""},
        {"LocalInjectorsCorrActive", "A", "INJ*", "Injectors corrections"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TVariable* V = UI.VariableByName(C.Name);
        ASSERT_NE(V, nullptr);
        EXPECT_EQ(V->MinimumVersion(), C.Version);
        EXPECT_EQ(V->VarDesc(), C.Desc);
        EXPECT_EQ(V->VarHint(), C.Hint);
    }
}

TEST(KestroConfigTables, UnusualKindsOfVariables) {
    TGlobalUIState GlobalUI;
    TConfigUIState UI(GlobalUI);
    // A string variable with four bytes of data that formats as "700" and is not persisted. The
    // next checks cover an integer parameter in section SoftMarkers, a read-only result, a section
    // outside the config ones, and a local variable.
    TVariable& Camshaft = *UI.VariableByName("LocalCamshaftRpmValue");
    EXPECT_STREQ(Camshaft.ClassName(), "TStringVariable");
    EXPECT_EQ(Camshaft.DataLength(), 4);
    EXPECT_EQ(Camshaft.Formatted(), "700");
    EXPECT_FALSE(Camshaft.Persistable());

    TVariable& Markers = *UI.VariableByName("SoftwareMarkers");
    EXPECT_EQ(Markers.Section(), "SoftMarkers");
    EXPECT_EQ(Markers.VariableType(), vtypeIntParam);
    EXPECT_FALSE(Markers.Persistable());

    EXPECT_TRUE(UI.VariableByName("KestroTestModeVexaResult")->ReadOnly());
    EXPECT_EQ(UI.VariableByName("LocalLastGasMapPointIdx")->Section(), "AppMapGas");
    EXPECT_TRUE(UI.VariableByName("LocalCleaningGasInjWorkState")->LocalVariable());
}

TEST(KestroConfigTables, NumberedNames) {
    // Numbered names are built from 1-based indices. Indices 0 and 9 must throw Exception.
    EXPECT_EQ(InjectorCorrectionName(3), "ConfigInjectorCorrection3");
    EXPECT_EQ(IgnitionSequenceName(8), "ConfigIgnitionSequence_8_");
    EXPECT_EQ(Bank2InjectorFlagName(1), "OptionBank2Injector_1");
    EXPECT_THROW(InjectorCorrectionName(0), Exception);
    EXPECT_THROW(Bank2InjectorFlagName(9), Exception);
}

}  // namespace
}  // namespace kestro
