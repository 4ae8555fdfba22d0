/*
 * Turns a double seed into an unsigned 64-bit value, and has Initialize rebuild the CNormal
 * generator from it.
 */
#include "Quarvelin/Models/IID_Gaussian_Gen.h"

namespace QuarvelinModelBuilder {

std::uint64_t TruncateToUInt64(double value)
{
    // The negated test also sends NaN to 0.
    if (!(value > 0.0))
        return 0; // zero, negative or NaN
    // 2^64 and above saturate; smaller values lose their fraction, so 3.9 becomes 3.
    if (value >= 18446744073709551616.0)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

IID_Gaussian_Gen::~IID_Gaussian_Gen()
{
    delete m_Random;
}

bool IID_Gaussian_Gen::Initialize(DFModel*)
{
    // The old generator is deleted before a new one is made, so repeated calls do not pile up
    // generators.
    delete m_Random;
    m_Random = nullptr;
    m_Random = new CNormal(0.0, 1.0, TruncateToUInt64(m_dSeed));
    return true;
}

} // namespace QuarvelinModelBuilder
