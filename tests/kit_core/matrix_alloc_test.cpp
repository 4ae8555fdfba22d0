// Allocation failures in Matrix: this program replaces the array forms of
// operator new and delete (matrix_alloc_hooks.cpp) so that one chosen array
// allocation fails while the arrays in use are tracked. Every failure must
// surface as std::bad_alloc and leave no array behind.
#include <gtest/gtest.h>

#include <complex>
#include <cstddef>
#include <functional>
#include <new>
#include <vector>

#include "Quarvelin/Matrix.h"

// The replaced operators live in another file, out of the compiler's sight
// here: inlined into the tests, they confuse its new/delete pairing checks.
namespace matrix_alloc_test {
extern bool gbTracking;
extern long glFailAt;
extern long glCalls;
extern size_t giLive;
} // namespace matrix_alloc_test

using namespace matrix_alloc_test;

namespace {

using QuarvelinModelBuilder::Matrix;

// Tracks the array allocations of one scope, failing the chosen one.
class FailureWindow
{
public:
    explicit FailureWindow(long lFailAt)
    {
        glFailAt = lFailAt;
        glCalls = 0;
        giLive = 0;
        gbTracking = true;
    }
    ~FailureWindow() { gbTracking = false; }
    FailureWindow(const FailureWindow&) = delete;
    FailureWindow& operator=(const FailureWindow&) = delete;

    long Calls() const { return glCalls; }
    size_t Live() const { return giLive; }
};

template <class T>
struct MatrixProbe : Matrix<T> {
    size_t Dimensions() const { return this->m_nDimensions; }
    std::vector<size_t> Extents() const
    {
        return std::vector<size_t>(this->m_piDimension, this->m_piDimension + this->m_nDimensions);
    }
};

// Runs body with the first, second, ... array allocation failing, until a
// run makes all of its iAllocations allocations: every failure must come out
// as std::bad_alloc, and no run may leave an array behind.
void FailEachAllocationInTurn(long iAllocations, const std::function<void(long lFailAt)>& body)
{
    for (long lFailAt = 0;; ++lFailAt) {
        SCOPED_TRACE(lFailAt);
        bool bThrew = false;
        long lCalls = 0;
        size_t iLive = 0;
        {
            FailureWindow window(lFailAt);
            try {
                body(lFailAt);
            } catch (const std::bad_alloc&) {
                bThrew = true;
            }
            lCalls = window.Calls();
            iLive = window.Live();
        }
        EXPECT_EQ(iLive, 0u);
        if (!bThrew) {
            EXPECT_EQ(lCalls, iAllocations);
            EXPECT_EQ(lFailAt, iAllocations);
            break;
        }
    }
}

} // namespace

// The default constructor makes two arrays (extents, strides): whichever
// fails, the other is not kept.
TEST(MatrixAllocationTest, FailedDefaultConstructionHoldsNothing)
{
    FailEachAllocationInTurn(4, [](long) {
        Matrix<double> m;
        Matrix<std::complex<double>> c;
        // Seen from outside, so that the compiler keeps their allocations.
        __asm__ __volatile__("" : : "r"(&m), "r"(&c) : "memory");
    });
}

// Growing the number of dimensions makes two new arrays before the storage:
// a failure of either leaves the matrix as it was, and nothing leaks in any
// case. Allocations 0 and 1 are the constructor's, 2 the first storage, 3
// and 4 the new extent and stride arrays, 5 the larger storage.
TEST(MatrixAllocationTest, FailedResizeLeaksNothing)
{
    const size_t row3[2] = {1, 3};
    const size_t cube[3] = {2, 3, 4};
    FailEachAllocationInTurn(6, [&](long lFailAt) {
        MatrixProbe<double> m;
        m.ResizeMultidimensional(2, row3);
        try {
            m.ResizeMultidimensional(3, cube);
        } catch (const std::bad_alloc&) {
            if (lFailAt == 3 || lFailAt == 4) {
                EXPECT_EQ(m.Dimensions(), 2u);
                EXPECT_EQ(m.Extents(), (std::vector<size_t>{1, 3}));
                EXPECT_EQ(m.NumElements(), 3u);
            }
            throw;
        }
        EXPECT_EQ(m.Dimensions(), 3u);
        EXPECT_EQ(m.NumElements(), 24u);
    });
}
