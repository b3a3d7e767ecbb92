#include "core/model/device_info.h"

#include "core/common/format.h"
#include "core/model/section_names.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kestro {

namespace {

std::size_t SequenceLength(unsigned char Lead) {
    if ((Lead & 0xE0) == 0xC0) return 2;
    if ((Lead & 0xF0) == 0xE0) return 3;
    if ((Lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// The text cut into characters; a byte that starts no valid sequence counts as one.
std::vector<std::string_view> SplitCharacters(std::string_view Text) {
    std::vector<std::string_view> Result;
    std::size_t I = 0;
    while (I < Text.size()) {
        std::size_t Length = SequenceLength(static_cast<unsigned char>(Text[I]));
        if (I + Length > Text.size()) Length = 1;
        for (std::size_t K = 1; K < Length; ++K) {
            if ((static_cast<unsigned char>(Text[I + K]) & 0xC0) != 0x80) {
                Length = 1;
                break;
            }
        }
        Result.push_back(Text.substr(I, Length));
        I += Length;
    }
    return Result;
}

std::string Join(const std::vector<std::string_view>& Parts, std::size_t From, std::size_t Count) {
    std::string Result;
    for (std::size_t I = From; I < From + Count && I < Parts.size(); ++I) Result += Parts[I];
    return Result;
}

std::uint8_t Byte0(const TVariable& Variable) {
    return Variable.RawData()[0];
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSupportedDevices

TSupportedDevices& TSupportedDevices::Instance() {
    static TSupportedDevices Devices;
    return Devices;
}

void TSupportedDevices::Add(TDeviceInfo& Device) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (std::find(FDevicesList.begin(), FDevicesList.end(), &Device) == FDevicesList.end()) {
        FDevicesList.push_back(&Device);
    }
}

void TSupportedDevices::Remove(TDeviceInfo& Device) {
    std::lock_guard<std::mutex> Guard(FLock);
    std::erase(FDevicesList, &Device);
}

std::vector<TDeviceInfo*> TSupportedDevices::Devices() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FDevicesList;
}

// ---------------------------------------------------------------------------------------------
// TDeviceInfo

TDeviceInfo::TDeviceInfo(IDeviceMainModule& AMainModule, TVariableList& AOwner) : FMainModule(&AMainModule) {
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

    for (TByteVariable* Family : {FAppProductFamilyName, FBootProductFamilyName, FBootCompatAppFamily}) {
        Family->SetOnValueToString(&TDeviceInfo::FormatProductFamilyAsString);
    }
    FAppDateCompilation->SetOnValueToString(&TDeviceInfo::FormatAppDateCompilationAsString);
    FBootDateCompilation->SetOnValueToString(&TDeviceInfo::FormatAppDateCompilationAsString);

    // Last, so that a failure above leaves nothing registered.
    TSupportedDevices::Instance().Add(*this);
}

TDeviceInfo::~TDeviceInfo() {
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
        return Format("[%d]", {ProdFamily});
    }
}

void TDeviceInfo::FormatProductFamilyAsString(TVariable& Variable, std::string& Formatted) {
    Formatted = GetProductFamilyString(Variable.IntValue());
}

void TDeviceInfo::FormatMainVersionAsString(TVariable& Variable, std::string& Formatted) {
    const std::uint8_t Main = Byte0(Variable);
    Formatted = Format("%d.%d", {Main >> 4, Main & 0x0F});
}

void TDeviceInfo::FormatReleaseVersionAsString(TVariable& Variable, std::string& Formatted) {
    const std::uint8_t Code = Byte0(Variable);
    Formatted.clear();
    if (Code == 0) return;
    if (Code < 0x80) {
        Formatted.push_back(static_cast<char>(Code));
    } else {
        Formatted.push_back(static_cast<char>(0xC0 | Code >> 6));
        Formatted.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    }
}

void TDeviceInfo::FormatAppDateCompilationAsString(TVariable& Variable, std::string& Formatted) {
    const auto* Text = dynamic_cast<const TStringVariable*>(&Variable);
    Formatted = ShortDateFromCompileDate(Text ? Text->StringValue() : Formatted);
}

std::string TDeviceInfo::GetAppFirmwareVersion(TVersionAppFormatOption Option) const {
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

std::string ShortDateFromCompileDate(const std::string& Text) {
    static const std::array<std::string_view, 12> Months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::vector<std::string_view> Chars = SplitCharacters(Text);
    if (Chars.size() <= 10) return {};
    std::string Month = Join(Chars, 0, 3);
    const auto It = std::find(Months.begin(), Months.end(), Month);
    if (It != Months.end()) Month = Format("%.2d", {static_cast<int>(It - Months.begin()) + 1});
    return Join(Chars, 7, 4) + "-" + Month + "-" + Join(Chars, 4, 2);
}

std::string AppVersionText(const TVariable& Main, const TVariable& Release, const TVariable& Revision,
                           TVersionAppFormatOption Option) {
    const std::uint8_t M = Byte0(Main);
    switch (Option) {
    case foFull:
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
    return {};
}

std::string AppVersionText(const TDeviceInfo& Info, TVersionAppFormatOption Option) {
    return AppVersionText(Info.AppMainVersion(), Info.AppReleaseVersion(), Info.AppRevisionVersion(), Option);
}

std::string BootVersionText(const TVariable& Main, const TVariable& Release, const TVariable& Revision,
                            TVersionBootFormatOption Option) {
    switch (Option) {
    case bfoFull:
        return Format("%d.%d r%d", {Main.IntValue(), Release.IntValue(), Revision.IntValue()});
    case bfoVersion:
        return Format("%d.%d", {Main.IntValue(), Release.IntValue()});
    case bfoMain:
        return Format("%d%d", {Main.IntValue(), Release.IntValue()});
    }
    return {};
}

std::string BootVersionText(const TDeviceInfo& Info, TVersionBootFormatOption Option) {
    return BootVersionText(Info.BootMainVersion(), Info.BootReleaseVersion(), Info.BootRevisionVersion(), Option);
}

}  // namespace kestro
