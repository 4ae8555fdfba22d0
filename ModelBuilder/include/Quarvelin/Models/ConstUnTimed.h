// Constant source: writes zero for m_iInitialDelay steps after Initialize,
// then Value on every step. Value is read at every step.
#ifndef QUARVELIN_MODELS_CONSTUNTIMED_H
#define QUARVELIN_MODELS_CONSTUNTIMED_H

#include <cstddef>
#include <cstdint>

#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/DFErrorHandler.h"
#include "Quarvelin/DFModel.h"

namespace QuarvelinModelBuilder {

template <class T, class TBuffer>
class ConstUnTimedBase : public DFModel {
public:
    TBuffer output;
    T Value;
    int m_iInitialDelay = 0;
    size_t iSampleCount = 0;

    // Restarts the delay and checks the parameters.
    bool Initialize() override
    {
        iSampleCount = 0;
        return UpdateDynamicParameters();
    }

    bool Run() override
    {
        // A negative delay widens to a huge unsigned count: zero for ever.
        const std::uint64_t iDelay =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(m_iInitialDelay));
        if (static_cast<std::uint64_t>(iSampleCount) >= iDelay)
            output[0] = Value;
        else
            SetOutputToZero();
        ++iSampleCount;
        return true;
    }

    bool UpdateDynamicParameters() override
    {
        if (m_iInitialDelay < 0) {
            DFErrorHandler::PostError(this, "InitialDelay must be >= 0");
            return false;
        }
        return true;
    }

    ~ConstUnTimedBase() override {}

    // Writes the output of a step that is still within the initial delay.
    virtual void SetOutputToZero() = 0;
};

template <class T>
class ConstUnTimed : public ConstUnTimedBase<T, CircularBuffer<T>> {
public:
    ConstUnTimed() { this->Value = T(0); }

    void SetOutputToZero() override { this->output[0] = T(0); }
};

} // namespace QuarvelinModelBuilder

#endif
