#pragma once

#include <QWidget>

#include "core/devices/base_module.h"
#include "core/devices/device_host.h"
#include "core/model/dev_state.h"

namespace kestro {

// The three settings actions of a page or dialog.
enum TSettingsButton { sbRead = 0, sbWrite = 1, sbStandard = 2 };

// What pages, settings dialogs and the main window offer to the application logic. Every call
// has a default of "nothing to do", so a view overrides only what concerns it.
class IBaseView {
public:
    virtual ~IBaseView() = default;
    // Once, before first use; Helper is the hosting window's layout helper, or none.
    virtual void PrepareControls(QObject* Helper) { (void)Helper; }
    virtual void UpdateControlColors() {}
    // Control was just resized; none: all.
    virtual void UpdateControlSize(QWidget* Control) { (void)Control; }
    // Rebuilds the texts made at run time after a change of language.
    virtual void RetranslateUI() {}
    // The connected hardware changed: what it offers shows, what it lacks goes.
    virtual void UpdateGUIToHardware() {}
    virtual void UpdateUI(bool PageActive) { (void)PageActive; }
    // The main timer's refresh of the values shown.
    virtual void UpdateCyclicValues() {}

    // The settings side: pages and settings dialogs.
    // The view becomes active or inactive: it chooses what the device manager polls for it.
    virtual void SetThreadOptions(bool PageActive) { (void)PageActive; }
    // Whether the view supports Button; with Perform it also carries the action out and tells
    // whether that succeeded.
    virtual bool SettingsAction(TSettingsButton Button, bool Perform) {
        (void)Button;
        (void)Perform;
        return false;
    }
    // What an edit on the view writes under auto-save, taken on the GUI thread when the edit is
    // queued; the device thread writes it later, the view may be gone by then. None: nothing.
    virtual TPendingSettingsWrite SettingsWrite() { return {}; }
    virtual void UIStateChange(const TUIStateChange& Change) { (void)Change; }
};

// A page of the main window. The form itself stays hidden: the logic moves its contents (its
// first child's first child, the content panel) into the place the main window gives it. The
// page's caption (window title) is the name it is registered and selected under.
class TBasePage : public QWidget, public IBaseView {
    Q_OBJECT
public:
    explicit TBasePage(QWidget* Parent = nullptr, bool AutoCreatePage = true)
        : QWidget(Parent), FAutoCreatePage(AutoCreatePage) {}

    // Whether the page registers itself with the logic when made.
    bool AutoCreatePage() const { return FAutoCreatePage; }
    void SetAutoCreatePage(bool Value) { FAutoCreatePage = Value; }


private:
    bool FAutoCreatePage;
};

}  // namespace kestro
