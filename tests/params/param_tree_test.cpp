// The parameter-tree parser: result codes, the nodes it makes, value kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ParamTestSupport.h"
#include "ParamTree.h"

namespace {

// Five groups: the root branch, a Boolean leaf, a nested branch and that branch's integer and
// float leaves.
const char kFiveNodes[] =
    "(Ornavel (Init_Returns_Impulse True) (LTI_RX_Signal_Path (corner 2) (noise 0.1)))";

// A label for the failure message, the text to parse and the result code the parse must give.
struct ParseCase
{
    const char* pszWhat;
    std::string sText;
    int iResult;
};

TEST(ParamTreeTest, ResultCodes)
{
    // A leaf with a "(" among its values is dropped while the parse still succeeds; a quoted "("
    // is not counted; bare words after the root pass but a further group or junk between leaves
    // does not; "(root (a 1)))(" has equal counts of "(" and ")" and fails only as
    // PTREE_ERR_CLOSE; and quotation marks in a name make the counter skip groups that the
    // scanner, treating those marks as ordinary characters, still builds.
    const ParseCase cases[] = {
        {"five-node example", kFiveNodes, PTREE_OK},
        {"a ( among a leaf's values drops the leaf", "(root (a 1 (b 2)) (c 3))", PTREE_OK},
        {"whole text is a dropped leaf", "(a 1 (b 2))", PTREE_OK},
        {"quoted parenthesis in a value", "(root (a \"(\") (b 2))", PTREE_OK},
        {"text after the root without parentheses", "(root (a 1)) trailing words", PTREE_OK},
        {"leading blanks", " \t\r\n(root (a 1))", PTREE_OK},
        {"more than 120 leading blanks", std::string(200, ' ') + "(root (a 1))", PTREE_OK},
        {"more than 120 blanks after ( and )",
         "(root" + std::string(300, ' ') + "(a 1)" + std::string(300, '\n') + "(b 2))", PTREE_OK},
        {"open without close", "(root (a 1)", PTREE_ERR_UNBALANCED},
        {"close without open", "(root (a 1)))", PTREE_ERR_UNBALANCED},
        {"only (", std::string(100000, '('), PTREE_ERR_UNBALANCED},
        {"text ends inside a dropped leaf", "(\" b (()\")", PTREE_ERR_UNBALANCED},
        {"empty text", "", PTREE_ERR_NO_OPEN},
        {"all blanks", "  \t ", PTREE_ERR_NO_OPEN},
        {"no ( first", "root (a 1)", PTREE_ERR_NO_OPEN},
        {"first group is a leaf", "(GetWave_Exists True)", PTREE_ERR_ARGUMENT},
        {"group after the root", "(root (a 1)) (b 2)", PTREE_ERR_OUTSIDE_ROOT},
        {"junk after a leaf", "(root (a 1) junk (b 2))", PTREE_ERR_OUTSIDE_ROOT},
        {"root holds only a name", "(root)", PTREE_ERR_CLOSE},
        {"empty pair", "()", PTREE_ERR_CLOSE},
        {"group holds only a name", "(root (a) (b 1))", PTREE_ERR_CLOSE},
        {") after the root's )", "(root (a 1)))(", PTREE_ERR_CLOSE},
        {"quotes in a name hide groups from the count", "(r (a\") (b 1) (c 2)\"))",
         PTREE_ERR_TOO_MANY_NODES},
        {"name and blank only, then a further name", "(root (a ) (b 1))", PTREE_ERR_NAME},
    };
    for (const ParseCase& c : cases)
    {
        // ParsedText parses the text and keeps both the result code and the tree pointer for
        // checking.
        ParsedText parsed(c.sText);
        EXPECT_EQ(parsed.iResult, c.iResult) << c.pszWhat;
        // A tree exists exactly when the result is PTREE_OK; every failure leaves the pointer
        // null.
        EXPECT_EQ(parsed.pTree == nullptr, c.iResult != PTREE_OK) << c.pszWhat;
    }
}

TEST(ParamTreeTest, NullArguments)
{
    PTREE pTree = nullptr;
    char szText[] = "(root (a 1))";
    // A null text or a null out-pointer each give PTREE_ERR_ARGUMENT, and pTree is left null.
    EXPECT_EQ(GetParsedTree(nullptr, &pTree), PTREE_ERR_ARGUMENT);
    EXPECT_EQ(GetParsedTree(szText, nullptr), PTREE_ERR_ARGUMENT);
    EXPECT_EQ(pTree, nullptr);
    // FreeParsedTree returns without failing for a null handle pointer and for a pointer to a null
    // tree, and pTree stays null.
    FreeParsedTree(nullptr);
    FreeParsedTree(&pTree);
    EXPECT_EQ(pTree, nullptr);
}

TEST(ParamTreeTest, FiveNodeExample)
{
    ParsedText parsed(kFiveNodes);
    ASSERT_EQ(parsed.iResult, PTREE_OK);
    // iNumNodes and the count of nodes actually built agree here because no leaf is dropped.
    ASSERT_EQ(parsed.pTree->iNumNodes, 5);
    ASSERT_EQ(parsed.NodesMade(), 5);

    struct Expected
    {
        int iType, iLevel;
        const char* pszName;
        const char* pszValue;
        int iValueType;
    };
    // Nodes appear in document order, levels count from 1 at the root, and branches carry no
    // value.
    const Expected expected[] = {
        {NODE_TYPE_BRANCH, 1, "Ornavel", nullptr, 0},
        {NODE_TYPE_LEAF, 2, "Init_Returns_Impulse", "True", VALUE_TYPE_BOOLEAN},
        {NODE_TYPE_BRANCH, 2, "LTI_RX_Signal_Path", nullptr, 0},
        {NODE_TYPE_LEAF, 3, "corner", "2", VALUE_TYPE_INTEGER},
        {NODE_TYPE_LEAF, 3, "noise", "0.1", VALUE_TYPE_FLOAT},
    };
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(parsed.Node(i).iNodeType, expected[i].iType);
        EXPECT_EQ(parsed.Node(i).iLevel, expected[i].iLevel);
        if (expected[i].iType == NODE_TYPE_BRANCH)
        {
            EXPECT_STREQ(parsed.Branch(i)->pszName, expected[i].pszName);
            continue;
        }
        const LEAF_STRUCT* pLeaf = parsed.Leaf(i);
        EXPECT_STREQ(pLeaf->pszName, expected[i].pszName);
        ASSERT_EQ(pLeaf->iNumValues, 1);
        EXPECT_STREQ(pLeaf->pValues[0].pszValue, expected[i].pszValue);
        EXPECT_EQ(pLeaf->pValues[0].iValueType, expected[i].iValueType);
        // Plain values get no string type, and none of these names is a keyword.
        EXPECT_EQ(pLeaf->pValues[0].iStringType, STRING_TYPE_NONE);
        EXPECT_EQ(pLeaf->iKeyword, KEYWORD_NONE);
    }

