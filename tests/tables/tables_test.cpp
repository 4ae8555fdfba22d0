// Structure of the coefficient tables: counts, patterns, shared values,
// bounds, the constants that are fixed, and the loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "response.h"

using namespace tables_test;
using RX_Tables::AllFilters;
using RX_Tables::AllFiltersCount;
using RX_Tables::FilterTable;

namespace {

// Builds the key "real poles/complex pole pairs/real zeros/complex zero pairs" from the four
// element counts. A single real pole with no zeros gives "1/0/0/0", which the tests below use to
// pick out the single-pole filters.
std::string Pattern(const FilterTable& t)
{
    return std::to_string(Count(t.RealPoles_Dimensions)) + "/" + std::to_string(Count(t.ComplexConjugatePoles_Dimensions)) +
           "/" + std::to_string(Count(t.RealZeros_Dimensions)) + "/" +
           std::to_string(Count(t.ComplexConjugateZeros_Dimensions));
}

// The bytes of a transfer function: gain and the four tables.
std::string Signature(const FilterTable& t)
{
    // Starts from the raw bytes of the gain, so two signatures match only when every value agrees
    // bit for bit. Doubles that compare equal but differ in bits, such as 0.0 and -0.0, give
    // different signatures.
    std::string s(reinterpret_cast<const char*>(&t.FilterGain), sizeof(double));
    auto add = [&s](const void* p, std::size_t bytes) {
        // Empty tables hold a null pointer, so nothing is appended from them; only the separator
        // is added.
        if (bytes > 0)
            s.append(static_cast<const char*>(p), bytes);
        // The separator after each table keeps the four parts apart. Without it, the same bytes
        // split differently across two tables would give the same signature.
        s.push_back('|');
    };
    add(t.RealPoles, Count(t.RealPoles_Dimensions) * sizeof(double));
    // Each complex entry takes sizeof(std::complex<double>) bytes, which is twice the size of a
    // real entry.
    add(t.ComplexConjugatePoles, Count(t.ComplexConjugatePoles_Dimensions) * sizeof(std::complex<double>));
    add(t.RealZeros, Count(t.RealZeros_Dimensions) * sizeof(double));
    add(t.ComplexConjugateZeros, Count(t.ComplexConjugateZeros_Dimensions) * sizeof(std::complex<double>));
    return s;
}

// Stage number of a stage owner class (1 bank A, 2 bank B, 7 driver-gain bank), 0 for the top level.
int Stage(const std::string& owner)
{
    // The prefix "Subnetwork_Subnetwork" is 21 characters long. The last character is read as a
    // single digit, so Owner(3, 2) gives 2 and "LTI_RX_Signal_Path" gives 0. This only works while
    // stage numbers stay below 10.
    return owner.compare(0, 21, "Subnetwork_Subnetwork") == 0 ? owner.back() - '0' : 0;
}

bool Same(const FilterTable* a, const FilterTable* b)
{
    // Find returns nullptr for an unknown owner or name, so a missing filter makes the comparison
    // fail instead of dereferencing null.
    return a != nullptr && b != nullptr && Signature(*a) == Signature(*b);
}

} // namespace

