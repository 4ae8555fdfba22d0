// Source of independent, identically distributed Gaussian noise: one output
// sample per step, a normal deviate scaled by StdDev and shifted by Offset.
#ifndef QUARVELIN_MODELS_IID_GAUSSIAN_H
#define QUARVELIN_MODELS_IID_GAUSSIAN_H

#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/DFEnumerations.h"
#include "Quarvelin/DFErrorHandler.h"
#include "Quarvelin/DFModel.h"
#include "Quarvelin/Models/BasicSourceProperties.h"
#include "Quarvelin/Models/EventClock.h"
#include "Quarvelin/Models/IID_Gaussian_Gen.h"
#include "Quarvelin/Models/SimpleSourceControl.h"

namespace QuarvelinModelBuilder {

// SourceControl counts the steps and holds the start delay, Gen supplies the
// deviates, OutBuffer is the output port type and Base the block interface.
// Only untimed operation (bTimed false) is built.
template <class SourceControl, class Gen, class OutBuffer, class Base, bool bTimed>
class IID_Gaussian : public Base
{
    static_assert(!bTimed, "only the untimed noise source is available");

public:
    IID_Gaussian()
        : StdDev(1.0), Offset(0.0), m_bInRunMethod(false), m_PastOutput(0.0), m_bRunnable(false)
    {
    }
    ~IID_Gaussian() override {}

    // The start delay in steps, from the settings.
    bool Setup() override
    {
        m_sourceControl.SetInitialDelay(TruncateToUInt64(m_sourceProperties.InitialDelay));
        return true;
    }

    // Restarts the event clock and checks StdDev: a negative value is an error
    // before the first Initialize and is reset to zero with a warning after it.
    bool UpdateDynamicParameters() override
    {
        m_NewSampleTime.initialize(m_sourceProperties.SampleRate, m_sourceProperties.SampleRate);
        if (StdDev < 0.0) {
            if (!m_bInRunMethod) {
                DFErrorHandler::PostError(this, "StdDev must be >= 0.");
                return false;
            }
            DFErrorHandler::PostWarning(this, "StdDev is negative and has been reset to zero.");
            StdDev = 0.0;
        }
        return true;
    }

    // Checks the settings and replaces the generator, so that the first Run
    // afterwards draws the first value of a new stream.
    bool Initialize() override
    {
        // Replacing the generator may throw: until it is in place there is
        // nothing to run.
        m_bRunnable = false;
        const bool r = this->UpdateDynamicParameters();
        if (r) {
            m_IID_Gaussian.Initialize(this);
            m_sourceControl.SetPeriodic(m_IID_Gaussian.IsPeriodic());
        }
        m_PastOutput = 0.0;
        m_bInRunMethod = true;
        m_bRunnable = r;
        return r;
    }

    // One output value. Without a successful Initialize the source writes
    // 0.0 and fails.
    bool Run() override
    {
        if (!m_bRunnable) {
            m_Output[0] = 0.0;
            return false;
        }
        unsigned long long k;
        if (m_sourceControl.GetSourceStateAndFunctionArg(k) == eOff) {
            m_Output[0] = 0.0;
            m_PastOutput = 0.0;
            return true;
        }
        if (k == 0) {
            m_NewSampleTime.m_iTime.Reset();
            m_NewSampleTime.m_iEventTime.Reset();
        }
        if (m_NewSampleTime.update()) {
            const double v = m_IID_Gaussian.GetSample() * StdDev + Offset;
            m_Output[0] = v;
            m_PastOutput = v;
        } else {
            m_Output[0] = m_PastOutput;
        }
        return true;
    }

    // Changes nothing: the generator stays, and Run goes on drawing from it,
    // until the next Initialize.
    bool Finalize() override
    {
        return true;
    }

    OutBuffer m_Output;
    double StdDev;
    double Offset;
    SourceControl m_sourceControl;
    Gen m_IID_Gaussian;
    BasicSourceProperties m_sourceProperties;
    EventClock m_NewSampleTime;
    bool m_bInRunMethod;
    double m_PastOutput;

private:
    bool m_bRunnable; // the last Initialize succeeded: a generator is in place
};

// The one noise source of the networks is compiled once, in the kit.
extern template class IID_Gaussian<SimpleSourceControl<unsigned long long>, IID_Gaussian_Gen,
                                   CircularBuffer<double>, DFModel, false>;

} // namespace QuarvelinModelBuilder

#endif
