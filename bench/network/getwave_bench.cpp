// Cost of AMI_GetWave through the loaded receive library, per sample, for a
// short and a long block: the network's own cost plus what the entry point
// adds per call (handle lookup, input checks, clock times).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "AmiLibrary.h"

namespace {

void BM_GetWave(benchmark::State& state)
{
    AmiLibrary library(ORNAVEL_LIBRARY);
    if (!library.IsOpen()) {
        state.SkipWithError(library.Error().c_str());
        return;
    }
    std::string sParams = "(Ornavel (Init_Returns_Impulse False) (GetWave_Exists True))";
    void* pHandle = nullptr;
    char* pMessage = nullptr;
    if (library.Init(nullptr, 0, 0, 3.125e-11 / 16.0, 3.125e-11, &sParams[0], nullptr, &pHandle,
                     &pMessage) != 1) {
        state.SkipWithError("AMI_Init failed");
        return;
    }
    const long iBlock = static_cast<long>(state.range(0));
    std::vector<double> vWave(static_cast<std::size_t>(iBlock)), vClock(vWave.size() + 1);
    unsigned n = 0;
    for (auto _ : state) {
        for (double& x : vWave)
            x = (++n & 64u) ? 1e-3 : -1e-3;
        benchmark::DoNotOptimize(
            library.GetWave(vWave.data(), iBlock, vClock.data(), nullptr, pHandle));
        benchmark::ClobberMemory();
    }
    library.Close(pHandle);
    state.SetItemsProcessed(state.iterations() * iBlock);
}

} // namespace

BENCHMARK(BM_GetWave)->Arg(16)->Arg(1024);

BENCHMARK_MAIN();
