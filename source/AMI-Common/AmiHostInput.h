// Timing and the host input AMI_Init checks before any model runs, and the
// number format of the glue's messages.
#ifndef AMI_COMMON_AMIHOSTINPUT_H
#define AMI_COMMON_AMIHOSTINPUT_H

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace AmiGlue {

// Integer samples per bit: the ratio plus 0.5, truncated toward zero.
// Only called with timing that HostInputProblem accepted.
inline int SamplesPerBit(double sample_interval, double bit_time)
{
    return static_cast<int>(bit_time / sample_interval + 0.5);
}

// Largest number of doubles an impulse matrix can address.
constexpr std::int64_t kMaxMatrixEntries =
    static_cast<std::int64_t>(std::numeric_limits<std::ptrdiff_t>::max() / sizeof(double));

// A number for a message, in its shortest exact form, with a decimal point
// whatever the host's locale, and "nan", "inf" and "-inf" spelt the same on
// every platform.
inline std::string NumberText(double dValue)
{
    if (std::isnan(dValue))
        return "nan";
    if (std::isinf(dValue))
        return dValue > 0.0 ? "inf" : "-inf";
    char szText[32];
    const std::to_chars_result result = std::to_chars(szText, szText + sizeof szText, dValue);
    return std::string(szText, result.ptr);
}

// Describes what makes AMI_Init's arguments unusable for the flows the flags
// selected; empty when they are fine. The impulse flow uses the timing and
// the matrix, the time-domain flow the timing and the handle slot. A
// negative row_size or aggressors selects no sample: nothing to check there.
inline std::string HostInputProblem(bool bImpulse, bool bWave, const double* impulse_matrix,
                                    long row_size, long aggressors, double sample_interval,
                                    double bit_time, void* const* AMI_memory_handle)
{
    if (!bImpulse && !bWave)
        return std::string();
    char szText[256];
    if (!(sample_interval > 0.0) || !std::isfinite(sample_interval)) {
        std::snprintf(szText, sizeof szText,
                      "sample_interval must be a positive, finite number of seconds (got %s)",
                      NumberText(sample_interval).c_str());
        return szText;
    }
    if (!(bit_time > 0.0) || !std::isfinite(bit_time)) {
        std::snprintf(szText, sizeof szText,
                      "bit_time must be a positive, finite number of seconds (got %s)",
                      NumberText(bit_time).c_str());
        return szText;
    }
    const double dHalfUp = bit_time / sample_interval + 0.5;
    if (!(dHalfUp >= 1.0)) {
        std::snprintf(szText, sizeof szText,
                      "bit_time %s s and sample_interval %s s give 0 samples per bit; bit_time "
                      "must be at least half of sample_interval",
                      NumberText(bit_time).c_str(), NumberText(sample_interval).c_str());
        return szText;
    }
    if (!(dHalfUp < 2147483648.0)) {
        std::snprintf(szText, sizeof szText,
                      "bit_time %s s and sample_interval %s s give more samples per bit than "
                      "an int holds",
                      NumberText(bit_time).c_str(), NumberText(sample_interval).c_str());
        return szText;
    }
    if (bImpulse && row_size > 0 && aggressors >= 0) {
        if (static_cast<std::int64_t>(aggressors) >= kMaxMatrixEntries / row_size) {
            std::snprintf(szText, sizeof szText,
                          "row_size %lld and aggressors %lld describe an impulse matrix larger "
                          "than memory can hold",
                          static_cast<long long>(row_size), static_cast<long long>(aggressors));
            return szText;
        }
        if (impulse_matrix == nullptr)
            return "impulse_matrix is null";
    }
    if (bWave && AMI_memory_handle == nullptr)
        return "AMI_memory_handle is null";
    return std::string();
}

} // namespace AmiGlue

#endif
