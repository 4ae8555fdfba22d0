// The floating-point mode the models run in, set for the length of one entry
// point call.
//
// Every library runs its models in a fixed mode (round to nearest, every
// exception masked), so that results do not depend on the mode the host
// happens to run in and no model step can trap in the host. The mode belongs
// to the calling thread alone; the host gets its own back on every way out of
// the call, exceptions included.
//
// Subnormal numbers are a choice of the library. In a filter network, when
// the input goes quiet, the filter states decay into subnormal numbers, which
// the processor may handle many times slower than normal ones, and which
// never change an output that is not itself near the subnormal range: such a
// library runs with flush-to-zero and denormals-are-zero set. A library that
// hands samples back as they came keeps them.
//
// Double arithmetic is SSE arithmetic, whose mode and exception flags are in
// MXCSR. The host's flags are kept and the flags the models raised are added,
// as after any other function call. Writing MXCSR costs far more than reading
// it, so it is written only where it differs from what it must become: a host
// already in the models' mode pays for two reads only.
//
// Some math functions of the Windows build's C runtime (pow, log and sqrt
// among them) use the x87 unit instead, so there its control word is fixed
// too: all exceptions masked, round to nearest, 64-bit precision, the mode
// those functions are written for. Its environment goes back exactly as it
// was: an x87 flag left raised under a mask the host has cleared would trap at
// the host's next x87 instruction. Saving and restoring that environment costs
// most of the guard; in the other builds nothing the models call runs on the
// x87 unit (the C library's math functions there are SSE code too), so they
// leave it alone.
#ifndef AMI_COMMON_AMIFLOATMODE_H
#define AMI_COMMON_AMIFLOATMODE_H

#include <xmmintrin.h>

namespace AmiGlue {

enum class Subnormals { Flushed, Kept };

template <Subnormals kSubnormals>
class ModelFloatMode {
public:
    ModelFloatMode() noexcept : m_iHostMxcsr(_mm_getcsr())
    {
#ifdef _WIN32
        // fnstenv also masks every x87 exception until the control word is loaded.
        __asm__ __volatile__("fnstenv %0" : "=m"(m_HostX87));
        __asm__ __volatile__("fldcw %0" : : "m"(kX87ModelControl));
#endif
        // A host already in the models' mode keeps its flags raised inside;
        // they would go back raised anyway.
        if ((m_iHostMxcsr & ~kExceptionFlags) != kModelMode)
            _mm_setcsr(kModelMode);
    }
    ~ModelFloatMode()
    {
        const unsigned iModel = _mm_getcsr();
        const unsigned iHost = m_iHostMxcsr | (iModel & kExceptionFlags);
        if (iModel != iHost)
            _mm_setcsr(iHost);
#ifdef _WIN32
        __asm__ __volatile__("fldenv %0" : : "m"(m_HostX87));
#endif
    }

    ModelFloatMode(const ModelFloatMode&) = delete;
    ModelFloatMode& operator=(const ModelFloatMode&) = delete;

    // MXCSR fields: the six sticky exception flags, the six exception masks,
    // flush-to-zero and denormals-are-zero. Rounding control 00 is to nearest.
    static constexpr unsigned kExceptionFlags = 0x003Fu;
    static constexpr unsigned kAllExceptionsMasked = 0x1F80u;
    static constexpr unsigned kFlushToZero = 0x8000u;
    static constexpr unsigned kDenormalsAreZero = 0x0040u;
    static constexpr unsigned kModelMode =
        kAllExceptionsMasked |
        (kSubnormals == Subnormals::Flushed ? kFlushToZero | kDenormalsAreZero : 0u);
#ifdef _WIN32
    // x87 control word: exceptions masked, 64-bit precision, round to nearest.
    static constexpr unsigned short kX87ModelControl = 0x037Fu;
#endif

private:
    const unsigned m_iHostMxcsr;
#ifdef _WIN32
    // The 28-byte x87 environment: control, status and tag words and the last
    // instruction and operand pointers.
    struct X87Environment {
        unsigned short aWords[14];
    };
    X87Environment m_HostX87;
#endif
};

} // namespace AmiGlue

#endif
