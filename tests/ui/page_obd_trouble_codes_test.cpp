// The OBD trouble codes page offscreen, the carrier's results put into the user-interface state
// by hand: what the periodic refresh shows of a read and of a clear, and when; the old result on
// a page shown again; the indicators; the report; and the commands' refusals.

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include "app/controller.h"
#include "app/obd_commands.h"
#include "core/obd/obd_module.h"
#include "core/obd/obd_tables.h"
#include "core/obd/obd_trouble_codes.h"
#include "core/obd/obd_vars.h"
#include "ui/main_window.h"
#include "ui/obd/page_obd_trouble_codes.h"
#include "ui/page_fixture.h"
#include "ui/page_tabs.h"
#include "ui/readings/ctl_readings_panel.h"

namespace kestro::test {
namespace {

// What the carrier reports of the car and of the last read or clear.
struct TCarrier {
    // The defaults are a connected car with no job states, codes, supported PIDs or flags, so each
    // case names only what it adds.
    int Main = 4;  // connected
    int ReadCodes = 0, ReadPending = 0, ReadFreeze = 0, Clear = 0;
    // The lists hold raw 16-bit code words. Report writes zero into every slot past the end of a
    // list.
    std::vector<std::uint16_t> Recorded, Pending;
    std::uint16_t FreezeCode = 0;
    // PID numbers the car supports. Report turns each one into a bit of its group byte.
    std::vector<int> Pids;  // supported
    bool CheckEngine = false, FreezeFrame = false;
    int Count = 0;
    int Distance = 0;
};

// Every test starts with a release D Gas ECU whose OBD module carries the function.
class PageOBDTroubleCodesTest : public TPageFixture<TPageOBDTroubleCodes> {
protected:
    void SetUp() override {
        TPageFixture::SetUp();
        ConnectGasEcu('D', 3, 3);
        Logic->ReconfigureModules("Kestro", false);
        Logic->ModuleOBD().SetInternalModuleCompatible(true);
    }
    TModuleOBD& O() { return Logic->ModuleOBD(); }

