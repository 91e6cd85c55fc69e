// What the terminal writer's parts ask of a cell: whether the terminal already shows it, and the
// pen a plain blank is written with.
#pragma once

#include "host/terminal/terminal_writer.h"

namespace host {

// A blank that shows only its background: its foreground and boldness are not seen.
inline bool plainBlank(const TermCell& cell) {
  return cell.width == 1 && cell.text[0] == ' ' && cell.text[1] == '\0' && !cell.pen.reverse &&
         !cell.pen.underline;
}

// The pen to write or erase a plain blank of pen `wanted` with, the pen being `current`: its
// foreground and boldness stay, as only the background is seen.
inline Pen blankPen(const Pen& current, bool currentKnown, const Pen& wanted) {
  if (!currentKnown || current.reverse || current.underline) return wanted;
  Pen pen = wanted;
  pen.foreground = current.foreground;
  pen.bold = current.bold;
  return pen;
}

// Whether two cells look the same: the same glyph in the same pen, or plain blanks of one
// background.
inline bool sameLook(const TermCell& a, const TermCell& b) {
  if (plainBlank(a) && plainBlank(b)) return a.pen.background == b.pen.background;
  return a == b;
}

// Whether the terminal, showing `have`, already shows `want`.
inline bool shows(const TermCell& have, const TermCell& want) {
  return have.width != TermCell::UNKNOWN && sameLook(have, want);
}

inline TermCell unknownCell() {
  TermCell cell;
  cell.width = TermCell::UNKNOWN;
  return cell;
}

}  // namespace host
