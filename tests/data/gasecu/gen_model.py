#!/usr/bin/env python3
"""Expected wire bytes of the Gas ECU model, map, correction, corrections-map and adaptation
blocks, written to model_blocks.txt beside this script: one line per case, the case name and
then the data bytes in hex. The values of each case are repeated in the C++ tests."""

import math
import os

TICKS_PER_MS = 187


def half_even(x):
    return int(round(x))  # Python rounds half to even


def u8(v):
    assert 0 <= v <= 255, v
    return v


def s8(v):
    assert -128 <= v <= 127, v
    return v & 0xFF


def be16(v):
    assert 0 <= v <= 0xFFFF, v
    return [v >> 8, v & 0xFF]


def ticks_rnd_dis(ms):
    """Signed ticks, truncated; 65535 is the disabled all-ones pattern."""
    if ms == 65535:
        return [0xFF, 0xFF]
    raw = math.trunc(ms * TICKS_PER_MS)
    assert -32768 <= raw <= 32767
    return be16(raw & 0xFFFF)


def ticks(ms):
    """Unsigned ticks, rounded."""
    return be16(half_even(ms * TICKS_PER_MS))


# ---------------------------------------------------------------------------------------------
# Model block: idle Tb (0-3), idle Tg (4-7), model Tb (8-37), model Tg (38-67)

IDLE = [(3.0, 4.0), (3.299, -0.5)]
MODEL = [(0.0, 1.0), (2.0, 2.5), (4.0, 5.0), (8.0, 9.0), (12.0, 13.0), (15.0, 16.0), (25.0, 26.0)]
MODEL += [(65535, 65535)] * (15 - len(MODEL))


def model_block():
    out = []
    for tb, _ in IDLE:
        out += ticks_rnd_dis(tb)
    for _, tg in IDLE:
        out += ticks_rnd_dis(tg)
    for tb, _ in MODEL:
        out += ticks_rnd_dis(tb)
    for _, tg in MODEL:
        out += ticks_rnd_dis(tg)
    assert len(out) == 68
    return out


# ---------------------------------------------------------------------------------------------
# Map points. A point below filled_upto holds the values of its rule, the point `partial` only a
# vacuum class of 5, every other point is empty.

def base_point(p):
    return (0.5 + 0.25 * p, (3 * p) % 40, (7 * p + 1) % 80)


def rpm_point(m, p):
    return (1.5 + 0.5 * p + m, 10 * m + p, 60 - 3 * p)


def point_fields(rule, p, filled_upto, partial):
    if p < filled_upto:
        return rule(p)
    if p == partial:
        return (0.0, 0, 5)
    return (0.0, 0, 0)


def points_block(number, first, count, rule, filled_upto, partial):
    out = [u8(number)]
    non_empty = 0
    for p in range(first, first + count):
        tb, rpm, pcol = point_fields(rule, p, filled_upto, partial)
        four = ticks(tb) + [u8(rpm), u8(pcol)]
        non_empty += any(four)
        out += four
    return out + [non_empty]


def map_block(block, filled_upto, partial=-1):
    if block > 3:
        return [u8(block)] + [0] * 81
    out = points_block(block, 20 * block, 20, base_point, filled_upto, partial)
    assert len(out) == 82
    return out


def rpm_map_block(block, filled_upto, partial=-1):
    if block > 4:
        return [u8(block)] + [0] * 41
    out = points_block(block, 0, 10, lambda p: rpm_point(block, p), filled_upto, partial)
    assert len(out) == 42
    return out


# ---------------------------------------------------------------------------------------------
# Correction block: table number, raw ranges of points 0..18 (1-19), raw values 0..19 (20-39)

CORRECTIONS = {
    # table: (ranges of points 0..18 as raw bytes, values of points 0..19)
    0: ([20 + 10 * i for i in range(19)],  # 0.2 ... 2.0 bar, raw = bar * 100
        [102, 80, 60, 47, 33, 23, 15, 9, 0, -6, -10, -12, -16, -18, -22, -24, -26, -28, -31, -32]),
    1: ([-30, -20, -10, -5, 0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 70, 80],  # C.deg
        [-8, -7, -6, -6, -5, -5, -4, -4, -3, -3, -2, -1, 0, 1, 1, 2, 2, 3, 4, 5]),
    2: ([5 + 5 * i for i in range(19)],  # 500 ... 9500 r/min, raw = r/min / 100
        [0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 8, 10, 11, 12, 13, 14, 15, 16, 17]),
    3: ([25 + 5 * i for i in range(19)],  # 0.25 ... 1.15 bar
        [i - 10 for i in range(20)]),
    4: ([5 * i for i in range(19)],  # 0 ... 90 C.deg
        [-14, -12, -10, -9, -8, -5, -4, -2, -1, 0, 0, 2, 3, 4, 6, 8, 10, 12, 14, 15]),
}
# Signed ranges: gas and reducer temperature.
SIGNED_RANGES = {1, 4}


