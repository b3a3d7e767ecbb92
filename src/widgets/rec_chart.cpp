/*
 * Provides three thin widgets for the recorder's strip chart: the chart, its scale strip and its
 * time line. Each forwards its painting, and the chart also its mouse and resize events, to the
 * IRecChartView it references.
 */
#include "widgets/rec_chart.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace kestro {

TRecChart::TRecChart(IRecChartView& View, QWidget* Parent) : QWidget(Parent), FView(View) {
    setObjectName("PntRecGraph");
    // Tracking sends moves without a button too; ChartMouseMove then gets false for Buttons.
    setMouseTracking(true);
    // The view's PaintChart must fill the whole rect it is given, since nothing is painted
    // beneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(40, 60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TRecChart::paintEvent(QPaintEvent* E) {
    QPainter P(this);
    FView.PaintChart(P, E->rect());
}

void TRecChart::mousePressEvent(QMouseEvent* E) {
    // Only the left button starts anything; any button's release is forwarded.
    if (E->button() == Qt::LeftButton) FView.ChartMousePress(E->position().toPoint().x());
}

void TRecChart::mouseMoveEvent(QMouseEvent* E) {
    FView.ChartMouseMove(E->position().toPoint().x(), E->buttons() & Qt::LeftButton);
}

void TRecChart::mouseReleaseEvent(QMouseEvent*) { FView.ChartMouseRelease(); }

void TRecChart::resizeEvent(QResizeEvent*) { FView.ChartResized(); }

TRecScale::TRecScale(IRecChartView& View, QWidget* Parent) : QWidget(Parent), FView(View) {
    setObjectName("PntRecScale");
    setFixedWidth(124);
}

void TRecScale::paintEvent(QPaintEvent*) {
    QPainter P(this);
    FView.PaintScale(P);
}

TRecTimeLine::TRecTimeLine(IRecChartView& View, QWidget* Parent) : QWidget(Parent), FView(View) {
    setObjectName("PntRecTimeLine");
    setFixedHeight(fontMetrics().height() + 2);
}

void TRecTimeLine::paintEvent(QPaintEvent*) {
    QPainter P(this);
    FView.PaintTimeLine(P);
}

}  // namespace kestro
