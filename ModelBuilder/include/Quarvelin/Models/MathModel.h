// One-input, one-output mathematical blocks.
#ifndef QUARVELIN_MODELS_MATHMODEL_H
#define QUARVELIN_MODELS_MATHMODEL_H

#include <cmath>

#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/DFModel.h"

namespace QuarvelinModelBuilder {

class CMath : public DFModel {
public:
    CircularBuffer<double> m_dInput;
    CircularBuffer<double> m_dOutput;

    bool Initialize() override;
    bool Finalize() override;
    ~CMath() override;
};

// Sign: 0 for magnitudes below the smallest normal double, else +1 above
// zero and -1 otherwise (NaN included).
class MathSgn : public CMath {
public:
    bool Run() override
    {
        const double x = m_dInput[0];
        if (std::fabs(x) < 2.2250738585072014e-308)
            m_dOutput[0] = 0.0;
        else if (x > 0.0)
            m_dOutput[0] = 1.0;
        else
            m_dOutput[0] = -1.0;
        return true;
    }

    ~MathSgn() override;
};

} // namespace QuarvelinModelBuilder

#endif
