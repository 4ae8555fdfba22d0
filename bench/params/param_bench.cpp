// Parsing and reading parameter strings: the string a host hands AMI_Init,
// and large hostile texts that must stay linear.
#include <benchmark/benchmark.h>

#include <string>

#include "Quarvelin/Models/AMI/AmiParamParser.h"

using QuarvelinModelBuilder::AMI::ParamParser;

namespace {

const char kHostString[] =
    "(Ornavel (Init_Returns_Impulse True) (GetWave_Exists True)"
    " (LTI_RX_Signal_Path (corner 1) (eq_bst 3) (drv_sel_gain 5) (noise 0.01))"
    " (NLTV_RX_Signal_Path (corner 1) (eq_bst 3) (drv_sel_gain 5) (noise 0.01)))";

// What one AMI_Init does with the string: the flags, then four values per model.
void BM_HostStringInit(benchmark::State& state)
{
    // Four dotted paths into the LTI_RX_Signal_Path group only; the NLTV_RX_Signal_Path values in
    // the string are parsed but never read.
    const char* const paths[] = {"Ornavel.LTI_RX_Signal_Path.corner", "Ornavel.LTI_RX_Signal_Path.eq_bst",
                                 "Ornavel.LTI_RX_Signal_Path.drv_sel_gain", "Ornavel.LTI_RX_Signal_Path.noise"};
    for (auto _ : state)
    {
        // Each iteration builds two parsers from the same string, so the text is parsed twice per
        // iteration, as one AMI_Init does.
        ParamParser flags(kHostString);
        bool bLTI = false, bNLTV = false;
        flags.GetValue(bLTI, "Ornavel.Init_Returns_Impulse");
        flags.GetValue(bNLTV, "Ornavel.GetWave_Exists");
        ParamParser model(kHostString);
        double d = 0.0;
        for (const char* pszPath : paths)
            model.GetValue(d, pszPath);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_HostStringInit);

// Every iteration parses the whole text and searches it once for pszPath, and bytes processed are
// iterations times text length, so bytes per second stays flat when cost grows linearly.
void ParseAndRead(benchmark::State& state, const std::string& sText, const char* pszPath)
{
    for (auto _ : state)
    {
        ParamParser reader(sText.c_str());
        double d = 0.0;
        benchmark::DoNotOptimize(reader.GetValue(d, pszPath));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sText.size()));
}

void BM_SiblingLeaves(benchmark::State& state)
{
    // "r.b" names no leaf, so the search passes every "a" sibling before failing; range 1000 gives
    // a text of 2 + 6*1000 + 1 = 6003 characters.
    std::string s = "(r";
    for (int64_t i = 0; i < state.range(0); ++i)
        s += " (a 1)";
    ParseAndRead(state, s + ")", "r.b");
}
BENCHMARK(BM_SiblingLeaves)->Arg(1000)->Arg(100000);

void BM_NestedGroups(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    // One leaf nested n groups deep: for n = 1000 the text is 1000 + 3 + 1000 = 2003 characters.
    ParseAndRead(state, std::string(n, '(') + "x 1" + std::string(n, ')'), "x");
}
BENCHMARK(BM_NestedGroups)->Arg(1000)->Arg(100000);

} // namespace
