/*
 * Turns the carrier's OBD state numbers into phases, a status-panel state and display texts. The
 * phase tests sort OBDactionMain into ranges and are false while the function is not compatible.
 * DeriveConnectionStatus tries them in a fixed order, and ObdStatusPanel turns its result into a
 * caption, a text and indicator flags. The text functions map small state numbers to translated
 * strings, with ObdNoValueText or "UNHANDLED" for values outside their cases. Nothing is kept
 * between calls: each result depends only on the arguments.
 */
#include "core/obd/obd_texts.h"

#include "core/common/format.h"
#include "core/common/translation.h"

namespace kestro {

namespace {

// Inclusive at both ends, so Between(7, 2, 7) holds.
bool Between(int V, int Low, int High) { return V >= Low && V <= High; }

// Detect values 2 to 7 are the running steps of detection; 8 and above are its outcomes, as
// ObdActionDetectText shows.
bool DetectingState(int Detect) { return Between(Detect, 2, 7); }

// "Connecting (CAN_11_500k)...": the pieces are translated one by one, the pattern is not.
std::string Progress(const char* What, const std::string& Detail) {
    // Only What goes through Tr; Detail is used as given, because protocol names and counter texts
    // are not translated.
    return Format("%s (%s)...", {Tr(What), Detail});
}

}  // namespace

bool ObdConnected(const TObdConnectionState& S) { return S.Compatible && (S.Main == 4 || S.Main == 5); }

bool ObdConnecting(const TObdConnectionState& S) {
    // Main 25, the delayed connect, counts as connecting here, so DeriveConnectionStatus must test
    // it before ObdConnecting.
    return S.Compatible && (S.Main == 2 || S.Main == 3 || S.Main == 25);
}

bool ObdDisconnecting(const TObdConnectionState& S) { return S.Compatible && Between(S.Main, 6, 14); }

bool ObdDisconnected(const TObdConnectionState& S) {
    // Main 0, 1 and 15 to 23 are disconnected; 24, detection, is in no phase but ObdDetecting.
    return S.Compatible && (S.Main < 2 || Between(S.Main, 15, 23));
}

bool ObdDetecting(const TObdConnectionState& S) { return S.Compatible && S.Main == 24 && DetectingState(S.Detect); }

TOBDConnectionStatus DeriveConnectionStatus(const TObdConnectionState& S) {
    if (!S.Compatible) return obdconn_HIDDEN;
    if (ObdDisconnecting(S)) return obdconn_DISCONNECTING;
    if (S.Main == 25) return obdconn_DELAY_CONNECT;
    // Detect 2 also satisfies ObdDetecting, so this test must come first to give the waiting
    // status.
    if (S.Main == 24 && S.Detect == 2) return obdconn_DETECTING_WAIT;
    if (ObdDetecting(S)) return obdconn_DETECTING;
    if (ObdConnecting(S) && S.Connecting == 2) return obdconn_CONNECTING_WAIT;
    if (ObdConnecting(S)) return obdconn_CONNECTING;
    // These thresholds are checked whatever Main is: Main 4 (connected) with SendErrors 3 gives
    // CONNECTING_ERRORS. A connection in progress is tested first, so Main 2 with InitErrors 5
    // still gives CONNECTING.
    if (S.InitErrors >= 4 || S.SendErrors >= 3 || S.RecvErrors >= 2) return obdconn_CONNECTING_ERRORS;
    if (S.ClearErrors == 2) return obdconn_CLEARING_ERRORS;
    if (S.ReadTroubleCodes == 2) return obdconn_READING_TROUBLE_CODES;
    if (S.ReadPendingTroubleCodes == 2) return obdconn_READING_PENDING_TROUBLE_CODES;
    if (S.ReadFreezeFrame == 2) return obdconn_READING_FREEZE_FRAME;
    if (ObdDisconnected(S)) return obdconn_DISCONNECTED;
    // A connection with no errors and no running action, such as Main 4 with every counter at 0,
    // ends here as hidden.
    return obdconn_HIDDEN;
}

std::string ObdProtocolName(int Protocol) {
    static const char* const Names[] = {"UNKNOWN",     "ISO9141",     "KWP2000slow", "KWP2000fast",
                                        "CAN_11_500k", "CAN_29_500k", "CAN_11_250k", "CAN_29_250k"};
    // Only 0 to 7 index the table; 9 gives "OBD protocol [9]".
    if (Between(Protocol, 0, 7)) return Names[Protocol];
    return Format("%s [%d]", {Tr("OBD protocol"), Protocol});
}

std::string ObdActionMainText(int Main, int Protocol, const std::string& DelayCounter) {
    // The tests rely on their order: Main 10 fails every earlier bound and gives
    // "Disconnecting...". Main 23 has its own text even though ObdDisconnected counts it as
    // disconnected.
    if (Main <= 0) return Tr("Unknown state");
    if (Main == 1) return Tr("Idle");
    if (Main <= 3) return Progress("Connecting", ObdProtocolName(Protocol));
    if (Main <= 5) return Format("%s (%s)", {Tr("Connected"), ObdProtocolName(Protocol)});
    if (Main <= 14) return Tr("Disconnecting...");
    if (Main <= 22) return Tr("Disconnected");
    if (Main == 23) return Tr("Unable to connect to OBD");
    if (Main == 24) return Tr("Detecting...");
    if (Main == 25) return Progress("DelayConnect", DelayCounter);
    return "UNHANDLED";
}

std::string ObdActionDetectText(int Detect, int Protocol, bool Compatible) {
    if (!Compatible || Detect <= 0) return Tr("Unknown state");
    switch (Detect) {
        case 1: return Tr("Idle");
        case 2: return "* " + Tr("Detecting...");
        case 8: return Format("%s (%s)", {Tr("Detected"), ObdProtocolName(Protocol)});
        case 9: return Tr("Not detected");
        case 10: return Tr("Cancelled");
        case 11: return Tr("Error");
        default: break;
    }
    // Only 3 to 7 reach this line, because 2 has its own case; 12 and above give "UNHANDLED".
    if (Detect < 8) return Progress("Detecting", ObdProtocolName(Protocol));
    return "UNHANDLED";
}

TObdStatusPanel ObdStatusPanel(int Status, int Protocol, const std::string& DelayCounter, int InitErrors,
                               int SendErrors, int RecvErrors) {
    TObdStatusPanel P;
    // The range depends on the enum's order: DISCONNECTING is the first value after HIDDEN and
    // DISCONNECTED is the last, so every known status except HIDDEN shows.
    P.Visible = Between(Status, obdconn_DISCONNECTING, obdconn_DISCONNECTED);
    if (!P.Visible) return P;
    P.Caption = Tr("OBD Status");
    // The error and disconnected states show the warning image instead of the busy indicator.
    P.Busy = Status != obdconn_CONNECTING_ERRORS && Status != obdconn_DISCONNECTED;
    P.Warning = !P.Busy;
    switch (Status) {
        case obdconn_DISCONNECTING: P.Text = Tr("Disconnecting from OBD..."); break;
        case obdconn_DELAY_CONNECT: P.Text = Progress("DelayConnect", DelayCounter); break;
        case obdconn_DETECTING_WAIT: P.Text = Tr("Detecting OBD protocol..."); break;
        case obdconn_DETECTING: P.Text = Progress("Detecting OBD protocol", ObdProtocolName(Protocol)); break;
        case obdconn_CONNECTING_WAIT:
        case obdconn_CONNECTING: P.Text = Progress("Connecting to OBD", ObdProtocolName(Protocol)); break;
        case obdconn_CONNECTING_ERRORS:
            P.Caption = Tr("Error!");
            P.Text = Format("%s  [%d/%d/%d]", {Tr("Unable to connect to OBD. Change the OBD protocol and/or check "
                                                  "the wires to the OBD connector."),
                                               InitErrors, SendErrors, RecvErrors});
            break;
        case obdconn_CLEARING_ERRORS: P.Text = Tr("Clearing OBD errors..."); break;
        case obdconn_DISCONNECTED: P.Text = Tr("No connection with OBD"); break;
        // The three reading statuses share one text.
        default: P.Text = Tr("Reading OBD trouble codes and freeze frame..."); break;
    }
    return P;
}

std::string FuelSystemStatusText(int Value) {
    switch (Value) {
        case 0: return ObdNoValueText;
        case 1: return Tr("Open loop");
        case 2: return Tr("Closed loop");
        case 4: return Tr("Open loop due to driving conditions");
        case 8: return Tr("Open loop due to detected system fault");
        case 16: return Tr("Closed loop but fault with at least one oxygen sensor");
        // 18 is 2 | 16, and its text joins both texts.
        case 18: return Tr("Closed loop") + " / " + Tr("Closed loop but fault with at least one oxygen sensor");
        default: return Tr("Unknown state");
    }
}

std::optional<TColor> FuelSystemStatusColor(bool Supported, int Value) {
    // An unsupported PID is red whatever its value.
    if (!Supported) return clObdFuelStatusRed;
    switch (Value) {
        case 2: case 16: case 18: return clObdFuelStatusGreen;
        case 1: case 4: case 8: return clObdFuelStatusTeal;
        default: return std::nullopt;
    }
}

std::string AutoClearErrorsStateText(int Value) {
    static const char* const Names[] = {"UNKN", "IDLE",    "WAIT",  "P_READ",  "READ", "V_READ",
                                        "CHECK", "P_CLEAR", "CLEAR", "V_CLEAR", "FIN"};
    // The top bit is masked off: 0x83 gives 3, "P_READ". These names are not translated.
    const int State = Value & 0x7F;
    return State <= 10 ? Names[State] : ObdNoValueText;
}

std::string ObdExtraLiveDataName(int Type) {
    static const char* const Names[] = {"Fuel Pressure", "Fuel Rail Pressure", "Fuel Rail Pressure (diesel)",
                                        "Barometric Pressure"};
    return Between(Type, 0, 3) ? Tr(Names[Type]) : std::string(ObdNoValueText);
}

std::string ObdReadStateText(int State) {
    switch (State) {
        case 2: return Tr("Reading...");
        // States 3 and 4 both read as "OK".
        case 3:
        case 4: return Tr("OK");
        case 5:
        case 6: return Tr("Error");
        default: return ObdNoValueText;
    }
}

std::string ObdClearStateText(int State) {
    switch (State) {
        case 2: return Tr("Clearing...");
        case 3:
        case 4: return Tr("OK");
        case 5: return Tr("Error");
        // State 6 is only a clear result; for reads it is an error.
        case 6: return Tr("Warning: Ignition only!");
        default: return ObdNoValueText;
    }
}

}  // namespace kestro
