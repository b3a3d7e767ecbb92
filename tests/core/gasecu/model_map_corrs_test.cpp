/*
 * Tests the correction map banks. A device state and a user-interface state each create the
 * variables of banks 1 and 2, and each TMapCorrsBank views one bank of the user-interface state.
 * The cases cover the axis quantities and text of each type, and the range conversions that depend
 * on type and release. They also cover rounding back to raw, rejection of ranges that do not fit a
 * byte, resets, display formats set on a type change, the follower that keeps locals in step, and
 * bounds checks. Each test gets fresh global states from the fixture, so no values carry over
 * between tests.
 */
#include "core/gasecu/model_map_corrs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/model/dev_state.h"
#include "core/model/variable_desc.h"

namespace kestro {
namespace {

// Only exceptions derived from std::exception count as raised. Any other throw leaves the helper
// and fails the test instead of returning true.
bool Raises(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const std::exception&) {
        return true;
    }
    return false;
}

// Device side with the raw tables of both banks and no locals tables. A bank built on it therefore
// reports HasLocals false.
class TMapCorrsDev : public TBaseDevState {
public:
    explicit TMapCorrsDev(TGlobalDevState& Parent) : TBaseDevState(Parent) {
        CreateVariables(*this, MapCorrsTable(1));
        CreateVariables(*this, MapCorrsTable(2));
    }
};

class TMapCorrsUI : public TModuleUIState<TMapCorrsDev> {
public:
    explicit TMapCorrsUI(TGlobalUIState& Parent) : TModuleUIState(Parent) {
        CreateVariables(*this, MapCorrsLocalsTable(1));
        CreateVariables(*this, MapCorrsLocalsTable(2));
    }
};

class MapCorrs : public ::testing::Test {
protected:
    TGlobalDevState GlobalDev;
    TGlobalUIState GlobalUI;
    TMapCorrsDev Dev{GlobalDev};
    TMapCorrsUI UI{GlobalUI};
    // Both banks share the same user-interface state, so a change made through one bank can be
    // checked against the other.
    TMapCorrsBank Bank1{UI, 1}, Bank2{UI, 2};
};

TEST(MapCorrsTypes, AxesAndTexts) {
    const struct {
        int Type;
        TMapCorrsQuantity X, Y;
        const char* Text;
    } Cases[] = {
        {1, mcqPetrolTime, mcqRpm, "Petrol inj time - Rpm"},
        {2, mcqPetrolTime, mcqVacuum, "Petrol inj time - Vacuum"},
        {3, mcqVacuum, mcqRpm, "Vacuum - Rpm"},
        {4, mcqVacuum, mcqPetrolTime, "Vacuum - Petrol inj time"},
        {5, mcqRpm, mcqPetrolTime, "Rpm - Petrol inj time"},
        {6, mcqRpm, mcqVacuum, "Rpm - Vacuum"},
        {0, mcqNone, mcqNone, ""},
        {7, mcqNone, mcqNone, ""},
    };
    // Types 0 and 7 fall outside 1 to 6 and give mcqNone on both axes and an empty text.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Type);
        EXPECT_EQ(MapCorrsXQuantity(C.Type), C.X);
        EXPECT_EQ(MapCorrsYQuantity(C.Type), C.Y);
        EXPECT_EQ(MapCorrsTypeText(C.Type), C.Text);
    }
}

