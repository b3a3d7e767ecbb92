// The Vexa function's variables without a device: the wire conversions, the texts and colours of
// the readings, and the rules that tie its settings together.

#include "core/vexa/vexa_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/devices/manager.h"
#include "core/devices/settings_file.h"
#include "core/vexa/vexa_module.h"
#include "support/case_name.h"

namespace kestro {
namespace {

// Each test gets a fresh manager, global UI state and Vexa module; Ui reaches the module's UI-side
// variables, where user entries and their reactions happen, and Dev the device-side copy.
class VexaStateTest : public ::testing::Test {
protected:
    VexaStateTest() {
        M.SetUIState(&UI);
        M.MergeVariables();
    }
    TVariable& Ui(std::string_view Name) { return Vexa.UIState().Var(Name); }
    TVariable& Dev(std::string_view Name) { return Vexa.DevState().Var(Name); }
    // Set and Value each hold the atomic section for one access, so a test can call them one after
    // another without holding a guard of its own.
    void Set(std::string_view Name, double Value) {
        TAtomicSectionGuard Guard;
        Ui(Name).SetDoubleValue(Value);
    }
    double Value(std::string_view Name) {
        TAtomicSectionGuard Guard;
        return Ui(Name).DoubleValue();
    }
    // The curve of lambda L as "x,y x,y x,y".
    std::string Curve(int L) {
        // The separator goes only before the second and later points, so a three-point curve after
        // "Lambda 0 - 5 V" reads "0.0,0.0 2.5,2.5 5.0,5.0", the shape every expected string below
        // has.
        std::string S;
        const TVexaLambdaNames& N = VexaLambda(L);
        for (int P = 0; P < VexaCurvePoints; ++P)
            S += (P ? " " : "") + Ui(N.PointX(P)).Formatted() + "," + Ui(N.PointY(P)).Formatted();
        return S;
    }

