// One-input, one-output trigonometric blocks.
#ifndef QUARVELIN_MODELS_TRIG_H
#define QUARVELIN_MODELS_TRIG_H

#include <cmath>

#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/DFModel.h"

namespace QuarvelinModelBuilder {

// Trigonometric blocks share CTrig's double input and output ports; TrigTanh writes the hyperbolic
// tangent of each input sample.
class CTrig : public DFModel {
public:
    CircularBuffer<double> m_dInput;
    CircularBuffer<double> m_dOutput;

    bool Initialize() override;
    bool Finalize() override;
    ~CTrig() override;
};

class TrigTanh : public CTrig {
public:
    bool Run() override
    {
        // std::tanh keeps every result within [-1, 1]; a NaN input passes through as NaN.
        m_dOutput[0] = std::tanh(m_dInput[0]);
        return true;
    }

    ~TrigTanh() override;
};

} // namespace QuarvelinModelBuilder

#endif
