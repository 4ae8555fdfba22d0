// Cost per sample of the receive library's entry points, as a host sees it:
// AMI_GetWave on a signal, AMI_GetWave on zero input after a signal (filter
// states decaying towards the subnormal range), and AMI_Init on a long
// impulse response. The "s_per_sample" counter is the figure to compare.
// The transmit library's per-call cost has a block of its own below.
//
//   bench_ami [--library=FILE] [benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "AmiLibrary.h"

namespace {

const double kBitTime = 3.125e-11;
const double kSampleInterval = kBitTime / 16.0;
const char* const kSettings =
    " (LTI_RX_Signal_Path (corner 0) (eq_bst 0) (drv_sel_gain 0) (noise 0))"
    " (NLTV_RX_Signal_Path (corner 0) (eq_bst 0) (drv_sel_gain 0) (noise 0)))";

std::string gLibraryPath = ORNAVEL_LIBRARY;

AmiLibrary& Library()
{
    static AmiLibrary library(gLibraryPath);
    return library;
}

void SetPerSample(benchmark::State& state, double dSamplesPerIteration)
{
    state.counters["s_per_sample"] =
        benchmark::Counter(dSamplesPerIteration, benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// Initialises a time-domain instance; null (with the benchmark skipped) on failure.
void* StartWave(benchmark::State& state)
{
    if (!Library().IsOpen()) {
        state.SkipWithError(Library().Error().c_str());
        return nullptr;
    }
    std::string sParams = std::string("(Ornavel (Init_Returns_Impulse False) (GetWave_Exists True)") + kSettings;
    char* pOut = nullptr;
    char* pMessage = nullptr;
    void* pHandle = nullptr;
    if (Library().Init(nullptr, 0, 0, kSampleInterval, kBitTime, &sParams[0], &pOut, &pHandle,
                       &pMessage) != 1 ||
        pHandle == nullptr) {
        state.SkipWithError("AMI_Init did not start the time-domain model");
        return nullptr;
    }
    return pHandle;
}

// A +-0.5 bit pattern at 16 samples per bit.
std::vector<double> Signal(std::size_t iSamples)
{
    std::vector<double> v(iSamples);
    unsigned lfsr = 0xACE1u;
    for (std::size_t i = 0; i < iSamples; ++i) {
        if (i % 16 == 0)
            lfsr = (lfsr >> 1) ^ (-(lfsr & 1u) & 0xB400u);
        v[i] = (lfsr & 1u) ? 0.5 : -0.5;
    }
    return v;
}

const long kBlock = 4096;

// A signal in blocks of range(0) samples: short blocks show what each call
// adds to the network's own cost (handle lookup, input checks, clock times).
void BM_GetWaveSignal(benchmark::State& state)
{
    void* pHandle = StartWave(state);
    if (pHandle == nullptr)
        return;
    const long iBlock = static_cast<long>(state.range(0));
    const std::vector<double> vSignal = Signal(static_cast<std::size_t>(iBlock));
    std::vector<double> vWave(vSignal.size()), vClock(vSignal.size() + 1);
    for (auto _ : state) {
        vWave = vSignal;
        benchmark::DoNotOptimize(
            Library().GetWave(vWave.data(), iBlock, vClock.data(), nullptr, pHandle));
    }
    SetPerSample(state, static_cast<double>(iBlock));
    Library().Close(pHandle);
}

// Zero input after a signal, the way a host pads with zeros or feeds an idle
// stretch: a block of signal and range(0) quiet samples first (not timed),
// then quiet blocks, by which time the fast filters' states have decayed
// into the subnormal range (or, flushed, to zero).
void BM_GetWaveZeroAfterSignal(benchmark::State& state)
{
    void* pHandle = StartWave(state);
    if (pHandle == nullptr)
        return;
    std::vector<double> vWave = Signal(kBlock), vClock(kBlock + 1);
    Library().GetWave(vWave.data(), kBlock, vClock.data(), nullptr, pHandle);
    for (long iQuiet = 0; iQuiet < state.range(0); iQuiet += kBlock) {
        std::fill(vWave.begin(), vWave.end(), 0.0);
        Library().GetWave(vWave.data(), kBlock, vClock.data(), nullptr, pHandle);
    }
    for (auto _ : state) {
        std::fill(vWave.begin(), vWave.end(), 0.0);
        benchmark::DoNotOptimize(
            Library().GetWave(vWave.data(), kBlock, vClock.data(), nullptr, pHandle));
    }
    SetPerSample(state, kBlock);
    Library().Close(pHandle);
}

// One impulse column of range(0) samples, filtered in place by AMI_Init.
void BM_InitImpulse(benchmark::State& state)
{
    if (!Library().IsOpen()) {
        state.SkipWithError(Library().Error().c_str());
        return;
    }
    const long iRows = static_cast<long>(state.range(0));
    std::string sParams = std::string("(Ornavel (Init_Returns_Impulse True) (GetWave_Exists False)") + kSettings;
    std::vector<double> vImpulse(static_cast<std::size_t>(iRows), 0.0);
    vImpulse[0] = 1.0 / kSampleInterval;
    std::vector<double> vMatrix(vImpulse.size());
    for (auto _ : state) {
        vMatrix = vImpulse;
        char* pOut = nullptr;
        char* pMessage = nullptr;
        void* pHandle = nullptr;
        if (Library().Init(vMatrix.data(), iRows, 0, kSampleInterval, kBitTime, &sParams[0], &pOut,
                           &pHandle, &pMessage) != 1) {
            state.SkipWithError("AMI_Init failed");
            return;
        }
    }
    SetPerSample(state, static_cast<double>(iRows));
}

// ---------------------------------------------------------------------------
// Transmit library: what one AMI_GetWave call costs around a model that does
// nothing but copy, on 1-sample and 16-sample blocks. "s_per_call" and
// "s_per_sample" are the figures to compare.
#ifdef PESSADIN_LIBRARY

std::string gTransmitLibraryPath = PESSADIN_LIBRARY;

AmiLibrary& TransmitLibrary()
{
    static AmiLibrary library(gTransmitLibraryPath);
    return library;
}

void BM_TransmitGetWave(benchmark::State& state)
{
    if (!TransmitLibrary().IsOpen()) {
        state.SkipWithError(TransmitLibrary().Error().c_str());
        return;
    }
    char szParams[] = "(Pessadin (Init_Returns_Impulse False) (GetWave_Exists True))";
    char* pOut = nullptr;
    char* pMessage = nullptr;
    void* pHandle = nullptr;
    if (TransmitLibrary().Init(nullptr, 0, 0, kSampleInterval, kBitTime, szParams, &pOut, &pHandle,
                               &pMessage) != 1 ||
        pHandle == nullptr) {
        state.SkipWithError("AMI_Init did not start the time-domain model");
        return;
    }
    const long iBlock = static_cast<long>(state.range(0));
    std::vector<double> vWave = Signal(static_cast<std::size_t>(iBlock)), vClock(vWave.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            TransmitLibrary().GetWave(vWave.data(), iBlock, vClock.data(), nullptr, pHandle));
        benchmark::ClobberMemory();
    }
    state.counters["s_per_call"] = benchmark::Counter(
        1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    SetPerSample(state, static_cast<double>(iBlock));
    TransmitLibrary().Close(pHandle);
}

BENCHMARK(BM_TransmitGetWave)->Arg(1)->Arg(16);
#endif

// End of the transmit-library block.
// ---------------------------------------------------------------------------

} // namespace

BENCHMARK(BM_GetWaveSignal)->Arg(16)->Arg(1024)->Arg(kBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetWaveZeroAfterSignal)->Arg(1 << 18)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitImpulse)->Arg(65536)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // --library=FILE is ours; everything else goes to the benchmark library.
    std::vector<char*> vArgs;
    const char* const szLibrary = "--library=";
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], szLibrary, std::strlen(szLibrary)) == 0)
            gLibraryPath = argv[i] + std::strlen(szLibrary);
        else
            vArgs.push_back(argv[i]);
    }
    int iArgs = static_cast<int>(vArgs.size());
    benchmark::Initialize(&iArgs, vArgs.data());
    if (benchmark::ReportUnrecognizedArguments(iArgs, vArgs.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
