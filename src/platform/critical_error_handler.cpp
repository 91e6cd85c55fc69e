// Placeholder until the interrupt 24h entry exists: no address, so dosInit installs nothing.
#include "platform/critical_error_handler.h"

FarAddress criticalErrorHandlerAddress() {
  return FarAddress{};
}
