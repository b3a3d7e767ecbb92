/*
 * Tests a tab widget whose bar asks a currentChanging handler before every switch that would
 * change the tab, whether the switch comes from a click, a key, SafeSwitchTab,
 * SafeSwitchActivePage or an accessibility press. The fixture builds three named pages, records
 * each asked index in Asked and each completed change in Changed, and answers with Allow. A test
 * flips Allow to turn a refusal into a consent. Click and Key send press and release pairs
 * straight to their target with sendEvent, so each one is handled before the helper returns. The
 * last tests check what accessibility reports, which repaints a page's change causes, and how the
 * bar is laid out.
 */
#include "widgets/tab_bar.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/paint_count.h"

namespace kestro {
namespace {

// Three pages whose handler allows a switch only while Allow is set.
class TabBarTest : public ::testing::Test {
protected:
    // The pages are created with new and handed to addTab, which reparents them to the tab widget,
    // so the fixture never deletes them itself.
    TabBarTest() {
        for (const char* Name : {"First", "Second", "Third"}) {
            auto* Page = new QWidget;
            Page->setObjectName(Name);
            Tabs.addTab(Page, Name);
        }
        // Sized and shown so that the bar has real tab rectangles for Click to aim at.
        Tabs.resize(400, 300);
        Tabs.show();
        // Index is recorded before the answer is given, so a refused attempt still shows in Asked;
        // Allowed is a reference the bar reads back after the signal returns.
        QObject::connect(&Tabs, &TTabWidget::currentChanging, [this](int Index, bool& Allowed) {
            Asked.push_back(Index);
            Allowed = Allow;
        });
        // Only completed switches reach this handler, so Changed stays empty for as long as every
        // attempt is refused.
        QObject::connect(&Tabs, &QTabWidget::currentChanged, [this](int Index) { Changed.push_back(Index); });
    }

    // A press and release at the centre of the tab's rectangle; both local and global positions
    // are given, so Global is mapped from the bar's local point.
    void Click(int Index) {
        TTabBar* Bar = Tabs.Bar();
        const QPointF At = Bar->tabRect(Index).center();
        const QPointF Global = Bar->mapToGlobal(At);
        QMouseEvent Press(QEvent::MouseButtonPress, At, Global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Bar, &Press);
        QMouseEvent Release(QEvent::MouseButtonRelease, At, Global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Bar, &Release);
    }

    static void Key(QWidget* Target, int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
        QKeyEvent Press(QEvent::KeyPress, Key, Modifiers);
        QApplication::sendEvent(Target, &Press);
        QKeyEvent Release(QEvent::KeyRelease, Key, Modifiers);
        QApplication::sendEvent(Target, &Release);
    }

    // Three views of the current tab are checked: the widget's index, the bar's index and the page
    // shown. A switch that moved the bar but not the page fails here.
    void ExpectOn(int Index) {
        EXPECT_EQ(Tabs.currentIndex(), Index);
        EXPECT_EQ(Tabs.Bar()->currentIndex(), Index);
        EXPECT_EQ(Tabs.currentWidget(), Tabs.widget(Index));
    }

