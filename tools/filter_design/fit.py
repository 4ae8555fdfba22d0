"""Least-squares fit of the open filters to the response figures of their
chains. Roots are parametrised by the logarithm of their magnitudes with the
sign of every real part held fixed, so poles and real zeros stay in the left
half-plane, right half-plane zero pairs stay there, and every imaginary part
stays positive; the value bounds of the tables are the box of the fit."""
import numpy as np
from scipy.optimize import least_squares

import filters as F
import tf

GHZ = 1e9

# Bounds of the stored values (magnitudes), slightly inside the table limits.
B = dict(rp=(19447.3653556648 * 1.001, 4.40742590421047e17 / 1.001),
         rz=(445116.200810205 * 1.001, 47822381716531.2 / 1.001),
         cp_re=(1078640.42345983 * 1.001, 25667354700478.2 / 1.001),
         cp_im=(4389754805.15097 * 1.001, 975742125087563.0 / 1.001),
         cz_re_l=(1e5, 511933911511.642 / 1.001),
         cz_re_r=(1e5, 1084012088483.88 / 1.001),
         cz_im=(2794366181.05711 * 1.001, 875010529470.629 / 1.001),
         gain=(31184608.3762747 * 1.001, 1668013362563390.0 / 1.001))


class Param:
    """Maps a filter dict to a vector of log-magnitudes and back."""

    def __init__(self, f, fixed_rp=(), fixed_rz=(), free_gain=True, min_damping=None):
        self.f0 = f
        self.keys = []
        lo, hi, x = [], [], []

        def add(key, val, bnd):
            self.keys.append(key)
            v = min(max(abs(val), bnd[0] * 1.0000001), bnd[1] / 1.0000001)
            x.append(np.log(v))
            lo.append(np.log(bnd[0]))
            hi.append(np.log(bnd[1]))

        self.gain_sign = np.sign(f["gain"])
        if free_gain:
            add(("gain",), f["gain"], B["gain"])
        for i, v in enumerate(f["rp"]):
            if v not in fixed_rp:
                add(("rp", i), v, B["rp"])
        cp_re = B["cp_re"] if min_damping is None else (min_damping, B["cp_re"][1])
        for i, (a, b) in enumerate(f["cp"]):
            add(("cp", i, 0), a, cp_re)
            add(("cp", i, 1), b, B["cp_im"])
        for i, v in enumerate(f["rz"]):
            if v not in fixed_rz:
                add(("rz", i), v, B["rz"])
        self.cz_sign = [np.sign(a) for (a, b) in f["cz"]]
        for i, (a, b) in enumerate(f["cz"]):
            add(("cz", i, 0), a, B["cz_re_r"] if a > 0 else B["cz_re_l"])
            add(("cz", i, 1), b, B["cz_im"])
        self.x0 = np.array(x)
        self.lo = np.array(lo)
        self.hi = np.array(hi)

    def unpack(self, x):
        f = dict(gain=self.f0["gain"], rp=list(self.f0["rp"]), cp=[list(c) for c in self.f0["cp"]],
                 rz=list(self.f0["rz"]), cz=[list(c) for c in self.f0["cz"]])
        for k, v in zip(self.keys, np.exp(x)):
            if k[0] == "gain":
                f["gain"] = self.gain_sign * v
            elif k[0] in ("rp", "rz"):
                f[k[0]][k[1]] = -v
            elif k[0] == "cp":
                f["cp"][k[1]][k[2]] = -v if k[2] == 0 else v
            else:
                f["cz"][k[1]][k[2]] = (self.cz_sign[k[1]] * v) if k[2] == 0 else v
        f["cp"] = [tuple(c) for c in f["cp"]]
        f["cz"] = [tuple(c) for c in f["cz"]]
        return f


class Chain:
    """One chain through the open filter: fixed filters before/after it and
    its figures: point targets (f, dB, tolerance), an optional peak, and
    limits on the bilinear deviation."""

    def __init__(self, fixed, points, peak=None, digital=None, ranges=(), tv=None):
        self.fixed = [tf.to_float(f) for f in fixed]
        self.oob = None             # dB over the filter's own maximum up to 16 GHz, up to 1 THz
        self.tv = tv                # f_max: no more variation than the points need up to it, falling after
        self.points = points
        self.peak = peak            # (f_peak, f_max of the unimodal range)
        self.digital = digital      # (f_max, tolerance dB)
        self.ranges = ranges        # (f, lo, hi)

    def fixed_h(self, fr):
        h = np.ones(len(fr), complex)
        for f in self.fixed:
            h = h * tf.analog(f, fr)
        return h

    def fixed_hd(self, fr):
        h = np.ones(len(fr), complex)
        for f in self.fixed:
            h = h * tf.digital(f, fr)
        return h


