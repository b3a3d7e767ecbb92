#!/usr/bin/env python3
"""Expected wire bytes of the Gas ECU's read-only blocks: test bytes, identity "AppInfo" bytes,
session, live readings, analog inputs and change history.

Written from the block layouts by hand, apart from the C++ codecs, so that a wrong offset or
width on either side shows as a disagreement. Writes two files next to this script:

  readings_blocks.txt  one line per case: case name, then the data bytes in hex
  readings_values.txt  one line per decoded field: case name, variable name, value

A case name is block_release[_variant]. The values file lists exactly the fields a decode of
that case must set; every other field of the block must keep what it held.

Run: python3 gen_readings.py
"""

import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))

# Field kinds: width on the wire and how the shown value follows from the raw bytes.
KINDS = {
    "u8": 1,     # byte
    "bits": 1,   # bit set
    "s8": 1,     # signed byte held in two bytes
    "u16": 2,    # word
    "i32": 4,    # signed 32-bit integer
    "ticks": 2,  # unsigned ticks of 1/187 ms, shown in ms
    "w100": 2,   # signed word / 100
    "b100": 1,   # byte / 100
}


def value_of(kind, raw):
    if kind in ("u8", "bits", "u16"):
        return raw
    if kind == "s8":
        return raw - 256 if raw >= 128 else raw
    if kind == "i32":
        return raw - (1 << 32) if raw >= (1 << 31) else raw
    if kind == "ticks":
        return raw / 187
    if kind == "w100":
        return (raw - 65536 if raw >= 32768 else raw) / 100
    if kind == "b100":
        return raw / 100
    raise ValueError(kind)


def put(data, offset, kind, raw):
    width = KINDS[kind]
    data[offset:offset + width] = raw.to_bytes(width, "big")


# ---------------------------------------------------------------------------------------------
# Layouts: (name, offset, kind). Release groups list their fields relative to the group start.

TEST_BASE = [
    ("TestAppMainVersion", 0, "u8"),
    ("TestAppReleaseVersion", 1, "u8"),
    ("TestAppCompatBootVersion", 2, "u8"),
]
TEST_B = [
    ("TestAppProductFamilyName", 3, "u8"),
    ("TestAppApplicationType", 4, "u8"),
    ("TestAppSupportedModules", 5, "u8"),
    ("TestAppOBDMainVersion", 6, "u8"),
    ("TestAppOBDReleaseVersion", 7, "u8"),
    ("TestAppOBDRevisionVersion", 8, "u8"),
    ("TestAppVexaMainVersion", 9, "u8"),
    ("TestAppVexaReleaseVersion", 10, "u8"),
    ("TestAppVexaRevisionVersion", 11, "u8"),
]

INFO = [
    ("AppDeviceType", 60, "u8"),
    ("AppSoftOptions", 61, "u8"),
    ("AppHardwareOptions", 62, "u8"),
    ("AppHardwareVersion", 63, "u8"),
]

SESSION = [
    ("SessionInjectorsCountHW", 0, "u8"),
    ("SessionMinInterestingPcol", 1, "b100"),
    ("SessionMaxInterestingPcol", 2, "b100"),
    ("SessionPcolClassStep", 3, "b100"),
    ("SessionPcolClassCount", 4, "u8"),
    ("SessionMinInterestingRpm", 5, "u16"),
    ("SessionMaxInterestingRpm", 7, "u16"),
    ("SessionRpmClassStep", 9, "u8"),
    ("SessionRpmClassCount", 10, "u8"),
    ("SessionAutoSetupMaxStep", 11, "u8"),
    ("SessionCalibrationMaxStep", 12, "u16"),
]


