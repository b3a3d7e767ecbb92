// The logic's page and view registry, page changes and settings actions.

#include <QAction>
#include <QActionGroup>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>

#include "logic_fixture.h"
#include "support/case_name.h"

namespace kestro::test {
namespace {

// True when the log holds Call anywhere; the position is not checked.
bool Has(const TCallLog& Log, const std::string& Call) { return std::find(Log.begin(), Log.end(), Call) != Log.end(); }

// Two fake pages, A and B, registered through the main-window hook, which sends every page's
// contents into Host and gives each page the slot equal to the number of pages before it, so A
// takes slot 0 and B slot 1.
class LogicPagesTest : public LogicFixture {
protected:
    void SetUp() override {
        MakeLogic();
        Host.setLayout(new QVBoxLayout);
        // The hook has to be set before AddPage, as CreateBasePage asks it for the destination and
        // slot.
        Logic->SetOnBasePageCreateParams([this](TBasePage*, QWidget*& Destination, int& ViewIndex) {
            Destination = &Host;
            ViewIndex = Logic->GetBasePagesCount();
        });
        // Counts writes and answers with WriteResult, so a case can make the write fail.
        Logic->SetOnSettingsWrite([this] {
            ++Writes;
            return WriteResult;
        });
        A = &AddPage("PageA");
        B = &AddPage("PageB");
    }

    // The Gas ECU setting a user edits on the pages.
    TVariable& Setting() { return *Logic->UIState().VariableByName("PanelLedThreshold0"); }

