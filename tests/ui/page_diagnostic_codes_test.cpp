// The diagnostic errors page and the action-settings dialog against the simulated controller:
// the recorded errors and their freeze frames as listed, the HEMI and reducer rules, clearing,
// the work step's reads while the page is shown, and the actions as the controller stores them.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "../app/logic_fixture.h"
#include "core/common/translation.h"
#include "core/gasecu/diagnostics.h"
#include "core/gasecu/diagnostics_tables.h"
#include "core/gasecu/kestro_module.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "support/page_shots.h"
#include "ui/diagnostics/diagnostic_errors.h"
#include "ui/diagnostics/dlg_error_settings.h"
#include "ui/diagnostics/page_diagnostic_codes.h"

namespace kestro::test {
namespace {

using TPage = TPageDiagnosticCodes;

// The controller's stored error settings, from the simulator's error block: per error its
// recording flag and action.
struct TStoredError {
    // Both fields stay -1 only in a default-built entry; Stored() sets both from the dumped byte
    // of each error.
    int Recording = -1;
    int Action = -1;
};

// Every test calls StartSim first, because Logic, Sim and the page exist only from then on. The
// dialog is built on first use.
class DiagnosticCodesTest : public LogicFixture {
protected:
    // The order matters: the logic exists before the port is pointed at the simulator's device
    // path, and ChangePort reconnects with that path. The page is built only after the
    // compatibility and release checks, is registered as the base page, and is made current.
    void StartSim(const char* Release) {
        MakeLogic();
        Sim = std::make_unique<TSimProcess>(std::vector<std::string>{"--persona", "gasecu", "--release", Release});
        Manager.ComPort().SetDevicePath(Sim->Path());
        Manager.ChangePort(Manager.DevicePortNumber(), true);
        ASSERT_TRUE(Manager.DeviceCompatible());
        ASSERT_EQ(Logic->ModuleKestro().Release(), Release);
        FPage = std::make_unique<TPage>(*Logic);
        Logic->CreateBasePage(FPage.get());
        Logic->ChangePage(TPage::PageName(), 0, nullptr);
        // The first tick fills the grid, so tests can read the listed errors straight away.
        Tick();
    }
    // The timer thread is disabled and joined before the dialog is released. Members are then
    // destroyed in reverse order (FPage before Sim), so no work step runs while they go.
    void TearDown() override {
        Manager.TimerThread().SetEnabled(false);
        Manager.TimerThread().WaitFor();
        FDialog.reset();
    }

    TPage& Page() { return *FPage; }
    TVariable& Var(const std::string& Name) { return Logic->UIState().RequireVariable(Name); }
    // The write happens under the atomic-section guard, as the read in UiInt does. A value the
    // variable refuses throws EVariableError out of this helper, as the settings test expects.
    void SetUi(const std::string& Name, double Value) {
        TAtomicSectionGuard Guard;
        Var(Name).SetDoubleValue(Value);
    }
    int UiInt(const std::string& Name) {
        TAtomicSectionGuard Guard;
        return Var(Name).IntValue();
    }
    // What the main window does on its tick while the page is shown.
    void Tick() {
        // Rebuild first, then cyclic values: the same order the main window uses on its tick.
        Page().UpdateUI(true);
        Page().UpdateCyclicValues();
    }
    void ReadErrors() {
        // Reads the error block from the controller, then ticks so the grid shows what was read.
        ASSERT_TRUE(Page().SettingsAction(sbRead, true));
        Tick();
    }
    // Any answer other than "ok" fails, and the control line is printed with the failure.
    void Control(const std::string& Line) { ASSERT_EQ(Sim->Control(Line), "ok") << Line; }

