#include "ParamNumber.h"

#include "cmn.h"

/* Exponents are saturated here: far beyond any finite double either way. */
#define PARAMNUM_EXPONENT_LIMIT 100000000L

static int s_IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

static int s_HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static char s_Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

/* Length of the case-insensitive match of pszWord at psz, 0 if it differs. */
static size_t s_MatchWord(const char* psz, const char* pszWord)
{
    size_t n = 0;
    while (pszWord[n] != '\0')
    {
        if (s_Lower(psz[n]) != pszWord[n])
            return 0;
        ++n;
    }
    return n;
}

static size_t s_SkipBlanksAndSign(const char* psz, int* pbNegative)
{
    size_t i = 0;
    while (psz[i] != '\0' && CMN_IsWhitespace(psz[i]))
        ++i;
    *pbNegative = 0;
    if (psz[i] == '+' || psz[i] == '-')
    {
        *pbNegative = (psz[i] == '-');
        ++i;
    }
    return i;
}

size_t PARAMNUM_LongLength(const char* psz)
{
    int bNegative;
    size_t i, nDigits;
    if (psz == NULL)
        return 0;
    i = s_SkipBlanksAndSign(psz, &bNegative);
    nDigits = i;
    while (s_IsDigit(psz[i]))
        ++i;
    return i > nDigits ? i : 0;
}

/* An exponent letter followed by an optional sign and at least one digit;
 * adds its value to *plMagnitude times lScale and returns the characters
 * consumed (0 when the exponent is incomplete and so not part of the number). */
static size_t s_ScanExponent(const char* psz, char cLetter, long lScale, long* plMagnitude)
{
    size_t i = 1;
    int bNegative = 0;
    long lExponent = 0;
    if (s_Lower(psz[0]) != cLetter)
        return 0;
    if (psz[i] == '+' || psz[i] == '-')
    {
        bNegative = (psz[i] == '-');
        ++i;
    }
    if (!s_IsDigit(psz[i]))
        return 0;
    while (s_IsDigit(psz[i]))
    {
        if (lExponent < PARAMNUM_EXPONENT_LIMIT)
            lExponent = lExponent * 10 + (psz[i] - '0');
        ++i;
    }
    *plMagnitude += (bNegative ? -lExponent : lExponent) * lScale;
    return i;
}

/* Digits of base 10 or 16 with an optional point. Returns the characters
 * consumed (0 without any digit) and the power of the base of the leading
 * non-zero digit, counted from the point. */
static size_t s_ScanMantissa(const char* psz, int iBase, long* plMagnitude)
{
    size_t i = 0;
    size_t nDigits = 0;
    long lIntDigits = 0; /* significant digits before the point */
    long lLeadingZeros = 0; /* zeros after the point before the first non-zero */
    int bNonZero = 0;
    for (; iBase == 16 ? s_HexValue(psz[i]) >= 0 : s_IsDigit(psz[i]); ++i, ++nDigits)
    {
        if (psz[i] != '0')
            bNonZero = 1;
        if (bNonZero && lIntDigits < PARAMNUM_EXPONENT_LIMIT)
            ++lIntDigits;
    }
    if (psz[i] == '.')
    {
        ++i;
        for (; iBase == 16 ? s_HexValue(psz[i]) >= 0 : s_IsDigit(psz[i]); ++i, ++nDigits)
        {
            if (psz[i] != '0')
                bNonZero = 1;
            if (!bNonZero && lLeadingZeros < PARAMNUM_EXPONENT_LIMIT)
                ++lLeadingZeros;
        }
    }
    if (nDigits == 0)
        return 0;
    *plMagnitude = lIntDigits > 0 ? lIntDigits : -lLeadingZeros;
    return i;
}

size_t PARAMNUM_ScanDouble(const char* psz, PARAMNUM_SCAN* pScan)
{
    size_t i, n;
    pScan->iForm = PARAMNUM_NONE;
    pScan->bNegative = 0;
    pScan->nBodyStart = 0;
    pScan->nEnd = 0;
    pScan->lMagnitude = 0;
    if (psz == NULL)
        return 0;
    i = s_SkipBlanksAndSign(psz, &pScan->bNegative);

    if (psz[i] == '0' && s_Lower(psz[i + 1]) == 'x')
    {
        n = s_ScanMantissa(psz + i + 2, 16, &pScan->lMagnitude);
        if (n > 0)
        {
            pScan->iForm = PARAMNUM_HEX;
            pScan->nBodyStart = i + 2;
            pScan->lMagnitude *= 4; /* hexadecimal digits to binary powers */
            n += i + 2;
            n += s_ScanExponent(psz + n, 'p', 1, &pScan->lMagnitude);
            pScan->nEnd = n;
            return n;
        }
        /* "0x" without hexadecimal digits: only the "0" is a number. */
    }

    n = s_ScanMantissa(psz + i, 10, &pScan->lMagnitude);
    if (n > 0)
    {
        pScan->iForm = PARAMNUM_DECIMAL;
        pScan->nBodyStart = i;
        n += i;
        n += s_ScanExponent(psz + n, 'e', 1, &pScan->lMagnitude);
        pScan->nEnd = n;
        return n;
    }

    n = s_MatchWord(psz + i, "infinity");
    if (n == 0)
        n = s_MatchWord(psz + i, "inf");
    if (n > 0)
    {
        pScan->iForm = PARAMNUM_INF;
        pScan->nBodyStart = i;
        pScan->nEnd = i + n;
        return pScan->nEnd;
    }

    n = s_MatchWord(psz + i, "nan");
    if (n > 0)
    {
        size_t j = i + n;
        pScan->iForm = PARAMNUM_NAN;
        pScan->nBodyStart = i;
        pScan->nEnd = j;
        if (psz[j] == '(')
        {
            ++j;
            while (s_IsDigit(psz[j]) || psz[j] == '_' ||
                   (s_Lower(psz[j]) >= 'a' && s_Lower(psz[j]) <= 'z'))
                ++j;
            if (psz[j] == ')')
                pScan->nEnd = j + 1;
        }
        return pScan->nEnd;
    }
    return 0;
}
