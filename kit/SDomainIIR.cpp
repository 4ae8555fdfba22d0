#include "Quarvelin/Models/AMI/SDomainIIR.h"

#include <cmath>
#include <cstddef>

#include "Quarvelin/DFErrorHandler.h"

namespace QuarvelinModelBuilder {

namespace {

// Bilinear constants of one design: T = 1/fs, c = 4/T^2, h = 2/T.
struct Bilinear
{
    double T;
    double c;
    double h;
};

// Fills one side of every section (offset 0: numerator B0 B1 B2, offset 3:
// denominator A0 A1 A2) from its roots. Each root's bilinear factor is
// multiplied by (1 + z^-1) so every value is a polynomial in z^-1: complex
// pairs first, then real pairs, then an odd real root, then fillers (1 + z^-1)^2,
// or (1 + z^-1) in the last section when the order M is odd.
void FillSide(double* pTaps, size_t iOffset, size_t nSections, bool bOddOrder,
              const double* pReal, size_t nReal, const std::complex<double>* pComplex,
              size_t nComplex, double dScale, const Bilinear& bl)
{
    const double T = bl.T;
    const double c = bl.c;
    const double h = bl.h;
    size_t iSection = 0;
    auto side = [&](size_t i) { return pTaps + 6 * i + iOffset; };

    for (size_t k = 0; k < nComplex; ++k, ++iSection) {
        const double a = pComplex[k].real() * dScale;
        const double b = pComplex[k].imag() * dScale;
        const double m = a * a + b * b;
        const double d = a * 4.0 / T;
        double* x = side(iSection);
        x[0] = (c - d) + m;
        x[1] = (m - c) + (m - c);
        x[2] = m + (d + c);
    }
    size_t k = 0;
    for (; k + 1 < nReal; k += 2, ++iSection) {
        const double r0 = pReal[k] * dScale;
        const double r1 = pReal[k + 1] * dScale;
        double* x = side(iSection);
        x[0] = (h - r0) * (h - r1);
        x[1] = -(h - r1) * (r0 + h) - (h - r0) * (r1 + h);
        x[2] = (r0 + h) * (r1 + h);
    }
    if (k < nReal) {
        const double r = pReal[k] * dScale;
        double* x = side(iSection);
        if (iSection == nSections - 1 && bOddOrder) {
            x[0] = h - r;
            x[1] = -(h + r);
            x[2] = 0.0;
        } else {
            x[0] = h - r;
            x[1] = r * (-2.0);
            x[2] = -(h + r);
        }
        ++iSection;
    }
    for (; iSection < nSections; ++iSection) {
        double* x = side(iSection);
        const bool bFirstOrder = bOddOrder && iSection == nSections - 1;
        x[0] = 1.0;
        x[1] = bFirstOrder ? 1.0 : 2.0;
        x[2] = bFirstOrder ? 0.0 : 1.0;
    }
}

// Collects G = |K| times every (normalised) B0 and gives every section the
// same share pow(G, 1/N) of it.
void ShareGain(double* pTaps, size_t nSections, double G)
{
    for (size_t i = 0; i < nSections; ++i) {
        double* t = pTaps + 6 * i;
        const double b0 = t[0];
        G *= b0;
        t[0] = 1.0;
        t[1] /= b0;
        t[2] /= b0;
    }
    const double g = std::pow(G, 1.0 / static_cast<double>(nSections));
    for (size_t i = 0; i < nSections; ++i) {
        double* t = pTaps + 6 * i;
        t[0] *= g;
        t[1] *= g;
        t[2] *= g;
    }
}

} // namespace

SDomainIIR::SDomainIIR()
    : SampleRate(1e6), FilterGain(1.1616128054708951e+29), FreqUnit(eRad)
{
    const size_t oneByOne[2] = {1, 1};
    const size_t oneByTwo[2] = {1, 2};
    const double realPole = -650148.0708064173;
    const std::complex<double> complexPoles[2] = {
        std::complex<double>(-200906.8027392695, 618327.5592971661),
        std::complex<double>(-525980.8381424781, 382147.44782641466)};
    m_RealPoles.ResizeMultidimensional(2, oneByOne);
    m_RealPoles.CopyFrom(&realPole, 1);
    m_ComplexConjugatePoles.ResizeMultidimensional(2, oneByTwo);
    m_ComplexConjugatePoles.CopyFrom(complexPoles, 2);
    m_dOutput.Initialize(1);
    m_pTaps = nullptr;
}

SDomainIIR::~SDomainIIR()
{
    delete[] m_pTaps;
}

bool SDomainIIR::Initialize()
{
    // Until the design below succeeds there is nothing to run.
    DropDesign();

    const double fs = SampleRate;
    if (!(fs > 0.0) || !std::isfinite(fs)) {
        DFErrorHandler::PostError(this, "SampleRate must be positive.");
        return false;
    }

    // Hz tables are designed from their values times 2*pi; the tables themselves
    // keep the caller's values.
    const double dScale = FreqUnit == eHz ? 6.283185307179586 : 1.0;
    const double K = FilterGain;

    const size_t nRP = m_RealPoles.NumElements();
    const size_t nCCP = m_ComplexConjugatePoles.NumElements();
    const size_t nRZ = m_RealZeros.NumElements();
    const size_t nCCZ = m_ComplexConjugateZeros.NumElements();
    const size_t P = nRP + 2 * nCCP;
    const size_t Z = nRZ + 2 * nCCZ;
    const size_t M = P > Z ? P : Z;

    delete[] m_pTaps;
    m_pTaps = nullptr;

    if (M == 0) {
        // No roots: a pure gain.
        m_iNumTaps = 6;
        m_pTaps = new double[6]{std::fabs(K), 0.0, 0.0, 1.0, 0.0, 0.0};
    } else {
        const size_t N = (M + 1) / 2;
        m_iNumTaps = static_cast<std::int32_t>(6 * N);
        m_pTaps = new double[6 * N];

        Bilinear bl;
        bl.T = 1.0 / fs;
        bl.c = 4.0 / (bl.T * bl.T);
        bl.h = 2.0 / bl.T;
        const bool bOddOrder = (M % 2) != 0;
        FillSide(m_pTaps, 3, N, bOddOrder, m_RealPoles.GetData(), nRP,
                 m_ComplexConjugatePoles.GetData(), nCCP, dScale, bl);
        FillSide(m_pTaps, 0, N, bOddOrder, m_RealZeros.GetData(), nRZ,
                 m_ComplexConjugateZeros.GetData(), nCCZ, dScale, bl);
        for (size_t i = 0; i < N; ++i)
            NormaliseSection(m_pTaps + 6 * i);
        ShareGain(m_pTaps, N, std::fabs(K));
    }

    // A root at the bilinear limit s = 2*fs, an odd number of real zeros beyond
    // it, or a non-finite gain gives coefficients that would turn every output
    // into NaN or infinity.
    for (std::int32_t i = 0; i < m_iNumTaps; ++i) {
        if (!std::isfinite(m_pTaps[i])) {
            DFErrorHandler::PostError(this, "The filter design gives non-finite coefficients.");
            return false;
        }
    }

    return BiquadCascade::Initialize();
}

bool SDomainIIR::Finalize()
{
    // Without the coefficient array there is nothing to run until the next
    // Initialize; the section count stays what Initialize set.
    DropRunRecord();
    delete[] m_pTaps;
    m_pTaps = nullptr;
    return BiquadCascade::Finalize();
}

bool SDomainIIR::RunTakingPorts()
{
    if (ResolveRunPorts())
        return RunCompact();
    return RunGeneral();
}

bool SDomainIIR::RunGeneral()
{
    if (!HasDesign())
        return RunWithoutDesign();
    const double x = m_dInput[0];
    RunSections<true>(x);
    if (FilterGain < 0.0 && m_dOutput.GetSize() != 0) {
        double& y = m_dOutput[0][0];
        y = -y;
    }
    return true;
}

} // namespace QuarvelinModelBuilder
