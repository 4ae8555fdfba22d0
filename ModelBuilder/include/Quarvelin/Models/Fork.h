// Fan-out: the input sample is written to every output.
#ifndef QUARVELIN_MODELS_FORK_H
#define QUARVELIN_MODELS_FORK_H

#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/DFModel.h"

namespace QuarvelinModelBuilder {

template <class TBuffer>
class Fork : public DFModel {
public:
    TBuffer input;
    CircularBufferBusT<TBuffer> output;

    bool Run() override
    {
        // Read once: every store writes this same value, so the input item
        // cannot change while the outputs are written.
        const auto in = input[0];
        const size_t n = output.GetSize();
        for (size_t k = 0; k < n; ++k)
            output[k][0] = in;
        return true;
    }
};

} // namespace QuarvelinModelBuilder

#endif
