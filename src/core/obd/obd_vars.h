/*
 * Declares, through X-macro lists, the kv:: names of the OBD function's variables: single
 * variables, numbered stems, per-PID support and allow flags, and the bits of OBDFlags1 to
 * OBDFlags4. Each list is expanded once to define constexpr TVarName or TVarStem constants and
 * again to build ordered arrays. The array index of a PID flag is therefore the PID, and the index
 * of a flag is its entry. static_asserts hold the array sizes to ObdPidCount and ObdFlagCount, and
 * ObdFlagEntry turns a flag name back into its entry.
 */
#pragma once

// The names of the OBD function's variables that the window's code uses (kv::), in the style of
// the Gas ECU's list, and the name lists the module builds its flags from.

#include <cstddef>
#include <iterator>
#include <string_view>

#include "core/common/var_name.h"

namespace kestro {

// clang-format off
// The PIDs 0x00 to 0x60, in order: "OBD_pid_" and "OBD_alw_" + the name are the flags of the
// car's supported PIDs and of the PIDs the carrier may poll.
#define KESTRO_OBD_PIDS(X) \
    X(INVALID_00) \
    X(getNumberOfTroubleCodes) \
    X(UNAVAILABLE_02) \
    X(getFuelSystemStatus) \
    X(readCalculatedEngineLoad) \
    X(readEngineCoolantTemperature) \
    X(readShortTermFuelTrimBank1) \
    X(readLongTermFuelTrimBank1) \
    X(readShortTermFuelTrimBank2) \
    X(readLongTermFuelTrimBank2) \
    X(readFuelPressure) \
    X(readIntakeManifoldPressure) \
    X(readEngineRPM) \
    X(readVehicleSpeed) \
    X(readTimingAdvance) \
    X(readIntakeAirTemperature) \
    X(readMafAirFlow) \
    X(readAbsoluteThrottleSensorPosition) \
    X(getSecondaryAirStatus) \
    X(getOxygenSensorLocations) \
    X(readOxygenSensorVoltageBank1Sensor1) \
    X(readOxygenSensorVoltageBank1Sensor2) \
    X(readOxygenSensorVoltageBank1Sensor3) \
    X(readOxygenSensorVoltageBank1Sensor4) \
    X(readOxygenSensorVoltageBank2Sensor1) \
    X(readOxygenSensorVoltageBank2Sensor2) \
    X(readOxygenSensorVoltageBank2Sensor3) \
    X(readOxygenSensorVoltageBank2Sensor4) \
    X(getDesignOBDRequirements) \
    X(getAlternateOxygenSensorLocations) \
    X(getAuxilliaryInputStatus) \
    X(readRunTimeSinceEngineStart) \
    X(getCarPIDs_20) \
    X(readDistanceTraveledWithMILon) \
    X(readFuelRailPressure) \
    X(readFuelRailPressureDiesel) \
    X(readOxygenSensorUEGOVoltage1) \
    X(readOxygenSensorUEGOVoltage2) \
    X(readOxygenSensorUEGOVoltage3) \
    X(readOxygenSensorUEGOVoltage4) \
    X(readOxygenSensorUEGOVoltage5) \
    X(readOxygenSensorUEGOVoltage6) \
    X(readOxygenSensorUEGOVoltage7) \
    X(readOxygenSensorUEGOVoltage8) \
    X(readCommandedEGR) \
    X(readEGRerror) \
    X(readCommandedEvaporativePurge) \
    X(readFuelLevelInput) \
    X(readNrOfWarmUpsSinceCodesCleared) \
    X(readDistanceTraveledSinceCodesCleared) \
    X(readEvapSystemVaporPressure) \
    X(readBarometricPressure) \
    X(readOxygenSensorUEGOCurrent1) \
    X(readOxygenSensorUEGOCurrent2) \
    X(readOxygenSensorUEGOCurrent3) \
    X(readOxygenSensorUEGOCurrent4) \
    X(readOxygenSensorUEGOCurrent5) \
    X(readOxygenSensorUEGOCurrent6) \
    X(readOxygenSensorUEGOCurrent7) \
    X(readOxygenSensorUEGOCurrent8) \
    X(readCatalystTemperatureBank1Sensor1) \
    X(readCatalystTemperatureBank2Sensor1) \
    X(readCatalystTemperatureBank1Sensor2) \
    X(readCatalystTemperatureBank2Sensor2) \
    X(getCarPIDs_40) \
    X(getMonitorStatusThisDriveCycle) \
    X(readControlModuleVoltage) \
    X(readAbsoluteLoadValue) \
    X(readCommandEquivalenceRatio) \
    X(readRelativeThrottlePosition) \
    X(readAmbientAirTemperature) \
    X(readAbsoluteThrottlePositionB) \
    X(readAbsoluteThrottlePositionC) \
    X(readAcceleratorPedalPositionD) \
    X(readAcceleratorPedalPositionE) \
    X(readAcceleratorPedalPositionF) \
    X(readCommandedThrottleActuator) \
    X(readTimeRunWithMilOn) \
    X(readTimeSinceTroubleCodesCleared) \
    X(readFuelType) \
    X(ReadEthanolFuelPercent) \
    X(UNKNOWN_51) \
    X(UNKNOWN_52) \
    X(UNKNOWN_53) \
    X(UNKNOWN_54) \
    X(UNKNOWN_55) \
    X(UNKNOWN_56) \
    X(UNKNOWN_57) \
    X(UNKNOWN_58) \
    X(UNKNOWN_59) \
    X(UNKNOWN_5A) \
    X(UNKNOWN_5B) \
    X(UNKNOWN_5C) \
    X(UNKNOWN_5D) \
    X(UNKNOWN_5E) \
    X(UNKNOWN_5F) \
    X(getCarPIDs_60)

// The bits of OBDFlags1 to OBDFlags4 after entry 0 (OBDFlags1 bit 0 is entry 1): "OBD_flg_" +
// the name.
#define KESTRO_OBD_FLAGS(X) \
    X(INVALID_00) \
    X(isAllowToUse) \
    X(isRequestToDetectProtocol) \
    X(isRequestToBreakDetectProtocol) \
    X(isRequestToConnect) \
    X(isRequestToDisconnect) \
    X(isSystemConnected) \
    X(isWaitingForTimeout) \
    X(isCanFlowControl) \
    X(isDataReadyTo) \
    X(isDataReadyFrom) \
    X(isFirstReading) \
    X(isSecondReading) \
    X(isReadErrorsFinished) \
    X(isRequestClearTroubleCodes) \
    X(isRequestReadTroubleCodes) \
    X(isRequestReadPendingTroubleCodes) \
    X(isRequestReadFreezeFrame) \
    X(isTroubleCodes) \
    X(isCheckEngine) \
    X(isFreezeFrame) \
    X(isInitInProgress) \
    X(isConnectionResumed) \
    X(isSendingInProgress) \
    X(isSendingRequest) \
    X(isClearErrorsFinished) \
    X(isReceivedByte) \
    X(isUnknownAction) \
    X(isUnknownProtocol) \
    X(isUnknownAddressing) \
    X(isUnknownIDorAddress) \
    X(isConnectionBroken) \
    X(isDelayConnect)

// The OBD function's variables that the window names.
#define KESTRO_OBD_VARS(X) \
    X(OBDFlags1) \
    X(OBDFlags2) \
    X(OBDFlags3) \
    X(OBDFlags4) \
    X(OBDactionMain) \
    X(OBDactionDetect) \
    X(OBDactionConnecting) \
    X(OBDactionConnected) \
    X(OBDstateClearErrors) \
    X(OBDstateReadTroubleCodes) \
    X(OBDstateReadPendingTroubleCodes) \
    X(OBDstateReadFreezeFrame) \
    X(OBDactualProtocol) \
    X(OBDnumberOfControllers) \
    X(OBDerrorProtocolCode) \
    X(OBDPIDs01to08) \
    X(OBDPIDs09to10) \
    X(OBDPIDs11to18) \
    X(OBDPIDs19to20) \
    X(OBDPIDs21to28) \
    X(OBDPIDs29to30) \
    X(OBDPIDs31to38) \
    X(OBDPIDs39to40) \
    X(OBDPIDs41to48) \
    X(OBDPIDs49to50) \
    X(OBDPIDs51to58) \
    X(OBDPIDs59to60) \
    X(OBDnumberOfTroubleCodes) \
    X(OBDStFtB1) \
    X(OBDLtFtB1) \
    X(OBDStFtB2) \
    X(OBDLtFtB2) \
    X(OBDRPM) \
    X(OBDSpeed) \
    X(OBDLoad) \
    X(OBDCoolantTemp) \
    X(OBDMAP) \
    X(OBDTimingAdvance) \
    X(OBDIntakeAirTemp) \
    X(OBDMAF) \
    X(OBDAbslThrottlePos) \
    X(OBDFuelSystemStatusB1) \
    X(OBDFuelSystemStatusB2) \
    X(OBDLambda1B1) \
    X(OBDLambda2B1) \
    X(OBDLambda1B2) \
    X(OBDLambda2B2) \
    X(OBDLambdaUEGOCurrent1Ratio) \
    X(OBDLambdaUEGOCurrent1) \
    X(OBDLambdaUEGOCurrent5Ratio) \
    X(OBDLambdaUEGOCurrent5) \
    X(OBDDistanceTraveledWithMILon) \
    X(OBDversion) \
    X(OBDdelayConnectCounter) \
    X(OBDnrOfInitErrors) \
    X(OBDnrOfSendControlFrameErrors) \
    X(OBDnrOfRecvControlFrameErrors) \
    X(OBDhelper1) \
    X(OBDFuelPressure) \
    X(OBDFuelRailPressure) \
    X(OBDFuelRailPressureDiesel) \
    X(OBDBarometricPressure) \
    X(IsOBDSimActive) \
    X(IsOBDTestPIDsActive) \
    X(IsOBDSimCompiled) \
    X(OBDAllows01to08) \
    X(OBDAllows09to10) \
    X(OBDAllows11to18) \
    X(OBDAllows19to20) \
    X(OBDAllows21to28) \
    X(OBDAllows29to30) \
    X(OBDAllows31to38) \
    X(OBDAllows39to40) \
    X(OBDAllows41to48) \
    X(OBDAllows49to50) \
    X(OBDAllows51to58) \
    X(OBDAllows59to60) \
    X(OBDProtocol_EE) \
    X(OBDConfig_1_EE) \
    X(OBDConfig_2_EE) \
    X(OBDAdaptType) \
    X(OBDAdaptStFtBase_EE) \
    X(OBDAdaptStFtRange_EE) \
    X(OBDAdaptLtFtBaseB1_EE) \
    X(OBDAdaptLtFtBaseB2_EE) \
    X(OBDAdaptLtFtRange_EE) \
    X(OBDAdaptMaxCorr_EE) \
    X(OBDAdaptMinRPM_EE) \
    X(OBDAutoClearErrorsType) \
    X(OBDConfig_1_EE_isAutoConnect) \
    X(OBDConfig_1_EE_isAdaptationEnabled) \
    X(OBDConfig_1_EE_isCorrectionsInverted) \
    X(OBDConfig_1_EE_isAdaptControlLtFt) \
    X(OBDConfig_1_EE_isAdaptUseMinRPM) \
    X(OBDConfig_1_EE_isNotUseDivCorrs) \
    X(OBDConfig_2_EE_unused1) \
    X(OBDConfig_2_EE_unused2) \
    X(OBDConfig_2_EE_unused3) \
    X(OBDWaitIfError) \
    X(OBDRunTimeSinceEngineStart) \
    X(OBDLambdaUEGOVoltage1Ratio) \
    X(OBDLambdaUEGOVoltage1) \
    X(OBDLambdaUEGOVoltage5Ratio) \
    X(OBDLambdaUEGOVoltage5) \
    X(OBDCommandedEGR) \
    X(OBDErrorEGR) \
    X(OBDCommandedEvaporativePurge) \
    X(OBDFuelLevelInput) \
    X(OBDNumberOfWarmUpsSinceCodesCleared) \
    X(OBDDistanceTraveledSinceCodesCleared) \
    X(OBDEvapSystemVaporPressure) \
    X(OBDCatalystTemperatureB1S1) \
    X(OBDCatalystTemperatureB2S1) \
    X(OBDCatalystTemperatureB1S2) \
    X(OBDCatalystTemperatureB2S2) \
    X(OBDControlModuleVoltage) \
    X(OBDAbsoluteLoadValue) \
    X(OBDCommandedEquivalenceRatio) \
    X(OBDRelativeThrottlePosition) \
    X(OBDAmbientAirTemperature) \
    X(OBDAbsoluteThrottlePositionB) \
    X(OBDAbsoluteThrottlePositionC) \
    X(OBDAcceleratorPedalPositionD) \
    X(OBDAcceleratorPedalPositionE) \
    X(OBDAcceleratorPedalPositionF) \
    X(OBDCommandedThrottleActuator) \
    X(OBDTimeRunMILon) \
    X(OBDTimeSinceTroubleCodesCleared) \
    X(OBDAutoClrErrsFlags) \
    X(OBDAutoClearErrorsState) \
    X(OBDAutoClearErrorsCountERR) \
    X(OBDAutoClearErrorsCountOK) \
    X(OBDACESaveTableIndex) \
    X(OBDErrFlag_isOBDautoClrErrsInProgress) \
    X(OBDErrFlag_isOBDautoClrErrsNoCodes) \
    X(OBDErrFlag_isOBDautoClrErrsNoTables) \
    X(OBDErrFlag_isOBDautoClrErrsIgnition) \
    X(OBDErrFlag_isOBDautoClrErrsReadErr) \
    X(OBDErrFlag_isOBDautoClrErrsClearErr) \
    X(OBDErrFlag_isOBDautoClrErrsOK) \
    X(OBDConnectionStatus) \
    X(OBDExtraLiveDataType)

// Each entry gives the constant's name, the text before the number, the first and last number, and
// the text after it. The recorded and pending error stems run 0 to 6, the names ObdErrorsSnapshot
// builds by hand as "OBDRecordedError_%d". The freeze frame stems use only frame 0 with the field
// after it, matching "OBDFreezeFrame_0_" + "RPM" in TOBDFreezeFrame::Create.
#define KESTRO_OBD_STEMS(X) \
    X(OBDRecordedError, "OBDRecordedError_", 0, 6, "") \
    X(OBDPendingError, "OBDPendingError_", 0, 6, "") \
    X(OBDFreezeFrameErrorCode, "OBDFreezeFrame_", 0, 0, "_ErrorCode") \
    X(OBDFreezeFrameFuelSysStatB1, "OBDFreezeFrame_", 0, 0, "_FuelSysStatB1") \
    X(OBDFreezeFrameFuelSysStatB2, "OBDFreezeFrame_", 0, 0, "_FuelSysStatB2") \
    X(OBDFreezeFrameLoad, "OBDFreezeFrame_", 0, 0, "_Load") \
    X(OBDFreezeFrameCoolantTemp, "OBDFreezeFrame_", 0, 0, "_CoolantTemp") \
    X(OBDFreezeFrameStFtB1, "OBDFreezeFrame_", 0, 0, "_StFtB1") \
    X(OBDFreezeFrameLtFtB1, "OBDFreezeFrame_", 0, 0, "_LtFtB1") \
    X(OBDFreezeFrameStFtB2, "OBDFreezeFrame_", 0, 0, "_StFtB2") \
    X(OBDFreezeFrameLtFtB2, "OBDFreezeFrame_", 0, 0, "_LtFtB2") \
    X(OBDFreezeFrameMAP, "OBDFreezeFrame_", 0, 0, "_MAP") \
    X(OBDFreezeFrameRPM, "OBDFreezeFrame_", 0, 0, "_RPM") \
    X(OBDFreezeFrameSpeed, "OBDFreezeFrame_", 0, 0, "_Speed") \
    X(OBDACEUserTable, "OBDACEUserTable", 1, 5, "") \
    X(OBDACEcntUserTable, "OBDACEcntUserTable", 1, 5, "") \
    X(OBDACEcntSaveTable, "OBDACEcntSaveTable", 1, 7, "") \
    X(OBDACEsaveTable, "OBDACEsaveTable", 1, 7, "") \
    X(OBDonBoardTestInfo, "OBDonBoardTestInfo__[", 1, 3, "]")
// clang-format on

inline constexpr int ObdPidCount = 0x61;  // PID 0x00 to 0x60
// Entry 0 plus 32 bits, eight for each of OBDFlags1 to OBDFlags4. It must equal the length of
// KESTRO_OBD_FLAGS, which the static_assert below checks. Entry e lies in OBDFlags((e-1)/8+1) at
// bit (e-1)%8, so entry 19 is OBDFlags3 bit 2.
inline constexpr int ObdFlagCount = 33;

namespace kv {

// #Name stringizes the argument, so each constant's text is its own identifier: kv::OBDRPM holds
// "OBDRPM".
#define KESTRO_OBD_VAR(Name) inline constexpr TVarName Name{#Name};
// The stem's name, bounds and suffix become template arguments of detail::MakeStem, which is
// evaluated as a constant expression.
#define KESTRO_OBD_STEM(Name, Stem, First, Last, Suffix) \
    inline constexpr TVarStem Name = detail::MakeStem<Stem, First, Last, Suffix>();
// ## pastes the prefix onto the identifier, and "OBD_pid_" #Name joins two literals.
// getNumberOfTroubleCodes thus yields kv::OBD_pid_getNumberOfTroubleCodes with the text
// "OBD_pid_getNumberOfTroubleCodes", plus the matching OBD_alw_ constant.
#define KESTRO_OBD_PID_FLAGS(Name)                                 \
    inline constexpr TVarName OBD_pid_##Name{"OBD_pid_" #Name}; \
    inline constexpr TVarName OBD_alw_##Name{"OBD_alw_" #Name};
// isCheckEngine becomes kv::OBD_flg_isCheckEngine with the text "OBD_flg_isCheckEngine", the form
// ObdErrorsSnapshot passes to ObdFlagEntry.
#define KESTRO_OBD_FLAG(Name) inline constexpr TVarName OBD_flg_##Name{"OBD_flg_" #Name};
// All four lists are expanded here, before the arrays below name their constants. The same
// identifier in the variable and stem lists would redefine an inline variable and stop the build.
KESTRO_OBD_VARS(KESTRO_OBD_VAR)
KESTRO_OBD_STEMS(KESTRO_OBD_STEM)
KESTRO_OBD_PIDS(KESTRO_OBD_PID_FLAGS)
KESTRO_OBD_FLAGS(KESTRO_OBD_FLAG)
#undef KESTRO_OBD_VAR
#undef KESTRO_OBD_STEM
#undef KESTRO_OBD_PID_FLAGS
#undef KESTRO_OBD_FLAG

// By PID: the car supports it, the carrier may poll it.
#define KESTRO_OBD_LIST(Name) OBD_pid_##Name,
inline constexpr TVarName OBDPidFlags[] = {KESTRO_OBD_PIDS(KESTRO_OBD_LIST)};
#undef KESTRO_OBD_LIST
// The PID list's order makes the index the PID: OBDPidFlags[0x21] is
// OBD_pid_readDistanceTraveledWithMILon, the PID that ObdErrorsSnapshot checks before keeping the
// distance.
#define KESTRO_OBD_LIST(Name) OBD_alw_##Name,
// Built from the same list as OBDPidFlags, so both arrays line up index by index.
inline constexpr TVarName OBDAllowFlags[] = {KESTRO_OBD_PIDS(KESTRO_OBD_LIST)};
#undef KESTRO_OBD_LIST
// By entry: 0, then OBDFlags1 bit 0 to OBDFlags4 bit 7.
#define KESTRO_OBD_LIST(Name) OBD_flg_##Name,
// Index 0 is INVALID_00, so a real flag sits at its entry: OBDFlags[19] is OBD_flg_isCheckEngine
// (OBDFlags3 bit 2) and OBDFlags[20] is OBD_flg_isFreezeFrame (OBDFlags3 bit 3).
inline constexpr TVarName OBDFlags[] = {KESTRO_OBD_FLAGS(KESTRO_OBD_LIST)};
#undef KESTRO_OBD_LIST
// Adding or removing a PID or a flag without changing its count stops the build here.
static_assert(std::size(OBDPidFlags) == ObdPidCount && std::size(OBDFlags) == ObdFlagCount);

// Each list whole, for the test that holds them to the module.
#define KESTRO_OBD_LIST(Name, ...) Name,
// The variadic macro takes only the first argument, so one definition serves both the one-argument
// variable entries and the five-argument stem entries.
inline constexpr TVarName ObdNames[] = {KESTRO_OBD_VARS(KESTRO_OBD_LIST)};
// The stems keep their list order, beginning with OBDRecordedError and OBDPendingError.
inline constexpr TVarStem ObdStems[] = {KESTRO_OBD_STEMS(KESTRO_OBD_LIST)};
#undef KESTRO_OBD_LIST

}  // namespace kv

// The entry of a flag of OBDFlags1..4 (kv::OBD_flg_...), -1 for another name.
constexpr int ObdFlagEntry(TVarName Flag) {
    // A linear search over the 33 entries. Because the function is constexpr, a constant argument
    // such as kv::OBD_flg_isCheckEngine can resolve to 19 at compile time. Passing
    // kv::OBD_flg_INVALID_00 returns 0.
    for (int E = 0; E < ObdFlagCount; ++E)
        if (kv::OBDFlags[E] == Flag) return E;
    // -1 for any name outside KESTRO_OBD_FLAGS, such as a PID flag or a plain variable name.
    return -1;
}

}  // namespace kestro
