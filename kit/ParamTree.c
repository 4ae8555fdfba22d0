#include "ParamTree.h"

#include <limits.h>
#include <string.h>

#include "ParamNumber.h"
#include "cmn.h"

/* Texts longer than this are refused as too large to hold: it keeps every
 * count and level of the scanner well inside the int range. */
#define PTREE_MAX_TEXT_LENGTH ((size_t)INT_MAX / 4)

static const char* const s_apszStringTypes[] = {
    "In",    "Out",  "Info",  "InOut", "Float",     "Integer", "String", "Boolean", "Tap",      "UI",
    "Value", "Range", "List", "Corner", "Increment", "Steps",  "Table",  "Gaussian", "Dual-Dirac", "DjRj"};

static const char* const s_apszKeywords[] = {"Usage", "Type", "Format", "Default", "Description",
                                             "Labels"};

/* ---------------------------------------------------------------- values */

int GetValueType(const char* pszValue)
{
    PARAMNUM_SCAN scan;
    size_t n;
    if (pszValue == NULL || pszValue[0] == '\0')
        return VALUE_TYPE_NONE;
    if (pszValue[0] == '"')
        return VALUE_TYPE_STRING;
    n = PARAMNUM_LongLength(pszValue);
    if (n > 0 && pszValue[n] == '\0')
        return VALUE_TYPE_INTEGER;
    n = PARAMNUM_ScanDouble(pszValue, &scan);
    if (n > 0 && pszValue[n] == '\0')
        return VALUE_TYPE_FLOAT;
    if (strcmp(pszValue, "True") == 0 || strcmp(pszValue, "False") == 0)
        return VALUE_TYPE_BOOLEAN;
    return VALUE_TYPE_STRING;
}

static void s_setStringType(VALUE_STRUCT* pValue)
{
    int i;
    for (i = 0; i < (int)(sizeof s_apszStringTypes / sizeof s_apszStringTypes[0]); ++i)
    {
        if (strcmp(pValue->pszValue, s_apszStringTypes[i]) == 0)
        {
            pValue->iStringType = i;
            return;
        }
    }
}

static int s_KeywordOf(const char* pszName)
{
    int i;
    for (i = 0; i < (int)(sizeof s_apszKeywords / sizeof s_apszKeywords[0]); ++i)
    {
        if (strcmp(pszName, s_apszKeywords[i]) == 0)
            return i + 1;
    }
    return KEYWORD_NONE;
}

/* ------------------------------------------------------------- counting */

int ISValidBuffer(const char* pszText, int* piCount)
{
    size_t nOpen = 0, nClose = 0;
    int bQuoted = 0;
    const char* p;
    if (piCount != NULL)
        *piCount = 0;
    if (pszText == NULL)
        return 1;
    for (p = pszText; *p != '\0'; ++p)
    {
        if (*p == '"')
            bQuoted = !bQuoted;
        else if (!bQuoted && *p == '(')
            ++nOpen;
        else if (!bQuoted && *p == ')')
            ++nClose;
    }
    if (nOpen != nClose || nOpen > (size_t)INT_MAX)
        return 0;
    if (piCount != NULL)
        *piCount = (int)nOpen;
    return 1;
}

/* -------------------------------------------------------------- scanning */

/* Outcome of one scanner cycle besides an error code. */
enum
{
    CYCLE_NEXT = -1, /* the next cycle starts at the cycle start */
    CYCLE_IDLE = -2  /* ended at the end of the text without making or closing
                        anything: every further cycle would repeat it */
};

typedef struct
{
    NODE_STRUCT* pNodes;
    long long N;    /* entries of pNodes */
    long long n;    /* nodes made */
    long long K;    /* cycle counter */
    long long L;    /* level counter: two steps per group */
    const char* p;  /* start of the next cycle */
    /* per cycle */
    const char* pszNameStart;
    const char* pszNameEnd; /* the first blank after the name */
    int bBlankSeen;
} SCANNER;

