// Biquad cascade and s-domain filter: coefficient layout, design, response,
// messages, and the states in which Run has no design to run.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Quarvelin/Models/AMI/SDomainIIR.h"
#include "Quarvelin/Models/BiquadCascade.h"

using namespace QuarvelinModelBuilder;
using cd = std::complex<double>;

namespace {

std::string CaptureStderrOf(const std::function<void()>& f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// A filter with both ports bound to samples of its own.
struct BoundFilter
{
    SDomainIIR f;
    double in = 0.0;
    double out = 0.0;
    BoundFilter()
    {
        f.m_dInput.SetBuffer(&in, 1, 1, 0);
        f.m_dOutput[0].SetBuffer(&out, 1, 1, 0);
    }
    double Step(double x)
    {
        in = x;
        EXPECT_TRUE(f.Run());
        return out;
    }
};

// A cascade over given taps with its input and outputs bound.
struct BoundCascade
{
    std::vector<double> taps;
    BiquadCascade c;
    double in = 0.0;
    double out[4] = {7.0, 7.0, 7.0, 7.0};
    BoundCascade(std::vector<double> t, size_t nOutputs) : taps(std::move(t))
    {
        c.m_pTaps = taps.data();
        c.m_iNumTaps = static_cast<std::int32_t>(taps.size());
        c.m_dOutput.Initialize(nOutputs);
        c.m_dInput.SetBuffer(&in, 1, 1, 0);
        for (size_t j = 0; j < nOutputs; ++j)
            c.m_dOutput[j].SetBuffer(&out[j], 1, 1, 0);
    }
};

struct Roots
{
    std::vector<double> realPoles;
    std::vector<cd> complexPoles;
    std::vector<double> realZeros;
    std::vector<cd> complexZeros;
    double gain;
};

template <class T>
void Load(Matrix<T>& m, const std::vector<T>& v)
{
    const size_t dims[2] = {v.empty() ? 0u : 1u, v.size()};
    m.ResizeMultidimensional(2, dims);
    if (!v.empty())
        m.CopyFrom(v.data(), v.size());
}

void Load(SDomainIIR& f, const Roots& r, double fs)
{
    f.SampleRate = fs;
    f.FilterGain = r.gain;
    Load(f.m_RealPoles, r.realPoles);
    Load(f.m_ComplexConjugatePoles, r.complexPoles);
    Load(f.m_RealZeros, r.realZeros);
    Load(f.m_ComplexConjugateZeros, r.complexZeros);
}

// H(s) = K * prod(s - zero) / prod(s - pole), each complex entry a conjugate pair.
cd AnalogResponse(const Roots& r, cd s)
{
    cd h = r.gain;
    for (double z : r.realZeros)
        h *= s - z;
    for (cd z : r.complexZeros)
        h *= (s - z) * (s - std::conj(z));
    for (double p : r.realPoles)
        h /= s - p;
    for (cd p : r.complexPoles)
        h /= (s - p) * (s - std::conj(p));
    return h;
}

// Response of the designed sections at z, with the output sign of the gain.
cd CascadeResponse(const SDomainIIR& f, cd z)
{
    const cd zi = 1.0 / z;
    cd h = f.FilterGain < 0.0 ? -1.0 : 1.0;
    for (size_t k = 0; k < f.m_iNumBiquads; ++k) {
        const double* t = f.m_pTaps + 6 * k;
        h *= (t[0] + t[1] * zi + t[2] * zi * zi) / (t[3] + t[4] * zi + t[5] * zi * zi);
    }
    return h;
}

double DcGain(const SDomainIIR& f)
{
    return CascadeResponse(f, 1.0).real();
}

} // namespace

// --- BiquadCascade -------------------------------------------------------

TEST(BiquadCascade, TapCountMustBeAPositiveMultipleOfSix)
{
    std::vector<double> taps(12, 1.0);
    for (int n : {0, 5, -6, 13}) {
        BiquadCascade c;
        c.m_pTaps = taps.data();
        c.m_iNumTaps = n;
        bool ok = true;
        const std::string err = CaptureStderrOf([&] { ok = c.Initialize(); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, "The number of parameter taps must not be zero and must be a multiple of 6 "
                       "taps. There are currently " +
                           std::to_string(n) + " taps.\n");
    }
    for (int n : {6, 12}) {
        BiquadCascade c;
        c.m_pTaps = taps.data();
        c.m_iNumTaps = n;
        EXPECT_TRUE(c.Initialize());
        EXPECT_EQ(c.m_iNumBiquads, static_cast<size_t>(n / 6));
    }
}

TEST(BiquadCascade, ZeroD0NamesTheSectionAndLeavesEarlierOnesNormalised)
{
    BoundCascade b({2, 4, 6, 2, 8, 10, 3, 6, 9, 3, 12, 15, 1, 1, 1, 0, 1, 1}, 1);
    bool ok = true;
    const std::string err = CaptureStderrOf([&] { ok = b.c.Initialize(); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "The D0 coefficient for biquad number 3 cannot be zero. \n");
    const std::vector<double> expected = {1, 2, 3, 1, 4, 5, 1, 2, 3, 1, 4, 5, 1, 1, 1, 0, 1, 1};
    EXPECT_EQ(b.taps, expected);
}

TEST(BiquadCascade, MoreOutputsThanSectionsFails)
{
    BoundCascade b({1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}, 3);
    bool ok = true;
    const std::string err = CaptureStderrOf([&] { ok = b.c.Initialize(); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "The number of outputs must be less than or equal to the number of biquads in "
                   "the cascade.  Currently, there are 3 outputs and 2 biquads.\n");
}

TEST(BiquadCascade, TapsCarrySectionOutputsFromTheLast)
{
    // Three sections, each a pure gain: 2, 3, 5; the state does not matter.
    BoundCascade b({4, 0, 0, 2, 0, 0, 3, 0, 0, 1, 0, 0, 10, 0, 0, 2, 0, 0}, 2);
    b.in = 1.5;
    ASSERT_TRUE(b.c.Initialize());
    ASSERT_TRUE(b.c.Run());
    EXPECT_EQ(b.out[0], 1.5 * 2 * 3 * 5);
    EXPECT_EQ(b.out[1], 1.5 * 2 * 3);
}

// One section: y[n] = 0.5 w[n] + 0.25 w[n-1] - 0.125 w[n-2],
// w[n] = x[n] + 0.5 w[n-1] - 0.25 w[n-2]. Impulse response by hand:
// w: 1, 0.5, 0, -0.125; y: 0.5, 0.5, 0.0, -0.125. Finalize is called before
// sample iFinalizeAt (none when it is out of range).
void ExpectHandWorkedImpulseResponse(int iFinalizeAt)
{
    BoundCascade b({0.5, 0.25, -0.125, 1.0, -0.5, 0.25}, 1);
    ASSERT_TRUE(b.c.Initialize());
    const double x[] = {1, 0, 0, 0};
    const double y[] = {0.5, 0.5, 0.0, -0.125};
    for (int n = 0; n < 4; ++n) {
        if (n == iFinalizeAt) {
            ASSERT_TRUE(b.c.Finalize());
        }
        b.in = x[n];
        ASSERT_TRUE(b.c.Run());
        EXPECT_EQ(b.out[0], y[n]) << n;
    }
}

TEST(BiquadCascade, RunFollowsTheDirectFormTwoRecursion)
{
    ExpectHandWorkedImpulseResponse(-1);
}

// Finalize changes nothing: the same recursion goes on, from the same state.
TEST(BiquadCascade, FinalizeKeepsTheDesignAndTheState)
{
    ExpectHandWorkedImpulseResponse(2);
}

// --- SDomainIIR design ---------------------------------------------------

TEST(SDomainIIR, DefaultIsAFifthOrderButterworthInThreeEqualGainSections)
{
    SDomainIIR f;
    EXPECT_EQ(f.SampleRate, 1e6);
    EXPECT_EQ(f.FilterGain, std::pow(650148.0708064173, 5));
    EXPECT_EQ(f.m_dOutput.GetSize(), 1u);
    ASSERT_TRUE(f.Initialize());
    ASSERT_EQ(f.m_iNumBiquads, 3u);
    ASSERT_EQ(f.m_iNumTaps, 18);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(f.m_pTaps[6 * k], 0.1087182387, 5e-11) << k;
        EXPECT_EQ(f.m_pTaps[6 * k + 3], 1.0);
    }
    EXPECT_EQ(f.m_pTaps[0], f.m_pTaps[6]);
    EXPECT_EQ(f.m_pTaps[0], f.m_pTaps[12]);
    // Section 2 is first order on both sides.
    EXPECT_EQ(f.m_pTaps[14], 0.0);
    EXPECT_EQ(f.m_pTaps[17], 0.0);
    EXPECT_NEAR(DcGain(f), 1.0, 1e-12);

    // Its response halves the power at the corner frequency (bilinear: at the
    // digital frequency whose tangent maps onto the corner).
    const double wc = 650148.0708064173;
    const double T = 1.0 / f.SampleRate;
    const double wd = 2.0 * std::atan(wc * T / 2.0) / T;
    EXPECT_NEAR(std::abs(CascadeResponse(f, std::polar(1.0, wd * T))), std::sqrt(0.5), 1e-12);
}

TEST(SDomainIIR, SingleRealPoleGivesOneFirstOrderSection)
{
    const double r = -3.0e5;
    const double K = 3.0e5;
    SDomainIIR f;
    Load(f, Roots{{r}, {}, {}, {}, K}, 1e6);
    ASSERT_TRUE(f.Initialize());
    ASSERT_EQ(f.m_iNumBiquads, 1u);
    const double h = 2e6;
    EXPECT_DOUBLE_EQ(f.m_pTaps[0], K / (h - r));
    EXPECT_DOUBLE_EQ(f.m_pTaps[1], K / (h - r));
    EXPECT_EQ(f.m_pTaps[2], 0.0);
    EXPECT_EQ(f.m_pTaps[3], 1.0);
    EXPECT_DOUBLE_EQ(f.m_pTaps[4], -(h + r) / (h - r));
    EXPECT_EQ(f.m_pTaps[5], 0.0);
    // Gain |p| over the pole: unity at DC; a long run of ones settles on 1.
    BoundFilter b;
    Load(b.f, Roots{{r}, {}, {}, {}, K}, 1e6);
    ASSERT_TRUE(b.f.Initialize());
    double y = 0.0;
    for (int n = 0; n < 200; ++n)
        y = b.Step(1.0);
    EXPECT_NEAR(y, 1.0, 1e-14);
}

TEST(SDomainIIR, EmptyTablesGiveAPureGainWithItsSign)
{
    BoundFilter b;
    Load(b.f, Roots{{}, {}, {}, {}, -2.5}, 1e6);
    ASSERT_TRUE(b.f.Initialize());
    ASSERT_EQ(b.f.m_iNumTaps, 6);
    const std::vector<double> taps(b.f.m_pTaps, b.f.m_pTaps + 6);
    EXPECT_EQ(taps, (std::vector<double>{2.5, 0, 0, 1, 0, 0}));
    EXPECT_EQ(b.Step(2.0), -5.0);
    EXPECT_EQ(b.Step(-1.0), 2.5);
}

TEST(SDomainIIR, ZeroGainGivesZeroOutput)
{
    BoundFilter b;
    b.f.FilterGain = 0.0;
    ASSERT_TRUE(b.f.Initialize());
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(b.f.m_pTaps[6 * k], 0.0);
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(b.Step(1.0), 0.0);
}

// The designed cascade realises H(s) under s = 2 fs (1 - z^-1)/(1 + z^-1): on
// the unit circle, H(exp(j w T)) = H(j 2 fs tan(w T / 2)).
namespace {

struct DesignCase
{
    const char* name;
    Roots roots;
    double fs;
    bool stable; // no filler poles on the unit circle
};

std::vector<DesignCase> DesignCases()
{
    return {
        {"butterworth", {{-650148.0708064173}, {{-200906.8027392695, 618327.5592971661}, {-525980.8381424781, 382147.44782641466}}, {}, {}, 1.1616128054708951e+29}, 1e6, true},
        {"rhp zeros, negative gain", {{-1e5, -3e5, -7e5}, {{-2e5, 4e5}}, {2e5}, {{1.5e5, 3e5}}, -2.5e5}, 1e6, true},
        {"even real poles, odd zeros", {{-4e10, -9e10, -2e11, -3e11}, {{-5e10, 1.2e11}}, {-6e10, 1e10, -1e11}, {}, 7.0e20}, 5.12e11, true},
        {"more zeros than poles", {{-2e5}, {}, {-1e5, -5e4, 3e5}, {{-4e4, 9e4}}, 3.0}, 1e6, false},
        {"odd order, one complex pair of zeros", {{-1e5, -2e5, -4e5}, {{-3e5, 5e5}}, {}, {{-1e5, 6e5}}, -1e6}, 2e6, true},
    };
}

} // namespace

TEST(SDomainIIR, DesignMatchesTheBilinearMapOfTheAnalogResponse)
{
    for (const DesignCase& c : DesignCases()) {
        SCOPED_TRACE(c.name);
        BoundFilter b;
        Load(b.f, c.roots, c.fs);
        ASSERT_TRUE(b.f.Initialize());
        const size_t P = c.roots.realPoles.size() + 2 * c.roots.complexPoles.size();
        const size_t Z = c.roots.realZeros.size() + 2 * c.roots.complexZeros.size();
        EXPECT_EQ(b.f.m_iNumBiquads, (std::max(P, Z) + 1) / 2);

        // Impulse response of Run, for the response of the running filter.
        std::vector<double> impulse;
        if (c.stable) {
            for (int n = 0; n < 4000; ++n)
                impulse.push_back(b.Step(n == 0 ? 1.0 : 0.0));
        }
        for (double wT : {1e-3, 0.05, 0.3, 1.0, 2.0, 2.9}) {
            const cd s(0.0, 2.0 * c.fs * std::tan(wT / 2.0));
            const cd expected = AnalogResponse(c.roots, s);
            const cd designed = CascadeResponse(b.f, std::polar(1.0, wT));
            EXPECT_LE(std::abs(designed - expected), 1e-9 * std::abs(expected)) << "wT " << wT;
            if (c.stable) {
                cd run = 0.0;
                for (size_t n = impulse.size(); n-- > 0;)
                    run = run * std::polar(1.0, -wT) + impulse[n];
                EXPECT_LE(std::abs(run - expected), 1e-9 * std::abs(expected)) << "wT " << wT;
            }
        }
    }
}

TEST(SDomainIIR, NegativeGainNegatesTheOutputOnly)
{
    BoundFilter pos;
    BoundFilter neg;
    neg.f.FilterGain = -pos.f.FilterGain;
    ASSERT_TRUE(pos.f.Initialize());
    ASSERT_TRUE(neg.f.Initialize());
    for (int k = 0; k < 18; ++k)
        EXPECT_EQ(pos.f.m_pTaps[k], neg.f.m_pTaps[k]);
    for (int n = 0; n < 50; ++n) {
        const double x = std::sin(0.3 * n);
        EXPECT_EQ(neg.Step(x), -pos.Step(x));
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(pos.f.m_pDelay1[k], neg.f.m_pDelay1[k]);
        EXPECT_EQ(pos.f.m_pDelay2[k], neg.f.m_pDelay2[k]);
    }
}

TEST(SDomainIIR, HzTablesDesignLikeRadTablesTimesTwoPiAndStayUnchanged)
{
    const double twoPi = 6.283185307179586;
    const Roots hz{{-1e4, -3e4, -5e4}, {{-2e4, 6e4}}, {-7e3}, {{-1e4, 2e4}}, 1e7};
    Roots rad = hz;
    for (double& v : rad.realPoles)
        v *= twoPi;
    for (double& v : rad.realZeros)
        v *= twoPi;
    for (cd& v : rad.complexPoles)
        v = cd(v.real() * twoPi, v.imag() * twoPi);
    for (cd& v : rad.complexZeros)
        v = cd(v.real() * twoPi, v.imag() * twoPi);

    SDomainIIR fHz;
    SDomainIIR fRad;
    Load(fHz, hz, 1e6);
    fHz.FreqUnit = SDomainIIR::eHz;
    Load(fRad, rad, 1e6);
    ASSERT_TRUE(fHz.Initialize());
    ASSERT_TRUE(fRad.Initialize());
    ASSERT_EQ(fHz.m_iNumTaps, fRad.m_iNumTaps);
    for (int k = 0; k < fHz.m_iNumTaps; ++k)
        EXPECT_EQ(fHz.m_pTaps[k], fRad.m_pTaps[k]) << k;
    for (size_t k = 0; k < hz.realPoles.size(); ++k)
        EXPECT_EQ(fHz.m_RealPoles.GetData()[k], hz.realPoles[k]);
    EXPECT_EQ(fHz.m_RealZeros.GetData()[0], hz.realZeros[0]);
    EXPECT_EQ(fHz.m_ComplexConjugatePoles.GetData()[0], hz.complexPoles[0]);
    EXPECT_EQ(fHz.m_ComplexConjugateZeros.GetData()[0], hz.complexZeros[0]);
}

TEST(SDomainIIR, EveryInitializeRestartsFromZeroState)
{
    BoundFilter b;
    ASSERT_TRUE(b.f.Initialize());
    std::vector<double> first;
    for (int n = 0; n < 20; ++n)
        first.push_back(b.Step(n == 0 ? 1.0 : 0.3));
    // Again without Finalize, then after a Finalize: the same outputs.
    for (bool finalize : {false, true}) {
        if (finalize) {
            ASSERT_TRUE(b.f.Finalize());
        }
        ASSERT_TRUE(b.f.Initialize());
        for (int n = 0; n < 20; ++n)
            EXPECT_EQ(b.Step(n == 0 ? 1.0 : 0.3), first[n]);
    }
}

// --- The step against the plain recursion ------------------------------------

namespace {

// The direct-form-II recursion written out over a copy of the designed taps:
// w0 = (x - A1 w1) - A2 w2, y = (B0 w0 + B1 w1) + B2 w2 per section, then the
// sign of the gain. sectionOut keeps each section's output of the last step.
struct PlainCascade
{
    std::vector<double> taps;
    std::vector<double> w1, w2, sectionOut;
    bool negate;
    explicit PlainCascade(const SDomainIIR& f)
        : taps(f.m_pTaps, f.m_pTaps + f.m_iNumTaps), w1(taps.size() / 6, 0.0),
          w2(taps.size() / 6, 0.0), sectionOut(taps.size() / 6, 0.0), negate(f.FilterGain < 0.0)
    {
    }
    double Step(double x)
    {
        for (size_t k = 0; k < w1.size(); ++k) {
            const double* t = taps.data() + 6 * k;
            const double w0 = (x - t[4] * w1[k]) - t[5] * w2[k];
            const double y = (t[0] * w0 + t[1] * w1[k]) + t[2] * w2[k];
            w2[k] = w1[k];
            w1[k] = w0;
            x = y;
            sectionOut[k] = y;
        }
        return negate ? -x : x;
    }
};

std::uint64_t Bits(double v)
{
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

} // namespace

// Run gives bit for bit what the plain recursion over m_pTaps gives, output
// and state, whether the ports were bound before Initialize or only after it.
TEST(SDomainIIR, RunIsBitIdenticalToThePlainRecursionOverTheTaps)
{
    std::vector<DesignCase> cases = DesignCases();
    cases.push_back({"pure gain, negative", {{}, {}, {}, {}, -0.75}, 1e6, true});
    for (const DesignCase& c : cases) {
        for (bool bindFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (bindFirst ? ", bound first" : ", bound after"));
            SDomainIIR f;
            double in = 0.0;
            double out = 0.0;
            Load(f, c.roots, c.fs);
            if (bindFirst) {
                f.m_dInput.SetBuffer(&in, 1, 1, 0);
                f.m_dOutput[0].SetBuffer(&out, 1, 1, 0);
            }
            ASSERT_TRUE(f.Initialize());
            if (!bindFirst) {
                f.m_dInput.SetBuffer(&in, 1, 1, 0);
                f.m_dOutput[0].SetBuffer(&out, 1, 1, 0);
            }
            PlainCascade ref(f);
            std::uint32_t lcg = 12345u;
            for (int n = 0; n < 3000; ++n) {
                lcg = lcg * 1664525u + 1013904223u;
                // An impulse, then values of varying size and sign.
                const double x = n == 0 ? 1.0 : (static_cast<double>(lcg >> 8) / 16777216.0 - 0.5) * std::ldexp(1.0, static_cast<int>(lcg % 9) - 4);
                in = x;
                ASSERT_TRUE(f.Run());
                ASSERT_EQ(Bits(out), Bits(ref.Step(x))) << "sample " << n;
            }
            for (size_t k = 0; k < f.m_iNumBiquads; ++k) {
                EXPECT_EQ(Bits(f.m_pDelay1[k]), Bits(ref.w1[k])) << k;
                EXPECT_EQ(Bits(f.m_pDelay2[k]), Bits(ref.w2[k])) << k;
            }
        }
    }
}

// Other samples bound, then Initialize again: the filter reads and writes only
// those, from zero state.
TEST(SDomainIIR, InitializeFollowsNewPortBindings)
{
    BoundFilter b;
    ASSERT_TRUE(b.f.Initialize());
    b.Step(1.0);
    double in2 = 0.0;
    double out2 = 0.0;
    b.f.m_dInput.SetBuffer(&in2, 1, 1, 0);
    b.f.m_dOutput[0].SetBuffer(&out2, 1, 1, 0);
    ASSERT_TRUE(b.f.Initialize());
    b.in = 5.0;
    b.out = 7.0;
    in2 = 1.0;
    ASSERT_TRUE(b.f.Run());
    EXPECT_EQ(b.out, 7.0);
    // Zero state again: the first output is B0 of every section times the input.
    double expected = 1.0;
    for (size_t k = 0; k < b.f.m_iNumBiquads; ++k)
        expected *= b.f.m_pTaps[6 * k];
    EXPECT_EQ(out2, expected);
}

// Ports bound anew after Initialize are followed from the next step on; the
// old memory is freed before that step, so a write through the old binding
// is a use after free. The state carries on. Covered: new memory for both
// ports, a ring whose current item is not its first, an output bus sized
// away and back (its element is a new buffer, bound afresh), an input port
// assigned from another port, the output port alone bound anew, and the bus
// sized to two elements (element 1 carries the output of the section before
// the last) and back to one.
TEST(SDomainIIR, RunFollowsPortsBoundAnewAfterInitialize)
{
    SDomainIIR f;
    std::unique_ptr<double[]> in(new double[1]{0.0});
    std::unique_ptr<double[]> out(new double[1]{0.0});
    size_t outItems = 1;
    size_t outAt = 0;
    std::unique_ptr<double[]> tap;  // element 1 of the bus while it has two
    double* pIn = &in[0];
    double otherIn = 0.0;
    CircularBuffer<double> otherPort;
    otherPort.SetBuffer(&otherIn, 1, 1, 0);
    f.m_dInput.SetBuffer(in.get(), 1, 1, 0);
    f.m_dOutput[0].SetBuffer(out.get(), 1, 1, 0);
    // Binds output element 0 to a new ring of iItems items at item iAt, each
    // 7.0, and frees the old ring (after allocating the new one, so that the
    // two never share an address).
    const auto bindOutput = [&](size_t iItems, size_t iAt) {
        out.reset(new double[iItems]);
        std::fill(out.get(), out.get() + iItems, 7.0);
        outItems = iItems;
        outAt = iAt;
        f.m_dOutput[0].SetBuffer(out.get(), iItems, 1, iAt);
    };
    ASSERT_TRUE(f.Initialize());
    PlainCascade ref(f);
    ASSERT_EQ(ref.sectionOut.size(), 3u);
    const double x[] = {1.0, 0.5, -0.25, 0.125, 2.0, -1.0, 0.75, -0.5, 0.25, 1.5};
    for (int n = 0; n < 10; ++n) {
        if (n == 2 || n == 4) {
            // Input as a ring of 3 at item 1, output as a ring of 4 at item 2.
            in.reset(new double[3]{9.0, 9.0, 9.0});
            pIn = &in[1];
            f.m_dInput.SetBuffer(in.get(), 3, 1, 1);
            if (n == 4) {
                f.m_dOutput.Initialize(0);
                f.m_dOutput.Initialize(1);
            }
            bindOutput(4, 2);
        }
        if (n == 6) {
            f.m_dInput = otherPort;
            pIn = &otherIn;
            in.reset();
        }
        if (n == 7)
            bindOutput(3, 0);
        if (n == 8) {
            f.m_dOutput.Initialize(2);
            bindOutput(2, 1);
            tap.reset(new double[1]{7.0});
            f.m_dOutput[1].SetBuffer(tap.get(), 1, 1, 0);
        }
        if (n == 9) {
            f.m_dOutput.Initialize(1);
            tap.reset();
            bindOutput(1, 0);
        }
        *pIn = x[n];
        ASSERT_TRUE(f.Run()) << n;
        EXPECT_EQ(out[outAt], ref.Step(x[n])) << n;
        for (size_t i = 0; i < outItems; ++i) {
            if (i != outAt) {
                EXPECT_EQ(out[i], 7.0) << n << ", item " << i;
            }
        }
        if (tap) {
            EXPECT_EQ(tap[0], ref.sectionOut[1]) << n;
        }
    }
}

// --- States without a design ------------------------------------------------

TEST(SDomainIIR, RunWithoutADesignWritesZeroAndFails)
{
    // Never initialised.
    BoundFilter b;
    b.in = 1.0;
    b.out = 7.0;
    EXPECT_FALSE(b.f.Run());
    EXPECT_EQ(b.out, 0.0);
    EXPECT_FALSE(std::signbit(b.out));

    // Finalised: the coefficient array is gone, the section count that
    // Initialize set stays, and a step is refused, also with ports bound
    // anew after Finalize and through the cascade's own Run.
    ASSERT_TRUE(b.f.Initialize());
    EXPECT_TRUE(b.f.Run());
    ASSERT_TRUE(b.f.Finalize());
    EXPECT_EQ(b.f.m_pTaps, nullptr);
    EXPECT_EQ(b.f.m_iNumBiquads, 3u);
    b.out = 7.0;
    EXPECT_FALSE(b.f.Run());
    EXPECT_EQ(b.out, 0.0);
    double in2 = 1.0;
    double out2 = 7.0;
    b.f.m_dInput.SetBuffer(&in2, 1, 1, 0);
    b.f.m_dOutput[0].SetBuffer(&out2, 1, 1, 0);
    EXPECT_FALSE(b.f.Run());
    EXPECT_EQ(out2, 0.0);
    out2 = 7.0;
    EXPECT_FALSE(b.f.BiquadCascade::Run());
    EXPECT_EQ(out2, 0.0);
    EXPECT_EQ(b.f.m_iNumBiquads, 3u);
    // A second Finalize frees nothing more and keeps the count too.
    ASSERT_TRUE(b.f.Finalize());
    EXPECT_EQ(b.f.m_iNumBiquads, 3u);

    // A plain cascade never initialised.
    BoundCascade c({1, 0, 0, 1, 0, 0}, 2);
    c.in = 2.0;
    EXPECT_FALSE(c.c.Run());
    EXPECT_EQ(c.out[0], 0.0);
    EXPECT_EQ(c.out[1], 0.0);
}

TEST(SDomainIIR, SampleRateMustBeAPositiveNumber)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (double fs : {0.0, -1e6, std::nan(""), inf, -inf}) {
        SCOPED_TRACE(fs);
        BoundFilter b;
        ASSERT_TRUE(b.f.Initialize()); // a good design first
        const double* tapsBefore = b.f.m_pTaps;
        b.f.SampleRate = fs;
        bool ok = true;
        const std::string err = CaptureStderrOf([&] { ok = b.f.Initialize(); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, "SampleRate must be positive.\n");
        EXPECT_EQ(b.f.m_pTaps, tapsBefore);
        b.out = 7.0;
        EXPECT_FALSE(b.f.Run());
        EXPECT_EQ(b.out, 0.0);
    }
}

TEST(SDomainIIR, NonFiniteDesignIsRejected)
{
    struct Case
    {
        const char* name;
        Roots roots;
    };
    const std::vector<Case> cases = {
        {"real pole at 2 fs", {{2e6}, {}, {}, {}, 1.0}},
        {"real zero at 2 fs", {{-1e5}, {}, {2e6}, {}, 1.0}},
        {"one real zero beyond 2 fs, two sections", {{-1e5, -2e5, -3e5}, {}, {3e6}, {}, 1.0}},
        {"NaN gain", {{-1e5}, {}, {}, {}, std::nan("")}},
        {"infinite gain, no roots", {{}, {}, {}, {}, std::numeric_limits<double>::infinity()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundFilter b;
        Load(b.f, c.roots, 1e6);
        bool ok = true;
        const std::string err = CaptureStderrOf([&] { ok = b.f.Initialize(); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, "The filter design gives non-finite coefficients.\n");
        b.out = 7.0;
        EXPECT_FALSE(b.f.Run());
        EXPECT_EQ(b.out, 0.0);
    }
    // A single real zero beyond 2 fs in a one-section design stays finite and exact.
    const Roots beyond{{-1e5}, {}, {3e6}, {}, 2.0};
    SDomainIIR f;
    Load(f, beyond, 1e6);
    ASSERT_TRUE(f.Initialize());
    EXPECT_NEAR(DcGain(f), 2.0 * -3e6 / 1e5, 1e-9);
}
