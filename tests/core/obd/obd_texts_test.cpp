// What the carrier's state bytes mean: the connection status the window shows, and the texts of
// the actions, the status panel and the fuel system status.

#include "core/obd/obd_texts.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace kestro {
namespace {

// One row of the status table: a name for the test, the carrier's state, and the status that state
// must produce.
struct TStatusCase {
    const char* Name;
    TObdConnectionState State;
    TOBDConnectionStatus Status;
};

// gtest prints a failing parameter through PrintTo, so a failure names the row instead of dumping
// the struct's bytes.
void PrintTo(const TStatusCase& C, std::ostream* Os) { *Os << C.Name; }

// Builds a compatible state with only the main, detect and connecting fields given; the designated
// initializer leaves every other field at its default.
TObdConnectionState Main(int M, int Detect = 0, int Connecting = 0) {
    return {.Compatible = true, .Main = M, .Detect = Detect, .Connecting = Connecting};
}

// Takes the state by value, sets one counter through a pointer to member and returns the copy, so
// one helper serves every error and job counter.
TObdConnectionState With(TObdConnectionState S, int TObdConnectionState::*Field, int Value) {
    S.*Field = Value;
    return S;
}

// The first phase that holds wins: the order is what the table catches.
const TStatusCase StatusCases[] = {
    {"NotCompatibleHidesEverything", {.Compatible = false, .Main = 15}, obdconn_HIDDEN},
    {"Idle", Main(1), obdconn_DISCONNECTED},
    {"UnknownStateCountsAsDisconnected", Main(0), obdconn_DISCONNECTED},
    {"Disconnected", Main(15), obdconn_DISCONNECTED},
    {"UnableToConnect", Main(23), obdconn_DISCONNECTED},
    {"Disconnecting", Main(6), obdconn_DISCONNECTING},
    {"DisconnectingEnd", Main(14), obdconn_DISCONNECTING},
    {"DelayConnectBeforeConnecting", Main(25, 0, 2), obdconn_DELAY_CONNECT},
    {"DetectingWait", Main(24, 2), obdconn_DETECTING_WAIT},
    {"Detecting", Main(24, 5), obdconn_DETECTING},
    {"DetectedIsNoLongerDetecting", Main(24, 8), obdconn_HIDDEN},
    {"ConnectingWait", Main(2, 0, 2), obdconn_CONNECTING_WAIT},
    {"Connecting", Main(3, 0, 1), obdconn_CONNECTING},
    {"ConnectedShowsNothing", Main(4), obdconn_HIDDEN},
    {"InitErrorsAfterAFailedConnection", With(Main(23), &TObdConnectionState::InitErrors, 4), obdconn_CONNECTING_ERRORS},
    {"ThreeInitErrorsAreNotYetAFailure", With(Main(23), &TObdConnectionState::InitErrors, 3), obdconn_DISCONNECTED},
    {"SendErrors", With(Main(15), &TObdConnectionState::SendErrors, 3), obdconn_CONNECTING_ERRORS},
    {"ReceiveErrors", With(Main(15), &TObdConnectionState::RecvErrors, 2), obdconn_CONNECTING_ERRORS},
    {"ConnectingOutranksErrors", With(Main(2), &TObdConnectionState::InitErrors, 9), obdconn_CONNECTING},
    {"ClearingErrors", With(Main(4), &TObdConnectionState::ClearErrors, 2), obdconn_CLEARING_ERRORS},
    {"ReadingTroubleCodes", With(Main(4), &TObdConnectionState::ReadTroubleCodes, 2), obdconn_READING_TROUBLE_CODES},
    {"ReadingPending", With(Main(4), &TObdConnectionState::ReadPendingTroubleCodes, 2),
     obdconn_READING_PENDING_TROUBLE_CODES},
    {"ReadingFreezeFrame", With(Main(4), &TObdConnectionState::ReadFreezeFrame, 2), obdconn_READING_FREEZE_FRAME},
    {"FinishedReadShowsNothing", With(Main(4), &TObdConnectionState::ReadTroubleCodes, 4), obdconn_HIDDEN},
    {"Unhandled", Main(26), obdconn_HIDDEN},
};

class ObdConnectionStatus : public ::testing::TestWithParam<TStatusCase> {};

// Traced from the table: 4 init errors at main state 23 already count as a connection error, while
// 3 do not. At state 15, 3 send errors or 2 receive errors suffice. Main state 2 stays connecting
// even with 9 init errors. A job field at 2 shows its job and at 4 shows nothing.
TEST_P(ObdConnectionStatus, IsTheFirstPhaseThatHolds) {
    EXPECT_EQ(DeriveConnectionStatus(GetParam().State), GetParam().Status);
}

INSTANTIATE_TEST_SUITE_P(States, ObdConnectionStatus, ::testing::ValuesIn(StatusCases), test::CaseName);

// The second argument names the protocol: 4 is CAN_11_500k, 1 is ISO9141, 7 is CAN_29_250k and 5
// is CAN_29_500k. A protocol without a name shows as "OBD protocol [9]". Main state 25 quotes the
// third argument as the delay, and states 2 and 3 both read "Connecting".
TEST(ObdTexts, ActionTextsNameTheProtocolAndTheDelay) {
    EXPECT_EQ(ObdActionMainText(3, 4, "12"), "Connecting (CAN_11_500k)...");
    EXPECT_EQ(ObdActionMainText(5, 1, "12"), "Connected (ISO9141)");
    EXPECT_EQ(ObdActionMainText(25, 4, "12"), "DelayConnect (12)...");
    EXPECT_EQ(ObdActionMainText(23, 4, ""), "Unable to connect to OBD");
    EXPECT_EQ(ObdActionMainText(26, 4, ""), "UNHANDLED");
    EXPECT_EQ(ObdActionMainText(2, 9, ""), "Connecting (OBD protocol [9])...");
    EXPECT_EQ(ObdActionDetectText(2, 0, true), "* Detecting...");
    // A false last argument makes the detect text "Unknown state" even for detect state 8, which
    // otherwise reads "Detected".
    EXPECT_EQ(ObdActionDetectText(5, 7, true), "Detecting (CAN_29_250k)...");
    EXPECT_EQ(ObdActionDetectText(8, 5, true), "Detected (CAN_29_500k)");
    EXPECT_EQ(ObdActionDetectText(8, 5, false), "Unknown state");
    EXPECT_EQ(ObdActionDetectText(12, 5, true), "UNHANDLED");
}

TEST(ObdTexts, TheStatusPanelWarnsOfErrorsWithTheirCountsAndIsHiddenWhenConnected) {
    // The last three numbers are printed as "[4/1/0]" after the error text. The caption becomes
    // "Error!", and the panel warns without being busy.
    const TObdStatusPanel Errors = ObdStatusPanel(obdconn_CONNECTING_ERRORS, 4, "", 4, 1, 0);
    EXPECT_TRUE(Errors.Visible);
    EXPECT_TRUE(Errors.Warning);
    EXPECT_FALSE(Errors.Busy);
    EXPECT_EQ(Errors.Caption, "Error!");
    EXPECT_EQ(Errors.Text, "Unable to connect to OBD. Change the OBD protocol and/or check the wires to the OBD "
                           "connector.  [4/1/0]");
    // A delay shows its own text under the normal caption and marks the panel busy.
    const TObdStatusPanel Delay = ObdStatusPanel(obdconn_DELAY_CONNECT, 4, "3", 0, 0, 0);
    EXPECT_EQ(Delay.Caption, "OBD Status");
    EXPECT_EQ(Delay.Text, "DelayConnect (3)...");
    EXPECT_TRUE(Delay.Busy);
    EXPECT_EQ(ObdStatusPanel(obdconn_READING_FREEZE_FRAME, 4, "", 0, 0, 0).Text,
              "Reading OBD trouble codes and freeze frame...");
    // Disconnected still warns; only the hidden status removes the panel.
    EXPECT_TRUE(ObdStatusPanel(obdconn_DISCONNECTED, 4, "", 0, 0, 0).Warning);
    EXPECT_FALSE(ObdStatusPanel(obdconn_HIDDEN, 4, "", 0, 0, 0).Visible);
}

// One fuel status case. Color is empty where the function gives no colour.
struct TFuelCase {
    const char* Name;
    bool Supported;
    int Value;
    const char* Text;
    std::optional<TColor> Color;
};

void PrintTo(const TFuelCase& C, std::ostream* Os) { *Os << C.Name; }

const TFuelCase FuelCases[] = {
    {"Nothing", true, 0, "-----", std::nullopt},
    {"OpenLoop", true, 1, "Open loop", clObdFuelStatusTeal},
    {"ClosedLoop", true, 2, "Closed loop", clObdFuelStatusGreen},
    {"OpenLoopDriving", true, 4, "Open loop due to driving conditions", clObdFuelStatusTeal},
    {"OpenLoopFault", true, 8, "Open loop due to detected system fault", clObdFuelStatusTeal},
    {"ClosedLoopSensorFault", true, 16, "Closed loop but fault with at least one oxygen sensor", clObdFuelStatusGreen},
    {"BothClosedLoops", true, 18, "Closed loop / Closed loop but fault with at least one oxygen sensor",
     clObdFuelStatusGreen},
    {"Unknown", true, 3, "Unknown state", std::nullopt},
    {"NotSupported", false, 2, "Closed loop", clObdFuelStatusRed},
};

class ObdFuelSystemStatus : public ::testing::TestWithParam<TFuelCase> {};

// Value 18 joins the texts of 2 and 16 with " / ", yet 3, made of 1 and 2, is "Unknown state", so
// only some bit combinations are joined. The text depends on the value alone, while an unsupported
// status is red whatever its value.
TEST_P(ObdFuelSystemStatus, TextAndColour) {
    const TFuelCase& C = GetParam();
    EXPECT_EQ(FuelSystemStatusText(C.Value), C.Text);
    EXPECT_EQ(FuelSystemStatusColor(C.Supported, C.Value), C.Color);
}

INSTANTIATE_TEST_SUITE_P(Values, ObdFuelSystemStatus, ::testing::ValuesIn(FuelCases), test::CaseName);

}  // namespace
}  // namespace kestro
