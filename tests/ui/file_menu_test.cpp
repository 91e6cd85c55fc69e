#include "ui/file_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "display/pane_layout.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "display/screen_writer.h"
#include "files/dos_layer.h"
#include "files/files_fixture.h"
#include "files/line_file.h"
#include "platform/keyboard.h"
#include "platform/lumen_driver.h"
#include "platform/lumen_setup.h"
#include "store/block_store.h"
#include "store/line_list.h"
#include "ui/dialogs.h"
#include "ui/menus.h"
#include "ui/open_text.h"

namespace {

using files_fixture::bytes;
using files_fixture::readHostFile;
using files_fixture::writeHostFile;
using pc98::KeyEvent;
using pc98::PhysicalKey;
using testing_support::character;
using testing_support::key;

const KeyEvent RET = key(PhysicalKey::Return);
const KeyEvent ESC = key(PhysicalKey::Esc);

class FileMenuTest : public files_fixture::TextFilesTest {
 protected:
  void SetUp() override {
    TextFilesTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(dosGetCwd(SelectorDir), 0);
  }

  // Opens the host file `name` of drive A (a new text when it does not exist) as openText does.
  TextId open(const std::string& name) {
    const TextId slot = textState[0].visibility == TEXT_CLOSED ? 0 : 1;
    const std::string path = "A:\\" + name;
    copyTextFitting(PathBuffer[slot], bytes(path), PATH_BUFFER_SIZE);
    int16_t handle = 0;
    if (dosOpenRead(PathBuffer[slot], &handle) != 0) handle = 0;
    return openText(handle);
  }
  // Runs the file menu on t with the keys typed; returns its result.
  KeyCode menu(TextId t, std::initializer_list<KeyEvent> keys) {
    for (const KeyEvent& k : keys) backend.keys.push_back(k);
    current = -1;
    const KeyCode result = fileMenu(t, &current);
    EXPECT_TRUE(backend.keys.empty()) << "keys left over";
    backend.keys.clear();
    for (TextId s = 0; s < 2; ++s) {
      if (textState[s].visibility == TEXT_CLOSED) continue;
      const char* fault = textInvariantFault(s);
      EXPECT_EQ(fault, nullptr) << "text " << s << ": " << fault;
      fault = paneInvariantFault(s);
      EXPECT_EQ(fault, nullptr) << "pane " << s << ": " << fault;
    }
    return result;
  }
  // The lines of t as stored: kind byte, then the text.
  std::vector<std::string> lines(TextId t) {
    positionSave(t);
    std::vector<std::string> out;
    viewReset(t);
    const uint16_t count = lineCount(t);
    for (uint16_t i = 0; i < count; ++i) {
      const uint8_t* line = lineText(t);
      out.push_back(std::string(1, static_cast<char>(line[0])) +
                    reinterpret_cast<const char*>(line + 1));
      lineNext(t);
    }
    positionRestore(t);
    return out;
  }
  // Moves t's cursor to line `line` as the cursor keys would leave it.
  void cursorToLine(TextId t, uint16_t line) { jumpTo(t, line, 0); }
  std::string hostFile(const std::string& name) { return readHostFile(host(name)); }
  bool closed(TextId t) const { return textState[t].visibility == TEXT_CLOSED; }

