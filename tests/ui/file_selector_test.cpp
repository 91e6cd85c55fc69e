/*
 * Runs the file selector on an emulated machine whose drives are temporary host directories, and
 * checks its results, its paths and what it drew. Keys are queued before select() is called and
 * are handed over one per wait; SelectorBackend reads the screen into a SelectorView at each wait,
 * so views[n] is the screen just before key n is taken, counting from 0. SelectorDir outlives a
 * call, so tests with several cases either reset it or rely on what the previous call left. The
 * last tests call appendName and makeAbsolute directly to check the limits of the path buffer.
 */
#include "ui/file_selector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "core/editor_state.h"
#include "display/screen_writer.h"
#include "files/dos_layer.h"
#include "machine/files/dos_files.h"
#include "machine/text_screen.h"
#include "platform/far_data.h"
#include "platform/keyboard.h"
#include "platform/lumen_driver.h"
#include "platform/lumen_setup.h"
#include "support/editor_machine.h"
#include "support/host_files.h"
#include "support/test_machine.h"
#include "ui/dialogs.h"

namespace {

using pc98::KeyEvent;
using pc98::PhysicalKey;
using testing_support::cellWordsOf;
using testing_support::character;
using testing_support::key;

const KeyEvent RET = key(PhysicalKey::Return), ESC = key(PhysicalKey::Esc),
               DOWN = key(PhysicalKey::Down), UP = key(PhysicalKey::Up);

// Reads up to the first NUL, so the buffer must hold one.
std::string str(const uint8_t* text) {
  return reinterpret_cast<const char*>(text);
}

// Cells as text: single-byte cells as their byte, any double-byte half as '#'.
std::string cellText(const pc98::TextScreen& screen, uint16_t column, uint16_t row,
                     uint16_t count) {
  std::string text;
  for (uint16_t c = column; c < column + count; ++c) {
    const uint16_t word = screen.characterWord(c, row);
    // A cell word of 0 counts as a blank, so trimmed() removes it too. A double-byte character
    // fills two cells and comes out as "##"; texts that must be told apart by such characters are
    // compared as cell words instead.
    text += word == 0 ? ' ' : word < 0x100 ? static_cast<char>(word) : '#';
  }
  return text;
}

// What the selector shows while it waits for a key.
struct SelectorView {
  std::string input;               // the input line, trailing blanks removed
  std::vector<std::string> names;  // list rows: the number field and the 36 entry bytes
  int selectedRow = -1;            // the row drawn in attrSelection, -1 none
  std::string countLine;
  std::string keyLine;  // the function-key line
  // Stays true while the list is on the screen but the input line has the keys; selectedRow is -1
  // then, which tells the two states apart.
  bool listOpen = false;
  std::vector<uint16_t> message;  // cell words of row 0 of a message box on top, blanks trimmed
};

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class SelectorBackend : public testing_support::RecordingBackend {
 public:
  void waitForKeys(std::vector<KeyEvent>& out) override {
    // The view is taken before the base class hands over the next key. The other way round, the
    // key would already be out while the view still showed the state before it.
    views.push_back(capture());
    RecordingBackend::waitForKeys(out);
  }
  SelectorView capture() const {
    SelectorView view;
    const pc98::TextScreen& screen = *screen_;
    // Slot 0 holds the input line and slot 1 the list. Slots are read directly, so a change in the
    // order in which the selector opens its boxes breaks this method.
    const DialogBox& input = DialogBoxes[0];
    if (input.column != BOX_SLOT_FREE) {
      view.input = trimmed(cellText(screen, input.column, input.row, input.width));
    }
    const DialogBox& list = DialogBoxes[1];
    // The width is checked as well as the slot: with no list open, a message box can take slot 1,
    // and its text must not be read as file names.
    if (list.column != BOX_SLOT_FREE && list.width == SELECTOR_LIST_WIDTH) {
      view.listOpen = true;
      const uint16_t selection = attributeWord(EditorSettings.AttributeTable.attrSelection);
      // Blank rows are skipped, so names holds just the filled rows, while selectedRow counts rows
      // of the box. The two agree because the entries start at the top row without gaps.
      for (uint16_t r = 0; r < list.height; ++r) {
        const auto row = static_cast<uint16_t>(list.row + r);
        const std::string text = trimmed(cellText(screen, list.column, row, list.width));
        if (text.empty()) continue;
        view.names.push_back(text);
        const uint16_t attribute = screen.attributeWord(list.column + 1, row);
        // ATTRIBUTE_CHANGED is masked out on both sides, so a cell that differs from the selection
        // attribute in that bit alone still counts as highlighted.
        if ((attribute & ~ATTRIBUTE_CHANGED) == (selection & ~ATTRIBUTE_CHANGED)) {
          view.selectedRow = r;
        }
      }
      // The row is list.row + list.height, the first one below the inside of the box. Nine cells
      // hold a three-digit count and " FILES", as in "  7 FILES", and are kept untrimmed so that
      // the alignment is checked too.
      view.countLine = cellText(screen, list.column + 32, list.row + list.height, 9);
    }
    // Searches from the highest slot down and stops at the first box that is not the list, which
    // is the message. Slot 0 is left out because it is the input line.
    for (int16_t slot = DIALOG_BOX_SLOTS - 1; slot >= 1; --slot) {
      const DialogBox& box = DialogBoxes[slot];
      if (box.column == BOX_SLOT_FREE || box.width == SELECTOR_LIST_WIDTH) continue;
      for (uint16_t c = 0; c < box.width; ++c) {
        // Cell words are kept rather than text: cellText() would turn each Japanese message into a
        // row of '#', and two messages of equal length would look the same.
        view.message.push_back(screen.characterWord(box.column + c, box.row));
      }
      while (!view.message.empty() && view.message.back() == CELL_BLANK) view.message.pop_back();
      while (!view.message.empty() && view.message.front() == CELL_BLANK) {
        view.message.erase(view.message.begin());
      }
      break;
    }
    view.keyLine = trimmed(cellText(screen, 0, screen.rows() - 1, screen.columns()));
    return view;
  }
  std::vector<SelectorView> views;
};

pc98::MachineSettings settingsFor(const std::string& root, uint16_t columns,
                                  const testing_support::TempDirectory* driveB = nullptr) {
  // Drive B is configured just when a directory for it is passed; otherwise the machine has drive
  // A alone.
  pc98::MachineSettings settings;
  settings.screenColumns = columns;
  settings.drives = {{'A', root}};
  if (driveB != nullptr) settings.drives.push_back({'B', driveB->path});
  settings.hostWorkingDirectory = root;
  return settings;
}

// Drive A is a fresh directory; the screen, keyboard and DOS layer set up as at start-up.
class FileSelector : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, not of this list. The machine uses
  // dir, backend and driveB, so it must stay declared after all three.
  explicit FileSelector(uint16_t columns = 80, bool withDriveB = false)
      : driveB(withDriveB ? std::make_unique<testing_support::TempDirectory>("kiva-drive-b")
                          : nullptr),
        machine(std::make_unique<pc98::Machine>(settingsFor(dir.path, columns, driveB.get()),
                                                backend)) {
    pc98::setCurrentMachine(machine.get());
  }
  // The body runs before the members are destroyed, so the global pointer is cleared while the
  // machine still exists.
  ~FileSelector() override { pc98::setCurrentMachine(nullptr); }

