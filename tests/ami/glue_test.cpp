// The shared IBIS-AMI glue driven with a stand-in model whose steps can be
// made to fail or throw: paths that the real models never take.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AmiGlue.h"
#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/DFModel.h"

namespace {

// Doubles every sample; each step fails or throws on request.
struct StandIn : QuarvelinModelBuilder::DFModel {
    enum Fault { None, Fails, Throws };
    static Fault s_Setup, s_Initialize, s_Finalize;
    static long s_iFailRunAt;  // sample count at which Run fails, -1: never
    static int s_iFinalizeCalls;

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

using Wave = AmiGlue::WaveContainer<StandIn>;
using Impulse = AmiGlue::ImpulseContainer<StandIn>;

const AmiGlue::ModelParameter<StandIn> kParameters[] = {
    {"Root.StandIn.corner", "corner unread. ", &StandIn::corner}};
const AmiGlue::ModelTexts<StandIn> kTexts = {"Setup failed. ", "Initialize failed. ", "Run failed. ",
                                            "Finalize failed. ", kParameters, 1};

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
                                   "flag 1 unread", "flag 2 unread", "internal error",
                                   InitWave, InitImpulse, CloseWave, CloseImpulse,
                                   AmiGlue::IsLiveWave<Wave>};
bool bLTI = false, bNLTV = false;
std::string sMessage;
AmiGlue::Globals gGlobals = {bLTI, bNLTV, sMessage};

char szBoth[] = "(Root (Init_Returns_Impulse True) (GetWave_Exists True) (StandIn (corner 1)))";

class Glue : public ::testing::Test {
protected:
    void SetUp() override
    {
        StandIn::s_Setup = StandIn::s_Initialize = StandIn::s_Finalize = StandIn::None;
        StandIn::s_iFailRunAt = -1;
        StandIn::s_iFinalizeCalls = 0;
    }
    long Init(std::vector<double>& vMatrix, long iRows, long iAggressors)
    {
        m_pHandle = nullptr;
        m_pMessage = nullptr;
        return AmiGlue::Init(kLibrary, gGlobals, vMatrix.data(), iRows, iAggressors, 1.0, 4.0,
                             szBoth, nullptr, &m_pHandle, &m_pMessage);
    }
    std::string Message() const { return m_pMessage ? m_pMessage : "<null>"; }
    void* m_pHandle = nullptr;
    char* m_pMessage = nullptr;
};

const std::string kHeadings =
    "Initializing Non-Linear Time Variant model ...\nInitializing Linear Time Invariant model ...\n";

TEST_F(Glue, FailedSetupOrInitializeKeepsTheInstanceClosableButNeverRunsIt)
{
    for (StandIn::Fault* pStep : {&StandIn::s_Setup, &StandIn::s_Initialize}) {
        SetUp();
        *pStep = StandIn::Fails;
        std::vector<double> vMatrix(4, 1.0);
        EXPECT_EQ(Init(vMatrix, 2, 1), 1) << "both flags were read";
        const char* szText = pStep == &StandIn::s_Setup ? "Setup failed. " : "Initialize failed. ";
        EXPECT_EQ(Message(), "Initializing Non-Linear Time Variant model ...\n" + std::string(szText) +
                                 "Initializing Linear Time Invariant model ...\n" + szText);
        EXPECT_EQ(vMatrix, std::vector<double>(4, 1.0));
        EXPECT_EQ(StandIn::s_iFinalizeCalls, 1) << "the impulse column is finalised after a failure";
        ASSERT_NE(m_pHandle, nullptr);
        std::vector<double> vWave(3, 0.5), vClock(4, 7.0);
        EXPECT_EQ(AmiGlue::GetWave<Wave>(kTexts, vWave.data(), 3, vClock.data(), m_pHandle), 0);
        EXPECT_EQ(vWave, std::vector<double>(3, 0.5));
        EXPECT_EQ(vClock[0], 7.0);
        EXPECT_EQ(AmiGlue::Close(kLibrary, gGlobals, m_pHandle), 1);
        EXPECT_EQ(AmiGlue::Close(kLibrary, gGlobals, m_pHandle), 0) << "already closed";
    }
}

TEST_F(Glue, FailingRunStopsTheColumnsAndTheBlock)
{
    StandIn::s_iFailRunAt = 2;
    std::vector<double> vMatrix = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(Init(vMatrix, 3, 2), 1);
    // Column 0 fails at its third sample, which keeps its value; later columns are untouched.
    EXPECT_EQ(vMatrix, (std::vector<double>{2, 4, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Message(), kHeadings + "Run failed. ");
    std::vector<double> vWave = {1, 1, 1, 1}, vClock(5, 7.0);
    EXPECT_EQ(AmiGlue::GetWave<Wave>(kTexts, vWave.data(), 4, vClock.data(), m_pHandle), 0);
    EXPECT_EQ(vWave, (std::vector<double>{2, 2, 1, 1}));
    EXPECT_EQ(vClock[0], -1.0);
    EXPECT_EQ(AmiGlue::Close(kLibrary, gGlobals, m_pHandle), 1);
}

TEST_F(Glue, FailingFinalizeStillFreesTheInstance)
{
    std::vector<double> vMatrix(2, 1.0);
    EXPECT_EQ(Init(vMatrix, 2, 0), 1);
    StandIn::s_Finalize = StandIn::Fails;
    EXPECT_EQ(AmiGlue::Close(kLibrary, gGlobals, m_pHandle), 0);
    EXPECT_FALSE(AmiGlue::IsLiveWave<Wave>(m_pHandle));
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

} // namespace
