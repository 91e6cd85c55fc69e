// The invariant checks of the debug build: at every wait of the main loop for a key, the block
// store's rings, each open text's line list and each shown pane are checked, so that every run of
// the sanitizer build (the tests, the scenarios, the terminal cases) stops at the first broken
// invariant instead of drawing or saving from it. The release build checks nothing.
#pragma once

// nullptr when the block store and every open text hold their invariants, else the first fault,
// prefixed by where it was found ("block store", "text 0", "text 1").
const char* editorInvariantFault();

// In the debug build: editorInvariantFault, and when it finds a fault, a message on standard
// error and an abort. Nothing in the release build.
void checkEditorInvariants();
