#pragma once

// The controller's automatic procedures (set-up, calibration, verification) as the program
// sees them: the start parameters and their wire form, the texts of the controller's codes,
// the progress and outcome of a run, and the vacuum window of the verification.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/types.h"

namespace kestro {

// What the automatic calibration sends with its start actions.
struct TAutoCalibrationParams {
    std::uint8_t GasInjectorType = 0;
    double InitialOffset = 1.1;  // ms
    bool OptionAllCylinders = true;
    bool OptionMazdaCar = false;
    double MinInjTime = 1.5;  // ms
    // Kept with the parameters; the procedure does not act on it.
    bool WriteFactorySettingsBeforeCalibr = false;

    void Assign(const TAutoCalibrationParams& Other) { *this = Other; }
};

enum TAutoSetupType : std::uint8_t {
    astNone, astAutoSetup, astAutoCalibration, astAutoSetupWithAutoCalibration, astContinueAutoSetup,
    astContinueAutoCalibration, astContinueAutoSetupWithAutoCalibration
};

// How the dialog was closed.
enum TCloseButtonType : std::uint8_t { cbtClose, cbtShowMap, cbtShowModel };

// The offset editor's preset for an injector type, in tenths of a ms (0..100); nullopt for a
// type outside the injector table.
std::optional<int> AutoCalibrationOffsetTenths(int GasInjectorType);
// Parameters for an injector type as the set-up screen prepares them; OffsetTenths is the
// editor's value (the type's preset when not given). Nullopt for a type outside the table:
// there is no minimum time to send for it.
std::optional<TAutoCalibrationParams> AutoCalibrationParamsFor(int GasInjectorType, bool AllCylinders, bool Mazda,
                                                                std::optional<int> OffsetTenths = std::nullopt);

// The five parameter bytes of the calibration start actions. Raises EVariableError for a time
// the two-byte tick fields cannot carry.
TBytes AutoCalibrationStartData(const TAutoCalibrationParams& P);
// The whole request frame of a calibration start action (doACT_APP_autoCalibration_START or
// doACT_APP_autoSetupWithAutoCalibration_START); raises for any other action.
TBytes AutoCalibrationStartFrame(int Action, const TAutoCalibrationParams& P);

// Texts of the controller's codes. Without a device an unrecognized code, and a status of 0,
// read "Device disconnected".
std::string AutoSetupStateText(int State, bool Connected = true);
std::string AutoSetupStatusText(int Status, bool Connected = true);
std::string CalibrationStateText(int State, bool Connected = true);
std::string CalibrationStatusText(int Status, bool Connected = true);
// Set-up states 6 and 7: a set-up with calibration is calibrating.
bool AutoSetupInCalibrationPhase(int AutoSetupState);

// The controller values a run is followed by.
struct TAutoSetupCodes {
    int WorkType = 0;
    int SetupState = 0, SetupStatus = 0, SetupStep = 0, SetupMaxStep = 0;
    int CalibState = 0, CalibStatus = 0, CalibStep = 0, CalibMaxStep = 0;
    bool Connected = true;
};

struct TAutoSetupProgress {
    int Position = 0;
    int Maximum = 1;
    int Percent = 0;  // 0..100

    std::string StepText() const;     // "Step 3 of 10"
    std::string PercentText() const;  // "30%"
};
// Type is a plain type; Finished shows the bar full.
TAutoSetupProgress AutoSetupProgress(TAutoSetupType Type, const TAutoSetupCodes& C, bool Finished = false);

// "mm:ss" of a run's elapsed time.
std::string ElapsedTimeText(std::int64_t ElapsedMs);
// The moving marker: one of 8 positions, a step every 300 ms, back and forth.
int ProgressMarkerPosition(std::int64_t ElapsedMs);

struct TAutoSetupDisplay {
    std::string Text;    // the procedure and the controller's state, line by line
    std::string Status;  // the status line; empty before the controller works
};
// What the dialog shows while a run is prepared (work type 0) or the controller works.
TAutoSetupDisplay AutoSetupDisplay(TAutoSetupType Type, const TAutoSetupCodes& C);

struct TAutoSetupOutcome {
    std::string Text;
    bool Failure = false;  // shown in red
};

// A run of the dialog: idle, in progress, finished. The controller's work type decides the end;
// a run only counts as finished after the controller was seen working, so an old status is never
// taken for this run's result.
struct TAutoSetupRun {
    enum TStopAction : std::uint8_t { saNone, saStopAutoSetup, saStopCalibration };

    TAutoSetupType Type = astNone;  // plain type once started
    bool InProgress = false;
    bool Started = false;
    bool Finished = false;
    bool Cancelled = false;
    bool Refused = false;  // the controller did not take the start action
    bool WorkSeen = false;
    std::int64_t StartMs = 0;

    // False (a beep) while a run is in progress or for a type that starts nothing. Accepted:
    // whether the controller took the start action; a refused start ends the run as a failure.
    bool Start(TAutoSetupType AType, bool Accepted, std::int64_t NowMs);
    // Follows a procedure the controller already runs; the continue type becomes its plain type.
    bool Continue(TAutoSetupType AType, std::int64_t NowMs);
    // Each refresh; true once, when the run has just completed.
    bool Observe(int WorkType);
    // The stop to send for a cancel seen at WorkType. With the controller already back at work
    // type 0 nothing is sent and the run completes uncancelled. Outside a run: saNone, no change.
    TStopAction Cancel(int WorkType);
    // Back from the procedure's end: not started, not in progress.
    void Finish();

    TAutoSetupOutcome Outcome(const TAutoSetupCodes& C) const;
    TAutoSetupProgress Progress(const TAutoSetupCodes& C) const;
};

// The plain type of a continue type, and the type itself otherwise.
TAutoSetupType PlainAutoSetupType(TAutoSetupType Type);
// The continue type for the controller's work type; astNone when no procedure runs.
TAutoSetupType ContinueTypeForWorkType(int WorkType);

// The verification's vacuum window, in bar.
struct TAutoVerifyPcolRange {
    double Min = 0;
    double Max = 0;
};
TAutoVerifyPcolRange CalculateAutoVerifyPcolRange(bool Turbo, std::string_view Release);
// The driving instruction of the verification panel.
std::string PrepareAutoVerifyMessage(int MinRpmForMap, int MaxRpmForMap, const TAutoVerifyPcolRange& Range);

}  // namespace kestro
