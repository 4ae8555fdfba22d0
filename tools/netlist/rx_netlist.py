#!/usr/bin/env python3
"""Generates the wiring tables of the two receive networks.

The receive network is described once below: its blocks per class in
declaration order, its connections and its per-sample order.  Blocks and
connections that exist only in the time-domain network (the tanh stages) are
marked.  The script writes four include files, each a list of macro calls
that the C++ code expands as it needs:

  RX_Banks.inc        the filter members of the three kinds of filter bank
  RX_Connections.inc  every connection in declaration order
  RX_Blocks.inc       every block in Initialize/Finalize order
  RX_Schedule.inc     the per-sample order, with the multiplexer control loads

Run it from anywhere; it writes into source/AMI-Ornavel/ and checks the
block, connection and binding counts, the one binding per port end and the
topological order of the schedule on the way.  With --check it writes nothing
and fails when the committed files differ from what it would write.
"""
import os
import sys

BOTH, LTI, NLTV = "", "_LTI", "_NLTV"


class End:
    """One end of a connection: a block port, a bus element or a buffer."""

    def __init__(self, path, port=None, index=None):
        self.path = tuple(path)
        self.port = port
        self.index = index

    def name(self):
        s = "_".join(self.path)
        if self.port:
            s += "_" + self.port
        if self.index is not None:
            s += "_%d_" % self.index
        return s

    def expr(self):
        s = ".".join(self.path)
        if self.port:
            s += "." + self.port
        if self.index is not None:
            s += "[%d]" % self.index
        return s


class Net:
    def __init__(self):
        self.conns = []     # (key, variant, type, producer End, consumer End, chain)
        self.blocks = []    # (variant, path, kind, chain)
        self.sched = []     # (variant, op, path)

    def conn(self, key, prod, cons, chain, variant=BOTH, ctype="double"):
        self.conns.append((key, variant, ctype, prod, cons, chain))


# ---------------------------------------------------------------- filter sets

def numeric_names(prefix, numbers, suffix=""):
    return [prefix + str(n) + suffix for n in numbers]


def byte_order(names):
    return sorted(names)


# Equaliser bank A: chain S<n> begins with S<n>_up; chain 1 adds two second filters.
BANK_A_MUX = {17: 0, 1: 1, 2: 2, 3: 3, 4: 4, 5: 5, 6: 6, 7: 7, 9: 8, 8: 9,
              10: 10, 11: 11, 12: 12, 13: 13, 14: 14, 15: 15, 18: 16, 16: 17,
              19: 18, 20: 19}
BANK_A_POST = {1: {4: "S4_post", 15: "S15_post"}, 2: {}, 3: {}}

# Equaliser bank B: chain m begins with S<m>; second filters per chain.
BANK_B_SECOND = {
    1: {2: 36, 3: 35, 5: 34, 6: 33, 7: 22, 8: 32, 9: 31, 10: 30, 11: 29,
        12: 28, 13: 27, 14: 26, 15: 21, 16: 25, 17: 24, 18: 23, 19: 20},
    2: {6: 24, 15: 20, 16: 23, 17: 22, 18: 21},
    3: {7: 22, 15: 21, 16: 25, 17: 24, 18: 23, 19: 20},
}
BANK_B_RUN = {
    1: "S9 S8 S7 S6 S5 S4 S34 S33 S32 S31 S3 S35 S22 S2 S36 S19 S20 S18 S23 S17 "
       "S24 S16 S25 S15 S21 S14 S26 S13 S27 S12 S28 S11 S29 S10 S30 S1 S0",
    2: "S9 S8 S7 S6 S5 S4 S3 S24 S2 S19 S18 S21 S17 S22 S16 S23 S15 S20 S14 S13 "
       "S12 S11 S10 S1 S0",
    3: "S9 S8 S7 S6 S5 S4 S3 S22 S2 S19 S20 S18 S23 S17 S24 S16 S25 S15 S21 S14 "
       "S13 S12 S11 S10 S1 S0",
}

