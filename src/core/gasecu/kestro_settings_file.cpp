#include "core/gasecu/kestro_settings_file.h"

#include "core/common/date_word.h"
#include "core/gasecu/kestro_module.h"

namespace kestro {

TProgramIdentity KestroProgramIdentity(const std::string& Name, const std::string& Version) {
    return {Name, KestroFirmwareVersion, KestroFirmwareRelease, Version, Name};
}

TSettingsFileInfo KestroSettingsFileInfo(TModuleKestro& Module, const TProgramIdentity& Program,
                                         const std::string& ProductName) {
    TSettingsFileInfo Info;
    Info.SaveDate = FormatStandardDateTime(LocalDateTimeParts());
    Info.Device = Program.FileDescription + " " + Module.GetAppFirmwareVersion(foFull);
    Info.Version = Module.GetFullSN(true);
    {
        TAtomicSectionGuard Guard;
        Info.CompileDate = Module.DeviceInfo().AppDateCompilation().Formatted();
        Info.CompileTime = Module.DeviceInfo().AppTimeCompilation().Formatted();
    }
    Info.Product = ProductName;
    Info.SoftVersion = Program.FileVersion + " " + Program.InternalName;
    return Info;
}

}  // namespace kestro
