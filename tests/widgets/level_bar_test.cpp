/*
 * Checks that TLevelBar fills its chunk from the side set by invertedAppearance, and that
 * SetProgressValue sets the value and format without painting at once, leaving the repaint to the
 * window's next paint and leaving updates off on a bar whose parent holds them back.
 */
#include "widgets/level_bar.h"

#include <QImage>

#include <gtest/gtest.h>

#include "support/paint_count.h"
#include "widgets/live_value.h"

namespace kestro {
namespace {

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
        // At a width of 102 with a one-pixel border, a value of 25 out of 100 fills about 25
        // pixels. From the left that covers x 10; inverted, it starts near x 77 and so covers x
        // 90.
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
    test::Settle();
    test::TPaintCount Paints;
    Bar.installEventFilter(&Paints);

    SetProgressValue(Bar, 60, "6.0");
    EXPECT_EQ(Paints.Count, 0) << "QProgressBar::setValue alone paints at once";
    EXPECT_EQ(Bar.value(), 60);
    EXPECT_EQ(Bar.format(), "6.0");
    EXPECT_TRUE(Bar.updatesEnabled());
    test::Settle();
    EXPECT_GE(Paints.Count, 1);

    // Held back by a parent, the bar stays held back.
    QWidget Parent;
    auto* Held = new QProgressBar(&Parent);
    // A parent with updates off switches them off for its children; SetProgressValue must not
    // switch them back on.
    Parent.setUpdatesEnabled(false);
    SetProgressValue(*Held, 70);
    EXPECT_EQ(Held->value(), 70);
    EXPECT_FALSE(Held->updatesEnabled());
}

}  // namespace
}  // namespace kestro
