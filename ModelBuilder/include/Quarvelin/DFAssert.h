// Precondition checks of the kit.
//
// A violated precondition stops the process with the condition's text, in
// every build type: unlike <cassert>, NDEBUG does not remove these checks.
// A library built with QUARVELIN_KIT_NO_ASSERT defined checks no preconditions.
#ifndef QUARVELIN_DFASSERT_H
#define QUARVELIN_DFASSERT_H

#include <cstdio>
#include <cstdlib>

namespace QuarvelinModelBuilder {

[[noreturn]] inline void DFAssertFail(const char* szCondition, const char* szFile,
                                      unsigned iLine, const char* szFunction)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", szFile, iLine, szFunction,
                 szCondition);
    std::fflush(stderr);
    std::abort();
}

} // namespace QuarvelinModelBuilder

#if defined(QUARVELIN_KIT_NO_ASSERT)
#define DF_ASSERT(condition) ((void)0)
#else
#define DF_ASSERT(condition)                                                                   \
    ((condition) ? (void)0                                                                     \
                 : ::QuarvelinModelBuilder::DFAssertFail(#condition, __FILE__, __LINE__,       \
                                                         __func__))
#endif

#endif
