/*
 * Runs the OBD connection commands: each checks module compatibility and the OBD state first,
 * beeps when they do not fit, and otherwise sends a device action through FLogic.Commands().Run. A
 * detection ends with the module calling OBDConnectInvokeLater, which starts the single-shot
 * FConnectLater on the window's thread. Its timeout sets FAskForOBDConnection and runs Connect, so
 * that Connect asks about the detected protocol. UpdateConnectionActions applies the same state
 * tests to the actions' enabled flags.
 */
#include "app/obd_commands.h"

#include <QAction>

#include "app/common.h"
#include "app/controller.h"
#include "app/controls.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "app/waiting.h"
#include "core/common/translation.h"
#include "core/obd/obd_module.h"

namespace kestro {

TOBDCommands::TOBDCommands(TController& Controller) : TControllerFeature(Controller) {
    // Single-shot, so several notices in a row still lead to one Connect, ConnectLaterDelay after
    // the last start.
    FConnectLater.setSingleShot(true);
    FConnectLater.setInterval(ConnectLaterDelay);
    connect(&FConnectLater, &QTimer::timeout, this, [this] {
        FAskForOBDConnection = true;
        ActOBDConnectExecute();
    });
    Connect("ActOBDConnect", [this] { ActOBDConnectExecute(); });
    Connect("ActOBDDisconnect", [this] { ActOBDDisconnectExecute(); });
    Connect("ActOBDDetect", [this] { ActOBDDetectExecute(); });
    Connect("ActQuickOBDEstablishConnection", [this] { ActQuickOBDEstablishConnectionExecute(); });
    Connect("ActOBDReadErrors", [this] { ActOBDReadErrorsExecute(); });
    Connect("ActOBDClearErrors", [this] { ActOBDClearErrorsExecute(); });
    Connect("ActQuickOBDTroubleCodes", [this] { ActQuickOBDTroubleCodesExecute(); });
    // The handler captures this; the destructor clears it so the module keeps no call into a
    // destroyed object.
    OBD().SetOnOBDConnectInvokeLater([this] { OBDConnectInvokeLater(); });
}

TOBDCommands::~TOBDCommands() { OBD().SetOnOBDConnectInvokeLater({}); }

TModuleOBD& TOBDCommands::OBD() const { return FLogic.ModuleOBD(); }

bool TOBDCommands::Compatible() const { return OBD().ModuleCompatible(); }

// Read under the atomic section guard. Connect and its enabling both require a value above zero,
// so zero or less means there is no protocol to connect with.
int TOBDCommands::ProtocolEE() const {
    TAtomicSectionGuard Guard;
    return OBD().UIState().ProtocolEE->IntValue();
}

bool TOBDCommands::SendAction(int Action) {
    TTimersStopped Stopped(FLogic, this);
    TWaitCursor Cursor;
    TModuleOBD& O = OBD();
    return FLogic.Commands().Run([&O, Action] { return O.DoAction(Action); });
}

void TOBDCommands::OBDConnectInvokeLater() {
    // Raised on the device thread: the wait and the question belong to the window's.
    InvokeLater(this, [this] { FConnectLater.start(); });
}

void TOBDCommands::ActOBDConnectExecute() {
    // std::exchange reads the flag and clears it at once, so only the first Connect after a
    // detection asks the protocol question, even when that Connect then beeps or is refused.
    const bool AfterDetection = std::exchange(FAskForOBDConnection, false);
    TModuleOBD& O = OBD();
    if (!Compatible() || !O.Disconnected() || ProtocolEE() <= 0) return Beep();
    // Unsaved page edits must be settled first, because the settings are written to the carrier
    // just below; a false from CheckPageModifications stops the command.
    if (FLogic.UIState().Modified() && !FLogic.CheckPageModifications()) return;
    if (AfterDetection) {
        const QString Question = TrQ("Detected OBD protocol") + ": " +
                                 QString::fromStdString(TModuleOBD::ProtocolName(ProtocolEE())) + "\r\n\r\n" +
                                 TrQ("Connect to the OBD?");
        if (!Common().WarrantyYesNoQuestion(Question)) return;
    } else if (!Common().WarrantyWarningShown() && !Common().WarrantyYesNoQuestion({})) {
        return;
    }
    TTimersStopped Stopped(FLogic, this);
    TWaitCursor Cursor;
    bool Written = false;
    // Written is captured by reference and read only after Run returns.
    FLogic.Commands().Run([&O, &Written] {
        Written = O.WriteConfig(TSectionNames{snOBDAllows, snOBDSettings});
        // The protocol travels with the action, so a settings write that failed stops nothing.
        return O.DoAction(doACT_OBD_CONNECT);
    });
    // The modified flag is cleared only when the settings write succeeded, so a failed write
    // leaves the edits marked as unsaved.
    if (Written) FLogic.UIState().SetModified(false);
}

void TOBDCommands::ActOBDDisconnectExecute() {
    TModuleOBD& O = OBD();
    if (!Compatible()) return Beep();
    // A running detection is cancelled before anything else; connecting or connected states get a
    // disconnect; an idle module beeps.
    if (O.Detecting())
        SendAction(doACT_OBD_CANCEL_DETECT_PROTOCOL);
    else if (O.Connecting() || O.Connected())
        SendAction(doACT_OBD_DISCONNECT);
    else
        Beep();
}

void TOBDCommands::ActOBDDetectExecute() {
    if (!Compatible() || !OBD().Disconnected()) return Beep();
    SendAction(doACT_OBD_DETECT_PROTOCOL);
}

void TOBDCommands::ActQuickOBDEstablishConnectionExecute() {
    QAction* LiveData = Action("ActOBDLiveData");
    // A hidden live-data command means its page is missing, so the whole shortcut is refused.
    if (!LiveData->isVisible()) return Beep();
    // Form() can be null; the detection still runs without the page change.
    if (Form()) Form()->ChangePage("PageOBDLiveData", LiveData, true);
    ActOBDDetectExecute();
}

void TOBDCommands::ShowTroubleCodes() {
    if (Form()) Form()->ChangePage("PageOBDTroubleCodes", Action("ActOBDTroubleCodes"), true);
}

void TOBDCommands::StartErrorsJob(bool Clear) {
    bool Started;
    {
        TTimersStopped Stopped(FLogic, this);
        TWaitCursor Cursor;
        TModuleOBD& O = OBD();
        Started = FLogic.Commands().Run([&O, Clear] { return Clear ? O.StartClearErrors() : O.StartReadErrors(); });
    }
    if (!Started) Beep();
}

void TOBDCommands::ActOBDReadErrorsExecute() {
    if (!Compatible() || !OBD().Connected()) return Beep();
    ShowTroubleCodes();
    StartErrorsJob(false);
}

void TOBDCommands::ActOBDClearErrorsExecute() {
    if (!Compatible() || !OBD().Connected()) return Beep();
    // The user confirms before the page changes or the job starts; a no leaves both untouched.
    if (!Common().WarrantyYesNoQuestion(TrQ("Clear OBD trouble codes and freeze frame?"))) return;
    ShowTroubleCodes();
    StartErrorsJob(true);
}

void TOBDCommands::ActQuickOBDTroubleCodesExecute() {
    QAction* TroubleCodes = Action("ActOBDTroubleCodes");
    // The quick command reuses the real one only when the real one is both visible and enabled, so
    // it follows the enabling set in UpdateConnectionActions.
    if (!TroubleCodes->isVisible() || !TroubleCodes->isEnabled()) return Beep();
    TroubleCodes->trigger();
}

void TOBDCommands::UpdateConnectionActions() {
    TModuleOBD& O = OBD();
    // This local shadows the member function of the same name inside this method.
    const bool Compatible = O.ModuleCompatible();
    const bool Disconnected = Compatible && O.Disconnected();
    Action("ActOBDDetect")->setEnabled(Disconnected);
    // For example, disconnected with a stored protocol of 0 enables Detect but not Connect.
    Action("ActOBDConnect")->setEnabled(Disconnected && ProtocolEE() > 0);
    Action("ActOBDDisconnect")->setEnabled(Compatible && (O.Detecting() || O.Connecting() || O.Connected()));
    const bool Connected = Compatible && O.Connected();
    Action("ActOBDReadErrors")->setEnabled(Connected);
    Action("ActOBDClearErrors")->setEnabled(Connected);
}

}  // namespace kestro
