"""Out-of-band and ringing figures of a filter or a cascade of filters.

- Out of band: the largest analog |H(j 2 pi f)| from 16 GHz to 1 THz over
  the largest from DC to 16 GHz, in dB. Both maxima are taken on a dense
  grid and at the resonance frequency |Im p| / 2 pi of every pole pair in
  the range, where a sharp peak sits.
- Ringing: the realised filter (bilinear image at 5.12e11 samples/s) driven
  by a unit impulse; the largest |h[n]| from sample 4096 (256 bits of 16
  samples) on, over the largest |h[n]|.
"""
import numpy as np
from scipy import signal

import tf

GHZ = 1e9
BAND = 16.0 * GHZ
OOB_MAX = 1000.0 * GHZ
TAIL_START = 4096            # 256 bits at 16 samples per bit
TAIL_LENGTH = 1 << 17        # samples simulated (8192 bits)

OOB_LIMIT_DB = 3.0           # out-of-band peak over the in-band maximum
RING_LIMIT = 6.2e-4          # per filter
NET_RING_LIMIT = 1e-3        # whole network, per setting

_IN_GRID = np.linspace(0.0, BAND, 1601)
_OUT_GRID = np.concatenate([np.linspace(BAND, 100 * GHZ, 8401), np.geomspace(100 * GHZ, OOB_MAX, 2001)])


def _resonances(filters, lo, hi):
    fr = []
    for f in filters:
        for (a, b) in f["cp"]:
            x = abs(b) / tf.TWO_PI
            if lo <= x <= hi:
                # The peak of a pole pair lies a little below its imaginary part.
                w = np.sqrt(max(b * b - a * a, 0.0)) / tf.TWO_PI
                fr += [x, w] if lo <= w <= hi else [x]
    return np.array(fr)


def _mag(filters, fr):
    h = np.ones(len(fr), complex)
    for f in filters:
        h = h * tf.analog(f, fr)
    return np.abs(h)


def out_of_band_db(filters):
    """Largest |H| from 16 GHz to 1 THz over the largest up to 16 GHz, in dB."""
    fin = np.concatenate([_IN_GRID, _resonances(filters, 0.0, BAND)])
    fout = np.concatenate([_OUT_GRID, _resonances(filters, BAND, OOB_MAX)])
    hin = _mag(filters, fin).max()
    mout = _mag(filters, fout)
    i = int(np.argmax(mout))
    return 20.0 * np.log10(mout[i] / hin), fout[i]


def sos(f, fs=tf.FS_DEFAULT):
    p, z = tf.roots(f)
    zd, pd, kd = signal.bilinear_zpk(z, p, f["gain"], fs)
    return signal.zpk2sos(zd, pd, kd)


def impulse(filters, n=TAIL_LENGTH, fs=tf.FS_DEFAULT):
    x = np.zeros(n)
    x[0] = 1.0
    for f in filters:
        x = signal.sosfilt(sos(f, fs), x)
    return x


def ringing(filters, n=TAIL_LENGTH):
    """Largest |h[n]| from sample 4096 on over the peak, and where it lies."""
    h = np.abs(impulse(filters, n))
    i = TAIL_START + int(np.argmax(h[TAIL_START:]))
    return h[i] / h.max(), i


def slowest_pole(f):
    """Smallest |Re p| among the pole pairs and its pair's Q."""
    best = None
    for (a, b) in f["cp"]:
        if best is None or abs(a) < abs(best[0]):
            best = (a, b)
    if best is None:
        return None
    a, b = best
    return abs(a), abs(complex(a, b)) / (2.0 * abs(a))


# ---------------------------------------------------------------------------
# The whole linear path that a setting selects, as AMI_Init runs it: bank B
# chain, driver chain, both bandwidth stages, the gain stage's 1.1765 x 0.85
# and the correction stage, which subtracts 1e-4 x g x its filter's output.
# ---------------------------------------------------------------------------
CORRECTION_GAIN = [1.15, 1.25, 1.25, 1.25, 1.35, 1.25, 1.25, 1.4, 1.4, 1.4,
                   1.4, 1.4, 1.4, 1.4, 1.4, 1.5, 1.4, 1.4, 1.4, 1.4]
NET_LENGTH = 1 << 16


def network_impulse(T, corner, eq, drv, n=NET_LENGTH):
    import filters as F
    cls = corner + 1
    path = [T[(F.owner(cls, 2), x)] for x in F.bank_b_chain(cls, eq)]
    path += [T[(F.owner(cls, 7), x)] for x in F.driver_chain(cls, drv)]
    band = "S2" if eq > 14.5 else "S3"
    path += [T[(F.owner(cls, 6), band)], T[(F.owner(cls, 8), band)]]
    x = impulse(path, n) * (1.1765 * 0.85)
    corr = signal.sosfilt(sos(T[(F.owner(cls, 4), "S1")]), x)
    m = CORRECTION_GAIN[eq] * corr
    return x - (m - 0.99 * (1.01 * m))


def network_figures(h, fs=tf.FS_DEFAULT):
    """Ringing beyond 256 bits over the peak, and the largest |H| from 16 GHz
    to Nyquist over the largest below 16 GHz (dB), from the impulse response."""
    a = np.abs(h)
    ring = a[TAIL_START:].max() / a.max()
    magnitude = np.abs(np.fft.rfft(h))
    fr = np.fft.rfftfreq(len(h), 1.0 / fs)
    oob = 20.0 * np.log10(magnitude[fr > BAND].max() / magnitude[fr <= BAND].max())
    return ring, oob
