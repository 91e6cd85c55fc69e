// Random key runs of the whole editor: editorMain on a fresh machine whose keyboard types a seeded
// random sequence of keys, weighted towards editing, cursor, range, paste, split, search and menu
// keys, over a text with double-byte characters, TABs, long and continued lines, on the smallest
// and the default screen.
//
// At every wait for a key in the main loop (no box open, no range being marked) the run checks
// the text and pane invariants of both texts, the cut buffer's list, the block store, and the
// screen against a fresh full redraw of the same state. The model runs type only keys whose effect
// on the file is plain and check, after each one, that the text joined as the file format joins
// it is what the same edit does to a byte string; at the end the saved file must be that string.
//
// A failing run prints its seed and the key script of its shortest failing prefix (the keys up to
// the first failed check), ready to go into tests/scenarios/. KIVA_RANDOM_RUNS and KIVA_RANDOM_KEYS
// make the runs more and longer, KIVA_RANDOM_SEED moves them to other seeds (see
// docs/reliability.md).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "core/editor_main.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "display/pane_layout.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "edit/edit_invariants.h"
#include "edit/line_operations.h"
#include "files/text_file.h"
#include "machine/machine.h"
#include "machine/text_screen.h"
#include "store/block_store.h"
#include "store/line_list.h"
#include "store/low_memory_warning.h"
#include "support/host_files.h"
#include "support/test_machine.h"
#include "ui/dialogs.h"

