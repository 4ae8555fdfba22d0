#!/usr/bin/python3
"""Checks the tables (filters.py + design.json) against every response figure
and structural fact, and prints the largest deviation per figure set."""
import json
import os
import sys

import numpy as np

import filters as F
import measure as M
import tf

HERE = os.path.dirname(os.path.abspath(__file__))
GHZ = 1e9


def load():
    with open(os.path.join(HERE, "design.json")) as fh:
        d = json.load(fh)
    t = {}
    for o, n in F.all_filters():
        t[(o, n)] = tf.to_float(F.GIVEN[(o, n)]) if (o, n) in F.GIVEN else d["%s/%s" % (o, n)]
    return t


def chain_db(T, own, names, fr, digital=False):
    h = np.ones(len(fr), complex)
    for n in names:
        h = h * (tf.digital(T[(own, n)], fr) if digital else tf.analog(T[(own, n)], fr))
    return tf.db(h)


def peaks(d, g, prom=0.01):
    """Peaks whose topographic prominence exceeds `prom` dB."""
    out = []
    n = len(d)
    for i in range(1, n - 1):
        if not (d[i] > d[i - 1] and d[i] >= d[i + 1]):
            continue
        lb = rb = d[i]
        j = i - 1
        while j >= 0 and d[j] <= d[i]:
            lb = min(lb, d[j])
            j -= 1
        j = i + 1
        while j < n and d[j] <= d[i]:
            rb = min(rb, d[j])
            j += 1
        if d[i] - max(lb, rb) > prom:
            out.append(g[i])
    return out


# The given chain 0 of the third bank B class: its pole pair of Q near 1.3e4
# at 37.6 GHz makes a narrow out-of-band peak 4.2 dB high.
GIVEN_PEAK = {(F.owner(3, 2), "S0"): 4.3}


def limits(T):
    """Out-of-band peak and ringing tail per filter, and both figures of the
    whole path for every corner, eq_bst and drv_sel_gain setting."""
    ok = True
    worst = {}
    for (o, n), f in T.items():
        band, fb = M.out_of_band_db([f])
        ring, _ = M.ringing([f])
        kind = "given" if (o, n) in F.GIVEN else "designed"
        bank = {0: "top", 1: "bank A", 2: "bank B", 7: "driver"}.get(int(o[-1]) if o != F.TOP else 0, "fixed stages")
        bad = band > GIVEN_PEAK.get((o, n), M.OOB_LIMIT_DB) or ring > M.RING_LIMIT
        if bad:
            print("  %s/%s (%s): out of band %+.2f dB at %.1f GHz, ringing %.2e" % (o, n, kind, band, fb / GHZ, ring))
        ok &= not bad
        w = worst.setdefault((kind, bank), [-1e9, 0.0])
        w[0] = max(w[0], band)
        w[1] = max(w[1], ring)
    for (kind, bank), (band, ring) in sorted(worst.items()):
        print("%-8s %-12s worst out of band %+6.2f dB, ringing %.2e" % (kind, bank, band, ring))
    nring = nband = 0
    wr = wb = None
    for c in range(3):
        for e in range(20):
            for d in range(8):
                ring, band = M.network_figures(M.network_impulse(T, c, e, d))
                nring += ring > M.NET_RING_LIMIT
                nband += band > M.OOB_LIMIT_DB
                wr = max(wr or (ring, c, e, d), (ring, c, e, d))
                wb = max(wb or (band, c, e, d), (band, c, e, d))
    print("network: %d settings ring beyond 1e-3, worst %.2e (corner %d, eq_bst %d, drv_sel_gain %d)" % ((nring,) + wr))
    print("network: %d settings above +3 dB out of band, worst %+.2f dB (corner %d, eq_bst %d, drv_sel_gain %d)"
          % ((nband,) + wb))
    return ok and nring == 0 and nband == 0


