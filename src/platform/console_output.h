// Text for the DOS console outside the editor's screen: the banner and the messages written
// before the screen is set up and after it is given back.
//
// ConsoleMarkup: NUL-terminated Shift-JIS in which '$' starts an escape. "$C" clears the screen,
// "$L" ends the line (CR LF), '$' and a digit selects a foreground colour (ESC [ 3 digit m, with
// 3 and 6 exchanged so that "$3" is cyan and "$6" yellow). A '$' as the last byte is written as it
// stands. Every other byte is written unchanged.
#pragma once

#include <cstdint>

// Writes `text` through the fast console output (interrupt 29h), one byte at a time.
void consoleWrite(const uint8_t* text);
