// The buttons of a page's bar follow their commands, also while the page is not shown.

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "ui/ctl_buttons.h"

namespace kestro {
namespace {

// Commands hidden while their page is not shown no longer hold the window at the width their
// buttons once needed.
TEST(CtlButtonsTest, AHiddenPagesBarShrinksTheWindowWhenItsCommandsHide) {
    QTabWidget Tabs;
    Tabs.addTab(new QLabel("Shown"), "Shown");
    auto* Page = new QWidget;
    auto* PageLayout = new QVBoxLayout(Page);
    auto* Bar = new QFrame(Page);
    auto* BarLayout = new QHBoxLayout(Bar);
    PageLayout->addWidget(Bar);
    Tabs.addTab(Page, "Hidden");
    std::vector<std::unique_ptr<QAction>> Actions;
    for (int I = 0; I < 6; ++I) {
        Actions.push_back(std::make_unique<QAction>(QString("A rather long command %1").arg(I)));
        auto* B = new QPushButton(Bar);
        AttachButtonToAction(B, Actions.back().get());
        BarLayout->addWidget(B);
    }
    Tabs.show();
    QApplication::processEvents();
    const int Wide = Tabs.minimumSizeHint().width();
    for (auto& A : Actions) A->setVisible(false);
    QApplication::processEvents();
    EXPECT_LT(Tabs.minimumSizeHint().width(), Wide / 2);
    Actions.front()->setVisible(true);
    QApplication::processEvents();
    EXPECT_GT(Tabs.minimumSizeHint().width(), Bar->layout()->itemAt(0)->widget()->sizeHint().width());
}

}  // namespace
}  // namespace kestro
