#pragma once

// The pieces of the recorder's strip chart: the chart itself, the scale strip beside it and the
// time line under it. What they show, and what the chart's mouse does, is the recorder view's.

#include <QWidget>

class QPainter;

namespace kestro {

// The recorder view, as its chart pieces see it.
class IRecChartView {
public:
    virtual void PaintChart(QPainter& P, const QRect& Rect) = 0;
    virtual void PaintScale(QPainter& P) = 0;
    virtual void PaintTimeLine(QPainter& P) = 0;
    virtual void ChartMousePress(int X) = 0;
    virtual void ChartMouseMove(int X, bool Buttons) = 0;
    virtual void ChartMouseRelease() = 0;
    virtual void ChartResized() = 0;

protected:
    ~IRecChartView() = default;
};

class TRecChart : public QWidget {
public:
    TRecChart(IRecChartView& View, QWidget* Parent);

protected:
    void paintEvent(QPaintEvent* E) override;
    void mousePressEvent(QMouseEvent* E) override;
    void mouseMoveEvent(QMouseEvent* E) override;
    void mouseReleaseEvent(QMouseEvent* E) override;
    void resizeEvent(QResizeEvent* E) override;

private:
    IRecChartView& FView;
};

class TRecScale : public QWidget {
public:
    TRecScale(IRecChartView& View, QWidget* Parent);

protected:
    void paintEvent(QPaintEvent* E) override;

private:
    IRecChartView& FView;
};

class TRecTimeLine : public QWidget {
public:
    TRecTimeLine(IRecChartView& View, QWidget* Parent);

protected:
    void paintEvent(QPaintEvent* E) override;

private:
    IRecChartView& FView;
};

}  // namespace kestro
