"""Transfer-function helpers: analog response of a filter given as gain and
root tables, and of the bilinear cascade the filter block realises."""
import numpy as np

TWO_PI = 2.0 * np.pi
FS_DEFAULT = 16.0 / 3.125e-11


def roots(f):
    """All poles and zeros (conjugates included) of a filter dict with float values."""
    p = [complex(x) for x in f["rp"]]
    for (a, b) in f["cp"]:
        p += [complex(a, b), complex(a, -b)]
    z = [complex(x) for x in f["rz"]]
    for (a, b) in f["cz"]:
        z += [complex(a, b), complex(a, -b)]
    return np.array(p), np.array(z)


def at_s(f, s):
    """K prod(s - z) / prod(s - p) at the points s."""
    p, z = roots(f)
    h = np.full(s.shape, complex(f["gain"]))
    for zz in z:
        h = h * (s - zz)
    for pp in p:
        h = h / (s - pp)
    return h


def analog(f, freqs_hz):
    """H(j 2 pi f) of one filter."""
    return at_s(f, 1j * TWO_PI * np.asarray(freqs_hz, dtype=float))


def digital(f, freqs_hz, fs=FS_DEFAULT):
    """Response of the bilinear image (no prewarping) at z = exp(j 2 pi f / fs):
    exactly H(s) at s = 2 fs (1 - 1/z) / (1 + 1/z)."""
    zinv = np.exp(-1j * TWO_PI * np.asarray(freqs_hz, dtype=float) / fs)
    return at_s(f, 2.0 * fs * (1 - zinv) / (1 + zinv))


def chain_analog(fl, freqs_hz):
    h = 1.0
    for f in fl:
        h = h * analog(f, freqs_hz)
    return h


def db(h):
    return 20.0 * np.log10(np.abs(h))


def to_float(f):
    return dict(gain=float(f["gain"]), rp=[float(x) for x in f["rp"]],
                cp=[(float(a), float(b)) for (a, b) in f["cp"]],
                rz=[float(x) for x in f["rz"]], cz=[(float(a), float(b)) for (a, b) in f["cz"]])
