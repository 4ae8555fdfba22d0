/*
 * Defines the empty destructor of Limit.
 */
#include "Quarvelin/Models/Limit.h"

namespace QuarvelinModelBuilder {

Limit::~Limit() {}

} // namespace QuarvelinModelBuilder
