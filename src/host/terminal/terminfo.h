// The terminal database of ncursesw (setupterm, tigetstr, tiparm) without its macro names:
// term.h defines a macro for every capability name, and these clash with ordinary words.
#pragma once

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>
#undef lines
#undef columns
#undef bell

#include <string>

namespace host {

// A terminfo string of the terminal set up last, without its padding marks ($<5>), which only
// delay output; empty when the terminal has none.
std::string terminfoString(const char* name);

}  // namespace host