namespace {

using pc98::KeyEvent;
using pc98::PhysicalKey;
using testing_support::character;
using testing_support::key;

// What a model key does to the file.
enum class Edit {
  None,           // moves the cursor only
  Type,           // inserts its bytes at the cursor
  DeleteChar,     // DEL
  Backspace,      // BS
  SplitLine,      // RET
  DeleteLine,     // CTRL+Y
  UndeleteLine,   // CTRL+L
  DeleteToEnd,    // CTRL+K
  DeleteToStart,  // CTRL+U
  ToggleKind,     // SHIFT+RET
  InsertLine,     // SHIFT+INS
};

struct KeyChoice {
  const char* token;  // key-script notation (UTF-8)
  KeyEvent key;
  int weight;
  bool model;  // usable in the model runs
  Edit edit;
  const char* bytes = "";  // Shift-JIS bytes a Type key inserts
};

constexpr KeyEvent ctrl(char letter) {
  return character(static_cast<uint16_t>(letter & 0x1F), pc98::MOD_CTRL);
}

constexpr uint8_t S = pc98::MOD_SHIFT;
constexpr uint8_t G = pc98::MOD_GRPH;

// The tokens are UTF-8 (this file's literals are Shift-JIS), so the Japanese ones are spelt out.
const KeyChoice KEYS[] = {
    {"a", character('a'), 12, true, Edit::Type, "a"},
    {"Z", character('Z'), 4, true, Edit::Type, "Z"},
    {"SPC", character(' '), 4, true, Edit::Type, " "},
    {"\xE3\x81\x82", character(0x82A0), 8, true, Edit::Type, "\x82\xA0"},  // あ
    {"\xE6\xBC\xA2", character(0x8ABF), 4, true, Edit::Type, "\x8A\xBF"},  // 漢
    {"\xEF\xBD\xB6", character(0xB6), 2, true, Edit::Type, "\xB6"},        // ｶ
    {"TAB", key(PhysicalKey::Tab), 5, true, Edit::Type, "\t"},
    {"BS", key(PhysicalKey::Backspace), 8, true, Edit::Backspace},
    {"DEL", key(PhysicalKey::Del), 8, true, Edit::DeleteChar},
    {"RET", key(PhysicalKey::Return), 7, true, Edit::SplitLine},
    {"S-RET", key(PhysicalKey::Return, S), 2, true, Edit::ToggleKind},
    {"C-y", ctrl('y'), 3, true, Edit::DeleteLine},
    {"C-l", ctrl('l'), 2, true, Edit::UndeleteLine},
    {"C-k", ctrl('k'), 2, true, Edit::DeleteToEnd},
    {"C-u", ctrl('u'), 2, true, Edit::DeleteToStart},
    {"S-INS", key(PhysicalKey::Ins, S), 2, true, Edit::InsertLine},
    {"LEFT", key(PhysicalKey::Left), 8, true, Edit::None},
    {"RIGHT", key(PhysicalKey::Right), 8, true, Edit::None},
    {"UP", key(PhysicalKey::Up), 8, true, Edit::None},
    {"DOWN", key(PhysicalKey::Down), 8, true, Edit::None},
    {"S-LEFT", key(PhysicalKey::Left, S), 2, true, Edit::None},
    {"S-RIGHT", key(PhysicalKey::Right, S), 2, true, Edit::None},
    {"S-UP", key(PhysicalKey::Up, S), 2, true, Edit::None},
    {"S-DOWN", key(PhysicalKey::Down, S), 2, true, Edit::None},
    {"ROLLUP", key(PhysicalKey::RollUp), 2, true, Edit::None},
    {"ROLLDOWN", key(PhysicalKey::RollDown), 2, true, Edit::None},
    {"C-t", ctrl('t'), 1, true, Edit::None},
    {"C-b", ctrl('b'), 1, true, Edit::None},
    {"C-^", ctrl('^'), 1, true, Edit::None},
    {"C-j", ctrl('j'), 1, false, Edit::None},
    {"INS", key(PhysicalKey::Ins), 2, false, Edit::None},
    {"G-UP", key(PhysicalKey::Up, G), 1, false, Edit::None},
    {"G-DOWN", key(PhysicalKey::Down, G), 1, false, Edit::None},
    {"G-LEFT", key(PhysicalKey::Left, G), 1, false, Edit::None},
    {"G-RIGHT", key(PhysicalKey::Right, G), 1, false, Edit::None},
    {"C-q", ctrl('q'), 1, false, Edit::None},
    {"3", character('3'), 1, false, Edit::Type, "3"},
    {"F4", key(PhysicalKey::F4), 2, false, Edit::None},
    {"S-F4", key(PhysicalKey::F4, S), 1, false, Edit::None},
    {"HOME", key(PhysicalKey::HomeClr), 2, false, Edit::None},
    {"F6", key(PhysicalKey::F6), 3, false, Edit::None},
    {"F7", key(PhysicalKey::F7), 3, false, Edit::None},
    {"F8", key(PhysicalKey::F8), 3, false, Edit::None},
    {"F9", key(PhysicalKey::F9), 4, false, Edit::None},
    {"F5", key(PhysicalKey::F5), 1, false, Edit::None},
    {"F3", key(PhysicalKey::F3), 1, false, Edit::None},
    {"F2", key(PhysicalKey::F2), 1, false, Edit::None},
    {"F1", key(PhysicalKey::F1), 1, false, Edit::None},
    {"ESC", key(PhysicalKey::Esc), 1, false, Edit::None},
    {"C-]", ctrl(']'), 1, false, Edit::None},
    {"C-ESC", key(PhysicalKey::Esc, pc98::MOD_CTRL), 1, false, Edit::None},
};

std::vector<size_t> randomKeys(uint32_t seed, size_t count, bool model) {
  std::mt19937 random(seed);
  int total = 0;
  for (const KeyChoice& choice : KEYS) total += (!model || choice.model) ? choice.weight : 0;
  std::vector<size_t> keys;
  while (keys.size() < count) {
    int pick = static_cast<int>(random() % static_cast<uint32_t>(total));
    for (size_t i = 0; i < std::size(KEYS); ++i) {
      if (model && !KEYS[i].model) continue;
      pick -= KEYS[i].weight;
      if (pick < 0) {
        keys.push_back(i);
        break;
      }
    }
  }
  return keys;
}

std::string keyScriptOf(const std::vector<size_t>& keys, size_t count) {
  std::string script;
  for (size_t i = 0; i < count && i < keys.size(); ++i) {
    script += KEYS[keys[i]].token;
    script += (i + 1) % 16 == 0 ? "\n" : " ";
  }
  return script;
}

// The text the runs start from: double-byte characters, TABs, a line cut into continued
// fragments, empty lines, a last line without a line end.
std::string startText() {
  std::string text = "\x8A\xBF\x8E\x9A\x82\xC6\xB6\xC5 mixed\r\n";  // 漢字とｶﾅ
  text += "\tTAB\tin\tthe\tmiddle\r\n\r\n";
  for (int i = 0; i < 70; ++i) text += "\x82\xA0z";  // a long line: continued fragments
  text += "\r\n";
  text += std::string(300, 'w') + "\r\n";
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\t\x82\xA2\r\n";
  return text + "end";
}

// One stored line of an editable text as the file format writes it.
struct Fragment {
  uint8_t kind;
  std::string bytes;
};

std::vector<Fragment> fragmentsOf(TextId t) {
  std::vector<Fragment> fragments;
  const FarAddress sentinel = textSentinel(t);
  for (FarAddress node = lineNodeNext(sentinel); node != sentinel; node = lineNodeNext(node)) {
    const BlockHandle text = lineNodeText(node);
    if (text == NULL_BLOCK) {
      fragments.push_back({LINE_CRLF, ""});
    } else {
      const char* line = reinterpret_cast<const char*>(blockMap(text));
      fragments.push_back({static_cast<uint8_t>(line[0]), line + 1});
    }
  }
  return fragments;
}

std::string lineEndOf(uint8_t kind) {
  return kind == LINE_CRLF ? "\r\n" : "";
}

std::string joinedText(const std::vector<Fragment>& fragments) {
  std::string text;
  for (const Fragment& fragment : fragments) text += fragment.bytes + lineEndOf(fragment.kind);
  return text;
}

bool atMainLoop() {
  for (const DialogBox& box : DialogBoxes) {
    if (box.column != BOX_SLOT_FREE) return false;
  }
  // A child program's wait (PAUSE) happens while the editor has given its devices back.
  return rangeEnd == -1 && drawingSuspended == 0 && screenTaken == 1 && keyboardTaken == 1;
}

// Every cell of the screen: character and attribute words, without the "changed" bit, which the
// driver never reads.
std::vector<uint32_t> screenCells(const pc98::TextScreen& screen) {
  std::vector<uint32_t> cells;
  for (uint16_t row = 0; row < screen.rows(); ++row) {
    for (uint16_t column = 0; column < screen.columns(); ++column) {
      cells.push_back(static_cast<uint32_t>(screen.characterWord(column, row)) << 16 |
                      (screen.attributeWord(column, row) & ~pc98::ATTR_CHANGED));
    }
  }
  return cells;
}

// The byte string model of the text being edited: the file as the format writes it, and what one
// key does to it, from where the cursor stands before the key.
struct Model {
  std::string file;

