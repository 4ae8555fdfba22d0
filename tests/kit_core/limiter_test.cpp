// Limiter, sign and tanh blocks.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "Quarvelin/Models/Limit.h"
#include "Quarvelin/Models/MathModel.h"
#include "Quarvelin/Models/Trig.h"
#include "TestSupport.h"

using namespace QuarvelinModelBuilder;
using kit_core_test::StderrOf;

namespace {

// Used to place an input one scale unit, 1/pi, above the centre in the arctangent test.
const double kPi = 3.141592653589793;

// A limiter wired to one input and one output sample.
struct WiredLimit {
    Limit limit;
    double in = 0.0, out = 0.0;
    WiredLimit()
    {
        limit.input.SetBuffer(&in, 1, 1, 0);
        limit.output.SetBuffer(&out, 1, 1, 0);
    }
    // Every call also checks that Run succeeds, because of the EXPECT_TRUE inside.
    double operator()(double x)
    {
        in = x;
        EXPECT_TRUE(limit.Run());
        return out;
    }
    // Initialize, with what it posted.
    std::string Initialize(bool& bResult)
    {
        // Returns the captured standard error, so tests can compare exactly what was posted; an
        // empty string means nothing was posted.
        return StderrOf([&] { bResult = limit.Initialize(); });
    }
};

} // namespace

TEST(LimitTest, Defaults)
{
    Limit l;
    EXPECT_EQ(l.K, 1.0);
    EXPECT_EQ(l.Bottom, 0.0);
    EXPECT_EQ(l.Top, 1.0);
    EXPECT_EQ(l.LimiterMode, LimitBase::linear);
    EXPECT_EQ(static_cast<int>(LimitBase::atan), 1);
    EXPECT_EQ(LimitBase::maxAbsAtanArg, 1978937966095219.0);
}

// The threshold detector of the receive network: sign, then a linear
// limiter with K 10000 on the band [0, 1].
TEST(LimitTest, SignThenLinearLimiterSelectsOnlyPositiveDifferences)
{
    WiredLimit l;
    l.limit.K = 10000.0;
    bool bResult = false;
    EXPECT_EQ(l.Initialize(bResult), "");
    ASSERT_TRUE(bResult);
    const struct {
        double dIn, dOut;
    } linear[] = {{-1.0, 0.0}, {0.0, 0.0}, {0.00005, 0.5}, {0.0001, 1.0}, {0.0002, 1.0}};
    for (const auto& c : linear)
        EXPECT_EQ(l(c.dIn), c.dOut) << "input " << c.dIn;
    EXPECT_TRUE(std::isnan(l(std::nan("")))); // NaN passes the clipping

    double in = 0.0, sign = 0.0;
    MathSgn sgn;
    sgn.m_dInput.SetBuffer(&in, 1, 1, 0);
    sgn.m_dOutput.SetBuffer(&sign, 1, 1, 0);
    EXPECT_TRUE(sgn.Initialize());
    const struct {
        double dIn, dSign, dSelect;
    } chain[] = {
        {1e-300, 1.0, 1.0}, {0.0, 0.0, 0.0},           {-0.0, 0.0, 0.0},
        {5e-324, 0.0, 0.0}, {DBL_MIN, 1.0, 1.0},       {-3.0, -1.0, 0.0},
        {std::nan(""), -1.0, 0.0}, {std::numeric_limits<double>::infinity(), 1.0, 1.0},
    };
    for (const auto& c : chain) {
        in = c.dIn;
        EXPECT_TRUE(sgn.Run());
        EXPECT_EQ(sign, c.dSign) << "input " << c.dIn;
        EXPECT_EQ(l(sign), c.dSelect) << "input " << c.dIn;
    }
    EXPECT_TRUE(sgn.Finalize());
}

TEST(LimitTest, ArctangentLaw)
{
    WiredLimit l;
    l.limit.LimiterMode = LimitBase::atan;
    bool bResult = false;
    l.Initialize(bResult);
    ASSERT_TRUE(bResult);
    // 0.5 is the middle of the band [0, 1], and one scale unit above it gives 0.5 + 0.5 * (2/pi) *
    // atan(1) = 0.75.
    EXPECT_EQ(l(0.5), 0.5);                    // the centre exactly
    EXPECT_NEAR(l(0.5 + 1.0 / kPi), 0.75, 1e-15); // one scale unit: atan(1) = pi/4
    EXPECT_EQ(l(1e300), 1.0);                   // saturated
    EXPECT_EQ(l(-1e300), 0.0);

    // Any mode other than linear uses the arctangent law; only the update
    // resets it, with a warning.
    l.limit.LimiterMode = static_cast<LimitBase::LimiterType>(5);
    // The out-of-range mode 5 still uses the arctangent law on Run, with the exact 0.75 here.
    l.Initialize(bResult);
    EXPECT_EQ(l(0.5 + 1.0 / kPi), 0.75);
    // Only UpdateDynamicParameters changes the mode, and it returns true after the warning: 5
    // becomes atan and -2 becomes linear.
    EXPECT_EQ(StderrOf([&] { bResult = l.limit.UpdateDynamicParameters(); }), "reset to atan\n");
    EXPECT_TRUE(bResult);
    EXPECT_EQ(l.limit.LimiterMode, LimitBase::atan);
    l.limit.LimiterMode = static_cast<LimitBase::LimiterType>(-2);
    EXPECT_EQ(StderrOf([&] { bResult = l.limit.UpdateDynamicParameters(); }), "reset to linear\n");
    EXPECT_EQ(l.limit.LimiterMode, LimitBase::linear);
}

