// Cost of one sample through each receive network, beside the floor: the
// same 198 filter cascades, designed by the kit, run as plain direct-form-II
// loops over flat arrays with nothing else; and, between the two, the 198
// filter blocks alone. Times are per sample.
#include <benchmark/benchmark.h>

#include <vector>

#include "LTI_RX_Signal_Path.h"
#include "NLTV_RX_Signal_Path.h"
#include "RX_FilterTables.h"

namespace {

const double kFs = 16.0 / 3.125e-11;

template <class Net>
void BM_NetworkRun(benchmark::State& state)
{
    Net net;
    double in = 0.0, out = 0.0;
    net.dp1.SetBuffer(&in, 1, 1, 0);
    net.dp2.SetBuffer(&out, 1, 1, 0);
    if (!net.Setup() || !net.Initialize()) {
        state.SkipWithError("network did not start");
        return;
    }
    unsigned n = 0;
    for (auto _ : state) {
        in = (++n & 64u) ? 1e-3 : -1e-3;
        benchmark::DoNotOptimize(net.Run());
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

// The coefficient arrays of all 198 filters as the kit designs them.
struct FlatCascades {
    std::vector<double> taps;            // six values per section, normalised
    std::vector<double> w1, w2;          // state per section
    std::vector<unsigned> sections;      // per filter
    std::vector<double> sign;            // sign of each filter's gain
    std::vector<double> outputs;         // one per filter
    FlatCascades()
    {
        for (std::size_t i = 0; i < RX_Tables::AllFiltersCount; ++i) {
            QuarvelinModelBuilder::SDomainIIR f;
            double x = 0.0, y = 0.0;
            RX_Tables::LoadFilter(f, *RX_Tables::AllFilters[i].table, kFs);
            f.m_dInput.SetBuffer(&x, 1, 1, 0);
            f.m_dOutput[0].SetBuffer(&y, 1, 1, 0);
            f.Initialize();
            taps.insert(taps.end(), f.m_pTaps, f.m_pTaps + f.m_iNumTaps);
            sections.push_back(static_cast<unsigned>(f.m_iNumBiquads));
            sign.push_back(f.FilterGain < 0.0 ? -1.0 : 1.0);
        }
        w1.assign(taps.size() / 6, 0.0);
        w2.assign(taps.size() / 6, 0.0);
        outputs.assign(sections.size(), 0.0);
    }
    void Step(double in)
    {
        const double* t = taps.data();
        double* d1 = w1.data();
        double* d2 = w2.data();
        for (std::size_t f = 0; f < sections.size(); ++f) {
            double x = in;
            for (unsigned k = 0; k < sections[f]; ++k, t += 6, ++d1, ++d2) {
                const double w0 = (x - t[4] * *d1) - t[5] * *d2;
                x = (t[0] * w0 + t[1] * *d1) + t[2] * *d2;
                *d2 = *d1;
                *d1 = w0;
            }
            outputs[f] = sign[f] * x;
        }
    }
};

void BM_Floor198Cascades(benchmark::State& state)
{
    FlatCascades c;
    unsigned n = 0;
    for (auto _ : state) {
        c.Step((++n & 64u) ? 1e-3 : -1e-3);
        benchmark::DoNotOptimize(c.outputs.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// The same 198 filters as kit blocks, each stepped by SDomainIIR::Run on one
// shared input slot: the share of the network's cost that the filter block
// itself carries beyond the plain loops.
void BM_Kit198Filters(benchmark::State& state)
{
    std::vector<QuarvelinModelBuilder::SDomainIIR> filters(RX_Tables::AllFiltersCount);
    std::vector<double> outputs(filters.size(), 0.0);
    double in = 0.0;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        RX_Tables::LoadFilter(filters[i], *RX_Tables::AllFilters[i].table, kFs);
        filters[i].m_dInput.SetBuffer(&in, 1, 1, 0);
        filters[i].m_dOutput[0].SetBuffer(&outputs[i], 1, 1, 0);
        filters[i].Initialize();
    }
    unsigned n = 0;
    for (auto _ : state) {
        in = (++n & 64u) ? 1e-3 : -1e-3;
        for (QuarvelinModelBuilder::SDomainIIR& f : filters)
            benchmark::DoNotOptimize(f.QuarvelinModelBuilder::SDomainIIR::Run());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_Floor198Cascades);
BENCHMARK(BM_Kit198Filters);
BENCHMARK_TEMPLATE(BM_NetworkRun, LTI_RX_Signal_Path);
BENCHMARK_TEMPLATE(BM_NetworkRun, NLTV_RX_Signal_Path);

BENCHMARK_MAIN();