/* A new text holding n characters from psz. */
static char* s_MakeText(const char* psz, size_t n)
{
    char* pszText = NULL;
    if (!CMN_malloc(&pszText, n + 1))
        return NULL;
    memcpy(pszText, psz, n);
    return pszText;
}

static size_t s_TrimmedLength(const char* pszStart, const char* pszEnd)
{
    while (pszEnd > pszStart && CMN_IsWhitespace(pszEnd[-1]))
        --pszEnd;
    return (size_t)(pszEnd - pszStart);
}

/* Position just past the double quotation mark that closes the one at p, or
 * the end of the text when none does. */
static const char* s_PastQuote(const char* p)
{
    const char* pszClose = strchr(p + 1, '"');
    return pszClose != NULL ? pszClose + 1 : p + 1 + strlen(p + 1);
}

static void s_FreeLeaf(LEAF_STRUCT** ppLeaf)
{
    LEAF_STRUCT* pLeaf = *ppLeaf;
    int i;
    for (i = 0; i < pLeaf->iNumValues; ++i)
    {
        if (pLeaf->pValues[i].pszValue != NULL)
            CMN_freeSetNull(&pLeaf->pValues[i].pszValue);
    }
    if (pLeaf->pValues != NULL)
        CMN_freeSetNull(&pLeaf->pValues);
    if (pLeaf->pszName != NULL)
        CMN_freeSetNull(&pLeaf->pszName);
    CMN_freeSetNull(ppLeaf);
}

static void s_FreeBranch(BRANCH_STRUCT** ppBranch)
{
    BRANCH_STRUCT* pBranch = *ppBranch;
    if (pBranch->pszName != NULL)
        CMN_freeSetNull(&pBranch->pszName);
    if (pBranch->pChildren != NULL)
        CMN_freeSetNull(&pBranch->pChildren);
    CMN_freeSetNull(ppBranch);
}

/* Appends the value [pszStart, pszEnd), trailing blanks removed, to the leaf. */
static int s_AddValue(LEAF_STRUCT* pLeaf, const char* pszStart, const char* pszEnd)
{
    VALUE_STRUCT* pValue;
    char* pszValue = s_MakeText(pszStart, s_TrimmedLength(pszStart, pszEnd));
    size_t nBytes = ((size_t)pLeaf->iNumValues + 1) * sizeof(VALUE_STRUCT);
    if (pszValue == NULL)
        return PTREE_ERR_MEMORY;
    if (!(pLeaf->pValues == NULL ? CMN_malloc(&pLeaf->pValues, nBytes)
                                 : CMN_realloc(&pLeaf->pValues, nBytes)))
    {
        CMN_freeSetNull(&pszValue);
        return PTREE_ERR_MEMORY;
    }
    pValue = &pLeaf->pValues[pLeaf->iNumValues++];
    pValue->pszValue = pszValue;
    pValue->iValueType = GetValueType(pszValue);
    pValue->iStringType = STRING_TYPE_NONE;
    if (pValue->iValueType == VALUE_TYPE_STRING)
        s_setStringType(pValue);
    return PTREE_OK;
}

/* Branch at the "(" that c points to. */
static int s_Branch(SCANNER* s, const char* c)
{
    const char* pszNameEnd = s->bBlankSeen ? s->pszNameEnd : c;
    BRANCH_STRUCT* pBranch = NULL;
    NODE_STRUCT* pNode;
    if (s->n == s->N)
        return PTREE_ERR_TOO_MANY_NODES;
    if (s->pszNameStart > pszNameEnd)
        return PTREE_ERR_NAME;
    ++s->L;
    if (!CMN_malloc(&pBranch, sizeof *pBranch))
        return PTREE_ERR_MEMORY;
    pBranch->pszName =
        s_MakeText(s->pszNameStart, s_TrimmedLength(s->pszNameStart, pszNameEnd));
    if (pBranch->pszName == NULL)
    {
        CMN_freeSetNull(&pBranch);
        return PTREE_ERR_MEMORY;
    }
    pNode = &s->pNodes[s->n++];
    pNode->iNodeType = NODE_TYPE_BRANCH;
    pNode->iLevel = (int)(s->L / 2);
    pNode->pNodeData = pBranch;
    s->p = c;
    return CYCLE_NEXT;
}