# Driver-gain bank: chain k begins with S<k>; second filters per chain.
DRIVER_SECOND = {1: {3: "S8", 7: "S10"}, 2: {7: "S8"}, 3: {5: "S20", 7: "S8"}}
DRIVER_RUN = {1: "S7 S10 S6 S5 S4 S3 S8 S2 S1 S0",
              2: "S7 S8 S6 S5 S4 S3 S2 S1 S0",
              3: "S7 S8 S6 S5 S20 S4 S3 S2 S1 S0"}


def bank_a_filters(n):
    return byte_order(numeric_names("S", range(1, 21), "_up") + list(BANK_A_POST[n].values()))


def bank_b_filters(n):
    seconds = ["S%d" % s for s in BANK_B_SECOND[n].values()]
    return byte_order(numeric_names("S", range(0, 20)) + seconds)


def driver_filters(n):
    return byte_order(numeric_names("S", range(0, 8)) + list(DRIVER_SECOND[n].values()))


# ---------------------------------------------------------------- the network

def build():
    net = Net()
    top_decl = ["S1", "Dbl_to_Int_at_C9_output", "A1", "C9", "G1", "I1", "M9", "dp1_output"]

    def add_stage(chain, stage, path, decl, wires, run):
        """decl: [(block, variant)], wires: [(producer block, port, index, consumer End, variant, type)]."""
        order = {b: i for i, (b, _) in enumerate(decl)}
        for b, v in decl:
            net.blocks.append((v, path + (b,), chain))
        for b, port, idx, cons, v, t in wires:
            key = (chain, stage, order[b], idx or 0)
            net.conn(key, End(path + (b,), port, idx), cons, chain, v, t)
        for v, op, b in run:
            if op == "MUX":
                net.sched.append((v, "MUX", path + (b,)))
            else:
                net.sched.append((v, "RUN", path + (b,)))

    def E(path, b, port=None, idx=None):
        return End(path + (b,), port, idx)

    def run_list(names, variant=BOTH):
        return [(variant, "RUN", b) for b in names.split()]

    def mux_sel(conv, const, mux):
        return [(BOTH, "RUN", const), (BOTH, "RUN", conv), (BOTH, "MUX", mux)]

    def filter_bank(stage, p, filters, fork_order, chains, run_order, selector, out):
        """A bank of filter chains behind a multiplexer: fork output j feeds
        fork_order[j]; chains are (first filter, second filter or None, mux input)."""
        conv, const, mux = selector
        decl = [(f, BOTH) for f in filters] + [(b, BOTH) for b in [conv, const, mux, "input_output"]]
        wires = [("input_output", "output", j, E(p, f, "m_dInput"), BOTH, "double")
                 for j, f in enumerate(fork_order)]
        for first, second, k in chains:
            last = first
            if second:
                wires.append((first, "m_dOutput", 0, E(p, second, "m_dInput"), BOTH, "double"))
                last = second
            wires.append((last, "m_dOutput", 0, E(p, mux, "input", k), BOTH, "double"))
        wires += [(const, "output", None, E(p, conv, "input"), BOTH, "double"),
                  (conv, "output", None, E(p, mux + "_control_CircularBuffer"), BOTH, "int"),
                  (mux, "output", None, out, BOTH, "double")]
        assert sorted(run_order) == sorted(filters)
        run = [(BOTH, "RUN", "input_output")] + [(BOTH, "RUN", f) for f in run_order]
        return (stage, p, decl, wires, run + mux_sel(conv, const, mux))

    for n in (1, 2, 3):
        c = ("Subnetwork%d" % n,)
        st = {k: c + ("Subnetwork%d" % k,) for k in range(1, 9)}

        # --- stage 1: equaliser bank A
        chains = [("S%d_up" % i, BANK_A_POST[n].get(i), BANK_A_MUX[i]) for i in range(1, 21)]
        order = []
        for i in (9, 8, 7, 6, 5, 4, 3, 2, 20, 1, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10):
            order += ["S%d_up" % i] + ([BANK_A_POST[n][i]] if i in BANK_A_POST[n] else [])
        stage1 = filter_bank(1, st[1], bank_a_filters(n), byte_order([f for f, _, _ in chains]),
                             chains, order, ("Dbl_to_Int_at_C9_output", "C9", "M9"), E(c, "M9", "input", 1))

        # --- stage 2: equaliser bank B
        chains = [("S%d" % m, "S%d" % BANK_B_SECOND[n][m] if m in BANK_B_SECOND[n] else None, m)
                  for m in range(0, 20)]
        stage2 = filter_bank(2, st[2], bank_b_filters(n), byte_order([f for f, _, _ in chains]),
                             chains, BANK_B_RUN[n].split(), ("Dbl_to_Int_at_C9_output", "C9", "M9"),
                             E(c, "M9", "input", 0))

        # --- stage 3: threshold selector and gain stage (tanh T8 in the time-domain network)
        p = st[3]
        decl = [(b, BOTH) for b in ["L1", "Dbl_to_Int_at_L1_output", "C1", "C3", "G22", "G23",
                                    "G7", "G9", "M1", "M3", "S1"]] + [("T8", NLTV), ("input_output", BOTH)]
        wires = [("input_output", "output", 0, E(p, "G7", "input"), BOTH, "double"),
                 ("input_output", "output", 1, E(p, "G9", "input"), BOTH, "double"),
                 ("G7", "output", None, E(p, "M1", "input", 0), BOTH, "double"),
                 ("G9", "output", None, E(p, "M1", "input", 1), BOTH, "double"),
                 ("C1", "output", None, E(p, "S1", "pos"), BOTH, "double"),
                 ("C3", "output", None, E(p, "S1", "neg", 0), BOTH, "double"),
                 ("S1", "output", None, E(p, "M3", "m_dInput"), BOTH, "double"),
                 ("M3", "m_dOutput", None, E(p, "L1", "input"), BOTH, "double"),
                 ("L1", "output", None, E(p, "Dbl_to_Int_at_L1_output", "input"), BOTH, "double"),
                 ("Dbl_to_Int_at_L1_output", "output", None, E(p, "M1_control_CircularBuffer"), BOTH, "int"),
                 ("M1", "output", None, E(p, "G22", "input"), BOTH, "double"),
                 ("G22", "output", None, E(p, "G23", "input"), LTI, "double"),
                 ("G22", "output", None, E(p, "T8", "m_dInput"), NLTV, "double"),
                 ("T8", "m_dOutput", None, E(p, "G23", "input"), NLTV, "double"),
                 ("G23", "output", None, E(st[4], "input_output", "input"), BOTH, "double")]
        run = run_list("input_output G9 G7 C3 C1 S1 M3 L1 Dbl_to_Int_at_L1_output") + \
            [(BOTH, "MUX", "M1"), (BOTH, "RUN", "G22"), (NLTV, "RUN", "T8"), (BOTH, "RUN", "G23")]
        stage3 = (3, p, decl, wires, run)

        # --- stage 4: high-frequency correction stage (tanh T1 in the time-domain network)
        p = st[4]
        gains = ["G0_1", "G10", "G11", "G12", "G13", "G14", "G15", "G16", "G17", "G18", "G19",
                 "G1_1", "G2", "G2_1", "G3", "G3_1", "G4", "G5", "G5_1", "G6", "G7", "G8", "G9"]
        selectable = [g for g in gains if g not in ("G2", "G3", "G5")]
        mux_input = {g: int(g.split("_")[0][1:]) for g in selectable}
        decl = [(b, BOTH) for b in ["S1", "Dbl_to_Int_at_C9_output", "A1", "A2", "C9"] + gains +
                ["M1", "M1_output", "S1_output"]] + [("T1", NLTV), ("input_output", BOTH)]
        wires = [("input_output", "output", 0, E(p, "A2", "input", 1), BOTH, "double"),
                 ("input_output", "output", 1, E(p, "S1", "m_dInput"), BOTH, "double"),
                 ("S1", "m_dOutput", 0, E(p, "S1_output", "input"), BOTH, "double")]
        for j, g in enumerate(selectable):
            wires.append(("S1_output", "output", j, E(p, g, "input"), BOTH, "double"))
            wires.append((g, "output", None, E(p, "M1", "input", mux_input[g]), BOTH, "double"))
        wires += [("C9", "output", None, E(p, "Dbl_to_Int_at_C9_output", "input"), BOTH, "double"),
                  ("Dbl_to_Int_at_C9_output", "output", None, E(p, "M1_control_CircularBuffer"), BOTH, "int"),
                  ("M1", "output", None, E(p, "M1_output", "input"), BOTH, "double"),
                  ("M1_output", "output", 0, E(p, "A1", "input", 0), BOTH, "double"),
                  ("M1_output", "output", 1, E(p, "G2", "input"), BOTH, "double"),
                  ("G2", "output", None, E(p, "G3", "input"), LTI, "double"),
                  ("G2", "output", None, E(p, "T1", "m_dInput"), NLTV, "double"),
                  ("T1", "m_dOutput", None, E(p, "G3", "input"), NLTV, "double"),
                  ("G3", "output", None, E(p, "A1", "input", 1), BOTH, "double"),
                  ("A1", "output", None, E(p, "G5", "input"), BOTH, "double"),
                  ("G5", "output", None, E(p, "A2", "input", 0), BOTH, "double"),
                  ("A2", "output", None, E(st[5], "G4", "input"), BOTH, "double")]
        run = run_list("input_output S1 S1_output G9 G8 G7 G6 G5_1 G4 G3_1 G2_1 G1_1 G19 G18 G17 "
                       "G16 G15 G14 G13 G12 G11 G10 G0_1 C9 Dbl_to_Int_at_C9_output") + \
            [(BOTH, "MUX", "M1"), (BOTH, "RUN", "M1_output"), (BOTH, "RUN", "G2"),
             (NLTV, "RUN", "T1")] + run_list("G3 A1 G5 A2")
        stage4 = (4, p, decl, wires, run)

        # --- stage 5: output stage
        p = st[5]
        decl = [(b, BOTH) for b in ["S17", "Dbl_to_Int_at_C1_output", "C1", "G1", "G4", "G4_output", "M1"]]
        wires = [("S17", "m_dOutput", 0, E(p, "M1", "input", 1), BOTH, "double"),
                 ("C1", "output", None, E(p, "Dbl_to_Int_at_C1_output", "input"), BOTH, "double"),
                 ("Dbl_to_Int_at_C1_output", "output", None, E(p, "M1_control_CircularBuffer"), BOTH, "int"),
                 ("G1", "output", None, E(p, "M1", "input", 2), BOTH, "double"),
                 ("G4", "output", None, E(p, "G4_output", "input"), BOTH, "double"),
                 ("G4_output", "output", 0, E(p, "G1", "input"), BOTH, "double"),
                 ("G4_output", "output", 1, E(p, "S17", "m_dInput"), BOTH, "double"),
                 ("G4_output", "output", 2, E(p, "M1", "input", 0), BOTH, "double"),
                 ("M1", "output", None, End(("M9",), "input", n - 1), BOTH, "double")]
        run = run_list("G4 G4_output S17 G1 C1 Dbl_to_Int_at_C1_output") + [(BOTH, "MUX", "M1")]
        stage5 = (5, p, decl, wires, run)

        # --- stages 6 and 8: bandwidth stages
        def bandwidth(k, next_input):
            p = st[k]
            decl = [(b, BOTH) for b in ["L1", "S2", "S3", "Dbl_to_Int_at_C2_output", "Dbl_to_Int_at_L1_output",
                                        "C1", "C2", "C3", "M1", "M2", "M3", "S1", "input_output"]]
            wires = [("L1", "output", None, E(p, "Dbl_to_Int_at_L1_output", "input"), BOTH, "double"),
                     ("S2", "m_dOutput", 0, E(p, "M2", "input", 1), BOTH, "double"),
                     ("S3", "m_dOutput", 0, E(p, "M2", "input", 0), BOTH, "double"),
                     ("Dbl_to_Int_at_C2_output", "output", None, E(p, "M1_control_CircularBuffer"), BOTH, "int"),
                     ("Dbl_to_Int_at_L1_output", "output", None, E(p, "M2_control_CircularBuffer"), BOTH, "int"),
                     ("C1", "output", None, E(p, "S1", "pos"), BOTH, "double"),
                     ("C2", "output", None, E(p, "Dbl_to_Int_at_C2_output", "input"), BOTH, "double"),
                     ("C3", "output", None, E(p, "S1", "neg", 0), BOTH, "double"),
                     ("M1", "output", None, next_input, BOTH, "double"),
                     ("M2", "output", None, E(p, "M1", "input", 0), BOTH, "double"),
                     ("M3", "m_dOutput", None, E(p, "L1", "input"), BOTH, "double"),
                     ("S1", "output", None, E(p, "M3", "m_dInput"), BOTH, "double"),
                     ("input_output", "output", 0, E(p, "M1", "input", 1), BOTH, "double"),
                     ("input_output", "output", 1, E(p, "S2", "m_dInput"), BOTH, "double"),
                     ("input_output", "output", 2, E(p, "S3", "m_dInput"), BOTH, "double")]
            run = run_list("input_output S3 S2 C3 C1 S1 M3 L1 Dbl_to_Int_at_L1_output") + \
                [(BOTH, "MUX", "M2")] + run_list("C2 Dbl_to_Int_at_C2_output") + [(BOTH, "MUX", "M1")]
            return (k, p, decl, wires, run)

        stage6 = bandwidth(6, E(st[8], "input_output", "input"))
        stage8 = bandwidth(8, E(st[3], "input_output", "input"))

        # --- stage 7: driver-gain bank
        chains = [("S%d" % k, DRIVER_SECOND[n].get(k), k) for k in range(8)]
        stage7 = filter_bank(7, st[7], driver_filters(n), [f for f, _, _ in chains], chains,
                             DRIVER_RUN[n].split(), ("Dbl_to_Int_at_C2_output", "C2", "M1"),
                             E(st[6], "input_output", "input"))

        # --- the chain's own blocks
        decl = [(b, BOTH) for b in ["Dbl_to_Int_at_C9_output", "C9", "M9", "dp1_output"]]
        wires = [("Dbl_to_Int_at_C9_output", "output", None, E(c, "M9_control_CircularBuffer"), BOTH, "int"),
                 ("C9", "output", None, E(c, "Dbl_to_Int_at_C9_output", "input"), BOTH, "double"),
                 ("M9", "output", None, E(st[7], "input_output", "input"), BOTH, "double"),
                 ("dp1_output", "output", 0, E(st[1], "input_output", "input"), BOTH, "double"),
                 ("dp1_output", "output", 1, E(st[2], "input_output", "input"), BOTH, "double")]
        own = (9, c, decl, wires, [])

        for s in (stage1, stage2, stage3, stage4, stage5, stage6, stage7, stage8, own):
            add_stage(n, s[0], s[1], s[2], s[3], [])
        # Per-sample order of the chain.
        stages = {s[0]: s for s in (stage1, stage2, stage3, stage4, stage5, stage6, stage7, stage8)}
        chain_sched = [(BOTH, "RUN", c + ("dp1_output",))]
        for k in (2, 1):
            chain_sched += [(v, op, stages[k][1] + (b,)) for v, op, b in stages[k][4]]
        chain_sched += [(v, op, c + (b,)) for v, op, b in mux_sel("Dbl_to_Int_at_C9_output", "C9", "M9")]
        for k in (7, 6, 8, 3, 4, 5):
            chain_sched += [(v, op, stages[k][1] + (b,)) for v, op, b in stages[k][4]]
        net.chain_sched = getattr(net, "chain_sched", {})
        net.chain_sched[n] = chain_sched

    # --- top level
    net.conn((0, 0, 0, 0), End(("dp1",)), End(("dp1_output",), "input"), 0)
    # The output connection binds dp2_CirBuf before A1.output.
    net.conn((0, 1, 0, 0), End(("dp2",)), End(("A1",), "output"), 0)
    net.conn((0, 2, 0, 0), End(("S1",), "m_dOutput", 0), End(("G1",), "input"), 0)
    late = [(("Dbl_to_Int_at_C9_output",), "output", None, End(("M9_control_CircularBuffer",)), "int"),
            (("C9",), "output", None, End(("Dbl_to_Int_at_C9_output",), "input"), "double"),
            (("G1",), "output", None, End(("A1",), "input", 0), "double"),
            (("I1",), "m_Output", None, End(("S1",), "m_dInput"), "double"),
            (("M9",), "output", None, End(("A1",), "input", 1), "double")] + \
        [(("dp1_output",), "output", k, End(("Subnetwork%d" % (k + 1), "dp1_output"), "input"), "double")
         for k in range(3)]
    for i, (path, port, idx, cons, t) in enumerate(late):
        net.conn((4, i, 0, 0), End(path, port, idx), cons, 0, BOTH, t)

    # Initialize/Finalize order: top S1, the chains, then the other top-level blocks.
    chain_blocks = net.blocks
    net.blocks = [(BOTH, ("S1",), 0)] + chain_blocks + [(BOTH, (b,), 0) for b in top_decl[1:]]

    sched = [(BOTH, "RUN", ("dp1_output",))]
    for n in (3, 2, 1):
        sched += net.chain_sched[n]
    sched += [(BOTH, "RUN", ("I1",)), (BOTH, "RUN", ("S1",)), (BOTH, "RUN", ("G1",)),
              (BOTH, "RUN", ("C9",)), (BOTH, "RUN", ("Dbl_to_Int_at_C9_output",)),
              (BOTH, "MUX", ("M9",)), (BOTH, "RUN", ("A1",))]
    net.sched = sched
    net.conns.sort(key=lambda c: c[0])
    return net


