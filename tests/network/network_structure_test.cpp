// Structure, lifecycle and messages of the two receive networks.
#include <gtest/gtest.h>

#include <type_traits>

#include "network_support.h"

using rxtest::Harness;
using rxtest::Lines;
using rxtest::MuxLine;

namespace {

struct Expected {
    std::size_t blocks, connections, bindings, chain1, chain2, chain3;
};

template <class Net>
void ExpectCensus(const Expected& e)
{
    const OrnavelRX::NetlistCensus c = RX_SignalPathProbe::Census<Net>();
    EXPECT_EQ(c.blocks, e.blocks);
    EXPECT_EQ(c.connections, e.connections);
    EXPECT_EQ(c.intConnections, 34u);
    EXPECT_EQ(c.connections - c.intConnections, e.connections - 34u);
    EXPECT_EQ(c.bindings, e.bindings);
    EXPECT_EQ(c.busBindings, 731u);
    EXPECT_EQ(c.chainConnections[0], 11u);
    EXPECT_EQ(c.chainConnections[1], e.chain1);
    EXPECT_EQ(c.chainConnections[2], e.chain2);
    EXPECT_EQ(c.chainConnections[3], e.chain3);
}

} // namespace

TEST(NetworkStructure, Counts)
{
    ExpectCensus<LTI_RX_Signal_Path>({466, 691, 1382, 236, 221, 223});
    ExpectCensus<NLTV_RX_Signal_Path>({472, 697, 1394, 238, 223, 225});
}

