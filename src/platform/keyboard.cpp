#include "platform/keyboard.h"

#include <cstring>

#include "base/sjis_strings.h"
#include "platform/cursor_shape.h"
#include "platform/far_data.h"
#include "platform/lumen_driver.h"

KeyMacro keyMacro;

namespace {

struct KeyboardGlobals {
  uint16_t keySound;
  uint8_t savedBreak;
  ShiftState lastShift;
  FarAddress table;     // the editor's FunctionKeyTable
  FarAddress saveArea;  // the user's definitions, read at keyboardInit
  FarAddress labelSource;
};
KeyboardGlobals keyboard;

// Offsets inside the FunctionKeyTable.
constexpr uint16_t SHIFTED_FUNCTION_KEYS = 160;
constexpr uint16_t EDITING_KEYS = 320;

// The bytes the editing keys send: ROLL UP, ROLL DOWN, INS, DEL, up, left, right, down, HOME/CLR,
// HELP, SHIFT+HOME/CLR.
constexpr uint8_t EDITING_KEY_CODES[11][3] = {
    {0x03}, {0x12}, {0x0F}, {0x07}, {0x05}, {0x13}, {0x04}, {0x18}, {0x7F}, {0x81, 0x0A}, {0x7F},
};

void functionKeyService(uint8_t subFunction, uint16_t ax, FarAddress table) {
  Registers regs;
  regs.cx = subFunction;
  regs.ax = ax;
  regs.ds = table.segment;
  regs.dx = table.offset;
  callInterrupt(0xDC, regs);
}

void fillFunctionKeyTable() {
  uint8_t* table = farPtr(keyboard.table);
  std::memset(table, 0, FUNCTION_KEY_TABLE_BYTES);
  for (int k = 0; k < 20; ++k) {
    uint8_t* entry = table + 16 * k;
    entry[0] = 0xFE;
    std::memset(entry + 1, ' ', 5);
    entry[6] = 0x81;
    entry[7] = static_cast<uint8_t>(0x01 + k % 10);
  }
  for (int k = 0; k < 11; ++k) {
    std::memcpy(table + EDITING_KEYS + 6 * k, EDITING_KEY_CODES[k], 3);
  }
}

void programKeys(FarAddress table) {
  functionKeyService(0x0D, 0x0000, table);
}

void fastOutput(uint8_t byte) {
  Registers regs;
  regs.setAl(byte);
  callInterrupt(0x29, regs);
}

void emptyKeyboardBuffer() {
  Registers regs;
  regs.ax = 0x0C00;
  callInterrupt(0x21, regs);
}

void showRecordingIndicator(bool recording) {
  if (lumenState.modeWord != 0) {
    lumenShowCell(static_cast<uint16_t>(lumenState.rows * lumenState.columns + 1),
                  recording ? '*' : ' ');
  } else {
    cursorShape.formPattern = recording ? CURSOR_FORM_RECORDING : CURSOR_FORM_NORMAL;
    sendCursorForm();
  }
}

void startRecording() {
  keyMacro.mode = MACRO_RECORDING;
  keyMacro.position = 0;
  keyMacro.entries[0] = {0, 0};
  showRecordingIndicator(true);
}

// Every stop takes the indicator away: at keyboardRestore this also hands the hardware cursor
// back in its full-block form.
void stopMacro() {
  keyMacro.mode = MACRO_IDLE;
  keyMacro.position = 0;
  showRecordingIndicator(false);
}

// One key from the console with its shift state; false when none is waiting. The key may be 0
// (the recorder toggle), so the console's own "no key" report decides.
bool takeConsoleKey(KeyCode& key, ShiftState& shift) {
  Registers regs;
  regs.ax = 0x0600;
  regs.dx = 0x00FF;
  callInterrupt(0x21, regs);
  if (regs.zero) return false;
  key = regs.al();
  if (isLeadByte(regs.al())) {
    regs = {};
    regs.ax = 0x0700;
    callInterrupt(0x21, regs);
    key = static_cast<KeyCode>((key << 8) | regs.al());
  }
  regs = {};
  regs.setAh(0x02);
  callInterrupt(0x18, regs);
  shift = regs.al();
  return true;
}

// The BIOS key-group sense of group 0, whose bit 0 is ESC: held down, or typed and not yet read.
bool escHeld() {
  Registers regs;
  regs.ax = 0x0400;
  callInterrupt(0x18, regs);
  return (regs.ah() & 0x01) != 0;
}

void keyClick() {
  if (keyboard.keySound == 0) return;
  for (int i = 0; i < 8; ++i) {
    outPort(0x37, 0x06);
    outPort(0x37, 0x07);
  }
}

// The key tables live in far data, laid out at first use so that a reset needs no machine.
void ensureKeyTables() {
  if (!keyboard.table.isNull()) return;
  keyboard.table = farDataReserve(FUNCTION_KEY_TABLE_BYTES);
  keyboard.saveArea = farDataReserve(FUNCTION_KEY_TABLE_BYTES);
  keyboard.labelSource = keyboard.saveArea;
  fillFunctionKeyTable();
}

}  // namespace

