// Converters between port item types, and the rounding policy that turns a
// double sample into an int selector.
#ifndef QUARVELIN_MODELS_TYPECONVERTER_H
#define QUARVELIN_MODELS_TYPECONVERTER_H

#include <climits>
#include <cmath>

#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/DFModel.h"

namespace QuarvelinModelBuilder {

// Rounds half away from zero and clamps to the int range; NaN gives the
// smallest int. Only values already inside the range are converted, so the
// conversion is always defined.
template <class T>
int RoundToClosestInteger(T input)
{
    const T r = std::round(input);
    if (r > static_cast<T>(INT_MAX))
        return INT_MAX;
    if (static_cast<T>(INT_MIN) > r)
        return INT_MIN;
    if (r != r)
        return INT_MIN;
    return static_cast<int>(r);
}

class TypeConverterRound {
public:
    template <class TIn, class TOut>
    static void Assign(const TIn& input, TOut& output)
    {
        Round(input, output);
    }

    template <class TOut>
    static void Round(double dInput, TOut& output)
    {
        output = RoundToClosestInteger(dInput);
    }
};

template <class TModel>
class TypeConverterBase : public TModel {
};

template <class TIn, class TOut, class TPolicy, class TModel>
class TypeConverter : public TypeConverterBase<TModel> {
public:
    TIn input;
    TOut output;
};

// Converts one item per step through the policy.
template <class TIn, class TOut, class TPolicy, class TModel>
class ScalarToScalar : public TypeConverter<TIn, TOut, TPolicy, TModel> {
public:
    bool Run() override
    {
        TPolicy::Assign(this->input[0], this->output[0]);
        return true;
    }
};

} // namespace QuarvelinModelBuilder

#endif
