/*
 * Picks a message by memory level and shows it as a warning.
 */
#include "ui/low_memory_box.h"

#include "base/sjis_strings.h"
#include "store/low_memory_warning.h"
#include "ui/dialogs.h"

const char* lowMemoryMessage(int16_t level) {
  switch (level) {
    case LOW_MEMORY_32KB:
      return "注意！メモリーが不足し始めています(32KB)";
    case LOW_MEMORY_16KB:
      return "警告！メモリー不足です．早急に編集を中止してください(16KB)";
    // Every level besides the two above gets the gravest text, so no value yields null.
    default:
      return "危険！メモリー不足で以後の動作は保証できません(8KB)";
  }
}

void showLowMemoryBox(int16_t level) {
  messageBox(FRAME_WARNING, textBytes(lowMemoryMessage(level)));
}
