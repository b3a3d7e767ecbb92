#!/usr/bin/env python3
"""Expected wire bytes of the Gas ECU configuration, calibration and diagnostic blocks.

Writes config_blocks.txt next to this script: one line per case, the case name and then the
block bytes in hex. The layouts and defaults are typed in here on their own, so the
C++ codecs are checked against bytes they did not produce.
"""

import math
import os

RELEASES = "ABCDEFGHI"

# (offset, name, encoding, release); encodings are named after the raw rule.
CONFIG = [
    (0, "ConfigFuelType", "byte", "A"),
    (1, "ConfigGasInjectors", "byte", "A"),
    (2, "ConfigGasInjFullOpenTime", "ticks_trunc", "A"),
    (4, "ConfigGasInjPwmFrequency", "byte", "A"),
    (5, "ConfigGasInjPwmDuty", "byte", "A"),
    (6, "ConfigCylindersCount", "byte", "A"),
    (7, "ConfigInjectionSystem", "byte", "A"),
    (8, "ConfigInjectionSystemCorr", "s8", "A"),
    (9, "ConfigRpmSource", "byte", "A"),
    (10, "ConfigIgnitionSystem", "byte", "A"),
    (11, "ConfigWorkingPressure", "w100", "A"),
    (13, "ConfigSwitchingTemp", "w100", "A"),
    (15, "ConfigSwitchingRpm", "word", "A"),
    (17, "ConfigSwitchingDelay", "word", "A"),
    (19, "ConfigValveOpenTime", "word", "A"),
    (21, "ConfigCylinderSwitchTime", "word", "A"),
    (23, "ConfigFuelOverlapCycles", "byte", "A"),
    (24, "ConfigFuelOverlapTime", "ticks", "A"),
    (26, "ConfigInjectorsHeatingTemp", "w100_dis", "A"),
    (28, "ConfigMinimalPressure", "w100", "A"),
    (30, "ConfigMinimalPressureDelay", "bx100", "A"),
    (31, "ConfigPetrolSeqReturnTime", "word", "A"),
    (33, "ConfigMicroInjectionTime", "ticks_dis", "A"),
    (35, "ConfigGasLevelSensor", "byte", "A"),
    (36, "ConfigReducerTempSensor", "byte", "A"),
    (37, "ConfigPressureSensor", "byte", "A"),
    (38, "PanelLedThreshold0", "byte", "A"),
    (39, "PanelLedThreshold1", "byte", "A"),
    (40, "PanelLedThreshold2", "byte", "A"),
    (41, "PanelLedThreshold3", "byte", "A"),
    (42, "PanelDarkAtdValue", "byte", "A"),
    (43, "ConfigNozzleSize", "b100", "A"),
    (44, "ConfigEnginePower", "word", "A"),
    (46, "ConfigEngineCubicCapacity", "word", "A"),
    (48, "ConfigAccelerationCorrect", "s8", "A"),
    (49, "ConfigPetrolAddRpmMin", "word", "A"),
    (51, "ConfigPetrolAddRpmMax", "word", "A"),
    (53, "ConfigPetrolAddTbMin", "ticks", "A"),
    (55, "ConfigPetrolAddTbValue", "ticks", "A"),
    (57, "ConfigCutOffPressLettingOff", "w100_dis", "A"),
    (59, "ConfigCutOffEnrichTg", "ticks_dis", "A"),
    (61, "ConfigCutOffEnrichRpm", "word", "A"),
    (63, "ConfigMinInjectionTime", "ticks_dis", "A"),
    (65, "ConfigMaxInjectionTime", "ticks_dis", "A"),
    (67, "ConfigAutoRetRpmMin", "word", "A"),
    (69, "ConfigAutoRetRpmMax", "word", "A"),
    (71, "ConfigAutoRetTbMax", "ticks_dis", "A"),
    (73, "ConfigAutoRetLoadTbMax", "byte", "A"),
    (74, "ConfigAutoRetLoadEngineMax", "byte", "A"),
    (75, "ConfigAutoRetPcolMin", "b100_dis", "A"),
    (76, "ConfigAutoRetTgasMin", "w100_dis", "A"),
    (78, "ConfigAutoRetTgasLoadType", "byte", "A"),
    (79, "ConfigAutoRetTgasLoadValue", "byte", "A"),
    (80, "ConfigAutoRetTredMin", "w100_dis", "A"),
    (82, "ConfigAutoRetTredLoadType", "byte", "A"),
    (83, "ConfigAutoRetTredLoadValue", "byte", "A"),
    (84, "ConfigAutoRetLongCutOffTime", "word", "A"),
    (86, "ConfigAutoRetLongCutOffCylTime", "word", "A"),
    (88, "BankInjectorBits", "byte", "A"),
    (89, "PanelLinBitOptions", "byte", "A"),
    (90, "ConfigBasicBitOptions", "byte", "A"),
    (91, "ConfigStrategiesBitOptions", "byte", "A"),
    (92, "ConfigAccelerationAggressiveness", "byte", "A"),
    (93, "ConfigPetrolAddPetrolTimeDiv", "byte", "A"),
    (94, "PanelBuzzerVolume", "byte", "A"),
]
CONFIG += [(94 + n, "ConfigInjectorCorrection%d" % n, "s8", "B") for n in range(1, 9)]
CONFIG += [
    (103, "ConfigNumberOfShiftedIgnitions", "byte", "B"),
    (104, "ConfigBank2CorrMult", "mult", "B"),
    (106, "ConfigBank2CorrOffset", "ticks", "B"),
]
CONFIG += [(107 + n, "ConfigIgnitionSequence_%d_" % n, "byte", "C") for n in range(1, 9)]
CONFIG += [
    (116, "ConfigPollPetrolReadingsFilter", "byte", "D"),
    (117, "CamshaftRpmDivider", "byte", "D"),
    (118, "PanelLowGasLevelIndicMethod", "byte", "E"),
    (119, "PanelLinBitOptions2", "byte", "E"),
    (120, "TankLevelInputType", "byte", "F"),
    (121, "AccelTbRpmCorrect", "s8", "F"),
    (122, "AccelTbRpmAggressiv", "byte", "F"),
    (123, "AccelTbRpmPeriod", "byte", "F"),
    (124, "ConfigParamsExtended", "byte", "F"),
    (125, "GasInjFromRpmInterval", "byte", "F"),
    (126, "GasInjFromRpmHysteresis", "byte", "F"),
    (127, "GasInjFromRpmMaxTime", "byte", "F"),
    (128, "DriverPanelType", "byte", "I"),
    (129, "AccelTbInjsAggressiv", "byte", "I"),
    (130, "AccelTbInjsCount1", "byte", "I"),
    (131, "AccelTbInjsCount2", "byte", "I"),
    (132, "AccelTbInjsCount3", "byte", "I"),
    (133, "AccelTbInjsPercent1", "s8", "I"),
    (134, "AccelTbInjsPercent2", "s8", "I"),
    (135, "AccelTbInjsPercent3", "s8", "I"),
    (136, "AccelTbInjsCountCutOff", "byte", "I"),
    (137, "AccelTbInjsPercentCutOff", "s8", "I"),
    (138, "ConfigParamsExtended2", "byte", "I"),
    (139, "ConfigParamsExtended3", "byte", "I"),
]
CONFIG_SIZE = 140

