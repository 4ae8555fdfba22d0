// Selector wiring of the receive network: which chain every eq_bst and
// drv_sel_gain value reaches, in each corner chain, checked against chains
// rebuilt from the coefficient tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "network_support.h"

using rxtest::ExpectClose;
using rxtest::Harness;
using rxtest::PathSettings;
using rxtest::ReferenceFilter;
using rxtest::ReferencePath;

namespace {

const double kFs = 16.0 / 3.125e-11;
const std::size_t kSamples = 1500;

// Equaliser bank A: the chain that ends at multiplexer input k, and the
// second filters of the first corner chain.
const int kBankAChain[20] = {17, 1, 2, 3, 4, 5, 6, 7, 9, 8, 10, 11, 12, 13, 14, 15, 18, 16, 19, 20};

std::vector<double> BankAReference(int corner, int input, const std::vector<double>& x)
{
    const std::string owner = "Subnetwork_Subnetwork" + std::to_string(corner) + "_Subnetwork1";
    const int chain = kBankAChain[input];
    std::vector<ReferenceFilter> filters;
    filters.emplace_back(rxtest::Table(owner, "S" + std::to_string(chain) + "_up"), kFs);
    if (corner == 1 && (chain == 4 || chain == 15))
        filters.emplace_back(rxtest::Table(owner, "S" + std::to_string(chain) + "_post"), kFs);
    std::vector<double> y;
    for (double v : x) {
        for (ReferenceFilter& f : filters)
            v = f.Step(v);
        y.push_back(v);
    }
    return y;
}

} // namespace

// Every eq_bst 0..19 selects the bank-A chain of its multiplexer input in
// all three corner chains (S17 on input 0, S9 and S8 swapped on 8 and 9,
// S18, S16, S19, S20 on 16 to 19).
TEST(NetworkSelection, BankAChainPerInput)
{
    const std::vector<double> x = rxtest::Impulse(kSamples);
    for (int input = 0; input < 20; ++input) {
        SCOPED_TRACE("eq_bst " + std::to_string(input));
        Harness<LTI_RX_Signal_Path> h;
        h.net.eq_bst = input;
        h.net.noise = 0.0;
        ASSERT_TRUE(h.Start());
        std::vector<double> got[3];
        for (double v : x) {
            h.in = v;
            ASSERT_TRUE(h.net.Run());
            for (int n = 1; n <= 3; ++n)
                got[n - 1].push_back(RX_SignalPathProbe::BankAOutput(h.net, n));
        }
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE("corner chain " + std::to_string(n));
            ExpectClose(got[n - 1], BankAReference(n, input, x), 1e-7);
        }
    }
}

// Every eq_bst 0..19 (with every drv_sel_gain 0..7 along the way) reaches the
// output through the bank-B chain, bandwidth filter and correction gain it
// selects, in every corner; the values just either side of the 14.5
// threshold switch the bandwidth filter without changing the chain.
TEST(NetworkSelection, OutputPathPerSetting)
{
    const double above = std::nextafter(14.5, std::numeric_limits<double>::infinity());
    std::vector<PathSettings> cases;
    for (int corner = 0; corner < 3; ++corner) {
        for (int e = 0; e < 20; ++e)
            cases.push_back({corner, static_cast<double>(e), (e + corner) % 8});
        cases.push_back({corner, above, 4});
        cases.push_back({corner, 14.5, 4});
    }
    const std::vector<double> x = rxtest::Impulse(kSamples);
    for (const PathSettings& s : cases) {
        std::ostringstream trace;
        trace.precision(17);
        trace << "corner " << s.corner << " eq_bst " << s.eq_bst << " drv_sel_gain " << s.drv_sel_gain;
        SCOPED_TRACE(trace.str());
        Harness<LTI_RX_Signal_Path> h;
        h.net.corner = s.corner;
        h.net.eq_bst = s.eq_bst;
        h.net.drv_sel_gain = s.drv_sel_gain;
        h.net.noise = 0.0;
        ASSERT_TRUE(h.Start());
        std::vector<double> y;
        ASSERT_TRUE(h.Process(x, y));
        ReferencePath ref(s, false, kFs);
        std::vector<double> want;
        for (double v : x)
            want.push_back(ref.Step(v));
        ExpectClose(y, want, 1e-8);
    }
}