def readings_base():
    rows = []
    for n in range(1, 9):
        rows.append(("RealTimePetrol_%d" % n, 2 * (n - 1), "ticks"))
    for n in range(1, 9):
        rows.append(("RealTimeLPG_%d" % n, 16 + 2 * (n - 1), "ticks"))
    rows += [
        ("RealRPM", 32, "u16"),
        ("RealAvgTb", 34, "ticks"),
        ("RealAvgTg", 36, "ticks"),
        ("RealPcol", 38, "w100"),
        ("RealPsys", 40, "w100"),
        ("RealPred", 42, "w100"),
        ("RealTred", 44, "w100"),
        ("RealTgas", 46, "w100"),
        ("RealLoadTb", 48, "u8"),
        ("RealLoadTg", 49, "u8"),
        ("RealSupplyVoltage", 50, "w100"),
        ("RealTankLevel", 52, "u8"),
        ("RealLightLevelSensor", 53, "u8"),
        ("RealPanelOutputs", 54, "bits"),
        ("RealSystemState", 55, "u8"),
        ("RealSystemWorkType", 56, "u8"),
        ("RealEmulatorLatch", 57, "u8"),
        ("RealEmulatorTransistorPort", 58, "u8"),
        ("RealEmulatorRelayPort", 59, "u8"),
        ("RealValvePin", 60, "u8"),
        ("RealWorkTimeOnPetrol", 61, "i32"),
        ("RealWorkTimeOnGas", 65, "i32"),
        ("RealActualErrorsCount", 69, "u8"),
        ("RealEepromErrorsCount", 70, "u8"),
        ("RealLastPetrolMapPointIdx", 71, "u8"),
        ("RealLastGasMapPointIdx", 72, "u8"),
        ("RealActualInjectionSystem", 73, "u8"),
        ("RealFoundInjectionSystem", 74, "u8"),
        ("RealCalibrationState", 75, "u8"),
        ("RealCalibrationStatus", 76, "u8"),
        ("RealCalibrationStep", 77, "u16"),
        ("RealAutoSetupState", 79, "u8"),
        ("RealAutoSetupStatus", 80, "u8"),
        ("RealAutoSetupStep", 81, "u8"),
        ("RealBitsInfoToSoft", 82, "bits"),
    ]
    for i, rpm in enumerate(range(2000, 7000, 1000)):
        rows.append(("RealPetrolMapPointsCount%d" % rpm, 83 + i, "u8"))
    for i, rpm in enumerate(range(2000, 7000, 1000)):
        rows.append(("RealGasMapPointsCount%d" % rpm, 88 + i, "u8"))
    for k in range(1, 5):
        rows.append(("RealSystemStateFlags%d" % k, 92 + k, "bits"))
    rows += [
        ("RealNumOfEmergencyStarts", 97, "u8"),
        ("RealNumOfResets", 98, "u8"),
        ("RealTempPCB", 99, "w100"),
        ("RealHighestTempPCB", 101, "w100"),
        ("RealActualPsysCorrVal", 103, "s8"),
        ("RealActualTgasCorrVal", 104, "s8"),
        ("RealActualRpmCorrVal", 105, "s8"),
        ("RealActualPcolCorrVal", 106, "s8"),
        ("RealActualMapAdaptCorrVal", 107, "s8"),
        ("RealEmulatorsOnOffMask", 108, "bits"),
        ("RealEngineLoad", 109, "u8"),
        ("RealTransistorEmulatorOnOffMask", 110, "bits"),
    ]
    return rows


