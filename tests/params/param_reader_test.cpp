// ParamParser: typed reads by dotted path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Quarvelin/Models/AMI/AmiParamParser.h"

using QuarvelinModelBuilder::AMI::ParamParser;

namespace {

// One root branch holding two Boolean leaves and a nested branch with an integer and a float leaf;
// every path starts with the root's name and joins names with dots.
const char kParams[] = "(Ornavel (Init_Returns_Impulse True) (GetWave_Exists False)"
                       " (LTI_RX_Signal_Path (corner 1) (noise 0.25)))";

TEST(ParamReaderTest, ReadsTheReceiveLibraryParameters)
{
    // The constructor parses the whole text at once; m_bIsValid reports whether that parse
    // succeeded.
    ParamParser reader(kParams);
    ASSERT_TRUE(reader.m_bIsValid);
    bool bInit = false, bWave = true;
    EXPECT_TRUE(reader.GetValue(bInit, "Ornavel.Init_Returns_Impulse"));
    EXPECT_TRUE(bInit);
    EXPECT_TRUE(reader.GetValue(bWave, "Ornavel.GetWave_Exists"));
    EXPECT_FALSE(bWave);
    double dCorner = 0.0, dNoise = 0.0;
    // "1" is an integer value, yet a double read of it succeeds and gives 1.0.
    EXPECT_TRUE(reader.GetValue(dCorner, "Ornavel.LTI_RX_Signal_Path.corner"));
    EXPECT_EQ(dCorner, 1.0);
    EXPECT_TRUE(reader.GetValue(dNoise, "Ornavel.LTI_RX_Signal_Path.noise"));
    EXPECT_EQ(dNoise, 0.25);
}

TEST(ParamReaderTest, PathRules)
{
    ParamParser reader(kParams);
    // Matching is exact and case-sensitive over the whole joined path: a missing segment, a
    // changed case, a trailing dot or a path that stops at a branch all find nothing.
    const char* const missing[] = {
        "Ornavel.LTI_RX_Signal_Path.eq_bst", // no such leaf
        "Ornavel.corner",                    // root and leaf name alone
        "ornavel.LTI_RX_Signal_Path.corner", // root in lower case
        "LTI_RX_Signal_Path.corner",         // root left out
        "Ornavel.LTI_RX_Signal_Path.corner.", "Ornavel.LTI_RX_Signal_Path", "Ornavel", "",
    };
    for (const char* pszPath : missing)
    {
        double d = -5.0;
        EXPECT_FALSE(reader.GetValue(d, pszPath)) << pszPath;
        // Every failed read leaves the target as it was, so a caller can preload a default before
        // reading.
        EXPECT_EQ(d, -5.0) << pszPath;
    }
    double d = -5.0;
    // A null path is answered with false, and GetLeaf returns null for it.
    EXPECT_FALSE(reader.GetValue(d, nullptr));
    EXPECT_EQ(reader.GetLeaf(nullptr), nullptr);
}

TEST(ParamReaderTest, FirstMatchInDocumentOrder)
{
    // Two leaves with one path, branches of the same name, and names that
    // hold dots: the first one written wins.
    ParamParser reader("(r (corner 1 2) (corner 3) (b (x 4)) (b (x 5) (y 6)) (a (b.c 7)) (a.b (c 8)))");
    ASSERT_TRUE(reader.m_bIsValid);
    double d = 0.0;
    // "corner 1 2" holds two values and the read takes the first; the later leaf "corner 3" is
    // never reached.
    EXPECT_TRUE(reader.GetValue(d, "r.corner"));
    EXPECT_EQ(d, 1.0);
    // Both branches named b give the path r.b.x, and the first one's 4 wins; y exists only in the
    // second b, so the search still reaches leaves in later branches of the same name.
    EXPECT_TRUE(reader.GetValue(d, "r.b.x"));
    EXPECT_EQ(d, 4.0);
    EXPECT_TRUE(reader.GetValue(d, "r.b.y"));
    EXPECT_EQ(d, 6.0);
    // Leaf "b.c" under "a" and leaf "c" under "a.b" both join to "r.a.b.c"; the one written first
    // gives 7, so a dot inside a name counts like a separator.
    EXPECT_TRUE(reader.GetValue(d, "r.a.b.c"));
    EXPECT_EQ(d, 7.0);
}

TEST(ParamReaderTest, EmptyNamesInPaths)
{
    // A branch with an empty name still adds its "." below a named one; below
    // an empty root it adds nothing.
    ParamParser named("(r ((x 1)))");
    double d = 0.0;
    // The root "r" and the unnamed branch each contribute a dot, giving "r." then "." then "x".
    EXPECT_TRUE(named.GetValue(d, "r..x"));
    EXPECT_EQ(d, 1.0);
    // The unnamed branch's dot cannot be left out, so "r.x" names nothing.
    EXPECT_FALSE(named.GetValue(d, "r.x"));

    ParamParser unnamed("(((x 2)))");
    // Below an unnamed root the unnamed branch adds no dot, so the leaf's path is just "x".
    EXPECT_TRUE(unnamed.GetValue(d, "x"));
    EXPECT_EQ(d, 2.0);
}

TEST(ParamReaderTest, KindsMustMatch)
{
    // One leaf of each kind: lower-case and capitalised booleans, an integer, quoted text, a bare
    // word, a single character and two floats of opposite sign.
    ParamParser reader("(r (flag true) (word True) (one 1) (text \"abc\") (bare Info) (c x)"
                       " (f 2.9) (g -2.9))");
    ASSERT_TRUE(reader.m_bIsValid);
    bool b = true;
    EXPECT_FALSE(reader.GetValue(b, "r.flag")); // lower-case true is a String
    // A bool read of an integer fails just as one of a String does; b keeps its preset true.
    EXPECT_FALSE(reader.GetValue(b, "r.one"));
    EXPECT_TRUE(b);
    double d = -1.0;
    // Double reads accept only numeric kinds: the Boolean "True" and the String are both refused.
    EXPECT_FALSE(reader.GetValue(d, "r.word"));
    EXPECT_FALSE(reader.GetValue(d, "r.text"));
    EXPECT_EQ(d, -1.0);

    int i = 0;
    // Int reads of floats truncate toward zero: 2.9 gives 2 and -2.9 gives -2.
    EXPECT_TRUE(reader.GetValue(i, "r.f"));
    EXPECT_EQ(i, 2);
    EXPECT_TRUE(reader.GetValue(i, "r.g"));
    EXPECT_EQ(i, -2);

    char* pszText = nullptr;
    // A text read of a non-String fails and leaves the pointer null.
    EXPECT_FALSE(reader.GetValue(pszText, "r.one"));
    EXPECT_EQ(pszText, nullptr);
    // The text read returns a new array without the value's first and last characters: the stored
    // "\"abc\"" gives "abc".
    ASSERT_TRUE(reader.GetValue(pszText, "r.text"));
    EXPECT_STREQ(pszText, "abc");
    // Unquoted values lose their first and last characters too; one character
    // gives an empty text, never a write outside the new array.
    ASSERT_TRUE(reader.GetValue(pszText, "r.bare"));
    // The bare value "Info" has its first and last characters removed, giving "nf".
    EXPECT_STREQ(pszText, "nf");
    ASSERT_TRUE(reader.GetValue(pszText, "r.c"));
    // The one-character value "x" gives an empty text.
    EXPECT_STREQ(pszText, "");
    delete[] pszText;
}

TEST(ParamReaderTest, NumberForms)
{
    struct NumberCase
    {
        const char* pszValue;
        double dExpected;
    };
    const double dInf = std::numeric_limits<double>::infinity();
    // Each form follows the C library's number syntax: hex integers, a missing digit before or
    // after the point, an explicit plus, hex floats with binary exponents, overflow to signed
    // infinity, underflow to zero, the smallest subnormal and the largest finite double written in
    // full.
    const NumberCase cases[] = {
        {"0x10", 16.0},  {"1.", 1.0},       {".5", 0.5},         {"+3", 3.0},
        {"-0x1p-2", -0.25}, {"0X.8P1", 1.0}, {"1e-3", 1e-3},     {"0.1", 0.1},
        {"99999999999999999999", 1e20},     {"1e999", dInf},     {"-1e999", -dInf},
        {"1e-999", 0.0}, {"-INF", -dInf},   {"infinity", dInf},  {"4.9e-324", 4.9e-324},
        {"1797693134862315708145274237317043567980705675258449965989174768031572607800285"
         "3876058955863276687817154045895351438246423432132688946418276846754670353751698"
         "6049910576551282076245490090389328944075868508455133942304583236903222948165808"
         "559332123348274797826204144723168738177180919299881250404026184124858368",
         1.7976931348623157e308},
    };
    for (const NumberCase& c : cases)
    {
        // Each value becomes the only leaf v under root r, so every case is read through the path
        // "r.v".
        ParamParser reader(("(r (v " + std::string(c.pszValue) + "))").c_str());
        // The preset 12345 shows up in the message if a read reports success but leaves the target
        // untouched.
        double d = 12345.0;
        ASSERT_TRUE(reader.GetValue(d, "r.v")) << c.pszValue;
        EXPECT_EQ(d, c.dExpected) << c.pszValue;
    }

    ParamParser reader("(r (nan nan) (negzero -0) (big 3e9) (small -2147483649) (bottom -2147483648.9) (top 2147483647.9)"
                       " (comma 1,5))");
    double d = 0.0;
    ASSERT_TRUE(reader.GetValue(d, "r.nan"));
    EXPECT_TRUE(std::isnan(d));
    ASSERT_TRUE(reader.GetValue(d, "r.negzero"));
    // Comparing with 0.0 alone cannot tell -0 from 0, so the sign bit is checked as well.
    EXPECT_TRUE(d == 0.0 && std::signbit(d));
    d = 7.0;
    // "1,5" is a String, so the double read fails and keeps the preset 7.0.
    EXPECT_FALSE(reader.GetValue(d, "r.comma"));
    EXPECT_EQ(d, 7.0);

    // Int reads outside the int range, or of NaN, fail and leave the target.
    int i = 77;
    EXPECT_FALSE(reader.GetValue(i, "r.nan"));
    EXPECT_FALSE(reader.GetValue(i, "r.big"));
    EXPECT_FALSE(reader.GetValue(i, "r.small"));
    EXPECT_EQ(i, 77);
    // A value whose truncation fits an int is accepted even when its fraction lies past the limit:
    // 2147483647.9 gives 2147483647 and -2147483648.9 gives the smallest int, while 3e9 and
    // -2147483649 fail.
    EXPECT_TRUE(reader.GetValue(i, "r.top"));
    EXPECT_EQ(i, 2147483647);
    EXPECT_TRUE(reader.GetValue(i, "r.bottom"));
    // Written as a difference because the literal 2147483648 does not fit in an int.
    EXPECT_EQ(i, -2147483647 - 1);
}

TEST(ParamReaderTest, InvalidReaderAnswersNothing)
{
    // A null text, an empty text, a bare name, an unbalanced text and a text whose first group is
    // a leaf each make an invalid reader.
    const char* const texts[] = {nullptr, "", "Ornavel", "(Ornavel (Init_Returns_Impulse True)",
                                 "(Init_Returns_Impulse True)"};
    for (const char* pszText : texts)
    {
        ParamParser reader(pszText);
        EXPECT_FALSE(reader.m_bIsValid);
        bool b = false;
        EXPECT_FALSE(reader.GetValue(b, "Ornavel.Init_Returns_Impulse"));
        // An invalid reader finds nothing by the full path or by the leaf name alone.
        EXPECT_FALSE(reader.GetValue(b, "Init_Returns_Impulse"));
    }
    // A tree without nodes is valid but finds nothing.
    ParamParser empty("(a 1 (b 2))");
    // "(a 1 (b 2))" parses: the whole text is one leaf dropped for the "(" among its values, so
    // the tree has no nodes.
    EXPECT_TRUE(empty.m_bIsValid);
    EXPECT_EQ(empty.GetLeaf("a"), nullptr);
}

TEST(ParamReaderTest, DeepNestingIsNotLimitedByTheStack)
{
    // 100000 levels of nesting, built twice: once with unnamed branches and once with branches all
    // named b.
    const int iDepth = 100000;
    // Empty names all the way down: the leaf's path is its own name.
    std::string sEmpty = std::string(iDepth, '(') + "x 1" + std::string(iDepth, ')');
    ParamParser unnamed(sEmpty.c_str());
    ASSERT_TRUE(unnamed.m_bIsValid);
    int i = 0;
    EXPECT_TRUE(unnamed.GetValue(i, "x"));
    EXPECT_EQ(i, 1);

    std::string sNamed, sPath;
    for (int k = 0; k < iDepth; ++k)
    {
        sNamed += "(b ";
        sPath += "b.";
    }
    sNamed += "(x 2)" + std::string(iDepth, ')');
    ParamParser named(sNamed.c_str());
    ASSERT_TRUE(named.m_bIsValid);
    // The path is "b." written 100000 times followed by "x".
    EXPECT_TRUE(named.GetValue(i, (sPath + "x").c_str()));
    EXPECT_EQ(i, 2);
    // Every named level must appear in the path, so a shorter chain of b's finds nothing.
    EXPECT_FALSE(named.GetValue(i, "b.b.x"));
}

} // namespace
