// The registry of the live time-domain instances of one container type.
//
// A handle is a number, never reused while the library is loaded, so a null,
// closed or foreign handle is recognised without dereferencing anything, and
// a stale handle can never reach a newer instance. An instance enters the
// registry only when AMI_Init is done with it, so nothing another thread does
// with a guessed number can reach an instance still being made. An instance
// leased to a running AMI_GetWave is busy: a second lease or a close of it is
// refused, so calls that overlap on one handle cannot free or corrupt it.
// Instances a host never closed are freed with the library's teardown.
#ifndef AMI_COMMON_AMIREGISTRY_H
#define AMI_COMMON_AMIREGISTRY_H

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "AmiContainers.h"
#include "AmiLifetime.h"
#include "Quarvelin/ReadyLock.h"

namespace AmiGlue {

// The one registry of a container type, ended by the library's teardown.
template <class Container>
struct RegistryInstance;

template <class Container>
class Registry {
public:
    static Registry& Get() { return *RegistryInstance<Container>::s_Registry; }

    // Gives a finished instance the text its AMI_Init handed out, enters it
    // and returns its handle. On an exception nothing is entered.
    void* Add(Container* pContainer, const HostText& pText)
    {
        pContainer->lHostText.assign(1, pText);
        std::lock_guard<std::mutex> lock(m_Lock);
        const std::uintptr_t iHandle = m_iNextHandle;
        m_Live.emplace(iHandle, Entry{pContainer, false});
        ++m_iNextHandle;
        return reinterpret_cast<void*>(iHandle);
    }

    bool Contains(const void* pHandle)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Live.count(Key(pHandle)) != 0;
    }

    // The live instance behind pHandle, or null; only for a caller that knows
    // nothing else can close it meanwhile (single-threaded tests).
    Container* Find(const void* pHandle)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        auto it = m_Live.find(Key(pHandle));
        return it == m_Live.end() ? nullptr : it->second.pContainer;
    }

    // Removes an instance that is not busy and hands it back; null otherwise.
    Container* Take(const void* pHandle)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        auto it = m_Live.find(Key(pHandle));
        if (it == m_Live.end() || it->second.bBusy)
            return nullptr;
        Container* pContainer = it->second.pContainer;
        m_Live.erase(it);
        return pContainer;
    }

    struct Entry {
        Container* pContainer;
        bool bBusy;
    };

    // Holds the instance behind a handle for one call; Get() is null when the
    // handle is not live or the instance is busy.
    class Lease {
    public:
        explicit Lease(const void* pHandle) : m_pEntry(Registry::Get().Acquire(pHandle)) {}
        ~Lease()
        {
            if (m_pEntry != nullptr)
                Registry::Get().Release(*m_pEntry);
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Container* Get() const { return m_pEntry ? m_pEntry->pContainer : nullptr; }

    private:
        Entry* m_pEntry;
    };

    ~Registry()
    {
        for (auto& live : m_Live)
            ContainerDeleter<Container>()(live.second.pContainer);
    }

private:
    friend class Lifetime::Lasting<Registry>;

    // Handles start at a value made from this registry's address, so that
    // the handles of two libraries loaded into one process do not meet and
    // no handle is a small number or a valid address.
    // Made at load, with its lock ready (Quarvelin/ReadyLock.h).
    Registry() : m_iNextHandle((reinterpret_cast<std::uintptr_t>(this) << 16) | 1u)
    {
        QuarvelinModelBuilder::MakeLockReady(m_Lock);
    }

    static std::uintptr_t Key(const void* pHandle) { return reinterpret_cast<std::uintptr_t>(pHandle); }

    // Entries stay where they are while the map changes (node-based), so a
    // lease may keep a pointer to its entry.
    Entry* Acquire(const void* pHandle)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        auto it = m_Live.find(Key(pHandle));
        if (it == m_Live.end() || it->second.bBusy)
            return nullptr;
        it->second.bBusy = true;
        return &it->second;
    }

    void Release(Entry& entry)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        entry.bBusy = false;
    }

    std::mutex m_Lock;
    std::uintptr_t m_iNextHandle;
    std::unordered_map<std::uintptr_t, Entry> m_Live;
};

template <class Container>
struct RegistryInstance {
    static Lifetime::Lasting<Registry<Container>> s_Registry;
};

template <class Container>
Lifetime::Lasting<Registry<Container>> RegistryInstance<Container>::s_Registry;

} // namespace AmiGlue

#endif