# Release groups of the readings, each "+n" from the end of the previous group.
READINGS_GROUPS = [
    ("B", [("LeftInspectionDistance", 0, "u16"),
           ("RealActualMapCorrsBank1Val", 2, "s8"),
           ("RealActualMapCorrsBank2Val", 3, "s8")]),
    ("C", [("RealActualOBDAdaptCorrValB1", 0, "s8"),
           ("RealActualOBDAdaptCorrValB2", 1, "s8"),
           ("RealActualTredCorrVal", 2, "s8"),
           ("RealBitsInfoToSoft2", 3, "bits")]),
    ("E", [("RealSystemStateHelper1", 0, "bits")]),
    ("F", [("RealAutoVerificationState", 0, "u8"),
           ("RealCylinderIsCarAccelTbRpm", 1, "bits"),
           ("RealRpmInt", 2, "ticks"),
           ("RealLearnFromButtonCounter", 4, "u8")]),
    ("G", [("RealCyl1AddingPetrolStartTime", 0, "ticks"),
           ("RealCyl1AddingPetrolModelCalcDelay", 2, "ticks"),
           ("RealCyl1AddPetrolTimeForModelCalculation", 4, "ticks")]),
    ("I", [("RealCylinderIsCarAccelTbInjs", 0, "bits")]
          + [("RealDebugCounters1_%d" % n, n, "u8") for n in range(1, 9)]
          + [("RealDebugCounters2_%d" % n, 8 + n, "u8") for n in range(1, 9)]
          + [("RealWasPetrolInLastTimes", 17, "bits"),
             ("RealCalcSwitchTemp", 18, "w100")]),
]
READINGS_BASE_SIZE = 111


def readings_groups():
    """[(release, [(name, absolute offset, kind)], start, end)] including the base as "A"."""
    result = [("A", readings_base(), 0, READINGS_BASE_SIZE)]
    start = READINGS_BASE_SIZE
    for release, rows in READINGS_GROUPS:
        end = start + max(off + KINDS[kind] for _, off, kind in rows)
        result.append((release, [(n, start + off, k) for n, off, k in rows], start, end))
        start = end
    return result


ATD_BASE = [
    ("SupplyVoltageATD", 2, "u8"),
    ("TankLevelATD", 4, "u8"),
    ("LinPcolATD", 8, "u8"),
    ("LinPredATD", 9, "u8"),
    ("LinTgasATD", 10, "u8"),
    ("LinTredATD", 11, "u8"),
    ("AnalogIn1ATD", 12, "u8"),
    ("AnalogIn2ATD", 13, "u8"),
]
ATD_C = [("AnalogIn3ATD", 14, "u8"), ("AnalogIn4ATD", 15, "u8")] + [
    ("DetectGasInj%dATD" % n, 15 + n, "u8") for n in range(1, 9)]

CHANGES_BASE = [("FirstPCcomputerCode", 0, "i32"), ("FirstPCtimeAndDate", 4, "i32")]
for _e in range(5):
    CHANGES_BASE.append(("LastChangesPCcomputerCode_%d_" % _e, 8 + 8 * _e, "i32"))
    CHANGES_BASE.append(("LastChangesPCtimeAndDate_%d_" % _e, 12 + 8 * _e, "i32"))
CHANGES_B = [
    ("LastModificationIdx", 48, "u8"),
    ("InspectionTimeDistRatio", 49, "u8"),
    ("NextInspectionDistance", 50, "u16"),
]

RELEASES = ["A", "B", "C", "D", "E", "F", "G", "I"]


# ---------------------------------------------------------------------------------------------
# Cases

def random_raw(rng, kind):
    return rng.randrange(1 << (8 * KINDS[kind]))


class Writer:
    def __init__(self):
        self.blocks = []
        self.values = []

    def case(self, name, data, decoded):
        """decoded: [(variable, kind, raw)] that a decode of data must set."""
        self.blocks.append("%s %s" % (name, bytes(data).hex()))
        for var, kind, raw in decoded:
            self.values.append("%s %s %r" % (name, var, value_of(kind, raw)))

    def save(self):
        with open(os.path.join(HERE, "readings_blocks.txt"), "w") as f:
            f.write("\n".join(self.blocks) + "\n")
        with open(os.path.join(HERE, "readings_values.txt"), "w") as f:
            f.write("\n".join(self.values) + "\n")


def fill(rng, size, rows, forced=None):
    """Random bytes everywhere (unused bytes too), then a raw value per field."""
    data = bytearray(rng.randrange(256) for _ in range(size))
    decoded = {}
    for name, offset, kind in rows:
        raw = (forced or {}).get(name)
        if raw is None:
            raw = random_raw(rng, kind)
        put(data, offset, kind, raw)
        decoded[name] = (name, kind, raw)
    return data, decoded


