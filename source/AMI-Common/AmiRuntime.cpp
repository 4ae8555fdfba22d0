#include "AmiRuntime.h"

#if defined(AMI_STATIC_CXX_RUNTIME)

#include "AmiLifetime.h"
#include "AmiThreadKey.h"

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace __cxxabiv1 {
struct __cxa_eh_globals;
}

namespace AmiGlue {
namespace Runtime {
namespace {

// Where each thread finds the record of its current call.
struct ThreadRecords {
    // The library goes: no call runs any more. The runtime's exception pool
    // goes too, so that loading and unloading the library again and again
    // loses no memory.
    ~ThreadRecords() { __gnu_cxx::__freeres(); }

    ThreadKey key;
};

// Made before, and so ended after, every other lasting object but the
// Windows build's TLS indexes.
__attribute__((init_priority(102))) Lifetime::Lasting<ThreadRecords> gRecords;

// The record of code that runs outside any call: the library's own loading
// and unloading, which the loader runs one thread at a time.
CallExceptions::Record gOutsideCalls;

__cxxabiv1::__cxa_eh_globals* CurrentRecord() noexcept
{
    void* pRecord = gRecords->key.Get();
    return static_cast<__cxxabiv1::__cxa_eh_globals*>(pRecord ? pRecord : &gOutsideCalls);
}

} // namespace

bool CallExceptions::Begin() noexcept
{
    m_pOuter = gRecords->key.Get();
    return gRecords->key.Set(&m_Record);
}

void CallExceptions::End() noexcept
{
    gRecords->key.Set(m_pOuter);
}

} // namespace Runtime
} // namespace AmiGlue

// The runtime's own two ways to the calling thread's record. Defined here,
// they keep the runtime's thread-local version out of the library.
extern "C" __cxxabiv1::__cxa_eh_globals* __cxa_get_globals() noexcept
{
    return AmiGlue::Runtime::CurrentRecord();
}

extern "C" __cxxabiv1::__cxa_eh_globals* __cxa_get_globals_fast() noexcept
{
    return AmiGlue::Runtime::CurrentRecord();
}

#else

// With the host's shared C++ runtime (the sanitizer builds) the runtime
// keeps its own records.
namespace AmiGlue {
namespace Runtime {

bool CallExceptions::Begin() noexcept
{
    return true;
}

void CallExceptions::End() noexcept {}

} // namespace Runtime
} // namespace AmiGlue

#endif
