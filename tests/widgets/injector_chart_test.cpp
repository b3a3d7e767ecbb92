#include "widgets/injector_chart.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kestro {
namespace {

// How many pixels of colour Bar the middle column of each of the chart's N slots holds (the slots
// share the width inside a margin of 2 pixels).
std::vector<int> BarHeights(const QImage& Image, int N, const QColor& Bar) {
    std::vector<int> Heights;
    const int Width = Image.width() - 4;
    for (int K = 0; K < N; ++K) {
        const int X = 2 + int((K + 0.5) * Width / N);
        int Height = 0;
        for (int Y = 0; Y < Image.height(); ++Y)
            if (Image.pixelColor(X, Y) == Bar) ++Height;
        Heights.push_back(Height);
    }
    return Heights;
}

TEST(InjectorChartTest, BarsAreScaledToTheLongestAndColouredByClass) {
    TInjectorChart Chart(nullptr);
    Chart.resize(240, 160);
    const std::array<double, 8> Values{4, 2, 1, 0, 0, 0, 0, 0};
    Chart.SetValues(Values, 3, std::array<int, 8>{});
    const QColor Green(0, 128, 0), Amber(230, 180, 0), Red(Qt::red);
    const std::vector<int> Before = BarHeights(Chart.grab().toImage(), 3, Green);
    ASSERT_GT(Before[0], 20);
    EXPECT_NEAR(Before[1], Before[0] / 2.0, 1);
    EXPECT_NEAR(Before[2], Before[0] / 4.0, 1);

    // Once evaluated, the injector to look at stands out.
    Chart.SetValues(Values, 3, std::array<int, 8>{1, 3, 2});
    const QImage Evaluated = Chart.grab().toImage();
    EXPECT_EQ(BarHeights(Evaluated, 3, Green), (std::vector<int>{Before[0], 0, 0}));
    EXPECT_EQ(BarHeights(Evaluated, 3, Red), (std::vector<int>{0, Before[1], 0}));
    EXPECT_EQ(BarHeights(Evaluated, 3, Amber), (std::vector<int>{0, 0, Before[2]}));
}

TEST(InjectorChartTest, CylindersBeyondTheValuesHaveNoBar) {
    TInjectorChart Chart(nullptr);
    Chart.resize(240, 160);
    Chart.SetValues(std::vector<double>{3}, 4, {});
    const std::vector<int> Heights = BarHeights(Chart.grab().toImage(), 4, QColor(0, 128, 0));
    EXPECT_GT(Heights[0], 20);
    EXPECT_EQ(Heights, (std::vector<int>{Heights[0], 0, 0, 0}));
}

}  // namespace
}  // namespace kestro
