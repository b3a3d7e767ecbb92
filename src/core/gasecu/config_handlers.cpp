/*
 * Keeps the values derived from the settings in step with them. The constructor looks up every
 * variable it needs by name, hooks a member handler onto each followed setting as its
 * OnAfterChange event, and runs the injector, turbo and RPM-correction handlers once. Each hook
 * carries this object and an id counting up from 1; FHooked remembers both so the destructor can
 * remove only the hooks still in place. The free functions at the end build the text forms for the
 * fuel type and the panel LED thresholds.
 */
#include "core/gasecu/config_handlers.h"

#include <algorithm>

#include "core/common/format.h"
#include "core/gasecu/injectors.h"

namespace kestro {

namespace {

// Neither all ones (disabled) nor all zero.
bool InUse(const TVariable& Variable) { return !Variable.RawDataContainsOnly(0xFF) && !Variable.RawDataContainsOnly(0); }

// Splits a 16-bit value high byte first: 0x1234 gives {0x12, 0x34}.
TBytes WordBytes(std::uint16_t Value) {
    return {static_cast<std::uint8_t>(Value >> 8), static_cast<std::uint8_t>(Value)};
}

}  // namespace

// Members initialize in their header order, so FList must stay declared before the references that
// Find fills from it. A failed lookup throws before any hook is installed.
TKestroConfigHandlers::TKestroConfigHandlers(TVariableList& UIState, std::function<void()> RecomputeAutoVerifyWindow)
    : FList(UIState),
      FRecomputeAutoVerifyWindow(std::move(RecomputeAutoVerifyWindow)),
      FGasInjectors(Find("ConfigGasInjectors")),
      FGasInjFullOpenTime(Find("ConfigGasInjFullOpenTime")),
      FGasInjPwmFrequency(Find("ConfigGasInjPwmFrequency")),
      FGasInjPwmDuty(Find("ConfigGasInjPwmDuty")),
      FEngineTurbo(FindFlag("OptionEngineTurbo")),
      FRpmCorrActive(FindFlag("OptionRpmCorrActive")),
      FCylindersCount(Find("ConfigCylindersCount")),
      FBankInjectorBits(Find("BankInjectorBits")),
      FAccelerationCorrect(Find("ConfigAccelerationCorrect")),
      FPetrolAddRpmMin(Find("ConfigPetrolAddRpmMin")),
      FCutOffPressLettingOff(Find("ConfigCutOffPressLettingOff")),
      FCutOffEnrichTg(Find("ConfigCutOffEnrichTg")),
      FInjectionSystemCorr(Find("ConfigInjectionSystemCorr")),
      FMapPcolCorrectMin(Find("LocalMapPcolCorrectMin")),
      FMapPcolCorrectMax(Find("LocalMapPcolCorrectMax")),
      FMapPcolCorrectCount(Find("LocalMapPcolCorrectCount")),
      FMapPcolRange(Find("LocalMapPcolRange")),
      FMapRpmCorrectMin(Find("LocalMapRpmCorrectMin")),
      FMapRpmCorrectMax(Find("LocalMapRpmCorrectMax")),
      FMapRpmCorrectCount(Find("LocalMapRpmCorrectCount")),
      FInjectorsCorrActive(FindFlag("LocalInjectorsCorrActive")),
      FAccelerationCorrActive(FindFlag("LocalAccelerationCorrActive")),
      FAddingPetrolActive(FindFlag("LocalAddingPetrolActive")),
      FCutOffMechanismsActive(FindFlag("LocalCutOffMechanismsActive")),
      FInjSystemCorrActive(FindFlag("LocalInjSystemCorrActive")) {
    // InjectorCorrectionName accepts 1..KestroMaxCylinders, so N starts at 1 while the array index
    // starts at 0.
    for (int N = 1; N <= KestroMaxCylinders; ++N) FInjectorCorrections[N - 1] = &Find(InjectorCorrectionName(N));

    // Install replaces whatever OnAfterChange the variable had before.
    Install(FGasInjectors, &TKestroConfigHandlers::GasInjectorsChanged);
    Install(FEngineTurbo, &TKestroConfigHandlers::EngineTurboChanged);
    Install(FRpmCorrActive, &TKestroConfigHandlers::RpmCorrChanged);
    // The count and every correction share one handler, which tells them apart by the variable's
    // address.
    Install(FCylindersCount, &TKestroConfigHandlers::InjectorsCorrChanged);
    for (TVariable* Correction : FInjectorCorrections) Install(*Correction, &TKestroConfigHandlers::InjectorsCorrChanged);
    Install(FAccelerationCorrect, &TKestroConfigHandlers::AccelerationCorrectChanged);
    Install(FPetrolAddRpmMin, &TKestroConfigHandlers::PetrolAddRpmMinChanged);
    Install(FCutOffPressLettingOff, &TKestroConfigHandlers::CutOffChanged);
    Install(FCutOffEnrichTg, &TKestroConfigHandlers::CutOffChanged);
    Install(FInjectionSystemCorr, &TKestroConfigHandlers::InjectionSystemCorrChanged);

    // Only these three run now; the active flags are first computed when their settings next
    // change.
    GasInjectorsChanged(FGasInjectors);
    EngineTurboChanged(FEngineTurbo);
    RpmCorrChanged(FRpmCorrActive);
}

TKestroConfigHandlers::~TKestroConfigHandlers() {
    // Takes the same atomic section as the handlers while the hooks are taken back.
    TAtomicSectionGuard Guard;
    for (const THooked& H : FHooked) {
        // Only our own: someone may have put another handler in its place since.
        if (H.Variable->OnAfterChange().SameAs(TVariableEvent(this, H.Id, [](TVariable&) {})))
            H.Variable->SetOnAfterChange({});
    }
}

TVariable& TKestroConfigHandlers::Find(const std::string& Name) const { return FList.RequireVariable(Name); }

// Raises when the variable exists but is not a TBoolVariable, so a retyped table entry fails here
// rather than at its first change.
TBoolVariable& TKestroConfigHandlers::FindFlag(const std::string& Name) const {
    auto* Flag = dynamic_cast<TBoolVariable*>(&Find(Name));
    if (!Flag) throw Exception(Format("Variable \"%s\" is not a flag", {Name}));
    return *Flag;
}

void TKestroConfigHandlers::Install(TVariable& Variable, THandler Handler) {
    // Ids follow the hook count, so the first Install gets 1 and the fifth gets 5, each distinct.
    const auto Id = static_cast<std::uintptr_t>(FHooked.size() + 1);
    // The lambda captures this, which is why the destructor must take the hook back.
    Variable.SetOnAfterChange(TVariableEvent(this, Id, [this, Handler](TVariable& V) { (this->*Handler)(V); }));
    FHooked.push_back({&Variable, Id});
}

void TKestroConfigHandlers::GasInjectorsChanged(TVariable&) {
    TAtomicSectionGuard Guard;
    const TGasInjectorType* Type = FindGasInjectorType(FGasInjectors.IntValue());
    // An unknown injector type leaves the three parameters as they were.
    if (!Type) return;
    // FullOpenTicks is written as two bytes, high byte first.
    FGasInjFullOpenTime.SetRawData(WordBytes(Type->FullOpenTicks), true);
    FGasInjPwmFrequency.SetRawData({Type->PwmFrequency}, true);
    FGasInjPwmDuty.SetRawData({Type->PwmDuty}, true);
}

void TKestroConfigHandlers::EngineTurboChanged(TVariable&) {
    {
        TAtomicSectionGuard Guard;
        const bool Turbo = FEngineTurbo.Enabled();
        // Turbo gives 0.2..2.0 bar in 20 steps over a range of 2.2; otherwise 0.2..1.1 in 10 steps
        // over 1.1.
        FMapPcolCorrectMin.SetDoubleValue(0.2);
        FMapPcolCorrectMax.SetDoubleValue(Turbo ? 2.0 : 1.1);
        FMapPcolCorrectCount.SetIntValue(Turbo ? 20 : 10);
        FMapPcolRange.SetDoubleValue(Turbo ? 2.2 : 1.1);
    }
    // Called after the guard's block has closed, so it runs outside the atomic section.
    if (FRecomputeAutoVerifyWindow) FRecomputeAutoVerifyWindow();
}

// Whatever the flag's value, the axis is set to the same 500..9000 r/min in 18 steps.
void TKestroConfigHandlers::RpmCorrChanged(TVariable&) {
    TAtomicSectionGuard Guard;
    FMapRpmCorrectMin.SetIntValue(500);
    FMapRpmCorrectMax.SetIntValue(9000);
    FMapRpmCorrectCount.SetIntValue(18);
}

void TKestroConfigHandlers::InjectorsCorrChanged(TVariable& Variable) {
    TAtomicSectionGuard Guard;
    // Only a change of the cylinder count refreshes the bank injector bits.
    if (&Variable == &FCylindersCount) FBankInjectorBits.Refresh(true);
    // A count from the device or a file may be anything a byte holds.
    const int Cylinders = std::clamp(FCylindersCount.IntValue(), 1, KestroMaxCylinders);
    bool Active = false;
    // Only cylinders in use count: with 4 cylinders, a nonzero correction for cylinder 6 leaves
    // the flag off.
    for (int N = 0; N < Cylinders; ++N) Active = Active || FInjectorCorrections[N]->IntValue() != 0;
    FInjectorsCorrActive.SetEnabled(Active);
}

void TKestroConfigHandlers::AccelerationCorrectChanged(TVariable&) {
    TAtomicSectionGuard Guard;
    FAccelerationCorrActive.SetEnabled(FAccelerationCorrect.IntValue() != 0);
}

void TKestroConfigHandlers::PetrolAddRpmMinChanged(TVariable&) {
    TAtomicSectionGuard Guard;
    // InUse counts raw data of all 0xFF or all zero as off. The table default of 65535 is two 0xFF
    // bytes, so the default leaves this flag off.
    FAddingPetrolActive.SetEnabled(InUse(FPetrolAddRpmMin));
}

void TKestroConfigHandlers::CutOffChanged(TVariable&) {
    TAtomicSectionGuard Guard;
    // Either cut-off setting in use turns the flag on.
    FCutOffMechanismsActive.SetEnabled(InUse(FCutOffPressLettingOff) || InUse(FCutOffEnrichTg));
}

void TKestroConfigHandlers::InjectionSystemCorrChanged(TVariable&) {
    TAtomicSectionGuard Guard;
    FInjSystemCorrActive.SetEnabled(FInjectionSystemCorr.IntValue() != 0);
}

void FormatIntValueAsString(TVariable& Variable, std::string& Formatted) {
    Formatted = Format(Variable.DisplayFormat(), {Variable.IntValue()});
}

void FormatGasLevelValueAsString(TVariable& Variable, std::string& Formatted) {
    // A reading of 255 gives 5.00 V, and 128 gives 128 × 5 / 255 ≈ 2.51 V under "%.2f V".
    Formatted = Format(Variable.DisplayFormat(), {Variable.DoubleValue() * 5 / 255});
}

std::string ConfigFuelTypeText(int Value, bool CompatibleConnected) {
    return CompatibleConnected ? FuelTypeName(Value) : "?";
}

TValueToStringConversion FormatConfigFuelTypeAsString(std::function<bool()> CompatibleConnected) {
    return [Compatible = std::move(CompatibleConnected)](TVariable& Variable, std::string& Formatted) {
        // An empty function is tested before it is called and counts as not connected.
        Formatted = ConfigFuelTypeText(Variable.IntValue(), Compatible && Compatible());
    };
}

void InstallConfigTextForms(TVariableList& State, std::function<bool()> CompatibleConnected) {
    State.RequireVariable("ConfigFuelType").SetOnValueToString(FormatConfigFuelTypeAsString(std::move(CompatibleConnected)));
    static const char Key = 0;  // names the hook, so installing it again changes nothing
    // All four thresholds get the same key and id 1.
    for (const char* Name : {"PanelLedThreshold0", "PanelLedThreshold1", "PanelLedThreshold2", "PanelLedThreshold3"})
        State.RequireVariable(Name).SetOnValueToString(TValueToStringConversion(&Key, 1, FormatGasLevelValueAsString));
}

}  // namespace kestro
