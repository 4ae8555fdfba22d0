// Helpers for tests that drive a model library through its three entry
// points, loaded by path exactly as the example host loads it.
#ifndef TESTS_AMI_AMITESTSUPPORT_H
#define TESTS_AMI_AMITESTSUPPORT_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AmiLibrary.h"
#include "HostFloatMode.h"

namespace AmiTest {

// One library loaded for a whole test suite; Path::Get() names the file.
template <class Path>
class LibraryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_pLibrary = new AmiLibrary(Path::Get()); }
    static void TearDownTestSuite()
    {
        delete s_pLibrary;
        s_pLibrary = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_pLibrary->IsOpen()) << s_pLibrary->Error(); }
    AmiLibrary& Lib() { return *s_pLibrary; }

    static inline AmiLibrary* s_pLibrary = nullptr;
};

// A text pointer that AMI_Init must not overwrite when it has nothing to say.
inline char* Untouched()
{
    static char szMarker[] = "untouched";
    return szMarker;
}

struct InitOutcome {
    long iResult = -1;
    char* pMessage = nullptr;
    void* pHandle = nullptr;
    std::string Message() const { return pMessage ? std::string(pMessage) : std::string("<null>"); }
    bool MessageUntouched() const { return pMessage == Untouched(); }
    bool HandleUntouched() const { return pHandle == Untouched(); }
};

inline InitOutcome Init(AmiLibrary& library, const std::string& sParams, std::vector<double>& vMatrix,
                        long iRows, long iAggressors, double dSampleInterval, double dBitTime)
{
    std::vector<char> vParams(sParams.begin(), sParams.end());
    vParams.push_back('\0');
    InitOutcome o;
    o.pMessage = Untouched();
    o.pHandle = Untouched();
    char* pOut = nullptr;
    o.iResult = library.Init(vMatrix.empty() ? nullptr : vMatrix.data(), iRows, iAggressors,
                             dSampleInterval, dBitTime, vParams.data(), &pOut, &o.pHandle,
                             &o.pMessage);
    EXPECT_EQ(pOut, nullptr) << "AMI_parameters_out must never be written";
    return o;
}

inline bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Samples that must come through a unity path bit for bit: signed zeros,
// subnormal numbers (the smallest of them and one just below the normal
// range among them), infinities and a NaN.
inline std::vector<double> AwkwardSamples()
{
    return {0.25, -0.0, 0.0, 1e-310, -5e-324, 2.2e-308, -3.5, std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
            1e300, 42.0};
}

