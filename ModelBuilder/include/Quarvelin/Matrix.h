// An n-dimensional array of at least two dimensions, stored column-major in
// storage it owns: the first index varies fastest.
#ifndef QUARVELIN_MATRIX_H
#define QUARVELIN_MATRIX_H

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>

#include "Quarvelin/DFAssert.h"

namespace QuarvelinModelBuilder {

namespace MatrixUtilities {

template <class T>
void Copy(const T* pIn, T* pOut, size_t iElements)
{
    if (iElements == 0)
        return;
    DF_ASSERT(pIn != 0 && pOut != 0);
    std::copy(pIn, pIn + iElements, pOut);
}

template <class T>
void Zero(T* pIn, size_t iElements)
{
    std::fill(pIn, pIn + iElements, T());
}

} // namespace MatrixUtilities

template <class T>
class Matrix {
public:
    // A failed allocation leaves nothing allocated: the extent array is held
    // by a local owner until the stride array exists too.
    Matrix()
        : m_pData(nullptr), m_nDimensions(2), m_piDimension(nullptr), m_iNumElements(0),
          m_iMaxElements(0), m_piColumnMajorStride(nullptr)
    {
        std::unique_ptr<size_t[]> pDimension(new size_t[2]());
        m_piColumnMajorStride = new size_t[2]();
        m_piDimension = pDimension.release();
    }

    ~Matrix()
    {
        delete[] m_pData;
        delete[] m_piDimension;
        delete[] m_piColumnMajorStride;
    }

    // The matrix owns its storage; copying it would release that twice.
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;

    // Gives the matrix new extents. Storage only grows: a shape that fits the
    // capacity keeps the stored values, a larger one discards them.
    void ResizeMultidimensional(size_t nDimensions, const size_t* piDimension)
    {
        DF_ASSERT(nDimensions >= 2);
        DF_ASSERT(piDimension);
        size_t iCount = 1;
        for (size_t k = 0; k < nDimensions; ++k)
            iCount *= piDimension[k];
        if (nDimensions > m_nDimensions) {
            // Both new arrays first: a failed allocation leaves the matrix as
            // it was, with nothing leaked.
            std::unique_ptr<size_t[]> pDimension(new size_t[nDimensions]);
            size_t* pStride = new size_t[nDimensions];
            delete[] m_piDimension;
            delete[] m_piColumnMajorStride;
            m_piDimension = pDimension.release();
            m_piColumnMajorStride = pStride;
        }
        m_nDimensions = nDimensions;
        m_iNumElements = iCount;
        if (iCount > m_iMaxElements)
            SetMaxElements(iCount);
        size_t iStride = 1;
        for (size_t k = 0; k < nDimensions; ++k) {
            m_piDimension[k] = piDimension[k];
            m_piColumnMajorStride[k] = iStride;
            iStride *= piDimension[k];
        }
    }

    // Sets the capacity; old values are not carried over, new items are zero.
    void SetMaxElements(size_t iMaxElements)
    {
        if (iMaxElements == m_iMaxElements)
            return;
        delete[] m_pData;
        m_pData = nullptr;
        m_iMaxElements = 0;
        if (iMaxElements > 0)
            m_pData = new T[iMaxElements]();
        m_iMaxElements = iMaxElements;
    }

    size_t NumElements() const { return m_iNumElements; }

    // The elements in storage order, NumElements() of them.
    T* GetData() { return m_pData; }
    const T* GetData() const { return m_pData; }

    // Loads the first elements from a plain array; a short array leaves zeros
    // at the end, surplus input is ignored.
    template <class T2>
    void CopyFrom(const T2* pData, size_t iSize)
    {
        static_assert(std::is_same<T, T2>::value, "CopyFrom takes items of the matrix's own type");
        DF_ASSERT(pData != 0);
        const size_t k = std::min(iSize, NumElements());
        MatrixUtilities::Copy<T>(pData, m_pData, k);
        if (k < NumElements())
            MatrixUtilities::Zero<T>(m_pData + k, NumElements() - k);
    }

protected:
    T* m_pData;
    size_t m_nDimensions;
    size_t* m_piDimension;
    size_t m_iNumElements;
    size_t m_iMaxElements;
    size_t* m_piColumnMajorStride;
};

} // namespace QuarvelinModelBuilder

#endif