CALIBRATION = [
    (0, "MinRpmForMap", "word", "A"),
    (2, "MaxRpmForMap", "word", "A"),
    (4, "MapCollectingPointsDelay", "byte", "A"),
    (5, "ModelBitOptions", "byte", "A"),
    (6, "MapBitOptions", "byte", "A"),
    (7, "CorrsMapBitOptions", "byte", "A"),
    (8, "IdlePointTb", "ticks", "A"),
    (10, "IdlePointRpm", "word", "A"),
    (12, "IdlePointPcol", "b100_dis", "A"),
    (13, "IdlePointIsReady", "byte", "A"),
]
CALIBRATION_SIZE = 14

DIAGNOSTIC = [(0, "DiagnosticBitOptions", "byte", "A")]

TICKS_PER_MS = 187


def unsigned(value, width):
    if not 0 <= value < 256 ** width:
        raise ValueError("%r does not fit %d unsigned bytes" % (value, width))
    return list(value.to_bytes(width, "big"))


def signed(value, width):
    limit = 128 * 256 ** (width - 1)
    if not -limit <= value < limit:
        raise ValueError("%r does not fit %d signed bytes" % (value, width))
    return list(value.to_bytes(width, "big", signed=True))


def encode(kind, value):
    # round() is half to even, int() truncates toward zero.
    if kind == "byte":
        return unsigned(value, 1)
    if kind == "word":
        return unsigned(value, 2)
    if kind == "s8":
        return signed(round(value), 1)
    if kind == "ticks":
        return unsigned(round(value * TICKS_PER_MS), 2)
    if kind == "ticks_dis":
        return [0xFF, 0xFF] if value == 65535 else unsigned(int(value * TICKS_PER_MS), 2)
    if kind == "ticks_trunc":
        return signed(int(value * TICKS_PER_MS), 2)
    if kind == "w100":
        return signed(round(value * 100), 2)
    if kind == "w100_dis":
        return [0xFF, 0xFF] if value == 65535 else signed(round(value * 100), 2)
    if kind == "b100":
        return unsigned(round(value * 100), 1)
    if kind == "b100_dis":
        return [0xFF] if value == 255 else unsigned(round(value * 100), 1)
    if kind == "bx100":
        return unsigned(round(value / 100), 1)
    if kind == "mult":
        return unsigned(round((value / 100 + 1) * 1024), 2)
    raise ValueError(kind)


