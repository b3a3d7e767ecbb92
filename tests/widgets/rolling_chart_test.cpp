#include "widgets/rolling_chart.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

// Two channels, five samples kept, ten seconds shown.
class RollingChartTest : public ::testing::Test {
protected:
    RollingChartTest() : Chart(2, 5, 10) { Chart.show(); }
    void Add(double Seconds) { Chart.AddSample(static_cast<std::int64_t>(1000 + Seconds * 1000), {Seconds, -Seconds}); }

    TRollingChart Chart;
};

TEST_F(RollingChartTest, TheTimeAxisShowsTheSpanUntilItIsFullThenRolls) {
    Add(0);
    Add(4);
    EXPECT_DOUBLE_EQ(Chart.TimeMin(), 0);
    EXPECT_DOUBLE_EQ(Chart.TimeMax(), 10);
    Add(13);
    EXPECT_DOUBLE_EQ(Chart.TimeMin(), 3);
    EXPECT_DOUBLE_EQ(Chart.TimeMax(), 13);
    // The line keeps only what the axis shows.
    EXPECT_EQ(Chart.PointCount(0), 2);
    EXPECT_EQ(Chart.PointCount(1), 2);
}

TEST_F(RollingChartTest, TheBufferKeepsTheNewestAndAHiddenChartDrawsThemWhenShown) {
    Chart.setVisible(false);
    for (int S = 0; S < 8; ++S) Add(S);
    EXPECT_EQ(Chart.SampleCount(), 5);
    EXPECT_EQ(Chart.PointCount(0), 0);
    Chart.setVisible(true);
    EXPECT_EQ(Chart.PointCount(0), 5);
    EXPECT_DOUBLE_EQ(Chart.TimeMax(), 10);
    Chart.Clear();
    EXPECT_EQ(Chart.SampleCount(), 0);
    EXPECT_EQ(Chart.PointCount(1), 0);
    // The next sample starts the time again.
    Add(50);
    EXPECT_DOUBLE_EQ(Chart.TimeMin(), 0);
    EXPECT_EQ(Chart.PointCount(0), 1);
}

}  // namespace
}  // namespace kestro
