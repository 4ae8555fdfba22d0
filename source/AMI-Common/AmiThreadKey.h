// One pointer per thread, kept in the platform's thread-specific storage: a
// POSIX key with no destructor, or a Windows TLS index. Never a C++
// thread-local variable, whose storage the C runtime allocates on a thread's
// first use (ending the process when memory is exhausted) and whose
// destructors would run library code as threads end.
#ifndef AMI_COMMON_AMITHREADKEY_H
#define AMI_COMMON_AMITHREADKEY_H

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace AmiGlue {

class ThreadKey {
public:
    ThreadKey() noexcept
    {
#if defined(_WIN32)
        m_iIndex = TlsAlloc();
        m_bReady = m_iIndex != TLS_OUT_OF_INDEXES;
#else
        m_bReady = pthread_key_create(&m_Key, nullptr) == 0;
#endif
    }

    // Only once no thread can use the key any more.
    ~ThreadKey()
    {
        if (!m_bReady)
            return;
        m_bReady = false;
#if defined(_WIN32)
        TlsFree(m_iIndex);
#else
        pthread_key_delete(m_Key);
#endif
    }

    ThreadKey(const ThreadKey&) = delete;
    ThreadKey& operator=(const ThreadKey&) = delete;

    // The calling thread's pointer; null when it has none.
    void* Get() const noexcept
    {
        if (!m_bReady)
            return nullptr;
#if defined(_WIN32)
        return TlsGetValue(m_iIndex);
#else
        return pthread_getspecific(m_Key);
#endif
    }

    // May allocate on a thread's first use; false when that fails.
    bool Set(void* pValue) noexcept
    {
        if (!m_bReady)
            return false;
#if defined(_WIN32)
        return TlsSetValue(m_iIndex, pValue) != 0;
#else
        return pthread_setspecific(m_Key, pValue) == 0;
#endif
    }

private:
    bool m_bReady = false;
#if defined(_WIN32)
    DWORD m_iIndex = TLS_OUT_OF_INDEXES;
#else
    pthread_key_t m_Key{};
#endif
};

} // namespace AmiGlue

#endif