  void SetUp() override {
    // The order matters: the globals are reset first, lumenInit() then fills lumenState, and the
    // screen size is copied from there into EditorSettings. A reset placed later would undo this
    // set-up.
    resetEditorGlobals();
    ASSERT_EQ(lumenInit(0), LUMEN_INIT_OK);
    keyboardInit(0);
    testing_support::setStartupKeyLabels();  // for the selector to put back
    EditorSettings.screenColumns = static_cast<int16_t>(lumenState.columns);
    EditorSettings.screenRows = static_cast<int16_t>(lumenState.rows);
    // No critical-error handler is installed here; the test that needs the dialog calls dosInit()
    // again with askAbortRetry.
    dosInit(nullptr, editBuffer(), EditorSettings.maxLineLength);
    std::memcpy(SelectorDir, "A:\\", 4);
  }

  std::string host(const std::string& name) const { return dir.path + "/" + name; }
  void file(const std::string& name, const std::string& contents = "x") {
    // The temporary stream closes at the end of the statement, so the contents are written before
    // the selector looks. It creates no directories; a name such as SUB/ONE.TXT needs
    // directory("SUB") first.
    std::ofstream(host(name), std::ios::binary) << contents;
  }
  void directory(const std::string& name) { std::filesystem::create_directories(host(name)); }
  void type(std::initializer_list<KeyEvent> keys) {
    for (const KeyEvent& k : keys) backend.keys.push_back(k);
  }
  void typeText(const std::string& text) {
    for (const KeyEvent& k : testing_support::keysTyping(text)) backend.keys.push_back(k);
  }
  // Runs the selector on `initial`; the path it leaves is in `path`.
  int16_t select(const std::string& initial) {
    // Clearing the whole buffer supplies the NUL that the next copy leaves out. It also means that
    // initial must be shorter than PATH_BUFFER_SIZE.
    std::memset(path, 0, sizeof path);
    std::memcpy(path, initial.c_str(), initial.size());
    return selectFile(path);
  }
  std::string cwd() {
    uint8_t buffer[PATH_BUFFER_SIZE];
    EXPECT_EQ(dosGetCwd(buffer), 0);
    return str(buffer);
  }
  const SelectorView& lastView() { return backend.views.back(); }
  // A positive result of the selector is an open DOS handle that now belongs to the caller, so a
  // test that gets one has to close it.
  void closeIfOpen(int16_t handle) {
    if (handle > 0) {
      EXPECT_EQ(dosClose(handle), 0);
    }
  }

