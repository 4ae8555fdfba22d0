// Fixed-point time: a count of ticks of a time step, 2^30 ticks per step.
#ifndef QUARVELIN_MODELS_DIGITALTIME_H
#define QUARVELIN_MODELS_DIGITALTIME_H

#include <cstdint>

namespace QuarvelinModelBuilder {

class DigitalTime
{
public:
    static const double m_dMaxSteps;       // 2^32
    static const std::int64_t m_iMaxTicks; // 2^63 - 1
    static const double m_dMinPosTimeStep; // 2^-992

    DigitalTime() : m_iTicks(0), m_dTimeStep(0.0) {}
    DigitalTime(const DigitalTime& other) = default;
    DigitalTime& operator=(const DigitalTime& other) = default;
    // A time step below m_dMinPosTimeStep in magnitude gives step 0.0 and 0 ticks.
    DigitalTime(double timeStep, double seconds);

    // Ticks nearest to the given time, halves away from zero, saturated beyond
    // 2^32 steps; 0 ticks for a step that is zero or subnormal.
    void Set(double seconds);
    void Reset() { m_iTicks = 0; }
    bool IsZero() const { return m_iTicks == 0 || m_dTimeStep == 0.0; }

    // Tick arithmetic wraps around modulo 2^64.
    DigitalTime& operator+=(const DigitalTime& other)
    {
        m_iTicks = static_cast<std::int64_t>(static_cast<std::uint64_t>(m_iTicks) +
                                             static_cast<std::uint64_t>(other.m_iTicks));
        return *this;
    }
    DigitalTime& operator-=(const DigitalTime& other)
    {
        m_iTicks = static_cast<std::int64_t>(static_cast<std::uint64_t>(m_iTicks) -
                                             static_cast<std::uint64_t>(other.m_iTicks));
        return *this;
    }

    // Comparisons look at the ticks only.
    bool operator<=(const DigitalTime& other) const { return m_iTicks <= other.m_iTicks; }
    bool operator<(const DigitalTime& other) const { return m_iTicks < other.m_iTicks; }
    bool operator>=(const DigitalTime& other) const { return m_iTicks >= other.m_iTicks; }
    bool operator>(const DigitalTime& other) const { return m_iTicks > other.m_iTicks; }
    bool operator==(const DigitalTime& other) const { return m_iTicks == other.m_iTicks; }
    bool operator!=(const DigitalTime& other) const { return m_iTicks != other.m_iTicks; }

    // This step, ticks = this ticks modulo the other's ticks (truncating).
    DigitalTime operator%(const DigitalTime& other) const;

    double MaxPosTime() const;
    double MinPosTime() const;
    static double MinPosTimeStep() { return m_dMinPosTimeStep; }
    double TimeStep() const { return m_dTimeStep; }
    bool IsEqualTimeStep(const DigitalTime& other) const;
    double ToSeconds() const;

    std::int64_t m_iTicks;
    double m_dTimeStep;
};

} // namespace QuarvelinModelBuilder

#endif
