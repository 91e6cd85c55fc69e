#include "platform/lumen_setup.h"

#include <cstring>

#include "display/screen_writer.h"
#include "platform/far_data.h"
#include "platform/lumen_driver.h"
#include "platform/machine_access.h"

namespace {

constexpr uint16_t SCRATCH_BYTES = 16;
constexpr uint8_t BIOS_INTERRUPT = 0x18;

// Far buffer for the device name and the '$' strings that DOS reads through DS:DX.
FarAddress scratch;

FarAddress farCopy(const char* text) {
  if (scratch.isNull()) scratch = farDataReserve(SCRATCH_BYTES);
  std::memcpy(farPtr(scratch), text, std::strlen(text) + 1);
  return scratch;
}

void writeDollarString(const char* text) {
  const FarAddress string = farCopy(text);
  Registers regs;
  regs.ax = 0x0900;
  regs.ds = string.segment;
  regs.dx = string.offset;
  callInterrupt(0x21, regs);
}

// The driver is found by its DOS character device.
bool driverResident() {
  const FarAddress name = farCopy("$LUMEN$");
  Registers regs;
  regs.ax = 0x3D40;  // open, read access, sharing deny-none
  regs.ds = name.segment;
  regs.dx = name.offset;
  callInterrupt(0x21, regs);
  if (regs.carry) return false;
  const uint16_t handle = regs.ax;
  regs = {};
  regs.ax = 0x3E00;
  regs.bx = handle;
  callInterrupt(0x21, regs);
  return true;
}

void biosRequest(uint8_t function, uint8_t ch = 0) {
  Registers regs;
  regs.setAh(function);
  regs.setCh(ch);
  callInterrupt(BIOS_INTERRUPT, regs);
}

int16_t driverMissing() {
  lumenState.modeWord = 0;
  return LUMEN_INIT_NO_DRIVER;
}

}  // namespace

void resetLumenSetup() {
  scratch = FarAddress{};
}

int16_t lumenInit(uint16_t restart) {
  writeDollarString("\x1b[2J\x1b[>1l$");
  if (!driverResident()) return driverMissing();

  uint16_t columns = 0;
  uint16_t driverRows = 0;
  if (!lumenQuerySize(columns, driverRows)) {
    if (lumenState.modeWord == 0 || restart == 0) return driverMissing();
    // A child program left the driver in another mode: ask for the one we had.
    if (!lumenSetMode(lumenState.modeWord)) return driverMissing();
    if (!lumenQuerySize(columns, driverRows)) return driverMissing();
  }
  lumenState.columns = columns;
  lumenState.rows = static_cast<uint16_t>(driverRows - 1);
  lumenState.modeWord = lumenGetMode();

  lumenState.savedSetting = lumenExchangeSetting(0x0000);
  lumenExchangeSetting(0x0101);

  uint16_t characterSegment = 0;
  uint16_t planeBytes = 0;
  lumenGetTextMemory(characterSegment, planeBytes);
  lumenState.characterPlane = characterSegment;
  lumenState.attributePlane = static_cast<uint16_t>(characterSegment + planeBytes / 16);

  lumenSetScreen(static_cast<uint8_t>(lumenState.columns), static_cast<uint8_t>(lumenState.rows),
                 true);

  // Obtained at the first start; a restart empties the same block again.
  if (saveStackObtain() != 0) return LUMEN_INIT_NO_MEMORY;
  return LUMEN_INIT_OK;
}

void lumenShutdown() {
  writeDollarString("\x1b[2J\x1b[>5l$");
  biosRequest(0x41);  // graphics display off
  biosRequest(0x11);  // cursor display on
  lumenSetScreen(static_cast<uint8_t>(lumenState.columns), static_cast<uint8_t>(lumenState.rows),
                 false);
  lumenExchangeSetting(static_cast<uint16_t>(lumenState.savedSetting | 0x0100));
  biosRequest(0x42, 0xC0);  // graphics display mode
}