  testing_support::TempDirectory dir{"kiva-selector"};
  SelectorBackend backend;
  std::unique_ptr<testing_support::TempDirectory> driveB;  // drive B's root, when the case has one
  std::unique_ptr<pc98::Machine> machine;
  uint8_t path[PATH_BUFFER_SIZE] = {};
};

TEST_F(FileSelector, ListsDirectoriesFirstAndCancelsLeavingEverythingAsItWas) {
  directory("AB");
  directory("A");
  directory("SUB");
  file("ABC", "12345");
  file("ABC.X");
  file("AB.C");
  file("EMPTY.TXT", "");
  const pc98::TextScreen& screen = machine->screen();
  std::vector<uint16_t> before;
  // The screen is saved as cell words and compared again after the cancel, which also catches a
  // changed double-byte character that cellText() would hide.
  for (uint16_t r = 0; r < lumenState.rows; ++r) {
    for (uint16_t c = 0; c < screen.columns(); ++c) before.push_back(screen.characterWord(c, r));
  }
  const std::string keyLineBefore = backend.capture().keyLine;

  type({RET, ESC, ESC});
  EXPECT_EQ(select(""), SELECT_CANCELLED);

  ASSERT_EQ(backend.views.size(), 3u);
  EXPECT_EQ(backend.views[0].input, "A:\\");  // the input line starts with SelectorDir
  EXPECT_FALSE(backend.views[0].listOpen);
  EXPECT_NE(backend.views[0].keyLine.find("*.ASM"), std::string::npos);  // the masks are shown
  const SelectorView& listed = backend.views[1];
  EXPECT_EQ(listed.input, "A:\\");
  ASSERT_EQ(listed.names.size(), 7u);
  // AB before A: the '\' after A is greater than B; ABC before ABC.X, AB.C before ABC.
  const std::vector<std::string> names = {"AB\\         ", "A\\          ", "SUB\\        ",
                                          "AB      .C  ",  "ABC         ",  "ABC     .X  ",
                                          "EMPTY   .TXT"};
  for (size_t i = 0; i < names.size(); ++i) {
    // The 18 cells are a 4-cell number, ": " and 12 cells of name. The base name is padded to 8,
    // so "ABC     .X  " shows its extension at the same place as "EMPTY   .TXT".
    EXPECT_EQ(listed.names[i].substr(0, 18), "   " + std::to_string(i + 1) + ": " + names[i]) << i;
  }
  // Cell 19 of the row is entry offset 13, after the 6 cells of the number field.
  EXPECT_EQ(listed.names[1].substr(19, 5), "<DIR>");
  EXPECT_EQ(listed.names[4].substr(22, 5), "    5");  // the size ends at entry offset 21
  EXPECT_EQ(listed.names[6].substr(22, 5), "    0");
  EXPECT_EQ(listed.selectedRow, 0);
  EXPECT_EQ(listed.countLine, "  7 FILES");
  EXPECT_EQ(backend.views[2].selectedRow, -1);  // ESC gave the keys back to the input line
  EXPECT_TRUE(backend.views[2].listOpen);

  EXPECT_EQ(str(SelectorDir), "A:\\");
  EXPECT_EQ(cwd(), "A:\\");
  std::vector<uint16_t> after;
  for (uint16_t r = 0; r < lumenState.rows; ++r) {
    for (uint16_t c = 0; c < screen.columns(); ++c) after.push_back(screen.characterWord(c, r));
  }
  EXPECT_EQ(after, before);
  EXPECT_EQ(backend.capture().keyLine, keyLineBefore);
  for (const DialogBox& box : DialogBoxes) EXPECT_EQ(box.column, BOX_SLOT_FREE);
}