/* A "(" among a leaf's values: the leaf and everything up to its own ")" go. */
static int s_DropLeaf(SCANNER* s, const char* c, long long LAtLeaf)
{
    long long iDepth = 1;
    LEAF_STRUCT* pLeaf = (LEAF_STRUCT*)s->pNodes[s->n].pNodeData;
    s_FreeLeaf(&pLeaf);
    s->pNodes[s->n].pNodeData = NULL;
    /* Depth 1 stands for the leaf's own "("; this "(" counts as the next. */
    while (iDepth > 0)
    {
        if (*c == '\0')
            return PTREE_ERR_UNBALANCED; /* parentheses out of order: the leaf never closes */
        if (*c == '"')
        {
            c = s_PastQuote(c);
            continue;
        }
        if (*c == '(')
            ++iDepth;
        else if (*c == ')')
            --iDepth;
        ++c;
    }
    CMN_EatWhitespace(&c);
    if (LAtLeaf == 0)
        return PTREE_ERR_CLOSE;
    s->p = c;
    s->L = LAtLeaf - 1;
    return CYCLE_NEXT;
}

/* Leaf whose first value starts at c. */
static int s_Leaf(SCANNER* s, const char* c)
{
    const long long LAtLeaf = s->L;
    LEAF_STRUCT* pLeaf = NULL;
    NODE_STRUCT* pNode;
    const char* pszValueStart = c;
    const char* pszValueEnd = c;
    int bBlankSeen = 0;
    int iResult;

    if (s->n == s->N)
        return PTREE_ERR_TOO_MANY_NODES;
    if (s->pszNameStart > s->pszNameEnd)
        return PTREE_ERR_NAME;
    if (!CMN_malloc(&pLeaf, sizeof *pLeaf))
        return PTREE_ERR_MEMORY;
    /* The entry owns the record from here on, so a failure below frees it
     * with the rest of the tree. */
    pNode = &s->pNodes[s->n];
    pNode->iNodeType = NODE_TYPE_LEAF;
    pNode->iLevel = (int)((LAtLeaf + 1) / 2);
    pNode->pNodeData = pLeaf;
    pLeaf->pszName =
        s_MakeText(s->pszNameStart, s_TrimmedLength(s->pszNameStart, s->pszNameEnd));
    if (pLeaf->pszName == NULL)
        return PTREE_ERR_MEMORY;
    pLeaf->iKeyword = s_KeywordOf(pLeaf->pszName);

    for (;;)
    {
        const char ch = *c;
        if (ch == '\0')
        {
            /* The text ends inside the values: the value begun is not kept. */
            s->L = LAtLeaf + 1;
            s->p = pszValueStart;
            ++s->n;
            return CYCLE_NEXT;
        }
        if (ch == '(')
            return s_DropLeaf(s, c, LAtLeaf);
        if (ch == ')')
        {
            iResult = s_AddValue(pLeaf, pszValueStart, c);
            if (iResult != PTREE_OK)
                return iResult;
            ++c;
            CMN_EatWhitespace(&c);
            if (LAtLeaf == 0)
                return PTREE_ERR_CLOSE;
            s->p = c;
            s->L = LAtLeaf - 1;
            ++s->n;
            return CYCLE_NEXT;
        }
        if (CMN_IsWhitespace(ch))
        {
            if (!bBlankSeen)
            {
                pszValueEnd = c;
                bBlankSeen = 1;
            }
            ++c;
            continue;
        }
        if (bBlankSeen)
        {
            iResult = s_AddValue(pLeaf, pszValueStart, pszValueEnd);
            if (iResult != PTREE_OK)
                return iResult;
            bBlankSeen = 0;
            pszValueStart = c;
        }
        if (ch == '"')
        {
            /* A quoted run: blanks and parentheses inside belong to the value. */
            pszValueStart = c;
            c = s_PastQuote(c);
            continue;
        }
        ++c;
    }
}

