#pragma once

#include <QList>

#include <functional>

class QAbstractButton;
class QIcon;
class QObject;
class QWidget;

namespace kestro {

// Runs Action on Target's thread (the GUI thread for a window) after the current event has been
// handled. A Target destroyed before then drops the action unrun. Callable from any thread, as
// long as Target outlives the call itself.
void InvokeLater(QObject* Target, std::function<void()> Action);

// Checks or unchecks Button without running what its signals are connected to.
void SafeSetChecked(QAbstractButton* Button, bool Checked);
// Gives Control the focus, but only when it and all its parents are visible and enabled.
void SetFocusControl(QWidget* Control);
// Marks a button whose settings are modified: bold red text and, with UpdateImage, Image as its
// icon. Unmarked, it takes its parent's font and palette again and, with UpdateImage, loses its
// icon.
void SetModificationStatus(QAbstractButton* Button, bool Modified, bool UpdateImage, const QIcon& Image);

// Centres Control in its parent, FitToSquare first making it a square of the parent's smaller side.
void CenterControlInParent(QWidget* Control, bool FitToSquare);
// Moves Controls sideways together, so that their span is centred in Parent.
void CenterControlsHorizInParent(QWidget* Parent, const QList<QWidget*>& Controls);
// The nearest window among Control's parents, or none.
QWidget* FindParentForm(const QWidget* Control);

}  // namespace kestro
