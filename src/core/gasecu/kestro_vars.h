#pragma once

#include <string_view>

namespace kestro {

// The name of a variable of the Gas ECU's states that the window's code reads or sets by name.
// Code names one through the constants of kv, so a mistyped name does not compile; a test
// checks that each constant names a variable the module makes.
struct TVarName {
    std::string_view Name;
    constexpr operator std::string_view() const { return Name; }
};

namespace kv {
inline constexpr TVarName AppDeviceType{"AppDeviceType"};
inline constexpr TVarName AppHardwareVersion{"AppHardwareVersion"};
inline constexpr TVarName BlockWorkOnGasAfterInspection{"BlockWorkOnGasAfterInspection"};
inline constexpr TVarName ConfigCylindersCount{"ConfigCylindersCount"};
inline constexpr TVarName ConfigGasInjectors{"ConfigGasInjectors"};
inline constexpr TVarName ConfigRpmSource{"ConfigRpmSource"};
inline constexpr TVarName GasInjTestProgress{"GasInjTestProgress"};
inline constexpr TVarName GasInjsTestASelectedCylindersMask{"GasInjsTestASelectedCylindersMask"};
inline constexpr TVarName GasInjsTestActiveGasInj{"GasInjsTestActiveGasInj"};
inline constexpr TVarName GasInjsTestFinished{"GasInjsTestFinished"};
inline constexpr TVarName IdlePointIsReady{"IdlePointIsReady"};
inline constexpr TVarName InspectionTimeDistRatio{"InspectionTimeDistRatio"};
inline constexpr TVarName LocalCamshaftRpmValue{"LocalCamshaftRpmValue"};
inline constexpr TVarName LocalCleaningGasInjWorkState{"LocalCleaningGasInjWorkState"};
inline constexpr TVarName LocalEditErrorAction{"LocalEditErrorAction"};
inline constexpr TVarName LocalLastGasMapPointIdx{"LocalLastGasMapPointIdx"};
inline constexpr TVarName LocalLastPetrolMapPointIdx{"LocalLastPetrolMapPointIdx"};
inline constexpr TVarName LocalModelManualChange{"LocalModelManualChange"};
inline constexpr TVarName MaxRpmForMap{"MaxRpmForMap"};
inline constexpr TVarName MinRpmForMap{"MinRpmForMap"};
inline constexpr TVarName NextInspectionDistance{"NextInspectionDistance"};
inline constexpr TVarName OBDConfig_1_EE_isAdaptationEnabled{"OBDConfig_1_EE_isAdaptationEnabled"};
inline constexpr TVarName OBDnumberOfTroubleCodes{"OBDnumberOfTroubleCodes"};
inline constexpr TVarName OptionAdvInjSysChangesSensing{"OptionAdvInjSysChangesSensing"};
inline constexpr TVarName OptionAutoVerifyEnabled{"OptionAutoVerifyEnabled"};
inline constexpr TVarName OptionEngineHemi{"OptionEngineHemi"};
inline constexpr TVarName OptionEngineTurbo{"OptionEngineTurbo"};
inline constexpr TVarName OptionUseOnIdleModel{"OptionUseOnIdleModel"};
inline constexpr TVarName RealAvgTb{"RealAvgTb"};
inline constexpr TVarName RealDeviceIsLocked{"RealDeviceIsLocked"};
inline constexpr TVarName RealEmulatorsOnOffMask{"RealEmulatorsOnOffMask"};
inline constexpr TVarName RealHighestTempPCB{"RealHighestTempPCB"};
inline constexpr TVarName RealMalfunction{"RealMalfunction"};
inline constexpr TVarName RealPanelOutputs{"RealPanelOutputs"};
inline constexpr TVarName RealPcol{"RealPcol"};
inline constexpr TVarName RealRPM{"RealRPM"};
inline constexpr TVarName RealSwitchOn{"RealSwitchOn"};
inline constexpr TVarName RealSystemState{"RealSystemState"};
inline constexpr TVarName RealSystemWorkType{"RealSystemWorkType"};
inline constexpr TVarName RealTred{"RealTred"};
inline constexpr TVarName RealWorkTimeOnGas{"RealWorkTimeOnGas"};
inline constexpr TVarName RealWorkTimeOnPetrol{"RealWorkTimeOnPetrol"};
inline constexpr TVarName SessionInjectorsCountHW{"SessionInjectorsCountHW"};
inline constexpr TVarName TestAppReleaseVersion{"TestAppReleaseVersion"};

inline constexpr TVarName All[] = {
    AppDeviceType,
    AppHardwareVersion,
    BlockWorkOnGasAfterInspection,
    ConfigCylindersCount,
    ConfigGasInjectors,
    ConfigRpmSource,
    GasInjTestProgress,
    GasInjsTestASelectedCylindersMask,
    GasInjsTestActiveGasInj,
    GasInjsTestFinished,
    IdlePointIsReady,
    InspectionTimeDistRatio,
    LocalCamshaftRpmValue,
    LocalCleaningGasInjWorkState,
    LocalEditErrorAction,
    LocalLastGasMapPointIdx,
    LocalLastPetrolMapPointIdx,
    LocalModelManualChange,
    MaxRpmForMap,
    MinRpmForMap,
    NextInspectionDistance,
    OBDConfig_1_EE_isAdaptationEnabled,
    OBDnumberOfTroubleCodes,
    OptionAdvInjSysChangesSensing,
    OptionAutoVerifyEnabled,
    OptionEngineHemi,
    OptionEngineTurbo,
    OptionUseOnIdleModel,
    RealAvgTb,
    RealDeviceIsLocked,
    RealEmulatorsOnOffMask,
    RealHighestTempPCB,
    RealMalfunction,
    RealPanelOutputs,
    RealPcol,
    RealRPM,
    RealSwitchOn,
    RealSystemState,
    RealSystemWorkType,
    RealTred,
    RealWorkTimeOnGas,
    RealWorkTimeOnPetrol,
    SessionInjectorsCountHW,
    TestAppReleaseVersion,
};
}  // namespace kv

}  // namespace kestro
