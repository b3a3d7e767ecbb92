#pragma once

// Pages as the main window hosts them: each page class is wrapped with its button bar, and the
// wrapper is what registers with the logic.

#include <QPushButton>
#include <QWidget>

#include "app/base_page.h"
#include "app/common.h"
#include "app/controller.h"
#include "app/logic.h"
#include "ui/ctl_buttons.h"

namespace kestro {

// A page that brings a bar of buttons for the main window's buttons host.
class IPageButtons {
public:
    virtual ~IPageButtons() = default;
    virtual QWidget* GetButtonsPanel() = 0;
};

// Names the page's content panel after the page (so names stay unique in the main window) and
// registers the page with the logic, which moves the panel to where the main window says.
void RegisterPage(TLogic& Logic, TBasePage& Page);

// A page with the button bar its record names. The bar's "Write" shows whether settings wait to
// be written.
template <class TPage>
class TTab : public TPage, public IPageButtons {
public:
    TTab(TLogic& Logic, TController& Controller, QWidget* Parent = nullptr)
        : TPage(Logic, Parent), FLogic(Logic), FCtlButtons(MakeButtonBar(*this, Controller)) {
        FCtlButtons->hide();
    }

    QWidget* GetButtonsPanel() override { return FCtlButtons->PnlButtons(); }

    void UIStateChange(const TUIStateChange& Change) override {
        TPage::UIStateChange(Change);
        if (FCtlButtons->BtnWrite())
            Common().SetModificationStatus(FCtlButtons->BtnWrite(), FLogic.UIState().Modified(), false);
    }

private:
    TLogic& FLogic;
    TCtlButtons* FCtlButtons;
};

// A page without a bar (the readings).
template <class TPage>
class TTabPlain : public TPage {
public:
    TTabPlain(TLogic& Logic, TController&, QWidget* Parent = nullptr) : TPage(Logic, Parent) {}
};

}  // namespace kestro
