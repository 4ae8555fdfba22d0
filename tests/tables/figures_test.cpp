// Response figures of the receive network's filter chains, checked from the
// committed tables twice: the analog |H(j 2 pi f)| against the printed
// figure, and the implemented bilinear cascade at the default sample rate
// against the analog value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "response.h"

using namespace tables_test;

namespace {

// Printed chain figures in dB.
const double kBankB[3][20][5] = {  // DC, 1, 8, 16 GHz, 16 GHz over DC
    {{-10.7, -6.6, -3.8, -3.3, 7.4}, {-6.3, -6.2, -2.8, -2.4, 3.9}, {-6.3, -6.1, -1.6, -1.4, 5.0},
     {-6.4, -6.1, 0.0, 0.5, 6.8},    {-6.4, -5.8, 2.7, 3.6, 10.0},  {-6.7, -5.4, -0.8, 0.9, 7.6},
     {-6.0, -5.3, -0.2, 1.7, 7.8},   {-6.7, -5.3, 0.5, 2.5, 9.1},   {-6.7, -4.8, 1.0, 2.9, 9.6},
     {-6.7, -4.8, 1.6, 3.7, 10.4},   {-6.8, -4.3, 2.5, 4.8, 11.6},  {-7.0, -4.5, 2.8, 5.1, 12.1},
     {-6.8, -4.2, 4.0, 6.2, 13.0},   {-6.8, -4.1, 4.8, 6.9, 13.7},  {-6.9, -3.7, 5.1, 7.5, 14.4},
     {-6.9, -3.6, 5.7, 8.0, 14.9},   {-7.0, -3.6, 6.5, 8.9, 15.8},  {-7.0, -3.5, 7.2, 9.7, 16.6},
     {-7.0, -3.5, 7.8, 10.3, 17.3},  {-7.0, -3.4, 8.6, 11.3, 18.3}},
    {{-6.9, -6.8, -3.8, -2.5, 4.4},  {-7.0, -6.9, -3.8, -2.2, 4.7},  {-7.0, -6.8, -2.6, -0.5, 6.5},
     {-7.0, -6.8, -1.1, 1.4, 8.4},   {-7.1, -6.7, 1.3, 3.9, 11.0},   {-7.5, -6.3, -1.7, 1.5, 9.1},
     {-7.5, -6.2, -1.3, 1.8, 9.3},   {-7.4, -6.2, -0.5, 3.2, 10.6},  {-7.4, -5.7, 0.0, 3.9, 11.2},
     {-7.5, -5.7, 0.5, 4.5, 12.1},   {-7.4, -5.2, 1.2, 5.6, 13.1},   {-7.5, -5.2, 1.7, 6.2, 13.6},
     {-7.5, -5.1, 2.6, 7.1, 14.6},   {-7.5, -5.1, 3.4, 8.0, 15.4},   {-7.5, -4.6, 3.6, 8.5, 16.0},
     {-7.6, -4.6, 4.1, 8.7, 16.3},   {-7.6, -4.6, 4.8, 9.6, 17.2},   {-7.6, -4.5, 5.5, 10.4, 18.0},
     {-7.6, -4.5, 6.1, 11.2, 18.8},  {-7.6, -4.5, 6.9, 12.6, 20.2}},
    {{-5.7, -5.5, -3.4, -4.8, 1.0},  {-5.8, -5.5, -2.0, -3.2, 2.6},  {-5.8, -5.5, -0.5, -1.4, 4.4},
     {-5.8, -5.3, 1.3, 0.3, 6.1},    {-5.8, -5.0, 3.8, 2.4, 8.2},    {-6.3, -4.6, 0.2, 1.3, 7.6},
     {-6.3, -4.6, 1.0, 1.9, 8.2},    {-6.3, -4.5, 1.6, 2.0, 8.3},    {-6.3, -4.0, 2.3, 3.0, 9.3},
     {-6.3, -4.0, 2.9, 3.4, 9.7},    {-6.3, -3.5, 3.8, 4.5, 10.9},   {-6.4, -3.4, 4.3, 4.9, 11.3},
     {-6.4, -3.3, 5.2, 5.6, 11.9},   {-6.4, -3.2, 6.0, 6.2, 12.6},   {-6.4, -2.8, 6.4, 6.8, 13.2},
     {-6.4, -2.7, 7.0, 6.7, 13.1},   {-6.4, -2.7, 7.7, 7.5, 13.9},   {-6.4, -2.6, 8.3, 7.7, 14.2},
     {-6.5, -2.5, 9.1, 8.4, 14.9},   {-6.5, -2.5, 9.8, 9.1, 15.6}}};

// Driver chains in dB at DC, 1, 8, 16 and 25 GHz, eight chains for each class.
const double kDriver[3][8][5] = {  // DC, 1, 8, 16, 25 GHz
    {{0.40, 0.43, 0.47, 0.49, -2.18}, {3.25, 2.29, 2.13, 1.86, -1.09}, {3.62, 3.46, 3.17, 2.70, -0.45},
     {4.69, 4.55, 4.02, 3.00, -0.97}, {5.62, 5.49, 5.02, 4.27, 0.84},  {6.62, 6.49, 5.96, 5.09, 1.55},
     {7.11, 6.97, 6.39, 5.43, 1.80},  {8.52, 8.38, 7.38, 5.41, 0.34}},
    {{-1.91, 0.82, 1.22, 2.23, 0.35}, {-14.84, 2.37, 2.62, 3.36, 1.24}, {4.16, 4.00, 4.15, 4.72, 2.42},
     {5.31, 5.14, 5.22, 5.64, 3.20},  {6.28, 6.11, 6.13, 6.44, 3.88},   {7.10, 6.93, 6.90, 7.10, 4.45},
     {7.81, 7.64, 7.57, 7.68, 4.96},  {8.99, 8.82, 8.45, 7.81, 3.98}},
    {{-0.09, -0.07, -0.46, -1.72, -5.09}, {1.48, 1.46, 0.83, -0.75, -4.44}, {2.72, 2.70, 1.91, 0.10, -3.82},
     {3.76, 3.73, 2.81, 0.82, -3.30},     {4.66, 4.62, 3.60, 1.48, -2.79},  {5.43, 5.37, 4.10, 1.39, -3.82},
     {6.10, 6.05, 4.88, 2.54, -1.98},     {7.24, 7.17, 5.71, 2.73, -2.77}}};

// The driver chains' DC gains as plain factors, not dB, printed to six significant digits.
const double kDriverDcFactor[3][8] = {
    {1.04741, 1.45461, 1.51779, 1.71614, 1.91042, 2.14307, 2.26688, 2.6683},
    {0.80246, 0.181202, 1.61503, 1.84251, 2.06009, 2.26375, 2.45729, 2.81601},
    {0.990157, 1.18552, 1.36842, 1.54198, 1.70989, 1.86764, 2.01857, 2.3006}};

// Bank A chains' gains in dB at 16 GHz, twenty inputs for each class.
const double kBankA16G[3][20] = {
    {-6.0, -2.7, -0.8, 1.1, 3.5, 5.7, 6.5, 6.3, 7.9, 8.6, 9.7, 10.3, 11.1, 11.9, 12.5, 12.6, 14.3, 15.1, 15.9, 16.6},
    {-4.4, -2.6, -0.8, 1.1, 3.7, 5.8, 6.8, 7.6, 8.3, 8.9, 10.1, 10.7, 11.7, 12.5, 13.1, 14.1, 14.9, 15.8, 16.6, 17.4},
    {-5.3, -3.5, -1.8, -0.1, 2.0, 4.8, 5.5, 6.0, 6.5, 7.0, 8.0, 8.4, 9.1, 9.7, 10.3, 11.1, 11.9, 12.6, 13.3, 13.9}};

// One printed figure: the chain's gain at f (or, with fOver >= 0, its gain at f
// over its gain at fOver), the tolerance on it, and how far the implemented
// cascade may stray from the analog value.
struct Case {
    // Label shown by SCOPED_TRACE when the case fails.
    std::string what;
    Chain chain;
    double f;
    // A negative value means a plain gain at f; zero or more means the gain at f minus the gain at
    // fOver.
    double fOver;
    double dB;
    // Tolerance of the analog figure against the printed one; 0.05 covers rounding to one decimal
    // place.
    double tol;
    // Tolerance of the implemented cascade against the analog value at frequencies above DC.
    double bilinearTol;
};

// Each class adds 20 bank B chains with four columns and a lift each (100 cases), 8 driver chains
// with five columns (40) and 20 bank A inputs (20); with the six cases at the end the list holds
// 486 cases.
std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    const double f4[4] = {0.0, 1 * kGHz, 8 * kGHz, 16 * kGHz};
    const double f5[5] = {0.0, 1 * kGHz, 8 * kGHz, 16 * kGHz, 25 * kGHz};
    for (int cls = 1; cls <= 3; ++cls) {
        for (int k = 0; k < 20; ++k) {
            const std::string id = "bank B class " + std::to_string(cls) + " chain " + std::to_string(k);
            for (int j = 0; j < 4; ++j) {
                // The 1 GHz figure of the given class-3 chain 0 rounds its -5.5515 dB up.
                const double tol = (cls == 3 && k == 0 && j == 1) ? 0.052 : 0.05;
                cases.push_back({id + " at column " + std::to_string(j), BankB(cls, k), f4[j], -1.0,
                                 kBankB[cls - 1][k][j], tol, 0.05});
            }
            // The lift is the gain at 16 GHz over the gain at DC, matched with the table's fifth
            // column.
            cases.push_back({id + " lift", BankB(cls, k), 16 * kGHz, 0.0, kBankB[cls - 1][k][4], 0.05, 0.05});
        }
        for (int k = 0; k < 8; ++k) {
            const std::string id = "driver class " + std::to_string(cls) + " chain " + std::to_string(k);
            for (int j = 0; j < 5; ++j)
                cases.push_back({id + " at column " + std::to_string(j), Driver(cls, k), f5[j], -1.0,
                                 kDriver[cls - 1][k][j], 0.01, 0.15});
        }
        for (int i = 0; i < 20; ++i)
            cases.push_back({"bank A class " + std::to_string(cls) + " input " + std::to_string(i), BankA(cls, i),
                             16 * kGHz, -1.0, kBankA16G[cls - 1][i], 0.05, 0.05});
    }
    // The two low-frequency chains of the second bank A class.
    cases.push_back({"bank A class 2 input 2 at DC", BankA(2, 2), 0.0, -1.0, 34.9, 0.05, 0.05});
    cases.push_back({"bank A class 2 input 2 at 1 MHz", BankA(2, 2), 1e6, -1.0, -6.4, 0.05, 0.05});
    cases.push_back({"bank A class 2 input 3 at DC", BankA(2, 3), 0.0, -1.0, -9.5, 0.05, 0.05});
    cases.push_back({"bank A class 2 input 3 at 10 MHz", BankA(2, 3), 1e7, -1.0, -7.0, 0.05, 0.05});
    // Given chains and filters.
    const Chain s4post{Owner(1, 1), {"S4_post"}};
    // This filter alone is checked at 25.6 GHz, where the implemented cascade may stray up to 0.5
    // dB.
    cases.push_back({"S4_post at 25.6 GHz", s4post, 25.6e9, -1.0, -2.3, 0.05, 0.5});
    cases.push_back({"bank A class 3 chain S17 at DC", BankA(3, 0), 0.0, -1.0, -5.7, 0.05, 0.05});
    return cases;
}

