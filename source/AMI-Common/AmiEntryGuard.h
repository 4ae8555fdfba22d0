// The guard every entry point runs under, the first thing it makes and the
// last it ends: it counts the call in flight (refusing it once the library
// is being torn down), gives the thread the C++ runtime's exception record
// for the call, and sets the floating-point mode the models run in.
#ifndef AMI_COMMON_AMIENTRYGUARD_H
#define AMI_COMMON_AMIENTRYGUARD_H

#include "AmiLifetime.h"
#include "AmiRuntime.h"
#include "AmiTables.h"

namespace AmiGlue {

template <class FloatMode>
class EntryGuard {
public:
    EntryGuard() noexcept
        : m_bCounted(Lifetime::Enter()), m_bReady(m_bCounted && m_Exceptions.Begin())
    {
    }
    ~EntryGuard()
    {
        if (m_bReady)
            m_Exceptions.End();
        if (m_bCounted)
            Lifetime::Leave();
    }
    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;

    // False when the call must touch nothing and return 0: the library is
    // being torn down, or memory is exhausted.
    bool Admitted() const noexcept { return m_bReady; }

    // The constant text for an AMI_Init that was not admitted.
    const char* RefusalText(const Library& library) const noexcept
    {
        return m_bCounted ? library.pInternalError : library.pUnloading;
    }

private:
    const bool m_bCounted;
    Runtime::CallExceptions m_Exceptions;
    const bool m_bReady;
    const FloatMode m_FloatMode;
};

} // namespace AmiGlue

#endif
