/*
 * Holds the parser's line counter, starting at 0, and returns it.
 */
#include "parse.h"

unsigned long gulLineNum = 0;

unsigned long PARSE_GetLineNum(void)
{
    return gulLineNum;
}