def release_knows(release, minimum):
    return release.upper() >= minimum


def correction_block(table, release):
    out = [u8(table)] + [0] * 39
    if table == 4 and not release_knows(release, "C"):
        return out
    ranges, values = CORRECTIONS[table]
    for i, r in enumerate(ranges):
        out[1 + i] = s8(r) if table in SIGNED_RANGES else u8(r)
    for i, v in enumerate(values):
        out[20 + i] = s8(v)
    return out


# ---------------------------------------------------------------------------------------------
# Corrections map

def ranges_block(corrs_type, xs, ys, release):
    if not release_knows(release, "B"):
        return [0] * 25
    return [u8(corrs_type)] + [u8(x) for x in xs] + [u8(y) for y in ys]


def map_value(bank, x, y):
    if bank == 1:
        return ((x * 29 + y * 17) % 256) - 128
    return 127 - ((x * 31 + y * 7) % 256)


def values_block(bank, block, release):
    out = [u8(block)]
    for x in range(6 * block, 6 * block + 6):
        for y in range(12):
            out.append(s8(map_value(bank, x, y)) if release_knows(release, "B") else 0)
    assert len(out) == 73
    return out


# ---------------------------------------------------------------------------------------------
# Adaptation tables: 25 signed bytes at 5 * load + rpm

def adapt_value(table, i, j):
    if table == "AdaptCorrsB1":
        if (i, j) == (0, 0):
            return -128
        if (i, j) == (4, 4):
            return 127
        return 10 * i - 3 * j - 20
    if table == "OBDAdaptTableB1":
        return (i * 5 + j) * 9 - 100
    return 100 - (i * 5 + j) * 8


def adapt_block(table, release):
    minimum = "A" if table == "AdaptCorrsB1" else "C"
    out = [0] * 25
    if release_knows(release, minimum):
        for i in range(5):
            for j in range(5):
                out[5 * i + j] = s8(adapt_value(table, i, j))
    return out


CASES = [
    ("model", model_block()),
    ("map_petrol_b0", map_block(0, filled_upto=19)),
    ("map_petrol_b1", map_block(1, filled_upto=40)),
    ("map_gas_b3", map_block(3, filled_upto=70, partial=70)),
    ("map_petrol_b5", map_block(5, filled_upto=80)),
    ("rpm_petrol_2000", rpm_map_block(0, filled_upto=10)),
    ("rpm_petrol_4000", rpm_map_block(2, filled_upto=0)),
    ("rpm_gas_6000", rpm_map_block(4, filled_upto=6, partial=6)),
    ("rpm_gas_b7", rpm_map_block(7, filled_upto=10)),
    ("corr_psys_C", correction_block(0, "C")),
    ("corr_tgas_C", correction_block(1, "C")),
    ("corr_rpm_C", correction_block(2, "C")),
    ("corr_pcol_C", correction_block(3, "C")),
    ("corr_tred_C", correction_block(4, "C")),
    ("corr_tred_B", correction_block(4, "B")),
    ("ranges_type2_B", ranges_block(2, [4 * i for i in range(12)], [10 * i for i in range(12)], "B")),
    ("ranges_type6_E", ranges_block(6, [5 * i + 5 for i in range(12)], [5 * i for i in range(12)], "E")),
    ("ranges_type2_A", ranges_block(2, [4 * i for i in range(12)], [10 * i for i in range(12)], "A")),
    ("values_b1_blk0_B", values_block(1, 0, "B")),
    ("values_b1_blk1_B", values_block(1, 1, "B")),
    ("values_b2_blk1_E", values_block(2, 1, "E")),
    ("values_b2_blk0_A", values_block(2, 0, "A")),
    ("adapt_b1_A", adapt_block("AdaptCorrsB1", "A")),
    ("obd_b1_C", adapt_block("OBDAdaptTableB1", "C")),
    ("obd_b2_D", adapt_block("OBDAdaptTableB2", "D")),
    ("obd_b1_B", adapt_block("OBDAdaptTableB1", "B")),
]


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "model_blocks.txt")
    with open(path, "w", encoding="ascii", newline="\n") as f:
        for name, data in CASES:
            f.write(name + " " + " ".join("%02X" % b for b in data) + "\n")


if __name__ == "__main__":
    main()