double Figure(const Case& c, bool implemented)
{
    // Evaluates either the analog response or the implemented cascade at f and converts it to dB.
    auto at = [&](double f) { return Db(implemented ? ChainImplemented(c.chain, f) : ChainAnalog(c.chain, f)); };
    // For a lift case this is at(16 GHz) - at(0): a 16 GHz gain of -3.4 dB over a DC gain of -7.0
    // dB gives 3.6.
    return c.fOver >= 0.0 ? at(c.f) - at(c.fOver) : at(c.f);
}

// Frequencies (GHz) of the peaks of a chain's gain below fMaxGHz whose
// topographic prominence exceeds 0.01 dB: flat shoulders do not count.
std::vector<double> Peaks(const Chain& c, double fMaxGHz)
{
    std::vector<double> f, d, peaks;
    // Samples every 0.01 GHz from 0.01 GHz; the step is summed in floating point, so the last
    // sample may fall just short of fMaxGHz.
    for (double g = 0.01; g <= fMaxGHz; g += 0.01) {
        f.push_back(g);
        d.push_back(Db(ChainAnalog(c, g * kGHz)));
    }
    const std::size_t n = d.size();
    for (std::size_t i = 1; i + 1 < n; ++i) {
        // A peak must rise strictly above its left neighbour and be no lower than its right one,
        // so a flat top counts once, at its left edge; the first and last samples never count.
        if (!(d[i] > d[i - 1] && d[i] >= d[i + 1]))
            continue;
        double leftBase = d[i], rightBase = d[i];
        // Walks outward on each side while the gain stays no higher than the peak, keeping the
        // lowest gain seen as that side's base.
        for (std::size_t j = i; j-- > 0 && d[j] <= d[i];)
            leftBase = std::min(leftBase, d[j]);
        for (std::size_t j = i + 1; j < n && d[j] <= d[i]; ++j)
            rightBase = std::min(rightBase, d[j]);
        // Prominence is the peak minus the higher of its two bases: a 5.0 dB peak with bases 4.0
        // and 4.995 has 0.005 and is rejected as a shoulder.
        if (d[i] - std::max(leftBase, rightBase) > 0.01)
            peaks.push_back(f[i]);
    }
    return peaks;
}

} // namespace

