#pragma once

// The Gas ECU's identity and compatibility texts, as pure functions of the values the module
// gathers from its identity, test block and information bytes.

#include "core/gasecu/cylinders.h"
#include "core/model/device_info.h"
#include "core/model/variable.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestro {

// The controller product code this program is built for.
inline constexpr int KestroBuildProductCode = 1;

// What the identity texts are made of. Codes are the raw bytes; texts are already formatted.
struct TKestroIdentity {
    int ProductCode = 0;  // TesterProductName
    int KitType = 0;
    int ApplicationType = 0;
    int HardwareCylinders = 0;
    int EmulatorType = 0;
    std::int32_t SerialNumber = 0;
    int ProductionYear = 0;
    int ProductionMonth = 0;
    int ProductionDay = 0;
    int HardwareType = 0;
    // The information bytes.
    int DeviceType = 0;
    int SoftwareOptions = 0;
    int HardwareOptions = 0;
    int HardwareVersion = 0;
    // Release letter of the identity, and the application version as "12A".
    std::string AppRelease;
    std::string AppVersionMainRelease;
    // Minimum program version: major, minor, release, build.
    std::array<int, 4> MinSoftVer{};
    // Release letter of the test block, and the OBD and Vexa versions it reports (main, release,
    // revision).
    std::string TestRelease;
    std::array<int, 3> ObdVersion{};
    std::array<int, 3> VexaVersion{};
};

// Numeric comparison of dotted versions: <0, 0 or >0 as A is older, equal or newer than B.
// Missing components count as 0 ("1.2" equals "1.2.0.0"); within a component the leading digits
// compare as a number and whatever follows them as text ("1.2b" is newer than "1.2a"); a
// component without leading digits compares as text.
int CompareVersions(std::string_view A, std::string_view B);

// Whether a controller of product ControllerCode may be served by a program built for BuildCode;
// SupportedPN receives the accepted codes ("6,1"), or "{?}" and the build code when the build
// code is unknown.
bool CheckProductNameValid(int BuildCode, int ControllerCode, std::string& SupportedPN);
inline bool CheckProductNameValid(int ControllerCode, std::string& SupportedPN) {
    return CheckProductNameValid(KestroBuildProductCode, ControllerCode, SupportedPN);
}

// Application types 1 to 4 are served.
bool CheckApplicationTypeValid(int ApplicationType, std::string& SupportedAT);

// Whether the controller asks for a newer program than ProgramVersion. StrF receives the
// controller's minimum program version, StrS the program's version. Only a compatible controller
// of release "D" or later carries the minimum.
bool IncompatibleFirmwareSoftware(bool ModuleCompatible, const TKestroIdentity& Identity,
                                  std::string_view ProgramVersion, std::string& StrF, std::string& StrS);

// Code texts; Short gives the compact label. Unknown codes give "ERROR[code]".
std::string GetKitTypeString(int KitType, bool Short);
// Product 5 names the pro types after the OBD adaptation in the compact label.
std::string GetApplicationTypeString(int ApplicationType, bool Short, int ProductCode);
std::string GetHardwareCylindersString(int HardwareCylinders, bool Short);
std::string GetEmulatorTypeString(int EmulatorType, bool Short);
std::string GetProductNameString(int ProductCode, bool Short);

// The one-line version code of the production label, e.g. "311 1111 12A Kestrov1 [1] ".
std::string GetFullVersionString(const TKestroIdentity& Identity);

// Serial number (its last five digits), product code and production month and year:
// "34567-01-0315", or "34567010315" without separators.
std::string GetFullSN(std::int32_t SerialNumber, int ProductCode, int Month, int Year, bool UseSeparators);

// Serial number and hardware line of the status bar; the labels go through Translate (none: as
// written).
std::string GetFullInfo(TFullInfoType InfoType, const TKestroIdentity& Identity, const TTranslator& Translate = {});

// "BANK 1 (Inj: 1, 2)": the cylinders 1..CylindersCount of bank BankNum (1 or 2), where a set
// flag puts cylinder n + 1 in bank 2; "BANK 2 (None)" when there is none. Raises Exception for
// another bank number.
std::string GetBankInjectorsString(int BankNum, int CylindersCount,
                                   const std::array<bool, KestroMaxCylinders>& Bank2Flags,
                                   const TTranslator& Translate = {});

}  // namespace kestro
