// The guard every entry point runs under, the first thing it makes and the
// last it ends: it notes the call in flight (refusing it once the library
// is being torn down) with the call's C++ exception record, and sets the
// floating-point mode the models run in.
#ifndef AMI_COMMON_AMIENTRYGUARD_H
#define AMI_COMMON_AMIENTRYGUARD_H

#include "AmiLifetime.h"
#include "AmiRuntime.h"

namespace AmiGlue {

template <class FloatMode>
class EntryGuard {
public:
    EntryGuard() noexcept : m_Call(m_Exceptions.Record()) {}
    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;

    // False once the library is being torn down: the call must touch
    // nothing and return 0.
    bool Admitted() const noexcept { return m_Call.Admitted(); }

private:
    Runtime::CallExceptions m_Exceptions;
    Lifetime::Call m_Call;
    const FloatMode m_FloatMode;
};

} // namespace AmiGlue

#endif
