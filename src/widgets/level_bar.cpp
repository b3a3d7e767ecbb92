/*
 * Paints a QProgressBar as flat fills: a border, a trough that is solid or a vertical gradient, a
 * chunk sized from the value, and centred text. TLook holds the five colours, Trough and Plain
 * build the two preset looks, and SetLook swaps them and repaints.
 */
#include "widgets/level_bar.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace kestro {

TLevelBar::TLook TLevelBar::Trough(const QColor& Chunk) {
    return {QColor(0x7D, 0x8F, 0xA8), QColor(0xE3, 0xEF, 0xFF), QColor(0xAF, 0xD2, 0xFF), Chunk, QColor(0x00, 0x15, 0x6E)};
}

TLevelBar::TLook TLevelBar::Plain(const QColor& Chunk) {
    return {QColor(0xA0, 0xA0, 0xA0), Qt::white, Qt::white, Chunk, Qt::black};
}

// Starts in the plain look with a blue chunk.
TLevelBar::TLevelBar(QWidget* Parent) : QProgressBar(Parent), FLook(Plain(QColor(0x30, 0x8C, 0xC6))) {
    // Every pixel is painted: the parents need not be.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLevelBar::SetLook(const TLook& Look) {
    FLook = Look;
    update();
}

void TLevelBar::paintEvent(QPaintEvent*) {
    QPainter P(this);
    const QRect Outer = rect();
    // Filled, not stroked: a pen takes the painter's path through the stroker.
    P.fillRect(Outer, FLook.Border);
    const QRect Inner = Outer.adjusted(1, 1, -1, -1);
    if (Inner.isEmpty()) return;
    // Equal top and bottom colours give a solid brush instead of a gradient.
    auto Shade = [&Inner](const QColor& Top, const QColor& Bottom) {
        if (Top == Bottom) return QBrush(Top);
        QLinearGradient G(Inner.topLeft(), Inner.bottomLeft());
        G.setColorAt(0, Top);
        G.setColorAt(1, Bottom);
        return QBrush(G);
    };
    P.fillRect(Inner, Shade(FLook.TroughTop, FLook.TroughBottom));
    // Computed in 64 bits so that maximum minus minimum cannot overflow int; an empty or reversed
    // range draws no chunk.
    const qint64 Span = qint64(maximum()) - minimum();
    if (Span > 0) {
        const qint64 Done = std::clamp<qint64>(qint64(value()) - minimum(), 0, Span);
        // For example, a 200 px trough, range 0..100 and value 25 give a 50 px chunk; values
        // outside the range are clamped first.
        const int Width = static_cast<int>(Inner.width() * Done / Span);
        if (Width > 0) {
            QRect Chunk = Inner;
            // Inverted, the chunk grows from the right edge.
            if (invertedAppearance())
                Chunk.setLeft(Inner.right() - Width + 1);
            else
                Chunk.setWidth(Width);
            P.fillRect(Chunk, Shade(FLook.Chunk.lighter(150), FLook.Chunk));
        }
    }
    if (isTextVisible()) {
        P.setPen(FLook.Text);
        P.drawText(Inner, Qt::AlignCenter, text());
    }
}

}  // namespace kestro
