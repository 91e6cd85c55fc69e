// The headless backend, the product's automation interface: keys come from a key script and the
// screen goes to a dump file instead of a terminal.
//
// Dump format, one block per dump:
//   --- snap N cursor C,R        (N counts from 1; C,R the cursor's column and row, or "hidden")
//   one line per screen row, the function-key line last: UTF-8, trailing blanks removed
//   @0707...                     (with attributes only) after each row: the colour byte of every
//                                cell, background × 16 + foreground, lower case where reversed
#pragma once

#include <ostream>
#include <vector>

#include "host/headless/key_script.h"
#include "host/visible_screen.h"
#include "machine/backend.h"

namespace host {

class HeadlessBackend : public pc98::Backend {
 public:
  // `dump` receives the dumps (nullptr: they are dropped); it must outlive the backend.
  HeadlessBackend(std::vector<ScriptStep> script, std::ostream* dump, bool dumpAttributes);

  void attach(const pc98::TextScreen& screen) override;
  void showCells(const pc98::CellRect& area) override;
  void moveBlock(const pc98::CellRect& area, int rows, int columns) override;
  void cursorChanged() override {}
  void screenResized() override;
  void bell() override { ++bells_; }

  // Writes the SNAPs that come next in the script, then hands out its next key. With the script
  // used up the program ends with exit status 3 (the launcher's finish() writes the last dump).
  void waitForKeys(std::vector<pc98::KeyEvent>& out) override;
  // Script keys are typed only while the program waits, so there is never anything typed ahead.
  void pollTypedKeys(std::vector<pc98::KeyEvent>&) override {}
  bool mayHaveTypedKeys() const override { return false; }
  void takeTypedAhead(std::vector<pc98::KeyEvent>&) override {}

  void suspendForChild() override {}
  void resumeAfterChild() override {}
  bool childUsesTerminal() const override { return false; }

  // Writes the last dump.
  void finish() override;

  // Writes one dump of the screen as shown now.
  void writeDump();

  int dumpsWritten() const { return dumpsWritten_; }
  int bells() const { return bells_; }
  const VisibleScreen& visible() const { return visible_; }

 private:
  std::vector<ScriptStep> script_;
  size_t nextStep_ = 0;
  std::ostream* dump_;
  bool dumpAttributes_;
  const pc98::TextScreen* screen_ = nullptr;
  VisibleScreen visible_;
  int dumpsWritten_ = 0;
  int bells_ = 0;
};

}  // namespace host
