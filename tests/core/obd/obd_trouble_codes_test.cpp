// The trouble codes, the freeze frame and the texts the window and the command line show of them;
// the read and clear jobs against a scripted carrier.

#include <gtest/gtest.h>

#include "core/obd/obd_trouble_codes.h"
#include "obd_fixture.h"
#include "support/case_name.h"

namespace kestro {
namespace {

using test::ConnectedReadings;
using test::ObdModuleTest;

// The two raw bytes of a trouble code and the text they read as.
struct TCodeCase {
    const char* Name;
    std::uint8_t A, B;
    const char* Code;
};
void PrintTo(const TCodeCase& C, std::ostream* Os) { *Os << C.Name; }

class ObdCodeDecoding : public ::testing::TestWithParam<TCodeCase> {};

// The top two bits of A pick P, C, B or U, the next two give the first digit, and the rest is hex.
// For example 0x92 is 10 01 0010, giving B, 1 and 2, and B = 0x34 adds 3 and 4, so the code is
// B1234. Encoding must return the same pair as A << 8 | B.
TEST_P(ObdCodeDecoding, TheLetterComesFromTheTopTwoBits) {
    EXPECT_EQ(DecodeOBDTroubleCodes(GetParam().A, GetParam().B), GetParam().Code);
    EXPECT_EQ(EncodeOBDTroubleCode(GetParam().Code), GetParam().A << 8 | GetParam().B);
}

TEST(ObdCodeEncoding, RefusesWhatIsNoCode) {
    // Letters count in either case. A refusal is an empty optional, caused by a wrong length, an
    // unknown letter, a first digit above 3 that two bits cannot hold, a non-hex character or a
    // leading space.
    EXPECT_EQ(EncodeOBDTroubleCode("p0a3f"), 0x0A3F);
    for (const char* Bad : {"", "P013", "P01333", "X0133", "P4133", "P01G3", " P013"})
        EXPECT_FALSE(EncodeOBDTroubleCode(Bad).has_value()) << Bad;
}

INSTANTIATE_TEST_SUITE_P(Codes, ObdCodeDecoding,
                         ::testing::Values(TCodeCase{"Powertrain", 0x01, 0x33, "P0133"},
                                           TCodeCase{"Chassis", 0x41, 0x23, "C0123"},
                                           TCodeCase{"Body", 0x92, 0x34, "B1234"},
                                           TCodeCase{"Network", 0xC1, 0x00, "U0100"},
                                           TCodeCase{"AllBitsSet", 0xFF, 0xFF, "U3FFF"}),
                         test::CaseName);

// Only generic codes mean the same for every maker: a maker's own code gets no generic text,
// even when the file happens to hold a line for it.
TEST(ObdCodeTexts, OnlyGenericCodesAreExplained) {
    // SetLines takes both CRLF and LF endings and drops the line that does not start with a code,
    // keeping 10 of the 11.
    TObdCodeTexts Texts;
    Texts.SetLines("P0300 Random Misfire\r\nP1300 Maker\nP2300 Coil A\nP3000 Maker\nP3400 Cylinder Deactivation\n"
                   "C0035 Wheel Speed\nC1035 Maker\nB2000 Maker\nU0100 Lost ECM\nU3000 Reserved\nnot a line\n");
    EXPECT_EQ(Texts.Lines().size(), 10u);
    struct TCase {
        const char* Code;
        const char* Shown;
    };
    // Only the P0, P2, P34, C0 and U0 codes here get their text. P1, P3000, C1, B2000 and U3000
    // stay bare though the file holds lines for them. The lookup ignores case but keeps the code
    // as typed, and a code without a line, or a short one, comes back unchanged.
    for (const TCase& C : {TCase{"P0300", "P0300 (Random Misfire)"}, TCase{"p0300", "p0300 (Random Misfire)"},
                           TCase{"P1300", "P1300"}, TCase{"P2300", "P2300 (Coil A)"}, TCase{"P3000", "P3000"},
                           TCase{"P3400", "P3400 (Cylinder Deactivation)"}, TCase{"C0035", "C0035 (Wheel Speed)"},
                           TCase{"C1035", "C1035"}, TCase{"B2000", "B2000"}, TCase{"U0100", "U0100 (Lost ECM)"},
                           TCase{"U3000", "U3000"}, TCase{"P0301", "P0301"}, TCase{"P030", "P030"}})
        EXPECT_EQ(Texts.Explain(C.Code), C.Shown) << C.Code;
}

TEST(ObdCodeTexts, AMissingFileLeavesCodesAsTheyAre) {
    TObdCodeTexts Texts;
    // LoadFile reports the missing file with false, and Explain still hands back its argument as
    // it was.
    EXPECT_FALSE(Texts.LoadFile("/nonexistent/OBD-Codes-en_GB.lng"));
    EXPECT_EQ(Texts.Explain("P0300"), "P0300");
}

// ---------------------------------------------------------------------------------------------
// Texts

TObdErrorsSnapshot Snapshot(int Codes, int Pending, int Freeze = 0) {
    // A connected snapshot with the three read states given.
    TObdErrorsSnapshot S;
    S.Connected = true;
    S.ReadCodes = Codes;
    S.ReadPending = Pending;
    S.ReadFreeze = Freeze;
    return S;
}

// Explains only P0420, so an expected text shows which codes went through the explainer.
std::string Explained(const std::string& Code) { return Code == "P0420" ? Code + " (Catalyst)" : Code; }

// The read states for recorded and pending codes, the slot contents, and the text they must give.
struct TListCase {
    const char* Name;
    int Codes, Pending;
    std::array<std::uint16_t, ObdCodeSlots> Recorded, PendingCodes;
    const char* Text;
};
void PrintTo(const TListCase& C, std::ostream* Os) { *Os << C.Name; }

// Slots holding 0 are skipped, and the numbering counts only filled ones. State 4 lists the codes,
// or says nothing when every slot is empty; 3 says none were found; 5 and 6 report a read error;
// 0, 2 and 7 add nothing. Each part opens with a newline.
const TListCase ListCases[] = {
    {"EmptySlotsLeaveNoGapInTheNumbering", 4, 0, {0x0133, 0, 0x0420, 0, 0, 0, 0x4123}, {},
     "\nRecorded trouble codes:\n   Error 1: P0133\n   Error 2: P0420 (Catalyst)\n   Error 3: C0123\n"},
    {"FoundButAllEmptyShowsNoHeader", 4, 3, {}, {}, "\nNo pending trouble codes found\n"},
    {"BothParts", 4, 4, {0x9234}, {0xC100, 0x0420},
     "\nRecorded trouble codes:\n   Error 1: B1234\n\nPending trouble codes:\n   Error 1: U0100\n"
     "   Error 2: P0420 (Catalyst)\n"},
    {"NoneFound", 3, 3, {}, {}, "\nNo recorded trouble codes found\n\nNo pending trouble codes found\n"},
    {"APendingReadFailed", 3, 5, {}, {},
     "\nNo recorded trouble codes found\n\n*** No pending trouble codes found / Error while reading pending trouble "
     "codes!\n"},
    {"ARecordedReadFailed", 6, 0, {0x0133}, {},
     "\n*** No recorded trouble codes found / Error while reading recorded trouble codes!\n"},
    {"StatesThatSayNothing", 2, 7, {0x0133}, {0x0133}, ""},
};

class ObdCodeList : public ::testing::TestWithParam<TListCase> {};

TEST_P(ObdCodeList, FollowsTheReadStates) {
    TObdErrorsSnapshot S = Snapshot(GetParam().Codes, GetParam().Pending);
    S.Recorded = GetParam().Recorded;
    S.Pending = GetParam().PendingCodes;
    EXPECT_EQ(ObdTroubleCodesText(S, Explained), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(States, ObdCodeList, ::testing::ValuesIn(ListCases), test::CaseName);

TEST(ObdFreezeFrameText, ShowsTheCodeThenTheLinesItWasGiven) {
    // Read state 4 with code 0x0420 gives the header, the explained code, and each line as name,
    // value and unit. An empty unit adds nothing, and "%%" prints as a single "%".
    TObdErrorsSnapshot S = Snapshot(0, 0, 4);
    S.FreezeCode = 0x0420;
    S.FreezeLines = {{"Fuel System Status B1", "Closed loop", ""}, {"Load", "40.00", "[%%]"}, {"RPM", "2000", "[r.p.m.]"}};
    EXPECT_EQ(ObdFreezeFrameText(S, Explained),
              "\nFreeze Frame 1:\n   Code: P0420 (Catalyst)\n   Fuel System Status B1: Closed loop\n"
              "   Load: 40.00 [%]\n   RPM: 2000 [r.p.m.]\n");
    S.FreezeCode = 0;
    // A zero code gives no text even at state 4. State 3 reports that none was found, and 5
    // reports a read error.
    EXPECT_EQ(ObdFreezeFrameText(S, Explained), "");
    S.ReadFreeze = 3;
    EXPECT_EQ(ObdFreezeFrameText(S, Explained), "\nNo freeze frame found\n");
    S.ReadFreeze = 5;
    EXPECT_EQ(ObdFreezeFrameText(S, Explained), "\n*** No freeze frame found / Error while reading freeze frame!\n");
}

TEST(ObdClearText, SaysWhatTheCarrierReported) {
    EXPECT_EQ(ObdClearErrorsText(3), "");  // cleared, and nothing to say beyond the status
    // Clear state 4 confirms the clear, 5 reports a failure and 6 asks for ignition only, while 2
    // and 3 add nothing.
    EXPECT_EQ(ObdClearErrorsText(4), "\nAll errors have been cleared\n");
    EXPECT_EQ(ObdClearErrorsText(5), "\n*** Error while clearing errors!\n");
    EXPECT_EQ(ObdClearErrorsText(6), "\n*** Error, turn off the engine, turn on ignition and retry!\n");
    EXPECT_EQ(ObdClearErrorsText(2), "");
}

TEST(ObdReport, NamesWhereAndWhenAndEscapesItsHtml) {
    TObdErrorsSnapshot S = Snapshot(4, 3);
    S.Recorded = {0x0420};
    S.Protocol = 4;
    const TObdReportInfo Info{"2026-12-14 10:00", "12345-01-0326", "Gas ECU 4.0I", "1.0"};
    const auto Quoted = [](const std::string& Code) { return Code + " (\"A\" <B>)"; };
    // The plain report keeps the explainer's quotes and angle brackets as written. It also names
    // the date, the reader, protocol 4 as CAN_11_500k, and the serial number.
    const std::string Text = ObdTroubleCodesReport(S, Quoted, Info, false);
    for (const char* Want : {"Date: 2026-12-14 10:00\n", "Read by: Gas ECU 4.0I\n", "OBD protocol: CAN_11_500k\n",
                             "Gas ECU serial number: 12345-01-0326\n", "   Error 1: P0420 (\"A\" <B>)\n",
                             "No pending trouble codes found\n"})
        EXPECT_NE(Text.find(Want), std::string::npos) << Want << "\n" << Text;
    // The HTML form escapes quotes and angle brackets in the code text, so no raw "<B>" remains
    // anywhere in it.
    const std::string Html = ObdTroubleCodesReport(S, Quoted, Info, true);
    EXPECT_NE(Html.find("P0420 (&quot;A&quot; &lt;B&gt;)"), std::string::npos) << Html;
    EXPECT_EQ(Html.find("<B>"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The module: snapshots, jobs, state texts

// Data bytes of the readings block with the read states, the clear state and the flags given.
std::vector<int> JobReadings(int ReadState, int ClearState, bool ReadFinished, bool ClearFinished) {
    // Starts from a connected readings block. Byte 8 takes the clear state, and bytes 9 to 11 all
    // take the same read state.
    std::vector<int> D = ConnectedReadings();
    D[8] = ClearState;
    D[9] = D[10] = D[11] = ReadState;
    const auto Set = [&D](TVarName Flag) {
        // Flag entries count bits from 1. Entry 10, for example, lands in byte (10-1)/8 = 1 at bit
        // (10-1)%8 = 1, so D[1] gains 0x02.
        const int Entry = ObdFlagEntry(Flag);
        D[static_cast<std::size_t>((Entry - 1) / 8)] |= 1 << ((Entry - 1) % 8);
    };
    if (ReadFinished) Set(kv::OBD_flg_isReadErrorsFinished);
    if (ClearFinished) Set(kv::OBD_flg_isClearErrorsFinished);
    return D;
}

TEST_F(ObdModuleTest, TheSnapshotTakesOnlyTheFreezeFrameLinesTheCarSupports) {
    M.SetThreadOptions({optOBDRealVariables});
    // The first step reads a block with read state 4. GetAllErrorsTables then takes the 42-byte
    // tables reply queued next.
    NextReply(JobReadings(4, 0, false, false));
    Obd->TimerThreadWorkStep();
    std::vector<int> E(42, 0);
    E[28] = 0x03;  // P0301
    E[29] = 0x01;
    E[30] = 2;     // closed loop
    // 102 of 255 is 40 %.
    E[32] = 102;   // 40 %
    E[33] = 130;   // 90 C.deg: the car does not support the coolant temperature
    // STFT is (0x80 - 128) * 100 / 128 = 0.
    E[34] = 0x80;  // 0 %
    // 0x1F40 is 8000, and OBD counts quarter revolutions, so 8000 / 4 = 2000.
    E[39] = 0x1F;  // 2000 r/min
    E[40] = 0x40;
    NextReply(E);
    ASSERT_TRUE(Obd->GetAllErrorsTables());
    const TObdErrorsSnapshot S = ObdErrorsSnapshot(Obd->UIState());
    // The empty explainer leaves the code bare. B2 shows "-----" from its zero byte, and no
    // coolant line appears.
    EXPECT_EQ(ObdFreezeFrameText(S, {}),
              "\nFreeze Frame 1:\n   Code: P0301\n   Fuel System Status B1: Closed loop\n"
              "   Fuel System Status B2: -----\n   Load: 40.00 [%]\n   ShortTermFuelTrim B1: 0.0 [%]\n"
              "   RPM: 2000 [r.p.m.]\n");
}

// The carrier may still show the finished flag of the job before while it works on this one:
// only a finished flag while it no longer reads, after it took the action, brings the result.
TEST_F(ObdModuleTest, AnEarlierJobsFinishedFlagIsNeverThisJobsResult) {
    M.SetThreadOptions({optOBDRealVariables});
    Obd->SetInternalReadErrorsFinished(true);  // left from the read before
    NextReply({9, 0xA5});
    // The reply {9, 0xA5} lets the start succeed. The start marks the job started, drops the
    // leftover finished flag and sets MemOBDClearRequired.
    ASSERT_TRUE(Obd->StartReadErrors());
    EXPECT_TRUE(Obd->InternalReadErrorsStarted());
    EXPECT_FALSE(Obd->InternalReadErrorsFinished());
    EXPECT_TRUE(Obd->MemOBDClearRequired());
    // The carrier still shows the old finished flag at read state 2, so the job stays open and its
    // state reads "Reading...".
    NextReply(JobReadings(2, 0, true, false));
    Obd->TimerThreadWorkStep();
    EXPECT_FALSE(Obd->InternalReadErrorsFinished());
    EXPECT_EQ(Text(kv::OBDstateReadTroubleCodes), "Reading...");
    NextReply(JobReadings(4, 0, true, false));
    // At state 4 with the flag set the job ends, and a tables reply is queued behind the readings.
    NextReply(std::vector<int>(42, 0));
    Obd->TimerThreadWorkStep();
    EXPECT_TRUE(Obd->InternalReadErrorsFinished());
    EXPECT_EQ(Text(kv::OBDstateReadTroubleCodes), "OK");

    // The same for a clear; a failed action starts nothing and drops what was left.
    Obd->SetInternalClearErrorsFinished(true);
    NextReply({5, 0x00});
    // The reply {5, 0x00} makes the start fail. Nothing is started, the leftover finished flag is
    // dropped, and the state text stays "-----".
    EXPECT_FALSE(Obd->StartClearErrors());
    EXPECT_FALSE(Obd->InternalClearErrorsStarted());
    EXPECT_FALSE(Obd->InternalClearErrorsFinished());
    EXPECT_FALSE(Obd->MemOBDClearRequired());
    EXPECT_EQ(Text(kv::OBDstateClearErrors), "-----");
    NextReply({5, 0xA5});
    ASSERT_TRUE(Obd->StartClearErrors());
    NextReply(JobReadings(4, 2, false, true));
    Obd->TimerThreadWorkStep();
    EXPECT_FALSE(Obd->InternalClearErrorsFinished());
    EXPECT_EQ(Text(kv::OBDstateClearErrors), "Clearing...");
    // Clear state 2 kept the job open despite the finished flag; state 6 ends it with the ignition
    // warning.
    NextReply(JobReadings(4, 6, false, true));
    Obd->TimerThreadWorkStep();
    EXPECT_TRUE(Obd->InternalClearErrorsFinished());
    EXPECT_EQ(Text(kv::OBDstateClearErrors), "Warning: Ignition only!");
    // Neither job recorded an error. On failure, the first error is printed.
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(ObdModuleTest, JobStatesSayNothingOfAJobThisProgramDidNotAskFor) {
    // Read and clear states of 5 both show "-----" while this program has started no job.
    M.SetThreadOptions({optOBDRealVariables});
    NextReply(JobReadings(5, 5, false, false));
    Obd->TimerThreadWorkStep();
    EXPECT_EQ(Text(kv::OBDstateReadPendingTroubleCodes), "-----");
    EXPECT_EQ(Text(kv::OBDstateClearErrors), "-----");
}

}  // namespace
}  // namespace kestro