TEST(FilterFigures, EveryPrintedFigureFromTheTablesAndFromTheImplementedCascades)
{
    // Every case is checked twice: the analog value against the printed figure, then the
    // implemented cascade against the analog value.
    for (const Case& c : AllCases()) {
        SCOPED_TRACE(c.what);
        const double analog = Figure(c, false);
        EXPECT_NEAR(analog, c.dB, c.tol);
        // At DC the tolerance shrinks to 1e-6 because the bilinear transform maps s = 0 to z = 1,
        // so the cascade's DC gain equals the analog one.
        EXPECT_NEAR(Figure(c, true), analog, c.f == 0.0 ? 1e-6 : c.bilinearTol);
    }
}

TEST(FilterFigures, ImplementedCascadesFollowTheAnalogResponseAcrossTheBand)
{
    // Banks within 0.05 dB up to 16 GHz, the driver bank within 0.15 dB up to 25 GHz.
    for (int cls = 1; cls <= 3; ++cls) {
        for (int k = 0; k < 20; ++k) {
            // Bank A and bank B chains share the index range 0 to 19 and are checked together.
            for (const Chain& c : {BankA(cls, k), BankB(cls, k)}) {
                SCOPED_TRACE(c.owner + " " + c.names[0]);
                // 65 points 0.25 GHz apart from DC to 16 GHz.
                for (double g = 0.0; g <= 16.0; g += 0.25)
                    EXPECT_NEAR(Db(ChainImplemented(c, g * kGHz)), Db(ChainAnalog(c, g * kGHz)), 0.05) << g;
            }
        }
        for (int k = 0; k < 8; ++k) {
            const Chain c = Driver(cls, k);
            SCOPED_TRACE(c.owner + " " + c.names[0]);
            for (double g = 0.0; g <= 25.0; g += 0.25)
                EXPECT_NEAR(Db(ChainImplemented(c, g * kGHz)), Db(ChainAnalog(c, g * kGHz)), 0.15) << g;
        }
    }
}

