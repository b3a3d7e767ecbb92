/*
 * Turns the controller's automatic set-up and calibration into what the program sends and shows.
 * The calibration parameters are built for an injector type, packed into a five-byte payload and
 * wrapped in a checksummed action frame. Numeric state and status codes are looked up in range
 * tables and translated. TAutoSetupRun moves from start or continue, through observed work types,
 * to an end. Its flags and the latest controller codes together decide the progress bar, the
 * dialog text and the final outcome.
 */
#include "core/gasecu/auto_setup.h"

#include <algorithm>
#include <span>
#include <cmath>

#include "core/common/exception.h"
#include "core/common/format.h"
#include "core/common/translation.h"
#include "core/gasecu/injectors.h"
#include "core/gasecu/kestro_commands.h"
#include "core/link/crc16.h"
#include "core/model/block_codec.h"
#include "core/model/conversions.h"
#include "core/model/variable.h"

namespace kestro {

namespace {

// The two start actions that carry the calibration parameters.
constexpr int ActionCalibrationStart = 1;
constexpr int ActionSetupWithCalibrationStart = 33;
// First byte of every request frame built here; the checksum at the end also covers it.
constexpr std::uint8_t RequestPreamble = 0xC3;

// Upper bound of the offset in tenths, so an initial offset never exceeds 10.0 ms whatever the
// injector table or the editor holds.
constexpr int OffsetTenthsMax = 100;

// Appends a time as a big-endian tick count (high byte first), truncated toward zero. A NaN,
// negative or over-65535-tick result raises before anything is appended, so Out is never left
// half-written.
void PutTicks(TBytes& Out, double Ms, const char* What) {
    const double Ticks = std::trunc(Ms * TicksPerMs);
    if (!std::isfinite(Ticks) || Ticks < 0 || Ticks > 0xFFFF)
        throw EVariableError(Format("%s (%f ms) is out of range 0..%f ms", {What, Ms, 0xFFFF / TicksPerMs}));
    const auto V = static_cast<std::uint16_t>(Ticks);
    Out.push_back(static_cast<std::uint8_t>(V >> 8));
    Out.push_back(static_cast<std::uint8_t>(V & 0xFF));
}

// One row of a code table: codes From..To read Text.
struct TCodeText {
    // Both bounds are inclusive; rows are tried in order and the first that contains the code
    // wins.
    int From, To;
    const char* Text;
};

// With ZeroIsWaiting, a code 0 seen while disconnected reads "Device disconnected" rather than the
// table's "Waiting...". An unknown code reads "Device disconnected" when disconnected. Otherwise
// it is the translated Unrecognized text plus the code, e.g. status 7 gives "Unrecognized
// Auto-Setup status (7)".
std::string CodeText(std::span<const TCodeText> Table, int Code, bool Connected, const char* Unrecognized,
                     bool ZeroIsWaiting) {
    if (!Connected && ZeroIsWaiting && Code == 0) return Tr(N_("Device disconnected"));
    for (const auto& R : Table)
        if (Code >= R.From && Code <= R.To) return Tr(R.Text);
    if (!Connected) return Tr(N_("Device disconnected"));
    return Tr(Unrecognized) + Format(" (%d)", {Code});
}

// Texts are only marked here and translated by CodeText on each lookup, so a language change takes
// effect on the next refresh.
constexpr TCodeText SetupStates[] = {
    {0, 0, N_("Preparing...")},
    {1, 1, N_("Auto-Config in progress...")},
    {2, 2, N_("Reducer temperature - WAITING... (>50C.deg)")},
    {3, 5, N_("Auto-Config in progress...")},
    {6, 6, N_("Preparing Auto-Calibration...")},
    {7, 7, N_("(Auto-Calibration phase)")},
    {8, 8, N_("Finished.")},
    {9, 9, N_("Aborted!")},
};
constexpr TCodeText SetupStatuses[] = {
    {0, 0, N_("Waiting...")},
    {1, 1, N_("OK")},
    {2, 2, N_("Error!")},
};
constexpr TCodeText CalibStates[] = {
    {0, 0, N_("Initializing...")},
    {1, 3, N_("Calibration in progress...")},
    {4, 4, N_("Reducer temperature - WAITING... (>50C.deg)")},
    {5, 16, N_("Calibration in progress...")},
    {17, 17, N_("Calibration aborted!")},
    {18, 18, N_("Calibration finished.")},
    {19, 19, N_("Calibration error!")},
};
constexpr TCodeText CalibStatuses[] = {
    {0, 0, N_("Waiting...")},
    {1, 1, N_("OK")},
    {2, 2, N_("Error!")},
    {3, 3, N_("Nozzles are too big.")},
    {4, 4, N_("Nozzles are too small.")},
    {5, 5, N_("Gas pressure is too low.")},
    {6, 6, N_("Invalid vacuum value or Valvetronic engine (please check proper option).")},
};

// Also true for astContinueAutoCalibration, because the continue type is reduced first.
bool IsCalibrationType(TAutoSetupType Type) { return PlainAutoSetupType(Type) == astAutoCalibration; }

}  // namespace

std::optional<int> AutoCalibrationOffsetTenths(int GasInjectorType) {
    const TGasInjectorType* T = FindGasInjectorType(GasInjectorType);
    if (!T) return std::nullopt;
    // Rounds half away from zero before clamping: 1.25 ms becomes 12.5, then 13 tenths; a negative
    // offset becomes 0.
    return std::clamp(static_cast<int>(std::lround(T->CalibrationOffsetMs * 10)), 0, OffsetTenthsMax);
}

std::optional<TAutoCalibrationParams> AutoCalibrationParamsFor(int GasInjectorType, bool AllCylinders, bool Mazda,
                                                                std::optional<int> OffsetTenths) {
    const TGasInjectorType* T = FindGasInjectorType(GasInjectorType);
    if (!T) return std::nullopt;
    // The dereference cannot fail here, because the same type was just found. An editor value is
    // clamped as well: 150 becomes 100, i.e. 10.0 ms.
    const int Tenths = std::clamp(OffsetTenths.value_or(*AutoCalibrationOffsetTenths(GasInjectorType)), 0,
                                  OffsetTenthsMax);
    TAutoCalibrationParams P;
    P.GasInjectorType = static_cast<std::uint8_t>(GasInjectorType);
    P.InitialOffset = Tenths / 10.0;
    P.OptionAllCylinders = AllCylinders;
    P.OptionMazdaCar = Mazda;
    P.MinInjTime = T->MinInjectionTimeMs;
    return P;
}

TBytes AutoCalibrationStartData(const TAutoCalibrationParams& P) {
    TBytes Data;
    PutTicks(Data, P.InitialOffset, "Initial offset");
    // Option byte between the two times: bit 0 for all cylinders, bit 1 for the Mazda option, so
    // both set gives 3.
    Data.push_back(static_cast<std::uint8_t>((P.OptionAllCylinders ? 1 : 0) | (P.OptionMazdaCar ? 2 : 0)));
    PutTicks(Data, P.MinInjTime, "Minimal injection time");
    return Data;
}

TBytes AutoCalibrationStartFrame(int Action, const TAutoCalibrationParams& P) {
    // Only these two start actions take the parameter payload.
    if (Action != ActionCalibrationStart && Action != ActionSetupWithCalibrationStart)
        throw Exception(Format("Action %d carries no calibration parameters", {Action}));
    const TBytes Data = AutoCalibrationStartData(P);
    TBytes Frame{RequestPreamble, 0, kcDoAction, static_cast<std::uint8_t>(Action)};
    for (std::uint8_t B : Data) Frame.push_back(B);
    // The length byte counts the checksum still to come. Four header bytes plus five data bytes
    // make 9, so it is 10, and the checksum is taken over those 9 bytes.
    Frame[1] = static_cast<std::uint8_t>(Frame.size() + 1);
    Frame.push_back(Checksum8(Frame.data(), Frame.size()));
    return Frame;
}

std::string AutoSetupStateText(int State, bool Connected) {
    return CodeText(SetupStates, State, Connected, N_("Unrecognized Auto-Setup state"), false);
}
std::string AutoSetupStatusText(int Status, bool Connected) {
    return CodeText(SetupStatuses, Status, Connected, N_("Unrecognized Auto-Setup status"), true);
}
std::string CalibrationStateText(int State, bool Connected) {
    return CodeText(CalibStates, State, Connected, N_("Unrecognized Auto-Calibration state"), false);
}
std::string CalibrationStatusText(int Status, bool Connected) {
    return CodeText(CalibStatuses, Status, Connected, N_("Unrecognized Auto-Calibration status"), true);
}

// These are the set-up states whose texts read "Preparing Auto-Calibration..." and
// "(Auto-Calibration phase)".
bool AutoSetupInCalibrationPhase(int AutoSetupState) { return AutoSetupState == 6 || AutoSetupState == 7; }

std::string TAutoSetupProgress::StepText() const { return Format(Tr(N_("Step %d of %d")), {Position, Maximum}); }
std::string TAutoSetupProgress::PercentText() const { return Format("%d%%", {Percent}); }

TAutoSetupProgress AutoSetupProgress(TAutoSetupType Type, const TAutoSetupCodes& C, bool Finished) {
    TAutoSetupProgress P;
    switch (Type) {
        // Aggregate initialisation leaves Percent at its default 0 until the end of the function
        // sets it.
        case astAutoSetup: P = {C.SetupStep, C.SetupMaxStep}; break;
        case astAutoCalibration: P = {C.CalibStep, C.CalibMaxStep}; break;
        case astAutoSetupWithAutoCalibration:
            // Calibration steps count only once the set-up reaches its calibration phase. Example:
            // set-up step 5 of 8 and calibration step 3 of 12 in state 7 gives 8 of 20, i.e. 40%;
            // in state 3 it gives 5 of 20.
            P = {C.SetupStep + (AutoSetupInCalibrationPhase(C.SetupState) ? C.CalibStep : 0),
                 C.SetupMaxStep + C.CalibMaxStep};
            break;
        // Continue types and astNone land here, so callers must pass the plain type.
        default: P = {0, 1}; break;
    }
    if (Finished) {
        P.Position = P.Maximum;
        P.Percent = 100;
    } else if (P.Maximum > 0) {
        // A step past the maximum (a controller's glitch) must not push the bar past its end.
        P.Percent = std::clamp(P.Position * 100 / P.Maximum, 0, 100);
    }
    return P;
}

std::string ElapsedTimeText(std::int64_t ElapsedMs) {
    // Negative times show 00:00. Minutes are not wrapped into hours: 3725000 ms gives "62:05".
    const std::int64_t S = std::max<std::int64_t>(ElapsedMs, 0) / 1000;
    return Format("%.02d:%.02d", {S / 60, S % 60});
}

int ProgressMarkerPosition(std::int64_t ElapsedMs) {
    constexpr int Positions = 8;
    constexpr int Cycle = 2 * (Positions - 1);
    // One 14-step cycle runs 0..7 and then 6..1 back. At 2700 ms the step is 9, giving position 5.
    const int Step = static_cast<int>(std::max<std::int64_t>(ElapsedMs, 0) / 300 % Cycle);
    return Step < Positions ? Step : Cycle - Step;
}

TAutoSetupDisplay AutoSetupDisplay(TAutoSetupType Type, const TAutoSetupCodes& C) {
    const bool CalibPhase = AutoSetupInCalibrationPhase(C.SetupState);
    switch (C.WorkType) {
        case kwtNormal:
            // Work type 0 means the controller has not switched yet; the status line stays empty.
            return {IsCalibrationType(Type) ? Tr(N_("Preparing for Auto-Calibration..."))
                                            : Tr(N_("Preparing for Auto-Setup...")),
                    {}};
        case kwtAutoSetup:
            // In the calibration phase the set-up state text would already speak of calibration,
            // which a plain set-up is not doing, so the generic in-progress line is shown instead.
            return {Tr(N_("Auto-Setup")) + "\n" +
                        (CalibPhase ? Tr(N_("Auto-Config in progress...")) : AutoSetupStateText(C.SetupState, C.Connected)),
                    Tr(N_("Auto-Setup in progress"))};
        case kwtCalibration:
            return {Tr(N_("Auto-Calibration")) + "\n" + CalibrationStateText(C.CalibState, C.Connected),
                    Tr(N_("Auto-Calibration in progress"))};
        case kwtAutoSetupWithCalibration: {
            std::string Text = Tr(N_("Auto-Setup")) + "\n" + AutoSetupStateText(C.SetupState, C.Connected);
            if (!CalibPhase) return {Text, Tr(N_("Auto-Setup in progress"))};
            // In the calibration phase a second line adds the calibration state, and the status
            // line switches to calibration.
            return {Text + "\n" + CalibrationStateText(C.CalibState, C.Connected),
                    Tr(N_("Auto-Calibration in progress"))};
        }
        default: return {Tr(N_("Unrecognized work type")) + Format(" (%d)", {C.WorkType}), {}};
    }
}

TAutoSetupType PlainAutoSetupType(TAutoSetupType Type) {
    switch (Type) {
        case astContinueAutoSetup: return astAutoSetup;
        case astContinueAutoCalibration: return astAutoCalibration;
        case astContinueAutoSetupWithAutoCalibration: return astAutoSetupWithAutoCalibration;
        default: return Type;
    }
}

TAutoSetupType ContinueTypeForWorkType(int WorkType) {
    switch (WorkType) {
        case kwtCalibration: return astContinueAutoCalibration;
        case kwtAutoSetup: return astContinueAutoSetup;
        case kwtAutoSetupWithCalibration: return astContinueAutoSetupWithAutoCalibration;
        default: return astNone;
    }
}

bool TAutoSetupRun::Start(TAutoSetupType AType, bool Accepted, std::int64_t NowMs) {
    // Only the three plain types can start; a continue type must go through Continue.
    if (InProgress || (AType != astAutoSetup && AType != astAutoCalibration && AType != astAutoSetupWithAutoCalibration))
        return false;
    *this = {};
    Type = AType;
    StartMs = NowMs;
    if (!Accepted) {
        // Nothing runs: waiting for the controller would never end, and its last status belongs
        // to an earlier run.
        Refused = true;
        Finished = true;
        return true;
    }
    InProgress = Started = true;
    return true;
}

bool TAutoSetupRun::Continue(TAutoSetupType AType, std::int64_t NowMs) {
    const TAutoSetupType Plain = PlainAutoSetupType(AType);
    // A type that is already plain is no continue type and is rejected.
    if (InProgress || Plain == AType) return false;
    *this = {};
    Type = Plain;
    StartMs = NowMs;
    InProgress = Started = true;
    return true;
}

bool TAutoSetupRun::Observe(int WorkType) {
    if (!InProgress) return false;
    if (WorkType != kwtNormal) {
        WorkSeen = true;
        return false;
    }
    // A work type 0 seen before the controller ever left it belongs to the moment before the start
    // and must not end the run. Clearing InProgress makes this return true only once.
    if (!WorkSeen) return false;
    InProgress = false;
    Finished = true;
    return true;
}

TAutoSetupRun::TStopAction TAutoSetupRun::Cancel(int WorkType) {
    if (!InProgress) return saNone;
    TStopAction Stop = saNone;
    if (WorkType == kwtAutoSetup || WorkType == kwtAutoSetupWithCalibration) Stop = saStopAutoSetup;
    else if (WorkType == kwtCalibration) Stop = saStopCalibration;
    // Stopping nothing is no cancel: the procedure had ended by itself.
    Cancelled = Stop != saNone;
    // Finished is set even when nothing is stopped, so the outcome comes from the controller's
    // status codes.
    InProgress = false;
    Finished = true;
    return Stop;
}

void TAutoSetupRun::Finish() {
    // Type, Finished, Cancelled and Refused stay, so Outcome and Progress still describe the ended
    // run.
    Started = false;
    InProgress = false;
    Finished = true;
}

TAutoSetupOutcome TAutoSetupRun::Outcome(const TAutoSetupCodes& C) const {
    // Type is plain once started, so a continued calibration is also matched here.
    const bool Calib = Type == astAutoCalibration;
    if (Refused)
        return {Calib ? Tr(N_("Auto-Calibration could not be started.")) : Tr(N_("Auto-Setup could not be started.")),
                true};
    if (Cancelled) return {Calib ? Tr(N_("Auto-Calibration cancelled.")) : Tr(N_("Auto-Setup cancelled.")), true};
    const std::string DriveNow = Tr(N_("Now drive in specific RPM range for collecting map points"));
    if (Type == astAutoSetup || Type == astAutoSetupWithAutoCalibration) {
        if (C.SetupStatus == 1) return {Tr(N_("Auto-Setup finished.")) + "\n" + DriveNow, false};
        // A set-up error appends the calibration status, which tells the reason, e.g. "Nozzles are
        // too small."
        if (C.SetupStatus == 2)
            return {Tr(N_("Auto-Setup calibration error.")) + "\n" + CalibrationStatusText(C.CalibStatus, C.Connected),
                    true};
        // Any other status, including 0 ("Waiting..."), is shown as a failure.
        return {AutoSetupStatusText(C.SetupStatus, C.Connected), true};
    }
    if (Calib) {
        if (C.CalibStatus == 1) return {Tr(N_("Auto-Calibration finished.")) + "\n" + DriveNow, false};
        // Statuses 3..6 carry a specific cause and get the error heading. Status 2 falls through
        // to its bare "Error!" text.
        if (C.CalibStatus >= 3 && C.CalibStatus <= 6)
            return {Tr(N_("Auto-Calibration error.")) + "\n" + CalibrationStatusText(C.CalibStatus, C.Connected), true};
        return {CalibrationStatusText(C.CalibStatus, C.Connected), true};
    }
    // Reached only for astNone: empty text and no failure.
    return {};
}

TAutoSetupProgress TAutoSetupRun::Progress(const TAutoSetupCodes& C) const {
    // Full only when the controller really completed it.
    const bool Done = Finished && !Refused && !Cancelled && C.WorkType == kwtNormal;
    return AutoSetupProgress(Type, C, Done);
}

TAutoVerifyPcolRange CalculateAutoVerifyPcolRange(bool Turbo, std::string_view Release) {
    if (Turbo) return {0.8, 1.5};
    // Without turbo the window starts at 0.6 bar and ends at 0.95 when ReleaseKnows accepts "F"
    // for Release, otherwise at 0.9.
    return {0.6, ReleaseKnows(Release, "F") ? 0.95 : 0.9};
}

std::string PrepareAutoVerifyMessage(int MinRpmForMap, int MaxRpmForMap, const TAutoVerifyPcolRange& Range) {
    // Produces e.g. "Drive car in specific rpm range (1500-3000) and in specific high loads range
    // (vacuum: 0.6-0.9) by minimum 1 minute.", with each phrase translated on its own and the
    // bounds formatted by Format's %f.
    return Format("%s (%d-%d) %s (%s: %f-%f) %s.",
                  {Tr(N_("Drive car in specific rpm range")), MinRpmForMap, MaxRpmForMap,
                   Tr(N_("and in specific high loads range")), Tr(N_("vacuum")), Range.Min, Range.Max,
                   Tr(N_("by minimum 1 minute"))});
}

}  // namespace kestro
