/*
 * Paints a round tachometer: a dark face, a red arc over the last 2000 r/min of the scale, ticks
 * every 500 r/min with labels at each thousand, a needle, and an inner disc showing the given
 * text. SetValue and SetInnerColor repaint only on change, and SetValue also gives the text to
 * screen readers as the description.
 */
#include "widgets/rpm_gauge.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "widgets/translate.h"

namespace kestro {

TRpmGauge::TRpmGauge(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("GaugeRPM"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A screen reader cannot read the needle: the figure goes with the name.
    setAccessibleName(TrQ("RPM [r/min]"));
    setAccessibleDescription(FText);
}

void TRpmGauge::SetValue(int Rpm, const QString& Text) {
    if (Rpm == FValue && Text == FText) return;
    FValue = Rpm;
    FText = Text;
    setAccessibleDescription(Text);
    update();
}

void TRpmGauge::SetInnerColor(const QColor& Color) {
    if (Color == FInner) return;
    FInner = Color;
    update();
}

void TRpmGauge::paintEvent(QPaintEvent*) {
    QPainter P(this);
    P.setRenderHint(QPainter::Antialiasing);
    // The dial uses the shorter side less 4 px, centred in the widget.
    const double Side = std::min(width(), height()) - 4;
    const QPointF C(width() / 2.0, height() / 2.0);
    const double R = Side / 2;

    QRadialGradient Face(C, R);
    Face.setColorAt(0, QColor(0x3A, 0x42, 0x50));
    Face.setColorAt(1, QColor(0x12, 0x16, 0x1C));
    P.setPen(QPen(QColor(0x9A, 0xA6, 0xB8), 2));
    P.setBrush(Face);
    P.drawEllipse(C, R, R);

    // The scale runs over 270 degrees, from the bottom left clockwise; the red zone from 6000.
    constexpr double Start = 225, Span = 270;
    // Value 0 maps to 225 degrees (bottom left) and the maximum to -45 degrees (bottom right);
    // angles are counterclockwise from 3 o'clock, hence y is taken as C.y minus the sine.
    auto Angle = [&](double V) { return (Start - Span * V / FMaximum) * std::numbers::pi / 180; };
    const QRectF Arc(C.x() - R * 0.86, C.y() - R * 0.86, R * 1.72, R * 1.72);
    P.setBrush(Qt::NoBrush);
    P.setPen(QPen(QColor(0xE0, 0x30, 0x30), std::max(2.0, R * 0.06), Qt::SolidLine, Qt::FlatCap));
    // Qt counts arc angles in sixteenths of a degree; starting at the scale's end and running
    // counterclockwise, the arc covers the degrees that 2000 r/min take on the scale.
    P.drawArc(Arc, int((Start - Span) * 16), int(Span * 2000.0 / FMaximum * 16));
    QFont F = font();
    // Font sizes follow the radius, with a floor in pixels so small gauges stay legible.
    F.setPixelSize(std::max(7, int(R * 0.13)));
    F.setBold(true);
    P.setFont(F);
    // Every thousand is a longer, thicker major tick labelled in thousands; ticks from 6000 are
    // red.
    for (int V = 0; V <= FMaximum; V += 500) {
        const double A = Angle(V);
        const bool Major = V % 1000 == 0;
        const double Inner = R * (Major ? 0.72 : 0.78);
        P.setPen(QPen(V >= 6000 ? QColor(0xFF, 0x60, 0x60) : QColor(0xE8, 0xEC, 0xF2), Major ? 2 : 1));
        P.drawLine(QPointF(C.x() + Inner * std::cos(A), C.y() - Inner * std::sin(A)),
                   QPointF(C.x() + R * 0.86 * std::cos(A), C.y() - R * 0.86 * std::sin(A)));
        if (Major) {
            const QPointF T(C.x() + R * 0.58 * std::cos(A), C.y() - R * 0.58 * std::sin(A));
            P.drawText(QRectF(T.x() - R * 0.15, T.y() - R * 0.1, R * 0.3, R * 0.2), Qt::AlignCenter,
                       QString::number(V / 1000));
        }
    }
    // The needle, then the inner circle with the value.
    const double A = Angle(std::clamp(FValue, 0, FMaximum));
    P.setPen(QPen(QColor(0xFF, 0x8C, 0x1A), std::max(2.0, R * 0.035), Qt::SolidLine, Qt::RoundCap));
    P.drawLine(C, QPointF(C.x() + R * 0.8 * std::cos(A), C.y() - R * 0.8 * std::sin(A)));
    const double Inner = R * 0.3;
    P.setPen(QPen(QColor(0x50, 0x58, 0x66), 1.5));
    P.setBrush(FInner);
    P.drawEllipse(C, Inner, Inner);
    F.setPixelSize(std::max(8, int(R * 0.17)));
    P.setFont(F);
    P.setPen(QColor(0x10, 0x10, 0x10));
    P.drawText(QRectF(C.x() - Inner, C.y() - Inner, 2 * Inner, 2 * Inner), Qt::AlignCenter, FText);
    F.setPixelSize(std::max(7, int(R * 0.1)));
    P.setFont(F);
    P.setPen(QColor(0xC8, 0xD0, 0xDC));
    P.drawText(QRectF(C.x() - R, C.y() + R * 0.45, 2 * R, R * 0.2), Qt::AlignCenter, TrQ("RPM [r/min]"));
}

}  // namespace kestro
