/* Line counter of the text-file checker; stays 0 in this system. */
#ifndef IBISPARSER_PARSE_H
#define IBISPARSER_PARSE_H

#ifdef __cplusplus
extern "C" {
#endif

extern unsigned long gulLineNum;

unsigned long PARSE_GetLineNum(void);

#ifdef __cplusplus
}
#endif

#endif
