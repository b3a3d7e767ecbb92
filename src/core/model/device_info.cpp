/*
 * Builds a device's identity as variables owned by its module's state, formats their raw bytes as
 * text, and keeps a process-wide registry of TDeviceInfo objects. Construction creates every
 * variable under a prefix taken from the module's name, installs formatting hooks on the family
 * and date variables, and only then enters the registry; destruction leaves it. The exchange
 * methods hand off to the owning module. The free version-text functions build application and
 * bootloader version strings from three version variables.
 */
#include "core/model/device_info.h"

#include "core/common/date_word.h"
#include "core/common/format.h"
#include "core/model/section_names.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kestro {

namespace {

// Reads the first raw byte; callers split it into a high and a low nibble.
std::uint8_t Byte0(const TVariable& Variable) {
    return Variable.RawData()[0];
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSupportedDevices

TSupportedDevices& TSupportedDevices::Instance() {
    // Function-local static: built on the first call, with initialisation the language makes
    // thread-safe, and kept until program exit.
    static TSupportedDevices Devices;
    return Devices;
}

void TSupportedDevices::Add(TDeviceInfo& Device) {
    std::lock_guard<std::mutex> Guard(FLock);
    // A device info already present is not added again, so repeated Add calls leave one entry.
    if (std::find(FDevicesList.begin(), FDevicesList.end(), &Device) == FDevicesList.end()) {
        FDevicesList.push_back(&Device);
    }
}

void TSupportedDevices::Remove(TDeviceInfo& Device) {
    std::lock_guard<std::mutex> Guard(FLock);
    // Removes every entry with this address; a device info never added leaves the list unchanged.
    std::erase(FDevicesList, &Device);
}

std::vector<TDeviceInfo*> TSupportedDevices::Devices() const {
    std::lock_guard<std::mutex> Guard(FLock);
    // Returns a copy made under the lock, so callers can walk it while other threads add or remove
    // entries.
    return FDevicesList;
}

// ---------------------------------------------------------------------------------------------
// TDeviceInfo

TDeviceInfo::TDeviceInfo(IDeviceMainModule& AMainModule, TVariableList& AOwner) : FMainModule(&AMainModule) {
    // Every variable name is this prefix, built from the DevInfo section and the module's name,
    // followed by the field; GetModuleName is called here, once, during construction.
    const std::string Prefix = QualifiedName(snDevInfo, AMainModule.GetModuleName());
    const auto Byte = [&](const char* Field) { return TByteVariable::Create(&AOwner, Prefix + Field); };
    const auto Text = [&](const char* Field, int Length) {
        return TStringVariable::Create(&AOwner, Prefix + Field, {}, Length);
    };
    // Factory data: shown, never saved to settings files.
    const auto Tester = [&](const char* Field) {
        TByteVariable* Variable = TByteVariable::CreateParam(&AOwner, Prefix + Field, std::int32_t{0});
        Variable->SetPersistable(false);
        return Variable;
    };

    FAppProductFamilyName = Byte("AppProductFamilyName");
    FAppCompatBootVersion = Byte("AppCompatBootVersion");
    FAppMainVersion = Byte("AppMainVersion");
    FAppReleaseVersion = Byte("AppReleaseVersion");
    FAppRevisionVersion = Byte("AppRevisionVersion");
    // Text variables get a fixed length: 8 for the time and 11 for the date, which fits a text
    // such as Apr 13 2015.
    FAppTimeCompilation = Text("AppTimeCompilation", 8);
    FAppDateCompilation = Text("AppDateCompilation", 11);
    FBootProductFamilyName = Byte("BootProductFamilyName");
    FBootCompatAppFamily = Byte("BootCompatAppFamily");
    FBootMainVersion = Byte("BootMainVersion");
    FBootReleaseVersion = Byte("BootReleaseVersion");
    FBootRevisionVersion = Byte("BootRevisionVersion");
    FBootTimeCompilation = Text("BootTimeCompilation", 8);
    FBootDateCompilation = Text("BootDateCompilation", 11);
    FTesterProductName = Tester("TesterProductName");
    FTesterKitType = Tester("TesterKitType");
    FTesterApplicationType = Tester("TesterApplicationType");
    FTesterHardwareCylinders = Tester("TesterHardwareCylinders");
    FTesterEmulatorType = Tester("TesterEmulatorType");
    FTesterServiceMode = Tester("TesterServiceMode");
    FTesterNoPetrolAdd = Tester("TesterNoPetrolAdd");
    // The serial number is an int variable, set up by hand like the Tester bytes; %.5d pads to
    // five digits, so 42 is shown as 00042.
    FTesterSerialNumber = TIntVariable::CreateParam(&AOwner, Prefix + "TesterSerialNumber", std::int32_t{0});
    FTesterSerialNumber->SetPersistable(false);
    FTesterSerialNumber->SetDisplayFormat("%.5d");
    FTesterProductionYear = Tester("TesterProductionYear");
    FTesterProductionMonth = Tester("TesterProductionMonth");
    FTesterProductionDay = Tester("TesterProductionDay");
    FHardwareType = Byte("HardwareType");
    FMinSoftVer_Major = Byte("MinSoftVer_Major");
    FMinSoftVer_Minor = Byte("MinSoftVer_Minor");
    FMinSoftVer_Release = Byte("MinSoftVer_Release");
    FMinSoftVer_Build = Byte("MinSoftVer_Build");

    // The three family bytes show names instead of numbers, through GetProductFamilyString.
    for (TByteVariable* Family : {FAppProductFamilyName, FBootProductFamilyName, FBootCompatAppFamily}) {
        Family->SetOnValueToString(&TDeviceInfo::FormatProductFamilyAsString);
    }
    // Both compilation dates share one formatter, which reads the variable's string value.
    FAppDateCompilation->SetOnValueToString(&TDeviceInfo::FormatAppDateCompilationAsString);
    FBootDateCompilation->SetOnValueToString(&TDeviceInfo::FormatAppDateCompilationAsString);

    // Last, so that a failure above leaves nothing registered.
    TSupportedDevices::Instance().Add(*this);
}

TDeviceInfo::~TDeviceInfo() {
    // Leaves the registry, so Devices no longer returns this object's address.
    TSupportedDevices::Instance().Remove(*this);
}

std::string TDeviceInfo::GetProductFamilyString(int ProdFamily) {
    switch (ProdFamily) {
    case 1:
        return "Bootlader";
    case 98:
        return "Adapter";
    case 99:
        return "Kestro";
    default:
        // Any other code is shown in brackets, 42 as [42].
        return Format("[%d]", {ProdFamily});
    }
}

void TDeviceInfo::FormatProductFamilyAsString(TVariable& Variable, std::string& Formatted) {
    Formatted = GetProductFamilyString(Variable.IntValue());
}

void TDeviceInfo::FormatMainVersionAsString(TVariable& Variable, std::string& Formatted) {
    const std::uint8_t Main = Byte0(Variable);
    // The high nibble goes before the dot and the low one after it: 0xA3 gives 10.3.
    Formatted = Format("%d.%d", {Main >> 4, Main & 0x0F});
}

void TDeviceInfo::FormatReleaseVersionAsString(TVariable& Variable, std::string& Formatted) {
    const std::uint8_t Code = Byte0(Variable);
    Formatted.clear();
    // Zero means there is no release character, so the text stays empty.
    if (Code == 0) return;
    if (Code < 0x80) {
        Formatted.push_back(static_cast<char>(Code));
    } else {
        // Bytes 0x80 to 0xFF are written as the two-byte UTF-8 sequence for that code point: 0xE9
        // gives 0xC3 0xA9.
        Formatted.push_back(static_cast<char>(0xC0 | Code >> 6));
        Formatted.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    }
}

void TDeviceInfo::FormatAppDateCompilationAsString(TVariable& Variable, std::string& Formatted) {
    const auto* Text = dynamic_cast<const TStringVariable*>(&Variable);
    // A variable that is not a string variable gets the text already in Formatted decoded instead.
    Formatted = DecodeShortDate(Text ? Text->StringValue() : Formatted);
}

std::string TDeviceInfo::GetAppFirmwareVersion(TVersionAppFormatOption Option) const {
    // This method and the four after it forward to the module given at construction, which must
    // still exist.
    return FMainModule->GetAppFirmwareVersion(Option);
}

std::string TDeviceInfo::GetBootFirmwareVersion(TVersionBootFormatOption Option) const {
    return FMainModule->GetBootFirmwareVersion(Option);
}

bool TDeviceInfo::GetTest(bool RepeatCommandIfError) const {
    return FMainModule->GetTest(RepeatCommandIfError);
}

bool TDeviceInfo::GetInfo() const {
    return FMainModule->GetInfo();
}

bool TDeviceInfo::GoToBootloader() const {
    return FMainModule->GoToBootloader();
}

// ---------------------------------------------------------------------------------------------
// Texts


std::string AppVersionText(const TVariable& Main, const TVariable& Release, const TVariable& Revision,
                           TVersionAppFormatOption Option) {
    // M splits into nibbles as in FormatMainVersionAsString: with M 0x12 and a release shown as A,
    // foMainRelease gives 12A, foMain gives 12 and foMainVerRelease gives 1.2A.
    const std::uint8_t M = Byte0(Main);
    switch (Option) {
    case foFull:
        // foFull joins the three variables' own formatted texts, so its result depends on the
        // formatters installed on them.
        return Format("%s%s r%s", {Main.Formatted(), Release.Formatted(), Revision.Formatted()});
    case foMainRelease:
        return Format("%d%d%s", {M >> 4, M & 0x0F, Release.Formatted()});
    case foMainVersion:
        return Main.Formatted();
    case foMain:
        return Format("%d%d", {M >> 4, M & 0x0F});
    case foMainVerRelease:
        return Format("%d.%d%s", {M >> 4, M & 0x0F, Release.Formatted()});
    }
    // An Option outside the listed enumerators gives an empty text.
    return {};
}

std::string AppVersionText(const TDeviceInfo& Info, TVersionAppFormatOption Option) {
    return AppVersionText(Info.AppMainVersion(), Info.AppReleaseVersion(), Info.AppRevisionVersion(), Option);
}

std::string BootVersionText(const TVariable& Main, const TVariable& Release, const TVariable& Revision,
                            TVersionBootFormatOption Option) {
    switch (Option) {
    case bfoFull:
        // The bytes are used as plain numbers with no nibble split: main 3, release 1 and revision
        // 7 give 3.1 r7, while bfoVersion gives 3.1 and bfoMain gives 31.
        return Format("%d.%d r%d", {Main.IntValue(), Release.IntValue(), Revision.IntValue()});
    case bfoVersion:
        return Format("%d.%d", {Main.IntValue(), Release.IntValue()});
    case bfoMain:
        return Format("%d%d", {Main.IntValue(), Release.IntValue()});
    }
    // An Option outside the listed enumerators gives an empty text.
    return {};
}

std::string BootVersionText(const TDeviceInfo& Info, TVersionBootFormatOption Option) {
    return BootVersionText(Info.BootMainVersion(), Info.BootReleaseVersion(), Info.BootRevisionVersion(), Option);
}

}  // namespace kestro
