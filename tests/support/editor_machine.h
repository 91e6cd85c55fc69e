// Editor tests: the machine as the editor's start-up would leave it, piece by piece (the driver's
// screen in the editor's records, the function-key labels, a text in a slot), and what the tests
// read back (the cell words of a text, the free DOS memory).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "core/editor_state.h"
#include "display/panes.h"
#include "display/screen_writer.h"
#include "platform/far_data.h"
#include "platform/keyboard.h"
#include "platform/lumen_driver.h"
#include "platform/machine_access.h"
#include "store/line_list.h"

namespace testing_support {

// The driver's size, mode and text planes in lumenState; false when the driver gives no size.
inline bool takeDriverScreen() {
  uint16_t columns = 0, driverRows = 0, planeBytes = 0;
  if (!lumenQuerySize(columns, driverRows)) return false;
  lumenState.columns = columns;
  lumenState.rows = static_cast<uint16_t>(driverRows - 1);
  lumenState.modeWord = lumenGetMode();
  lumenGetTextMemory(lumenState.characterPlane, planeBytes);
  lumenState.attributePlane = static_cast<uint16_t>(lumenState.characterPlane + planeBytes / 16);
  return true;
}

// The editor's screen size and split positions from lumenState, as the settings leave them.
inline void setEditorScreenSize() {
  EditorSettings.screenColumns = static_cast<int16_t>(lumenState.columns);
  EditorSettings.screenRows = static_cast<int16_t>(lumenState.rows);
  EditorSettings.splitColumn = static_cast<int16_t>(lumenState.columns / 2);
  EditorSettings.splitRow = static_cast<int16_t>(lumenState.rows / 2);
}

// The labels start-up shows after setting the keyboard up, so that a closing box has labels to
// bring back.
inline void setStartupKeyLabels() {
  const FarAddress labels = farDataReserve(KEY_LABEL_SET_BYTES);
  std::memcpy(farPtr(labels), " FILE  ENV  MOVE SPLIT FIND RANGE  CUT COPY PASTE  EXT", 54);
  std::memset(farPtr(labels) + 54, ' ', 6);
  setKeyLabels(labels);
}

// Slot t holds `storedLines` (each a kind byte and the text, the last the LINE_EOF line), current
// on the first line, the view at its start, the cursor at the start; not shown yet.
inline void fillText(TextId t, const std::vector<std::string>& storedLines) {
  ASSERT_EQ(textInit(t), 0);
  ASSERT_EQ(lineSetText(t, textBytes(storedLines.back().c_str())), 0);
  for (size_t i = storedLines.size() - 1; i-- > 0;) {
    ASSERT_EQ(lineInsertBefore(t, textBytes(storedLines[i].c_str()), RETRY_ONCE), 0);
  }
  viewReset(t);
  textState[t].visibility = TEXT_NOT_SHOWN;
  textState[t].cursorByte = 1;
  textState[t].goalColumn = 0;
  clearPaneView(t);
}

// The cell words writeCells leaves for a Shift-JIS text: a double-byte character as its two
// halves.
inline std::vector<uint16_t> cellWordsOf(const char* text) {
  std::vector<uint16_t> words;
  const uint8_t* p = textBytes(text);
  while (*p != 0) {
    if (isLeadByte(p[0]) && p[1] != 0) {
      const uint16_t jis = sjisToJis(p[0], p[1]);
      const uint16_t left =
          static_cast<uint16_t>(((jis & 0xFF) << 8) | (((jis >> 8) - 0x20) & 0xFF));
      words.push_back(left);
      words.push_back(left | RIGHT_HALF_BIT);
      p += 2;
    } else {
      words.push_back(*p++);
    }
  }
  return words;
}

// The largest free DOS memory block, in paragraphs.
inline uint16_t dosLargestFree() {
  Registers regs;
  regs.ax = 0x4800;
  regs.bx = 0xFFFF;
  callInterrupt(0x21, regs);
  return regs.bx;
}

}  // namespace testing_support
