#include "AmiThreadTexts.h"

#include "AmiLifetime.h"
#include "Quarvelin/ReadyLock.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace AmiGlue {
namespace ThreadTexts {
namespace {

// Who the calling thread is, read from the thread itself: unique among the
// process's living threads, and read through nothing that another copy of
// the C library can number or write (a host that loads models with dlmopen
// gives each namespace a copy of its own, with its own numbering of
// thread-specific keys over one per-thread store that all copies share).
struct ThreadIdentity {
#if defined(_WIN32)
    DWORD iThread = 0;
#else
    // The thread's descriptor, which a new thread is given as soon as the
    // last one to hold it has ended, and its CPU clock, which the C library
    // makes from its kernel thread id (no system call): that id comes back
    // only once the kernel has gone through all the others.
    std::uintptr_t iDescriptor = 0;
    clockid_t iClock = 0;
#endif

    bool operator==(const ThreadIdentity& other) const noexcept
    {
#if defined(_WIN32)
        return iThread == other.iThread;
#else
        return iDescriptor == other.iDescriptor && iClock == other.iClock;
#endif
    }

    std::size_t Hash() const noexcept
    {
#if defined(_WIN32)
        const std::uint64_t iBits = iThread;
#else
        const std::uint64_t iBits = std::uint64_t(iDescriptor) ^ (std::uint64_t(std::uint32_t(iClock)) << 17);
#endif
        return static_cast<std::size_t>((iBits * 0x9E3779B97F4A7C15ull) >> 32);
    }
};

ThreadIdentity CurrentThread() noexcept
{
    ThreadIdentity identity;
#if defined(_WIN32)
    identity.iThread = GetCurrentThreadId();
#else
    const pthread_t self = pthread_self();
    identity.iDescriptor = static_cast<std::uintptr_t>(self);
    if (pthread_getcpuclockid(self, &identity.iClock) != 0)
        identity.iClock = 0;
#endif
    return identity;
}

#if !defined(_WIN32)
// True once the thread with this kernel id has ended in this process. A
// new thread that was given the same id only keeps the old text a little
// longer.
bool ThreadHasEnded(long iProcess, long iThread) noexcept
{
    return syscall(SYS_tgkill, iProcess, iThread, 0) == -1 && errno == ESRCH;
}
#endif

struct Slot {
    HostText pText;
    ThreadIdentity identity;
    Slot* pPrev = nullptr;
    Slot* pNext = nullptr;
    Slot* pNextInBucket = nullptr;  // while the slot can be looked up
#if defined(_WIN32)
    // Set as the thread ends (the loader tells the library): the slot goes
    // at the next look at the slots, as a Linux thread's does once the
    // kernel no longer knows it.
    bool bEnded = false;
#else
    // The thread the slot belongs to: its kernel id, and the process it was
    // made in. A forked child inherits the slots of the parent's threads; its
    // forking thread (with an id of the child's) makes a new one. A slot of
    // another process is never freed before the library goes, and there are
    // no more of them than threads at the fork.
    long iThread = 0;
    long iProcess = 0;
#endif
};

// The slots of the threads that called AMI_Init, found by the thread's
// identity, and the texts of closed instances. Each library has its own,
// made when it is loaded and destroyed when it is unloaded.
class Slots {
public:
    Slots() noexcept { QuarvelinModelBuilder::MakeLockReady(m_Lock); }

    // The library is being unloaded: no thread can call it any more.
    ~Slots()
    {
        FreeList(m_pSlots);
        if (m_ppBuckets != m_aFirstBuckets)
            delete[] m_ppBuckets;
    }

    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;

    // The calling thread's slot, made on its first call (null when it
    // cannot be); frees on the way the slots of threads that have ended and
    // the texts retired by earlier calls.
    Slot* Make() noexcept
    {
        const ThreadIdentity identity = CurrentThread();
        Slot* pSlot = nullptr;
        Slot* pEnded = nullptr;
        std::list<HostText> lRetired;
        {
            Hold lock(m_Lock);
            if (!lock)
                return nullptr;
            pSlot = Find(identity);
            if (pSlot == nullptr)
                pSlot = Add(identity);
            pEnded = TakeEnded(lRetired);
        }
        FreeList(pEnded);
        return pSlot;
    }

    // Empties the calling thread's last text in place, if it has one.
    void EmptyOwn() noexcept
    {
        const ThreadIdentity identity = CurrentThread();
        Hold lock(m_Lock);
        if (!lock)
            return;
        if (Slot* pSlot = Find(identity))
            EmptyUnshared(pSlot->pText);
    }

