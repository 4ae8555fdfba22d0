/*
 * Checks the gain K and the band Bottom to Top, and derives the scale and centre that map
 * arctangent output onto that band. Before the first Initialize, a bad K or band is an error.
 * Afterwards, UpdateDynamicParameters repairs it with a warning.
 */
#include "Quarvelin/Models/LimitBase.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Quarvelin/DFErrorHandler.h"

namespace QuarvelinModelBuilder {

namespace {
const double kPi = 3.141592653589793;
const double kHalfPi = 1.5707963267948966;
} // namespace

LimitBase::~LimitBase() {}

bool LimitBase::Initialize()
{
    const bool bResult = initStar();
    // The flag is set even when initStar fails, so later updates repair bad values instead of
    // refusing them.
    m_bIsInitialized = true;
    return bResult;
}

bool LimitBase::Finalize() { return true; }

bool LimitBase::UpdateDynamicParameters()
{
    // Modes below 0 become linear and modes above 1 become atan, each with a warning.
    if (LimiterMode < 0) {
        DFErrorHandler::PostWarning(this, "reset to linear");
        LimiterMode = linear;
    } else if (LimiterMode > 1) {
        DFErrorHandler::PostWarning(this, "reset to atan");
        LimiterMode = atan;
    }
    return initStar();
}

bool LimitBase::initStar()
{
    if (std::fabs(K) < DBL_MIN) {
        if (!m_bIsInitialized) {
            DFErrorHandler::PostError(this, "K != 0.0");
            return false;
        }
        DFErrorHandler::PostWarning(this, "K != 0.0");
        K = DBL_MIN;
    }
    // The negated test also catches NaN in Top or Bottom.
    if (!(Top > Bottom)) {
        // The repair moves Top just above Bottom. A NaN or infinite Bottom
        // has nothing above it, so that band stays an error.
        const double dRepairedTop = Bottom + std::max(DBL_MIN, DBL_EPSILON * std::fabs(Bottom));
        if (!m_bIsInitialized || !(dRepairedTop > Bottom)) {
            DFErrorHandler::PostError(this, "Top must be > Bottom");
            return false;
        }
        DFErrorHandler::PostWarning(this, "Top must be > Bottom");
        Top = dRepairedTop;
    }
    // atan spans ±π/2, so scaling by the band width over π maps it onto Bottom to Top. With Bottom
    // −1 and Top 1, the scale is 2/π and the centre is 0.
    m_dScale = (Top - Bottom) / kPi;
    m_dCenter = (Top + Bottom) * 0.5;
    return true;
}

bool LimitBase::RunArctangent(double x, double& out) const
{
    const double d = x - m_dCenter;
    double y;
    if (std::fabs(d) < DBL_MIN)
        y = 0.0;
    else if (std::fabs(d) > maxAbsAtanArg * m_dScale)
        y = x > m_dCenter ? kHalfPi : -kHalfPi;
    else
        y = std::atan(d / m_dScale);
    out = y * m_dScale + m_dCenter;
    return true;
}

} // namespace QuarvelinModelBuilder
