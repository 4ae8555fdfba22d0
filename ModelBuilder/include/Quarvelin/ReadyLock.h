// Locks that are ready before memory can run out.
//
// The POSIX-threads runtime of the Windows build (linked into each model
// library) allocates a lock's own record the first time the lock is taken;
// when memory has run out by then, taking the lock fails and std::mutex::lock
// throws std::system_error, whose making needs memory too. So every lock a
// model library takes in its calls is taken and released once while the
// library loads, by the initialiser of the object that holds it, when its
// record can still be made; a failure there leaves the making to the lock's
// first use. Elsewhere a lock has no such record, and this is one uncontended
// lock and unlock at load.
#ifndef QUARVELIN_READYLOCK_H
#define QUARVELIN_READYLOCK_H

#include <mutex>

namespace QuarvelinModelBuilder {

inline void MakeLockReady(std::mutex& lock) noexcept
{
    try {
        std::lock_guard<std::mutex> hold(lock);
    } catch (...) {
    }
}

} // namespace QuarvelinModelBuilder

#endif
