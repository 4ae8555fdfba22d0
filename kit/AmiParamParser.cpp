#include "Quarvelin/Models/AMI/AmiParamParser.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "ParamNumber.h"
#include "ParamTree.h"
#include "cmn.h"

namespace QuarvelinModelBuilder {
namespace AMI {

namespace {

// The first value of the leaf at pPath when it is of one of the two kinds.
const VALUE_STRUCT* FirstValueOfKind(const LEAF_STRUCT* pLeaf, int iKind, int iOtherKind)
{
    if (pLeaf == nullptr || pLeaf->iNumValues < 1 || pLeaf->pValues == nullptr ||
        pLeaf->pValues[0].pszValue == nullptr)
        return nullptr;
    const VALUE_STRUCT* pValue = &pLeaf->pValues[0];
    return (pValue->iValueType == iKind || pValue->iValueType == iOtherKind) ? pValue : nullptr;
}

// Converts a whole Integer or Float text as the standard string-to-double
// conversion does in the "C" locale: correctly rounded, overflow to infinity,
// underflow to zero, whatever locale the host has set.
bool TextToDouble(const char* pszText, double& dResult)
{
    PARAMNUM_SCAN scan;
    if (PARAMNUM_ScanDouble(pszText, &scan) == 0)
        return false;
    const char* pBody = pszText + scan.nBodyStart;
    const char* pEnd = pszText + scan.nEnd;
    const std::chars_format format =
        scan.iForm == PARAMNUM_HEX ? std::chars_format::hex : std::chars_format::general;
    double d = 0.0;
    const std::from_chars_result result = std::from_chars(pBody, pEnd, d, format);
    if (result.ec == std::errc::result_out_of_range)
        d = scan.lMagnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (result.ec != std::errc() || result.ptr != pEnd)
        return false;
    dResult = scan.bNegative ? -d : d;
    return true;
}

bool EqualsIgnoringCase(const char* pszText, const char* pszLowerWord)
{
    for (; *pszLowerWord != '\0'; ++pszText, ++pszLowerWord)
    {
        char c = *pszText;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != *pszLowerWord)
            return false;
    }
    return *pszText == '\0';
}

} // namespace

ParamParser::ParamParser(const char* pString) : m_bIsValid(false), m_pOutTree(nullptr)
{
    if (pString == nullptr)
        return;
    char* pszCopy = CMN_StrMake(pString);
    if (pszCopy == nullptr)
        return;
    m_bIsValid = GetParsedTree(pszCopy, &m_pOutTree) == PTREE_OK;
    CMN_freeSetNull(&pszCopy);
}

ParamParser::~ParamParser()
{
    FreeParsedTree(&m_pOutTree);
}

bool ParamParser::GetValue(double& dValue, const char* pPath) const
{
    const VALUE_STRUCT* pValue =
        FirstValueOfKind(GetLeaf(pPath), VALUE_TYPE_INTEGER, VALUE_TYPE_FLOAT);
    return pValue != nullptr && TextToDouble(pValue->pszValue, dValue);
}

bool ParamParser::GetValue(int& iValue, const char* pPath) const
{
    double dValue = 0.0;
    if (!GetValue(dValue, pPath))
        return false;
    // Truncation must land inside the int range; NaN never does.
    const double dLow = static_cast<double>(std::numeric_limits<int>::min()) - 1.0;
    const double dHigh = static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
    if (!(dValue > dLow && dValue < dHigh))
        return false;
    iValue = static_cast<int>(dValue);
    return true;
}

bool ParamParser::GetValue(bool& bValue, const char* pPath) const
{
    const VALUE_STRUCT* pValue =
        FirstValueOfKind(GetLeaf(pPath), VALUE_TYPE_BOOLEAN, VALUE_TYPE_BOOLEAN);
    if (pValue == nullptr)
        return false;
    bValue = EqualsIgnoringCase(pValue->pszValue, "true");
    return true;
}

bool ParamParser::GetValue(char*& pValue, const char* pPath) const
{
    const VALUE_STRUCT* pString =
        FirstValueOfKind(GetLeaf(pPath), VALUE_TYPE_STRING, VALUE_TYPE_STRING);
    if (pString == nullptr)
        return false;
    // Drop the first and the last character; a one-character value gives an
    // empty text.
    const std::size_t nLength = std::strlen(pString->pszValue);
    const std::size_t nInner = nLength >= 2 ? nLength - 2 : 0;
    char* pszResult = new (std::nothrow) char[nInner + 1];
    if (pszResult == nullptr)
        return false;
    if (nInner > 0)
        std::memcpy(pszResult, pString->pszValue + 1, nInner);
    pszResult[nInner] = '\0';
    delete[] pValue;
    pValue = pszResult;
    return true;
}

const LEAF_STRUCT* ParamParser::GetLeaf(const char* pPath) const
{
    if (!m_bIsValid || m_pOutTree == nullptr || pPath == nullptr ||
        m_pOutTree->iNumNodes < 1 || m_pOutTree->pNodes == nullptr ||
        m_pOutTree->pNodes[0].pNodeData == nullptr)
        return nullptr;
    return FindLeafWithName(pPath);
}

// Depth-first search in document order for the first leaf whose dotted path
// equals pPath. The node array holds the tree in document order with a level
// per node, so the walk replays the parent links over that array instead of
// recursing: depth and memory depend on the length of pPath, never on how
// deeply the text nests. A subtree whose branch path is not a prefix of pPath
// is passed over.
const LEAF_STRUCT* ParamParser::FindLeafWithName(const char* pPath) const
{
    const NODE_STRUCT* pNodes = m_pOutTree->pNodes;
    const int iNumNodes = m_pOutTree->iNumNodes;
    if (pNodes[0].iNodeType != NODE_TYPE_BRANCH)
        return nullptr;

    // Open branches form a stack of consecutive levels; iTop is the height of
    // its top (0 for the root). Only branches whose full name is not empty and
    // matches the start of pPath get an entry, holding the offset in pPath
    // just past "fullname.": each such entry uses up at least one character
    // of pPath.
    struct Open
    {
        int iHeight;
        std::size_t nMatched;
    };
    const std::size_t nPathLength = std::strlen(pPath);
    std::unique_ptr<Open[]> pOpen(new (std::nothrow) Open[nPathLength + 1]);
    if (!pOpen)
        return nullptr;
    std::size_t nOpen = 0;
    int iDeadHeight = -1; // height of an open branch that cannot lead to pPath, or -1

    const int iBase = pNodes[0].iLevel;
    int iTop = -1;
    for (int i = 0; i < iNumNodes && pNodes[i].pNodeData != nullptr; ++i)
    {
        const NODE_STRUCT& node = pNodes[i];
        if (i > 0)
        {
            if (node.iLevel <= iBase)
                break; // outside the root group
            const int iParentHeight = node.iLevel - iBase - 1;
            if (iTop > iParentHeight)
            {
                iTop = iParentHeight;
                while (nOpen > 0 && pOpen[nOpen - 1].iHeight > iTop)
                    --nOpen;
                if (iDeadHeight > iTop)
                    iDeadHeight = -1;
            }
            if (iParentHeight != iTop)
                continue; // too deep for the open branch: not attached
        }

        const std::size_t nMatched = nOpen > 0 ? pOpen[nOpen - 1].nMatched : 0;
        if (node.iNodeType == NODE_TYPE_LEAF)
        {
            const LEAF_STRUCT* pLeaf = static_cast<const LEAF_STRUCT*>(node.pNodeData);
            if (iDeadHeight < 0 && std::strcmp(pPath + nMatched, pLeaf->pszName) == 0)
                return pLeaf;
            continue;
        }

        ++iTop;
        if (iDeadHeight >= 0)
            continue;
        const char* pszName = static_cast<const BRANCH_STRUCT*>(node.pNodeData)->pszName;
        const std::size_t nName = std::strlen(pszName);
        if (nOpen == 0 && nName == 0)
            continue; // the full name is still empty
        if (nMatched + nName < nPathLength &&
            std::strncmp(pPath + nMatched, pszName, nName) == 0 &&
            pPath[nMatched + nName] == '.')
            pOpen[nOpen++] = Open{iTop, nMatched + nName + 1};
        else
            iDeadHeight = iTop;
    }
    return nullptr;
}

bool ParamParser::IsParamLeafBranch(const BRANCH_STRUCT* pBranch) const
{
    return pBranch != nullptr && pBranch->iNumChildren > 0 && pBranch->pChildren != nullptr &&
           pBranch->pChildren[0].iNodeType == NODE_TYPE_LEAF;
}

} // namespace AMI
} // namespace QuarvelinModelBuilder
