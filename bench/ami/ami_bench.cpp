// Cost per sample of the receive library's entry points, as a host sees it:
// AMI_GetWave on a signal, AMI_GetWave on zero input after a signal (filter
// states decaying towards the subnormal range), AMI_Init on a long impulse
// response, and parallel simulations: one thread streaming AMI_GetWave beside
// threads that loop AMI_Init, and several threads each streaming its own
// handle. The "s_per_sample" counter is the figure to compare; the parallel
// cases also give "wall_per_sample" and "cpu_per_sample" (CPU time of the
// streaming thread itself), so that a machine with fewer cores than threads
// shows what is contention and what is only waiting for a core.
// The transmit library's per-call cost has a block of its own below.
//
//   bench_ami [--library=FILE] [--transmit-library=FILE] [benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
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

// Initialises a time-domain instance of library (the receive library unless
// another is given); null (with the benchmark skipped) on failure.
void* StartWave(benchmark::State& state, AmiLibrary& library = Library(),
                std::string sParams = std::string("(Ornavel (Init_Returns_Impulse False) "
                                                  "(GetWave_Exists True)") +
                                      kSettings)
{
    if (!library.IsOpen()) {
        state.SkipWithError(library.Error().c_str());
        return nullptr;
    }
    char* pOut = nullptr;
    char* pMessage = nullptr;
    void* pHandle = nullptr;
    if (library.Init(nullptr, 0, 0, kSampleInterval, kBitTime, &sParams[0], &pOut, &pHandle,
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

// --- Transmit library -------------------------------------------------------

// What one AMI_GetWave call costs around a model that does nothing but copy,
// on 1-sample and 16-sample blocks. "s_per_call" and "s_per_sample" are the
// figures to compare.
#ifdef PESSADIN_LIBRARY

std::string gTransmitLibraryPath = PESSADIN_LIBRARY;

AmiLibrary& TransmitLibrary()
{
    static AmiLibrary library(gTransmitLibraryPath);
    return library;
}

void BM_TransmitGetWave(benchmark::State& state)
{
    void* pHandle = StartWave(state, TransmitLibrary(),
                              "(Pessadin (Init_Returns_Impulse False) (GetWave_Exists True))");
    if (pHandle == nullptr)
        return;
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

// One AMI_Init and its AMI_Close around a model that does nothing but copy:
// the impulse flow on a 16-sample column, which hands out a text, so the
// cost is the entry points' own (the flags, the message, the thread's text).
void BM_TransmitInit(benchmark::State& state)
{
    if (!TransmitLibrary().IsOpen()) {
        state.SkipWithError(TransmitLibrary().Error().c_str());
        return;
    }
    std::string sParams = "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists False))";
    std::vector<double> vImpulse(16, 1.0);
    for (auto _ : state) {
        char* pOut = nullptr;
        char* pMessage = nullptr;
        void* pHandle = nullptr;
        benchmark::DoNotOptimize(TransmitLibrary().Init(vImpulse.data(), 16, 0, kSampleInterval,
                                                        kBitTime, &sParams[0], &pOut, &pHandle,
                                                        &pMessage));
        benchmark::DoNotOptimize(TransmitLibrary().Close(pHandle));
    }
}

BENCHMARK(BM_TransmitInit);
#endif

// --- Parallel simulations ---------------------------------------------------

const long kParallelBlock = 8192;

// CPU time of the calling thread, in seconds.
double ThreadCpuSeconds()
{
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec ts;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0)
        return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
#endif
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Streams blocks of kParallelBlock samples through pHandle for as long as the
// benchmark asks, and reports wall-clock and thread CPU time per sample.
void StreamWave(benchmark::State& state, void* pHandle, benchmark::Counter::Flags iFlags)
{
    const std::vector<double> vSignal = Signal(static_cast<std::size_t>(kParallelBlock));
    std::vector<double> vWave(vSignal.size()), vClock(vSignal.size() + 1);
    double dWall = 0.0;
    double dCpu = 0.0;
    long iBlocks = 0;
    for (auto _ : state) {
        vWave = vSignal;
        const double dWall0 = WallSeconds();
        const double dCpu0 = ThreadCpuSeconds();
        benchmark::DoNotOptimize(
            Library().GetWave(vWave.data(), kParallelBlock, vClock.data(), nullptr, pHandle));
        dCpu += ThreadCpuSeconds() - dCpu0;
        dWall += WallSeconds() - dWall0;
        ++iBlocks;
    }
    const double dSamples = static_cast<double>(iBlocks) * static_cast<double>(kParallelBlock);
    if (dSamples > 0.0) {
        state.counters["wall_per_sample"] = benchmark::Counter(dWall / dSamples, iFlags);
        state.counters["cpu_per_sample"] = benchmark::Counter(dCpu / dSamples, iFlags);
    }
}

// Loops AMI_Init in the impulse flow (16 rows, 3 aggressors) until told to stop.
void LoopImpulseInit(const std::atomic<bool>& bStop, std::atomic<long>& iInits)
{
    const long iRows = 16;
    const long iAggressors = 3;
    std::string sParams = std::string("(Ornavel (Init_Returns_Impulse True) (GetWave_Exists False)") + kSettings;
    std::vector<double> vImpulse(static_cast<std::size_t>(iRows * (iAggressors + 1)), 0.0);
    for (long c = 0; c <= iAggressors; ++c)
        vImpulse[static_cast<std::size_t>(c * iRows)] = 1.0 / kSampleInterval;
    std::vector<double> vMatrix(vImpulse.size());
    while (!bStop.load(std::memory_order_relaxed)) {
        vMatrix = vImpulse;
        char* pOut = nullptr;
        char* pMessage = nullptr;
        void* pHandle = nullptr;
        Library().Init(vMatrix.data(), iRows, iAggressors, kSampleInterval, kBitTime, &sParams[0],
                       &pOut, &pHandle, &pMessage);
        Library().Close(pHandle);
        iInits.fetch_add(1, std::memory_order_relaxed);
    }
}

// One thread streaming AMI_GetWave on its own handle while range(0) other
// threads loop AMI_Init. The streaming thread alone (range(0) = 0) is the
// reference: beside five AMI_Init threads it should cost no more than that.
void BM_GetWaveBesideInits(benchmark::State& state)
{
    void* pHandle = StartWave(state);
    if (pHandle == nullptr)
        return;
    std::atomic<bool> bStop{false};
    std::atomic<long> iInits{0};
    std::vector<std::thread> vThreads;
    for (long i = 0; i < state.range(0); ++i)
        vThreads.emplace_back(LoopImpulseInit, std::cref(bStop), std::ref(iInits));
    // Every AMI_Init thread is under way before the streaming starts.
    while (iInits.load() < state.range(0))
        std::this_thread::yield();
    const long iInitsBefore = iInits.load();
    const double dStart = WallSeconds();
    StreamWave(state, pHandle, benchmark::Counter::kDefaults);
    const double dSeconds = WallSeconds() - dStart;
    const long iInitsDone = iInits.load() - iInitsBefore;
    bStop = true;
    for (std::thread& t : vThreads)
        t.join();
    SetPerSample(state, static_cast<double>(kParallelBlock));
    if (state.range(0) > 0 && dSeconds > 0.0)
        state.counters["inits_per_s"] = static_cast<double>(iInitsDone) / dSeconds;
    Library().Close(pHandle);
}

// range(0) threads (benchmark threads), each streaming its own handle. The
// per-sample counters are the mean over the threads of each one's own cost.
void BM_GetWaveThreads(benchmark::State& state)
{
    void* pHandle = StartWave(state);
    if (pHandle == nullptr)
        return;
    StreamWave(state, pHandle, benchmark::Counter::kAvgThreads);
    Library().Close(pHandle);
}

} // namespace

BENCHMARK(BM_GetWaveSignal)->Arg(16)->Arg(1024)->Arg(kBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetWaveZeroAfterSignal)->Arg(1 << 18)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitImpulse)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetWaveBesideInits)
    ->Arg(0)->Arg(1)->Arg(3)->Arg(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetWaveThreads)
    ->Threads(1)->Threads(2)->Threads(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // --library=FILE is ours; everything else goes to the benchmark library.
    std::vector<char*> vArgs;
    const char* const szLibrary = "--library=";
#ifdef PESSADIN_LIBRARY
    const char* const szTransmit = "--transmit-library=";
#endif
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], szLibrary, std::strlen(szLibrary)) == 0)
            gLibraryPath = argv[i] + std::strlen(szLibrary);
#ifdef PESSADIN_LIBRARY
        else if (i > 0 && std::strncmp(argv[i], szTransmit, std::strlen(szTransmit)) == 0)
            gTransmitLibraryPath = argv[i] + std::strlen(szTransmit);
#endif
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
