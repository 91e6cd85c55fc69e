#include "core/editor_main.h"

#include "core/editor_state.h"
#include "platform/far_data.h"

// Until the editor proper is built: greet through the DOS console and wait for one key.
int editorMain(int, char**) {
  resetEditorGlobals();
  static const char greeting[] = "Kiva\r\n$";
  FarAddress text = farDataReserve(sizeof greeting);
  for (unsigned i = 0; i < sizeof greeting; ++i)
    farPtr(text)[i] = static_cast<uint8_t>(greeting[i]);
  Registers regs;
  regs.ax = 0x0900;
  regs.ds = text.segment;
  regs.dx = text.offset;
  callInterrupt(0x21, regs);
  regs = {};
  regs.ax = 0x0700;
  callInterrupt(0x21, regs);
  return 0;
}
