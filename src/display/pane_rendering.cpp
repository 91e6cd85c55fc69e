#include "display/pane_rendering.h"

int16_t rangeStart = 0;
int16_t rangeEnd = -1;
int16_t drawingSuspended = 0;
int16_t redrawRequested = 0;
CursorMarkState CursorMark;

uint16_t expandLine(const uint8_t*) {
  return 0;
}
uint16_t cursorColumnFromGoal(TextId) {
  return 0;
}
void moveCursorToColumn(TextId, uint16_t) {}
void redrawPane(TextId) {}
void jumpTo(TextId, uint16_t, uint16_t) {}
uint16_t scrollForward(TextId, uint16_t) {
  return 0;
}
uint16_t scrollBack(TextId, uint16_t) {
  return 0;
}
void shiftViewRight(TextId, uint16_t) {}
void shiftViewLeft(TextId, uint16_t) {}
void drawRows(TextId, int16_t, int16_t) {}
void drawRowSpan(TextId, int16_t, int16_t, int16_t) {}
void drawLineNumber(TextId, int16_t, uint8_t) {}
void drawGauge(TextId, int16_t, int16_t) {}
void drawColumnIndicator(TextId) {}
void drawStatusLine(TextId) {}
void markCursor(TextId, int16_t) {}
void resetPaneRendering() {
  rangeStart = 0;
  rangeEnd = -1;
  drawingSuspended = 0;
  redrawRequested = 0;
  CursorMark = CursorMarkState{0, 0, 0};
}
