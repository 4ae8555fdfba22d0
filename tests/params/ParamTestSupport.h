// Helpers shared by the parameter-string tests.
#ifndef QUARVELIN_TESTS_PARAMTESTSUPPORT_H
#define QUARVELIN_TESTS_PARAMTESTSUPPORT_H

#include <string>
#include <vector>

#include "ParamTree.h"

// Owns the tree of one parse and the code it returned.
struct ParsedText
{
    // Hands GetParsedTree a writable, NUL-terminated copy of the text, so the caller's string is
    // never passed to the parser.
    explicit ParsedText(const std::string& sText)
    {
        std::vector<char> text(sText.begin(), sText.end());
        text.push_back('\0');
        iResult = GetParsedTree(text.data(), &pTree);
    }
    // Copying is deleted so that each tree is freed by exactly one destructor.
    ~ParsedText() { FreeParsedTree(&pTree); }
    ParsedText(const ParsedText&) = delete;
    ParsedText& operator=(const ParsedText&) = delete;

    const NODE_STRUCT& Node(int i) const { return pTree->pNodes[i]; }
    const BRANCH_STRUCT* Branch(int i) const
    {
        return static_cast<const BRANCH_STRUCT*>(Node(i).pNodeData);
    }
    const LEAF_STRUCT* Leaf(int i) const { return static_cast<const LEAF_STRUCT*>(Node(i).pNodeData); }
    // Counts the nodes from the start that have data, stopping at the first empty one or at
    // iNumNodes; needs a parse that left a tree in pTree.
    int NodesMade() const
    {
        int n = 0;
        while (n < pTree->iNumNodes && pTree->pNodes[n].pNodeData != nullptr)
            ++n;
        return n;
    }

    PTREE pTree = nullptr;
    int iResult = -1;
};

#endif
