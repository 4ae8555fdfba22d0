// Helpers for tests that drive a model library through its three entry
// points, loaded by path exactly as the example host loads it.
#ifndef TESTS_AMI_AMITESTSUPPORT_H
#define TESTS_AMI_AMITESTSUPPORT_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AmiLibrary.h"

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

// Samples that must come through a unity path bit for bit.
inline std::vector<double> AwkwardSamples()
{
    return {0.25, -0.0, 0.0, 1e-310, -3.5, std::numeric_limits<double>::infinity(),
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
        {"negative row_size", -1, 0, si, bt, false, false, false, "row_size"},
        {"negative aggressors", 8, -1, si, bt, false, false, false, "aggressors"},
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

} // namespace AmiTest

#endif
