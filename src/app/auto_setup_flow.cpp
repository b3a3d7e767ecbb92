/*
 * Runs the controller's auto-setup and auto-calibration procedures from the program side. Start
 * writes the configuration, sends the start action and puts the timer thread's work step on its
 * short path. Observe, called again as readings come in, ends the run once FRun decides from the
 * controller's work type that it is over; Cancel stops a run on request. Finish reads parameters
 * back and returns the work step to its full path. FRun holds the run's progress, and FShortExit
 * records whether this flow turned the short path on, so that Finish, a refused Start and the
 * destructor can turn it off.
 */
#include "app/auto_setup_flow.h"

#include <algorithm>
#include <chrono>

#include "app/common.h"
#include "app/dialogs.h"
#include "core/devices/manager.h"
#include "app/logic.h"
#include "app/translator.h"
#include "app/waiting.h"
#include "core/common/lock_order.h"
#include "core/common/translation.h"
#include "core/gasecu/kestro_commands.h"
#include "core/gasecu/kestro_module.h"
#include "core/model/block_codec.h"
#include "core/gasecu/kestro_vars.h"

namespace kestro {

namespace {

// The inspection reminder came with release B; from release C the controller clears the gas
// maps itself when a calibration starts.
constexpr const char* ClearsMapsItselfRelease = "C";
// The controller needs a moment before its readings tell the new state.
constexpr int SettleMs = 100;


std::int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A variable that is not there reads as zero. Callers take the atomic section guard around the
// read.
int IntOf(TLogic& Logic, TVarName Name) {
    TVariable* V = Logic.UIState().VariableByName(Name);
    return V ? V->IntValue() : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TAutoSetupStepGuard::TAutoSetupStepGuard(TLogic& Logic) : FStopped(Logic, nullptr) {}

// ---------------------------------------------------------------------------------------------

TAutoSetupFlow::TAutoSetupFlow(TLogic& Logic, TClock Clock, TWait Wait)
    : FLogic(Logic),
      FClock(Clock ? std::move(Clock) : TClock(SteadyMs)),
      FWait(Wait ? std::move(Wait) : TWait([](int Ms) { Sleep(Ms); })) {}

// A flow that goes while the work step is on its short path gives the full path back.
TAutoSetupFlow::~TAutoSetupFlow() {
    // FShortExit is set by Start and Continue and cleared by Finish and by a refused Start.
    if (FShortExit) FLogic.Manager().SetTimerThreadShortExit(false);
}

TModuleKestro& TAutoSetupFlow::Module() const { return FLogic.ModuleKestro(); }

// Offline mode, or a device or module that is not compatible, makes Start, Continue and Cancel
// beep and reject.
bool TAutoSetupFlow::Compatible() const {
    const TManager& M = FLogic.Manager();
    return !M.OffLineMode() && M.DeviceCompatible() && Module().GetModuleCompatible();
}

int TAutoSetupFlow::WorkType() const {
    TAtomicSectionGuard Guard;
    return IntOf(FLogic, kv::RealSystemWorkType);
}

TAutoSetupCodes TAutoSetupFlow::Codes() const {
    TAutoSetupCodes C;
    {
        // All nine codes are read under one guard, so they come from the same state. Compatible is
        // checked after the guard is released.
        TAtomicSectionGuard Guard;
        C.WorkType = IntOf(FLogic, kv::RealSystemWorkType);
        C.SetupState = IntOf(FLogic, kv::RealAutoSetupState);
        C.SetupStatus = IntOf(FLogic, kv::RealAutoSetupStatus);
        C.SetupStep = IntOf(FLogic, kv::RealAutoSetupStep);
        C.SetupMaxStep = IntOf(FLogic, kv::SessionAutoSetupMaxStep);
        C.CalibState = IntOf(FLogic, kv::RealCalibrationState);
        C.CalibStatus = IntOf(FLogic, kv::RealCalibrationStatus);
        C.CalibStep = IntOf(FLogic, kv::RealCalibrationStep);
        C.CalibMaxStep = IntOf(FLogic, kv::SessionCalibrationMaxStep);
    }
    C.Connected = Compatible();
    return C;
}

std::int64_t TAutoSetupFlow::ElapsedMs() const {
    // Before any run this returns 0. The difference is clamped at zero, so a clock at 4990 with a
    // start at 5000 gives 0, not -10.
    if (!FRun.InProgress && !FRun.Finished) return 0;
    return std::max<std::int64_t>(0, FClock() - FRun.StartMs);
}

bool TAutoSetupFlow::ReadReadings() {
    // Returns whether the command run succeeded. Most callers ignore the result.
    return FLogic.Commands().Run([this] { return Module().GetReadings(); });
}

std::string TAutoSetupFlow::CancelQuestion(TAutoSetupType Type) {
    return PlainAutoSetupType(Type) == astAutoCalibration
               ? Tr(N_("Are you sure you want to cancel Auto-Calibration procedure?"))
               : Tr(N_("Are you sure you want to cancel Auto-Setup procedure?"));
}

TAutoSetupFlow::TStartResult TAutoSetupFlow::Start(TAutoSetupType Type, const TAutoCalibrationParams& Params) {
    int StartAction = 0;
    // Any other type, such as a continuation type, leaves StartAction at 0 and is rejected below,
    // as is a device that is not compatible or a run already in progress.
    switch (Type) {
        case astAutoSetup: StartAction = doACT_APP_autoSetup_START; break;
        case astAutoCalibration: StartAction = doACT_APP_autoCalibration_START; break;
        case astAutoSetupWithAutoCalibration: StartAction = doACT_APP_autoSetupWithAutoCalibration_START; break;
        default: break;
    }
    if (!Compatible() || FRun.InProgress || StartAction == 0) {
        Beep();
        return srRejected;
    }
    // The lambda is invoked at once, so the step guard's scope ends before the error message below
    // is shown.
    const TStartResult Result = [&] {
        TAutoSetupStepGuard Step(FLogic);
        TModuleKestro& K = Module();
        TManager& M = FLogic.Manager();
        const std::string Release = K.Release();
        K.AutoCalibrationParams().Assign(Params);
        const bool Written = FLogic.Commands().Run([&] {
            // The configuration goes first. The inspection action is sent only to releases that
            // know it, and its result is not checked.
            if (!K.WriteConfiguration(KestroConfigSections())) return false;
            if (ReleaseKnows(Release, KestroInspectionRelease)) K.DoAction(doACT_APP_setNextInspection);
            return true;
        });
        // The procedure would run on settings the controller does not have.
        if (!Written) return srWriteFailed;
        FLogic.ForceRefreshUI();
        // The short path is switched on before the start action is sent. FRun.Start records the
        // attempt even when the controller refuses it.
        M.SetTimerThreadShortExit(true);
        FShortExit = true;
        const bool Accepted = FLogic.Commands().Run([&] {
            if (!K.DoAction(StartAction)) return false;
            // The maps are cleared only for calibrating types on a known release older than C. An
            // empty release skips the clearing.
            if (Type != astAutoSetup && !Release.empty() && !ReleaseKnows(Release, ClearsMapsItselfRelease)) {
                K.DoAction(doACT_APP_clearAllGasRpmMaps);
                K.DoAction(doACT_APP_clearMapAdaptationB1);
            }
            return true;
        });
        FRun.Start(Type, Accepted, FClock());
        if (!Accepted) {
            // Nothing runs: the work step goes back to reading everything.
            M.SetTimerThreadShortExit(false);
            FShortExit = false;
        }
        FWait(SettleMs);
        ReadReadings();
        // The run takes its first work type only after the settle wait and a fresh read.
        if (Accepted) FRun.Observe(WorkType());
        return Accepted ? srStarted : srRefused;
    }();
    // Told once the timers run and the cursor is back.
    if (Result == srWriteFailed)
        Common().ErrorMessage(TrQ("The configuration could not be written to the device.") + "\n" +
                              (Type == astAutoCalibration ? TrQ("Auto-Calibration could not be started.")
                                                          : TrQ("Auto-Setup could not be started.")));
    return Result;
}

bool TAutoSetupFlow::Continue(TAutoSetupType Type) {
    // Only continuation types pass: a type equal to its plain type is rejected. No configuration
    // is written and no start action is sent here.
    if (!Compatible() || FRun.InProgress || PlainAutoSetupType(Type) == Type) {
        Beep();
        return false;
    }
    TAutoSetupStepGuard Step(FLogic);
    FLogic.Manager().SetTimerThreadShortExit(true);
    FShortExit = true;
    FRun.Continue(Type, FClock());
    FWait(SettleMs);
    ReadReadings();
    // Only the controller's work type ends the run: a procedure it had already left ends it at
    // the next refresh.
    FRun.WorkSeen = true;
    return true;
}

bool TAutoSetupFlow::Observe() {
    // Returns true only when this call ended the run, and Finish has then already run.
    if (!FRun.Observe(WorkType())) return false;
    Finish();
    return true;
}

TAutoSetupFlow::TCancelResult TAutoSetupFlow::Cancel(bool Ask) {
    if (!Compatible() || !FRun.InProgress) {
        Beep();
        return crRejected;
    }
    // With Ask false the question is skipped. crKept leaves the run untouched.
    if (Ask && !Common().YesNoQuestion(QString::fromStdString(CancelQuestion(FRun.Type)))) return crKept;
    TCancelResult Result;
    {
        TAutoSetupStepGuard Step(FLogic);
        TModuleKestro& K = Module();
        FWait(SettleMs);
        ReadReadings();
        // FRun.Cancel chooses the stop action from the fresh work type. saNone means the
        // controller had already left the procedure, so nothing is sent and the result is crEnded.
        const TAutoSetupRun::TStopAction Stop = FRun.Cancel(WorkType());
        if (Stop == TAutoSetupRun::saNone) {
            Result = crEnded;
        } else {
            FLogic.Commands().Run([&] {
                K.DoAction(Stop == TAutoSetupRun::saStopAutoSetup ? doACT_APP_autoSetup_STOP
                                                                  : doACT_APP_autoCalibration_STOP);
                K.DoAction(doACT_APP_toPetrolImmediately);
            });
            {
                // The emulators go back on with the petrol, as a state the program sets, not an edit.
                const bool Send = FLogic.SendUIStateChange();
                // The previous send setting is kept and restored afterwards, so a caller that had
                // sending off keeps it off.
                FLogic.SetSendUIStateChange(false);
                {
                    TAtomicSectionGuard Guard;
                    // The mask is written only under the guard. It reaches the controller through
                    // the setGasEmulatorState action below.
                    if (TVariable* V = FLogic.UIState().VariableByName(kv::RealEmulatorsOnOffMask)) V->SetIntValue(255);
                }
                FLogic.SetSendUIStateChange(Send);
            }
            FLogic.Commands().Run([&K] { K.DoAction(doACT_APP_setGasEmulatorState); });
            FWait(SettleMs);
            ReadReadings();
            Result = crCancelled;
        }
    }
    // Also when the controller had ended by itself: the work step must read everything again.
    Finish();
    return Result;
}

// FRun is marked finished before any read-back. Parameters are read back only when ReadBack is set
// and the device is still compatible.
void TAutoSetupFlow::Finish(bool ReadBack) {
    FRun.Finish();
    {
        TAutoSetupStepGuard Step(FLogic);
        if (ReadBack && Compatible()) FLogic.Commands().Run([this] { Module().ReadParametersAfterAutoSetup(); });
        FLogic.ForceRefreshUI();
    }
    // The short path is switched off after the step guard's scope ends.
    FLogic.Manager().SetTimerThreadShortExit(false);
    FShortExit = false;
}

// ---------------------------------------------------------------------------------------------

bool AbortAutoVerification(TLogic& Logic) {
    TModuleKestro& K = Logic.ModuleKestro();
    const TManager& M = Logic.Manager();
    // This check also requires an authorized action, which the flow's own Compatible does not.
    // Like the flow's checks, any failure beeps.
    if (!Logic.AuthorizedAction() || M.OffLineMode() || !M.DeviceCompatible() || !K.GetModuleCompatible()) {
        Beep();
        return false;
    }
    if (!Common().YesNoQuestion(TrQ("Abort Auto-Setup verification?"))) return false;
    bool Stopped;
    {
        TAutoSetupStepGuard Step(Logic);
        // The result reports only whether the stop action succeeded. The read-back and the UI
        // refresh run either way.
        Stopped = Logic.Commands().Run([&K] { return K.DoAction(doACT_APP_autoVerification_STOP); });
        // A free function has no injected wait, so this calls Sleep directly.
        Sleep(SettleMs);
        Logic.Commands().Run([&K] { K.ReadParametersAfterAutoVerify(); });
        Logic.ForceRefreshUI();
    }
    return Stopped;
}

bool AutoVerifyPanelShown(const TAutoVerifyPanelInputs& In) {
    // A nonpositive IdlePointIsReady hides the panel.
    if (!In.Connected || !In.AutoVerifyEnabled || In.IdlePointIsReady <= 0) return false;
    // While verifying the controller drives on gas yet may report petrol: the panel's level
    // outputs give it away.
    return In.SystemState == 5 || (In.SystemState == 3 && !In.Malfunction && (In.PanelOutputs & 0x1E) != 0);
}

TAutoVerifyPanelInputs AutoVerifyPanelInputs(TLogic& Logic) {
    TAutoVerifyPanelInputs In;
    const TManager& M = Logic.Manager();
    // Connected is worked out outside the guard. The five readings after it are all read under one
    // guard.
    In.Connected = !M.OffLineMode() && M.DeviceCompatible() && Logic.ModuleKestro().GetModuleCompatible();
    TAtomicSectionGuard Guard;
    In.AutoVerifyEnabled = IntOf(Logic, kv::OptionAutoVerifyEnabled) != 0;
    In.IdlePointIsReady = IntOf(Logic, kv::IdlePointIsReady);
    In.SystemState = IntOf(Logic, kv::RealSystemState);
    In.Malfunction = IntOf(Logic, kv::RealMalfunction) != 0;
    In.PanelOutputs = IntOf(Logic, kv::RealPanelOutputs);
    return In;
}

}  // namespace kestro
