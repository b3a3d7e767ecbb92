#pragma once

#include <QString>

class QProgressBar;

namespace kestro {

// Sets a live bar's value (and its text) for the next paint of the window. QProgressBar paints
// itself at once on a visible change, a paint and flush of its own for every bar and reading;
// live readings change many bars at a time, so they should share one paint. Unchanged values
// cost nothing.
void SetProgressValue(QProgressBar& Bar, int Value);
void SetProgressValue(QProgressBar& Bar, int Value, const QString& Format);

}  // namespace kestro
