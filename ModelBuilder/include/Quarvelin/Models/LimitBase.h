// Limiter base: scales a sample by K and confines it to [Bottom, Top], by
// hard clipping (linear) or by a smooth arctangent law (atan).
//
// Parameters are checked at every Initialize. Before the first Initialize a
// bad value is an error that fails the step; from then on it is a warning and
// the value is repaired in place.
#ifndef QUARVELIN_MODELS_LIMITBASE_H
#define QUARVELIN_MODELS_LIMITBASE_H

#include <cmath>

#include "Quarvelin/DFModel.h"

namespace QuarvelinModelBuilder {

class LimitBase : public DFModel {
public:
    enum LimiterType : int { linear = 0, atan = 1 };

    // Beyond this many scale units from the centre the arctangent law uses
    // +-pi/2 instead of computing the arctangent.
    static constexpr double maxAbsAtanArg = 1978937966095219.0;

    double K = 1.0;
    double Bottom = 0.0;
    double Top = 1.0;
    LimiterType LimiterMode = linear;

    bool Initialize() override;
    bool Run() override = 0;
    bool Finalize() override;
    bool UpdateDynamicParameters() override;
    ~LimitBase() override;

    bool RunSingleChannel(double in, double& out) const
    {
        const double x = in * K;
        if (LimiterMode == linear) {
            if (x > Top)
                out = Top;
            else if (Bottom > x)
                out = Bottom;
            else
                out = x;
            return true;
        }
        return RunArctangent(x, out);
    }

    // Checks K and the band and derives the scale and centre of the
    // arctangent law.
    bool initStar();

protected:
    // Scale and centre of the constructor's band until initStar derives them.
    double m_dScale = 1.0 / 3.141592653589793;
    double m_dCenter = 0.5;
    bool m_bIsInitialized = false;

private:
    bool RunArctangent(double x, double& out) const;
};

} // namespace QuarvelinModelBuilder

#endif
