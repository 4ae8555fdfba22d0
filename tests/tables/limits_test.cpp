// Every filter of the tables on its own: no gain peak out of band and no long
// ringing tail of the implemented cascade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "response.h"

using namespace tables_test;

namespace {

// Largest analog |H| from 16 GHz to 1 THz over the largest from DC to 16 GHz,
// in dB. Both are taken on a 10 MHz grid up to 100 GHz (a geometric one
// beyond) and at the resonance of every pole pair, where a sharp peak sits.
double OutOfBandDb(const RX_Tables::FilterTable& t)
{
    std::vector<double> in, out;
    for (int i = 0; i <= 1600; ++i)
        in.push_back(i * 0.01 * kGHz);
    for (int i = 0; i <= 8400; ++i)
        out.push_back(16 * kGHz + i * 0.01 * kGHz);
    for (int i = 1; i <= 2000; ++i)
        out.push_back(100 * kGHz * std::pow(10.0, i / 2000.0));
    for (std::size_t k = 0; k < Count(t.ComplexConjugatePoles_Dimensions); ++k) {
        const double f = std::abs(t.ComplexConjugatePoles[k].imag()) / (2.0 * kPi);
        (f <= 16 * kGHz ? in : out).push_back(f);
    }
    double top = 0.0, above = 0.0;
    for (double f : in)
        top = std::max(top, std::abs(Analog(t, f)));
    for (double f : out)
        above = std::max(above, std::abs(Analog(t, f)));
    return 20.0 * std::log10(above / top);
}

// The implemented cascade's impulse response at the default rate: largest
// |h[n]| from sample 4096 (256 bits) on, over the largest |h[n]|.
double Ringing(const RX_Tables::FilterTable& t)
{
    const Design& d = Designed(t);
    const std::size_t sections = d.taps.size() / 6;
    std::vector<double> w1(sections, 0.0), w2(sections, 0.0);
    double peak = 0.0, tail = 0.0;
    for (std::size_t n = 0; n < (1u << 15); ++n) {
        double x = n == 0 ? 1.0 : 0.0;
        for (std::size_t k = 0; k < sections; ++k) {
            const double* c = &d.taps[6 * k];
            const double w0 = (x - c[4] * w1[k]) - c[5] * w2[k];
            x = (c[0] * w0 + c[1] * w1[k]) + c[2] * w2[k];
            w2[k] = w1[k];
            w1[k] = w0;
        }
        peak = std::max(peak, std::fabs(x));
        if (n >= 4096)
            tail = std::max(tail, std::fabs(x));
    }
    return tail / peak;
}

} // namespace

TEST(FilterLimits, NoOutOfBandPeakAndNoLongRinging)
{
    for (std::size_t i = 0; i < RX_Tables::AllFiltersCount; ++i) {
        const RX_Tables::FilterEntry& e = RX_Tables::AllFilters[i];
        const std::string id = std::string(e.owner) + "::" + e.name;
        SCOPED_TRACE(id);
        ASSERT_TRUE(Designed(*e.table).ok);
        // Chain 0 of the default corner's bank B is given with a pole pair of
        // Q near 1.3e4 at 37.6 GHz: its narrow peak stands 4.2 dB high.
        EXPECT_LE(OutOfBandDb(*e.table), id == Owner(3, 2) + "::S0" ? 4.3 : 3.0);
        EXPECT_LE(Ringing(*e.table), 6.2e-4);
    }
    // That given filter also rings longest of the given ones.
    EXPECT_NEAR(Ringing(*Find(Owner(3, 2), "S0")), 6.14e-4, 0.01e-4);
}
