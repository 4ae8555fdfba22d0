/* Number syntax of parameter values, independent of the host's locale.
 *
 * The scanners accept exactly what the standard string-to-long (base 10) and
 * string-to-double conversions accept in the "C" locale, whatever locale the
 * host process has set: parameter text always uses "." as its decimal point. */
#ifndef QUARVELIN_PARAMNUMBER_H
#define QUARVELIN_PARAMNUMBER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum
{
    PARAMNUM_NONE = 0,    /* no conversion */
    PARAMNUM_DECIMAL = 1, /* digits with an optional point and e exponent */
    PARAMNUM_HEX = 2,     /* 0x, hexadecimal digits, optional point and p exponent */
    PARAMNUM_INF = 3,     /* inf or infinity, any case */
    PARAMNUM_NAN = 4      /* nan, optionally followed by (letters, digits, _) */
};

typedef struct
{
    int iForm;          /* one of PARAMNUM_* */
    int bNegative;      /* a "-" sign stood before the body */
    size_t nBodyStart;  /* offset of the body after blanks, sign and 0x prefix */
    size_t nEnd;        /* offset just past the last character consumed; 0 for no conversion */
    long lMagnitude;    /* rough power of the value (of 10 for decimal, of 2 for hex);
                           positive for values far above 1, negative far below 1 */
} PARAMNUM_SCAN;

/* Number of characters a base-10 string-to-long conversion consumes; 0 when
 * it converts nothing. */
size_t PARAMNUM_LongLength(const char* psz);

/* Scans a string-to-double conversion; returns pScan->nEnd. */
size_t PARAMNUM_ScanDouble(const char* psz, PARAMNUM_SCAN* pScan);

#ifdef __cplusplus
}
#endif

#endif
