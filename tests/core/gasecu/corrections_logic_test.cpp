/*
 * Exercises the correction logic of the gas controller model against the UI and device variable
 * lists that the model tables create. The correction tables get standard ranges and values,
 * presets, and values typed as text. The two map-correction banks are checked for type choice, raw
 * and local ranges, and mirroring. Their shared editor is checked for steps, selections,
 * smoothing, text entry and changed marks, along with current-cell lookup from live readings and
 * the MOSA point-count view. Each fixture test builds fresh global states, then `Dev` and `UI` on
 * them, two banks over `UI` and one editor over both banks, so every test starts from unset
 * variables.
 */
#include "core/gasecu/corrections_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "core/common/format.h"

#include "core/gasecu/model_blocks.h"
#include "core/model/dev_state.h"
#include "core/model/variable_desc.h"

namespace kestro {
namespace {

// Returns true only when the action throws a `std::exception` or a type derived from it; any other
// thrown type passes through and fails the test.
bool Raises(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const std::exception&) {
        return true;
    }
    return false;
}

// The live readings the current cell follows.
std::span<const TVariableDesc> ReadingStandIns() {
    // Built once on first call and kept static, so the returned span still refers to live storage
    // after the call returns.
    static const TDescTable Table = [] {
        TDescTable T;
        T.Add({.Section = snAppReadings, .Name = "RealAvgTb", .Kind = vkSingle, .Unit = "ms"});
        T.Add({.Section = snAppReadings, .Name = "RealPcol", .Kind = vkSingle, .Unit = "bar"});
        T.Add({.Section = snAppReadings, .Name = "RealRPM", .Kind = vkWord, .Unit = "rpm"});
        return T;
    }();
    return Table;
}

// Device-side state holding the three reading variables plus a variable for every entry of every
// device model table.
class TCorrsDev : public TBaseDevState {
public:
    explicit TCorrsDev(TGlobalDevState& Parent) : TBaseDevState(Parent) {
        CreateVariables(*this, ReadingStandIns());
        for (auto Table : ModelDeviceTables()) CreateVariables(*this, Table);
    }
};

// UI-side state built from the UI model tables only.
class TCorrsUI : public TModuleUIState<TCorrsDev> {
public:
    explicit TCorrsUI(TGlobalUIState& Parent) : TModuleUIState(Parent) {
        for (auto Table : ModelUITables()) CreateVariables(*this, Table);
    }
};

class Corrections : public ::testing::Test {
protected:
    // `RequireVariable` is used so that a misspelt name shows up at once instead of reading an
    // unset variable; `Range` and `Value` build their names from the point name plus a suffix.
    TVariable& Uv(const std::string& Name) const { return UI.RequireVariable(Name); }
    TVariable& Range(TCorrectionTable T, int P) const { return Uv(CorrectionPointName(T, P) + "Range"); }
    TVariable& Value(TCorrectionTable T, int P) const { return Uv(CorrectionPointName(T, P) + "Value"); }
    // Any bank number other than 1 selects `Bank2`; the tests only pass 1 or 2.
    const TMapCorrsBank& Bank(int B) const { return B == 1 ? Bank1 : Bank2; }

    void FillValues(int Value) {
        for (int B : {1, 2})
            for (int X = 0; X < MapCorrsSize; ++X)
                for (int Y = 0; Y < MapCorrsSize; ++Y) Bank(B).Value(X, Y).SetIntValue(Value);
    }
    // The cells of a bank that differ from Value.
    std::set<std::pair<int, int>> CellsNot(int B, int Value) const {
        // A `std::set` of pairs orders cells by X and then Y, which lets the tests read the first
        // and last changed cell with `begin` and `rbegin`.
        std::set<std::pair<int, int>> Cells;
        for (int X = 0; X < MapCorrsSize; ++X)
            for (int Y = 0; Y < MapCorrsSize; ++Y)
                if (Bank(B).Value(X, Y).IntValue() != Value) Cells.insert({X, Y});
        return Cells;
    }