TEST(FilterTables, CountsPatternsAndDistinctTransferFunctions)
{
    // The per-pattern totals below add up to this count: 45+44+37+29+28+8+3+3+1 = 198.
    ASSERT_EQ(AllFiltersCount, 198u);

    std::map<std::string, int> patterns;
    std::map<std::string, std::vector<std::string>> owners;
    std::set<std::string> distinct;
    // otherArrays[0..2] count the non-empty complex-pole, real-zero and complex-zero arrays, in
    // that order.
    int realPoleArrays = 0, otherArrays[3] = {0, 0, 0};
    for (std::size_t i = 0; i < AllFiltersCount; ++i) {
        const FilterTable& t = *AllFilters[i].table;
        SCOPED_TRACE(std::string(AllFilters[i].owner) + "::" + AllFilters[i].name);
        ++patterns[Pattern(t)];
        owners[AllFilters[i].owner].push_back(AllFilters[i].name);
        // Filters that share a transfer function collapse to one entry here, so 198 tables with
        // 157 signatures means 41 tables repeat another table's values.
        distinct.insert(Signature(t));
        // Dimension records are {1, n} with data, or {0, 0} without.
        const std::uint64_t* dims[4] = {t.RealPoles_Dimensions, t.ComplexConjugatePoles_Dimensions,
                                        t.RealZeros_Dimensions, t.ComplexConjugateZeros_Dimensions};
        const void* data[4] = {t.RealPoles, t.ComplexConjugatePoles, t.RealZeros, t.ComplexConjugateZeros};
        for (int k = 0; k < 4; ++k) {
            // The second dimension carries the length. An empty table must also have a zero first
            // dimension and no data pointer.
            if (dims[k][1] == 0) {
                EXPECT_EQ(dims[k][0], 0u);
                EXPECT_EQ(data[k], nullptr);
            } else {
                EXPECT_EQ(dims[k][0], 1u);
                EXPECT_NE(data[k], nullptr);
                if (k == 0)
                    ++realPoleArrays;
                else
                    ++otherArrays[k - 1];
            }
        }
        // Together with the total checked below, this means every table has a real-pole array.
        EXPECT_GE(Count(t.RealPoles_Dimensions), 1u);
    }

    const std::map<std::string, int> expectedPatterns = {
        {"1/0/0/0", 45}, {"1/6/4/4", 44}, {"1/6/2/5", 37}, {"3/5/4/4", 29}, {"3/5/2/5", 28},
        {"3/5/6/3", 8},  {"5/4/4/4", 3},  {"4/4/3/4", 3},  {"3/1/2/1", 1}};
    EXPECT_EQ(patterns, expectedPatterns);
    EXPECT_EQ(distinct.size(), 157u);
    EXPECT_EQ(realPoleArrays, 198);
    // Only the 45 "1/0/0/0" tables lack complex poles and zeros, and every other pattern has all
    // three arrays non-empty, so each count is 198 - 45 = 153.
    for (int n : otherArrays)
        EXPECT_EQ(n, 153);

    // Filters per owner class, declared in ascending byte order of their names.
    const std::map<std::string, std::size_t> perOwner = {
        {"LTI_RX_Signal_Path", 1},
        {Owner(1, 1), 22}, {Owner(1, 2), 37}, {Owner(1, 4), 1}, {Owner(1, 5), 1}, {Owner(1, 6), 2}, {Owner(1, 7), 10}, {Owner(1, 8), 2},
        {Owner(2, 1), 20}, {Owner(2, 2), 25}, {Owner(2, 4), 1}, {Owner(2, 5), 1}, {Owner(2, 6), 2}, {Owner(2, 7), 9}, {Owner(2, 8), 2},
        {Owner(3, 1), 20}, {Owner(3, 2), 26}, {Owner(3, 4), 1}, {Owner(3, 5), 1}, {Owner(3, 6), 2}, {Owner(3, 7), 10}, {Owner(3, 8), 2}};
    // The classes add up to 198: 1 at the top level, plus 75, 60 and 62 for chains 1, 2 and 3. No
    // class has a stage 3.
    ASSERT_EQ(owners.size(), perOwner.size());
    for (const auto& o : owners) {
        SCOPED_TRACE(o.first);
        EXPECT_EQ(o.second.size(), perOwner.at(o.first));
        // std::string compares byte by byte, so "S10" must come before "S2" in the declared order.
        EXPECT_TRUE(std::is_sorted(o.second.begin(), o.second.end()));
    }
    EXPECT_EQ(Pattern(*Find(Owner(1, 1), "S4_post")), "3/5/2/5");
    EXPECT_EQ(Pattern(*Find(Owner(3, 2), "S5")), "5/4/4/4");
    EXPECT_EQ(Pattern(*Find(Owner(2, 7), "S8")), "1/0/0/0");
}

