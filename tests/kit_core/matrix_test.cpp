// Matrix shape, capacity and loading rules.
#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "Quarvelin/Matrix.h"
#include "TestSupport.h"

using namespace QuarvelinModelBuilder;
using kit_core_test::Literal;

namespace {

// Exposes the bookkeeping of a matrix.
template <class T>
struct MatrixProbe : Matrix<T> {
    size_t Dimensions() const { return this->m_nDimensions; }
    size_t Capacity() const { return this->m_iMaxElements; }
    // Extents and Strides copy exactly m_nDimensions entries, so after a drop from three to two
    // dimensions only the first two entries show.
    std::vector<size_t> Extents() const
    {
        return std::vector<size_t>(this->m_piDimension, this->m_piDimension + this->m_nDimensions);
    }
    std::vector<size_t> Strides() const
    {
        return std::vector<size_t>(this->m_piColumnMajorStride,
                                   this->m_piColumnMajorStride + this->m_nDimensions);
    }
};

} // namespace

TEST(MatrixTest, DefaultIsEmptyTwoDimensional)
{
    // A default matrix has two dimensions but no elements, so every extent and stride is zero and
    // there is no storage.
    MatrixProbe<double> m;
    EXPECT_EQ(m.Dimensions(), 2u);
    EXPECT_EQ(m.NumElements(), 0u);
    EXPECT_EQ(m.Capacity(), 0u);
    EXPECT_EQ(m.Extents(), (std::vector<size_t>{0, 0}));
    EXPECT_EQ(m.Strides(), (std::vector<size_t>{0, 0}));
    EXPECT_EQ(m.GetData(), nullptr);
}

TEST(MatrixTest, ResizeComputesColumnMajorStridesAndOnlyGrowsStorage)
{
    MatrixProbe<double> m;
    const size_t row3[2] = {1, 3};
    m.ResizeMultidimensional(2, row3);
    EXPECT_EQ(m.NumElements(), 3u);
    EXPECT_EQ(m.Capacity(), 3u);
    // Strides are column-major products of the earlier extents: for {1, 3} they are 1 and 1 = 1.
    EXPECT_EQ(m.Strides(), (std::vector<size_t>{1, 1}));
    const double values[3] = {1.0, 2.0, 3.0};
    m.CopyFrom(values, 3);
    const double* pStorage = m.GetData();

    const size_t empty[2] = {0, 0};
    // Shrinking to zero elements keeps capacity 3 and the same pointer, because storage only ever
    // grows.
    m.ResizeMultidimensional(2, empty);
    EXPECT_EQ(m.NumElements(), 0u);
    EXPECT_EQ(m.Capacity(), 3u);
    EXPECT_EQ(m.GetData(), pStorage);

    const size_t col2[2] = {2, 1}; // fits the capacity: values kept
    m.ResizeMultidimensional(2, col2);
    EXPECT_EQ(m.GetData(), pStorage);
    // Element 1 still holds 2.0 from the earlier CopyFrom because no new storage was made.
    EXPECT_EQ(m.GetData()[1], 2.0);

    const size_t cube[3] = {2, 3, 4};
    m.ResizeMultidimensional(3, cube);
    EXPECT_EQ(m.NumElements(), 24u);
    EXPECT_EQ(m.Capacity(), 24u);
    EXPECT_EQ(m.Extents(), (std::vector<size_t>{2, 3, 4}));
    // For {2, 3, 4}: stride 0 is 1, stride 1 is 2, stride 2 is 2 * 3 = 6, and the element count is
    // 2 * 3 * 4 = 24, which exceeds capacity 3 and so regrows it.
    EXPECT_EQ(m.Strides(), (std::vector<size_t>{1, 2, 6}));

    m.ResizeMultidimensional(2, row3); // back to two dimensions
    EXPECT_EQ(m.Dimensions(), 2u);
    EXPECT_EQ(m.Strides(), (std::vector<size_t>{1, 1}));
    // Capacity keeps 24 although only 3 elements are in use.
    EXPECT_EQ(m.Capacity(), 24u);
}

TEST(MatrixTest, CopyFromTruncatesOrPadsWithZeros)
{
    const size_t row3[2] = {1, 3};
    const double values[5] = {1.0, 2.0, 3.0, 4.0, 5.0};
    Matrix<double> m;
    m.ResizeMultidimensional(2, row3);
    // Five values into three elements: only the first three are copied.
    m.CopyFrom(values, 5);
    EXPECT_EQ(std::vector<double>(m.GetData(), m.GetData() + 3), (std::vector<double>{1, 2, 3}));
    m.CopyFrom(values + 3, 2);
    EXPECT_EQ(std::vector<double>(m.GetData(), m.GetData() + 3), (std::vector<double>{4, 5, 0}));
    // A count of zero, with a non-null pointer, zeroes every element.
    m.CopyFrom(values, 0);
    EXPECT_EQ(std::vector<double>(m.GetData(), m.GetData() + 3), (std::vector<double>{0, 0, 0}));

    using C = std::complex<double>;
    const C pairs[1] = {C(-2.0, 3.0)};
    Matrix<C> c;
    const size_t row2[2] = {1, 2};
    c.ResizeMultidimensional(2, row2);
    c.CopyFrom(pairs, 1);
    EXPECT_EQ(c.GetData()[0], C(-2.0, 3.0));
    EXPECT_EQ(c.GetData()[1], C(0.0, 0.0));
}

TEST(MatrixDeathTest, PreconditionsStop)
{
    Matrix<double> m;
    const size_t one[1] = {3};
    // Each death case checks that stderr holds the text of the failed condition.
    EXPECT_DEATH(m.ResizeMultidimensional(1, one), Literal("`nDimensions >= 2'"));
    EXPECT_DEATH(m.ResizeMultidimensional(2, nullptr), Literal("`piDimension'"));
    EXPECT_DEATH(m.CopyFrom(static_cast<const double*>(nullptr), 0), Literal("`pData != 0'"));
    double a = 1.0;
    EXPECT_DEATH(MatrixUtilities::Copy<double>(&a, nullptr, 1), Literal("pIn != 0 && pOut != 0"));
    MatrixUtilities::Copy<double>(nullptr, nullptr, 0); // nothing to copy, nothing tested
}