SHAPE_GRID = np.concatenate([np.linspace(0.05, 0.95, 10), np.linspace(1.0, 30.0, 233)]) * GHZ
TV_GRID = np.concatenate([[0.0], np.linspace(0.05, 0.95, 10), np.linspace(1.0, 30.0, 233)]) * GHZ
DIG_GRID_16 = np.linspace(1, 16, 31) * GHZ
DIG_GRID_25 = np.linspace(1, 25, 49) * GHZ
OOB_IN_GRID = np.linspace(0.0, 16.0, 129) * GHZ
OOB_OUT_GRID = np.concatenate([np.linspace(16.0, 100.0, 337), np.geomspace(100.0, 1000.0, 61)[1:]]) * GHZ


def _with_resonances(grid, f, lo, hi):
    """The grid and the resonance frequency of every pole pair inside [lo, hi]."""
    extra = [abs(b) / tf.TWO_PI for (a, b) in f["cp"] if lo <= abs(b) / tf.TWO_PI <= hi]
    return np.concatenate([grid, extra]) if extra else grid


def oob_excess(f, limit):
    """dB by which the filter's own |H| from 16 GHz to 1 THz exceeds its
    maximum up to 16 GHz plus `limit`, per point (0 where it does not). The
    points are a fixed grid and the resonance of every pole pair, moved into
    the range where it lies outside, so their number never changes."""
    gin = _with_resonances(OOB_IN_GRID, f, 0.0, 16 * GHZ)
    res = [min(max(abs(b) / tf.TWO_PI, 16 * GHZ), 1000 * GHZ) for (a, b) in f["cp"]]
    gout = np.concatenate([OOB_OUT_GRID, res])
    top = tf.db(tf.analog(f, gin)).max()
    return np.maximum(0.0, tf.db(tf.analog(f, gout)) - top - limit)


def residuals(x, par, chains, reg):
    f = par.unpack(x)
    res = []
    for ch in chains:
        fr = np.array([p[0] for p in ch.points])
        d = tf.db(tf.analog(f, fr) * ch.fixed_h(fr))
        res.extend((d - np.array([p[1] for p in ch.points])) / np.array([p[2] for p in ch.points]))
        for (fq, lo, hi) in ch.ranges:
            v = tf.db(tf.analog(f, [fq]) * ch.fixed_h([fq]))[0]
            res.append(max(0.0, lo - v, v - hi) / 0.01)
        if ch.peak is not None:
            fpk, _ = ch.peak
            g = SHAPE_GRID
            d = tf.db(tf.analog(f, g) * ch.fixed_h(g))
            s = np.diff(d)
            mid = 0.5 * (g[1:] + g[:-1])
            # rising before the peak, falling after it, up to 30 GHz
            eps = np.where(np.abs(mid - fpk) < 1.0 * GHZ, 0.0, 0.0005)
            bad = np.where(mid < fpk, np.maximum(0.0, eps - s), np.maximum(0.0, s + eps))
            res.extend(bad / 0.0002)
            e = 0.02 * GHZ
            dd = tf.db(tf.analog(f, [fpk - e, fpk + e]) * ch.fixed_h([fpk - e, fpk + e]))
            res.append((dd[1] - dd[0]) / 0.002)
        if ch.tv is not None:
            g = TV_GRID
            d = tf.db(tf.analog(f, g) * ch.fixed_h(g))
            s = np.diff(d)
            inside = g[1:] <= ch.tv
            need = np.sum(np.abs(np.diff([p[1] for p in ch.points])))
            res.append(max(0.0, np.sum(np.abs(s[inside])) - need - 0.1) / 0.005)
            res.extend(np.maximum(0.0, s[~inside] + 0.0005) / 0.0002)
        if ch.digital is not None:
            fmax, tol = ch.digital
            g = DIG_GRID_25 if fmax > 16 * GHZ else DIG_GRID_16
            da = tf.db(tf.analog(f, g) * ch.fixed_h(g))
            dd = tf.db(tf.digital(f, g) * ch.fixed_hd(g))
            res.extend(np.maximum(0.0, np.abs(dd - da) - tol) / 0.002)
        if ch.oob is not None:
            res.extend(oob_excess(f, ch.oob) / 0.01)
    res.extend(reg * (x - par.x0))
    return np.array(res)


