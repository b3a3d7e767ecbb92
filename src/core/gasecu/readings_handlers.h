#pragma once

// What the Gas ECU program computes on its read-only values: the text forms of the identity and
// change-history bytes, the colours of the live readings, the estimated gas times, the values
// derived after every copy to the user-interface side and the change-history view.

#include "core/gasecu/cylinders.h"
#include "core/model/variable.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestro {

inline constexpr TColor clReadingRed = 255;
inline constexpr TColor clReadingOlive = 32896;
inline constexpr TColor clReadingLime = 65280;

// ---------------------------------------------------------------------------------------------
// Text forms

// Long form for fields, short form for compact labels; "---" for unknown codes.
std::string DecodeDeviceTypeString(int Value, bool Short);
std::string DecodeSoftwareOptionsString(int Value, bool Short);
std::string DecodeHardwareOptionsString(int Value, bool Short);
std::string DecodeHardwareVersionString(int Value, bool Short);

// TValueToStringConversion hooks (long forms).
void FormatDeviceTypeAsString(TVariable& Variable, std::string& Formatted);
void FormatSoftOptionsAsString(TVariable& Variable, std::string& Formatted);
void FormatHardwareOptionsAsString(TVariable& Variable, std::string& Formatted);
void FormatHardwareVersionAsString(TVariable& Variable, std::string& Formatted);
// Seconds as days:hh:mm:ss. Work-time counters never run backwards, so the four bytes are read
// as an unsigned count.
void FormatLongTimeSecondsAsMinSec(TVariable& Variable, std::string& Formatted);
std::string LongTimeSecondsText(std::uint64_t Seconds);
// "%.4X-%.4X" of the upper and lower 16 bits.
void FormatPCcomputerCodeAsString(TVariable& Variable, std::string& Formatted);
// The device date-time word as "yyyy-mm-dd hh:nn"; the date decoder's invalid text when its
// fields make no date.
void FormatPCtimeAndDateAsString(TVariable& Variable, std::string& Formatted);
// The tank-level converter count shown in volts (count * 5 / 255) through the display format.
double TankLevelVolts(int Count);

// Installs the text forms above (and the release letter on "TestAppReleaseVersion") on the
// variables of State that have them; variables State lacks are skipped, so it serves the
// device-side and the user-interface state alike.
void InstallReadingsTextForms(TVariableList& State);
// The same on the local variables of a user-interface state only (LocalTotalWorkTime): merging
// hands the device side's forms to the mirrors, but a local variable has no device side.
void InstallLocalReadingsTextForms(TVariableList& UIState);

// ---------------------------------------------------------------------------------------------
// Estimated gas times

// The controller's state in which the program estimates the gas times itself: the controller
// verifies its model (state 3, automatic verification on, idle point ready, a panel level LED
// lit) and reports no malfunction.
class TEstimateCondition {
public:
    // Looks up the readings and calibration variables of List by name; raises when one is missing.
    explicit TEstimateCondition(const TVariableList& List);
    // Call under the atomic section when another thread may write the variables.
    bool Holds() const;

private:
    TVariable* FSystemState;
    TVariable* FModelBitOptions;
    TVariable* FIdlePointIsReady;
    TVariable* FPanelOutputs;
    TVariable* FSystemStateFlags3;
};

// Replaces the gas times of a freshly decoded readings reply with estimates from the model.
class TEstimatedGasTimes {
public:
    // List: the device-side state with readings, calibration values and model points.
    explicit TEstimatedGasTimes(TVariableList& List);

    // Number of leading model points whose Tb and Tg both lie in 0..30000 ms.
    int ValidModelPoints() const;
    // Stores the estimates when the condition holds; a cylinder keeps the controller's value
    // when the model cannot give one. Returns whether the condition held.
    bool Apply();

private:
    TEstimateCondition FCondition;
    std::array<TVariable*, KestroMaxCylinders> FPetrol{};
    std::array<TVariable*, KestroMaxCylinders> FGas{};
    std::array<TVariable*, 15> FModelTb{};
    std::array<TVariable*, 15> FModelTg{};
};

// ---------------------------------------------------------------------------------------------
// Values derived after every copy into the user-interface state