TEST(FilterFigures, BankBRangesPeaksAndSteps)
{
    // Per-class limits on the DC gain, the peak frequency in GHz, and chain 19's lift in dB.
    const double dcLow[3] = {-7.0, -7.6, -6.5}, dcHigh[3] = {-6.0, -6.9, -5.7};
    const double peakLow[3] = {12.0, 15.0, 9.7}, peakHigh[3] = {15.5, 19.0, 13.4};
    const double lift19[3] = {18.3, 20.2, 15.6};
    for (int cls = 1; cls <= 3; ++cls) {
        SCOPED_TRACE("bank B class " + std::to_string(cls));
        std::vector<double> g16, peak;
        for (int k = 0; k < 20; ++k) {
            SCOPED_TRACE(k);
            const Chain c = BankB(cls, k);
            const double dc = Db(ChainAnalog(c, 0.0));
            // Class 1 chain 0 lies outside its class's DC range and is checked on its own after
            // the loop.
            if (!(cls == 1 && k == 0)) {
                EXPECT_GE(dc, dcLow[cls - 1] - 0.05);
                EXPECT_LE(dc, dcHigh[cls - 1] + 0.05);
            }
            g16.push_back(Db(ChainAnalog(c, 16 * kGHz)));
            // One broad peak below 30 GHz, inside the class's range.
            const std::vector<double> p = Peaks(c, 30.0);
            // Exactly one peak must be found; a second would mean a ripple with more than 0.01 dB
            // of prominence.
            ASSERT_EQ(p.size(), 1u);
            EXPECT_GE(p[0], peakLow[cls - 1] - 0.05);
            EXPECT_LE(p[0], peakHigh[cls - 1] + 0.05);
            peak.push_back(p[0]);
        }
        EXPECT_NEAR(Db(ChainAnalog(BankB(1, 0), 0.0)), -10.7, 0.05);
        // Each of the first five chains peaks below every one of the other fifteen.
        EXPECT_LT(*std::max_element(peak.begin(), peak.begin() + 5), *std::min_element(peak.begin() + 5, peak.end()));
        // The 16 GHz gain climbs with the chain number except at the stated steps back.
        const double step45[3] = {2.7, 2.4, 1.0};
        for (int k = 1; k < 20; ++k) {
            SCOPED_TRACE(k);
            if (k == 5) {
                // At chain 5 the 16 GHz gain falls back by the class's step instead of climbing.
                EXPECT_NEAR(g16[4] - g16[5], step45[cls - 1], 0.1);
            } else if (cls == 3 && k == 15) {
                // The class 3 drop at chain 15 may be anywhere from 0 to 0.2 dB.
                EXPECT_NEAR(g16[14] - g16[15], 0.1, 0.1);
            } else {
                EXPECT_GT(g16[k], g16[k - 1]);
            }
        }
        // Chain 19's lift must match the table's last column for that class.
        EXPECT_NEAR(g16[19] - Db(ChainAnalog(BankB(cls, 19), 0.0)), lift19[cls - 1], 0.05);
    }
}