def main():
    T = load()
    ok = True
    fr4 = np.array([0, 1, 8, 16]) * GHZ
    # Bank B
    for cls in (1, 2, 3):
        own = F.owner(cls, 2)
        worst = 0
        worst_dig = 0
        pk = {}
        g16 = []
        for k in range(20):
            names = F.bank_b_chain(cls, k)
            d = chain_db(T, own, names, fr4)
            row = F.BANK_B_TABLE[cls][k]
            dev = np.abs(np.append(d, d[3] - d[0]) - np.array(row))
            if (cls, k) == (3, 0):
                dev[1] = max(0.0, dev[1] - 0.0015)   # given chain: its -5.5515 dB prints as -5.5
            if dev.max() > 0.045:
                print("bank B class %d chain %d deviations %s" % (cls, k, np.round(dev, 4)))
            worst = max(worst, dev.max())
            g = np.linspace(0.01, 30, 3000) * GHZ
            dd = chain_db(T, own, names, g)
            p = peaks(dd, g)
            pk[k] = p
            lo, hi = F.BANK_B_PEAK[cls]
            if len(p) != 1 or not (lo * GHZ <= p[0] <= hi * GHZ):
                print("bank B class %d chain %d peaks %s" % (cls, k, [x / GHZ for x in p]))
                ok = False
            gd = np.linspace(0, 16, 65) * GHZ
            worst_dig = max(worst_dig, np.abs(chain_db(T, own, names, gd, True) - chain_db(T, own, names, gd)).max())
            g16.append(d[3])
        a = max(pk[k][0] for k in range(5))
        b = min(pk[k][0] for k in range(5, 20))
        print("bank B class %d: max dev %.4f dB, bilinear dev %.4f dB, peaks 0-4 up to %.2f GHz, 5-19 from %.2f GHz"
              % (cls, worst, worst_dig, a / GHZ, b / GHZ))
        ok &= worst <= 0.05 and worst_dig <= 0.05 and a < b
    # Driver bank
    fr5 = np.array([0, 1, 8, 16, 25]) * GHZ
    for cls in (1, 2, 3):
        own = F.owner(cls, 7)
        worst = 0
        wf = 0
        worst_dig = 0
        for k in range(8):
            names = F.driver_chain(cls, k)
            d = chain_db(T, own, names, fr5)
            worst = max(worst, np.abs(d - np.array(F.DRIVER_TABLE[cls][k])).max())
            fac = 10 ** (d[0] / 20)
            wf = max(wf, abs(fac - F.DRIVER_DC_FACTOR[cls][k]) / F.DRIVER_DC_FACTOR[cls][k])
            gd = np.linspace(0, 25, 101) * GHZ
            worst_dig = max(worst_dig, np.abs(chain_db(T, own, names, gd, True) - chain_db(T, own, names, gd)).max())
            for n in names:
                if n in F.DRIVER_GAINS[own] and T[(own, n)]["gain"] != float(F.DRIVER_GAINS[own][n]):
                    print("driver gain differs", own, n)
                    ok = False
        print("driver class %d: max dev %.4f dB, DC factor rel dev %.2e, bilinear dev %.4f dB" % (cls, worst, wf, worst_dig))
        ok &= worst <= 0.01 and wf <= 5e-6 * 2 and worst_dig <= 0.15
    # Bank A
    for cls in (1, 2, 3):
        own = F.owner(cls, 1)
        worst = 0
        worst_dig = 0
        rng = {0: [], 1: [], 8: []}
        col = []
        for inp in range(20):
            names = F.bank_a_chain(cls, inp)
            d = chain_db(T, own, names, fr4)
            col.append(d[3])
            worst = max(worst, abs(d[3] - F.BANK_A_16G[cls][inp]))
            if not (cls == 2 and inp in (2, 3)):
                rng[0].append(d[0])
            rng[1].append(d[1])
            rng[8].append(d[2])
            gd = np.linspace(0, 16, 65) * GHZ
            worst_dig = max(worst_dig, np.abs(chain_db(T, own, names, gd, True) - chain_db(T, own, names, gd)).max())
        print("bank A class %d: 16 GHz max dev %.4f, DC %.2f..%.2f, 1G %.2f..%.2f (19th %s), 8G %.2f..%.2f (19th %s), bilinear %.4f"
              % (cls, worst, min(rng[0]), max(rng[0]), min(rng[1]), max(rng[1]), rng[1][19] == max(rng[1]),
                 min(rng[8]), max(rng[8]), rng[8][19] == max(rng[8]), worst_dig))
        ok &= worst <= 0.05 and worst_dig <= 0.05
        ok &= min(rng[0]) >= -7.55 and max(rng[0]) <= -5.65 and min(rng[1]) >= -6.95 and max(rng[1]) <= -2.25
        ok &= min(rng[8]) >= -5.05 and max(rng[8]) <= 10.25 and rng[1][19] == max(rng[1]) and rng[8][19] == max(rng[8])
        steps = np.diff(col)
        downs = [i for i, s in enumerate(steps) if s < 0]
        print("   16 GHz steps down after inputs %s; climb %.2f" % (downs, col[19] - col[0]))
    o2 = F.owner(2, 1)
    print("class 2 input 2: DC %.3f, 1 MHz %.3f; input 3: DC %.3f, 10 MHz %.3f" % (
        chain_db(T, o2, ["S2_up"], [0.0])[0], chain_db(T, o2, ["S2_up"], [1e6])[0],
        chain_db(T, o2, ["S3_up"], [0.0])[0], chain_db(T, o2, ["S3_up"], [1e7])[0]))
    # Structure
    nrhp = 0
    nrhp_f = 0
    vals = dict(rp=[], rz=[], cpr=[], cpi=[], czr=[], czi=[], g=[])
    sigs = set()
    for (o, n), t in T.items():
        vals["rp"] += t["rp"]
        vals["rz"] += t["rz"]
        vals["cpr"] += [a for a, b in t["cp"]]
        vals["cpi"] += [b for a, b in t["cp"]]
        vals["czr"] += [a for a, b in t["cz"]]
        vals["czi"] += [b for a, b in t["cz"]]
        vals["g"].append(t["gain"])
        r = sum(1 for a, b in t["cz"] if a > 0)
        nrhp += r
        nrhp_f += r > 0
        sigs.add(json.dumps([t["gain"], t["rp"], t["cp"], t["rz"], t["cz"]]))
    for k, v in vals.items():
        print("  %s: %.15g .. %.15g" % (k, min(v), max(v)))
    neg = sum(1 for v in vals["g"] if v < 0)
    print("RHP zero pairs %d in %d filters; distinct %d; negative gains %d; smallest |gain| %.6g"
          % (nrhp, nrhp_f, len(sigs), neg, min(abs(v) for v in vals["g"])))
    ok &= limits(T)
    print("ALL OK" if ok else "FAILURES")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
