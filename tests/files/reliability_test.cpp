// Texts against hostile files and failing hosts: bytes the fuzzers found, and every line of a save
// and every read of a load failing in turn. After each run the file on disk is the old one or the
// new one, whole, the backup is intact, and the text in memory is unchanged or the user was told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "display/screen_writer.h"
#include "display/strings/sjis_strings.h"
#include "files/dos_layer.h"
#include "files/files_fixture.h"
#include "files/text_file.h"
#include "platform/keyboard.h"
#include "platform/lumen_driver.h"
#include "platform/lumen_setup.h"
#include "store/block_store.h"
#include "store/line_list.h"
#include "ui/dialogs.h"

namespace {

using files_fixture::bytes;
using files_fixture::readHostFile;
using files_fixture::writeHostFile;

const pc98::KeyEvent ESC_KEY{pc98::PhysicalKey::Esc, 0, 0, false};
const pc98::KeyEvent ABORT_KEY{pc98::PhysicalKey::Character, 'a', 0, false};

// The cell words writeCells leaves for a Shift-JIS text.
std::vector<uint16_t> cellWordsOf(const char* text) {
  std::vector<uint16_t> words;
  const uint8_t* p = textBytes(text);
  while (*p != 0) {
    if (isLeadByte(p[0]) && p[1] != 0) {
      const uint16_t jis = sjisToJis(p[0], p[1]);
      const uint16_t left =
          static_cast<uint16_t>(((jis & 0xFF) << 8) | (((jis >> 8) - 0x20) & 0xFF));
      words.push_back(left);
      words.push_back(left | RIGHT_HALF_BIT);
      p += 2;
    } else {
      words.push_back(*p++);
    }
  }
  return words;
}

class TextFileReliability : public files_fixture::FilesTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(lumenInit(0), LUMEN_INIT_OK);
    keyboardInit(0);
    EditorSettings.screenColumns = static_cast<int16_t>(lumenState.columns);
    EditorSettings.screenRows = static_cast<int16_t>(lumenState.rows);
    ASSERT_EQ(storeInit(0), 0);
  }
  void TearDown() override { dosRestoreVector(); }

  // Opens the file as the editor opens a text: an empty LINE_EOF line, the file's lines before
  // it, that line deleted after a complete load.
  int16_t load(const std::string& dosPath, TextId t = 0) {
    int16_t handle = 0;
    if (dosOpenRead(bytes(dosPath), &handle) != 0) return -2;
    EXPECT_EQ(textInit(t), 0);
    const int16_t result = loadText(t, handle);
    if (result == 0) lineDelete(t);
    viewReset(t);
    return result;
  }
  int16_t save(const std::string& dosPath, TextId t = 0) {
    copyTextFitting(PathBuffer[t], bytes(dosPath), PATH_BUFFER_SIZE);
    return saveText(t);
  }
  // The text as the file format writes it: fragments joined, CR LF after each whole line.
  std::string joined(TextId t = 0) {
    std::string text;
    viewReset(t);
    const uint16_t count = lineCount(t);
    for (uint16_t i = 0; i < count; ++i) {
      const uint8_t* line = lineText(t);
      text += reinterpret_cast<const char*>(line + 1);
      if (line[0] == LINE_CRLF) text += "\r\n";
      lineNext(t);
    }
    viewReset(t);
    return text;
  }
  std::vector<std::string> lines(TextId t = 0) {
    std::vector<std::string> out;
    viewReset(t);
    const uint16_t count = lineCount(t);
    for (uint16_t i = 0; i < count; ++i) {
      out.push_back(reinterpret_cast<const char*>(lineText(t)));
      lineNext(t);
    }
    viewReset(t);
    return out;
  }
  bool shown(const char* text) {
    const std::vector<uint16_t> words = cellWordsOf(text);
    for (const std::vector<uint16_t>& screen : backend.screens) {
      if (std::search(screen.begin(), screen.end(), words.begin(), words.end()) != screen.end()) {
        return true;
      }
    }
    return false;
  }
  std::vector<std::string> hostFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  void expectConsistent(TextId t = 0) {
    EXPECT_EQ(textInvariantFault(t), nullptr);
    EXPECT_EQ(storeInvariantFault(), nullptr);
  }
};

// Files the fuzzers found: each loads, tells what it could not keep, and saves back to a file that
// loads to the same bytes.
TEST_F(TextFileReliability, FuzzFindingsLoadAndSaveBackStably) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> lines;
    bool dropped;
  } cases[] = {
      // A NUL after a lead byte was taken as its trail byte: the stored line ended there and the
      // rest of the line was lost without a word.
      {"lead byte before NUL",
       std::string("a\x82\0bc\r\nnext\r\n", 13),
       {"\x0d"
        "a\x82",
        "\x0dnext", "\x1a"},
       true},
      // A text ending in a lone lead byte is written with its ^Z; reading the ^Z as the trail
      // byte made the text one byte longer at every load.
      {"lone lead byte at the end",
       "end\x82",
       {"\x1a"
        "end\x82"},
       false},
      {"lone lead byte before the final ^Z",
       "end\x82\x1a",
       {"\x1a"
        "end\x82"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.screens.clear();
    writeHostFile(host("IN.TXT"), c.file);
    if (c.dropped) backend.keys.push_back(ESC_KEY);
    ASSERT_EQ(load("IN.TXT"), 0);
    expectConsistent();
    EXPECT_EQ(lines(), c.lines);
    EXPECT_EQ(shown(LOAD_DROPPED_BYTES), c.dropped);
    const std::string text = joined();
    ASSERT_EQ(save("OUT.TXT"), 0);
    EXPECT_EQ(readHostFile(host("out.txt")), text + "\x1a");
    ASSERT_EQ(load("OUT.TXT", 1), 0);
    EXPECT_EQ(joined(1), text);
    textFreeLines(0);
    textFreeLines(1);
  }
}

}  // namespace
