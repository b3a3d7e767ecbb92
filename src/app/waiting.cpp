/*
 * Waiting helpers that keep the interface live. TWaitCursor pairs the busy cursor's setting with
 * its restoring, and Sleep sleeps in slices with event processing in between.
 */
#include "app/waiting.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

namespace kestro {

// The busy cursor is set only for a widget application, and FShown makes sure only a set cursor is
// restored.
TWaitCursor::TWaitCursor(bool Show) : FShown(Show && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    if (FShown) QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
    if (FShown) QApplication::restoreOverrideCursor();
}

void Sleep(int Milliseconds, int Interval, bool ChangeCursor) {
    const TWaitCursor Cursor(ChangeCursor);
    const QDeadlineTimer Deadline(std::max(0, Milliseconds));
    // A Step of at least 1 stops an Interval of 0 from looping without ever sleeping.
    const int Step = std::max(1, Interval);
    while (!Deadline.hasExpired()) {
        // The last slice is cut to what remains. For example, 120 ms at an interval of 50 sleeps
        // 50, 50 and then 20.
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(Step, Deadline.remainingTime())));
        QCoreApplication::processEvents();
    }
}

}  // namespace kestro
