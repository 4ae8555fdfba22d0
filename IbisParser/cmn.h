/* Memory and string helpers of the parameter-tree parser.
 *
 * Allocations go through a pointer slot that the caller passes (the address
 * of the caller's pointer variable), are zero-filled, and report exhaustion as
 * a coded line of the error log. A broken precondition stops the process. */
#ifndef IBISPARSER_CMN_H
#define IBISPARSER_CMN_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* When 0 the blank skipper is documented to handle runs of up to 120 blanks;
 * it skips runs of any length in either setting. */
extern int gbAllowAnyLineLength;

/* Allocates size zero bytes into the pointer that pSlot points to.
 * 1 on success; 0 (slot set to null, message 1906 printed) on failure. */
int CMN_malloc(void* pSlot, size_t size);

/* Resizes the block held in *pSlot to size bytes; new bytes are not cleared.
 * 1 on success; 0 on failure, with message 1907 printed and the old block
 * left in the slot, still owned by the caller. */
int CMN_realloc(void* pSlot, size_t size);

/* Frees the block held in *pSlot and sets the slot to null. */
void CMN_freeSetNull(void* pSlot);

/* Moves the text cursor held in *ppszCursor past blanks. */
void CMN_EatWhitespace(const char** ppszCursor);

/* Non-zero for the six blanks of the "C" locale (space, \t, \n, \v, \f, \r);
 * the host's locale plays no part. */
int CMN_IsWhitespace(int c);

/* A new copy of psz, or null for a null text or a failed allocation. */
char* CMN_StrMake(const char* psz);

/* A new zero-filled block of n + 1 bytes holding at most the first n
 * characters of psz; null when the allocation fails or n is negative. */
char* CMN_StrMakeN(const char* psz, int n);

#ifdef __cplusplus
}
#endif

#endif
