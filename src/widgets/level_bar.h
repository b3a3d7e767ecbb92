#pragma once

#include <QColor>
#include <QProgressBar>

namespace kestro {

// A horizontal bar for a live reading: QProgressBar's interface, painted flat. The style's own
// bar, with its rounded outlines, gradients and style sheets, costs several times as much to
// paint, and the readings repaint a score of bars a few times a second.
class TLevelBar : public QProgressBar {
    Q_OBJECT
public:
    struct TLook {
        QColor Border, TroughTop, TroughBottom, Chunk, Text;
    };
    // The readings' look: a light blue trough, the chunk shaded from a lighter tone of Chunk.
    static TLook Trough(const QColor& Chunk);
    // The plain look: a white trough.
    static TLook Plain(const QColor& Chunk);

    explicit TLevelBar(QWidget* Parent = nullptr);

    const TLook& Look() const { return FLook; }
    void SetLook(const TLook& Look);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    TLook FLook;
};

}  // namespace kestro
