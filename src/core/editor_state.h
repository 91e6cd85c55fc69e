// One routine that puts every global record of the editor back to its initial value, so that a
// fresh run (or a test) starts from the same state.
#pragma once

void resetEditorGlobals();
