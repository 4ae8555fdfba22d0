// Windows: the TLS indexes of the process that the library's code holds, and
// their return when the library goes.
//
// The library's copy of the POSIX-threads runtime takes a TLS index the first
// time it makes a record of a thread (for a thread it starts, a wait on a
// condition variable, a thread-specific key) and never gives it back; a
// process has only about a thousand, so a host that loads and unloads the
// library again and again would run out. Since its one-time initialisations
// run through AmiRunOnce.cpp, none of the library's calls has it make such a
// record, but the linker still points every TlsAlloc and TlsFree import of
// the library at the two functions below (AmiLibrary.cmake), which note the
// indexes the library holds; whatever is still held when the library's
// teardown ends is freed then. Freeing an index clears its value in every
// thread, so no later owner of the index can read a value of the library's.
#include <windows.h>

#include "AmiLifetime.h"

extern "C" {
extern decltype(&TlsAlloc) __real___imp_TlsAlloc;
extern decltype(&TlsFree) __real___imp_TlsFree;
}

namespace AmiGlue {
namespace {

// Few indexes are ever held at once: at most the thread runtime's one. One
// that finds no place here is simply not given back.
constexpr LONG kNone = LONG(TLS_OUT_OF_INDEXES);
volatile LONG gHeld[8] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};

DWORD WINAPI HeldTlsAlloc()
{
    const DWORD iIndex = __real___imp_TlsAlloc();
    if (iIndex != TLS_OUT_OF_INDEXES) {
        for (volatile LONG& iHeld : gHeld)
            if (InterlockedCompareExchange(&iHeld, LONG(iIndex), kNone) == kNone)
                break;
    }
    return iIndex;
}

BOOL WINAPI HeldTlsFree(DWORD iIndex)
{
    // Forgotten before it is freed: once freed, the index may be given to
    // another caller in the library and noted again.
    for (volatile LONG& iHeld : gHeld)
        InterlockedCompareExchange(&iHeld, kNone, LONG(iIndex));
    return __real___imp_TlsFree(iIndex);
}

// Ended last of the lasting objects, when no code of the library will run
// any more.
struct HeldIndexes {
    HeldIndexes() noexcept = default;
    HeldIndexes(const HeldIndexes&) = delete;
    HeldIndexes& operator=(const HeldIndexes&) = delete;
    ~HeldIndexes()
    {
        for (volatile LONG& iHeld : gHeld) {
            const LONG iIndex = InterlockedExchange(&iHeld, kNone);
            if (iIndex != kNone)
                __real___imp_TlsFree(DWORD(iIndex));
        }
    }
};

__attribute__((init_priority(101))) Lifetime::Lasting<HeldIndexes> gHeldIndexes;

} // namespace
} // namespace AmiGlue

extern "C" {
decltype(&TlsAlloc) __wrap___imp_TlsAlloc = &AmiGlue::HeldTlsAlloc;
decltype(&TlsFree) __wrap___imp_TlsFree = &AmiGlue::HeldTlsFree;
}