TEST_F(FileSelector, AGivenNameIsOpenedOrTakenAsNewWithoutAKey) {
  directory("SUB");
  file("SUB/Notes.txt", "hello\r\n");
  struct Case {
    const char* name;
    const char* initial;
    bool existing;
    const char* path;
  } cases[] = {
      {"existing file, lower case", "sub\\notes.txt", true, "A:\\SUB\\NOTES.TXT"},
      {"existing file, spaces dropped", "A:\\SUB\\ NOTES .TXT", true, "A:\\SUB\\NOTES.TXT"},
      {"new file", "sub\\new.c", false, "A:\\SUB\\NEW.C"},
      {"new file through ..", "SUB\\..\\FRESH", false, "A:\\FRESH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.views.clear();
    // A relative name is resolved from SelectorDir, and an earlier case may have moved it, so each
    // case starts again from the root.
    std::memcpy(SelectorDir, "A:\\", 4);
    const int16_t result = select(c.initial);
    // An empty list of views proves that the selector never waited: a complete file name in path
    // is settled without asking the user.
    EXPECT_TRUE(backend.views.empty());  // no key was read
    if (c.existing) {
      EXPECT_GT(result, 0);
      closeIfOpen(result);
    } else {
      EXPECT_EQ(result, SELECT_NEW_FILE);
    }
    EXPECT_EQ(str(path), c.path);
    EXPECT_EQ(cwd(), "A:\\");
  }
  // A new name creates nothing on disk.
  EXPECT_FALSE(std::filesystem::exists(host("SUB/new.c")));
  EXPECT_FALSE(std::filesystem::exists(host("fresh")));
  EXPECT_EQ(str(SelectorDir), "A:\\");
}

TEST_F(FileSelector, DirectoriesChangeUntilTheSelectorClosesAndThePickedFileComesBack) {
  directory("SUB/DEEP");
  file("SUB/ONE.TXT", "one");
  file("TOP.TXT", "top");
  // Typed SUB (no backslash): SUB's list; pick .. (first): the root's list; pick TOP.TXT.
  typeText("SUB");
  type({RET, RET, DOWN, DOWN, RET});
  const int16_t result = select("A:\\");
  ASSERT_GT(result, 0);
  closeIfOpen(result);
  EXPECT_EQ(str(path), "A:\\TOP.TXT");
  EXPECT_EQ(str(SelectorDir), "A:\\");
  EXPECT_EQ(cwd(), "A:\\");

  ASSERT_GE(backend.views.size(), 4u);
  const SelectorView& sub = backend.views[4];  // after A:\SUB RET
  EXPECT_EQ(sub.input, "A:\\SUB\\");
  ASSERT_EQ(sub.names.size(), 3u);
  EXPECT_EQ(sub.names[0].substr(0, 9), "   1: ..\\");
  EXPECT_EQ(sub.names[1].substr(0, 11), "   2: DEEP\\");
  const SelectorView& root = backend.views[5];
  EXPECT_EQ(root.input, "A:\\");
  EXPECT_EQ(root.countLine, "  2 FILES");

  // A picked directory becomes SelectorDir when a file in it is chosen.
  backend.views.clear();
  type({RET, RET});  // list A:\, pick SUB\ (entry 1): its list
  typeText("ONE.TXT");
  type({RET});
  // An empty path starts at SelectorDir without opening the list, unlike select("A:\\"), which
  // lists at once. That is why one RET lists and another picks SUB\.
  const int16_t second = select("");
  ASSERT_GT(second, 0);
  closeIfOpen(second);
  EXPECT_EQ(str(path), "A:\\SUB\\ONE.TXT");
  EXPECT_EQ(str(SelectorDir), "A:\\SUB\\");
  // Although SelectorDir has moved to A:\SUB\, the program's own current directory is put back
  // when the selector closes.
  EXPECT_EQ(cwd(), "A:\\");
}

TEST_F(FileSelector, ATypedDirectoryNameListsThatDirectory) {
  directory("SUB/DEEP");
  file("SUB/ONE.TXT", "one");
  struct Case {
    const char* typed;
    const char* startIn;
    const char* inputAfter;
    const char* firstEntry;
  } cases[] = {
      {"sub", "A:\\", "A:\\SUB\\", "   1: ..\\"},
      {"SUB\\", "A:\\", "A:\\SUB\\", "   1: ..\\"},
      {"..", "A:\\SUB\\DEEP\\", "A:\\SUB\\", "   1: ..\\"},
      {"A:\\SUB\\DEEP\\..", "A:\\", "A:\\SUB\\", "   1: ..\\"},
      {"A:\\SUB\\..\\", "A:\\SUB\\", "A:\\", "   1: SUB\\"},
      {".", "A:\\SUB\\", "A:\\SUB\\", "   1: ..\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    backend.views.clear();
    std::memcpy(SelectorDir, c.startIn, std::strlen(c.startIn) + 1);
    type({ESC, ESC});  // the list, then the selector
    EXPECT_EQ(select(c.typed), SELECT_CANCELLED);
    ASSERT_FALSE(backend.views.empty());
    // The text is passed in as the initial path, so the list is already open at the first wait.
    // Whatever form was typed, the input line then shows the resolved directory with a closing
    // backslash.
    const SelectorView& listed = backend.views[0];
    EXPECT_TRUE(listed.message.empty());
    EXPECT_EQ(listed.input, c.inputAfter);
    ASSERT_FALSE(listed.names.empty());
    EXPECT_EQ(listed.names[0].substr(0, std::strlen(c.firstEntry)), c.firstEntry);
    EXPECT_EQ(cwd(), "A:\\");
  }
}

TEST_F(FileSelector, MasksListMatchingFilesAndFunctionKeysAppendThem) {
  directory("SRC");
  file("SRC/MAIN.C");
  file("SRC/FOOBAR.C");
  file("SRC/FOO.H");
  file("SRC/NOTES.TXT");
  // A typed mask, then F2 (*.C) on the directory the input line then holds, then FOO + F2.
  typeText("*.C");
  type({RET, ESC, key(PhysicalKey::F2), ESC});
  typeText("FOO");
  type({key(PhysicalKey::F2), ESC, ESC});
  EXPECT_EQ(select("A:\\SRC\\"), SELECT_CANCELLED);
  // Waits: 0 SRC listed at once, 1-3 typing, 4 after RET, 6 after F2, 11 after FOO F2.
  const SelectorView& masked = backend.views[4];
  EXPECT_EQ(masked.input, "A:\\SRC\\");
  ASSERT_EQ(masked.names.size(), 2u);
  EXPECT_EQ(masked.names[0].substr(0, 13), "   1: FOOBAR ");
  EXPECT_EQ(masked.names[1].substr(0, 11), "   2: MAIN ");
  const SelectorView& f2 = backend.views[6];
  EXPECT_EQ(f2.countLine, "  2 FILES");
  EXPECT_EQ(f2.input, "A:\\SRC\\");
  const SelectorView& foo = backend.views[11];  // FOO*.C
  // F2 completes the typed FOO to FOO*.C and lists without a RET. FOOBAR.C matches, while FOO.H
  // fails on its extension and MAIN.C on its name.
  ASSERT_EQ(foo.names.size(), 1u);
  EXPECT_EQ(foo.names[0].substr(0, 13), "   1: FOOBAR ");
  EXPECT_EQ(str(SelectorDir), "A:\\");
  EXPECT_EQ(cwd(), "A:\\");
}

TEST_F(FileSelector, NoMatchShowsAnEmptyListAndKeepsTheKeysInTheInputLine) {
  directory("SRC");
  // The root has no parent: its ".." is a mask like any other.
  for (const char* typed : {"A:\\SRC\\*.C", "A:\\.."}) {
    SCOPED_TRACE(typed);
    backend.views.clear();
    // DOWN has no entry to move to, so the highlight stays off. A single ESC then closes the
    // selector, because an empty list never takes the keys from the input line.
    type({DOWN, ESC});
    EXPECT_EQ(select(typed), SELECT_CANCELLED);
    ASSERT_EQ(backend.views.size(), 2u);
    EXPECT_TRUE(backend.views[0].listOpen);
    EXPECT_TRUE(backend.views[0].message.empty());
    EXPECT_EQ(backend.views[0].countLine, "  0 FILES");
    EXPECT_EQ(backend.views[0].names.size(), 0u);
    EXPECT_EQ(backend.views[1].selectedRow, -1);
  }
}

TEST_F(FileSelector, CursorScrollsTheListAndShiftMovesTwoEntries) {
  // Numbers from 100 up have equal length, so sorting by name is sorting by number and entry n is
  // F(99 + n): entry 3 is F102.
  for (int i = 0; i < 30; ++i) file("F" + std::to_string(100 + i) + ".TXT");
  // 12 rows: SHIFT+down twice (rows 2, 4), down 7 more (row 11), two more scroll by two.
  type({RET, key(PhysicalKey::Down, pc98::MOD_SHIFT), key(PhysicalKey::Down, pc98::MOD_SHIFT)});
  // Seven of these move the highlight from row 4 to row 11, the last row (view 10). The eighth
  // scrolls the list to start at entry 2, and the ROLL UP below to entry 3 (view 12).
  for (int i = 0; i < 8; ++i) type({DOWN});
  type({key(PhysicalKey::RollUp), UP});  // ROLL UP and ROLL DOWN move as down and up
  // The UP before these left row 10 (view 13), so ten more reach row 0 at view 23. ROLL DOWN then
  // scrolls back by one, which puts entry 2, F101, under the highlight for the final RET.
  for (int i = 0; i < 10; ++i) type({UP});
  type({key(PhysicalKey::RollDown)});
  type({RET});
  const int16_t result = select("");
  ASSERT_GT(result, 0);
  closeIfOpen(result);
  const std::vector<SelectorView>& v = backend.views;
  EXPECT_EQ(v[1].selectedRow, 0);
  EXPECT_EQ(v[1].countLine, " 30 FILES");
  EXPECT_EQ(v[2].selectedRow, 2);
  EXPECT_EQ(v[3].selectedRow, 4);
  EXPECT_EQ(v[10].selectedRow, 11);
  EXPECT_EQ(v[12].selectedRow, 11);  // two scrolls: the list starts at entry 3
  EXPECT_EQ(v[12].names[0].substr(0, 12), "   3: F102  ");
  EXPECT_EQ(v[12].names[11].substr(0, 12), "  14: F113  ");
  EXPECT_EQ(v[13].selectedRow, 10);
  EXPECT_EQ(v[24].selectedRow, 0);  // ten rows up, then one scroll back
  EXPECT_EQ(v[24].names[0].substr(0, 12), "   2: F101  ");
  EXPECT_EQ(str(path), "A:\\F101.TXT");
}

TEST_F(FileSelector, ListingStopsAt200Entries) {
  for (int i = 0; i < 205; ++i) file("N" + std::to_string(1000 + i));
  type({ESC, ESC});
  EXPECT_EQ(select("A:\\"), SELECT_CANCELLED);
  // Five files are left out, and the count line gives the number of entries listed, not of files
  // in the directory.
  EXPECT_EQ(backend.views[0].countLine, "200 FILES");
}

TEST_F(FileSelector, BadNamesAndMissingDirectoriesAreReportedAndTheInputStays) {
  struct Case {
    const char* name;
    const char* typed;
    const char* message;
    const char* inputAfter;
  } cases[] = {
      {"base name over 8", "abcdefghi.txt", "パス名に誤りがあります", "ABCDEFGHI.TXT"},
      {"extension over 3", "A:\\X.ABCD", "パス名に誤りがあります", "A:\\X.ABCD"},
      {"missing directory", "nodir\\x.txt", "ディレクトリが存在しません", "NODIR\\X.TXT"},
      // Not to be listed as a mask of itself: it would be listed again without a word.
      {"a file that does not open", "pipe.txt", "読み込めないファイルです", "PIPE.TXT"},
  };
  // A FIFO has a name in the directory but is not a regular file. Removing read permission would
  // not serve as well, since root can read such a file anyway.
  ASSERT_EQ(mkfifo(host("pipe.txt").c_str(), 0666), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.views.clear();
    type({ESC, ESC});  // the message, then the selector
    EXPECT_EQ(select(c.typed), SELECT_CANCELLED);
    // View 0 shows the message and view 1 the input line after ESC. The name is still there, in
    // upper case, so the user can correct it instead of typing it again.
    ASSERT_EQ(backend.views.size(), 2u);
    EXPECT_EQ(backend.views[0].message, cellWordsOf(c.message));
    EXPECT_EQ(backend.views[1].input, c.inputAfter);
    EXPECT_TRUE(backend.views[1].message.empty());
    EXPECT_FALSE(backend.views[1].listOpen);
    EXPECT_EQ(cwd(), "A:\\");
  }
}

TEST_F(FileSelector, ANameThatWouldOverflowThePathIsRefused) {
  // A:\ + 7 directories of 8 letters: 3 + 7 × 9 = 66 bytes would not fit; 6 of them (57 bytes)
  // leave room for a 6-byte name only.
  std::string deep;
  for (int i = 0; i < 6; ++i) deep += "DIRNAME" + std::to_string(i) + "/";
  directory(deep);
  file(deep + "LONGNAME.TXT");
  std::string dosDeep = "A:\\";
  for (int i = 0; i < 6; ++i) dosDeep += "DIRNAME" + std::to_string(i) + "\\";
  // The limits tested below depend on this length: 57 + 12 = 69 is more than the 63 characters a
  // path can hold.
  ASSERT_EQ(dosDeep.size(), 57u);
  // Picking LONGNAME.TXT (12 bytes) is refused with a message; ESC, then cancel.
  type({DOWN, RET, ESC, ESC});
  EXPECT_EQ(select(dosDeep), SELECT_CANCELLED);
  const std::vector<SelectorView>& v = backend.views;
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].input, dosDeep);
  // DOWN moved from ..\, the first entry, to LONGNAME.TXT.
  EXPECT_EQ(v[1].selectedRow, 1);
  EXPECT_EQ(v[2].message, cellWordsOf("パス名に誤りがあります"));
  EXPECT_EQ(v[3].input, dosDeep);  // unchanged, the keys back in the input line
  EXPECT_EQ(v[3].selectedRow, -1);
  EXPECT_EQ(str(SelectorDir), "A:\\");
}

