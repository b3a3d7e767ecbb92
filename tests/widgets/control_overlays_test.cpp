/*
 * Tests TControlOverlays. Disabling a control with a hint puts a label over it on the control's
 * parent; the label carries the hint as its tooltip and a forbidden cursor, and enabling the
 * control removes the label again. Further tests check that the overlay tracks its control's
 * geometry and visibility, and that it catches the mouse only while its control is disabled. They
 * also cover destruction: an overlay goes away with its control, while RemoveControlOverlays drops
 * only the bookkeeping and leaves the labels to their Qt parent. Every test runs on a shown form,
 * so geometry and childAt give real answers.
 */
#include "widgets/control_overlays.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace kestro {
namespace {

// A shown form with a group holding an edit box.
class OverlaysTest : public ::testing::Test {
protected:
    // Overlays is declared before Form, so it is destroyed after Form has already deleted the
    // group and any overlay labels.
    OverlaysTest() {
        Form.resize(300, 200);
        Group = new QWidget(&Form);
        Group->setGeometry(10, 20, 120, 60);
        Edit = new QLineEdit(Group);
        Edit->setGeometry(5, 5, 100, 20);
        Form.show();
    }

    // For the group at (10, 20, 120, 60), QRect::center gives (69, 49). That point lies below the
    // edit, which covers form rows 25 to 44, so childAt finds the group unless something covers
    // it.
    QWidget* UnderMouse() const { return Form.childAt(Group->geometry().center()); }