  TextId current = -1;
};

TEST_F(FileMenuTest, CheckNewPathAnswersForNewExistingAndInvalidNames) {
  writeHostFile(host("OLD.TXT"), "x");
  std::filesystem::create_directory(host("SUB"));
  struct Case {
    const char* path;
    int16_t result;
    bool message;
    const char* normalised;
  } cases[] = {
      {"a:\\new.txt", 0, false, "A:\\NEW.TXT"},
      {"A:\\OLD.TXT", 80, false, nullptr},
      {"A:\\ABCDEFGHI.TXT", 3, true, nullptr},
      {"A:\\SUB", 3, true, nullptr},           // a directory is no file to save over
      {"A:\\NODIR\\X.TXT", 3, true, nullptr},  // no such directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    backend.screens.clear();
    uint8_t path[PATH_BUFFER_SIZE];
    copyTextFitting(path, bytes(c.path), PATH_BUFFER_SIZE);
    if (c.message) backend.keys.push_back(ESC);
    EXPECT_EQ(checkNewPath(path), c.result);
    EXPECT_EQ(shown(PATH_NAME_INVALID), c.message);
    if (c.normalised != nullptr) {
      EXPECT_STREQ(reinterpret_cast<char*>(path), c.normalised);
    }
    EXPECT_TRUE(backend.keys.empty());
  }
  EXPECT_EQ(hostFile("OLD.TXT"), "x");
  EXPECT_FALSE(std::filesystem::exists(host("new.txt")));
}

TEST_F(FileMenuTest, SaveAndCloseMovesToTheOtherTextAloneOnTheScreen) {
  writeHostFile(host("ONE.TXT"), "one\r\n");
  writeHostFile(host("TWO.TXT"), "two\r\n");
  ASSERT_EQ(open("ONE.TXT"), 0);
  ASSERT_EQ(open("TWO.TXT"), 1);
  EditorSettings.splitSideBySide = 1;
  splitPanes(0);
  EXPECT_EQ(menu(0, {character('e')}), 0);  // unchanged: saved anyway, closed without a question
  EXPECT_EQ(current, 1);
  EXPECT_TRUE(closed(0));
  EXPECT_EQ(textState[1].visibility, TEXT_SHOWN);
  EXPECT_EQ(panes[1].paneWidth, EditorSettings.screenColumns);
  EXPECT_EQ(hostFile("ONE.TXT"), "one\r\n\x1a");
  EXPECT_EQ(hostFile("ONE.BAK"), "one\r\n");
}

// Closing one of two texts gives its blocks back at once, for the text left open; closing the
// last one (the program's end follows) leaves them to the store's release or the next open.
TEST_F(FileMenuTest, CloseFreesTheLinesAtOnceOnlyWhileAnotherTextIsOpen) {
  writeHostFile(host("ONE.TXT"), "one\r\nmore\r\n");
  writeHostFile(host("TWO.TXT"), "two\r\n");
  const uint32_t none = storeCensus().blocksInUse;
  ASSERT_EQ(open("ONE.TXT"), 0);
  const uint32_t one = storeCensus().blocksInUse;
  ASSERT_EQ(open("TWO.TXT"), 1);
  EXPECT_EQ(menu(1, {character('q')}), 0);
  EXPECT_EQ(storeCensus().blocksInUse, one);
  EXPECT_EQ(menu(0, {character('q')}), 0);
  EXPECT_TRUE(closed(0) && closed(1));
  EXPECT_EQ(storeCensus().blocksInUse, one);
  ASSERT_EQ(open("TWO.TXT"), 0);
  EXPECT_EQ(storeCensus().blocksInUse, none + 4);  // "two" and the LINE_EOF line: node and text
}

TEST_F(FileMenuTest, FailedSaveKeepsTheTextOpenWithItsCursorLine) {
  writeHostFile(host("A.TXT"), "1\r\n2\r\n3\r\n4\r\n");
  writeHostFile(host("B.TXT"), "b\r\n");
  ASSERT_EQ(open("A.TXT"), 0);
  cursorToLine(0, 2);
  textState[0].modified = 1;
  for (const char letter : {'E', 'A'}) {
    SCOPED_TRACE(letter);
    // The disk is full: the save has walked the text when it fails. ESC twice for its messages.
    faults().failNext(pc98::HostCall::Write, ENOSPC, 1000);
    EXPECT_EQ(menu(0, {character(letter), ESC, ESC}), 0);
    faults().clear();
    EXPECT_EQ(current, 0);
    EXPECT_FALSE(closed(0));
    EXPECT_EQ(textState[0].modified, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lineText(0))), "\r3");
    EXPECT_EQ(panes[0].cursorRow, 2);
  }
  EXPECT_EQ(hostFile("A.TXT"), "1\r\n2\r\n3\r\n4\r\n");

  // Save all: the first text saved and closed, the second fails and stays current.
  ASSERT_EQ(open("B.TXT"), 1);
  cursorToLine(1, 0);
  copyTextFitting(PathBuffer[1], bytes("A:\\NODIR\\B.TXT"), PATH_BUFFER_SIZE);
  // No temporary file in a missing folder: the save says so and that it stopped (ESC for each).
  EXPECT_EQ(menu(0, {character('A'), ESC, ESC}), 0);
  EXPECT_TRUE(closed(0));
  EXPECT_EQ(current, 1);
  EXPECT_FALSE(closed(1));
  EXPECT_EQ(textState[1].visibility, TEXT_SHOWN);
  EXPECT_EQ(hostFile("A.TXT"), "1\r\n2\r\n3\r\n4\r\n\x1a");
}