    // Members are built in declaration order. The global states come before `Dev` and `UI`, `UI`
    // before the banks, and the banks before the editor, each taking a reference to the one
    // before.
    TGlobalDevState GlobalDev;
    TGlobalUIState GlobalUI;
    TCorrsDev Dev{GlobalDev};
    TCorrsUI UI{GlobalUI};
    TMapCorrsBank Bank1{UI, 1}, Bank2{UI, 2};
    TMapCorrsEditor Editor{Bank1, Bank2};
};

// ---------------------------------------------------------------------------------------------
// Correction tables

TEST_F(Corrections, StandardTablesSetRangesAndValuesAsTheyTravel) {
    // Marker is written into every range before the standard table is applied, so point 19, which
    // has no range, must still show it afterwards. FirstRaw is the byte of range 0, for example
    // -30 °C for Tgas stored as the two's-complement byte 0xE2.
    const struct {
        TCorrectionTable Table;
        double Marker;  // a range that survives its conversion
        double FirstRange, LastRange;
        int FirstRaw, LastRaw;  // the range bytes sent
        int FirstValue, LastValue;
    } Cases[] = {
        {ctPsys, 1, 0.2, 2.0, 20, 200, 102, -32}, {ctTgas, -1, -30, 80, 0xE2, 80, -8, 5},
        {ctRpm, 100, 500, 9500, 5, 95, 0, 17},    {ctPcol, 1, 0.2, 2.0, 20, 200, 0, 0},
        {ctTred, -1, 0, 90, 0, 90, 0, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(CorrectionPointName(C.Table, 0));
        // Every point is prefilled so that any point the apply step skips keeps 55 or the marker
        // and fails the comparison.
        for (int P = 0; P < CorrectionPointCount; ++P) {
            Range(C.Table, P).SetDoubleValue(C.Marker);
            Value(C.Table, P).SetDoubleValue(55);
        }
        // The UI variables are compared with the pure functions `StandardCorrectionRanges` and
        // `StandardCorrectionValues`, so both paths must agree point by point.
        ApplyStandardCorrectionTable(UI, C.Table);
        const auto Ranges = StandardCorrectionRanges(C.Table);
        const auto Values = StandardCorrectionValues(C.Table);
        EXPECT_DOUBLE_EQ(Ranges.front(), C.FirstRange);
        EXPECT_DOUBLE_EQ(Ranges.back(), C.LastRange);
        EXPECT_EQ(Values.front(), C.FirstValue);
        EXPECT_EQ(Values.back(), C.LastValue);
        // Range 18 is checked against the byte of the last standard range, showing which point
        // carries the top range.
        EXPECT_EQ(Range(C.Table, 0).RawData(), TBytes{static_cast<std::uint8_t>(C.FirstRaw)});
        EXPECT_EQ(Range(C.Table, 18).RawData(), TBytes{static_cast<std::uint8_t>(C.LastRaw)});
        // Standard ranges must rise strictly, and each UI range must read back within 1e-9 of its
        // table value after the byte conversion.
        for (int P = 0; P < CorrectionRangeCount; ++P) {
            EXPECT_NEAR(Range(C.Table, P).DoubleValue(), Ranges[P], 1e-9) << P;
            if (P > 0) {
                EXPECT_GT(Ranges[P], Ranges[P - 1]) << P;
            }
        }
        for (int P = 0; P < CorrectionPointCount; ++P) EXPECT_EQ(Value(C.Table, P).IntValue(), Values[P]) << P;
        // Point 19 has no range of its own.
        EXPECT_EQ(Range(C.Table, 19).DoubleValue(), C.Marker);
    }
    // Even 0.1 bar steps land on their own byte, not on a neighbour's.
    for (int P = 0; P < CorrectionRangeCount; ++P)
        EXPECT_EQ(Range(ctPsys, P).RawData(), TBytes{static_cast<std::uint8_t>(20 + 10 * P)}) << P;
}

TEST_F(Corrections, PresetsSetStandardRangesAndTheirValues) {
    // First, Second and Last are the values expected at points 0, 1 and 19 after the preset.
    const struct {
        TCorrectionTable Table;
        TCorrectionPreset Preset;
        int First, Second, Last;
    } Cases[] = {
        {ctTgas, cpLow, -8, -7, 5}, {ctTgas, cpMedium, -16, -15, 5}, {ctTgas, cpHigh, -15, -16, 15},
        {ctTred, cpLow, -6, -6, 5}, {ctTred, cpMedium, -14, -12, 5}, {ctTred, cpHigh, -14, -12, 15},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Table) + "/" + std::to_string(C.Preset));
        // All ranges are set to 1 first, so the later loop proves the preset also rewrites the
        // ranges with the standard ones.
        for (int P = 0; P < CorrectionRangeCount; ++P) Range(C.Table, P).SetDoubleValue(1);
        ASSERT_TRUE(ApplyCorrectionPreset(UI, C.Table, C.Preset));
        EXPECT_EQ(Value(C.Table, 0).IntValue(), C.First);
        EXPECT_EQ(Value(C.Table, 1).IntValue(), C.Second);
        EXPECT_EQ(Value(C.Table, 19).IntValue(), C.Last);
        const auto Preset = CorrectionPresetValues(C.Table, C.Preset);
        for (int P = 0; P < CorrectionPointCount; ++P) EXPECT_EQ(Value(C.Table, P).IntValue(), Preset[P]) << P;
        for (int P = 0; P < CorrectionRangeCount; ++P)
            EXPECT_DOUBLE_EQ(Range(C.Table, P).DoubleValue(), StandardCorrectionRanges(C.Table)[P]) << P;
    }
    // Psys offers no presets, and for Rpm `ApplyCorrectionPreset` returns false and leaves the
    // point value at 7.
    EXPECT_FALSE(HasCorrectionPresets(ctPsys));
    Value(ctRpm, 0).SetDoubleValue(7);
    EXPECT_FALSE(ApplyCorrectionPreset(UI, ctRpm, cpLow));
    EXPECT_EQ(Value(ctRpm, 0).IntValue(), 7);
    // Value 5 is one past the tables used here and must throw rather than return an empty list.
    EXPECT_TRUE(Raises([] { StandardCorrectionValues(static_cast<TCorrectionTable>(5)); }));
    // A list without the table changes nothing and says so.
    TVariableList Empty;
    EXPECT_TRUE(Raises([&] { ApplyStandardCorrectionTable(Empty, ctPsys); }));
}

