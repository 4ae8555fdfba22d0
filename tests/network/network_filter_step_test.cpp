// Every filter of the receive networks, designed from its table at the
// networks' sample rate, steps bit for bit like the plain direct-form-II
// recursion over its designed taps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Quarvelin/Models/AMI/SDomainIIR.h"
#include "RX_FilterTables.h"

namespace {

std::uint64_t Bits(double v)
{
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

} // namespace

TEST(NetworkFilters, StepEqualsPlainRecursionOverTheTapsBitForBit)
{
    const double fs = 16.0 / 3.125e-11;
    for (std::size_t i = 0; i < RX_Tables::AllFiltersCount; ++i) {
        const RX_Tables::FilterEntry& e = RX_Tables::AllFilters[i];
        SCOPED_TRACE(std::string(e.owner) + "::" + e.name);
        QuarvelinModelBuilder::SDomainIIR f;
        double in = 0.0;
        double out = 0.0;
        ASSERT_TRUE(RX_Tables::LoadFilter(f, *e.table, fs));
        f.m_dInput.SetBuffer(&in, 1, 1, 0);
        f.m_dOutput[0].SetBuffer(&out, 1, 1, 0);
        ASSERT_TRUE(f.Initialize());

        // w0 = (x - A1 w1) - A2 w2, y = (B0 w0 + B1 w1) + B2 w2 per section.
        const std::vector<double> taps(f.m_pTaps, f.m_pTaps + f.m_iNumTaps);
        const std::size_t n = taps.size() / 6;
        std::vector<double> w1(n, 0.0), w2(n, 0.0);
        std::uint32_t lcg = 2024u + static_cast<std::uint32_t>(i);
        for (int k = 0; k < 2000; ++k) {
            lcg = lcg * 1664525u + 1013904223u;
            // An impulse, a stretch of steps, then random samples.
            const double x = k == 0 ? 1.0 : k < 300 ? 0.25 : static_cast<double>(lcg >> 8) / 16777216.0 - 0.5;
            double y = x;
            for (std::size_t s = 0; s < n; ++s) {
                const double* t = taps.data() + 6 * s;
                const double w0 = (y - t[4] * w1[s]) - t[5] * w2[s];
                y = (t[0] * w0 + t[1] * w1[s]) + t[2] * w2[s];
                w2[s] = w1[s];
                w1[s] = w0;
            }
            if (f.FilterGain < 0.0)
                y = -y;
            in = x;
            ASSERT_TRUE(f.Run());
            ASSERT_EQ(Bits(out), Bits(y)) << "sample " << k;
        }
    }
}
