// Settings record of a source block.
#ifndef QUARVELIN_MODELS_BASICSOURCEPROPERTIES_H
#define QUARVELIN_MODELS_BASICSOURCEPROPERTIES_H

#include "Quarvelin/DFEnumerations.h"

namespace QuarvelinModelBuilder {

class BasicSourceProperties
{
public:
    enum SampleRateOptionE : int { eUnTimed = 0, eTimedFromSampleRate = 1, eTimedFromSchematic = 2 };

    BasicSourceProperties()
        : ShowAdvancedParams(QUERY_NO), SampleRateOption(eTimedFromSchematic), SampleRate(1e6),
          InitialDelay(0.0)
    {
    }

    QueryEnum ShowAdvancedParams;
    SampleRateOptionE SampleRateOption;
    double SampleRate;   // samples per second
    double InitialDelay; // steps of zero output before the source starts
};

} // namespace QuarvelinModelBuilder

#endif
