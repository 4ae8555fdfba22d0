// Gaussian noise source with its source control, event clock and digital time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <random>
#include <string>

#include "Quarvelin/Models/IID_Gaussian.h"

using namespace QuarvelinModelBuilder;

namespace {

using NoiseSource = IID_Gaussian<SimpleSourceControl<unsigned long long>, IID_Gaussian_Gen,
                                 CircularBuffer<double>, DFModel, false>;

// A noise source with the networks' settings and its output bound.
struct BoundSource
{
    NoiseSource s;
    double out = 7.0;
    BoundSource()
    {
        s.m_IID_Gaussian.m_dSeed = 0.0;
        s.StdDev = 0.005;
        s.Offset = 0.0;
        s.m_sourceProperties.ShowAdvancedParams = QUERY_YES;
        s.m_sourceProperties.SampleRate = 3.2e10;
        s.m_sourceProperties.InitialDelay = 0.0;
        EXPECT_TRUE(s.Setup());
        s.m_Output.SetBuffer(&out, 1, 1, 0);
    }
    double Step()
    {
        EXPECT_TRUE(s.Run());
        return out;
    }
};

// Reseeds the process-wide seed generator; returns the seeds it will hand out.
struct SeedPredictor
{
    std::mt19937 engine;
    explicit SeedPredictor(std::uint32_t seed) : engine(seed)
    {
        std::lock_guard<std::mutex> lock(gRandomSeedGenLock);
        gRandomSeedGen.seed(seed);
    }
    std::uint32_t Next()
    {
        std::uint32_t s;
        do {
            s = static_cast<std::uint32_t>(engine());
        } while (s == 0);
        return s;
    }
};

std::string CaptureStderrOf(const std::function<void()>& f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(IID_Gaussian, EachInitializeStartsTheStreamOfTheNextDrawnSeed)
{
    SeedPredictor seeds(424242u);
    BoundSource b;
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(b.s.Initialize());
        CNormal expected(0.0, 1.0, seeds.Next());
        for (int n = 0; n < 10; ++n)
            EXPECT_EQ(b.Step(), expected() * 0.005 + 0.0) << "pass " << pass << " n " << n;
        EXPECT_TRUE(b.s.Finalize());
    }
}

TEST(IID_Gaussian, LongRunHasTheSetMeanAndDeviation)
{
    BoundSource b;
    b.s.StdDev = 2.0;
    b.s.Offset = 1.0;
    ASSERT_TRUE(b.s.Initialize());
    const int n = 400000;
    double sum = 0.0;
    double sumSq = 0.0;
    for (int i = 0; i < n; ++i) {
        const double v = b.Step();
        sum += v;
        sumSq += v * v;
    }
    const double mean = sum / n;
    const double sd = std::sqrt(sumSq / n - mean * mean);
    // Five standard errors: 2/sqrt(n) for the mean, about 2/sqrt(2n) for the deviation.
    EXPECT_NEAR(mean, 1.0, 5 * 2.0 / std::sqrt(n));
    EXPECT_NEAR(sd, 2.0, 5 * 2.0 / std::sqrt(2.0 * n));
}

TEST(IID_Gaussian, InitialDelayCountsFromConstructionOnce)
{
    SeedPredictor seeds(99u);
    BoundSource b;
    b.s.m_sourceProperties.InitialDelay = 3.0;
    ASSERT_TRUE(b.s.Setup());
    ASSERT_TRUE(b.s.Initialize());
    CNormal expected(0.0, 1.0, seeds.Next());
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(b.Step(), 0.0);
    EXPECT_EQ(b.Step(), expected() * 0.005);
    ASSERT_TRUE(b.s.Initialize());
    CNormal again(0.0, 1.0, seeds.Next());
    EXPECT_EQ(b.Step(), again() * 0.005);
}

TEST(IID_Gaussian, NegativeStdDevIsAnErrorFirstAndAWarningLater)
{
    BoundSource b;
    b.s.StdDev = -1.0;
    b.s.Offset = 0.25;
    bool ok = true;
    std::string err = CaptureStderrOf([&] { ok = b.s.Initialize(); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "StdDev must be >= 0.\n");
    EXPECT_EQ(b.s.m_IID_Gaussian.m_Random, nullptr);
    // No generator: Run writes 0.0 and fails.
    b.out = 7.0;
    EXPECT_FALSE(b.s.Run());
    EXPECT_EQ(b.out, 0.0);

    err = CaptureStderrOf([&] { ok = b.s.Initialize(); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(err, "StdDev is negative and has been reset to zero.\n");
    EXPECT_EQ(b.s.StdDev, 0.0);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(b.Step(), 0.25);
}

// Before any Initialize there is no generator: 0.0 and failure. Finalize
// keeps the generator: Run goes on with the same stream.
TEST(IID_Gaussian, RunBeforeInitializeFailsAndFinalizeKeepsTheStream)
{
    SeedPredictor seeds(99u);
    BoundSource b;
    EXPECT_FALSE(b.s.Run());
    EXPECT_EQ(b.out, 0.0);
    ASSERT_TRUE(b.s.Initialize());
    CNormal expected(0.0, 1.0, seeds.Next());
    for (int n = 0; n < 6; ++n) {
        if (n == 3) {
            ASSERT_TRUE(b.s.Finalize());
        }
        EXPECT_EQ(b.Step(), expected() * 0.005) << n;
    }
}

// A generator holder that can be made to fail when it is replaced, as an
// exhausted heap would make the real one fail.
struct FailingGen
{
    bool bFail = false;
    bool Initialize(DFModel*)
    {
        if (bFail)
            throw std::bad_alloc();
        return true;
    }
    bool IsPeriodic() const { return false; }
    double GetSample() { return 1.0; }
};

TEST(IID_Gaussian, InitializeThatThrowsLeavesNothingToRun)
{
    IID_Gaussian<SimpleSourceControl<unsigned long long>, FailingGen, CircularBuffer<double>,
                 DFModel, false>
        s;
    double out = 7.0;
    s.m_Output.SetBuffer(&out, 1, 1, 0);
    ASSERT_TRUE(s.Setup());
    ASSERT_TRUE(s.Initialize());
    EXPECT_TRUE(s.Run());
    EXPECT_EQ(out, 1.0);

    // No Finalize in between: the failed replacement alone must stop Run.
    s.m_IID_Gaussian.bFail = true;
    EXPECT_THROW(s.Initialize(), std::bad_alloc);
    EXPECT_FALSE(s.Run());
    EXPECT_EQ(out, 0.0);
}

TEST(IID_Gaussian, SlowerEventRateHoldsTheLastValue)
{
    // The clock runs at the source rate; a slower event period holds values.
    SeedPredictor seeds(7u);
    BoundSource b;
    ASSERT_TRUE(b.s.Initialize());
    ASSERT_TRUE(b.s.m_NewSampleTime.initialize(3.2e10, 1.6e10));
    CNormal expected(0.0, 1.0, seeds.Next());
    const double v0 = b.Step();
    EXPECT_EQ(v0, expected() * 0.005);
    EXPECT_EQ(b.Step(), v0);
    EXPECT_EQ(b.Step(), expected() * 0.005);
}

TEST(EventClock, FiresOncePerEventPeriod)
{
    EventClock half;
    EXPECT_TRUE(half.initialize(1e6, 5e5));
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(half.update(), n % 2 == 1) << n;

    EventClock twice;
    EXPECT_FALSE(twice.initialize(1e6, 2e6));
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(twice.update()) << n;

    EventClock never; // never initialised: all times zero
    EXPECT_FALSE(never.initialize(0.0, 1.0));
    EXPECT_TRUE(never.update());
    EXPECT_TRUE(never.update());

    // The accumulated event time wraps around after 2^63 ticks.
    EventClock equal;
    ASSERT_TRUE(equal.initialize(3.2e10, 3.2e10));
    equal.m_iEventTime.m_iTicks = std::numeric_limits<std::int64_t>::max();
    EXPECT_TRUE(equal.update());
    EXPECT_TRUE(equal.update());
    EXPECT_EQ(equal.m_iEventTime.m_iTicks,
              std::numeric_limits<std::int64_t>::min() + ((std::int64_t{1} << 30) - 1));
}

TEST(DigitalTime, TicksAreStepsTimesTwoToTheThirty)
{
    const DigitalTime t(1e-9, 2.5e-9);
    EXPECT_EQ(t.m_iTicks, 2684354560);
    EXPECT_DOUBLE_EQ(t.ToSeconds(), 2.5e-9);

    struct Case
    {
        double step;
        double seconds;
        std::int64_t ticks;
    };
    const Case cases[] = {
        {1.0, 0.5 / 1073741824.0, 1},           // half a tick rounds up
        {1.0, -0.5 / 1073741824.0, -1},         // and away from zero
        {1.0, 5e9, 9223372036854775807},        // beyond 2^32 steps saturates
        {1.0, -5e9, -9223372036854775807},
        {1e-300, 1.0, 0},                       // normal, but below the smallest accepted step
        {1e-320, 1.0, 0},                       // subnormal step
        {1.0, std::nan(""), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DigitalTime(c.step, c.seconds).m_iTicks, c.ticks) << c.step << " " << c.seconds;
    EXPECT_EQ(DigitalTime(1e-320, 1.0).TimeStep(), 0.0);

    DigitalTime a(1.0, 0.0);
    a.m_iTicks = std::numeric_limits<std::int64_t>::max();
    DigitalTime one(1.0, 0.0);
    one.m_iTicks = 1;
    a += one;
    EXPECT_EQ(a.m_iTicks, std::numeric_limits<std::int64_t>::min());
    a -= one;
    EXPECT_EQ(a.m_iTicks, std::numeric_limits<std::int64_t>::max());
}
