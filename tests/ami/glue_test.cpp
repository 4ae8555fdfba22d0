// The shared IBIS-AMI glue driven with a stand-in model whose steps can be
// made to fail or throw: paths that the real models never take.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AmiGlue.h"
#include "HostFloatMode.h"
#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/DFModel.h"

namespace {

// Doubles every sample; each step fails or throws on request.
struct StandIn : QuarvelinModelBuilder::DFModel {
    enum Fault { None, Fails, Throws };
    static Fault s_Setup, s_Initialize, s_Finalize;
    static long s_iFailRunAt;  // sample count at which Run fails, -1: never
    static int s_iFinalizeCalls;
    static std::function<void()> s_OnRun;  // called by every Run when set

    static bool Step(Fault f)
    {
        if (f == Throws)
            throw std::bad_alloc();
        return f == None;
    }
    bool Setup() override { return Step(s_Setup); }
    bool Initialize() override
    {
        m_iRuns = 0;
        return Step(s_Initialize);
    }
    bool Run() override
    {
        if (s_OnRun)
            s_OnRun();
        if (m_iRuns++ == s_iFailRunAt)
            return false;
        dp2[0] = 2.0 * dp1[0];
        return true;
    }
    bool Finalize() override
    {
        ++s_iFinalizeCalls;
        return Step(s_Finalize);
    }

