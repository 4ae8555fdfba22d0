// Where the message texts handed to the host are kept, and when they go.
//
// The text behind msg stays valid until the next AMI_Init of the thread that
// received it, whatever other threads do meanwhile (an AMI_Init that hands
// out no text empties it in place instead), and the text of an instance
// stays as it was until that instance is closed. A host may read it after
// the thread has ended (a worker's AMI_Init, read after the join), so a
// thread's end frees nothing: its text goes once threads that had not
// called before have made their first calls, or when the library is
// unloaded. The text of a closed instance likewise stays (empty) until a
// later AMI_Init or AMI_Close.
//
// A thread's slot is found by the thread's own identity, under the texts'
// lock, never through a C++ thread-local object (whose storage the C runtime
// allocates on a thread's first use, and whose destructor would run library
// code as the thread ends) nor through a thread-specific key of the C
// library (which another copy of it, in a host that loads models with
// dlmopen, numbers the same). No code of the library runs when a thread ends
// on Linux (the C runtime runs thread-end hooks unordered against
// unloading): a later call finds the slots of threads that no longer exist.
// On Windows the loader tells the library of each thread's end, ordered
// against unloading by its own lock; the slot still goes only when a later
// call looks at the slots, as on Linux.
#ifndef AMI_COMMON_AMITHREADTEXTS_H
#define AMI_COMMON_AMITHREADTEXTS_H

#include <list>

#include "AmiTables.h"

namespace AmiGlue {
namespace ThreadTexts {

// The calling thread's text slot, made on its first call; null when it
// cannot be made (memory exhausted). Frees on the way what ReleaseEnded
// frees.
HostText* MakeSlot() noexcept;

// Makes pText, the text an AMI_Init hands out, the calling thread's last
// text (pThreadText is its slot). Without a new text the previous one stays,
// emptied in place (a host may still hold its pointer) unless an instance
// was made with it.
void HandOut(HostText& pThreadText, HostText pText) noexcept;

// Empties the calling thread's last text in place, if it has one and no
// instance was made with it.
void EmptyLast() noexcept;

// Frees the texts retired by earlier calls and, once newer threads have
// called, the texts of threads that have ended.
void ReleaseEnded() noexcept;

// Empties the texts of a closed instance in place and takes them over
// (moving the list's nodes, so nothing is allocated); the next ReleaseEnded
// frees them.
void Retire(std::list<HostText>& lTexts) noexcept;

} // namespace ThreadTexts
} // namespace AmiGlue

#endif