    // Children are copies of the entries of nodes 1, 2 and 3, 4.
    const BRANCH_STRUCT* pRoot = parsed.Branch(0);
    ASSERT_EQ(pRoot->iNumChildren, 2);
    EXPECT_EQ(pRoot->pChildren[0].pNodeData, parsed.Node(1).pNodeData);
    EXPECT_EQ(pRoot->pChildren[1].pNodeData, parsed.Node(2).pNodeData);
    const BRANCH_STRUCT* pPath = parsed.Branch(2);
    ASSERT_EQ(pPath->iNumChildren, 2);
    EXPECT_EQ(pPath->pChildren[0].pNodeData, parsed.Node(3).pNodeData);
    EXPECT_EQ(pPath->pChildren[1].pNodeData, parsed.Node(4).pNodeData);
}

TEST(ParamTreeTest, DroppedLeafKeepsNoNode)
{
    ParsedText parsed("(root (a 1 (b 2)) (c 3))");
    ASSERT_EQ(parsed.iResult, PTREE_OK);
    // The count includes all four groups, a and b among them, but dropping a also drops b, so only
    // the root and c are built.
    EXPECT_EQ(parsed.pTree->iNumNodes, 4);
    ASSERT_EQ(parsed.NodesMade(), 2);
    ASSERT_EQ(parsed.Branch(0)->iNumChildren, 1);
    // The dropped leaf leaves no gap in the node array: c is node 1 and the root's only child.
    EXPECT_STREQ(parsed.Leaf(1)->pszName, "c");
    EXPECT_EQ(parsed.Branch(0)->pChildren[0].pNodeData, parsed.Node(1).pNodeData);

    ParsedText whole("(a 1 (b 2))");
    ASSERT_EQ(whole.iResult, PTREE_OK);
    // A whole text that is one dropped leaf still parses, with zero nodes built.
    EXPECT_EQ(whole.NodesMade(), 0);
}