TEST(FilterTables, SharedAndRepeatedValues)
{
    // Correction, output and bandwidth stages carry the same values in all three chains.
    for (int c = 2; c <= 3; ++c) {
        // Stage 4 and stage 5 of chains 2 and 3 are checked against chain 1. Stage 6 of chain 1 is
        // the reference for both stage 6 and stage 8 of the other chains.
        EXPECT_TRUE(Same(Find(Owner(1, 4), "S1"), Find(Owner(c, 4), "S1")));
        EXPECT_TRUE(Same(Find(Owner(1, 5), "S17"), Find(Owner(c, 5), "S17")));
        for (int stage : {6, 8})
            for (const char* n : {"S2", "S3"})
                EXPECT_TRUE(Same(Find(Owner(1, 6), n), Find(Owner(c, stage), n)));
    }
    EXPECT_TRUE(Same(Find(Owner(1, 1), "S14_up"), Find(Owner(1, 1), "S15_up")));
    EXPECT_TRUE(Same(Find(Owner(1, 1), "S4_post"), Find(Owner(1, 1), "S15_post")));
    // Same shape but not the same filter: the output filter differs from S4_post.
    EXPECT_FALSE(Same(Find(Owner(1, 1), "S4_post"), Find(Owner(1, 5), "S17")));
}

TEST(FilterTables, ValuesWithinStatedBounds)
{
    // zeroPairs counts each stored complex zero, and each stored entry stands for a conjugate
    // pair.
    int negativeGains = 0, rhpPairs = 0, rhpFilters = 0, zeroPairs = 0;
    double smallestGain = 1e300;
    for (std::size_t i = 0; i < AllFiltersCount; ++i) {
        const FilterTable& t = *AllFilters[i].table;
        const std::string owner = AllFilters[i].owner;
        SCOPED_TRACE(owner + "::" + AllFilters[i].name);
        for (std::size_t k = 0; k < Count(t.RealPoles_Dimensions); ++k) {
            EXPECT_GE(t.RealPoles[k], -4.40742590421047e+17);
            // This upper bound is the fixed pole of chain 2's S2_up, which is checked exactly
            // further down.
            EXPECT_LE(t.RealPoles[k], -19447.3653556648);
        }
        for (std::size_t k = 0; k < Count(t.RealZeros_Dimensions); ++k) {
            EXPECT_GE(t.RealZeros[k], -47822381716531.2);
            // This upper bound equals the fixed zero of chain 2's driver-gain S1, which is checked
            // further down.
            EXPECT_LE(t.RealZeros[k], -445116.200810205);
        }
        for (std::size_t k = 0; k < Count(t.ComplexConjugatePoles_Dimensions); ++k) {
            EXPECT_GE(t.ComplexConjugatePoles[k].real(), -25667354700478.2);
            EXPECT_LE(t.ComplexConjugatePoles[k].real(), -1078640.42345983);
            // A positive lower bound on the imaginary part means each table stores only the
            // upper-half-plane member of a pair. Analog supplies the conjugate.
            EXPECT_GE(t.ComplexConjugatePoles[k].imag(), 4389754805.15097);
            EXPECT_LE(t.ComplexConjugatePoles[k].imag(), 975742125087563.0);
        }
        int rhp = 0;
        for (std::size_t k = 0; k < Count(t.ComplexConjugateZeros_Dimensions); ++k) {
            EXPECT_GE(t.ComplexConjugateZeros[k].real(), -511933911511.642);
            // Only complex zeros may lie in the right half-plane; every real pole, real zero and
            // complex pole is bounded below zero.
            EXPECT_LE(t.ComplexConjugateZeros[k].real(), 1084012088483.88);
            EXPECT_GE(t.ComplexConjugateZeros[k].imag(), 2794366181.05711);
            EXPECT_LE(t.ComplexConjugateZeros[k].imag(), 875010529470.629);
            // The comparison converts to 0 or 1, so rhp ends as the number of right half-plane
            // pairs in this filter.
            rhp += t.ComplexConjugateZeros[k].real() > 0.0;
            ++zeroPairs;
        }
        rhpPairs += rhp;
        rhpFilters += rhp > 0;
        EXPECT_GE(t.FilterGain, -1668013362563390.0);
        EXPECT_LE(t.FilterGain, 1.48741255740306e+17);
        smallestGain = std::min(smallestGain, std::abs(t.FilterGain));
        if (t.FilterGain < 0.0) {
            ++negativeGains;
            // Negative gains occur only in bank A tables.
            EXPECT_EQ(Stage(owner), 1);
        }
        if (Pattern(t) == "1/0/0/0") {
            // For these filters K/(s - p) at s = 0 is -p/(-p) = 1, for example 350e9 / 350e9, so
            // each has unit DC gain.
            EXPECT_EQ(t.FilterGain, -t.RealPoles[0]);
        }

        // Where the tables state it: right half-plane zero pairs per filter.
        const bool bankA = Stage(owner) == 1;
        const bool bankB = Stage(owner) == 2;
        // The single-pole second filters of bank B are excluded. Every other bank B filter has two
        // or three right half-plane pairs and a positive gain.
        if (bankB && Pattern(t) != "1/0/0/0") {
            EXPECT_GE(rhp, 2);
            EXPECT_LE(rhp, 3);
            EXPECT_GT(t.FilterGain, 0.0);
        }
        if (bankA) {
            EXPECT_GE(rhp, 1);
        }
    }
    EXPECT_EQ(negativeGains, 34);
    EXPECT_EQ(zeroPairs, 666);
    EXPECT_EQ(rhpPairs, 313);
    EXPECT_EQ(rhpFilters, 149);
    // The smallest gain magnitude over all tables, including the negative gains.
    EXPECT_GE(smallestGain, 31184608.3762747);
}

