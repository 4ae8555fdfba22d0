// Both model libraries, loaded by path, called from new threads whose memory
// runs out: at once, or after a given number of allocations. Every call must
// come back (0 when it could not finish, with a text when the message slot
// was given) and the process must go on, wherever the allocation fails: in
// the library, in its C++ runtime or in the C runtime's per-thread storage.
//
// The test program replaces malloc and its relatives for the whole process,
// the loaded libraries included; only a thread that asks for it sees them fail.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>

#include "AmiLibrary.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {

// Allocations this thread may still make; negative: no limit.
thread_local long t_iAllowed = -1;

bool Refuse()
{
    if (t_iAllowed < 0)
        return false;
    if (t_iAllowed == 0)
        return true;
    --t_iAllowed;
    return false;
}

} // namespace

extern "C" void* malloc(std::size_t size)
{
    return Refuse() ? nullptr : __libc_malloc(size);
}
extern "C" void* calloc(std::size_t n, std::size_t size)
{
    return Refuse() ? nullptr : __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t size)
{
    return Refuse() ? nullptr : __libc_realloc(p, size);
}
extern "C" void* memalign(std::size_t alignment, std::size_t size)
{
    return Refuse() ? nullptr : __libc_memalign(alignment, size);
}
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return Refuse() ? nullptr : __libc_memalign(alignment, size);
}
extern "C" int posix_memalign(void** pp, std::size_t alignment, std::size_t size)
{
    if (Refuse())
        return 12;  // ENOMEM
    *pp = __libc_memalign(alignment, size);
    return *pp ? 0 : 12;
}
extern "C" void free(void* p)
{
    __libc_free(p);
}

