#!/usr/bin/env python3
"""Writes model_fits.inc: model derivations and trend curves worked out with NumPy's
least-squares fits (polyfit, lstsq), for the C++ derivation to be checked against.

The derivation is written out again here from its description, independently of the C++ code:
a shared mistake would have to be made twice. Run from anywhere; needs NumPy (the tests do not).
"""

import os

import numpy as np

BUCKETS = 80
REACH = 0.15
MIN_GAS = 4
MAX_POINTS = 15


def sums_line(xs, ys):
    """The line as the outlier rule defines it: 0 when n*Sxx - Sx^2 <= 0."""
    n = len(xs)
    sx, sy = sum(xs), sum(ys)
    sxx = sum(x * x for x in xs)
    sxy = sum(x * y for x, y in zip(xs, ys))
    den = n * sxx - sx * sx
    if not den > 0:
        return 0.0, 0.0
    h = (n * sxy - sx * sy) / den
    return h, (sy - h * sx) / n


def buckets(points):
    out = [[0.0, 0.0, 0] for _ in range(BUCKETS)]  # vacuum, sum of Tb, count
    for tb, cls, pcol in points:
        if 0 <= cls < BUCKETS:
            out[cls][0] = pcol
            out[cls][1] += tb
            out[cls][2] += 1
    return [(v, s / c if c else 0.0, c) for v, s, c in out]


def outlier(points, bkts):
    h, g = sums_line([p[2] for p in points], [p[0] for p in points])
    best, worst = 0, 0.0
    for m, (v, mean, c) in enumerate(bkts):
        if c == 0:
            continue
        d = (g + h * v - mean) ** 2
        if d > worst:
            best, worst = m, d
    return best


def polyline(xs, ys):
    slope, intercept = np.polyfit(np.array(xs), np.array(ys), 1)
    return float(slope), float(intercept)


def model_gas_time(chart, t):
    last = None
    for j in range(1, len(chart)):
        run = chart[j][0] - chart[j - 1][0]
        if not run > 0:
            continue
        u = (chart[j][1] - chart[j - 1][1]) / run
        last = (u, chart[j - 1][1] - chart[j - 1][0] * u)
        if chart[j][0] > t:
            break
    if last is None:
        return None
    return last[0] * t + last[1]


def template(chart, petrol, gas):
    pb, gb = buckets(petrol), buckets(gas)
    po, go = outlier(petrol, pb), outlier(gas, gb)
    out = []
    for m, (p, t, c) in enumerate(gb):
        if m == go or c == 0:
            continue
        sel = [(v, mean) for k, (v, mean, n) in enumerate(pb)
               if k != po and n > 0 and p - REACH <= v <= p + REACH]
        if not any(v < p for v, _ in sel) or not any(v >= p for v, _ in sel):
            continue
        u, w = polyline([s[0] for s in sel], [s[1] for s in sel])
        y = model_gas_time(chart, t)
        if y is None:
            continue
        out.append((u * p + w, y))
    return out


def extend(model, tpl):
    if not tpl or len(model) < 3:
        return
    top = max(x for x, _ in tpl)
    if not top > model[2][0]:
        return
    last = len(model) - 1
    for q in range(last + 1):
        tb = model[q][0]
        if top - 1.5 < tb < top:
            return
        if not tb > top:
            continue
        new_tb = top - 0.5
        if q == 0 or not new_tb > model[q - 1][0]:
            return
        a, b = model[q - 1], model[q]
        point = [new_tb, a[1] + (b[1] - a[1]) * (new_tb - a[0]) / (b[0] - a[0])]
        if q < last:
            model[q] = point
        elif len(model) < MAX_POINTS:
            model.insert(q, point)
        return


def window_fit(tpl, tb):
    for attempt in range(9):
        lo, hi = 0.8 * tb - attempt, 1.2 * tb + attempt
        sel = [(x, y) for x, y in tpl if x > lo and x < hi]
        if any(x < tb for x, _ in sel) and any(x >= tb for x, _ in sel):
            return polyline([s[0] for s in sel], [s[1] for s in sel])
    return None


