/*
 * Gives CMath an Initialize and Finalize that always succeed, and gives CMath and MathSgn empty
 * destructors.
 */
#include "Quarvelin/Models/MathModel.h"

namespace QuarvelinModelBuilder {

bool CMath::Initialize() { return true; }
bool CMath::Finalize() { return true; }
CMath::~CMath() {}
MathSgn::~MathSgn() {}

} // namespace QuarvelinModelBuilder
