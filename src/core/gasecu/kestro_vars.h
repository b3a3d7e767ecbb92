/*
 * Names each plain variable and each numbered family of the Gas ECU module once, in two X-macro
 * lists, and expands them into constants in namespace kv. Each plain entry becomes a TVarName
 * whose text is its own identifier. Each numbered entry becomes a TVarStem built by
 * detail::MakeStem from a stem, a first and a last index and a suffix. The same lists expand again
 * into the arrays GasEcuNames and GasEcuStems, so one entry gives both its constant and its place
 * in the array. CorrectionRange and CorrectionValue turn a correction table into the stems of its
 * points.
 */
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/common/exception.h"
#include "core/common/var_name.h"
#include "core/gasecu/cylinders.h"
#include "core/gasecu/diagnostics.h"
#include "core/gasecu/model_tables.h"

namespace kestro {

// clang-format off
// The variables of the Gas ECU module that the window names.
#define KESTRO_GASECU_VARS(X) \
    X(AccelTbRpmAggressiv) \
    X(AccelTbRpmCorrect) \
    X(AccelTbRpmPeriod) \
    X(AppDeviceType) \
    X(AppHardwareVersion) \
    X(BankInjectorBits) \
    X(BlockWorkOnGasAfterInspection) \
    X(CamshaftRpmDivider) \
    X(ConfigAccelerationAggressiveness) \
    X(ConfigAccelerationCorrect) \
    X(ConfigAutoRetLoadEngineMax) \
    X(ConfigAutoRetLoadTbMax) \
    X(ConfigAutoRetLongCutOffCylTime) \
    X(ConfigAutoRetLongCutOffTime) \
    X(ConfigAutoRetPcolMin) \
    X(ConfigAutoRetRpmMax) \
    X(ConfigAutoRetRpmMin) \
    X(ConfigAutoRetTbMax) \
    X(ConfigAutoRetTgasMin) \
    X(ConfigAutoRetTredMin) \
    X(ConfigCutOffEnrichRpm) \
    X(ConfigCutOffEnrichTg) \
    X(ConfigCutOffPressLettingOff) \
    X(ConfigCylinderSwitchTime) \
    X(ConfigCylindersCount) \
    X(ConfigEngineCubicCapacity) \
    X(ConfigEnginePower) \
    X(ConfigFuelOverlapCycles) \
    X(ConfigFuelOverlapTime) \
    X(ConfigFuelType) \
    X(ConfigGasInjFullOpenTime) \
    X(ConfigGasInjectors) \
    X(ConfigGasLevelSensor) \
    X(ConfigIgnitionSystem) \
    X(ConfigInjectionSystem) \
    X(ConfigInjectionSystemCorr) \
    X(ConfigInjectorsHeatingTemp) \
    X(ConfigMaxInjectionTime) \
    X(ConfigMicroInjectionTime) \
    X(ConfigMinInjectionTime) \
    X(ConfigMinimalPressure) \
    X(ConfigMinimalPressureDelay) \
    X(ConfigNozzleSize) \
    X(ConfigNumberOfShiftedIgnitions) \
    X(ConfigPetrolAddPetrolTimeDiv) \
    X(ConfigPetrolAddRpmMax) \
    X(ConfigPetrolAddRpmMin) \
    X(ConfigPetrolAddTbMin) \
    X(ConfigPetrolAddTbValue) \
    X(ConfigPetrolSeqReturnTime) \
    X(ConfigPollPetrolReadingsFilter) \
    X(ConfigPressureSensor) \
    X(ConfigReducerTempSensor) \
    X(ConfigRpmSource) \
    X(ConfigSwitchingDelay) \
    X(ConfigSwitchingRpm) \
    X(ConfigSwitchingTemp) \
    X(ConfigValveOpenTime) \
    X(ConfigWorkingPressure) \
    X(DriverPanelType) \
    X(FirstPCcomputerCode) \
    X(FirstPCtimeAndDate) \
    X(GasInjFromRpmHysteresis) \
    X(GasInjFromRpmInterval) \
    X(GasInjFromRpmMaxTime) \
    X(GasInjTestProgress) \
    X(GasInjsTestASelectedCylindersMask) \
    X(GasInjsTestActiveGasInj) \
    X(GasInjsTestFinished) \
    X(IdlePointIsReady) \
    X(InspectionTimeDistRatio) \
    X(LastModificationIdx) \
    X(LeftInspectionDistance) \
    X(LocalAccelerationCorrActive) \
    X(LocalAddingPetrolActive) \
    X(LocalAutoVerifyPcolMax) \
    X(LocalAutoVerifyPcolMin) \
    X(LocalCamshaftRpmValue) \
    X(LocalCleaningGasInjWorkState) \
    X(LocalCutOffMechanismsActive) \
    X(LocalEditErrorAction) \
    X(LocalInjSystemCorrActive) \
    X(LocalInjectorsCorrActive) \
    X(LocalLastGasMapPointIdx) \
    X(LocalLastPetrolMapPointIdx) \
    X(LocalModelManualChange) \
    X(LocalTotalWorkTime) \
    X(MaxRpmForMap) \
    X(MinRpmForMap) \
    X(NextInspectionDistance) \
    X(OptionAccelTbRpmCorrectEnabled) \
    X(OptionAdvInjSysChangesSensing) \
    X(OptionAutoConfigDriveGasInjFromRpm) \
    X(OptionAutoVerifyEnabled) \
    X(OptionCorrsMapActive) \
    X(OptionDriveGasInjFromRpmEnabled) \
    X(OptionDriveGasInjFromRpmLastTime) \
    X(OptionDriveGasInjFromRpmMapCorrs) \
    X(OptionEngineHemi) \
    X(OptionEngineStartStop) \
    X(OptionEngineTurbo) \
    X(OptionEngineValvetronic) \
    X(OptionHotEngineStartOnGas) \
    X(OptionMapAdaptationEnabled) \
    X(OptionMasterMode) \
    X(OptionPcolCorrActive) \
    X(OptionPetrolInjPlusControl) \
    X(OptionPollPetrolReadingsEnabled) \
    X(OptionPsysCorrActive) \
    X(OptionRpmCorrActive) \
    X(OptionSemiSeqGasControl) \
    X(OptionStrategiesActive) \
    X(OptionTgasCorrActive) \
    X(OptionTredCorrActive) \
    X(OptionUseOnIdleModel) \
    X(PanelBuzzerVolume) \
    X(PanelLowGasLevelIndicMethod) \
    X(RealActualErrorsCount) \
    X(RealActualMapAdaptCorrVal) \
    X(RealActualOBDAdaptCorrValB1) \
    X(RealActualOBDAdaptCorrValB2) \
    X(RealActualPcolCorrVal) \
    X(RealActualPsysCorrVal) \
    X(RealActualRpmCorrVal) \
    X(RealActualTgasCorrVal) \
    X(RealActualTredCorrVal) \
    X(RealAreECUadaptConditions) \
    X(RealAutoSetupState) \
    X(RealAutoSetupStatus) \
    X(RealAutoSetupStep) \
    X(RealAvgTb) \
    X(RealAvgTg) \
    X(RealCalibrationState) \
    X(RealCalibrationStatus) \
    X(RealCalibrationStep) \
    X(RealDeviceIsLocked) \
    X(RealEepromErrorsCount) \
    X(RealEmulatorsOnOffMask) \
    X(RealEngineLoad) \
    X(RealHighestTempPCB) \
    X(RealIsCheckVersion_Adapter) \
    X(RealIsOBDadaptBank1Active) \
    X(RealIsOBDadaptBank2Active) \
    X(RealIsSendConfigs_Adapter) \
    X(RealIsSendValues_Adapter) \
    X(RealLoadTb) \
    X(RealLoadTg) \
    X(RealMalfunction) \
    X(RealNumOfEmergencyStarts) \
    X(RealNumOfResets) \
    X(RealOBDadaptAllowExec) \
    X(RealOBDadaptWasChanged) \
    X(RealPanelOutputs) \
    X(RealPcol) \
    X(RealPred) \
    X(RealPsys) \
    X(RealRPM) \
    X(RealSupplyVoltage) \
    X(RealSwitchOn) \
    X(RealSystemState) \
    X(RealSystemWorkType) \
    X(RealTankLevel) \
    X(RealTempPCB) \
    X(RealTgas) \
    X(RealTred) \
    X(RealValvePin) \
    X(RealWorkTimeOnGas) \
    X(RealWorkTimeOnPetrol) \
    X(SessionAutoSetupMaxStep) \
    X(SessionCalibrationMaxStep) \
    X(SessionInjectorsCountHW) \
    X(TankLevelInputType) \
    X(TestAppApplicationType) \
    X(TestAppCompatBootVersion) \
    X(TestAppReleaseVersion) \
    X(TestAppSupportedModules)

// Its numbered ones: X(Constant, stem, first, last, suffix).
#define KESTRO_GASECU_STEMS(X) \
    X(ActualErrorsByte, "ActualErrorsByte_", 0, 4, "_") \
    X(ConfigInjectorCorrection, "ConfigInjectorCorrection", 1, KestroMaxCylinders, "") \
    X(CorrPcolRange, "CorrPcol_", 0, CorrectionPointCount - 1, "_Range") \
    X(CorrPcolValue, "CorrPcol_", 0, CorrectionPointCount - 1, "_Value") \
    X(CorrPsysRange, "CorrPsys_", 0, CorrectionPointCount - 1, "_Range") \
    X(CorrPsysValue, "CorrPsys_", 0, CorrectionPointCount - 1, "_Value") \
    X(CorrRpmRange, "CorrRpm_", 0, CorrectionPointCount - 1, "_Range") \
    X(CorrRpmValue, "CorrRpm_", 0, CorrectionPointCount - 1, "_Value") \
    X(CorrTgasRange, "CorrTgas_", 0, CorrectionPointCount - 1, "_Range") \
    X(CorrTgasValue, "CorrTgas_", 0, CorrectionPointCount - 1, "_Value") \
    X(CorrTredRange, "CorrTred_", 0, CorrectionPointCount - 1, "_Range") \
    X(CorrTredValue, "CorrTred_", 0, CorrectionPointCount - 1, "_Value") \
    X(EepromErrorAction, "EepromError_", 0, EepromErrorCount - 1, "_Action") \
    X(EepromErrorOccursCount, "EepromError_", 0, EepromErrorCount - 1, "_OccursCount") \
    X(EepromErrorTimeOfLastOccur, "EepromError_", 0, EepromErrorCount - 1, "_TimeOfLastOccur") \
    X(EepromErrorTimeOfLastOccurOverflow, "EepromError_", 0, EepromErrorCount - 1, "_TimeOfLastOccurOverflow") \
    X(FreezeFrameErrorCode, "FreezeFrame_", 0, FreezeFrameCount - 1, "_ErrorCode") \
    X(FreezeFrameLoadTb, "FreezeFrame_", 0, FreezeFrameCount - 1, "_LoadTb") \
    X(FreezeFrameLoadTg, "FreezeFrame_", 0, FreezeFrameCount - 1, "_LoadTg") \
    X(FreezeFrameOccursCount, "FreezeFrame_", 0, FreezeFrameCount - 1, "_OccursCount") \
    X(FreezeFramePcol, "FreezeFrame_", 0, FreezeFrameCount - 1, "_Pcol") \
    X(FreezeFramePsys, "FreezeFrame_", 0, FreezeFrameCount - 1, "_Psys") \
    X(FreezeFrameRpm, "FreezeFrame_", 0, FreezeFrameCount - 1, "_Rpm") \
    X(FreezeFrameSupplyVolt, "FreezeFrame_", 0, FreezeFrameCount - 1, "_SupplyVolt") \
    X(FreezeFrameTb, "FreezeFrame_", 0, FreezeFrameCount - 1, "_Tb") \
    X(FreezeFrameTg, "FreezeFrame_", 0, FreezeFrameCount - 1, "_Tg") \
    X(FreezeFrameTgas, "FreezeFrame_", 0, FreezeFrameCount - 1, "_Tgas") \
    X(FreezeFrameTred, "FreezeFrame_", 0, FreezeFrameCount - 1, "_Tred") \
    X(IdlePointTb, "IdlePoint_", 0, IdlePointCount - 1, "_Tb") \
    X(IdlePointTg, "IdlePoint_", 0, IdlePointCount - 1, "_Tg") \
    X(ModelPointTb, "ModelPoint_", 0, ModelPointCount - 1, "_Tb") \
    X(ModelPointTg, "ModelPoint_", 0, ModelPointCount - 1, "_Tg") \
    X(RealPanelLedLevel, "RealPanelLedLevel", 0, 4, "") \
    X(RealTimeLPG, "RealTimeLPG_", 1, KestroMaxCylinders, "") \
    X(RealTimePetrol, "RealTimePetrol_", 1, KestroMaxCylinders, "")

// clang-format on

namespace kv {

// The constant's text comes from stringizing the identifier, so it is exactly the entry's
// spelling, e.g. kv::RealRPM holds "RealRPM". Renaming an entry therefore changes the variable
// name it stands for, not only the C++ name.
#define KESTRO_VAR(Name) inline constexpr TVarName Name{#Name};
// Stem, First, Last and Suffix become template arguments of MakeStem, so every entry must give
// compile-time constants. For example, CorrPcolRange takes the stem "CorrPcol_", the indices 0 to
// CorrectionPointCount - 1 and the suffix "_Range". Families that share a stem, such as the
// fourteen FreezeFrame entries, differ only in their suffix.
#define KESTRO_STEM(Name, Stem, First, Last, Suffix) \
    inline constexpr TVarStem Name = detail::MakeStem<Stem, First, Last, Suffix>();
// Each list entry becomes one inline constexpr constant in kv. An entry listed twice is therefore
// a redefinition and fails to compile rather than silently shadowing the first.
KESTRO_GASECU_VARS(KESTRO_VAR)
KESTRO_GASECU_STEMS(KESTRO_STEM)
#undef KESTRO_VAR
#undef KESTRO_STEM

// Each list whole, for the test that holds them to the modules.
#define KESTRO_LIST(Name, ...) Name,
inline constexpr TVarName GasEcuNames[] = {KESTRO_GASECU_VARS(KESTRO_LIST)};
// KESTRO_LIST keeps only the first macro argument and drops the stem, indices and suffix through
// the variadic part, so one helper expands both lists. Each array keeps its list's order and holds
// exactly as many elements as the list has entries.
inline constexpr TVarStem GasEcuStems[] = {KESTRO_GASECU_STEMS(KESTRO_LIST)};
#undef KESTRO_LIST

// The ranges and the values of a correction table's points.
constexpr const TVarStem& CorrectionRange(TCorrectionTable Table) {
    // Range and value stems of a table share the stem text, e.g. "CorrPsys_", and differ only in
    // the suffix "_Range" or "_Value". A table outside the five cases falls out of the switch to
    // the throw.
    switch (Table) {
        case ctPsys: return CorrPsysRange;
        case ctTgas: return CorrTgasRange;
        case ctRpm: return CorrRpmRange;
        case ctPcol: return CorrPcolRange;
        case ctTred: return CorrTredRange;
    }
    // Reached only for a table number outside the five cases. At run time this raises Exception
    // naming the number; during constant evaluation it makes the call fail to compile.
    throw Exception("No correction table " + std::to_string(Table));
}
// Mirrors CorrectionRange case for case. A table added to one switch must be added to the other,
// or only one of its two lookups will find it.
constexpr const TVarStem& CorrectionValue(TCorrectionTable Table) {
    switch (Table) {
        case ctPsys: return CorrPsysValue;
        case ctTgas: return CorrTgasValue;
        case ctRpm: return CorrRpmValue;
        case ctPcol: return CorrPcolValue;
        case ctTred: return CorrTredValue;
    }
    throw Exception("No correction table " + std::to_string(Table));
}

}  // namespace kv

}  // namespace kestro
