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
// of fixed blocks, taken and given back with one atomic exchange each.
// Nothing is made at load or freed at unload, and no lock is taken.
//
// Each call has kBlocks blocks of its own, on its stack beside its record
// (CallExceptions), and so has the code that runs outside any call (the
// library's loading and unloading, which the loader runs one thread at a
// time); a few more are shared. A call takes its own blocks first and the
// shared ones only once it holds all of its own. So a call that holds fewer
// than kBlocks exception objects at once never waits for a block, whatever
// the number of calls, since nothing else takes its blocks: a throw inside a
// throw's making (std::system_error of a lock that cannot make its record,
// whose text cannot be made either) holds two, the library's deepest case
// three (a caught exception and, in its handler, such a throw). Only a call
// with more than kBlocks at once could wait, for the shared blocks. No
// exception object outlives the call that made it (none leaves an entry
// point, none is kept), so a call's blocks are all given back, on the
// call's own thread, before its stack goes.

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
// throws nothing larger (its largest, std::system_error, has 32).
using Reserve = CallExceptions::Reserve;
using Block = CallExceptions::Block;
constexpr std::size_t kBlockBytes = CallExceptions::kBlockBytes;
static_assert(kRecordBytes + 96 <= kBlockBytes, "a block holds a record and its object");
static_assert(sizeof(LONG) == sizeof(long), "a block's mark is a LONG");

// The record and the blocks of the code outside any call.
CallExceptions::Noted gOutsideCalls{CallExceptions::Noted::Zeroed{}};

CallExceptions::Noted& CurrentNoted() noexcept
{
    void* pNoted = Lifetime::CurrentRecord();
    return pNoted ? *static_cast<CallExceptions::Noted*>(pNoted) : gOutsideCalls;
}

// The shared blocks.
constexpr std::size_t kSharedBlocks = 16;
struct SharedReserve {
    long aTaken[kSharedBlocks];
    Block aBlocks[kSharedBlocks];
};
SharedReserve gShared;

template <std::size_t kCount>
void* TakeFree(long (&aTaken)[kCount], Block (&aBlocks)[kCount]) noexcept
{
    for (std::size_t i = 0; i < kCount; ++i) {
        volatile long& iTaken = aTaken[i];
        if (iTaken == 0 && InterlockedExchange(&iTaken, 1) == 0)
            return aBlocks[i].aBytes;
    }
    return nullptr;
}

void* TakeBlock(std::size_t iBytes) noexcept
{
    if (iBytes > kBlockBytes)
        std::terminate();
    Reserve& own = CurrentNoted().reserve;
    if (void* pBlock = TakeFree(own.aTaken, own.aBlocks))
        return pBlock;
    for (;;) {
        if (void* pBlock = TakeFree(gShared.aTaken, gShared.aBlocks))
            return pBlock;
        SwitchToThread();
    }
}

template <std::size_t kCount>
bool GiveBackTo(const void* pBlock, long (&aTaken)[kCount], Block (&aBlocks)[kCount]) noexcept
{
    const auto* pByte = static_cast<const unsigned char*>(pBlock);
    const auto* pFirst = aBlocks[0].aBytes;
    if (pByte < pFirst || pByte >= pFirst + sizeof aBlocks)
        return false;
    InterlockedExchange(&aTaken[std::size_t(pByte - pFirst) / kBlockBytes], 0);
    return true;
}

// True when the block came from a reserve, which it is now back in.
bool GiveBack(void* pBlock) noexcept
{
    Reserve& own = CurrentNoted().reserve;
    return GiveBackTo(pBlock, own.aTaken, own.aBlocks) ||
           GiveBackTo(pBlock, gShared.aTaken, gShared.aBlocks);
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

#if defined(_WIN32)
__cxxabiv1::__cxa_eh_globals* CurrentRecord() noexcept
{
    return reinterpret_cast<__cxxabiv1::__cxa_eh_globals*>(&CurrentNoted().record);
}
#else
// The record of code that runs outside any call: the library's own loading
// and unloading, which the loader runs one thread at a time.
CallExceptions::Layout gOutsideCalls;

__cxxabiv1::__cxa_eh_globals* CurrentRecord() noexcept
{
    void* pRecord = Lifetime::CurrentRecord();
    return static_cast<__cxxabiv1::__cxa_eh_globals*>(pRecord ? pRecord : &gOutsideCalls);
}
#endif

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