TEST_F(Corrections, TypedCorrectionValuesAreClampedAndUnparsableOnesChangeNothing) {
    // Cases show the parsing rules. Values clamp to ±99, a comma is accepted as the decimal point,
    // and halves round to the even neighbour (12.5 gives 12, "1,5" gives 2, -0.4 gives 0).
    // Surrounding spaces and a single sign are allowed. Exponents, nan, inf, doubled signs and
    // trailing units are refused.
    const struct {
        std::string Text;
        int Expected;  // -1000: refused
    } Cases[] = {
        // Too long for a double, still a number.
        {"1" + std::string(400, '0'), 99},
        {"-1" + std::string(400, '0') + ".5", -99},
        {"0." + std::string(400, '0') + "1", 0},
        {"12", 12},
        {" -7 ", -7},
        {"+7", 7},
        {"150", 99},
        {"-150", -99},
        {"99.4", 99},
        {"12.5", 12},
        {"1,5", 2},
        {"-0.4", 0},
        {"abc", -1000},
        {"", -1000},
        {"  ", -1000},
        {"1e3", -1000},
        {"nan", -1000},
        {"inf", -1000},
        {"--1", -1000},
        {"+-1", -1000},
        {"5 %", -1000},
    };
    // A single Tgas point serves every case; it is reset to 42 before each one.
    TVariable& V = Value(ctTgas, 3);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        // The value 42 lies inside ±99 and no case expects it, so a refused text is seen as
        // leaving the value unchanged.
        V.SetDoubleValue(42);
        const bool Refused = C.Expected == -1000;
        EXPECT_EQ(SetCorrectionValueFromText(V, C.Text), !Refused);
        EXPECT_EQ(V.IntValue(), Refused ? 42 : C.Expected);
    }
    V.SetDoubleValue(0);
    // -1000 clamps to -99, stored as the single byte 0x9D (256 - 99 = 157), instead of wrapping
    // through the signed byte range.
    ASSERT_TRUE(SetCorrectionValueFromText(V, "-1000"));
    EXPECT_EQ(V.RawData(), TBytes{0x9D});  // -99, no wrap into another byte

    // Intensity is twice the magnitude, capped at 255. For example, -30 gives 60 and 127 gives
    // 254, while -128 would give 256 and is capped.
    EXPECT_EQ(CorrectionShadeIntensity(0), 0);
    EXPECT_EQ(CorrectionShadeIntensity(-30), 60);
    EXPECT_EQ(CorrectionShadeIntensity(99), 198);
    EXPECT_EQ(CorrectionShadeIntensity(127), 254);
    EXPECT_EQ(CorrectionShadeIntensity(-128), 255);
}

// ---------------------------------------------------------------------------------------------
// Corrections map: type and ranges

TEST_F(Corrections, TypeChoicePresetsRangesByReleaseAndTurbo) {
    // One vacuum step in raw units.
    const struct {
        const char* Release;
        bool Turbo;
        int Step;
    } Steps[] = {{"D", false, 10}, {"D", true, 20}, {"E", false, 5}, {"E", true, 10}, {"F", false, 5}, {"F", true, 10}};
    // Every release and turbo pair is run against all six map types, with the off-line flag set so
    // types 4 to 6 are allowed on releases D and E.
    for (const auto& S : Steps)
        for (int Type = 1; Type <= 6; ++Type) {
            SCOPED_TRACE(std::string(S.Release) + (S.Turbo ? " turbo " : " ") + std::to_string(Type));
            ASSERT_EQ(ChooseMapCorrsType(Bank1, Bank2, Type, S.Release, S.Turbo, true), mctChanged);
            // Expected raw range at index I. Petrol time steps 4 per index, rpm is 5·I + 5 (60 at
            // index 11), and vacuum uses the release and turbo step from the table above.
            auto Expected = [&](TMapCorrsQuantity Q, int I) {
                return Q == mcqPetrolTime ? 4 * I : Q == mcqRpm ? 5 * I + 5 : S.Step * I;
            };
            for (int B : {1, 2}) {
                EXPECT_EQ(Bank(B).CorrsType().IntValue(), Type);
                for (int I = 0; I < MapCorrsSize; ++I) {
                    const int X = Bank(B).RangeX(I).IntValue(), Y = Bank(B).RangeY(I).IntValue();
                    EXPECT_EQ(X, Expected(MapCorrsXQuantity(Type), I)) << B << " X" << I;
                    EXPECT_EQ(Y, Expected(MapCorrsYQuantity(Type), I)) << B << " Y" << I;
                    EXPECT_NEAR(Bank(B).LocalRangeX(I).DoubleValue(),
                                MapCorrsRawToLocal(MapCorrsXQuantity(Type), X, S.Release), 1e-5);
                    EXPECT_NEAR(Bank(B).LocalRangeY(I).DoubleValue(),
                                MapCorrsRawToLocal(MapCorrsYQuantity(Type), Y, S.Release), 1e-4);
                    // The range editors can hold what the preset gives.
                    for (auto [Q, Raw] :
                         {std::pair{MapCorrsXQuantity(Type), X}, std::pair{MapCorrsYQuantity(Type), Y}}) {
                        // The preset raw values must stay within the range editor's maximum and
                        // land on its step; otherwise the editor could not show or reproduce them.
                        const TMapCorrsRangeEditor E = MapCorrsRangeEditor(Q, S.Release);
                        EXPECT_LE(Raw, E.Max);
                        EXPECT_EQ(Raw % E.Step, 0);
                    }
                }
            }
        }
    // The vacuum axis reaches 1.1 bar, or 2.2 bar with a turbo engine, whatever the release.
    const struct {
        const char* Release;
        bool Turbo;
        double Top;
    } Tops[] = {{"D", false, 1.1}, {"D", true, 2.2}, {"E", false, 1.1}, {"E", true, 2.2}};
    for (const auto& T : Tops) {
        // Type 2 puts vacuum on Y, so index 11 is the top of the vacuum axis. Release D non-turbo
        // gives 11 × 10 = 110 raw, while release E non-turbo gives 11 × 5 = 55 raw, and both
        // convert to 1.1 bar.
        ASSERT_EQ(ChooseMapCorrsType(Bank1, Bank2, 2, T.Release, T.Turbo, true), mctChanged);
        EXPECT_NEAR(Bank1.LocalRangeY(11).DoubleValue(), T.Top, 1e-5) << T.Release << T.Turbo;
        EXPECT_EQ(Bank1.LocalRangeY(11).Formatted(), Format("%.1f", {T.Top}));
    }
    // Type 2 needs no particular release, so on-line choice on release E still succeeds; with
    // turbo the top raw value is 11 × 10 = 110.
    ASSERT_EQ(ChooseMapCorrsType(Bank1, Bank2, 2, "E", true, false), mctChanged);
    EXPECT_EQ(Bank1.RangeY(11).IntValue(), 110);
}