class TReadingsExtra {
public:
    // List: the user-interface state with the readings, their locals and the configuration.
    explicit TReadingsExtra(TVariableList& List);
    // LocalTotalWorkTime and the two RPM-driven injection limits. Runs under the atomic section.
    void Update();

    // The two work-time counters summed without overflow, held to the range of the variable.
    static std::int32_t TotalWorkTime(const TVariable& OnPetrol, const TVariable& OnGas);

private:
    TVariable* FWorkTimeOnPetrol;
    TVariable* FWorkTimeOnGas;
    TVariable* FTotalWorkTime;
    TVariable* FRpmInt;
    TVariable* FInterval;
    TVariable* FHysteresis;
    TVariable* FOnTb;
    TVariable* FOffTb;
};

// ---------------------------------------------------------------------------------------------
// Colours of the readings

// What the colour rules need from outside the state. Called before the atomic section is taken,
// so they may take the device manager's lock. Empty functions answer false / "".
struct TColorEnvironment {
    std::function<bool()> DeviceCompatible;       // the device manager reports a compatible device
    std::function<bool()> FirmwareUpdateRunning;  // the bootloader module is updating the firmware
    std::function<std::string()> Release;         // release letter of the connected controller
};

class TReadingsColors {
public:
    // List: the user-interface state (readings, configuration and calibration variables, found
    // by name; raises when one is missing). The object must outlive the installed hooks.
    TReadingsColors(TVariableList& List, TColorEnvironment Environment);

    // Installs the colour hooks on the readings of List.
    void Install();

    bool CanColorValue() const;
    void ValueToColorRpm(TVariable& Variable, TColor& Color) const;
    void ValueToColorTred(TVariable& Variable, TColor& Color) const;
    void ValueToColorTgas(TVariable& Variable, TColor& Color) const;
    void ValueToColorTempPCB(TVariable& Variable, TColor& Color) const;
    void ValueToColorSupplyVol(TVariable& Variable, TColor& Color) const;
    void ValueToColorPsys(TVariable& Variable, TColor& Color) const;
    void ValueToColorPcol(TVariable& Variable, TColor& Color) const;
    void ValueToColorRealTankLevelAsLambda(TVariable& Variable, TColor& Color) const;
    // The thresholds are volts of the shown value (count * 5 / 255).
    static void RealTankLevelAsLambdaColor(int InputType, const TVariable& Variable, TColor& Color);

private:
    TColorEnvironment FEnvironment;
    TEstimateCondition FEstimate;
    TVariable* FRealRPM;
    TVariable* FRealTred;
    TVariable* FRealTgas;
    TVariable* FRealTempPCB;
    TVariable* FRealSupplyVoltage;
    TVariable* FRealPsys;
    TVariable* FRealPcol;
    TVariable* FRealTankLevel;
    TVariable* FRealSystemState;
    TVariable* FRealSystemWorkType;
    TVariable* FConfigSwitchingTemp;
    TVariable* FConfigMinimalPressure;
    TVariable* FTankLevelInputType;
};

// ---------------------------------------------------------------------------------------------
// Change history

// True when the controller has never been configured: the first PC code or its time has only
// zero bytes. The module then tells the device manager (EmptyDevice).
bool ChangeHistoryShowsEmptyDevice(const TVariableList& List);

struct TChangeHistoryRow {
    bool Blank = true;   // no change recorded in this entry
    int Entry = -1;      // index 0..4 in the controller
    std::uint32_t PCcomputerCode = 0;
    std::uint32_t PCtimeAndDate = 0;
    std::string TimeText;
    std::string CodeText;
    bool ThisPC = false;  // the change came from this PC
};

struct TChangeHistoryView {
    bool Available = false;   // the controller's release keeps an index of its last change
    bool IndexValid = false;  // the index lies in 0..4; otherwise no row is shown
    std::array<TChangeHistoryRow, 5> Rows{};  // newest first
};

// The workshop list of the last five changes, newest first. ThisPC is the identifier this
// program sends with its readings requests.
TChangeHistoryView BuildChangeHistoryView(const TVariableList& List, std::string_view Release, std::uint32_t ThisPC);

}  // namespace kestro
