// Random number generators of the kit.
//
// CUniform01 yields doubles on [0, 1] from a 32-bit Mersenne Twister, CUniform
// maps them onto [low, high] and CNormal turns uniform pairs on [-1, 1] into
// normal deviates by the polar method. A generator seeded with 0 takes a fresh
// seed from the process-wide seed generator gRandomSeedGen, which is seeded
// once at load time from the clock and guarded by gRandomSeedGenLock.
#ifndef QUARVELIN_MODELS_RANDOMNUMBERGENERATOR_H
#define QUARVELIN_MODELS_RANDOMNUMBERGENERATOR_H

#include <cmath>
#include <cstdint>
#include <mutex>
#include <random>

namespace QuarvelinModelBuilder {

// The process-wide seed generator and the lock that guards it.
extern std::mt19937 gRandomSeedGen;
extern std::mutex gRandomSeedGenLock;

class CUniform01
{
public:
    explicit CUniform01(std::uint64_t seed);

    // Reseeds the engine; a seed of 0 draws a fresh non-zero seed from gRandomSeedGen.
    void Initialize(std::uint64_t seed);

    // Next value on [0, 1]; both ends are reachable.
    double operator()() { return static_cast<double>(m_Engine()) / 4294967295.0; }

protected:
    std::mt19937 m_Engine;
};

class CUniform : public CUniform01
{
public:
    CUniform();
    CUniform(double low, double high, std::uint64_t seed);

    void Initialize(double low, double high, std::uint64_t seed);

    double operator()() { return CUniform01::operator()() * m_dRange + m_dLow; }

protected:
    double m_dRange;
    double m_dLow;
};

class CNormal
{
public:
    CNormal();
    CNormal(double mean, double variance, std::uint64_t seed);

    void Initialize(double mean, double variance, std::uint64_t seed);

    // Next normal deviate (Marsaglia's polar method). Each accepted pair yields
    // two values: the one from the second uniform first, the other on the next call.
    double operator()()
    {
        if (m_bHaveSecondValue) {
            m_bHaveSecondValue = false;
            return m_dSecondValue;
        }
        double u1;
        double u2;
        double s;
        do {
            u1 = m_Uniform();
            u2 = m_Uniform();
            s = u1 * u1 + u2 * u2;
        } while (s >= 1.0);
        const double f = std::log(s) * (-2.0 * m_dVariance) / s;
        const double m = std::sqrt(f);
        m_dSecondValue = u1 * m + m_dMean;
        m_bHaveSecondValue = true;
        return m_dMean + u2 * m;
    }

protected:
    double m_dMean;
    double m_dVariance;
    double m_dSecondValue;
    bool m_bHaveSecondValue;
    CUniform m_Uniform;
};

} // namespace QuarvelinModelBuilder

#endif
