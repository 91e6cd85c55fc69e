// The key codes the editor compares keys with: the bytes the console gives for the control keys
// and for the editing keys while the editor's function-key table is in force (keyboard.cpp
// programs the cursor keys to send the control codes of the CTRL+E/S/D/X diamond), and the pairs
// of the function keys.
#pragma once

#include <cstdint>

using KeyCode = uint16_t;

constexpr KeyCode KEY_NONE = 0;

constexpr KeyCode KEY_CTRL_C = 0x03;  // also ROLL UP
constexpr KeyCode KEY_CTRL_D = 0x04;  // also →
constexpr KeyCode KEY_CTRL_E = 0x05;  // also ↑
constexpr KeyCode KEY_CTRL_R = 0x12;  // also ROLL DOWN
constexpr KeyCode KEY_CTRL_S = 0x13;  // also ←
constexpr KeyCode KEY_CTRL_X = 0x18;  // also ↓
constexpr KeyCode KEY_CTRL_Z = 0x1A;  // would end the text when saved

constexpr KeyCode KEY_BS = 0x08;
constexpr KeyCode KEY_TAB = 0x09;
constexpr KeyCode KEY_RETURN = 0x0D;
constexpr KeyCode KEY_ESC = 0x1B;
constexpr KeyCode KEY_SPACE = 0x20;
constexpr KeyCode KEY_HOME_CLR = 0x7F;  // HOME/CLR and SHIFT+HOME/CLR

// The first code of a double-byte character (lead byte × 256 + second byte).
constexpr KeyCode KEY_FIRST_DOUBLE_BYTE = 0x8140;

// Function keys arrive as the byte pairs 81h 01h .. 81h 0Ah; HELP sends the pair of F10.
constexpr KeyCode keyF(int n) {
  return static_cast<KeyCode>(0x8100 + n);
}
constexpr KeyCode KEY_F1 = keyF(1);
constexpr KeyCode KEY_F2 = keyF(2);
constexpr KeyCode KEY_F3 = keyF(3);
constexpr KeyCode KEY_F4 = keyF(4);
constexpr KeyCode KEY_F5 = keyF(5);
constexpr KeyCode KEY_F6 = keyF(6);
constexpr KeyCode KEY_F7 = keyF(7);
constexpr KeyCode KEY_F8 = keyF(8);
constexpr KeyCode KEY_F9 = keyF(9);
constexpr KeyCode KEY_F10 = keyF(10);
