#pragma once

// What the OBD function's state bytes mean: the connection state the carrier reports, the texts
// of its actions and of the status panel, and the texts and colours of the fuel system status.
// Plain functions of the values, so that the window, the command line and the variables' text
// forms say the same.

#include <cstdint>
#include <optional>
#include <string>

#include "core/model/variable.h"

namespace kestro {

enum TDoActionOBD : std::uint8_t {
    doACT_OBD_UNKNOWN,
    doACT_OBD_DETECT_PROTOCOL,
    doACT_OBD_CANCEL_DETECT_PROTOCOL,
    doACT_OBD_CONNECT,
    doACT_OBD_DISCONNECT,
    doACT_OBD_CLEAR_ERRORS,
    doACT_OBD_READ_TROUBLE_CODES,
    doACT_OBD_READ_PENDING_TROUBLE_CODES,
    doACT_OBD_READ_FREEZE_FRAME,
    doACT_OBD_READ_ALL_ERRORS,
    doACT_OBD_SIM_ENABLE,
    doACT_OBD_SIM_DISABLE,
    doACT_OBD_TestPIDs_INACTIVE,
    doACT_OBD_TestPIDs_ACTIVE,
    doACT_OBD_ACE_ClearCodesAndCounters,
};
inline constexpr int ObdLastAction = doACT_OBD_ACE_ClearCodesAndCounters;

enum TOBDConnectionStatus : std::uint8_t {
    obdconn_HIDDEN,
    obdconn_DISCONNECTING,
    obdconn_DELAY_CONNECT,
    obdconn_DETECTING_WAIT,
    obdconn_DETECTING,
    obdconn_CONNECTING_WAIT,
    obdconn_CONNECTING,
    obdconn_CONNECTING_ERRORS,
    obdconn_CLEARING_ERRORS,
    obdconn_READING_TROUBLE_CODES,
    obdconn_READING_PENDING_TROUBLE_CODES,
    obdconn_READING_FREEZE_FRAME,
    obdconn_DISCONNECTED,
};

enum TOBDErrorCodesAction : std::uint8_t {
    obdUI_ACTION_UNKNOWN,
    obdUI_ACTION_READ_TROUBLE_CODES,
    obdUI_ACTION_CLEAR_TROUBLE_CODES,
};

// The carrier's report on its OBD connection, as the readings block carries it.
struct TObdConnectionState {
    bool Compatible = false;  // the OBD function is there at all
    int Main = 0;             // OBDactionMain
    int Detect = 0;           // OBDactionDetect
    int Connecting = 0;       // OBDactionConnecting
    int InitErrors = 0, SendErrors = 0, RecvErrors = 0;
    int ClearErrors = 0, ReadTroubleCodes = 0, ReadPendingTroubleCodes = 0, ReadFreezeFrame = 0;
};

// The phases of OBDactionMain (and OBDactionDetect). Each is false while the function is not
// compatible.
bool ObdConnected(const TObdConnectionState& S);
bool ObdConnecting(const TObdConnectionState& S);
bool ObdDisconnecting(const TObdConnectionState& S);
bool ObdDisconnected(const TObdConnectionState& S);
bool ObdDetecting(const TObdConnectionState& S);
// The first phase that holds, in the status panel's order of importance; hidden when none.
TOBDConnectionStatus DeriveConnectionStatus(const TObdConnectionState& S);

// "CAN_11_500k" and the other protocol names; an unknown number as "OBD protocol [9]".
std::string ObdProtocolName(int Protocol);
// The text of OBDactionMain; DelayCounter is the delay counter's own text.
std::string ObdActionMainText(int Main, int Protocol, const std::string& DelayCounter);
// The text of OBDactionDetect: "Unknown state" while the function is not compatible.
std::string ObdActionDetectText(int Detect, int Protocol, bool Compatible);

// The live-data page's OBD status for a TOBDConnectionStatus.
struct TObdStatusPanel {
    bool Visible = false;
    std::string Caption;
    std::string Text;
    bool Busy = false;     // a busy indicator runs
    bool Warning = false;  // the warning image shows
};
TObdStatusPanel ObdStatusPanel(int Status, int Protocol, const std::string& DelayCounter, int InitErrors,
                               int SendErrors, int RecvErrors);

// What one bank's fuel system status byte (PID 0x03) says.
std::string FuelSystemStatusText(int Value);
// Its colour while the OBD system is connected and the PID allowed: none means unchanged.
std::optional<TColor> FuelSystemStatusColor(bool Supported, int Value);
inline constexpr TColor clObdFuelStatusRed = 0x0000F2;
inline constexpr TColor clObdFuelStatusGreen = 0x00EA00;
inline constexpr TColor clObdFuelStatusTeal = 0xAAAA00;

// The short texts of the three read states and of the clear state.
std::string ObdReadStateText(int State);
std::string ObdClearStateText(int State);

// The automatic error clearing's state (its low seven bits).
std::string AutoClearErrorsStateText(int Value);
// The extra reading of the live-data page, by OBDExtraLiveDataType.
std::string ObdExtraLiveDataName(int Type);

// What a live value shows when it is not shown.
inline constexpr const char* ObdNoValueText = "-----";

}  // namespace kestro