TEST_F(Corrections, TypesFourToSixNeedReleaseFUnlessOffline) {
    // Types 4 to 6 are refused on-line before release F; "G" is accepted and off-line lifts the
    // check. Types 0 and 7 give `mctUnknown` even off-line and count as allowed by
    // `MapCorrsTypeAllowed`.
    const struct {
        int Type;
        const char* Release;
        bool Offline;
        TMapCorrsTypeChoice Expected;
    } Cases[] = {
        {5, "E", false, mctRefused}, {4, "D", false, mctRefused}, {6, "", false, mctRefused},
        {3, "B", false, mctChanged}, {5, "E", true, mctChanged},  {6, "F", false, mctChanged},
        {4, "G", false, mctChanged}, {0, "F", true, mctUnknown},  {7, "F", true, mctUnknown},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Type) + C.Release + (C.Offline ? " off-line" : ""));
        // Resetting to the standard type 1 ranges before each case makes an unapplied choice
        // visible as type 1 with the rpm top of 60 at Y index 11.
        ApplyStandardMapCorrsRanges(Bank1, Bank2, "D");
        Bank1.Value(0, 0).SetIntValue(9);
        EXPECT_EQ(MapCorrsTypeAllowed(C.Type, C.Release, C.Offline), C.Expected != mctRefused);
        EXPECT_EQ(ChooseMapCorrsType(Bank1, Bank2, C.Type, C.Release, false, C.Offline), C.Expected);
        // A refused or unknown choice leaves type 1 in place, and only an applied choice changes
        // the type; cell values are never touched either way.
        const int Type = C.Expected == mctChanged ? C.Type : 1;
        for (int B : {1, 2}) {
            EXPECT_EQ(Bank(B).CorrsType().IntValue(), Type);
            if (C.Expected != mctChanged) {
                EXPECT_EQ(Bank(B).RangeY(11).IntValue(), 60);
            }
        }
        EXPECT_EQ(Bank1.Value(0, 0).IntValue(), 9);  // values stay
    }
    EXPECT_EQ(MapCorrsTypeRefusedText(5), "Rpm - Petrol inj time\n\nThis option is available from version: 4.0F");
}

TEST_F(Corrections, StandardAndMirroringKeepBothBanksOnOneTypeAndRanges) {
    // Starting from type 6 with turbo shows that the standard ranges replace both the type and the
    // ranges.
    ASSERT_EQ(ChooseMapCorrsType(Bank1, Bank2, 6, "F", true, false), mctChanged);
    Bank2.Value(11, 11).SetIntValue(-3);
    ApplyStandardMapCorrsRanges(Bank1, Bank2, "F");
    for (int B : {1, 2}) {
        EXPECT_EQ(Bank(B).CorrsType().IntValue(), 1);
        EXPECT_EQ(Bank(B).LocalRangeX(0).DisplayFormat(), "%.01f");
        EXPECT_EQ(Bank(B).LocalRangeY(0).DisplayFormat(), "%.0f");
        for (int I = 0; I < MapCorrsSize; ++I) {
            EXPECT_EQ(Bank(B).RangeX(I).IntValue(), 4 * I);
            EXPECT_DOUBLE_EQ(Bank(B).LocalRangeX(I).DoubleValue(), 2.0 * I);
            EXPECT_DOUBLE_EQ(Bank(B).LocalRangeY(I).DoubleValue(), 500.0 * (I + 1));
        }
    }
    EXPECT_EQ(Bank2.Value(11, 11).IntValue(), -3);

    // Bank 1 edited by hand, then mirrored.
    Bank1.CorrsType().SetIntValue(3);
    Bank1.RangeX(4).SetIntValue(77);
    // Mirroring copies bank 1's type and raw ranges to bank 2 and recomputes bank 2's local ranges
    // for the given release. Type 3 puts vacuum on X, so raw 77 becomes 77 / 50 = 1.54 bar under
    // release E.
    MirrorMapCorrsRanges(Bank1, Bank2, "E");
    EXPECT_EQ(Bank2.CorrsType().IntValue(), 3);
    EXPECT_EQ(Bank2.RangeX(4).IntValue(), 77);
    EXPECT_NEAR(Bank2.LocalRangeX(4).DoubleValue(), 77 / 50.0, 1e-6);
    // The device side has no local ranges; mirroring there still copies the bytes.
    const TMapCorrsBank Dev1(Dev, 1), Dev2(Dev, 2);
    Dev1.RangeY(2).SetIntValue(42);
    MirrorMapCorrsRanges(Dev1, Dev2, "E");
    EXPECT_EQ(Dev2.RangeY(2).IntValue(), 42);
}

