/*
 * Trig models need no setup or teardown: both steps just report success.
 */
#include "Quarvelin/Models/Trig.h"

namespace QuarvelinModelBuilder {

bool CTrig::Initialize() { return true; }
bool CTrig::Finalize() { return true; }
CTrig::~CTrig() {}
TrigTanh::~TrigTanh() {}

} // namespace QuarvelinModelBuilder