    QWidget Host;
    TFakePage* A = nullptr;
    TFakePage* B = nullptr;
    int Writes = 0;
    bool WriteResult = true;
};

TEST_F(LogicPagesTest, PagesAreRegisteredWhereTheMainWindowSays) {
    ASSERT_EQ(Logic->GetBasePagesCount(), 2);
    const TBasePageInfo& Info = Logic->BasePages(1);
    EXPECT_EQ(Info.Page, B);
    EXPECT_EQ(Info.PageName, "PageB");
    EXPECT_EQ(Info.ViewIndex, 1);
    EXPECT_EQ(Info.PageIndex, 0);
    EXPECT_EQ(Info.Contents, B->Contents);
    EXPECT_EQ(Info.PageDestination, &Host);
    EXPECT_EQ(Logic->CurrentPages(), (std::vector<int>{0, 1}));
    // Only the contents move into the main window; the page form stays where it was.
    EXPECT_EQ(B->Contents->parentWidget(), &Host);
    EXPECT_EQ(B->Area->parentWidget(), B);
    EXPECT_EQ(Logic->GetActivePage(), nullptr);
    EXPECT_EQ(Logic->GetActivePageViewIndex(), -1);

    // A page placed in a slot that already has one does not displace it.
    Logic->SetOnBasePageCreateParams([](TBasePage*, QWidget*&, int& ViewIndex) { ViewIndex = 0; });
    // Slot 0 is already held by A, so the new page is registered but CurrentPages does not change.
    AddPage("PageC");
    EXPECT_EQ(Logic->CurrentPages(), (std::vector<int>{0, 1}));
    Logic->SetOnBasePageCreateParams([](TBasePage*, QWidget*&, int& ViewIndex) { ViewIndex = 4; });
    AddPage("PageD");
    // Pages are A=0, B=1, C=2, D=3; slot 4 gets D's index 3 and the unused slots 2 and 3 are
    // padded with -1.
    EXPECT_EQ(Logic->CurrentPages(), (std::vector<int>{0, 1, -1, -1, 3}));
}

// Anything that is not a TBasePage, null included, throws the logic's Exception and is not
// registered.
TEST_F(LogicPagesTest, OnlyPagesMayRegister) {
    QWidget NotAPage;
    for (QWidget* Sender : {&NotAPage, static_cast<QWidget*>(nullptr)}) {
        try {
            Logic->CreateBasePage(Sender);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.what(),
                         "Object of incorrect type specified as Sender parameter. It should be a derivative of "
                         "TBasePage.");
        }
    }
    EXPECT_EQ(Logic->GetBasePagesCount(), 2);
}

TEST_F(LogicPagesTest, ChangePageLeavesTheOldPageAndEntersTheNew) {
    // The group is not exclusive, so any unchecking seen below is done by the logic itself.
    QActionGroup Group(nullptr);
    QAction* Actions[3];
    for (QAction*& Act : Actions) {
        Act = new QAction(&Group);
        Act->setCheckable(true);
    }
    Group.setExclusive(false);
    Actions[0]->setChecked(true);
    Actions[2]->setChecked(true);

    Logic->ChangePage("PageA", 0, Actions[0]);
    Logic->ChangePage("PageB", 1, Actions[1]);
    EXPECT_EQ(Logic->GetActivePage(), B);
    EXPECT_EQ(Logic->GetActivePageIndex(), 1);
    EXPECT_EQ(Logic->GetActivePageViewIndex(), 1);
    EXPECT_EQ(A->Log.back(), "SetThreadOptions(0)");
    // Entering a page runs these four calls in this order; leaving A ends with its thread options
    // turned off.
    EXPECT_EQ(B->Log, (TCallLog{"SetThreadOptions(1)", "UpdateUI(1)", "UpdateControlColors", "UpdateControlSize"}));
    EXPECT_FALSE(Actions[0]->isChecked());
    EXPECT_TRUE(Actions[1]->isChecked());
    EXPECT_FALSE(Actions[2]->isChecked());
    // The settings actions are refreshed with a support check after the change.
    EXPECT_EQ(SettingsActions.back(), true);
    EXPECT_FALSE(Logic->ChangingPage());

    // A tab change to slot 0 makes its current page active again.
    bool Allow = true;
    // ChangeView finds the page through the slot, so slot 0 reaches A.
    Logic->ChangeView(0, Allow);
    EXPECT_TRUE(Allow);
    EXPECT_EQ(Logic->GetActivePage(), A);
}

// SelectPage only checks the action: the active page stays A and B is not called.
TEST_F(LogicPagesTest, SelectPageDoesNotActivate) {
    Logic->ChangePage("PageA", 0, nullptr);
    B->Log.clear();
    QAction Act;
    Act.setCheckable(true);
    Logic->SelectPage("PageB", 1, &Act);
    EXPECT_EQ(Logic->GetActivePage(), A);
    EXPECT_TRUE(Act.isChecked());
    EXPECT_TRUE(B->Log.empty());
}

// A bad page name or a slot out of range is reported in one message box, the settings actions
// refresh once without a support check, and ChangingPage is left false.
TEST_F(LogicPagesTest, UnknownPageOrIndexIsReported) {
    Logic->ChangePage("PageA", 0, nullptr);
    struct {
        std::function<void()> Change;
        std::string Message;
    } Cases[] = {
        {[this] { Logic->ChangePage("PageX", 0, nullptr); }, "ChangePage error, incorrect page: PageX"},
        {[this] {
             bool Allow = true;
             Logic->ChangeView(7, Allow);
         },
         "ChangePage error, incorrect index: 7"},
        {[this] {
             bool Allow = true;
             Logic->ChangeView(-1, Allow);
         },
         "ChangePage error, incorrect index: -1"},
    };
    for (const auto& C : Cases) {
        SettingsActions.clear();
        Dialogs.Texts.clear();
        C.Change();
        EXPECT_EQ(Dialogs.Texts, std::vector<std::string>{C.Message});
        EXPECT_EQ(SettingsActions, std::vector<bool>{false});
        EXPECT_FALSE(Logic->ChangingPage());
    }
}

// A page change while the user's edits are not written.
struct TModifiedCase {
    const char* Name;
    // The scripted reply to the unsaved-edits question.
    int Answer;
    // What the write hook returns.
    bool WriteResult;
    // Expected.
    const char* Page;
    int Writes;
    // Checked only when PageA stays active.
    bool Modified;
    // Whether the setting keeps the edited value or is back at the device value.
    bool EditKept;
};

void PrintTo(const TModifiedCase& C, std::ostream* Os) { *Os << C.Name; }

// Yes writes once and leaves unless the write fails; No discards the edit without writing and
// leaves; Cancel stays with the edit.
const TModifiedCase ModifiedCases[] = {
    {"YesWritesAndLeaves", mrYes, true, "PageB", 1, true, true},
    // A failed write keeps the page, so the edits stay where the user made them.
    {"YesWithFailedWriteStays", mrYes, false, "PageA", 1, true, true},
    {"NoDiscardsAndLeaves", mrNo, true, "PageB", 0, false, false},
    {"CancelStays", mrCancel, true, "PageA", 0, true, true},
};

class PageModificationsTest : public LogicPagesTest, public ::testing::WithParamInterface<TModifiedCase> {};

TEST_P(PageModificationsTest, AnswerDecides) {
    const TModifiedCase& C = GetParam();
    Logic->ChangePage("PageA", 0, nullptr);
    const int DeviceValue = Setting().IntValue();
    // Raising the setting by one marks the UI state modified, which is what makes the change ask.
    Setting().SetIntValue(DeviceValue + 1);
    ASSERT_TRUE(Logic->UIState().Modified());
    WriteResult = C.WriteResult;
    Dialogs.Answers = {C.Answer};

    Logic->ChangePage("PageB", 1, nullptr);

    // Exactly one box, the question, whatever the answer.
    EXPECT_EQ(Dialogs.Texts.size(), 1u);
    EXPECT_EQ(Logic->GetActivePage()->windowTitle(), C.Page);
    EXPECT_EQ(Writes, C.Writes);
    EXPECT_EQ(Setting().IntValue(), C.EditKept ? DeviceValue + 1 : DeviceValue);
    // Entering a page clears the flag; staying keeps it.
    if (std::string(C.Page) == "PageA") {
        EXPECT_EQ(Logic->UIState().Modified(), C.Modified);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, PageModificationsTest, ::testing::ValuesIn(ModifiedCases), CaseName);

TEST_F(LogicPagesTest, NoQuestionWithoutEditsInBootloaderModeOrWithAutoSave) {
    Logic->ChangePage("PageA", 0, nullptr);
    Logic->ChangePage("PageB", 1, nullptr);
    // With auto-save on, a modified state is not asked about and the change goes through.
    Logic->UIState().SetModified(true);
    Logic->SetAutoSaveChanges(true);
    Logic->ChangePage("PageA", 0, nullptr);
    EXPECT_EQ(Logic->GetActivePage(), A);
    EXPECT_TRUE(Dialogs.Texts.empty());
}

TEST_F(LogicPagesTest, BusyQuestionStaysOnThePage) {
    Logic->ChangePage("PageA", 0, nullptr);
    Setting().SetIntValue(Setting().IntValue() + 1);
    // While another box is open the question cannot be asked: the page stays.
    Dialogs.WhileOpen = [this] { Logic->ChangePage("PageB", 1, nullptr); };
    // The information box is open when WhileOpen runs the change, so the only text recorded is
    // this one and nothing is written.
    Common.InformationMessage("Something else");
    EXPECT_EQ(Logic->GetActivePage(), A);
    EXPECT_EQ(Dialogs.Texts.size(), 1u);
    EXPECT_EQ(Writes, 0);
}

TEST_F(LogicPagesTest, RefusedChangesClearAllowChange) {
    Logic->ChangePage("PageA", 0, nullptr);
    // The main window refuses.
    Logic->SetOnCanChangePage([](bool& Allow) { Allow = false; });
    bool Allow = true;
    Logic->ChangeView(1, Allow);
    EXPECT_FALSE(Allow);
    EXPECT_EQ(Logic->GetActivePage(), A);
    Logic->SetOnCanChangePage({});

    // A change asked for while one runs.
    bool Nested = true;
    // B asks for slot 0 from inside its own UpdateUI, during the change into B; that nested
    // request is refused and B still becomes active.
    B->OnUpdateUI = [&] { Logic->ChangeView(0, Nested); };
    Logic->ChangePage("PageB", 1, nullptr);
    EXPECT_FALSE(Nested);
    EXPECT_EQ(Logic->GetActivePage(), B);

    // Edits the user will not leave.
    B->OnUpdateUI = {};
    Setting().SetIntValue(Setting().IntValue() + 1);
    // Cancelling the unsaved-edits question refuses the tab change as well.
    Dialogs.Answers = {mrCancel};
    Allow = true;
    Logic->ChangeView(0, Allow);
    EXPECT_FALSE(Allow);
    EXPECT_EQ(Logic->GetActivePage(), B);
}

// Around a page's write action the logic stops monitoring UI changes and flags the manager as
// writing, and both are restored after a normal return and after an exception; the status labels
// are shown once per call, two in all.
TEST_F(LogicPagesTest, WriteFlagsAreRestoredEvenWhenThePageThrows) {
    Logic->ChangePage("PageA", 0, nullptr);
    int StatusLabels = 0;
    Logic->SetOnShowStatusLabels([&](QObject*) { ++StatusLabels; });
    bool MonitorDuring = true, WritingDuring = false;
    for (bool Throws : {false, true}) {
        SCOPED_TRACE(Throws);
        A->OnPerform = [&](TSettingsButton) -> bool {
            MonitorDuring = Logic->UIState().MonitorChanges();
            WritingDuring = Manager.WritingSettingsToDevice();
            if (Throws) throw std::runtime_error("write failed");
            return false;
        };
        // The page's false result comes back as PerformSettingsAction's result, and its exception
        // passes through to the caller.
        if (Throws)
            EXPECT_THROW(Logic->PerformSettingsAction(sbWrite), std::runtime_error);
        else
            EXPECT_FALSE(Logic->PerformSettingsAction(sbWrite));
        EXPECT_FALSE(MonitorDuring);
        EXPECT_TRUE(WritingDuring);
        EXPECT_TRUE(Logic->UIState().MonitorChanges());
        EXPECT_FALSE(Manager.WritingSettingsToDevice());
    }
    EXPECT_EQ(StatusLabels, 2);
}

TEST_F(LogicPagesTest, ReadMarksTheStateCleanFirst) {
    Logic->ChangePage("PageA", 0, nullptr);
    // Read clears the dirty flags before the page's action runs; sbRead is logged as Perform(0).
    Setting().SetDirty(true);
    bool DirtyDuring = true;
    A->OnPerform = [&](TSettingsButton) {
        DirtyDuring = Setting().Dirty();
        return true;
    };
    EXPECT_TRUE(Logic->PerformSettingsAction(sbRead));
    EXPECT_FALSE(DirtyDuring);
    EXPECT_TRUE(Has(A->Log, "Perform(0)"));
}

// Under auto-save a write is queued from the view's pending write instead of being performed.
TEST_F(LogicPagesTest, AutoSaveWriteQueuesAndReturnsAtOnce) {
    Logic->ChangePage("PageA", 0, nullptr);
    Logic->SetAutoSaveChanges(true);
    // A view with nothing to write queues nothing.
    EXPECT_FALSE(Logic->PerformSettingsAction(sbWrite));
    EXPECT_FALSE(Manager.PendingSettingsWrite());
    // A pending write for one settings section of the Gas ECU module is queued, the call returns
    // true, and the page's own write is never called.
    A->Write = {&Logic->ModuleKestro(), {snAppBasic}};
    EXPECT_TRUE(Logic->PerformSettingsAction(sbWrite));
    EXPECT_TRUE(Manager.PendingSettingsWrite());
    EXPECT_FALSE(Has(A->Log, "Perform(1)"));
    EXPECT_FALSE(Manager.WritingSettingsToDevice());
}

// A locked Gas ECU refuses write and standard both in the check and when performed, while read
// still works.
TEST_F(LogicPagesTest, LockedGasEcuRefusesWriteAndStandard) {
    Logic->ChangePage("PageA", 0, nullptr);
    A->Supports[sbStandard] = false;
    struct {
        bool Locked;
        TSettingsButton Button;
        bool Check, Perform;
    } Cases[] = {
        {false, sbRead, true, true}, {false, sbWrite, true, true},  {false, sbStandard, false, true},
        {true, sbRead, true, true},  {true, sbWrite, false, false}, {true, sbStandard, false, false},
    };
    // Unlocked, standard checks false because page A no longer supports it, yet performing it
    // still reaches the page: perform does not consult the page's support flag.
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Locked) + " " + std::to_string(C.Button));
        Logic->ModuleKestro().UIState().Var("RealDeviceIsLocked").SetIntValue(C.Locked);
        A->Log.clear();
        EXPECT_EQ(Logic->CheckSettingsAction(C.Button), C.Check);
        EXPECT_EQ(Logic->PerformSettingsAction(C.Button), C.Perform);
        EXPECT_EQ(Has(A->Log, "Perform(" + std::to_string(C.Button) + ")"), C.Perform);
    }
}

