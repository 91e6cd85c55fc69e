// The editor's only source of keys: KeyCodes with the ShiftState of the moment they were taken,
// the programmed function and editing keys, the function-key labels and the key recorder.
//
// Between keyboardInit and keyboardRestore the editor's FunctionKeyTable is in force and BREAK is
// off; outside them the user's definitions (kept in the KeySaveArea) and BREAK setting are.
#pragma once

#include <cstdint>

#include "platform/key_codes.h"
#include "platform/machine_access.h"

using ShiftState = uint16_t;

constexpr ShiftState SHIFT_KEY = 0x01;
constexpr ShiftState CAPS_KEY = 0x02;
constexpr ShiftState KANA_KEY = 0x04;
constexpr ShiftState GRPH_KEY = 0x08;
constexpr ShiftState CTRL_KEY = 0x10;

constexpr uint16_t FUNCTION_KEY_TABLE_BYTES = 386;
constexpr uint16_t KEY_LABEL_SET_BYTES = 60;  // ten slots: a separator byte and a 5-byte label
constexpr int KEY_MACRO_CAPACITY = 127;

enum KeyMacroMode : uint8_t { MACRO_IDLE = 0, MACRO_RECORDING = 1, MACRO_PLAYING = 2 };

struct KeyMacroEntry {
  KeyCode key;
  ShiftState shift;
};

struct KeyMacro {
  uint8_t mode;
  uint16_t position;                              // entries
  KeyMacroEntry entries[KEY_MACRO_CAPACITY + 1];  // the last one holds the end mark
};

extern KeyMacro keyMacro;

void keyboardInit(uint16_t keySound);
void keyboardRestore();
// Waits for the next key (from a playing recording or the console); never returns 0.
KeyCode readKey();
ShiftState lastShiftState();
// A key already waiting, or 0; never waits, records or clicks; a-z come back as A-Z.
KeyCode pollKey();
// Whether ESC was typed (a busy loop's stop key), looked for among every key waiting without
// taking the others: when it was, the keys up to and including the last ESC waiting are taken;
// every other key stays for readKey, in order. Never waits, records or clicks.
bool takeTypedEsc();
// The DOS idle call a polling wait makes when no key is there: the machine blocks until input.
void releaseTimeSlice();
// Empties the DOS keyboard buffer and ends recording or playback.
void discardTypeAhead();
void beep();
void startMacroPlayback();
// Shows `labelSet` (far pointer to a KeyLabelSet; null address: change nothing) and returns the
// set shown before.
FarAddress setKeyLabels(FarAddress labelSet);
// The editor's FunctionKeyTable and the user's KeySaveArea, in far data.
FarAddress functionKeyTable();
FarAddress keySaveArea();

void resetKeyboard();
