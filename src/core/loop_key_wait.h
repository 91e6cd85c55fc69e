// The main loop's wait for its next key, which follows the terminal's size meanwhile.
//
// While the editor holds the Lumen screen the driver keeps its size, but its size query already
// reports the size a host window resize will give. The main loop waits here, between drawing the
// cursor marks and reading the key, so a resize lays the shown panes out for the new size and
// redraws them at once, as after a child program. Boxes and menus read their keys through
// readKey and never wait here: a new size waits until they have closed.
#pragma once

#include "store/line_list.h"

// True when the editor holds the screen and the driver reports a size other than the one in use.
bool driverSizeChanged();
// Gives the screen back and takes it again at the driver's size, as around a child program: the
// shown panes are laid out for it and drawn; the texts, the cut buffer and the cursors stay.
void followDriverSize(TextId t);
// Returns once a key is there for readKey (or a recording is being played back). A resize while
// it waits is followed, and t's column indicator and cursor marks are drawn again.
void waitForLoopKey(TextId t);
