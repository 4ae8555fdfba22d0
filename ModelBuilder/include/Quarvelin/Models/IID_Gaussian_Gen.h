// Generator holder of the Gaussian noise source: a seed and a normal generator.
#ifndef QUARVELIN_MODELS_IID_GAUSSIAN_GEN_H
#define QUARVELIN_MODELS_IID_GAUSSIAN_GEN_H

#include <cstdint>

#include "Quarvelin/Models/RandomNumberGenerator.h"

namespace QuarvelinModelBuilder {

class DFModel;

// A double truncated toward zero to an unsigned 64-bit count. Values the type
// cannot hold saturate: negative values and NaN give 0, values of 2^64 and
// more give the largest count.
std::uint64_t TruncateToUInt64(double value);

class IID_Gaussian_Gen
{
public:
    IID_Gaussian_Gen() : m_dSeed(0.0), m_Random(nullptr) {}
    ~IID_Gaussian_Gen();

    // The generator is owned: copying the holder would release it twice.
    IID_Gaussian_Gen(const IID_Gaussian_Gen&) = delete;
    IID_Gaussian_Gen& operator=(const IID_Gaussian_Gen&) = delete;

    // Replaces the generator by a standard normal one seeded from m_dSeed
    // (0 draws a fresh seed); the model is not used.
    bool Initialize(DFModel* model);
    bool IsPeriodic() const { return false; }
    unsigned long long GetPeriod() const { return 0; }
    // Requires a generator, that is a preceding Initialize.
    double GetSample() { return (*m_Random)(); }

    double m_dSeed;
    CNormal* m_Random;
};

} // namespace QuarvelinModelBuilder

#endif
