#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class QLabel;
class QWidget;

namespace kestro {

// Greying out a group of controls with a hint that says why. A disabled control gets an overlay:
// an empty, transparent label on its parent with its bounds, the "forbidden" cursor and the hint
// as tool tip. The overlay lets the mouse through to the control while the control is enabled,
// so it only catches the mouse, and shows its hint, while the control is disabled. The links
// are guarded: a control or an overlay destroyed elsewhere just drops out.
class TControlOverlays : public QObject {
    Q_OBJECT
public:
    explicit TControlOverlays(QObject* Parent = nullptr);
    ~TControlOverlays() override;

    // When Control already is in the state Enable, only its overlay's hint changes. Otherwise it
    // takes the state and, unless EnableChildren, its overlay goes on enabling and is made (or
    // given the new hint) on disabling. Its descendants take the state too when EnableChildren is
    // set or DisabledHint is not empty.
    void EnableControls(QWidget* Control, bool Enable, bool EnableChildren, const QString& DisabledHint);
    // Gives every overlay its control's bounds (also done on the control's own moves and resizes).
    void ResizeControlOverlays();
    // Forgets, without freeing them, the overlays that have Parent among their ancestors: Parent
    // is going to free them.
    void RemoveControlOverlays(QWidget* Parent);

    QLabel* Overlay(const QWidget* Control) const;
    QWidget* OverlayControl(const QLabel* Overlay) const;
    int Count() const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct TLink {
        QPointer<QWidget> Control;
        QPointer<QLabel> Overlay;
        QMetaObject::Connection ControlGone, OverlayGone;
    };

    void MakeOverlay(QWidget* Control, const QString& DisabledHint);
    void FreeOverlay(QWidget* Control);
    // Drops the link of a control or an overlay being destroyed; a control's overlay goes with it.
    void Forget(QObject* Object);
    void Unlink(TLink& Link);
    void Follow(const TLink& Link) const;
    TLink* Find(const QWidget* Control);
    const TLink* Find(const QWidget* Control) const;

    std::vector<TLink> FControlOverlays;
};

}  // namespace kestro
