/*
 * Tests the auto-setup helpers: how calibration parameters are chosen per injector type and
 * encoded into the start frame, and how controller codes become state, status, progress and
 * outcome texts. The TAutoSetupRun tests drive one run in order: Start or Continue, then Observe
 * with each polled work type until a return to 0 reports the end, then Outcome or Progress for the
 * result. Cancel may come in between. They also cover the auto-verify vacuum window and its
 * message.
 */
#include "core/gasecu/auto_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/common/exception.h"
#include "core/gasecu/injectors.h"
#include "core/model/variable.h"

namespace kestro {
namespace {

// Formats bytes as uppercase two-digit hex joined by single spaces; an empty input gives an empty
// string.
std::string Hex(const TBytes& B) {
    std::string S;
    for (auto V : B) {
        char Buf[4];
        // Buf holds two digits, the space and the terminator.
        std::snprintf(Buf, sizeof Buf, "%02X ", V);
        S += Buf;
    }
    // Drops the trailing space left after the last byte.
    if (!S.empty()) S.pop_back();
    return S;
}

TEST(AutoSetupParams, InjectorType0GivesTheControllersFrame) {
    EXPECT_EQ(AutoCalibrationOffsetTenths(0), 11);
    // In the trace the flags are true and false. The frame is C3 0A 04, then the action, the
    // offset ticks 00 CD (205), flags 01, minimum-time ticks 01 18 (280) and checksum B9. 205
    // comes from 1.1 * 187 = 205.7 and 280 from 1.5 * 187 = 280.5. B9 is the low byte of the sum
    // of the first nine bytes, 0x1B9.
    const auto P = AutoCalibrationParamsFor(0, true, false);
    ASSERT_TRUE(P);
    // 1.1 ms -> 205 ticks, 1.5 ms -> 280 ticks, both truncated.
    EXPECT_EQ(Hex(AutoCalibrationStartFrame(1, *P)), "C3 0A 04 01 00 CD 01 01 18 B9");
    auto Setup = AutoCalibrationStartFrame(33, *P);
    // Byte 3 is the action argument, copied into the frame as given.
    EXPECT_EQ(Setup[3], 33);
    EXPECT_EQ(Setup.size(), 10u);
}

// Every type of the table starts with its own preset offset and minimum time, and the frame
// carries exactly those ticks.
TEST(AutoSetupParams, EveryInjectorTypeEncodesItsTableValues) {
    const auto Types = GasInjectorTypes();
    for (int T = 0; T < static_cast<int>(Types.size()); ++T) {
        SCOPED_TRACE(std::string(Types[T].Name));
        // T % 2 and T % 3 give every combination of the two flags across the table.
        const auto P = AutoCalibrationParamsFor(T, T % 2 == 0, T % 3 == 0);
        ASSERT_TRUE(P);
        EXPECT_EQ(P->GasInjectorType, T);
        // The preset offset is rounded to tenths of a millisecond before use.
        EXPECT_DOUBLE_EQ(P->InitialOffset, std::lround(Types[T].CalibrationOffsetMs * 10) / 10.0);
        EXPECT_DOUBLE_EQ(P->MinInjTime, Types[T].MinInjectionTimeMs);
        const TBytes F = AutoCalibrationStartFrame(1, *P);
        ASSERT_EQ(F.size(), 10u);
        EXPECT_EQ((F[4] << 8) | F[5], static_cast<int>(std::trunc(P->InitialOffset * 187)));
        // The first flag sets bit 0 of byte 6 and the second sets bit 1.
        EXPECT_EQ(F[6], (T % 2 == 0 ? 1 : 0) | (T % 3 == 0 ? 2 : 0));
        EXPECT_EQ((F[7] << 8) | F[8], static_cast<int>(std::trunc(P->MinInjTime * 187)));
        std::uint8_t Sum = 0;
        // Eight-bit sum of every byte except the last, wrapping on overflow.
        for (std::size_t I = 0; I + 1 < F.size(); ++I) Sum = static_cast<std::uint8_t>(Sum + F[I]);
        EXPECT_EQ(F.back(), Sum);
    }
}

TEST(AutoSetupParams, EditedOffsetUnknownTypesAndUnsendableTimes) {
    // An edited offset is given in tenths: 25 gives 2.5 ms.
    EXPECT_DOUBLE_EQ(AutoCalibrationParamsFor(3, true, false, 25)->InitialOffset, 2.5);
    // Values above 100 tenths are clamped to 10.0 ms.
    EXPECT_DOUBLE_EQ(AutoCalibrationParamsFor(3, true, false, 250)->InitialOffset, 10.0) << "editor range 0..100";
    // Negative, one past the table, and large type numbers all yield no parameters and no offset.
    for (int Bad : {-1, GasInjectorTypeCount, 255}) {
        EXPECT_FALSE(AutoCalibrationParamsFor(Bad, true, false));
        EXPECT_FALSE(AutoCalibrationOffsetTenths(Bad));
    }
    TAutoCalibrationParams P;
    EXPECT_THROW(AutoCalibrationStartFrame(3, P), Exception) << "action 3 carries no parameters";
    // Offsets below zero, too large to encode, or NaN throw instead of producing a frame.
    for (double Bad : {-0.1, 400.0, std::numeric_limits<double>::quiet_NaN()}) {
        P.InitialOffset = Bad;
        EXPECT_THROW(AutoCalibrationStartData(P), EVariableError);
    }
    TAutoCalibrationParams A, B;
    B.GasInjectorType = 7;
    B.WriteFactorySettingsBeforeCalibr = true;
    B.MinInjTime = 2.5;
    A.Assign(B);
    EXPECT_EQ(A.GasInjectorType, 7);
    EXPECT_TRUE(A.WriteFactorySettingsBeforeCalibr);
    EXPECT_DOUBLE_EQ(A.MinInjTime, 2.5);
}

TEST(AutoSetupTexts, CodesTheirTextsAndUnknownCodes) {
    struct Row {
        std::string (*Fn)(int, bool);
        int Code;
        bool Connected;
        const char* Text;
    };
    // Unknown codes produce an "Unrecognized" text with the code in parentheses. A disconnected
    // device overrides the code text, except state 0 of AutoSetupStateText, which still reads
    // "Preparing..." when disconnected.
    const Row Rows[] = {
        {AutoSetupStateText, 0, true, "Preparing..."},
        {AutoSetupStateText, 4, true, "Auto-Config in progress..."},
        {AutoSetupStateText, 2, true, "Reducer temperature - WAITING... (>50C.deg)"},
        {AutoSetupStateText, 7, true, "(Auto-Calibration phase)"},
        {AutoSetupStateText, 9, true, "Aborted!"},
        {AutoSetupStateText, 10, true, "Unrecognized Auto-Setup state (10)"},
        {AutoSetupStateText, 10, false, "Device disconnected"},
        {AutoSetupStateText, 0, false, "Preparing..."},
        {AutoSetupStatusText, 2, true, "Error!"},
        {AutoSetupStatusText, 3, true, "Unrecognized Auto-Setup status (3)"},
        {AutoSetupStatusText, 0, false, "Device disconnected"},
        {CalibrationStateText, 4, true, "Reducer temperature - WAITING... (>50C.deg)"},
        {CalibrationStateText, 16, true, "Calibration in progress..."},
        {CalibrationStateText, 18, true, "Calibration finished."},
        {CalibrationStateText, 20, true, "Unrecognized Auto-Calibration state (20)"},
        {CalibrationStatusText, 6, true, "Invalid vacuum value or Valvetronic engine (please check proper option)."},
        {CalibrationStatusText, 7, true, "Unrecognized Auto-Calibration status (7)"},
        {CalibrationStatusText, 0, false, "Device disconnected"},
        {CalibrationStatusText, 0, true, "Waiting..."},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Text);
        EXPECT_EQ(R.Fn(R.Code, R.Connected), R.Text);
    }
}

TEST(AutoSetupProgress, StepsAndPercentByType) {
    struct Row {
        TAutoSetupType Type;
        TAutoSetupCodes C;
        const char* Step;
        const char* Percent;
    };
    // In the combined case, state 7 adds the calibration steps: 10 + 2 = 12 of 10 + 40 = 50, or
    // 24%. In state 5 only the set-up step counts, 4 of 50, or 8%. A maximum of 0 shows 0%, a step
    // past its maximum caps at 100%, and astNone shows "Step 0 of 1".
    const Row Rows[] = {
        {astAutoSetup, {.WorkType = 2, .SetupStep = 3, .SetupMaxStep = 10}, "Step 3 of 10", "30%"},
        {astAutoCalibration, {.WorkType = 1, .CalibStep = 1, .CalibMaxStep = 3}, "Step 1 of 3", "33%"},
        // The calibration steps count only in the calibration phase (set-up states 6 and 7).
        {astAutoSetupWithAutoCalibration,
         {.WorkType = 4, .SetupState = 7, .SetupStep = 10, .SetupMaxStep = 10, .CalibStep = 2, .CalibMaxStep = 40},
         "Step 12 of 50", "24%"},
        {astAutoSetupWithAutoCalibration,
         {.WorkType = 4, .SetupState = 5, .SetupStep = 4, .SetupMaxStep = 10, .CalibStep = 2, .CalibMaxStep = 40},
         "Step 4 of 50", "8%"},
        {astAutoSetup, {.WorkType = 2, .SetupStep = 0, .SetupMaxStep = 0}, "Step 0 of 0", "0%"},
        {astAutoSetup, {.WorkType = 2, .SetupStep = 12, .SetupMaxStep = 10}, "Step 12 of 10", "100%"},
        {astNone, {.WorkType = 2, .SetupStep = 3, .SetupMaxStep = 10}, "Step 0 of 1", "0%"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Step);
        const auto P = AutoSetupProgress(R.Type, R.C);
        EXPECT_EQ(P.StepText(), R.Step);
        EXPECT_EQ(P.PercentText(), R.Percent);
    }
    // The third argument forces 100% whatever the step counts are.
    EXPECT_EQ(AutoSetupProgress(astAutoSetup, {.SetupStep = 3, .SetupMaxStep = 10}, true).PercentText(), "100%");
}

TEST(AutoSetupProgress, ElapsedTimeAndMarker) {
    EXPECT_EQ(ElapsedTimeText(0), "00:00");
    // Input is in milliseconds and partial seconds are dropped: 65999 ms is 65 s, shown as 01:05.
    EXPECT_EQ(ElapsedTimeText(65'999), "01:05");
    EXPECT_EQ(ElapsedTimeText(-5), "00:00");
    // The marker advances one position every 300 ms, runs 0 to 7 and back, and repeats every 14
    // slots. Each probe uses the last millisecond of its slot.
    const int Expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 0, 1};
    for (int I = 0; I < 16; ++I) EXPECT_EQ(ProgressMarkerPosition(I * 300 + 299), Expected[I]) << I;
}

TEST(AutoSetupProgress, DisplayFollowsTheWorkType) {
    struct Row {
        TAutoSetupType Type;
        TAutoSetupCodes C;
        const char* Text;
        const char* Status;
    };
    // Work type 0 shows a preparing text chosen by the requested type, with an empty status. In
    // the combined run, set-up state 7 appends the calibration line and switches the status to
    // calibration.
    const Row Rows[] = {
        {astAutoCalibration, {.WorkType = 0}, "Preparing for Auto-Calibration...", ""},
        {astAutoSetupWithAutoCalibration, {.WorkType = 0}, "Preparing for Auto-Setup...", ""},
        {astAutoSetup, {.WorkType = 2, .SetupState = 2}, "Auto-Setup\nReducer temperature - WAITING... (>50C.deg)",
         "Auto-Setup in progress"},
        {astAutoSetup, {.WorkType = 2, .SetupState = 7}, "Auto-Setup\nAuto-Config in progress...",
         "Auto-Setup in progress"},
        {astAutoCalibration, {.WorkType = 1, .CalibState = 0}, "Auto-Calibration\nInitializing...",
         "Auto-Calibration in progress"},
        {astAutoSetupWithAutoCalibration, {.WorkType = 4, .SetupState = 1}, "Auto-Setup\nAuto-Config in progress...",
         "Auto-Setup in progress"},
        {astAutoSetupWithAutoCalibration, {.WorkType = 4, .SetupState = 7, .CalibState = 5},
         "Auto-Setup\n(Auto-Calibration phase)\nCalibration in progress...", "Auto-Calibration in progress"},
        {astAutoSetup, {.WorkType = 3}, "Unrecognized work type (3)", ""},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Text);
        const auto D = AutoSetupDisplay(R.Type, R.C);
        EXPECT_EQ(D.Text, R.Text);
        EXPECT_EQ(D.Status, R.Status);
    }
}

TEST(AutoSetupRun, OutcomeTexts) {
    struct Row {
        TAutoSetupType Type;
        TAutoSetupCodes C;
        const char* Text;
        bool Failure;
    };
    // A set-up status of 0 still counts as a failure when the run ends, and so does any unknown
    // status.
    const Row Rows[] = {
        {astAutoSetup, {.SetupStatus = 1},
         "Auto-Setup finished.\nNow drive in specific RPM range for collecting map points", false},
        {astAutoSetupWithAutoCalibration, {.SetupStatus = 2, .CalibStatus = 3},
         "Auto-Setup calibration error.\nNozzles are too big.", true},
        {astAutoSetup, {.SetupStatus = 0}, "Waiting...", true},
        {astAutoSetup, {.SetupStatus = 7}, "Unrecognized Auto-Setup status (7)", true},
        {astAutoCalibration, {.CalibStatus = 1},
         "Auto-Calibration finished.\nNow drive in specific RPM range for collecting map points", false},
        {astAutoCalibration, {.CalibStatus = 5}, "Auto-Calibration error.\nGas pressure is too low.", true},
        {astAutoCalibration, {.CalibStatus = 2}, "Error!", true},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Text);
        TAutoSetupRun Run;
        // Each row sees a nonzero work type and then 0, the minimum needed for Observe to report
        // completion.
        ASSERT_TRUE(Run.Start(R.Type, true, 0));
        Run.Observe(R.Type == astAutoCalibration ? 1 : 2);
        ASSERT_TRUE(Run.Observe(0));
        const auto O = Run.Outcome(R.C);
        EXPECT_EQ(O.Text, R.Text);
        EXPECT_EQ(O.Failure, R.Failure);
    }
}