def block(layout, size, values, release):
    data = [0] * size
    for offset, name, kind, since in layout:
        if release < since:
            continue
        raw = encode(kind, values[name])
        data[offset:offset + len(raw)] = raw
    assert len(data) == size
    return data


# Shown values; the C++ tests hold the same ones.
TYPICAL = {
    "ConfigFuelType": 2,
    "ConfigGasInjectors": 3,
    "ConfigGasInjFullOpenTime": 3.299,
    "ConfigGasInjPwmFrequency": 125,
    "ConfigGasInjPwmDuty": 38,
    "ConfigCylindersCount": 6,
    "ConfigInjectionSystem": 2,
    "ConfigInjectionSystemCorr": -7,
    "ConfigRpmSource": 3,
    "ConfigIgnitionSystem": 2,
    "ConfigWorkingPressure": 1.25,
    "ConfigSwitchingTemp": -12.5,
    "ConfigSwitchingRpm": 1234,
    "ConfigSwitchingDelay": 30,
    "ConfigValveOpenTime": 2500,
    "ConfigCylinderSwitchTime": 750,
    "ConfigFuelOverlapCycles": 12,
    "ConfigFuelOverlapTime": 3.299,
    "ConfigInjectorsHeatingTemp": 35.5,
    "ConfigMinimalPressure": 0.65,
    "ConfigMinimalPressureDelay": 700,
    "ConfigPetrolSeqReturnTime": 1500,
    "ConfigMicroInjectionTime": 1.1,
    "ConfigGasLevelSensor": 4,
    "ConfigReducerTempSensor": 2,
    "ConfigPressureSensor": 3,
    "PanelLedThreshold0": 210,
    "PanelLedThreshold1": 150,
    "PanelLedThreshold2": 100,
    "PanelLedThreshold3": 50,
    "PanelDarkAtdValue": 220,
    "ConfigNozzleSize": 1.85,
    "ConfigEnginePower": 110,
    "ConfigEngineCubicCapacity": 1998,
    "ConfigAccelerationCorrect": -15,
    "ConfigPetrolAddRpmMin": 5000,
    "ConfigPetrolAddRpmMax": 7000,
    "ConfigPetrolAddTbMin": 8.0,
    "ConfigPetrolAddTbValue": 1.5,
    "ConfigCutOffPressLettingOff": 3.2,
    "ConfigCutOffEnrichTg": 4.0,
    "ConfigCutOffEnrichRpm": 1500,
    "ConfigMinInjectionTime": 2.0,
    "ConfigMaxInjectionTime": 30.0,
    "ConfigAutoRetRpmMin": 900,
    "ConfigAutoRetRpmMax": 6000,
    "ConfigAutoRetTbMax": 20.0,
    "ConfigAutoRetLoadTbMax": 80,
    "ConfigAutoRetLoadEngineMax": 85,
    "ConfigAutoRetPcolMin": 0.45,
    "ConfigAutoRetTgasMin": -5.25,
    "ConfigAutoRetTgasLoadType": 2,
    "ConfigAutoRetTgasLoadValue": 70,
    "ConfigAutoRetTredMin": 45.0,
    "ConfigAutoRetTredLoadType": 3,
    "ConfigAutoRetTredLoadValue": 60,
    "ConfigAutoRetLongCutOffTime": 3000,
    "ConfigAutoRetLongCutOffCylTime": 250,
    "BankInjectorBits": 0xF0,
    "PanelLinBitOptions": 0xA3,
    "ConfigBasicBitOptions": 0x89,
    "ConfigStrategiesBitOptions": 0x1D,
    "ConfigAccelerationAggressiveness": 7,
    "ConfigPetrolAddPetrolTimeDiv": 3,
    "PanelBuzzerVolume": 40,
    "ConfigInjectorCorrection1": -10,
    "ConfigInjectorCorrection2": 5,
    "ConfigInjectorCorrection3": -3,
    "ConfigInjectorCorrection4": 0,
    "ConfigInjectorCorrection5": 12,
    "ConfigInjectorCorrection6": -128,
    "ConfigInjectorCorrection7": 127,
    "ConfigInjectorCorrection8": 1,
    "ConfigNumberOfShiftedIgnitions": 4,
    "ConfigBank2CorrMult": 10,
    "ConfigBank2CorrOffset": 0.75,
    "ConfigIgnitionSequence_1_": 0,
    "ConfigIgnitionSequence_2_": 4,
    "ConfigIgnitionSequence_3_": 1,
    "ConfigIgnitionSequence_4_": 5,
    "ConfigIgnitionSequence_5_": 2,
    "ConfigIgnitionSequence_6_": 6,
    "ConfigIgnitionSequence_7_": 3,
    "ConfigIgnitionSequence_8_": 7,
    "ConfigPollPetrolReadingsFilter": 8,
    "CamshaftRpmDivider": 2,
    "PanelLowGasLevelIndicMethod": 2,
    "PanelLinBitOptions2": 3,
    "TankLevelInputType": 2,
    "AccelTbRpmCorrect": -20,
    "AccelTbRpmAggressiv": 30,
    "AccelTbRpmPeriod": 15,
    "ConfigParamsExtended": 0x8F,
    "GasInjFromRpmInterval": 12,
    "GasInjFromRpmHysteresis": 8,
    "GasInjFromRpmMaxTime": 20,
    "DriverPanelType": 3,
    "AccelTbInjsAggressiv": 15,
    "AccelTbInjsCount1": 3,
    "AccelTbInjsCount2": 2,
    "AccelTbInjsCount3": 1,
    "AccelTbInjsPercent1": 90,
    "AccelTbInjsPercent2": -40,
    "AccelTbInjsPercent3": 10,
    "AccelTbInjsCountCutOff": 2,
    "AccelTbInjsPercentCutOff": 80,
    "ConfigParamsExtended2": 0x1F,
    "ConfigParamsExtended3": 0xC4,
}

