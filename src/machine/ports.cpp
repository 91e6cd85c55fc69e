#include "machine/ports.h"

#include "machine/machine.h"
#include "machine/text_screen.h"

namespace pc98 {

namespace {
constexpr uint16_t BUZZER_PORT = 0x37;
constexpr uint16_t DISPLAY_PARAMETER_PORT = 0x60;  // reads give the controller's status
constexpr uint16_t DISPLAY_COMMAND_PORT = 0x62;
constexpr uint8_t CURSOR_FORM_COMMAND = 0x4B;
// Status: FIFO empty (bit 2); bit 1 (FIFO full) clear, so a program may always send.
constexpr uint8_t DISPLAY_READY = 0x04;
// The buzzer latch on port 37h: bit pattern 06h sounds it, 07h stops it.
constexpr uint8_t BUZZER_ON = 0x06, BUZZER_OFF = 0x07;
}  // namespace

Ports::Ports(Machine& machine) : machine_(machine) {}

uint8_t Ports::in(uint16_t port) {
  return port == DISPLAY_PARAMETER_PORT ? DISPLAY_READY : 0xFF;
}

void Ports::out(uint16_t port, uint8_t value) {
  writes_.push_back({port, value});
  if (port == BUZZER_PORT) {
    if (value == BUZZER_ON) buzzerOn_ = true;
    if (value == BUZZER_OFF) buzzerOn_ = false;
    return;
  }
  if (port == DISPLAY_COMMAND_PORT) {
    command_ = value;
    parameters_.clear();
    return;
  }
  if (port != DISPLAY_PARAMETER_PORT || command_ != CURSOR_FORM_COMMAND) return;
  parameters_.push_back(value);
  if (parameters_.size() < 3) return;
  // Cursor form: P1 bit 7 cursor shown, bits 0-4 lines per row - 1; P2 bit 5 steady (no blink),
  // bits 0-4 top line; P3 bits 3-7 bottom line.
  TextScreen& screen = machine_.screen();
  screen.setCursorForm(parameters_[1] & 0x1F, static_cast<uint8_t>(parameters_[2] >> 3));
  screen.setCursorBlinking((parameters_[1] & 0x20) == 0);
  command_ = 0;
  parameters_.clear();
}

}  // namespace pc98
