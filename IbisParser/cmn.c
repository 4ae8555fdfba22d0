/*
 * Allocates, resizes and frees blocks through a caller-supplied pointer slot, skips blank
 * characters in text and copies strings. A failed allocation is reported as a coded error-log line
 * and a 0 or null result. A broken precondition, such as a null slot or a zero size, prints the
 * source name and a check number and aborts. The string copies build on these allocators.
 */
#include "cmn.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "errlog.h"

int gbAllowAnyLineLength = 0;

/* Source name and check numbers reported when a caller breaks a precondition. */
static const char s_szSource[] = "IbisParser/cmn";
enum
{
    CHECK_MALLOC_SLOT = 391,
    CHECK_MALLOC_SIZE = 392,
    CHECK_REALLOC_SLOT = 421,
    CHECK_REALLOC_SIZE = 422,
    CHECK_FREE_NULL = 465,
    CHECK_EAT_SLOT = 607,
    STRMAKE_BUG_LINE = 1878
};

/* Flushes standard output so earlier output is not lost, then aborts; it never returns. */
static void s_AssertFailed(int iCheck)
{
    printf("%s:%d:assertion failed.\n", s_szSource, iCheck);
    fflush(stdout);
    abort();
}

/* The slots hold object pointers of any type; they are read and written as
 * bytes so that no pointer type is accessed through another. */
static void* s_GetSlot(const void* pSlot)
{
    void* p;
    memcpy(&p, pSlot, sizeof p);
    return p;
}

static void s_SetSlot(void* pSlot, void* p)
{
    memcpy(pSlot, &p, sizeof p);
}

int CMN_malloc(void* pSlot, size_t size)
{
    void* p;
    if (pSlot == NULL)
        s_AssertFailed(CHECK_MALLOC_SLOT);
    if (size == 0)
        s_AssertFailed(CHECK_MALLOC_SIZE);
    /* calloc zero-fills the block. The slot is written before the test, so a failed call leaves it
       null. */
    p = calloc(1, size);
    s_SetSlot(pSlot, p);
    if (p == NULL)
    {
        ERRLOG_ErrorNew(1906, (unsigned)size);
        return 0;
    }
    return 1;
}

int CMN_realloc(void* pSlot, size_t size)
{
    void* p;
    if (pSlot == NULL)
        s_AssertFailed(CHECK_REALLOC_SLOT);
    if (size == 0)
        s_AssertFailed(CHECK_REALLOC_SIZE);
    p = realloc(s_GetSlot(pSlot), size);
    if (p == NULL)
    {
        /* The old block stays in the slot: the caller still owns it. */
        ERRLOG_ErrorNew(1907, (unsigned)size);
        return 0;
    }
    /* The slot is replaced only on success, because realloc may move the block. */
    s_SetSlot(pSlot, p);
    return 1;
}

void CMN_freeSetNull(void* pSlot)
{
    void* p;
    if (pSlot == NULL)
        s_AssertFailed(CHECK_FREE_NULL);
    p = s_GetSlot(pSlot);
    if (p == NULL)
        s_AssertFailed(CHECK_FREE_NULL);
    free(p);
    /* Nulling the slot makes a second free of the same slot stop the process instead of freeing
       twice. */
    s_SetSlot(pSlot, NULL);
}

int CMN_IsWhitespace(int c)
{
    switch ((signed char)c)
    {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
        return 1;
    default:
        return 0;
    }
}

void CMN_EatWhitespace(const char** ppszCursor)
{
    const char* p;
    if (ppszCursor == NULL)
        s_AssertFailed(CHECK_EAT_SLOT);
    p = *ppszCursor;
    /* A cursor that holds null is left as it is. */
    if (p == NULL)
        return;
    while (*p != '\0' && CMN_IsWhitespace(*p))
        ++p;
    *ppszCursor = p;
}

char* CMN_StrMake(const char* psz)
{
    char* pszCopy = NULL;
    size_t n;
    if (psz == NULL)
        return NULL;
    /* The +1 counts the terminator, so "ab" needs 3 bytes. */
    n = strlen(psz) + 1;
    if (!CMN_malloc(&pszCopy, n))
    {
        /* A failure here gives two log lines: error 1906 from CMN_malloc, then this program-bug
           line with the source name and STRMAKE_BUG_LINE. */
        ERRLOG_BugNew(1908, s_szSource, STRMAKE_BUG_LINE);
        return NULL;
    }
    memcpy(pszCopy, psz, n);
    return pszCopy;
}

char* CMN_StrMakeN(const char* psz, int n)
{
    char* pszCopy;
    int i;
    if (psz == NULL || n < 0)
        return NULL;
    /* All n + 1 bytes start zeroed, so a psz shorter than n leaves zeros behind it. For example,
       "ab" with n 4 gives a, b and three zeros. Unlike CMN_StrMake, a failure here is not logged. */
    pszCopy = (char*)calloc((size_t)n + 1, 1);
    if (pszCopy == NULL)
        return NULL;
    for (i = 0; i < n && psz[i] != '\0'; ++i)
        pszCopy[i] = psz[i];
    pszCopy[n] = '\0';
    return pszCopy;
}
