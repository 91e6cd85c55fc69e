#include "core/editor_state.h"

#include "core/settings.h"
#include "display/strings/sjis_strings.h"
#include "platform/far_data.h"

void resetEditorGlobals() {
  farDataReset();
  resetStringRoutines();
  resetEditorSettings();
}
