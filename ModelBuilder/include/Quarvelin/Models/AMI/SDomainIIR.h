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
    // Every step reads and writes the ports as they are bound at that moment.
    bool Run() override;

    // Frees the coefficient array; Run fails, writing 0.0, until the next
    // Initialize. The section count m_iNumBiquads stays.
    bool Finalize() override;

    double SampleRate;  // samples per second
    double FilterGain;  // the factor K of H(s)
    Matrix<double> m_RealPoles;
    Matrix<std::complex<double>> m_ComplexConjugatePoles;
    Matrix<double> m_RealZeros;
    Matrix<std::complex<double>> m_ComplexConjugateZeros;
    FreqUnitE FreqUnit;  // unit of every table value; anything but eHz is rad/s

private:
    // The compact step over the record of BiquadCascade, which must hold.
    bool RunCompact()
    {
        const double y = RunPackedSections(*m_pRunInput);
        *m_pRunOutput = FilterGain < 0.0 ? -y : y;
        return true;
    }
    // Run after a binding changed: takes the ports again, then steps.
    bool RunTakingPorts();
    // Run when the compact step does not apply: no design, an unbound port or
    // another number of outputs.
    bool RunGeneral();
};

inline bool SDomainIIR::Run()
{
    // The usual case: one output, both ports bound, and no binding changed
    // since the ports were taken. One comparison, then the compact step.
    if (!RunRecordHolds())
        return RunTakingPorts();
    return RunCompact();
}

} // namespace QuarvelinModelBuilder

#endif
