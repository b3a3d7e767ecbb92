/*
 * Tests that TRecChart, TRecScale and TRecTimeLine hand their painting, mouse input and resizing
 * to an IRecChartView. The chart passes on only the x of the mouse, a flag for the held left
 * button, and its full rectangle for painting; the recording view logs each call so the order can
 * be compared.
 */
#include "widgets/rec_chart.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace kestro {
namespace {

// A view that writes down what its chart pieces ask of it.
class TRecordingView : public IRecChartView {
public:
    void PaintChart(QPainter&, const QRect& Rect) override {
        Heard.push_back("chart " + std::to_string(Rect.width()) + "x" + std::to_string(Rect.height()));
    }
    void PaintScale(QPainter&) override { Heard.push_back("scale"); }
    void PaintTimeLine(QPainter&) override { Heard.push_back("time line"); }
    void ChartMousePress(int X) override { Heard.push_back("press " + std::to_string(X)); }
    void ChartMouseMove(int X, bool Buttons) override {
        Heard.push_back("move " + std::to_string(X) + (Buttons ? " held" : ""));
    }
    void ChartMouseRelease() override { Heard.push_back("release"); }
    void ChartResized() override { Heard.push_back("resized"); }

    std::vector<std::string> Heard;
};

void Mouse(QWidget* W, QEvent::Type Type, int X, Qt::MouseButton Button, Qt::MouseButtons Held) {
    // The y is fixed at 10, since the view receives only x.
    QMouseEvent E(Type, QPointF(X, 10), W->mapToGlobal(QPointF(X, 10)), Button, Held, Qt::NoModifier);
    QApplication::sendEvent(W, &E);
}

TEST(RecChartTest, TheChartsMouseAndSizeGoToTheView) {
    TRecordingView View;
    TRecChart Chart(View, nullptr);
    Chart.resize(300, 100);
    Chart.show();
    // This drops whatever showing the chart logged, such as a first resize, so only the calls
    // below are compared.
    View.Heard.clear();
    Mouse(&Chart, QEvent::MouseButtonPress, 40, Qt::LeftButton, Qt::LeftButton);
    Mouse(&Chart, QEvent::MouseMove, 45, Qt::NoButton, Qt::LeftButton);
    Mouse(&Chart, QEvent::MouseButtonRelease, 45, Qt::LeftButton, Qt::NoButton);
    // Only the left button sets the cursor; a move without it is reported as such.
    Mouse(&Chart, QEvent::MouseButtonPress, 60, Qt::RightButton, Qt::RightButton);
    Mouse(&Chart, QEvent::MouseMove, 70, Qt::NoButton, Qt::RightButton);
    // The right-button release is still reported as a release, though its press is not.
    Mouse(&Chart, QEvent::MouseButtonRelease, 70, Qt::RightButton, Qt::NoButton);
    // A resize after showing reaches the view once, as the last entry.
    Chart.resize(320, 100);
    EXPECT_EQ(View.Heard, (std::vector<std::string>{"press 40", "move 45 held", "release", "move 70", "release",
                                                    "resized"}));
}

TEST(RecChartTest, EachPiecePaintsThroughTheView) {
    TRecordingView View;
    TRecChart Chart(View, nullptr);
    TRecScale Scale(View, nullptr);
    TRecTimeLine TimeLine(View, nullptr);
    Chart.resize(300, 100);
    for (QWidget* Piece : std::initializer_list<QWidget*>{&Chart, &Scale, &TimeLine}) Piece->show();
    View.Heard.clear();
    // grab renders through each widget's paint event; the chart passes its whole 300 by 100
    // rectangle.
    Chart.grab();
    Scale.grab();
    TimeLine.grab();
    EXPECT_EQ(View.Heard, (std::vector<std::string>{"chart 300x100", "scale", "time line"}));
}

}  // namespace
}  // namespace kestro
