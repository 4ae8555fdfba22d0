// Parameter text reads the same whatever locale the host process has set.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "ParamTree.h"
#include "Quarvelin/Models/AMI/AmiParamParser.h"

using QuarvelinModelBuilder::AMI::ParamParser;

namespace {

class DecimalCommaLocaleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // setlocale returns null when the host lacks this locale, so the test is skipped rather
        // than failed on such hosts.
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
            GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
        // The host's own conversions now use a decimal comma.
        char* pEnd = nullptr;
        // Proves the switch took effect: under this locale the C library's strtod reads "1,5" as
        // 1.5, so any conversion that followed the host locale would accept the comma.
        ASSERT_EQ(std::strtod("1,5", &pEnd), 1.5);
    }
    // Restores the "C" locale so later tests in the same process do not inherit the decimal comma.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(DecimalCommaLocaleTest, NumbersKeepTheirPoint)
{
    ParamParser reader("(Ornavel (LTI_RX_Signal_Path (noise 0.25) (corner 1,5) (eq_bst 1e1)))");
    ASSERT_TRUE(reader.m_bIsValid);
    double d = 0.0;
    EXPECT_TRUE(reader.GetValue(d, "Ornavel.LTI_RX_Signal_Path.noise"));
    EXPECT_EQ(d, 0.25);
    EXPECT_TRUE(reader.GetValue(d, "Ornavel.LTI_RX_Signal_Path.eq_bst"));
    EXPECT_EQ(d, 10.0);
    d = -1.0;
    // "1,5" is still refused although the host's strtod now accepts it, and the failed read leaves
    // d at its preset -1.0.
    EXPECT_FALSE(reader.GetValue(d, "Ornavel.LTI_RX_Signal_Path.corner"));
    EXPECT_EQ(d, -1.0);

    EXPECT_EQ(GetValueType("0.25"), VALUE_TYPE_FLOAT);
    EXPECT_EQ(GetValueType("1,5"), VALUE_TYPE_STRING);
}

} // namespace