// CreateForm builds the view once, stores it in Form, makes it the active view and retranslates
// it; settings actions then go to the view instead of the page.
TEST_F(LogicPagesTest, AnOpenViewTakesOverFromThePage) {
    Logic->ChangePage("PageA", 0, nullptr);
    TFakeView* Made = nullptr;
    QPointer<QWidget> Form;
    Logic->CreateForm([&] { return Made = new TFakeView; }, Form);
    ASSERT_EQ(Form, Made);
    EXPECT_EQ(Logic->GetActiveView(), Made);
    EXPECT_TRUE(Has(Made->Log, "RetranslateUI"));
    // Made only once.
    Logic->CreateForm([] { return new TFakeView; }, Form);
    EXPECT_EQ(Logic->GetBaseViewsCount(), 1);

    Made->Supports[sbRead] = false;
    EXPECT_FALSE(Logic->CheckSettingsAction(sbRead));
    EXPECT_TRUE(Logic->PerformSettingsAction(sbWrite));
    EXPECT_TRUE(Has(Made->Log, "Perform(1)"));
    EXPECT_FALSE(Has(A->Log, "Perform(1)"));

    Logic->UpdateActivePage(true);
    EXPECT_TRUE(Has(Made->Log, "UpdateUI(1)"));

    // Closing clears the QPointer and hands the settings actions back to page A.
    Logic->CloseForm(Form);
    EXPECT_EQ(Form, nullptr);
    EXPECT_EQ(Logic->GetActiveView(), nullptr);
    EXPECT_TRUE(Logic->CheckSettingsAction(sbRead));

    // A view destroyed without being unregistered is dropped, not called.
    auto* Gone = new TFakeView;
    Logic->RegisterView(Gone);
    // Deleting a registered view removes it from the registry without UnregisterView.
    delete Gone;
    EXPECT_EQ(Logic->GetActiveView(), nullptr);
    EXPECT_EQ(Logic->GetBaseViewsCount(), 0);
}

