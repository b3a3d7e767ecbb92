// The OBD module against a scripted line: the frames it sends, and what it makes of replies.

#include <gtest/gtest.h>

#include "core/common/date_word.h"
#include "core/common/pc_identifier.h"
#include "core/common/readings_stamp.h"
#include "obd_fixture.h"
#include "support/case_name.h"

namespace kestro {
namespace {

using test::ConnectedReadings;
using test::ObdModuleTest;

// ---------------------------------------------------------------------------------------------
// Requests

TEST(ReadingsRequestStamp, IsThePcIdentifierThenTheDateWordMostSignificantByteFirst) {
    // The expected bytes are built with the same EncodeTimeAndDate, so this checks only where the
    // stamp puts each byte and in what order, not how the date word itself is encoded.
    const TDateTimeParts Time{.Year = 2024, .Month = 3, .Day = 9, .Hour = 17, .Minute = 45};
    const std::uint32_t Word = EncodeTimeAndDate(Time);
    // Identifier 0x12345678 goes out as 0x12, 0x34, 0x56, 0x78, and the date word follows as its
    // bytes shifted by 24, 16, 8 and 0.
    EXPECT_EQ(ReadingsRequestStamp(0x12345678, Time),
              (TBytes{0x12, 0x34, 0x56, 0x78, static_cast<std::uint8_t>(Word >> 24),
                      static_cast<std::uint8_t>(Word >> 16), static_cast<std::uint8_t>(Word >> 8),
                      static_cast<std::uint8_t>(Word)}));
}

// The carrier keeps who read it and when, as the Gas ECU does: the same identifier and time.
TEST_F(ObdModuleTest, TheReadingsRequestCarriesThisPcAndTheTimeOfTheRequest) {
    // The date word is taken both before and after the poll, so the request matches one of the two
    // even if the clock moves on during the exchange.
    const std::uint32_t Before = EncodeTimeAndDate(LocalDateTimeParts());
    NextReply(ConnectedReadings());
    ASSERT_TRUE(Obd->GetReadings());
    const std::uint32_t After = EncodeTimeAndDate(LocalDateTimeParts());
    const std::vector<int> R = LastRequest();
    // 12 bytes: 0xC3 at byte 0, the length at byte 1 (as the other tests show, it equals the
    // frame's size), the 0xB1 command at byte 2, the eight stamp bytes at 3 to 10, and a trailing
    // checksum.
    ASSERT_EQ(R.size(), 12u);
    EXPECT_EQ(R[0], 0xC3);
    EXPECT_EQ(R[2], 0xB1);
    std::uint32_t Pc = 0, Word = 0;
    // Rebuilds the two numbers most significant byte first: the identifier from bytes 3 to 6 and
    // the date word from bytes 7 to 10.
    for (int I = 0; I < 4; ++I) {
        Pc = Pc << 8 | static_cast<std::uint32_t>(R[3 + I]);
        Word = Word << 8 | static_cast<std::uint32_t>(R[7 + I]);
    }
    EXPECT_EQ(Pc, GetSystemVolumeSerialNumber());
    EXPECT_TRUE(Word == Before || Word == After) << Word;
}

// One carrier setup and the adapter actions the fake must record while the single readings poll
// runs.
struct TSwitchCase {
    const char* Name;
    const char* GasEcu;
    const char* Adapter;
    bool AdapterTakesActions;
    // The second number is Sim.Count() when the action was taken. So {1, 0} is an action made
    // before any request reached the line, and {2, 1} is one made after the poll.
    std::vector<std::pair<int, int>> Actions;  // action, requests seen on the line by then
};

// gtest looks this overload up by argument type, so failure messages print the case name instead
// of the struct's bytes.
void PrintTo(const TSwitchCase& C, std::ostream* Os) { *Os << C.Name; }

// From the Gas ECU's release C the adapter lets the Gas ECU talk to it between polls: allowed
// before the poll, blocked again after it, and the block is tried until it takes.
const TSwitchCase SwitchCases[] = {
    {"GasEcuCWithAdapter", "C", "B", true, {{1, 0}, {2, 1}}},
    {"BlockTriedSixTimes", "C", "B", false, {{1, 0}, {2, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 1}}},
    {"GasEcuBefore", "B", "B", true, {}},
    {"NoAdapter", "D", "", true, {}},
    {"NoGasEcu", "", "B", true, {}},
};

class ObdInternalComm : public ObdModuleTest, public ::testing::WithParamInterface<TSwitchCase> {};

TEST_P(ObdInternalComm, IsAllowedOnlyAroundAReadingsPoll) {
    const TSwitchCase& C = GetParam();
    Carriers.GasEcu = C.GasEcu;
    Carriers.Adapter = C.Adapter;
    Carriers.AdapterTakesActions = C.AdapterTakesActions;
    // The first flag is "used with the Gas ECU" and the second "used with the adapter", as the
    // extension test shows. Here the module runs through the adapter.
    Obd->SetUsedWith(false, true);
    NextReply(ConnectedReadings());
    // Set before the work step. The step is then expected to send exactly one request, the 0xB1
    // readings poll.
    M.SetTimerThreadShortExit(true);
    Obd->TimerThreadWorkStep();
    EXPECT_EQ(Sim.Count(), 1);
    EXPECT_EQ(LastRequest()[2], 0xB1);
    // In "BlockTriedSixTimes" the fake refuses every action: the allow (1) is recorded once and
    // the poll still goes ahead, while the block (2) is recorded six times. For releases before C,
    // or with either release empty, no action is recorded.
    EXPECT_EQ(Carriers.Actions, C.Actions);
}

INSTANTIATE_TEST_SUITE_P(Carriers, ObdInternalComm, ::testing::ValuesIn(SwitchCases), test::CaseName);

// The write is always the whole block, whatever the carrier's release knows: the fields it lacks
// go with their current values, which it ignores.
TEST_F(ObdModuleTest, AWriteSendsTheWholeSettingsBlockInOneFrame) {
    // Release B lacks the extended allows and automatic clearing fields, but the frame below still
    // has all 34 block bytes.
    Carriers.GasEcu = "B";  // knows neither the extended allows nor automatic error clearing
    SetUi(kv::OBDProtocol_EE, 5);
    SetUi(kv::OBDWaitIfError, 1);
    SetUi(kv::OBDAdaptType, 1);
    SetUi(kv::OBDAdaptStFtBase_EE, -3.4);
    SetUi(kv::OBDAdaptMinRPM_EE, 1500);
    SetUi(kv::OBDAllows41to48, 0x55);
    SetUi(kv::OBDAutoClearErrorsType, 3);
    SetUi(kv::OBDACEUserTable(5), 0x0420);
    // The write's reply is decoded as a settings read. Here that is 19 data bytes, and its byte 8
    // holds the protocol 5 that was just written.
    std::vector<int> Stored(19, 0);
    Stored[8] = 5;
    NextReply(Stored);
    ASSERT_TRUE(Obd->WriteConfig({snOBDAllows, snOBDSettings}));
    const std::vector<int> R = LastRequest();
    // 38 = 3 header bytes + 34 block bytes + 1 checksum. The block is 8 allows bytes, 11 settings
    // bytes, 4 extended allows bytes and 11 automatic clearing bytes.
    ASSERT_EQ(R.size(), 38u);
    EXPECT_EQ((std::vector<int>(R.begin(), R.begin() + 3)), (std::vector<int>{0xC3, 38, 0xB4}));
    // Drops the three header bytes and the trailing checksum, leaving the block alone.
    const std::vector<int> Block(R.begin() + 3, R.end() - 1);
    // Settings byte 0x81 packs wait-if-error (0x80) with adaptation type 1. The STFT base -3.4
    // goes out as 0xFD, which is -3. RPM 1500 goes as 0x05, 0xDC, and user table 5's 0x0420 is the
    // last two bytes, high byte first.
    const std::vector<int> Expected = {0x27, 0xB0, 0x19, 0x80, 0x80, 0x00, 0x11, 0x00,  // allows
                                       5, 0x08, 0x81, 0xFD, 4, 0, 0, 4, 25, 0x05, 0xDC,  // settings
                                       0x55, 0, 0, 0,                                     // extended allows
                                       3, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x20};          // automatic clearing
    EXPECT_EQ(Block, Expected);
}

// A number that does not fit its bits must not reach the carrier wrapped into its neighbour's.
TEST_F(ObdModuleTest, AnAdaptationTypeBeyondItsThreeBitsIsNotSent) {
    // 9 is 0b1001, one bit more than the field holds. Written as is, its top bit would land in the
    // neighbouring field of the shared byte.
    SetUi(kv::OBDAdaptType, 9);
    Edit(kv::OBDAdaptMaxCorr_EE, 20);
    // The range check throws while the frame is being built, so nothing reaches the line, as the
    // zero request count confirms.
    EXPECT_THROW(Obd->WriteConfig({snOBDSettings}), EVariableError);
    EXPECT_EQ(Sim.Count(), 0);
    TAtomicSectionGuard Guard;
    // 25 is the device side's value before the edit. A rejected write must not copy the edit into
    // the device side or clear its dirty mark.
    EXPECT_EQ(Dev(kv::OBDAdaptMaxCorr_EE).IntValue(), 25);
    EXPECT_TRUE(Ui(kv::OBDAdaptMaxCorr_EE).Dirty());
}

TEST_F(ObdModuleTest, AFailedWriteLeavesTheDeviceSideAndTheEditsAsTheyWere) {
    Edit(kv::OBDAdaptMaxCorr_EE, 20);
    // 18 data bytes make a 22-byte frame where the settings read expects 23, so the decode fails
    // after the write was sent.
    NextReply(std::vector<int>(18, 0));
    EXPECT_FALSE(Obd->WriteConfig({snOBDSettings}));
    EXPECT_EQ(Errors().front(), "[OBD] Decode_ReadConfig: [Answer] = 22, Offset = 3, Len = 22, Expected = 23");
    TAtomicSectionGuard Guard;
    EXPECT_EQ(Dev(kv::OBDAdaptMaxCorr_EE).IntValue(), 25);
    // The user interface keeps the edited 20 and its dirty mark, so the edit can be written again
    // later.
    EXPECT_EQ(Ui(kv::OBDAdaptMaxCorr_EE).IntValue(), 20);
    EXPECT_TRUE(Ui(kv::OBDAdaptMaxCorr_EE).Dirty());
}

TEST_F(ObdModuleTest, ConnectCarriesTheProtocolToConnectWith) {
    SetUi(kv::OBDProtocol_EE, 6);
    // The reply echoes action 3 and confirms it with 0xA5.
    NextReply({3, 0xA5});
    EXPECT_TRUE(Obd->DoAction(doACT_OBD_CONNECT));
    // Frame: header, length 6, command 0xB0, action 3, protocol 6, and the low byte of the sum of
    // the others. Here 0xC3 + 6 + 0xB0 + 3 + 6 = 386, and 386 & 0xFF = 0x82.
    EXPECT_EQ(LastRequest(), (std::vector<int>{0xC3, 6, 0xB0, 3, 6, (0xC3 + 6 + 0xB0 + 3 + 6) & 0xFF}));
}

// One action, the data bytes the line replies with, and what DoAction must return and register.
struct TActionCase {
    const char* Name;
    int Action;
    std::vector<int> Reply;  // data bytes
    bool Result;
    const char* Error;  // the session error registered, or ""
};

void PrintTo(const TActionCase& C, std::ostream* Os) { *Os << C.Name; }

// An action succeeds when its echo matches and 0xA5 follows. A 0x00 fails with no error. A
// one-byte reply is a 5-byte frame against 6 expected. Action 10 needs only its echo. A wrong echo
// reports the echoed value (5), and an unknown action 20 is still sent but reported when prepared.
const TActionCase ActionCases[] = {
    {"DetectAccepted", 1, {1, 0xA5}, true, ""},
    {"DetectRefused", 1, {1, 0x00}, false, ""},
    {"DetectShort", 1, {1}, false,
     "[OBD] Decode_DoAction {doACT_OBD_DETECT_PROTOCOL}: Param = 1, [Answer] = 5, Offset = 4, Len = 5, Expected = 6"},
    {"ReadAllErrors", 9, {9, 0xA5}, true, ""},
    {"DisconnectShort", 4, {4}, false,
     "[OBD] Decode_DoAction {1B}: Param = 4, [Answer] = 5, Offset = 4, Len = 5, Expected = 6"},
    {"SimulationNeedsNoConfirmation", 10, {10}, true, ""},
    {"AnotherActionEchoed", 4, {5, 0xA5}, false, "[OBD] Decode_DoAction {case}: Param = 5"},
    {"UnknownActionIsSentAndReported", 20, {20, 0xA5}, false, "[OBD] Prepare_DoAction {case}: Param = 20"},
};

class ObdAction : public ObdModuleTest, public ::testing::WithParamInterface<TActionCase> {};

TEST_P(ObdAction, IsJudgedByItsEchoAndItsLength) {
    const TActionCase& C = GetParam();
    NextReply(C.Reply);
    EXPECT_EQ(Obd->DoAction(C.Action), C.Result);
    // Each case, the unknown action included, puts exactly one frame on the line.
    EXPECT_EQ(Sim.Count(), 1);
    EXPECT_EQ(LastRequest()[3], C.Action);
    const std::vector<std::string> E = Errors();
    EXPECT_EQ(E.empty() ? std::string() : E.front(), C.Error);
    // The detection flag is set only by a successful action 1, never by a refused or short reply.
    EXPECT_EQ(Obd->OBDProtocolDetectionStarted(), C.Action == 1 && C.Result);
}

INSTANTIATE_TEST_SUITE_P(Replies, ObdAction, ::testing::ValuesIn(ActionCases), test::CaseName);

// ---------------------------------------------------------------------------------------------
// Replies

TEST_F(ObdModuleTest, AReadingsReplyOneByteShortChangesNothing) {
    NextReply(ConnectedReadings());
    ASSERT_TRUE(Obd->GetReadings());
    const auto Before = UiRaw();
    // 61 bytes is one short of the 62-byte block. The connection and RPM bytes are changed so that
    // any partial decode would show in the raw bytes.
    std::vector<int> Short = ConnectedReadings(61);
    Short[4] = 15;
    Short[28] = 0x1F;
    NextReply(Short);
    EXPECT_FALSE(Obd->GetReadings());
    EXPECT_EQ(UiRaw(), Before);
    ASSERT_EQ(Errors().size(), 1u);
    // The frame sizes are the data sizes plus 4: 61 + 4 = 65 arrived, 62 + 4 = 66 expected.
    EXPECT_EQ(Errors().front(), "[OBD] Decode_GetReadings: [Answer] = 65, Offset = 3, Len = 65, Expected = 66");
}

// A PID variable, where its raw bytes go in the readings data, and the value and text the user
// interface must show for them.
struct TValueCase {
    const char* Name;
    TVarName Variable;
    int Offset;
    std::vector<int> Raw;
    double Value;
    const char* Text;
};

void PrintTo(const TValueCase& C, std::ostream* Os) { *Os << C.Name; }

// The fuel trim is (raw - 128) * 100 / 128, so 0xFF gives 127 * 0.78125 = 99.21875, shown as 99.2.
// RPM 0x1F40 = 8000, divided by 4 gives 2000. The last two cases still decode the value but show
// dashes: one PID is not polled, the other is not supported by the car.
const TValueCase ValueCases[] = {
    {"FuelTrimMiddle", kv::OBDStFtB1, 24, {0x80}, 0.0, "0.0"},
    {"FuelTrimLowest", kv::OBDStFtB1, 24, {0x00}, -100.0, "-100.0"},
    {"FuelTrimHighest", kv::OBDStFtB1, 24, {0xFF}, 99.21875, "99.2"},
    {"Rpm", kv::OBDRPM, 28, {0x1F, 0x40}, 2000, "2000"},
    {"FuelStatusBothLoops", kv::OBDFuelSystemStatusB1, 39, {18}, 18,
     "Closed loop / Closed loop but fault with at least one oxygen sensor"},
    {"SupportedButNotAllowed", kv::OBDLoad, 31, {0xFF}, 100, "-----"},
    {"AllowedButNotSupported", kv::OBDLtFtB1, 25, {0x90}, 12.5, "-----"},
};

class ObdReadingValue : public ObdModuleTest, public ::testing::WithParamInterface<TValueCase> {};

TEST_P(ObdReadingValue, ShowsOnlyWhatTheCarPollsAndSupports) {
    const TValueCase& C = GetParam();
    std::vector<int> D = ConnectedReadings();
    for (std::size_t I = 0; I < C.Raw.size(); ++I) D[static_cast<std::size_t>(C.Offset) + I] = C.Raw[I];
    NextReply(D);
    ASSERT_TRUE(Obd->GetReadings());
    EXPECT_DOUBLE_EQ(Value(C.Variable), C.Value);
    EXPECT_EQ(Text(C.Variable), C.Text);
}

INSTANTIATE_TEST_SUITE_P(Values, ObdReadingValue, ::testing::ValuesIn(ValueCases), test::CaseName);

// The value's bytes stay as they were when the connection breaks; its text must not.
TEST_F(ObdModuleTest, NoNumberOutlivesTheConnection) {
    std::vector<int> D = ConnectedReadings();
    // 0x90 gives (144 - 128) * 100 / 128 = 12.5 %.
    D[24] = 0x90;
    NextReply(D);
    ASSERT_TRUE(Obd->GetReadings());
    ASSERT_EQ(Text(kv::OBDStFtB1), "12.5");
    // The oxygen sensor's PID bit is not set in the default readings, so it shows dashes while
    // connected.
    ASSERT_EQ(Text(kv::OBDLambda1B1), "-----");
    // The same bytes, with only the connection byte changed to 15.
    D[4] = 15;  // disconnected
    NextReply(D);
    ASSERT_TRUE(Obd->GetReadings());
    EXPECT_EQ(Text(kv::OBDStFtB1), "-----");
    EXPECT_EQ(Text(kv::OBDRPM), "-----");
    EXPECT_EQ(Text(kv::OBDactionMain), "Disconnected");
    EXPECT_EQ(Text(kv::OBDnumberOfTroubleCodes), "-----");
    {
        TAtomicSectionGuard Guard;
        EXPECT_EQ(Ui(kv::OBDConnectionStatus).IntValue(), obdconn_DISCONNECTED);
    }
    // Connected again, a PID the user stops polling shows no number either.
    D[4] = 4;
    NextReply(D);
    ASSERT_TRUE(Obd->GetReadings());
    ASSERT_EQ(Text(kv::OBDStFtB1), "12.5");
    {
        TAtomicSectionGuard Guard;
        // Clearing this allow hides the value on the next poll, even though the car still supports
        // the PID and sends the same bytes.
        Ui(kv::OBD_alw_readShortTermFuelTrimBank1).SetIntValue(0);
    }
    NextReply(D);
    ASSERT_TRUE(Obd->GetReadings());
    EXPECT_EQ(Text(kv::OBDStFtB1), "-----");
    // The carrier gone: nothing shows, whatever the last reply said.
    Carrier->SetInternalModuleCompatible(false);
    EXPECT_FALSE(Obd->Connected());
    EXPECT_EQ(Obd->ConnectionStatus(), obdconn_HIDDEN);
}

// The oxygen sensors are bound to their PIDs' bits; the action texts name the protocol that
// arrives after them in the same reply.
TEST_F(ObdModuleTest, LambdaAndActionTextsFollowTheirOwnBits) {
    std::vector<int> D = ConnectedReadings();
    // Protocol 5 names CAN_29_500k, where the fixture's 4 is CAN_11_500k.
    D[12] = 5;
    D[17] = 0x10;  // OBDPIDs11to18: 0x14 supported
    // 90 steps of 0.005 V show as 0.45.
    D[41] = 90;    // 0.45 V
    NextReply(D);
    ASSERT_TRUE(Obd->GetReadings());
    EXPECT_EQ(Text(kv::OBDLambda1B1), "0.45");
    EXPECT_EQ(Text(kv::OBDactionMain), "Connected (CAN_29_500k)");
    TAtomicSectionGuard Guard;
    auto* Lambda = dynamic_cast<TDoubleOBDVariable*>(&Ui(kv::OBDLambda1B1));
    ASSERT_NE(Lambda, nullptr);
    EXPECT_EQ(Lambda->AllowsVar(), &Ui(kv::OBDAllows11to18));
    EXPECT_EQ(Lambda->PIDsVar(), &Ui(kv::OBDPIDs11to18));
    // The sensor is tied to the 0x11-0x18 allows and support bytes through mask 0x10, the bit for
    // PID 0x14.
    EXPECT_EQ(Lambda->Mask(), 0x10);
}

// Which carrier the module is used with, that carrier's release, and whether the readings
// extension past byte 62 is expected to be decoded.
struct TExtensionCase {
    const char* Name;
    bool WithGasEcu;
    const char* Release;
    bool Decoded;
};

void PrintTo(const TExtensionCase& C, std::ostream* Os) { *Os << C.Name; }

// The readings extension exists from the Gas ECU's release D and the adapter's release B; a
// carrier before them may send anything there.
const TExtensionCase ExtensionCases[] = {
    {"GasEcuB", true, "B", false},
    {"GasEcuD", true, "D", true},
    {"AdapterA", false, "A", false},
    {"AdapterB", false, "B", true},
    {"CarrierGone", true, "", false},
};

class ObdReadingsExtension : public ObdModuleTest, public ::testing::WithParamInterface<TExtensionCase> {};

TEST_P(ObdReadingsExtension, IsDecodedOnlyForACarrierThatHasIt) {
    const TExtensionCase& C = GetParam();
    Obd->SetUsedWith(C.WithGasEcu, !C.WithGasEcu);
    (C.WithGasEcu ? Carriers.GasEcu : Carriers.Adapter) = C.Release;
    std::vector<int> D = ConnectedReadings(72);
    D[62] = 0x40;  // OBDPIDs41to48
    // 100 reads as 3 bar, that is 300 kPa at 3 kPa per step.
    D[66] = 100;   // OBDFuelPressure: 3 bar
    NextReply(D);
    ASSERT_TRUE(Obd->GetReadings());
    TAtomicSectionGuard Guard;
    EXPECT_EQ(Ui(kv::OBDPIDs41to48).IntValue(), C.Decoded ? 0x40 : 0);
    EXPECT_DOUBLE_EQ(Ui(kv::OBDFuelPressure).DoubleValue(), C.Decoded ? 3.0 : 0.0);
    // RPM bytes are zero in every case. The base block decodes the same whether or not the
    // extension is taken.
    EXPECT_EQ(Ui(kv::OBDRPM).IntValue(), 0);
}

INSTANTIATE_TEST_SUITE_P(Carriers, ObdReadingsExtension, ::testing::ValuesIn(ExtensionCases), test::CaseName);

// A Gas ECU release and the reply's length, with the tail parts the extended readings must take
// from them.
struct TExtdCase {
    const char* Name;
    const char* Release;     // the Gas ECU's
    std::size_t DataBytes;   // of the reply
    bool OnBoardTest;        // bytes 63-65 taken
    bool LastTables;         // bytes 66-78 taken
};

void PrintTo(const TExtdCase& C, std::ostream* Os) { *Os << C.Name; }

// The tail of the extended readings grows with the release; a reply that lacks a part is not
// read past its end.
const TExtdCase ExtdCases[] = {
    {"ReleaseDMinimum", "D", 63, false, false},
    {"ReleaseDWithMore", "D", 79, false, false},
    {"ReleaseFWithTestBytes", "F", 66, true, false},
    {"ReleaseFWithoutThem", "F", 63, false, false},
    {"ReleaseIWithoutTheTables", "I", 70, true, false},
    {"ReleaseIWhole", "I", 79, true, true},
};

class ObdExtendedReadings : public ObdModuleTest, public ::testing::WithParamInterface<TExtdCase> {};

TEST_P(ObdExtendedReadings, TakeThePartsTheReleaseHasAndTheReplyHolds) {
    const TExtdCase& C = GetParam();
    Carriers.GasEcu = C.Release;
    std::vector<int> D(C.DataBytes, 0);
    D[13] = 128;                      // OBDFuelLevelInput: 50 %
    D[61] = 0x12;                     // OBDACEsaveTable3
    D[62] = 0x34;
    // Every byte past 62 is 7, so a part that is taken shows 7, or 0x0707 for a two-byte table,
    // and a part that is skipped keeps 0.
    for (std::size_t I = 63; I < D.size(); ++I) D[I] = 7;
    NextReply(D);
    ASSERT_TRUE(Obd->GetExtdReadings());
    TAtomicSectionGuard Guard;
    EXPECT_DOUBLE_EQ(Ui(kv::OBDFuelLevelInput).DoubleValue(), 50.0);
    EXPECT_EQ(Ui(kv::OBDACEsaveTable(3)).IntValue(), 0x1234);
    EXPECT_EQ(Ui(kv::OBDonBoardTestInfo(3)).IntValue(), C.OnBoardTest ? 7 : 0);
    EXPECT_EQ(Ui(kv::OBDACESaveTableIndex).IntValue(), C.LastTables ? 7 : 0);
    EXPECT_EQ(Ui(kv::OBDACEsaveTable(7)).IntValue(), C.LastTables ? 0x0707 : 0);
}

INSTANTIATE_TEST_SUITE_P(Releases, ObdExtendedReadings, ::testing::ValuesIn(ExtdCases), test::CaseName);

TEST_F(ObdModuleTest, ExtendedReadingsAndTheDebugStateAreNotAskedOfACarrierWithoutThem) {
    Carriers.GasEcu = "C";
    // Release C has no extended readings and release E no debug state. Both calls return false
    // without putting a frame on the line.
    EXPECT_FALSE(Obd->GetExtdReadings());
    Carriers.GasEcu = "E";
    EXPECT_FALSE(Obd->GetDebugState());
    EXPECT_EQ(Sim.Count(), 0);
}

TEST_F(ObdModuleTest, TheSettingsBlockSplitsItsSharedByte) {
    std::vector<int> D(19, 0);
    D[9] = 0x02;   // adaptation on
    // The shared byte splits into wait-if-error (its 0x80 bit) and adaptation type 1 (its low
    // bits). The same 0x81 is what the write test sends.
    D[10] = 0x81;  // wait if error, adaptation by RPM and Tb
    D[11] = 0xFD;  // STFT base -3
    NextReply(D);
    ASSERT_TRUE(Obd->ReadConfig({snOBDAllows, snOBDSettings}));
    TAtomicSectionGuard Guard;
    EXPECT_EQ(Ui(kv::OBDAdaptType).IntValue(), 1);
    EXPECT_EQ(Ui(kv::OBDWaitIfError).IntValue(), 0x80);
    EXPECT_EQ(Ui(kv::OBDConfig_1_EE_isAdaptationEnabled).IntValue(), 0x02);
    EXPECT_DOUBLE_EQ(Ui(kv::OBDAdaptStFtBase_EE).DoubleValue(), -3.0);
    EXPECT_EQ(Ui(kv::OBDAllows01to08).IntValue(), 0);
    // The module's own accessor reads the same enable byte from the device side, which the read
    // updated along with the user interface.
    EXPECT_EQ(Obd->GetDevStateValue_Config1EE(), 0x02);
}

TEST_F(ObdModuleTest, TheErrorsBlockHoldsTheCodesAndTheFreezeFrame) {
    std::vector<int> D(42, 0);
    // Codes are two bytes, high byte first. The recorded code sits at bytes 0-1, the freeze
    // frame's code at 28-29, and its RPM at 39-40, where 0x1F40 / 4 = 2000.
    D[0] = 0x01;  // P0133
    D[1] = 0x33;
    D[16] = 0x04;  // the second pending code: P0420
    D[17] = 0x20;
    D[28] = 0x01;
    D[29] = 0x33;
    D[30] = 2;
    D[39] = 0x1F;  // 2000 r/min
    D[40] = 0x40;
    NextReply(D);
    ASSERT_TRUE(Obd->GetAllErrorsTables());
    {
        TAtomicSectionGuard Guard;
        EXPECT_EQ(Ui(kv::OBDRecordedError(0)).IntValue(), 0x0133);
        EXPECT_EQ(Ui(kv::OBDPendingError(1)).IntValue(), 0x0420);
        EXPECT_EQ(Ui(kv::OBDFreezeFrameErrorCode(0)).IntValue(), 0x0133);
        EXPECT_EQ(Ui(kv::OBDFreezeFrameRPM(0)).IntValue(), 2000);
    }
    // Its fuel status follows the live rule: no connection, no text.
    EXPECT_EQ(Text(kv::OBDFreezeFrameFuelSysStatB1(0)), "-----");
    // 41 data bytes make a 45-byte frame against the 46 expected.
    NextReply(std::vector<int>(41, 0));
    EXPECT_FALSE(Obd->GetAllErrorsTables());
    EXPECT_EQ(Errors().back(), "[OBD] Decode_GetAllErrorsTables: [Answer] = 45, Offset = 3, Len = 45, Expected = 46");
}

// ---------------------------------------------------------------------------------------------
// Detection

TEST_F(ObdModuleTest, ADetectedProtocolIsStoredOncePerDetection) {
    int Raised = 0;
    // Counts how often the module reports a newly stored protocol.
    Obd->SetOnOBDConnectInvokeLater([&] { ++Raised; });
    // Each poll reports connection byte 24 with the detection step in byte 5 and the detected
    // protocol in byte 12.
    auto Poll = [&](int Detect, int Protocol) {
        std::vector<int> D = ConnectedReadings();
        D[4] = 24;
        D[5] = Detect;
        D[12] = Protocol;
        NextReply(D);
        ASSERT_TRUE(Obd->GetReadings());
    };
    auto Stored = [&] {
        TAtomicSectionGuard Guard;
        return Ui(kv::OBDProtocol_EE).IntValue();
    };
    Poll(2, 0);
    Poll(5, 3);
    // Only the poll with step 8 stores its protocol. Steps 2 and 5 store nothing, and the store
    // happens once, raising the callback once.
    Poll(8, 5);
    EXPECT_EQ(Stored(), 5);
    EXPECT_EQ(Raised, 1);
    // The user picks another one; the carrier still reports the detection it made.
    SetUi(kv::OBDProtocol_EE, 4);
    Poll(8, 5);
    // Repeating the finished detection does not overwrite the user's choice of 4, nor raise the
    // callback again.
    EXPECT_EQ(Stored(), 4);
    EXPECT_EQ(Raised, 1);
    // A new detection, started here, stores its own result.
    NextReply({1, 0xA5});
    ASSERT_TRUE(Obd->DoAction(doACT_OBD_DETECT_PROTOCOL));
    Poll(8, 6);
    EXPECT_EQ(Stored(), 6);
    EXPECT_EQ(Raised, 2);
    // Storing the new result (6) raised the callback a second time and cleared the started flag,
    // so a later poll with step 8 would not store again.
    EXPECT_FALSE(Obd->OBDProtocolDetectionStarted());
}

}  // namespace
}  // namespace kestro