TEST(MapCorrsCaptions, FollowTheAxesOfTheType) {
    const struct {
        int Type;
        std::string_view Rows, Columns;
    } Cases[] = {
        {1, "Rows - Petrol injection time", "Columns - Rpm"},
        {2, "Rows - Petrol injection time", "Columns - Vacuum"},
        {3, "Rows - Vacuum", "Columns - Rpm"},
        {4, "Rows - Vacuum", "Columns - Petrol injection time"},
        {5, "Rows - Rpm", "Columns - Petrol injection time"},
        {6, "Rows - Rpm", "Columns - Vacuum"},
        {0, "", ""},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(MapCorrsRowsCaption(C.Type), C.Rows) << C.Type;
        EXPECT_EQ(MapCorrsColumnsCaption(C.Type), C.Columns) << C.Type;
    }
    // Vacuum under release D allows raw values up to 250, release E steps by 5, and `mcqNone`
    // gives an editor whose maximum is 0.
    EXPECT_EQ(MapCorrsRangeEditor(mcqVacuum, "D").Max, 250);
    EXPECT_EQ(MapCorrsRangeEditor(mcqVacuum, "E").Step, 5);
    EXPECT_EQ(MapCorrsRangeEditor(mcqNone, "E").Max, 0);
}

// ---------------------------------------------------------------------------------------------
// Corrections map: cells

TEST_F(Corrections, StepsClampAtTheLimitsWithoutWrappingIntoTheByte) {
    // Wire is the byte found at offset 2 of bank 1's encoded value block for cell (0, 1). Sums
    // clamp to ±127 and never reach -128, even from a start of -128 or a delta of `INT_MAX`, and
    // are then stored as a signed byte (-127 becomes 0x81).
    const struct {
        int Start, Delta, Expected;
        std::uint8_t Wire;
    } Cases[] = {
        {125, 5, 127, 0x7F},     {-125, -5, -127, 0x81}, {127, 1, 127, 0x7F},    {-127, -1, -127, 0x81},
        {-127, 1000, 127, 0x7F}, {0, -5, -5, 0xFB},      {-128, -1, -127, 0x81}, {3, 2147483647, 127, 0x7F},
    };
    const TMapCorrsValuesCodec Codec(UI, 1);
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Start) + " + " + std::to_string(C.Delta));
        Bank1.Value(0, 1).SetIntValue(C.Start);
        Editor.ClearChanged();
        // `Add` returns true, and marks bank 1 changed, only when the clamped result differs from
        // the start. A step pushing 127 further up changes nothing and stays unmarked.
        EXPECT_EQ(Editor.Add(1, TMapCorrsSelection::Cell(0, 1), C.Delta), C.Start != C.Expected);
        EXPECT_EQ(Bank1.Value(0, 1).IntValue(), C.Expected);
        EXPECT_EQ(Editor.Changed(1), C.Start != C.Expected);
        // The codec reads the UI variables directly, so it sees the value the editor just wrote.
        EXPECT_EQ(Codec.Encode(0, "E").at(2), C.Wire);
    }
    EXPECT_FALSE(Editor.Changed(2));
}

