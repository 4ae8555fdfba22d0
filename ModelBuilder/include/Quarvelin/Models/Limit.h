// One-input, one-output limiter.
#ifndef QUARVELIN_MODELS_LIMIT_H
#define QUARVELIN_MODELS_LIMIT_H

#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/Models/LimitBase.h"

namespace QuarvelinModelBuilder {

// Each Run reads one input item, scales and limits it by LimitBase's linear or arctangent law, and
// writes the result to the output item.
class Limit : public LimitBase {
public:
    CircularBuffer<double> input;
    CircularBuffer<double> output;

    bool Run() override { return RunSingleChannel(input[0], output[0]); }

    ~Limit() override;
};

} // namespace QuarvelinModelBuilder

#endif
