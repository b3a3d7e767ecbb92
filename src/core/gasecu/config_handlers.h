#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/gasecu/config_tables.h"
#include "core/model/variable.h"

namespace kestro {

// Keeps the derived values of the user-interface state in step with the settings they come from:
// the parameter set of the chosen injector type, the axes of the map correction views and the
// "active" flags shown beside the settings. Installs itself as the OnAfterChange handler of the
// settings it follows and runs the injector, turbo and RPM-correction handlers once.
//
// A handler runs on whichever thread changes its variable (the device thread during a copy, the
// GUI thread for an edit); each takes the atomic section, so the values it reads belong together.
class TKestroConfigHandlers {
public:
    // UIState holds the configuration mirrors, flags and locals; a missing one raises.
    // RecomputeAutoVerifyWindow runs after the turbo option changed (may be empty).
    explicit TKestroConfigHandlers(TVariableList& UIState, std::function<void()> RecomputeAutoVerifyWindow = {});
    // Takes back the handlers it installed that are still in place.
    ~TKestroConfigHandlers();
    TKestroConfigHandlers(const TKestroConfigHandlers&) = delete;
    TKestroConfigHandlers& operator=(const TKestroConfigHandlers&) = delete;

private:
    using THandler = void (TKestroConfigHandlers::*)(TVariable&);

    TVariable& Find(const std::string& Name) const;
    TBoolVariable& FindFlag(const std::string& Name) const;
    void Install(TVariable& Variable, THandler Handler);

    void GasInjectorsChanged(TVariable& Variable);
    void EngineTurboChanged(TVariable& Variable);
    void RpmCorrChanged(TVariable& Variable);
    void InjectorsCorrChanged(TVariable& Variable);
    void AccelerationCorrectChanged(TVariable& Variable);
    void PetrolAddRpmMinChanged(TVariable& Variable);
    void CutOffChanged(TVariable& Variable);
    void InjectionSystemCorrChanged(TVariable& Variable);

    TVariableList& FList;
    std::function<void()> FRecomputeAutoVerifyWindow;

    TVariable& FGasInjectors;
    TVariable& FGasInjFullOpenTime;
    TVariable& FGasInjPwmFrequency;
    TVariable& FGasInjPwmDuty;
    TBoolVariable& FEngineTurbo;
    TBoolVariable& FRpmCorrActive;
    TVariable& FCylindersCount;
    std::array<TVariable*, KestroMaxCylinders> FInjectorCorrections{};
    TVariable& FBankInjectorBits;
    TVariable& FAccelerationCorrect;
    TVariable& FPetrolAddRpmMin;
    TVariable& FCutOffPressLettingOff;
    TVariable& FCutOffEnrichTg;
    TVariable& FInjectionSystemCorr;

    TVariable& FMapPcolCorrectMin;
    TVariable& FMapPcolCorrectMax;
    TVariable& FMapPcolCorrectCount;
    TVariable& FMapPcolRange;
    TVariable& FMapRpmCorrectMin;
    TVariable& FMapRpmCorrectMax;
    TVariable& FMapRpmCorrectCount;
    TBoolVariable& FInjectorsCorrActive;
    TBoolVariable& FAccelerationCorrActive;
    TBoolVariable& FAddingPetrolActive;
    TBoolVariable& FCutOffMechanismsActive;
    TBoolVariable& FInjSystemCorrActive;

    struct THooked {
        TVariable* Variable;
        std::uintptr_t Id;
    };
    std::vector<THooked> FHooked;
};

// Text forms (TValueToStringConversion). Each gets the variable and the text its DisplayFormat
// made, and replaces the text.

// The integer value through DisplayFormat.
void FormatIntValueAsString(TVariable& Variable, std::string& Formatted);
// A voltage from an analog reading: value × 5 / 255 through DisplayFormat ("%.2f V").
void FormatGasLevelValueAsString(TVariable& Variable, std::string& Formatted);
// FormatLongTimeSecondsAsMinSec and FormatPCcomputerCodeAsString serve the readings and the
// change history: see readings_handlers.h.

// "?" unless a compatible controller is connected; then the fuel type name.
std::string ConfigFuelTypeText(int Value, bool CompatibleConnected);
// The text form of ConfigFuelType. CompatibleConnected tells whether the Gas ECU module reports
// a compatible controller; empty counts as not connected.
TValueToStringConversion FormatConfigFuelTypeAsString(std::function<bool()> CompatibleConnected);

// Installs the text forms of the configuration variables of State (ConfigFuelType and the panel
// LED thresholds). Install them on the device-side state: the user-interface mirrors take their
// text hooks from there.
void InstallConfigTextForms(TVariableList& State, std::function<bool()> CompatibleConnected);

}  // namespace kestro
