// Every corner, eq_bst and drv_sel_gain setting of the receive library at the
// default timing: the impulse response that AMI_Init returns settles within
// 256 bits and has no out-of-band peak.
#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AmiTestSupport.h"

namespace {

const double kBitTime = 3.125e-11;
const long kSamplesPerBit = 16;
const double kSampleRate = static_cast<double>(kSamplesPerBit) / kBitTime;
// 512 bits: the tail from bit 256 on, and the spectrum at 62.5 MHz spacing.
const std::size_t kRows = 8192;
const std::size_t kTailStart = 256 * kSamplesPerBit;

// In-place radix-2 FFT; x.size() is a power of two.
void Fft(std::vector<std::complex<double>>& x)
{
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * 3.14159265358979323846 / static_cast<double>(len);
        for (std::size_t i = 0; i < n; i += len) {
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
                const std::complex<double> u = x[i + k], v = w * x[i + k + len / 2];
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
            }
        }
    }
}

struct OrnavelPath {
    static const char* Get() { return ORNAVEL_LIBRARY; }
};

// One test per corner and drv_sel_gain, each sweeping eq_bst 0 to 19.
class OrnavelSettings : public AmiTest::LibraryTest<OrnavelPath>,
                        public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(OrnavelSettings, ImpulseResponseSettlesAndStaysLowOutOfBand)
{
    const int corner = std::get<0>(GetParam());
    const int drv = std::get<1>(GetParam());
    for (int eq = 0; eq < 20; ++eq) {
        const std::string params = "(Ornavel (Init_Returns_Impulse True) (GetWave_Exists False)"
                                   " (LTI_RX_Signal_Path (corner " + std::to_string(corner) +
                                   ") (eq_bst " + std::to_string(eq) + ") (drv_sel_gain " +
                                   std::to_string(drv) + ") (noise 0)))";
        SCOPED_TRACE(params);
        std::vector<double> h(kRows, 0.0);
        h[0] = 1.0;
        const AmiTest::InitOutcome o =
            AmiTest::Init(Lib(), params, h, static_cast<long>(kRows), 0, kBitTime / kSamplesPerBit, kBitTime);
        ASSERT_EQ(o.iResult, 1) << o.Message();

        // Ringing: nothing beyond 256 bits above 1e-3 of the peak.
        double peak = 0.0, tail = 0.0;
        for (std::size_t i = 0; i < kRows; ++i) {
            peak = std::max(peak, std::fabs(h[i]));
            if (i >= kTailStart)
                tail = std::max(tail, std::fabs(h[i]));
        }
        EXPECT_LE(tail, 1e-3 * peak);

        // Out of band: from 16 GHz to Nyquist within 3 dB of the maximum below 16 GHz.
        std::vector<std::complex<double>> spectrum(h.begin(), h.end());
        Fft(spectrum);
        double inBand = 0.0, outBand = 0.0;
        for (std::size_t k = 0; k <= kRows / 2; ++k) {
            const double f = static_cast<double>(k) * kSampleRate / static_cast<double>(kRows);
            double& top = f <= 16e9 ? inBand : outBand;
            top = std::max(top, std::abs(spectrum[k]));
        }
        EXPECT_LE(20.0 * std::log10(outBand / inBand), 3.0);
    }
}

INSTANTIATE_TEST_SUITE_P(EverySetting, OrnavelSettings,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Range(0, 8)));

} // namespace
