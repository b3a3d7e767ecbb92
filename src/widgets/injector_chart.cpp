/*
 * Draws one vertical bar per cylinder, scaled to the largest stored value and coloured by its
 * class, with the cylinder number under each bar. SetValues stores copies of the spans and asks
 * for a repaint only when something differs, and paintEvent works from those copies alone.
 */
#include "widgets/injector_chart.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestro {

TInjectorChart::TInjectorChart(QWidget* Parent) : QWidget(Parent) {
    setObjectName("ChartInjectors");
    setMinimumHeight(100);
}

void TInjectorChart::SetValues(std::span<const double> Values, int Cylinders, std::span<const int> Classes) {
    // Equal input changes nothing and schedules no repaint.
    if (std::ranges::equal(Values, FValues) && Cylinders == FCylinders && std::ranges::equal(Classes, FClasses))
        return;
    FValues.assign(Values.begin(), Values.end());
    FCylinders = Cylinders;
    FClasses.assign(Classes.begin(), Classes.end());
    update();
}

void TInjectorChart::paintEvent(QPaintEvent*) {
    QPainter P(this);
    const QRect Area = rect().adjusted(2, 2, -2, -2);
    P.fillRect(Area, palette().color(QPalette::Base));
    P.setPen(palette().color(QPalette::Mid));
    P.drawRect(Area.adjusted(0, 0, -1, -1));
    // At least one slot is laid out, so zero cylinders still draw one empty slot labelled 1.
    const int N = std::max(FCylinders, 1);
    // The scale is the largest of all stored values, not just the drawn ones, and never below
    // 1e-9, so an empty or all-zero list cannot divide by zero.
    const double Max = std::max(FValues.empty() ? 0.0 : *std::max_element(FValues.begin(), FValues.end()), 1e-9);
    const int LabelHeight = fontMetrics().height();
    const int Bottom = Area.bottom() - LabelHeight - 2;
    const int Height = Bottom - Area.top() - 4;
    // For example, a 400 px area and 4 cylinders give 100 px slots and 60 px bars starting 20 px
    // into each slot; a value of 0.5 against a maximum of 2 with Height 80 gives a 20 px bar.
    const double Slot = Area.width() / double(N);
    for (int K = 0; K < N; ++K) {
        const auto I = static_cast<std::size_t>(K);
        const int Left = Area.left() + int(K * Slot);
        const int Width = std::max(int(Slot * 0.6), 2);
        const int X = Left + int((Slot - Width) / 2);
        // A cylinder without a value gets no bar but keeps its label.
        const int H = I < FValues.size() ? int(std::lround(FValues[I] / Max * Height)) : 0;
        const int Class = I < FClasses.size() ? FClasses[I] : 0;
        // Class 3 is red, 2 amber, and any other class, 0 included, green.
        const QColor Bar = Class == 3 ? QColor(Qt::red) : Class == 2 ? QColor(230, 180, 0) : QColor(0, 128, 0);
        if (H > 0) P.fillRect(QRect(X, Bottom - H, Width, H), Bar);
        P.setPen(palette().color(QPalette::Text));
        P.drawText(QRect(Left, Bottom + 1, int(Slot), LabelHeight), Qt::AlignCenter, QString::number(K + 1));
    }
}

}  // namespace kestro
