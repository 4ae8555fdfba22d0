// Random number generators: the engine's published values, the uniform
// scaling, the polar method, and seeds drawn from the process-wide generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <random>

#include "Quarvelin/Models/RandomNumberGenerator.h"

using namespace QuarvelinModelBuilder;

namespace {

std::uint64_t EngineOutput(CUniform01& u)
{
    return static_cast<std::uint64_t>(std::llround(u() * 4294967295.0));
}

void ReseedSeedGenerator(std::uint32_t seed)
{
    std::lock_guard<std::mutex> lock(gRandomSeedGenLock);
    gRandomSeedGen.seed(seed);
}

} // namespace

TEST(RandomNumberGenerator, UniformFollowsTheMersenneTwisterForSeed5489)
{
    CUniform01 u(5489);
    EXPECT_EQ(EngineOutput(u), 3499211612u);
    EXPECT_EQ(EngineOutput(u), 581869302u);
    EXPECT_EQ(EngineOutput(u), 3890346734u);
    for (int n = 4; n < 10000; ++n)
        u();
    EXPECT_EQ(EngineOutput(u), 4123659995u);

    // u01 = y / (2^32 - 1), then scaled as u01 * range + low.
    CUniform unit;
    EXPECT_EQ(unit(), 3499211612.0 / 4294967295.0);
    EXPECT_DOUBLE_EQ(3499211612.0 / 4294967295.0, 0.8147236920927473);
    CUniform scaled(2.0, 5.0, 5489);
    EXPECT_EQ(scaled(), 3499211612.0 / 4294967295.0 * 3.0 + 2.0);
    scaled.Initialize(-1.0, 1.0, 5489);
    EXPECT_EQ(scaled(), 3499211612.0 / 4294967295.0 * 2.0 + -1.0);
}

TEST(RandomNumberGenerator, NormalPolarPairsSecondUniformFirst)
{
    CNormal n;
    EXPECT_NEAR(n(), -0.29321891634, 5e-12);
    EXPECT_NEAR(n(), 0.25316081836, 5e-12);

    // The same pair from the uniform stream by hand, with mean and variance.
    CNormal scaled(3.0, 4.0, 5489);
    CUniform u(-1.0, 1.0, 5489);
    double u1;
    double u2;
    double s;
    do {
        u1 = u();
        u2 = u();
        s = u1 * u1 + u2 * u2;
    } while (s >= 1.0);
    const double m = std::sqrt(std::log(s) * (-2.0 * 4.0) / s);
    EXPECT_EQ(scaled(), 3.0 + u2 * m);
    EXPECT_EQ(scaled(), u1 * m + 3.0);

    // Initialize drops a waiting second value.
    CNormal a;
    a();
    a.Initialize(0.0, 1.0, 5489);
    EXPECT_NEAR(a(), -0.29321891634, 5e-12);
}

TEST(RandomNumberGenerator, SeedZeroDrawsSuccessiveSeedsFromTheSeedGenerator)
{
    ReseedSeedGenerator(20261214u);
    std::mt19937 predictor(20261214u);
    auto nextSeed = [&] {
        std::uint32_t s;
        do {
            s = static_cast<std::uint32_t>(predictor());
        } while (s == 0);
        return s;
    };
    CUniform01 a(0);
    nextSeed(); // the seed of the construction
    a.Initialize(0);
    CUniform01 expectedB(nextSeed());
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(a(), expectedB());
    CUniform01 b(0);
    CUniform01 expectedC(nextSeed());
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(b(), expectedC());

    // A non-zero seed leaves the seed generator alone, and only its low 32
    // bits count.
    std::mt19937 before = gRandomSeedGen;
    CUniform01 c((std::uint64_t{1} << 32) + 5489);
    CUniform01 d(5489);
    EXPECT_EQ(c(), d());
    EXPECT_TRUE(before == gRandomSeedGen);
}
