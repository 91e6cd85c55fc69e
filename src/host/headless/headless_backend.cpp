/*
 * Runs the editor from a script: each wait for keys consumes script steps, and the screen calls
 * only update a VisibleScreen that dumps are later read from. Once the steps run out, waitForKeys
 * throws ProgramExit to end the program.
 */
#include "host/headless/headless_backend.h"

#include "machine/text_screen.h"

namespace host {

HeadlessBackend::HeadlessBackend(std::vector<ScriptStep> script, std::ostream* dump,
                                 bool dumpAttributes)
    : script_(std::move(script)), dump_(dump), dumpAttributes_(dumpAttributes) {}

void HeadlessBackend::attach(const pc98::TextScreen& screen) {
  // Only the address is kept, so the screen must stay alive for as long as dumps are written.
  screen_ = &screen;
  visible_.attach(screen);
}

void HeadlessBackend::showCells(const pc98::CellRect& area) {
  visible_.show(area);
}

void HeadlessBackend::moveBlock(const pc98::CellRect& area, int rows, int columns) {
  visible_.move(area, rows, columns);
}

void HeadlessBackend::screenResized() {
  visible_.resized();
}

void HeadlessBackend::waitForKeys(std::vector<pc98::KeyEvent>& out) {
  // SNAPs are written here, before the next key goes out, so they show the screen as it stands
  // after the earlier keys.
  while (nextStep_ < script_.size() && script_[nextStep_].snap) {
    writeDump();
    ++nextStep_;
  }
  if (nextStep_ >= script_.size()) throw pc98::ProgramExit{3};
  out.push_back(script_[nextStep_].key);
  ++nextStep_;
}

void HeadlessBackend::finish() {
  writeDump();
}

void HeadlessBackend::writeDump() {
  // Counted even when there is no stream or screen to dump.
  ++dumpsWritten_;
  if (dump_ == nullptr || screen_ == nullptr) return;
  std::ostream& out = *dump_;
  const pc98::CursorState& cursor = screen_->cursor();
  out << "--- snap " << dumpsWritten_ << " cursor ";
  // A program hides the cursor by switching it off or by placing it outside the grid.
  if (screen_->cursorOnScreen())
    out << cursor.column << "," << cursor.row << "\n";
  else
    out << "hidden\n";
  for (uint16_t row = 0; row < visible_.rows(); ++row) {
    out << visible_.rowText(row) << "\n";
    if (dumpAttributes_) out << "@" << visible_.rowColours(row) << "\n";
  }
  out.flush();
}

}  // namespace host
