/*
 * Small widget helpers for the GUI: posting a call to run after the current event, setting a check
 * state without firing signals, focusing only usable controls, marking modified buttons, centring
 * controls and finding the window that holds a control. Each one does nothing, or returns null,
 * when handed a null widget.
 */
#include "app/controls.h"

#include <QAbstractButton>
#include <QFont>
#include <QIcon>
#include <QMetaObject>
#include <QPalette>
#include <QSignalBlocker>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <utility>

namespace kestro {

void InvokeLater(QObject* Target, std::function<void()> Action) {
    // An empty Action is dropped as well, so nothing is posted.
    if (!Target || !Action) return;
    // A queued call with Target as its context is posted to Target and dropped with its pending
    // events when Target is destroyed.
    QMetaObject::invokeMethod(Target, std::move(Action), Qt::QueuedConnection);
}

void SafeSetChecked(QAbstractButton* Button, bool Checked) {
    if (!Button) return;
    // The blocker puts back the button's previous blocking state when it leaves scope, so its
    // signals are muted only for this one call.
    const QSignalBlocker Blocker(Button);
    Button->setChecked(Checked);
}

void SetFocusControl(QWidget* Control) {
    if (Control && Control->isVisible() && Control->isEnabled()) Control->setFocus();
}

void SetModificationStatus(QAbstractButton* Button, bool Modified, bool UpdateImage, const QIcon& Image) {
    if (!Button) return;
    if (Modified) {
        QFont Font = Button->font();
        Font.setBold(true);
        Button->setFont(Font);
        QPalette Palette = Button->palette();
        Palette.setColor(QPalette::ButtonText, Qt::red);
        Palette.setColor(QPalette::WindowText, Qt::red);
        Button->setPalette(Palette);
    } else {
        // Empty ones inherit from the parent again.
        Button->setFont(QFont());
        Button->setPalette(QPalette());
    }
    // With UpdateImage off, the icon is left as it is in both states.
    if (UpdateImage) Button->setIcon(Modified ? Image : QIcon());
}

void CenterControlInParent(QWidget* Control, bool FitToSquare) {
    const QWidget* Parent = Control ? Control->parentWidget() : nullptr;
    if (!Parent) return;
    if (FitToSquare) {
        const int Side = std::min(Parent->width(), Parent->height());
        Control->resize(Side, Side);
    }
    // A control bigger than its parent gets a negative offset. Example: in a 200 by 100 parent
    // with FitToSquare, the control becomes 100 by 100 and moves to (50, 0).
    Control->move((Parent->width() - Control->width()) / 2, (Parent->height() - Control->height()) / 2);
}

void CenterControlsHorizInParent(QWidget* Parent, const QList<QWidget*>& Controls) {
    if (!Parent) return;
    int Left = INT_MAX;
    int Right = INT_MIN;
    for (const QWidget* Control : Controls) {
        if (!Control) continue;
        Left = std::min(Left, Control->x());
        Right = std::max(Right, Control->x() + Control->width());
    }
    // The starting values stay crossed only when Controls holds no non-null widget.
    if (Left > Right) return;
    // Example: a parent 300 wide and controls spanning x 10 to 110 give Shift = (300 - 100) / 2 -
    // 10 = 90, so the span moves to 100 to 200; vertical positions stay.
    const int Shift = (Parent->width() - (Right - Left)) / 2 - Left;
    for (QWidget* Control : Controls)
        if (Control) Control->move(Control->x() + Shift, Control->y());
}

// The search starts at Control's parent, so a window passed in yields the window above it, not
// itself; a control with no window above it gives null.
QWidget* FindParentForm(const QWidget* Control) {
    QWidget* Parent = Control ? Control->parentWidget() : nullptr;
    while (Parent && !Parent->isWindow()) Parent = Parent->parentWidget();
    return Parent;
}

}  // namespace kestro