def fit_one(f0, chains, fixed_rp=(), fixed_rz=(), free_gain=True, reg=0.05, max_nfev=8000, min_damping=None):
    par = Param(f0, fixed_rp, fixed_rz, free_gain, min_damping)
    r = least_squares(residuals, par.x0, bounds=(par.lo, par.hi), args=(par, chains, reg),
                      method="trf", x_scale=1.0, max_nfev=max_nfev, xtol=1e-12, ftol=1e-12)
    return par.unpack(r.x), r


# ---------------------------------------------------------------------------
# Targets
# ---------------------------------------------------------------------------
def _given(own, name):
    return F.GIVEN[(own, name)]


def bank_b_peak(cls, k):
    """Peak frequency chosen for chain k: inside the class's range, lower for
    chains 0 to 4 than for chains 5 to 19."""
    if cls == 1:
        return (12.2 + 0.25 * k) if k < 5 else 13.6 + (k - 5) * (15.3 - 13.6) / 14
    if cls == 2:
        return (15.2 + 0.3 * k) if k < 5 else 16.8 + (k - 5) * (18.8 - 16.8) / 14
    return (9.9 + 0.2 * (k - 1)) if k < 5 else 11.0 + (k - 5) * (13.3 - 11.0) / 13


# The third class's step back from chain 4 to chain 5 at 16 GHz is stated as
# 1.0 dB, while the rounded cells differ by 1.1: aim inside both.
BANK_B_16G_OVERRIDE = {(3, 4): 2.37, (3, 5): 1.34}


def bank_b_chains(cls, k):
    own = F.owner(cls, 2)
    dc, g1, g8, g16, lift = F.BANK_B_TABLE[cls][k]
    d = (g16 - dc) - lift          # rounding mismatch between the columns: share it out
    dc_t, g16_t = dc + d / 3, g16 - d / 3
    if (cls, k) in BANK_B_16G_OVERRIDE:
        g16_t = BANK_B_16G_OVERRIDE[(cls, k)]
        dc_t = g16_t - lift
    pts = [(0.0, dc_t, 0.004), (1 * GHZ, g1, 0.004), (8 * GHZ, g8, 0.004), (16 * GHZ, g16_t, 0.004)]
    chain = F.bank_b_chain(cls, k)
    fixed = [_given(own, n) for n in chain[1:]]
    return [Chain(fixed, pts, peak=(bank_b_peak(cls, k) * GHZ, 30 * GHZ), digital=(16 * GHZ, 0.04))]


def bank_a_points(cls, inp):
    g16 = F.BANK_A_16G[cls][inp]
    col = F.BANK_A_16G[cls]
    t = (g16 - col[0]) / (col[-1] - col[0])
    dc = {1: (-6.6, -7.3), 2: (-6.95, -7.45), 3: (-5.9, -7.0)}[cls]
    g1 = {1: (-6.4, -2.6), 2: (-6.85, -2.35), 3: (-5.6, -3.0)}[cls]
    g8 = {1: (-4.5, 9.6), 2: (-4.95, 10.15), 3: (-3.9, 8.2)}[cls]
    lerp = lambda ab: ab[0] + (ab[1] - ab[0]) * t
    pts = [(0.0, lerp(dc), 0.01), (1 * GHZ, lerp(g1), 0.01), (8 * GHZ, lerp(g8), 0.01), (16 * GHZ, g16, 0.004)]
    if cls == 2 and inp == 2:
        pts[0] = (0.0, 34.88, 0.004)
        pts.insert(1, (1e6, -6.39, 0.004))
    if cls == 2 and inp == 3:
        pts[0] = (0.0, -9.5, 0.004)
        pts.insert(1, (1e7, -7.0, 0.004))
    return pts


# Chains whose steep rise at 16 GHz would take the bilinear image too far
# from the analog response with a later peak.
BANK_A_PEAK_OVERRIDE = {(1, 13): 18.0, (2, 19): 18.0, (3, 14): 18.0}


def lerp_points_top(cls):
    """1 and 8 GHz levels of input 19, the highest of its class."""
    p = bank_a_points(cls, 19)
    return p[1][1], p[2][1]


