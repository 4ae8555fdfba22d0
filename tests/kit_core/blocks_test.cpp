// Routing and arithmetic blocks and the rounding converter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Quarvelin/Models/Add.h"
#include "Quarvelin/Models/ConstUnTimed.h"
#include "Quarvelin/Models/Fork.h"
#include "Quarvelin/Models/Gain.h"
#include "Quarvelin/Models/Mux.h"
#include "Quarvelin/Models/Sub.h"
#include "Quarvelin/Models/TypeConverter.h"
#include "TestSupport.h"

using namespace QuarvelinModelBuilder;
using kit_core_test::Literal;
using kit_core_test::PortState;
using kit_core_test::StderrOf;

namespace {

// Binds every element of a bus to one sample of `samples`.
void BindBus(CircularBufferBusT<CircularBuffer<double>>& bus, std::vector<double>& samples)
{
    // Each sample gets its own one-item ring with rate 1 and current item 0, so a block that reads
    // or writes bus[k] touches samples[k] directly.
    bus.Initialize(samples.size());
    for (size_t k = 0; k < samples.size(); ++k)
        bus[k].SetBuffer(&samples[k], 1, 1, 0);
}

} // namespace

TEST(GainTest, ScalesTheSample)
{
    double in = -1.5, out = 0.0;
    Gain<double> g;
    g.m_Gain = 2.7;
    g.input.SetBuffer(&in, 1, 1, 0);
    g.output.SetBuffer(&out, 1, 1, 0);
    EXPECT_TRUE(g.Run());
    // The expected value is the same double product, so exact equality holds without any
    // tolerance.
    EXPECT_EQ(out, 2.7 * -1.5);
}

TEST(AddSubForkTest, SumInIndexOrderAndEmptyBuses)
{
    double out = 9.0;
    Add<double> add;
    add.output.SetBuffer(&out, 1, 1, 0);
    // An empty input bus still writes the output: the 9.0 preset is overwritten with 0.0.
    EXPECT_TRUE(add.Run()); // no inputs
    EXPECT_EQ(out, 0.0);
    std::vector<double> terms = {1e16, 1.0, -1e16};
    BindBus(add.input, terms);
    EXPECT_TRUE(add.Run());
    // In index order, 1e16 + 1 rounds back to 1e16 because doubles near 1e16 are 2 apart, and
    // subtracting 1e16 then gives 0. Adding the two large terms first would leave 1, so this
    // checks the summation order.
    EXPECT_EQ(out, 0.0); // (1e16 + 1) - 1e16 loses the 1

    double pos = 5.0, diff = 0.0;
    Sub<double> sub;
    sub.pos.SetBuffer(&pos, 1, 1, 0);
    sub.output.SetBuffer(&diff, 1, 1, 0);
    EXPECT_TRUE(sub.Run()); // no subtrahends: copies pos
    EXPECT_EQ(diff, 5.0);
    std::vector<double> negs = {1.0, 0.5};
    BindBus(sub.neg, negs);
    EXPECT_TRUE(sub.Run());
    // 5.0 - 1.0 - 0.5 = 3.5; each subtrahend on the bus is taken from pos.
    EXPECT_EQ(diff, 3.5);

    double in = 2.25;
    Fork<CircularBuffer<double>> fork;
    fork.input.SetBuffer(&in, 1, 1, 0);
    EXPECT_TRUE(fork.Run()); // no outputs: nothing written
    std::vector<double> outs = {0.0, 0.0, 0.0};
    BindBus(fork.output, outs);
    EXPECT_TRUE(fork.Run());
    EXPECT_EQ(outs, (std::vector<double>{2.25, 2.25, 2.25}));
}

