// Subtractor: output = pos minus every neg input, in index order.
#ifndef QUARVELIN_MODELS_SUB_H
#define QUARVELIN_MODELS_SUB_H

#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/DFModel.h"

namespace QuarvelinModelBuilder {

template <class T>
class Sub : public DFModel {
public:
    CircularBufferBusT<CircularBuffer<T>> neg;
    CircularBuffer<T> pos;
    CircularBuffer<T> output;

    bool Run() override
    {
        T& dDiff = output[0];
        dDiff = pos[0];
        const size_t n = neg.GetSize();
        for (size_t k = 0; k < n; ++k)
            dDiff = dDiff - neg[k][0];
        return true;
    }
};

} // namespace QuarvelinModelBuilder

#endif
