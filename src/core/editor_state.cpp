#include "core/editor_state.h"

#include "platform/far_data.h"

void resetEditorGlobals() {
  farDataReset();
}