# ---------------------------------------------------------------- checks

def check(net):
    for variant, nblocks, nconns, per_chain in ((LTI, 466, 691, (236, 221, 223)),
                                                (NLTV, 472, 697, (238, 223, 225))):
        live = lambda v: v in (BOTH, variant)
        blocks = [b for v, b, _ in net.blocks if live(v)]
        conns = [c for c in net.conns if live(c[1])]
        sched = [p for v, _, p in net.sched if live(v)]
        assert len(blocks) == nblocks, (variant, len(blocks))
        assert len(set(blocks)) == nblocks
        assert sorted(blocks) == sorted(sched), variant
        assert len(conns) == nconns, (variant, len(conns))
        assert sum(1 for c in conns if c[2] == "int") == 34
        for n in (1, 2, 3):
            assert sum(1 for c in conns if c[5] == n) == per_chain[n - 1], (variant, n)
        # Every end bound exactly once.
        ends = [c[3].expr() for c in conns] + [c[4].expr() for c in conns]
        assert len(ends) == len(set(ends)) == 2 * nconns, variant
        # The schedule is topological: every producer runs before its consumers.
        pos = {p: i for i, p in enumerate(sched)}

        def owner(end):
            if end.path in (("dp1",), ("dp2",)):
                return None
            if end.path[-1].endswith("_control_CircularBuffer"):
                return end.path[:-1] + (end.path[-1][:-len("_control_CircularBuffer")],)
            return end.path
        for c in conns:
            a, b = owner(c[3]), owner(c[4])
            if c[3].path == ("dp2",):
                a, b = b, None
            if a is not None and b is not None:
                assert pos[a] < pos[b], (variant, c[3].name(), c[4].name())
    names = [c[3].name() + "_To_" + c[4].name() for c in net.conns]
    assert "dp1_To_dp1_output_input" in names


