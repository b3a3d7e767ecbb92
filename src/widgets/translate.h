#pragma once

// The controls translate their own texts through the program's catalogues, as the windows do.

#include <QString>

namespace kestro {

// The translation of Text (domain Kestroapp) as a QString.
QString TrQ(const QString& Text);

}  // namespace kestro
