// The debug build's invariant checks (see debug_checks.h).
#include "core/debug_checks.h"

#include <cstdio>
#include <cstdlib>

#include "edit/edit_invariants.h"
#include "store/block_store.h"
#include "store/line_list.h"

namespace {

// The fault text with its place, kept for the caller.
char faultText[128];

const char* placed(const char* place, const char* fault) {
  std::snprintf(faultText, sizeof faultText, "%s: %s", place, fault);
  return faultText;
}

}  // namespace

const char* editorInvariantFault() {
  if (const char* fault = storeInvariantFault()) return placed("block store", fault);
  for (TextId t = 0; t < 2; ++t) {
    const char* place = t == 0 ? "text 0" : "text 1";
    // A hidden text keeps the view it had when last shown, which need not fit the screen now.
    if (textState[t].visibility == TEXT_SHOWN) {
      if (const char* fault = editInvariantFault(t)) return placed(place, fault);
    } else if (textState[t].visibility == TEXT_NOT_SHOWN) {
      if (const char* fault = textInvariantFault(t)) return placed(place, fault);
    }
  }
  // The cut buffer is left to the store's check: a cut that takes a text's LINE_EOF line leaves
  // it before the buffer's own last line, the one shape textInvariantFault refuses.
  return nullptr;
}

void checkEditorInvariants() {
#ifndef NDEBUG
  if (const char* fault = editorInvariantFault()) {
    std::fprintf(stderr, "kiva: invariant broken: %s\n", fault);
    std::abort();
  }
#endif
}
