#include "AmiLifetime.h"

#include <atomic>
#include <cstdint>

namespace AmiGlue {
namespace Lifetime {
namespace {

// The calls in flight, with the teardown's mark in the top bit. One word
// makes admission and the teardown's look a single order: a call counted
// before the mark is seen by the teardown, a call counted after it sees
// the mark.
constexpr std::uint64_t kTornDown = std::uint64_t(1) << 63;
std::atomic<std::uint64_t> gCalls{0};

// The lasting objects, the last made first; written only while the library
// is being loaded or unloaded, one thread at a time.
LastingBase* gLasting = nullptr;

// Marks the teardown; true when no call was in flight, so that none can be.
bool BeginTeardown() noexcept
{
    return (gCalls.fetch_or(kTornDown, std::memory_order_acq_rel) & ~kTornDown) == 0;
}

} // namespace

bool Enter() noexcept
{
    if ((gCalls.fetch_add(1, std::memory_order_acquire) & kTornDown) == 0)
        return true;
    gCalls.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

void Leave() noexcept
{
    gCalls.fetch_sub(1, std::memory_order_release);
}

void LastingBase::Enlist(void (*pEnd)(LastingBase*)) noexcept
{
    m_pEnd = pEnd;
    m_pNext = gLasting;
    gLasting = this;
}

void EndAll() noexcept
{
    while (gLasting != nullptr) {
        LastingBase* const pObject = gLasting;
        gLasting = pObject->m_pNext;
        pObject->m_pEnd(pObject);
    }
}

namespace {

// The one teardown, run by the C runtime when the library is unloaded or
// the process exits. Made before every other static object of the library,
// it runs after their destructors.
struct Teardown {
    ~Teardown()
    {
        if (BeginTeardown())
            EndAll();
    }
};

__attribute__((init_priority(101))) Teardown gTeardown;

} // namespace

} // namespace Lifetime
} // namespace AmiGlue
