// The adaptation page's rules: the bands, the cell the engine works in, the two lists, the
// release gates and when a settings write must empty the Gas ECU's tables.

#include "core/obd/obd_osa.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(ObdOsa, TheBandsAreBasePlusAndMinusRange) {
    // OsaBands takes the STFT base and range, then the two LTFT bases and one range that both
    // banks share. So -3±4 gives -7 to 1, 5±10 gives -5 to 15, and -20±10 gives -30 to -10.
    const TOsaBands B = OsaBands(-3, 4, 5, -20, 10);
    EXPECT_EQ(B.StFt, "STFT [%]:   -7   -:-   1");
    EXPECT_EQ(B.LtFtB1, "LTFT B1 [%]:   -5   -:-   15");
    EXPECT_EQ(B.LtFtB2, "LTFT B2 [%]:   -30   -:-   -10");
}

// Zero falls in the first column and row. Values past the last step stay in column 4 or row 4, as
// 8000 r/min and Tb 25 show.
TEST(ObdOsa, TheCurrentCellFollowsRpmAndTb) {
    // The first column takes 2000 itself, the others stop below their caption's successor.
    for (auto [Rpm, Column] : {std::pair{0.0, 0}, {2000.0, 0}, {2001.0, 1}, {2999.0, 1}, {3000.0, 2}, {4999.0, 3},
                               {5000.0, 4}, {8000.0, 4}})
        EXPECT_EQ(OsaRpmColumn(Rpm), Column) << "RPM " << Rpm;
    // Tb counts in whole milliseconds.
    for (auto [Tb, Row] : {std::pair{0.0, 0}, {2.9, 0}, {3.0, 1}, {5.99, 1}, {6.0, 2}, {9.9, 2}, {10.0, 3}, {13.5, 3},
                           {14.0, 4}, {25.0, 4}})
        EXPECT_EQ(OsaTbRow(Tb), Row) << "Tb " << Tb;
    // A caption is the lowest value its column or row no longer takes. 2001 lands in column 1,
    // captioned "3000", while 3000 itself moves on to column 2. Likewise Tb 6 lands in row 2,
    // captioned "10", and 10 moves to row 3.
    EXPECT_EQ(OsaColumnCaptions[static_cast<std::size_t>(OsaRpmColumn(2001))], std::string("3000"));
    EXPECT_EQ(OsaRowCaptions[static_cast<std::size_t>(OsaTbRow(6))], std::string("10"));
}

TEST(ObdOsa, TheAdaptationTypeListMapsOneAndTwo) {
    // Only values 1 and 2 have entries, at indices 0 and 1. Any other value gives -1, so no entry
    // is chosen, and an index outside 0..1 turns back into 0.
    for (auto [Value, Index] : {std::pair{1, 0}, {2, 1}, {0, -1}, {3, -1}, {255, -1}})
        EXPECT_EQ(OsaAdaptTypeIndex(Value), Index) << Value;
    for (auto [Index, Value] : {std::pair{0, 1}, {1, 2}, {-1, 0}, {2, 0}}) EXPECT_EQ(OsaAdaptTypeValue(Index), Value) << Index;
}

TEST(ObdOsa, TheSpeedListRunsFrom1000To2500) {
    ASSERT_EQ(OsaMinRpmValues().size(), 16u);
    EXPECT_EQ(OsaMinRpmValues().front(), 1000);
    EXPECT_EQ(OsaMinRpmValues().back(), 2500);
    // Indices run from 1000 at 0 to 2500 at 15. The lookup compares text, so "1200.0" finds
    // nothing though it equals 1200 in value.
    EXPECT_EQ(OsaMinRpmIndex("1200"), 2);
    EXPECT_EQ(OsaMinRpmIndex("2500"), 15);
    // A value between the steps, or beyond them, shows no choice.
    for (const char* Text : {"1250", "900", "2600", "", "1200.0"}) EXPECT_EQ(OsaMinRpmIndex(Text), -1) << Text;
    // An index outside 0..15 gives 0 rather than a speed.
    EXPECT_EQ(OsaMinRpmValue(2), 1200);
    EXPECT_EQ(OsaMinRpmValue(-1), 0);
    EXPECT_EQ(OsaMinRpmValue(16), 0);
}

// The release letter gates the page. An empty release and "B" offer nothing, "C" to "F" offer the
// adaptation without tables, and "G" and a lowercase "i" offer both.
TEST(ObdOsa, TheReleaseDecidesWhatThePageOffers) {
    struct TCase {
        const char* Release;
        bool Osa, Tables;
    };
    for (const TCase& C : {TCase{"", false, false}, TCase{"B", false, false}, TCase{"C", true, false},
                           TCase{"F", true, false}, TCase{"G", true, true}, TCase{"i", true, true}}) {
        EXPECT_EQ(OsaAvailable(C.Release), C.Osa) << C.Release;
        EXPECT_EQ(OsaTablesAvailable(C.Release), C.Tables) << C.Release;
    }
    // Without tables a cell shows "0" whatever text it was given; with tables the text passes
    // through unchanged, sign included.
    EXPECT_EQ(OsaCellText(OsaTablesAvailable("F"), "7"), "0");
    EXPECT_EQ(OsaCellText(OsaTablesAvailable("G"), "-7"), "-7");
}

TEST(ObdOsa, OnlyATakenChangeOfInversionOrLtftControlClearsTheTables) {
    struct TCase {
        const char* Name;
        TOsaFlags Before;
        int Carrier;
        bool Written;
        TOsaFlags After;
        bool Clear;
    };
    // Carrier bit 0x04 matches the first flag and 0x08 the second, while bits 0x01, 0x02 and 0x40
    // play no part. In these cases the tables are cleared only when the write succeeded and some
    // flag in Before differs from its carrier bit while After still holds Before's value.
    // CarrierKeptOneTookTheOther clears through the second flag alone.
    const TCase Cases[] = {
        {"NothingChanged", {false, true}, 0x08, true, {false, true}, false},
        {"OtherBitsChangeNothing", {false, false}, 0x02 | 0x01 | 0x40, true, {false, false}, false},
        {"InversionSwitchedOn", {true, false}, 0x00, true, {true, false}, true},
        {"InversionSwitchedOff", {false, false}, 0x04, true, {false, false}, true},
        {"LtftControlSwitchedOff", {false, false}, 0x08, true, {false, false}, true},
        {"CarrierKeptItsInversion", {true, false}, 0x00, true, {false, false}, false},
        {"CarrierKeptOneTookTheOther", {true, true}, 0x00, true, {false, true}, true},
        {"WriteFailed", {true, false}, 0x00, false, {true, false}, false},
    };
    for (const TCase& C : Cases) EXPECT_EQ(OsaTablesMustBeCleared(C.Before, C.Carrier, C.Written, C.After), C.Clear) << C.Name;
}

}  // namespace
}  // namespace kestro
