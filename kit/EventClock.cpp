/*
 * Sets up the four times of a clock from a sample rate and an event rate, all with the step
 * 1/rate. The time step is one step long; the event step is 1/eventRate, capped at the largest
 * time a DigitalTime can hold. For example, rate 1000 and event rate 100 give a step of 0.001 s
 * and an event step of 10 steps, so initialize returns true.
 */
#include "Quarvelin/Models/EventClock.h"

namespace QuarvelinModelBuilder {

bool EventClock::initialize(double rate, double eventRate)
{
    const double kSmallestNormal = 2.2250738585072014e-308;
    // The negated test also rejects NaN; the times are left unchanged in that case.
    if (!(rate > kSmallestNormal))
        return false;
    const double step = 1.0 / rate;
    m_iTime = DigitalTime(step, 0.0);
    m_iTimeStep = DigitalTime(step, 0.0);
    m_iEventTime = DigitalTime(step, 0.0);
    m_iEventTimeStep = DigitalTime(step, 0.0);
    m_iTimeStep.Set(step);
    // The four times have already been rebuilt when this check fails.
    if (!(eventRate > kSmallestNormal))
        return false;
    const double e = 1.0 / eventRate;
    const double m = m_iTime.MaxPosTime();
    if (m > e)
        m_iEventTimeStep.Set(e);
    else
        m_iEventTimeStep.Set(m);
    return m_iTimeStep <= m_iEventTimeStep;
}

} // namespace QuarvelinModelBuilder