    // Rewrites the whole UI state on each call, clearing slots, PID groups and both flags as well
    // as setting them. So nothing from an earlier case carries over.
    void Report(const TCarrier& C) {
        TUIStateOBD& S = O().UIState();
        {
            TAtomicSectionGuard Guard;
            S.ActionMain->SetIntValue(C.Main);
            S.StateReadTroubleCodes->SetIntValue(C.ReadCodes);
            S.StateReadPendingTroubleCodes->SetIntValue(C.ReadPending);
            S.StateReadFreezeFrame->SetIntValue(C.ReadFreeze);
            S.StateClearErrors->SetIntValue(C.Clear);
            // Code words use the standard two-byte layout, with the top two bits giving the
            // letter. 0x4123 has bits 01, C, and then 0123, giving C0123. 0xC100 has 11, U, giving
            // U0100.
            for (int N = 0; N < ObdCodeSlots; ++N) {
                const auto I = static_cast<std::size_t>(N);
                S.Var("OBDRecordedError_" + std::to_string(N)).SetIntValue(I < C.Recorded.size() ? C.Recorded[I] : 0);
                S.Var("OBDPendingError_" + std::to_string(N)).SetIntValue(I < C.Pending.size() ? C.Pending[I] : 0);
            }
            S.Var("OBDFreezeFrame_0_ErrorCode").SetIntValue(C.FreezeCode);
            // The freeze frame values are fixed. Load 0x80 is 128, shown as 128 × 100 / 255 =
            // 50.20 %, and RPM 0x1F40 is 8000, a quarter of which is 2000. Each shows only when
            // its PID is supported.
            S.Var("OBDFreezeFrame_0_Load").SetRawData(TBytes{0x80}, true);
            S.Var("OBDFreezeFrame_0_RPM").SetRawData(TBytes{0x1F, 0x40}, true);
            S.Var("OBDFreezeFrame_0_CoolantTemp").SetRawData(TBytes{0x78}, true);
            // Every group byte is cleared first, since the OR below can only add bits.
            for (auto* P : S.PIDs) P->SetIntValue(0);
            for (int Pid : C.Pids) {
                TVariable& Group = *S.PIDs[static_cast<std::size_t>(ObdPidGroup(Pid))];
                Group.SetIntValue(Group.IntValue() | ObdPidMask(Pid));
            }
            // Flag entries count from 1, eight to a byte. Entry 10 falls in byte (10 - 1) / 8 = 1,
            // with mask 1 << (9 % 8) = 2.
            auto Flag = [&S](TVarName Name, bool On) {
                const int E = ObdFlagEntry(Name);
                TVariable& Byte = *S.Flags[static_cast<std::size_t>((E - 1) / 8)];
                const int Mask = 1 << ((E - 1) % 8);
                Byte.SetIntValue(On ? Byte.IntValue() | Mask : Byte.IntValue() & ~Mask);
            };
            Flag(kv::OBD_flg_isCheckEngine, C.CheckEngine);
            Flag(kv::OBD_flg_isFreezeFrame, C.FreezeFrame);
            S.Var(kv::OBDnumberOfTroubleCodes.Name).SetIntValue(C.Count);
            // The distance goes in two bytes, high byte first: 135 is written as 0x00 then 0x87.
            S.Var(kv::OBDDistanceTraveledWithMILon.Name).SetRawData(
                TBytes{static_cast<std::uint8_t>(C.Distance >> 8), static_cast<std::uint8_t>(C.Distance)}, true);
        }
        // The device side holds the same, as after a fetch: a page shown again copies from it.
        Logic->CopySectionsToDevState(TSectionNames{snOBDReadings, snOBDErrors}, {vcopyReadOnly, vcopyWriteOnly});
        for (TSectionName Section : {snOBDReadings, snOBDErrors}) S.MarkChanged(Section);
        S.CopyExtraFromDevState();
        Logic->ProcessBindingEvents({});
    }
    // The module's side of a job that ran to its end, then a pass of the page's refresh.
    void Finish(const TCarrier& C, bool Clear) {
        // Both the started and the finished flags are set, because the page shows only a job this
        // program started. TheIndicatorsFollowTheCarrier checks the started side.
        if (Clear) {
            O().SetInternalClearErrorsStarted(true);
            O().SetInternalClearErrorsFinished(true);
        } else {
            O().SetInternalReadErrorsStarted(true);
            O().SetInternalReadErrorsFinished(true);
        }
        Report(C);
        // The tests expect the started flag to be back at false after this pass.
        Page().UpdateCyclicValues();
    }
    std::string Codes() { return Page().CodesArea()->toPlainText().toStdString(); }
    std::string Frame() { return Page().FreezeFrameArea()->toPlainText().toStdString(); }
    // The codes area's base color tells a fresh result from an old one.
    QColor AreaColor() { return Page().CodesArea()->palette().color(QPalette::Base); }
};

// True when Part occurs anywhere in Text.
bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

TEST_F(PageOBDTroubleCodesTest, AReadShowsTheCodesOfBothPartsByTheirStates) {
    struct TCase {
        const char* Name;
        TCarrier Carrier;
        std::vector<std::string> Shown, NotShown;
    };
    // Zero words are skipped and the numbering closes up: {0x0133, 0, 0x0420} gives Error 1 and
    // Error 2, with no Error 3. State 3 with no codes reports none found, state 5 reports a failed
    // read, and states 1 and 2 show nothing.
    const TCase Cases[] = {
        {"FourLetters",
         {.ReadCodes = 4, .ReadPending = 3, .Recorded = {0x0133, 0x4123, 0x9234, 0xC100}},
         {"Recorded trouble codes:", "   Error 1: P0133", "   Error 2: C0123", "   Error 3: B1234", "   Error 4: U0100",
          "No pending trouble codes found"},
         {"Pending trouble codes:"}},
        {"ZeroWordSkippedWithoutAGap",
         {.ReadCodes = 4, .ReadPending = 4, .Recorded = {0x0133, 0x0000, 0x0420}, .Pending = {0, 0, 0x0301}},
         {"   Error 1: P0133", "   Error 2: P0420", "Pending trouble codes:\n   Error 1: P0301"},
         {"Error 3:"}},
        {"AllZeroInState4ShowsNoHeader",
         {.ReadCodes = 4, .ReadPending = 4},
         {},
         {"Recorded trouble codes:", "Pending trouble codes:", "Error"}},
        {"FailedPendingRead",
         {.ReadCodes = 3, .ReadPending = 5},
         {"No recorded trouble codes found",
          "*** No pending trouble codes found / Error while reading pending trouble codes!"},
         {}},
        {"StateWithoutResult", {.ReadCodes = 1, .ReadPending = 2, .Recorded = {0x0133}}, {}, {"P0133", "found"}},
    };
    // The cases share one page in order, so each also checks that the previous case's text was
    // replaced.
    for (const TCase& C : Cases) {
        Finish(C.Carrier, false);
        for (const std::string& S : C.Shown) EXPECT_TRUE(Has(Codes(), S)) << C.Name << ": " << S << "\n" << Codes();
        for (const std::string& S : C.NotShown) EXPECT_FALSE(Has(Codes(), S)) << C.Name << ": " << S << "\n" << Codes();
        // The refresh clears the started flag once it has shown a finished read.
        EXPECT_FALSE(O().InternalReadErrorsStarted()) << C.Name;
    }
}

TEST_F(PageOBDTroubleCodesTest, TheFreezeFrameShowsOnlyWhatTheCarSupports) {
    // Only PIDs 0x04 and 0x0C are supported, so the coolant value written by Report stays out of
    // the frame.
    Finish({.ReadFreeze = 4, .FreezeCode = 0x0301, .Pids = {0x04, 0x0C}}, false);
    EXPECT_TRUE(Has(Frame(), "Freeze Frame 1:\n   Code: P0301")) << Frame();
    EXPECT_TRUE(Has(Frame(), "   Load: 50.20 [%]")) << Frame();
    EXPECT_TRUE(Has(Frame(), "   RPM: 2000 [r.p.m.]")) << Frame();
    EXPECT_FALSE(Has(Frame(), "Coolant")) << Frame();
    // A frame without its code is no frame.
    Finish({.ReadFreeze = 4, .FreezeCode = 0, .Pids = {0x04, 0x0C}}, false);
    EXPECT_EQ(Frame(), "");
    // State 6 with no code gives the error line instead of a frame.
    Finish({.ReadFreeze = 6}, false);
    EXPECT_TRUE(Has(Frame(), "*** No freeze frame found / Error while reading freeze frame!")) << Frame();
}

TEST_F(PageOBDTroubleCodesTest, AClearShowsItsResultInBothAreasOnce) {
    struct TCase {
        int State;
        const char* Text;
        const char* Status;
    };
    // Each clear state maps to a text in the areas and a text in the fourth state box. State 3
    // gives no area text but still shows OK.
    const TCase Cases[] = {
        {4, "All errors have been cleared", "OK"},
        {5, "*** Error while clearing errors!", "Error"},
        {6, "*** Error, turn off the engine, turn on ignition and retry!", "Warning: Ignition only!"},
        {3, "", "OK"},
    };
    for (const TCase& C : Cases) {
        // Codes of an earlier read on show: the clear's result replaces them.
        Finish({.ReadCodes = 4, .Recorded = {0x0133}}, false);
        ASSERT_TRUE(Has(Codes(), "P0133"));
        Finish({.Clear = C.State}, true);
        // The clear's text, set between newlines, fills both areas and replaces the read's P0133.
        EXPECT_EQ(Codes(), C.Text[0] ? "\n" + std::string(C.Text) + "\n" : "") << C.State;
        EXPECT_EQ(Frame(), Codes()) << C.State;
        EXPECT_EQ(Page().StateBox(3)->text().toStdString(), C.Status) << C.State;
        EXPECT_FALSE(O().InternalClearErrorsStarted());
        EXPECT_FALSE(Page().BtnSaveReport()->isEnabled());
        // Shown once: a later pass with other texts in the state does not show it again.
        Report({.Clear = 4});
        Page().UpdateCyclicValues();
        EXPECT_EQ(Codes(), C.Text[0] ? "\n" + std::string(C.Text) + "\n" : "") << C.State;
    }
}

TEST_F(PageOBDTroubleCodesTest, ANewJobEmptiesTheAreasAndAnOldResultIsGreyOnReturn) {
    // A new result uses the palette's Base color and an old one its Button color. The assert keeps
    // the test meaningful on a palette where the two match.
    const QColor Window = QApplication::palette().color(QPalette::Base);
    const QColor Old = QApplication::palette().color(QPalette::Button);
    ASSERT_NE(Window, Old);
    const TCarrier Read{.ReadCodes = 4, .ReadFreeze = 4, .Recorded = {0x0420}, .FreezeCode = 0x0420, .Pids = {0x0D}};
    Finish(Read, false);
    EXPECT_EQ(AreaColor(), Window);
    EXPECT_EQ(O().LastErrorCodesAction(), obdUI_ACTION_READ_TROUBLE_CODES);
    // Shown again: the result is from before, and no finished flag of then counts.
    O().SetInternalReadErrorsStarted(true);
    O().SetInternalReadErrorsFinished(true);
    Page().UpdateUI(true);
    EXPECT_FALSE(O().InternalReadErrorsFinished());
    Page().UpdateCyclicValues();
    EXPECT_EQ(AreaColor(), Old);
    EXPECT_TRUE(Has(Codes(), "P0420"));
    // The window refreshes the page it shows (a connection, a command): a result fetched
    // meanwhile still counts. Left and shown again, it does not.
    O().SetInternalClearErrorsFinished(true);
    Page().UpdateUI(true);
    EXPECT_TRUE(O().InternalClearErrorsFinished());
    Page().SetThreadOptions(false);
    Page().UpdateUI(true);
    EXPECT_FALSE(O().InternalClearErrorsFinished());
    // A language change says the same again, still grey.
    Page().RetranslateUI();
    EXPECT_TRUE(Has(Codes(), "P0420"));
    EXPECT_TRUE(Has(Frame(), "P0420"));
    EXPECT_EQ(AreaColor(), Old);
    // A new read: emptied at once, white, then the new result.
    O().SetMemOBDClearRequired(true);
    O().SetInternalReadErrorsStarted(true);
    Page().UpdateCyclicValues();
    EXPECT_EQ(Codes(), "");
    EXPECT_EQ(Frame(), "");
    EXPECT_EQ(AreaColor(), Window);
    EXPECT_EQ(O().LastErrorCodesAction(), obdUI_ACTION_UNKNOWN);
    EXPECT_FALSE(Page().BtnSaveReport()->isEnabled());
    Finish({.ReadCodes = 4, .Recorded = {0x0171}}, false);
    EXPECT_TRUE(Has(Codes(), "P0171"));
    EXPECT_TRUE(Page().BtnSaveReport()->isEnabled());
}

TEST_F(PageOBDTroubleCodesTest, TheIndicatorsFollowTheCarrier) {
    Page();
    struct TCase {
        const char* Name;
        TCarrier Carrier;
        const char *Count, *Frame;
        bool Lit, Distance;
    };
    // Disconnected shows dashes whatever the flags say. The MIL distance needs both a lit lamp and
    // PID 0x21 supported, and the last two cases each remove one of these.
    const TCase Cases[] = {
        {"Disconnected", {.Main = 15, .CheckEngine = true, .FreezeFrame = true, .Count = 2}, "-----", "-----", false,
         false},
        {"LampWithDistance",
         {.Pids = {0x21}, .CheckEngine = true, .FreezeFrame = true, .Count = 2, .Distance = 135},
         "2", "PRESENT", true, true},
        {"LampWithoutDistancePid", {.CheckEngine = true, .Count = 1, .Distance = 135}, "1", "NONE", true, false},
        {"NoLamp", {.Pids = {0x21}, .Distance = 135}, "0", "NONE", false, false},
    };
    for (const TCase& C : Cases) {
        Report(C.Carrier);
        EXPECT_EQ(Page().NumberOfTroubleCodes()->text().toStdString(), C.Count) << C.Name;
        EXPECT_EQ(Page().FreezeFramePresent()->text().toStdString(), C.Frame) << C.Name;
        EXPECT_EQ(Page().CheckEngineLit(), C.Lit) << C.Name;
        EXPECT_EQ(!Page().MILDistance()->isHidden(), C.Distance) << C.Name;
    }
    // The 135 written as two bytes comes back as the distance shown.
    Report({.Pids = {0x21}, .CheckEngine = true, .Distance = 135});
    EXPECT_EQ(Page().MILDistanceValue()->text(), "135");
    // A job's state says nothing of a job this program did not start.
    Report({.ReadCodes = 4, .Clear = 6});
    for (int I = 0; I < 4; ++I) EXPECT_EQ(Page().StateBox(I)->text(), "-----") << I;
    O().SetInternalReadErrorsStarted(true);
    // With the read started, state 2 reads as Reading..., 4 as OK and 5 as Error. The clear box
    // stays at dashes, since no clear was started.
    Report({.ReadCodes = 2, .ReadPending = 4, .ReadFreeze = 5});
    EXPECT_EQ(Page().StateBox(0)->text(), "Reading...");
    EXPECT_EQ(Page().StateBox(1)->text(), "OK");
    EXPECT_EQ(Page().StateBox(2)->text(), "Error");
    EXPECT_EQ(Page().StateBox(3)->text(), "-----");
}

TEST_F(PageOBDTroubleCodesTest, TheReportIsSavedAsTextOrHtml) {
    Finish({.ReadCodes = 4, .ReadPending = 3, .ReadFreeze = 4, .Recorded = {0x0133}, .FreezeCode = 0x0133,
            .Pids = {0x0C}, .CheckEngine = true},
           false);
    QTemporaryDir Dir;
    const QString Text = Dir.filePath("report.txt"), Html = Dir.filePath("report.html");
    // The two calls differ only in the file extension, and the checks below expect plain text for
    // the first and HTML for the second.
    ASSERT_TRUE(Page().SaveReport(Text));
    ASSERT_TRUE(Page().SaveReport(Html));
    auto Read = [](const QString& Path) {
        QFile F(Path);
        EXPECT_TRUE(F.open(QIODevice::ReadOnly)) << Path.toStdString();
        return F.readAll().toStdString();
    };
    const std::string T = Read(Text), H = Read(Html);
    for (const char* Part : {"OBD trouble codes", "Check engine: ON", "Error 1: P0133",
                             "No pending trouble codes found", "RPM: 2000 [r.p.m.]", "Gas ECU serial number"})
        EXPECT_TRUE(Has(T, Part)) << Part << "\n" << T;
    EXPECT_TRUE(Has(T, "Read by: Gas ECU")) << T;
    EXPECT_TRUE(Has(H, "<html>")) << H;
    EXPECT_TRUE(Has(H, "Error 1: P0133")) << H;
    EXPECT_FALSE(Has(T, "<html>"));
    // A folder that is not there: a warning, no file.
    EXPECT_FALSE(Page().SaveReport(Dir.filePath("missing/report.txt")));
    EXPECT_EQ(Dialogs.Texts.size(), 1u);
}

// The commands, with the page where the window would show it.
class OBDTroubleCodesCommandsTest : public PageOBDTroubleCodesTest {
protected:
    // The controller is made on first use.
    TController& Controller() {
        if (!FController) FController = std::make_unique<TController>(*Logic);
        return *FController;
    }
    // The controller goes before the base tear down runs.
    void TearDown() override {
        FController.reset();
        PageOBDTroubleCodesTest::TearDown();
    }
    std::unique_ptr<TController> FController;
};

TEST_F(OBDTroubleCodesCommandsTest, ReadAndClearAreRefusedWithoutAConnectedCar) {
    Controller().EnablePage("PageOBDTroubleCodes");
    Report({.Main = 15});
    // Re-evaluates the actions after the report changed the connection.
    Controller().OBD().UpdateConnectionActions();
    EXPECT_FALSE(Controller().Action("ActOBDReadErrors")->isEnabled());
    EXPECT_FALSE(Controller().Action("ActOBDClearErrors")->isEnabled());
    Controller().OBD().ActOBDReadErrorsExecute();
    Controller().OBD().ActOBDClearErrorsExecute();
    // Each refused command beeps once and opens no dialog.
    EXPECT_EQ(Dialogs.Beeps, 2);
    EXPECT_TRUE(Dialogs.Texts.empty());
    Report({.Main = 4});
    Controller().OBD().UpdateConnectionActions();
    EXPECT_TRUE(Controller().Action("ActOBDReadErrors")->isEnabled());
    EXPECT_TRUE(Controller().Action("ActOBDClearErrors")->isEnabled());
}

TEST_F(OBDTroubleCodesCommandsTest, ClearSendsNothingWithoutTheYes) {
    Report({.Main = 4});
    // The queued No answers the confirmation question.
    Dialogs.Answers.push_back(mrNo);
    Controller().OBD().ActOBDClearErrorsExecute();
    ASSERT_EQ(Dialogs.Texts.size(), 1u);
    EXPECT_TRUE(Has(Dialogs.Texts[0], "Clear OBD trouble codes and freeze frame?")) << Dialogs.Texts[0];
    // Nothing sent: no line to fail on, so no beep but the question's own, and no job.
    const int QuestionBeeps = Dialogs.Beeps;
    EXPECT_FALSE(O().InternalClearErrorsStarted());
    EXPECT_FALSE(O().MemOBDClearRequired());
    // With the yes it is sent, and here fails for want of a line: one beep more.
    Dialogs.Answers.push_back(mrYes);
    Controller().OBD().ActOBDClearErrorsExecute();
    // Each of the two questions beeps QuestionBeeps times, and the failed send adds one more.
    EXPECT_EQ(Dialogs.Beeps, 2 * QuestionBeeps + 1);
    EXPECT_FALSE(O().InternalClearErrorsStarted());
}

// The readings column's warning, in the main window that hosts the page.
class OBDTroubleCodesWarningTest : public PageOBDTroubleCodesTest {
protected:
    // The page fixture runs first. Then the window is built around a tab of the page, as in
    // ObdTabTest, and shown in the Pro G view.
    void SetUp() override {
        PageOBDTroubleCodesTest::SetUp();
        Controller = std::make_unique<TController>(*Logic);
        Window = std::make_unique<TFormMainRuvazoRaziz>(*Logic, *Controller);
        Readings = std::make_unique<TFakePage>("PageReadings");
        Readings->setObjectName("TabReadings");
        RegisterPage(*Logic, *Readings);
        Codes = std::make_unique<TTab<TPageOBDTroubleCodes>>(*Logic, *Controller);
        Codes->setObjectName("TabOBDTroubleCodes");
        RegisterPage(*Logic, *Codes);
        for (const char* Page : {"PageReadings", "PageOBDTroubleCodes"}) Controller->EnablePage(Page);
        Window->FormStart();
        Controller->SetWindowView(wvDevicePro_G);
    }
    void TearDown() override {
        Window.reset();
        Codes.reset();
        Readings.reset();
        Controller.reset();
        PageOBDTroubleCodesTest::TearDown();
    }
    // One pass of the warning's timer, which also asks whether the car is connected.
    void Pass() { Window->ReadingsPanel()->CheckErrorsWarning(FClock += 700); }
    // Sets one flag on its own and runs only the bindings. There is no Report to reset the other
    // fields and no timer pass.
    void SetFlag(TVarName Name, bool On) {
        TUIStateOBD& S = O().UIState();
        {
            TAtomicSectionGuard Guard;
            const int E = ObdFlagEntry(Name);
            TVariable& Byte = *S.Flags[static_cast<std::size_t>((E - 1) / 8)];
            const int Mask = 1 << ((E - 1) % 8);
            Byte.SetIntValue(On ? Byte.IntValue() | Mask : Byte.IntValue() & ~Mask);
        }
        Logic->ProcessBindingEvents({});
    }