    QTableWidget& Grid() { return *Page().findChild<QTableWidget*>("GrdErrors"); }
    QString Cell(int Row, int Col) {
        // A missing item yields "(none)", so a wrong row or column fails a comparison instead of
        // dereferencing null.
        QTableWidgetItem* I = Grid().item(Row, Col);
        return I ? I->text() : QString("(none)");
    }
    int RowOf(int Error) {
        // Errors are 0-based indexes, so index 22 is the row shown as E023. -1 means the error is
        // not listed.
        const auto& L = Page().ListedErrors();
        for (std::size_t R = 0; R < L.size(); ++R)
            if (L[R] == Error) return int(R);
        return -1;
    }
    QString Label(const char* Name) {
        auto* L = Page().findChild<QLabel*>(Name);
        // A missing label gives "(no Name)", so the failure names the widget that was looked for.
        return L ? L->text() : QString("(no %1)").arg(Name);
    }
    QString Hint(QWidget* W) {
        // The hint is the tooltip of the overlay label kept for that widget, not the widget's own
        // tooltip.
        QLabel* Overlay = Common.ControlOverlays().Overlay(W);
        return Overlay ? Overlay->toolTip() : QString("(no hint)");
    }
    // isHidden is used rather than isVisible because the page is never shown on screen. isVisible
    // would be false for any unshown ancestor even when the label was not hidden.
    bool WarningShown() { return !Page().findChild<QLabel*>("LblReducerWarning")->isHidden(); }

    std::vector<TStoredError> Stored() {
        const std::string Answer = Sim->Control("gasecu dump errors");
        // The reply's first word is skipped. If the reply had no space, find gives npos, and npos
        // + 1 wraps to 0, so the whole reply would be parsed.
        std::istringstream In(Answer.substr(Answer.find(' ') + 1));
        std::vector<int> Bytes;
        // Each token is read as hex.
        for (std::string H; In >> H;) Bytes.push_back(std::stoi(H, nullptr, 16));
        // Bit 0 of an error's byte is its recording flag and bits 1-2 are its action. For example,
        // 0x05 gives recording 1 and action 2. Reading stops at 31 errors or when fewer than two
        // bytes remain.
        std::vector<TStoredError> Errors;
        // Four present bytes, then two bytes per error (the release decides how many).
        // Errors 0..30 only: release G puts its fifth present byte after error 31.
        for (std::size_t I = 4; I + 1 < Bytes.size() && Errors.size() < 31; I += 2)
            Errors.push_back({Bytes[I] & 1, (Bytes[I] >> 1) & 3});
        return Errors;
    }

    TDlgErrorSettings& Dialog() {
        // The dialog is built once and kept, so repeated Selector calls compare pointers within
        // the same dialog.
        if (!FDialog) FDialog = std::make_unique<TDlgErrorSettings>(*Logic);
        return *FDialog;
    }
    void Choose(int Error, int Action) {
        QComboBox* Cb = Dialog().Selector(Error);
        ASSERT_NE(Cb, nullptr);
        // Items are found by their action data, not by their text or position.
        const int Item = Cb->findData(Action);
        ASSERT_GE(Item, 0) << "E" << Error + 1 << " offers no action " << Action;
        Cb->setCurrentIndex(Item);
        // setCurrentIndex alone does not emit activated, which Qt raises only for user choices, so
        // the signal is emitted by hand to run the dialog's handler.
        emit Cb->activated(Item);
    }

    // Renders the page, and the dialog while it is open (KESTRO_PAGE_SHOTS names a folder).
    void Shot(const char* File) {
        // The page is saved at a small size and a large size. The dialog is grabbed only when the
        // environment names a folder and the dialog has been built, and its file gets a dlg_
        // prefix.
        test::SavePageShots(Page(), File, {QSize(780, 400), QSize(1600, 900)});
        const char* Dir = std::getenv("KESTRO_PAGE_SHOTS");
        if (Dir && FDialog) {
            FDialog->resize(620, 480);
            FDialog->grab().save(QString("%1/dlg_%2").arg(Dir).arg(File));
        }
    }