TEST(MuxTest, MessageTextForInvalidControl)
{
    // The valid range is [0, n-1] for n inputs, and one input uses the singular wording. With zero
    // inputs the message gives no range, and a negative control is reported as it stands.
    EXPECT_EQ(MuxControlRangeMessage(3, 3),
              "Control input signal value is equal to 3.  There are 3 inputs connected.  The "
              "valid control input range is [0,2].");
    EXPECT_EQ(MuxControlRangeMessage(-1, 1),
              "Control input signal value is equal to -1.  There is 1 input connected.  The valid "
              "control input range is [0,0].");
    EXPECT_EQ(MuxControlRangeMessage(20, 20),
              "Control input signal value is equal to 20.  There are 20 inputs connected.  The "
              "valid control input range is [0,19].");
    EXPECT_EQ(MuxControlRangeMessage(0, 0),
              "Control input signal value is equal to 0.  There are no inputs connected.");
}

TEST(MuxTest, CopiesTheSelectedInputOrFailsLeavingTheOutput)
{
    std::vector<double> inputs = {10.0, 11.0, 12.0};
    double out = -1.0;
    Mux<CircularBuffer<double>> mux;
    BindBus(mux.input, inputs);
    mux.output.SetBuffer(&out, 1, 1, 0);
    // Setup runs once before the loop, and the three valid controls are then run without calling
    // Setup again.
    ASSERT_TRUE(mux.Setup());
    for (int c = 0; c < 3; ++c) {
        mux.control = c;
        EXPECT_TRUE(mux.Run());
        EXPECT_EQ(out, inputs[static_cast<size_t>(c)]);
    }
    // One past the last index and -1 both make Run return false and print the range message plus a
    // newline. The output keeps 12.0 from the last valid copy.
    for (int c : {3, -1}) {
        mux.control = c;
        bool bResult = true;
        const std::string sErr = StderrOf([&] { bResult = mux.Run(); });
        EXPECT_FALSE(bResult);
        EXPECT_EQ(sErr, MuxControlRangeMessage(c, 3) + "\n");
        EXPECT_EQ(out, 12.0);
    }
}

TEST(MuxTest, SetupChecksBlockSizeAndSetsEveryRate)
{
    Mux<CircularBuffer<double>> mux;
    mux.input.Initialize(2);
    // Zero and negative block sizes are rejected, and the failed Setup leaves the output rate at
    // the 1 it had at construction.
    for (int iBlockSize : {0, -5}) {
        mux.BlockSize = iBlockSize;
        bool bResult = true;
        EXPECT_EQ(StderrOf([&] { bResult = mux.Setup(); }), "BlockSize must be >= 1\n");
        EXPECT_FALSE(bResult);
        EXPECT_EQ(PortState::Rate(mux.output), 1u);
    }
    mux.BlockSize = 2;
    // A successful Setup sets the output rate and the rate of every input port on the bus to
    // BlockSize.
    EXPECT_TRUE(mux.Setup());
    EXPECT_EQ(PortState::Rate(mux.output), 2u);
    EXPECT_EQ(PortState::Rate(mux.input[0]), 2u);
    EXPECT_EQ(PortState::Rate(mux.input[1]), 2u);

    // Two items per step, wrapping in the output ring.
    double in0[2] = {1.0, 2.0}, in1[2] = {3.0, 4.0}, out[3] = {0.0, 0.0, 0.0};
    mux.input[0].SetBuffer(in0, 2, 2, 0);
    mux.input[1].SetBuffer(in1, 2, 2, 1);
    mux.output.SetBuffer(out, 3, 2, 2);
    mux.control = 1;
    // Trace with control 1: input[1] starts at item 1, so the block reads 4.0 and then wraps to
    // 3.0. The output ring of three starts at item 2, so 4.0 lands in out[2] and 3.0 wraps round
    // into out[0].
    EXPECT_TRUE(mux.Run());
    EXPECT_EQ(out[2], 4.0);
    EXPECT_EQ(out[0], 3.0);
}