void resetKeyboard() {
  keyboard = {};
  keyMacro = {};
}

FarAddress functionKeyTable() {
  ensureKeyTables();
  return keyboard.table;
}
FarAddress keySaveArea() {
  ensureKeyTables();
  return keyboard.saveArea;
}

void keyboardInit(uint16_t keySound) {
  ensureKeyTables();
  keyboard.keySound = keySound;
  functionKeyService(0x0C, 0x0000, keyboard.saveArea);
  keyboard.labelSource = keyboard.saveArea;
  programKeys(keyboard.table);
  functionKeyService(0x0F, 0x0000, {});
  Registers regs;
  regs.ax = 0x3300;
  callInterrupt(0x21, regs);
  keyboard.savedBreak = regs.dl();
  regs = {};
  regs.ax = 0x3301;
  regs.dx = 0;
  callInterrupt(0x21, regs);
  if (lumenState.modeWord != 0) {
    lumenGetCursorValues(cursorShape.scanLines, cursorShape.driverFirstLine,
                         cursorShape.driverLastLine);
    cursorShape.remembered = cursorShape.driverFirstLine;
  }
  regs = {};
  regs.setAh(0x11);
  callInterrupt(0x18, regs);
  stopMacro();
}

void keyboardRestore() {
  programKeys(keyboard.saveArea);
  functionKeyService(0x0F, 0x0001, {});
  Registers regs;
  regs.ax = 0x3301;
  regs.setDl(keyboard.savedBreak);
  callInterrupt(0x21, regs);
  if (lumenState.modeWord != 0) {
    lumenSetCursorForm(cursorShape.driverFirstLine, cursorShape.driverLastLine);
  }
  cursorShape.remembered = REMEMBERED_CURSOR_INITIAL;
  stopMacro();
}

void releaseTimeSlice() {
  Registers regs;
  regs.ax = 0x1680;
  callInterrupt(0x2F, regs);
}

KeyCode readKey() {
  for (;;) {
    KeyCode key = 0;
    ShiftState shift = 0;
    if (keyMacro.mode == MACRO_PLAYING) {
      const KeyMacroEntry entry = keyMacro.entries[keyMacro.position];
      if (entry.key != 0) {
        ++keyMacro.position;
        keyboard.lastShift = entry.shift;
        keyClick();
        return entry.key;
      }
      stopMacro();
    }
    while (!takeConsoleKey(key, shift)) releaseTimeSlice();
    if (key == 0) {
      beep();
      if (keyMacro.mode != MACRO_IDLE) {
        stopMacro();
      } else {
        startRecording();
      }
      continue;
    }
    if (key < 0x20) emptyKeyboardBuffer();
    if (keyMacro.mode == MACRO_RECORDING) {
      keyMacro.entries[keyMacro.position] = {key, shift};
      ++keyMacro.position;
      keyMacro.entries[keyMacro.position] = {0, 0};
      if (keyMacro.position == KEY_MACRO_CAPACITY) {
        stopMacro();
        beep();
      }
    }
    keyboard.lastShift = shift;
    keyClick();
    return key;
  }
}

ShiftState lastShiftState() {
  return keyboard.lastShift;
}

KeyCode pollKey() {
  KeyCode key = 0;
  ShiftState shift = 0;
  if (!takeConsoleKey(key, shift)) return 0;
  if (key >= 'a' && key <= 'z') key = static_cast<KeyCode>(key - 0x20);
  return key;
}

bool takeTypedEsc() {
  if (!escHeld()) return false;
  // The keys typed before the ESC were meant for what it stops, so they go with it.
  KeyCode key = 0;
  ShiftState shift = 0;
  while (escHeld() && takeConsoleKey(key, shift)) {
  }
  return true;
}

void discardTypeAhead() {
  emptyKeyboardBuffer();
  stopMacro();
}

void beep() {
  if (keyboard.keySound != 0) fastOutput(0x07);
}

void startMacroPlayback() {
  if (keyMacro.mode == MACRO_PLAYING) return;
  stopMacro();
  keyMacro.mode = MACRO_PLAYING;
}

FarAddress setKeyLabels(FarAddress labelSet) {
  ensureKeyTables();
  const FarAddress shown = keyboard.labelSource;
  if (labelSet.isNull()) return shown;
  keyboard.labelSource = labelSet;
  uint8_t* table = farPtr(keyboard.table);
  const uint8_t* labels = farPtr(labelSet);
  for (int k = 0; k < 10; ++k) std::memcpy(table + 16 * k + 1, labels + 6 * k + 1, 5);
  std::memcpy(table + SHIFTED_FUNCTION_KEYS, table, 160);
  programKeys(keyboard.table);
  return shown;
}
