/* Coded error log: messages are looked up by code in errorLogTable and
 * printed on the log stream (standard output) as "ERROR - ..." or
 * "PROGRAM BUG - ...". */
#ifndef IBISPARSER_ERRLOG_H
#define IBISPARSER_ERRLOG_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct
{
    int iCode;
    const char* pszFormat; /* a format for the standard formatted-print functions */
} ERRLOG_RECORD;

extern const ERRLOG_RECORD errorLogTable[];
extern const int errorLogTableSize;

extern int gbOldStyleErrors;
extern FILE* gpLogFile;
extern int gbSuppressErrors;
extern int gbSuppressBugs;
extern unsigned long gulError_cnt;
extern unsigned long gulBug_cnt;

/* Print the message of iCode at the error or program-bug level, formatted
 * with the further arguments. 1 when a line was printed, else 0. */
int ERRLOG_ErrorNew(int iCode, ...);
int ERRLOG_BugNew(int iCode, ...);

/* Index of iCode in errorLogTable, or -1. */
int BSearchErrorLogTable(int iCode);

#ifdef __cplusplus
}
#endif

#endif
