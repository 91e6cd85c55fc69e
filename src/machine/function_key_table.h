// The programmable function-key table of the PC-98 DOS console: what F1-F10 (plain and with
// SHIFT) and the editing keys send, and the function-key labels. Its 386 bytes are exactly what
// the function-key service (interrupt DCh, CL=0Ch/0Dh) reads and writes:
//   0-159    F1..F10, 16 bytes each      FEh, 5 label bytes, the bytes sent (NUL-terminated)
//   160-319  SHIFT+F1..SHIFT+F10         as above
//   320-385  ROLL UP, ROLL DOWN, INS, DEL, up, left, right, down, HOME/CLR, HELP,
//            SHIFT+HOME/CLR, 6 bytes each: the bytes sent (NUL-terminated)
// A function-key entry that does not start with FEh has no label of its own: all its 16 bytes
// are the bytes sent and its first five are shown as its label.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/backend.h"

namespace pc98 {

constexpr size_t FUNCTION_KEY_TABLE_BYTES = 386;
constexpr size_t FUNCTION_KEY_ENTRY_BYTES = 16;
constexpr size_t SHIFTED_FUNCTION_KEYS_OFFSET = 160;
constexpr size_t EDITING_KEYS_OFFSET = 320;
constexpr size_t EDITING_KEY_ENTRY_BYTES = 6;
constexpr size_t KEY_LABEL_BYTES = 5;

struct FunctionKeyTable {
  std::array<uint8_t, FUNCTION_KEY_TABLE_BYTES> bytes{};

  // The PC-98 console's own definitions, in force until a program programs the keys.
  static FunctionKeyTable defaults();

  // Appends the bytes that `key` sends (with SHIFT held or not) from this table. Keys the table
  // does not define (characters, ESC, TAB, BS, RETURN) append nothing.
  void appendBytesOf(PhysicalKey key, bool shift, std::vector<uint8_t>& out) const;
  // The label shown for F(index + 1) (index 0..9), unshifted.
  std::array<uint8_t, KEY_LABEL_BYTES> label(int index) const;
};

}  // namespace pc98