TEST_F(FileSelector, AbortInTheCriticalErrorDialogCancels) {
  file("X.TXT");
  // Replaces the DOS layer set up without a handler, so that a failing host call now asks the user
  // through askAbortRetry.
  dosInit(askAbortRetry, editBuffer(), EditorSettings.maxLineLength);
  machine->files().faults().failNext(pc98::HostCall::Open, EIO);
  type({character('A')});
  EXPECT_EQ(select("X.TXT"), SELECT_CANCELLED);
  // The queue is empty, so the A was taken as the dialog's answer, and the selector closed without
  // asking for another key.
  EXPECT_TRUE(backend.keys.empty());
  EXPECT_EQ(str(SelectorDir), "A:\\");
  EXPECT_EQ(cwd(), "A:\\");
  for (const DialogBox& box : DialogBoxes) EXPECT_EQ(box.column, BOX_SLOT_FREE);
}

// Drive A and a second drive B.
class TwoDriveSelector : public FileSelector {
 protected:
  TwoDriveSelector() : FileSelector(80, true) {}
  void fileOnB(const std::string& name, const std::string& contents) {
    // The parent directories are made first, because opening an output stream does not create
    // them.
    std::filesystem::create_directories(
        std::filesystem::path(driveB->path + "/" + name).parent_path());
    std::ofstream(driveB->path + "/" + name, std::ios::binary) << contents;
  }
};

