// Loads one coefficient table into a filter block, exactly as the owning
// stage's Setup sets it.
#include "RX_FilterTables.h"

#include <cstddef>

namespace RX_Tables {
namespace {

template <typename T>
void LoadTable(QuarvelinModelBuilder::Matrix<T>& matrix, const std::uint64_t (&dims)[2], const T* values)
{
    const std::size_t extents[2] = {static_cast<std::size_t>(dims[0]), static_cast<std::size_t>(dims[1])};
    // An empty table is still resized to {0, 0}, so no preset roots survive.
    matrix.ResizeMultidimensional(2, extents);
    const std::size_t n = extents[0] * extents[1];
    if (n > 0 && values != nullptr)
        matrix.CopyFrom(values, n);
}

} // namespace

bool LoadFilter(QuarvelinModelBuilder::SDomainIIR& filter, const FilterTable& table, double dSampleRate)
{
    filter.SampleRate = dSampleRate;
    filter.FilterGain = table.FilterGain;
    LoadTable(filter.m_RealPoles, table.RealPoles_Dimensions, table.RealPoles);
    LoadTable(filter.m_ComplexConjugatePoles, table.ComplexConjugatePoles_Dimensions, table.ComplexConjugatePoles);
    LoadTable(filter.m_RealZeros, table.RealZeros_Dimensions, table.RealZeros);
    LoadTable(filter.m_ComplexConjugateZeros, table.ComplexConjugateZeros_Dimensions, table.ComplexConjugateZeros);
    filter.FreqUnit = QuarvelinModelBuilder::SDomainIIR::eRad;
    return filter.QuarvelinModelBuilder::DFModel::Setup();
}

} // namespace RX_Tables
