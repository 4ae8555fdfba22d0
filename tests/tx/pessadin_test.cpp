// The transmit library, loaded by path as a host loads it.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AmiTestSupport.h"
#include "Gain_TX_LTI.h"
#include "Gain_TX_NLTV.h"

using AmiTest::Init;
using AmiTest::InitOutcome;
using AmiTest::SameBits;

namespace {

const char* const kBoth = "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists True))";
const double kBitTime = 6.25e-11;
// Sixteen samples per bit: 6.25e-11 / 16 = 3.90625e-12 s, the same 16 that the unity models report
// as SamplesPerBit below.
const double kSampleInterval = kBitTime / 16.0;

// These texts are compared whole, so any change in the wording or the punctuation fails the case.
const char* const kInitUnread =
    "The IBIS-AMI model, Pessadin, is unable to read parameter Init_Returns_Impulse.";
const char* const kGetWaveUnread =
    "The IBIS-AMI model, Pessadin, is unable to read parameter GetWave_Exists.";
const char* const kNltvHeading = "Initializing Non-Linear Time Variant model ...\n";
const char* const kLtiHeading = "Initializing Linear Time Invariant model ...\n";

// Supplies the build's path to the library as the Get that AmiTest::LibraryTest reads, and the
// fixture exposes the loaded library as Lib().
struct PessadinPath {
    static const char* Get() { return PESSADIN_LIBRARY; }
};
using Pessadin = AmiTest::LibraryTest<PessadinPath>;

// Builds a Pessadin string from the two flags. For example, (true, false) gives "(Pessadin
// (Init_Returns_Impulse True) (GetWave_Exists False))".
std::string ParamsFor(bool bImpulse, bool bWave)
{
    return std::string("(Pessadin (Init_Returns_Impulse ") + (bImpulse ? "True" : "False") +
           ") (GetWave_Exists " + (bWave ? "True" : "False") + "))";
}

TEST_F(Pessadin, MessagesForEveryFlagCombination)
{
    // Pins the texts' lengths, so a change of wording shows up here as well as in the comparisons.
    EXPECT_EQ(std::strlen(kInitUnread), 79u);
    EXPECT_EQ(std::strlen(kGetWaveUnread), 73u);
    struct Case {
        const char* szParams;
        long iResult;
        const char* szMessage;  // nullptr: msg must stay untouched
        bool bHandle;
    };
    // Init_Returns_Impulse is read first, so a string that fails there reports that flag whatever
    // follows. A handle comes back exactly when GetWave_Exists is True, and the NLTV heading comes
    // before the LTI one.
    const Case cases[] = {
        {kBoth, 1, "Initializing Non-Linear Time Variant model ...\nInitializing Linear Time Invariant model ...\n", true},
        {"(Pessadin (Init_Returns_Impulse False) (GetWave_Exists False))", 1, nullptr, false},
        {"(Pessadin (Init_Returns_Impulse True) (GetWave_Exists False))", 1, kLtiHeading, false},
        {"(Pessadin (Init_Returns_Impulse False) (GetWave_Exists True))", 1, kNltvHeading, true},
        {"(Pessadin (Init_Returns_Impulse true) (GetWave_Exists True))", 0, kInitUnread, false},
        {"(Pessadin (Init_Returns_Impulse True) (GetWave_Exists true))", 0, kGetWaveUnread, false},
        {"(Pessadin (Init_Returns_Impulse \"True\") (GetWave_Exists True))", 0, kInitUnread, false},
        {"(Pessadin (Init_Returns_Impulse 1) (GetWave_Exists True))", 0, kInitUnread, false},
        {"(Pessadin (Init_Returns_Impulse True))", 0, kGetWaveUnread, false},
        {"", 0, kInitUnread, false},
        {"(Ornavel (Init_Returns_Impulse True) (GetWave_Exists True))", 0, kInitUnread, false},
        {"(Pessadin (Reserved (Init_Returns_Impulse True) (GetWave_Exists True)))", 0, kInitUnread, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szParams);
        // Four values with a row size of 4 and no aggressors make one column, filled with 0.5.
        std::vector<double> vMatrix(4, 0.5);
        const InitOutcome o = Init(Lib(), c.szParams, vMatrix, 4, 0, kSampleInterval, kBitTime);
        EXPECT_EQ(o.iResult, c.iResult);
        if (c.szMessage == nullptr) {
            EXPECT_TRUE(o.MessageUntouched()) << o.Message();
        } else {
            EXPECT_EQ(o.Message(), c.szMessage);
        }
        // A handle is expected exactly when bHandle is set. Each one handed out is closed, so no
        // case leaves an instance open for the next.
        EXPECT_EQ(!o.HandleUntouched(), c.bHandle);
        if (!o.HandleUntouched()) {
            EXPECT_EQ(Lib().Close(o.pHandle), 1);
        }
    }
    // Both headings together are the 92 characters a host sees.
    std::vector<double> vMatrix(4, 0.5);
    const InitOutcome o = Init(Lib(), kBoth, vMatrix, 4, 0, kSampleInterval, kBitTime);
    // The 47-character NLTV heading plus the 45-character LTI heading.
    EXPECT_EQ(std::strlen(o.pMessage), 92u);
    EXPECT_EQ(Lib().Close(o.pHandle), 1);
    // Closing the instance empties its text in place.
    EXPECT_EQ(std::strlen(o.pMessage), 0u);
}

// The host modes the sample tests run in: the test's own, and one that
// flushes subnormal numbers, which the library must not inherit.
std::vector<std::pair<const char*, AmiTest::FloatMode>> HostModes()
{
    return {{"default host mode", AmiTest::ReadFloatMode()},
            {"host flushing subnormals", AmiTest::kFlushingHostMode}};
}

TEST_F(Pessadin, ImpulseColumnsComeBackUnchangedAndOnlyThoseAsked)
{
    const std::vector<double> vSamples = AmiTest::AwkwardSamples();
    const long iRows = static_cast<long>(vSamples.size());
    // Each host mode is run with no aggressors and with two, so one and then three columns are
    // asked for out of the four.
    for (const auto& [szHost, host] : HostModes()) {
        for (long iAggressors : {0L, 2L}) {
            SCOPED_TRACE(std::string(szHost) + ", aggressors " + std::to_string(iAggressors));
            // Four columns; a sentinel column after the last one asked for.
            std::vector<double> vMatrix;
            for (int c = 0; c < 4; ++c)
                vMatrix.insert(vMatrix.end(), vSamples.begin(), vSamples.end());
            // Samples from column iAggressors+1 on become 123.0. With 2 aggressors that is index
            // 3*iRows up to 4*iRows-1; with 0 aggressors it is columns 1 to 3.
            for (long i = (iAggressors + 1) * iRows; i < 4 * iRows; ++i)
                vMatrix[static_cast<size_t>(i)] = 123.0;
            const std::vector<double> vBefore = vMatrix;
            InitOutcome o;
            AmiTest::ModeAfterCallIn(host, [&] {
                o = Init(Lib(), "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists False))", vMatrix,
                         iRows, iAggressors, kSampleInterval, kBitTime);
            });
            EXPECT_EQ(o.iResult, 1);
            // Every element, sentinels included, is checked by bits, so a subnormal zeroed under
            // the flushing host counts as a change.
            for (size_t i = 0; i < vMatrix.size(); ++i)
                EXPECT_TRUE(SameBits(vMatrix[i], vBefore[i]))
                    << i << ": " << vBefore[i] << " came back " << vMatrix[i];
        }
    }
    // No rows: nothing to filter, still a success.
    std::vector<double> vEmpty;
    // An empty vector with zero rows and two aggressors gives no sample to touch; the LTI heading
    // is still written.
    const InitOutcome o = Init(Lib(), "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists False))",
                               vEmpty, 0, 2, kSampleInterval, kBitTime);
    EXPECT_EQ(o.iResult, 1);
    EXPECT_EQ(o.Message(), kLtiHeading);
}

TEST_F(Pessadin, GetWaveBlocksAndClockTimes)
{
    // One instance with both flows; its handle serves every GetWave call below until the final
    // Close.
    std::vector<double> vMatrix(1, 1.0);
    const InitOutcome o = Init(Lib(), kBoth, vMatrix, 1, 0, kSampleInterval, kBitTime);
    ASSERT_EQ(o.iResult, 1);
    void* pHandle = o.pHandle;

    // Every sample unchanged, bit for bit.
    const std::vector<double> vSamples = AmiTest::AwkwardSamples();
    std::vector<double> vWave, vClock;
    for (const auto& [szHost, host] : HostModes()) {
        SCOPED_TRACE(szHost);
        vWave = vSamples;
        // One slot more than the block, all 7.0, so a write past element 0 would show.
        vClock.assign(vWave.size() + 1, 7.0);
        long iResult = -1;
        AmiTest::ModeAfterCallIn(host, [&] {
            // A null params-out pointer is passed; each call here must still succeed.
            iResult = Lib().GetWave(vWave.data(), static_cast<long>(vWave.size()), vClock.data(),
                                    nullptr, pHandle);
        });
        EXPECT_EQ(iResult, 1);
        for (size_t i = 0; i < vWave.size(); ++i)
            EXPECT_TRUE(SameBits(vWave[i], vSamples[i]))
                << i << ": " << vSamples[i] << " came back " << vWave[i];
        // Only clock_times[0] changes, to -1.0.
        EXPECT_EQ(vClock[0], -1.0);
        EXPECT_EQ(vClock[1], 7.0);
    }

    // An empty block writes nothing; a one-sample block writes only element 0.
    std::vector<double> vClockEmpty(2, 7.0);
    // A zero-size block returns 1 and leaves clock_times[0] at 7.0.
    EXPECT_EQ(Lib().GetWave(vWave.data(), 0, vClockEmpty.data(), nullptr, pHandle), 1);
    EXPECT_EQ(vClockEmpty[0], 7.0);
    double dOne = 0.125;
    EXPECT_EQ(Lib().GetWave(&dOne, 1, vClockEmpty.data(), nullptr, pHandle), 1);
    EXPECT_EQ(dOne, 0.125);
    EXPECT_EQ(vClockEmpty[0], -1.0);
    EXPECT_EQ(vClockEmpty[1], 7.0);

    // Blocks of 1000 then 10: element 0 of clock_times only.
    std::vector<double> vBig(1000, 0.5), vBigClock(1001, 7.0);
    // The block size changes between calls on the same handle, 1000 then 10, and each call sets
    // only element 0.
    EXPECT_EQ(Lib().GetWave(vBig.data(), 1000, vBigClock.data(), nullptr, pHandle), 1);
    EXPECT_EQ(vBigClock[0], -1.0);
    EXPECT_EQ(vBigClock[1], 7.0);
    std::vector<double> vSmall(10, 0.5), vSmallClock(11, 7.0);
    EXPECT_EQ(Lib().GetWave(vSmall.data(), 10, vSmallClock.data(), nullptr, pHandle), 1);
    EXPECT_EQ(vSmallClock[0], -1.0);
    EXPECT_EQ(vSmallClock[1], 7.0);
    EXPECT_EQ(Lib().Close(pHandle), 1);
}

TEST_F(Pessadin, OnlyTheSelectedFlowsInputIsChecked)
{
    AmiTest::ExpectOnlySelectedFlowsAreChecked(Lib(), ParamsFor, "Pessadin");
}

TEST_F(Pessadin, HandlesAreNeverReused)
{
    AmiTest::ExpectHandlesAreNeverReused(Lib(), kBoth);
}

TEST_F(Pessadin, MessagesOutliveLaterCalls)
{
    AmiTest::ExpectMessagesOutliveLaterCalls(Lib(), ParamsFor);
    AmiTest::ExpectWorkerTextsOutliveTheirThreads(Lib(), ParamsFor);
}

TEST_F(Pessadin, BadHostInputIsRefusedHarmlessly)
{
    // Bad input to Init is checked first; then a valid instance is handed to the bad-handle and
    // bad-block checks.
    AmiTest::ExpectInitRefusesBadInput(Lib(), kBoth, "Pessadin");
    std::vector<double> vMatrix(1, 1.0);
    const InitOutcome o = Init(Lib(), kBoth, vMatrix, 1, 0, kSampleInterval, kBitTime);
    ASSERT_EQ(o.iResult, 1);
    AmiTest::ExpectBadHandlesAndBlocksAreHarmless(Lib(), o.pHandle);
}

TEST_F(Pessadin, EntryPointsKeepTheHostFloatMode)
{
    AmiTest::ExpectEntryPointsKeepTheHostFloatMode(Lib(), kBoth);
}

TEST_F(Pessadin, CloseFreesTheGivenInstanceWhateverTheLastInitRead)
{
    std::vector<double> vMatrix(1, 1.0);
    const InitOutcome first = Init(Lib(), kBoth, vMatrix, 1, 0, kSampleInterval, kBitTime);
    ASSERT_EQ(first.iResult, 1);
    // A later instance with different flags is still open; closing the first must free the first,
    // not whatever the last Init read.
    const InitOutcome second = Init(Lib(), "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists False))",
                                    vMatrix, 1, 0, kSampleInterval, kBitTime);
    ASSERT_EQ(second.iResult, 1);
    EXPECT_EQ(Lib().Close(first.pHandle), 1);
    // It is gone: the handle is stale now.
    double d = 1.0, c = 0.0;
    // GetWave on the closed handle returns 0.
    EXPECT_EQ(Lib().GetWave(&d, 1, &c, nullptr, first.pHandle), 0);
}

// Run under LeakSanitizer (sanitizer build) and valgrind (leak step of CI).
TEST_F(Pessadin, RepeatedSimulationsLeakNothing)
{
    for (int k = 0; k < 200; ++k) {
        std::vector<double> vMatrix(64, 1.0);
        // 64 values hold 32 rows with one aggressor, that is, two columns.
        const InitOutcome o = Init(Lib(), kBoth, vMatrix, 32, 1, kSampleInterval, kBitTime);
        ASSERT_EQ(o.iResult, 1);
        // The clock buffer has one slot more than the 256-sample block.
        std::vector<double> vWave(256, 0.5), vClock(257);
        ASSERT_EQ(Lib().GetWave(vWave.data(), 256, vClock.data(), nullptr, o.pHandle), 1);
        ASSERT_EQ(Lib().Close(o.pHandle), 1);
    }
}

// The models themselves: every step succeeds, repeated cycles are safe.
template <class Model>
void ExpectUnityModel()
{
    // Only the loop below writes dp1[0]; it expects Run to leave the same bits in dp2[0] each
    // time.
    Model model;
    double dIn[1], dOut[1];
    model.dp1.SetBuffer(dIn, 1, 1, 0);
    model.dp2.SetBuffer(dOut, 1, 1, 0);
    EXPECT_TRUE(model.Finalize()) << "Finalize before any Initialize";
    // Two cycles, so Setup and Initialize must work again after a Finalize, and each of Initialize
    // and Finalize is called twice in a row.
    for (int cycle = 0; cycle < 2; ++cycle) {
        EXPECT_TRUE(model.Setup());
        EXPECT_TRUE(model.Initialize());
        EXPECT_TRUE(model.Initialize()) << "a second Initialize replaces the arrays";
        EXPECT_TRUE(model.UpdateDynamicParameters());
        EXPECT_TRUE(model.RunEquations());
        for (double x : AmiTest::AwkwardSamples()) {
            model.dp1[0] = x;
            EXPECT_TRUE(model.Run());
            EXPECT_TRUE(SameBits(model.dp2[0], x)) << x;
        }
        EXPECT_TRUE(model.Finalize());
        EXPECT_TRUE(model.Finalize());
    }
    // These match kBitTime and the 16 used for kSampleInterval above.
    EXPECT_EQ(model.BitTime, 6.25e-11);
    EXPECT_EQ(model.SamplesPerBit, 16.0);
}

TEST(GainTxModels, UnityGainThroughEveryStep)
{
    ExpectUnityModel<Gain_TX_NLTV>();
    ExpectUnityModel<Gain_TX_LTI>();
}

} // namespace
