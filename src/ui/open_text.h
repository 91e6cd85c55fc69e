// Opening a text into a free slot and closing it again.
#pragma once

#include <cstdint>

#include "store/line_list.h"

// Takes slot 0 when it is closed, else slot 1, and fills it: from the DOS read handle h (the
// file's lines, loaded and the handle closed), or, for h 0, one empty last line. The text is shown
// alone with the cursor at its start and is not modified. Returns its TextId; -1 when not even
// the first line could be stored (the slot stays closed).
TextId openText(int16_t h);
// Asks before dropping a modified text; 0 when the slot was emptied and closed, -1 when the user
// kept the text. Which text is shown afterwards is the caller's choice.
int16_t closeText(TextId t);
