// Step counter of a source: how many steps of zero output come first, and
// which argument the source function gets in every later step.
#ifndef QUARVELIN_MODELS_SIMPLESOURCECONTROL_H
#define QUARVELIN_MODELS_SIMPLESOURCECONTROL_H

#include "Quarvelin/DFEnumerations.h"

namespace QuarvelinModelBuilder {

// T is an unsigned integer type: the counter wraps around modulo 2^bits.
template <class T>
class SimpleSourceControl
{
public:
    SimpleSourceControl()
        : m_InitialDelay(0), m_bIsPeriodic(false), m_Period(0), m_Offset(0), m_TValue(0),
          m_Step(1)
    {
    }
    ~SimpleSourceControl() {}

    void SetInitialDelay(T delay) { m_InitialDelay = delay; }
    void SetPeriodic(bool bPeriodic) { m_bIsPeriodic = bPeriodic; }

    // Counts one step. eOff while the counter is below the initial delay
    // (argument 0), else eActive with the steps since the delay ended, reduced
    // modulo a non-zero period for a periodic control.
    SourceStateE GetSourceStateAndFunctionArg(T& arg)
    {
        const T t = m_TValue;
        m_TValue += m_Step;
        if (t < m_InitialDelay) {
            arg = 0;
            return eOff;
        }
        T k = t - m_InitialDelay;
        if (m_bIsPeriodic && m_Period != 0)
            k %= m_Period;
        arg = k;
        return eActive;
    }

    T m_InitialDelay;
    bool m_bIsPeriodic;
    T m_Period;
    T m_Offset;
    T m_TValue;
    T m_Step;
};

} // namespace QuarvelinModelBuilder

#endif
