/*
 * Plots a few channels against seconds since the first sample, keeping the last Capacity samples
 * in a ring buffer. AddSample stores each sample and, while the chart is shown, appends it to the
 * line series, drops points older than the span and rolls the time axis. A hidden chart only fills
 * the ring; setVisible rebuilds the lines from the ring through Redraw when it shows again. Clear
 * empties both the ring and the lines.
 */
#include "widgets/rolling_chart.h"

#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>

namespace kestro {

// Channels and capacity are raised to at least 1.
TRollingChart::TRollingChart(int Channels, int Capacity, double SpanSeconds, QWidget* Parent)
    : QChartView(Parent), FChannels(std::max(1, Channels)), FSpan(SpanSeconds),
      FTimes(static_cast<std::size_t>(std::max(1, Capacity))) {
    auto* Chart = new QChart;
    Chart->setMargins(QMargins(2, 2, 2, 2));
    Chart->setBackgroundRoundness(0);
    Chart->legend()->setAlignment(Qt::AlignRight);
    FAxisTime = new QValueAxis;
    FAxisTime->setLabelFormat("%.0f");
    // Lines on whole seconds that roll with the samples.
    FAxisTime->setTickType(QValueAxis::TicksDynamic);
    FAxisTime->setTickAnchor(0);
    // Spans of 12 s or more put lines every 5 s, shorter ones every second.
    FAxisTime->setTickInterval(SpanSeconds >= 12 ? 5 : 1);
    FAxisValue = new QValueAxis;
    FAxisValue->setLabelFormat("%.1f");
    Chart->addAxis(FAxisTime, Qt::AlignBottom);
    Chart->addAxis(FAxisValue, Qt::AlignLeft);
    for (int I = 0; I < FChannels; ++I) {
        auto* S = new QLineSeries;
        Chart->addSeries(S);
        S->attachAxis(FAxisTime);
        S->attachAxis(FAxisValue);
        FSeries.push_back(S);
    }
    setChart(Chart);
    setRenderHint(QPainter::Antialiasing);
    setMinimumHeight(140);
    // Before any sample the axis shows 0 to the span.
    ShowTime(0);
}

void TRollingChart::SetChannel(int Channel, const QString& Name, const QColor& Color) {
    if (Channel < 0 || Channel >= FChannels) return;
    QLineSeries* S = FSeries[static_cast<std::size_t>(Channel)];
    S->setName(Name);
    S->setPen(QPen(Color, 1.8));
}

void TRollingChart::SetValueRange(double Min, double Max, double Tick) {
    // The range is set only when it differs, avoiding a needless rescale of the axis.
    if (FAxisValue->min() != Min || FAxisValue->max() != Max) FAxisValue->setRange(Min, Max);
    FAxisValue->setTickType(Tick > 0 ? QValueAxis::TicksDynamic : QValueAxis::TicksFixed);
    if (Tick > 0) {
        FAxisValue->setTickAnchor(0);
        FAxisValue->setTickInterval(Tick);
    }
}

void TRollingChart::SetTimeTitle(const QString& Title) { FAxisTime->setTitleText(Title); }

const TRollingChart::TSample& TRollingChart::At(int Index) const {
    // For example, with capacity 4 and FFirst 3, index 0 is slot 3 and index 2 is slot 1.
    return FTimes[static_cast<std::size_t>((FFirst + Index) % Capacity())];
}

void TRollingChart::AddSample(std::int64_t TimeMs, const std::vector<double>& Values) {
    // The first sample since construction or Clear becomes time zero.
    if (FCount == 0) FStart = TimeMs;
    TSample S{TimeMs, Values};
    // Missing channels are padded with 0 and extra ones dropped.
    S.Values.resize(static_cast<std::size_t>(FChannels), 0.0);
    if (FCount < Capacity()) {
        FTimes[static_cast<std::size_t>((FFirst + FCount) % Capacity())] = S;
        ++FCount;
    } else {
        // Full: the oldest makes room.
        FTimes[static_cast<std::size_t>(FFirst)] = S;
        FFirst = (FFirst + 1) % Capacity();
    }
    // A hidden chart only collects; it draws when shown again.
    if (isHidden()) return;
    Append(S);
    DropOld(Seconds(TimeMs));
    ShowTime(Seconds(TimeMs));
}

void TRollingChart::Append(const TSample& S) {
    const double T = Seconds(S.Time);
    for (int I = 0; I < FChannels; ++I) FSeries[static_cast<std::size_t>(I)]->append(T, S.Values[static_cast<std::size_t>(I)]);
}

void TRollingChart::DropOld(double Now) {
    for (QLineSeries* S : FSeries) {
        int Old = 0;
        while (Old < S->count() && S->at(Old).x() < Now - FSpan) ++Old;
        if (Old > 0) S->removePoints(0, Old);
    }
}

void TRollingChart::ShowTime(double Now) {
    // For example, with a 10 s span, time 4 s shows 0 to 10 and 25 s shows 15 to 25.
    const double Max = std::max(FSpan, Now);
    FAxisTime->setRange(Max - FSpan, Max);
}

void TRollingChart::Clear() {
    FFirst = FCount = 0;
    FStart = 0;
    for (QLineSeries* S : FSeries) S->clear();
    ShowTime(0);
}

void TRollingChart::Redraw() {
    for (QLineSeries* S : FSeries) S->clear();
    // An empty ring leaves cleared lines and the axis at its start.
    if (FCount == 0) {
        ShowTime(0);
        return;
    }
    const double Now = Seconds(At(FCount - 1).Time);
    std::vector<QList<QPointF>> Points(static_cast<std::size_t>(FChannels));
    for (int I = 0; I < FCount; ++I) {
        const TSample& S = At(I);
        const double T = Seconds(S.Time);
        // Only samples within the span of the newest are drawn, as DropOld would have left them.
        if (T < Now - FSpan) continue;
        for (int C = 0; C < FChannels; ++C) Points[static_cast<std::size_t>(C)].append({T, S.Values[static_cast<std::size_t>(C)]});
    }
    // Each line is replaced in one call rather than point by point.
    for (int C = 0; C < FChannels; ++C) FSeries[static_cast<std::size_t>(C)]->replace(Points[static_cast<std::size_t>(C)]);
    ShowTime(Now);
}

void TRollingChart::setVisible(bool Visible) {
    // Read before the base call changes it; only a hidden-to-shown change redraws.
    const bool WasHidden = isHidden();
    QChartView::setVisible(Visible);
    if (Visible && WasHidden) Redraw();
}

int TRollingChart::PointCount(int Channel) const {
    if (Channel < 0 || Channel >= FChannels) return 0;
    return static_cast<int>(FSeries[static_cast<std::size_t>(Channel)]->count());
}

double TRollingChart::TimeMin() const { return FAxisTime->min(); }
double TRollingChart::TimeMax() const { return FAxisTime->max(); }

}  // namespace kestro