    TControlOverlays Overlays;
    QWidget Form;
    QWidget* Group;
    QLineEdit* Edit;
};

TEST_F(OverlaysTest, DisablingMakesAnOverlayWithTheHint) {
    // The arguments are: disable, leave enable-children off, and pass a hint, which alone takes
    // the children along.
    Overlays.EnableControls(Group, false, false, "Available from version: 4.0B");

    EXPECT_FALSE(Group->isEnabled());
    EXPECT_TRUE(Edit->testAttribute(Qt::WA_ForceDisabled));  // a hint takes the children along
    QLabel* Overlay = Overlays.Overlay(Group);
    ASSERT_NE(Overlay, nullptr);
    EXPECT_EQ(Overlay->parentWidget(), &Form);
    EXPECT_EQ(Overlays.OverlayControl(Overlay), Group);
    // The overlay is a sibling in Form's coordinates, so the two rectangles can be compared
    // directly.
    EXPECT_EQ(Overlay->geometry(), Group->geometry());
    EXPECT_EQ(Overlay->toolTip(), "Available from version: 4.0B");
    EXPECT_EQ(Overlay->cursor().shape(), Qt::ForbiddenCursor);
    EXPECT_TRUE(Overlay->text().isEmpty());
    EXPECT_TRUE(Overlay->isVisible());
    EXPECT_EQ(UnderMouse(), Overlay);  // the disabled group hands the mouse to its overlay

    // Pages pass the same hint both ways, so the children come back with the group.
    Overlays.EnableControls(Group, true, false, "Available from version: 4.0B");
    EXPECT_TRUE(Group->isEnabled());
    EXPECT_TRUE(Edit->isEnabled());
    EXPECT_EQ(Overlays.Overlay(Group), nullptr);
    EXPECT_EQ(Overlays.Count(), 0);
    // No label is left on the form, so enabling deletes the overlay rather than hiding it.
    EXPECT_EQ(Form.findChildren<QLabel*>().size(), 0);
}

TEST_F(OverlaysTest, SameStateAgainOnlyChangesTheHint) {
    Overlays.EnableControls(Group, false, false, "First");
    QLabel* Overlay = Overlays.Overlay(Group);
    // Re-enabling the edit by hand shows whether the second call repeats the walk through the
    // children.
    Edit->setEnabled(true);  // would be disabled again by a walk through the children

    Overlays.EnableControls(Group, false, false, "Second");
    EXPECT_EQ(Overlays.Overlay(Group), Overlay);
    EXPECT_EQ(Overlay->toolTip(), "Second");
    EXPECT_FALSE(Edit->testAttribute(Qt::WA_ForceDisabled));
    // The overlay is reused, not duplicated.
    EXPECT_EQ(Overlays.Count(), 1);
}

TEST_F(OverlaysTest, OverlayLetsTheMouseThroughWhileItsControlIsEnabled) {
    Overlays.EnableControls(Group, false, false, "Hint");
    QLabel* Overlay = Overlays.Overlay(Group);
    Group->setEnabled(true);  // by other means: the overlay stays, out of the way
    EXPECT_EQ(Overlays.Overlay(Group), Overlay);
    // With its control enabled, the overlay is skipped by childAt, so the group gets the mouse.
    EXPECT_NE(UnderMouse(), Overlay);

    // The group is not disabled itself but is no longer effectively enabled, and that is enough
    // for the overlay to catch the mouse.
    Form.setEnabled(false);  // disabled through its parent
    EXPECT_EQ(UnderMouse(), Overlay);
}

TEST_F(OverlaysTest, OverlayFollowsItsControl) {
    Overlays.EnableControls(Group, false, false, "Hint");
    QLabel* Overlay = Overlays.Overlay(Group);
    // Moving the group moves the overlay with it.
    Group->setGeometry(40, 50, 80, 30);
    EXPECT_EQ(Overlay->geometry(), Group->geometry());
    Group->hide();
    EXPECT_FALSE(Overlay->isVisible());
    Group->show();
    EXPECT_TRUE(Overlay->isVisible());
}

TEST_F(OverlaysTest, ChildrenFollowOnlyWithEnableChildrenOrAHint) {
    // With an empty hint and enable-children off, only the group is disabled, yet an overlay is
    // still made.
    Overlays.EnableControls(Group, false, false, "");
    EXPECT_FALSE(Edit->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_NE(Overlays.Overlay(Group), nullptr);
    Overlays.EnableControls(Group, true, false, "");

    Overlays.EnableControls(Group, false, true, "Hint");
    EXPECT_TRUE(Edit->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_EQ(Overlays.Overlay(Group), nullptr);  // no overlays with the children
    Overlays.EnableControls(Group, true, true, "");
    EXPECT_TRUE(Edit->isEnabled());
}

TEST_F(OverlaysTest, DestroyedControlTakesItsOverlayAlong) {
    Overlays.EnableControls(Group, false, false, "Hint");
    // A QPointer turns null when the label is deleted, so it can be checked after the group goes.
    QPointer<QLabel> Overlay = Overlays.Overlay(Group);
    delete Group;
    EXPECT_TRUE(Overlay.isNull());
    EXPECT_EQ(Overlays.Count(), 0);
}

TEST_F(OverlaysTest, RemovedOverlaysAreLeftToTheirParent) {
    // Page is a separate, never-shown top-level with its own child.
    auto Page = std::make_unique<QWidget>();
    auto* Inner = new QWidget(Page.get());
    Overlays.EnableControls(Inner, false, false, "Inner");
    Overlays.EnableControls(Group, false, false, "Group");
    QPointer<QLabel> InnerOverlay = Overlays.Overlay(Inner);

    // Only controls inside Page lose their overlays; the group's overlay under Form stays counted.
    Overlays.RemoveControlOverlays(Page.get());
    EXPECT_EQ(Overlays.Count(), 1);
    EXPECT_EQ(Overlays.Overlay(Inner), nullptr);
    EXPECT_FALSE(InnerOverlay.isNull());
    Page.reset();
    EXPECT_TRUE(InnerOverlay.isNull());
    EXPECT_NE(Overlays.Overlay(Group), nullptr);
}

// The count drops even without RemoveControlOverlays, because Inner dies with its parent.
TEST_F(OverlaysTest, ParentDestroyedWithOverlays) {
    auto Page = std::make_unique<QWidget>();
    auto* Inner = new QWidget(Page.get());
    Overlays.EnableControls(Inner, false, false, "Inner");
    Page.reset();
    EXPECT_EQ(Overlays.Count(), 0);
}

}  // namespace
}  // namespace kestro