def bank_a_chains(cls, name):
    """Chains through an open bank A filter (S14_up of class 1 serves two)."""
    own = F.owner(cls, 1)
    out = []
    for inp in range(20):
        chain = F.bank_a_chain(cls, inp)
        if cls == 1 and name == "S14_up" and chain[0] == "S15_up":
            chain = ["S14_up"] + chain[1:]
        if chain[0] != name:
            continue
        fixed = [_given(own, n) for n in chain[1:]]
        lerp_pts = bank_a_points(cls, inp)
        # One broad peak: between 8 and 16 GHz where the 16 GHz gain lies
        # below the 8 GHz one, otherwise above 16 GHz, higher for more lift.
        g8, g16 = lerp_pts[-2][1], lerp_pts[-1][1]
        fpk = 11.0 if g16 < g8 else 17.0 + 5.0 * inp / 19.0
        fpk = BANK_A_PEAK_OVERRIDE.get((cls, inp), fpk)
        # The 16 GHz column is a figure; DC, 1 and 8 GHz only have ranges, with
        # input 19 on top at 1 and 8 GHz.
        top1, top8 = lerp_points_top(cls)
        if inp == 19:
            pts = [(1 * GHZ, top1, 0.01), (8 * GHZ, top8, 0.01), lerp_pts[-1]]
            ranges = [(0.0, -7.4, -5.8)]
        else:
            pts = [p for p in lerp_pts if p[0] < 1e9 and not (p[0] == 0.0 and -7.5 < p[1] < -5.7)] + [lerp_pts[-1]]
            ranges = [(1 * GHZ, -6.85, top1 - 0.1), (8 * GHZ, -4.95, top8 - 0.1)]
            if not (cls == 2 and inp in (2, 3)):
                ranges.append((0.0, -7.4, -5.8))
        out.append(Chain(fixed, pts, peak=(fpk * GHZ, 30 * GHZ), digital=(16 * GHZ, 0.04), ranges=ranges))
    return out


def driver_chains(cls, k):
    own = F.owner(cls, 7)
    row = F.DRIVER_TABLE[cls][k]
    dc = 20 * np.log10(F.DRIVER_DC_FACTOR[cls][k])
    # The DC factor is printed to six digits: hold it much tighter than the dB cells.
    pts = [(0.0, dc, 0.00002)] + [(f * GHZ, v, 0.002) for f, v in zip((1, 8, 16, 25), row[1:])]
    chain = F.driver_chain(cls, k)
    fixed = [_given(own, n) for n in chain[1:]]
    return [Chain(fixed, pts, digital=(25 * GHZ, 0.12), tv=25 * GHZ)]


def chains_for(own, name):
    cls, stage = int(own[-13]), int(own[-1])
    if stage == 1:
        return bank_a_chains(cls, name)
    num = int(name[1:])
    if stage == 2:
        return bank_b_chains(cls, num)
    return driver_chains(cls, num)


# Bank A: sign of FilterGain per filter (34 of the 60 first filters invert).
def bank_a_negative(cls, name, pattern):
    if pattern == "1/6/4/4":
        return True
    if pattern == "3/5/4/4":
        return cls in (1, 2) or name == "S5_up"
    return False


def prepare(own, name, f):
    """Adjusts an initial guess: gain sign, low-frequency roots, DC level."""
    cls, stage = int(own[-13]), int(own[-1])
    pat = F.PATTERNS[own][name]
    if stage == 1:
        neg = bank_a_negative(cls, name, pat)
        f["gain"] = -abs(f["gain"]) if neg else abs(f["gain"])
        if cls == 2 and name == "S3_up":
            f["rp"][int(np.argmin(np.abs(f["rp"])))] = -4.0e6
            f["rz"][int(np.argmin(np.abs(f["rz"])))] = -3.0e6
    else:
        f["gain"] = abs(f["gain"])
    # Put the DC level near its target by moving the outermost real root.
    chains = chains_for(own, name)
    ch = chains[0]
    have = tf.db(tf.analog(f, [0.0]) * ch.fixed_h([0.0]))[0]
    want = ch.points[0][1]
    ratio = 10 ** ((have - want) / 20.0)   # > 1: too much gain
    fixed = F.FIXED_REAL.get((own, name), {})
    fixed_rp = [float(v) for v in fixed.get("rp", [])]
    fixed_rz = [float(v) for v in fixed.get("rz", [])]
    if stage == 7:
        # The gain is tabled: move the outermost free real root instead.
        free_p = [j for j, v in enumerate(f["rp"]) if v not in fixed_rp]
        free_z = [j for j, v in enumerate(f["rz"]) if v not in fixed_rz]
        if ratio > 1 and free_p:
            i = max(free_p, key=lambda j: abs(f["rp"][j]))
            f["rp"][i] *= ratio
        else:
            i = max(free_z, key=lambda j: abs(f["rz"][j]))
            f["rz"][i] /= ratio
    else:
        f["gain"] /= ratio
    return f


