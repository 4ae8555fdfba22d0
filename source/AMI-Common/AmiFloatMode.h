// The floating-point mode the models run in, set for the length of one entry
// point call.
//
// When the input goes quiet, the filter states decay into subnormal numbers,
// which the processor handles many times slower than normal ones, and which
// never change an output that is not itself below the normal range. The
// entry points therefore run the models with flush-to-zero and
// denormals-are-zero set, and with a fixed mode otherwise (round to nearest,
// every exception masked), so that neither speed nor results depend on the
// mode the host happens to run in and no model step can trap in the host.
//
// All double arithmetic of the models is SSE arithmetic, whose mode is the
// MXCSR register; it belongs to the calling thread alone. The host gets its
// own mode back on every way out of the call, exceptions included. Its
// exception flags are kept, and the flags the models raised are added, as
// after any other function call. The x87 control word is not touched: the
// libraries do no x87 arithmetic.
#ifndef AMI_COMMON_AMIFLOATMODE_H
#define AMI_COMMON_AMIFLOATMODE_H

#include <xmmintrin.h>

namespace AmiGlue {

class ModelFloatMode {
public:
    ModelFloatMode() noexcept : m_iHostMode(_mm_getcsr()) { _mm_setcsr(kModelMode); }
    ~ModelFloatMode() { _mm_setcsr(m_iHostMode | (_mm_getcsr() & kExceptionFlags)); }

    ModelFloatMode(const ModelFloatMode&) = delete;
    ModelFloatMode& operator=(const ModelFloatMode&) = delete;

    // MXCSR fields: the six sticky exception flags, the six exception masks,
    // flush-to-zero and denormals-are-zero. Rounding control 00 is to nearest.
    static constexpr unsigned kExceptionFlags = 0x003Fu;
    static constexpr unsigned kAllExceptionsMasked = 0x1F80u;
    static constexpr unsigned kFlushToZero = 0x8000u;
    static constexpr unsigned kDenormalsAreZero = 0x0040u;
    static constexpr unsigned kModelMode = kAllExceptionsMasked | kFlushToZero | kDenormalsAreZero;

private:
    const unsigned m_iHostMode;
};

} // namespace AmiGlue

#endif
