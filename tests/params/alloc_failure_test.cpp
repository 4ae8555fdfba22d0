// Allocation failures: the link wraps calloc, realloc and free so that one
// chosen allocation fails while the blocks in use are counted.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ParamTree.h"
#include "Quarvelin/Models/AMI/AmiParamParser.h"
#include "cmn.h"
#include "errlog.h"

extern "C" {
// With the linker's --wrap option these names reach the C library's own allocator, while calls to
// calloc, realloc and free go to the __wrap_ functions below.
void* __real_calloc(size_t n, size_t size);
void* __real_realloc(void* p, size_t size);
void __real_free(void* p);
}

namespace {

bool gbCounting = false;
long glFailAt = -1; // index of the allocation that fails, -1 for none
long glCalls = 0;   // allocations asked for while counting
long glLive = 0;    // blocks allocated and not yet freed while counting

// The index starts at 0 and is counted before the check, so glFailAt 2 fails the third allocation;
// -1 never matches.
bool FailThisCall()
{
    return glCalls++ == glFailAt;
}

} // namespace

extern "C" void* __wrap_calloc(size_t n, size_t size)
{
    if (!gbCounting)
        return __real_calloc(n, size);
    if (FailThisCall())
        return nullptr;
    void* p = __real_calloc(n, size);
    // Only blocks actually handed out are counted as live.
    glLive += (p != nullptr);
    return p;
}

extern "C" void* __wrap_realloc(void* p, size_t size)
{
    if (!gbCounting)
        return __real_realloc(p, size);
    if (FailThisCall())
        return nullptr;
    void* pNew = __real_realloc(p, size);
    // A new block is counted only when realloc starts from null; resizing a held block leaves the
    // count alone, and a failed call returns before counting, so the old block stays live.
    glLive += (pNew != nullptr && p == nullptr);
    return pNew;
}

extern "C" void __wrap_free(void* p)
{
    // Freeing null releases nothing, so it is not counted.
    if (gbCounting && p != nullptr)
        --glLive;
    __real_free(p);
}

namespace {

// Counts the allocations of one scope, failing the chosen one, and keeps the
// error log's lines.
class FailureWindow
{
public:
    // The temporary log file is opened before counting starts, so its allocation is not counted.
    explicit FailureWindow(long lFailAt) : m_pSaved(gpLogFile), m_pLog(std::tmpfile())
    {
        gpLogFile = m_pLog;
        glFailAt = lFailAt;
        glCalls = 0;
        glLive = 0;
        gbCounting = true;
    }
    // Counting stops first, so closing the log file does not change glLive.
    ~FailureWindow()
    {
        gbCounting = false;
        gpLogFile = m_pSaved;
        std::fclose(m_pLog);
    }
    // True once the allocation numbered glFailAt has been asked for; false means the work finished
    // in fewer allocations.
    bool Failed() const { return glFailAt >= 0 && glCalls > glFailAt; }
    // Flushes and rewinds so that everything written since the window opened is read back.
    std::string Log() const
    {
        std::fflush(m_pLog);
        std::rewind(m_pLog);
        std::string s;
        for (int c; (c = std::fgetc(m_pLog)) != EOF;)
            s += static_cast<char>(c);
        return s;
    }

private:
    FILE* m_pSaved;
    FILE* m_pLog;
};

const char kText[] = "(Ornavel (Init_Returns_Impulse True) (LTI (corner 1 2 3) (drop 1 (x 2))"
                     " ((e \"q r\")) (noise 0.25)) (GetWave_Exists False))";

// Raises the failing index until a parse finishes without reaching it; each attempt that reached
// it must report a memory error, leave no tree and hold no live block.
TEST(ParamAllocationTest, EveryFailedAllocationFreesTheAttempt)
{
    long lFailAt = 0;
    for (;; ++lFailAt)
    {
        FailureWindow window(lFailAt);
        std::vector<char> text(kText, kText + sizeof kText);
        PTREE pTree = nullptr;
        const int iResult = GetParsedTree(text.data(), &pTree);
        if (!window.Failed())
        {
            ASSERT_EQ(iResult, PTREE_OK);
            FreeParsedTree(&pTree);
            EXPECT_EQ(glLive, 0);
            break;
        }
        SCOPED_TRACE(lFailAt);
        EXPECT_EQ(iResult, PTREE_ERR_MEMORY);
        EXPECT_EQ(pTree, nullptr);
        EXPECT_EQ(glLive, 0);
        EXPECT_NE(window.Log().find("ERROR - Memory"), std::string::npos);
    }
    EXPECT_GT(lFailAt, 20); // the text needs many allocations
}

TEST(ParamAllocationTest, ReaderUnderFailuresIsInvalidAndLeaksNothing)
{
    for (long lFailAt = 0;; ++lFailAt)
    {
        FailureWindow window(lFailAt);
        bool bDone;
        {
            // The reader is destroyed at the end of this scope, so its frees are counted before
            // glLive is checked.
            QuarvelinModelBuilder::AMI::ParamParser reader(kText);
            bDone = !window.Failed();
            EXPECT_EQ(reader.m_bIsValid, bDone) << lFailAt;
            bool b = true;
            EXPECT_EQ(reader.GetValue(b, "Ornavel.GetWave_Exists"), bDone);
        }
        EXPECT_EQ(glLive, 0) << lFailAt;
        if (bDone)
            break;
    }
}

TEST(ParamAllocationTest, UtilitiesReportFailures)
{
    char* p = nullptr;
    {
        FailureWindow window(-1);
        ASSERT_EQ(CMN_malloc(&p, 8), 1);
        std::strcpy(p, "kept");
    }
    {
        // A failed reallocation keeps the old block in the slot.
        FailureWindow window(0);
        char* pOld = p;
        EXPECT_EQ(CMN_realloc(&p, 1000), 0);
        EXPECT_EQ(p, pOld);
        EXPECT_STREQ(p, "kept");
        EXPECT_EQ(window.Log(), "ERROR - Memory reallocation failed.  This request 1000.\n\n");
    }
    // Runs outside any window, so this free is not counted.
    CMN_freeSetNull(&p);
    {
        FailureWindow window(0);
        char* q = p;
        // p is null here, so the failure must leave q null.
        EXPECT_EQ(CMN_malloc(&q, 24), 0);
        EXPECT_EQ(q, nullptr);
        EXPECT_EQ(window.Log(), "ERROR - Memory allocation failed.  This request 24.\n\n");
    }
    {
        FailureWindow window(0);
        // The request is 5 bytes, the four characters of "text" plus its terminator.
        EXPECT_EQ(CMN_StrMake("text"), nullptr);
        EXPECT_EQ(window.Log(), "ERROR - Memory allocation failed.  This request 5.\n\n"
                                "PROGRAM BUG - Unable to Allocate Memory: IbisParser/cmn 1878\n");
    }
}

} // namespace
