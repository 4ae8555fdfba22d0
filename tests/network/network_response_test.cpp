// Responses of the linear receive network against the path rebuilt from the
// coefficient tables.
#include <gtest/gtest.h>

#include <algorithm>

#include "network_support.h"

using rxtest::ExpectClose;
using rxtest::Harness;
using rxtest::PathSettings;
using rxtest::ReferencePath;

namespace {

const double kFs = 16.0 / 3.125e-11;

template <class Net>
std::vector<double> RunNetwork(const PathSettings& s, const std::vector<double>& x, double noise = 0.0)
{
    Harness<Net> h;
    h.net.corner = s.corner;
    h.net.eq_bst = s.eq_bst;
    h.net.drv_sel_gain = s.drv_sel_gain;
    h.net.noise = noise;
    std::vector<double> y;
    EXPECT_TRUE(h.Start());
    EXPECT_TRUE(h.Process(x, y));
    return y;
}

std::vector<double> RunReference(const PathSettings& s, const std::vector<double>& x, bool tanhStages)
{
    ReferencePath ref(s, tanhStages, kFs);
    std::vector<double> y;
    for (double v : x)
        y.push_back(ref.Step(v));
    return y;
}

const PathSettings kCases[] = {
    {2, 0.0, 5},  // defaults
    {0, 0.0, 5},  {1, 0.0, 5},  {0, 8.0, 3},  {0, 19.4, 7}, {1, 6.0, 0},
    {1, 15.0, 1}, {2, 7.0, 5},  {2, 14.5, 7}, {2, 19.0, 2}, {1, 16.6, 6},
};

} // namespace

// Impulse and step responses of the selected path, for several settings.
TEST(NetworkResponse, MatchesPathRebuiltFromTables)
{
    for (const PathSettings& s : kCases) {
        SCOPED_TRACE("corner " + std::to_string(s.corner) + " eq_bst " + std::to_string(s.eq_bst) +
                     " drv_sel_gain " + std::to_string(s.drv_sel_gain));
        const std::vector<double> impulse = rxtest::Impulse(3000);
        ExpectClose(RunNetwork<LTI_RX_Signal_Path>(s, impulse), RunReference(s, impulse, false), 1e-8);
        const std::vector<double> step = rxtest::Step(3000);
        ExpectClose(RunNetwork<LTI_RX_Signal_Path>(s, step), RunReference(s, step, false), 1e-8);
    }
}

// The default path's DC gain is the product of the gains stated for it:
// bank B chain 0 of the default corner (0.516742), driver chain 5
// (1.86764), the two bandwidth stages (1), the gain stage (1.000025) and the
// correction stage (0.9999999890517898). Slow low-level modes of the
// equaliser take a long step to settle within 1e-6.
TEST(NetworkResponse, DefaultDcGain)
{
    const PathSettings defaults;
    const double dc = ReferencePath(defaults, false, kFs).DcGain();
    const double stated = 0.516742 * 1.86764 * 1.1765 * 0.85 * 0.9999999890517898;
    EXPECT_NEAR(dc, stated, 3e-6 * stated);
    const std::vector<double> y = RunNetwork<LTI_RX_Signal_Path>(defaults, rxtest::Step(100000));
    EXPECT_NEAR(y.back(), dc, 1e-6 * dc);
}

// With noise 0 the output is exactly the selected chain's; noise adds a
// filtered random term that differs between initialisations.
TEST(NetworkResponse, NoiseLevel)
{
    const PathSettings defaults;
    const std::vector<double> x = rxtest::Impulse(400);
    const std::vector<double> quiet = RunNetwork<LTI_RX_Signal_Path>(defaults, x, 0.0);
    EXPECT_EQ(quiet, RunNetwork<LTI_RX_Signal_Path>(defaults, x, 0.0));
    const std::vector<double> noisy1 = RunNetwork<LTI_RX_Signal_Path>(defaults, x, 1.0);
    const std::vector<double> noisy2 = RunNetwork<LTI_RX_Signal_Path>(defaults, x, 1.0);
    EXPECT_NE(noisy1, quiet);
    EXPECT_NE(noisy1, noisy2);
    double power = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        power += (noisy1[i] - quiet[i]) * (noisy1[i] - quiet[i]);
    const double rms = std::sqrt(power / static_cast<double>(x.size()));
    // 2.7 x 0.005 x a filter of unit DC gain: of the order of 0.01.
    EXPECT_GT(rms, 1e-3);
    EXPECT_LT(rms, 0.1);
}

// Every Initialize starts all filters from zero state, with or without a
// Finalize in between.
TEST(NetworkResponse, InitializeRestartsFromZeroState)
{
    Harness<LTI_RX_Signal_Path> h;
    ASSERT_TRUE(h.Start());
    const std::vector<double> x = rxtest::Impulse(300);
    std::vector<double> first, second, third;
    ASSERT_TRUE(h.Process(x, first));
    ASSERT_TRUE(h.net.Finalize());
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.Process(x, second));
    ASSERT_TRUE(h.net.Initialize());
    ASSERT_TRUE(h.Process(x, third));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
}

// Bank A never reaches the output: changing all its filters changes its own
// output but not the network's, for every valid eq_bst.
TEST(NetworkResponse, BankAHasNoEffect)
{
    const std::vector<double> x = rxtest::Impulse(60);
    for (int e = 0; e < 20; ++e) {
        SCOPED_TRACE("eq_bst " + std::to_string(e));
        Harness<LTI_RX_Signal_Path> plain, changed;
        plain.net.eq_bst = changed.net.eq_bst = e;
        ASSERT_TRUE(plain.net.Setup());
        ASSERT_TRUE(changed.net.Setup());
        RX_SignalPathProbe::ScaleBankAGains(changed.net, -7.0);
        ASSERT_TRUE(plain.net.Initialize());
        ASSERT_TRUE(changed.net.Initialize());
        bool bankDiffers = false;
        for (double v : x) {
            plain.in = changed.in = v;
            ASSERT_TRUE(plain.net.Run());
            ASSERT_TRUE(changed.net.Run());
            ASSERT_EQ(plain.out, changed.out);
            for (int chain = 1; chain <= 3; ++chain)
                bankDiffers |= RX_SignalPathProbe::BankAOutput(plain.net, chain) !=
                               RX_SignalPathProbe::BankAOutput(changed.net, chain);
        }
        EXPECT_TRUE(bankDiffers);
    }
}

// cross selects nothing, a second Setup changes nothing, and parameters
// changed after Setup wait for the next Setup.
TEST(NetworkResponse, SetupAppliesParametersOnce)
{
    const std::vector<double> x = rxtest::Impulse(200);
    const std::vector<double> expected = RunNetwork<LTI_RX_Signal_Path>(PathSettings{}, x);

    Harness<LTI_RX_Signal_Path> h;
    h.net.cross = 7.3;
    ASSERT_TRUE(h.net.Setup());
    ASSERT_TRUE(h.net.Setup());
    h.net.corner = 0.0;
    h.net.eq_bst = 25.0;
    h.net.noise = 1.0;
    ASSERT_TRUE(h.net.Initialize());
    std::vector<double> y;
    ASSERT_TRUE(h.Process(x, y));
    EXPECT_EQ(y, expected);

    // The next Setup takes them.
    ASSERT_TRUE(h.net.Setup());
    ASSERT_TRUE(h.net.Initialize());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(h.net.Run());
    EXPECT_EQ(rxtest::Lines(::testing::internal::GetCapturedStderr()).size(), 9u);
}