    std::unique_ptr<TSimProcess> Sim;
    std::unique_ptr<TPage> FPage;
    std::unique_ptr<TDlgErrorSettings> FDialog;
};

// ---- Texts ----

// The identifiers are the catalogue's keys; English, which has no catalogue, shows its own text.
TEST(DiagnosticErrorTexts, DescriptionsComeFromTheCatalogueElseInEnglish) {
    // The German texts are captured first and English is restored before any check, so every later
    // check runs in English.
    TTranslations& T = TTranslations::Instance();
    T.SetLocaleDir(KESTRO_LOCALE_DIR);
    ASSERT_TRUE(T.SetLanguage("de"));
    const QString German = ErrorDescription(22);
    const QString Action = ErrorListActionText(eaSwitchToPetrol);
    ASSERT_TRUE(T.SetLanguage("en"));
    EXPECT_EQ(German, "Gasdruck zu niedrig");
    EXPECT_EQ(Action, "Auf Benzin umschalten");
    EXPECT_EQ(ErrorDescription(22), "Gas pressure too low");
    // No description may show its raw identifier, which would mean a text is missing.
    for (int E = 0; E < EepromErrorCount; ++E) EXPECT_FALSE(ErrorDescription(E).startsWith("ERR_")) << E;
    EXPECT_EQ(ErrorListActionText(eaSwitchToPetrolAutoReturn), "Petrol with auto-return");
    EXPECT_EQ(ErrorSettingsActionText(eaSwitchToPetrolAutoReturn), "Switch to petrol with auto-return");
    // An action with no text shows its number.
    EXPECT_EQ(ErrorListActionText(9), "9");
}

// ---- The list ----

TEST_F(DiagnosticCodesTest, RecordedErrorsAreListedWithTheirFreezeFrame) {
    // The release-C simulator starts with errors 22 and 30 recorded.
    StartSim("C");
    ASSERT_EQ(Page().ListedErrors(), (std::vector<int>{22, 30}));
    const int E023 = RowOf(22), E031 = RowOf(30);
    EXPECT_EQ(Cell(E023, TPage::colError), "E023");
    EXPECT_EQ(Cell(E031, TPage::colError), "E031");
    // The flash code is kept as a pattern in UserRole and drawn as an icon. An error without one
    // shows "----".
    EXPECT_EQ(Grid().item(E023, TPage::colFlashCode)->data(Qt::UserRole).toString(), "Rggg");
    EXPECT_FALSE(Grid().item(E023, TPage::colFlashCode)->data(Qt::DecorationRole).isNull());
    EXPECT_EQ(Cell(E031, TPage::colFlashCode), "----");
    EXPECT_EQ(Cell(E023, TPage::colDescription), "Gas pressure too low");
    EXPECT_EQ(Cell(E023, TPage::colCount), "2");
    EXPECT_EQ(Cell(E031, TPage::colCount), "1");
    EXPECT_FALSE(Grid().item(E023, TPage::colPresent)->data(Qt::UserRole).toBool());
    EXPECT_TRUE(Grid().item(E023, TPage::colFreezeFrame)->data(Qt::UserRole).toBool());
    EXPECT_FALSE(Grid().item(E031, TPage::colFreezeFrame)->data(Qt::UserRole).toBool());
    EXPECT_EQ(Cell(E023, TPage::colAction), "Switch to petrol");
    EXPECT_EQ(Cell(E031, TPage::colAction), "Do not signal");
    EXPECT_FALSE(WarningShown());

    // 10 h on petrol and 5 on gas: counter 15; E023 at 240 wrapped since, E031 at 210 too.
    SetUi("RealWorkTimeOnPetrol", 10 * 3600 + 59);
    SetUi("RealWorkTimeOnGas", 5 * 3600);
    // The hour counter is 10 + 5 = 15, with the 59 seconds not making an hour. Hours since then
    // are counted modulo 256: 256 + 15 - 240 = 31 for E023 and 256 + 15 - 210 = 61 for E031.
    Page().UpdateCyclicValues();
    EXPECT_EQ(Cell(E023, TPage::colLastTime), "31 h");
    EXPECT_EQ(Cell(E031, TPage::colLastTime), "61 h");
    // A new second is no new hour: nothing is rebuilt.
    const int Builds = Page().ListBuilds();
    // 10 h 1 min is still hour 10, so three more updates must leave the build count alone.
    SetUi("RealWorkTimeOnPetrol", 10 * 3600 + 60);
    for (int I = 0; I < 3; ++I) Page().UpdateCyclicValues();
    EXPECT_EQ(Page().ListBuilds(), Builds);
    // Setting the overflow flag counts as a change: exactly one rebuild, and E031 then shows ">255
    // h".
    SetUi(EepromErrorName(30, "TimeOfLastOccurOverflow"), 1);
    Page().UpdateCyclicValues();
    EXPECT_EQ(Page().ListBuilds(), Builds + 1);
    EXPECT_EQ(Cell(E031, TPage::colLastTime), ">255 h");
    Shot("page_diagnostic_codes.png");
}

// The freeze frame of the selected error; its release-C fields only from release C on.
struct TFreezeCase {
    const char* Release;
    std::vector<int> Listed;
    // Extra tells whether the release-C fields are enabled. Tgas, Tred and LoadTb are their
    // expected texts, "---" when absent.
    bool Extra;
    const char* Tgas;
    const char* Tred;
    const char* LoadTb;
};

// Names the case by its release in gtest's messages instead of a byte dump.
void PrintTo(const TFreezeCase& C, std::ostream* Os) { *Os << "release " << C.Release; }

class FreezeFrameTest : public DiagnosticCodesTest, public ::testing::WithParamInterface<TFreezeCase> {};

TEST_P(FreezeFrameTest, SelectedErrorShowsItsFrameByRelease) {
    const TFreezeCase& C = GetParam();
    StartSim(C.Release);
    // Takes the controller's values into the page before listing and selecting.
    Page().UpdateGUIToHardware();
    EXPECT_EQ(Page().ListedErrors(), C.Listed);
    // SelectError fails when the error is not listed.
    ASSERT_TRUE(Page().SelectError(22));
    EXPECT_TRUE(Page().findChild<QLabel*>("LblFreezeFrameNone")->isHidden());
    EXPECT_EQ(Label("LblFreezeFrameErrorCode"), "E023");
    EXPECT_EQ(Label("LblFreezeFrameRpm"), "2350 [r/min]");
    EXPECT_EQ(Label("LblFreezeFramePsys"), "0.90 [bar]");
    EXPECT_EQ(Label("LblFreezeFramePcol"), "0.60 [bar]");
    EXPECT_EQ(Label("LblFreezeFrameSupplyVolt"), "13.90 [V]");
    EXPECT_EQ(Label("LblFreezeFrameOccursCount"), "2");
    EXPECT_EQ(Label("LblFreezeFrameTgas"), C.Tgas);
    EXPECT_EQ(Label("LblFreezeFrameTred"), C.Tred);
    EXPECT_EQ(Label("LblFreezeFrameLoadTb"), C.LoadTb);
    for (const char* Name : {"LblFreezeFrameTgas", "LblCaptionFreezeFrameTgas", "LblFreezeFrameLoadTg"}) {
        auto* Extra = Page().findChild<QWidget*>(Name);
        EXPECT_EQ(Extra->isEnabled(), C.Extra) << Name;
        // On a release without these fields each of the three is disabled, and its overlay names
        // the first release that has them.
        if (!C.Extra) {
            EXPECT_EQ(Hint(Extra), "Available from version: 4.0C") << Name;
        }
    }
    EXPECT_TRUE(Page().findChild<QWidget*>("LblFreezeFrameRpm")->isEnabled());
    Shot((std::string("page_diagnostic_codes_") + C.Release + ".png").c_str());
    // Release A lists only E023, so the frameless E031 is checked only on C.
    if (C.Listed.size() > 1) {
        ASSERT_TRUE(Page().SelectError(30));
        EXPECT_FALSE(Page().findChild<QLabel*>("LblFreezeFrameNone")->isHidden());
        EXPECT_EQ(Label("LblFreezeFrameNone"), "No freeze frame");
        EXPECT_EQ(Label("LblFreezeFrameRpm"), "---");
    }
}

INSTANTIATE_TEST_SUITE_P(Releases, FreezeFrameTest,
                         ::testing::Values(TFreezeCase{"A", {22}, false, "---", "---", "---"},
                                           TFreezeCase{"C", {22, 30}, true, "18.5 [C.deg]", "42.0 [C.deg]", "22 [%]"}),
                         [](const auto& Info) { return std::string(Info.param.Release); });

TEST_F(DiagnosticCodesTest, HemiEngineTakesThePetrolInjectorErrorsAction) {
    StartSim("C");
    // The simulator counts errors from 1, so its error 3 is index 2, shown as E003.
    Control("gasecu error 3 occur");
    ReadErrors();
    const int E003 = RowOf(2);
    ASSERT_GE(E003, 0);
    EXPECT_TRUE(Grid().item(E003, TPage::colPresent)->data(Qt::UserRole).toBool());
    EXPECT_EQ(Cell(E003, TPage::colDescription), "No signal from the petrol injector of cylinder 3");
    EXPECT_EQ(Cell(E003, TPage::colFlashCode), "");
    EXPECT_EQ(Cell(E003, TPage::colAction), "Switch to petrol");
    // With the HEMI option, E003 shows "Internal / HEMI" in place of its stored action, while E023
    // keeps "Switch to petrol".
    SetUi("OptionEngineHemi", 1);
    Page().UpdateCyclicValues();
    EXPECT_EQ(Cell(E003, TPage::colAction), "Internal / HEMI");
    EXPECT_EQ(Cell(RowOf(22), TPage::colAction), "Switch to petrol");

    // The dialog offers nothing for the eight while the option is set.
    QComboBox* Cb = Dialog().Selector(2);
    // Errors 0 to 7 share one selector. Under HEMI it is disabled with no current item, and once
    // the option is cleared and the selectors are refilled it shows the stored action 1.
    ASSERT_NE(Cb, nullptr);
    EXPECT_EQ(Cb, Dialog().Selector(0));
    EXPECT_FALSE(Cb->isEnabled());
    EXPECT_EQ(Cb->currentIndex(), -1);
    EXPECT_EQ(Hint(Cb), "Action disabled, HEMI-type engines may normally turn off some cylinders");
    SetUi("OptionEngineHemi", 0);
    Dialog().FillSelectors();
    EXPECT_TRUE(Cb->isEnabled());
    EXPECT_EQ(Cb->currentData().toInt(), 1);
}

// Clearing leaves the single empty row; each reducer temperature error then brings the warning,
// another error does not.
TEST_F(DiagnosticCodesTest, ClearedListAndTheReducerWarning) {
    StartSim("C");
    const struct {
        int Number;
        bool Warning;
    } Cases[] = {{21, false}, {17, true}, {18, true}, {24, true}};
    // Each case first clears the controller's errors, so the error made to occur is the only one
    // listed.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Number);
        ASSERT_TRUE(Logic->ModuleKestro().DoAction(doACT_APP_clearAllErrors));
        ReadErrors();
        EXPECT_TRUE(Page().ListedErrors().empty());
        EXPECT_EQ(Grid().rowCount(), 1);
        EXPECT_EQ(Cell(0, 0), "No registered diagnostic errors");
        // The empty row is one cell spanning every column.
        EXPECT_EQ(Grid().columnSpan(0, 0), TPage::ColumnCount);
        EXPECT_EQ(Page().SelectedError(), -1);
        EXPECT_EQ(Label("LblFreezeFrameNone"), "No freeze frame");
        EXPECT_FALSE(WarningShown());
        Control("gasecu error " + std::to_string(C.Number) + " occur");
        ReadErrors();
        EXPECT_EQ(Page().ListedErrors(), std::vector<int>{C.Number - 1});
        EXPECT_EQ(WarningShown(), C.Warning);
        // Its frame was taken when it occurred.
        EXPECT_TRUE(Page().findChild<QLabel*>("LblFreezeFrameNone")->isHidden());
        EXPECT_EQ(Label("LblFreezeFrameErrorCode").toStdString(), EepromErrorCode(C.Number - 1));
    }
    Shot("page_diagnostic_codes_reducer.png");
}

// While the page is shown the work step reads the errors when the controller reports a change.
TEST_F(DiagnosticCodesTest, ShownPageFollowsTheControllersErrors) {
    StartSim("C");
    // Showing the page adds optErrorsCodes to the thread options, and hiding it removes the
    // option.
    Page().SetThreadOptions(true);
    EXPECT_TRUE(Manager.ThreadOptions().Has(optErrorsCodes));
    Manager.TimerThread().SetEnabled(true);
    Control("gasecu error 20 occur");
    // The work step reads the errors on the timer thread, but the grid changes only on a tick, so
    // the wait ticks as it polls.
    EXPECT_TRUE(WaitFor([&] {
        Tick();
        return RowOf(19) >= 0;
    }));
    Page().SetThreadOptions(false);
    EXPECT_FALSE(Manager.ThreadOptions().Has(optErrorsCodes));
}

// ---- The action settings ----

TEST_F(DiagnosticCodesTest, SharedSelectorsWriteEveryErrorOfTheirGroup) {
    StartSim("C");
    Common.SetWarrantyWarningShown(true);
    // On release C the dialog has selectors for errors 0 to 30 only.
    ASSERT_NE(Dialog().Selector(30), nullptr);
    EXPECT_EQ(Dialog().Selector(31), nullptr);  // release E on
    // Errors 0-7 share one selector and 8-15 another, distinct one.
    for (int E = 1; E < 8; ++E) EXPECT_EQ(Dialog().Selector(E), Dialog().Selector(0));
    for (int E = 9; E < 16; ++E) EXPECT_EQ(Dialog().Selector(E), Dialog().Selector(8));
    EXPECT_NE(Dialog().Selector(8), Dialog().Selector(0));
    Choose(0, eaDoNotSignal);
    Choose(8, eaSwitchToPetrol);
    Choose(25, eaSwitchToPetrolAutoReturn);
    // One choice writes every error of its group: 0 for the first eight (do not signal) and 1 for
    // the next eight (switch to petrol).
    for (int E = 0; E < 16; ++E) EXPECT_EQ(UiInt(EepromErrorName(E, "Action")), E < 8 ? 0 : 1) << E;
    EXPECT_TRUE(Logic->UIState().Modified());

    // A successful write clears the modified state. The dump shows each of the first sixteen with
    // the chosen action and recording 1.
    ASSERT_TRUE(Dialog().RunCommand(sbWrite));
    const std::vector<TStoredError> S = Stored();
    ASSERT_GE(S.size(), 31u);
    for (int E = 0; E < 16; ++E) {
        EXPECT_EQ(S[E].Action, E < 8 ? 0 : 1) << E;
        EXPECT_EQ(S[E].Recording, 1) << E;
    }
    EXPECT_EQ(S[22].Action, 1);
    EXPECT_EQ(S[25].Action, 2);
    EXPECT_FALSE(Logic->UIState().Modified());

    // Standard brings the standard actions back and leaves the record of errors alone.
    SetUi(EepromErrorName(26, "Action"), 1);
    // Standard resets errors that have a standard action, including 0, 7, 22, 23 and 28, to 1. It
    // keeps 8, 25 and 26 as they were.
    ASSERT_TRUE(Dialog().RunCommand(sbStandard));
    for (int E : {0, 7, 22, 23, 28}) EXPECT_EQ(UiInt(EepromErrorName(E, "Action")), 1) << E;
    EXPECT_EQ(UiInt(EepromErrorName(8, "Action")), 1);   // none standard: kept
    EXPECT_EQ(UiInt(EepromErrorName(26, "Action")), 1);  // kept
    EXPECT_EQ(UiInt(EepromErrorName(25, "Action")), 2);
    EXPECT_EQ(Dialog().Selector(0)->currentData().toInt(), 1);
    Page().UpdateCyclicValues();
    // The listed errors are unchanged, so Standard does not touch the record.
    EXPECT_EQ(Page().ListedErrors(), (std::vector<int>{22, 30}));

    // Read takes the controller's values again.
    ASSERT_TRUE(Dialog().RunCommand(sbRead));
    // The controller still holds the action 0 that was written, and the shared selector shows it
    // again.
    EXPECT_EQ(UiInt(EepromErrorName(0, "Action")), 0);
    EXPECT_EQ(Dialog().Selector(0)->currentData().toInt(), 0);
    Shot("page_diagnostic_codes_settings.png");
}

TEST_F(DiagnosticCodesTest, SelectorChoicesAndValuesBeyondThem) {
    StartSim("G");
    // Release G has a selector for error 35, which release C lacks.
    ASSERT_NE(Dialog().Selector(35), nullptr);
    const struct {
        int Error;
        std::vector<int> Choices;
    } Cases[] = {
        {22, {1}}, {24, {0, 1, 2}}, {25, {0, 1, 2}}, {16, {0, 1}}, {0, {0, 1}}, {35, {0, 1}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Error);
        QComboBox* Cb = Dialog().Selector(C.Error);
        std::vector<int> Offered;
        for (int I = 0; I < Cb->count(); ++I) Offered.push_back(Cb->itemData(I).toInt());
        // E023 offers only switch to petrol, 24 and 25 offer all three actions, and the rest offer
        // two.
        EXPECT_EQ(Offered, C.Choices);
    }
    EXPECT_EQ(Dialog().Selector(22)->itemText(0), "Switch to petrol");
    EXPECT_EQ(Dialog().Selector(24)->itemText(2), "Switch to petrol with auto-return");

    // A settings file may hold any value of the four bits: shown as it is, not as a choice it
    // is not. One beyond them is refused as it is set.
    SetUi(EepromErrorName(26, "Action"), 7);
    // 7 and 15 fit the four bits and are kept; 200 does not and throws as it is set.
    SetUi(EepromErrorName(27, "Action"), 15);
    EXPECT_THROW(SetUi(EepromErrorName(28, "Action"), 200), EVariableError);
    Dialog().FillSelectors();
    // A value outside the offered choices shows as its number rather than as a choice.
    EXPECT_EQ(Dialog().Selector(26)->currentText(), "7");
    EXPECT_EQ(Dialog().Selector(27)->currentText(), "15");
    Page().UpdateCyclicValues();
    // Giving error 26 an occurrence lists it, so its row's action text can be checked.
    SetUi(EepromErrorName(26, "OccursCount"), 1);
    Page().UpdateCyclicValues();
    EXPECT_EQ(Cell(RowOf(26), TPage::colAction), "7");
}

TEST_F(DiagnosticCodesTest, SettingsAreRefusedDuringTheInjectorTest) {
    StartSim("C");
    Common.SetWarrantyWarningShown(true);
    Choose(0, eaDoNotSignal);
    // Work type 3 makes the injector efficiency test active, which the next line asserts.
    SetUi("RealSystemWorkType", 3);
    ASSERT_TRUE(Logic->ModuleKestro().WorkTypeGasInjsEfficiencyTestActive());
    EXPECT_FALSE(Dialog().RunCommand(sbWrite));
    EXPECT_FALSE(Dialog().RunCommand(sbStandard));
    // Error 0's chosen action 0 exists only in the UI. The controller keeps 1 because both Write
    // and Standard were refused.
    EXPECT_EQ(Stored()[0].Action, 1);
    // Nor does the dialog open (were it to, the test closes it rather than hang).
    bool Shown = false;
    // If the dialog did open, its modal loop would run this zero-delay timer, which records that
    // and closes the dialog.
    QTimer::singleShot(0, [&Shown] {
        if (QWidget* W = QApplication::activeModalWidget()) {
            Shown = true;
            W->close();
        }
    });
    ShowDiagnosticSettingsDialog(*Logic, nullptr);
    // When no dialog blocks, the queued timer runs here and finds no modal widget.
    QCoreApplication::processEvents();
    EXPECT_FALSE(Shown);
    SetUi("RealSystemWorkType", 0);
    EXPECT_TRUE(Dialog().RunCommand(sbWrite));
    // Once the test is off, the same write goes through.
    EXPECT_EQ(Stored()[0].Action, 0);
}

// Double-clicking an error keeps it for the dialog, which opens at it.
TEST_F(DiagnosticCodesTest, DoubleClickOpensTheSettingsAtTheError) {
    StartSim("C");
    int Opened = 0;
    // The callback stands in for opening the dialog and counts each request.
    Page().SetOnErrorSettings([&] { ++Opened; });
    emit Grid().cellDoubleClicked(RowOf(30), TPage::colDescription);
    EXPECT_EQ(Opened, 1);
    // The error double-clicked is kept in a UI variable without marking the state modified.
    EXPECT_EQ(UiInt("LocalEditErrorAction"), 30);
    EXPECT_FALSE(Logic->UIState().Modified());
    // "Action settings" without a selected error opens at the last one.
    Page().EditErrorAction(-1);
    EXPECT_EQ(Opened, 2);
    EXPECT_EQ(UiInt("LocalEditErrorAction"), 30);
    // The empty row opens nothing.
    ASSERT_TRUE(Logic->ModuleKestro().DoAction(doACT_APP_clearAllErrors));
    ReadErrors();
    // After clearing, row 0 is the empty-list row, and double-clicking it does not call the
    // callback.
    emit Grid().cellDoubleClicked(0, 0);
    EXPECT_EQ(Opened, 2);
}

}  // namespace
}  // namespace kestro::test
