// Adder: output = the inputs summed in index order, starting from zero.
#ifndef QUARVELIN_MODELS_ADD_H
#define QUARVELIN_MODELS_ADD_H

#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/DFModel.h"

namespace QuarvelinModelBuilder {

template <class T>
class Add : public DFModel {
public:
    CircularBufferBusT<CircularBuffer<T>> input;
    CircularBuffer<T> output;

    bool Run() override
    {
        // The running sum lives in the output item.
        T& dSum = output[0];
        dSum = T(0);
        const size_t n = input.GetSize();
        for (size_t k = 0; k < n; ++k)
            dSum = dSum + input[k][0];
        return true;
    }
};

} // namespace QuarvelinModelBuilder

#endif
