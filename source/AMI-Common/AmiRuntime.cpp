#include "AmiRuntime.h"

#if defined(AMI_STATIC_CXX_RUNTIME)

#include "AmiLifetime.h"

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace __cxxabiv1 {
struct __cxa_eh_globals;
}

namespace AmiGlue {
namespace Runtime {
namespace {

// The runtime's pool for exception objects, kept for as long as the library
// is loaded; it goes with the teardown, so that loading and unloading the
// library again and again loses no memory.
struct ExceptionPool {
    ExceptionPool() noexcept = default;
    ExceptionPool(const ExceptionPool&) = delete;
    ExceptionPool& operator=(const ExceptionPool&) = delete;
    ~ExceptionPool() { __gnu_cxx::__freeres(); }
};

// Made before, and so ended after, every other lasting object but the
// Windows build's TLS indexes.
__attribute__((init_priority(102))) Lifetime::Lasting<ExceptionPool> gExceptionPool;

// The record of code that runs outside any call: the library's own loading
// and unloading, which the loader runs one thread at a time.
CallExceptions::Layout gOutsideCalls;

__cxxabiv1::__cxa_eh_globals* CurrentRecord() noexcept
{
    void* pRecord = Lifetime::CurrentRecord();
    return static_cast<__cxxabiv1::__cxa_eh_globals*>(pRecord ? pRecord : &gOutsideCalls);
}

} // namespace

void* CallExceptions::Record() noexcept
{
    return &m_Record;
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
void* AmiGlue::Runtime::CallExceptions::Record() noexcept
{
    return nullptr;
}

#endif
