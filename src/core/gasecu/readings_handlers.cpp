/*
 * Turns raw Gas ECU readings into display text and colours, derives a few values, estimates gas
 * injection times from the injection model, and builds the change-history view. Each class looks
 * up its variables by name once, in its constructor, and later reads them under
 * TAtomicSectionGuard. Text forms are installed as hooks on a variable list, either on every
 * matching name or on local variables only. TReadingsColors wraps its member rules in colour
 * hooks, and most rules first pass CanColorValue. That gate asks the colour environment before it
 * takes the atomic section.
 */
#include "core/gasecu/readings_handlers.h"

#include "core/gasecu/config_handlers.h"
#include "core/gasecu/model_tables.h"

#include "core/common/date_word.h"
#include "core/common/format.h"
#include "core/common/pc_identifier.h"
#include "core/gasecu/readings_tables.h"
#include "core/model/block_codec.h"
#include "core/model/conversions.h"
#include "core/model/device_info.h"

#include <algorithm>
#include <limits>

namespace kestro {

namespace {

// A four-byte counter or word as the device keeps it.
std::uint32_t Unsigned32(const TVariable& V) { return static_cast<std::uint32_t>(V.IntValue()); }

// Value indexes the pair list directly, and Short picks the second, abbreviated text. For example,
// DecodeDeviceTypeString(2, true) gives "XS", while any value below 0 or past the last pair gives
// "---".
std::string CodeText(int Value, bool Short, std::initializer_list<std::pair<const char*, const char*>> Texts) {
    if (Value < 0 || Value >= static_cast<int>(Texts.size())) return "---";
    const auto& T = *(Texts.begin() + Value);
    return Short ? T.second : T.first;
}

// Shared by the software, hardware-options and hardware-version decoders, so all three map 0 to
// "UNKNOWN"/"UNK" and 1 to "Kestro_ver1"/"Kestrov1".
std::string OptionsText(int Value, bool Short) {
    return CodeText(Value, Short, {{"UNKNOWN", "UNK"}, {"Kestro_ver1", "Kestrov1"}});
}

// Names of the installed text hooks: installing the same one again changes nothing.
const char TextHookOwner = 0;
// A separate object from TextHookOwner, so its address differs. The address, not the zero value,
// is what the conversions receive as owner together with an id.
const char ColorHookOwner = 0;
// Ids start at 1. thLongTime, thCode and thTime are each shared by several variables that use the
// same hook.
enum TTextHook : std::uintptr_t {
    thRelease = 1,
    thDeviceType,
    thSoftOptions,
    thHardwareOptions,
    thHardwareVersion,
    thTankLevel,
    thLongTime,
    thCode,
    thTime
};

// A name that is not in the list is skipped without error. With LocalOnly set, variables that are
// not local are skipped too.
void InstallText(TVariableList& State, bool LocalOnly, std::string_view Name, TTextHook Id,
                 void (*Hook)(TVariable&, std::string&)) {
    TVariable* V = State.VariableByName(Name);
    if (V && (!LocalOnly || V->LocalVariable()))
        V->SetOnValueToString(TValueToStringConversion(&TextHookOwner, Id, Hook));
}

void InstallTextForms(TVariableList& State, bool LocalOnly) {
    auto Install = [&State, LocalOnly](std::string_view Name, TTextHook Id, void (*Hook)(TVariable&, std::string&)) {
        InstallText(State, LocalOnly, Name, Id, Hook);
    };
    Install("TestAppReleaseVersion", thRelease, &TDeviceInfo::FormatReleaseVersionAsString);
    Install("AppDeviceType", thDeviceType, &FormatDeviceTypeAsString);
    Install("AppSoftOptions", thSoftOptions, &FormatSoftOptionsAsString);
    Install("AppHardwareOptions", thHardwareOptions, &FormatHardwareOptionsAsString);
    Install("AppHardwareVersion", thHardwareVersion, &FormatHardwareVersionAsString);
    Install("RealTankLevel", thTankLevel, &FormatGasLevelValueAsString);
    // The two device work-time counters and the local total all show as days:hh:mm:ss.
    for (const char* Name : {"RealWorkTimeOnPetrol", "RealWorkTimeOnGas", "LocalTotalWorkTime"})
        Install(Name, thLongTime, &FormatLongTimeSecondsAsMinSec);
    Install("FirstPCcomputerCode", thCode, &FormatPCcomputerCodeAsString);
    Install("FirstPCtimeAndDate", thTime, &FormatPCtimeAndDateAsString);
    // Each ring entry of the change history gets the same code and time hooks as the first-change
    // pair.
    for (int E = 0; E < ChangeHistoryEntries; ++E) {
        Install(LastChangesPCcomputerCodeName(E), thCode, &FormatPCcomputerCodeAsString);
        Install(LastChangesPCtimeAndDateName(E), thTime, &FormatPCtimeAndDateAsString);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Text forms

std::string DecodeDeviceTypeString(int Value, bool Short) {
    // Device type codes 0 to 4 have names, and any other code reads "---".
    return CodeText(Value, Short,
                    {{"UNKNOWN", "UNK"}, {"XDG128", "XDG"}, {"XS128", "XS"}, {"G128", "G"}, {"XET256", "XET"}});
}
std::string DecodeSoftwareOptionsString(int Value, bool Short) { return OptionsText(Value, Short); }
std::string DecodeHardwareOptionsString(int Value, bool Short) { return OptionsText(Value, Short); }
std::string DecodeHardwareVersionString(int Value, bool Short) { return OptionsText(Value, Short); }

void FormatDeviceTypeAsString(TVariable& Variable, std::string& Formatted) {
    Formatted = DecodeDeviceTypeString(Variable.IntValue(), false);
}
void FormatSoftOptionsAsString(TVariable& Variable, std::string& Formatted) {
    Formatted = DecodeSoftwareOptionsString(Variable.IntValue(), false);
}
void FormatHardwareOptionsAsString(TVariable& Variable, std::string& Formatted) {
    Formatted = DecodeHardwareOptionsString(Variable.IntValue(), false);
}
void FormatHardwareVersionAsString(TVariable& Variable, std::string& Formatted) {
    Formatted = DecodeHardwareVersionString(Variable.IntValue(), false);
}

// Days are not padded, but hours, minutes and seconds are. For example, 90061 s gives 1 day, 25 %
// 24 = 1 h, 1501 % 60 = 1 min and 1 s, which reads "1:01:01:01".
std::string LongTimeSecondsText(std::uint64_t Seconds) {
    return Format("%d:%.2d:%.2d:%.2d",
                  {Seconds / 86400, (Seconds / 3600) % 24, (Seconds / 60) % 60, Seconds % 60});
}
void FormatLongTimeSecondsAsMinSec(TVariable& Variable, std::string& Formatted) {
    // Read as unsigned, so a counter with its top bit set shows as a large time, not a negative
    // one.
    Formatted = LongTimeSecondsText(Unsigned32(Variable));
}

void FormatPCcomputerCodeAsString(TVariable& Variable, std::string& Formatted) {
    Formatted = PcIdentifierAsString(Unsigned32(Variable));
}
void FormatPCtimeAndDateAsString(TVariable& Variable, std::string& Formatted) {
    Formatted = DecodeTimeAndDateStr(Unsigned32(Variable));
}

// An 8-bit count over a 5 V span: 255 gives 5.0 V and 128 gives about 2.51 V.
double TankLevelVolts(int Count) { return Count * 5.0 / 255.0; }
void InstallReadingsTextForms(TVariableList& State) { InstallTextForms(State, false); }
// Only local variables of the user-interface list get hooks here; device-side variables of the
// same name keep theirs.
void InstallLocalReadingsTextForms(TVariableList& UIState) { InstallTextForms(UIState, true); }

// ---------------------------------------------------------------------------------------------
// Estimated gas times

TEstimateCondition::TEstimateCondition(const TVariableList& List)
    : FSystemState(&List.RequireVariable("RealSystemState")),
      FModelBitOptions(&List.RequireVariable("ModelBitOptions")),
      FIdlePointIsReady(&List.RequireVariable("IdlePointIsReady")),
      FPanelOutputs(&List.RequireVariable("RealPanelOutputs")),
      FSystemStateFlags3(&List.RequireVariable("RealSystemStateFlags3")) {}

// All five must hold: system state exactly 3, bit value 2 set in the model options, idle point
// ready, at least one of panel bits 2, 4, 8 or 16 set, and bit 16 of flags 3 clear.
bool TEstimateCondition::Holds() const {
    constexpr int AutoVerifyEnabled = 2;
    constexpr int PanelLevelLeds = 2 | 4 | 8 | 16;
    constexpr int Malfunction = 16;
    return FSystemState->IntValue() == 3 && (FModelBitOptions->IntValue() & AutoVerifyEnabled) != 0 &&
           FIdlePointIsReady->IntValue() >= 1 && (FPanelOutputs->IntValue() & PanelLevelLeds) != 0 &&
           (FSystemStateFlags3->IntValue() & Malfunction) == 0;
}

// Cylinder variable names are numbered from 1 while the arrays are indexed from 0. Every model
// point contributes both its Tb and its Tg variable.
TEstimatedGasTimes::TEstimatedGasTimes(TVariableList& List) : FCondition(List) {
    for (int N = 0; N < KestroMaxCylinders; ++N) {
        FPetrol[N] = &List.RequireVariable(RealTimePetrolName(N + 1));
        FGas[N] = &List.RequireVariable(RealTimeLPGName(N + 1));
    }
    for (int I = 0; I < static_cast<int>(FModelTb.size()); ++I) {
        FModelTb[I] = &List.RequireVariable(ModelPointName(I) + "Tb");
        FModelTg[I] = &List.RequireVariable(ModelPointName(I) + "Tg");
    }
}

// Counts only the leading run of points whose Tb and Tg both lie in 0 to 30000, and stops at the
// first one that does not. For example, if points 0 to 3 are in range and point 4 reads 65535, the
// result is 4 and anything after point 4 is ignored.
int TEstimatedGasTimes::ValidModelPoints() const {
    TAtomicSectionGuard Guard;
    auto InRange = [](const TVariable* V) { return V->DoubleValue() >= 0 && V->DoubleValue() <= 30000; };
    int Count = 0;
    while (Count < static_cast<int>(FModelTb.size()) && InRange(FModelTb[Count]) && InRange(FModelTg[Count])) ++Count;
    return Count;
}

// Returns false only when the estimate condition fails. It returns true even when too few points
// are valid and no gas time is written.
bool TEstimatedGasTimes::Apply() {
    TAtomicSectionGuard Guard;
    if (!FCondition.Holds()) return false;
    // Unused points read 65535 ms: searching them would make every long petrol time its own
    // ratio, so only the valid part of the model counts.
    const int Valid = ValidModelPoints();
    // One point is no line: nothing to estimate from.
    if (Valid < 2) return true;
    const double Tg0 = FModelTg[0]->DoubleValue();
    for (int N = 0; N < KestroMaxCylinders; ++N) {
        const double Tb = FPetrol[N]->DoubleValue();
        // The default is the last valid point, so a petrol time at or beyond the model's range
        // uses the last point's ratio.
        int A = Valid - 1;
        // Takes the first point whose petrol time exceeds this cylinder's time. The search relies
        // on the model's Tb values rising from point to point.
        for (int I = 0; I < Valid; ++I) {
            if (FModelTb[I]->DoubleValue() > Tb) {
                A = I;
                break;
            }
        }
        const double Divisor = FModelTb[A]->DoubleValue();
        // A zero or negative model petrol time would give no ratio, so that cylinder keeps its
        // previous gas time.
        if (Divisor <= 0) continue;
        // The gas time is the first point's gas time plus the petrol time scaled by the chosen
        // point's gas-to-petrol ratio. For example, with Tg0 = 0.5, Tb = 4, and point Tb 5 and Tg
        // 6, the result is 0.5 + 4 * 6 / 5 = 5.3 ms.
        const double Tg = Tg0 + Tb * FModelTg[A]->DoubleValue() / Divisor;
        // Held to the raw range, never wrapped: a wrapped time would read as a short one.
        const auto Raw = static_cast<std::uint16_t>(std::clamp(RoundHalfEven(Tg * TicksPerMs), 0.0, 65535.0));
        // Written high byte first, as the two raw bytes of the gas-time variable.
        FGas[N]->SetRawData({static_cast<std::uint8_t>(Raw >> 8), static_cast<std::uint8_t>(Raw)}, true);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Derived values

TReadingsExtra::TReadingsExtra(TVariableList& List)
    : FWorkTimeOnPetrol(&List.RequireVariable("RealWorkTimeOnPetrol")),
      FWorkTimeOnGas(&List.RequireVariable("RealWorkTimeOnGas")),
      FTotalWorkTime(&List.RequireVariable("LocalTotalWorkTime")),
      FRpmInt(&List.RequireVariable("RealRpmInt")),
      FInterval(&List.RequireVariable("GasInjFromRpmInterval")),
      FHysteresis(&List.RequireVariable("GasInjFromRpmHysteresis")),
      FOnTb(&List.RequireVariable("LocalDriveGasInjFromRPMonTb")),
      FOffTb(&List.RequireVariable("LocalDriveGasInjFromRPMoffTb")) {}

// The sum is taken in 64 bits so two 32-bit counters cannot overflow it, then capped at the int32
// maximum. For example, 3000000000 + 2000000000 stores 2147483647.
std::int32_t TReadingsExtra::TotalWorkTime(const TVariable& OnPetrol, const TVariable& OnGas) {
    const std::uint64_t Sum = std::uint64_t{Unsigned32(OnPetrol)} + Unsigned32(OnGas);
    return static_cast<std::int32_t>(std::min<std::uint64_t>(Sum, std::numeric_limits<std::int32_t>::max()));
}

void TReadingsExtra::Update() {
    TAtomicSectionGuard Guard;
    FTotalWorkTime->SetIntValue(TotalWorkTime(*FWorkTimeOnPetrol, *FWorkTimeOnGas));
    const double P = FRpmInt->DoubleValue();
    const double I = FInterval->IntValue();
    const double H = FHysteresis->IntValue();
    FOnTb->SetDoubleValue(P - I * P / 100);
    FOffTb->SetDoubleValue(P - (I + H) * P / 100);
}

// ---------------------------------------------------------------------------------------------
// Colours

TReadingsColors::TReadingsColors(TVariableList& List, TColorEnvironment Environment)
    : FEnvironment(std::move(Environment)),
      FEstimate(List),
      FRealRPM(&List.RequireVariable("RealRPM")),
      FRealTred(&List.RequireVariable("RealTred")),
      FRealTgas(&List.RequireVariable("RealTgas")),
      FRealTempPCB(&List.RequireVariable("RealTempPCB")),
      FRealSupplyVoltage(&List.RequireVariable("RealSupplyVoltage")),
      FRealPsys(&List.RequireVariable("RealPsys")),
      FRealPcol(&List.RequireVariable("RealPcol")),
      FRealTankLevel(&List.RequireVariable("RealTankLevel")),
      FRealSystemState(&List.RequireVariable("RealSystemState")),
      FRealSystemWorkType(&List.RequireVariable("RealSystemWorkType")),
      FConfigSwitchingTemp(&List.RequireVariable("ConfigSwitchingTemp")),
      FConfigMinimalPressure(&List.RequireVariable("ConfigMinimalPressure")),
      FTankLevelInputType(&List.RequireVariable("TankLevelInputType")) {}

// Ids run from 1 to 8 in the order of Rules. The hooks capture this, so the object must outlive
// any use of them.
void TReadingsColors::Install() {
    using TRule = void (TReadingsColors::*)(TVariable&, TColor&) const;
    const std::pair<TVariable*, TRule> Rules[] = {
        {FRealRPM, &TReadingsColors::ValueToColorRpm},
        {FRealTred, &TReadingsColors::ValueToColorTred},
        {FRealTgas, &TReadingsColors::ValueToColorTgas},
        {FRealTempPCB, &TReadingsColors::ValueToColorTempPCB},
        {FRealSupplyVoltage, &TReadingsColors::ValueToColorSupplyVol},
        {FRealPsys, &TReadingsColors::ValueToColorPsys},
        {FRealPcol, &TReadingsColors::ValueToColorPcol},
        {FRealTankLevel, &TReadingsColors::ValueToColorRealTankLevelAsLambda},
    };
    std::uintptr_t Id = 0;
    for (const auto& [Variable, RuleOfVariable] : Rules) {
        const auto Rule = RuleOfVariable;  // a plain variable: lambdas may not capture bindings everywhere
        Variable->SetOnValueToColor(TValueToColorConversion(
            &ColorHookOwner, ++Id, [this, Rule](TVariable& V, TColor& Color) { (this->*Rule)(V, Color); }));
    }
}

// The environment is asked before the atomic section is taken: it may need the manager's lock,
// which comes first.
bool TReadingsColors::CanColorValue() const {
    // A missing callback counts as incompatible, or as not updating.
    const bool Compatible = FEnvironment.DeviceCompatible && FEnvironment.DeviceCompatible();
    const bool Updating = FEnvironment.FirmwareUpdateRunning && FEnvironment.FirmwareUpdateRunning();
    if (!Compatible || Updating) return false;
    TAtomicSectionGuard Guard;
    // Work type 3 turns all gated colouring off, and the variable keeps whatever colour the caller
    // passed in.
    return FRealSystemWorkType->IntValue() != 3;
}

void TReadingsColors::ValueToColorRpm(TVariable& Variable, TColor& Color) const {
    if (!CanColorValue()) return;
    TAtomicSectionGuard Guard;
    // Only a zero RPM is marked, and any other value leaves the colour unchanged.
    if (Variable.IntValue() == 0) Color = clReadingRed;
}

void TReadingsColors::ValueToColorTred(TVariable& Variable, TColor& Color) const {
    if (!CanColorValue()) return;
    TAtomicSectionGuard Guard;
    const double Value = Variable.DoubleValue();
    const double Switching = FConfigSwitchingTemp->DoubleValue();
    // Below the switching temperature it is red, and above it but under 50 it is olive. A value
    // exactly at the switching temperature, or 50 and above, keeps its colour.
    if (Value < Switching) {
        Color = clReadingRed;
    } else if (Value > Switching && Value < 50) {
        Color = clReadingOlive;
    }
}

void TReadingsColors::ValueToColorTgas(TVariable& Variable, TColor& Color) const {
    if (!CanColorValue()) return;
    TAtomicSectionGuard Guard;
    const double Value = Variable.DoubleValue();
    if (Value < 0 || Value > 90) Color = clReadingRed;
}

void TReadingsColors::ValueToColorTempPCB(TVariable& Variable, TColor& Color) const {
    if (!CanColorValue()) return;
    TAtomicSectionGuard Guard;
    if (Variable.DoubleValue() > 100) Color = clReadingRed;
}

void TReadingsColors::ValueToColorSupplyVol(TVariable& Variable, TColor& Color) const {
    if (!CanColorValue()) return;
    // The release is fetched before the guard, for the same lock-order reason as in CanColorValue.
    const std::string Release = FEnvironment.Release ? FEnvironment.Release() : std::string();
    // A release that knows "H" lowers the red limit from 11.5 V to 11.0 V.
    const double Limit = ReleaseKnows(Release, "H") ? 11.0 : 11.5;
    TAtomicSectionGuard Guard;
    if (Variable.DoubleValue() < Limit) Color = clReadingRed;
}

void TReadingsColors::ValueToColorPsys(TVariable& Variable, TColor& Color) const {
    if (!CanColorValue()) return;
    TAtomicSectionGuard Guard;
    // While gas times are being estimated, pressure keeps its default colour.
    if (FEstimate.Holds()) return;
    // Red unless the system state is above 4 and the pressure reaches the configured minimum.
    const bool PressureHeld =
        FRealSystemState->IntValue() > 4 && Variable.DoubleValue() >= FConfigMinimalPressure->DoubleValue();
    if (!PressureHeld) Color = clReadingRed;
}

void TReadingsColors::ValueToColorPcol(TVariable& Variable, TColor& Color) const {
    if (!CanColorValue()) return;
    TAtomicSectionGuard Guard;
    const double Value = Variable.DoubleValue();
    // Under 0.2 it is red and over 1.1 it is olive, while values in between stay unchanged.
    if (Value < 0.2) {
        Color = clReadingRed;
    } else if (Value > 1.1) {
        Color = clReadingOlive;
    }
}

// Not gated by CanColorValue, so the tank level is coloured even when other readings are not.
void TReadingsColors::ValueToColorRealTankLevelAsLambda(TVariable& Variable, TColor& Color) const {
    TAtomicSectionGuard Guard;
    RealTankLevelAsLambdaColor(FTankLevelInputType->IntValue(), Variable, Color);
}

// Input types 2 to 5 compare the level's voltage with a limit and pick red or lime, and any other
// type leaves the colour untouched. For example, type 3 with count 140 gives 2.745 V, which is
// above 2.5, so it is red.
void TReadingsColors::RealTankLevelAsLambdaColor(int InputType, const TVariable& Variable, TColor& Color) {
    const double Volts = TankLevelVolts(Variable.IntValue());
    bool Red;
    switch (InputType) {
    case 2:
        Red = Volts > 0.5;
        break;
    case 3:
        Red = Volts > 2.5;
        break;
    case 4:
        Red = Volts < 2.5;
        break;
    case 5:
        Red = Volts > 1.2;
        break;
    default:
        return;
    }
    Color = Red ? clReadingRed : clReadingLime;
}

// ---------------------------------------------------------------------------------------------
// Change history

bool ChangeHistoryShowsEmptyDevice(const TVariableList& List) {
    const TVariable* Code = &List.RequireVariable("FirstPCcomputerCode");
    const TVariable* Time = &List.RequireVariable("FirstPCtimeAndDate");
    TAtomicSectionGuard Guard;
    // A first change whose code or time holds only zero bytes marks a device never written by a
    // PC.
    return Code->RawDataContainsOnly(0) || Time->RawDataContainsOnly(0);
}

// When the release does not know "B", the view comes back with Available unset and no rows filled.
// Otherwise rows run from the newest entry backwards.
TChangeHistoryView BuildChangeHistoryView(const TVariableList& List, std::string_view Release, std::uint32_t ThisPC) {
    TChangeHistoryView View;
    if (!ReleaseKnows(Release, "B")) return View;
    View.Available = true;
    const TVariable* LastIdx = &List.RequireVariable("LastModificationIdx");
    std::array<const TVariable*, ChangeHistoryEntries> Codes{}, Times{};
    for (int E = 0; E < ChangeHistoryEntries; ++E) {
        Codes[E] = &List.RequireVariable(LastChangesPCcomputerCodeName(E));
        Times[E] = &List.RequireVariable(LastChangesPCtimeAndDateName(E));
    }
    TAtomicSectionGuard Guard;
    // The index comes from the device: one outside the ring names no entry, so no order is known.
    const int Newest = LastIdx->IntValue();
    if (Newest < 0 || Newest >= ChangeHistoryEntries) return View;
    View.IndexValid = true;
    for (int R = 0; R < ChangeHistoryEntries; ++R) {
        // Steps back through the ring with wrap-around. For example, Newest = 1 gives entries 1,
        // 0, then ChangeHistoryEntries - 1, and so on.
        const int E = (Newest - R + ChangeHistoryEntries) % ChangeHistoryEntries;
        TChangeHistoryRow& Row = View.Rows[R];
        Row.Entry = E;
        Row.PCcomputerCode = Unsigned32(*Codes[E]);
        Row.PCtimeAndDate = Unsigned32(*Times[E]);
        // A zero time marks an unused entry, so the row keeps its entry number and raw values but
        // stays blank, with no texts.
        if (Row.PCtimeAndDate == 0) continue;
        Row.Blank = false;
        Row.TimeText = DecodeTimeAndDateStr(Row.PCtimeAndDate);
        Row.CodeText = PcIdentifierAsString(Row.PCcomputerCode);
        // Marks the entries written by the PC whose code the caller passed.
        Row.ThisPC = Row.PCcomputerCode == ThisPC;
    }
    return View;
}

}  // namespace kestro
