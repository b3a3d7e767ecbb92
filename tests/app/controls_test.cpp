/*
 * Tests the GUI helpers: calls posted to run later on an object's thread, a sleep that keeps
 * handling events, a check-box change that no handler sees, the look of a modified button,
 * centring controls in their parent, and finding a control's nearest window. Each test owns its
 * widgets on the stack, so Qt parenting deletes the children when the test returns. Tests that
 * wait pump the GUI thread's events through ProcessEventsUntil instead of running an event loop.
 */
#include "app/controls.h"
#include "app/waiting.h"

#include "support/wait.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kestro {
namespace {

// Handles the GUI thread's events until Done, within the patience of the tests.
template <class TPredicate>
bool ProcessEventsUntil(TPredicate&& Done) {
    // Each poll first handles whatever has been posted and only then asks Done, so a condition set
    // by a posted call is seen on the same poll.
    return test::WaitFor([&] {
        QCoreApplication::processEvents();
        return Done();
    });
}

TEST(InvokeLaterTest, RunsAfterTheCurrentEvent) {
    QObject Target;
    bool Ran = false;
    InvokeLater(&Target, [&] { Ran = true; });
    // Neither a null function nor a null target may post anything; the target-less call fails the
    // test if it ever runs.
    InvokeLater(&Target, nullptr);  // nothing to run
    InvokeLater(nullptr, [&] { ADD_FAILURE() << "ran without a target"; });
    EXPECT_FALSE(Ran);
    EXPECT_TRUE(ProcessEventsUntil([&] { return Ran; }));
}

TEST(InvokeLaterTest, TargetDestroyedMeanwhileIsSkipped) {
    auto* Target = new QObject;
    QObject Sentinel;
    bool Skipped = true;
    bool SentinelRan = false;
    InvokeLater(Target, [&] { Skipped = false; });
    // The call was posted but not yet handled, so deleting its target here must drop it before it
    // writes to Skipped.
    delete Target;
    InvokeLater(&Sentinel, [&] { SentinelRan = true; });  // posted later, so run later
    EXPECT_TRUE(ProcessEventsUntil([&] { return SentinelRan; }));
    EXPECT_TRUE(Skipped);
}

TEST(InvokeLaterTest, FromAnotherThreadRunsOnTheGuiThread) {
    QObject Target;
    std::atomic<bool> Ran = false;
    QThread* RanOn = nullptr;
    std::thread Worker([&] {
        InvokeLater(&Target, [&] {
            RanOn = QThread::currentThread();
            Ran = true;
        });
    });
    // The worker has finished before any event is handled, yet its posted call still runs on the
    // application's thread.
    Worker.join();
    EXPECT_TRUE(ProcessEventsUntil([&] { return Ran.load(); }));
    EXPECT_EQ(RanOn, QCoreApplication::instance()->thread());
}

TEST(SleepTest, HandlesEventsMeanwhile) {
    QObject Target;
    bool Ran = false;
    InvokeLater(&Target, [&] { Ran = true; });
    // With its last argument true, Sleep handles posted events while it waits, so the call posted
    // just above has run by the time it returns.
    Sleep(20, 5, true);
    EXPECT_TRUE(Ran);
}

TEST(ControlsTest, SafeSetCheckedRunsNoHandler) {
    QCheckBox Box;
    int Handled = 0;
    QObject::connect(&Box, &QCheckBox::toggled, [&] { ++Handled; });
    SafeSetChecked(&Box, true);
    EXPECT_TRUE(Box.isChecked());
    EXPECT_EQ(Handled, 0);
    Box.setChecked(false);
    EXPECT_EQ(Handled, 1);  // still connected
}

TEST(ControlsTest, ModificationStatus) {
    QWidget Page;
    auto* Write = new QPushButton("Write", &Page);
    QPixmap Glyph(16, 16);
    Glyph.fill(Qt::red);
    const QIcon Image(Glyph);

    SetModificationStatus(Write, true, true, Image);
    EXPECT_TRUE(Write->font().bold());
    EXPECT_EQ(Write->palette().color(QPalette::ButtonText), QColor(Qt::red));
    EXPECT_FALSE(Write->icon().isNull());

    // Clearing the status hands back what the page passes down: no font of its own, the inherited
    // text colour and no icon.
    SetModificationStatus(Write, false, true, Image);
    EXPECT_EQ(Write->font(), Page.font());
    EXPECT_FALSE(Write->testAttribute(Qt::WA_SetFont));
    EXPECT_EQ(Write->palette().color(QPalette::ButtonText), Page.palette().color(QPalette::ButtonText));
    EXPECT_TRUE(Write->icon().isNull());

    // The icon shows only when both flags are true.
    SetModificationStatus(Write, true, false, Image);
    EXPECT_TRUE(Write->icon().isNull());
}

TEST(ControlsTest, Centring) {
    QWidget Parent;
    Parent.resize(200, 100);
    auto* Control = new QWidget(&Parent);
    Control->setGeometry(0, 0, 51, 30);
    // Without stretching the size stays: x = (200 - 51) / 2 = 74 by integer division, y = (100 -
    // 30) / 2 = 35.
    CenterControlInParent(Control, false);
    EXPECT_EQ(Control->geometry(), QRect(74, 35, 51, 30));
    // With true this case expects a square as tall as the parent, 100 by 100, at x = (200 - 100) /
    // 2 = 50.
    CenterControlInParent(Control, true);
    EXPECT_EQ(Control->geometry(), QRect(50, 0, 100, 100));

    auto* Left = new QWidget(&Parent);
    Left->setGeometry(10, 5, 20, 10);
    auto* Right = new QWidget(&Parent);
    Right->setGeometry(50, 40, 30, 10);
    // Together the two span x 10 to 80; both move by the same 55 so the span starts at (200 - 70)
    // / 2 = 65, and neither y changes.
    CenterControlsHorizInParent(&Parent, {Left, Right});  // span 70 wide
    EXPECT_EQ(Left->geometry(), QRect(65, 5, 20, 10));
    EXPECT_EQ(Right->geometry(), QRect(105, 40, 30, 10));
    CenterControlsHorizInParent(&Parent, {});
}

TEST(ControlsTest, FindParentFormIsTheNearestWindow) {
    QWidget Main;
    auto* Panel = new QWidget(&Main);
    auto* Button = new QPushButton(Panel);
    auto* Dialog = new QDialog(&Main);
    auto* InDialog = new QPushButton(Dialog);
    EXPECT_EQ(FindParentForm(Button), &Main);
    EXPECT_EQ(FindParentForm(InDialog), Dialog);
    EXPECT_EQ(FindParentForm(Dialog), &Main);
    // The nearest window ancestor is returned, never the control itself, so the dialog reports
    // Main and a widget without a parent gives nullptr.
    EXPECT_EQ(FindParentForm(&Main), nullptr);
}

}  // namespace
}  // namespace kestro
