#include "widgets/level_bar.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>

#include <gtest/gtest.h>

#include "widgets/live_value.h"

namespace kestro {
namespace {

// Counts the paint events an object gets.
struct TPaints : QObject {
    int Count = 0;
    bool eventFilter(QObject*, QEvent* E) override {
        if (E->type() == QEvent::Paint) ++Count;
        return false;
    }
};

void Settle() {
    for (int I = 0; I < 5; ++I) QApplication::processEvents();
}

TEST(LevelBarTest, TheChunkCoversItsShareFromTheStartingSide) {
    for (const bool Inverted : {false, true}) {
        SCOPED_TRACE(Inverted);
        TLevelBar Bar;
        Bar.setTextVisible(false);
        Bar.SetLook({Qt::black, Qt::white, Qt::white, QColor(0, 0, 255), Qt::black});
        Bar.setRange(0, 100);
        Bar.setValue(25);
        Bar.setInvertedAppearance(Inverted);
        Bar.resize(102, 10);
        const QImage Shot = Bar.grab().toImage();
        const int Chunk = Inverted ? 90 : 10, Trough = Inverted ? 10 : 90;
        EXPECT_EQ(Shot.pixelColor(Chunk, 5).blue(), 255);
        EXPECT_LT(Shot.pixelColor(Chunk, 5).red(), 255);
        EXPECT_EQ(Shot.pixelColor(Trough, 5), QColor(Qt::white));
        EXPECT_EQ(Shot.pixelColor(0, 5), QColor(Qt::black)) << "the border";
    }
}

TEST(ProgressValueTest, ANewValueWaitsForTheWindowsNextPaint) {
    QProgressBar Bar;
    Bar.setRange(0, 100);
    Bar.resize(200, 20);
    Bar.show();
    Settle();
    TPaints Paints;
    Bar.installEventFilter(&Paints);

    SetProgressValue(Bar, 60, "6.0");
    EXPECT_EQ(Paints.Count, 0) << "QProgressBar::setValue alone paints at once";
    EXPECT_EQ(Bar.value(), 60);
    EXPECT_EQ(Bar.format(), "6.0");
    EXPECT_TRUE(Bar.updatesEnabled());
    Settle();
    EXPECT_GE(Paints.Count, 1);

    // Held back by a parent, the bar stays held back.
    QWidget Parent;
    auto* Held = new QProgressBar(&Parent);
    Parent.setUpdatesEnabled(false);
    SetProgressValue(*Held, 70);
    EXPECT_EQ(Held->value(), 70);
    EXPECT_FALSE(Held->updatesEnabled());
}

}  // namespace
}  // namespace kestro
