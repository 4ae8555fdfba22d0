// S-domain IIR filter: a continuous-time transfer function
//     H(s) = FilterGain * prod(s - zero) / prod(s - pole)
// given by real and complex-conjugate roots, turned at Initialize into a
// cascade of direct-form-II biquads by the bilinear transform (no prewarping)
// at SampleRate. Each complex table entry stands for a conjugate pair.
#ifndef QUARVELIN_MODELS_AMI_SDOMAINIIR_H
#define QUARVELIN_MODELS_AMI_SDOMAINIIR_H

#include <complex>

#include "Quarvelin/Matrix.h"
#include "Quarvelin/Models/BiquadCascade.h"

namespace QuarvelinModelBuilder {

class SDomainIIR final : public BiquadCascade
{
public:
    enum FreqUnitE : int { eRad = 0, eHz = 1 };

    // Defaults: a fifth-order Butterworth low-pass at 650148.0708064173 rad/s
    // with unity DC gain, at 1e6 samples/s, and one output tap.
    SDomainIIR();
    ~SDomainIIR() override;

    // Checks the sample rate and designs the cascade afresh from zero state.
    bool Initialize() override;

    // One sample from m_dInput to element 0 of m_dOutput; a negative
    // FilterGain negates the output. Fails, writing 0.0, without a design.
    // Ports bound when Initialize runs are resolved there once: binding them
    // anew takes effect at the next Initialize.
    bool Run() override;

    // Frees the coefficient array; Run fails until the next Initialize.
    bool Finalize() override;

    double SampleRate;  // samples per second
    double FilterGain;  // the factor K of H(s)
    Matrix<double> m_RealPoles;
    Matrix<std::complex<double>> m_ComplexConjugatePoles;
    Matrix<double> m_RealZeros;
    Matrix<std::complex<double>> m_ComplexConjugateZeros;
    FreqUnitE FreqUnit;  // unit of every table value; anything but eHz is rad/s
};

inline bool SDomainIIR::Run()
{
    if (m_iRunSections != 0) {
        // Ports bound before Initialize: the compact step, the same
        // arithmetic as the general one below.
        const double y = RunPackedSections(*m_pRunInput);
        *m_pRunOutput = FilterGain < 0.0 ? -y : y;
        return true;
    }
    if (m_iNumBiquads == 0)
        return RunWithoutDesign();
    const double x = m_dInput[0];
    if (m_dOutput.GetSize() == 1) {
        // The usual single output: the sign goes straight into the one write.
        const double y = RunSections<false>(x);
        m_dOutput[0][0] = FilterGain < 0.0 ? -y : y;
        return true;
    }
    RunSections<true>(x);
    if (FilterGain < 0.0 && m_dOutput.GetSize() != 0) {
        double& y = m_dOutput[0][0];
        y = -y;
    }
    return true;
}

} // namespace QuarvelinModelBuilder

#endif