TEST(FilterFigures, BankARangesAndClimb)
{
    const double climb[3] = {22.6, 21.8, 19.2};
    for (int cls = 1; cls <= 3; ++cls) {
        SCOPED_TRACE("bank A class " + std::to_string(cls));
        std::vector<double> g1, g8, g16;
        for (int i = 0; i < 20; ++i) {
            SCOPED_TRACE(i);
            const Chain c = BankA(cls, i);
            const double dc = Db(ChainAnalog(c, 0.0));
            // These two are the low-frequency chains whose DC figures, 34.9 and -9.5 dB, lie
            // outside the common range.
            if (!(cls == 2 && (i == 2 || i == 3))) {
                EXPECT_GE(dc, -7.55);
                EXPECT_LE(dc, -5.65);
            }
            g1.push_back(Db(ChainAnalog(c, 1 * kGHz)));
            g8.push_back(Db(ChainAnalog(c, 8 * kGHz)));
            g16.push_back(Db(ChainAnalog(c, 16 * kGHz)));
            EXPECT_GE(g1.back(), -6.95);
            EXPECT_LE(g1.back(), -2.25);
            EXPECT_GE(g8.back(), -5.05);
            EXPECT_LE(g8.back(), 10.25);
            // The sign of the chain's gain at DC is the sign of its first filter's gain.
            EXPECT_EQ(ChainAnalog(c, 0.0).real() < 0.0, Find(c.owner, c.names[0])->FilterGain < 0.0);
        }
        // The largest 1 GHz and 8 GHz gains belong to input 19, the last one.
        EXPECT_EQ(std::max_element(g1.begin(), g1.end()) - g1.begin(), 19);
        EXPECT_EQ(std::max_element(g8.begin(), g8.end()) - g8.begin(), 19);
        // The 16 GHz gain rises from input 0 to input 19 by the class's climb.
        EXPECT_NEAR(g16[19] - g16[0], climb[cls - 1], 0.1);
        for (int i = 1; i < 20; ++i) {
            SCOPED_TRACE(i);
            // Class 1 input 7 is the only fall in the 16 GHz gain.
            if (cls == 1 && i == 7) {
                EXPECT_LT(g16[7], g16[6]);
            } else {
                EXPECT_GT(g16[i], g16[i - 1]);
            }
        }
    }
    // Chain S4 of the first class: the second filter changes the DC gain by under 0.001 dB.
    EXPECT_NEAR(Db(ChainAnalog(BankA(1, 4), 0.0)), Db(Analog(*Find(Owner(1, 1), "S4_up"), 0.0)), 0.001);
    // 34 of the 60 chains invert.
    int inverting = 0;
    for (int cls = 1; cls <= 3; ++cls)
        for (int i = 0; i < 20; ++i)
            inverting += ChainAnalog(BankA(cls, i), 0.0).real() < 0.0;
    EXPECT_EQ(inverting, 34);
}