    void ReleaseEnded() noexcept
    {
        Slot* pEnded = nullptr;
        std::list<HostText> lRetired;
        {
            Hold lock(m_Lock);
            if (!lock)
                return;
            pEnded = TakeEnded(lRetired);
        }
        FreeList(pEnded);
    }

    void Retire(std::list<HostText>& lTexts) noexcept
    {
        Hold lock(m_Lock);
        if (!lock)
            return;
        for (HostText& pText : lTexts)
            if (pText)
                pText->clear();
        m_lRetired.splice(m_lRetired.end(), lTexts);
    }

    // Texts are emptied under the lock: a thread's last text may be its
    // live instance's too, which another thread may be closing.
    void Empty(const HostText& pText) noexcept
    {
        if (!pText)
            return;
        Hold lock(m_Lock);
        if (!lock)
            return;
        EmptyUnshared(pText);
    }

#if defined(_WIN32)
    // Called as a thread ends: its text stays for the host until the slots
    // are next looked at, and its id may be given to a new thread at once.
    void ThreadDetached() noexcept
    {
        const ThreadIdentity identity = CurrentThread();
        Hold lock(m_Lock);
        if (!lock)
            return;
        if (Slot* pSlot = Find(identity)) {
            Unhash(pSlot);
            pSlot->bEnded = true;
        }
    }
#endif

private:
    // The lock, held or not. It cannot be taken only where the thread
    // runtime makes its record at its first use (Windows) and memory has
    // been gone since the library was loaded: then it has never been taken,
    // so there is no slot and no text yet, and a caller that finds it not
    // held has nothing to do (a slot cannot be made).
    class Hold {
    public:
        explicit Hold(std::mutex& lock) noexcept : m_Lock(lock, std::defer_lock)
        {
            try {
                m_Lock.lock();
            } catch (...) {
            }
        }
        explicit operator bool() const noexcept { return m_Lock.owns_lock(); }

    private:
        std::unique_lock<std::mutex> m_Lock;
    };

    // The lock is held by the callers of everything below.

    // Empties a slot's text unless an instance was made with it: that text
    // stays as it was until its instance is closed, which empties it. The
    // slot may also have been taken over by a new thread with the identity
    // of one that ended, which must not reach the old thread's instance.
    // Only the slot and the instance (or, once closed, the retired list,
    // where it is already empty) hold a text, and copies are made only
    // before the text is handed out.
    static void EmptyUnshared(const HostText& pText) noexcept
    {
        if (pText && pText.use_count() == 1)
            pText->clear();
    }

    Slot* Find(const ThreadIdentity& identity) const noexcept
    {
        for (Slot* pSlot = m_ppBuckets[Bucket(identity)]; pSlot != nullptr;
             pSlot = pSlot->pNextInBucket)
            if (pSlot->identity == identity)
                return pSlot;
        return nullptr;
    }

    Slot* Add(const ThreadIdentity& identity) noexcept
    {
        Slot* pSlot = new (std::nothrow) Slot;
        if (pSlot == nullptr)
            return nullptr;
        pSlot->identity = identity;
#if !defined(_WIN32)
        pSlot->iThread = syscall(SYS_gettid);
        pSlot->iProcess = getpid();
#endif
        pSlot->pNext = m_pSlots;
        if (m_pSlots != nullptr)
            m_pSlots->pPrev = pSlot;
        m_pSlots = pSlot;
        ++m_iSlots;
        ++m_iMadeSinceSweep;
        if (m_iSlots > 2 * m_iBuckets)
            Grow();
        Hash(pSlot);
        return pSlot;
    }

    // Frees nothing itself: returns the slots of ended threads, unlinked,
    // and hands over the retired texts. Asking whether a thread has ended
    // can cost a kernel call per slot, so the slots are looked at only once
    // new threads have added half as many as there are: a few calls per
    // thread in all, while the slots of ended threads never outnumber those
    // of living ones by much.
    Slot* TakeEnded(std::list<HostText>& lRetired) noexcept
    {
        lRetired.swap(m_lRetired);
        if (m_iMadeSinceSweep == 0 || 2 * m_iMadeSinceSweep < m_iSlots)
            return nullptr;
        m_iMadeSinceSweep = 0;
#if !defined(_WIN32)
        const long iProcess = getpid();
#endif
        Slot* pEnded = nullptr;
        for (Slot* pSlot = m_pSlots; pSlot != nullptr;) {
            Slot* const pNext = pSlot->pNext;
#if defined(_WIN32)
            const bool bEnded = pSlot->bEnded;
#else
            const bool bEnded =
                pSlot->iProcess == iProcess && ThreadHasEnded(iProcess, pSlot->iThread);
#endif
            if (bEnded) {
                Unhash(pSlot);
                Unlink(pSlot);
                pSlot->pNext = pEnded;
                pEnded = pSlot;
            }
            pSlot = pNext;
        }
        return pEnded;
    }