TEST_F(TwoDriveSelector, AnotherDriveIsListedAndTheProgramsDriveComesBack) {
  fileOnB("DOCS/B1.TXT", "b1");
  fileOnB("NOTE.TXT", "note");
  // B: alone lists B's current directory; pick DOCS\ (entry 1), then B1.TXT (entry 2).
  type({RET, DOWN, RET});
  const int16_t picked = select("B:");
  ASSERT_GT(picked, 0);
  closeIfOpen(picked);
  EXPECT_EQ(str(path), "B:\\DOCS\\B1.TXT");
  EXPECT_EQ(str(SelectorDir), "B:\\DOCS\\");
  EXPECT_EQ(cwd(), "A:\\");
  const SelectorView& listedB = backend.views[0];
  EXPECT_EQ(listedB.input, "B:\\");
  ASSERT_EQ(listedB.names.size(), 2u);
  EXPECT_EQ(listedB.names[0].substr(0, 11), "   1: DOCS\\");
  EXPECT_EQ(listedB.names[1].substr(0, 11), "   2: NOTE ");

  // The next selector starts on B; a name typed relative to another drive is made absolute
  // against that drive's current directory, and cancelling keeps SelectorDir.
  backend.views.clear();
  // One ESC is enough: with an empty path no list opens, so the input line has the keys.
  type({ESC});
  EXPECT_EQ(select(""), SELECT_CANCELLED);
  EXPECT_EQ(backend.views.front().input, "B:\\DOCS\\");
  EXPECT_EQ(str(SelectorDir), "B:\\DOCS\\");
  EXPECT_EQ(cwd(), "A:\\");
  EXPECT_EQ(select("A:NEW.TXT"), SELECT_NEW_FILE);
  EXPECT_EQ(str(path), "A:\\NEW.TXT");
  // The new file is on drive A, yet SelectorDir stays on B: naming a file this way does not move
  // the directory where the next selector starts.
  EXPECT_EQ(str(SelectorDir), "B:\\DOCS\\");
  EXPECT_EQ(cwd(), "A:\\");
  EXPECT_TRUE(backend.keys.empty());
}