def session_cases(w):
    for release in RELEASES:
        rng = random.Random("session" + release)
        data, decoded = fill(rng, 14, SESSION)
        w.case("session_" + release, data, decoded.values())


def readings_cases(w):
    groups = readings_groups()
    rows_all = [r for _, rows, _, _ in groups for r in rows]
    size_all = groups[-1][3]
    for release in RELEASES:
        present = [g for g in groups if g[0] <= release]
        size = present[-1][3]
        rng = random.Random("readings" + release)
        # Edge values: a temperature below zero, work times with the top bit set.
        forced = {"RealTgas": 0xFFEC, "RealWorkTimeOnGas": 0x80000005} if release == "A" else {}
        data, decoded = fill(rng, size_all, rows_all, forced)
        known = [decoded[name] for _, rows, _, _ in present for name, _, _ in rows]
        w.case("readings_%s" % release, data[:size], known)
        # A reply cut one byte short of the end of each group: the groups that arrived whole
        # decode, the cut one and those after it do not.
        for _, _, _, end in present:
            cut = end - 1
            whole = [decoded[name] for r, rows, _, e in present if e <= cut for name, _, _ in rows]
            w.case("readings_%s_cut%d" % (release, cut), data[:cut], whole)
        if release == "A":
            # A longer reply than the release knows: the extra bytes are not its fields.
            w.case("readings_A_long", data, known)


def test_cases(w):
    rows = TEST_BASE + TEST_B
    for release in RELEASES:
        rng = random.Random("test" + release)
        data, decoded = fill(rng, 12, rows, {"TestAppReleaseVersion": ord(release)})
        known = [decoded[n] for n, _, _ in TEST_BASE]
        if release >= "B":
            known += [decoded[n] for n, _, _ in TEST_B]
        w.case("test_%s" % release, data, known)
    # Release byte in lower case: still release "c".
    rng = random.Random("test-lower")
    data, decoded = fill(rng, 12, rows, {"TestAppReleaseVersion": ord("c")})
    w.case("test_c_lower", data, decoded.values())
    # Release B announced, reply cut inside the B fields: only the base decodes.
    rng = random.Random("test-short")
    data, decoded = fill(rng, 12, rows, {"TestAppReleaseVersion": ord("B")})
    w.case("test_B_short", data[:11], [decoded[n] for n, _, _ in TEST_BASE])
    # A release byte below "A" is taken as the base release.
    rng = random.Random("test-zero")
    data, decoded = fill(rng, 12, rows, {"TestAppReleaseVersion": 0})
    w.case("test_0_zero", data, [decoded[n] for n, _, _ in TEST_BASE])


def info_cases(w):
    rng = random.Random("info")
    data, decoded = fill(rng, 64, INFO, {"AppDeviceType": 4, "AppSoftOptions": 1})
    w.case("info_A", data, decoded.values())


def atd_cases(w):
    rng = random.Random("atd")
    data, decoded = fill(rng, 24, ATD_BASE + ATD_C)
    base = [decoded[n] for n, _, _ in ATD_BASE]
    w.case("atd_A", data[:14], base)
    w.case("atd_A_long", data, base)
    w.case("atd_C", data, decoded.values())
    w.case("atd_C_short", data[:23], base)


def changes_cases(w):
    rng = random.Random("changes")
    data, decoded = fill(rng, 52, CHANGES_BASE + CHANGES_B)
    base = [decoded[n] for n, _, _ in CHANGES_BASE]
    w.case("changes_A", data[:48], base)
    w.case("changes_A_long", data, base)
    w.case("changes_B", data, decoded.values())
    w.case("changes_B_short", data[:51], base)


def main():
    w = Writer()
    test_cases(w)
    info_cases(w)
    session_cases(w)
    readings_cases(w)
    atd_cases(w)
    changes_cases(w)
    w.save()


if __name__ == "__main__":
    main()