    std::size_t Bucket(const ThreadIdentity& identity) const noexcept
    {
        return identity.Hash() & (m_iBuckets - 1);
    }

    void Hash(Slot* pSlot) noexcept
    {
        Slot*& pHead = m_ppBuckets[Bucket(pSlot->identity)];
        pSlot->pNextInBucket = pHead;
        pHead = pSlot;
    }

    void Unhash(Slot* pSlot) noexcept
    {
        for (Slot** ppLink = &m_ppBuckets[Bucket(pSlot->identity)]; *ppLink != nullptr;
             ppLink = &(*ppLink)->pNextInBucket) {
            if (*ppLink == pSlot) {
                *ppLink = pSlot->pNextInBucket;
                pSlot->pNextInBucket = nullptr;
                return;
            }
        }
    }

    // Twice the buckets; without the memory the chains only grow longer.
    void Grow() noexcept
    {
        const std::size_t iBuckets = 2 * m_iBuckets;
        Slot** ppBuckets = new (std::nothrow) Slot*[iBuckets]();
        if (ppBuckets == nullptr)
            return;
        Slot** const ppOld = m_ppBuckets;
        const std::size_t iOld = m_iBuckets;
        m_ppBuckets = ppBuckets;
        m_iBuckets = iBuckets;
        for (std::size_t i = 0; i < iOld; ++i) {
            for (Slot* pSlot = ppOld[i]; pSlot != nullptr;) {
                Slot* const pNext = pSlot->pNextInBucket;
                Hash(pSlot);
                pSlot = pNext;
            }
        }
        if (ppOld != m_aFirstBuckets)
            delete[] ppOld;
    }

    void Unlink(Slot* pSlot) noexcept
    {
        if (pSlot->pPrev != nullptr)
            pSlot->pPrev->pNext = pSlot->pNext;
        else
            m_pSlots = pSlot->pNext;
        if (pSlot->pNext != nullptr)
            pSlot->pNext->pPrev = pSlot->pPrev;
        --m_iSlots;
    }

    static void FreeList(Slot*& pHead) noexcept
    {
        while (pHead != nullptr) {
            Slot* pNext = pHead->pNext;
            delete pHead;
            pHead = pNext;
        }
    }

    std::mutex m_Lock;
    Slot* m_pSlots = nullptr;          // every slot, newest first
    std::size_t m_iSlots = 0;          // slots in m_pSlots
    std::size_t m_iMadeSinceSweep = 0; // slots made since the last look at them
    std::list<HostText> m_lRetired;
    // The lookup by identity: a power of two of chained buckets.
    static constexpr std::size_t kFirstBuckets = 64;
    Slot* m_aFirstBuckets[kFirstBuckets] = {};
    Slot** m_ppBuckets = m_aFirstBuckets;
    std::size_t m_iBuckets = kFirstBuckets;
};

Lifetime::Lasting<Slots> gSlots;

} // namespace

HostText* MakeSlot() noexcept
{
    Slot* pSlot = gSlots->Make();
    return pSlot ? &pSlot->pText : nullptr;
}

void HandOut(HostText& pThreadText, HostText pText) noexcept
{
    if (pText)
        pThreadText = std::move(pText);
    else
        gSlots->Empty(pThreadText);
}

void EmptyLast() noexcept
{
    gSlots->EmptyOwn();
}

void ReleaseEnded() noexcept
{
    gSlots->ReleaseEnded();
}

void Retire(std::list<HostText>& lTexts) noexcept
{
    gSlots->Retire(lTexts);
}

} // namespace ThreadTexts
} // namespace AmiGlue

#if defined(_WIN32)
// Windows tells a loaded DLL of every thread that ends, under the loader's
// lock, so never while the DLL is being unloaded.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_THREAD_DETACH)
        AmiGlue::ThreadTexts::gSlots->ThreadDetached();
    return TRUE;
}
#endif
