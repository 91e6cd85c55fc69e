// The program's far data segment: buffers that DOS and BIOS calls must reach through far
// pointers (paths, file buffers, key tables, list sentinels) live here, laid out once at start.
#pragma once

#include <cstdint>

#include "platform/machine_access.h"

// Reserves `bytes` (rounded up to an even count) of zeroed far data; never fails for the
// program's fixed layout (aborts loudly when the layout outgrows the segment).
FarAddress farDataReserve(uint16_t bytes);
// Forgets every reservation (start of a fresh run or test).
void farDataReset();
