#include "app/waiting.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

namespace kestro {

namespace {

class TBusyCursor {
public:
    explicit TBusyCursor(bool Show) : FShown(Show && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (FShown) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TBusyCursor() {
        if (FShown) QApplication::restoreOverrideCursor();
    }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    bool FShown;
};

}  // namespace

void Sleep(int Milliseconds, int Interval, bool ChangeCursor) {
    const TBusyCursor Cursor(ChangeCursor);
    const QDeadlineTimer Deadline(std::max(0, Milliseconds));
    const int Step = std::max(1, Interval);
    while (!Deadline.hasExpired()) {
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(Step, Deadline.remainingTime())));
        QCoreApplication::processEvents();
    }
}

}  // namespace kestro
