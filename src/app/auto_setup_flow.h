#pragma once

// The automatic procedures as the program runs them: starting, following, cancelling and
// finishing a set-up or calibration run of the Gas ECU, and stopping its verification. No
// widgets: the dialog shows what a flow reports, and tests drive a flow directly.

#include <cstdint>
#include <functional>
#include <string>

#include "app/base_logic.h"
#include "app/waiting.h"
#include "core/gasecu/auto_setup.h"

namespace kestro {

class TLogic;
class TModuleKestro;

// The timers stopped and the busy cursor shown for one step sequence, both put back on every
// way out.
class TAutoSetupStepGuard {
public:
    explicit TAutoSetupStepGuard(TLogic& Logic);

private:
    TTimersStopped FStopped;
    TWaitCursor FCursor;
};

class TAutoSetupFlow {
public:
    // Milliseconds of a steady clock.
    using TClock = std::function<std::int64_t()>;
    // Waits that long while the user interface keeps working.
    using TWait = std::function<void(int Milliseconds)>;

    enum TStartResult : std::uint8_t {
        srRejected,     // no compatible device, a run in progress or nothing to start: a beep
        srWriteFailed,  // the configuration could not be written; nothing was started
        srRefused,      // the controller did not take the start action: the run ended as a failure
        srStarted
    };
    enum TCancelResult : std::uint8_t {
        crRejected,  // no compatible device or no run in progress: a beep
        crKept,      // the user said no
        crCancelled,
        crEnded  // the controller had already ended the procedure: nothing was stopped
    };

    explicit TAutoSetupFlow(TLogic& Logic, TClock Clock = {}, TWait Wait = {});
    ~TAutoSetupFlow();

    // Sends the parameters and the configuration, then the start action of Type.
    TStartResult Start(TAutoSetupType Type, const TAutoCalibrationParams& Params);
    // Follows the procedure the controller already runs (a continue type).
    bool Continue(TAutoSetupType Type);
    // Each refresh: true once, when the controller has just ended the run (Finish has then run).
    bool Observe();
    // Asks first unless Ask is false.
    TCancelResult Cancel(bool Ask = true);
    // Back from the procedure: reads what the controller changed (when ReadBack and a device
    // answers), refreshes the screens and lets the work step read everything again.
    void Finish(bool ReadBack = true);

    const TAutoSetupRun& Run() const { return FRun; }
    bool InProgress() const { return FRun.InProgress; }
    // What the controller reports now, from the user-interface side.
    TAutoSetupCodes Codes() const;
    std::int64_t ElapsedMs() const;
    bool Compatible() const;

    // The cancel question for a type.
    static std::string CancelQuestion(TAutoSetupType Type);

private:
    TModuleKestro& Module() const;
    int WorkType() const;
    bool ReadReadings();

    TLogic& FLogic;
    TClock FClock;
    TWait FWait;
    TAutoSetupRun FRun;
    // Whether the work step was put on its short path by this flow and not yet released.
    bool FShortExit = false;
};

// "Abort Auto-Setup verification": asks, stops the controller's verification and reads back what
// it had changed. True when the controller took the stop.
bool AbortAutoVerification(TLogic& Logic);

// What decides whether the map page shows the verification panel.
struct TAutoVerifyPanelInputs {
    bool Connected = false;
    bool AutoVerifyEnabled = false;
    int IdlePointIsReady = 0;
    int SystemState = 0;
    bool Malfunction = false;
    int PanelOutputs = 0;
};
bool AutoVerifyPanelShown(const TAutoVerifyPanelInputs& In);
// The same, from the logic's user-interface state and the manager.
TAutoVerifyPanelInputs AutoVerifyPanelInputs(TLogic& Logic);

}  // namespace kestro
