/*
 * Pairs controls with label overlays in FControlOverlays and keeps each pair in step.
 * EnableControls switches a control's enabled state and makes or frees its overlay. MakeOverlay
 * stacks the label right above the control, watches the control through an event filter, and
 * connects the destroyed signals of both widgets to Forget. Follow copies the control's geometry
 * and visibility to the overlay and lets the mouse through while the control is enabled. Unlink
 * removes the filter and the connections and runs before a link leaves the list.
 */
#include "widgets/control_overlays.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <algorithm>

namespace kestro {

TControlOverlays::TControlOverlays(QObject* Parent) : QObject(Parent) {}

TControlOverlays::~TControlOverlays() {
    for (TLink& Link : FControlOverlays) Unlink(Link);
}

void TControlOverlays::EnableControls(QWidget* Control, bool Enable, bool EnableChildren, const QString& DisabledHint) {
    if (!Control) return;
    // The control's own state: a control inside a disabled group still counts as enabled.
    const bool Enabled = !Control->testAttribute(Qt::WA_ForceDisabled);
    TLink* Link = Find(Control);
    // Example: disabling a control that is already disabled, with a new hint, only retitles its
    // existing overlay; its descendants are left alone.
    if (Enabled == Enable) {
        if (Link) Link->Overlay->setToolTip(DisabledHint);
        return;
    }
    Control->setEnabled(Enable);
    // Overlays are made and freed only when EnableChildren is false.
    if (!EnableChildren) {
        if (Enable)
            FreeOverlay(Control);
        else if (Link)
            Link->Overlay->setToolTip(DisabledHint);
        else
            MakeOverlay(Control, DisabledHint);
    }
    if (!EnableChildren && DisabledHint.isEmpty()) return;
    // Overlays among the descendants, those of overlaid controls inside Control, keep their own
    // state.
    for (QWidget* Child : Control->findChildren<QWidget*>()) {
        const bool IsOverlay = std::any_of(FControlOverlays.begin(), FControlOverlays.end(),
                                           [Child](const TLink& Link) { return Link.Overlay == Child; });
        if (!IsOverlay) Child->setEnabled(Enable);
    }
}

void TControlOverlays::ResizeControlOverlays() {
    for (const TLink& Link : FControlOverlays) Follow(Link);
}

void TControlOverlays::RemoveControlOverlays(QWidget* Parent) {
    if (!Parent) return;
    auto Gone = [Parent](const TLink& Link) { return Link.Overlay && Parent->isAncestorOf(Link.Overlay); };
    // Unlinked before erase_if drops them, so their filters and connections go too.
    for (TLink& Link : FControlOverlays)
        if (Gone(Link)) Unlink(Link);
    std::erase_if(FControlOverlays, Gone);
}

QLabel* TControlOverlays::Overlay(const QWidget* Control) const {
    const TLink* Link = Find(Control);
    return Link ? Link->Overlay.data() : nullptr;
}

QWidget* TControlOverlays::OverlayControl(const QLabel* Overlay) const {
    for (const TLink& Link : FControlOverlays)
        if (Overlay && Link.Overlay == Overlay) return Link.Control;
    return nullptr;
}

int TControlOverlays::Count() const { return static_cast<int>(FControlOverlays.size()); }

bool TControlOverlays::eventFilter(QObject* Watched, QEvent* Event) {
    switch (Event->type()) {
        case QEvent::EnabledChange:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
            // Any change to the control's enabled state, visibility or geometry is copied to its
            // overlay at once.
            if (const TLink* Link = Find(qobject_cast<QWidget*>(Watched))) Follow(*Link);
            break;
        default: break;
    }
    // The event is never consumed, so the control handles it as usual.
    return QObject::eventFilter(Watched, Event);
}

void TControlOverlays::MakeOverlay(QWidget* Control, const QString& DisabledHint) {
    QWidget* Parent = Control->parentWidget();
    if (!Parent) return;  // a window of its own has nothing to lie on
    auto* Overlay = new QLabel(Parent);
    // Example: a control named "SaveButton" gets an overlay named "SaveButtonOverlay".
    Overlay->setObjectName(Control->objectName() + "Overlay");
    Overlay->setAutoFillBackground(false);
    Overlay->setCursor(Qt::ForbiddenCursor);
    Overlay->setToolTip(DisabledHint);
    // Right above the control: a disabled control hands the mouse to its parent, never to a
    // sibling beneath it, so the overlay could not show its hint from below.
    Overlay->stackUnder(Control);
    // Putting the overlay beneath the control and then the control beneath the overlay leaves the
    // two adjacent, with the overlay on top.
    Control->stackUnder(Overlay);

    TLink Link{Control, Overlay};
    // Both connections are kept so that Unlink can drop them.
    Link.ControlGone = connect(Control, &QObject::destroyed, this, &TControlOverlays::Forget);
    Link.OverlayGone = connect(Overlay, &QObject::destroyed, this, &TControlOverlays::Forget);
    Control->installEventFilter(this);
    Follow(Link);
    FControlOverlays.push_back(Link);
}

void TControlOverlays::FreeOverlay(QWidget* Control) {
    auto It = std::find_if(FControlOverlays.begin(), FControlOverlays.end(),
                           [Control](const TLink& Link) { return Link.Control == Control; });
    if (It == FControlOverlays.end()) return;
    // Unlinked first so that deleting the overlay no longer reaches Forget; the pointer is read
    // before erase invalidates It.
    Unlink(*It);
    QLabel* Overlay = It->Overlay;
    FControlOverlays.erase(It);
    delete Overlay;
}

void TControlOverlays::Forget(QObject* Object) {
    std::vector<QLabel*> Orphans;
    // Also drops links whose control or overlay is already null; overlays of dead controls are
    // collected and deleted only after their links have left the list.
    std::erase_if(FControlOverlays, [&](TLink& Link) {
        const bool ControlGone = Link.Control.isNull() || Link.Control == Object;
        const bool OverlayGone = Link.Overlay.isNull() || Link.Overlay == Object;
        if (!ControlGone && !OverlayGone) return false;
        Unlink(Link);
        if (ControlGone && !OverlayGone) Orphans.push_back(Link.Overlay);
        return true;
    });
    for (QLabel* Overlay : Orphans) delete Overlay;
}

void TControlOverlays::Unlink(TLink& Link) {
    disconnect(Link.ControlGone);
    disconnect(Link.OverlayGone);
    if (Link.Control) Link.Control->removeEventFilter(this);
}

void TControlOverlays::Follow(const TLink& Link) const {
    if (!Link.Control || !Link.Overlay) return;
    Link.Overlay->setGeometry(Link.Control->geometry());
    // isHidden follows the control's own hidden state; the two widgets share a parent, so they
    // share ancestors too.
    Link.Overlay->setVisible(!Link.Control->isHidden());
    Link.Overlay->setAttribute(Qt::WA_TransparentForMouseEvents, Link.Control->isEnabled());
}

TControlOverlays::TLink* TControlOverlays::Find(const QWidget* Control) {
    for (TLink& Link : FControlOverlays)
        if (Control && Link.Control == Control && Link.Overlay) return &Link;
    return nullptr;
}

const TControlOverlays::TLink* TControlOverlays::Find(const QWidget* Control) const {
    // The const overload reuses the non-const search; nothing is changed through the result.
    return const_cast<TControlOverlays*>(this)->Find(Control);
}

}  // namespace kestro
