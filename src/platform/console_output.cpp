#include "platform/console_output.h"

#include "platform/machine_access.h"

namespace {

constexpr uint8_t ESCAPE_MARK = '$';

void fastOutput(uint8_t byte) {
  Registers regs;
  regs.setAl(byte);
  callInterrupt(0x29, regs);
}

void writeEscape(uint8_t code) {
  constexpr uint8_t ESC = 0x1B;
  switch (code) {
    case 'C':
      for (uint8_t byte : {ESC, uint8_t{'['}, uint8_t{'2'}, uint8_t{'J'}}) fastOutput(byte);
      return;
    case 'L':
      fastOutput(0x0D);
      fastOutput(0x0A);
      return;
    default: {
      // The console's colour numbers for cyan and yellow are the other way round from the
      // digits the messages use.
      const uint8_t colour = code == '3' ? uint8_t{'6'} : code == '6' ? uint8_t{'3'} : code;
      for (uint8_t byte : {ESC, uint8_t{'['}, uint8_t{'3'}, colour, uint8_t{'m'}}) fastOutput(byte);
      return;
    }
  }
}

}  // namespace

void consoleWrite(const uint8_t* text) {
  for (; *text != 0; ++text) {
    if (*text != ESCAPE_MARK) {
      fastOutput(*text);
    } else if (text[1] == 0) {
      fastOutput(ESCAPE_MARK);  // nothing to escape: never read past the NUL
    } else {
      ++text;
      writeEscape(*text);
    }
  }
}