TEST_F(Corrections, SelectionsAreRectanglesCutToTheGrid) {
    // A selection is given as two corners in either order and is then cut to the 12 by 12 grid.
    // For example, {-3, 10, 20, 14} keeps X 0..11 and Y 10..11, and a rectangle wholly outside
    // leaves first above last and counts as empty.
    const struct {
        TMapCorrsSelection Selection;
        int FirstX, LastX, FirstY, LastY;
        bool Empty;
    } Cases[] = {
        {{5, 7, 2, 3}, 2, 5, 3, 7, false},        {{2, 7, 5, 3}, 2, 5, 3, 7, false},
        {{-3, 10, 20, 14}, 0, 11, 10, 11, false}, {TMapCorrsSelection::All(), 0, 11, 0, 11, false},
        {{15, 15, 20, 20}, 15, 11, 15, 11, true}, {{-5, 0, -1, 3}, 0, -1, 0, 3, true},
    };
    // For a non-empty selection, `CellCount` is the product of the cut sides; for example, {5, 7,
    // 2, 3} spans X 2..5 and Y 3..7, so it holds 4 × 5 = 20 cells.
    for (const auto& C : Cases) {
        const auto& S = C.Selection;
        EXPECT_EQ(std::tuple(S.FirstX(), S.LastX(), S.FirstY(), S.LastY(), S.Empty()),
                  std::tuple(C.FirstX, C.LastX, C.FirstY, C.LastY, C.Empty));
        EXPECT_EQ(S.CellCount(), C.Empty ? 0 : (C.LastX - C.FirstX + 1) * (C.LastY - C.FirstY + 1));
    }
    // Only the chosen rectangle of the chosen bank changes.
    FillValues(0);
    // Only bank 2's 20 cells move, from (2, 3) to (5, 7). An empty selection changes nothing and
    // `Add` then returns false.
    EXPECT_TRUE(Editor.Add(2, {5, 7, 2, 3}, -1));
    EXPECT_EQ(CellsNot(2, 0).size(), 20u);
    EXPECT_TRUE(CellsNot(1, 0).empty());
    EXPECT_EQ(*CellsNot(2, 0).begin(), std::pair(2, 3));
    EXPECT_EQ(*CellsNot(2, 0).rbegin(), std::pair(5, 7));
    EXPECT_FALSE(Editor.Add(2, {15, 15, 20, 20}, 1));
}

TEST_F(Corrections, SmoothingAlsoStepsTheCellsBesideTheSelection) {
    using TCells = std::set<std::pair<int, int>>;
    // `Rect` builds the cells of X0..X1 by Y0..Y1 inclusive, and `Join` merges several of them
    // into one expected set.
    auto Rect = [](int X0, int X1, int Y0, int Y1) {
        TCells C;
        for (int X = X0; X <= X1; ++X)
            for (int Y = Y0; Y <= Y1; ++Y) C.insert({X, Y});
        return C;
    };
    auto Join = [](std::initializer_list<TCells> Parts) {
        TCells C;
        for (const auto& P : Parts) C.insert(P.begin(), P.end());
        return C;
    };
    // With smoothing the same delta also reaches the row and column just outside each side of the
    // selection, but not the diagonal corners. Neighbours past the grid edge are dropped; for
    // example, cell (11, 0) adds only (11, 1) and (10, 0).
    const struct {
        TMapCorrsSelection Selection;
        TCells Expected;
    } Cases[] = {
        // Inside the grid: the four sides, no corners.
        {{3, 4, 5, 6},
         Join({Rect(3, 5, 4, 6), Rect(2, 2, 4, 6), Rect(6, 6, 4, 6), Rect(3, 5, 3, 3), Rect(3, 5, 7, 7)})},
        // At the edges nothing beyond the grid.
        {{0, 0, 1, 11}, Join({Rect(0, 1, 0, 11), Rect(2, 2, 0, 11)})},
        {TMapCorrsSelection::Cell(11, 0), Join({Rect(11, 11, 0, 1), Rect(10, 10, 0, 0)})},
        {TMapCorrsSelection::All(), Rect(0, 11, 0, 11)},
    };
    for (const auto& C : Cases) {
        FillValues(10);
        Editor.Add(1, C.Selection, 1, true);
        EXPECT_EQ(CellsNot(1, 10), C.Expected);
        // Every changed cell must read exactly 11 from a fill of 10, which fails if a neighbour
        // shared by two sides were stepped twice.
        for (const auto& [X, Y] : C.Expected) EXPECT_EQ(Bank1.Value(X, Y).IntValue(), 11);  // no cell twice
        // Without smoothing only the selection.
        FillValues(10);
        // With smoothing off and a delta of -1, only the cells of the selection change, so the
        // count of changed cells equals `CellCount`.
        Editor.Add(1, C.Selection, -1, false);
        EXPECT_EQ(static_cast<int>(CellsNot(1, 10).size()), C.Selection.CellCount());
    }
}

TEST_F(Corrections, RelativeViewRoundTripsEveryValue) {
    // The relative view shifts each value by 127 into 0..254, and converting back must return the
    // original for every value within the limit. The check is repeated through the editor's text
    // path with the cell first set to 99.
    for (int V = -MapCorrsValueLimit; V <= MapCorrsValueLimit; ++V) {
        const int Shown = MapCorrsRelativeValue(V);
        ASSERT_GE(Shown, 0);
        ASSERT_LE(Shown, 254);
        ASSERT_EQ(MapCorrsValueFromRelative(Shown), V);
        Bank2.Value(4, 5).SetIntValue(99);
        ASSERT_TRUE(Editor.SetFromText(2, 4, 5, MapCorrsCellText(V, true), true));
        ASSERT_EQ(Bank2.Value(4, 5).IntValue(), V);
    }
    EXPECT_EQ(MapCorrsCellText(0, true), "127");
    EXPECT_EQ(MapCorrsCellText(-5, false), "-5");
    EXPECT_EQ(MapCorrsValueFromRelative(2147483647), 127);
    EXPECT_EQ(MapCorrsValueFromRelative(-2147483647 - 1), -127);

    // Relative text is converted first and then clamped: "300" gives 173, clamped to 127, and "0"
    // gives -127. Plain text clamps directly, so -200 and -128 both give -127. Refused text leaves
    // the cell at 33.
    const struct {
        const char* Text;
        bool Relative;
        int Expected;  // -1000: refused
    } Cases[] = {
        {"127", true, 0},      {"300", true, 127},    {"-5", true, -127}, {"0", true, -127},  {"200", false, 127},
        {"-200", false, -127}, {"-128", false, -127}, {"x", true, -1000}, {"", false, -1000}, {"12", false, 12},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Text) + (C.Relative ? " relative" : ""));
        Bank1.Value(7, 7).SetIntValue(33);
        EXPECT_EQ(Editor.SetFromText(1, 7, 7, C.Text, C.Relative), C.Expected != -1000);
        EXPECT_EQ(Bank1.Value(7, 7).IntValue(), C.Expected == -1000 ? 33 : C.Expected);
    }
    // An X of 12 is outside the grid and bank 3 does not exist; both throw rather than being
    // ignored.
    EXPECT_TRUE(Raises([&] { Editor.SetFromText(1, 12, 0, "1", false); }));
    EXPECT_TRUE(Raises([&] { Editor.SetFromText(3, 0, 0, "1", false); }));
}

