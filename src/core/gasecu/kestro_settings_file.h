#pragma once

// What the Gas ECU's programs write into and expect of a settings file: the "Info" section of
// the connected controller, and the program's identity that a loaded file is checked against.
// The command-line tool and the desktop program share both, so that each loads the other's files
// without questions.

#include <string>

#include "core/devices/settings_file.h"

namespace kestro {

class TModuleKestro;

// The Gas ECU firmware that this program family serves: version 4.0, release "I". The release
// words of a file are checked against these, not against the program's own version, so that a
// file the program saved itself is never "newer".
inline constexpr const char* KestroFirmwareVersion = "4.0";
inline constexpr const char* KestroFirmwareRelease = "I";

// The five product-information texts: the program ("VersionSoftware"), the Gas ECU's firmware
// and its hardware line ("VersionFirmware", "FirmwareInfo"), and the OBD adapter's
// ("VersionAdapter", "AdapterInfo"). The window's status page and every settings file show the
// same texts.
struct TKestroProductTexts {
    std::string Software, Firmware, FirmwareInfo, Adapter, AdapterInfo;
    bool FirmwareIsBootloader = false;  // shown as a warning
};

// Connected: the controller answers as a compatible Gas ECU; Bootloader: it answers from its
// bootloader. ProductName: the program's product name. Reads the identity under the atomic
// section; translated where a language is set.
TKestroProductTexts KestroProductTexts(TModuleKestro& Module, bool Connected, bool Bootloader,
                                       const TProgramIdentity& Program, const std::string& ProductName);

// Name: the program's file description (the first word of a file's "Device"); Version: its file
// version. The name also serves as the internal build name, as both programs write it.
TProgramIdentity KestroProgramIdentity(const std::string& Name, const std::string& Version);

// The Info section for the connected controller: "SaveDate" now, "Device" the program's name and
// the firmware version in full, "Version" the full serial number, the firmware's compile date and
// time, "Product" ProductName and "SoftVersion" the program's version and build name, and the
// five product-information texts (KestroProductTexts of a connected controller). Reads the
// module's identity under the atomic section.
TSettingsFileInfo KestroSettingsFileInfo(TModuleKestro& Module, const TProgramIdentity& Program,
                                         const std::string& ProductName);

}  // namespace kestro