def rebuild(chart, tpl):
    model = [list(p) for p in chart]
    extend(model, tpl)
    set_point, before = None, 0.0
    for q in range(3, len(model)):
        fit = window_fit(tpl, model[q][0])
        if fit is None:
            continue
        set_point, before = q, model[q][1]
        model[q][1] = fit[0] * model[q][0] + fit[1]
    # The change of the last fitted point over the rise of the same index in the model as read,
    # which after a move or an insertion is not the point that was fitted.
    if set_point is not None and set_point < len(model) - 1 and chart[set_point][1] - model[0][1] != 0:
        f = (model[set_point][1] - before) / (chart[set_point][1] - model[0][1]) + 1
        for q in range(set_point + 1, len(model)):
            model[q][1] *= f
    return model


def derive(chart, petrol, gas):
    if len(gas) < MIN_GAS or len(chart) < 2:
        return False, [], list(map(list, chart))
    tpl = template(chart, petrol, gas)
    return True, tpl, rebuild(chart, tpl)


def trend(points):
    """Pcol over Tb as a cubic, lowest power first, by lstsq on the Vandermonde matrix."""
    used = [(tb, pcol) for tb, _, pcol in points if tb != 0 and pcol != 0]
    tb = np.array([u[0] for u in used])
    a = np.vander(tb, 4, increasing=True)
    c, *_ = np.linalg.lstsq(a, np.array([u[1] for u in used]), rcond=None)
    check = np.polyfit(tb, np.array([u[1] for u in used]), 3)[::-1]
    assert np.allclose(c, check, rtol=1e-6, atol=1e-9)
    return [float(v) for v in c], float(tb.min()), float(tb.max())


STANDARD = [(0, 1.0), (2.0, 2.5), (4.0, 5.0), (8, 9), (12, 13), (15, 16), (25, 26)]


def dyadic_map(classes, base, slope):
    """Points whose vacuum and Tb are exact binary fractions, so the line fits them exactly."""
    return [(base + slope * (0.25 + 0.0625 * c), c, 0.25 + 0.0625 * c) for c in classes]


def dyadic_sparse(classes, base, slope):
    return [(base + slope * 0.0625 * c, c, 0.0625 * c) for c in classes]


def noisy_map(rng, count, base, slope, noise, classes=40):
    pts = []
    for _ in range(count):
        c = int(rng.integers(0, classes))
        p = 0.2 + 0.04 * c
        pts.append((max(0.5, base + slope * p + rng.normal(0, noise)), c, p))
    return pts


