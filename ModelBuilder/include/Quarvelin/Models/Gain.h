// Gain block: output = m_Gain x input.
#ifndef QUARVELIN_MODELS_GAIN_H
#define QUARVELIN_MODELS_GAIN_H

#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/DFModel.h"

namespace QuarvelinModelBuilder {

template <class T>
class Gain : public DFModel {
public:
    // Every owner writes the factor before the first Run; until then the block
    // passes its input unchanged.
    T m_Gain = T(1);
    CircularBuffer<T> input;
    CircularBuffer<T> output;

    bool Run() override
    {
        output[0] = m_Gain * input[0];
        return true;
    }
};

} // namespace QuarvelinModelBuilder

#endif