TEST(ParamTreeTest, ValuesQuotingAndKeywords)
{
    ParsedText parsed("(r (Type \"a b\" Info x\"q (w)\"y) (type Dual-Dirac DjRj \"Info\" true)"
                      " (Default (\"k\" 1)) (Labels 1 2))");
    ASSERT_EQ(parsed.iResult, PTREE_OK);
    // The six nodes are r, Type, type, Default, the leaf named "k" with its quotation marks, and
    // Labels.
    ASSERT_EQ(parsed.NodesMade(), 6);

    const LEAF_STRUCT* pType = parsed.Leaf(1);
    // Keyword matching is case-sensitive: "Type" gives KEYWORD_TYPE while the lower-case "type"
    // below gives none.
    EXPECT_EQ(pType->iKeyword, KEYWORD_TYPE);
    ASSERT_EQ(pType->iNumValues, 3);
    // A quoted value keeps its quotation marks in pszValue and is a String of no string type.
    EXPECT_STREQ(pType->pValues[0].pszValue, "\"a b\"");
    EXPECT_EQ(pType->pValues[0].iValueType, VALUE_TYPE_STRING);
    EXPECT_EQ(pType->pValues[0].iStringType, STRING_TYPE_NONE);
    EXPECT_STREQ(pType->pValues[1].pszValue, "Info");
    // The bare word Info gets STRING_TYPE_INFO; the quoted "Info" of the next leaf gets none.
    EXPECT_EQ(pType->pValues[1].iStringType, STRING_TYPE_INFO);
    // A quotation mark inside a value starts the value over at that mark.
    EXPECT_STREQ(pType->pValues[2].pszValue, "\"q (w)\"y");

    const LEAF_STRUCT* pLower = parsed.Leaf(2);
    EXPECT_EQ(pLower->iKeyword, KEYWORD_NONE);
    ASSERT_EQ(pLower->iNumValues, 4);
    EXPECT_EQ(pLower->pValues[0].iStringType, STRING_TYPE_DUAL_DIRAC);
    EXPECT_EQ(pLower->pValues[1].iStringType, STRING_TYPE_DJRJ);
    EXPECT_EQ(pLower->pValues[2].iStringType, STRING_TYPE_NONE);
    // Lower-case "true" is a String, not a Boolean.
    EXPECT_EQ(pLower->pValues[3].iValueType, VALUE_TYPE_STRING);

    // Keywords belong to leaves; quotation marks in a name are ordinary characters.
    EXPECT_EQ(parsed.Node(3).iNodeType, NODE_TYPE_BRANCH);
    EXPECT_STREQ(parsed.Branch(3)->pszName, "Default");
    EXPECT_STREQ(parsed.Leaf(4)->pszName, "\"k\"");
    EXPECT_EQ(parsed.Leaf(4)->iKeyword, KEYWORD_NONE);
    // Labels is a keyword as well, matched on the leaf's name.
    EXPECT_EQ(parsed.Leaf(5)->iKeyword, KEYWORD_LABELS);
}

