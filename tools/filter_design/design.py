#!/usr/bin/python3
"""Designs the open filters of equaliser banks A and B and of the driver-gain
bank: each starts from a given filter of the same role (converted to its own
count pattern where needed) and its gain and roots are fitted by least
squares on the log-magnitude targets of its chain, with the root signs
(left half-plane poles and real zeros, right half-plane zero pairs) held
by the parametrisation; fits that rise out of band or keep a barely damped
pole pair are then repaired. Writes design.json; generate.py turns it into C++.

    /usr/bin/python3 design.py                 # fit everything
    /usr/bin/python3 design.py Owner/Block...  # refit these, keep the rest
    /usr/bin/python3 design.py --reuse-first   # take first fits from the last run
    /usr/bin/python3 design.py --no-fit        # initial guesses only
"""
import json
import os
import sys

import numpy as np

import filters as F
import tf

HERE = os.path.dirname(os.path.abspath(__file__))
SEED = 20261214


def gf(own, name):
    return tf.to_float(F.GIVEN[(own, name)])


def split_pole_pair(f, key, which):
    """Replace the pair at index `which` of f[key] ('cp' or 'cz') by two real roots
    of the same magnitude geometry."""
    a, b = f[key][which]
    m = abs(complex(a, b))
    rk = "rp" if key == "cp" else "rz"
    f[key] = [x for i, x in enumerate(f[key]) if i != which]
    f[rk] = sorted(f[rk] + [-m * 0.6, -m / 0.6])
    return f


def lowest_lhp_pair(pairs):
    idx = [i for i, (a, b) in enumerate(pairs) if a < 0]
    return min(idx, key=lambda i: pairs[i][1])


def copy(f):
    return dict(gain=f["gain"], rp=list(f["rp"]), cp=list(f["cp"]), rz=list(f["rz"]), cz=list(f["cz"]))


def template(own, name, pattern):
    """Starting point of an open filter: a given filter of the same role."""
    stage = int(own[-1])
    if stage == 1:
        base = {"1/6/4/4": gf(F.owner(1, 1), "S10_up"), "1/6/2/5": gf(F.owner(1, 1), "S4_up")}
        t16 = gf(F.owner(1, 1), "S10_up")
        t25 = gf(F.owner(1, 1), "S4_up")
    elif stage == 2:
        base = {"1/6/4/4": gf(F.owner(3, 2), "S19"), "1/6/2/5": gf(F.owner(3, 2), "S0")}
        t16 = gf(F.owner(3, 2), "S19")
        t25 = gf(F.owner(3, 2), "S0")
    else:
        base = {"1/6/2/5": gf(F.owner(3, 7), "S5")}
        t16 = None
        t25 = gf(F.owner(3, 7), "S5")
    if pattern in base:
        return copy(base[pattern])
    if pattern == "3/5/2/5":
        f = copy(t25)
        return split_pole_pair(f, "cp", min(range(6), key=lambda i: f["cp"][i][1]))
    f = copy(t16)
    f = split_pole_pair(f, "cp", min(range(6), key=lambda i: f["cp"][i][1]))
    if pattern == "3/5/4/4":
        return f
    if pattern == "3/5/6/3":
        return split_pole_pair(f, "cz", lowest_lhp_pair(f["cz"]))
    if pattern == "5/4/4/4":
        return split_pole_pair(f, "cp", min(range(5), key=lambda i: f["cp"][i][1]))
    raise ValueError(pattern)


# Chain S15 of the first bank A class reuses S14_up.
TIED = {(F.owner(1, 1), "S15_up"): (F.owner(1, 1), "S14_up")}


def open_filters():
    return [(o, n) for (o, n) in F.all_filters() if (o, n) not in F.GIVEN and (o, n) not in TIED]


def third_rhp_pair(cls, k):
    """Bank B first filters that carry a third right half-plane zero pair."""
    return (cls in (1, 2) and k >= 7) or (cls == 3 and 5 <= k <= 18)


def finish(out):
    """Steps that leave every magnitude response unchanged: the tied copy, and
    mirroring one left half-plane zero pair into the right half-plane (the most
    damped one) in the bank B filters chosen above."""
    for (o, n) in F.all_filters():
        key = "%s/%s" % (o, n)
        if o != F.TOP and int(o[-1]) == 2 and (o, n) not in F.GIVEN and F.PATTERNS[o][n] != "1/0/0/0":
            f = out[key]
            rhp = sum(1 for a, b in f["cz"] if a > 0)
            if third_rhp_pair(int(o[-13]), int(n[1:])) and rhp == 2:
                i = min((j for j, (a, b) in enumerate(f["cz"]) if a < 0), key=lambda j: f["cz"][j][0])
                a, b = f["cz"][i]
                f["cz"][i] = (-a, b)
    for dst, src in TIED.items():
        out["%s/%s" % dst] = out["%s/%s" % src]
    return out


def initial(own, name):
    pat = F.PATTERNS[own][name]
    import fit as fitmod
    f = fitmod.template_override(own, name) or template(own, name, pat)
    fixed = F.FIXED_REAL.get((own, name))
    if fixed:
        # Replace the real root closest to DC by the fixed one.
        for key in ("rp", "rz"):
            for v in fixed.get(key, []):
                i = int(np.argmin(np.abs(np.array(f[key]))))
                f[key][i] = float(v)
    if own in F.DRIVER_GAINS:
        f["gain"] = float(F.DRIVER_GAINS[own][name])
    return f


def main():
    fit = "--no-fit" not in sys.argv
    np.random.seed(SEED)
    out = {}
    for own, name in open_filters():
        out["%s/%s" % (own, name)] = initial(own, name)
    only = [a for a in sys.argv[1:] if not a.startswith("--")]
    if only:
        # Refit the named filters only, keeping the others from design.json.
        with open(os.path.join(HERE, "design.json")) as fh:
            old = json.load(fh)
        sel = {k: v for k, v in out.items() if any(k == p or k.startswith(p.rstrip("/") + "/") for p in only)}
        import fit as fitmod
        # A filter that starts from a neighbour's fit needs that neighbour in
        # the same run to come out as in a full run.
        for (o, n), src in fitmod.CONTINUE_FROM.items():
            if "%s/%s" % (o, n) in sel:
                sel["%s/%s" % src] = out["%s/%s" % src]
        old.update(fitmod.fit_all(sel, reuse_first="--reuse-first" in sys.argv))
        out = old
        with open("/tmp/filter_design.raw.json", "w") as fh:
            json.dump(out, fh)
    elif fit:
        import fit as fitmod
        out = fitmod.fit_all(out, reuse_first="--reuse-first" in sys.argv)
        with open("/tmp/filter_design.raw.json", "w") as fh:
            json.dump(out, fh)
    out = finish(out)
    with open(os.path.join(HERE, "design.json"), "w") as fh:
        json.dump(out, fh, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()
