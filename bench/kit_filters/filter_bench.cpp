// Cost of SDomainIIR::Run against the same cascades run as plain direct-form-II
// loops over flat arrays: 198 filters of one to seven sections, one sample per
// iteration, wired through one-sample connections either as one chain (each
// filter waits for the previous one) or as one bank (all fed by one input).
#include <benchmark/benchmark.h>

#include <complex>
#include <memory>
#include <vector>

#include "Quarvelin/Models/AMI/SDomainIIR.h"
#include "Quarvelin/Models/IID_Gaussian.h"

using namespace QuarvelinModelBuilder;

namespace {

const int kFilters = 198;
const double kSampleRate = 5.12e11;

// Filter k gets 1 + k % 7 sections: poles and zeros spread over 1e9..1e12 rad/s.
void Configure(SDomainIIR& f, int k)
{
    const int nSections = 1 + k % 7;
    std::vector<std::complex<double>> poles;
    std::vector<std::complex<double>> zeros;
    for (int i = 0; i < nSections; ++i) {
        const double w = 1e9 * (1.0 + 37.0 * (i + 1) + k);
        poles.emplace_back(-w, 0.8 * w);
        zeros.emplace_back(-0.5 * w, 1.3 * w);
    }
    const size_t dims[2] = {1, static_cast<size_t>(nSections)};
    f.m_ComplexConjugatePoles.ResizeMultidimensional(2, dims);
    f.m_ComplexConjugatePoles.CopyFrom(poles.data(), poles.size());
    f.m_ComplexConjugateZeros.ResizeMultidimensional(2, dims);
    f.m_ComplexConjugateZeros.CopyFrom(zeros.data(), zeros.size());
    const size_t none[2] = {0, 0};
    f.m_RealPoles.ResizeMultidimensional(2, none);
    f.m_RealZeros.ResizeMultidimensional(2, none);
    f.FilterGain = k % 3 == 0 ? -1.0 : 1.0;
    f.SampleRate = kSampleRate;
}

struct Chain
{
    // Held by value side by side, as a network holds its blocks.
    std::unique_ptr<SDomainIIR[]> filters{new SDomainIIR[kFilters]};
    std::vector<double> connections = std::vector<double>(kFilters + 1, 0.0);
    explicit Chain(bool bBank = false)
    {
        for (int k = 0; k < kFilters; ++k) {
            SDomainIIR& f = filters[k];
            Configure(f, k);
            f.m_dInput.SetBuffer(&connections[bBank ? 0 : k], 1, 1, 0);
            f.m_dOutput[0].SetBuffer(&connections[k + 1], 1, 1, 0);
            f.Initialize();
        }
    }
};

void BM_SDomainIIR(benchmark::State& state)
{
    Chain chain(state.range(0) != 0);
    double x = 1.0;
    for (auto _ : state) {
        chain.connections[0] = x;
        bool ok = true;
        for (int k = 0; k < kFilters; ++k)
            ok = chain.filters[k].Run() && ok;
        benchmark::DoNotOptimize(ok);
        x = -x;
    }
    benchmark::DoNotOptimize(chain.connections[kFilters]);
}
BENCHMARK(BM_SDomainIIR)->ArgName("bank")->Arg(0)->Arg(1);

// The floor: the same coefficients, state and sign as flat arrays.
void BM_PlainDirectFormII(benchmark::State& state)
{
    const bool bBank = state.range(0) != 0;
    Chain chain;
    std::vector<double> outputs(kFilters, 0.0);
    std::vector<std::vector<double>> taps;
    std::vector<std::vector<double>> w1;
    std::vector<std::vector<double>> w2;
    std::vector<double> sign;
    for (int k = 0; k < kFilters; ++k) {
        const SDomainIIR& f = chain.filters[k];
        taps.emplace_back(f.m_pTaps, f.m_pTaps + f.m_iNumTaps);
        w1.emplace_back(f.m_iNumBiquads, 0.0);
        w2.emplace_back(f.m_iNumBiquads, 0.0);
        sign.push_back(f.FilterGain < 0.0 ? -1.0 : 1.0);
    }
    double x = 1.0;
    for (auto _ : state) {
        double v = x;
        for (int k = 0; k < kFilters; ++k) {
            if (bBank)
                v = x;
            const double* t = taps[k].data();
            double* d1 = w1[k].data();
            double* d2 = w2[k].data();
            const size_t n = w1[k].size();
            for (size_t i = 0; i < n; ++i, t += 6) {
                const double w0 = (v - t[4] * d1[i]) - t[5] * d2[i];
                const double y = (t[0] * w0 + t[1] * d1[i]) + t[2] * d2[i];
                d2[i] = d1[i];
                d1[i] = w0;
                v = y;
            }
            v *= sign[k];
            outputs[k] = v;
        }
        benchmark::DoNotOptimize(v);
        x = -x;
    }
}
BENCHMARK(BM_PlainDirectFormII)->ArgName("bank")->Arg(0)->Arg(1);

void BM_IID_Gaussian_Run(benchmark::State& state)
{
    IID_Gaussian<SimpleSourceControl<unsigned long long>, IID_Gaussian_Gen, CircularBuffer<double>,
                 DFModel, false>
        source;
    double out = 0.0;
    source.StdDev = 0.005;
    source.m_sourceProperties.SampleRate = 3.2e10;
    source.Setup();
    source.m_Output.SetBuffer(&out, 1, 1, 0);
    source.Initialize();
    for (auto _ : state) {
        source.Run();
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_IID_Gaussian_Run);

} // namespace

BENCHMARK_MAIN();
