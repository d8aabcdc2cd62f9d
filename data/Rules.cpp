#include "DMFrm.h"

namespace nb {

void TDM::BindRules() {}

} // namespace nb
