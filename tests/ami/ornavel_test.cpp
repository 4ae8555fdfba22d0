// The receive library, loaded by path as a host loads it, checked against
// its own networks run directly.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AmiTestSupport.h"
#include "LTI_RX_Signal_Path.h"
#include "NLTV_RX_Signal_Path.h"

using AmiTest::Init;
using AmiTest::InitOutcome;
using AmiTest::SameBits;

namespace {

// One bit is 3.125e-11 s, a 32 Gb/s bit rate, and each bit is cut into 16 samples, so the sample
// interval below is 3.125e-11 / 16 ≈ 1.953e-12 s.
const double kBitTime = 3.125e-11;
const double kSampleInterval = kBitTime / 16.0;

// The texts AMI_Init is expected to return. The time-domain heading always comes before the linear
// one when both flows are asked for.
const std::string kNltvHeading = "Initializing Non-Linear Time Variant model ...\n";
const std::string kLtiHeading = "Initializing Linear Time Invariant model ...\n";
// Expected when Init_Returns_Impulse cannot be read. The cases below get it for a lower-case
// "true" and for a root other than Ornavel.
const std::string kInitUnread =
    "The IBIS-AMI model, Ornavel, is unable to read parameter Init_Returns_Impulse.";
const std::string kGetWaveUnread =
    "The IBIS-AMI model, Ornavel, is unable to read parameter GetWave_Exists.";
// Expected with nothing after it when the linear network fails while filtering, as for corner 3,
// eq_bst 20 or drv_sel_gain 8.
const std::string kLtiRunError = "Error occurred in LTI_RX_Signal_Path::Run(). ";

// Builds the warning for one leaf of one model branch that AMI_Init could not read, after which
// the default is used. The trailing space lets several warnings be joined directly.
std::string Unread(const std::string& sModel, const std::string& sParameter)
{
    return "The IBIS-AMI model, Ornavel, is unable to initialize the parameter " + sModel + "." +
           sParameter + " from the AMI_Init arguments.  The model will use the default setting. ";
}

// The four warnings in the order the library gives them (corner, eq_bst, drv_sel_gain, noise), as
// when a branch is missing entirely.
std::string AllUnread(const std::string& sModel)
{
    return Unread(sModel, "corner") + Unread(sModel, "eq_bst") + Unread(sModel, "drv_sel_gain") +
           Unread(sModel, "noise");
}

// A branch with every leaf at its default. sCorner is written as given, so a caller can put in an
// out-of-range "3" or a quoted "\"1\"".
std::string ModelBranch(const std::string& sModel, const std::string& sCorner = "2")
{
    return " (" + sModel + " (corner " + sCorner + ") (eq_bst 0) (drv_sel_gain 5) (noise 0))";
}

// The flag values are pasted in verbatim, so a mis-cased "true" can be tested. sBranches goes
// straight after the flags and may be empty.
std::string Params(const char* szLti, const char* szNltv, const std::string& sBranches)
{
    return std::string("(Ornavel (Init_Returns_Impulse ") + szLti + ") (GetWave_Exists " + szNltv +
           ")" + sBranches + ")";
}

// Both flows, each with its branch written at the defaults. A successful AMI_Init then returns
// only the two headings.
const std::string kBothDefaults =
    Params("True", "True", ModelBranch("LTI_RX_Signal_Path") + ModelBranch("NLTV_RX_Signal_Path"));
const std::string kLtiDefaults = Params("True", "False", ModelBranch("LTI_RX_Signal_Path"));

// Both model branches at their defaults, the flags as asked.
std::string ParamsFor(bool bImpulse, bool bWave)
{
    // Lets the shared helpers build a parameter string for any pair of flags.
    return Params(bImpulse ? "True" : "False", bWave ? "True" : "False",
                  ModelBranch("LTI_RX_Signal_Path") + ModelBranch("NLTV_RX_Signal_Path"));
}

// One model branch with one leaf written differently from the defaults.
std::string Branch(const std::string& sModel, const std::string& sLeaf, const std::string& sValue)
{
    // Example: for sLeaf "eq_bst" and sValue "20", the text "(eq_bst 0)" in the default branch
    // becomes "(eq_bst 20)". The other leaves are left alone.
    std::string sBranch = ModelBranch(sModel);
    const std::string sFrom = "(" + sLeaf + " ";
    // Searching for "(" + leaf + " " matches the leaf's own opening, so iEnd is the ')' that
    // closes that leaf and not the one that closes the branch.
    const size_t iAt = sBranch.find(sFrom);
    const size_t iEnd = sBranch.find(')', iAt);
    return sBranch.replace(iAt, iEnd - iAt + 1, sFrom + sValue + ")");
}

// Expected when a leaf, or the noise gain made from it, is not a finite number. sWhy carries the
// wording of each case.
std::string Unusable(const std::string& sModel, const std::string& sParameter, const std::string& sWhy)
{
    return "The IBIS-AMI model, Ornavel, cannot use the parameter " + sModel + "." + sParameter +
           ": " + sWhy + " is not a finite number. ";
}

// A channel-like pulse: fast rise, slow decay, then a tail of zeros.
std::vector<double> Pulse(size_t iRows)
{
    // Rows past 80 stay zero. At i = 8 the value reaches its peak, 1 × e^-1 ≈ 0.368, and it has
    // fallen to about 0.0045 by i = 79.
    std::vector<double> v(iRows, 0.0);
    for (size_t i = 0; i < iRows && i < 80; ++i)
        v[i] = (static_cast<double>(i) / 8.0) * std::exp(-static_cast<double>(i) / 8.0);
    return v;
}

// The network run directly, the way the glue drives it, at the default settings.
template <class Model>
std::vector<double> RunNetwork(const std::vector<double>& vInput, double dBitTime = kBitTime,
                               double dSamplesPerBit = 16.0)
{
    // A fresh model each call, so every reference starts from a zero filter state, as a new
    // AMI_Init instance does.
    Model model;
    double dIn[1], dOut[1];
    // Input and output are one-sample buffers, so each Run() filters exactly one sample. Feeding
    // the samples one by one gives the reference the library's results are compared with bit for
    // bit.
    model.dp1.SetBuffer(dIn, 1, 1, 0);
    model.dp2.SetBuffer(dOut, 1, 1, 0);
    model.BitTime = dBitTime;
    model.SamplesPerBit = dSamplesPerBit;
    // Setup and Initialize must both succeed before Run; a failure is reported but the run goes
    // on, so later mismatches show as well.
    EXPECT_TRUE(model.Setup());
    EXPECT_TRUE(model.Initialize());
    std::vector<double> vOutput;
    for (double x : vInput) {
        dIn[0] = x;
        EXPECT_TRUE(model.Run());
        vOutput.push_back(dOut[0]);
    }
    EXPECT_TRUE(model.Finalize());
    return vOutput;
}

struct OrnavelPath {
    static const char* Get() { return ORNAVEL_LIBRARY; }
};

// Fixture for the library loaded from ORNAVEL_LIBRARY. CloseIfCreated closes a handle only when
// AMI_Init wrote one.
class Ornavel : public AmiTest::LibraryTest<OrnavelPath> {
protected:
    void CloseIfCreated(const InitOutcome& o)
    {
        if (!o.HandleUntouched()) {
            EXPECT_EQ(Lib().Close(o.pHandle), 1);
        }
    }
};

// Each case gives the parameter string and what AMI_Init must do with it: its result, whether the
// message pointer stays unwritten, the exact message, and whether a usable handle comes back.
TEST_F(Ornavel, MessagesForFlagsAndModelParameters)
{
    struct Case {
        const char* szName;
        std::string sParams;
        long iResult;
        bool bUntouched;
        std::string sMessage;
        bool bHandle;
    };
    // A handle is expected only when GetWave_Exists is True and AMI_Init succeeds; the impulse
    // flow alone hands out none. 2.7 times 6e307 is 1.62e308, still below DBL_MAX (about 1.8e308),
    // while 2.7 times 1e308 is not.
    const Case cases[] = {
        {"neither flag", Params("False", "False", ""), 1, true, "", false},
        {"impulse flow only", kLtiDefaults, 1, false, kLtiHeading, false},
        {"time-domain flow only", Params("False", "True", ModelBranch("NLTV_RX_Signal_Path")), 1, false, kNltvHeading, true},
        {"both flags", kBothDefaults, 1, false, kNltvHeading + kLtiHeading, true},
        {"time-domain parameters missing", Params("True", "True", ModelBranch("LTI_RX_Signal_Path")), 1, false,
         kNltvHeading + AllUnread("NLTV_RX_Signal_Path") + kLtiHeading, true},
        {"no model parameters", Params("True", "True", ""), 1, false,
         kNltvHeading + AllUnread("NLTV_RX_Signal_Path") + kLtiHeading + AllUnread("LTI_RX_Signal_Path"), true},
        {"quoted value", Params("True", "False", ModelBranch("LTI_RX_Signal_Path", "\"1\"")), 1, false,
         kLtiHeading + Unread("LTI_RX_Signal_Path", "corner"), false},
        {"lower-case true", Params("true", "True", ""), 0, false, kInitUnread, false},
        {"GetWave_Exists missing", "(Ornavel (Init_Returns_Impulse True))", 0, false, kGetWaveUnread, false},
        {"other root", "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists True))", 0, false, kInitUnread, false},
        // A failing model step fails AMI_Init, and no instance is handed out.
        {"corner 3", Params("True", "True", ModelBranch("LTI_RX_Signal_Path", "3") + ModelBranch("NLTV_RX_Signal_Path")), 0, false,
         kNltvHeading + kLtiHeading + kLtiRunError, false},
        {"eq_bst 20", Params("True", "False", Branch("LTI_RX_Signal_Path", "eq_bst", "20")), 0, false, kLtiHeading + kLtiRunError, false},
        {"drv_sel_gain 8", Params("True", "False", Branch("LTI_RX_Signal_Path", "drv_sel_gain", "8")), 0, false, kLtiHeading + kLtiRunError, false},
        // A model parameter that is not a finite number, or a noise whose gain is not.
        {"noise nan", Params("True", "False", Branch("LTI_RX_Signal_Path", "noise", "nan")), 0, false,
         kLtiHeading + Unusable("LTI_RX_Signal_Path", "noise", "its value nan"), false},
        {"noise inf", Params("False", "True", Branch("NLTV_RX_Signal_Path", "noise", "inf")), 0, false,
         kNltvHeading + Unusable("NLTV_RX_Signal_Path", "noise", "its value inf"), false},
        {"noise 1e308", Params("True", "True", Branch("LTI_RX_Signal_Path", "noise", "1e308") + Branch("NLTV_RX_Signal_Path", "noise", "-1e308")), 0, false,
         kNltvHeading + Unusable("NLTV_RX_Signal_Path", "noise", "its noise gain, 2.7 times -1e+308,") + kLtiHeading +
             Unusable("LTI_RX_Signal_Path", "noise", "its noise gain, 2.7 times 1e+308,"), false},
        {"corner -inf", Params("True", "False", Branch("LTI_RX_Signal_Path", "corner", "-inf")), 0, false,
         kLtiHeading + Unusable("LTI_RX_Signal_Path", "corner", "its value -inf"), false},
        {"largest finite noise gain", Params("True", "False", Branch("LTI_RX_Signal_Path", "noise", "6e307")), 1, false, kLtiHeading, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // A fresh 32-row, one-column pulse each case, so a failed case can be checked against an
        // untouched copy.
        std::vector<double> vMatrix = Pulse(32);
        const InitOutcome o = Init(Lib(), c.sParams, vMatrix, 32, 0, kSampleInterval, kBitTime);
        EXPECT_EQ(o.iResult, c.iResult);
        // On failure the test expects the matrix exactly as it was, and no handle unless it is
        // null.
        if (o.iResult == 0) {
            EXPECT_EQ(vMatrix, Pulse(32)) << "a failed AMI_Init returns the columns as they came";
            EXPECT_TRUE(o.HandleUntouched() || o.pHandle == nullptr);
        }
        if (c.bUntouched) {
            EXPECT_TRUE(o.MessageUntouched()) << o.Message();
        } else {
            EXPECT_EQ(o.Message(), c.sMessage);
        }
        // A handle counts only when it was written and is not null. This must match bHandle both
        // ways, so a handle handed out on failure also fails the case.
        EXPECT_EQ(!o.HandleUntouched() && o.pHandle != nullptr, c.bHandle);
        if (c.bHandle)
            CloseIfCreated(o);
    }
}

// Checks the impulse flow against the linear network run directly, for 0 and 2 aggressors, and
// also checks that no column past the last aggressor is touched.
TEST_F(Ornavel, ImpulseResponseEqualsTheLinearNetworksOwnOutput)
{
    const long iRows = 256;
    const std::vector<double> vPulse = Pulse(iRows);
    const std::vector<double> vReference = RunNetwork<LTI_RX_Signal_Path>(vPulse);
    // Makes sure the network really changes the pulse, so that an unfiltered column cannot pass as
    // filtered.
    ASSERT_NE(vReference, vPulse);

    for (long iAggressors : {0L, 2L}) {
        SCOPED_TRACE(iAggressors);
        // Three copies of the pulse and a sentinel column.
        std::vector<double> vMatrix;
        // Column 0 is the impulse response and columns 1 and 2 are aggressors. Column 3, filled
        // with 9.0, lies past any column the library may touch.
        for (int c = 0; c < 3; ++c)
            vMatrix.insert(vMatrix.end(), vPulse.begin(), vPulse.end());
        vMatrix.insert(vMatrix.end(), iRows, 9.0);
        // Default settings: flags only.
        const InitOutcome o = Init(Lib(), Params("True", "False", ""), vMatrix, iRows, iAggressors,
                                   kSampleInterval, kBitTime);
        EXPECT_EQ(o.iResult, 1);
        EXPECT_EQ(o.Message(), kLtiHeading + AllUnread("LTI_RX_Signal_Path"));
        for (long c = 0; c < 4; ++c) {
            // Example: with 0 aggressors only column 0 is filtered and columns 1 and 2 keep the
            // raw pulse. With 2 aggressors, columns 0 to 2 equal the reference. Column 3 stays 9.0
            // in both.
            const bool bFiltered = c <= iAggressors;
            for (long i = 0; i < iRows; ++i) {
                const double dExpected = c == 3 ? 9.0 : (bFiltered ? vReference[i] : vPulse[i]);
                ASSERT_TRUE(SameBits(vMatrix[c * iRows + i], dExpected)) << "column " << c << " row " << i;
            }
        }
    }

    // No rows: nothing changes and nothing fails.
    std::vector<double> vEmpty;
    // Zero rows with two aggressors: AMI_Init must succeed and must not touch the empty matrix.
    const InitOutcome o = Init(Lib(), kLtiDefaults, vEmpty, 0, 2, kSampleInterval, kBitTime);
    EXPECT_EQ(o.iResult, 1);
    EXPECT_EQ(o.Message(), kLtiHeading);
}

TEST_F(Ornavel, CornerOutOfRangeFailsTheFirstRunAndStopsTheColumns)
{
    // 120 values: 40 rows for the impulse and each of two aggressors.
    std::vector<double> vMatrix = Pulse(3 * 40);
    const std::vector<double> vBefore = vMatrix;
    const InitOutcome o = Init(Lib(), Params("True", "False", ModelBranch("LTI_RX_Signal_Path", "3")),
                               vMatrix, 40, 2, kSampleInterval, kBitTime);
    EXPECT_EQ(o.iResult, 0) << "a failed model step fails AMI_Init";
    EXPECT_EQ(o.Message(), kLtiHeading + kLtiRunError);
    // The whole matrix, column 0 included, must come back unchanged once the first run fails.
    EXPECT_EQ(vMatrix, vBefore);
}

// A bit time so short that the filter designs are no longer finite numbers:
// the networks cannot start, and AMI_Init fails.
TEST_F(Ornavel, SampleRateBeyondDoublesFailsInit)
{
    std::vector<double> vMatrix = Pulse(8);
    // With both the sample interval and the bit time at 1e-300, each network's Initialize fails.
    // The time-domain network is reported first, then the linear one.
    const InitOutcome o = Init(Lib(), kBothDefaults, vMatrix, 8, 0, 1e-300, 1e-300);
    EXPECT_EQ(o.iResult, 0);
    EXPECT_EQ(o.Message(), kNltvHeading + "Error occurred in NLTV_RX_Signal_Path::Initialize(). " +
                               kLtiHeading + "Error occurred in LTI_RX_Signal_Path::Initialize(). ");
    EXPECT_EQ(vMatrix, Pulse(8));
    EXPECT_TRUE(o.HandleUntouched() || o.pHandle == nullptr);
}

TEST_F(Ornavel, GetWaveEqualsTheTimeDomainNetworksOwnOutput)
{
    const std::vector<double> vSignal = [] {
        std::vector<double> v;
        // 24 bits of 16 samples. (b*7)%3 is 0 for b = 0, 3, 6, ..., so the levels run -0.5, 0.5,
        // 0.5 and repeat.
        for (int b = 0; b < 24; ++b)
            v.insert(v.end(), 16, ((b * 7) % 3) ? 0.5 : -0.5);
        return v;
    }();
    const std::vector<double> vReference = RunNetwork<NLTV_RX_Signal_Path>(vSignal);

    std::vector<double> vMatrix = Pulse(16);
    const InitOutcome o = Init(Lib(), kBothDefaults, vMatrix, 16, 0, kSampleInterval, kBitTime);
    ASSERT_EQ(o.iResult, 1);
    std::vector<double> vWave = vSignal;
    // Every element is 7.0, so any write shows. The checks below expect only element 0 to be set,
    // to -1.
    std::vector<double> vClock(vWave.size() + 1, 7.0);
    // Two blocks: the filter state carries over from one to the next.
    EXPECT_EQ(Lib().GetWave(vWave.data(), 100, vClock.data(), nullptr, o.pHandle), 1);
    // The split at 100 falls mid-bit. Matching the single uninterrupted reference run shows the
    // state carried across blocks with no reset.
    EXPECT_EQ(Lib().GetWave(vWave.data() + 100, static_cast<long>(vWave.size()) - 100,
                            vClock.data(), nullptr, o.pHandle), 1);
    for (size_t i = 0; i < vWave.size(); ++i)
        ASSERT_TRUE(SameBits(vWave[i], vReference[i])) << i;
    EXPECT_EQ(vClock[0], -1.0);
    EXPECT_EQ(vClock[1], 7.0);

    // An empty block writes nothing; a one-sample block writes element 0 only.
    std::vector<double> vClockSmall(2, 7.0);
    // A zero-length block still returns 1 but must not write the clock terminator.
    EXPECT_EQ(Lib().GetWave(vWave.data(), 0, vClockSmall.data(), nullptr, o.pHandle), 1);
    EXPECT_EQ(vClockSmall[0], 7.0);
    EXPECT_EQ(Lib().GetWave(vWave.data(), 1, vClockSmall.data(), nullptr, o.pHandle), 1);
    EXPECT_EQ(vClockSmall[0], -1.0);
    EXPECT_EQ(vClockSmall[1], 7.0);
    EXPECT_EQ(Lib().Close(o.pHandle), 1);
}

TEST_F(Ornavel, FailingGetWaveLeavesTheBlockAndStillWritesTheTerminator)
{
    std::vector<double> vMatrix = Pulse(16);
    // Only the time-domain flow is selected, with its corner set to 3.
    const InitOutcome o = Init(Lib(), Params("False", "True", ModelBranch("NLTV_RX_Signal_Path", "3")),
                               vMatrix, 16, 0, kSampleInterval, kBitTime);
    ASSERT_EQ(o.iResult, 1);
    EXPECT_EQ(o.Message(), kNltvHeading) << "corner is only checked when the network runs";
    // 32 samples of 0.25 with a 33-element clock buffer. A refused block must keep every 0.25 and
    // still write -1 to clock element 0.
    std::vector<double> vWave(32, 0.25), vClock(33, 7.0);
    EXPECT_EQ(Lib().GetWave(vWave.data(), 32, vClock.data(), nullptr, o.pHandle), 0);
    for (double d : vWave)
        EXPECT_EQ(d, 0.25);
    EXPECT_EQ(vClock[0], -1.0);
    EXPECT_EQ(Lib().Close(o.pHandle), 1);
}

// Finite samples near the largest double overflow inside the network. An
// output that is not finite is no result: the step fails at that sample,
// which keeps its input value with every later one, and no later block of
// the handle returns 1 with a non-finite output.
TEST_F(Ornavel, OverflowingOutputFailsTheStep)
{
    struct Case {
        double dValue;
        long iResult;      // of AMI_Init's impulse flow
        long iWaveResult;  // of the first AMI_GetWave block
    };
    // 1e306 passes through the network without overflowing, while DBL_MAX/4 and larger overflow to
    // a non-finite output. Each case sets the result for AMI_Init and for the first GetWave block.
    const Case cases[] = {{1e306, 1, 1}, {-1e306, 1, 1}, {DBL_MAX / 4, 0, 0}, {DBL_MAX, 0, 0},
                          {-DBL_MAX, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dValue);
        // 64 values form 32 rows in two columns, the impulse and one aggressor, all set to the
        // test value.
        std::vector<double> vMatrix(64, c.dValue);
        const InitOutcome o = Init(Lib(), ParamsFor(true, true), vMatrix, 32, 1, kSampleInterval, kBitTime);
        EXPECT_EQ(o.iResult, c.iResult) << o.Message();
        EXPECT_EQ(o.pHandle != nullptr, c.iResult == 1) << "a failed AMI_Init keeps no instance";
        // Once a failing case meets a sample still equal to its input, every later value must also
        // be the input.
        bool bKept = false;  // from the failing sample on, every value is the input
        for (double d : vMatrix) {
            EXPECT_TRUE(std::isfinite(d));
            // Every value must be finite whatever happens, and in a failing case bKept latches at
            // the first kept input.
            bKept = bKept || (c.iResult == 0 && d == c.dValue);
            if (bKept) {
                EXPECT_EQ(d, c.dValue);
            }
        }
        // Only the start of the message is fixed; the sample number that follows it is not
        // checked.
        if (c.iResult == 0) {
            EXPECT_NE(o.Message().find("The IBIS-AMI model, Ornavel, stopped filtering the impulse "
                                       "response: the output for sample "),
                      std::string::npos)
                << o.Message();
        }
        if (o.pHandle != nullptr) {
            EXPECT_EQ(Lib().Close(o.pHandle), 1);
        }

        std::vector<double> vNone;
        // A separate instance with only the time-domain flow and no impulse rows, so the GetWave
        // checks start from a fresh state.
        const InitOutcome w = Init(Lib(), ParamsFor(false, true), vNone, 0, 0, kSampleInterval, kBitTime);
        ASSERT_EQ(w.iResult, 1);
        std::vector<double> vWave(64, c.dValue), vClock(65, 7.0);
        EXPECT_EQ(Lib().GetWave(vWave.data(), 64, vClock.data(), nullptr, w.pHandle), c.iWaveResult);
        EXPECT_EQ(vClock[0], -1.0);
        // Three more blocks of 0.5 follow the first. Each pass first checks that the previous
        // block's output is all finite.
        for (int iBlock = 0; iBlock < 3; ++iBlock) {
            for (double d : vWave)
                EXPECT_TRUE(std::isfinite(d));
            vWave.assign(64, 0.5);
            const long r = Lib().GetWave(vWave.data(), 64, vClock.data(), nullptr, w.pHandle);
            // After a failed block the instance gives no further results: each later block keeps
            // its 0.5 input. After a good block each call must return 1.
            if (c.iWaveResult == 0) {
                EXPECT_EQ(vWave, std::vector<double>(64, 0.5)) << "a poisoned state gives no result";
            } else {
                EXPECT_EQ(r, 1);
            }
        }
        EXPECT_EQ(Lib().Close(w.pHandle), 1);
    }
}

// A block holding a NaN or an infinity is refused whole and leaves the
// filter state as it was: the blocks around it give exactly what they give
// without it.
TEST_F(Ornavel, NonFiniteSampleRefusesTheBlockAndLeavesTheStateAlone)
{
    std::vector<double> vSignal(96);
    // Bit 0 of every three is -0.5 and the next two are 0.5, each bit 16 samples long.
    for (size_t i = 0; i < vSignal.size(); ++i)
        vSignal[i] = (i / 16) % 3 ? 0.5 : -0.5;
    const std::vector<double> vReference = RunNetwork<NLTV_RX_Signal_Path>(vSignal);

    std::vector<double> vMatrix;
    const InitOutcome o = Init(Lib(), ParamsFor(false, true), vMatrix, 0, 0, kSampleInterval, kBitTime);
    ASSERT_EQ(o.iResult, 1);
    std::vector<double> vWave = vSignal, vClock(97, 7.0);
    // The first half is filtered normally, so the refused blocks meet a state that is not zero.
    ASSERT_EQ(Lib().GetWave(vWave.data(), 48, vClock.data(), nullptr, o.pHandle), 1);
    for (double dBad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()}) {
        std::vector<double> vBad(20, 0.5);
        vBad[19] = dBad;
        // The clock buffer is reset before each bad block, so the -1 and the untouched 7.0 checked
        // below come from that call alone.
        vClock.assign(97, 7.0);
        EXPECT_EQ(Lib().GetWave(vBad.data(), 20, vClock.data(), nullptr, o.pHandle), 0);
        // Element 0 is finite but still 0.5, so the whole block was refused, not just the bad
        // sample. The bad value itself is kept bit for bit.
        EXPECT_EQ(vBad[0], 0.5);
        EXPECT_TRUE(SameBits(vBad[19], dBad));
        EXPECT_EQ(vClock[0], -1.0);
        EXPECT_EQ(vClock[1], 7.0);
    }
    // The second half must continue as if the bad blocks never came. If any of them had moved the
    // state, the match with the reference would fail.
    ASSERT_EQ(Lib().GetWave(vWave.data() + 48, 48, vClock.data(), nullptr, o.pHandle), 1);
    for (size_t i = 0; i < vWave.size(); ++i)
        ASSERT_TRUE(SameBits(vWave[i], vReference[i])) << i;
    EXPECT_EQ(Lib().Close(o.pHandle), 1);
}

TEST_F(Ornavel, SamplesPerBitRoundsHalfUp)
{
    // Levels switch every 15 samples, so a filter set up for 15 and one for 16 samples per bit
    // give different outputs.
    std::vector<double> vSignal(64);
    for (size_t i = 0; i < vSignal.size(); ++i)
        vSignal[i] = (i / 15) % 2 ? 0.5 : -0.5;
    // A power-of-two sample interval keeps the ratio exact.
    const double si = std::ldexp(1.0, -40);
    // Bit time over sample interval is exactly 15.5 or exactly 15.49. The library must take 16 for
    // 15.5 and 15 for 15.49.
    for (const auto& c : {std::make_pair(15.5, 16), std::make_pair(15.49, 15)}) {
        SCOPED_TRACE(c.first);
        const std::vector<double> vReference =
            RunNetwork<NLTV_RX_Signal_Path>(vSignal, c.first * si, static_cast<double>(c.second));
        // Shows that one sample more per bit gives a different output, so matching the reference
        // below really pins the rounding.
        ASSERT_NE(vReference, RunNetwork<NLTV_RX_Signal_Path>(vSignal, c.first * si, c.second + 1.0));
        std::vector<double> vMatrix;
        const InitOutcome o = Init(Lib(), ParamsFor(false, true), vMatrix, 0, 0, si, c.first * si);
        ASSERT_EQ(o.iResult, 1);
        std::vector<double> vWave = vSignal, vClock(65);
        ASSERT_EQ(Lib().GetWave(vWave.data(), 64, vClock.data(), nullptr, o.pHandle), 1);
        for (size_t i = 0; i < vWave.size(); ++i)
            ASSERT_TRUE(SameBits(vWave[i], vReference[i])) << i;
        EXPECT_EQ(Lib().Close(o.pHandle), 1);
    }
}

TEST_F(Ornavel, OnlyTheSelectedFlowsInputIsChecked)
{
    // ParamsFor is passed on so the helper can build strings for each pair of flags.
    AmiTest::ExpectOnlySelectedFlowsAreChecked(Lib(), ParamsFor, "Ornavel");
}

TEST_F(Ornavel, HandlesAreNeverReused)
{
    AmiTest::ExpectHandlesAreNeverReused(Lib(), ParamsFor(false, true));
}

TEST_F(Ornavel, MessagesOutliveLaterCalls)
{
    AmiTest::ExpectMessagesOutliveLaterCalls(Lib(), ParamsFor);
    AmiTest::ExpectWorkerTextsOutliveTheirThreads(Lib(), ParamsFor);
}

TEST_F(Ornavel, BadHostInputIsRefusedHarmlessly)
{
    // The helper checks AMI_Init's refusals; the one good instance after it is then given to the
    // handle and block checks.
    AmiTest::ExpectInitRefusesBadInput(Lib(), kBothDefaults, "Ornavel");
    std::vector<double> vMatrix = Pulse(8);
    const InitOutcome o = Init(Lib(), kBothDefaults, vMatrix, 8, 0, kSampleInterval, kBitTime);
    ASSERT_EQ(o.iResult, 1);
    AmiTest::ExpectBadHandlesAndBlocksAreHarmless(Lib(), o.pHandle);
}

TEST_F(Ornavel, EntryPointsKeepTheHostFloatMode)
{
    AmiTest::ExpectEntryPointsKeepTheHostFloatMode(Lib(), kBothDefaults);

    // The flags the models raise reach the host, as after any other call.
    std::vector<double> vMatrix = Pulse(16);
    const InitOutcome o = Init(Lib(), kBothDefaults, vMatrix, 16, 0, kSampleInterval, kBitTime);
    ASSERT_EQ(o.iResult, 1);
    std::vector<double> vWave = Pulse(64), vClock(65);
    // Clears the flags named by kMxcsrFlags and keeps the test's own control word, which is
    // restored right after the call.
    const unsigned iOwn = _mm_getcsr();
    _mm_setcsr(iOwn & ~AmiTest::kMxcsrFlags);
    const long iResult = Lib().GetWave(vWave.data(), 64, vClock.data(), nullptr, o.pHandle);
    const unsigned iAfter = _mm_getcsr();
    _mm_setcsr(iOwn);
    EXPECT_EQ(iResult, 1);
    // The test expects the inexact flag, raised inside the library by the filtering, to be set in
    // the host's word after the call.
    EXPECT_NE(iAfter & 0x20u, 0u) << "inexact";
    EXPECT_EQ(Lib().Close(o.pHandle), 1);
}

// Compares a result of the library with the network's own, which keeps
// subnormal numbers: the same bits wherever the reference is clear of the
// subnormal range; closer to zero, a difference no larger than a few times the
// smallest normal number, the size of the states that were flushed. Returns
// how many reference values were subnormal; reports the first mismatch.
size_t ExpectSameClearOfSubnormals(const std::vector<double>& vGot, const std::vector<double>& vReference)
{
    // A size mismatch is reported, and the loop compares only the common part.
    EXPECT_EQ(vGot.size(), vReference.size());
    size_t iSubnormal = 0;
    for (size_t i = 0; i < vGot.size() && i < vReference.size(); ++i) {
        if (std::fpclassify(vReference[i]) == FP_SUBNORMAL)
            ++iSubnormal;
        // At or above 1e-290 the values must have the same bits. Below that they may differ by at
        // most 16 × DBL_MIN (about 3.6e-307), since the library flushes subnormals to zero.
        const bool bSame = std::fabs(vReference[i]) >= 1e-290
                               ? SameBits(vGot[i], vReference[i])
                               : std::fabs(vGot[i] - vReference[i]) <= 16.0 * DBL_MIN;
        if (!bSame) {
            // Stops at the first mismatch, so one drift does not flood the output with thousands
            // of failures.
            ADD_FAILURE() << "sample " << i << ": " << vGot[i] << ", reference " << vReference[i];
            break;
        }
    }
    return iSubnormal;
}

// The library flushes subnormal numbers to zero and runs in a mode of its own;
// the networks run directly here keep them, in the test's default mode. The
// results agree whatever mode the host is in: bit for bit at a host's usual
// scale, and below the normal range only by the flushed amounts when the
// input is scaled down to 1e-300, so that the responses run through the
// subnormal range.
TEST_F(Ornavel, ResultsDifferFromTheNetworksOwnOnlyNearTheSubnormalRange)
{
    // The references must keep subnormal numbers, so the test requires flush-to-zero and
    // denormals-are-zero to be off here.
    ASSERT_EQ(_mm_getcsr() & (AmiTest::kFlushToZero | AmiTest::kDenormalsAreZero), 0u);
    const long iRows = 16384;
    const std::vector<double> vSignal = [] {
        std::vector<double> v(16384, 0.0);
        // Only the first 4096 samples carry bits. The remaining 12288 are zero, so both responses
        // die away, far enough at the 1e-300 scale to pass through the subnormal range.
        for (size_t i = 0; i < 4096; ++i)
            v[i] = ((i / 16) * 7) % 3 ? 0.5 : -0.5;
        return v;
    }();
    for (const double dScale : {1.0, 1e-300}) {
        SCOPED_TRACE(dScale);
        std::vector<double> vImpulse(iRows, 0.0);
        // The height dScale over the sample interval gives the impulse an area of dScale.
        vImpulse[0] = dScale / kSampleInterval;
        std::vector<double> vWave = vSignal;
        for (double& d : vWave)
            d *= dScale;
        const std::vector<double> vImpulseReference = RunNetwork<LTI_RX_Signal_Path>(vImpulse);
        const std::vector<double> vWaveReference = RunNetwork<NLTV_RX_Signal_Path>(vWave);

        for (const bool bUnusualHost : {false, true}) {
            SCOPED_TRACE(bUnusualHost ? "unusual host mode" : "default host mode");
            // Every run starts from fresh copies of the inputs, so the two host modes are checked
            // on the same data.
            std::vector<double> vMatrix = vImpulse, vBlock = vWave, vClock(vWave.size() + 1);
            InitOutcome o;
            long iWaveResult = 0;
            const auto simulate = [&] {
                o = Init(Lib(), Params("True", "True", ""), vMatrix, iRows, 0, kSampleInterval, kBitTime);
                if (o.iResult == 1)
                    iWaveResult = Lib().GetWave(vBlock.data(), static_cast<long>(vBlock.size()), vClock.data(), nullptr, o.pHandle);
            };
            // In the unusual-host case the helper runs the whole simulation.
            if (bUnusualHost)
                AmiTest::ModeAfterCallInUnusualMode(simulate);
            else
                simulate();
            ASSERT_EQ(o.iResult, 1);
            EXPECT_EQ(iWaveResult, 1);
            EXPECT_EQ(Lib().Close(o.pHandle), 1);
            const size_t iSubnormal = ExpectSameClearOfSubnormals(vMatrix, vImpulseReference) +
                                      ExpectSameClearOfSubnormals(vBlock, vWaveReference);
            // Scale 1 must stay clear of the subnormal range, while 1e-300 must reach it, or the
            // tolerance path above was never tested.
            if (dScale == 1.0) {
                EXPECT_EQ(iSubnormal, 0u);
            } else {
                EXPECT_GT(iSubnormal, 0u) << "the scaled-down case must reach the subnormal range";
            }
        }
    }
}

TEST_F(Ornavel, CloseFreesTheGivenInstanceWhateverTheLastInitRead)
{
    std::vector<double> vMatrix = Pulse(8);
    const InitOutcome first = Init(Lib(), kBothDefaults, vMatrix, 8, 0, kSampleInterval, kBitTime);
    ASSERT_EQ(first.iResult, 1);
    const InitOutcome second = Init(Lib(), kLtiDefaults, vMatrix, 8, 0, kSampleInterval, kBitTime);
    ASSERT_EQ(second.iResult, 1);
    // The first instance is closed although a later AMI_Init read other flags. Its handle is then
    // refused by GetWave.
    EXPECT_EQ(Lib().Close(first.pHandle), 1);
    double d = 1.0, c = 0.0;
    EXPECT_EQ(Lib().GetWave(&d, 1, &c, nullptr, first.pHandle), 0);
}

// Run under LeakSanitizer (sanitizer build) and valgrind (leak step of CI).
TEST_F(Ornavel, RepeatedSimulationsLeakNothing)
{
    for (int k = 0; k < 200; ++k) {
        std::vector<double> vMatrix = Pulse(32);
        // 32 values as 16 rows and one aggressor. Each pass runs Init, GetWave and Close, so any
        // leak grows 200 times over.
        const InitOutcome o = Init(Lib(), kBothDefaults, vMatrix, 16, 1, kSampleInterval, kBitTime);
        ASSERT_EQ(o.iResult, 1);
        std::vector<double> vWave(32, 0.5), vClock(33);
        ASSERT_EQ(Lib().GetWave(vWave.data(), 32, vClock.data(), nullptr, o.pHandle), 1);
        ASSERT_EQ(Lib().Close(o.pHandle), 1);
    }
}

#if defined(PESSADIN_LIBRARY)
TEST_F(Ornavel, BothLibrariesInOneProcessStayIndependent)
{
    AmiLibrary pessadin(PESSADIN_LIBRARY);
    ASSERT_TRUE(pessadin.IsOpen()) << pessadin.Error();

    std::vector<double> vSignal(64);
    for (size_t i = 0; i < vSignal.size(); ++i)
        vSignal[i] = (i / 16) % 2 ? 0.5 : -0.5;
    const std::vector<double> vReference = RunNetwork<NLTV_RX_Signal_Path>(vSignal);

    // Each library gets its own matrix. The transmit side's matrix is expected back unchanged.
    std::vector<double> vRxMatrix = Pulse(16), vTxMatrix = Pulse(16);
    const InitOutcome rx = Init(Lib(), kBothDefaults, vRxMatrix, 16, 0, kSampleInterval, kBitTime);
    const InitOutcome tx = Init(pessadin, "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists True))",
                                vTxMatrix, 16, 0, kSampleInterval, kBitTime);
    ASSERT_EQ(rx.iResult, 1);
    ASSERT_EQ(tx.iResult, 1);
    EXPECT_EQ(rx.Message(), kNltvHeading + kLtiHeading) << "one library's message is not the other's";
    // The other library is expected to give the same heading texts, but from its own storage, so
    // the two message pointers must differ.
    EXPECT_EQ(tx.Message(), kNltvHeading + kLtiHeading);
    EXPECT_NE(rx.pMessage, tx.pMessage);
    EXPECT_EQ(vTxMatrix, Pulse(16));

    // Interleaved blocks: each library keeps to its own instance.
    std::vector<double> vRx = vSignal, vTx = vSignal, vClock(65);
    // Blocks of 16 alternate between the two libraries and share one clock buffer. The receive
    // output must still match a single reference run, and the transmit block must pass through
    // unchanged.
    for (size_t iStart = 0; iStart < vSignal.size(); iStart += 16) {
        ASSERT_EQ(Lib().GetWave(vRx.data() + iStart, 16, vClock.data(), nullptr, rx.pHandle), 1);
        ASSERT_EQ(pessadin.GetWave(vTx.data() + iStart, 16, vClock.data(), nullptr, tx.pHandle), 1);
    }
    EXPECT_EQ(vTx, vSignal);
    for (size_t i = 0; i < vRx.size(); ++i)
        ASSERT_TRUE(SameBits(vRx[i], vReference[i])) << i;

    // A handle of one library means nothing to the other.
    EXPECT_EQ(pessadin.GetWave(vTx.data(), 16, vClock.data(), nullptr, rx.pHandle), 0);
    EXPECT_EQ(pessadin.Close(rx.pHandle), 0);
    EXPECT_EQ(pessadin.Close(tx.pHandle), 1);
    // Closing the other library's instance must leave the receive library's message text readable
    // and unchanged.
    EXPECT_STREQ(rx.pMessage, (kNltvHeading + kLtiHeading).c_str()) << "closing one library leaves the other's text";
    EXPECT_EQ(Lib().Close(rx.pHandle), 1);
}
#endif

} // namespace
