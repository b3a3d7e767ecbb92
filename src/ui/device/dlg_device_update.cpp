/*
 * Puts the firmware update page into a dialog and wires the page's hooks to the controller's
 * update commands: before and after an update the settings-file questions are asked, and saved
 * settings are forgotten when an update starts or fails. The page is a registered view of the
 * logic only while the dialog is shown. Showing registers it and refreshes it from the hardware;
 * hiding or destroying unregisters it and tells the update commands the dialog is closed. Closing
 * is refused while the page or the controller reports an update running.
 */
#include "ui/device/dlg_device_update.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/controller.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/common/translation.h"
#include "ui/device/page_device_update.h"

namespace kestro {

TDlgDeviceUpdate::TDlgDeviceUpdate(TLogic& Logic, TController& Controller, QWidget* Parent)
    : QDialog(Parent), FLogic(Logic), FController(Controller) {
    setObjectName("DlgDeviceUpdate");
    setWindowTitle(N_("Firmware update"));
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(10, 10, 10, 10);
    Layout->setSpacing(10);
    TUpdateCommands& U = Controller.Update();
    FPage = new TCtlDeviceUpdate(Logic, U.Flow(), this);
    FPage->setObjectName("CtlDeviceUpdate");
    // U is captured by reference, so the controller's update commands must outlive the page's
    // hooks.
    FPage->SetOnBeforeFirmwareUpgrade([&U](bool Device, int& Result) { U.SaveSettingsFileQuestion(Device, Result); });
    FPage->SetOnAfterFirmwareUpgrade([&U](bool Device, int& Result) { U.RestoreSettingsFileQuestion(Device, Result); });
    FPage->SetOnUpgradeStarting([&U] { U.ForgetSavedSettings(); });
    FPage->SetOnUpgradeFailed([&U] { U.ForgetSavedSettings(); });
    Layout->addWidget(FPage, 1);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    auto* Close = new QPushButton(N_("Close"), this);
    Close->setObjectName("BtnClose");
    Close->setAutoDefault(false);
    Close->setMinimumWidth(100);
    Buttons->addWidget(Close);
    Layout->addLayout(Buttons);
    connect(Close, &QPushButton::clicked, this, &QDialog::reject);
    TComponentTranslator::Instance().Translate(this);
    // The grids are sized after Translate so their heights follow the translated headers; the
    // width is then at least 720 pixels.
    FPage->UpdateControlSize(nullptr);
    resize(std::max(720, sizeHint().width()), sizeHint().height());
    connect(&TComponentTranslator::Instance(), &TComponentTranslator::LanguageChanged, FPage,
            [this] { FPage->RetranslateUI(); });
    // A device found (or lost) while the window is open: its row, its choice and its files.
    connect(&Logic.Device(), &TDeviceLink::Events, FPage, [this](TDeviceEvents Events) {
        using enum TDeviceEvent;
        if (!Events.Has(Connected) && !Events.Has(StateChanged)) return;
        // There is no refresh in the middle of an update or a connection attempt, and the file
        // list is reloaded only while the dialog is visible.
        if (FPage->UpdateInProgress() || FController.Update().UpdateRunning() || FLogic.Device().Connecting()) return;
        FPage->UpdateUI(isVisible());
    });
}

TDlgDeviceUpdate::~TDlgDeviceUpdate() {
    // The flag makes unregistering happen once, since a hidden dialog has already done it.
    if (FRegistered) FLogic.UnregisterView(FPage);
    FController.Update().SetDialogOpen(false);
}

void TDlgDeviceUpdate::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    FController.Update().SetDialogOpen(true);
    if (!FRegistered) {
        // Registration comes first; then the page is filled from the hardware, and the bindings of
        // its object name are fired once.
        FLogic.RegisterView(FPage);
        FRegistered = true;
    }
    FPage->UpdateGUIToHardware();
    FPage->UpdateUI(true);
    FLogic.ForceBindingEvents(FPage->objectName().toStdString());
}

void TDlgDeviceUpdate::hideEvent(QHideEvent* Event) {
    QDialog::hideEvent(Event);
    if (FRegistered) FLogic.UnregisterView(FPage);
    FRegistered = false;
    FController.Update().SetDialogOpen(false);
}

void TDlgDeviceUpdate::reject() {
    // Beep returns void, so this refuses the close with a beep and leaves the dialog open.
    if (FPage->UpdateInProgress() || FController.Update().UpdateRunning()) return Beep();
    QDialog::reject();
}

void TDlgDeviceUpdate::closeEvent(QCloseEvent* Event) {
    if (FPage->UpdateInProgress() || FController.Update().UpdateRunning()) {
        Beep();
        Event->ignore();
        return;
    }
    QDialog::closeEvent(Event);
}

}  // namespace kestro
