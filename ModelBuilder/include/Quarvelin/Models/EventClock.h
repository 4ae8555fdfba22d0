// Fractional-rate event clock: steps at one rate and fires at another.
#ifndef QUARVELIN_MODELS_EVENTCLOCK_H
#define QUARVELIN_MODELS_EVENTCLOCK_H

#include "Quarvelin/Models/DigitalTime.h"

namespace QuarvelinModelBuilder {

class EventClock
{
public:
    // Restarts the clock with a step of 1/rate and an event period of 1/eventRate.
    // False (and nothing changed) for a rate that is not above the smallest
    // normal double; false for such an event rate or when events come faster
    // than steps.
    bool initialize(double rate, double eventRate);

    // One step. True when an event falls into it: on the first step after a
    // restart of m_iTime, then whenever one event period has accumulated.
    bool update()
    {
        bool fire = m_iTime.IsZero();
        if (!fire) {
            fire = m_iEventTimeStep <= m_iTime;
            if (fire) {
                m_iTime -= m_iEventTimeStep;
                m_iEventTime += m_iEventTimeStep;
            }
        }
        m_iTime += m_iTimeStep;
        return fire;
    }

    DigitalTime m_iTime;          // time since the last event
    DigitalTime m_iTimeStep;      // one sample period
    DigitalTime m_iEventTime;     // accumulated event time
    DigitalTime m_iEventTimeStep; // one event period
};

} // namespace QuarvelinModelBuilder

#endif