# ---------------------------------------------------------------- output

HEADER = ("// Generated by tools/netlist/rx_netlist.py from the one description of the\n"
          "// receive network; do not edit by hand.\n")


def conn_name(c):
    prod, cons = c[3], c[4]
    if prod.path == ("dp2",):   # the output connection is named producer first
        return "A1_output_To_dp2"
    return prod.name() + "_To_" + cons.name()


def end_expr(e):
    if e.path == ("dp1",):
        return "dp1_CirBuf"
    if e.path == ("dp2",):
        return "dp2_CirBuf"
    return e.expr()


def render(net):
    files = {}
    lines = [HEADER, "// ORNAVEL_BANK_FILTERS_<class>(F): F(class, filter) per filter, in declaration order.\n"]
    for kind, fn, k in (("A", bank_a_filters, 1), ("B", bank_b_filters, 2), ("D", driver_filters, 7)):
        for n in (1, 2, 3):
            cls = "Subnetwork_Subnetwork%d_Subnetwork%d" % (n, k)
            body = " \\\n".join("  F(%s, %s)" % (cls, f) for f in fn(n))
            lines.append("#define ORNAVEL_BANK_FILTERS_%s(F) \\\n%s\n" % (cls, body))
    files["RX_Banks.inc"] = "\n".join(lines)

    lines = [HEADER, "// ORNAVEL_CONN<variant>(chain, type, name, first end, second end), in declaration\n"
                     "// order; chain 0 is the top level.  Both ends are bound to the same slot.\n"]
    for c in net.conns:
        lines.append("ORNAVEL_CONN%s(%d, %s, %s, %s, %s)" % (c[1], c[5], c[2], conn_name(c),
                                                          end_expr(c[3]), end_expr(c[4])))
    files["RX_Connections.inc"] = "\n".join(lines) + "\n"

    lines = [HEADER, "// ORNAVEL_BLOCK<variant>(chain, block), in Initialize and Finalize order.\n"]
    for v, path, chain in net.blocks:
        lines.append("ORNAVEL_BLOCK%s(%d, %s)" % (v, chain, ".".join(path)))
    files["RX_Blocks.inc"] = "\n".join(lines) + "\n"

    lines = [HEADER, "// ORNAVEL_RUN<variant>(block) and ORNAVEL_RUN_MUX(multiplexer, its control buffer),\n"
                     "// in per-sample order.\n"]
    for v, op, path in net.sched:
        if op == "MUX":
            ctrl = ".".join(path[:-1] + (path[-1] + "_control_CircularBuffer",))
            lines.append("ORNAVEL_RUN_MUX(%s, %s)" % (".".join(path), ctrl))
        else:
            lines.append("ORNAVEL_RUN%s(%s)" % (v, ".".join(path)))
    files["RX_Schedule.inc"] = "\n".join(lines) + "\n"
    return files


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    outdir = os.path.normpath(os.path.join(here, "..", "..", "source", "AMI-Ornavel"))
    args = sys.argv[1:]
    verify = "--check" in args
    args = [a for a in args if a != "--check"]
    if args:
        outdir = args[0]
    net = build()
    check(net)
    files = render(net)
    stale = []
    for name, text in sorted(files.items()):
        path = os.path.join(outdir, name)
        if verify:
            try:
                with open(path) as f:
                    if f.read() != text:
                        stale.append(name)
            except OSError:
                stale.append(name)
        else:
            with open(path, "w") as f:
                f.write(text)
    if stale:
        print("out of date (run tools/netlist/rx_netlist.py): " + ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