TEST_F(FileMenuTest, SaveGoesToTheFirstLineAndClearsModified) {
  writeHostFile(host("A.TXT"), "1\r\n2\r\n3\r\n");
  ASSERT_EQ(open("A.TXT"), 0);
  cursorToLine(0, 2);
  textState[0].modified = 1;
  EXPECT_EQ(menu(0, {character('S')}), 0);
  EXPECT_EQ(textState[0].modified, 0);
  EXPECT_EQ(panes[0].topLineNumber + panes[0].cursorRow, 0);
  EXPECT_EQ(hostFile("A.TXT"), "1\r\n2\r\n3\r\n\x1a");

  // A failed save (ESC twice for its messages) goes to the first line and column too, and the
  // text stays modified.
  cursorToLine(0, 2);
  textState[0].modified = 1;
  faults().failNext(pc98::HostCall::Write, ENOSPC, 1000);
  EXPECT_EQ(menu(0, {character('S'), ESC, ESC}), 0);
  faults().clear();
  EXPECT_EQ(textState[0].modified, 1);
  EXPECT_EQ(panes[0].topLineNumber + panes[0].cursorRow, 0);
  EXPECT_EQ(panes[0].cursorColumn + panes[0].hScroll, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lineText(0))), "\r1");
  EXPECT_EQ(hostFile("A.TXT"), "1\r\n2\r\n3\r\n\x1a");
}

TEST_F(FileMenuTest, CloseAsksForAModifiedTextAndNoKeepsIt) {
  writeHostFile(host("A.TXT"), "a\r\n");
  ASSERT_EQ(open("A.TXT"), 0);
  textState[0].modified = 1;
  EXPECT_EQ(menu(0, {character('Q'), character('N')}), 0);
  EXPECT_EQ(current, 0);
  EXPECT_FALSE(closed(0));
  EXPECT_EQ(textState[0].modified, 1);
  EXPECT_EQ(MenuSelection, 2);

  EXPECT_EQ(menu(0, {character('Q'), RET}), 0);
  EXPECT_TRUE(closed(0));
  EXPECT_EQ(current, 1);  // no text is left
  EXPECT_EQ(hostFile("A.TXT"), "a\r\n");
}

TEST_F(FileMenuTest, RenameOntoAnExistingFileAsksAndChangesOnlyTheName) {
  writeHostFile(host("A.TXT"), "a\r\n");
  writeHostFile(host("B.TXT"), "b\r\n");
  ASSERT_EQ(open("A.TXT"), 0);
  const auto typePath = [&](const char* name) {
    std::vector<KeyEvent> keys;
    for (int i = 0; i < 8; ++i) keys.push_back(key(PhysicalKey::Backspace));
    for (const char* p = name; *p != 0; ++p) keys.push_back(character(static_cast<uint8_t>(*p)));
    return keys;
  };
  // Answered no: back in the menu (ESC leaves it) with the old name.
  {
    backend.keys.push_back(character('R'));
    for (const KeyEvent& k : typePath("b.txt")) backend.keys.push_back(k);
    EXPECT_EQ(menu(0, {RET, character('N'), ESC}), 0);
    EXPECT_TRUE(shown(RENAME_ONTO_EXISTING));
    EXPECT_STREQ(reinterpret_cast<char*>(PathBuffer[0]), "A:\\A.TXT");
    EXPECT_EQ(textState[0].modified, 0);
  }
  // An invalid name: the message, then back in the menu.
  {
    backend.screens.clear();
    backend.keys.push_back(character('R'));
    for (const KeyEvent& k : typePath("toolongname.txt")) backend.keys.push_back(k);
    EXPECT_EQ(menu(0, {RET, ESC, ESC}), 0);
    EXPECT_TRUE(shown(PATH_NAME_INVALID));
    EXPECT_STREQ(reinterpret_cast<char*>(PathBuffer[0]), "A:\\A.TXT");
  }
  // Answered yes: the name changes, nothing on disk does until the next save.
  backend.keys.push_back(character('R'));
  for (const KeyEvent& k : typePath("b.txt")) backend.keys.push_back(k);
  EXPECT_EQ(menu(0, {RET, character('Y')}), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(PathBuffer[0]), "A:\\B.TXT");
  EXPECT_EQ(textState[0].modified, 1);
  EXPECT_EQ(hostFile("B.TXT"), "b\r\n");
  EXPECT_EQ(menu(0, {character('S')}), 0);
  EXPECT_EQ(hostFile("B.TXT"), "a\r\n\x1a");
  EXPECT_EQ(hostFile("B.BAK"), "b\r\n");
  EXPECT_EQ(hostFile("A.TXT"), "a\r\n");
}