    QuarvelinModelBuilder::CircularBuffer<double> dp1, dp2;
    double BitTime = 1.0, SamplesPerBit = 1.0, corner = 2.0;
    long m_iRuns = 0;
};
StandIn::Fault StandIn::s_Setup, StandIn::s_Initialize, StandIn::s_Finalize;
long StandIn::s_iFailRunAt;
int StandIn::s_iFinalizeCalls;
std::function<void()> StandIn::s_OnRun;

using Wave = AmiGlue::WaveContainer<StandIn>;
using Impulse = AmiGlue::ImpulseContainer<StandIn>;

const AmiGlue::ModelParameter<StandIn> kParameters[] = {
    {"Root.StandIn.corner", "corner unread. ", &StandIn::corner}};
// A stand-in for the receive model: non-finite samples are refused.
const AmiGlue::ModelTexts<StandIn> kTexts = {"Setup failed. ", "Initialize failed. ", "Run failed. ",
                                            "Finalize failed. ", kParameters, 1, "Root", true};

long InitWave(double*&, long, long, double si, double bt, char*& p, char**&, void**& h, char**& m)
{
    return AmiGlue::InitWave<Wave>(kTexts, si, bt, p, h, m);
}
long InitImpulse(double*& x, long r, long a, double si, double bt, char*& p, char**&, void**& h, char**& m)
{
    return AmiGlue::InitImpulse<Impulse>(kTexts, x, r, a, si, bt, p, h, m);
}
long CloseWave(void*& h) { return AmiGlue::CloseWave<Wave>(kTexts, h); }
long CloseImpulse(void*& h) { return AmiGlue::CloseImpulse<Impulse>(h); }

const AmiGlue::Library kLibrary = {"Root", "Root.Init_Returns_Impulse", "Root.GetWave_Exists",
                                   "flag 1 unread", "flag 2 unread", "internal error", "unloading",
                                   InitWave, InitImpulse, CloseWave, CloseImpulse,
                                   AmiGlue::IsLiveWave<Wave>, AmiGlue::PublishWave<Wave>,
                                   AmiGlue::DiscardWave<Wave>};
bool bLTI = false, bNLTV = false;
std::string sMessage;
AmiGlue::Globals gGlobals = {bLTI, bNLTV, sMessage};

char szBoth[] = "(Root (Init_Returns_Impulse True) (GetWave_Exists True) (StandIn (corner 1)))";
char szWaveOnly[] = "(Root (Init_Returns_Impulse False) (GetWave_Exists True) (StandIn (corner 1)))";

Wave* Container(void* pHandle)
{
    return AmiGlue::Registry<Wave>::Get().Find(pHandle);
}

class Glue : public ::testing::Test {
protected:
    void SetUp() override
    {
        StandIn::s_Setup = StandIn::s_Initialize = StandIn::s_Finalize = StandIn::None;
        StandIn::s_iFailRunAt = -1;
        StandIn::s_iFinalizeCalls = 0;
        StandIn::s_OnRun = nullptr;
    }
    long Init(std::vector<double>& vMatrix, long iRows, long iAggressors, char* szParams = szBoth,
              double dSampleInterval = 1.0, double dBitTime = 4.0)
    {
        m_pHandle = nullptr;
        m_pMessage = nullptr;
        return AmiGlue::Init(kLibrary, gGlobals, vMatrix.empty() ? nullptr : vMatrix.data(), iRows,
                             iAggressors, dSampleInterval, dBitTime, szParams, nullptr, &m_pHandle,
                             &m_pMessage);
    }
    long GetWave(std::vector<double>& vWave, std::vector<double>& vClock)
    {
        return AmiGlue::GetWave<Wave>(kTexts, vWave.data(), static_cast<long>(vWave.size()),
                                      vClock.data(), m_pHandle);
    }
    std::string Message() const { return m_pMessage ? m_pMessage : "<null>"; }
    void* m_pHandle = nullptr;
    char* m_pMessage = nullptr;
};

const std::string kHeadings =
    "Initializing Non-Linear Time Variant model ...\nInitializing Linear Time Invariant model ...\n";

TEST_F(Glue, FailedSetupOrInitializeFailsInitAndHandsOutNoInstance)
{
    for (StandIn::Fault* pStep : {&StandIn::s_Setup, &StandIn::s_Initialize}) {
        SetUp();
        *pStep = StandIn::Fails;
        std::vector<double> vMatrix(4, 1.0);
        EXPECT_EQ(Init(vMatrix, 2, 1), 0);
        const char* szText = pStep == &StandIn::s_Setup ? "Setup failed. " : "Initialize failed. ";
        EXPECT_EQ(Message(), "Initializing Non-Linear Time Variant model ...\n" + std::string(szText) +
                                 "Initializing Linear Time Invariant model ...\n" + szText);
        EXPECT_EQ(vMatrix, std::vector<double>(4, 1.0));
        EXPECT_EQ(StandIn::s_iFinalizeCalls, 2)
            << "the impulse column is finalised after a failure, and so is the time-domain "
               "instance that AMI_Init gives up";
        EXPECT_EQ(m_pHandle, nullptr) << "a failed AMI_Init leaves nothing to close";
        EXPECT_EQ(AmiGlue::Close(kLibrary, gGlobals, nullptr), 1);
    }
}

TEST_F(Glue, FailingRunStopsTheColumnsAndTheBlock)
{
    StandIn::s_iFailRunAt = 2;
    std::vector<double> vMatrix = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(Init(vMatrix, 3, 2), 0);
    // Column 0 fails at its third sample, which keeps its value; later columns are untouched.
    EXPECT_EQ(vMatrix, (std::vector<double>{2, 4, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Message(), kHeadings + "Run failed. ");
    EXPECT_EQ(m_pHandle, nullptr);

    // The time-domain flow alone starts; its block stops at the failing sample.
    ASSERT_EQ(Init(vMatrix, 3, 2, szWaveOnly), 1);
    std::vector<double> vWave = {1, 1, 1, 1}, vClock(5, 7.0);
    EXPECT_EQ(GetWave(vWave, vClock), 0);
    EXPECT_EQ(vWave, (std::vector<double>{2, 2, 1, 1}));
    EXPECT_EQ(vClock[0], -1.0);
    EXPECT_EQ(AmiGlue::Close(kLibrary, gGlobals, m_pHandle), 1);
}

TEST_F(Glue, NonFiniteParameterFailsTheDriverBeforeAnyStep)
{
    struct Case {
        char szParams[128];
        const char* szText;
    } cases[] = {
        {"(Root (Init_Returns_Impulse True) (GetWave_Exists True) (StandIn (corner nan)))",
         "The IBIS-AMI model, Root, cannot use the parameter StandIn.corner: its value nan is not a finite number. "},
        {"(Root (Init_Returns_Impulse True) (GetWave_Exists True) (StandIn (corner -inf)))",
         "The IBIS-AMI model, Root, cannot use the parameter StandIn.corner: its value -inf is not a finite number. "},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.szParams);
        SetUp();
        std::vector<double> vMatrix(4, 1.0);
        EXPECT_EQ(Init(vMatrix, 2, 1, c.szParams), 0);
        EXPECT_EQ(Message(), "Initializing Non-Linear Time Variant model ...\n" + std::string(c.szText) +
                                 "Initializing Linear Time Invariant model ...\n" + c.szText);
        EXPECT_EQ(vMatrix, std::vector<double>(4, 1.0));
        EXPECT_EQ(m_pHandle, nullptr);
    }
}

// A block holding a non-finite sample is refused whole: the message names
// the first such sample, and neither the block nor the instance changes, so
// the next block runs on as if the bad one never came.
TEST_F(Glue, NonFiniteSampleRefusesTheBlockAndTouchesNothing)
{
    std::vector<double> vMatrix;
    ASSERT_EQ(Init(vMatrix, 0, 0, szWaveOnly), 1);
    std::vector<double> vWave = {1, 2}, vClock(4, 7.0);
    ASSERT_EQ(GetWave(vWave, vClock), 1);
    const long iRuns = Container(m_pHandle)->cQuarvelinModel.m_iRuns;

    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    std::vector<double> vBad = {0.5, 0.25, kInf, kNaN};
    vClock.assign(5, 7.0);
    EXPECT_EQ(GetWave(vBad, vClock), 0);
    EXPECT_EQ(vBad[0], 0.5);
    EXPECT_EQ(vBad[1], 0.25);
    EXPECT_EQ(vBad[2], kInf);
    EXPECT_TRUE(std::isnan(vBad[3]));
    // The refused block still gets its clock-time terminator.
    EXPECT_EQ(vClock, (std::vector<double>{-1.0, 7.0, 7.0, 7.0, 7.0}));
    EXPECT_EQ(Container(m_pHandle)->cQuarvelinModel.m_iRuns, iRuns);
    EXPECT_EQ(Container(m_pHandle)->sMessage,
              "The IBIS-AMI model, Root, refused an AMI_GetWave block: sample 2 of the block is "
              "inf, not a finite number. ");

    std::vector<double> vNext = {3, 4};
    EXPECT_EQ(GetWave(vNext, vClock), 1);
    EXPECT_EQ(vNext, (std::vector<double>{6, 8}));
    EXPECT_EQ(Container(m_pHandle)->cQuarvelinModel.m_iRuns, iRuns + 2);

    // The instance's text stays bounded however many blocks are refused.
    for (int k = 0; k < 2000; ++k)
        GetWave(vBad, vClock);
    EXPECT_LE(Container(m_pHandle)->sMessage.size(), AmiGlue::kMaxInstanceMessage);
    EXPECT_EQ(AmiGlue::Close(kLibrary, gGlobals, m_pHandle), 1);
}

// An output that is not finite (the stand-in doubles DBL_MAX to inf) fails
// the step at that sample in both flows, which keep it and what follows as
// they were, and says which sample it was.
TEST_F(Glue, NonFiniteOutputFailsTheStep)
{
    const double kMax = std::numeric_limits<double>::max();
    std::vector<double> vMatrix = {1, kMax, 3, 4};
    EXPECT_EQ(Init(vMatrix, 2, 1), 0);
    EXPECT_EQ(vMatrix, (std::vector<double>{2, kMax, 3, 4}));
    EXPECT_EQ(m_pHandle, nullptr);
    EXPECT_EQ(Message(), kHeadings +
                             "The IBIS-AMI model, Root, stopped filtering the impulse response: "
                             "the output for sample 1 of column 0 is inf, not a finite number. ");

    std::vector<double> vNone;
    ASSERT_EQ(Init(vNone, 0, 0, szWaveOnly), 1);
    std::vector<double> vWave = {1, -kMax, 3}, vClock(4, 7.0);
    EXPECT_EQ(GetWave(vWave, vClock), 0);
    EXPECT_EQ(vWave, (std::vector<double>{2, -kMax, 3}));
    EXPECT_EQ(vClock, (std::vector<double>{-1.0, 7.0, 7.0, 7.0}));
    EXPECT_EQ(Container(m_pHandle)->sMessage,
              "The IBIS-AMI model, Root, stopped an AMI_GetWave block: the output for sample 1 "
              "of the block is -inf, not a finite number. ");
    EXPECT_EQ(AmiGlue::Close(kLibrary, gGlobals, m_pHandle), 1);
}

// Calls that overlap on one handle (a host's mistake) are refused rather
// than let run on an instance in use.
TEST_F(Glue, OverlappingCallsOnOneHandleAreRefused)
{
    std::vector<double> vMatrix;
    ASSERT_EQ(Init(vMatrix, 0, 0, szWaveOnly), 1);
    void* pHandle = m_pHandle;
    long iNestedClose = -1, iNestedGetWave = -1;
    bool bNested = false;
    StandIn::s_OnRun = [&] {
        if (bNested)
            return;
        bNested = true;
        iNestedClose = AmiGlue::Close(kLibrary, gGlobals, pHandle);
        double d = 1.0, c = 0.0;
        iNestedGetWave = AmiGlue::GetWave<Wave>(kTexts, &d, 1, &c, pHandle);
    };
    std::vector<double> vWave = {1, 2}, vClock(3);
    EXPECT_EQ(GetWave(vWave, vClock), 1);
    EXPECT_EQ(iNestedClose, 0);
    EXPECT_EQ(iNestedGetWave, 0);
    EXPECT_EQ(vWave, (std::vector<double>{2, 4}));
    EXPECT_EQ(AmiGlue::Close(kLibrary, gGlobals, pHandle), 1) << "idle again: closes";
}

TEST_F(Glue, SamplesPerBitAndClockTimeList)
{
    const struct {
        double dRatio;
        int iSamplesPerBit;
    } cases[] = {{15.5, 16}, {15.49, 15}, {2.5, 3}, {2.49, 2}, {0.5, 1}, {4.0, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dRatio);
        std::vector<double> vMatrix;
        // A power-of-two sample interval keeps the ratio exact.
        const double si = std::ldexp(1.0, -40);
        ASSERT_EQ(Init(vMatrix, 0, 0, szWaveOnly, si, c.dRatio * si), 1);
        const Wave* pContainer = Container(m_pHandle);
        ASSERT_NE(pContainer, nullptr);
        EXPECT_EQ(pContainer->iSamplesPerBit, c.iSamplesPerBit);
        EXPECT_EQ(pContainer->cQuarvelinModel.SamplesPerBit, static_cast<double>(c.iSamplesPerBit));
        EXPECT_EQ(pContainer->cQuarvelinModel.BitTime, c.dRatio * si);
        EXPECT_EQ(AmiGlue::Close(kLibrary, gGlobals, m_pHandle), 1);
    }

    // Blocks of 1000 then 10: the clock-time list follows the last block.
    std::vector<double> vMatrix;
    ASSERT_EQ(Init(vMatrix, 0, 0, szWaveOnly), 1);
    std::vector<double> vBig(1000, 0.5), vBigClock(1001, 7.0);
    EXPECT_EQ(GetWave(vBig, vBigClock), 1);
    EXPECT_EQ(Container(m_pHandle)->vClockTimes.size(), 1001u);
    std::vector<double> vSmall(10, 0.5), vSmallClock(11, 7.0);
    EXPECT_EQ(GetWave(vSmall, vSmallClock), 1);
    EXPECT_EQ(Container(m_pHandle)->vClockTimes.size(), 11u);
    EXPECT_EQ(vSmallClock[0], -1.0);
    EXPECT_EQ(vSmallClock[1], 7.0);
    EXPECT_EQ(AmiGlue::Close(kLibrary, gGlobals, m_pHandle), 1);
}

TEST_F(Glue, FailingFinalizeStillFreesTheInstance)
{
    std::vector<double> vMatrix(2, 1.0);
    EXPECT_EQ(Init(vMatrix, 2, 0), 1);
    StandIn::s_Finalize = StandIn::Fails;
    EXPECT_EQ(AmiGlue::Close(kLibrary, gGlobals, m_pHandle), 0);
    EXPECT_FALSE(AmiGlue::IsLiveWave<Wave>(m_pHandle));
    EXPECT_EQ(Container(m_pHandle), nullptr);
}

// A flag whose leaf cannot be read keeps the value of the last AMI_Init that
// read it, and a refused AMI_Init leaves the earlier message as it was.
TEST_F(Glue, UnreadFlagsKeepTheirEarlierValues)
{
    const std::string kNltv = "Initializing Non-Linear Time Variant model ...\n";
    const std::string kLti = "Initializing Linear Time Invariant model ...\n";
    const char* const kUntouched = "untouched";
    struct Case {
        const char* szParams;
        long iResult;
        const char* szMessage;  // what msg points at; kUntouched: not written
        bool bLTIAfter;
        bool bNLTVAfter;
        const char* szGlobalMessage;  // sMessage afterwards
    };
    const std::string kBoth = kNltv + kLti;
    const Case cases[] = {
        {"(Root (Init_Returns_Impulse True) (GetWave_Exists True) (StandIn (corner 1)))", 1, kBoth.c_str(), true, true, kBoth.c_str()},
        {"(Root (Init_Returns_Impulse False))", 0, "flag 2 unread", false, true, kBoth.c_str()},
        {"(Root (GetWave_Exists False))", 0, "flag 1 unread", false, true, kBoth.c_str()},
        {"(Other (Init_Returns_Impulse True) (GetWave_Exists False))", 0, "flag 1 unread", false, true, kBoth.c_str()},
        {"(Root (Init_Returns_Impulse True) (GetWave_Exists False) (StandIn (corner 1)))", 1, kLti.c_str(), true, false, kLti.c_str()},
        {"(Root (Init_Returns_Impulse true) (GetWave_Exists True))", 0, "flag 1 unread", true, false, kLti.c_str()},
        {"(Root (Init_Returns_Impulse False) (GetWave_Exists False))", 1, kUntouched, false, false, ""},
    };
    bLTI = bNLTV = false;
    sMessage.clear();
    std::vector<void*> vCreated;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szParams);
        std::vector<char> vParams(c.szParams, c.szParams + std::strlen(c.szParams) + 1);
        std::vector<double> vMatrix(2, 1.0);
        char szMarker[] = "untouched";
        char* pMessage = szMarker;
        void* pHandle = nullptr;
        EXPECT_EQ(AmiGlue::Init(kLibrary, gGlobals, vMatrix.data(), 2, 0, 1.0, 4.0, vParams.data(),
                                nullptr, &pHandle, &pMessage),
                  c.iResult);
        ASSERT_NE(pMessage, nullptr);
        if (c.szMessage == kUntouched) {
            EXPECT_EQ(pMessage, szMarker);
        } else {
            EXPECT_STREQ(pMessage, c.szMessage);
        }
        EXPECT_EQ(bLTI, c.bLTIAfter);
        EXPECT_EQ(bNLTV, c.bNLTVAfter);
        EXPECT_EQ(sMessage, c.szGlobalMessage);
        if (pHandle != nullptr)
            vCreated.push_back(pHandle);
    }
    // Neither flag: AMI_Close only clears the message.
    sMessage = "old";
    EXPECT_EQ(AmiGlue::Close(kLibrary, gGlobals, nullptr), 1);
    EXPECT_EQ(sMessage, "");
    ASSERT_EQ(vCreated.size(), 1u);
    EXPECT_EQ(AmiGlue::Close(kLibrary, gGlobals, vCreated[0]), 1);
}