    std::unique_ptr<TController> Controller;
    std::unique_ptr<TFormMainRuvazoRaziz> Window;
    std::unique_ptr<TFakePage> Readings;
    std::unique_ptr<TTab<TPageOBDTroubleCodes>> Codes;
    std::uint64_t FClock = 100000;
};

TEST_F(OBDTroubleCodesWarningTest, TheWarningFollowsTheCarsCodesAndOpensThePage) {
    QPushButton* Warning = Window->ReadingsPanel()->BtnOBDTroubleCodesWarning();
    Report({.Main = 4});
    Pass();
    EXPECT_TRUE(Warning->isHidden());
    struct TCase {
        const char* Name;
        TCarrier Carrier;
        bool Shown;
    };
    // A code count and a lit lamp each show the warning, but only while the car is connected.
    const TCase Cases[] = {
        {"Counted", {.Count = 2}, true},
        {"LampOnly", {.CheckEngine = true}, true},
        {"Disconnected", {.Main = 15, .CheckEngine = true, .Count = 2}, false},
        {"None", {}, false},
    };
    for (const TCase& C : Cases) {
        Report(C.Carrier);
        Pass();
        EXPECT_EQ(!Warning->isHidden(), C.Shown) << C.Name;
        EXPECT_EQ(Window->ReadingsPanel()->FlashingOBDTroublesWarning(), C.Shown) << C.Name;
    }
    // Pending codes only: the carrier's flag for codes held.
    SetFlag(kv::OBD_flg_isTroubleCodes, true);
    // No Pass is run here: the flag's binding alone shows and hides the button.
    EXPECT_FALSE(Warning->isHidden());
    SetFlag(kv::OBD_flg_isTroubleCodes, false);
    EXPECT_TRUE(Warning->isHidden());

    Report({.Count = 1});
    Pass();
    ASSERT_FALSE(Warning->isHidden());
    // Clicking the shown warning makes the trouble codes page the active one.
    Warning->click();
    ASSERT_NE(Logic->GetActivePage(), nullptr);
    EXPECT_EQ(Logic->GetActivePage()->windowTitle(), "PageOBDTroubleCodes");
}

}  // namespace
}  // namespace kestro::test
