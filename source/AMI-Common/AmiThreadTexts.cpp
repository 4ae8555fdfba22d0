#include "AmiThreadTexts.h"

#include "AmiLifetime.h"
#include "AmiThreadKey.h"

#include <cstddef>
#include <mutex>
#include <new>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace AmiGlue {
namespace ThreadTexts {
namespace {

#if !defined(_WIN32)
long CurrentThreadId() noexcept
{
    return syscall(SYS_gettid);
}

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
    Slot* pPrev = nullptr;
    Slot* pNext = nullptr;
#if !defined(_WIN32)
    // The thread the slot belongs to: its kernel id, and the process it was
    // made in. A forked child inherits the slots of the parent's threads,
    // and its forking thread goes on with its own under the parent's ids
    // (no fork handler need have run): a slot of another process is never
    // freed before the library goes, and there are no more of them than
    // threads at the fork.
    long iThread = 0;
    long iProcess = 0;
#endif
};

// The slots of the threads that called AMI_Init, in two lists: those whose
// thread still runs (as far as is known) and those whose thread has ended;
// and the texts of closed instances. Each library has its own, made when it
// is loaded and destroyed when it is unloaded.
class Slots {
public:
    Slots() noexcept = default;

    // The library is being unloaded: no thread can call it any more.
    ~Slots()
    {
        FreeList(m_pLive);
        FreeList(m_pEnded);
    }

    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;

    Slot* Find() noexcept { return static_cast<Slot*>(m_Key.Get()); }

    Slot* Make() noexcept
    {
        if (Slot* pSlot = Find())
            return pSlot;
        Slot* pSlot = new (std::nothrow) Slot;
        if (pSlot == nullptr)
            return nullptr;
#if !defined(_WIN32)
        pSlot->iThread = CurrentThreadId();
        pSlot->iProcess = getpid();
#endif
        if (!m_Key.Set(pSlot)) {
            delete pSlot;
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        Push(m_pLive, pSlot);
        ++m_iLive;
        ++m_iMadeSinceSweep;
        return pSlot;
    }

    void ReleaseEnded() noexcept
    {
        std::list<HostText> lRetired;
#if !defined(_WIN32)
        Slot* const pOwn = Find();
#endif
        Slot* pEnded = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            lRetired.swap(m_lRetired);
#if !defined(_WIN32)
            // Asking the kernel costs a call per slot, so the slots are
            // looked at again only once new threads have added half as many
            // as there are: a few calls per thread in all, while the slots of
            // ended threads never outnumber those of living ones by much.
            const bool bSweep = 2 * m_iMadeSinceSweep >= m_iLive && m_iMadeSinceSweep > 0;
            if (bSweep)
                m_iMadeSinceSweep = 0;
            const long iProcess = bSweep ? getpid() : 0;
            for (Slot* pSlot = bSweep ? m_pLive : nullptr; pSlot != nullptr;) {
                Slot* const pNext = pSlot->pNext;
                if (pSlot != pOwn && pSlot->iProcess == iProcess &&
                    ThreadHasEnded(iProcess, pSlot->iThread))
                    MarkEnded(pSlot);
                pSlot = pNext;
            }
#endif
            pEnded = m_pEnded;
            m_pEnded = nullptr;
        }
        FreeList(pEnded);
    }

    void Retire(std::list<HostText>& lTexts) noexcept
    {
        std::lock_guard<std::mutex> lock(m_Lock);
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
        std::lock_guard<std::mutex> lock(m_Lock);
        pText->clear();
    }

#if defined(_WIN32)
    // Called as a thread ends: its text stays for the host.
    void ThreadDetached() noexcept
    {
        Slot* pSlot = Find();
        if (pSlot == nullptr)
            return;
        std::lock_guard<std::mutex> lock(m_Lock);
        MarkEnded(pSlot);
    }
#endif

private:
    // Moves a live slot to the ended list; the lock is held.
    void MarkEnded(Slot* pSlot) noexcept
    {
        Unlink(m_pLive, pSlot);
        --m_iLive;
        Push(m_pEnded, pSlot);
    }

    static void Push(Slot*& pHead, Slot* pSlot) noexcept
    {
        pSlot->pPrev = nullptr;
        pSlot->pNext = pHead;
        if (pHead != nullptr)
            pHead->pPrev = pSlot;
        pHead = pSlot;
    }

    static void Unlink(Slot*& pHead, Slot* pSlot) noexcept
    {
        if (pSlot->pPrev != nullptr)
            pSlot->pPrev->pNext = pSlot->pNext;
        else
            pHead = pSlot->pNext;
        if (pSlot->pNext != nullptr)
            pSlot->pNext->pPrev = pSlot->pPrev;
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
    Slot* m_pLive = nullptr;
    Slot* m_pEnded = nullptr;
    std::list<HostText> m_lRetired;
    std::size_t m_iLive = 0;           // slots in m_pLive
    std::size_t m_iMadeSinceSweep = 0; // slots made since the last look at m_pLive
    // No destructor for the slots: nothing of the library may run as a
    // thread ends.
    ThreadKey m_Key;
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
    if (Slot* pSlot = gSlots->Find())
        gSlots->Empty(pSlot->pText);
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
// lock, so never while the DLL is being unloaded; the thread's text then
// waits for the next call to free it.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_THREAD_DETACH)
        AmiGlue::ThreadTexts::gSlots->ThreadDetached();
    return TRUE;
}
#endif
