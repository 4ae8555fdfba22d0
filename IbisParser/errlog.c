/*
 * Looks up a message format by code in a sorted table and formats it with the caller's arguments
 * into a bounded buffer. It then writes the result to the log stream as an error or program-bug
 * line and counts each kind. Codes not in the table and suppressed levels print nothing and give
 * 0.
 */
#include "errlog.h"

#include <stdarg.h>
#include <stdio.h>

int gbOldStyleErrors = 1;
FILE* gpLogFile = NULL;
int gbSuppressErrors = 0;
int gbSuppressBugs = 0;
unsigned long gulError_cnt = 0;
unsigned long gulBug_cnt = 0;

/* Ordered by ascending code for the halving search. Record 0 answers a code
 * that has no message of its own. */
const ERRLOG_RECORD errorLogTable[] = {
    {0, "Error code doesn't exist."},
    {1906, "Memory allocation failed.  This request %u.\n"},
    {1907, "Memory reallocation failed.  This request %u.\n"},
    {1908, "Unable to Allocate Memory: %s %d"},
};
/* The count follows the table. The records must stay in ascending code order for the halving
   search. */
const int errorLogTableSize = (int)(sizeof errorLogTable / sizeof errorLogTable[0]);

enum
{
    LEVEL_ERROR,
    LEVEL_BUG
};

/* Longest formatted message; longer ones are cut, never overrun. */
#define ERRLOG_MESSAGE_MAX 512

int BSearchErrorLogTable(int iCode)
{
    int iLow = 0;
    int iHigh = errorLogTableSize - 1;
    while (iLow <= iHigh)
    {
        /* For example, with 4 records and code 1907: mid 1 holds 1906, so low becomes 2; then mid
           2 matches and 2 is returned. */
        int iMid = iLow + (iHigh - iLow) / 2;
        if (errorLogTable[iMid].iCode == iCode)
            return iMid;
        if (iCode > errorLogTable[iMid].iCode)
            iLow = iMid + 1;
        else
            iHigh = iMid - 1;
    }
    return -1;
}

static void s_ErrLog(int iLevel, const char* pszMessage)
{
    /* With no stream set, the log falls back to standard output on first use and keeps it
       afterwards. */
    if (gpLogFile == NULL)
        gpLogFile = stdout;
    if (iLevel == LEVEL_ERROR)
    {
        fprintf(gpLogFile, "ERROR - %s\n", pszMessage);
        ++gulError_cnt;
    }
    else
    {
        fprintf(gpLogFile, "PROGRAM BUG - %s\n", pszMessage);
        ++gulBug_cnt;
    }
}

static int s_ErrLogNew(int iLevel, int iCode, va_list args)
{
    char szMessage[ERRLOG_MESSAGE_MAX];
    int iIndex = BSearchErrorLogTable(iCode);
    /* Unknown codes are dropped before the suppression test, so they are never counted. */
    if (iIndex < 0)
        return 0;
    if (iLevel == LEVEL_ERROR ? gbSuppressErrors : gbSuppressBugs)
        return 0;
    /* The format's conversions must match the caller's arguments: 1906 and 1907 take an unsigned,
       1908 a string and an int. */
    vsnprintf(szMessage, sizeof szMessage, errorLogTable[iIndex].pszFormat, args);
    s_ErrLog(iLevel, szMessage);
    return 1;
}

int ERRLOG_ErrorNew(int iCode, ...)
{
    int iResult;
    va_list args;
    /* The arguments are passed on as a va_list so that both levels share one formatter. */
    va_start(args, iCode);
    iResult = s_ErrLogNew(LEVEL_ERROR, iCode, args);
    va_end(args);
    return iResult;
}

int ERRLOG_BugNew(int iCode, ...)
{
    int iResult;
    va_list args;
    va_start(args, iCode);
    iResult = s_ErrLogNew(LEVEL_BUG, iCode, args);
    va_end(args);
    return iResult;
}