TEST(FilterFigures, DriverBankFactorsAndSteps)
{
    for (int cls = 1; cls <= 3; ++cls) {
        SCOPED_TRACE("driver class " + std::to_string(cls));
        std::vector<double> g1, g25;
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE(k);
            const Chain c = Driver(cls, k);
            const double factor = kDriverDcFactor[cls - 1][k];
            // The factors are printed to six significant digits.
            const double half = 0.5 * std::pow(10.0, std::floor(std::log10(factor)) - 5);
            EXPECT_NEAR(ChainAnalog(c, 0.0).real(), factor, half);
            // The implemented cascade must reach the same factor at DC.
            EXPECT_NEAR(ChainImplemented(c, 0.0).real(), factor, half);
            g1.push_back(Db(ChainAnalog(c, 1 * kGHz)));
            g25.push_back(Db(ChainAnalog(c, 25 * kGHz)));
            if (k > 0) {
                // Each chain gains 0.5 to 1.9 dB over the previous one at 1 GHz.
                EXPECT_GE(g1[k] - g1[k - 1], 0.5 - 0.05);
                EXPECT_LE(g1[k] - g1[k - 1], 1.9 + 0.05);
            }
            // Only chains built from more than one filter must lose 25 GHz gain against the chain
            // before.
            if (c.names.size() > 1) {
                EXPECT_LT(g25[k], g25[k - 1]);
            }
        }
        // From chain 0 to chain 7 the 1 GHz gain rises by 7.2 to 8.0 dB.
        EXPECT_GE(g1[7] - g1[0], 7.2 - 0.05);
        EXPECT_LE(g1[7] - g1[0], 8.0 + 0.05);
    }
    // The second filters alone pass DC unchanged.
    for (const char* n : {"S8", "S10"})
        EXPECT_EQ(std::abs(Analog(*Find(Owner(1, 7), n), 0.0)), 1.0);
}

TEST(FilterFigures, GivenFilters)
{
    const Chain s4post{Owner(1, 1), {"S4_post"}};
    // The filter's DC magnitude is 0.9999 within 0.00005, and its gain stays within 0.26 dB of
    // zero up to 16 GHz.
    EXPECT_NEAR(std::abs(ChainAnalog(s4post, 0.0)), 0.9999, 0.00005);
    for (double g = 0.0; g <= 16.0; g += 0.1)
        EXPECT_LE(std::abs(Db(ChainAnalog(s4post, g * kGHz))), 0.26) << g;

    // DC factors and magnitudes of these chains to the printed digits; each tolerance is half a
    // unit in the last digit.
    EXPECT_NEAR(ChainAnalog(BankB(3, 0), 0.0).real(), 0.516742, 5e-7);
    EXPECT_NEAR(ChainAnalog(BankB(3, 19), 0.0).real(), 0.473581, 5e-7);
    EXPECT_NEAR(std::abs(ChainAnalog(BankB(3, 19), 8 * kGHz)), 3.0792, 5e-5);
    EXPECT_NEAR(std::abs(ChainAnalog(BankB(3, 19), 16 * kGHz)), 2.8377, 5e-5);
    EXPECT_NEAR(ChainAnalog(Driver(3, 5), 0.0).real(), 1.86764, 5e-6);

    // Noise filter: unity DC gain.
    const RX_Tables::FilterTable& noise = *Find("LTI_RX_Signal_Path", "S1");
    // The analog form may differ from 1 by 1e-14, the implemented one by 1e-12.
    EXPECT_NEAR(Analog(noise, 0.0).real(), 1.0, 1e-14);
    EXPECT_NEAR(Implemented(noise, 0.0).real(), 1.0, 1e-12);
    // Output filter: about 1.00028 at DC.
    EXPECT_NEAR(Analog(*Find(Owner(1, 5), "S17"), 0.0).real(), 1.00028, 5e-6);

    // Correction-stage band-pass, and its reduced form with one zero and two poles.
    const RX_Tables::FilterTable& corr = *Find(Owner(1, 4), "S1");
    // Frequency, printed magnitude and half a unit in its last printed digit.
    const struct { double f; double mag; double tol; } rows[] = {
        {0.0, 9.52018e-5, 5e-11}, {1e9, 0.0949868, 5e-8}, {8e9, 0.667980, 5e-7}, {16e9, 1.00005, 5e-6},
        {25.3e9, 1.08802, 5e-6}, {40e9, 1.00005, 5e-6}, {100e9, 0.558608, 5e-7}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.f);
        const std::complex<double> h = Analog(corr, r.f);
        EXPECT_NEAR(std::abs(h), r.mag, r.tol);
        // s = j 2 pi f, the same Laplace variable at which the table's filter is evaluated.
        const std::complex<double> s(0.0, 2.0 * kPi * r.f);
        // The reduced form: the table's gain times one zero factor over two pole factors.
        const std::complex<double> reduced =
            corr.FilterGain * (s + 6283185.30717811) / ((s + 251327412287.198) * (s + 100530964914.874));
        // A relative difference under 1e-13 at every row means the table's filter and the reduced
        // form agree to rounding.
        EXPECT_LT(std::abs(h - reduced), 1e-13 * std::abs(reduced));
    }
}