TEST_F(FileMenuTest, MergeInsertsTheFilesLinesBeforeTheCursorLine) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> lines;
  } cases[] = {
      {"final CR LF", "x\r\ny\r\n", {"\r1", "\rx", "\ry", "\rlong line", "\x1a"}},
      {"no final CR LF", "x\r\ny", {"\r1", "\rx", "\ry", "\rlong line", "\x1a"}},
      {"final ^Z", "x\r\n\x1a", {"\r1", "\rx", "\rlong line", "\x1a"}},
      {"empty file", "", {"\r1", "\rlong line", "\x1a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeHostFile(host("T.TXT"), "1\r\nlong line\r\n");
    writeHostFile(host("M.TXT"), c.file);
    ASSERT_EQ(open("T.TXT"), 0);
    jumpTo(0, 1, 7);  // on "long line", at its 'n'
    backend.keys.push_back(character('M'));
    for (const char ch : std::string("M.TXT")) backend.keys.push_back(character(ch));
    EXPECT_EQ(menu(0, {RET}), 0);
    EXPECT_EQ(lines(0), c.lines);
    EXPECT_EQ(textState[0].modified, 1);
    // The cursor row shows the first merged line (or the old line again), the cursor on it.
    EXPECT_LE(textState[0].cursorByte, textLength(lineText(0)));
    textState[0].modified = 0;
    closeText(0);
  }
}

TEST_F(FileMenuTest, MergeOfAMissingFileOrCancelChangesNothing) {
  writeHostFile(host("T.TXT"), "1\r\n");
  ASSERT_EQ(open("T.TXT"), 0);
  backend.keys.push_back(character('M'));
  for (const char ch : std::string("NONE.TXT")) backend.keys.push_back(character(ch));
  EXPECT_EQ(menu(0, {RET}), 0);
  EXPECT_EQ(textState[0].modified, 0);
  EXPECT_EQ(lines(0), (std::vector<std::string>{"\r1", "\x1a"}));
  // Cancelled in the selector: back in the menu, which moves on to F2.
  EXPECT_EQ(menu(0, {character('M'), ESC, key(PhysicalKey::Right)}), keyF(2));
  EXPECT_EQ(textState[0].modified, 0);
}

TEST_F(FileMenuTest, LoadNewOpensTheSecondTextOrRefusesAThird) {
  writeHostFile(host("A.TXT"), "a\r\n");
  writeHostFile(host("B.TXT"), "b\r\n");
  ASSERT_EQ(open("A.TXT"), 0);
  backend.keys.push_back(character('N'));
  for (const char ch : std::string("B.TXT")) backend.keys.push_back(character(ch));
  EXPECT_EQ(menu(0, {RET}), 0);
  EXPECT_EQ(current, 1);
  EXPECT_EQ(textState[1].visibility, TEXT_SHOWN);
  EXPECT_EQ(textState[0].visibility, TEXT_NOT_SHOWN);
  EXPECT_STREQ(reinterpret_cast<char*>(PathBuffer[1]), "A:\\B.TXT");
  EXPECT_EQ(lines(1), (std::vector<std::string>{"\rb", "\x1a"}));

  // With both open: the message, and the menu stays open (F3 leaves it).
  EXPECT_EQ(menu(1, {character('N'), ESC, key(PhysicalKey::F3)}), keyF(3));
  EXPECT_TRUE(shown(TOO_MANY_TEXTS));
  EXPECT_EQ(current, 1);
}

TEST_F(FileMenuTest, OtherResultsCloseTheMenu) {
  writeHostFile(host("A.TXT"), "a\r\n");
  ASSERT_EQ(open("A.TXT"), 0);
  const FarAddress labels = setKeyLabels({});
  EXPECT_EQ(menu(0, {key(PhysicalKey::F1)}), 0);
  EXPECT_EQ(menu(0, {key(PhysicalKey::Left), character('z')}), 0);
  EXPECT_EQ(menu(0, {key(PhysicalKey::F2)}), keyF(2));
  EXPECT_EQ(setKeyLabels({}), labels);
  for (const DialogBox& box : DialogBoxes) EXPECT_EQ(box.column, BOX_SLOT_FREE);
  EXPECT_FALSE(closed(0));
}

}  // namespace
