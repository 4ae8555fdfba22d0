// How long the library's process-wide state lives, and the calls in flight.
//
// The state every call shares (the registry of instances, the texts, the
// message) is made when the library is loaded and ended by one teardown when
// it is unloaded or the process exits. A host may exit while its worker
// threads are still inside the library (detached threads, a time-out that
// abandons them): ending the state under them would crash the process before
// it has written its files. So the entry points note the calls in flight,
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

// One call in flight, held by the entry guard for the length of the call.
// Each call takes a seat of its own in a table of the calls in flight, which
// the teardown looks through; a call that finds the teardown begun leaves
// its seat at once and is not admitted. The seat also notes a record of the
// call's own, which code inside the call finds again with CurrentRecord.
struct Seat;

class Call {
public:
    explicit Call(void* pRecord) noexcept;
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    bool Admitted() const noexcept { return m_pSeat != nullptr; }

private:
    Seat* m_pSeat;
};

// The record that the calling thread's call in flight noted; null outside
// any call.
void* CurrentRecord() noexcept;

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
