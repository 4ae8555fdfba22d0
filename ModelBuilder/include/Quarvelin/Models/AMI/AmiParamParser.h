// Reader of IBIS-AMI parameter strings.
//
// The constructor parses the string into a parameter tree; GetValue then reads
// a leaf's first value by dotted path (root.branch...leaf, names compared
// exactly), the first such leaf in document order. A missing leaf, a leaf
// without values or a first value of another kind gives false and leaves the
// target untouched. Numbers are read with "." as the decimal point whatever
// the host's locale.
#ifndef QUARVELIN_MODELS_AMI_AMIPARAMPARSER_H
#define QUARVELIN_MODELS_AMI_AMIPARAMPARSER_H

// Records of the parameter tree (defined by the C parser).
typedef struct _tagTree* PTREE;
typedef struct _tagBranchStruct BRANCH_STRUCT;
typedef struct _tagLeafStruct LEAF_STRUCT;

namespace QuarvelinModelBuilder {
namespace AMI {

class ParamParser
{
public:
    // A null or unparsable string gives an invalid reader: every GetValue is false.
    explicit ParamParser(const char* pString);
    ~ParamParser();

    ParamParser(const ParamParser&) = delete;
    ParamParser& operator=(const ParamParser&) = delete;

    // Integer or Float values (decimal or hexadecimal forms, exponents, inf, nan).
    bool GetValue(double& dValue, const char* pPath) const;
    // As the double read, truncated toward zero; false for NaN or a value
    // outside the int range.
    bool GetValue(int& iValue, const char* pPath) const;
    // Boolean values (written exactly True or False).
    bool GetValue(bool& bValue, const char* pPath) const;
    // String values: the text without its first and last character (the
    // quotation marks of a quoted value), in a new array allocated with
    // new[]. A non-null pValue is released with delete[] first. The caller
    // owns the result and releases it with delete[].
    bool GetValue(char*& pValue, const char* pPath) const;

    // The first leaf with the dotted path pPath, or null.
    const LEAF_STRUCT* GetLeaf(const char* pPath) const;

    bool m_bIsValid;

private:
    const LEAF_STRUCT* FindLeafWithName(const char* pPath) const;
    bool IsParamLeafBranch(const BRANCH_STRUCT* pBranch) const;

    PTREE m_pOutTree;
};

} // namespace AMI
} // namespace QuarvelinModelBuilder

#endif
