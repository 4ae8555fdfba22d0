/* Parameter-tree parser: turns an IBIS-AMI parameter string, a parenthesised
 * tree of named groups, into plain records. Branches are groups that hold
 * groups, leaves are groups that hold values; every value is classified by
 * kind. Everything is heap-allocated, zero-filled and released only by
 * FreeParsedTree. */
#ifndef QUARVELIN_PARAMTREE_H
#define QUARVELIN_PARAMTREE_H

#ifdef __cplusplus
extern "C" {
#endif

/* iNodeType */
enum
{
    NODE_TYPE_BRANCH = 0,
    NODE_TYPE_LEAF = 1
};

/* iValueType: the kind of a value */
enum
{
    VALUE_TYPE_NONE = -1,   /* null or empty text */
    VALUE_TYPE_STRING = 0,  /* quoted text, or anything not below */
    VALUE_TYPE_INTEGER = 1, /* a whole base-10 integer */
    VALUE_TYPE_BOOLEAN = 2, /* exactly True or False */
    VALUE_TYPE_FLOAT = 3    /* a whole floating-point number */
};

/* iStringType of String values; -1 for every other value */
enum
{
    STRING_TYPE_NONE = -1,
    STRING_TYPE_IN = 0,
    STRING_TYPE_OUT,
    STRING_TYPE_INFO,
    STRING_TYPE_INOUT,
    STRING_TYPE_FLOAT,
    STRING_TYPE_INTEGER,
    STRING_TYPE_STRING,
    STRING_TYPE_BOOLEAN,
    STRING_TYPE_TAP,
    STRING_TYPE_UI,
    STRING_TYPE_VALUE,
    STRING_TYPE_RANGE,
    STRING_TYPE_LIST,
    STRING_TYPE_CORNER,
    STRING_TYPE_INCREMENT,
    STRING_TYPE_STEPS,
    STRING_TYPE_TABLE,
    STRING_TYPE_GAUSSIAN,
    STRING_TYPE_DUAL_DIRAC,
    STRING_TYPE_DJRJ
};

/* iKeyword of a leaf, from its name */
enum
{
    KEYWORD_NONE = 0,
    KEYWORD_USAGE = 1,
    KEYWORD_TYPE = 2,
    KEYWORD_FORMAT = 3,
    KEYWORD_DEFAULT = 4,
    KEYWORD_DESCRIPTION = 5,
    KEYWORD_LABELS = 6
};

/* Result codes of GetParsedTree and ScanForNodes */
enum
{
    PTREE_OK = 0,
    PTREE_ERR_UNBALANCED = 1,     /* "(" and ")" outside quotes do not pair up */
    PTREE_ERR_NO_OPEN = 2,        /* the text does not start with "(" */
    PTREE_ERR_ARGUMENT = 3,       /* null argument, or the first group is a leaf */
    PTREE_ERR_MEMORY = 4,         /* an allocation failed */
    PTREE_ERR_OUTSIDE_ROOT = 5,   /* a group after the root group */
    PTREE_ERR_CLOSE = 6,          /* a ")" where no group is open */
    PTREE_ERR_TOO_MANY_NODES = 7, /* more groups than counted "(" */
    PTREE_ERR_NAME = 8            /* a name that starts after its end */
};

typedef struct
{
    int iNodeType;   /* NODE_TYPE_BRANCH or NODE_TYPE_LEAF */
    int iLevel;      /* the root group 1, its groups 2, ... */
    void* pNodeData; /* BRANCH_STRUCT or LEAF_STRUCT; null when the entry holds no node */
} NODE_STRUCT;

typedef struct _tagBranchStruct
{
    char* pszName;
    NODE_STRUCT* pChildren; /* copies of the children's node entries, in document order */
    int iNumChildren;
} BRANCH_STRUCT;

typedef struct
{
    char* pszValue; /* as written, quotation marks included */
    int iValueType;
    int iStringType;
} VALUE_STRUCT;

typedef struct _tagLeafStruct
{
    char* pszName;
    VALUE_STRUCT* pValues;
    int iNumValues;
    int iKeyword;
} LEAF_STRUCT;

typedef struct _tagTree
{
    NODE_STRUCT* pNodes; /* every node in document order; trailing entries may hold none */
    int iNumNodes;       /* the number of "(" outside quotation marks */
} *PTREE;

/* Parses pszText (left unchanged). On success (0) stores the new tree through
 * ppTree; otherwise returns a PTREE_ERR_* code, leaves *ppTree alone and keeps
 * nothing allocated. */
int GetParsedTree(char* pszText, PTREE* ppTree);

/* Frees the tree with all its records and texts and sets *ppTree to null.
 * A null ppTree or a null tree is accepted. */
void FreeParsedTree(PTREE* ppTree);

/* 1 when the numbers of "(" and ")" outside quotation marks are equal, with
 * the number of "(" stored through piCount (if not null); else 0 and count 0. */
int ISValidBuffer(const char* pszText, int* piCount);

/* VALUE_TYPE_* of a value's text. */
int GetValueType(const char* pszValue);

/* The scanner behind GetParsedTree: fills pNodes (*piCount entries) and lowers
 * *piCount to the number of nodes made. */
int ScanForNodes(char* pszText, NODE_STRUCT* pNodes, int* piCount);

#ifdef __cplusplus
}
#endif

#endif