  void apply(const KeyChoice& choice, TextId t) {
    const std::vector<Fragment> fragments = fragmentsOf(t);
    size_t index = 0, start = 0;
    const FarAddress current = textState[t].current;
    const FarAddress sentinel = textSentinel(t);
    for (FarAddress node = lineNodeNext(sentinel); node != current; node = lineNodeNext(node)) {
      start += fragments[index].bytes.size() + lineEndOf(fragments[index].kind).size();
      ++index;
    }
    const Fragment& fragment = fragments[index];
    const size_t end = start + fragment.bytes.size();
    const size_t cursor = start + textState[t].cursorByte - 1;
    const bool atEnd = cursor >= end;
    const bool textStart =
        index == 0 && panes[t].hScroll + panes[t].cursorColumn == 0 && textState[t].cursorByte == 1;
    auto characterBytesAt = [&](size_t at) {
      const uint8_t byte = static_cast<uint8_t>(file[at]);
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC) ? 2u : 1u;
    };
    switch (choice.edit) {
      case Edit::None:
        break;
      case Edit::Type:
        file.insert(cursor, choice.bytes);
        break;
      case Edit::DeleteChar:
        if (!atEnd) {
          file.erase(cursor, characterBytesAt(cursor));
        } else if (fragment.kind == LINE_CRLF) {
          file.erase(end, 2);  // the next line joins this one
        }
        break;
      case Edit::Backspace:
        if (textStart) break;
        if (textState[t].cursorByte > 1) {
          // The character before the cursor: walk the fragment from its start.
          size_t at = start, previous = start;
          while (at < cursor) {
            previous = at;
            at += characterBytesAt(at);
          }
          file.erase(previous, cursor - previous);
        } else if (fragments[index - 1].kind == LINE_CRLF) {
          file.erase(start - 2, 2);
        }  // at the start of a continuation line nothing goes
        break;
      case Edit::SplitLine:
        file.insert(cursor, "\r\n");
        break;
      case Edit::DeleteLine:
        file.erase(start, end - start + lineEndOf(fragment.kind).size());
        break;
      case Edit::UndeleteLine: {
        const char* deleted = reinterpret_cast<const char*>(DeletedLine);
        file.insert(start, std::string(deleted + 1) + (deleted[0] == LINE_CONTINUED ? "" : "\r\n"));
        break;
      }
      case Edit::DeleteToEnd:
        if (!atEnd) file.erase(cursor, end - cursor);
        break;
      case Edit::DeleteToStart:
        file.erase(start, cursor - start);
        break;
      case Edit::ToggleKind:
        if (fragment.kind == LINE_CRLF) file.erase(end, 2);
        if (fragment.kind == LINE_CONTINUED) file.insert(end, "\r\n");
        break;
      case Edit::InsertLine:
        file.insert(start, "\r\n");
        break;
    }
  }
};

