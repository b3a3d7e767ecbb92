// The tab-less notebook: selecting pages by index and name, the page list, page moves and where
// the focus goes.

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

#include "ui/rw_notebook.h"

namespace kestro::test {
namespace {

// The indices PageChanged reported.
struct TChanges : std::vector<int> {
    // Records every PageChanged index in the order emitted, from construction on, so selections
    // made earlier, such as the one in SetUp, are not in the list.
    explicit TChanges(TRWNotebook& N) {
        QObject::connect(&N, &TRWNotebook::PageChanged, [this](int Index) { push_back(Index); });
    }
};

// The places of the pages that would show with the notebook.
std::vector<int> ShownPages(const TRWNotebook& N) {
    // isHidden reads only each page's own hidden flag, so this works while the notebook itself has
    // never been shown.
    std::vector<int> Shown;
    for (int I = 0; I < N.PageCount(); ++I)
        if (!N.Page(I)->isHidden()) Shown.push_back(I);
    return Shown;
}

// Exactly the selected page shows, or none when none is selected.
void ExpectShowsSelected(const TRWNotebook& N) {
    // A negative PageIndex means nothing is selected; the tests expect -1 for an empty notebook.
    if (N.PageIndex() < 0)
        EXPECT_TRUE(ShownPages(N).empty());
    else
        EXPECT_EQ(ShownPages(N), std::vector<int>{N.PageIndex()});
}

// Pages "A", "B", "C" with "B" selected.
class RWNotebookTest : public ::testing::Test {
protected:
    // SetPages replaces the default page. With index 1 selected, choosing 0 or 2 is a real change,
    // and choosing 1 again is not.
    void SetUp() override {
        N.SetPages({"A", "B", "C"});
        N.SetPageIndex(1);
    }
    TRWNotebook N;
};

// A fresh notebook holds one page captioned "Default", selected, at 150 by 150.
TEST(RWNotebook, StartsWithOneDefaultPageSelected) {
    TRWNotebook N;
    EXPECT_EQ(N.Pages(), QStringList{"Default"});
    EXPECT_EQ(N.PageIndex(), 0);
    EXPECT_EQ(N.ActivePage(), "Default");
    EXPECT_EQ(N.size(), QSize(150, 150));
    ExpectShowsSelected(N);
}

// Value is passed to SetPageIndex; Changes says whether the selection should move there and
// PageChanged should fire.
struct TIndexCase {
    int Value;
    bool Changes;
};

// Runs each TIndexCase on the A/B/C fixture with B selected.
class RWNotebookIndex : public RWNotebookTest, public ::testing::WithParamInterface<TIndexCase> {};

// An index equal to the current one (1) or outside 0..2 leaves the selection on 1 and emits
// nothing. 0 or 2 is selected and emitted exactly once.
TEST_P(RWNotebookIndex, SelectsOnlyAnotherExistingPage) {
    const TIndexCase C = GetParam();
    TChanges Changed(N);
    N.SetPageIndex(C.Value);
    EXPECT_EQ(N.PageIndex(), C.Changes ? C.Value : 1);
    EXPECT_EQ(Changed, C.Changes ? std::vector<int>{C.Value} : std::vector<int>{});
    ExpectShowsSelected(N);
}

// INT_MIN and INT_MAX check the range test at the extreme ints, next to the plain off-by-one
// values -1 and 3.
INSTANTIATE_TEST_SUITE_P(RWNotebook, RWNotebookIndex,
                         ::testing::Values(TIndexCase{0, true}, TIndexCase{2, true}, TIndexCase{1, false},
                                           TIndexCase{-1, false}, TIndexCase{3, false}, TIndexCase{INT_MIN, false},
                                           TIndexCase{INT_MAX, false}));

// An unknown name is ignored, and naming the page already selected emits nothing, so the only
// recorded change is the first one to 2.
TEST_F(RWNotebookTest, ActivePageSelectsByName) {
    TChanges Changed(N);
    N.SetActivePage("C");
    EXPECT_EQ(N.PageIndex(), 2);
    N.SetActivePage("missing");
    N.SetActivePage("C");
    EXPECT_EQ(N.PageIndex(), 2);
    EXPECT_EQ(N.ActivePage(), "C");
    EXPECT_EQ(Changed, std::vector<int>{2});
}

// At is clamped to 0..PageCount. From A,B,C: at 1 gives A,New,B,C; at 0 gives New,A,New,B,C; 9
// becomes 5, the end; -3 becomes 0. That ends as the list checked below.
TEST_F(RWNotebookTest, InsertingCreatesAndSelectsTheNewPage) {
    // At, before and after the selected place, and beyond both ends.
    for (const auto& [At, Place] : std::vector<std::pair<int, int>>{{1, 1}, {0, 0}, {9, 5}, {-3, 0}}) {
        // InsertPage returns the page it created, and that page becomes the selection.
        TRWPage* P = N.InsertPage(At, "New");
        EXPECT_EQ(N.Page(Place), P) << At;
        EXPECT_EQ(N.PageIndex(), Place) << At;
        EXPECT_EQ(P->Caption(), "New");
        ExpectShowsSelected(N);
    }
    EXPECT_EQ(N.Pages(), (QStringList{"New", "New", "A", "New", "B", "C", "New"}));
}

// DeletePage selects the first remaining page even when the deleted page came before the selected
// one, as in the case Selected 2, Deleted 1.
TEST_F(RWNotebookTest, DeletingFreesThePageAndSelectsTheFirst) {
    // The selected page itself, one before it, and the first while it is selected.
    struct TCase {
        int Selected, Deleted;
        QStringList Left;
    };
    for (const TCase& C : {TCase{1, 1, {"A", "C"}}, TCase{2, 1, {"A", "C"}}, TCase{0, 0, {"B", "C"}}}) {
        N.SetPages({"A", "B", "C"});
        N.SetPageIndex(C.Selected);
        // A QPointer turns null when its object is destroyed, so this checks that the page is
        // freed and not merely taken out of the list.
        QPointer<TRWPage> Gone = N.Page(C.Deleted);
        N.DeletePage(C.Deleted);
        EXPECT_TRUE(Gone.isNull());
        EXPECT_EQ(N.Pages(), C.Left);
        EXPECT_EQ(N.PageIndex(), 0);
        ExpectShowsSelected(N);
    }
    // Index 7 is out of range and ignored. The last case left B and C.
    N.DeletePage(7);
    EXPECT_EQ(N.PageCount(), 2);
    N.DeletePage(0);
    N.DeletePage(0);
    EXPECT_EQ(N.PageCount(), 0);
    // Deleting the last page leaves no selection: index -1 and an empty caption.
    EXPECT_EQ(N.PageIndex(), -1);
    EXPECT_EQ(N.ActivePage(), "");
}

// Moving A,B,C from 1 to 2 gives A,C,B. The selection follows page B to index 2 without a
// PageChanged. A target of 9 is out of range, and MovePage then does nothing.
TEST_F(RWNotebookTest, MovingExchangesAndKeepsTheSelectedPageShown) {
    TRWPage* B = N.Page(1);
    TChanges Changed(N);
    N.MovePage(1, 2);
    EXPECT_EQ(N.Pages(), (QStringList{"A", "C", "B"}));
    EXPECT_EQ(N.CurrentPage(), B);
    EXPECT_EQ(N.PageIndex(), 2);
    N.MovePage(0, 9);
    EXPECT_EQ(N.Pages(), (QStringList{"A", "C", "B"}));
    EXPECT_TRUE(Changed.empty());
    ExpectShowsSelected(N);
}

// ClearPages frees every page object and leaves no selection.
TEST_F(RWNotebookTest, ClearingFreesAllPages) {
    QPointer<TRWPage> A = N.Page(0);
    N.ClearPages();
    EXPECT_TRUE(A.isNull());
    EXPECT_EQ(N.PageCount(), 0);
    EXPECT_EQ(N.PageIndex(), -1);
    // Selecting an index the cleared notebook had before still shows a new page.
    N.AddPage("X");
    N.AddPage("Y");
    // The index was -1 after clearing, so selecting 1 here is a real change to the new page Y.
    N.SetPageIndex(1);
    EXPECT_EQ(N.ActivePage(), "Y");
    ExpectShowsSelected(N);
}

// The cases run in sequence on one list. B at 1 to 0 gives B,A,C; 99 clamps to 2, giving A,C,B; -1
// clamps to 0; 1 restores A,B,C. The selection follows B each time.
TEST_F(RWNotebookTest, PageIndexMovesThePage) {
    TRWPage* B = N.Page(1);
    struct TCase {
        int To, Place;
        QStringList Pages;
    };
    for (const TCase& C : {TCase{0, 0, {"B", "A", "C"}}, TCase{99, 2, {"A", "C", "B"}}, TCase{-1, 0, {"B", "A", "C"}},
                           TCase{1, 1, {"A", "B", "C"}}}) {
        B->SetIndex(C.To);
        EXPECT_EQ(B->Index(), C.Place) << C.To;
        EXPECT_EQ(N.Pages(), C.Pages) << C.To;
        EXPECT_EQ(N.PageIndex(), C.Place) << C.To;
        ExpectShowsSelected(N);
    }
}

// Deleting a page object directly also drops it from the list. Losing an unselected page keeps B
// selected. Losing the selected page leaves no selection, where DeletePage would have picked the
// first page.
TEST_F(RWNotebookTest, PageFreedOnItsOwnLeavesTheList) {
    delete N.Page(0);
    EXPECT_EQ(N.Pages(), (QStringList{"B", "C"}));
    EXPECT_EQ(N.ActivePage(), "B");
    delete N.CurrentPage();
    EXPECT_EQ(N.PageIndex(), -1);
    N.SetPageIndex(0);
    EXPECT_EQ(N.ActivePage(), "C");
}

// ShowControl selects the page that contains the widget, whether the widget is a child of the page
// or the page itself.
TEST_F(RWNotebookTest, ShowingAControlSelectsItsPage) {
    auto* Edit = new QLineEdit(N.Page(2));
    N.ShowControl(Edit);
    EXPECT_EQ(N.PageIndex(), 2);
    N.ShowControl(N.Page(0));
    EXPECT_EQ(N.PageIndex(), 0);
}

// processEvents lets the show and resize be handled before the page geometry is read.
TEST_F(RWNotebookTest, PagesFillTheNotebook) {
    N.show();
    N.resize(300, 200);
    QApplication::processEvents();
    for (int I = 0; I < N.PageCount(); ++I) EXPECT_EQ(N.Page(I)->geometry(), N.rect()) << I;
}

// A window with an edit outside the notebook and one on each page.
class RWNotebookFocus : public ::testing::Test {
protected:
    // Each page gets a disabled edit first, so the focus tests can check that switching skips
    // controls that cannot take the focus.
    void SetUp() override {
        auto* Lay = new QVBoxLayout(&Window);
        Outside = new QLineEdit(&Window);
        Lay->addWidget(Outside);
        N = new TRWNotebook(&Window);
        Lay->addWidget(N);
        N->SetPages({"One", "Two"});
        for (int I = 0; I < 2; ++I) {
            auto* PageLay = new QVBoxLayout(N->Page(I));
            // A control that cannot take the focus comes first.
            auto* Disabled = new QLineEdit(N->Page(I));
            Disabled->setEnabled(false);
            PageLay->addWidget(Disabled);
            Edits[I] = new QLineEdit(N->Page(I));
            PageLay->addWidget(Edits[I]);
        }
        N->SetPageIndex(0);
        Window.show();
        Window.activateWindow();
        // Focus only works in the active window. This waits up to five seconds for activation, and
        // the ASSERT ends the test if it never comes.
        const QDeadlineTimer Deadline(5000);
        while (QApplication::activeWindow() != &Window && !Deadline.hasExpired()) QApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), &Window);
    }
    QWidget Window;
    QLineEdit* Outside;
    TRWNotebook* N;
    // Edits[I] is the focusable edit on page I.
    QLineEdit* Edits[2];
};

// Focus inside the old page moves to the new page's first control that can take it, past the
// disabled edit.
TEST_F(RWNotebookFocus, FocusOnTheOldPageMovesToTheNewPagesFirstControl) {
    Edits[0]->setFocus();
    ASSERT_TRUE(Edits[0]->hasFocus());
    N->SetPageIndex(1);
    EXPECT_TRUE(Edits[1]->hasFocus());
}

// Switching pages leaves the focus alone when it sits outside the notebook.
TEST_F(RWNotebookFocus, FocusOutsideTheNotebookStays) {
    Outside->setFocus();
    N->SetPageIndex(1);
    EXPECT_TRUE(Outside->hasFocus());
}

}  // namespace
}  // namespace kestro::test