    TTabWidget Tabs;
    bool Allow = false;
    std::vector<int> Asked;
    std::vector<int> Changed;
};

// The first click is refused, so the tab stays on 0, Asked is {2} and Changed is empty. Once Allow
// is set, the same click switches to 2. A click on the current tab asks nothing, so Asked stays
// {2, 2}.
TEST_F(TabBarTest, ClickAsksFirst) {
    Click(2);
    ExpectOn(0);
    EXPECT_EQ(Asked, std::vector<int>{2});
    EXPECT_TRUE(Changed.empty());

    Allow = true;
    Click(2);
    ExpectOn(2);
    EXPECT_EQ(Changed, std::vector<int>{2});

    Click(2);  // the current tab: nothing to ask
    EXPECT_EQ(Asked, (std::vector<int>{2, 2}));
}

// Right on the bar and Ctrl+Tab on the widget both aim at index 1 from index 0, and both are
// refused, which gives Asked {1, 1}. Once allowed, Right moves to 1 and then Ctrl+Tab moves to 2.
TEST_F(TabBarTest, KeysAskFirst) {
    Key(Tabs.Bar(), Qt::Key_Right);
    Key(&Tabs, Qt::Key_Tab, Qt::ControlModifier);
    ExpectOn(0);
    EXPECT_EQ(Asked, (std::vector<int>{1, 1}));
    EXPECT_TRUE(Changed.empty());

    Allow = true;
    Key(Tabs.Bar(), Qt::Key_Right);
    ExpectOn(1);
    Key(&Tabs, Qt::Key_Tab, Qt::ControlModifier);
    ExpectOn(2);
    EXPECT_EQ(Changed, (std::vector<int>{1, 2}));
}

// SafeSwitchTab takes either the tab widget or its bar, and a refused switch returns false and
// leaves the tab as it was.
TEST_F(TabBarTest, SafeSwitchTabRefusedLeavesTheTab) {
    EXPECT_FALSE(SafeSwitchTab(&Tabs, 1, true));
    EXPECT_FALSE(SafeSwitchTab(Tabs.Bar(), 2, true));
    ExpectOn(0);
    EXPECT_EQ(Asked, (std::vector<int>{1, 2}));
    EXPECT_TRUE(Changed.empty());
}

// With notify false the switch to 1 happens without currentChanged; with true it is emitted. The
// current index returns true without asking, and the out-of-range indexes 3 and -1 return false
// without asking, so Asked keeps 2 entries.
TEST_F(TabBarTest, SafeSwitchTabWithAndWithoutNotify) {
    Allow = true;
    EXPECT_TRUE(SafeSwitchTab(&Tabs, 1, false));
    ExpectOn(1);
    EXPECT_TRUE(Changed.empty());

    EXPECT_TRUE(SafeSwitchTab(Tabs.Bar(), 2, true));  // through the tab widget: the page follows
    ExpectOn(2);
    EXPECT_EQ(Changed, std::vector<int>{2});
    EXPECT_EQ(Asked, (std::vector<int>{1, 2}));

    EXPECT_TRUE(SafeSwitchTab(&Tabs, 2, true));  // already there: nobody asked
    EXPECT_FALSE(SafeSwitchTab(&Tabs, 3, true));
    EXPECT_FALSE(SafeSwitchTab(&Tabs, -1, true));
    EXPECT_EQ(Asked.size(), 2u);
}

// A page whose tab is hidden and a widget that is not a page are both refused; a visible page is
// switched to.
TEST_F(TabBarTest, SafeSwitchActivePage) {
    Allow = true;
    QWidget* Third = Tabs.widget(2);
    Tabs.setTabVisible(1, false);
    EXPECT_FALSE(SafeSwitchActivePage(&Tabs, Tabs.widget(1), true));
    QWidget Stranger;
    EXPECT_FALSE(SafeSwitchActivePage(&Tabs, &Stranger, true));
    EXPECT_TRUE(SafeSwitchActivePage(&Tabs, Third, true));
    EXPECT_EQ(Tabs.currentWidget(), Third);
}

// What a reader is told of the tabs: each by its text, the current one selected (Qt itself
// marks it focused only), and pressing a tab asks first, as a click does.
TEST_F(TabBarTest, AReaderIsToldTheSelectedTabAndPressesLikeAClick) {
    // The name heard drops the mnemonic ampersand and turns the doubled one into a single one,
    // giving "Fourth & more".
    Tabs.addTab(new QWidget, "&Fourth && more");
    Tabs.setTabEnabled(3, false);
    Tabs.setTabVisible(1, false);
    QAccessibleInterface* Bar = QAccessible::queryAccessibleInterface(Tabs.Bar());
    ASSERT_NE(Bar, nullptr);
    EXPECT_EQ(Bar->role(), QAccessible::PageTabList);
    // Checks that indexOfChild reverses child for every child, and collects the name and selected
    // state of each PageTab child; children of any other role are skipped.
    auto Heard = [&] {
        std::vector<std::pair<QString, bool>> Result;
        for (int I = 0; I < Bar->childCount(); ++I) {
            QAccessibleInterface* Child = Bar->child(I);
            EXPECT_EQ(Bar->indexOfChild(Child), I);
            if (Child->role() == QAccessible::PageTab)
                Result.emplace_back(Child->text(QAccessible::Name), Child->state().selected);
        }
        return Result;
    };
    using TTabs = std::vector<std::pair<QString, bool>>;
    EXPECT_EQ(Heard(), (TTabs{{"First", true}, {"Second", false}, {"Third", false}, {"Fourth & more", false}}));
    // The hidden second tab is reported invisible with an empty rectangle, and the disabled fourth
    // tab stays listed but is marked disabled.
    QAccessibleInterface* Second = Bar->child(1);
    QAccessibleInterface* Fourth = Bar->child(3);
    EXPECT_TRUE(Second->state().invisible);
    EXPECT_TRUE(Second->rect().isEmpty());
    EXPECT_TRUE(Fourth->state().disabled);
    EXPECT_FALSE(Bar->child(2)->rect().isEmpty());
    EXPECT_EQ(Bar->child(2)->parent(), Bar);

    // A press goes through the same asking as a click: the first press is refused with Asked {2},
    // and after Allow the second one switches, so the selected state moves to Third.
    QAccessibleActionInterface* Press = Bar->child(2)->actionInterface();
    ASSERT_NE(Press, nullptr);
    Press->doAction(QAccessibleActionInterface::pressAction());
    ExpectOn(0);
    EXPECT_EQ(Asked, std::vector<int>{2});
    Allow = true;
    Press->doAction(QAccessibleActionInterface::pressAction());
    ExpectOn(2);
    EXPECT_EQ(Heard(), (TTabs{{"First", false}, {"Second", false}, {"Third", true}, {"Fourth & more", false}}));

    // Any tab bar of the program, not only its own.
    QTabBar Plain;
    for (const char* Name : {"A", "B"}) Plain.addTab(Name);
    // With the current index set to 1, only child 1 is reported selected.
    Plain.setCurrentIndex(1);
    QAccessibleInterface* PlainBar = QAccessible::queryAccessibleInterface(&Plain);
    ASSERT_NE(PlainBar, nullptr);
    EXPECT_FALSE(PlainBar->child(0)->state().selected);
    EXPECT_TRUE(PlainBar->child(1)->state().selected);
}

// A bar without a tab widget takes the same SafeSwitchTab rules: a refusal keeps 0, notify false
// switches without currentChanged, and notify true switches back with exactly one emission.
TEST(TabBarAloneTest, SafeSwitchTabOnABar) {
    TTabBar Bar;
    for (const char* Name : {"A", "B"}) Bar.addTab(Name);
    bool Allow = false;
    QObject::connect(&Bar, &TTabBar::currentChanging, [&](int, bool& Allowed) { Allowed = Allow; });
    int Changed = 0;
    QObject::connect(&Bar, &QTabBar::currentChanged, [&] { ++Changed; });

    EXPECT_FALSE(SafeSwitchTab(&Bar, 1, true));
    EXPECT_EQ(Bar.currentIndex(), 0);
    Allow = true;
    EXPECT_TRUE(SafeSwitchTab(&Bar, 1, false));
    EXPECT_EQ(Bar.currentIndex(), 1);
    EXPECT_EQ(Changed, 0);
    EXPECT_TRUE(SafeSwitchTab(&Bar, 0, true));
    EXPECT_EQ(Changed, 1);
}

TEST_F(TabBarTest, ANewReadingInAPageRepaintsTheReadingButNotTheBar) {
    auto* Value = new QLabel("1", Tabs.widget(0));
    auto* Layout = new QVBoxLayout(Tabs.widget(0));
    Layout->addWidget(Value);
    // Settled before the counters are installed, so paints from the first layout are not counted.
    test::Settle();
    test::TPaintCount BarPaints, ValuePaints;
    Tabs.Bar()->installEventFilter(&BarPaints);
    Value->installEventFilter(&ValuePaints);

    for (const char* Text : {"12", "123", "1234", "7"}) {
        Value->setText(Text);
        test::Settle();
    }
    // Four text changes, each settled, should give the label at least four paints while the bar
    // gets none.
    EXPECT_GE(ValuePaints.Count, 4);
    EXPECT_EQ(BarPaints.Count, 0);
}

// A longer caption must widen the bar to its new size hint rather than leave it at its old width.
TEST_F(TabBarTest, ABarThatGrowsIsLaidOutAgain) {
    test::Settle();
    const int Before = Tabs.Bar()->width();
    Tabs.setTabText(2, "A caption much longer than the others");
    test::Settle();
    EXPECT_GT(Tabs.Bar()->width(), Before);
    EXPECT_EQ(Tabs.Bar()->width(), Tabs.Bar()->sizeHint().width());
}

}  // namespace
}  // namespace kestro
