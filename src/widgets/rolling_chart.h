#pragma once

// A chart of a few live values over the last seconds. Samples are kept in a ring buffer of their
// own, so that a chart hidden for a while shows what happened meanwhile once it shows again.

#include <QString>
#include <QtCharts/QChartView>

#include <cstdint>
#include <vector>

class QLineSeries;
class QValueAxis;

namespace kestro {

class TRollingChart : public QChartView {
public:
    // Channels lines; Capacity samples kept; SpanSeconds shown.
    TRollingChart(int Channels, int Capacity, double SpanSeconds, QWidget* Parent = nullptr);

    void SetChannel(int Channel, const QString& Name, const QColor& Color);
    // Tick: the distance of the value lines, from 0; 0 leaves them to the axis.
    void SetValueRange(double Min, double Max, double Tick = 0);
    void SetTimeTitle(const QString& Title);

    // A sample taken at TimeMs (any clock that does not go back); the first after Clear starts
    // the time axis. Values beyond the channel count are ignored, missing ones taken as 0.
    void AddSample(std::int64_t TimeMs, const std::vector<double>& Values);
    // Forgets every sample.
    void Clear();
    // Draws the lines again from the samples kept.
    void Redraw();

    // Showing again draws what the buffer holds.
    void setVisible(bool Visible) override;

    int SampleCount() const { return FCount; }
    int Capacity() const { return static_cast<int>(FTimes.size()); }
    // The points a channel's line holds now.
    int PointCount(int Channel) const;
    // What the time axis shows, in seconds since the first sample.
    double TimeMin() const;
    double TimeMax() const;

private:
    struct TSample {
        std::int64_t Time;
        std::vector<double> Values;
    };
    // The Index-th oldest sample.
    const TSample& At(int Index) const;
    void Append(const TSample& S);
    void DropOld(double Now);
    void ShowTime(double Now);
    double Seconds(std::int64_t TimeMs) const { return (TimeMs - FStart) / 1000.0; }

    int FChannels;
    double FSpan;
    std::vector<TSample> FTimes;  // the ring
    int FFirst = 0, FCount = 0;
    std::int64_t FStart = 0;
    std::vector<QLineSeries*> FSeries;
    QValueAxis* FAxisTime;
    QValueAxis* FAxisValue;
};

}  // namespace kestro
