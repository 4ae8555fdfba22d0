// Where each host thread's last message text is kept.
//
// The text behind msg stays valid until the next AMI_Init of the thread that
// received it, whatever other threads do meanwhile. A host may read it after
// the thread has ended (a worker's AMI_Init, read after the join), so a
// thread's end frees nothing: its text goes at the next AMI_Init or AMI_Close
// of any thread, or when the library is unloaded.
//
// The per-thread slot is found through the platform's thread-specific
// storage, never through a C++ thread-local object: such an object would
// have the C runtime allocate per-thread storage on first use (which aborts
// the process when memory is exhausted) and, having a destructor, would keep
// the library from unloading while any thread that called it still lives.
#ifndef AMI_COMMON_AMITHREADTEXTS_H
#define AMI_COMMON_AMITHREADTEXTS_H

#include "AmiTables.h"

namespace AmiGlue {
namespace ThreadTexts {

// The calling thread's text slot, made on its first call; null when it
// cannot be made (memory exhausted).
HostText* MakeSlot() noexcept;

// The calling thread's text slot, or null when the thread has none yet.
HostText* FindSlot() noexcept;

// Frees the texts of threads that have ended.
void ReleaseEnded() noexcept;

} // namespace ThreadTexts
} // namespace AmiGlue

#endif
