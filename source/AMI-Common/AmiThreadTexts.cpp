#include "AmiThreadTexts.h"

#include <mutex>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace AmiGlue {
namespace ThreadTexts {
namespace {

struct Slot {
    HostText pText;
    Slot* pPrev = nullptr;
    Slot* pNext = nullptr;
};

// The slots of the threads that called AMI_Init, in two lists: those whose
// thread still runs and those whose thread has ended. Each library has its
// own, made when it is loaded and destroyed when it is unloaded.
class Slots {
public:
    Slots() noexcept
    {
#if defined(_WIN32)
        m_iIndex = TlsAlloc();
        m_bReady = m_iIndex != TLS_OUT_OF_INDEXES;
#else
        m_bReady = pthread_key_create(&m_Key, &ThreadEnded) == 0;
#endif
    }

    // The library is being unloaded: no thread can call it any more, and no
    // thread's end may reach it.
    ~Slots()
    {
        if (m_bReady) {
#if defined(_WIN32)
            TlsFree(m_iIndex);
#else
            pthread_key_delete(m_Key);
#endif
        }
        m_bReady = false;
        FreeList(m_pLive);
        FreeList(m_pEnded);
    }

    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;

    Slot* Find() noexcept
    {
        if (!m_bReady)
            return nullptr;
#if defined(_WIN32)
        return static_cast<Slot*>(TlsGetValue(m_iIndex));
#else
        return static_cast<Slot*>(pthread_getspecific(m_Key));
#endif
    }

    Slot* Make() noexcept
    {
        if (Slot* pSlot = Find())
            return pSlot;
        if (!m_bReady)
            return nullptr;
        Slot* pSlot = new (std::nothrow) Slot;
        if (pSlot == nullptr)
            return nullptr;
#if defined(_WIN32)
        const bool bStored = TlsSetValue(m_iIndex, pSlot) != 0;
#else
        const bool bStored = pthread_setspecific(m_Key, pSlot) == 0;
#endif
        if (!bStored) {
            delete pSlot;
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        Push(m_pLive, pSlot);
        return pSlot;
    }

    // Called as a thread that has a slot ends: its text stays for the host.
    void Ended(Slot* pSlot) noexcept
    {
        if (pSlot == nullptr)
            return;
        std::lock_guard<std::mutex> lock(m_Lock);
        Unlink(m_pLive, pSlot);
        Push(m_pEnded, pSlot);
    }

    void ReleaseEnded() noexcept
    {
        Slot* pEnded = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            pEnded = m_pEnded;
            m_pEnded = nullptr;
        }
        FreeList(pEnded);
    }

#if defined(_WIN32)
    void ThreadDetached() noexcept
    {
        if (m_bReady)
            Ended(static_cast<Slot*>(TlsGetValue(m_iIndex)));
    }
#endif

private:
#if !defined(_WIN32)
    static void ThreadEnded(void* pSlot);
#endif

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
    bool m_bReady = false;
#if defined(_WIN32)
    DWORD m_iIndex = TLS_OUT_OF_INDEXES;
#else
    pthread_key_t m_Key{};
#endif
};

Slots gSlots;

#if !defined(_WIN32)
void Slots::ThreadEnded(void* pSlot)
{
    gSlots.Ended(static_cast<Slot*>(pSlot));
}
#endif

} // namespace

HostText* MakeSlot() noexcept
{
    Slot* pSlot = gSlots.Make();
    return pSlot ? &pSlot->pText : nullptr;
}

HostText* FindSlot() noexcept
{
    Slot* pSlot = gSlots.Find();
    return pSlot ? &pSlot->pText : nullptr;
}

void ReleaseEnded() noexcept
{
    gSlots.ReleaseEnded();
}

} // namespace ThreadTexts
} // namespace AmiGlue

#if defined(_WIN32)
// Windows tells a loaded DLL of every thread that ends; the thread's text
// then waits for the next call to free it.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_THREAD_DETACH)
        AmiGlue::ThreadTexts::gSlots.ThreadDetached();
    return TRUE;
}
#endif