TEST(ParamTreeTest, TextEndingInsideValuesKeepsTheLeafWithoutThatValue)
{
    // The counter sees the last quotation mark open; the scanner reaches the
    // end of the text inside the leaf's first value.
    ParsedText parsed("(a (b\" \")) x \"");
    ASSERT_EQ(parsed.iResult, PTREE_OK);
    ASSERT_EQ(parsed.NodesMade(), 2);
    // The quotation mark stays part of the leaf's name, and the value the text ended inside is not
    // kept.
    EXPECT_STREQ(parsed.Leaf(1)->pszName, "b\"");
    EXPECT_EQ(parsed.Leaf(1)->iNumValues, 0);
}

struct KindCase
{
    const char* pszText;
    int iKind;
};

TEST(ParamTreeTest, ValueKinds)
{
    // Booleans are only True and False exactly; integers are an optional sign and decimal digits
    // of any length; hex, decimal point, exponent, infinity and NaN forms are Float, hex integers
    // included; incomplete forms such as "1e", "0x", "." or "nan(" and any comma are String; an
    // empty text is None.
    const KindCase cases[] = {
        {"True", VALUE_TYPE_BOOLEAN}, {"False", VALUE_TYPE_BOOLEAN},
        {"true", VALUE_TYPE_STRING},  {"TRUE", VALUE_TYPE_STRING},
        {"42", VALUE_TYPE_INTEGER},   {"+3", VALUE_TYPE_INTEGER},
        {"-7", VALUE_TYPE_INTEGER},   {"99999999999999999999", VALUE_TYPE_INTEGER},
        {"0x10", VALUE_TYPE_FLOAT},   {"1.", VALUE_TYPE_FLOAT},
        {".5", VALUE_TYPE_FLOAT},     {"1e-3", VALUE_TYPE_FLOAT},
        {"0.1", VALUE_TYPE_FLOAT},    {"-0X1.8P+1", VALUE_TYPE_FLOAT},
        {"inf", VALUE_TYPE_FLOAT},    {"-Infinity", VALUE_TYPE_FLOAT},
        {"NaN", VALUE_TYPE_FLOAT},    {"nan(x_1)", VALUE_TYPE_FLOAT},
        {"1,5", VALUE_TYPE_STRING},   {"\"quoted\"", VALUE_TYPE_STRING},
        {"\"42\"", VALUE_TYPE_STRING}, {"Info", VALUE_TYPE_STRING},
        {"12ab", VALUE_TYPE_STRING},  {"1e", VALUE_TYPE_STRING},
        {"0x", VALUE_TYPE_STRING},    {"0xg", VALUE_TYPE_STRING},
        {".", VALUE_TYPE_STRING},     {"+", VALUE_TYPE_STRING},
        {"infinit", VALUE_TYPE_STRING}, {"nan(", VALUE_TYPE_STRING},
        {"", VALUE_TYPE_NONE},
    };
    for (const KindCase& c : cases)
        EXPECT_EQ(GetValueType(c.pszText), c.iKind) << c.pszText;
    // A null text is VALUE_TYPE_NONE, like an empty one.
    EXPECT_EQ(GetValueType(nullptr), VALUE_TYPE_NONE);
}

TEST(ParamTreeTest, ParenthesisCount)
{
    int iCount = -1;
    // Returns 1 when "(" and ")" outside quotation marks are equally many and writes the "("
    // count: the quoted ")" is skipped, giving 3 of each.
    EXPECT_EQ(ISValidBuffer("(a (b \")\") (c 1))", &iCount), 1);
    EXPECT_EQ(iCount, 3);
    EXPECT_EQ(ISValidBuffer(")(", &iCount), 1); // only the numbers are compared
    EXPECT_EQ(iCount, 1);
    // Two "(" against no ")" outside quotes gives 0, and the count written is then 0.
    EXPECT_EQ(ISValidBuffer("((\")\"", &iCount), 0);
    EXPECT_EQ(iCount, 0);
    // With a null buffer and a null count pointer the result is 1.
    EXPECT_EQ(ISValidBuffer(nullptr, nullptr), 1);
}

} // namespace
