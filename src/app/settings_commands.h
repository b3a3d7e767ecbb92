#pragma once

#include <QString>

#include <optional>

#include "app/controller_feature.h"
#include "core/devices/settings_file.h"

namespace kestro {

// Settings and files: reading, writing and restoring the device's settings, auto-save, factory
// settings, settings files, and the device's lock.
class TSettingsCommands : public TControllerFeature {
public:
    explicit TSettingsCommands(TController& Controller);

    void ActSettingsReadExecute();
    void ActSettingsWriteExecute(bool ByUser);
    void ActSettingsStandardExecute();
    void ActSettingsAutoSaveExecute();
    void UpdateSettingsActions(bool CheckSupport);
    bool FactorySettingsFirmwareUserExecute();

    // Each returns whether a file was loaded or written.
    bool FileLoadConfig(bool WithoutQuestion, const QString& FileName = {});
    bool PerformSaveConfigFile(const QString& FileName = {});
    bool FileLoadConfigResource(const QString& FileName, bool ResetFirmware, TDataTransferOption LoadOption);
    void BeforeChangePort();
    // The settings file last loaded or saved (its full path), and the name a save proposes.
    QString LastConfigFile() const;
    const QString& LastConfigFileName() const { return FLastOpenSaveConfigFileName; }
    void SetLastConfigFileName(const QString& Value) { FLastOpenSaveConfigFileName = Value; }

    void DeviceLock();
    void DeviceUnlock();
    // Four digits, 1 to 9999 (leading zeros allowed).
    static bool ValidLockCode(const QString& Text);
    // Offers to unlock a device found locked.
    void CheckForUnlockDevice();
    // The lock commands follow the device's lock.
    void UpdateHardwareLock();

private:
    // Asks for the code and sends it with the lock action Act: whether the device took it, none
    // when the user cancelled. A malformed code is refused (false) without sending anything.
    std::optional<bool> SendLockCode(const QString& Title, const QString& Prompt, int Act);
    TSectionNames FileSections() const;
    TAppRelease AppRelease() const;

    QString FLastOpenSaveConfigPath;
    QString FLastOpenSaveConfigFileName;
};

}  // namespace kestro