# Disabled patterns and the ends of the ranges.
EDGE = dict(TYPICAL)
EDGE.update({
    "ConfigGasInjFullOpenTime": 5.0,
    "ConfigFuelOverlapCycles": 255,
    "ConfigFuelOverlapTime": 0,
    "ConfigInjectorsHeatingTemp": 65535,
    "ConfigSwitchingTemp": -40,
    "ConfigMinimalPressureDelay": 25500,
    "ConfigPetrolSeqReturnTime": 65535,
    "ConfigMicroInjectionTime": 65535,
    "ConfigNozzleSize": 2.55,
    "ConfigAccelerationCorrect": 127,
    "ConfigPetrolAddRpmMin": 65535,
    "ConfigCutOffPressLettingOff": 65535,
    "ConfigCutOffEnrichTg": 65535,
    "ConfigMinInjectionTime": 65535,
    "ConfigMaxInjectionTime": 65535,
    "ConfigAutoRetTbMax": 65535,
    "ConfigAutoRetPcolMin": 255,
    "ConfigAutoRetTgasMin": 65535,
    "ConfigAutoRetTredMin": 65535,
    "ConfigBank2CorrMult": -100,
    "AccelTbRpmCorrect": -128,
    "AccelTbInjsPercent1": 127,
    "AccelTbInjsPercentCutOff": -128,
})

