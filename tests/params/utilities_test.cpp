// Memory, string and error-log utilities of the parser.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cmn.h"
#include "errlog.h"

namespace {

// Points the error log at a temporary file and hands back what was printed.
class LogCapture
{
public:
    // Saves the current gpLogFile and points it at a new temporary file; the destructor puts the
    // saved file back and closes the temporary one.
    LogCapture() : m_pSaved(gpLogFile), m_pFile(std::tmpfile()) { gpLogFile = m_pFile; }
    ~LogCapture()
    {
        gpLogFile = m_pSaved;
        std::fclose(m_pFile);
    }
    std::string Text() const
    {
        // Flushing before rewinding makes buffered log writes reach the file before it is read
        // back.
        std::fflush(m_pFile);
        std::rewind(m_pFile);
        std::string s;
        for (int c; (c = std::fgetc(m_pFile)) != EOF;)
            s += static_cast<char>(c);
        return s;
    }

private:
    FILE* m_pSaved;
    FILE* m_pFile;
};

TEST(ParserUtilitiesTest, StringCopies)
{
    // CMN_StrMakeN copies at most n characters and ends the copy: "abcdef" with 3 gives "abc".
    char* psz = CMN_StrMakeN("abcdef", 3);
    ASSERT_NE(psz, nullptr);
    EXPECT_STREQ(psz, "abc");
    // CMN_freeSetNull releases the block and sets the caller's pointer to null.
    CMN_freeSetNull(&psz);
    EXPECT_EQ(psz, nullptr);

    psz = CMN_StrMakeN("abcdef", 10);
    ASSERT_NE(psz, nullptr);
    EXPECT_STREQ(psz, "abcdef");
    // With n past the text's end, every byte from the terminator up to index n is zero.
    for (int i = 6; i <= 10; ++i)
        EXPECT_EQ(psz[i], '\0') << i;
    CMN_freeSetNull(&psz);

    LogCapture log;
    EXPECT_EQ(CMN_StrMake(nullptr), nullptr);
    psz = CMN_StrMake("copy");
    EXPECT_STREQ(psz, "copy");
    CMN_freeSetNull(&psz);
    // CMN_StrMake returns null for a null text without writing anything to the log.
    EXPECT_EQ(log.Text(), "");
}

TEST(ParserUtilitiesTest, BlankSkipper)
{
    const std::string s120 = std::string(120, ' ') + "x";
    const char* p = s120.c_str();
    // CMN_EatWhitespace moves the pointer past the blanks to the first other character.
    CMN_EatWhitespace(&p);
    EXPECT_EQ(*p, 'x');

    const std::string sLong = std::string(1000, '\t') + " \n\v\f\r" + "y";
    p = sLong.c_str();
    CMN_EatWhitespace(&p);
    EXPECT_EQ(*p, 'y');

    const char szEnd[] = " \t ";
    p = szEnd;
    CMN_EatWhitespace(&p);
    // An all-blank text leaves the pointer on its terminator.
    EXPECT_EQ(p, szEnd + 3);

    EXPECT_FALSE(CMN_IsWhitespace('\xA0'));
    EXPECT_FALSE(CMN_IsWhitespace(0x185)); // taken as a signed character: not a blank
    EXPECT_TRUE(CMN_IsWhitespace(0x120));  // the same character as ' '
}

TEST(ParserUtilitiesTest, ErrorLogLines)
{
    // Code 0 is at index 0; codes outside the table, such as 1905 and 5000, give -1.
    EXPECT_EQ(BSearchErrorLogTable(0), 0);
    for (int iCode : {1906, 1907, 1908})
    {
        const int i = BSearchErrorLogTable(iCode);
        ASSERT_GE(i, 0) << iCode;
        EXPECT_EQ(errorLogTable[i].iCode, iCode);
    }
    EXPECT_EQ(BSearchErrorLogTable(1905), -1);
    EXPECT_EQ(BSearchErrorLogTable(5000), -1);

    const unsigned long ulErrors = gulError_cnt, ulBugs = gulBug_cnt;
    LogCapture log;
    // ErrorNew prints "ERROR - " with the message and the number followed by an empty line; BugNew
    // prints "PROGRAM BUG - " with the message, text and number; a code not in the table prints
    // nothing and does not raise gulError_cnt.
    ERRLOG_ErrorNew(1906, 24u);
    ERRLOG_BugNew(1908, "IbisParser/cmn", 1878);
    ERRLOG_ErrorNew(4242, 1u); // not in the table: nothing
    EXPECT_EQ(log.Text(), "ERROR - Memory allocation failed.  This request 24.\n\n"
                          "PROGRAM BUG - Unable to Allocate Memory: IbisParser/cmn 1878\n");
    EXPECT_EQ(gulError_cnt, ulErrors + 1);
    EXPECT_EQ(gulBug_cnt, ulBugs + 1);
}

TEST(ParserUtilitiesTest, LongMessagesAreCutNotOverrun)
{
    LogCapture log;
    const std::string sLong(5000, 'z');
    // A 5000-character text is cut so the line stays shorter than the text, keeps its message
    // prefix and still ends with a newline.
    ERRLOG_BugNew(1908, sLong.c_str(), 1);
    const std::string sText = log.Text();
    EXPECT_EQ(sText.rfind("PROGRAM BUG - Unable to Allocate Memory: zzz", 0), 0u);
    EXPECT_LT(sText.size(), sLong.size());
    EXPECT_EQ(sText.back(), '\n');
}

// Broken preconditions stop the process with the source name and check number
// on standard output (sent to the error stream here so the death test sees it).
TEST(ParserUtilitiesDeathTest, PreconditionStops)
{
    // Flushes standard output first so nothing buffered is lost, then copies the error stream onto
    // standard output so the message printed there reaches the stream the death test reads.
    const auto stop = [](auto call) {
        std::fflush(stdout);
        dup2(fileno(stderr), fileno(stdout));
        call();
    };
    char* pNull = nullptr;
    // A null out-pointer and a zero size each fail a check of their own.
    EXPECT_DEATH(stop([] { CMN_malloc(nullptr, 4); }), "IbisParser/cmn:391:assertion failed\\.");
    EXPECT_DEATH(stop([&] { CMN_malloc(&pNull, 0); }), "IbisParser/cmn:392:assertion failed\\.");
    EXPECT_DEATH(stop([] { CMN_realloc(nullptr, 4); }), "IbisParser/cmn:421:assertion failed\\.");
    EXPECT_DEATH(stop([&] { CMN_realloc(&pNull, 0); }), "IbisParser/cmn:422:assertion failed\\.");
    EXPECT_DEATH(stop([&] { CMN_freeSetNull(&pNull); }), "IbisParser/cmn:465:assertion failed\\.");
    EXPECT_DEATH(stop([] { CMN_EatWhitespace(nullptr); }), "IbisParser/cmn:607:assertion failed\\.");
}

} // namespace
