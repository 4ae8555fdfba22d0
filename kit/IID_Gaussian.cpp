/*
 * Instantiates IID_Gaussian explicitly for these template arguments, so its code is compiled here.
 */
#include "Quarvelin/Models/IID_Gaussian.h"

namespace QuarvelinModelBuilder {

template class IID_Gaussian<SimpleSourceControl<unsigned long long>, IID_Gaussian_Gen,
                            CircularBuffer<double>, DFModel, false>;

} // namespace QuarvelinModelBuilder