/* Name scan from s->pszNameStart. bActed tells whether this cycle has already
 * closed a group. */
static int s_NameScan(SCANNER* s, int bActed)
{
    const char* c = s->pszNameStart;
    for (;;)
    {
        if (*c == ')')
        {
            ++c;
            CMN_EatWhitespace(&c);
            if (s->L <= 1 || s->K == 0)
                return PTREE_ERR_CLOSE;
            --s->K;
            CMN_EatWhitespace(&c);
            s->p = c;
            bActed = 1;
            if (*c == '(')
            {
                /* This "(" opens the next group within the same cycle. */
                ++c;
                s->L -= 1;
            }
            else
            {
                s->L -= 2;
            }
            CMN_EatWhitespace(&c);
            if (*c == '\0')
                return CYCLE_NEXT;
            s->pszNameStart = c;
            continue;
        }
        if (CMN_IsWhitespace(*c))
        {
            if (!s->bBlankSeen)
            {
                s->pszNameEnd = c;
                s->bBlankSeen = 1;
            }
        }
        else if (s->bBlankSeen)
        {
            return s_Leaf(s, c);
        }
        ++c;
        if (*c == '\0')
            return bActed ? CYCLE_NEXT : CYCLE_IDLE;
        if (*c == '(')
            return s_Branch(s, c);
    }
}

static int s_Cycle(SCANNER* s)
{
    const char* c = s->p;
    s->bBlankSeen = 0;
    s->pszNameEnd = NULL;
    if (*c == '(')
    {
        ++s->L;
        ++c;
        CMN_EatWhitespace(&c);
        s->pszNameStart = c;
        if (*c == '\0')
            return CYCLE_IDLE;
        if (*c == '(')
            return s_Branch(s, c); /* a branch with an empty name */
    }
    else
    {
        s->pszNameStart = c;
        if (*c == '\0')
            return CYCLE_IDLE;
    }
    return s_NameScan(s, 0);
}

int ScanForNodes(char* pszText, NODE_STRUCT* pNodes, int* piCount)
{
    SCANNER s;
    if (pszText == NULL || pNodes == NULL || piCount == NULL)
        return PTREE_ERR_ARGUMENT;
    memset(&s, 0, sizeof s);
    s.pNodes = pNodes;
    s.N = *piCount;
    s.p = pszText;
    while (s.K < s.N)
    {
        int iResult = s_Cycle(&s);
        if (iResult == CYCLE_IDLE)
            break;
        if (iResult != CYCLE_NEXT)
            return iResult;
        ++s.K;
    }
    if (s.n < *piCount)
        *piCount = (int)s.n;
    return PTREE_OK;
}

/* -------------------------------------------------------------- linking */

static int s_AppendChild(BRANCH_STRUCT* pParent, const NODE_STRUCT* pChild)
{
    size_t nBytes = ((size_t)pParent->iNumChildren + 1) * sizeof(NODE_STRUCT);
    if (!(pParent->pChildren == NULL ? CMN_malloc(&pParent->pChildren, nBytes)
                                     : CMN_realloc(&pParent->pChildren, nBytes)))
        return PTREE_ERR_MEMORY;
    pParent->pChildren[pParent->iNumChildren++] = *pChild;
    return PTREE_OK;
}

/* Attaches each of the n nodes to its parent, using a stack of open branches
 * (one entry per level, entries of consecutive levels). */
static int s_Link(NODE_STRUCT* pNodes, int n, NODE_STRUCT* pStack, int iStackSize)
{
    int sp = 0;
    int i = 0;
    if (pNodes[0].iNodeType == NODE_TYPE_BRANCH)
    {
        pStack[0] = pNodes[0];
        i = 1;
    }
    for (; i < n; ++i)
    {
        const NODE_STRUCT* pNode = &pNodes[i];
        const int iLevel = pNode->iLevel;
        BRANCH_STRUCT* pParent;
        while (pStack[sp].iLevel + 1 > iLevel)
        {
            if (sp == 0)
                return PTREE_ERR_OUTSIDE_ROOT;
            --sp;
        }
        pParent = (BRANCH_STRUCT*)pStack[sp].pNodeData;
        if (pParent == NULL)
            return PTREE_ERR_ARGUMENT;
        if (iLevel != pStack[sp].iLevel + 1 || pNode->pNodeData == NULL)
            continue; /* not a child of the open branch: left unattached */
        if (s_AppendChild(pParent, pNode) != PTREE_OK)
            return PTREE_ERR_MEMORY;
        if (pNode->iNodeType == NODE_TYPE_BRANCH && sp + 1 < iStackSize)
            pStack[++sp] = *pNode;
    }
    return PTREE_OK;
}