def cases():
    rng = np.random.default_rng(20261213)
    out = []
    lin_petrol = dyadic_map(range(0, 24), 1.0, 8.0)
    lin_gas = dyadic_map(range(2, 22, 2), 0.5, 7.0)
    out.append(("fewer than four gas points", STANDARD, lin_petrol, lin_gas[:3]))
    out.append(("exact linear", STANDARD, lin_petrol, lin_gas))
    # Petrol covers only the upper vacuums: the low gas buckets have nothing below them.
    out.append(("no petrol below", STANDARD, dyadic_map(range(10, 24), 1.0, 8.0), lin_gas))
    # Tb level at the start: the gas times below it come from the first segment that rises.
    out.append(("equal Tb", [(4.0, 4.0), (4.0, 5.0), (8, 9), (12, 13), (25, 26)],
                lin_petrol, lin_gas))
    out.append(("flat model", [(0, 5.0), (2, 5.0), (4, 5.0), (8, 5.0), (12, 5.0), (25, 5.0)], lin_petrol, lin_gas))
    out.append(("one point model", [(0, 1.0)], lin_petrol, lin_gas))
    out.append(("empty model", [], lin_petrol, lin_gas))
    # The template reaches past the second last point: a point is inserted before the last.
    out.append(("noisy maps", STANDARD, noisy_map(rng, 80, 1.5, 11.0, 0.3), noisy_map(rng, 60, 1.2, 10.0, 0.3)))
    # The template reaches past the last point: no point lies beyond it to move back.
    out.append(("template past the last point", [(0, 1.0), (2.0, 2.5), (4.0, 5.0), (8, 9), (20, 21)],
                noisy_map(rng, 80, 1.0, 12.0, 0.2), noisy_map(rng, 60, 0.8, 11.0, 0.2)))
    # The template ends in an inner segment: its far point moves back to it.
    out.append(("extension moves", [(0, 1.0), (2.0, 2.5), (4.0, 5.0), (8, 9), (30, 31), (40, 41)],
                noisy_map(rng, 80, 1.0, 12.0, 0.2), noisy_map(rng, 60, 0.8, 11.0, 0.2)))
    # Petrol Tb = 20 P, gas Tb = 18 P or 22 P at vacuums 0.375 .. 1 bar, and models on
    # Tg = Tb + 1 from Tb = 4: the template lies exactly on Y = 0.9 X + 1 or 1.1 X + 1 up to
    # X = 20, so the derived models can be worked out by hand. The extension moves the point at
    # 25 ms back to 19.5 ms, or inserts one there before the last; either is the last one fitted.
    exact_petrol = dyadic_map(range(0, 15), 0.0, 20.0)
    out.append(("last fitted point moved", [(0, 1.0), (2.0, 2.5), (4.0, 5.0), (8, 9), (12, 13), (25, 26), (40, 41)],
                exact_petrol, dyadic_map(range(2, 13, 2), 0.0, 18.0)))
    out.append(("last fitted point inserted", STANDARD, exact_petrol, dyadic_map(range(2, 13, 2), 0.0, 22.0)))
    out.append(("empty maps", STANDARD, [], [(0.0, 0, 0.0)] * 5))
    # Every other class empty near no vacuum: an empty bucket (vacuum 0, mean 0) taken into the
    # fits would pull the petrol line down to the origin.
    out.append(("empty buckets near zero vacuum", STANDARD, dyadic_sparse(range(1, 24, 2), 1.0, 8.0),
                dyadic_sparse(range(2, 16, 2), 0.5, 7.0)))
    return out


def cxx(v):
    return repr(float(v))


def xy(pairs):
    return "{" + ", ".join("{%s, %s}" % (cxx(a), cxx(b)) for a, b in pairs) + "}"


def samples(points):
    return "{" + ", ".join("{%s, %d, %s}" % (cxx(t), c, cxx(p)) for t, c, p in points) + "}"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    lines = ["// Written by make_model_fits.py from NumPy's least-squares fits; do not edit.",
             "// Name, model, petrol points, gas points, template computed, template, derived model.",
             "const TFitCase FitCases[] = {"]
    for name, chart, petrol, gas in cases():
        computed, tpl, model = derive(chart, petrol, gas)
        lines.append('    {"%s", %s, %s, %s, %s, %s, %s},' % (
            name, xy(chart), samples(petrol), samples(gas), "true" if computed else "false", xy(tpl), xy(model)))
    lines.append("};")
    rng = np.random.default_rng(7)
    lines.append("// Name, map points, cubic coefficients (lowest power first), smallest and largest Tb.")
    lines.append("const TTrendCase TrendCases[] = {")
    for name, pts in [("petrol map", noisy_map(rng, 40, 1.0, 12.0, 0.3)),
                      ("gas map with empty points", noisy_map(rng, 30, 0.8, 10.0, 0.2) + [(0.0, 0, 0.0)] * 5)]:
        # Pcol over Tb: the points are drawn the other way round, so refit them that way.
        c, lo, hi = trend(pts)
        lines.append('    {"%s", %s, {%s}, %s, %s},' % (name, samples(pts), ", ".join(map(cxx, c)), cxx(lo), cxx(hi)))
    lines.append("};")
    with open(os.path.join(here, "model_fits.inc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
