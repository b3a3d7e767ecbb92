/*
 * Lets a change to a progress bar's value and format cause one scheduled repaint instead of an
 * immediate one. Also makes a widget fill its own background.
 */
#include "widgets/live_value.h"

#include <QPalette>
#include <QProgressBar>
#include <QWidget>

namespace kestro {

namespace {

template <class F>
void Deferred(QProgressBar& Bar, F&& Change) {
    // A bar whose parent holds updates back must not enable its own.
    if (!Bar.updatesEnabled()) return Change();
    // With updates off, setValue cannot repaint at once; turning them back on queues a single
    // update for the next paint.
    Bar.setUpdatesEnabled(false);
    Change();
    Bar.setUpdatesEnabled(true);  // schedules one ordinary update
}

}  // namespace

void SetProgressValue(QProgressBar& Bar, int Value) {
    // An unchanged value skips the whole update toggle.
    if (Bar.value() == Value) return;
    Deferred(Bar, [&] { Bar.setValue(Value); });
}

void SetProgressValue(QProgressBar& Bar, int Value, const QString& Format) {
    if (Bar.value() == Value && Bar.format() == Format) return;
    Deferred(Bar, [&] {
        Bar.setValue(Value);
        Bar.setFormat(Format);
    });
}

void PaintOwnBackground(QWidget& Widget, const QColor& Background) {
    if (Background.isValid()) {
        QPalette P = Widget.palette();
        P.setColor(QPalette::Window, Background);
        Widget.setPalette(P);
    }
    // Auto-fill is set even when no colour is given, so the palette's own Window colour fills.
    Widget.setAutoFillBackground(true);
}

}  // namespace kestro
