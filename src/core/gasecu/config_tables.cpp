/*
 * Describes every variable of the controller's configuration, calibration and diagnostic blocks,
 * the soft markers and the production-test readings, and also the flags and local values that only
 * the user-interface state holds. Each block entry gives its kind, its default, its byte offset
 * within its block and, from some entries on, the release letter it first appears in. The codec
 * builders turn one block table into a TBlockCodec against a variable list. The accessors hand the
 * arrays out as spans, and the name helpers build numbered variable names and throw on numbers
 * outside 1..KestroMaxCylinders.
 */
#include "core/gasecu/config_tables.h"

#include "core/common/format.h"

namespace kestro {

namespace {

// A setting held as an integer or a bit set.
constexpr TVariableDesc Setting(TSectionName Section, std::string_view Name, TVariableKind Kind, int Offset,
                                std::int32_t Default, std::string_view Unit = {}, std::string_view Since = {}) {
    // Only the listed fields are set; the rest keep the defaults of TVariableDesc. For a
    // vkBoolByte, Default is the starting bit set: PanelLinBitOptions 85 sets bit values 64, 16, 4
    // and 1.
    return {.Section = Section, .Name = Name, .Kind = Kind, .Unit = Unit, .Param = true, .Default = Default,
            .MinimumVersion = Since, .Offset = Offset};
}

// A setting the block carries as a signed byte and the state as a two-byte integer.
constexpr TVariableDesc SignedByte(TSectionName Section, std::string_view Name, int Offset, std::string_view Since = {}) {
    // WireLength 1 keeps it to one byte of the block while vkSmallInt gives it two in the state.
    // The block byte is signed, so a block byte of 0xFF stands for -1. Its default is always 0 and
    // its unit always "%".
    return {.Section = Section, .Name = Name, .Kind = vkSmallInt, .Unit = "%", .Param = true, .Default = 0,
            .MinimumVersion = Since, .Offset = Offset, .WireLength = 1};
}

// A setting shown scaled through a conversion pair.
constexpr TVariableDesc Scaled(TSectionName Section, std::string_view Name, int Length, TConversion Conversion,
                               int Offset, double Default, std::string_view Unit,
                               std::string_view DisplayFormat = {}, std::string_view Since = {}) {
    // Length is its byte count in the block and Conversion turns the block value into the shown
    // one. Default fills DefaultDouble, not Default. DisplayFormat stays empty unless given, as
    // with Whole for the percentages.
    return {.Section = Section, .Name = Name, .Kind = vkDouble, .Length = Length, .Unit = Unit, .Param = true,
            .DefaultDouble = Default, .DisplayFormat = DisplayFormat, .MinimumVersion = Since,
            .Conversion = Conversion, .Offset = Offset};
}

// A flag over the bits Mask of the bit set Source.
constexpr TVariableDesc Flag(TSectionName Section, std::string_view Name, std::string_view Source, std::uint8_t Mask,
                             std::string_view Since = {}, std::string_view Desc = {}, std::string_view Hint = {}) {
    // Sets no Offset and no Param: the flag has no byte of its own and reads the Mask bits of the
    // bit set named Source. OptionEngineTurbo, for example, is bit value 8 of
    // ConfigBasicBitOptions.
    return {.Section = Section, .Name = Name, .Kind = vkMaskedBoolByte, .Source = Source, .Mask = Mask,
            .MinimumVersion = Since, .Desc = Desc, .Hint = Hint};
}

// The format of the four LED thresholds. The text form installed by InstallConfigTextForms turns
// their byte into volts through it.
constexpr std::string_view Led = "%.2f V";
// Shows the signed-byte percentages rounded to whole numbers.
constexpr std::string_view Whole = "%.0f";

// Offsets run without gaps: each entry starts where the one before ends. ConfigGasInjFullOpenTime
// takes two bytes at 2, so the next entry sits at 4, and a one-byte scaled entry such as
// ConfigMinimalPressureDelay at 30 puts the next at 31. Inserting or resizing an entry moves every
// later offset with it. Entries from offset 95 on name the release letter they first appear in.
// Offsets 0..139 cover 140 bytes.
const TVariableDesc ConfigBlock[] = {
    Setting(snAppBasic, "ConfigFuelType", vkByte, 0, 1),
    Setting(snAppBasic, "ConfigGasInjectors", vkByte, 1, 2),
    Scaled(snAppBasic, "ConfigGasInjFullOpenTime", 2, cvTicksRnd, 2, 5, "ms"),
    Setting(snAppBasic, "ConfigGasInjPwmFrequency", vkByte, 4, 63),
    Setting(snAppBasic, "ConfigGasInjPwmDuty", vkByte, 5, 38),
    Setting(snAppBasic, "ConfigCylindersCount", vkByte, 6, 4),
    Setting(snAppBasic, "ConfigInjectionSystem", vkByte, 7, 1),
    SignedByte(snAppStrategies, "ConfigInjectionSystemCorr", 8),
    Setting(snAppBasic, "ConfigRpmSource", vkByte, 9, 1),
    Setting(snAppBasic, "ConfigIgnitionSystem", vkByte, 10, 1),
    Scaled(snAppBasic, "ConfigWorkingPressure", 2, cvW100, 11, 1.0, "bar"),
    Scaled(snAppBasic, "ConfigSwitchingTemp", 2, cvW100, 13, 25, "C.deg"),
    Setting(snAppBasic, "ConfigSwitchingRpm", vkWord, 15, 400, "r/min"),
    Setting(snAppBasic, "ConfigSwitchingDelay", vkWord, 17, 0, "sec"),
    Setting(snAppBasic, "ConfigValveOpenTime", vkWord, 19, 2000, "ms"),
    Setting(snAppBasic, "ConfigCylinderSwitchTime", vkWord, 21, 500, "ms"),
    Setting(snAppBasic, "ConfigFuelOverlapCycles", vkByte, 23, 255, "cycles"),
    Scaled(snAppBasic, "ConfigFuelOverlapTime", 2, cvTicks, 24, 3, "ms"),
    Scaled(snAppBasic, "ConfigInjectorsHeatingTemp", 2, cvW100Dis, 26, 15, "C.deg"),
    Scaled(snAppBasic, "ConfigMinimalPressure", 2, cvW100, 28, 0.5, "bar"),
    Scaled(snAppBasic, "ConfigMinimalPressureDelay", 1, cvBx100, 30, 400, "ms"),
    Setting(snAppBasic, "ConfigPetrolSeqReturnTime", vkWord, 31, 65535, "ms"),
    Scaled(snAppBasic, "ConfigMicroInjectionTime", 2, cvTicksDis, 33, 1.1, "ms"),
    Setting(snAppPanel, "ConfigGasLevelSensor", vkByte, 35, 2),
    Setting(snAppBasic, "ConfigReducerTempSensor", vkByte, 36, 1),
    Setting(snAppBasic, "ConfigPressureSensor", vkByte, 37, 1),
    {.Section = snAppPanel, .Name = "PanelLedThreshold0", .Kind = vkByte, .Unit = "ATD", .Param = true,
     .Default = 200, .DisplayFormat = Led, .Offset = 38},
    {.Section = snAppPanel, .Name = "PanelLedThreshold1", .Kind = vkByte, .Unit = "ATD", .Param = true,
     .Default = 143, .DisplayFormat = Led, .Offset = 39},
    {.Section = snAppPanel, .Name = "PanelLedThreshold2", .Kind = vkByte, .Unit = "ATD", .Param = true,
     .Default = 92, .DisplayFormat = Led, .Offset = 40},
    {.Section = snAppPanel, .Name = "PanelLedThreshold3", .Kind = vkByte, .Unit = "ATD", .Param = true,
     .Default = 40, .DisplayFormat = Led, .Offset = 41},
    Setting(snAppPanel, "PanelDarkAtdValue", vkByte, 42, 210, "ATD"),
    Scaled(snAppNozzle, "ConfigNozzleSize", 1, cvB100, 43, 1.5, "mm"),
    Setting(snAppNozzle, "ConfigEnginePower", vkWord, 44, 0, "kW"),
    Setting(snAppNozzle, "ConfigEngineCubicCapacity", vkWord, 46, 0, "ccm"),
    Scaled(snAppStrategies, "ConfigAccelerationCorrect", 1, cvS8, 48, 0, "%", Whole),
    Setting(snAppStrategies, "ConfigPetrolAddRpmMin", vkWord, 49, 65535, "r/min"),
    Setting(snAppStrategies, "ConfigPetrolAddRpmMax", vkWord, 51, 8000, "r/min"),
    Scaled(snAppStrategies, "ConfigPetrolAddTbMin", 2, cvTicks, 53, 7.0, "ms"),
    Scaled(snAppStrategies, "ConfigPetrolAddTbValue", 2, cvTicks, 55, 2.0, "ms"),
    Scaled(snAppStrategies, "ConfigCutOffPressLettingOff", 2, cvW100Dis, 57, 2.5, "bar"),
    Scaled(snAppStrategies, "ConfigCutOffEnrichTg", 2, cvTicksDis, 59, 65535, "ms"),
    Setting(snAppStrategies, "ConfigCutOffEnrichRpm", vkWord, 61, 1000, "r/min"),
    Scaled(snAppStrategies, "ConfigMinInjectionTime", 2, cvTicksDis, 63, 65535, "ms"),
    Scaled(snAppStrategies, "ConfigMaxInjectionTime", 2, cvTicksDis, 65, 35.0, "ms"),
    Setting(snAppStrategies, "ConfigAutoRetRpmMin", vkWord, 67, 65535, "r/min"),
    Setting(snAppStrategies, "ConfigAutoRetRpmMax", vkWord, 69, 65535, "r/min"),
    Scaled(snAppStrategies, "ConfigAutoRetTbMax", 2, cvTicksDis, 71, 65535, "ms"),
    Setting(snAppStrategies, "ConfigAutoRetLoadTbMax", vkByte, 73, 255, "%"),
    Setting(snAppStrategies, "ConfigAutoRetLoadEngineMax", vkByte, 74, 255, "%"),
    Scaled(snAppStrategies, "ConfigAutoRetPcolMin", 1, cvB100Dis, 75, 255, "bar"),
    Scaled(snAppStrategies, "ConfigAutoRetTgasMin", 2, cvW100Dis, 76, 65535, "C.deg"),
    Setting(snAppStrategies, "ConfigAutoRetTgasLoadType", vkByte, 78, 1),
    Setting(snAppStrategies, "ConfigAutoRetTgasLoadValue", vkByte, 79, 90, "%"),
    Scaled(snAppStrategies, "ConfigAutoRetTredMin", 2, cvW100Dis, 80, 65535, "C.deg"),
    Setting(snAppStrategies, "ConfigAutoRetTredLoadType", vkByte, 82, 1),
    Setting(snAppStrategies, "ConfigAutoRetTredLoadValue", vkByte, 83, 90, "%"),
    Setting(snAppStrategies, "ConfigAutoRetLongCutOffTime", vkWord, 84, 65535, "ms"),
    Setting(snAppStrategies, "ConfigAutoRetLongCutOffCylTime", vkWord, 86, 500, "ms"),
    Setting(snAppBank, "BankInjectorBits", vkBoolByte, 88, 0),
    Setting(snAppPanel, "PanelLinBitOptions", vkBoolByte, 89, 85),
    Setting(snAppBasic, "ConfigBasicBitOptions", vkBoolByte, 90, 0),
    Setting(snAppStrategies, "ConfigStrategiesBitOptions", vkBoolByte, 91, 0),
    Setting(snAppStrategies, "ConfigAccelerationAggressiveness", vkByte, 92, 5),
    Setting(snAppStrategies, "ConfigPetrolAddPetrolTimeDiv", vkByte, 93, 0),
    Setting(snAppPanel, "PanelBuzzerVolume", vkByte, 94, 20),
    // From B.
    SignedByte(snAppBank, "ConfigInjectorCorrection1", 95, "B"),
    SignedByte(snAppBank, "ConfigInjectorCorrection2", 96, "B"),
    SignedByte(snAppBank, "ConfigInjectorCorrection3", 97, "B"),
    SignedByte(snAppBank, "ConfigInjectorCorrection4", 98, "B"),
    SignedByte(snAppBank, "ConfigInjectorCorrection5", 99, "B"),
    SignedByte(snAppBank, "ConfigInjectorCorrection6", 100, "B"),
    SignedByte(snAppBank, "ConfigInjectorCorrection7", 101, "B"),
    SignedByte(snAppBank, "ConfigInjectorCorrection8", 102, "B"),
    Setting(snAppStrategies, "ConfigNumberOfShiftedIgnitions", vkByte, 103, 255, {}, "B"),
    {.Section = snAppBank, .Name = "ConfigBank2CorrMult", .Kind = vkSmallInt, .Unit = "%", .Param = true,
     .Default = 0, .MinimumVersion = "B", .Conversion = cvMult, .Offset = 104},
    Scaled(snAppBank, "ConfigBank2CorrOffset", 2, cvTicks, 106, 0, "ms", "%.2f", "B"),
    // From C.
    Setting(snAppStrategies, "ConfigIgnitionSequence_1_", vkByte, 108, 0, {}, "C"),
    Setting(snAppStrategies, "ConfigIgnitionSequence_2_", vkByte, 109, 1, {}, "C"),
    Setting(snAppStrategies, "ConfigIgnitionSequence_3_", vkByte, 110, 2, {}, "C"),
    Setting(snAppStrategies, "ConfigIgnitionSequence_4_", vkByte, 111, 3, {}, "C"),
    Setting(snAppStrategies, "ConfigIgnitionSequence_5_", vkByte, 112, 4, {}, "C"),
    Setting(snAppStrategies, "ConfigIgnitionSequence_6_", vkByte, 113, 5, {}, "C"),
    Setting(snAppStrategies, "ConfigIgnitionSequence_7_", vkByte, 114, 6, {}, "C"),
    Setting(snAppStrategies, "ConfigIgnitionSequence_8_", vkByte, 115, 7, {}, "C"),
    // From D.
    Setting(snAppStrategies, "ConfigPollPetrolReadingsFilter", vkByte, 116, 5, {}, "D"),
    Setting(snAppBasic, "CamshaftRpmDivider", vkByte, 117, 1, {}, "D"),
    // From E.
    Setting(snAppPanel, "PanelLowGasLevelIndicMethod", vkByte, 118, 1, {}, "E"),
    Setting(snAppPanel, "PanelLinBitOptions2", vkBoolByte, 119, 1, {}, "E"),
    // From F.
    Setting(snAppPanel, "TankLevelInputType", vkByte, 120, 1, {}, "F"),
    Scaled(snAppConfExtd, "AccelTbRpmCorrect", 1, cvS8, 121, 0, "%", Whole, "F"),
    Setting(snAppConfExtd, "AccelTbRpmAggressiv", vkByte, 122, 25, "%", "F"),
    Setting(snAppConfExtd, "AccelTbRpmPeriod", vkByte, 123, 10, {}, "F"),
    Setting(snAppConfExtd, "ConfigParamsExtended", vkBoolByte, 124, 0, {}, "F"),
    Setting(snAppConfExtd, "GasInjFromRpmInterval", vkByte, 125, 10, "%", "F"),
    Setting(snAppConfExtd, "GasInjFromRpmHysteresis", vkByte, 126, 10, "%", "F"),
    Setting(snAppConfExtd, "GasInjFromRpmMaxTime", vkByte, 127, 18, "ms", "F"),
    // From I.
    Setting(snAppPanel, "DriverPanelType", vkByte, 128, 1, {}, "I"),
    Setting(snAppConfExtd, "AccelTbInjsAggressiv", vkByte, 129, 10, "%", "I"),
    Setting(snAppConfExtd, "AccelTbInjsCount1", vkByte, 130, 2, {}, "I"),
    Setting(snAppConfExtd, "AccelTbInjsCount2", vkByte, 131, 1, {}, "I"),
    Setting(snAppConfExtd, "AccelTbInjsCount3", vkByte, 132, 0, {}, "I"),
    Scaled(snAppConfExtd, "AccelTbInjsPercent1", 1, cvS8, 133, 100, "%", Whole, "I"),
    Scaled(snAppConfExtd, "AccelTbInjsPercent2", 1, cvS8, 134, 50, "%", Whole, "I"),
    Scaled(snAppConfExtd, "AccelTbInjsPercent3", 1, cvS8, 135, 0, "%", Whole, "I"),
    Setting(snAppConfExtd, "AccelTbInjsCountCutOff", vkByte, 136, 1, {}, "I"),
    Scaled(snAppConfExtd, "AccelTbInjsPercentCutOff", 1, cvS8, 137, 100, "%", Whole, "I"),
    Setting(snAppConfExtd, "ConfigParamsExtended2", vkBoolByte, 138, 0, {}, "I"),
    Setting(snAppConfExtd, "ConfigParamsExtended3", vkBoolByte, 139, 0, {}, "I"),
};

// Offsets restart at 0 for each block; this one runs from 0 to 13. EncodeCalibrationWrite pads it
// to CalibrationDataSize.
const TVariableDesc CalibrationBlock[] = {
    Setting(snAppCalibrMap, "MinRpmForMap", vkWord, 0, 1500, "(r/min)"),
    Setting(snAppCalibrMap, "MaxRpmForMap", vkWord, 2, 3000, "(r/min)"),
    Setting(snAppCalibrMap, "MapCollectingPointsDelay", vkByte, 4, 15),
    Setting(snAppCalibrModel, "ModelBitOptions", vkBoolByte, 5, 0),
    Setting(snAppCalibrMap, "MapBitOptions", vkBoolByte, 6, 0),
    Setting(snAppCalibrCorrsMap, "CorrsMapBitOptions", vkBoolByte, 7, 3),
    Scaled(snAppCalibrModel, "IdlePointTb", 2, cvTicks, 8, 0, "ms"),
    Setting(snAppCalibrModel, "IdlePointRpm", vkWord, 10, 0, "r/min"),
    Scaled(snAppCalibrModel, "IdlePointPcol", 1, cvB100Dis, 12, 0, "bar"),
    Setting(snAppCalibrModel, "IdlePointIsReady", vkByte, 13, 0),
};

// A single bit-set byte at offset 0; BlockWorkOnGasAfterInspection in Flags is its bit value 1.
const TVariableDesc DiagnosticBlock[] = {
    Setting(snAppDiagnInjsTest, "DiagnosticBitOptions", vkBoolByte, 0, 0),
};

// Param is true but Persistable is false, as with LocalCamshaftRpmValue among the locals.
const TVariableDesc SoftMarkers[] = {
    {.Section = snSoftMarkers, .Name = "SoftwareMarkers", .Kind = vkBoolByte, .Param = true, .Default = 0,
     .Persistable = false},
};

// Readings of the production test.
const TVariableDesc TestMode[] = {
    {.Section = snTestMode, .Name = "KestroTestModeGlobalResult", .Kind = vkByte},
    {.Section = snTestMode, .Name = "KestroTestModeStatus", .Kind = vkByte},
    {.Section = snTestMode, .Name = "KestroTestModeNrOfCanErr", .Kind = vkByte},
    {.Section = snTestMode, .Name = "KestroTestModeKlineResult", .Kind = vkByte},
    {.Section = snTestMode, .Name = "KestroTestModeCanResult", .Kind = vkByte},
    {.Section = snTestMode, .Name = "KestroTestModeLlineResult", .Kind = vkByte},
    {.Section = snTestMode, .Name = "KestroTestModeVexaResult", .Kind = vkByte},
};

// Each flag names its source bit set as a string, so that name must match a vkBoolByte entry of a
// block table, such as BankInjectorBits at offset 88. Every mask here is a single bit. Some flags
// give a release letter like the block entries; others carry a short Desc label and a Hint text.
const TVariableDesc Flags[] = {
    Flag(snAppBank, "OptionBank2Injector_1", "BankInjectorBits", 1),
    Flag(snAppBank, "OptionBank2Injector_2", "BankInjectorBits", 2),
    Flag(snAppBank, "OptionBank2Injector_3", "BankInjectorBits", 4),
    Flag(snAppBank, "OptionBank2Injector_4", "BankInjectorBits", 8),
    Flag(snAppBank, "OptionBank2Injector_5", "BankInjectorBits", 16),
    Flag(snAppBank, "OptionBank2Injector_6", "BankInjectorBits", 32),
    Flag(snAppBank, "OptionBank2Injector_7", "BankInjectorBits", 64),
    Flag(snAppBank, "OptionBank2Injector_8", "BankInjectorBits", 128),

    Flag(snAppPanel, "OptionPanelBlinkingErrorCodes", "PanelLinBitOptions", 1),
    Flag(snAppPanel, "OptionPanelLedStateColor", "PanelLinBitOptions", 2),
    Flag(snAppPanel, "OptionPanelBlinkingTempToGasSwitching", "PanelLinBitOptions", 4),
    Flag(snAppPanel, "OptionPanelGasReserveSoundAtStart", "PanelLinBitOptions", 8),
    Flag(snAppPanel, "OptionPanelBuzzerEnabled", "PanelLinBitOptions", 16),
    Flag(snAppPanel, "OptionPanelHideSwitchingToPetrol", "PanelLinBitOptions", 32),
    Flag(snAppPanel, "OptionPanelSignalizingDrivingOnPetrol", "PanelLinBitOptions", 64),
    Flag(snAppPanel, "OptionPanelLedStateColorDisabled", "PanelLinBitOptions", 128),

    Flag(snAppPanel, "OptionPanelAutoSwitchToSilenMalf", "PanelLinBitOptions2", 1, "E"),
    Flag(snAppPanel, "OptionPanelSignalingSwitchingToGas", "PanelLinBitOptions2", 2, "E"),

    Flag(snAppBasic, "OptionHotEngineStartOnGas", "ConfigBasicBitOptions", 1, "C"),
    Flag(snAppBasic, "OptionPetrolInjPlusControl", "ConfigBasicBitOptions", 2),
    Flag(snAppBasic, "OptionMasterMode", "ConfigBasicBitOptions", 4),
    Flag(snAppBasic, "OptionEngineTurbo", "ConfigBasicBitOptions", 8),
    Flag(snAppBasic, "OptionEngineValvetronic", "ConfigBasicBitOptions", 16),
    Flag(snAppBasic, "OptionEngineHemi", "ConfigBasicBitOptions", 32),
    Flag(snAppBasic, "OptionEngineStartStop", "ConfigBasicBitOptions", 128, "F"),

    Flag(snAppStrategies, "OptionStrategiesActive", "ConfigStrategiesBitOptions", 1, {}, "STR*",
         "Switch to petrol with autoreturn strategies"),
    Flag(snAppStrategies, "OptionSemiSeqGasControl", "ConfigStrategiesBitOptions", 2),
    Flag(snAppStrategies, "OptionAdvInjSysChangesSensing", "ConfigStrategiesBitOptions", 4),
    Flag(snAppStrategies, "OptionPollPetrolReadingsEnabled", "ConfigStrategiesBitOptions", 8),
    Flag(snAppStrategies, "OptionLearnFromButtonEnabled", "ConfigStrategiesBitOptions", 16, "F"),

    Flag(snAppConfExtd, "OptionDriveGasInjFromRpmEnabled", "ConfigParamsExtended", 1, "F"),
    Flag(snAppConfExtd, "OptionDriveGasInjFromRpmLastTime", "ConfigParamsExtended", 2, "F"),
    Flag(snAppConfExtd, "OptionAccelTbRpmCorrectEnabled", "ConfigParamsExtended", 4, "F"),
    Flag(snAppConfExtd, "OptionDriveGasInjFromRpmMapCorrs", "ConfigParamsExtended", 8, "G"),
    Flag(snAppConfExtd, "OptionAutoConfigDriveGasInjFromRpm", "ConfigParamsExtended", 128, "H"),

    Flag(snAppConfExtd, "OptionAccelTbInjsCorrectEnabled", "ConfigParamsExtended2", 1, "I"),
    Flag(snAppConfExtd, "OptionAccelTbInjsAllCyls", "ConfigParamsExtended2", 2, "I"),
    Flag(snAppConfExtd, "OptionAccelTbInjsAccelPedal", "ConfigParamsExtended2", 4, "I"),
    Flag(snAppConfExtd, "OptionAccelTbInjsCutOff", "ConfigParamsExtended2", 8, "I"),
    Flag(snAppConfExtd, "OptionAccelTbInjsOffset", "ConfigParamsExtended2", 16, "I"),

    Flag(snAppCalibrModel, "OptionUseOnIdleModel", "ModelBitOptions", 1),
    Flag(snAppCalibrModel, "OptionAutoVerifyEnabled", "ModelBitOptions", 2),
    Flag(snAppCalibrModel, "OptionOBDadaptActive", "ModelBitOptions", 4),

    Flag(snAppCalibrMap, "OptionRpmCorrActive", "MapBitOptions", 1, {}, "RPM*", "RPM correction"),
    Flag(snAppCalibrMap, "OptionPcolCorrActive", "MapBitOptions", 2, {}, "VAC*", "Vacuum correction"),
    Flag(snAppCalibrMap, "OptionMapAdaptationEnabled", "MapBitOptions", 4, {}, "MOSA*",
         "MOSA - Map On-board System Adaptation"),
    Flag(snAppCalibrMap, "OptionMapAdaptationLocked", "MapBitOptions", 8, "E"),
    Flag(snAppCalibrMap, "OptionRotatingBaseMaps", "MapBitOptions", 16, "F"),
    Flag(snAppCalibrMap, "OptionBlockPetrolBaseMap", "MapBitOptions", 32, "F"),
    Flag(snAppCalibrMap, "OptionLimitPcolPoints", "MapBitOptions", 64, "F"),

    Flag(snAppCalibrCorrsMap, "OptionPsysCorrActive", "CorrsMapBitOptions", 1, {}, "PSE*", "Gas pressure correction"),
    Flag(snAppCalibrCorrsMap, "OptionTgasCorrActive", "CorrsMapBitOptions", 2, {}, "TGS*",
         "Gas temperature correction"),
    Flag(snAppCalibrCorrsMap, "OptionCorrsMapActive", "CorrsMapBitOptions", 4, {}, "MAP*", "Corrections map"),
    Flag(snAppCalibrCorrsMap, "OptionTredCorrActive", "CorrsMapBitOptions", 8, {}, "TRD*",
         "Reducer temperature correction"),

    Flag(snAppDiagnInjsTest, "BlockWorkOnGasAfterInspection", "DiagnosticBitOptions", 1, "H"),
};

// The first five are the flags TKestroConfigHandlers sets. Unlike most entries below, they set no
// Local field. The LocalMapPcol and LocalMapRpm entries take their values from EngineTurboChanged
// and RpmCorrChanged.
const TVariableDesc Locals[] = {
    // Derived from the settings (see TKestroConfigHandlers).
    {.Section = snLocal, .Name = "LocalAccelerationCorrActive", .Kind = vkBoolByte, .Desc = "ACC*",
     .Hint = "Acceleration correction"},
    {.Section = snLocal, .Name = "LocalAddingPetrolActive", .Kind = vkBoolByte, .Desc = "APE*",
     .Hint = "Adding petrol"},
    {.Section = snLocal, .Name = "LocalCutOffMechanismsActive", .Kind = vkBoolByte, .Desc = "COF*",
     .Hint = "Cut-off mechanisms"},
    {.Section = snLocal, .Name = "LocalInjSystemCorrActive", .Kind = vkBoolByte, .Desc = "ISC*",
     .Hint = "Injection system change correction"},
    {.Section = snLocal, .Name = "LocalInjectorsCorrActive", .Kind = vkBoolByte, .Desc = "INJ*",
     .Hint = "Injectors corrections"},
    {.Section = snLocal, .Name = "LocalMapCorrsRelative", .Kind = vkBoolByte, .Local = true},
    {.Section = snAppMapPetrol, .Name = "LocalLastPetrolMapPointIdx", .Kind = vkByte, .Local = true},
    {.Section = snAppMapGas, .Name = "LocalLastGasMapPointIdx", .Kind = vkByte, .Local = true},
    {.Section = snLocal, .Name = "LocalCamshaftRpmValue", .Kind = vkString, .Length = 4, .Param = true,
     .DefaultString = "700", .Persistable = false},
    {.Section = snLocal, .Name = "LocalMapPcolCorrectMin", .Kind = vkSingle, .Unit = "bar", .Local = true},
    {.Section = snLocal, .Name = "LocalMapPcolCorrectMax", .Kind = vkSingle, .Unit = "bar", .Local = true},
    {.Section = snLocal, .Name = "LocalMapPcolRange", .Kind = vkSingle, .Unit = "bar", .Local = true},
    {.Section = snLocal, .Name = "LocalMapPcolCorrectCount", .Kind = vkInt, .Local = true},
    {.Section = snLocal, .Name = "LocalAutoVerifyPcolMin", .Kind = vkSingle, .Unit = "bar", .Local = true},
    {.Section = snLocal, .Name = "LocalAutoVerifyPcolMax", .Kind = vkSingle, .Unit = "bar", .Local = true},
    {.Section = snLocal, .Name = "LocalMapRpmAdvancedView", .Kind = vkBoolByte, .Local = true},
    {.Section = snLocal, .Name = "LocalMapRpmCorrectMin", .Kind = vkInt, .Unit = "r/min", .Local = true},
    {.Section = snLocal, .Name = "LocalMapRpmCorrectMax", .Kind = vkInt, .Unit = "r/min", .Local = true},
    {.Section = snLocal, .Name = "LocalMapRpmCorrectCount", .Kind = vkInt, .Local = true},
    {.Section = snLocal, .Name = "LocalEditErrorAction", .Kind = vkByte, .Local = true},
    {.Section = snLocal, .Name = "LocalModelManualChange", .Kind = vkBoolByte, .Local = true},
    {.Section = snLocal, .Name = "LocalActiveCleaningGasInjectors", .Kind = vkBoolByte, .Local = true},
    {.Section = snLocal, .Name = "LocalCleaningGasInjWorkState", .Kind = vkInt, .Local = true},
};

// The tables that describe controller blocks, in this order; ConfigDeviceTables hands out this
// array.
const std::span<const TVariableDesc> DeviceTables[] = {ConfigBlock, CalibrationBlock, DiagnosticBlock, SoftMarkers,
                                                       TestMode};
// The tables held only by the user-interface state: flags over the block bit sets, and local
// values.
const std::span<const TVariableDesc> UITables[] = {Flags, Locals};

// Checks the number before formatting. Numbered("ConfigInjectorCorrection%d", 3, "Cylinder") gives
// ConfigInjectorCorrection3, while 0 throws "Cylinder number 0 is not in 1..KestroMaxCylinders"
// with the limit's value filled in.
std::string Numbered(std::string_view Pattern, int Number, std::string_view What) {
    // The limit is the same cylinder maximum for every caller, including ignition numbers and
    // bank-2 injectors.
    if (Number < 1 || Number > KestroMaxCylinders)
        throw Exception(Format("%s number %d is not in 1..%d", {What, Number, KestroMaxCylinders}));
    return Format(Pattern, {Number});
}

}  // namespace

// Each array converts to a span over all its entries, so the span's size follows the array's
// initializer.
std::span<const TVariableDesc> ConfigBlockTable() { return ConfigBlock; }
std::span<const TVariableDesc> CalibrationBlockTable() { return CalibrationBlock; }
std::span<const TVariableDesc> DiagnosticBlockTable() { return DiagnosticBlock; }
std::span<const TVariableDesc> SoftMarkersTable() { return SoftMarkers; }
std::span<const TVariableDesc> TestModeTable() { return TestMode; }
// A span whose elements are themselves spans, one per device table.
std::span<const std::span<const TVariableDesc>> ConfigDeviceTables() { return DeviceTables; }

// The flags alone. TKestroConfigHandlers looks some of them up by name and requires them to be
// TBoolVariable.
std::span<const TVariableDesc> ConfigFlagsTable() { return Flags; }
std::span<const TVariableDesc> ConfigLocalsTable() { return Locals; }
std::span<const std::span<const TVariableDesc>> ConfigUITables() { return UITables; }

// The codec covers the configuration block only, built against List.
TBlockCodec MakeConfigCodec(const TVariableList& List) {
    TBlockCodec Codec;
    Codec.AddTable(List, ConfigBlock);
    return Codec;
}

// Built the same way from the calibration table.
TBlockCodec MakeCalibrationCodec(const TVariableList& List) {
    TBlockCodec Codec;
    Codec.AddTable(List, CalibrationBlock);
    return Codec;
}

// Covers the single diagnostic bit-set byte.
TBlockCodec MakeDiagnosticCodec(const TVariableList& List) {
    TBlockCodec Codec;
    Codec.AddTable(List, DiagnosticBlock);
    return Codec;
}

TBytes EncodeCalibrationWrite(const TBlockCodec& Codec, std::string_view Release) {
    // The block is encoded at CalibrationDataSize bytes for the given release.
    TBytes Data = Codec.Encode(Release, CalibrationDataSize);
    // Appends one byte of value 1 after the block, so the written data is one byte longer than
    // CalibrationDataSize.
    Data.push_back(1);
    return Data;
}

// Gives ConfigInjectorCorrection1 for 1. The table defines such names for offsets 95 to 102, one
// per cylinder up to eight.
std::string InjectorCorrectionName(int Cylinder) {
    return Numbered("ConfigInjectorCorrection%d", Cylinder, "Cylinder");
}

// Gives ConfigIgnitionSequence_3_ for 3, whose table default is 2.
std::string IgnitionSequenceName(int Number) { return Numbered("ConfigIgnitionSequence_%d_", Number, "Ignition"); }

// Gives OptionBank2Injector_1 for 1. Injector N reads bit value 2^(N-1) of BankInjectorBits, so
// injector 5 reads 16.
std::string Bank2InjectorFlagName(int Injector) { return Numbered("OptionBank2Injector_%d", Injector, "Injector"); }

}  // namespace kestro