// An old "OK" from an earlier run must never make a start that did nothing look successful.
TEST(AutoSetupRun, RefusedStartIsAFailureAndWorkMustBeSeenBeforeTheEnd) {
    const TAutoSetupCodes OldOk{.SetupStatus = 1, .CalibStatus = 1};
    TAutoSetupRun Refused;
    // A start the controller refused still returns true, but the run is finished at once and never
    // in progress.
    ASSERT_TRUE(Refused.Start(astAutoCalibration, false, 0));
    EXPECT_FALSE(Refused.InProgress);
    EXPECT_TRUE(Refused.Finished);
    EXPECT_EQ(Refused.Outcome(OldOk).Text, "Auto-Calibration could not be started.");
    EXPECT_TRUE(Refused.Outcome(OldOk).Failure);
    // The stale OK codes must not make the refused run look complete.
    EXPECT_NE(Refused.Progress(OldOk).PercentText(), "100%");

    TAutoSetupRun Run;
    ASSERT_TRUE(Run.Start(astAutoSetup, true, 1000));
    EXPECT_FALSE(Run.Start(astAutoSetup, true, 1000)) << "one run at a time";
    // A 0 work type before any nonzero one does not end the run.
    EXPECT_FALSE(Run.Observe(0)) << "the controller has not begun yet";
    EXPECT_TRUE(Run.InProgress);
    EXPECT_FALSE(Run.Observe(2));
    EXPECT_TRUE(Run.Observe(0));
    EXPECT_FALSE(Run.Observe(0)) << "completion is reported once";
    EXPECT_TRUE(Run.Finished);
    // Once finished, progress shows the full step count whatever the codes say.
    EXPECT_EQ(Run.Progress({.SetupStep = 3, .SetupMaxStep = 9}).StepText(), "Step 9 of 9");

    // Neither astNone nor a continue type can be started; continue types go through Continue.
    EXPECT_FALSE(TAutoSetupRun{}.Start(astNone, true, 0));
    EXPECT_FALSE(TAutoSetupRun{}.Start(astContinueAutoSetup, true, 0));
}

