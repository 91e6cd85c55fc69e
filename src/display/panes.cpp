#include "display/panes.h"

#include "core/settings.h"

Pane panes[PANE_COUNT];

int16_t textRows(TextId t) {
  return static_cast<int16_t>(panes[t].paneHeight - 1 - EditorSettings.gaugeRows);
}
int16_t textColumns(TextId t) {
  return static_cast<int16_t>(panes[t].paneWidth - 1 - EditorSettings.lineNumberColumns);
}

void showSinglePane(TextId) {}
void splitPanes(TextId) {}
void resizeSplit(int16_t) {}
TextId switchPane(TextId t) {
  return t;
}
void refitPane(TextId) {}
void refitShownPanes() {}
void clearPaneView(TextId) {}
const char* paneInvariantFault(TextId) {
  return nullptr;
}
void resetPanes() {
  for (Pane& pane : panes) pane = Pane{};
}
