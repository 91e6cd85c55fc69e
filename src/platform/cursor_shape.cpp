#include "platform/cursor_shape.h"

#include "platform/machine_access.h"

CursorShape cursorShape;

namespace {
constexpr uint16_t DISPLAY_PARAMETER_PORT = 0x60;  // parameters out, status in
constexpr uint16_t DISPLAY_COMMAND_PORT = 0x62;
constexpr uint8_t DISPLAY_BUSY = 0x02;  // status bit: the controller's input buffer is full
constexpr uint8_t CURSOR_FORM_COMMAND = 0x4B;

// The controller takes a byte once its input buffer has room. The wait is bounded so that a
// controller that never answers cannot hang the editor; the byte is then sent anyway.
void waitForDisplayController() {
  for (uint16_t turns = 0; turns < 0xFFFF; ++turns) {
    if ((inPort(DISPLAY_PARAMETER_PORT) & DISPLAY_BUSY) == 0) return;
  }
}
}  // namespace

void resetCursorShape() {
  cursorShape = CursorShape{};
  cursorShape.remembered = REMEMBERED_CURSOR_INITIAL;
  cursorShape.formPattern = CURSOR_FORM_NORMAL;
}

void sendCursorForm() {
  const uint8_t startLine =
      static_cast<uint8_t>(0x0F - cursorShape.remembered + (cursorShape.formPattern & 0xFF));
  waitForDisplayController();
  outPort(DISPLAY_COMMAND_PORT, CURSOR_FORM_COMMAND);
  waitForDisplayController();
  outPort(DISPLAY_PARAMETER_PORT, 0x8F);
  waitForDisplayController();
  outPort(DISPLAY_PARAMETER_PORT, startLine);
  waitForDisplayController();
  outPort(DISPLAY_PARAMETER_PORT, static_cast<uint8_t>(cursorShape.formPattern >> 8));
}
