#include "AmiLifetime.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace AmiGlue {
namespace Lifetime {

// A seat of the table of calls in flight: the thread in the call (0 when
// the seat is free) and the record its call noted. Each seat has a cache
// line of its own, so that calls on different threads do not meet.
struct alignas(64) Seat {
    std::atomic<std::uintptr_t> iThread{0};
    void* pRecord = nullptr;
};

namespace {

constexpr std::size_t kSeatBits = 8;
constexpr std::size_t kSeats = std::size_t(1) << kSeatBits;
Seat gSeats[kSeats];
std::atomic<bool> gTornDown{false};

// The lasting objects, the last made first; written only while the library
// is being loaded or unloaded, one thread at a time.
LastingBase* gLasting = nullptr;

std::uintptr_t ThisThread() noexcept
{
#if defined(_WIN32)
    return std::uintptr_t(GetCurrentThreadId()) + 1;
#else
    return reinterpret_cast<std::uintptr_t>(pthread_self());
#endif
}

// Where a thread starts looking for a seat: spread by a multiplicative hash,
// so that a thread finds its seat again at once in the common case.
std::size_t FirstSeat(std::uintptr_t iThread) noexcept
{
    return static_cast<std::size_t>((std::uint64_t(iThread) * 0x9E3779B97F4A7C15ull) >>
                                    (64 - kSeatBits));
}

Seat& TakeSeat(std::uintptr_t iThread) noexcept
{
    for (;;) {
        for (std::size_t n = 0, i = FirstSeat(iThread); n < kSeats; ++n, i = (i + 1) % kSeats) {
            std::uintptr_t iFree = 0;
            if (gSeats[i].iThread.load(std::memory_order_relaxed) == 0 &&
                gSeats[i].iThread.compare_exchange_strong(iFree, iThread, std::memory_order_seq_cst))
                return gSeats[i];
        }
        // More calls in flight than seats: wait for one to end.
        std::this_thread::yield();
    }
}

// Marks the teardown; true when no call was in flight, so that none can be.
// A call takes its seat before it looks for the mark, and the teardown
// marks before it looks at the seats: one of the two sees the other.
bool BeginTeardown() noexcept
{
    gTornDown.store(true, std::memory_order_seq_cst);
    for (const Seat& seat : gSeats)
        if (seat.iThread.load(std::memory_order_seq_cst) != 0)
            return false;
    return true;
}

} // namespace

Call::Call(void* pRecord) noexcept : m_pSeat(nullptr)
{
    Seat& seat = TakeSeat(ThisThread());
    if (gTornDown.load(std::memory_order_seq_cst)) {
        seat.iThread.store(0, std::memory_order_release);
        return;
    }
    seat.pRecord = pRecord;
    m_pSeat = &seat;
}

Call::~Call()
{
    if (m_pSeat != nullptr)
        m_pSeat->iThread.store(0, std::memory_order_release);
}

void* CurrentRecord() noexcept
{
    const std::uintptr_t iThread = ThisThread();
    for (std::size_t n = 0, i = FirstSeat(iThread); n < kSeats; ++n, i = (i + 1) % kSeats)
        if (gSeats[i].iThread.load(std::memory_order_relaxed) == iThread)
            return gSeats[i].pRecord;
    return nullptr;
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