// Types the run's keys where the editor waits for one, and checks the editor at every wait in the
// main loop; a failed check or the end of the keys ends the run.
class CheckingBackend : public testing_support::RecordingBackend {
 public:
  CheckingBackend(std::vector<size_t> keys, bool model) : keys_(std::move(keys)), model_(model) {}

  void waitForKeys(std::vector<KeyEvent>& out) override {
    if (atMainLoop()) {
      ++checks;
      if (const std::string fault = check(); !fault.empty()) {
        this->fault = fault;
        throw pc98::ProgramExit{99};
      }
      if (model_ && next_ > 0) modelChecked = next_;
    }
    if (escapeOutsideLoop && !atMainLoop() && ++escapes < 20) {
      out.push_back({PhysicalKey::Esc, 0, 0, false});  // a message or a box: answered with ESC
      return;
    }
    if (next_ >= keys_.size()) throw pc98::ProgramExit{3};
    if (model_) {
      // Every model key is handled in the main loop: this wait is there.
      if (!atMainLoop()) {
        fault = "a model key left the main loop";
        throw pc98::ProgramExit{99};
      }
      model.apply(KEYS[keys_[next_]], currentText);
    }
    out.push_back(KEYS[keys_[next_++]].key);
  }

  size_t keysTyped() const { return next_; }
  size_t checks = 0;  // waits in the main loop, each checked
  bool escapeOutsideLoop = false;
  int escapes = 0;
  std::string fault;
  Model model;
  size_t modelChecked = 0;

 private:
  std::string check() {
    for (TextId t = 0; t < 2; ++t) {
      if (textState[t].visibility == TEXT_SHOWN) {
        if (const char* f = editInvariantFault(t)) return "text " + std::to_string(t) + ": " + f;
      } else if (textState[t].visibility == TEXT_NOT_SHOWN) {
        if (const char* f = textInvariantFault(t)) return "text " + std::to_string(t) + ": " + f;
      }
    }
    if (const char* f = textInvariantFault(CUT_BUFFER)) {
      if (!cutBufferEndsWithCopiedLastLine()) return std::string("cut buffer: ") + f;
    }
    if (const char* f = storeInvariantFault()) return std::string("block store: ") + f;
    if (model_ && joinedText(fragmentsOf(currentText)) != model.file) {
      return "the text is not what the model's edits give";
    }
    // A search hit stays highlighted until the next key, which redraws the pane.
    if (redrawRequested != 0) return "";
    return checkScreen();
  }

