#include "AmiRuntime.h"

#if defined(AMI_STATIC_CXX_RUNTIME)

#include "AmiLifetime.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>
#include <unwind.h>
#endif

#if !defined(_WIN32)
namespace __gnu_cxx {
void __freeres() noexcept;
}
#endif

namespace __cxxabiv1 {
struct __cxa_eh_globals;
}

namespace AmiGlue {
namespace Runtime {
namespace {

#if defined(_WIN32)

// Where exception objects live when memory runs out. The runtime's own
// reserve takes a lock of the POSIX-threads runtime, which allocates the
// lock's record on its first use: with memory gone, that fails, its error
// is thrown, and the throw needs the reserve again, without end. So the
// Windows build allocates exception objects itself (the functions below
// take the place of the runtime's): from the heap, or else from a reserve
// of fixed blocks in the library's own data, taken and given back with one
// atomic exchange each. Nothing is made at load or freed at unload.

// The C++ ABI's record in front of every exception object
// (__cxa_refcounted_exception), whose layout the runtime shares; a
// dependent exception is a record of the same fields on its own.
struct ExceptionRecord {
    int iReferences;
    struct {
        std::type_info* pType;
        void (*pDestroy)(void*);
        std::terminate_handler pUnexpected;
        std::terminate_handler pTerminate;
        void* pNext;
        int iHandlers;
        int iHandlerSwitch;
        const unsigned char* pAction;
        const unsigned char* pLanguageData;
        _Unwind_Ptr iCatchTemp;
        void* pAdjusted;
        _Unwind_Exception unwind;
    } exception;
};
constexpr std::size_t kRecordBytes = sizeof(ExceptionRecord);

// A block holds the record and an object of up to 96 bytes; the runtime
// throws nothing larger (its largest, std::system_error, has 32). One
// block for every call that can be in flight at once, so that a thread
// that finds them all taken waits only for others' exceptions to end.
constexpr std::size_t kBlockBytes = 256;
constexpr std::size_t kBlocks = 256;
static_assert(kRecordBytes + 96 <= kBlockBytes, "a block holds a record and its object");

struct alignas(16) Block {
    unsigned char aBytes[kBlockBytes];
};
Block gReserve[kBlocks];
volatile LONG gTaken[kBlocks];

void* TakeBlock(std::size_t iBytes) noexcept
{
    if (iBytes > kBlockBytes)
        std::terminate();
    for (;;) {
        for (std::size_t i = 0; i < kBlocks; ++i)
            if (gTaken[i] == 0 && InterlockedExchange(&gTaken[i], 1) == 0)
                return gReserve[i].aBytes;
        SwitchToThread();
    }
}

// True when the block came from the reserve, which it is now back in.
bool GiveBack(void* pBlock) noexcept
{
    const auto* pByte = static_cast<const unsigned char*>(pBlock);
    const auto* pFirst = gReserve[0].aBytes;
    if (pByte < pFirst || pByte >= pFirst + sizeof gReserve)
        return false;
    InterlockedExchange(&gTaken[std::size_t(pByte - pFirst) / kBlockBytes], 0);
    return true;
}

void* Allocate(std::size_t iBytes) noexcept
{
    void* pBlock = std::malloc(iBytes);
    if (pBlock == nullptr)
        pBlock = TakeBlock(iBytes);
    return std::memset(pBlock, 0, kRecordBytes);
}

void Free(void* pBlock) noexcept
{
    if (!GiveBack(pBlock))
        std::free(pBlock);
}

#else

// The runtime's pool for exception objects, kept for as long as the library
// is loaded; it goes with the teardown, so that loading and unloading the
// library again and again loses no memory.
struct ExceptionPool {
    ExceptionPool() noexcept = default;
    ExceptionPool(const ExceptionPool&) = delete;
    ExceptionPool& operator=(const ExceptionPool&) = delete;
    ~ExceptionPool() { __gnu_cxx::__freeres(); }
};

// Made before, and so ended after, every other lasting object.
__attribute__((init_priority(102))) Lifetime::Lasting<ExceptionPool> gExceptionPool;

#endif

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

#if defined(_WIN32)
// The runtime's four ways to allocate and free exception objects.
extern "C" void* __cxa_allocate_exception(std::size_t iBytes) noexcept
{
    using namespace AmiGlue::Runtime;
    return static_cast<unsigned char*>(Allocate(kRecordBytes + iBytes)) + kRecordBytes;
}

extern "C" void __cxa_free_exception(void* pObject) noexcept
{
    using namespace AmiGlue::Runtime;
    Free(static_cast<unsigned char*>(pObject) - kRecordBytes);
}

extern "C" void* __cxa_allocate_dependent_exception() noexcept
{
    using namespace AmiGlue::Runtime;
    return Allocate(kRecordBytes);
}

extern "C" void __cxa_free_dependent_exception(void* pRecord) noexcept
{
    AmiGlue::Runtime::Free(pRecord);
}
#endif

#else

// With the host's shared C++ runtime (the sanitizer builds) the runtime
// keeps its own records.
void* AmiGlue::Runtime::CallExceptions::Record() noexcept
{
    return nullptr;
}

#endif
