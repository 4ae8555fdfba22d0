/*
 * Holds a time as a signed 64-bit count of ticks, with 2^30 ticks per time step, so times stay
 * exact multiples of a fraction of a step. Set converts seconds to ticks, rounding half away from
 * zero and saturating beyond 2^32 steps. ToSeconds, MaxPosTime and MinPosTime convert back through
 * the same scale.
 */
#include "Quarvelin/Models/DigitalTime.h"

#include "Quarvelin/DFAssert.h"

#include <cmath>

namespace QuarvelinModelBuilder {

namespace {
const double kTicksPerStep = 1073741824.0;        // 2^30
const double kStepsPerTick = 9.313225746154785e-10; // 2^-30
const double kSmallestNormal = 2.2250738585072014e-308;
} // namespace

const double DigitalTime::m_dMaxSteps = 4294967296.0;
const std::int64_t DigitalTime::m_iMaxTicks = 9223372036854775807LL;
const double DigitalTime::m_dMinPosTimeStep = 2.3891548633682403e-299;

DigitalTime::DigitalTime(double timeStep, double seconds) : m_iTicks(0), m_dTimeStep(0.0)
{
    // A step below m_dMinPosTimeStep leaves the step at 0 and the time at 0 ticks.
    if (std::fabs(timeStep) < m_dMinPosTimeStep)
        return;
    m_dTimeStep = timeStep;
    Set(seconds);
}

void DigitalTime::Set(double seconds)
{
    // Written as a negated comparison so a NaN step also gives 0 ticks.
    if (!(std::fabs(m_dTimeStep) > kSmallestNormal)) {
        m_iTicks = 0;
        return;
    }
    // Example: step 0.5 and 1.25 seconds give r = 2.5, hence 2684354560 ticks, and ToSeconds maps
    // them back to 1.25.
    const double r = seconds / m_dTimeStep;
    if (r >= 0.0) {
        // 2^32 steps are 2^62 ticks, well inside the int64 range, so the conversion below cannot
        // overflow.
        if (r > m_dMaxSteps)
            m_iTicks = m_iMaxTicks;
        else
            m_iTicks = static_cast<std::int64_t>(std::floor(r * kTicksPerStep + 0.5));
    } else if (r < 0.0) {
        if (r < -m_dMaxSteps)
            m_iTicks = -m_iMaxTicks;
        else
            m_iTicks = static_cast<std::int64_t>(std::ceil(r * kTicksPerStep - 0.5));
    } else {
        m_iTicks = 0; // NaN time
    }
}

DigitalTime DigitalTime::operator%(const DigitalTime& other) const
{
    DF_ASSERT(other.m_iTicks != 0);
    DigitalTime result(*this);
    // x % -1 is 0; computing it would overflow for the most negative tick count.
    result.m_iTicks = other.m_iTicks == -1 ? 0 : m_iTicks % other.m_iTicks;
    return result;
}

double DigitalTime::MaxPosTime() const
{
    // The seconds that 2^63 ticks stand for, one tick past m_iMaxTicks.
    return std::fabs(9223372036854775808.0 * m_dTimeStep) * kStepsPerTick;
}

double DigitalTime::MinPosTime() const
{
    // The length of one tick in seconds.
    return std::fabs(kStepsPerTick * m_dTimeStep);
}

bool DigitalTime::IsEqualTimeStep(const DigitalTime& other) const
{
    // Steps match when they differ by at most one double epsilon relative to this step.
    return std::fabs(m_dTimeStep - other.m_dTimeStep) <=
           std::fabs(m_dTimeStep) * 2.220446049250313e-16;
}

double DigitalTime::ToSeconds() const
{
    return static_cast<double>(m_iTicks) * m_dTimeStep * kStepsPerTick;
}

} // namespace QuarvelinModelBuilder
