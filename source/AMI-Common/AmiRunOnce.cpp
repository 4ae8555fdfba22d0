// Windows: the one-time initialisations of the library's C++ runtime.
//
// The runtime runs them through pthread_once (the locales and streams while
// the library loads, the lock of function-local statics). The POSIX-threads
// runtime's pthread_once allocates a record for the once object and, to
// note a cleanup handler, a record of the calling thread with an event and a
// thread handle; that thread record stays until the thread ends, so a load
// and unload would leave it behind in the thread that loaded the library,
// and where no TLS index is left its making ends the process. The linker
// points every pthread_once of the library here instead (AmiLibrary.cmake):
// a state word and nothing else, no allocation, no handle, no TLS index.
#include <windows.h>

#include <errno.h>
#include <pthread.h>

namespace AmiGlue {
namespace {

// The states of the runtime's once word: it starts at 0, and the runtime
// looks only for 1 (done).
constexpr LONG kNotRun = 0;
constexpr LONG kDone = 1;
constexpr LONG kRunning = 2;

// Clears the running state when the initialisation leaves by an exception,
// so that a later call tries again.
struct Running {
    volatile LONG* pState;
    ~Running()
    {
        if (pState != nullptr)
            InterlockedExchange(pState, kNotRun);
    }
};

int RunOnce(pthread_once_t* pOnce, void (*pInit)())
{
    if (pOnce == nullptr || pInit == nullptr)
        return EINVAL;
    static_assert(sizeof(pthread_once_t) == sizeof(LONG), "a once word is a LONG");
    volatile LONG* const pState = reinterpret_cast<volatile LONG*>(pOnce);
    for (;;) {
        const LONG iSeen = InterlockedCompareExchange(pState, kRunning, kNotRun);
        if (iSeen == kDone)
            return 0;
        if (iSeen == kNotRun)
            break;
        // Another thread runs it; initialisations are short.
        SwitchToThread();
    }
    Running running{pState};
    pInit();
    running.pState = nullptr;
    InterlockedExchange(pState, kDone);
    return 0;
}

} // namespace
} // namespace AmiGlue

extern "C" int __wrap_pthread_once(pthread_once_t* pOnce, void (*pInit)())
{
    return AmiGlue::RunOnce(pOnce, pInit);
}