// Raw X range 10 and Y range 110 of each type, before and from release "E".
TEST_F(MapCorrs, RangesConvertByTypeAndRelease) {
    const struct {
        int Type;
        const char* Release;
        double X, Y;
    } Cases[] = {
        {1, "D", 5, 11000},    {1, "E", 5, 11000},
        {2, "D", 5, 1.1},      {2, "E", 5, 2.2},
        {3, "D", 0.1, 11000},  {3, "e", 0.2, 11000},
        {4, "D", 0.1, 55},     {4, "F", 0.2, 55},
        {5, "B", 1000, 55},    {5, "I", 1000, 55},
        {6, "D", 1000, 1.1},   {6, "E", 1000, 2.2},
        {0, "E", 0, 0},        {7, "E", 0, 0},
    };
    // Worked example for type 2: X is petrol time, so raw 10 / 2 = 5. Y is vacuum, raw 110 / 100 =
    // 1.1 before "E" and raw 110 / 50 = 2.2 from "E" on. Lowercase "e", "F" and "I" convert as "E"
    // does, and "B" as "D" does.
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Type) + C.Release);
        for (TMapCorrsBank* Bank : {&Bank1, &Bank2}) {
            Bank->CorrsType().SetIntValue(C.Type);
            for (int I = 0; I < MapCorrsSize; ++I) {
                Bank->RangeX(I).SetIntValue(10);
                Bank->RangeY(I).SetIntValue(110);
            }
            // Both banks get the same raw ranges and type, so each must convert by its own
            // CorrsType.
            Bank->UpdateLocalValues(C.Release);
            for (int I = 0; I < MapCorrsSize; ++I) {
                EXPECT_NEAR(Bank->LocalRangeX(I).DoubleValue(), C.X, 1e-5);
                EXPECT_NEAR(Bank->LocalRangeY(I).DoubleValue(), C.Y, 1e-4);
            }
            // Back to raw: the same bytes, or 0 for an unknown type.
            const bool Known = C.Type >= 1 && C.Type <= 6;
            // Spoiling two raw bytes before converting back shows that UpdateRawValues rebuilds
            // every raw range from the locals rather than only the changed ones.
            Bank->RangeX(3).SetIntValue(77);
            Bank->RangeY(11).SetIntValue(77);
            Bank->UpdateRawValues(C.Release);
            for (int I = 0; I < MapCorrsSize; ++I) {
                EXPECT_EQ(Bank->RangeX(I).IntValue(), Known ? 10 : 0);
                EXPECT_EQ(Bank->RangeY(I).IntValue(), Known ? 110 : 0);
            }
        }
    }
}

// Each factor is read off these cases: petrol time ×2, rpm /100, and vacuum ×100 before "E" and
// ×50 from it. Halves go to the even neighbour: 2.5→2, 3.5→4, 10.49→10, 10.5→10 and 16.5→16. An
// unknown quantity gives 0.
TEST(MapCorrsConversions, LocalToRawRoundsHalfToEven) {
    EXPECT_EQ(MapCorrsLocalToRaw(mcqPetrolTime, 1.25, "A"), 2);
    EXPECT_EQ(MapCorrsLocalToRaw(mcqPetrolTime, 1.75, "A"), 4);
    EXPECT_EQ(MapCorrsLocalToRaw(mcqRpm, 1049, "A"), 10);
    EXPECT_EQ(MapCorrsLocalToRaw(mcqRpm, 1050, "A"), 10);
    EXPECT_EQ(MapCorrsLocalToRaw(mcqVacuum, 0.33, "D"), 33);
    EXPECT_EQ(MapCorrsLocalToRaw(mcqVacuum, 0.33, "E"), 16);
    EXPECT_EQ(MapCorrsLocalToRaw(mcqNone, 12, "E"), 0);
}

TEST_F(MapCorrs, RangeBeyondAByteIsRejectedAndChangesNothing) {
    Bank1.CorrsType().SetIntValue(1);
    for (int I = 0; I < MapCorrsSize; ++I) {
        // X raw is 0, 4, 8 and so on, and Y raw is 5, 10 and so on, up to RangeY(11) = 60, which
        // the end of the test checks as unchanged.
        Bank1.RangeX(I).SetIntValue(4 * I);
        Bank1.RangeY(I).SetIntValue(5 * I + 5);
    }
    Bank1.UpdateLocalValues("E");
    Bank1.LocalRangeX(0).SetDoubleValue(1);     // raw 2, fits
    // Type 1 Y is rpm: 25600 / 100 = 256, one past the largest byte.
    Bank1.LocalRangeY(11).SetDoubleValue(25600);  // raw 256
    EXPECT_TRUE(Raises([&] { Bank1.UpdateRawValues("E"); }));
    // -100 / 100 = -1 fails from below in the same way.
    Bank1.LocalRangeY(11).SetDoubleValue(-100);  // raw -1
    EXPECT_TRUE(Raises([&] { Bank1.UpdateRawValues("E"); }));
    // Local X(0) = 1 would give raw 2, which fits, yet the raw value stays 0. A failing conversion
    // writes no raw range at all, not even the ones that fit.
    EXPECT_EQ(Bank1.RangeX(0).IntValue(), 0);
    EXPECT_EQ(Bank1.RangeY(11).IntValue(), 60);
}