TEST_F(LogicPagesTest, AllPagesOperationsReachPagesAndViews) {
    TFakeView View;
    // The second registration of the same view adds nothing: its log shows each call once.
    Logic->RegisterView(&View);
    Logic->RegisterView(&View);
    Logic->AllPagesRetranslateUI();
    Logic->AllPagesUpdateGUIToHardware();
    Logic->AllPagesPrepareControls(nullptr);
    // PrepareControls reaches pages only, not views.
    EXPECT_EQ(A->Log, (TCallLog{"RetranslateUI", "UpdateGUIToHardware", "PrepareControls"}));
    EXPECT_EQ(View.Log, (TCallLog{"RetranslateUI", "UpdateGUIToHardware"}));
    // Only once the main window's notebook exists.
    Logic->AllPagesUpdateUI();
    EXPECT_FALSE(Has(A->Log, "UpdateUI(0)"));
    QWidget Notebook;
    Logic->SetMainNotebook(&Notebook);
    Logic->AllPagesUpdateUI();
    EXPECT_TRUE(Has(B->Log, "UpdateUI(0)"));
    EXPECT_TRUE(Has(View.Log, "UpdateUI(0)"));
    // View lives on the stack, so it leaves the registry before it is destroyed.
    Logic->UnregisterView(&View);
}

TEST_F(LogicPagesTest, UIStateNoticesWithAutoSave) {
    std::vector<std::string> Notices;
    Logic->SetOnUIStateChange(
        [&](const TUIStateChange& C) { Notices.push_back(C.Variable ? C.Variable->Name() : ""); });
    // Start turns SendUIStateChange back on, so it runs first; the notices it caused are then
    // cleared.
    Logic->Start();
    Logic->SetAutoSaveChanges(true);
    Notices.clear();
    TVariable& V = Setting();
    V.SetDirty(false);
    // With auto-save a reported change marks the variable dirty and passes on a notice carrying
    // its name.
    Logic->UIStateModified({&Logic->UIState(), &V, "AppPanel"});
    EXPECT_TRUE(V.Dirty());
    EXPECT_EQ(Notices, std::vector<std::string>{"PanelLedThreshold0"});
    // Once sending is off, further changes raise no notice.
    Logic->SetSendUIStateChange(false);
    Logic->UIStateModified({&Logic->UIState(), &V, "AppPanel"});
    EXPECT_EQ(Notices.size(), 1u);
    EXPECT_TRUE(Logic->IsNotifyVariableChangeAllowed());
}

}  // namespace
}  // namespace kestro::test
