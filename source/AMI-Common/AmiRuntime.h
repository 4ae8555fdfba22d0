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
#ifndef AMI_COMMON_AMIRUNTIME_H
#define AMI_COMMON_AMIRUNTIME_H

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

private:
    Layout m_Record;
};

} // namespace Runtime
} // namespace AmiGlue

#endif
