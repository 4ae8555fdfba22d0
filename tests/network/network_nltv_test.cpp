// The time-domain network: its tanh stages, its agreement with the linear
// network for small signals, and block-wise processing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "network_support.h"

using rxtest::Harness;
using rxtest::PathSettings;
using rxtest::ReferencePath;

namespace {

const double kFs = 16.0 / 3.125e-11;

// A test waveform: a pulse train with a slow sine, scaled.
std::vector<double> Waveform(std::size_t n, double amplitude)
{
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = amplitude * (((i / 37) % 2 == 0 ? 1.0 : -1.0) + 0.3 * std::sin(0.01 * static_cast<double>(i)));
    return x;
}

template <class Net>
std::vector<double> Process(const PathSettings& s, const std::vector<double>& x)
{
    Harness<Net> h;
    h.net.corner = s.corner;
    h.net.eq_bst = s.eq_bst;
    h.net.drv_sel_gain = s.drv_sel_gain;
    std::vector<double> y;
    EXPECT_TRUE(h.Start());
    EXPECT_TRUE(h.Process(x, y));
    return y;
}

const PathSettings kCases[] = {{2, 0.0, 5}, {0, 12.0, 7}, {1, 17.0, 0}, {2, 19.0, 3}};

} // namespace

// Gain stage: 1.1765 tanh(0.85 x) in the time-domain network, 1.1765 (0.85 x)
// in the linear one; the same in all three corner chains.
TEST(NltvStages, GainStage)
{
    Harness<NLTV_RX_Signal_Path> nl;
    Harness<LTI_RX_Signal_Path> lin;
    ASSERT_TRUE(nl.Start());
    ASSERT_TRUE(lin.Start());
    for (int chain = 1; chain <= 3; ++chain) {
        EXPECT_NEAR(RX_SignalPathProbe::GainStageTail(nl.net, chain, 1.0), 0.81304, 5e-6);
        const double big = RX_SignalPathProbe::GainStageTail(nl.net, chain, 10.0);
        EXPECT_LT(big, 1.1765);
        EXPECT_GT(big, 1.1765 * (1.0 - 1e-6));
        EXPECT_EQ(RX_SignalPathProbe::GainStageTail(nl.net, chain, -10.0), -big);
        EXPECT_EQ(RX_SignalPathProbe::GainStageTail(nl.net, chain, 0.0), 0.0);
        EXPECT_EQ(RX_SignalPathProbe::GainStageTail(lin.net, chain, 1.0), 1.0000250000000002);
        for (double x : {0.3, -2.5, 7.0})
            EXPECT_EQ(RX_SignalPathProbe::GainStageTail(nl.net, chain, x),
                      RX_SignalPathProbe::GainStageTail(nl.net, 1, x));
    }
}

// Correction stage: the output is x - (m - 0.99 tanh(1.01 m)) in the
// time-domain network and x - (m - 0.99 (1.01 m)) in the linear one.
TEST(NltvStages, CorrectionStage)
{
    Harness<NLTV_RX_Signal_Path> nl;
    Harness<LTI_RX_Signal_Path> lin;
    ASSERT_TRUE(nl.Start());
    ASSERT_TRUE(lin.Start());
    const double x = 0.25;
    for (int chain = 1; chain <= 3; ++chain) {
        EXPECT_NEAR(x - RX_SignalPathProbe::CorrectionStageTail(nl.net, chain, x, 5.0), 4.0101, 5e-5);
        EXPECT_NEAR(x - RX_SignalPathProbe::CorrectionStageTail(nl.net, chain, x, 0.01), 1.34e-6, 5e-9);
        EXPECT_NEAR(x - RX_SignalPathProbe::CorrectionStageTail(lin.net, chain, x, 5.0), 0.0005, 1e-12);
        EXPECT_NEAR(x - RX_SignalPathProbe::CorrectionStageTail(lin.net, chain, x, 0.01), 1.0e-6, 1e-12);
        EXPECT_EQ(RX_SignalPathProbe::CorrectionStageTail(nl.net, chain, x, 0.0), x);
        for (double m : {0.7, -3.0})
            EXPECT_EQ(RX_SignalPathProbe::CorrectionStageTail(nl.net, chain, x, m),
                      RX_SignalPathProbe::CorrectionStageTail(nl.net, 1, x, m));
    }
}

// Large signals through the whole time-domain network follow the selected
// path rebuilt from the tables with the two tanh stages.
TEST(NltvNetwork, MatchesPathRebuiltFromTables)
{
    const std::vector<double> x = Waveform(3000, 3.0);
    for (const PathSettings& s : kCases) {
        SCOPED_TRACE("corner " + std::to_string(s.corner) + " eq_bst " + std::to_string(s.eq_bst));
        const std::vector<double> y = Process<NLTV_RX_Signal_Path>(s, x);
        ReferencePath ref(s, true, kFs);
        double peak = 0.0;
        std::vector<double> want;
        for (double v : x) {
            want.push_back(ref.Step(v));
            peak = std::max(peak, std::fabs(want.back()));
        }
        ASSERT_EQ(y.size(), want.size());
        for (std::size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(y[i], want[i], 3e-8 * peak) << "sample " << i;
    }
}

// For small signals the two networks agree to within 1e-9 relative, sample by
// sample (measured against at least a tenth of the peak near zero crossings).
TEST(NltvNetwork, SmallSignalsMatchLinearNetwork)
{
    const std::vector<double> x = Waveform(2000, 1e-6);
    for (const PathSettings& s : kCases) {
        SCOPED_TRACE("corner " + std::to_string(s.corner) + " eq_bst " + std::to_string(s.eq_bst));
        const std::vector<double> lin = Process<LTI_RX_Signal_Path>(s, x);
        const std::vector<double> nl = Process<NLTV_RX_Signal_Path>(s, x);
        ASSERT_EQ(lin.size(), nl.size());
        double peak = 0.0;
        for (double v : lin)
            peak = std::max(peak, std::fabs(v));
        for (std::size_t i = 0; i < lin.size(); ++i)
            ASSERT_NEAR(nl[i], lin[i], 1e-9 * std::max(std::fabs(lin[i]), 0.1 * peak)) << "sample " << i;
    }
}

// State carries over between blocks: a waveform run in one piece and the same
// waveform run in pieces, each through its own port arrays, give the same
// samples.
TEST(NltvNetwork, BlockSplittingGivesIdenticalOutput)
{
    const std::vector<double> x = Waveform(4000, 2.0);
    const std::vector<double> whole = Process<NLTV_RX_Signal_Path>(PathSettings{}, x);

    NLTV_RX_Signal_Path net;
    std::vector<double> ports(2, 0.0);
    net.dp1.SetBuffer(&ports[0], 1, 1, 0);
    net.dp2.SetBuffer(&ports[1], 1, 1, 0);
    ASSERT_TRUE(net.Setup());
    ASSERT_TRUE(net.Initialize());
    std::vector<double> pieces;
    std::size_t start = 0;
    for (std::size_t len : {1u, 7u, 500u, 1u, 1234u, 2257u}) {
        std::vector<double> in(1), out(1);
        net.dp1.SetBuffer(in.data(), 1, 1, 0);
        net.dp2.SetBuffer(out.data(), 1, 1, 0);
        for (std::size_t i = start; i < start + len; ++i) {
            in[0] = x[i];
            ASSERT_TRUE(net.Run());
            pieces.push_back(out[0]);
        }
        start += len;
    }
    ASSERT_EQ(start, x.size());
    EXPECT_EQ(pieces, whole);
    EXPECT_TRUE(net.Finalize());
}