TEST(FilterTables, FixedConstantsCopiedExactly)
{
    const FilterTable& top = *Find("LTI_RX_Signal_Path", "S1");
    // EXPECT_EQ on doubles compares exactly, so each literal must parse to the very value stored
    // in the table.
    EXPECT_EQ(top.FilterGain, 1064251000754.53);
    EXPECT_EQ(top.RealPoles[2], -310807757.017332);
    EXPECT_EQ(top.ComplexConjugateZeros[0], std::complex<double>(-54894790509.5995, 221745564309.753));

    const FilterTable& s10 = *Find(Owner(1, 1), "S10_up");
    EXPECT_EQ(s10.FilterGain, -123633371.967658);
    EXPECT_EQ(s10.ComplexConjugateZeros[2], std::complex<double>(231674538219.118, 153916159754.809));
    EXPECT_EQ(Find(Owner(1, 1), "S4_up")->RealPoles[0], -68832785386.86069);
    EXPECT_EQ(Find(Owner(1, 1), "S4_post")->ComplexConjugatePoles[2].real(), -91388082575.2149);
    // This differs from S4_post only by 1e10 in the real part of the third pole pair. That one
    // value is what makes the Same check above fail.
    EXPECT_EQ(Find(Owner(1, 5), "S17")->ComplexConjugatePoles[2].real(), -81388082575.2149);
    EXPECT_EQ(Find(Owner(1, 5), "S17")->FilterGain, 100872230080.1509);
    EXPECT_EQ(Find(Owner(3, 1), "S17_up")->FilterGain, -197867769.617565);
    EXPECT_EQ(Find(Owner(3, 2), "S0")->FilterGain, 3471885726.185762);
    EXPECT_EQ(Find(Owner(3, 2), "S19")->RealZeros[3], -1847707857.97482);
    EXPECT_EQ(Find(Owner(3, 2), "S20")->RealPoles[0], -160000000000.0);
    EXPECT_EQ(Find(Owner(1, 4), "S1")->FilterGain, 382829264717.721);
    EXPECT_EQ(Find(Owner(1, 4), "S1")->RealZeros[2], -6283185.30717811);
    EXPECT_EQ(Find(Owner(3, 7), "S5")->ComplexConjugateZeros[4],
              std::complex<double>(-96038661208.1312, 101860239814.875));
    // Roots fixed inside otherwise designed filters.
    EXPECT_EQ(Find(Owner(2, 1), "S2_up")->RealPoles[0], -19447.3653556648);
    const FilterTable& d0 = *Find(Owner(2, 7), "S0");
    const FilterTable& d1 = *Find(Owner(2, 7), "S1");
    EXPECT_EQ(d0.RealPoles[0], -8474340.0234251);
    EXPECT_EQ(d1.RealPoles[0], -3226237.66374667);
    // The fixed zero may sit in either of the first two real-zero slots, so both slots are
    // searched.
    EXPECT_TRUE(std::find(d0.RealZeros, d0.RealZeros + 2, -6197788.21180522) != d0.RealZeros + 2);
    EXPECT_TRUE(std::find(d1.RealZeros, d1.RealZeros + 2, -445116.200810205) != d1.RealZeros + 2);
    const FilterTable& a2 = *Find(Owner(2, 1), "S2_up");
    EXPECT_TRUE(std::find(a2.RealZeros, a2.RealZeros + 2, -2409322.80785255) != a2.RealZeros + 2);

    // Every tabled gain of the driver-gain banks.
    const struct { int cls; const char* name; double gain; } gains[] = {
        {1, "S0", 22508030827.9542}, {1, "S1", 7729375272.74}, {1, "S2", 3920392400.96056},
        {1, "S3", 16397991273.6055}, {1, "S4", 29156256839.4139}, {1, "S5", 41136207992.3},
        {1, "S6", 48085433849.3732}, {1, "S7", 53557889682.7}, {1, "S8", 280000000000.0},
        {1, "S10", 180000000000.0},
        {2, "S0", 10385075371.2276}, {2, "S1", 12877934310.7}, {2, "S2", 5763957850.53098},
        {2, "S3", 5782536856.77409}, {2, "S4", 6525737216.6342}, {2, "S5", 7742011381.20279},
        {2, "S6", 9224571132.41891}, {2, "S7", 12123642163.229}, {2, "S8", 220000000000.0},
        {3, "S0", 88908743150071.2}, {3, "S1", 2736179586.42608}, {3, "S2", 4392365443.25267},
        {3, "S3", 6994645655.02521}, {3, "S4", 10170436796.1434}, {3, "S5", 13588843072.3972},
        {3, "S6", 17209354887.9693}, {3, "S7", 24559959487.3436}, {3, "S8", 250000000000.0},
        {3, "S20", 250000000000.0}};
    // The round gains equal minus the poles of the single-pole tables listed next, for example
    // 280e9 for chain 1's S8.
    for (const auto& g : gains) {
        SCOPED_TRACE(Owner(g.cls, 7) + "::" + g.name);
        EXPECT_EQ(Find(Owner(g.cls, 7), g.name)->FilterGain, g.gain);
    }

    // The single-pole filters, by pole.
    const struct { double pole; int chain, stage; const char* name; } singles[] = {
        {-350000000000.0, 1, 6, "S2"}, {-350000000000.0, 3, 8, "S2"}, {-300000000000.0, 3, 2, "S22"},
        {-280000000000.0, 1, 7, "S8"}, {-250000000000.0, 2, 2, "S24"}, {-250000000000.0, 3, 7, "S20"},
        {-220000000000.0, 1, 2, "S36"}, {-220000000000.0, 2, 7, "S8"}, {-220000000000.0, 3, 8, "S3"},
        {-200000000000.0, 1, 2, "S20"}, {-200000000000.0, 3, 2, "S25"}, {-190000000000.0, 1, 2, "S32"},
        {-180000000000.0, 1, 7, "S10"}, {-180000000000.0, 1, 2, "S24"}, {-170000000000.0, 1, 2, "S23"},
        {-160000000000.0, 3, 2, "S23"}};
    // Each entry is checked for shape, exact pole and gain = -pole, which gives the unit DC gain
    // shown above.
    for (const auto& s : singles) {
        SCOPED_TRACE(Owner(s.chain, s.stage) + "::" + s.name);
        const FilterTable& t = *Find(Owner(s.chain, s.stage), s.name);
        EXPECT_EQ(Pattern(t), "1/0/0/0");
        EXPECT_EQ(t.RealPoles[0], s.pole);
        EXPECT_EQ(t.FilterGain, -s.pole);
    }
}

