/*
 * Paints a small panel: a round fuel LED coloured by the system state and five level LEDs lit from
 * bits of the panel outputs, with the same information given as the accessible description.
 * SetState stores both values and repaints only when one changes. RetranslateUI refreshes the tool
 * tip, name and description and must run again after a language change. A left or right press
 * calls the OnMouseDown callback, passing true for the right button.
 */
#include "widgets/driver_panel_switch.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <bit>

#include "widgets/translate.h"

namespace kestro {

namespace {

// What the LEDs show, for those who cannot see them.
QString SwitchDescription(int SystemState, int PanelOutputs) {
    // States without a case, 0 included, read as OFF; the chosen word goes through TrQ when the
    // text is built.
    const char* Fuel = "OFF";
    switch (SystemState) {
        case 1: Fuel = "IGNITION"; break;
        case 2: Fuel = "MALFUNCTION"; break;
        case 3: Fuel = "PETROL"; break;
        case 4: Fuel = "WAIT"; break;
        case 5: Fuel = "GAS"; break;
        default: break;
    }
    // Counts the lit bits among the low five. Example: outputs 0x13 have bits 0, 1 and 4 set,
    // giving 3 of 5.
    const int Lit = std::popcount(static_cast<unsigned>(PanelOutputs & 0x1F));
    return TrQ("Fuel: %1, gas level: %2 of 5").arg(TrQ(Fuel)).arg(Lit);
}

}  // namespace

TDriverPanelSwitch::TDriverPanelSwitch(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("DriverPanelSwitch"));
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(60, 34);
    RetranslateUI();
}

void TDriverPanelSwitch::RetranslateUI() {
    setToolTip(TrQ("Left click: switch fuel, right click: switch fuel immediately"));
    setAccessibleName(TrQ("Fuel switch"));
    setAccessibleDescription(SwitchDescription(FSystemState, FPanelOutputs));
}

QSize TDriverPanelSwitch::sizeHint() const { return {96, 40}; }

void TDriverPanelSwitch::SetState(int SystemState, int PanelOutputs) {
    if (SystemState == FSystemState && PanelOutputs == FPanelOutputs) return;
    FSystemState = SystemState;
    FPanelOutputs = PanelOutputs;
    setAccessibleDescription(SwitchDescription(FSystemState, FPanelOutputs));
    update();
}

void TDriverPanelSwitch::paintEvent(QPaintEvent*) {
    QPainter P(this);
    P.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so that the outline is not clipped at the widget's edge.
    const QRectF R = QRectF(rect()).adjusted(1, 1, -1, -1);
    QLinearGradient Body(R.topLeft(), R.bottomLeft());
    Body.setColorAt(0, QColor(0x4A, 0x4F, 0x58));
    Body.setColorAt(1, QColor(0x1E, 0x21, 0x26));
    P.setPen(QPen(QColor(0x10, 0x10, 0x10), 1));
    P.setBrush(Body);
    P.drawRoundedRect(R, 6, 6);

    // The fuel LED: green on gas, amber while waiting, red on petrol.
    QColor Fuel(0x40, 0x40, 0x40);
    // States without a case, MALFUNCTION included, keep the grey LED.
    switch (FSystemState) {
        case 5: Fuel = QColor(0x2E, 0xE0, 0x4A); break;
        case 4: Fuel = QColor(0xFF, 0xB0, 0x20); break;
        case 3: Fuel = QColor(0xF0, 0x30, 0x30); break;
        case 1: Fuel = QColor(0x50, 0x80, 0xE0); break;
        default: break;
    }
    // The diameter is the height less 10, at most 38% of the width: at the 96×40 size hint R is
    // 94×38, so min(28, 35.72) = 28.
    const double D = std::min(R.height() - 10, R.width() * 0.38);
    const QPointF Centre(R.left() + 6 + D / 2, R.center().y());
    QRadialGradient Glow(Centre, D / 2);
    Glow.setColorAt(0, Fuel.lighter(160));
    Glow.setColorAt(0.7, Fuel);
    Glow.setColorAt(1, Fuel.darker(170));
    P.setPen(QPen(QColor(0x90, 0x95, 0xA0), 1.5));
    P.setBrush(Glow);
    P.drawEllipse(Centre, D / 2, D / 2);

    // The five level LEDs, lowest first (level 4 is bit 0, levels 0 to 3 bits 1 to 4).
    static constexpr int LevelBits[5] = {2, 4, 8, 16, 1};
    const double Left = Centre.x() + D / 2 + 6;
    const double Space = R.right() - 5 - Left;
    // Each level LED gets a fifth of the space left, less 2, kept within 3 to 9 pixels: at 96×40,
    // Left = 21 + 14 + 6 = 41, Space = 95 - 5 - 41 = 49, so Led = 7.8.
    const double Led = std::clamp(Space / 5 - 2, 3.0, 9.0);
    for (int I = 0; I < 5; ++I) {
        const bool On = (FPanelOutputs & LevelBits[I]) != 0;
        const QRectF L(Left + I * (Space / 5), R.center().y() - Led / 2, Led, Led);
        P.setPen(QPen(QColor(0x10, 0x10, 0x10), 1));
        P.setBrush(On ? QColor(0x30, 0xF0, 0x50) : QColor(0x2A, 0x3A, 0x2C));
        P.drawRoundedRect(L, 1.5, 1.5);
    }
}

void TDriverPanelSwitch::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton && Event->button() != Qt::RightButton) return;
    // OnMouseDown may be unset; its flag is true for a right click.
    if (OnMouseDown) OnMouseDown(Event->button() == Qt::RightButton);
    Event->accept();
}

}  // namespace kestro