TEST(AutoSetupRun, ContinueAndCancel) {
    EXPECT_EQ(ContinueTypeForWorkType(1), astContinueAutoCalibration);
    EXPECT_EQ(ContinueTypeForWorkType(2), astContinueAutoSetup);
    EXPECT_EQ(ContinueTypeForWorkType(4), astContinueAutoSetupWithAutoCalibration);
    EXPECT_EQ(ContinueTypeForWorkType(3), astNone);

    TAutoSetupRun Run;
    EXPECT_FALSE(Run.Continue(astAutoSetup, 0)) << "only a continue type continues";
    ASSERT_TRUE(Run.Continue(astContinueAutoSetupWithAutoCalibration, 0));
    // Continuing maps the continue type back to its plain run type.
    EXPECT_EQ(Run.Type, astAutoSetupWithAutoCalibration);
    // Work type 4 maps to stopping the auto-setup. A cancelled run reports cancellation even when
    // the status says OK.
    EXPECT_EQ(Run.Cancel(4), TAutoSetupRun::saStopAutoSetup);
    EXPECT_TRUE(Run.Cancelled);
    EXPECT_EQ(Run.Outcome({.SetupStatus = 1}).Text, "Auto-Setup cancelled.");
    EXPECT_EQ(Run.Cancel(4), TAutoSetupRun::saNone) << "nothing left to cancel";

    TAutoSetupRun Calib;
    ASSERT_TRUE(Calib.Start(astAutoCalibration, true, 0));
    EXPECT_EQ(Calib.Cancel(1), TAutoSetupRun::saStopCalibration);
    EXPECT_EQ(Calib.Outcome({}).Text, "Auto-Calibration cancelled.");

    // Already back at work type 0: no stop, and the result is the controller's own.
    TAutoSetupRun Ended;
    ASSERT_TRUE(Ended.Start(astAutoCalibration, true, 0));
    // Cancelling after the controller is back at work type 0 ends the run without a stop request
    // or a cancelled flag.
    EXPECT_EQ(Ended.Cancel(0), TAutoSetupRun::saNone);
    EXPECT_FALSE(Ended.Cancelled);
    EXPECT_FALSE(Ended.InProgress);
    EXPECT_EQ(Ended.Outcome({.CalibStatus = 4}).Text, "Auto-Calibration error.\nNozzles are too small.");
}

