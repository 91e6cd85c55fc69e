// The terminal database of ncursesw (setupterm, tigetstr, tiparm) without its macro names:
// term.h defines a macro for every capability name, and these clash with ordinary words.
#pragma once

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>
#undef lines
#undef columns
#undef bell
