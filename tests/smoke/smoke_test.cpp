#include <gtest/gtest.h>

#include "Quarvelin/DFAssert.h"

// Kit preconditions stop the process with their condition text even in
// release builds.
TEST(KitAssertDeathTest, StopsWithConditionTextInEveryBuild)
{
    int iSize = 0;
    EXPECT_DEATH(DF_ASSERT(iSize > 0), "iSize > 0");
}
