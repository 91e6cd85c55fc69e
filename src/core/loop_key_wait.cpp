// The main loop's key wait (see loop_key_wait.h).
//
// It polls the DOS console status and makes the DOS idle call while nothing is there, as readKey
// does: the machine blocks until input arrives or the host screen changes size, so no loop burns
// time. The key itself is left in the DOS buffer for readKey, which records and clicks it.
#include "core/loop_key_wait.h"

#include "core/startup.h"
#include "display/pane_rendering.h"
#include "platform/keyboard.h"
#include "platform/lumen_driver.h"
#include "platform/machine_access.h"

namespace {

// Interrupt 21h AH=0Bh: AL FFh when a byte waits in the console input.
bool consoleKeyWaiting() {
  Registers regs;
  regs.ax = 0x0B00;
  callInterrupt(0x21, regs);
  return regs.al() == 0xFF;
}

}  // namespace

bool driverSizeChanged() {
  if (screenTaken == 0) return false;
  uint16_t columns = 0;
  uint16_t driverRows = 0;
  if (!lumenQuerySize(columns, driverRows)) return false;
  return columns != lumenState.columns || driverRows != lumenState.rows + 1u;
}

void followDriverSize(TextId t) {
  markCursor(t, MARKS_HIDDEN);
  editorShutdown(AROUND_CHILD);
  const int16_t result = restartAfterChild();
  if (result != 0) printRestartError(result);
}

void waitForLoopKey(TextId t) {
  for (;;) {
    if (keyMacro.mode == MACRO_PLAYING) return;
    if (driverSizeChanged()) {
      followDriverSize(t);
      drawColumnIndicator(t);
      markCursor(t, MARKS_SHOWN);
    }
    if (consoleKeyWaiting()) return;
    releaseTimeSlice();
  }
}
