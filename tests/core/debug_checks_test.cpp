/*
 * Damages the editor's state one field at a time and checks that editorInvariantFault returns null
 * for a sound state and otherwise a message that starts with the text's number.
 */
#include "core/debug_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "display/pane_layout.h"
#include "display/panes.h"
#include "support/editor_fixture.h"

namespace {

using testing_support::EditorMachine;

std::string faultOrNone() {
  const char* fault = editorInvariantFault();
  return fault == nullptr ? "none" : fault;
}

TEST(DebugChecks, FindTheFirstBrokenInvariantAndSayWhere) {
  EditorMachine m;
  m.open(0, {"cone", "ctwo", "ethree"});
  EXPECT_EQ(faultOrNone(), "none");

  // A hidden text keeps the view it had: only its list is checked.
  m.open(1, {"cfour", "efive"});
  panes[0].cursorRow = 40;
  EXPECT_EQ(faultOrNone(), "none");
  panes[0].cursorRow = 0;

  showSinglePane(0);
  EXPECT_EQ(faultOrNone(), "none");
  panes[0].topLineNumber = 1;
  EXPECT_EQ(faultOrNone().rfind("text 0: ", 0), 0u) << faultOrNone();
  panes[0].topLineNumber = 0;

  // Text 1 is hidden here, yet its current line must still belong to its own list; this points it
  // at the other text's sentinel.
  textState[1].current = textSentinel(0);
  EXPECT_EQ(faultOrNone().rfind("text 1: ", 0), 0u) << faultOrNone();
}

#ifndef NDEBUG
TEST(DebugChecksDeathTest, ABrokenInvariantStopsTheDebugBuild) {
  // This style runs the statement in a freshly started process, so the broken state never reaches
  // this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        EditorMachine m;
        m.open(0, {"cone", "etwo"});
        panes[0].topLineNumber = 1;
        checkEditorInvariants();
      },
      "invariant broken: text 0: ");
}
#endif

}  // namespace