  // The one way the cut buffer may differ from a text: a text's LINE_EOF line copied or cut into
  // it stands before the cut buffer's own empty LINE_EOF line.
  static bool cutBufferEndsWithCopiedLastLine() {
    const std::vector<Fragment> lines = fragmentsOf(CUT_BUFFER);
    for (size_t i = 0; i + 2 < lines.size(); ++i) {
      if (lines[i].kind == LINE_EOF) return false;
    }
    return lines.size() >= 2 && lines[lines.size() - 2].kind == LINE_EOF &&
           lines.back().kind == LINE_EOF && lines.back().bytes.empty();
  }

  // What the partial drawing left must be what a full redraw of the same state draws.
  std::string checkScreen() {
    const std::vector<uint32_t> before = screenCells(*screen_);
    refitShownPanes();
    drawColumnIndicator(currentText);
    markCursor(currentText, MARKS_SHOWN);
    const std::vector<uint32_t> after = screenCells(*screen_);
    for (size_t i = 0; i < before.size(); ++i) {
      if (before[i] != after[i]) {
        const size_t column = i % screen_->columns(), row = i / screen_->columns();
        char text[160];
        std::snprintf(text, sizeof text,
                      "screen cell %zu,%zu is %08x after the keys, %08x after a full redraw",
                      column, row, before[i], after[i]);
        return text;
      }
    }
    return "";
  }

  std::vector<size_t> keys_;
  bool model_;
  size_t next_ = 0;
};

struct RunSetup {
  uint16_t columns, rows;
  bool model;
  uint16_t emsPages = 512;
  bool escapeOutsideLoop = false;  // every wait outside the main loop gets ESC, not a run key
};

struct RunResult {
  std::string fault;  // empty when every check held
  size_t keysTyped;   // keys typed before the failed check (the shortest failing prefix)
  size_t checks;      // checks made (waits in the main loop)
  std::string saved;  // model runs: the file saved at the end
  std::string model;  // model runs: the model's file
};

using Prepare = void (*)(const std::string& folder);

void writeStartText(const std::string& folder) {
  std::ofstream(folder + "/TEXT.TXT", std::ios::binary) << startText();
}

RunResult runEditor(const std::vector<size_t>& keys, const RunSetup& setup,
                    Prepare prepare = writeStartText, const char* fileArgument = "A:\\TEXT.TXT") {
  testing_support::TempDirectory dir{"kiva-random"};
  prepare(dir.path);
  pc98::MachineSettings settings;
  settings.drives = {{'A', dir.path}};
  settings.hostWorkingDirectory = dir.path;
  settings.screenColumns = setup.columns;
  settings.screenRows = setup.rows;
  settings.screenSizeGiven = true;
  settings.emsPages = setup.emsPages;
  CheckingBackend backend(keys, setup.model);
  backend.escapeOutsideLoop = setup.escapeOutsideLoop;
  backend.model.file = startText();
  RunResult result;
  {
    auto machine = std::make_unique<pc98::Machine>(settings, backend);
    pc98::setCurrentMachine(machine.get());
    std::string file = fileArgument;
    char program[] = "KIVA";
    char* argv[] = {program, file.data(), nullptr};
    try {
      editorMain(2, argv);
    } catch (const pc98::ProgramExit&) {
    }
    result.fault = backend.fault;
    result.keysTyped = backend.keysTyped();
    result.checks = backend.checks;
    if (setup.model && result.fault.empty() && textState[currentText].visibility == TEXT_SHOWN) {
      // The editor waits in its main loop: save the text as the file menu would.
      copyTextFitting(PathBuffer[currentText], textBytes("A:\\SAVED.TXT"), PATH_BUFFER_SIZE);
      EXPECT_EQ(saveText(currentText), 0);
      result.saved = testing_support::readHostFile(dir.path + "/saved.txt");
      result.model = backend.model.file + "\x1a";
    }
    pc98::setCurrentMachine(nullptr);
  }
  return result;
}