TEST_F(Corrections, OnlyBanksWhoseValuesChangedAreMarked) {
    FillValues(0);
    // `Reset` zeroes a bank and returns true, marking the bank changed, only when a cell was
    // nonzero; a bank already at zero gives false and stays unmarked.
    EXPECT_FALSE(Editor.Reset(1));  // nothing to clear
    EXPECT_FALSE(Editor.Changed(1));
    EXPECT_TRUE(Editor.Add(2, TMapCorrsSelection::Cell(3, 3), 1));
    EXPECT_FALSE(Editor.Changed(1));
    EXPECT_TRUE(Editor.Changed(2));
    Editor.ClearChanged();
    EXPECT_FALSE(Editor.Changed(2));
    EXPECT_TRUE(Editor.Reset(2));
    EXPECT_TRUE(CellsNot(2, 0).empty());
    EXPECT_TRUE(Editor.Changed(2));
    Editor.MarkChanged(1);  // the standard marks both
    EXPECT_TRUE(Editor.Changed(1));
    // The constructor throws when the banks are passed in the order bank 2, bank 1.
    EXPECT_TRUE(Raises([&] { TMapCorrsEditor(Bank2, Bank1); }));
}

TEST_F(Corrections, CurrentCellFollowsTheReadingsOfTheTypesQuantities) {
    // The cell index is the number of range points at or below the reading, capped at 11. For
    // example, 2 ms meets 0 and 2 and gives X 2, while 0 ms meets only 0 and gives X 1. A reading
    // of -1 meets none and gives X 0, and 6000 r/min meets all twelve and is capped at 11.
    ApplyStandardMapCorrsRanges(Bank1, Bank2, "E");  // X 0, 2 ... 22 ms; Y 500 ... 6000 r/min
    const struct {
        double Tb, Rpm;
        int X, Y;
    } Cases[] = {
        {0, 0, 1, 0},       {1.9, 499, 1, 0},     {2, 500, 2, 1},   {21.9, 5999, 11, 11},
        {22, 6000, 11, 11}, {300, 60000, 11, 11}, {-1, 1000, 0, 2},
    };
    for (const auto& C : Cases) {
        // This overload takes the type and both readings explicitly, so bank 2's stored type plays
        // no part.
        const auto Cell = MapCorrsCurrentCell(Bank2, 1, C.Tb, C.Rpm);
        ASSERT_TRUE(Cell);
        EXPECT_EQ(*Cell, (TMapCorrsSelection::TCell{C.X, C.Y})) << C.Tb << " ms, " << C.Rpm << " r/min";
    }
    // Type 0 has no axes, so no cell is returned.
    EXPECT_FALSE(MapCorrsCurrentCell(Bank1, 0, 1, 1));

    // From the readings: type 4 puts vacuum down the rows and petrol time along the columns.
    ASSERT_EQ(ChooseMapCorrsType(Bank1, Bank2, 4, "F", false, false), mctChanged);  // X 0, 0.1 ... 1.1 bar
    // Vacuum 0.35 meets 0, 0.1, 0.2 and 0.3, giving X 4. Tb 3 ms meets 0 and 2, giving Y 2. The
    // rpm reading is ignored because type 4 does not use rpm.
    Uv("RealPcol").SetDoubleValue(0.35);
    Uv("RealAvgTb").SetDoubleValue(3);
    Uv("RealRPM").SetIntValue(9000);
    const auto Cell = MapCorrsCurrentCell(Bank1, 4, UI);
    ASSERT_TRUE(Cell);
    EXPECT_EQ(*Cell, (TMapCorrsSelection::TCell{4, 2}));
    TVariableList Empty;
    // A list that lacks the reading variables yields no cell instead of throwing.
    EXPECT_FALSE(MapCorrsCurrentCell(Bank1, 4, Empty));
    EXPECT_EQ(MapCorrsReadingName(mcqRpm), "RealRPM");
}

// ---------------------------------------------------------------------------------------------
// MOSA view