/* ------------------------------------------------------------ the tree */

void FreeParsedTree(PTREE* ppTree)
{
    PTREE pTree;
    int i;
    if (ppTree == NULL || *ppTree == NULL)
        return;
    pTree = *ppTree;
    for (i = 0; pTree->pNodes != NULL && i < pTree->iNumNodes; ++i)
    {
        NODE_STRUCT* pNode = &pTree->pNodes[i];
        if (pNode->pNodeData == NULL)
            continue;
        if (pNode->iNodeType == NODE_TYPE_BRANCH)
        {
            BRANCH_STRUCT* pBranch = (BRANCH_STRUCT*)pNode->pNodeData;
            s_FreeBranch(&pBranch);
        }
        else
        {
            LEAF_STRUCT* pLeaf = (LEAF_STRUCT*)pNode->pNodeData;
            s_FreeLeaf(&pLeaf);
        }
        pNode->pNodeData = NULL;
    }
    if (pTree->pNodes != NULL)
        CMN_freeSetNull(&pTree->pNodes);
    CMN_freeSetNull(ppTree);
}

int GetParsedTree(char* pszText, PTREE* ppTree)
{
    const char* c = pszText;
    PTREE pTree = NULL;
    char* pszCopy;
    NODE_STRUCT* pStack = NULL;
    int N = 0, n, i, iMaxLevel, iResult;

    if (pszText == NULL || ppTree == NULL)
        return PTREE_ERR_ARGUMENT;
    CMN_EatWhitespace(&c);
    if (*c != '(')
        return PTREE_ERR_NO_OPEN;
    /* The scan starts at this "(": the leading blanks are done with. */
    if (strlen(c) > PTREE_MAX_TEXT_LENGTH)
        return PTREE_ERR_MEMORY;
    if (!ISValidBuffer(c, &N) || N < 1)
        return PTREE_ERR_UNBALANCED;

    if (!CMN_malloc(&pTree, sizeof *pTree))
        return PTREE_ERR_MEMORY;
    if (!CMN_malloc(&pTree->pNodes, (size_t)N * sizeof(NODE_STRUCT)))
    {
        FreeParsedTree(&pTree);
        return PTREE_ERR_MEMORY;
    }
    pTree->iNumNodes = N;

    pszCopy = CMN_StrMake(c);
    if (pszCopy == NULL)
    {
        FreeParsedTree(&pTree);
        return PTREE_ERR_MEMORY;
    }

    n = N;
    iResult = ScanForNodes(pszCopy, pTree->pNodes, &n);
    if (iResult == PTREE_OK && n > 0)
    {
        iMaxLevel = 0;
        for (i = 0; i < n; ++i)
        {
            if (pTree->pNodes[i].iLevel > iMaxLevel)
                iMaxLevel = pTree->pNodes[i].iLevel;
        }
        if (!CMN_malloc(&pStack, ((size_t)iMaxLevel + 1) * sizeof(NODE_STRUCT)))
            iResult = PTREE_ERR_MEMORY;
        else
            iResult = s_Link(pTree->pNodes, n, pStack, iMaxLevel + 1);
    }

    if (pStack != NULL)
        CMN_freeSetNull(&pStack);
    CMN_freeSetNull(&pszCopy);
    if (iResult != PTREE_OK)
    {
        FreeParsedTree(&pTree);
        return iResult;
    }
    *ppTree = pTree;
    return PTREE_OK;
}