// Host mistakes that AMI_Init must refuse with 0, a message naming the
// problem, nothing created and the impulse matrix untouched. sParams is a
// string that would otherwise start both flows.
inline void ExpectInitRefusesBadInput(AmiLibrary& library, const std::string& sParams,
                                      const std::string& sRoot)
{
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    const double si = 1e-12, bt = 16e-12;
    struct Case {
        const char* szName;
        long iRows;
        long iAggressors;
        double dSampleInterval;
        double dBitTime;
        bool bNullMatrix;
        bool bNullParams;
        bool bNullHandleSlot;
        const char* szExpected;  // part of the message
    };
    const Case cases[] = {
        {"null parameter string", 8, 0, si, bt, false, true, false, "unable to read parameter Init_Returns_Impulse."},
        {"null handle slot", 8, 0, si, bt, false, false, true, "AMI_memory_handle"},
        {"null matrix, rows", 8, 0, si, bt, true, false, false, "impulse_matrix"},
        {"sample_interval 0", 8, 0, 0.0, bt, false, false, false, "sample_interval"},
        {"sample_interval < 0", 8, 0, -si, bt, false, false, false, "sample_interval"},
        {"sample_interval NaN", 8, 0, kNaN, bt, false, false, false, "sample_interval"},
        {"sample_interval inf", 8, 0, kInf, bt, false, false, false, "sample_interval"},
        {"bit_time 0", 8, 0, si, 0.0, false, false, false, "bit_time"},
        {"bit_time < 0", 8, 0, si, -bt, false, false, false, "bit_time"},
        {"bit_time NaN", 8, 0, si, kNaN, false, false, false, "bit_time"},
        {"bit_time inf", 8, 0, si, kInf, false, false, false, "bit_time"},
        {"0 samples per bit", 8, 0, si, 0.49 * si, false, false, false, "0 samples per bit"},
        {"samples per bit beyond int", 8, 0, 1e-300, 1.0, false, false, false, "samples per bit"},
        {"matrix beyond memory", 1L << 30, std::numeric_limits<long>::max() / 2, si, bt, false, false, false, "larger than memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        std::vector<double> vMatrix(16, 0.5);
        std::vector<char> vParams(sParams.begin(), sParams.end());
        vParams.push_back('\0');
        char* pMessage = Untouched();
        void* pHandle = Untouched();
        char* pOut = nullptr;
        const long r = library.Init(c.bNullMatrix ? nullptr : vMatrix.data(), c.iRows,
                                    c.iAggressors, c.dSampleInterval, c.dBitTime,
                                    c.bNullParams ? nullptr : vParams.data(), &pOut,
                                    c.bNullHandleSlot ? nullptr : &pHandle, &pMessage);
        EXPECT_EQ(r, 0);
        ASSERT_NE(pMessage, nullptr);
        ASSERT_NE(pMessage, Untouched());
        const std::string sMessage = pMessage;
        EXPECT_NE(sMessage.find(c.szExpected), std::string::npos) << sMessage;
        EXPECT_NE(sMessage.find(sRoot), std::string::npos) << sMessage;
        EXPECT_EQ(pHandle, Untouched()) << "nothing may be created";
        for (double d : vMatrix)
            EXPECT_EQ(d, 0.5);
    }

    // Without a message slot there is nobody to tell: 0 and nothing created.
    std::vector<double> vMatrix(16, 0.5);
    std::vector<char> vParams(sParams.begin(), sParams.end());
    vParams.push_back('\0');
    void* pHandle = Untouched();
    EXPECT_EQ(library.Init(vMatrix.data(), 8, 0, si, bt, vParams.data(), nullptr, &pHandle, nullptr), 0);
    EXPECT_EQ(pHandle, Untouched());
    EXPECT_EQ(vMatrix[0], 0.5);
}

// Handles and blocks that AMI_GetWave and AMI_Close must survive. The
// library must have been initialised by the caller with both flags readable
// and GetWave_Exists True (so that an unknown handle is an error for Close).
inline void ExpectBadHandlesAndBlocksAreHarmless(AmiLibrary& library, void* pLive)
{
    std::vector<double> vWave(8, 0.75);
    std::vector<double> vClock(9, 7.0);
    double dForeign[4] = {1, 2, 3, 4};
    struct Case {
        const char* szName;
        double* pWave;
        long iSize;
        double* pClock;
        void* pHandle;
    };
    const Case cases[] = {
        {"null handle", vWave.data(), 8, vClock.data(), nullptr},
        {"foreign handle", vWave.data(), 8, vClock.data(), dForeign},
        {"negative wave_size", vWave.data(), -5, vClock.data(), pLive},
        {"most negative wave_size", vWave.data(), std::numeric_limits<long>::min(), vClock.data(), pLive},
        {"null wave", nullptr, 8, vClock.data(), pLive},
        {"null clock_times", vWave.data(), 8, nullptr, pLive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(library.GetWave(c.pWave, c.iSize, c.pClock, nullptr, c.pHandle), 0);
        for (double d : vWave)
            EXPECT_EQ(d, 0.75);
        for (double d : vClock)
            EXPECT_EQ(d, 7.0);
    }
    EXPECT_EQ(dForeign[0], 1.0);

    EXPECT_EQ(library.Close(nullptr), 1);
    EXPECT_EQ(library.Close(dForeign), 0);
    EXPECT_EQ(dForeign[0], 1.0);
    EXPECT_EQ(library.Close(pLive), 1);
    // Closed: stale from now on.
    EXPECT_EQ(library.Close(pLive), 0);
    EXPECT_EQ(library.GetWave(vWave.data(), 8, vClock.data(), nullptr, pLive), 0);
    EXPECT_EQ(vWave[0], 0.75);
}

// The parameter string that starts the flows asked for (and reads every
// model parameter the library has).
using ParamsFor = std::function<std::string(bool bImpulse, bool bWave)>;

// AMI_Init reads both flags before anything else, and then checks only what
// the flows they select use: with neither flag it succeeds whatever the
// timing, a negative row_size or aggressors selects no sample, and an
// unreadable flag is reported even when the timing is bad too.
inline void ExpectOnlySelectedFlowsAreChecked(AmiLibrary& library, const ParamsFor& params,
                                              const std::string& sRoot)
{
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double si = 1e-12, bt = 16e-12;
    const std::string kUnreadInit =
        "The IBIS-AMI model, " + sRoot + ", is unable to read parameter Init_Returns_Impulse.";
    const std::string kUnreadGetWave =
        "The IBIS-AMI model, " + sRoot + ", is unable to read parameter GetWave_Exists.";
    const std::string sBadInitFlag = "(" + sRoot + " (Init_Returns_Impulse yes) (GetWave_Exists True))";
    const std::string sBadWaveFlag = "(" + sRoot + " (Init_Returns_Impulse True) (GetWave_Exists 1))";
    struct Case {
        const char* szName;
        std::string sParams;
        long iRows;
        long iAggressors;
        double dSampleInterval;
        double dBitTime;
        bool bNullMatrix;
        bool bNullHandleSlot;
        long iResult;
        std::string sMessage;  // exact text, or part of it after a '~'; empty: msg untouched
    };
    const Case cases[] = {
        {"neither flag, no timing", params(false, false), 8, 0, 0.0, kNaN, false, false, 1, ""},
        {"neither flag, nothing", params(false, false), 8, -1, -si, 0.0, true, true, 1, ""},
        {"time-domain flow, null matrix", params(false, true), 8, 0, si, bt, true, false, 1,
         "~Initializing Non-Linear Time Variant model ...\n"},
        {"impulse flow, null handle slot", params(true, false), 8, 0, si, bt, false, true, 1,
         "~Initializing Linear Time Invariant model ...\n"},
        {"impulse flow, negative aggressors, null matrix", params(true, false), 8, -1, si, bt, true, true, 1,
         "~Initializing Linear Time Invariant model ...\n"},
        {"impulse flow, most negative aggressors", params(true, false), 8, std::numeric_limits<long>::min(),
         si, bt, false, false, 1, "~Initializing Linear Time Invariant model ...\n"},
        {"impulse flow, negative row_size", params(true, false), -8, 1, si, bt, false, false, 1,
         "~Initializing Linear Time Invariant model ...\n"},
        {"both flows, negative row_size and aggressors", params(true, true), -1, -1, si, bt, true, false, 1,
         "~Initializing Non-Linear Time Variant model ...\n"},
        {"time-domain flow, null handle slot", params(false, true), 8, 0, si, bt, false, true, 0,
         "~AMI_memory_handle is null"},
        {"impulse flow, null matrix", params(true, false), 8, 0, si, bt, true, false, 0, "~impulse_matrix is null"},
        {"impulse flow, no timing", params(true, false), 8, 0, si, kNaN, false, false, 0, "~bit_time"},
        {"unreadable Init_Returns_Impulse, no timing", sBadInitFlag, 8, 0, 0.0, kNaN, false, true, 0, kUnreadInit},
        {"unreadable GetWave_Exists, no timing", sBadWaveFlag, 8, 0, si, 0.0, true, false, 0, kUnreadGetWave},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        std::vector<double> vMatrix(16, 0.5);
        std::vector<char> vParams(c.sParams.begin(), c.sParams.end());
        vParams.push_back('\0');
        char* pMessage = Untouched();
        void* pHandle = Untouched();
        char* pOut = nullptr;
        const long r = library.Init(c.bNullMatrix ? nullptr : vMatrix.data(), c.iRows,
                                    c.iAggressors, c.dSampleInterval, c.dBitTime, vParams.data(),
                                    &pOut, c.bNullHandleSlot ? nullptr : &pHandle, &pMessage);
        EXPECT_EQ(r, c.iResult);
        ASSERT_NE(pMessage, nullptr);
        if (c.sMessage.empty()) {
            EXPECT_EQ(pMessage, Untouched());
        } else if (c.sMessage[0] == '~') {
            EXPECT_NE(std::string(pMessage).find(c.sMessage.substr(1)), std::string::npos) << pMessage;
        } else {
            EXPECT_EQ(std::string(pMessage), c.sMessage);
        }
        // Only the impulse flow's success with rows and columns touches the matrix.
        if (r == 0 || c.bNullMatrix || c.iRows <= 0 || c.iAggressors < 0) {
            for (double d : vMatrix)
                EXPECT_EQ(d, 0.5);
        }
        if (r == 1 && pHandle != Untouched()) {
            EXPECT_EQ(library.Close(pHandle), 1);
        } else if (r == 0) {
            EXPECT_TRUE(pHandle == Untouched() || pHandle == nullptr) << "nothing handed out";
        }
    }
}

// Each time-domain instance gets a handle of its own: a closed handle is
// never handed out again, so it stays stale and never reaches a newer
// simulation.
inline void ExpectHandlesAreNeverReused(AmiLibrary& library, const std::string& sBoth)
{
    std::set<void*> closed;
    std::vector<double> vWave(4, 0.25), vClock(5, 7.0);
    for (int k = 0; k < 500; ++k) {
        std::vector<double> vMatrix(4, 0.5);
        const InitOutcome o = Init(library, sBoth, vMatrix, 4, 0, 1e-12, 16e-12);
        ASSERT_EQ(o.iResult, 1);
        ASSERT_EQ(closed.count(o.pHandle), 0u) << "simulation " << k << " got a closed handle";
        // The previous instance is closed: every call on it fails and touches nothing.
        if (!closed.empty()) {
            void* pStale = *closed.rbegin();
            EXPECT_EQ(library.GetWave(vWave.data(), 4, vClock.data(), nullptr, pStale), 0);
            EXPECT_EQ(vWave, std::vector<double>(4, 0.25));
        }
        ASSERT_EQ(library.GetWave(vWave.data(), 4, vClock.data(), nullptr, o.pHandle), 1);
        vWave.assign(4, 0.25);
        ASSERT_EQ(library.Close(o.pHandle), 1);
        EXPECT_EQ(library.Close(o.pHandle), 0) << "closed twice";
        closed.insert(o.pHandle);
    }
    EXPECT_EQ(closed.size(), 500u);
}

// The text behind *msg belongs to its AMI_Init: it stays readable and
// unchanged until the next AMI_Init of the same thread, whatever other
// handles, other threads and refused calls do meanwhile, and at least until
// the instance made with it is closed; that close, or a close without an
// instance, empties it in place. Read under AddressSanitizer, a text freed
// too early shows as a use after free.
inline void ExpectMessagesOutliveLaterCalls(AmiLibrary& library, const ParamsFor& params)
{
    const std::string sBoth = params(true, true), sImpulse = params(true, false);
    std::vector<double> vMatrix(4, 0.5);
    const InitOutcome first = Init(library, sBoth, vMatrix, 4, 0, 1e-12, 16e-12);
    ASSERT_EQ(first.iResult, 1);
    const std::string sFirst = first.Message();

    // Another thread runs a whole simulation and a refused AMI_Init.
    std::thread([&] {
        std::vector<double> vOther(4, 0.5);
        const InitOutcome other = Init(library, sBoth, vOther, 4, 0, 1e-12, 16e-12);
        EXPECT_EQ(other.iResult, 1);
        EXPECT_NE(other.pMessage, first.pMessage);
        EXPECT_EQ(library.Close(other.pHandle), 1);
        EXPECT_EQ(Init(library, sBoth, vOther, 4, 0, 1e-12, 0.0).iResult, 0);
    }).join();
    EXPECT_EQ(std::string(first.pMessage), sFirst);

    // In this thread: a refused flag read, then an impulse-only AMI_Init.
    // The first instance is still open, so its text stays.
    EXPECT_EQ(Init(library, "(Nobody)", vMatrix, 4, 0, 1e-12, 16e-12).iResult, 0);
    EXPECT_EQ(std::string(first.pMessage), sFirst);
    const InitOutcome second = Init(library, sImpulse, vMatrix, 4, 0, 1e-12, 16e-12);
    ASSERT_EQ(second.iResult, 1);
    const std::string sSecond = second.Message();
    EXPECT_EQ(std::string(first.pMessage), sFirst);
    EXPECT_EQ(library.Close(first.pHandle), 1);

    // The second text is this thread's last: closing instances elsewhere
    // leaves it; a close without an instance here empties it in place.
    std::thread([&] {
        std::vector<double> vOther(4, 0.5);
        const InitOutcome other = Init(library, sBoth, vOther, 4, 0, 1e-12, 16e-12);
        EXPECT_EQ(library.Close(other.pHandle), 1);
        EXPECT_EQ(library.Close(nullptr), 1);
    }).join();
    EXPECT_EQ(std::string(second.pMessage), sSecond);
    EXPECT_EQ(library.Close(nullptr), 1);
    EXPECT_EQ(std::string(second.pMessage), "");

    // An instance's close empties the text of the AMI_Init that made it,
    // also when another thread closes it. Until then the text stays as it
    // was: neither a close without an instance nor an AMI_Init with both
    // flags False empties it.
    const InitOutcome third = Init(library, sBoth, vMatrix, 4, 0, 1e-12, 16e-12);
    ASSERT_EQ(third.iResult, 1);
    const std::string sThird = third.Message();
    EXPECT_NE(sThird, "");
    EXPECT_EQ(library.Close(nullptr), 1);
    EXPECT_EQ(std::string(third.pMessage), sThird);
    EXPECT_EQ(Init(library, params(false, false), vMatrix, 4, 0, 1e-12, 16e-12).iResult, 1);
    EXPECT_EQ(std::string(third.pMessage), sThird);
    std::thread([&] { EXPECT_EQ(library.Close(third.pHandle), 1); }).join();
    EXPECT_EQ(std::string(third.pMessage), "");

    // AMI_Init with both flags False hands out no text and leaves *msg as
    // the host set it: a host that kept the pointer of its previous call
    // reads that text emptied, until an AMI_Init of this thread hands out
    // another.
    const InitOutcome fourth = Init(library, sImpulse, vMatrix, 4, 0, 1e-12, 16e-12);
    ASSERT_EQ(fourth.iResult, 1);
    ASSERT_NE(std::string(fourth.pMessage), "");
    const InitOutcome neither = Init(library, params(false, false), vMatrix, 4, 0, 1e-12, 16e-12);
    EXPECT_EQ(neither.iResult, 1);
    EXPECT_TRUE(neither.MessageUntouched());
    EXPECT_EQ(std::string(fourth.pMessage), "");
    EXPECT_EQ(Init(library, params(false, false), vMatrix, 4, 0, 1e-12, 16e-12).iResult, 1);
    EXPECT_EQ(std::string(fourth.pMessage), "");
}

// A worker thread's text outlives the thread: a host may read it after the
// join, and after closing the worker's instance (under AddressSanitizer, a
// text freed too early shows as a use after free). Many short-lived threads leave nothing behind: their
// texts go with the next calls.
inline void ExpectWorkerTextsOutliveTheirThreads(AmiLibrary& library, const ParamsFor& params)
{
    for (const bool bWave : {false, true}) {
        SCOPED_TRACE(bWave ? "both flows" : "impulse flow");
        const std::string sParams = params(true, bWave);
        InitOutcome o;
        std::thread([&] {
            std::vector<double> vMatrix(4, 0.5);
            o = Init(library, sParams, vMatrix, 4, 0, 1e-12, 16e-12);
        }).join();
        ASSERT_EQ(o.iResult, 1);
        EXPECT_NE(o.Message().find("Initializing Linear Time Invariant model ...\n"), std::string::npos);
        if (bWave) {
            // Closed from this thread after the worker has gone: the text
            // reads as empty, not freed.
            EXPECT_EQ(library.Close(o.pHandle), 1);
            EXPECT_EQ(std::string(o.pMessage), "");
        }
    }
    // A refused AMI_Init on a worker: its text is the worker's too.
    InitOutcome refused;
    std::thread([&] {
        std::vector<double> vMatrix(4, 0.5);
        refused = Init(library, params(true, true), vMatrix, 4, 0, 1e-12, -1.0);
    }).join();
    EXPECT_EQ(refused.iResult, 0);
    EXPECT_NE(refused.Message().find("bit_time"), std::string::npos);
}

// Every entry point, succeeding or refusing, hands the host its floating-point
// mode back, whether or not the host flushes subnormal numbers. sParams must
// start both flows.
inline void ExpectEntryPointsKeepTheHostFloatMode(AmiLibrary& library, const std::string& sParams)
{
    const double si = 1e-12, bt = 16e-12;
    std::vector<double> vMatrix(512, 0.0);
    vMatrix[0] = 1.0 / si;
    std::vector<double> vSignal(512), vZeros(512, 0.0), vClock(513);
    for (size_t i = 0; i < vSignal.size(); ++i)
        vSignal[i] = (i / 16) % 3 ? 0.5 : -0.5;
    std::vector<char> vParams(sParams.begin(), sParams.end());
    vParams.push_back('\0');
    char szUnreadable[] = "(NoSuchModel (Init_Returns_Impulse True))";
    double dForeign[4] = {1, 2, 3, 4};
    void* pHandle = nullptr;
    char* pMessage = nullptr;
    const auto init = [&](double* pMatrix, char* szParams, void** ppHandle, char** ppMessage) {
        return library.Init(pMatrix, 256, 1, si, bt, szParams, nullptr, ppHandle, ppMessage);
    };
    struct Case {
        const char* szName;
        std::function<long()> fCall;
        long iResult;
    };
    const Case cases[] = {
        {"AMI_Init, both flows", [&] { return init(vMatrix.data(), vParams.data(), &pHandle, &pMessage); }, 1},
        {"AMI_GetWave on a signal", [&] { return library.GetWave(vSignal.data(), 512, vClock.data(), nullptr, pHandle); }, 1},
        {"AMI_GetWave on zeros", [&] { return library.GetWave(vZeros.data(), 512, vClock.data(), nullptr, pHandle); }, 1},
        {"AMI_GetWave, null handle", [&] { return library.GetWave(vSignal.data(), 512, vClock.data(), nullptr, nullptr); }, 0},
        {"AMI_GetWave, negative size", [&] { return library.GetWave(vSignal.data(), -1, vClock.data(), nullptr, pHandle); }, 0},
        {"AMI_Init, unreadable parameters", [&] { return init(vMatrix.data(), szUnreadable, &pHandle, &pMessage); }, 0},
        {"AMI_Init, null handle slot", [&] { return init(vMatrix.data(), vParams.data(), nullptr, &pMessage); }, 0},
        {"AMI_Init, null message slot", [&] { return init(vMatrix.data(), vParams.data(), &pHandle, nullptr); }, 0},
        {"AMI_Init, null matrix", [&] { return init(nullptr, vParams.data(), &pHandle, &pMessage); }, 0},
        {"AMI_Close, foreign handle", [&] { return library.Close(dForeign); }, 0},
        {"AMI_Close", [&] { return library.Close(pHandle); }, 1},
        {"AMI_GetWave, closed handle", [&] { return library.GetWave(vSignal.data(), 512, vClock.data(), nullptr, pHandle); }, 0},
    };
    for (const FloatMode& host : {kUnusualHostMode, kFlushingHostMode}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.szName);
            long iResult = -1;
            const FloatMode after = ModeAfterCallIn(host, [&] { iResult = c.fCall(); });
            EXPECT_EQ(iResult, c.iResult);
            EXPECT_TRUE(KeepsHostMode(host, after))
                << std::hex << "MXCSR " << after.iMxcsr << " (host " << host.iMxcsr
                << "), x87 control word " << after.iX87Control << " (host " << host.iX87Control << ")";
        }
    }
}

} // namespace AmiTest

#endif