namespace {

const double kBitTime = 3.125e-11;
const double kSampleInterval = kBitTime / 16.0;

// Thread-specific keys this test program has taken, as a host may.
int g_iHostKeys = 0;

struct Outcome {
    long iAllocations = 0;  // made by AMI_Init
    long iInit = -1;
    long iGetWave = -1;
    long iClose = -1;
    std::string sMessage;
};

// One simulation on a new thread that may make iAllowed allocations (none
// for 0, no limit for a negative number).
Outcome SimulateOnNewThread(AmiLibrary& library, const std::string& sParams, long iAllowed)
{
    Outcome o;
    std::thread([&] {
        std::string sCopy = sParams;
        std::vector<double> vMatrix(32, 0.0), vWave(16, 0.5), vClock(17);
        vMatrix[0] = 1.0 / kSampleInterval;
        char* pMessage = nullptr;
        void* pHandle = nullptr;
        const long kPlenty = 1L << 40;
        t_iAllowed = iAllowed < 0 ? kPlenty : iAllowed;
        o.iInit = library.Init(vMatrix.data(), 16, 1, kSampleInterval, kBitTime, &sCopy[0], nullptr,
                               &pHandle, &pMessage);
        if (iAllowed < 0)
            o.iAllocations = kPlenty - t_iAllowed;
        // Memory is back: what AMI_Init reported must hold.
        t_iAllowed = -1;
        o.sMessage = pMessage ? pMessage : "";
        o.iGetWave = library.GetWave(vWave.data(), 16, vClock.data(), nullptr, pHandle);
        o.iClose = library.Close(pHandle);
    }).join();
    return o;
}

struct Subject {
    const char* szPath;
    const char* szParams;
    const char* szWaveParams;  // time-domain flow alone, repeatable (no noise)
};

class ExhaustedMemory : public ::testing::TestWithParam<Subject> {};

TEST_P(ExhaustedMemory, EveryCallComesBack)
{
    AmiLibrary library(GetParam().szPath);
    ASSERT_TRUE(library.IsOpen()) << library.Error();
    const std::string sParams = GetParam().szParams;

    // Nothing at all: the thread's first call is refused with a constant text.
    const Outcome none = SimulateOnNewThread(library, sParams, 0);
    EXPECT_EQ(none.iInit, 0);
    EXPECT_NE(none.sMessage.find("internal error"), std::string::npos) << none.sMessage;
    EXPECT_EQ(none.iGetWave, 0);

    // Memory running out at each point of the first call of a thread (every
    // point of the first 400, then about 400 more spread over the rest): each
    // call returns, and a call that reports success did finish.
    const Outcome full = SimulateOnNewThread(library, sParams, -1);
    ASSERT_EQ(full.iInit, 1);
    ASSERT_GT(full.iAllocations, 0);
    const long iStride = full.iAllocations > 800 ? (full.iAllocations - 400) / 400 : 1;
    for (long iAllowed = 1; iAllowed <= full.iAllocations;
         iAllowed += iAllowed < 400 ? 1 : iStride) {
        SCOPED_TRACE(iAllowed);
        const Outcome o = SimulateOnNewThread(library, sParams, iAllowed);
        EXPECT_TRUE(o.iInit == 0 || o.iInit == 1);
        if (o.iInit == 0) {
            EXPECT_NE(o.sMessage, "");
        } else {
            EXPECT_EQ(o.iGetWave, 1);
            EXPECT_EQ(o.iClose, 1);
        }
    }
    // And memory is back: the library works as before.
    EXPECT_EQ(SimulateOnNewThread(library, sParams, -1).iInit, 1);

    // A host that holds the first block of the C runtime's thread-specific
    // keys, and loads the library again: a thread's first call still comes
    // back from every allocation point.
    library.Unload();
    for (pthread_key_t key; g_iHostKeys < 40 && pthread_key_create(&key, nullptr) == 0;)
        ++g_iHostKeys;
    AmiLibrary reloaded(GetParam().szPath);
    ASSERT_TRUE(reloaded.IsOpen()) << reloaded.Error();
    for (long iAllowed = 0; iAllowed <= 40; ++iAllowed) {
        SCOPED_TRACE(iAllowed);
        const Outcome o = SimulateOnNewThread(reloaded, sParams, iAllowed);
        if (iAllowed == 0) {
            EXPECT_EQ(o.iInit, 0);
            EXPECT_NE(o.sMessage.find("internal error"), std::string::npos) << o.sMessage;
        } else if (o.iInit == 0) {
            EXPECT_NE(o.sMessage, "");
        } else {
            EXPECT_EQ(o.iInit, 1);
            EXPECT_EQ(o.iGetWave, 1);
            EXPECT_EQ(o.iClose, 1);
        }
    }
    EXPECT_EQ(SimulateOnNewThread(reloaded, sParams, -1).iInit, 1);
}

// A block whose clock-time list cannot be allocated runs nothing: 0, the
// block and the filter state as they were, the terminator written. The next
// block, with memory back, gives what a clean first block gives.
TEST_P(ExhaustedMemory, GetWaveWithoutItsClockListRunsNothing)
{
    AmiLibrary library(GetParam().szPath);
    ASSERT_TRUE(library.IsOpen()) << library.Error();
    const auto start = [&] {
        std::string sParams = GetParam().szWaveParams;
        char* pMessage = nullptr;
        void* pHandle = nullptr;
        EXPECT_EQ(library.Init(nullptr, 0, 0, kSampleInterval, kBitTime, &sParams[0], nullptr,
                               &pHandle, &pMessage),
                  1);
        return pHandle;
    };
    std::vector<double> vInput(64);
    for (std::size_t i = 0; i < vInput.size(); ++i)
        vInput[i] = (i / 16) % 2 ? 0.5 : -0.5;
    const long iSize = static_cast<long>(vInput.size());

    void* pClean = start();
    std::vector<double> vCleanFirst = vInput, vClock(vInput.size() + 1, 7.0);
    ASSERT_EQ(library.GetWave(vCleanFirst.data(), iSize, vClock.data(), nullptr, pClean), 1);
    EXPECT_EQ(library.Close(pClean), 1);

    void* pHandle = start();
    std::vector<double> vWave = vInput;
    std::fill(vClock.begin(), vClock.end(), 7.0);
    t_iAllowed = 0;
    const long iRefused = library.GetWave(vWave.data(), iSize, vClock.data(), nullptr, pHandle);
    t_iAllowed = -1;
    EXPECT_EQ(iRefused, 0);
    EXPECT_EQ(vWave, vInput);
    EXPECT_EQ(vClock[0], -1.0);
    EXPECT_EQ(vClock[1], 7.0);

    EXPECT_EQ(library.GetWave(vWave.data(), iSize, vClock.data(), nullptr, pHandle), 1);
    EXPECT_EQ(vWave, vCleanFirst);
    EXPECT_EQ(library.Close(pHandle), 1);
}

// A receive block refused for a non-finite sample, or stopped by an output
// that overflows, while memory runs out as its message is made: still 0 with
// the terminator, and the samples from the refusal on as they were.
TEST(ExhaustedMemoryReceive, RefusedBlockStillGetsItsTerminator)
{
    AmiLibrary library(ORNAVEL_LIBRARY);
    ASSERT_TRUE(library.IsOpen()) << library.Error();
    struct Case {
        const char* szWhat;
        double dSample;  // every sample of the block
    };
    const Case cases[] = {{"a NaN sample", std::nan("")}, {"an overflowing output", DBL_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        std::string sParams = "(Ornavel (Init_Returns_Impulse False) (GetWave_Exists True))";
        char* pMessage = nullptr;
        void* pHandle = nullptr;
        ASSERT_EQ(library.Init(nullptr, 0, 0, kSampleInterval, kBitTime, &sParams[0], nullptr,
                               &pHandle, &pMessage),
                  1);
        // A first block of the same size: the clock-time list needs no more memory.
        std::vector<double> vWave(64, 0.25), vClock(65, 7.0);
        ASSERT_EQ(library.GetWave(vWave.data(), 64, vClock.data(), nullptr, pHandle), 1);
        vWave.assign(64, c.dSample);
        vClock.assign(65, 7.0);
        t_iAllowed = 0;
        const long iResult = library.GetWave(vWave.data(), 64, vClock.data(), nullptr, pHandle);
        t_iAllowed = -1;
        EXPECT_EQ(iResult, 0);
        EXPECT_EQ(vClock[0], -1.0);
        EXPECT_EQ(vClock[1], 7.0);
        EXPECT_TRUE(std::isnan(vWave.back()) || vWave.back() == c.dSample);
        EXPECT_EQ(library.Close(pHandle), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, ExhaustedMemory,
    ::testing::Values(Subject{PESSADIN_LIBRARY,
                              "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists True))",
                              "(Pessadin (Init_Returns_Impulse False) (GetWave_Exists True))"},
                      Subject{ORNAVEL_LIBRARY,
                              "(Ornavel (Init_Returns_Impulse True) (GetWave_Exists True))",
                              "(Ornavel (Init_Returns_Impulse False) (GetWave_Exists True) "
                              "(NLTV_RX_Signal_Path (corner 2) (eq_bst 0) (drv_sel_gain 5) "
                              "(noise 0)))"}),
    [](const ::testing::TestParamInfo<Subject>& info) {
        return std::string(std::strstr(info.param.szPath, "Ornavel") ? "Ornavel" : "Pessadin");
    });

} // namespace
