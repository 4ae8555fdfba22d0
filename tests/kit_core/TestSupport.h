// Helpers shared by the kit core tests.
#ifndef QUARVELIN_TESTS_KIT_CORE_SUPPORT_H
#define QUARVELIN_TESTS_KIT_CORE_SUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Quarvelin/CircularBuffer.h"

namespace kit_core_test {

// A regular expression that matches the text literally (for death tests,
// whose assertion texts are full of brackets and stars).
inline std::string Literal(const std::string& sText)
{
    std::string s;
    for (char c : sText) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            s += '\\';
        s += c;
    }
    return s;
}

// Everything the action writes to the standard error stream.
inline std::string StderrOf(const std::function<void()>& action)
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

// Read access to a port's bookkeeping.
struct PortState : QuarvelinModelBuilder::CircularBufferBase {
    static size_t Rate(const CircularBufferBase& b) { return b.*(&PortState::m_iRate); }
    static size_t HistoryDepth(const CircularBufferBase& b)
    {
        return b.*(&PortState::m_iHistoryDepth);
    }
    static size_t Current(const CircularBufferBase& b) { return b.*(&PortState::m_iCurrent); }
};

} // namespace kit_core_test

#endif