# The defaults of the settings.
DEFAULTS = {
    "ConfigFuelType": 1, "ConfigGasInjectors": 2, "ConfigGasInjFullOpenTime": 5, "ConfigGasInjPwmFrequency": 63,
    "ConfigGasInjPwmDuty": 38, "ConfigCylindersCount": 4, "ConfigInjectionSystem": 1,
    "ConfigInjectionSystemCorr": 0, "ConfigRpmSource": 1, "ConfigIgnitionSystem": 1,
    "ConfigWorkingPressure": 1.0, "ConfigSwitchingTemp": 25, "ConfigSwitchingRpm": 400, "ConfigSwitchingDelay": 0,
    "ConfigValveOpenTime": 2000, "ConfigCylinderSwitchTime": 500, "ConfigFuelOverlapCycles": 255,
    "ConfigFuelOverlapTime": 3, "ConfigInjectorsHeatingTemp": 15, "ConfigMinimalPressure": 0.5,
    "ConfigMinimalPressureDelay": 400, "ConfigPetrolSeqReturnTime": 65535, "ConfigMicroInjectionTime": 1.1,
    "ConfigGasLevelSensor": 2, "ConfigReducerTempSensor": 1, "ConfigPressureSensor": 1,
    "PanelLedThreshold0": 200, "PanelLedThreshold1": 143, "PanelLedThreshold2": 92, "PanelLedThreshold3": 40,
    "PanelDarkAtdValue": 210, "ConfigNozzleSize": 1.5, "ConfigEnginePower": 0, "ConfigEngineCubicCapacity": 0,
    "ConfigAccelerationCorrect": 0, "ConfigPetrolAddRpmMin": 65535, "ConfigPetrolAddRpmMax": 8000,
    "ConfigPetrolAddTbMin": 7.0, "ConfigPetrolAddTbValue": 2.0, "ConfigCutOffPressLettingOff": 2.5,
    "ConfigCutOffEnrichTg": 65535, "ConfigCutOffEnrichRpm": 1000, "ConfigMinInjectionTime": 65535,
    "ConfigMaxInjectionTime": 35.0, "ConfigAutoRetRpmMin": 65535, "ConfigAutoRetRpmMax": 65535,
    "ConfigAutoRetTbMax": 65535, "ConfigAutoRetLoadTbMax": 255, "ConfigAutoRetLoadEngineMax": 255,
    "ConfigAutoRetPcolMin": 255, "ConfigAutoRetTgasMin": 65535, "ConfigAutoRetTgasLoadType": 1,
    "ConfigAutoRetTgasLoadValue": 90, "ConfigAutoRetTredMin": 65535, "ConfigAutoRetTredLoadType": 1,
    "ConfigAutoRetTredLoadValue": 90, "ConfigAutoRetLongCutOffTime": 65535, "ConfigAutoRetLongCutOffCylTime": 500,
    "BankInjectorBits": 0, "PanelLinBitOptions": 85, "ConfigBasicBitOptions": 0, "ConfigStrategiesBitOptions": 0,
    "ConfigAccelerationAggressiveness": 5, "ConfigPetrolAddPetrolTimeDiv": 0, "PanelBuzzerVolume": 20,
    "ConfigNumberOfShiftedIgnitions": 255, "ConfigBank2CorrMult": 0, "ConfigBank2CorrOffset": 0,
    "ConfigPollPetrolReadingsFilter": 5, "CamshaftRpmDivider": 1, "PanelLowGasLevelIndicMethod": 1,
    "PanelLinBitOptions2": 1, "TankLevelInputType": 1, "AccelTbRpmCorrect": 0, "AccelTbRpmAggressiv": 25,
    "AccelTbRpmPeriod": 10, "ConfigParamsExtended": 0, "GasInjFromRpmInterval": 10, "GasInjFromRpmHysteresis": 10,
    "GasInjFromRpmMaxTime": 18, "DriverPanelType": 1, "AccelTbInjsAggressiv": 10, "AccelTbInjsCount1": 2,
    "AccelTbInjsCount2": 1, "AccelTbInjsCount3": 0, "AccelTbInjsPercent1": 100, "AccelTbInjsPercent2": 50,
    "AccelTbInjsPercent3": 0, "AccelTbInjsCountCutOff": 1, "AccelTbInjsPercentCutOff": 100,
    "ConfigParamsExtended2": 0, "ConfigParamsExtended3": 0,
}
DEFAULTS.update({"ConfigInjectorCorrection%d" % n: 0 for n in range(1, 9)})
DEFAULTS.update({"ConfigIgnitionSequence_%d_" % n: n - 1 for n in range(1, 9)})

