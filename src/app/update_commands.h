#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "app/controller_feature.h"
#include "app/update_flow.h"

namespace kestro {

// The firmware update's commands: the update dialog and what opens it, "Go to Bootloader",
// "Reset device", the question when a controller is found in its bootloader, and the settings
// saved before an update and offered back after it.
class TUpdateCommands : public TControllerFeature {
    Q_OBJECT
public:
    explicit TUpdateCommands(TController& Controller);
    ~TUpdateCommands() override;

    TUpdateFlow& Flow() const { return *FFlow; }
    // An update runs, from its questions to its reconnection.
    bool UpdateRunning() const { return FFlow->Running(); }

    // Opens the update dialog (the window does, on the signal).
    void ShowDeviceUpdateDialog();
    // The dialog is open (the window says).
    void SetDialogOpen(bool Value) { FDialogOpen = Value; }
    bool DialogOpen() const { return FDialogOpen; }

    // "Go to Bootloader"; ByUser: it needs a compatible device.
    void ActDeviceBootloaderExecute(bool ByUser);
    // "Reset device": only in bootloader mode with no update running.
    void ActDeviceResetExecute();
    // The main tick's share: the question about a controller found in its bootloader.
    void BootloaderModeStep();
    // "YES - show update window" of the session's errors.
    void ShowUpdateAndGoToBootloader();

    // Before an update of the Gas ECU (UpgradeDevice) or the adapter: offers to save the settings.
    // Result: mrYes (saved), mrNo, or mrCancel (the update stops).
    void SaveSettingsFileQuestion(bool UpgradeDevice, int& Result);
    // After a successful update: offers the settings saved for it back, when they were saved in
    // this update for this same controller. Result becomes mrYes or mrNo when asked.
    void RestoreSettingsFileQuestion(bool UpgradeDevice, int& Result);
    // An update starts, or ended without success: nothing saved is offered back.
    void ForgetSavedSettings();

    // Replaces the save dialog (tests): the file to save into, empty for none chosen.
    void SetSaveFileChooser(std::function<QString()> Value) { FSaveFileChooser = std::move(Value); }
    // What identifies the controller whose settings are saved (its serial number).
    void SetSerialReader(std::function<std::string()> Value) { FSerialReader = std::move(Value); }

signals:
    void DeviceUpdateDialogRequested();

private:
    std::string SerialNumber() const;
    bool AdapterCompatible() const;

    std::unique_ptr<TUpdateFlow> FFlow;
    bool FDialogOpen = false;
    bool FSemaphoreBootloaderMode = false;
    int FRestoreConfigType = 0;  // TRestoreConfigType
    QString FRestoreFile;
    std::string FRestoreSerial;
    std::function<QString()> FSaveFileChooser;
    std::function<std::string()> FSerialReader;
};

}  // namespace kestro