    TManager M;
    TGlobalUIState UI;
    // Declared after M and UI because it is built from both; moving it above them would hand it
    // references to members not yet constructed.
    TModuleVexa Vexa{M, UI, nullptr};
};

// ---------------------------------------------------------------------------------------------
// Wire values

struct TRawCase {
    // Used by test::CaseName for the test's name and by PrintTo for failure messages.
    const char* Name;
    TVarName Variable;
    // The bytes as they arrive from the device; after the round trip the same bytes must come out
    // again.
    TBytes Raw;
    double Value;
    // The screen text, which may show fewer decimals than Value holds.
    const char* Text;
};

// Without this, gtest would print a failing case as a raw dump of the struct.
void PrintTo(const TRawCase& C, std::ostream* Os) { *Os << C.Name; }

// Points show one decimal while keeping two: 1.26 shows "1.3", the tie 1.25 goes to even as "1.2",
// and 0.85 shows "0.8" yet still compares equal to 0.85.
const TRawCase RawCases[] = {
    {"NegativeInputReading", kv::RealAnalogInput(1), {0xFF, 0x38}, -0.2, "-0.20"},
    {"OneVoltInput", kv::RealAnalogInput(1), {0x03, 0xE8}, 1.0, "1.00"},
    {"PointShowsOneDecimalUp", kv::Lam1EmuModelPointX(2), {0x04, 0xEC}, 1.26, "1.3"},
    {"PointTieGoesToEven", kv::Lam1EmuModelPointY(2), {0x04, 0xE2}, 1.25, "1.2"},
    {"PointKeepsItsExactValue", kv::Lam2EmuModelPointY(2), {0x03, 0x52}, 0.85, "0.8"},
    {"Threshold", kv::Lam1EmuRectThreshold2(5), {25}, 0.5, "0.5"},
    {"SpeedLimit", kv::Lam1EmuRectRpmRange(6), {35}, 3500, "3500"},
    {"PressureLimit", kv::Lam2EmuRectMapRange(2), {80}, 0.8, "0.8"},
    {"OutputLevel", kv::Lam2EmuRectMax, {40}, 0.8, "0.8"},
};

class VexaRawValues : public VexaStateTest, public ::testing::WithParamInterface<TRawCase> {};

TEST_P(VexaRawValues, ReadAndWrittenBack) {
    const TRawCase& C = GetParam();
    TAtomicSectionGuard Guard;
    TVariable& V = Ui(C.Variable);
    // An input's reading shows "-----" until its input type is a working one, so input 1 is given
    // type 2 before its text is checked.
    if (C.Variable == kv::RealAnalogInput(1)) Ui(kv::AnalogInputType(1)).SetIntValue(2);
    V.SetRawData(C.Raw, true);
    EXPECT_DOUBLE_EQ(V.DoubleValue(), C.Value);
    EXPECT_EQ(V.Formatted(), C.Text);
    // The value as the user would enter it gives the same bytes again.
    V.SetDoubleValue(C.Value + 1);
    V.SetDoubleValue(C.Value);
    EXPECT_EQ(V.RawData(), C.Raw);
}

INSTANTIATE_TEST_SUITE_P(Cases, VexaRawValues, ::testing::ValuesIn(RawCases), test::CaseName);

TEST_F(VexaStateTest, APointValueIsSentRoundedToTheMillivolt) {
    Set(kv::Lam1EmuModelPointX(2), 1.26);
    // A user entry of 1.26 must give the same bytes as the PointShowsOneDecimalUp case reads as
    // 1.26.
    EXPECT_EQ(Ui(kv::Lam1EmuModelPointX(2)).RawData(), (TBytes{0x04, 0xEC}));
}

// Each Low and High lies just outside what the variable's bytes can carry; a refusal must throw
// EVariableError and leave the earlier bytes untouched, which Before checks.
TEST_F(VexaStateTest, ValuesTheWireCannotCarryAreRefused) {
    const struct {
        TVarName Name;
        double Low, High;
    } Cases[] = {{kv::Lam1EmuRectThreshold0(0), -0.1, 5.2},
                 {kv::Lam1EmuRectMapRange(0), -0.1, 2.6},
                 {kv::Lam1EmuRectRpmRange(0), -100, 25600},
                 {kv::Lam1EmuModelPointX(2), -33, 33}};
    for (const auto& C : Cases) {
        TAtomicSectionGuard Guard;
        TVariable& V = Ui(C.Name);
        const TBytes Before = V.RawData();
        EXPECT_THROW(V.SetDoubleValue(C.Low), EVariableError) << C.Name.Name;
        EXPECT_THROW(V.SetDoubleValue(C.High), EVariableError) << C.Name.Name;
        EXPECT_EQ(V.RawData(), Before) << C.Name.Name;
    }
}

// These defaults are in the device-side bytes straight after construction, before any write.
TEST_F(VexaStateTest, DefaultsAreLaidIntoTheBytes) {
    EXPECT_EQ(Dev(kv::Lam1EmuRectMin).RawData(), TBytes{5});
    EXPECT_EQ(Dev(kv::Lam1EmuRectMax).RawData(), TBytes{40});
    EXPECT_EQ(Dev(kv::Lam2EmuRectMapRange(3)).RawData(), TBytes{100});
    EXPECT_EQ(Dev(kv::Lam2EmuRectRpmRange(11)).RawData(), TBytes{60});
    EXPECT_EQ(Dev(kv::Lam1EmuRectThreshold3(11)).RawData(), TBytes{25});
    EXPECT_EQ(Dev(kv::Out12vParam(1)).IntValue(), 50);
    EXPECT_EQ(Dev(kv::AnalogInputType(4)).IntValue(), 1);
}

// A byte of bits without names keeps every bit on the screen and in a settings file.
TEST_F(VexaStateTest, ConfigurationBitsShowAndSaveAsTheirNumber) {
    TAtomicSectionGuard Guard;
    TVariable& V = Ui(kv::VexaConfigs1);
    // Bits 0 and 5 set; the screen and the settings file must both give the whole byte as 33, not
    // names for single bits.
    V.SetIntValue(0x21);
    EXPECT_EQ(V.Formatted(), "33");
    EXPECT_EQ(SettingsValueText(V), "33");
}

// ---------------------------------------------------------------------------------------------
// Texts and colours of the readings

struct TMixtureCase {
    int Mode;
    double Volts;
    TVexaMixture Mixture;
};

TEST(VexaMixture, FollowsTheWorkingMode) {
    // Each working mode's border is probed from both sides: in mode 2, 0.51 V is rich and 0.5 V
    // itself lean; mode 4 runs the other way, rich below 2.5 V; modes 0, 1, 6 and 7 give no
    // mixture.
    const TMixtureCase Cases[] = {
        {1, 0.9, TVexaMixture::None}, {2, 0.51, TVexaMixture::Rich}, {2, 0.5, TVexaMixture::Lean},
        {3, 2.6, TVexaMixture::Rich}, {3, 2.5, TVexaMixture::Lean},  {4, 2.4, TVexaMixture::Rich},
        {4, 2.6, TVexaMixture::Lean}, {5, 1.3, TVexaMixture::Rich},  {5, 1.1, TVexaMixture::Lean},
        {6, 4.0, TVexaMixture::None}, {7, 4.0, TVexaMixture::None},  {0, 4.0, TVexaMixture::None},
    };
    for (const TMixtureCase& C : Cases)
        EXPECT_EQ(VexaMixture(C.Mode, C.Volts), C.Mixture) << C.Mode << " " << C.Volts;
    EXPECT_EQ(VexaMixtureColor(TVexaMixture::Rich), VexaRichColor);
    EXPECT_EQ(VexaMixtureColor(TVexaMixture::Lean), VexaLeanColor);
    // No mixture means no colour, so the reading keeps its plain look.
    EXPECT_FALSE(VexaMixtureColor(TVexaMixture::None));
}

TEST_F(VexaStateTest, AReadingShowsOnlyWhileItsInputWorksAndTakesItsColour) {
    TAtomicSectionGuard Guard;
    TVariable& In = Ui(kv::RealAnalogInput(1));
    TVariable& Out = Ui(kv::RealAnalogOutput(1));
    In.SetRawData({0x09, 0x60}, true);  // 2.4 V
    Out.SetRawData({0x01, 0xF4}, true);
    EXPECT_EQ(In.Formatted(), "-----");
    EXPECT_EQ(Out.Formatted(), "-----");
    Ui(kv::AnalogInputType(1)).SetIntValue(4);  // "Lambda 5 - 0 V": below 2.5 V is rich
    EXPECT_EQ(In.Formatted(), "2.40");
    EXPECT_EQ(Out.Formatted(), "0.50");
    // A start colour matching neither rich nor lean proves the callback really wrote one.
    TColor Color = 0x123456;
    In.OnValueToColor()(In, Color);
    EXPECT_EQ(Color, VexaRichColor);
    In.SetRawData({0x0A, 0x28}, true);  // 2.6 V
    In.OnValueToColor()(In, Color);
    EXPECT_EQ(Color, VexaLeanColor);
}

// The number of modes depends on the input: 5 for input 1, 6 for input 3, 7 for input 4; a mode
// past an input's count has no text.
TEST(VexaTexts, ModesAndRules) {
    EXPECT_EQ(VexaInputModeCount(1), 5);
    EXPECT_EQ(VexaInputModeCount(3), 6);
    EXPECT_EQ(VexaInputModeCount(4), 7);
    EXPECT_EQ(VexaInputModeText(3, 6), "PPO (Valvetronic)");
    EXPECT_EQ(VexaInputModeText(4, 6), "Tgas");
    EXPECT_EQ(VexaInputModeText(4, 7), "Tred");
    EXPECT_EQ(VexaInputModeText(2, 6), "");
    EXPECT_EQ(Vexa12vRuleRefusal(6), "Cut off fuel pump on gas\r\n\r\nThis option is available from version: 4.0I");
    struct {
        int Rule;
        const char* Release;
        bool OffLine, Allowed;
    } const Cases[] = {{5, "G", false, false}, {5, "H", false, true}, {5, "h", false, true}, {6, "H", false, false},
                       {6, "I", false, true},  {6, "", false, false},  {6, "", true, true},   {4, "C", false, true}};
    // The release letter is compared regardless of case ("h" passes where "H" is needed); rule 6
    // needs "I"; an empty release is refused unless off line.
    for (const auto& C : Cases)
        EXPECT_EQ(Vexa12vRuleAllowed(C.Rule, C.Release, C.OffLine), C.Allowed) << C.Rule << C.Release << C.OffLine;
}

TEST(VexaLinearOutput, FollowsTheThreePoints) {
    // Outside the points the output holds the end value; between them it is linear, so 0.35,
    // halfway from 0.2 to 0.5, gives halfway from 0.1 to 0.5, which is 0.3.
    const std::array<TVexaPoint, 3> P{{{0.2, 0.1}, {0.5, 0.5}, {0.8, 0.9}}};
    EXPECT_DOUBLE_EQ(VexaLinearOutput(P, 0.0), 0.1);   // before point 1: its value
    EXPECT_DOUBLE_EQ(VexaLinearOutput(P, 0.2), 0.1);
    EXPECT_NEAR(VexaLinearOutput(P, 0.35), 0.3, 1e-12);
    EXPECT_NEAR(VexaLinearOutput(P, 0.65), 0.7, 1e-12);
    EXPECT_DOUBLE_EQ(VexaLinearOutput(P, 1.0), 0.9);   // past point 3: its value
    // Three points on one X would divide by zero in a plain interpolation; only a finite result is
    // asked for.
    const std::array<TVexaPoint, 3> Step{{{0.5, 0.1}, {0.5, 0.9}, {0.5, 0.9}}};
    EXPECT_TRUE(std::isfinite(VexaLinearOutput(Step, 0.5)));
}

// ---------------------------------------------------------------------------------------------
// Reactions

TEST_F(VexaStateTest, AnInputsModeResetsItsLambdasCurveToItsRange) {
    // Choosing a mode lays its lambda's curve evenly over the mode's range, with the middle point
    // at its centre; changing input 2 afterwards leaves curve 1 as it was.
    Set(kv::AnalogInputType(1), 3);  // "Lambda 0 - 5 V"
    EXPECT_EQ(Curve(1), "0.0,0.0 2.5,2.5 5.0,5.0");
    Set(kv::AnalogInputType(2), 5);  // "Lambda 0.8 - 1.6 V"
    EXPECT_EQ(Curve(2), "0.8,0.8 1.2,1.2 1.6,1.6");
    EXPECT_EQ(Curve(1), "0.0,0.0 2.5,2.5 5.0,5.0");
}

TEST_F(VexaStateTest, DisablingAnInputSwitchesItsEmulationOff) {
    // Type 1 for the input switches its lambda's emulation back to 0 and zeroes every point of its
    // curve.
    Set(kv::AnalogInputType(2), 2);
    Set(kv::Lam2EmulationType, 2);
    Set(kv::AnalogInputType(2), 1);
    EXPECT_EQ(Value(kv::Lam2EmulationType), 0);
    EXPECT_EQ(Curve(2), "0.0,0.0 0.0,0.0 0.0,0.0");
}

TEST_F(VexaStateTest, InputsThreeAndFourLeaveTheCurvesAlone) {
    // Type 2 lays curve 1 over 0 to 1; the later Y edit to 0.9 survives mode changes on inputs 3
    // and 4.
    Set(kv::AnalogInputType(1), 2);
    Set(kv::Lam1EmuModelPointY(2), 0.9);
    Set(kv::AnalogInputType(3), 6);
    Set(kv::AnalogInputType(4), 7);
    EXPECT_EQ(Curve(1), "0.0,0.0 0.5,0.5 1.0,0.9");
}

TEST_F(VexaStateTest, PointsStayInOrder) {
    // Each point is held between its neighbours: X(1) is clamped into 0..5 by X(0) and X(2), Y(0)
    // cannot pass Y(1) at 2.5, and Y(2) cannot fall below it.
    Set(kv::AnalogInputType(1), 3);  // 0 / 2.5 / 5
    Set(kv::Lam1EmuModelPointX(1), -1);
    EXPECT_DOUBLE_EQ(Value(kv::Lam1EmuModelPointX(1)), 0);
    Set(kv::Lam1EmuModelPointX(1), 6);
    EXPECT_DOUBLE_EQ(Value(kv::Lam1EmuModelPointX(1)), 5);
    Set(kv::Lam1EmuModelPointY(0), 3);
    EXPECT_DOUBLE_EQ(Value(kv::Lam1EmuModelPointY(0)), 2.5);
    Set(kv::Lam1EmuModelPointY(2), 1);
    EXPECT_DOUBLE_EQ(Value(kv::Lam1EmuModelPointY(2)), 2.5);
}

// A read brings the device's values as they are, even when they would not follow the rules.
TEST_F(VexaStateTest, ACopyFromTheDeviceRunsNoReaction) {
    {
        // X(1) at 4.1 above X(2) at 1.3 breaks the order that user entries keep, yet the copy must
        // bring both unchanged.
        TAtomicSectionGuard Guard;
        Dev(kv::AnalogInputType(1)).SetIntValue(3);
        Dev(kv::Lam1EmulationType).SetIntValue(1);
        Dev(kv::Lam1EmuModelPointX(1)).SetDoubleValue(4.1);
        Dev(kv::Lam1EmuModelPointX(2)).SetDoubleValue(1.3);
    }
    UI.CopyFromDevState({vcopyReadOnly, vcopyWriteOnly});
    EXPECT_EQ(Value(kv::Lam1EmulationType), 1);
    EXPECT_DOUBLE_EQ(Value(kv::Lam1EmuModelPointX(1)), 4.1);
    EXPECT_DOUBLE_EQ(Value(kv::Lam1EmuModelPointX(2)), 1.3);
}

TEST_F(VexaStateTest, ThePanelInputSwitchesTheLocalFlag) {
    Set(kv::PanelLambdaInput, 3);
    EXPECT_EQ(Value(kv::LocalPanelLambdaInputActive), 1);
    Set(kv::PanelLambdaInput, 1);
    EXPECT_EQ(Value(kv::LocalPanelLambdaInputActive), 0);
}

// Naming one section resets only its curve, so curve 1 keeps its 0.9; the empty list then resets
// curve 1 as well.
TEST_F(VexaStateTest, StandardSettingsResetTheCurvesOfTheirSections) {
    Set(kv::AnalogInputType(1), 2);
    Set(kv::AnalogInputType(2), 2);
    Set(kv::Lam1EmuModelPointY(1), 0.9);
    Set(kv::Lam2EmuModelPointY(1), 0.9);
    Vexa.SetStandardSettings({snVexaLam2Emulation});
    EXPECT_EQ(Curve(1), "0.0,0.0 0.5,0.9 1.0,1.0");
    EXPECT_EQ(Curve(2), "0.0,0.0 0.5,0.5 1.0,1.0");
    Vexa.SetStandardSettings({});
    EXPECT_EQ(Curve(1), "0.0,0.0 0.5,0.5 1.0,1.0");
}

TEST_F(VexaStateTest, OnlyTheInputsAreRecordableOfTheReadings) {
    bool Available = true;
    // Output readings are refused for recording while input readings are offered; seven variables
    // in all are added to a recorder list.
    Vexa.IsVariableRecordable(Ui(kv::RealAnalogOutput(2)), Available);
    EXPECT_FALSE(Available);
    Available = true;
    Vexa.IsVariableRecordable(Ui(kv::RealAnalogInput(2)), Available);
    EXPECT_TRUE(Available);
    TVariableRecList List;
    Vexa.AddRecorderVariables(List);
    EXPECT_EQ(List.Count(), 7);
}

// Built without the fixture, so nothing but the module's own construction creates the names; every
// listed name and every name of each stem must resolve.
TEST(VexaVarNames, EveryNameIsTheModules) {
    TManager M;
    TGlobalUIState UI;
    TModuleVexa Vexa{M, UI, nullptr};
    for (const TVarName& N : kv::VexaNames) EXPECT_NE(Vexa.UIState().VariableByName(N), nullptr) << N.Name;
    for (const TVarStem& S : kv::VexaStems)
        for (const TVarName& N : S.Names) EXPECT_NE(Vexa.UIState().VariableByName(N), nullptr) << N.Name;
}

}  // namespace
}  // namespace kestro
