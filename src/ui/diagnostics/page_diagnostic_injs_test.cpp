/*
 * Runs the gas injector efficiency test and turns its results into per-cylinder corrections.
 * Cylinder choice lives in a mask variable: the check boxes only show it, clicks rewrite it and
 * push it to the module, and starting the test pushes it again. Start and stop go through the
 * command runner with the page timers stopped. Each cyclic update calls ShowTestState, which
 * tracks the test this page started, stops it when the load moves, and paints progress, elapsed
 * time and per-cylinder indicators. ShowEvaluation then turns the cycle counts into corrections,
 * which CopyCorrections merges into the correction variables bound to the spin boxes.
 */
#include "ui/diagnostics/page_diagnostic_injs_test.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

#include "app/common.h"
#include "app/controls.h"
#include "app/custom.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "app/waiting.h"
#include "core/gasecu/config_tables.h"
#include "core/gasecu/diagnostics_tables.h"
#include "core/gasecu/kestro_module.h"
#include "core/model/block_codec.h"
#include "core/gasecu/kestro_vars.h"
#include "ui_page_diagnostic_injs_test.h"
#include "widgets/injector_chart.h"

namespace kestro {

namespace {

constexpr TColorRef ColorPassed = 32768;  // green
constexpr TColorRef ColorWaiting = 255;   // red
// Between the petrol switch, the start and the first reading the controller needs a moment.
constexpr std::chrono::milliseconds CommandPause{100};

// Builds the hint for controls greyed out by release: the translated caption followed by a version
// string ending in Release.
QString FromVersionHint(const char* Release) { return TrQ("Available from version:") + " 4.0" + Release; }

// This helper and the two below touch the widget only when the value differs, so the periodic
// refresh does not reset palettes or text that are already right.
void SetTextColor(QLabel* L, const QColor& Color) {
    QPalette P = L->palette();
    if (P.color(QPalette::WindowText) == Color) return;
    P.setColor(QPalette::WindowText, Color);
    L->setPalette(P);
}

void SetBackColor(QLabel* L, const QColor& Color) {
    QPalette P = L->palette();
    // Returns early only if the background is already filled with this colour; otherwise the fill
    // is switched on as well, so the colour actually shows.
    if (L->autoFillBackground() && P.color(QPalette::Window) == Color) return;
    P.setColor(QPalette::Window, Color);
    L->setPalette(P);
    L->setAutoFillBackground(true);
}

void SetText(QLabel* L, const QString& Text) {
    if (L->text() != Text) L->setText(Text);
}

}  // namespace

TSectionNames TPageDiagnosticInjsTest::ShownSections() { return TSectionNames{snAppBank, snAppGasInjTest}; }

// The widgets are made and bound before the first ShowCylinderCount and ShowTestState, so the page
// opens already matching the configured cylinder count and the test state.
TPageDiagnosticInjsTest::TPageDiagnosticInjsTest(TLogic& Logic, QWidget* Parent)
    : TBasePage(Parent), ui(std::make_unique<Ui::TabDiagnosticInjsTest>()), FLogic(Logic) {
    ui->setupUi(this);
    FContents = ui->PnlPage;
    MakeCylinderControls();
    const QColor Red = TCustom::FromColorRef(ColorWaiting);
    // Both warnings start hidden and red; ShowTestState shows them when the temperature is too low
    // or a load change stopped the test.
    SetTextColor(ui->LblTredTooLow, Red);
    SetTextColor(ui->LblLoadChanged, Red);
    ui->LblTredTooLow->hide();
    ui->LblLoadChanged->hide();
    // These labels get their text built in code, so they are kept out of automatic translation.
    ui->LblVerdict->setProperty("noTranslate", true);
    ui->LblInjsTestProgress->setProperty("noTranslate", true);
    ui->LblElapsedTime->setProperty("noTranslate", true);
    connect(ui->BtnInjsTestStart, &QPushButton::clicked, this, [this] { StartStop(); });
    connect(ui->BtnCheckAll, &QPushButton::clicked, this, [this] { SelectAll(true); });
    connect(ui->BtnUncheckAll, &QPushButton::clicked, this, [this] { SelectAll(false); });
    connect(ui->BtnCopyCorrections, &QPushButton::clicked, this, [this] { CopyCorrections(); });
    connect(ui->BtnClearCorrections, &QPushButton::clicked, this, [this] { ClearCorrections(); });
    // Forces the bound controls to take the current variable values before the first state is
    // painted.
    FLogic.ForceBindingEvents(PageName());
    ShowCylinderCount();
    ShowTestState();
}

TPageDiagnosticInjsTest::~TPageDiagnosticInjsTest() {
    // FContents is a QPointer, so unbinding happens only if the panel still exists when the page
    // is destroyed.
    if (FContents) FLogic.UnbindControls(FContents);
}

void TPageDiagnosticInjsTest::MakeCylinderControls() {
    // For each cylinder up to KestroMaxCylinders this makes a check box, an indicator, a
    // calculated-correction label and a captioned spin box, stored at index C - 1.
    // ShowCylinderCount later hides those past the configured count.
    for (int C = 1; C <= KestroMaxCylinders; ++C) {
        const auto I = static_cast<std::size_t>(C - 1);
        const QString Number = QString::number(C);

        auto* Select = new QCheckBox(Number, ui->PnlSelCylinders);
        Select->setObjectName(QString("Ch%1").arg(QString::fromStdString(GasInjsTestSelCylMaskName(C))));
        Select->setProperty("noTranslate", true);
        Select->setAccessibleName(TrQ("Cylinder") + " " + Number);
        ui->LaySelCylinders->addWidget(Select);
        FSelect[I] = Select;
        // The box shows the flag; a click goes through the selection, which the module copies.
        FLogic.BindReadOnly(Var(GasInjsTestSelCylMaskName(C)), Select, PageName(), [Select](const TVariableChange& Ch) {
            TAtomicSectionGuard Guard;
            SafeSetChecked(Select, Ch.Variable->IntValue() != 0);
        });
        // The click goes to SelectCylinder, which rewrites the mask and redraws every box from it,
        // so a refused click is undone on screen.
        connect(Select, &QCheckBox::clicked, this, [this, C](bool Checked) { SelectCylinder(C, Checked); });

        auto* Led = new QLabel(Number, ui->PnlTestCylinders);
        Led->setObjectName(QString("LedInjsTestCylinder%1").arg(C));
        Led->setProperty("noTranslate", true);
        Led->setAlignment(Qt::AlignCenter);
        Led->setFixedSize(28, 20);
        Led->setFrameShape(QFrame::Box);
        ui->LayTestCylinders->addWidget(Led);
        FIndicators[I] = Led;

        auto* Calc = new QLabel("---", ui->PnlCalcCorrections);
        Calc->setObjectName(QString("LblCalcCorrection%1").arg(C));
        Calc->setProperty("noTranslate", true);
        Calc->setAlignment(Qt::AlignCenter);
        Calc->setMinimumWidth(40);
        Calc->setFrameShape(QFrame::StyledPanel);
        Calc->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        ui->LayCalcCorrections->addWidget(Calc);
        FCalcCorrections[I] = Calc;

        auto* Caption = new QLabel(Number + ":", ui->PnlDeviceCorrections);
        Caption->setObjectName(QString("LblCaption%1").arg(QString::fromStdString(InjectorCorrectionName(C))));
        Caption->setProperty("noTranslate", true);
        ui->LayDeviceCorrectionEdits->addWidget(Caption);
        FCorrectionCaptions[I] = Caption;
        auto* Edit = new QSpinBox(ui->PnlDeviceCorrections);
        Caption->setBuddy(Edit);
        const std::string Name = InjectorCorrectionName(C);
        Edit->setObjectName(QString("Ed%1").arg(QString::fromStdString(Name)));
        // The spin box range is symmetric, from -InjectorCorrectionLimit to
        // InjectorCorrectionLimit, and the binding writes its Position back to the correction
        // variable.
        Edit->setRange(-InjectorCorrectionLimit, InjectorCorrectionLimit);
        Edit->setMinimumWidth(56);
        Edit->setAccessibleName(TrQ("Cylinder") + " " + Number);
        ui->LayDeviceCorrectionEdits->addWidget(Edit);
        FDeviceCorrections[I] = Edit;
        FLogic.Bind(Var(Name), Edit, PageName(), "OnChange", {boReadWrite, boIntValue}, "Position");
    }
    ui->LayCalculated->setStretchFactor(ui->PnlChart, 1);
    ui->LaySelCylinders->addStretch();
    ui->LayTestCylinders->addStretch();
    FChart = new TInjectorChart(ui->PnlChart);
    ui->LayChart->addWidget(FChart);
    FChart->setAccessibleName(TrQ("Calculated corrections [%]"));
}

TVariable& TPageDiagnosticInjsTest::Var(std::string_view Name) const {
    // RequireVariable is given every name this page uses, so each Var call resolves against the UI
    // state's variables.
    return FLogic.UIState().RequireVariable(Name);
}

int TPageDiagnosticInjsTest::IntValue(TVarName Name) const {
    // Reads under the atomic section guard so the value is not read halfway through another
    // thread's write.
    TAtomicSectionGuard Guard;
    return Var(Name).IntValue();
}

int TPageDiagnosticInjsTest::ConfiguredCylinders() const {
    // The configured count is clamped by ClampInjTestCylinders before it is used as a loop bound
    // or a shift width.
    return ClampInjTestCylinders(IntValue(kv::ConfigCylindersCount));
}

bool TPageDiagnosticInjsTest::ReleaseAllows() const {
    return ReleaseKnows(FLogic.ModuleKestro().Release(), TestRelease);
}

bool TPageDiagnosticInjsTest::TestRunning() const {
    // Running is judged by the module's work type, not by page flags, so a test started elsewhere
    // also counts.
    return FLogic.ModuleKestro().WorkTypeGasInjsEfficiencyTestActive();
}

// ---------------------------------------------------------------------------------------------
// Selection

void TPageDiagnosticInjsTest::ApplySelectionToModule() {
    // The mask variable is narrowed to 8 bits when handed to the module.
    FLogic.ModuleKestro().SetGasInjsTestSelectedCylindersMask(
        static_cast<std::uint8_t>(IntValue(kv::GasInjsTestASelectedCylindersMask)));
}

void TPageDiagnosticInjsTest::SelectCylinder(int Cylinder, bool Selected) {
    // A cylinder number out of range, or any click while the test runs, changes nothing:
    // ShowSelection just redraws the boxes from the stored mask.
    if (Cylinder < 1 || Cylinder > KestroMaxCylinders || TestRunning()) {
        ShowSelection();
        return;
    }
    // Cylinder numbers are 1-based and bits 0-based: cylinder 3 gives Bit 4, so mask 0b0001
    // becomes 0b0101 when selected and stays 0b0001 when cleared.
    const int Bit = 1 << (Cylinder - 1);
    const int Mask = IntValue(kv::GasInjsTestASelectedCylindersMask);
    // The choice is the test's, not a setting to write.
    TGlobalUIState& UI = FLogic.UIState();
    // Monitoring is restored to its previous state, not simply switched on, so a caller that had
    // it off keeps it off.
    const bool Monitor = UI.MonitorChanges();
    UI.SetMonitorChanges(false);
    {
        TAtomicSectionGuard Guard;
        Var(kv::GasInjsTestASelectedCylindersMask).SetIntValue(Selected ? Mask | Bit : Mask & ~Bit);
    }
    UI.SetMonitorChanges(Monitor);
    ApplySelectionToModule();
    ShowSelection();
}

void TPageDiagnosticInjsTest::SelectAll(bool Selected) {
    if (TestRunning()) return;
    // Selecting all sets the low N bits: with 4 configured cylinders the mask is (1 << 4) - 1 =
    // 15. Deselecting writes 0.
    const int Mask = Selected ? (1 << ConfiguredCylinders()) - 1 : 0;
    TGlobalUIState& UI = FLogic.UIState();
    const bool Monitor = UI.MonitorChanges();
    UI.SetMonitorChanges(false);
    {
        TAtomicSectionGuard Guard;
        Var(kv::GasInjsTestASelectedCylindersMask).SetIntValue(Mask);
    }
    UI.SetMonitorChanges(Monitor);
    ApplySelectionToModule();
    ShowSelection();
}

void TPageDiagnosticInjsTest::ShowSelection() {
    const int Mask = IntValue(kv::GasInjsTestASelectedCylindersMask);
    for (int K = 0; K < KestroMaxCylinders; ++K)
        SafeSetChecked(FSelect[static_cast<std::size_t>(K)], Mask & (1 << K));
}

// ---------------------------------------------------------------------------------------------
// The test

bool TPageDiagnosticInjsTest::StartStop() { return TestRunning() ? StopTest(true) : StartTest(); }

bool TPageDiagnosticInjsTest::StartTest() {
    TModuleKestro& K = FLogic.ModuleKestro();
    // Refused with a beep without authorization, with an incompatible module or unsupported
    // release, or when a test already runs.
    if (!FLogic.AuthorizedAction() || !K.GetModuleCompatible() || !ReleaseAllows() || TestRunning()) {
        Beep();
        return false;
    }
    double Tred;
    {
        TAtomicSectionGuard Guard;
        Tred = Var(kv::RealTred).DoubleValue();
    }
    // A reducer temperature below MinTred refuses the start; ShowTestState then shows the too-low
    // warning.
    if (Tred < MinTred) {
        Beep();
        ShowTestState();
        return false;
    }
    // The selection shown is the one tested, whatever the module held before.
    ApplySelectionToModule();
    TWaitCursor Cursor;
    bool Started = false;
    {
        // Page timers stay stopped for the whole command sequence and the watch setup, so no
        // cyclic refresh runs in between.
        TTimersStopped Stopped(FLogic, this);
        bool ReadingOk = false;
        Started = FLogic.Commands().Run([&] {
            // The result of the switch to petrol is not checked; only a failed START action makes
            // the sequence return false.
            K.DoAction(doACT_APP_toPetrolImmediately);
            TDeviceCommands::Pause(CommandPause);
            if (!K.DoAction(doACT_APP_gasInjectorsTest_START)) return false;
            TDeviceCommands::Pause(CommandPause);
            K.GetReadings();
            // The readings start empty: what the test polls from now on is the test's own.
            const std::string Readings = SectionText(snAppReadings);
            // Clearing and copying the readings section before the first test reading keeps values
            // from before the start from being taken as test data.
            FLogic.UIState().ClearValues(Readings);
            FLogic.UIState().CopyToDevState(Readings, {vcopyReadOnly, vcopyWriteOnly});
            ReadingOk = K.GetGasInjEffTestReadings();
            return true;
        });
        if (Started) {
            // The start time and flags are set only on success. FSeenRunning starts false so
            // ShowTestState does not end the test before the controller has reported it running.
            FStartTime = std::chrono::steady_clock::now();
            FStarted = true;
            FSeenRunning = false;
            FLoadAborted = false;
            FLoadWatch.Start();
            double Pcol;
            {
                TAtomicSectionGuard Guard;
                Pcol = Var(kv::RealPcol).DoubleValue();
            }
            // The first observation after Start records the collector pressure at the start, and
            // whether the start reading succeeded, as the load that later readings are compared
            // with.
            FLoadWatch.Observe(ReadingOk, Pcol);
        }
    }
    FLogic.ForceBindingEvents(PageName());
    ShowTestState();
    return Started;
}

bool TPageDiagnosticInjsTest::StopTest(bool Ask) {
    if (!FLogic.AuthorizedAction()) {
        Beep();
        return false;
    }
    // Asks only when called from the button. The automatic stop on a load change passes false and
    // goes ahead without a question.
    if (Ask && !Common().YesNoQuestion(TrQ("Cancel gas injectors test?"))) return false;
    TWaitCursor Cursor;
    bool Ok = false;
    {
        TTimersStopped Stopped(FLogic, this);
        Ok = FLogic.Commands().Run([this] {
            // The readings are fetched only after an accepted stop; the lambda's result is the
            // stop action's.
            const bool Stopped = FLogic.ModuleKestro().DoAction(doACT_APP_gasInjectorsTest_STOP);
            // The readings say when the controller has left the test.
            if (Stopped) FLogic.ModuleKestro().GetGasInjEffTestReadings();
            return Stopped;
        });
    }
    ShowTestState();
    return Ok;
}

// ---------------------------------------------------------------------------------------------
// Corrections

bool TPageDiagnosticInjsTest::CopyCorrections() {
    // Copying needs a finished evaluation held in FEvaluation and no running test.
    if (!FLogic.AuthorizedAction() || !FHasEvaluation || TestRunning()) {
        Beep();
        return false;
    }
    std::array<std::int8_t, KestroMaxCylinders> Current{};
    // The guard covers both the reading and the writing of all corrections, so the merge works on
    // one consistent set.
    TAtomicSectionGuard Guard;
    for (int C = 1; C <= KestroMaxCylinders; ++C)
        Current[static_cast<std::size_t>(C - 1)] = static_cast<std::int8_t>(Var(InjectorCorrectionName(C)).IntValue());
    const auto Result = CopyCorrectionsToDevice(Current, FEvaluation);
    for (int C = 1; C <= KestroMaxCylinders; ++C) {
        const auto I = static_cast<std::size_t>(C - 1);
        // Only corrections that the merge changed are written back, so unchanged variables get no
        // write.
        if (Result[I] != Current[I]) Var(InjectorCorrectionName(C)).SetIntValue(Result[I]);
    }
    return true;
}

bool TPageDiagnosticInjsTest::ClearCorrections() {
    if (!FLogic.AuthorizedAction() || TestRunning()) {
        Beep();
        return false;
    }
    TAtomicSectionGuard Guard;
    for (int C = 1; C <= KestroMaxCylinders; ++C) {
        TVariable& V = Var(InjectorCorrectionName(C));
        // Writes only non-zero corrections, so already cleared cylinders are not touched.
        if (V.IntValue() != 0) V.SetIntValue(0);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Showing

void TPageDiagnosticInjsTest::ShowCylinderCount() {
    const int N = ConfiguredCylinders();
    // Runs only when the configured count changes. With N = 4, the controls of cylinders 1 to 4
    // stay visible and the rest are hidden.
    if (N == FShownCylinders) return;
    FShownCylinders = N;
    for (int K = 0; K < KestroMaxCylinders; ++K) {
        const auto I = static_cast<std::size_t>(K);
        const bool Shown = K < N;
        FSelect[I]->setVisible(Shown);
        FIndicators[I]->setVisible(Shown);
        FCalcCorrections[I]->setVisible(Shown);
        FDeviceCorrections[I]->setVisible(Shown);
        FCorrectionCaptions[I]->setVisible(Shown);
    }
}

void TPageDiagnosticInjsTest::ShowTestState() {
    // The stop on a change of load refreshes the page itself.
    if (FShowingTestState) return;
    // The flag is cleared by the TDone destructor on every exit, so StopTest calling ShowTestState
    // again from inside returns at once instead of recursing.
    FShowingTestState = true;
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } Done{FShowingTestState};
    TModuleKestro& K = FLogic.ModuleKestro();
    const bool Compatible = K.GetModuleCompatible();
    bool Running = TestRunning();
    double Tred, Pcol;
    int Progress, Active, Mask;
    {
        TAtomicSectionGuard Guard;
        Tred = Var(kv::RealTred).DoubleValue();
        Pcol = Var(kv::RealPcol).DoubleValue();
        Progress = Var(kv::GasInjTestProgress).IntValue();
        Active = Var(kv::GasInjsTestActiveGasInj).IntValue();
        Mask = Var(kv::GasInjsTestASelectedCylindersMask).IntValue();
    }

    // A test this page started ends when the controller says so after it was seen running.
    if (FStarted && Running) FSeenRunning = true;
    // Clearing waits until the test was seen running and then stopped, so the short gap right
    // after the start does not count as the end.
    if (FStarted && !Running && FSeenRunning) FStarted = FSeenRunning = false;
    // A running test whose load moved is stopped at once, without asking; a stop the controller
    // did not take is tried again on the next refresh.
    if (Running && FStarted && (FLoadAborted || FLoadWatch.Observe(true, Pcol))) {
        FLoadAborted = true;
        StopTest(false);
        Running = TestRunning();
    }

    // The temperature warning is shown only when the module is compatible and no test runs; while
    // running, the Start button stays enabled so the test can be stopped.
    const bool TredLow = Compatible && !Running && Tred < MinTred;
    ui->LblTredTooLow->setVisible(TredLow);
    ui->LblLoadChanged->setVisible(FLoadAborted);
    ui->BtnInjsTestStart->setEnabled(Compatible && ReleaseAllows() && (Running || !TredLow));
    const QString Caption = Running ? TrQ("Stop") : TrQ("Start");
    if (ui->BtnInjsTestStart->text() != Caption) ui->BtnInjsTestStart->setText(Caption);

    // Progress is shown one higher and clamped: a raw 99 shows 100%, and a raw -1 shows 0%. When
    // not running, 0% is shown.
    const int Shown = Running ? std::clamp(Progress + 1, 0, 100) : 0;
    ui->PbInjsTestProgress->setValue(Shown);
    SetText(ui->LblInjsTestProgress, QString::asprintf("(%d%%)", Shown));
    if (Running && FStarted) {
        const auto Seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - FStartTime).count();
        // Elapsed time appears only for a test this page started: 125 seconds shows as 02:05.
        SetText(ui->LblElapsedTime, QString::asprintf("%.02d:%.02d", int(Seconds / 60), int(Seconds % 60)));
    }

    // Each selected cylinder: done, being tested (blinking) or waiting.
    const bool BlinkOn =
        (std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count() /
         BlinkMs) %
            2 ==
        0;
    for (int C = 0; C < KestroMaxCylinders; ++C) {
        QLabel* L = FIndicators[static_cast<std::size_t>(C)];
        // Unselected cylinders, and all of them when no test runs, go back to the default palette
        // without a fill.
        if (!Running || !(Mask & (1 << C))) {
            if (L->autoFillBackground()) {
                L->setAutoFillBackground(false);
                L->setPalette(QPalette());
            }
            continue;
        }
        // Active is compared with the 0-based index: with Active 2, indicators 0 and 1 are green,
        // 2 blinks, and later selected ones are red.
        const QColor Color = C < Active ? TCustom::FromColorRef(ColorPassed)
                             : C == Active
                                 ? (BlinkOn ? TCustom::FromColorRef(ColorWaiting) : palette().color(QPalette::Window))
                                 : TCustom::FromColorRef(ColorWaiting);
        SetBackColor(L, Color);
    }

    // Groups are greyed or enabled only when the running state changes, so the hint is not
    // reapplied on every refresh.
    if (Running != FRunningShown) {
        FRunningShown = Running;
        const QString Hint = TrQ("Injectors test in progress");
        for (QWidget* W :
             {static_cast<QWidget*>(ui->GbInjsTestSelection), static_cast<QWidget*>(ui->GbCalculatedCorrections),
              static_cast<QWidget*>(ui->GbDeviceCorrections)})
            Common().EnableControls(W, !Running, true, Hint);
        // Refreshes the settings actions, since SettingsAction refuses them while a test runs.
        FLogic.UpdateSettingsActions(true);
    }
    ShowEvaluation();
}

void TPageDiagnosticInjsTest::ShowEvaluation() {
    const bool Running = TestRunning();
    const int N = ConfiguredCylinders();
    std::array<int, KestroMaxCylinders> Cycles{};
    bool Finished;
    int Active;
    {
        TAtomicSectionGuard Guard;
        for (int K = 0; K < KestroMaxCylinders; ++K)
            Cycles[static_cast<std::size_t>(K)] = Var(GasInjsTestCyclesName(K)).IntValue();
        Finished = Var(kv::GasInjsTestFinished).IntValue() != 0;
        Active = Var(kv::GasInjsTestActiveGasInj).IntValue();
    }
    // An evaluation exists only after a finished test, with none running and a compatible module.
    // Otherwise FEvaluation keeps its last value, but the chart gets zero classes, the labels show
    // --- and copying is disabled.
    FHasEvaluation = Finished && !Running && FLogic.ModuleKestro().GetModuleCompatible();
    if (FHasEvaluation) FEvaluation = EvaluateInjectorTest(Cycles, N);
    // The active injector is passed only while running; -1 marks none.
    FChartValues = InjectorChartValues(Cycles, N, Running ? Active : -1);
    FChart->SetValues(FChartValues, N,
                      FHasEvaluation ? FEvaluation.Classes : std::array<int, KestroMaxCylinders>{});
    QStringList Bars;
    // The chart's accessible description lists each bar as number and value, such as "1: 2.5; 2:
    // -1.0".
    for (int K = 0; K < N; ++K) Bars << QString::asprintf("%d: %.1f", K + 1, FChartValues[static_cast<std::size_t>(K)]);
    const QString Description = Bars.join("; ");
    if (FChart->accessibleDescription() != Description) FChart->setAccessibleDescription(Description);
    for (int K = 0; K < KestroMaxCylinders; ++K) {
        const auto I = static_cast<std::size_t>(K);
        SetText(FCalcCorrections[I], FHasEvaluation && K < N
                                         ? QString::number(RoundedCorrection(FEvaluation.Corrections[I]))
                                         : QString("---"));
    }
    const TInjectorVerdict Verdict = FHasEvaluation ? FEvaluation.Verdict : ivNone;
    SetText(ui->LblVerdict, Verdict == ivNone ? QString() : TrQ(InjectorVerdictText(Verdict)));
    // Alarming verdicts are shown in the waiting colour, others in the normal text colour.
    SetTextColor(ui->LblVerdict, InjectorVerdictAlarming(Verdict) ? TCustom::FromColorRef(ColorWaiting)
                                                                  : palette().color(QPalette::WindowText));
    ui->BtnCopyCorrections->setEnabled(FHasEvaluation);
}

// ---------------------------------------------------------------------------------------------
// IBaseView

void TPageDiagnosticInjsTest::PrepareControls(QObject*) {}

void TPageDiagnosticInjsTest::UpdateControlColors() {}

void TPageDiagnosticInjsTest::UpdateControlSize(QWidget*) {}

// Accessible names are rebuilt in the new language. UpdateGUIToHardware then reapplies the
// translated version hint and the test state.
void TPageDiagnosticInjsTest::RetranslateUI() {
    FChart->setAccessibleName(TrQ("Calculated corrections [%]"));
    for (int C = 1; C <= KestroMaxCylinders; ++C) {
        const QString Name = TrQ("Cylinder") + " " + QString::number(C);
        FSelect[static_cast<std::size_t>(C - 1)]->setAccessibleName(Name);
        FDeviceCorrections[static_cast<std::size_t>(C - 1)]->setAccessibleName(Name);
    }
    FLogic.ForceBindingEvents(PageName());
    UpdateGUIToHardware();
}

void TPageDiagnosticInjsTest::SetThreadOptions(bool PageActive) {
    // The start needs the reducer temperature; during the test the module polls the test alone.
    FLogic.Device().PollForPage(PageActive);
}

void TPageDiagnosticInjsTest::UpdateCyclicValues() {
    // Binding events are processed first, so the cylinder count and test state below read fresh
    // variables.
    FLogic.ProcessBindingEvents(PageName());
    ShowCylinderCount();
    ShowTestState();
}

// Runs on the device thread too (a queued write): the module only, no widgets.
TPendingSettingsWrite TPageDiagnosticInjsTest::SettingsWrite() {
    // Only the bank section is written, through the module; the test's selection and readings are
    // never part of a write.
    return {&FLogic.ModuleKestro(), TSectionNames{snAppBank}};
}

bool TPageDiagnosticInjsTest::SettingsAction(TSettingsButton Button, bool Perform) {
    // The standard button is never offered, whether queried or performed.
    if (Button == sbStandard) return false;
    TModuleKestro& K = FLogic.ModuleKestro();
    // Read and write are allowed when no test runs and the release supports it, or when off-line
    // whatever the release.
    const bool Allowed = !K.WorkTypeGasInjsEfficiencyTestActive() &&
                         (ReleaseKnows(K.Release(), TestRelease) || FLogic.Device().OffLine());
    // With Perform false this only reports availability.
    if (!Perform || !Allowed) return Allowed;
    switch (Button) {
        case sbRead:
            return FLogic.Commands().Run([&] {
                const bool Ok = K.ReadSections(TSectionNames{snAppBank});
                // The test readings are fetched even when the section read failed; the result is
                // true only if both succeed.
                return K.GetGasInjEffTestReadings() && Ok;
            });
        case sbWrite: return FLogic.WriteNow(SettingsWrite());
        case sbStandard: break;
    }
    return false;
}

void TPageDiagnosticInjsTest::UpdateGUIToHardware() {
    TModuleKestro& K = FLogic.ModuleKestro();
    const std::string Release = K.Release();
    // Without a connection, with an incompatible module, or with no known release, the panel is
    // not restricted by release.
    const bool Unrestricted = FLogic.Device().OffLine() || !K.GetModuleCompatible() || Release.empty();
    Common().EnableControls(ui->PnlInjsTest, Unrestricted || ReleaseKnows(Release, TestRelease), true,
                            FromVersionHint(TestRelease));
    // The running test's greying is laid again over what the release allows.
    FRunningShown = false;
    ShowCylinderCount();
    ShowTestState();
}

void TPageDiagnosticInjsTest::UpdateUI(bool PageActive) {
    // Inactive pages skip the copy; the sections are copied from the device state with bindings
    // refreshed, then the check boxes are redrawn from the mask.
    if (!PageActive) return;
    FLogic.CopySectionsFromDevState(ShownSections(), {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    ShowSelection();
}

}  // namespace kestro
