/*
 * Builds the texts a Gas ECU program writes into a settings file's Info section and shows as
 * product information. KestroSettingsFileInfo fills the Info record from the module's serial
 * number, firmware version and compile stamps. It then takes the five product texts from
 * KestroProductTexts. That function formats the program, firmware and adapter lines according to
 * whether the controller answers as a compatible device, answers from its bootloader, or does not
 * answer. Device-info reads happen inside an atomic-section guard whose scope is set by braces.
 */
#include "core/gasecu/kestro_settings_file.h"

#include "core/common/conversions.h"
#include "core/common/date_word.h"
#include "core/common/format.h"
#include "core/common/product_info.h"
#include "core/common/translation.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_texts.h"

namespace kestro {

TProgramIdentity KestroProgramIdentity(const std::string& Name, const std::string& Version) {
    // The name fills both the first and the last field, the firmware version and release come from
    // the header constants, and Version goes into the fourth field.
    return {Name, KestroFirmwareVersion, KestroFirmwareRelease, Version, Name};
}

TSettingsFileInfo KestroSettingsFileInfo(TModuleKestro& Module, const TProgramIdentity& Program,
                                         const std::string& ProductName) {
    TSettingsFileInfo Info;
    Info.SaveDate = FormatStandardDateTime(LocalDateTimeParts());
    Info.Device = Program.FileDescription + " " + Module.GetAppFirmwareVersion(foFull);
    Info.Version = Module.GetFullSN(true);
    {
        // The braces end the guard after these two reads, so KestroProductTexts below, which takes
        // its own guard, runs outside it.
        TAtomicSectionGuard Guard;
        Info.CompileDate = Module.DeviceInfo().AppDateCompilation().Formatted();
        Info.CompileTime = Module.DeviceInfo().AppTimeCompilation().Formatted();
    }
    Info.Product = ProductName;
    Info.SoftVersion = Program.FileVersion + " " + Program.InternalName;
    // ModuleCompatible is passed as Connected and Bootloader is false, so an incompatible module
    // yields the "(not connected)" firmware text here.
    const TKestroProductTexts Texts =
        KestroProductTexts(Module, Module.ModuleCompatible(), false, Program, ProductName);
    Info.VersionSoftware = Texts.Software;
    Info.VersionFirmware = Texts.Firmware;
    Info.FirmwareInfo = Texts.FirmwareInfo;
    Info.VersionAdapter = Texts.Adapter;
    Info.AdapterInfo = Texts.AdapterInfo;
    return Info;
}

TKestroProductTexts KestroProductTexts(TModuleKestro& Module, bool Connected, bool Bootloader,
                                       const TProgramIdentity& Program, const std::string& ProductName) {
    TKestroProductTexts T;
    T.Software = FormatProgramVersion(TProgramVersionFormatOption::pfoFull, ProductName, Program.FileVersion,
                                      Program.FileVersion) +
                 ", " + Program.InternalName;
    const TKestroIdentity Id = Module.Identity();
    const std::string Boot = Module.GetBootFirmwareVersion(bfoFull);
    std::string AppDate, AppTime, BootDate, BootTime, Family;
    {
        TAtomicSectionGuard Guard;
        const TDeviceInfo& D = Module.DeviceInfo();
        AppDate = D.AppDateCompilation().Formatted();
        AppTime = D.AppTimeCompilation().Formatted();
        BootDate = D.BootDateCompilation().Formatted();
        BootTime = D.BootTimeCompilation().Formatted();
        Family = D.AppProductFamilyName().Formatted();
    }
    if (Connected) {
        // Trim drops the trailing space when the application type's short text is empty, as it is
        // for type 1 ("std").
        const std::string Product = Trim(GetProductNameString(Id.ProductCode, false) + " " +
                                         GetApplicationTypeString(Id.ApplicationType, false, Id.ProductCode));
        // Translated words stay out of the pattern: a "%" in a translation must take no argument.
        T.Firmware = Format("%s - %s: %s, %s, %s | ", {Family, Product, Module.GetAppFirmwareVersion(foFull), AppDate,
                                                       AppTime}) +
                     Tr("Bootloader:") + Format(" %s, %s, %s", {Boot, BootDate, BootTime});
        T.FirmwareInfo = Module.GetFullInfo(fitApplication);
    } else if (Bootloader) {
        T.Firmware = Tr("Bootloader:") + Format(" %s, %s, %s", {Boot, BootDate, BootTime});
        T.FirmwareInfo = Module.GetFullInfo(fitBootloader);
        T.FirmwareIsBootloader = true;
    } else {
        T.Firmware = Tr("(not connected)");
        T.FirmwareInfo = Module.GetFullInfo(fitUnknown);
    }
    // The Gas ECU knows nothing of an adapter; those who have one put its own texts here.
    T.Adapter = Tr("(not connected)");
    return T;
}

}  // namespace kestro
