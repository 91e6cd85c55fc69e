// The editor's interrupt 24h entry. DOS calls it for a device fault inside a DOS request; it asks
// the user through the handler that dosInit recorded (dosCriticalErrorHandler) and answers retry,
// or makes the failing call return DRIVE_ABORTED.
#pragma once

#include "platform/machine_access.h"

// The code address to put on vector 24h. A null address while the entry is not built: dosInit
// then leaves the vector as it found it, and DOS fails such calls on its own.
FarAddress criticalErrorHandlerAddress();
