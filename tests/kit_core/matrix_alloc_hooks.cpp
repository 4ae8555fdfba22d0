// The array forms of operator new and delete for test_kit_matrix_alloc, over
// the single-object forms: while tracking, allocation number glFailAt throws
// std::bad_alloc and the arrays allocated and not yet freed are kept.
#include <cstddef>
#include <new>

namespace matrix_alloc_test {

bool gbTracking = false;
long glFailAt = -1; // index of the array allocation that fails, -1 for none
long glCalls = 0;   // array allocations asked for while tracking
size_t giLive = 0;  // arrays allocated while tracking and not yet freed

namespace {

const size_t kMaxLive = 64;
void* gpLive[kMaxLive];

void Forget(void* p)
{
    for (size_t i = 0; i < giLive; ++i) {
        if (gpLive[i] == p) {
            gpLive[i] = gpLive[--giLive];
            return;
        }
    }
}

} // namespace

void* Allocate(std::size_t iSize)
{
    if (gbTracking && glCalls++ == glFailAt)
        throw std::bad_alloc();
    void* p = ::operator new(iSize);
    if (gbTracking && giLive < kMaxLive)
        gpLive[giLive++] = p;
    return p;
}

void Release(void* p) noexcept
{
    if (gbTracking && p != nullptr)
        Forget(p);
    ::operator delete(p);
}

} // namespace matrix_alloc_test

void* operator new[](std::size_t iSize)
{
    return matrix_alloc_test::Allocate(iSize);
}

void operator delete[](void* p) noexcept
{
    matrix_alloc_test::Release(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    matrix_alloc_test::Release(p);
}
