// Reading and setting the floating-point mode of the calling thread, the way
// a host's own code would see it: the SSE control/status register (MXCSR) and
// the x87 control word. Plain C++, no test framework, so that the Windows test
// program can use it too.
#ifndef TESTS_AMI_HOSTFLOATMODE_H
#define TESTS_AMI_HOSTFLOATMODE_H

#include <xmmintrin.h>

namespace AmiTest {

struct FloatMode {
    unsigned iMxcsr;
    unsigned short iX87Control;
};

// MXCSR: the six sticky exception flags; flush-to-zero and denormals-are-zero.
constexpr unsigned kMxcsrFlags = 0x003Fu;
constexpr unsigned kFlushToZero = 0x8000u;
constexpr unsigned kDenormalsAreZero = 0x0040u;

// A mode no host starts in, every exception still masked: SSE rounds upward
// with the inexact and divide-by-zero flags already raised; x87 rounds down
// at double precision.
constexpr FloatMode kUnusualHostMode = {0x1F80u | 0x4000u | 0x0020u | 0x0004u, 0x027Fu | 0x0400u};

// Another, for hosts that run with subnormal numbers flushed: SSE with
// flush-to-zero and denormals-are-zero, rounding toward zero, the overflow
// flag already raised; x87 rounds up at single precision.
constexpr FloatMode kFlushingHostMode = {0x1F80u | kFlushToZero | kDenormalsAreZero | 0x6000u | 0x0008u,
                                         0x007Fu | 0x0800u};

inline FloatMode ReadFloatMode()
{
    FloatMode mode;
    mode.iMxcsr = _mm_getcsr();
    __asm__ __volatile__("fnstcw %0" : "=m"(mode.iX87Control));
    return mode;
}

inline void WriteFloatMode(const FloatMode& mode)
{
    _mm_setcsr(mode.iMxcsr);
    __asm__ __volatile__("fldcw %0" : : "m"(mode.iX87Control));
}

// Runs call() with the thread in the host mode given and returns the mode it
// left behind; the thread's own mode is back afterwards.
template <class Call>
FloatMode ModeAfterCallIn(const FloatMode& host, const Call& call)
{
    const FloatMode own = ReadFloatMode();
    WriteFloatMode(host);
    call();
    const FloatMode after = ReadFloatMode();
    WriteFloatMode(own);
    return after;
}

template <class Call>
FloatMode ModeAfterCallInUnusualMode(const Call& call)
{
    return ModeAfterCallIn(kUnusualHostMode, call);
}

// The host's mode survived a call: every control bit and the x87 control word
// as they were, the flags it had raised still raised (the call may add its own).
inline bool KeepsHostMode(const FloatMode& host, const FloatMode& after)
{
    return (after.iMxcsr & ~kMxcsrFlags) == (host.iMxcsr & ~kMxcsrFlags) &&
           (after.iMxcsr & host.iMxcsr & kMxcsrFlags) == (host.iMxcsr & kMxcsrFlags) &&
           after.iX87Control == host.iX87Control;
}

inline bool KeepsUnusualHostMode(const FloatMode& after)
{
    return KeepsHostMode(kUnusualHostMode, after);
}

} // namespace AmiTest

#endif
