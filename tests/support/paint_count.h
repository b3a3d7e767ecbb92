#pragma once

// Counting the paints a widget gets, for tests of what a change repaints.

#include <QApplication>
#include <QEvent>
#include <QObject>

namespace kestro::test {

// Counts the paint events of the objects it is installed on.
struct TPaintCount : QObject {
    int Count = 0;
    bool eventFilter(QObject*, QEvent* E) override {
        if (E->type() == QEvent::Paint) ++Count;
        return false;
    }
};

// Lets posted layouts, updates and paints run.
inline void Settle() {
    for (int I = 0; I < 5; ++I) QApplication::processEvents();
}

}  // namespace kestro::test