CALIBRATION_DEFAULTS = {
    "MinRpmForMap": 1500, "MaxRpmForMap": 3000, "MapCollectingPointsDelay": 15, "ModelBitOptions": 0,
    "MapBitOptions": 0, "CorrsMapBitOptions": 3, "IdlePointTb": 0, "IdlePointRpm": 0, "IdlePointPcol": 0,
    "IdlePointIsReady": 0,
}

CALIBRATION_TYPICAL = {
    "MinRpmForMap": 1800,
    "MaxRpmForMap": 3500,
    "MapCollectingPointsDelay": 20,
    "ModelBitOptions": 0x05,
    "MapBitOptions": 0x43,
    "CorrsMapBitOptions": 0x0B,
    "IdlePointTb": 2.0,
    "IdlePointRpm": 800,
    "IdlePointPcol": 0.35,
    "IdlePointIsReady": 1,
}
CALIBRATION_EDGE = dict(CALIBRATION_TYPICAL, IdlePointPcol=255, MaxRpmForMap=65535)


def main():
    lines = []
    for release in RELEASES:
        lines.append(("typical_" + release, block(CONFIG, CONFIG_SIZE, TYPICAL, release)))
    lines.append(("edge_I", block(CONFIG, CONFIG_SIZE, EDGE, "I")))
    lines.append(("defaults_I", block(CONFIG, CONFIG_SIZE, DEFAULTS, "I")))
    lines.append(("calibration_typical", block(CALIBRATION, CALIBRATION_SIZE, CALIBRATION_TYPICAL, "A")))
    lines.append(("calibration_defaults", block(CALIBRATION, CALIBRATION_SIZE, CALIBRATION_DEFAULTS, "A")))
    lines.append(("calibration_edge", block(CALIBRATION, CALIBRATION_SIZE, CALIBRATION_EDGE, "A")))
    # The write request carries one byte of value 1 after the block.
    lines.append(("calibration_write_typical",
                  block(CALIBRATION, CALIBRATION_SIZE, CALIBRATION_TYPICAL, "A") + [1]))
    lines.append(("diagnostic_typical", block(DIAGNOSTIC, 1, {"DiagnosticBitOptions": 0x01}, "A")))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "config_blocks.txt"), "w") as out:
        for name, data in lines:
            out.write(name + " " + " ".join("%02X" % b for b in data) + "\n")


if __name__ == "__main__":
    main()
