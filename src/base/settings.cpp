// The editor's settings and the buffers filled from its command line. Other code reads and changes
// the fields directly; the routines here only set up the initial contents and the derived texts
// (the column gauge).
#include "base/settings.h"

#include <cstring>

EditorSettingsRecord EditorSettings;
uint8_t PathBuffer[PATH_TEXT_COUNT][PATH_BUFFER_SIZE];
uint8_t ComspecPath[PATH_BUFFER_SIZE];
uint8_t SelectorDir[PATH_BUFFER_SIZE];
uint8_t MaskTable[MASK_KEY_COUNT * MASK_LABEL_BYTES];

namespace {

constexpr char INITIAL_MASKS[] = " *.*   *.C   *.H   *.ASM *.BAS *.LOG *.MIL *.BAT *.BAK *.DOC";
static_assert(sizeof INITIAL_MASKS - 1 == sizeof MaskTable);

constexpr uint8_t GAUGE_MIDDLE_DOT = 0xA5;  // half-width middle dot
constexpr uint8_t GAUGE_BEYOND = '<';

// Gauge character of 1-based column position p: tens digit every 10, '+' every 5, else a filler
// that changes every hundred columns so that the hundreds can be told apart.
uint8_t gaugeCharacter(uint16_t p) {
  if (p % 10 == 0) return static_cast<uint8_t>('0' + p / 10 % 10);
  if (p % 5 == 0) return '+';
  if (p <= 100) return '-';
  if (p <= 200) return GAUGE_MIDDLE_DOT;
  return '*';
}

}  // namespace

void buildGaugeText(uint16_t maxColumns) {
  uint8_t* gauge = EditorSettings.gaugeText;
  for (uint16_t p = 1; p < GAUGE_TEXT_LENGTH; ++p) gauge[p - 1] = gaugeCharacter(p);
  gauge[GAUGE_TEXT_LENGTH - 1] = GAUGE_BEYOND;
  for (uint16_t i = maxColumns; i < GAUGE_TEXT_LENGTH; ++i) gauge[i] = GAUGE_BEYOND;
  gauge[GAUGE_TEXT_LENGTH] = 0;
}

void resetEditorSettings() {
  EditorSettingsRecord& s = EditorSettings;
  s = {};
  s.tabExpansionSave = 0;
  s.lineNumberControl = 0;
  s.keySound = 1;
  s.showTabsAndWideSpaces = 0;
  s.tabWidth = DEFAULT_TAB_WIDTH;
  s.splitSideBySide = 0;
  s.lineNumberColumns = 5;
  s.gaugeRows = 1;
  s.maxLineLength = 255;
  s.overwriteMode = 0;
  s.useEms = 1;
  s.startLine = 0;
  s.AttributeTable = DEFAULT_ATTRIBUTES;
  s.screenColumns = 80;
  s.screenRows = 24;
  s.requestedColumns = 0;
  s.requestedRows = 0;
  s.splitColumn = 0;
  s.splitRow = 0;
  buildGaugeText(GAUGE_TEXT_LENGTH);
  std::memset(PathBuffer, 0, sizeof PathBuffer);
  std::memset(ComspecPath, 0, sizeof ComspecPath);
  std::memset(SelectorDir, 0, sizeof SelectorDir);
  std::memcpy(MaskTable, INITIAL_MASKS, sizeof MaskTable);
}
