// Enumerations shared by several blocks of the kit.
#ifndef QUARVELIN_DFENUMERATIONS_H
#define QUARVELIN_DFENUMERATIONS_H

namespace QuarvelinModelBuilder {

// A yes/no setting carried by a block's properties.
enum QueryEnum : int { QUERY_NO = 0, QUERY_YES = 1 };

// What a source control says about the current step.
enum SourceStateE : int { eOff = 0, eActive = 1, eQuiescent = 2 };

} // namespace QuarvelinModelBuilder

#endif
