// The C++ runtime's state for the calls of a library that carries its own
// copy of that runtime.
//
// The runtime keeps each thread's exception state (the exceptions caught and
// in flight) in a record of its own. Its stock record is a thread-local
// variable, which costs a library loaded at run time either a block of the
// loader's static thread-local reserve (given back at unload only when it is
// the last one placed, so that a host loading and unloading libraries in
// another order runs out of it), or storage the C runtime allocates on a
// thread's first exception (ending the process when memory is exhausted,
// which is exactly when an exception comes). No exception leaves an entry
// point, so between calls every thread's record is empty: each call holds
// the record on its own stack instead, found through the table of calls in
// flight (AmiLifetime.h), and the library has no thread-local variable at
// all.
//
// On Windows the call's stack also holds the call's own blocks for exception
// objects that find no memory (AmiRuntime.cpp).
#ifndef AMI_COMMON_AMIRUNTIME_H
#define AMI_COMMON_AMIRUNTIME_H

#include <cstddef>

namespace AmiGlue {
namespace Runtime {

// The calling thread's exception record for the length of one call. The
// entry guard notes it with the call in flight, where the runtime finds it.
class CallExceptions {
public:
    CallExceptions() noexcept = default;
    CallExceptions(const CallExceptions&) = delete;
    CallExceptions& operator=(const CallExceptions&) = delete;

    // What the call notes: the record, or null where the runtime keeps its
    // own (a build with the host's shared C++ runtime).
    void* Record() noexcept;

    // The runtime's layout of the record.
    struct Layout {
        void* pCaughtExceptions = nullptr;
        unsigned int iUncaughtExceptions = 0;
    };

#if defined(_WIN32) && defined(AMI_STATIC_CXX_RUNTIME)
    // Windows: the blocks of the call's own that its exception objects take
    // when memory has run out; the bytes are left as they are until then.
    static constexpr std::size_t kBlocks = 4;
    static constexpr std::size_t kBlockBytes = 256;
    struct alignas(16) Block {
        unsigned char aBytes[kBlockBytes];
    };
    struct Reserve {
        long aTaken[kBlocks];  // taken and given back atomically
        Block aBlocks[kBlocks];
    };
    // What the call notes: the runtime's record first (all the runtime
    // reads), then the call's reserve.
    struct Noted {
        Noted() noexcept
        {
            for (long& iTaken : reserve.aTaken)
                iTaken = 0;
        }
        // All zero, for static storage: made before any code runs.
        struct Zeroed {};
        constexpr explicit Noted(Zeroed) noexcept : reserve{} {}

        Layout record;
        Reserve reserve;
    };
#else
    using Noted = Layout;
#endif

private:
    Noted m_Record;
};

} // namespace Runtime
} // namespace AmiGlue

#endif
