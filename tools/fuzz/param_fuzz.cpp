// Fuzz target: parse any text, then look up every leaf of the tree by its
// dotted path and read it as every kind.
//
// The lookup is checked against a plain depth-first walk over the branches'
// child lists: for each dotted path the reader must return the first leaf in
// document order that has it, and null for a path that no leaf has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ParamTree.h"
#include "Quarvelin/Models/AMI/AmiParamParser.h"

using QuarvelinModelBuilder::AMI::ParamParser;

namespace {

void Check(bool bCondition)
{
    if (!bCondition)
        std::abort();
}

// Every leaf's dotted path, mapped to the first leaf that has it.
std::map<std::string, const LEAF_STRUCT*> LeavesByPath(const BRANCH_STRUCT* pRoot)
{
    std::map<std::string, const LEAF_STRUCT*> leaves;
    struct Frame
    {
        const BRANCH_STRUCT* pBranch;
        std::string sFullName;
        int iNext;
    };
    std::vector<Frame> stack{{pRoot, pRoot->pszName, 0}};
    while (!stack.empty())
    {
        Frame& top = stack.back();
        if (top.iNext >= top.pBranch->iNumChildren)
        {
            stack.pop_back();
            continue;
        }
        const NODE_STRUCT& child = top.pBranch->pChildren[top.iNext++];
        const std::string sPrefix = top.sFullName.empty() ? "" : top.sFullName + ".";
        if (child.iNodeType == NODE_TYPE_BRANCH)
        {
            const BRANCH_STRUCT* pBranch = static_cast<const BRANCH_STRUCT*>(child.pNodeData);
            stack.push_back(Frame{pBranch, sPrefix + pBranch->pszName, 0});
        }
        else
        {
            const LEAF_STRUCT* pLeaf = static_cast<const LEAF_STRUCT*>(child.pNodeData);
            leaves.emplace(sPrefix + pLeaf->pszName, pLeaf);
        }
    }
    return leaves;
}

void ReadEveryKind(const ParamParser& reader, const char* pszPath)
{
    double d = 0.0;
    int i = 0;
    bool b = false;
    char* psz = nullptr;
    reader.GetValue(d, pszPath);
    reader.GetValue(i, pszPath);
    reader.GetValue(b, pszPath);
    if (reader.GetValue(psz, pszPath))
        Check(psz != nullptr);
    delete[] psz;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string sText(reinterpret_cast<const char*>(pData), nSize);
    const char* pszText = sText.c_str(); // up to the first zero byte

    GetValueType(pszText);
    ISValidBuffer(pszText, nullptr);

    ParamParser reader(pszText);
    const char* const fixed[] = {"Ornavel.Init_Returns_Impulse", "Ornavel.GetWave_Exists",
                                 "Ornavel.LTI_RX_Signal_Path.corner", "", ".", "a", "a.b"};
    for (const char* pszPath : fixed)
        ReadEveryKind(reader, pszPath);

    // The reader's own tree, parsed again here to walk its child lists.
    std::vector<char> copy(pszText, pszText + sText.size() + 1);
    PTREE pTree = nullptr;
    const int iResult = GetParsedTree(copy.data(), &pTree);
    Check((iResult == PTREE_OK) == reader.m_bIsValid);
    Check((iResult == PTREE_OK) == (pTree != nullptr));
    if (pTree != nullptr && pTree->pNodes[0].pNodeData != nullptr &&
        pTree->pNodes[0].iNodeType == NODE_TYPE_BRANCH)
    {
        const auto leaves = LeavesByPath(static_cast<const BRANCH_STRUCT*>(pTree->pNodes[0].pNodeData));
        for (const auto& entry : leaves)
        {
            const LEAF_STRUCT* pFound = reader.GetLeaf(entry.first.c_str());
            Check(pFound != nullptr);
            Check(std::string(pFound->pszName) == entry.second->pszName);
            // Same place in the document: same values.
            Check(pFound->iNumValues == entry.second->iNumValues);
            for (int i = 0; i < pFound->iNumValues; ++i)
                Check(std::string(pFound->pValues[i].pszValue) == entry.second->pValues[i].pszValue);
            ReadEveryKind(reader, entry.first.c_str());
            const std::string sLonger = entry.first + "x";
            Check((reader.GetLeaf(sLonger.c_str()) != nullptr) == (leaves.count(sLonger) > 0));
        }
    }
    FreeParsedTree(&pTree);
    return 0;
}