TEST(Mosa, LiveCellByRpmAndWholeMillisecondsOfTb) {
    // Classes as shown: up to 2000 r/min is class 0, each further thousand adds one, and 5000 and
    // above is class 4.
    const std::pair<double, int> Rpm[] = {{0, 0},    {2000, 0}, {2001, 1}, {2999, 1}, {3000, 2},
                                          {3999, 2}, {4000, 3}, {4999, 3}, {5000, 4}, {9000, 4}};
    for (auto [R, Class] : Rpm) EXPECT_EQ(MosaRpmClass(R), Class) << R;
    // Tb classes break at 5, 8, 12 and 16 ms; values at or above 16 ms all fall into class 4.
    const std::pair<double, int> Tb[] = {{0, 0},    {4.9, 0}, {5, 1},    {7.99, 1}, {8, 2},
                                         {11.5, 2}, {12, 3},  {15.9, 3}, {16, 4},   {40, 4}};
    for (auto [T, Class] : Tb) EXPECT_EQ(MosaLoadClass(T), Class) << T;
    EXPECT_EQ(MosaRowTitle(0), "Very low");
    EXPECT_EQ(MosaRowTitle(4), "Very high");
    EXPECT_EQ(MosaColumnTitle(4), "6000");
    EXPECT_TRUE(Raises([] { MosaRowTitle(5); }));
}

TEST(Mosa, CellColourAndHintFromThePointCount) {
    // Loads 0 and 1 need 4 points and loads 2 to 4 need 6. Percent is the count × 100 / needed,
    // truncated and not capped; for example, 1 of 6 gives 16 and 10 of 6 gives 166. Every count at
    // or above the need shares one colour.
    const struct {
        int Load, Count, Needed, Percent;
        TColor Color;
    } Cases[] = {
        {0, 0, 4, 0, 16777215}, {0, 1, 4, 25, 12646655}, {1, 2, 4, 50, 65535},   {1, 3, 4, 75, 65504},
        {0, 4, 4, 100, 65280},  {1, 9, 4, 225, 65280},   {2, 0, 6, 0, 16777215}, {2, 1, 6, 16, 12646655},
        {3, 2, 6, 33, 8454143}, {4, 5, 6, 83, 65472},    {4, 6, 6, 100, 65280},  {3, 10, 6, 166, 65280},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Load) + "/" + std::to_string(C.Count));
        const TMosaCell Cell = MosaCellFromCount(C.Load, C.Count);
        EXPECT_EQ(Cell.Needed, C.Needed);
        EXPECT_EQ(Cell.Percent, C.Percent);
        EXPECT_EQ(Cell.Color, C.Color);
    }
    // Loads 0 and 1 are the low-vacuum side and loads 2 and up the high side, as the hint captions
    // show.
    EXPECT_EQ(MosaCellFromCount(1, 3).Hint, "LOW Pcol (<= 0.6 [bar])  -  Petrol map points:  3 / 4  (75%)");
    EXPECT_EQ(MosaCellFromCount(2, 2).Hint, "HIGH Pcol (> 0.6 [bar])  -  Petrol map points:  2 / 6  (33%)");
}

TEST_F(Corrections, MosaCountsFilledPointsOnTheirSideOfTheVacuumLimit) {
    // Map 3000 (RPM class 1): Tb, vacuum of its ten points.
    // Vacuum as decoded: class 20 of 0.02 bar steps above 0.2 bar, a hair above 0.6 in doubles.
    const std::pair<double, double> Points[] = {
        {3, 20 * 0.02 + 0.2}, {3, 0.2}, {0, 0.3}, {4, 0}, {5, 0.62}, {6, 1.4}, {2, 0.59}, {0, 0}, {7, 0.61}, {0, 0}};
    // Map 1 gets the ten points below; map 2 gets ten points with Tb 1 and vacuum 0.3 that only
    // map 2's cells may count.
    for (int P = 0; P < RpmMapPointCount; ++P) {
        const TMapPointVars V = RpmMapPointVars(UI, mfPetrol, 1, P);
        V.Tb->SetDoubleValue(Points[P].first);
        V.LocalPcol->SetDoubleValue(Points[P].second);
        // The same points in the next map must not count here.
        RpmMapPointVars(UI, mfPetrol, 2, P).Tb->SetDoubleValue(1);
        RpmMapPointVars(UI, mfPetrol, 2, P).LocalPcol->SetDoubleValue(0.3);
    }
    // Point 2 (Tb 0) and point 3 (vacuum 0) count on neither side. That leaves points 0, 1 and 6
    // as low and points 4, 5 and 8 as high.
    EXPECT_EQ(MosaPointCount(UI, 1, true), 3);  // 0.6 itself is low
    EXPECT_EQ(MosaPointCount(UI, 1, false), 3);
    EXPECT_EQ(MosaCell(UI, 0, 1).Count, 3);
    EXPECT_EQ(MosaCell(UI, 4, 1).Count, 3);
    EXPECT_EQ(MosaCell(UI, 1, 2).Count, 10);
    EXPECT_EQ(MosaCell(UI, 3, 2).Count, 0);
    // RPM class 0 has no points set in this test, so its cell shows the colour for a count of
    // zero.
    EXPECT_EQ(MosaCell(UI, 2, 0).Color, 16777215u);
    EXPECT_TRUE(Raises([&] { MosaPointCount(Dev, 0, true); }));  // no vacuum on the device side
}

}  // namespace
}  // namespace kestro
