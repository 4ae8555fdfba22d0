// Responses of the receive network's filter chains, computed from the
// committed coefficient tables: the analog H(j 2 pi f) of the gain and root
// tables, and the response of the cascade that SDomainIIR designs from them.
#ifndef TESTS_TABLES_RESPONSE_H
#define TESTS_TABLES_RESPONSE_H

#include <cmath>
#include <complex>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "RX_FilterTables.h"

namespace tables_test {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGHz = 1e9;
// The network's default sample rate, 16 samples per 31.25 ps bit.
const double kDefaultRate = 16.0 / 3.125e-11;

inline std::string Owner(int chain, int stage)
{
    return "Subnetwork_Subnetwork" + std::to_string(chain) + "_Subnetwork" + std::to_string(stage);
}

inline const RX_Tables::FilterTable* Find(const std::string& owner, const std::string& name)
{
    for (std::size_t i = 0; i < RX_Tables::AllFiltersCount; ++i) {
        const RX_Tables::FilterEntry& e = RX_Tables::AllFilters[i];
        if (owner == e.owner && name == e.name)
            return e.table;
    }
    return nullptr;
}

inline std::size_t Count(const std::uint64_t (&dims)[2])
{
    return static_cast<std::size_t>(dims[0] * dims[1]);
}

// H(j 2 pi f) = K prod(s - z) / prod(s - p), conjugates included.
inline std::complex<double> Analog(const RX_Tables::FilterTable& t, double fHz)
{
    const std::complex<double> s(0.0, 2.0 * kPi * fHz);
    std::complex<double> h(t.FilterGain, 0.0);
    for (std::size_t i = 0; i < Count(t.RealZeros_Dimensions); ++i)
        h *= s - t.RealZeros[i];
    for (std::size_t i = 0; i < Count(t.ComplexConjugateZeros_Dimensions); ++i)
        h *= (s - t.ComplexConjugateZeros[i]) * (s - std::conj(t.ComplexConjugateZeros[i]));
    for (std::size_t i = 0; i < Count(t.RealPoles_Dimensions); ++i)
        h /= s - t.RealPoles[i];
    for (std::size_t i = 0; i < Count(t.ComplexConjugatePoles_Dimensions); ++i)
        h /= (s - t.ComplexConjugatePoles[i]) * (s - std::conj(t.ComplexConjugatePoles[i]));
    return h;
}

// The biquad sections an SDomainIIR designs from a table at the given rate.
struct Design {
    std::vector<double> taps;
    double sign = 1.0;
    bool ok = false;
};

inline const Design& Designed(const RX_Tables::FilterTable& t, double rate = kDefaultRate)
{
    static std::map<std::pair<const RX_Tables::FilterTable*, double>, Design> cache;
    auto it = cache.find({&t, rate});
    if (it != cache.end())
        return it->second;
    QuarvelinModelBuilder::SDomainIIR filter;
    Design d;
    d.ok = RX_Tables::LoadFilter(filter, t, rate) && filter.Initialize();
    if (d.ok)
        d.taps.assign(filter.m_pTaps, filter.m_pTaps + filter.m_iNumTaps);
    d.sign = t.FilterGain < 0.0 ? -1.0 : 1.0;
    filter.Finalize();
    return cache.emplace(std::make_pair(&t, rate), d).first->second;
}

// Frequency response of the implemented cascade at z = exp(j 2 pi f / rate).
inline std::complex<double> Implemented(const RX_Tables::FilterTable& t, double fHz, double rate = kDefaultRate)
{
    const Design& d = Designed(t, rate);
    const std::complex<double> zi = std::exp(std::complex<double>(0.0, -2.0 * kPi * fHz / rate));
    std::complex<double> h(d.sign, 0.0);
    for (std::size_t k = 0; k + 6 <= d.taps.size(); k += 6) {
        const double* c = &d.taps[k];
        h *= (c[0] + zi * (c[1] + zi * c[2])) / (c[3] + zi * (c[4] + zi * c[5]));
    }
    return h;
}

struct Chain {
    std::string owner;
    std::vector<std::string> names;
};

inline std::complex<double> ChainAnalog(const Chain& c, double fHz)
{
    std::complex<double> h(1.0, 0.0);
    for (const std::string& n : c.names)
        h *= Analog(*Find(c.owner, n), fHz);
    return h;
}

inline std::complex<double> ChainImplemented(const Chain& c, double fHz)
{
    std::complex<double> h(1.0, 0.0);
    for (const std::string& n : c.names)
        h *= Implemented(*Find(c.owner, n), fHz);
    return h;
}

inline double Db(std::complex<double> h)
{
    return 20.0 * std::log10(std::abs(h));
}

// Bank A: the chain at multiplexer input i of corner class cls.
inline Chain BankA(int cls, int input)
{
    static const char* const first[20] = {"S17", "S1",  "S2",  "S3",  "S4",  "S5",  "S6",
                                          "S7",  "S9",  "S8",  "S10", "S11", "S12", "S13",
                                          "S14", "S15", "S18", "S16", "S19", "S20"};
    Chain c{Owner(cls, 1), {std::string(first[input]) + "_up"}};
    if (cls == 1 && (input == 4 || input == 15))
        c.names.push_back(std::string(first[input]) + "_post");
    return c;
}

// Bank B: chain k of corner class cls, with its single-pole second filter.
inline Chain BankB(int cls, int k)
{
    static const int second[3][20] = {
        {0, 0, 36, 35, 0, 34, 33, 22, 32, 31, 30, 29, 28, 27, 26, 21, 25, 24, 23, 20},
        {0, 0, 0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 20, 23, 22, 21, 0},
        {0, 0, 0, 0, 0, 0, 0, 22, 0, 0, 0, 0, 0, 0, 0, 21, 25, 24, 23, 20}};
    Chain c{Owner(cls, 2), {"S" + std::to_string(k)}};
    if (second[cls - 1][k] != 0)
        c.names.push_back("S" + std::to_string(second[cls - 1][k]));
    return c;
}

// Driver-gain bank: chain k of corner class cls.
inline Chain Driver(int cls, int k)
{
    Chain c{Owner(cls, 7), {"S" + std::to_string(k)}};
    if (cls == 1 && k == 3)
        c.names.push_back("S8");
    if (cls == 1 && k == 7)
        c.names.push_back("S10");
    if ((cls == 2 || cls == 3) && k == 7)
        c.names.push_back("S8");
    if (cls == 3 && k == 5)
        c.names.push_back("S20");
    return c;
}

} // namespace tables_test

#endif