// On a screen wider than a path buffer the input box is wider than the path may grow.
class WideScreenSelector : public FileSelector {
 protected:
  WideScreenSelector() : FileSelector(132) {}
};

TEST_F(WideScreenSelector, TheInputLineStopsAt63Bytes) {
  typeText(std::string(70, 'X'));
  type({character(0x82A0), ESC});  // a double-byte character does not fit either
  EXPECT_EQ(select(""), SELECT_CANCELLED);
  EXPECT_EQ(DialogBoxes[0].column, BOX_SLOT_FREE);
  EXPECT_EQ(backend.views.back().input, "A:\\" + std::string(60, 'X'));
  // After a cancel, path still holds what stood in the input line, here filled to its limit.
  EXPECT_EQ(textLength(path), PATH_CHARACTERS);
}

TEST(AppendName, AppendsWithinTheLimitAndNeverPastTheBuffer) {
  // Three bytes remain after these 60. "XYZ" fits exactly, "*.C  " fits once its trailing spaces
  // are dropped, and "ABCD" is refused whole, with no part of it appended.
  const std::string at60(60, 'D');
  struct Case {
    const char* name;
    std::string path, piece;
    uint16_t n;
    int16_t result;
    std::string after;
  } cases[] = {
      {"mask with its spaces", "A:\\", "*.C  ", 5, 0, "A:\\*.C  "},
      {"first n bytes only", "A:\\", "FOO     .TXT <DIR>", 12, 0, "A:\\FOO     .TXT"},
      {"stops at a NUL", "A:\\", std::string("AB\0CD", 5), 5, 0, "A:\\AB"},
      {"pair not split at n", "", "ab\x82\xa0", 3, 0, "ab"},
      {"pair taken whole", "", "ab\x82\xa0", 4, 0, "ab\x82\xa0"},
      {"fills the buffer", at60, "XYZ", 3, 0, at60 + "XYZ"},
      {"spaces left out at the limit", at60, "*.C  ", 5, 0, at60 + "*.C"},
      {"does not fit: nothing", at60, "ABCD", 4, -1, at60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t buffer[PATH_BUFFER_SIZE + 8];
    // The buffer is eight bytes longer than a path buffer and filled with 0xEE, so a write past
    // PATH_BUFFER_SIZE shows up in the last loop.
    std::memset(buffer, 0xEE, sizeof buffer);
    std::memcpy(buffer, c.path.c_str(), c.path.size() + 1);
    // The piece is passed with its length because it need not end at n and can hold a NUL of its
    // own, as in "AB\0CD", where copying stops after AB.
    EXPECT_EQ(appendName(buffer, reinterpret_cast<const uint8_t*>(c.piece.data()), c.n), c.result);
    EXPECT_EQ(str(buffer), c.after);
    for (size_t i = PATH_BUFFER_SIZE; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
  }
}

TEST_F(FileSelector, MakeAbsoluteResolvesAgainstTheCurrentDirectory) {
  directory("SUB/DEEP");
  struct Case {
    const char* name;
    const char* cwd;
    const char* path;
    int16_t result;
    const char* after;
  } cases[] = {
      {"name in the root", "A:\\", "foo.txt", 0, "A:\\FOO.TXT"},
      {"relative directory", "A:\\", "sub\\deep\\x.c", 0, "A:\\SUB\\DEEP\\X.C"},
      {"from a subdirectory", "A:\\SUB\\", "deep\\y", 0, "A:\\SUB\\DEEP\\Y"},
      {"parent", "A:\\SUB\\DEEP\\", "..\\z.h", 0, "A:\\SUB\\Z.H"},
      {"absolute with ..", "A:\\SUB\\", "A:\\SUB\\DEEP\\..\\W", 0, "A:\\SUB\\W"},
      {"drive only", "A:\\SUB\\", "A:V.TXT", 0, "A:\\SUB\\V.TXT"},
      {"a directory alone", "A:\\", "sub\\", 0, "A:\\SUB\\"},
      {"missing directory: relative to here", "A:\\SUB\\", "nodir\\q", 0, "A:\\SUB\\Q"},
      {"bad name", "A:\\", "abcdefghi", -1, "ABCDEFGHI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t here[PATH_BUFFER_SIZE];
    std::memcpy(here, c.cwd, std::strlen(c.cwd) + 1);
    ASSERT_EQ(dosChangeDir(here), 0);
    std::memset(path, 0, sizeof path);
    std::memcpy(path, c.path, std::strlen(c.path));
    EXPECT_EQ(makeAbsolute(path), c.result);
    EXPECT_EQ(str(path), c.after);
    // Resolving a path must leave the current directory as it was, also when the call fails.
    EXPECT_EQ(cwd(), c.cwd);
  }
}

TEST_F(FileSelector, MakeAbsoluteRefusesAResultPastThePathBuffer) {
  std::string deep, dosDeep = "A:\\";
  for (int i = 0; i < 6; ++i) {
    deep += "DIRNAME" + std::to_string(i) + "/";
    dosDeep += "DIRNAME" + std::to_string(i) + "\\";
  }
  directory(deep);
  uint8_t here[PATH_BUFFER_SIZE];
  std::memcpy(here, dosDeep.c_str(), dosDeep.size() + 1);
  ASSERT_EQ(dosChangeDir(here), 0);
  std::memcpy(path, "LONGNAME.TXT", 13);
  // 57 + 12 = 69 characters do not fit, so the call fails and leaves the name as it was. SHORT
  // makes 57 + 5 = 62, which is within the limit of 63.
  EXPECT_EQ(makeAbsolute(path), -1);
  EXPECT_EQ(str(path), "LONGNAME.TXT");
  std::memcpy(path, "SHORT", 6);
  EXPECT_EQ(makeAbsolute(path), 0);
  EXPECT_EQ(str(path), dosDeep + "SHORT");
}

}  // namespace