TEST_F(MapCorrs, ResetCorrValuesClearsEveryValueOfItsBank) {
    for (int X = 0; X < MapCorrsSize; ++X)
        for (int Y = 0; Y < MapCorrsSize; ++Y) {
            // X − Y gives negative values too, so the reset cannot pass on values that happen to
            // be zero already.
            Bank1.Value(X, Y).SetIntValue(X - Y);
            Bank2.Value(X, Y).SetIntValue(9);
        }
    Bank1.ResetCorrValues();
    for (int X = 0; X < MapCorrsSize; ++X)
        for (int Y = 0; Y < MapCorrsSize; ++Y) {
            EXPECT_EQ(Bank1.Value(X, Y).IntValue(), 0);
            EXPECT_EQ(Bank2.Value(X, Y).IntValue(), 9);
        }
    // The bank's Value(X, Y) is the user-interface variable named with the bank number and the X
    // index before the Y index.
    EXPECT_EQ(&Bank1.Value(3, 11), UI.VariableByName("ConfigMapCorrsBank1MapCorrValue_3_11"));
}

TEST_F(MapCorrs, TypeChangeSetsFormatsOfBothBanksByBankOnesType) {
    const struct {
        int Type;
        const char* XFormat;
        const char* YFormat;
    } Cases[] = {
        {1, "%.01f", "%.0f"}, {3, "%.01f", "%.0f"}, {2, "%.01f", "%.01f"},
        {4, "%.01f", "%.01f"}, {5, "%.0f", "%.01f"}, {6, "%.0f", "%.01f"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Type);
        // Setting both banks to the same type keeps the expected format independent of which
        // bank's type decides it.
        Bank1.CorrsType().SetIntValue(C.Type);
        Bank2.CorrsType().SetIntValue(C.Type);
        Bank1.RangeX(2).SetIntValue(50);
        Bank2.RangeX(2).SetIntValue(30);
        // For each known type the call returns true and converts the X ranges of both banks with
        // the release passed in.
        EXPECT_TRUE(MapCorrsTypeChanged(Bank1, Bank2, "E"));
        for (const TMapCorrsBank* Bank : {&Bank1, &Bank2}) {
            EXPECT_EQ(Bank->LocalRangeX(0).DisplayFormat(), C.XFormat);
            EXPECT_EQ(Bank->LocalRangeY(11).DisplayFormat(), C.YFormat);
            const int Raw = Bank == &Bank1 ? 50 : 30;
            EXPECT_NEAR(Bank->LocalRangeX(2).DoubleValue(), MapCorrsRawToLocal(MapCorrsXQuantity(C.Type), Raw, "E"),
                        1e-5);
        }
    }
    // The last case is type 6, where X is rpm: raw 50 × 100 shows as 5000 in the "%.0f" format.
    EXPECT_EQ(Bank1.LocalRangeX(2).Formatted(), "5000");  // type 6: RPM

    // An unknown type changes nothing.
    Bank1.CorrsType().SetIntValue(9);
    Bank1.RangeX(2).SetIntValue(40);
    // Type 9 is unknown: the call returns false and keeps the type-6 format and the old local
    // 5000, although the raw value is now 40.
    EXPECT_FALSE(MapCorrsTypeChanged(Bank1, Bank2, "E"));
    EXPECT_EQ(Bank1.LocalRangeX(0).DisplayFormat(), "%.0f");
    EXPECT_EQ(Bank1.LocalRangeX(2).DoubleValue(), 5000);
}