TEST_F(Glue, ExceptionsNeverLeaveAndLeaveNothingBehind)
{
    for (StandIn::Fault* pStep : {&StandIn::s_Setup, &StandIn::s_Initialize}) {
        SetUp();
        *pStep = StandIn::Throws;
        std::vector<double> vMatrix(2, 1.0);
        EXPECT_EQ(Init(vMatrix, 2, 0), 0);
        EXPECT_EQ(Message(), "internal error");
        EXPECT_EQ(m_pHandle, nullptr) << "no half-made instance is handed out";
    }
    // The time-domain instance was made, then the impulse flow threw.
    SetUp();
    StandIn::s_Finalize = StandIn::Throws;
    std::vector<double> vMatrix(2, 1.0);
    EXPECT_EQ(Init(vMatrix, 2, 0), 0);
    EXPECT_EQ(m_pHandle, nullptr);
}

// The mode guard of the entry points: the models' mode inside, subnormal
// numbers flushed or kept as the library chose, the host's mode back on
// return and on an exception, its flags kept and the models' added.
template <AmiGlue::Subnormals kSubnormals>
void ExpectModelModeInsideHostModeAfter()
{
    using Guard = AmiGlue::ModelFloatMode<kSubnormals>;
    const bool bFlushes = kSubnormals == AmiGlue::Subnormals::Flushed;
    // Hosts in another mode, and hosts in the models' own mode (flags raised),
    // whose mode is never written.
    const AmiTest::FloatMode hosts[] = {
        AmiTest::kUnusualHostMode,
        AmiTest::kFlushingHostMode,
        {0x1F80u | 0x0001u, 0x037Fu},
        {0x1F80u | AmiTest::kFlushToZero | AmiTest::kDenormalsAreZero | 0x0004u, 0x037Fu},
    };
    for (const AmiTest::FloatMode& host : hosts) {
        for (const bool bThrow : {false, true}) {
            SCOPED_TRACE(::testing::Message() << std::hex << "host MXCSR " << host.iMxcsr
                                              << (bThrow ? ", exception" : ", return"));
            AmiTest::FloatMode inside = {0, 0};
            double dProduct = -1.0;
            bool bSubnormalIsZero = false;
            const AmiTest::FloatMode after = AmiTest::ModeAfterCallIn(host, [&] {
                try {
                    const Guard modelFloatMode;
                    inside = AmiTest::ReadFloatMode();
                    volatile double dSmall = 1e-300, dSubnormal = 1e-310;
                    // Stored through volatiles while the guard is alive: clang takes
                    // arithmetic to ignore the mode and may otherwise redo it later.
                    volatile double dInside = dSmall * 1e-10;  // underflow and inexact
                    volatile bool bIsZero = !(dSubnormal > 0.0);
                    dProduct = dInside;
                    bSubnormalIsZero = bIsZero;
                    if (bThrow)
                        throw std::runtime_error("model step");
                } catch (const std::runtime_error&) {
                }
            });
            EXPECT_EQ(inside.iMxcsr & ~AmiTest::kMxcsrFlags, Guard::kModelMode);
#ifdef _WIN32
            EXPECT_EQ(inside.iX87Control, Guard::kX87ModelControl);
#else
            EXPECT_EQ(inside.iX87Control, host.iX87Control) << "no x87 code runs here: left alone";
#endif
            if (bFlushes) {
                EXPECT_EQ(dProduct, 0.0);
            } else {
                EXPECT_EQ(std::fpclassify(dProduct), FP_SUBNORMAL) << dProduct;
            }
            EXPECT_EQ(bSubnormalIsZero, bFlushes);
            EXPECT_TRUE(AmiTest::KeepsHostMode(host, after)) << std::hex << after.iMxcsr;
            // Underflow and inexact added to the host's flags, and denormal
            // operand where a subnormal input is read as it is.
            const unsigned iRaised = bFlushes ? 0x30u : 0x32u;
            EXPECT_EQ(after.iMxcsr & AmiTest::kMxcsrFlags, (host.iMxcsr | iRaised) & AmiTest::kMxcsrFlags)
                << std::hex << after.iMxcsr;
        }
    }
}

TEST(ModelFloatMode, HostModeBackOnEveryWayOut)
{
    {
        SCOPED_TRACE("subnormals flushed");
        ExpectModelModeInsideHostModeAfter<AmiGlue::Subnormals::Flushed>();
    }
    {
        SCOPED_TRACE("subnormals kept");
        ExpectModelModeInsideHostModeAfter<AmiGlue::Subnormals::Kept>();
    }
}

} // namespace
