// The Gas ECU module's texts: the identity of the connected controller, the sections a settings
// file holds, and the channels it offers the recorder.
#include "core/gasecu/kestro_module.h"

#include "core/devices/manager.h"
#include "core/gasecu/config_tables.h"
#include "core/gasecu/model_tables.h"
#include "core/gasecu/readings_tables.h"

namespace kestro {

#ifndef KESTRO_VERSION
// The program version handed to the firmware compatibility check when the build does not define
// one.
#define KESTRO_VERSION "0.0.0"
#endif

// Adds the sections a settings file holds for this controller. These are the configuration and
// calibration groups, then a fixed list of model, map, correction, diagnostic, error and
// adaptation sections, then a petrol and a gas section for every RPM map from 0 to RpmMapCount-1.
void TModuleKestro::PrepareFileSections(TSectionNames& S) {
    S |= KestroConfigSections();
    S |= KestroCalibrationSections();
    for (TSectionName N : {snAppModel, snAppMapPetrol, snAppMapGas, snAppCorrPsys, snAppCorrTgas, snAppCorrTred,
                           snAppCorrRpm, snAppCorrPcol, snAppMapCorrsRanges, snAppMapCorrsValuesB1,
                           snAppMapCorrsValuesB2, snAppDiagnInjsTest, snAppErrors, snAppAdaptCorrsB1,
                           snAppOBDAdaptTableB1, snAppOBDAdaptTableB2})
        S.Include(N);
    for (int M = 0; M < RpmMapCount; ++M) {
        S.Include(RpmMapSection(mfPetrol, M));
        S.Include(RpmMapSection(mfGas, M));
    }
}

void TModuleKestro::AddRecorderVariables(TVariableRecList& RecList) {
    // Adds a channel only when the UI state has a variable of that name, so a name the state lacks
    // is passed over without error. Visible defaults to shown and Permanent to not permanent.
    auto Add = [&](const std::string& Name, TColor Color, double Min, double Max, bool Visible = true, bool Permanent = false) {
        if (TVariable* V = FUIState->VariableByName(Name)) RecList.Add(V, Min, Max, Color, true, Visible, Permanent);
    };
    RecList.SetCategory("Readings");
    // The two state channels are added before the adapter check, so they are offered even in
    // stand-alone adapter mode; both start hidden and are kept permanent.
    Add("RealSystemState", 6316128, 0, 5, false, true);
    Add("RealSystemWorkType", 10526880, 0, 4, false, true);
    // The adapter alone has no Gas ECU readings to offer.
    if (FManager.Logic() && FManager.Logic()->StandAloneAdapterMode()) return;
    // Each call gives the name, the color and the scale's minimum and maximum; a channel falls in
    // the category set last.
    Add("RealAvgTb", 4210906, 0, 30);
    Add("RealAvgTg", 4250176, 0, 30);
    Add("RealPsys", 8421376, 0, 3);
    Add("RealPcol", 8388736, 0, 3);
    Add("RealTgas", 16711935, -30, 120);
    Add("RealTred", 16711680, -30, 120);
    Add("RealRPM", 8388608, 0, 8000);
    Add("RealSupplyVoltage", 34816, 0, 20);
    Add("RealLoadTb", 96, 0, 100);
    Add("RealLoadTg", 16384, 0, 100);
    Add("RealEngineLoad", 6307840, 0, 100);
    Add("RealPred", 16744576, 0, 3, false);
    Add("RealTempPCB", 8421631, 0, 150);
    Add("RealRpmInt", 8454016, 0, 400);
    Add("RealCylinderIsCarAccelTbRpm", 5263615, 0, 255, false);
    Add("RealCylinderIsCarAccelTbInjs", 4210943, 0, 255, false);
    Add("RealWasPetrolInLastTimes", 8454016, 0, 255, false);
    Add("RealCyl1AddingPetrolStartTime", 8454016, 0, 100, false);
    Add("RealCyl1AddingPetrolModelCalcDelay", 8454016, 0, 100, false);
    Add("RealCyl1AddPetrolTimeForModelCalculation", 8454016, 0, 100, false);
    RecList.SetCategory("Readings (petrol)");
    // One channel per cylinder, 1 to KestroMaxCylinders, named by RealTimePetrolName; the gas loop
    // below does the same with RealTimeLPGName.
    for (int C = 1; C <= KestroMaxCylinders; ++C) Add(RealTimePetrolName(C), 255, 0, 30);
    RecList.SetCategory("Readings (gas)");
    for (int C = 1; C <= KestroMaxCylinders; ++C) Add(RealTimeLPGName(C), 65280, 0, 30);
    RecList.SetCategory("Actual corrections");
    // All ten correction channels share one color and a scale of -128..127.
    for (const char* Name : {"RealActualPsysCorrVal", "RealActualTgasCorrVal", "RealActualRpmCorrVal",
                             "RealActualPcolCorrVal", "RealActualMapAdaptCorrVal", "RealActualTredCorrVal",
                             "RealActualMapCorrsBank1Val", "RealActualMapCorrsBank2Val",
                             "RealActualOBDAdaptCorrValB1", "RealActualOBDAdaptCorrValB2"})
        Add(Name, 8454016, -128, 127);
    RecList.SetCategory("debugCnts1");
    // Eight debug counters in each of two categories, all hidden at first and scaled 0..255.
    for (int N = 1; N <= 8; ++N) Add(RealDebugCounters1Name(N), 16711680, 0, 255, false);
    RecList.SetCategory("debugCnts2");
    for (int N = 1; N <= 8; ++N) Add(RealDebugCounters2Name(N), 65535, 0, 255, false);
}

namespace {

// The controller's minimum program version, in the order major, minor, release, build.
std::array<int, 4> MinSoftVersion(const TDeviceInfo& I) {
    return {I.MinSoftVer_Major().IntValue(), I.MinSoftVer_Minor().IntValue(), I.MinSoftVer_Release().IntValue(),
            I.MinSoftVer_Build().IntValue()};
}

}  // namespace

// Reads every field inside one atomic section, so the identity comes from a single moment rather
// than half before and half after an update. Tester, hardware and version fields come from
// FDeviceInfo; device type, options, hardware version and the test-block versions come from UI
// variables by name.
TKestroIdentity TModuleKestro::Identity() const {
    TAtomicSectionGuard Guard;
    const TDeviceInfo& I = *FDeviceInfo;
    auto Ui = [this](const char* Name) { return FUIState->Var(Name).IntValue(); };
    TKestroIdentity Id;
    Id.ProductCode = I.TesterProductName().IntValue();
    Id.KitType = I.TesterKitType().IntValue();
    Id.ApplicationType = I.TesterApplicationType().IntValue();
    Id.HardwareCylinders = I.TesterHardwareCylinders().IntValue();
    Id.EmulatorType = I.TesterEmulatorType().IntValue();
    Id.SerialNumber = I.TesterSerialNumber().IntValue();
    Id.ProductionYear = I.TesterProductionYear().IntValue();
    Id.ProductionMonth = I.TesterProductionMonth().IntValue();
    Id.ProductionDay = I.TesterProductionDay().IntValue();
    Id.HardwareType = I.HardwareType().IntValue();
    Id.DeviceType = Ui("AppDeviceType");
    Id.SoftwareOptions = Ui("AppSoftOptions");
    Id.HardwareOptions = Ui("AppHardwareOptions");
    Id.HardwareVersion = Ui("AppHardwareVersion");
    Id.AppRelease = I.AppReleaseVersion().Formatted();
    // The release is kept in its formatted text. The version text is built from the main, release
    // and revision fields with the foMainRelease option.
    Id.AppVersionMainRelease = AppVersionText(I.AppMainVersion(), I.AppReleaseVersion(), I.AppRevisionVersion(), foMainRelease);
    Id.MinSoftVer = MinSoftVersion(I);
    Id.TestRelease = FUIState->Var("TestAppReleaseVersion").Formatted();
    Id.ObdVersion = {Ui("TestAppOBDMainVersion"), Ui("TestAppOBDReleaseVersion"), Ui("TestAppOBDRevisionVersion")};
    Id.VexaVersion = {Ui("TestAppVexaMainVersion"), Ui("TestAppVexaReleaseVersion"), Ui("TestAppVexaRevisionVersion")};
    return Id;
}

// The window checks these on every tick: they read only what they compare.
bool TModuleKestro::CheckProductNameValid(std::string& SupportedPN) const {
    // Only the one value is read under the atomic section. The check itself runs after the section
    // is left, so the window's calls on every tick hold it only briefly.
    int Code = 0;
    {
        TAtomicSectionGuard Guard;
        Code = FDeviceInfo->TesterProductName().IntValue();
    }
    return kestro::CheckProductNameValid(Code, SupportedPN);
}

bool TModuleKestro::CheckApplicationTypeValid(std::string& SupportedAT) const {
    int Type = 0;
    {
        TAtomicSectionGuard Guard;
        Type = FDeviceInfo->TesterApplicationType().IntValue();
    }
    return kestro::CheckApplicationTypeValid(Type, SupportedAT);
}

bool TModuleKestro::IncompatibleFirmwareSoftware(std::string& StrF, std::string& StrS) const {
    // Only the release and the minimum version are filled, both read inside the atomic section;
    // the other identity fields keep their defaults.
    TKestroIdentity Id;
    {
        TAtomicSectionGuard Guard;
        Id.AppRelease = FDeviceInfo->AppReleaseVersion().Formatted();
        Id.MinSoftVer = MinSoftVersion(*FDeviceInfo);
    }
    // Compares the controller against KESTRO_VERSION through the shared check, which fills StrF
    // and StrS.
    return kestro::IncompatibleFirmwareSoftware(GetModuleCompatible(), Id, KESTRO_VERSION, StrF, StrS);
}

std::string TModuleKestro::GetFullVersionString() const { return kestro::GetFullVersionString(Identity()); }

// Takes a full identity snapshot, then passes on the serial number, product code and production
// month and year.
std::string TModuleKestro::GetFullSN(bool UseSeparators) const {
    const TKestroIdentity Id = Identity();
    return kestro::GetFullSN(Id.SerialNumber, Id.ProductCode, Id.ProductionMonth, Id.ProductionYear, UseSeparators);
}

std::string TModuleKestro::GetFullInfo(TFullInfoType InfoType) const {
    return kestro::GetFullInfo(InfoType, Identity(), TVariable::Translator());
}

// Service mode counts as active only at the value 1.
bool TModuleKestro::ServiceModeActive() const {
    TAtomicSectionGuard Guard;
    return FDeviceInfo->TesterServiceMode().IntValue() == 1;
}

// Copies each cylinder's bank-2 flag and the configured cylinder count under one atomic section,
// then builds the text outside it. Flags[N-1] holds cylinder N, so cylinder 1 sits at index 0.
std::string TModuleKestro::GetBankInjectorsString(int BankNum) const {
    std::array<bool, KestroMaxCylinders> Flags{};
    int Cylinders;
    {
        TAtomicSectionGuard Guard;
        for (int N = 1; N <= KestroMaxCylinders; ++N)
            Flags[static_cast<std::size_t>(N - 1)] = FUIState->Var(Bank2InjectorFlagName(N)).IntValue() != 0;
        Cylinders = FUIState->Var("ConfigCylindersCount").IntValue();
    }
    return kestro::GetBankInjectorsString(BankNum, Cylinders, Flags, TVariable::Translator());
}

// Both version texts are built while the atomic section is held, as each reads three device-info
// fields.
std::string TModuleKestro::GetAppFirmwareVersion(TVersionAppFormatOption Option) {
    TAtomicSectionGuard Guard;
    return AppVersionText(FDeviceInfo->AppMainVersion(), FDeviceInfo->AppReleaseVersion(),
                          FDeviceInfo->AppRevisionVersion(), Option);
}

std::string TModuleKestro::GetBootFirmwareVersion(TVersionBootFormatOption Option) {
    TAtomicSectionGuard Guard;
    return BootVersionText(FDeviceInfo->BootMainVersion(), FDeviceInfo->BootReleaseVersion(),
                           FDeviceInfo->BootRevisionVersion(), Option);
}

}  // namespace kestro
