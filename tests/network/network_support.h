// Test support for the receive networks: access to their internals, an
// independent model of the selected signal path computed straight from the
// coefficient tables, and helpers to drive a network sample by sample.
#ifndef ORNAVEL_TESTS_NETWORK_SUPPORT_H
#define ORNAVEL_TESTS_NETWORK_SUPPORT_H

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "LTI_RX_Signal_Path.h"
#include "NLTV_RX_Signal_Path.h"
#include "RX_FilterTables.h"

// Friend of both network classes: reads their private diagnostics and slots.
class RX_SignalPathProbe {
public:
    template <class Net>
    static OrnavelRX::NetlistCensus Census()
    {
        return Net::Census();
    }
    template <class Net>
    static std::size_t HeldConnections(const Net& net)
    {
        return net.HeldConnections();
    }
    template <class Net>
    static bool SlotsBound(Net& net)
    {
        return net.SlotsBound();
    }
    template <class Net>
    static double SampleRate(const Net& net)
    {
        return net.S1.SampleRate;
    }

    // Input and output slots of the gain stage and of the correction path
    // (m, and the stage input and output) of corner chain n.
    struct StageSlots {
        double* gainIn;
        double* gainOut;
        double* corrM;
        double* corrIn;
        double* corrOut;
    };
#define ORNAVEL_PROBE_SLOTS(N)                                                                      \
    StageSlots{                                                                                    \
        net.m_pBuffer_Subnetwork##N##_Subnetwork3_M1_output_To_Subnetwork##N##_Subnetwork3_G22_input, \
        net.m_pBuffer_Subnetwork##N##_Subnetwork3_G23_output_To_Subnetwork##N##_Subnetwork4_input_output_input, \
        net.m_pBuffer_Subnetwork##N##_Subnetwork4_M1_output_To_Subnetwork##N##_Subnetwork4_M1_output_input, \
        net.m_pBuffer_Subnetwork##N##_Subnetwork4_input_output_output_0__To_Subnetwork##N##_Subnetwork4_A2_input_1_, \
        net.m_pBuffer_Subnetwork##N##_Subnetwork4_A2_output_To_Subnetwork##N##_Subnetwork5_G4_input}
    template <class Net>
    static StageSlots Slots(Net& net, int chain)
    {
        return chain == 1 ? ORNAVEL_PROBE_SLOTS(1) : chain == 2 ? ORNAVEL_PROBE_SLOTS(2) : ORNAVEL_PROBE_SLOTS(3);
    }
#undef ORNAVEL_PROBE_SLOTS

    // Feeds x to the gain stage's G22 of corner chain n and steps the blocks
    // behind it (G22, the tanh where present, G23); returns the stage output.
    template <class Net>
    static double GainStageTail(Net& net, int chain, double x)
    {
        *Slots(net, chain).gainIn = x;
        WithChain(net, chain, [](auto& c) {
            Step(c.Subnetwork3.G22);
            Step(c.Subnetwork3.T8);
            Step(c.Subnetwork3.G23);
        });
        return *Slots(net, chain).gainOut;
    }
    // Feeds the stage input x and the selected, filtered value m to the
    // correction stage of corner chain n and steps the correction path behind
    // the multiplexer; returns the stage output.
    template <class Net>
    static double CorrectionStageTail(Net& net, int chain, double x, double m)
    {
        *Slots(net, chain).corrIn = x;
        *Slots(net, chain).corrM = m;
        WithChain(net, chain, [](auto& c) {
            auto& s = c.Subnetwork4;
            Step(s.M1_output);
            Step(s.G2);
            Step(s.T1);
            Step(s.G3);
            Step(s.A1);
            Step(s.G5);
            Step(s.A2);
        });
        return *Slots(net, chain).corrOut;
    }

    // Bank A's output as it reaches input 1 of chain n's bank multiplexer.
    template <class Net>
    static double BankAOutput(Net& net, int chain)
    {
        return chain == 1 ? *net.m_pBuffer_Subnetwork1_Subnetwork1_M9_output_To_Subnetwork1_M9_input_1_
             : chain == 2 ? *net.m_pBuffer_Subnetwork2_Subnetwork1_M9_output_To_Subnetwork2_M9_input_1_
                          : *net.m_pBuffer_Subnetwork3_Subnetwork1_M9_output_To_Subnetwork3_M9_input_1_;
    }

    template <class Net, class F>
    static void WithChain(Net& net, int chain, F f)
    {
        if (chain == 1)
            f(net.Subnetwork1);
        else if (chain == 2)
            f(net.Subnetwork2);
        else
            f(net.Subnetwork3);
    }
    template <class B>
    static void Step(B& b)
    {
        if constexpr (!std::is_same<B, OrnavelRX::Absent>::value)
            OrnavelRX::RunBlock(b);
    }

    // Changes the gain of every filter of the three banks A (after Setup,
    // before Initialize).
    template <class Net>
    static void ScaleBankAGains(Net& net, double factor)
    {
#define ORNAVEL_PROBE_SCALE(Owner, name) bank.name.FilterGain *= factor;
        {
            auto& bank = net.Subnetwork1.Subnetwork1;
            ORNAVEL_BANK_FILTERS_Subnetwork_Subnetwork1_Subnetwork1(ORNAVEL_PROBE_SCALE)
        }
        {
            auto& bank = net.Subnetwork2.Subnetwork1;
            ORNAVEL_BANK_FILTERS_Subnetwork_Subnetwork2_Subnetwork1(ORNAVEL_PROBE_SCALE)
        }
        {
            auto& bank = net.Subnetwork3.Subnetwork1;
            ORNAVEL_BANK_FILTERS_Subnetwork_Subnetwork3_Subnetwork1(ORNAVEL_PROBE_SCALE)
        }
#undef ORNAVEL_PROBE_SCALE
    }
};

namespace rxtest {

// One bound network with its own one-sample port arrays.
template <class Net>
struct Harness {
    Net net;
    double in = 0.0;
    double out = 0.0;
    Harness()
    {
        net.dp1.SetBuffer(&in, 1, 1, 0);
        net.dp2.SetBuffer(&out, 1, 1, 0);
    }
    bool Start() { return net.Setup() && net.Initialize(); }
    // Runs the waveform; false at the first failing Run.
    bool Process(const std::vector<double>& x, std::vector<double>& y)
    {
        for (double v : x) {
            in = v;
            if (!net.Run())
                return false;
            y.push_back(out);
        }
        return true;
    }
};

inline const RX_Tables::FilterTable& Table(const std::string& owner, const std::string& name)
{
    for (std::size_t i = 0; i < RX_Tables::AllFiltersCount; ++i)
        if (owner == RX_Tables::AllFilters[i].owner && name == RX_Tables::AllFilters[i].name)
            return *RX_Tables::AllFilters[i].table;
    throw std::runtime_error("no filter " + owner + "." + name);
}

// H(s) = K prod(s - z) / prod(s - p) mapped by s = 2 fs (1 - 1/z) / (1 + 1/z):
// every root r becomes the factor (2 fs - r)(1 - q/z) / (1 + 1/z) with
// q = (2 fs + r) / (2 fs - r). Run as first- and second-order factors:
// first every numerator factor, then every denominator factor, then the constant.
class ReferenceFilter {
public:
    ReferenceFilter(const RX_Tables::FilterTable& t, double fs)
    {
        const long double h = 2.0L * fs;
        constant_ = t.FilterGain;
        const std::size_t nRP = t.RealPoles_Dimensions[0] * t.RealPoles_Dimensions[1];
        const std::size_t nCP = t.ComplexConjugatePoles_Dimensions[0] * t.ComplexConjugatePoles_Dimensions[1];
        const std::size_t nRZ = t.RealZeros_Dimensions[0] * t.RealZeros_Dimensions[1];
        const std::size_t nCZ = t.ComplexConjugateZeros_Dimensions[0] * t.ComplexConjugateZeros_Dimensions[1];
        for (std::size_t i = 0; i < nRZ; ++i)
            AddReal(t.RealZeros[i], h, num_, +1);
        for (std::size_t i = 0; i < nCZ; ++i)
            AddPair(t.ComplexConjugateZeros[i], h, num_, +1);
        for (std::size_t i = 0; i < nRP; ++i)
            AddReal(t.RealPoles[i], h, den_, -1);
        for (std::size_t i = 0; i < nCP; ++i)
            AddPair(t.ComplexConjugatePoles[i], h, den_, -1);
        const long excess = static_cast<long>(nRP + 2 * nCP) - static_cast<long>(nRZ + 2 * nCZ);
        for (long i = 0; i < excess; ++i)
            num_.push_back(Factor{1.0L, 0.0L});
        for (long i = 0; i < -excess; ++i)
            den_.push_back(Factor{1.0L, 0.0L});
    }
    double Step(double input)
    {
        long double x = input;
        for (Factor& f : num_) {
            const long double y = x + f.a1 * f.s1 + f.a2 * f.s2;
            f.s2 = f.s1;
            f.s1 = x;
            x = y;
        }
        for (Factor& f : den_) {
            const long double y = x - f.a1 * f.s1 - f.a2 * f.s2;
            f.s2 = f.s1;
            f.s1 = y;
            x = y;
        }
        return static_cast<double>(constant_ * x);
    }
    // |H(j w)| of the continuous-time function at w = 0.
    static double DcGain(const RX_Tables::FilterTable& t)
    {
        double g = t.FilterGain;
        const std::size_t nRP = t.RealPoles_Dimensions[0] * t.RealPoles_Dimensions[1];
        const std::size_t nCP = t.ComplexConjugatePoles_Dimensions[0] * t.ComplexConjugatePoles_Dimensions[1];
        const std::size_t nRZ = t.RealZeros_Dimensions[0] * t.RealZeros_Dimensions[1];
        const std::size_t nCZ = t.ComplexConjugateZeros_Dimensions[0] * t.ComplexConjugateZeros_Dimensions[1];
        for (std::size_t i = 0; i < nRZ; ++i)
            g *= -t.RealZeros[i];
        for (std::size_t i = 0; i < nCZ; ++i)
            g *= std::norm(t.ComplexConjugateZeros[i]);
        for (std::size_t i = 0; i < nRP; ++i)
            g /= -t.RealPoles[i];
        for (std::size_t i = 0; i < nCP; ++i)
            g /= std::norm(t.ComplexConjugatePoles[i]);
        return g;
    }

private:
    struct Factor {
        long double a1, a2;
        long double s1 = 0.0L, s2 = 0.0L;
        Factor(long double b1, long double b2) : a1(b1), a2(b2) {}
    };
    void AddReal(long double r, long double h, std::vector<Factor>& v, int sense)
    {
        const long double q = (h + r) / (h - r);
        constant_ = sense > 0 ? constant_ * (h - r) : constant_ / (h - r);
        v.push_back(Factor{-q, 0.0L});
    }
    void AddPair(std::complex<double> root, long double h, std::vector<Factor>& v, int sense)
    {
        const std::complex<long double> r(root.real(), root.imag());
        const std::complex<long double> q = (h + r) / (h - r);
        const long double m = std::norm(h - r);
        constant_ = sense > 0 ? constant_ * m : constant_ / m;
        v.push_back(Factor{-2.0L * q.real(), std::norm(q)});
    }
    long double constant_;
    std::vector<Factor> num_, den_;
};

// The settings that decide the selected path.
struct PathSettings {
    int corner = 2;       // rounded corner: chain corner + 1
    double eq_bst = 0.0;  // must round into 0..19
    int drv_sel_gain = 5;
};

// The path that the settings select, rebuilt from the coefficient tables and
// the stage formulas; bank A, the unselected chains and noise play no part.
class ReferencePath {
public:
    ReferencePath(const PathSettings& s, bool tanhStages, double fs) : tanh_(tanhStages)
    {
        const int n = s.corner + 1;
        const std::string chain = "Subnetwork_Subnetwork" + std::to_string(n) + "_Subnetwork";
        const int e = static_cast<int>(std::round(s.eq_bst));
        // Second filters of equaliser bank B, by chain number.
        static const int bankB[3][20] = {
            {0, 0, 36, 35, 0, 34, 33, 22, 32, 31, 30, 29, 28, 27, 26, 21, 25, 24, 23, 20},
            {0, 0, 0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 20, 23, 22, 21, 0},
            {0, 0, 0, 0, 0, 0, 0, 22, 0, 0, 0, 0, 0, 0, 0, 21, 25, 24, 23, 20}};
        Add(chain + "2", "S" + std::to_string(e), fs);
        if (bankB[n - 1][e] != 0)
            Add(chain + "2", "S" + std::to_string(bankB[n - 1][e]), fs);
        // Second filters of the driver-gain bank.
        static const int driver[3][8] = {{0, 0, 0, 8, 0, 0, 0, 10}, {0, 0, 0, 0, 0, 0, 0, 8},
                                         {0, 0, 0, 0, 0, 20, 0, 8}};
        Add(chain + "7", "S" + std::to_string(s.drv_sel_gain), fs);
        if (driver[n - 1][s.drv_sel_gain] != 0)
            Add(chain + "7", "S" + std::to_string(driver[n - 1][s.drv_sel_gain]), fs);
        const std::string band = s.eq_bst > 14.5 ? "S2" : "S3";
        Add(chain + "6", band, fs);
        Add(chain + "8", band, fs);
        static const double gains[20] = {1.15, 1.25, 1.25, 1.25, 1.35, 1.25, 1.25, 1.4, 1.4, 1.4,
                                          1.4,  1.4,  1.4,  1.4,  1.4,  1.5,  1.4,  1.4, 1.4, 1.4};
        g_ = gains[e];
        correction_.emplace_back(Table(chain + "4", "S1"), fs);
        correctionDc_ = ReferenceFilter::DcGain(Table(chain + "4", "S1"));
    }
    double Step(double x)
    {
        for (ReferenceFilter& f : chain_)
            x = f.Step(x);
        // Gain stage.
        const double a = 0.85 * x;
        x = 1.1765 * (tanh_ ? std::tanh(a) : a);
        // Correction stage.
        const double m = g_ * correction_[0].Step(x);
        const double b = 1.01 * m;
        const double c = (0.0 + m) + -0.99 * (tanh_ ? std::tanh(b) : b);
        return (0.0 + -1.0 * c) + x;
    }
    // DC gain of the linear path from the continuous-time functions.
    double DcGain() const { return dc_ * (1.1765 * 0.85) * (1.0 - 0.0001 * g_ * correctionDc_); }

private:
    void Add(const std::string& owner, const std::string& name, double fs)
    {
        const RX_Tables::FilterTable& t = Table(owner, name);
        chain_.emplace_back(t, fs);
        dc_ *= ReferenceFilter::DcGain(t);
    }
    bool tanh_;
    double g_ = 0.0;
    double dc_ = 1.0;
    double correctionDc_ = 0.0;
    std::vector<ReferenceFilter> chain_;
    std::vector<ReferenceFilter> correction_;
};

inline std::vector<double> Impulse(std::size_t n, double amplitude = 1.0)
{
    std::vector<double> x(n, 0.0);
    x[0] = amplitude;
    return x;
}

inline std::vector<double> Step(std::size_t n, double amplitude = 1.0)
{
    return std::vector<double>(n, amplitude);
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream is(text);
    std::string line;
    while (std::getline(is, line))
        lines.push_back(line);
    return lines;
}

inline std::string MuxLine(int value, int inputs)
{
    return "Control input signal value is equal to " + std::to_string(value) + ".  There are " +
           std::to_string(inputs) + " inputs connected.  The valid control input range is [0," +
           std::to_string(inputs - 1) + "].";
}

// Largest magnitude of a response.
inline double Peak(const std::vector<double>& y)
{
    double p = 0.0;
    for (double v : y)
        p = std::max(p, std::fabs(v));
    return p;
}

// Sample by sample within a fraction of the expected response's peak.
inline void ExpectClose(const std::vector<double>& got, const std::vector<double>& want, double relative)
{
    ASSERT_EQ(got.size(), want.size());
    const double tolerance = relative * Peak(want);
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], tolerance) << "sample " << i;
}

} // namespace rxtest

#endif