// Every stage of every corner chain is reachable by its class name inside its
// chain, Subnetwork_SubnetworkN_SubnetworkK, and that class is the type of
// the chain's member SubnetworkK.
#define RX_STAGE_NAMED(Net, N, K)                                                                 \
    static_assert(std::is_class<Net::Subnetwork_Subnetwork##N::Subnetwork_Subnetwork##N##_Subnetwork##K>::value && \
                      std::is_same<decltype(Net::Subnetwork_Subnetwork##N::Subnetwork##K),      \
                                   Net::Subnetwork_Subnetwork##N::Subnetwork_Subnetwork##N##_Subnetwork##K>::value, \
                  #Net " chain " #N " stage " #K);
#define RX_CHAIN_NAMED(Net, N)                                                                    \
    RX_STAGE_NAMED(Net, N, 1) RX_STAGE_NAMED(Net, N, 2) RX_STAGE_NAMED(Net, N, 3)                 \
    RX_STAGE_NAMED(Net, N, 4) RX_STAGE_NAMED(Net, N, 5) RX_STAGE_NAMED(Net, N, 6)                 \
    RX_STAGE_NAMED(Net, N, 7) RX_STAGE_NAMED(Net, N, 8)
#define RX_NETWORK_NAMED(Net) RX_CHAIN_NAMED(Net, 1) RX_CHAIN_NAMED(Net, 2) RX_CHAIN_NAMED(Net, 3)

// The time-domain network's gain and correction stages hold the tanh blocks
// T8 and T1; the linear network's stages of the same names do not.
#define RX_TANH_STAGES(N)                                                                         \
    static_assert(std::is_same<decltype(NLTV_RX_Signal_Path::Subnetwork_Subnetwork##N::         \
                                            Subnetwork_Subnetwork##N##_Subnetwork3::T8),         \
                               QuarvelinModelBuilder::TrigTanh>::value &&                         \
                      std::is_same<decltype(NLTV_RX_Signal_Path::Subnetwork_Subnetwork##N::     \
                                                Subnetwork_Subnetwork##N##_Subnetwork4::T1),     \
                                   QuarvelinModelBuilder::TrigTanh>::value &&                     \
                      !std::is_same<decltype(LTI_RX_Signal_Path::Subnetwork_Subnetwork##N::     \
                                                 Subnetwork_Subnetwork##N##_Subnetwork3::T8),    \
                                    QuarvelinModelBuilder::TrigTanh>::value &&                    \
                      !std::is_same<decltype(LTI_RX_Signal_Path::Subnetwork_Subnetwork##N::     \
                                                 Subnetwork_Subnetwork##N##_Subnetwork4::T1),    \
                                    QuarvelinModelBuilder::TrigTanh>::value,                      \
                  "tanh blocks of chain " #N);

TEST(NetworkStructure, StageClassNames)
{
    RX_NETWORK_NAMED(LTI_RX_Signal_Path)
    RX_NETWORK_NAMED(NLTV_RX_Signal_Path)
    RX_TANH_STAGES(1)
    RX_TANH_STAGES(2)
    RX_TANH_STAGES(3)
}

#undef RX_TANH_STAGES
#undef RX_NETWORK_NAMED
#undef RX_CHAIN_NAMED
#undef RX_STAGE_NAMED

template <class Net>
class NetworkLifecycle : public ::testing::Test {
};
using Variants = ::testing::Types<LTI_RX_Signal_Path, NLTV_RX_Signal_Path>;
TYPED_TEST_SUITE(NetworkLifecycle, Variants);

// Every slot is allocated and bound to both of its ends while initialised,
// and released by Finalize; Initialize again starts over without leaking.
TYPED_TEST(NetworkLifecycle, SlotsFollowInitializeAndFinalize)
{
    Harness<TypeParam> h;
    const std::size_t n = RX_SignalPathProbe::Census<TypeParam>().connections;
    EXPECT_EQ(RX_SignalPathProbe::HeldConnections(h.net), 0u);
    EXPECT_TRUE(h.net.Finalize()); // never initialised: nothing to release
    ASSERT_TRUE(h.net.Setup());
    EXPECT_DOUBLE_EQ(RX_SignalPathProbe::SampleRate(h.net), 16.0 / 3.125e-11);
    ASSERT_TRUE(h.net.Initialize());
    EXPECT_EQ(RX_SignalPathProbe::HeldConnections(h.net), n);
    EXPECT_TRUE(RX_SignalPathProbe::SlotsBound(h.net));
    ASSERT_TRUE(h.net.Initialize());
    EXPECT_TRUE(RX_SignalPathProbe::SlotsBound(h.net));
    EXPECT_TRUE(h.net.Run());
    EXPECT_TRUE(h.net.Finalize());
    EXPECT_EQ(RX_SignalPathProbe::HeldConnections(h.net), 0u);
    EXPECT_TRUE(h.net.Finalize());
}

// Steps outside the ready state are refused instead of touching unset or
// released memory.
TYPED_TEST(NetworkLifecycle, RunOutsideReadyStateFails)
{
    {
        Harness<TypeParam> h;
        EXPECT_FALSE(h.net.Initialize()); // no Setup yet
        EXPECT_FALSE(h.net.Run());
    }
    {
        Harness<TypeParam> h;
        ASSERT_TRUE(h.net.Setup());
        EXPECT_FALSE(h.net.Run()); // before Initialize
        ASSERT_TRUE(h.net.Initialize());
        EXPECT_TRUE(h.net.Run());
        ASSERT_TRUE(h.net.Finalize());
        EXPECT_FALSE(h.net.Run()); // after Finalize
        ASSERT_TRUE(h.net.Initialize());
        EXPECT_TRUE(h.net.Run()); // ready again
    }
    {
        TypeParam net; // ports never bound
        ASSERT_TRUE(net.Setup());
        ASSERT_TRUE(net.Initialize());
        EXPECT_FALSE(net.Run());
    }
}

// A sample rate that is not positive fails every filter at Initialize, once
// each; the network then refuses to run.
TYPED_TEST(NetworkLifecycle, ZeroSamplesPerBitFailsInitialize)
{
    Harness<TypeParam> h;
    h.net.SamplesPerBit = 0.0;
    EXPECT_TRUE(h.net.Setup());
    ::testing::internal::CaptureStderr();
    const bool ok = h.net.Initialize();
    const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStderr());
    EXPECT_FALSE(ok);
    ASSERT_EQ(lines.size(), 198u);
    for (const std::string& line : lines)
        EXPECT_EQ(line, "SampleRate must be positive.");
    EXPECT_EQ(RX_SignalPathProbe::HeldConnections(h.net),
              RX_SignalPathProbe::Census<TypeParam>().connections);
    EXPECT_FALSE(h.net.Run());
    EXPECT_TRUE(h.net.Finalize());
    EXPECT_EQ(RX_SignalPathProbe::HeldConnections(h.net), 0u);
}

namespace {

struct MessageCase {
    double corner, eq_bst, drv_sel_gain;
    std::vector<std::string> perRun;
};

std::vector<std::string> Repeat(const std::vector<std::string>& perChain, int chains)
{
    std::vector<std::string> all;
    for (int i = 0; i < chains; ++i)
        all.insert(all.end(), perChain.begin(), perChain.end());
    return all;
}

std::vector<MessageCase> MessageCases()
{
    const std::string e25 = MuxLine(25, 20), e20 = MuxLine(20, 20), em1 = MuxLine(-1, 20);
    const std::string d8 = MuxLine(8, 8);
    return {
        {2.0, 25.0, 5.0, Repeat({e25, e25, e25}, 3)},
        {2.0, 19.5, 5.0, Repeat({e20, e20, e20}, 3)},
        {2.0, -0.5, 5.0, Repeat({em1, em1, em1}, 3)},
        {2.0, 0.0, 8.0, Repeat({d8}, 3)},
        {2.0, 0.0, 7.5, Repeat({d8}, 3)},
        {2.0, 20.0, 8.0, Repeat({e20, e20, d8, e20}, 3)},
        {3.0, 0.0, 5.0, {MuxLine(3, 3)}},
        {2.5, 0.0, 5.0, {MuxLine(3, 3)}},
        {-0.5, 0.0, 5.0, {"Control input signal value is equal to -1.  There are 3 inputs connected.  "
                          "The valid control input range is [0,2]."}},
        {2.0, -0.4, 7.4, {}},
        {1.5, 19.49, -0.49, {}},
    };
}

} // namespace

// Out-of-range selectors fail every Run with one line per failing
// multiplexer, in schedule order (chains 3, 2, 1; banks B, A, driver bank,
// correction stage; the corner multiplexer last).
TYPED_TEST(NetworkLifecycle, MultiplexerMessages)
{
    for (const MessageCase& c : MessageCases()) {
        SCOPED_TRACE("corner " + std::to_string(c.corner) + " eq_bst " + std::to_string(c.eq_bst) +
                     " drv_sel_gain " + std::to_string(c.drv_sel_gain));
        Harness<TypeParam> h;
        h.net.corner = c.corner;
        h.net.eq_bst = c.eq_bst;
        h.net.drv_sel_gain = c.drv_sel_gain;
        ASSERT_TRUE(h.net.Setup());
        ASSERT_TRUE(h.net.Initialize());
        for (int run = 0; run < 2; ++run) {
            h.in = run == 0 ? 1.0 : 0.0;
            ::testing::internal::CaptureStderr();
            const bool ok = h.net.Run();
            const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStderr());
            EXPECT_EQ(ok, c.perRun.empty());
            EXPECT_EQ(lines, c.perRun);
        }
    }
}
