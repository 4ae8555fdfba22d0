// Where the message texts handed to the host are kept, and when they go.
//
// The text behind msg stays valid until the next AMI_Init of the thread that
// received it, whatever other threads do meanwhile (an AMI_Init that hands
// out no text empties it in place instead). A host may read it after
// the thread has ended (a worker's AMI_Init, read after the join), so a
// thread's end frees nothing: its text goes at the next AMI_Init or AMI_Close
// of any thread, or when the library is unloaded. The text of a closed
// instance likewise stays (empty) until a later AMI_Init or AMI_Close.
//
// The per-thread slot is found through a ThreadKey (AmiThreadKey.h), never
// through a C++ thread-local object; one with a destructor would also keep
// the library from unloading while any thread that called it still lives.
// On Linux no code of the library runs when a thread ends (the C runtime
// runs thread-end hooks unordered against unloading): a later call finds the
// slots of threads that no longer exist. On Windows the loader tells the
// library of each thread's end, ordered against unloading by its own lock.
#ifndef AMI_COMMON_AMITHREADTEXTS_H
#define AMI_COMMON_AMITHREADTEXTS_H

#include <list>

#include "AmiTables.h"

namespace AmiGlue {
namespace ThreadTexts {

// The calling thread's text slot, made on its first call; null when it
// cannot be made (memory exhausted).
HostText* MakeSlot() noexcept;

// Makes pText, the text an AMI_Init hands out, the calling thread's last
// text (pThreadText is its slot). Without a new text the previous one stays,
// emptied in place: a host may still hold its pointer.
void HandOut(HostText& pThreadText, HostText pText) noexcept;

// Empties the calling thread's last text in place, if it has one.
void EmptyLast() noexcept;

// Frees the texts of threads that have ended and the texts retired by
// earlier calls.
void ReleaseEnded() noexcept;

// Empties the texts of a closed instance in place and takes them over
// (moving the list's nodes, so nothing is allocated); the next ReleaseEnded
// frees them.
void Retire(std::list<HostText>& lTexts) noexcept;

} // namespace ThreadTexts
} // namespace AmiGlue

#endif