size_t fromEnvironment(const char* name, size_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atol(value) > 0 ? static_cast<size_t>(std::atol(value))
                                                  : fallback;
}

void runSeeds(const RunSetup& setup, uint32_t firstSeed) {
  const size_t runs = fromEnvironment("KIVA_RANDOM_RUNS", 6);
  const size_t count = fromEnvironment("KIVA_RANDOM_KEYS", 250);
  // Longer batches start further on, so that they try seeds the fixed set does not.
  firstSeed += static_cast<uint32_t>(fromEnvironment("KIVA_RANDOM_SEED", 0));
  size_t totalKeys = 0, totalChecks = 0;
  for (uint32_t seed = firstSeed; seed < firstSeed + runs; ++seed) {
    const std::vector<size_t> keys = randomKeys(seed, count, setup.model);
    const RunResult result = runEditor(keys, setup);
    if (!result.fault.empty() && std::getenv("KIVA_RANDOM_SHRINK") != nullptr) {
      // Fewer keys that still fail: drop one key at a time while the run keeps failing.
      std::vector<size_t> fewer(keys.begin(), keys.begin() + static_cast<long>(result.keysTyped));
      for (size_t i = fewer.size(); i-- > 0;) {
        std::vector<size_t> trial = fewer;
        trial.erase(trial.begin() + static_cast<long>(i));
        const RunResult again = runEditor(trial, setup);
        if (!again.fault.empty()) {
          trial.resize(again.keysTyped);
          fewer = trial;
          if (i > fewer.size()) i = fewer.size();
        }
      }
      std::printf("seed %u shrunk to %zu keys (%s):\n%s\n", seed, fewer.size(),
                  runEditor(fewer, setup).fault.c_str(), keyScriptOf(fewer, fewer.size()).c_str());
    }
    EXPECT_EQ(result.fault, "") << "seed " << seed << " on " << setup.columns << "x" << setup.rows
                                << ", after key " << result.keysTyped
                                << "; the shortest failing key script:\n"
                                << keyScriptOf(keys, result.keysTyped);
    if (std::getenv("KIVA_RANDOM_VERBOSE") != nullptr) {
      std::printf("seed %u: %zu keys typed, %zu checks\n", seed, result.keysTyped, result.checks);
    }
    totalKeys += result.keysTyped;
    totalChecks += result.checks;
    if (setup.model && result.fault.empty() && !result.model.empty()) {
      EXPECT_TRUE(result.saved == result.model)
          << "seed " << seed << ": the saved file is not the model's; keys:\n"
          << keyScriptOf(keys, keys.size());
    }
  }
  // Runs may end early (a menu command closing the texts) or stay a while in a box, but most
  // keys come back to the main loop and are checked there.
  EXPECT_GE(totalChecks * 3, totalKeys);
}

TEST(RandomKeys, DefaultScreen) {
  runSeeds({80, 25, false}, 1);
}

TEST(RandomKeys, SmallScreen) {
  runSeeds({80, 21, false}, 1001);
}

TEST(RandomKeys, WideTallScreen) {
  runSeeds({132, 50, false}, 2001);
}

TEST(RandomKeys, LineEditingMatchesAByteStringModel) {
  runSeeds({80, 25, true}, 3001);
}

TEST(RandomKeys, LineEditingMatchesAByteStringModelOnASmallScreen) {
  runSeeds({80, 21, true}, 4001);
}

// --- Hostile files named on the command line. Each run answers the messages with ESC, edits a
// little, and is checked at every wait of the main loop like the random runs.