TEST(AutoVerify, WindowByReleaseAndTurboAndItsMessage) {
    struct Row {
        bool Turbo;
        const char* Release;
        double Min, Max;
    };
    // Turbo engines get 0.8 to 1.5 for both releases shown. Without turbo, "F" and lowercase "i"
    // allow up to 0.95, while "E" and an empty release stay at 0.9.
    const Row Rows[] = {
        {true, "B", 0.8, 1.5}, {true, "I", 0.8, 1.5}, {false, "E", 0.6, 0.9},
        {false, "F", 0.6, 0.95}, {false, "i", 0.6, 0.95}, {false, "", 0.6, 0.9},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Release);
        const auto W = CalculateAutoVerifyPcolRange(R.Turbo, R.Release);
        EXPECT_DOUBLE_EQ(W.Min, R.Min);
        EXPECT_DOUBLE_EQ(W.Max, R.Max);
    }
    // The window bounds are printed with two decimals inside the fixed driving instruction.
    EXPECT_EQ(PrepareAutoVerifyMessage(1800, 3500, CalculateAutoVerifyPcolRange(true, "C")),
              "Drive car in specific rpm range (1800-3500) and in specific high loads range (vacuum: 0.80-1.50) by "
              "minimum 1 minute.");
    EXPECT_NE(PrepareAutoVerifyMessage(1800, 3500, CalculateAutoVerifyPcolRange(false, "F")).find("0.60-0.95"),
              std::string::npos);
}

}  // namespace
}  // namespace kestro
