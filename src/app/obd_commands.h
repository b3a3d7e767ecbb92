#pragma once

#include <QTimer>

#include "app/controller_feature.h"

namespace kestro {

class TModuleOBD;

// The OBD connection's commands: detect the car's protocol, connect with the chosen one,
// disconnect or cancel a detection; and read or clear the car's trouble codes. The carrier runs
// the connection and the jobs; these only ask it to, as device jobs, and refuse with a beep what
// does not apply to the state it reports.
class TOBDCommands : public TControllerFeature {
public:
    // How long after a detection the program offers to connect: the carrier reports the
    // protocol before it is ready to connect with it.
    static constexpr int ConnectLaterDelay = 1000;

    explicit TOBDCommands(TController& Controller);
    ~TOBDCommands() override;

    void ActOBDConnectExecute();
    void ActOBDDisconnectExecute();
    void ActOBDDetectExecute();
    // "Establish OBD connection": the live data, then a detection.
    void ActQuickOBDEstablishConnectionExecute();
    // The car's trouble codes and freeze frame: the carrier is asked to read (or, after the
    // user's yes, to clear) them, and the trouble codes' page shows the result once it is in.
    void ActOBDReadErrorsExecute();
    void ActOBDClearErrorsExecute();
    // "Trouble codes" of the quick start.
    void ActQuickOBDTroubleCodesExecute();
    // The module's notice that a detection it started found the protocol (any thread).
    void OBDConnectInvokeLater();

    // The enabling of the connection commands by the state the carrier reports; run whenever
    // it changes.
    void UpdateConnectionActions();
    // The next "Connect" follows a detection: it asks about the detected protocol.
    bool AskForOBDConnection() const { return FAskForOBDConnection; }
    bool ConnectLaterPending() const { return FConnectLater.isActive(); }

private:
    TModuleOBD& OBD() const;
    bool Compatible() const;
    int ProtocolEE() const;
    bool SendAction(int Action);
    void ShowTroubleCodes();
    // Runs StartReadErrors or StartClearErrors; a refusal beeps.
    void StartErrorsJob(bool Clear);

    bool FAskForOBDConnection = false;
    QTimer FConnectLater;
};

}  // namespace kestro
