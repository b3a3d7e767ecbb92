#pragma once

#include <QColor>
#include <QString>

class QProgressBar;
class QWidget;

namespace kestro {

// Sets a live bar's value (and its text) for the next paint of the window. QProgressBar paints
// itself at once on a visible change, a paint and flush of its own for every bar and reading;
// live readings change many bars at a time, so they should share one paint. Unchanged values
// cost nothing.
void SetProgressValue(QProgressBar& Bar, int Value);
void SetProgressValue(QProgressBar& Bar, int Value, const QString& Format);

// A widget that shows a live value paints its own background, so that its parents (a group's
// frame, a panel, the window) need not paint again around each new value. Background is what
// the parent shows there; an invalid colour keeps the one the widget's palette has.
void PaintOwnBackground(QWidget& Widget, const QColor& Background = {});

}  // namespace kestro
