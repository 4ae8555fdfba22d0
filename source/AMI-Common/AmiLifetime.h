// How long the library's process-wide state lives, and the calls in flight.
//
// The state every call shares (the registry of instances, the texts, the
// message) is made when the library is loaded and ended by one teardown when
// it is unloaded or the process exits. A host may exit while its worker
// threads are still inside the library (detached threads, a time-out that
// abandons them): ending the state under them would crash the process before
// it has written its files. So the entry points count the calls in flight,
// and the teardown ends the state only when none is; otherwise it leaves it
// for the process's end. Either way, a call that begins once the teardown
// has begun is refused and touches nothing.
//
// Objects of the process-wide state are held in Lasting<T>: made at load
// like any static object, but with no destructor of their own, so that the
// C runtime never ends them behind the teardown's back.
#ifndef AMI_COMMON_AMILIFETIME_H
#define AMI_COMMON_AMILIFETIME_H

#include <new>
#include <utility>

namespace AmiGlue {
namespace Lifetime {

// Counts the calling thread into the calls in flight; false (and nothing
// counted) once the teardown has begun.
bool Enter() noexcept;

// Counts a call admitted by Enter out again.
void Leave() noexcept;

class LastingBase {
protected:
    LastingBase() noexcept = default;
    // Enters the object, once made, in the teardown's list; the teardown
    // ends the objects in the reverse order of their making.
    void Enlist(void (*pEnd)(LastingBase*)) noexcept;

private:
    friend void EndAll() noexcept;
    void (*m_pEnd)(LastingBase*) = nullptr;
    LastingBase* m_pNext = nullptr;
};

// One object of the process-wide state; *object is the object itself.
template <class T>
class Lasting : LastingBase {
public:
    template <class... Args>
    explicit Lasting(Args&&... args)
    {
        new (m_aStorage) T(std::forward<Args>(args)...);
        Enlist(&End);
    }
    Lasting(const Lasting&) = delete;
    Lasting& operator=(const Lasting&) = delete;

    T& operator*() noexcept { return *std::launder(reinterpret_cast<T*>(m_aStorage)); }
    T* operator->() noexcept { return &**this; }

private:
    static void End(LastingBase* pBase) noexcept { (**static_cast<Lasting*>(pBase)).~T(); }

    alignas(T) unsigned char m_aStorage[sizeof(T)];
};

} // namespace Lifetime
} // namespace AmiGlue

#endif