TEST(ConstUnTimedTest, DelayThenValueAndRestartOnInitialize)
{
    double out = -1.0;
    ConstUnTimed<double> c;
    EXPECT_EQ(c.Value, 0.0);
    c.output.SetBuffer(&out, 1, 1, 0);
    c.Value = 14.5;
    c.m_iInitialDelay = 2;
    for (int iPass = 0; iPass < 2; ++iPass) {
        // A second Initialize restarts the delay count, so both passes give the same two zeros
        // before the value.
        ASSERT_TRUE(c.Initialize());
        std::vector<double> seen;
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(c.Run());
            seen.push_back(out);
        }
        EXPECT_EQ(seen, (std::vector<double>{0.0, 0.0, 14.5, 14.5})) << "pass " << iPass;
    }
    c.m_iInitialDelay = 0;
    ASSERT_TRUE(c.Initialize());
    c.Run();
    EXPECT_EQ(out, 14.5);
    c.Value = 3.0; // read at every step
    c.Run();
    EXPECT_EQ(out, 3.0);
}

TEST(ConstUnTimedTest, NegativeDelayFailsAndOutputsZero)
{
    double out = -1.0;
    ConstUnTimed<double> c;
    c.output.SetBuffer(&out, 1, 1, 0);
    c.Value = 2.0;
    // With a negative delay, Initialize posts the error and returns false, and the sample count
    // stays 0. Each Run here still succeeds but writes 0.0, never Value.
    c.m_iInitialDelay = -1;
    bool bResult = true;
    EXPECT_EQ(StderrOf([&] { bResult = c.Initialize(); }), "InitialDelay must be >= 0\n");
    EXPECT_FALSE(bResult);
    EXPECT_EQ(c.iSampleCount, 0u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(c.Run());
        EXPECT_EQ(out, 0.0);
    }
}

TEST(RoundToClosestIntegerTest, HalvesAwayFromZeroClampedNanToMinimum)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double dIn;
        int iOut;
    } cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {0.5, 1},
        {-0.5, -1},
        {-0.4, 0},
        {0.49999999999999994, 0},
        {14.5, 15},
        {2147483647.4, 2147483647},
        {2147483647.5, 2147483647},
        {1e300, 2147483647},
        {inf, 2147483647},
        {-2147483648.4, -2147483647 - 1},
        {-2147483648.6, -2147483647 - 1},
        {-1e300, -2147483647 - 1},
        {-inf, -2147483647 - 1},
        {std::nan(""), -2147483647 - 1},
        {-std::nan(""), -2147483647 - 1},
    };
    // Halves round away from zero. 0.49999999999999994 is the largest double below 0.5, and adding
    // 0.5 to it in double arithmetic would already give 1.0; it must round to 0. Results beyond
    // the int range clamp to the limits, 2147483647.5 included, and NaN of either sign maps to the
    // minimum. The minimum is written as -2147483647 - 1 because 2147483648 does not fit in an
    // int.
    for (const auto& c : cases)
        EXPECT_EQ(RoundToClosestInteger(c.dIn), c.iOut) << "input " << c.dIn;
}

TEST(ScalarToScalarTest, RoundsIntoTheIntPort)
{
    double in = -7.5;
    int out = 0;
    ScalarToScalar<CircularBuffer<double>, CircularBuffer<int>, TypeConverterRound, DFModel> conv;
    conv.input.SetBuffer(&in, 1, 1, 0);
    conv.output.SetBuffer(&out, 1, 1, 0);
    // Under TypeConverterRound, -7.5 becomes -8 and NaN becomes the int minimum, matching
    // RoundToClosestInteger.
    EXPECT_TRUE(conv.Run());
    EXPECT_EQ(out, -8);
    in = std::nan("");
    EXPECT_TRUE(conv.Run());
    EXPECT_EQ(out, -2147483647 - 1);
}

TEST(MuxDeathTest, BlockSizeLongerThanTheRingsStops)
{
    double in = 1.0, out = 0.0;
    Mux<CircularBuffer<double>> mux;
    mux.input.Initialize(1);
    mux.input[0].SetBuffer(&in, 1, 1, 0);
    mux.output.SetBuffer(&out, 1, 1, 0);
    mux.BlockSize = 2;
    mux.control = 0;
    // Run is called without Setup. The block of two items asked of one-item rings fails the copy
    // precondition, and the process stops; Literal escapes the regex characters in the expected
    // assertion text.
    EXPECT_DEATH(mux.Run(), Literal("iNumberItems <= m_iSize"));
}
