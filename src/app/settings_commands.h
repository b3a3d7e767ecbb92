#pragma once

#include <QString>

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

    void DeviceLock();
    void DeviceUnlock();
    // Four digits, 1 to 9999 (leading zeros allowed).
    static bool ValidLockCode(const QString& Text);
    // Offers to unlock a device found locked.
    void CheckForUnlockDevice();
    // The lock commands follow the device's lock.
    void UpdateHardwareLock();

private:
    TSectionNames FileSections() const;
    TAppRelease AppRelease() const;

    QString FLastOpenSaveConfigPath;
    QString FLastOpenSaveConfigFileName;
};

}  // namespace kestro
