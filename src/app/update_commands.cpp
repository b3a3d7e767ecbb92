/*
 * Holds the device update commands. It opens the update window by emitting
 * DeviceUpdateDialogRequested, enters bootloader mode, resets the device back to its application,
 * and answers a device found in bootloader mode. Bootloader entry and reset stop the thread timer
 * and hand the device work to FLogic.Commands().Submit. Their result callback on this object then
 * reports errors and reconnects through InvokeLater. SaveSettingsFileQuestion records the type,
 * file and serial of a settings save before an update. RestoreSettingsFileQuestion consumes that
 * record once, offering the reload only for the same device.
 */
#include "app/update_commands.h"

#include <QAction>
#include <QFileInfo>

#include "app/common.h"
#include "app/controller.h"
#include "app/controls.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "app/waiting.h"
#include "core/adapter/adapter_module.h"
#include "core/boot/bootloader_module.h"
#include "core/common/scope_exit.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"

namespace kestro {

TUpdateCommands::TUpdateCommands(TController& Controller)
    : TControllerFeature(Controller), FFlow(std::make_unique<TUpdateFlow>(Controller.Logic())) {
    // All four actions are made visible and enabled. Only "ActDeviceUpdate" beeps while an update
    // runs; the main-window action opens the window regardless.
    for (const char* Name : {"ActDeviceUpdate", "ActDeviceReset", "ActDeviceBootloader", "ActMainDeviceUpdate"}) {
        Action(Name)->setVisible(true);
        Action(Name)->setEnabled(true);
    }
    Connect("ActMainDeviceUpdate", [this] { ShowDeviceUpdateDialog(); });
    Connect("ActDeviceUpdate", [this] {
        if (UpdateRunning()) return Beep();
        ShowDeviceUpdateDialog();
    });
    Connect("ActDeviceBootloader", [this] { ActDeviceBootloaderExecute(true); });
    Connect("ActDeviceReset", [this] { ActDeviceResetExecute(); });
}

TUpdateCommands::~TUpdateCommands() = default;

void TUpdateCommands::ShowDeviceUpdateDialog() { emit DeviceUpdateDialogRequested(); }

// A user request needs a compatible Gas ECU. Internal calls with ByUser false skip that test, but
// never while an update runs.
void TUpdateCommands::ActDeviceBootloaderExecute(bool ByUser) {
    if ((ByUser && !GasEcuCompatible()) || UpdateRunning()) return Beep();
    FController.TimerThreadStop();
    if (Form()) Form()->ShowStatusLabel();
    TModuleBootloader& Boot = FLogic.ModuleBootloader();
    FLogic.Commands().Submit(
        [&Boot] {
            std::string Error;
            Boot.PrepareBootloader(Error);
            return Error;
        },
        this,
        [this](const std::string& Error) {
            if (Form()) Form()->ShowStatusLabel();
            // On success only the status label changes. On failure the manager is marked neither
            // compatible nor in bootloader mode before reconnecting.
            if (Error.empty()) return;
            Common().WarningMessage(QString::fromStdString(Error));
            TManager& M = FLogic.Manager();
            FLogic.Commands().Exclusive([&M] {
                M.SetDeviceCompatible(false);
                M.SetBootloaderMode(false);
            });
            InvokeLater(this, [this] { FController.Connection().ActDeviceConnectExecute(); });
        });
}

void TUpdateCommands::ActDeviceResetExecute() {
    TManager& M = FLogic.Manager();
    if (!M.BootloaderMode() || UpdateRunning()) return Beep();
    FController.TimerThreadStop();
    // Shared so the result callback owns it: the wait cursor lasts until the device answers, and
    // is dropped first thing there.
    auto Cursor = std::make_shared<TWaitCursor>();
    TModuleBootloader& Boot = FLogic.ModuleBootloader();
    FLogic.Commands().Submit(
        [&Boot, &M] {
            std::string Error;
            Boot.PrepareApplication(Error);
            // Both flags are cleared whether or not PrepareApplication failed, and the callback
            // always reconnects.
            M.SetDeviceCompatible(false);
            M.SetBootloaderMode(false);
            return Error;
        },
        this,
        [this, Cursor](const std::string& Error) mutable {
            Cursor.reset();
            if (Form()) Form()->ShowStatusLabel();
            if (!Error.empty()) Common().WarningMessage(QString::fromStdString(Error));
            InvokeLater(this, [this] { FController.Connection().ActDeviceConnectExecute(); });
        });
}

void TUpdateCommands::BootloaderModeStep() {
    // The warning flag is cleared before asking, so each raise of it brings one question.
    // FSemaphoreBootloaderMode blocks a second question while this one is open.
    if (!FLogic.SearchBootloaderModeWarning() || FSemaphoreBootloaderMode) return;
    FLogic.SetSearchBootloaderModeWarning(false);
    // The update window is where "Yes" leads: it is open already.
    if (FDialogOpen || UpdateRunning()) return;
    if (Form()) Form()->ShowStatusLabel();
    TModuleBootloader& Boot = FLogic.ModuleBootloader();
    const bool Adapter = Boot.TestCompatibleApplicationFamily() == static_cast<int>(FamilyAdapter);
    const QString Text = (Adapter ? TrQ("Firmware updater mode. Do you want to update the OBD Adapter?")
                                  : TrQ("Firmware updater mode. Do you want to update the Gas ECU?")) +
                         QString::fromStdString(Boot.GetEmergencyActiveStatus()) + "\n\n" +
                         TrQ("YES - show update window") + "\n" + TrQ("NO - reset device") + "\n" +
                         TrQ("CANCEL - switch to OFF-LINE mode");
    int Answer;
    {
        const auto Asking = ScopedValue(FSemaphoreBootloaderMode, true);
        Answer = Common().YesNoCancelQuestion(Text);
    }
    switch (Answer) {
        case mrYes:
            // Select gets true for the Gas ECU, the same meaning as Select(GasEcuOld) in the
            // reminder.
            FFlow->Select(!Adapter);
            ShowDeviceUpdateDialog();
            break;
        case mrNo: ActDeviceResetExecute(); break;
        // A question closed without an answer raises the flag again, so it is asked on a later
        // step. Cancel goes off-line.
        case mrNoAnswer: FLogic.SetSearchBootloaderModeWarning(true); break;
        default: FController.Connection().MarkDeviceOffline(true, true); break;
    }
}

// The window opens first, then the device is sent to the bootloader without the user-request
// compatibility test.
void TUpdateCommands::ShowUpdateAndGoToBootloader() {
    ShowDeviceUpdateDialog();
    ActDeviceBootloaderExecute(false);
}

bool TUpdateCommands::AdapterCompatible() const { return FLogic.ModuleAdapter().ModuleCompatible(); }

std::string TUpdateCommands::SerialNumber() const {
    // FSerialReader, when set, replaces reading the serial number from the Gas ECU under
    // Commands().Exclusive.
    if (FSerialReader) return FSerialReader();
    TModuleKestro& K = FLogic.ModuleKestro();
    return FLogic.Commands().Exclusive([&K] { return K.GetFullSN(true); });
}

void TUpdateCommands::ForgetSavedSettings() {
    FRestoreConfigType = rctNone;
    FRestoreFile.clear();
    FRestoreSerial.clear();
}

// Any earlier record is dropped first. Result ends as mrYes only when a file was really saved; a
// closed question or a failed or declined save gives mrCancel.
void TUpdateCommands::SaveSettingsFileQuestion(bool UpgradeDevice, int& Result) {
    ForgetSavedSettings();
    const QString Text =
        QString("%1\n%2\n\n%3")
            .arg(UpgradeDevice ? TrQ("Attention! Update process will write default settings into Gas ECU.")
                               : TrQ("Attention! Update process will write default settings into OBD Adapter."),
                 TrQ("It is recommended to save settings to a file and load them back after update."),
                 TrQ("Save current settings to file?"));
    Result = Common().YesNoCancelQuestion(Text);
    if (Result == mrNoAnswer) Result = mrCancel;
    if (Result != mrYes) return;
    TSettingsCommands& S = FController.Settings();
    // The save proposes no name: the last one is most likely another car's.
    const QString Proposed = S.LastConfigFileName();
    S.SetLastConfigFileName({});
    bool Saved = false;
    if (FSaveFileChooser) {
        const QString File = FSaveFileChooser();
        Saved = !File.isEmpty() && S.PerformSaveConfigFile(File);
    } else {
        Saved = S.PerformSaveConfigFile();
    }
    if (!Saved) {
        // The proposed name is put back only when nothing was saved. After a save, LastConfigFile
        // is the file just written and is recorded with the serial.
        S.SetLastConfigFileName(Proposed);
        Result = mrCancel;
        return;
    }
    FRestoreConfigType = UpgradeDevice ? rctDevice : rctAdapter;
    FRestoreFile = S.LastConfigFile();
    FRestoreSerial = SerialNumber();
}

void TUpdateCommands::RestoreSettingsFileQuestion(bool UpgradeDevice, int& Result) {
    // std::exchange empties the record before any test, so the reload is offered at most once,
    // even when a test below returns early. Result is changed only when the question is asked.
    const int Type = std::exchange(FRestoreConfigType, rctNone);
    const QString File = std::exchange(FRestoreFile, {});
    const std::string Serial = std::exchange(FRestoreSerial, {});
    // The record must be for the device that was updated, and that device must still be
    // compatible.
    const bool Same =
        UpgradeDevice ? Type == rctDevice && GasEcuCompatible() : Type == rctAdapter && AdapterCompatible();
    if (!Same || File.isEmpty() || !QFileInfo::exists(File)) return;
    // Another controller on the line now: its settings are not the ones saved.
    if (Serial.empty() || SerialNumber() != Serial) return;
    const QString Text = TrQ("Update finished successfully.") + "\n\n" +
                         (UpgradeDevice ? TrQ("Load settings saved before Gas ECU update?")
                                        : TrQ("Load settings saved before OBD Adapter update?"));
    if (!Common().YesNoQuestion(Text, TrQ("Load settings after update"))) {
        Result = mrNo;
        return;
    }
    Result = mrYes;
    FController.Settings().FileLoadConfig(true, File);
}

}  // namespace kestro