TEST(FilterTables, LoaderSetsTheFilterAsTheOwnerDoes)
{
    QuarvelinModelBuilder::SDomainIIR filter;  // starts with its preset roots
    // Setting eHz first means the eRad check below can only pass if LoadFilter overwrites the
    // unit. eRad matches the rad/s values that Analog uses with s = j 2 pi f.
    filter.FreqUnit = QuarvelinModelBuilder::SDomainIIR::eHz;
    const FilterTable& single = *Find(Owner(2, 6), "S2");
    ASSERT_TRUE(RX_Tables::LoadFilter(filter, single, kDefaultRate));
    EXPECT_EQ(filter.SampleRate, kDefaultRate);
    // This is minus the single pole of -350e9, which is the stage 6 S2 value shared by all chains.
    EXPECT_EQ(filter.FilterGain, 350000000000.0);
    EXPECT_EQ(filter.FreqUnit, QuarvelinModelBuilder::SDomainIIR::eRad);
    ASSERT_EQ(filter.m_RealPoles.NumElements(), 1u);
    EXPECT_EQ(filter.m_RealPoles.GetData()[0], -350000000000.0);
    // Empty tables are resized to {0, 0}: the preset pole pairs are gone.
    EXPECT_EQ(filter.m_ComplexConjugatePoles.NumElements(), 0u);
    EXPECT_EQ(filter.m_RealZeros.NumElements(), 0u);
    EXPECT_EQ(filter.m_ComplexConjugateZeros.NumElements(), 0u);
    ASSERT_TRUE(filter.Initialize());
    // Implemented designs its own cached filter rather than reading this one. At f = 0, z = 1, so
    // each section reduces to (c0 + c1 + c2) / (c3 + c4 + c5); the sign is +1 here.
    EXPECT_NEAR(std::abs(Implemented(single, 0.0)), 1.0, 1e-12);

    // Loading a full table over it, then the single pole again, repeats exactly.
    const FilterTable& full = *Find(Owner(1, 1), "S10_up");
    // A rate other than the default shows that each load overwrites SampleRate.
    ASSERT_TRUE(RX_Tables::LoadFilter(filter, full, 1e11));
    EXPECT_EQ(filter.SampleRate, 1e11);
    ASSERT_EQ(filter.m_ComplexConjugateZeros.NumElements(), 4u);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(filter.m_ComplexConjugateZeros.GetData()[k], full.ComplexConjugateZeros[k]);
    ASSERT_TRUE(RX_Tables::LoadFilter(filter, single, kDefaultRate));
    // After a full table, loading the single pole must empty the complex zero array again, so
    // nothing from an earlier load is left behind.
    EXPECT_EQ(filter.m_ComplexConjugateZeros.NumElements(), 0u);
    EXPECT_EQ(filter.m_RealPoles.NumElements(), 1u);

    // Every table designs at the default rate; a bad rate fails at Initialize, not at loading.
    for (std::size_t i = 0; i < AllFiltersCount; ++i) {
        SCOPED_TRACE(std::string(AllFilters[i].owner) + "::" + AllFilters[i].name);
        // Designed caches one result per table and rate, so later tests at the default rate reuse
        // these designs.
        EXPECT_TRUE(Designed(*AllFilters[i].table).ok);
    }
}