std::vector<size_t> keysOf(std::initializer_list<const char*> tokens) {
  std::vector<size_t> keys;
  for (const char* token : tokens) {
    for (size_t i = 0; i < std::size(KEYS); ++i) {
      if (std::string(KEYS[i].token) == token) keys.push_back(i);
    }
  }
  return keys;
}

void writeHostileText(const std::string& folder) {
  std::string text =
      "\x1b]0;title\x07\x1b[2J\x1b[?1049l\x9b"
      "31m\r\n";
  for (int byte = 0; byte < 256; ++byte) text += static_cast<char>(byte);
  text += "\r\n\x1b[31mred\x1b[0m\x0e\x0f\x7f\r\n";
  std::ofstream(folder + "/TEXT.TXT", std::ios::binary) << text;
  // A name full of escapes and shell metacharacters beside it, for the file selector.
  std::ofstream(folder + "/\x1b[31m;$(touch PWNED)`touch PWNED`|x&.txt") << "x\r\n";
}

void writeBinaryFile(const std::string& folder) {
  std::mt19937 random(7);
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(random());
  std::ofstream(folder + "/TEXT.TXT", std::ios::binary) << bytes;
}

void writeFiftyMegabytes(const std::string& folder) {
  std::ofstream out(folder + "/TEXT.TXT", std::ios::binary);
  const std::string line = "\x8A\xBF\x8E\x9A a line of fifty bytes, more or less .......\r\n";
  for (size_t written = 0; written < 50u << 20; written += line.size()) out << line;
}

void writeTenMegabyteLine(const std::string& folder) {
  std::ofstream(folder + "/TEXT.TXT", std::ios::binary) << std::string(10u << 20, 'x') << "\r\n";
}

void writeSymlink(const std::string& folder) {
  writeStartText(folder);
  std::filesystem::create_symlink(folder + "/TEXT.TXT", folder + "/LINK.TXT");
}

void makeFifo(const std::string& folder) {
  mkfifo((folder + "/FIFO.TXT").c_str(), 0600);
}

void makeDirectory(const std::string& folder) {
  std::filesystem::create_directory(folder + "/DIR.TXT");
  writeStartText(folder + "/DIR.TXT");
}

TEST(HostileInput, FilesNamedOnTheCommandLineLeaveTheEditorSound) {
  struct Case {
    const char* name;
    Prepare prepare;
    const char* argument;
    bool opens;      // the text opens (else the editor ends after its message)
    bool lowMemory;  // the load stops with the low-memory warnings
  } cases[] = {
      {"escape sequences and every byte", writeHostileText, "A:\\TEXT.TXT", true, false},
      {"binary file", writeBinaryFile, "A:\\TEXT.TXT", true, false},
      {"50 MB file", writeFiftyMegabytes, "A:\\TEXT.TXT", true, true},
      {"one line of 10 MB", writeTenMegabyteLine, "A:\\TEXT.TXT", true, true},
      {"symlink", writeSymlink, "A:\\LINK.TXT", true, false},
      {"FIFO", makeFifo, "A:\\FIFO.TXT", false, false},
      {"directory", makeDirectory, "A:\\DIR.TXT", false, false},
  };
  // Messages are answered with ESC; the keys edit a little.
  const std::vector<size_t> keys =
      keysOf({"a",  "DOWN", "RET", "BS",  "C-y", "F8",  "F9", "ROLLUP", "C-b", "a", "あ",
              "BS", "UP",   "C-t", "DEL", "C-k", "C-l", "F6", "DOWN",   "F7",  "F9"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A small EMS fills up sooner: the big files reach the low-memory levels quickly.
    const RunResult result = runEditor(keys, {80, 25, false, 32, true}, c.prepare, c.argument);
    EXPECT_EQ(result.fault, "");
    if (c.opens) {
      EXPECT_GT(result.checks, 10u);
    }
    EXPECT_EQ(lowMemoryWarnings.count > 0, c.lowMemory);
    if (std::filesystem::exists("PWNED")) ADD_FAILURE() << "a file name ran as a command";
  }
}

}  // namespace