// Whoever sets the raw ranges or a type (a read, a settings file), the locals follow at once, so
// that the next write, which takes the raw ranges from the locals, sends what was set.
TEST_F(MapCorrs, LocalsFollowRawRangesAndTypesWhileFollowed) {
    {
        // The follower takes the release from a callback, so each conversion it triggers uses the
        // release current at that moment.
        TMapCorrsLocalsFollower Follower(Bank1, Bank2, [] { return std::string("E"); });
        Bank1.RangeX(3).SetIntValue(14);
        Bank2.RangeY(11).SetIntValue(60);
        // Raw 14 / 2 = 7 follows at once, without calling UpdateLocalValues.
        EXPECT_DOUBLE_EQ(Bank1.LocalRangeX(3).DoubleValue(), 7);  // type 1: petrol time raw / 2
        // Bank 2's Y axis is rpm here: raw 60 × 100 = 6000.
        EXPECT_DOUBLE_EQ(Bank2.LocalRangeY(11).DoubleValue(), 6000);
        // Writing the raw ranges back from the followed locals returns the 14 that was set.
        Bank1.UpdateRawValues("E");
        EXPECT_EQ(Bank1.RangeX(3).IntValue(), 14);

        // Bank 1's type sets both banks' formats; bank 2's own type converts its own ranges.
        Bank1.CorrsType().SetIntValue(6);
        EXPECT_EQ(Bank2.LocalRangeX(0).DisplayFormat(), "%.0f");
        // Type 6 makes X rpm, so the unchanged raw 14 now converts to 14 × 100 = 1400.
        EXPECT_DOUBLE_EQ(Bank1.LocalRangeX(3).DoubleValue(), 1400);
        Bank2.CorrsType().SetIntValue(2);
        // Bank 2's own type 2 makes Y vacuum, and raw 60 / 50 = 1.2.
        EXPECT_NEAR(Bank2.LocalRangeY(11).DoubleValue(), 1.2, 1e-6);  // vacuum raw / 50 from "E"
    }
    // Gone with the follower: nothing follows any more.
    Bank1.RangeX(3).SetIntValue(20);
    EXPECT_DOUBLE_EQ(Bank1.LocalRangeX(3).DoubleValue(), 1400);
    EXPECT_FALSE(Bank1.RangeX(3).OnAfterChange());
}

TEST_F(MapCorrs, OneDecimalFormatShowsOneDecimal) {
    Bank1.CorrsType().SetIntValue(2);
    // Type 2 Y is vacuum, so raw 5 / 50 = 0.1 under "%.01f".
    Bank1.RangeY(1).SetIntValue(5);
    ASSERT_TRUE(MapCorrsTypeChanged(Bank1, Bank2, "E"));
    EXPECT_EQ(Bank1.LocalRangeY(1).Formatted(), "0.1");
}

TEST_F(MapCorrs, IndicesOutsideTheMapAndMissingLocalsRaise) {
    // A bank on the device state has raw variables but no locals, so every call that needs the
    // locals raises.
    const TMapCorrsBank DevBank(Dev, 2);
    EXPECT_FALSE(DevBank.HasLocals());
    EXPECT_TRUE(Bank2.HasLocals());
    const std::function<void()> Cases[] = {
        [&] { Bank1.RangeX(12); },
        [&] { Bank1.RangeY(-1); },
        [&] { Bank1.LocalRangeX(12); },
        [&] { Bank1.Value(0, 12); },
        [&] { Bank1.Value(12, 0); },
        [&] { DevBank.LocalRangeX(0); },
        [&] { DevBank.UpdateLocalValues("E"); },
        [&] { DevBank.UpdateRawValues("E"); },
        [&] { TMapCorrsBank(UI, 3); },
    };
    for (std::size_t I = 0; I < std::size(Cases); ++I) EXPECT_TRUE(Raises(Cases[I])) << "case " << I;
    // Resetting touches only raw values, so it works without locals.
    EXPECT_NO_THROW(DevBank.ResetCorrValues());
}

}  // namespace
}  // namespace kestro