def figure_error(f, chains):
    """Largest miss of a figure: dB off a point target, or dB outside a range."""
    worst = 0.0
    for ch in chains:
        fr = np.array([p[0] for p in ch.points])
        d = tf.db(tf.analog(f, fr) * ch.fixed_h(fr))
        worst = max(worst, float(np.max(np.abs(d - np.array([p[1] for p in ch.points])))))
        for (fq, lo, hi) in ch.ranges:
            v = tf.db(tf.analog(f, [fq]) * ch.fixed_h([fq]))[0]
            worst = max(worst, lo - v, v - hi)
    return worst


FIGURE_LIMIT = 0.03   # dB; a shaped fit that misses by more falls back to the plain one


def _fit_key(item):
    key, f0 = item
    own, name = key.split("/")
    f0 = prepare(own, name, dict(f0))
    fixed = F.FIXED_REAL.get((own, name), {})
    fixed_rp = tuple(float(v) for v in fixed.get("rp", []))
    fixed_rz = tuple(float(v) for v in fixed.get("rz", []))
    chains = chains_for(own, name)
    free_gain = int(own[-1]) != 7
    f, r = fit_one(f0, chains, fixed_rp, fixed_rz, free_gain)
    err = figure_error(f, chains)
    shaped = True
    # Bank B states its peak, so its shape terms stay whatever they cost.
    limit = {1: FIGURE_LIMIT, 2: float("inf"), 7: 0.005}[int(own[-1])]
    if err > limit:
        # The shape terms cost a figure: fit the figures alone.
        for ch in chains:
            ch.peak = None
            ch.tv = None
        f2, r2 = fit_one(f0, chains, fixed_rp, fixed_rz, free_gain)
        err2 = figure_error(f2, chains)
        if err2 < err:
            f, err, shaped = f2, err2, False
        else:
            for ch, keep in zip(chains, chains_for(own, name)):
                ch.peak, ch.tv = keep.peak, keep.tv
    return key, f, err, shaped


def _repair_key(item):
    """Repairs a first fit where needed (see below); returns the key, the
    final filter, its figure error and whether it was repaired."""
    key, (f, err, shaped) = item
    if not needs_repair(f):
        return key, f, err, False
    own, name = key.split("/")
    fixed = F.FIXED_REAL.get((own, name), {})
    fixed_rp = tuple(float(v) for v in fixed.get("rp", []))
    fixed_rz = tuple(float(v) for v in fixed.get("rz", []))
    chains = chains_for(own, name)
    # The same figure and shape terms as the first fit, and the limit out of band.
    for ch in chains:
        if not shaped:
            ch.peak = None
            ch.tv = None
        ch.oob = OOB_TARGET
    try:
        f, r = fit_one(f, chains, fixed_rp, fixed_rz, int(own[-1]) != 7, min_damping=MIN_DAMPING)
    except ValueError as e:
        print("%s: repair failed (%s)" % (key, e), flush=True)
        return key, f, err, False
    return key, f, figure_error(f, chains), True


# Repair of a fitted filter whose response rises out of band or which keeps a
# barely damped pole pair (a long ringing tail even where a zero pair nearly
# cancels it): every pole pair gets at least MIN_DAMPING rad/s of real part,
# which leaves a mode e^-12 of its size after 256 bits, and the filter's own
# gain from 16 GHz to 1 THz stays within OOB_TARGET dB of its maximum up to
# 16 GHz (the limit is 3 dB).
MIN_DAMPING = 1.5e9
OOB_TARGET = 2.0
OOB_REPAIR_ABOVE = 2.5


def needs_repair(f):
    low = any(abs(a) < MIN_DAMPING for (a, b) in f["cp"])
    return low or float(oob_excess(f, OOB_REPAIR_ABOVE).max()) > 0.0


