/*
 * Seeds uniform and normal generators. A seed of zero is replaced, under a shared lock, by a
 * nonzero draw from one engine seeded with the load time, so instances made in the same run get
 * different streams. CNormal draws through its own uniform generator on [-1, 1].
 */
#include "Quarvelin/Models/RandomNumberGenerator.h"

#include <ctime>

#include "Quarvelin/ReadyLock.h"

namespace QuarvelinModelBuilder {

namespace {

std::uint32_t LoadTimeSeed()
{
    // Seconds since the epoch, low 32 bits.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)));
}

} // namespace

std::mt19937 gRandomSeedGen(LoadTimeSeed());
std::mutex gRandomSeedGenLock;

namespace {

// The lock is ready from the load on (Quarvelin/ReadyLock.h).
const bool gSeedLockReady = (MakeLockReady(gRandomSeedGenLock), true);

} // namespace

CUniform01::CUniform01(std::uint64_t seed) : m_Engine(5489u)
{
    Initialize(seed);
}

void CUniform01::Initialize(std::uint64_t seed)
{
    std::lock_guard<std::mutex> lock(gRandomSeedGenLock);
    // Zero means "pick a seed"; drawing until nonzero keeps zero from ever reaching the engine.
    if (seed == 0) {
        do {
            seed = gRandomSeedGen();
        } while (seed == 0);
    }
    // Only the low 32 bits of a seed count: 0x100000001 seeds the engine like 1.
    m_Engine.seed(static_cast<std::uint32_t>(seed));
}

CUniform::CUniform() : CUniform01(5489u), m_dRange(1.0), m_dLow(0.0) {}

CUniform::CUniform(double low, double high, std::uint64_t seed)
    : CUniform01(seed), m_dRange(high - low), m_dLow(low)
{
}

void CUniform::Initialize(double low, double high, std::uint64_t seed)
{
    m_dLow = low;
    m_dRange = high - low;
    CUniform01::Initialize(seed);
}

CNormal::CNormal()
    : m_dMean(0.0), m_dVariance(1.0), m_dSecondValue(0.0), m_bHaveSecondValue(false),
      m_Uniform(-1.0, 1.0, 5489u)
{
}

CNormal::CNormal(double mean, double variance, std::uint64_t seed)
    : m_dMean(mean), m_dVariance(variance), m_dSecondValue(0.0), m_bHaveSecondValue(false),
      m_Uniform(-1.0, 1.0, seed)
{
}

void CNormal::Initialize(double mean, double variance, std::uint64_t seed)
{
    // Dropping the kept second value makes the next draw come from the reseeded stream.
    m_bHaveSecondValue = false;
    m_dMean = mean;
    m_dVariance = variance;
    m_Uniform.Initialize(-1.0, 1.0, seed);
}

} // namespace QuarvelinModelBuilder
