#pragma once

#include "core/model/variable.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kestro {

enum TVersionAppFormatOption : std::uint8_t { foFull, foMainRelease, foMainVersion, foMain, foMainVerRelease };
enum TVersionBootFormatOption : std::uint8_t { bfoFull, bfoVersion, bfoMain };
enum TFullInfoType : std::uint8_t { fitUnknown, fitApplication, fitBootloader };
enum TBaudRateType : std::uint8_t { BR_UNKNOWN, BR_9600, BR_19200, BR_38400, BR_57600, BR_115200 };

// What a module offers to own a TDeviceInfo. The exchanges return whether they succeeded.
class IDeviceMainModule {
public:
    virtual ~IDeviceMainModule() = default;
    virtual std::string GetModuleName() const = 0;
    virtual bool GetTest(bool RepeatCommandIfError) = 0;
    virtual bool GetInfo() = 0;
    virtual bool GoToBootloader() = 0;
    virtual std::string GetAppFirmwareVersion(TVersionAppFormatOption Option) = 0;
    virtual std::string GetBootFirmwareVersion(TVersionBootFormatOption Option) = 0;
};

class TDeviceInfo;

// Every TDeviceInfo, in creation order; a device info leaves it when destroyed.
class TSupportedDevices {
public:
    static TSupportedDevices& Instance();

    void Add(TDeviceInfo& Device);
    void Remove(TDeviceInfo& Device);
    std::vector<TDeviceInfo*> Devices() const;

private:
    mutable std::mutex FLock;
    std::vector<TDeviceInfo*> FDevicesList;
};

// The identity of a device that runs an application and a bootloader. Its variables belong to
// AOwner, the owning module's user-interface state, in section "DevInfo", each named after the
// module followed by the field ("KestroAppMainVersion").
class TDeviceInfo {
public:
    // Asks AMainModule for its name, so the module must answer GetModuleName while it is
    // being constructed.
    TDeviceInfo(IDeviceMainModule& AMainModule, TVariableList& AOwner);
    ~TDeviceInfo();
    TDeviceInfo(const TDeviceInfo&) = delete;
    TDeviceInfo& operator=(const TDeviceInfo&) = delete;

    IDeviceMainModule& MainModule() const { return *FMainModule; }
    std::string ModuleName() const { return FMainModule->GetModuleName(); }
    // Set where the modules are configured (the device side too), read by the window.
    std::string UpgraderFileExtension() const {
        std::lock_guard Lock(FExtensionLock);
        return FUpgraderFileExtension;
    }
    void SetUpgraderFileExtension(const std::string& Value) {
        std::lock_guard Lock(FExtensionLock);
        FUpgraderFileExtension = Value;
    }

    TByteVariable& AppProductFamilyName() const { return *FAppProductFamilyName; }
    TByteVariable& AppCompatBootVersion() const { return *FAppCompatBootVersion; }
    TByteVariable& AppMainVersion() const { return *FAppMainVersion; }
    TByteVariable& AppReleaseVersion() const { return *FAppReleaseVersion; }
    TByteVariable& AppRevisionVersion() const { return *FAppRevisionVersion; }
    TStringVariable& AppTimeCompilation() const { return *FAppTimeCompilation; }
    TStringVariable& AppDateCompilation() const { return *FAppDateCompilation; }
    TByteVariable& BootProductFamilyName() const { return *FBootProductFamilyName; }
    TByteVariable& BootCompatAppFamily() const { return *FBootCompatAppFamily; }
    TByteVariable& BootMainVersion() const { return *FBootMainVersion; }
    TByteVariable& BootReleaseVersion() const { return *FBootReleaseVersion; }
    TByteVariable& BootRevisionVersion() const { return *FBootRevisionVersion; }
    TStringVariable& BootTimeCompilation() const { return *FBootTimeCompilation; }
    TStringVariable& BootDateCompilation() const { return *FBootDateCompilation; }
    TByteVariable& TesterProductName() const { return *FTesterProductName; }
    TByteVariable& TesterKitType() const { return *FTesterKitType; }
    TByteVariable& TesterApplicationType() const { return *FTesterApplicationType; }
    TByteVariable& TesterHardwareCylinders() const { return *FTesterHardwareCylinders; }
    TByteVariable& TesterEmulatorType() const { return *FTesterEmulatorType; }
    TByteVariable& TesterServiceMode() const { return *FTesterServiceMode; }
    TByteVariable& TesterNoPetrolAdd() const { return *FTesterNoPetrolAdd; }
    TIntVariable& TesterSerialNumber() const { return *FTesterSerialNumber; }
    TByteVariable& TesterProductionYear() const { return *FTesterProductionYear; }
    TByteVariable& TesterProductionMonth() const { return *FTesterProductionMonth; }
    TByteVariable& TesterProductionDay() const { return *FTesterProductionDay; }
    TByteVariable& HardwareType() const { return *FHardwareType; }
    TByteVariable& MinSoftVer_Major() const { return *FMinSoftVer_Major; }
    TByteVariable& MinSoftVer_Minor() const { return *FMinSoftVer_Minor; }
    TByteVariable& MinSoftVer_Release() const { return *FMinSoftVer_Release; }
    TByteVariable& MinSoftVer_Build() const { return *FMinSoftVer_Build; }

