#include "quirn_core.h"

// Placeholder until the call frame lands: a hash no application build accepts.
extern "C" int32_t quirn_core_content_hash(void) { return 0; }