# Filters fitted in a second pass, starting from the fitted design of a
# neighbouring chain of the same pattern instead of the given template.
CONTINUE_FROM = {
    (F.owner(1, 1), "S8_up"): (F.owner(1, 1), "S9_up"),
    (F.owner(1, 1), "S11_up"): (F.owner(1, 1), "S14_up"),
    (F.owner(1, 1), "S12_up"): (F.owner(1, 1), "S14_up"),
    (F.owner(1, 1), "S13_up"): (F.owner(1, 1), "S14_up"),
    (F.owner(2, 1), "S8_up"): (F.owner(2, 1), "S7_up"),
    (F.owner(2, 1), "S9_up"): (F.owner(2, 1), "S7_up"),
    (F.owner(2, 1), "S19_up"): (F.owner(2, 1), "S18_up"),
    (F.owner(2, 1), "S20_up"): (F.owner(2, 1), "S18_up"),
    (F.owner(3, 1), "S2_up"): (F.owner(3, 1), "S3_up"),
    (F.owner(3, 1), "S14_up"): (F.owner(3, 1), "S16_up"),
    (F.owner(3, 1), "S18_up"): (F.owner(3, 1), "S19_up"),
    (F.owner(3, 1), "S20_up"): (F.owner(3, 1), "S19_up"),
    (F.owner(2, 7), "S0"): (F.owner(2, 7), "S1"),
    (F.owner(2, 7), "S2"): (F.owner(2, 7), "S4"),
    (F.owner(2, 7), "S3"): (F.owner(2, 7), "S4"),
    (F.owner(2, 7), "S6"): (F.owner(2, 7), "S5"),
}


def restart_from(own, name, f):
    """Starting point taken from another fitted filter: keep its roots, take
    this filter's tabled gain and fixed roots."""
    f = dict(gain=f["gain"], rp=list(f["rp"]), cp=list(f["cp"]), rz=list(f["rz"]), cz=list(f["cz"]))
    if own in F.DRIVER_GAINS:
        f["gain"] = float(F.DRIVER_GAINS[own][name])
    for key, vals in F.FIXED_REAL.get((own, name), {}).items():
        for v in vals:
            i = int(np.argmin(np.abs(np.array(f[key]))))
            f[key][i] = float(v)
    return f


def template_override(own, name):
    """The first bank A class's chain at input 0 starts from the given chain at
    input 0 of the third class rather than from S10_up."""
    if (own, name) == (F.owner(1, 1), "S17_up"):
        return tf.to_float(F.GIVEN[(F.owner(3, 1), "S17_up")])
    return None


def _run(pool, items):
    return pool.map(_fit_key, sorted(items.items()), chunksize=1)


FIRST_FITS = "/tmp/filter_design.first.json"


def fit_all(initial, processes=None, reuse_first=False):
    """Fits every filter of `initial`, then repairs the fits that need it.
    The first fits are also written to FIRST_FITS; with reuse_first the ones
    found there are taken instead of fitted again (same values, less time)."""
    import json
    import os
    from multiprocessing import Pool
    known = {}
    if reuse_first and os.path.exists(FIRST_FITS):
        with open(FIRST_FITS) as fh:
            known = {k: v for k, v in json.load(fh).items() if k in initial}
    todo = {k: v for k, v in initial.items() if k not in known}
    first = {k: v for k, v in todo.items() if tuple(k.split("/")) not in CONTINUE_FROM}
    with Pool(processes) as pool:
        results = {key: (f, err, shaped) for key, f, err, shaped in _run(pool, first)}
        results.update({k: tuple(v) for k, v in known.items()})
        # The second pass starts from the first fits as they were before any repair.
        second = {}
        for (o, n), src in CONTINUE_FROM.items():
            key = "%s/%s" % (o, n)
            s = "%s/%s" % src
            if key not in todo:
                continue
            if s in results and results[s][2]:
                second[key] = restart_from(o, n, results[s][0])
            else:
                second[key] = initial[key]
        results.update({key: (f, err, shaped) for key, f, err, shaped in _run(pool, second)})
        old = {}
        if os.path.exists(FIRST_FITS):
            with open(FIRST_FITS) as fh:
                old = json.load(fh)
        old.update(results)
        with open(FIRST_FITS, "w") as fh:
            json.dump(old, fh)
        final = pool.map(_repair_key, sorted(results.items()), chunksize=1)
    out = {}
    for key, f, err, repaired in final:
        out[key] = f
        print("%-45s figure error %.4f dB%s%s" % (key, err, "" if results[key][2] else "  (figures only)",
                                                 "  (repaired)" if repaired else ""), flush=True)
    return out