    // 1 "Bootlader", 98 "Adapter", 99 "Kestro", any other "[n]".
    static std::string GetProductFamilyString(int ProdFamily);
    // Formatting hooks (TValueToStringConversion).
    static void FormatProductFamilyAsString(TVariable& Variable, std::string& Formatted);
    // "1.2" for 0x12.
    static void FormatMainVersionAsString(TVariable& Variable, std::string& Formatted);
    // The character whose code is the byte ("A" for 0x41); empty for 0.
    static void FormatReleaseVersionAsString(TVariable& Variable, std::string& Formatted);
    // "Apr 13 2015" becomes "2015-04-13".
    static void FormatAppDateCompilationAsString(TVariable& Variable, std::string& Formatted);

    // Forwarded to the owning module.
    std::string GetAppFirmwareVersion(TVersionAppFormatOption Option) const;
    std::string GetBootFirmwareVersion(TVersionBootFormatOption Option) const;
    std::string GetModuleName() const { return FMainModule->GetModuleName(); }
    bool GetTest(bool RepeatCommandIfError) const;
    bool GetInfo() const;
    bool GoToBootloader() const;

private:
    IDeviceMainModule* FMainModule;
    std::string FUpgraderFileExtension;
    mutable std::mutex FExtensionLock;
    TByteVariable* FAppProductFamilyName;
    TByteVariable* FAppCompatBootVersion;
    TByteVariable* FAppMainVersion;
    TByteVariable* FAppReleaseVersion;
    TByteVariable* FAppRevisionVersion;
    TStringVariable* FAppTimeCompilation;
    TStringVariable* FAppDateCompilation;
    TByteVariable* FBootProductFamilyName;
    TByteVariable* FBootCompatAppFamily;
    TByteVariable* FBootMainVersion;
    TByteVariable* FBootReleaseVersion;
    TByteVariable* FBootRevisionVersion;
    TStringVariable* FBootTimeCompilation;
    TStringVariable* FBootDateCompilation;
    TByteVariable* FTesterProductName;
    TByteVariable* FTesterKitType;
    TByteVariable* FTesterApplicationType;
    TByteVariable* FTesterHardwareCylinders;
    TByteVariable* FTesterEmulatorType;
    TByteVariable* FTesterServiceMode;
    TByteVariable* FTesterNoPetrolAdd;
    TIntVariable* FTesterSerialNumber;
    TByteVariable* FTesterProductionYear;
    TByteVariable* FTesterProductionMonth;
    TByteVariable* FTesterProductionDay;
    TByteVariable* FHardwareType;
    TByteVariable* FMinSoftVer_Major;
    TByteVariable* FMinSoftVer_Minor;
    TByteVariable* FMinSoftVer_Release;
    TByteVariable* FMinSoftVer_Build;
};

// The version texts of an application: Main and Release are the main-version and release bytes
// with their formatters installed, Revision the revision byte.
std::string AppVersionText(const TVariable& Main, const TVariable& Release, const TVariable& Revision,
                           TVersionAppFormatOption Option);
std::string AppVersionText(const TDeviceInfo& Info, TVersionAppFormatOption Option);
// The version texts of a bootloader, from its main, release and revision bytes as numbers.
std::string BootVersionText(const TVariable& Main, const TVariable& Release, const TVariable& Revision,
                            TVersionBootFormatOption Option);
std::string BootVersionText(const TDeviceInfo& Info, TVersionBootFormatOption Option);

}  // namespace kestro