TEST(LimitTest, ErrorBeforeFirstInitializeWarningAndRepairAfter)
{
    WiredLimit l;
    l.limit.K = 0.0;
    l.limit.Top = -1.0; // a bad band too: only the K error is posted
    bool bResult = true;
    // A fresh limiter with both faults reports only the K message and fails, and it changes
    // neither K nor Top.
    EXPECT_EQ(l.Initialize(bResult), "K != 0.0\n");
    EXPECT_FALSE(bResult);
    EXPECT_EQ(l.limit.K, 0.0);
    EXPECT_EQ(l.limit.Top, -1.0);

    l.limit.Top = 1.0;
    // The second Initialize with the same K posts the same text, but it now succeeds and replaces
    // K with DBL_MIN.
    EXPECT_EQ(l.Initialize(bResult), "K != 0.0\n");
    EXPECT_TRUE(bResult);
    EXPECT_EQ(l.limit.K, 2.2250738585072014e-308);

    const struct {
        double dBound, dRepairedTop;
    } bands[] = {{1.0, 1.0000000000000002}, {0.0, 2.2250738585072014e-308}, {-4.0, -3.9999999999999991}};
    for (const auto& c : bands) {
        l.limit.K = 1.0;
        l.limit.Bottom = l.limit.Top = c.dBound;
        EXPECT_EQ(l.Initialize(bResult), "Top must be > Bottom\n");
        EXPECT_TRUE(bResult);
        EXPECT_EQ(l.limit.Top, c.dRepairedTop) << "bound " << c.dBound;
    }
}

TEST(LimitTest, FreshLimiterWithBadBandFailsUnchanged)
{
    WiredLimit l;
    l.limit.Top = 0.0;
    bool bResult = true;
    // A fresh limiter with an empty band does no repair: it fails and keeps Top at 0.
    EXPECT_EQ(l.Initialize(bResult), "Top must be > Bottom\n");
    EXPECT_FALSE(bResult);
    EXPECT_EQ(l.limit.Top, 0.0);
    EXPECT_TRUE(l.limit.Finalize());
}

// No band lies above a NaN or infinite Bottom: the repair cannot succeed, so
// the step fails and Top is left as it was.
TEST(LimitTest, UnrepairableBandStaysAnErrorAfterInitialisation)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (double dBottom : {std::nan(""), inf, -inf}) {
        WiredLimit l;
        bool bResult = false;
        l.Initialize(bResult);
        ASSERT_TRUE(bResult);
        l.limit.Bottom = dBottom;
        l.limit.Top = 2.0;
        // With a -inf Bottom, a Top of 2 would make a valid band, so Top is set to -inf as well.
        if (dBottom == -inf)
            l.limit.Top = -inf;
        const double dTop = l.limit.Top;
        EXPECT_EQ(l.Initialize(bResult), "Top must be > Bottom\n") << "bottom " << dBottom;
        EXPECT_FALSE(bResult) << "bottom " << dBottom;
        EXPECT_EQ(l.limit.Top, dTop);
    }
}

TEST(TrigTanhTest, HyperbolicTangent)
{
    double in = 0.0, out = -1.0;
    TrigTanh t;
    t.m_dInput.SetBuffer(&in, 1, 1, 0);
    t.m_dOutput.SetBuffer(&out, 1, 1, 0);
    EXPECT_TRUE(t.Initialize());
    const struct {
        double dIn, dOut;
    } cases[] = {{0.0, 0.0}, {1.0, 0.7615941559557649}, {1000.0, 1.0}, {-1000.0, -1.0}};
    for (const auto& c : cases) {
        in = c.dIn;
        EXPECT_TRUE(t.Run());
        EXPECT_EQ(out, c.dOut) << "input " << c.dIn;
    }
    in = std::nan("");
    // Only the NaN result is checked here, not what Run returns.
    t.Run();
    EXPECT_TRUE(std::isnan(out));
    EXPECT_TRUE(t.Finalize());
}
