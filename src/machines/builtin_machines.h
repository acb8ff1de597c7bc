// The machines page's three examples as plain declarations, the same kind of map a page script
// returns. Every call builds a new, independent map.
#pragma once

#include "machines/machine_spec.h"

namespace quirn::machines {

PlainValue dialIndicator();
PlainValue turningDial();
PlainValue wellHoist();

} // namespace quirn::machines
