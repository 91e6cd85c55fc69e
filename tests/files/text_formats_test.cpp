// Texts in host text formats (UTF-8, LF line ends): the editor sees DOS texts, and each text is
// saved in the format it was read in, whatever name it is saved under.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include <string>
#include <vector>

#include "files/dos_layer.h"
#include "files/files_fixture.h"
#include "files/line_file.h"
#include "files/text_file.h"
#include "store/line_list.h"

namespace {

using files_fixture::bytes;
using files_fixture::readHostFile;
using files_fixture::writeHostFile;

const pc98::KeyEvent ESC_KEY{pc98::PhysicalKey::Esc, 0, 0, false};

// UTF-8 bytes as the editor's Shift-JIS literals cannot hold them.
std::string utf8(const char8_t* text) {
  return reinterpret_cast<const char*>(text);
}

class TextFormats : public files_fixture::TextFilesTest {
 protected:
  // Opens the file into text t as openText does: the lines, then the text's format.
  void open(const std::string& dosPath, TextId t = 0) {
    ASSERT_EQ(load(dosPath, t), 0);
    noteTextFormat(t, true);
  }
  // Merges the file before text t's current line, as the file menu does.
  void merge(const std::string& dosPath, TextId t = 0) {
    int16_t handle = 0;
    ASSERT_EQ(dosOpenRead(bytes(dosPath), &handle), 0);
    ASSERT_EQ(mergeText(t, handle), 0);
  }
};

// Each text is saved back in its format: unchanged, byte for byte, under its own name and under
// another one, with its old bytes in the backup.
TEST_F(TextFormats, TextsAreSavedInTheFormatTheyWereReadIn) {
  const std::string files[] = {
      utf8(u8"日本語の行\n二行目\n"),
      utf8(u8"日本語の行\r\n二行目\r\n"),
      utf8(u8"\uFEFF見出し\n本文\n"),
      utf8(u8"最後の行に改行がない\n最後"),
      "\x8a\xbf\x8e\x9a\n\xb6\xc5\n",  // Shift-JIS with LF
      "ascii\nonly\n",
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    writeHostFile(host("notes.txt"), file);
    open("A:\\NOTES.TXT");
    ASSERT_EQ(save("A:\\NOTES.TXT"), 0);
    EXPECT_EQ(readHostFile(host("notes.txt")), file);
    EXPECT_EQ(readHostFile(host("notes.bak")), file);
    ASSERT_EQ(save("A:\\OTHER.TXT"), 0);  // F1 R, then a save: the text keeps its format
    EXPECT_EQ(readHostFile(host("other.txt")), file);
    textFreeLines(0);
  }
}

// Lines merged from a file of another format keep their characters and take the text's.
TEST_F(TextFormats, MergedLinesTakeTheFormatOfTheirText) {
  writeHostFile(host("notes.txt"), utf8(u8"一行目\n"));
  writeHostFile(host("dos.txt"), "\x93\xfa\x96\x7b\r\n");  // 日本, Shift-JIS with CR LF
  open("A:\\NOTES.TXT");
  merge("A:\\DOS.TXT");
  ASSERT_EQ(save("A:\\NOTES.TXT"), 0);
  EXPECT_EQ(readHostFile(host("notes.txt")), utf8(u8"日本\n一行目\n"));
}

// A text read as its bytes says why; saved unchanged it is those bytes, without a ^Z it never had.
TEST_F(TextFormats, ATextReadAsItsBytesSaysWhyAndKeepsThem) {
  const std::string file = utf8(u8"caf\u00e9\n日本\n");
  writeHostFile(host("cafe.txt"), file);
  backend.keys.push_back(ESC_KEY);
  open("A:\\CAFE.TXT");
  EXPECT_TRUE(shown("1行目のU+00E9はShift-JISにない文字です。バイトのまま読みました"));
  ASSERT_EQ(save("A:\\CAFE.TXT"), 0);
  EXPECT_EQ(readHostFile(host("cafe.txt")), file);
}

// A character the text's format cannot hold stops the save with a message naming it; the file
// and its backup stay as they were and no temporary file is left.
TEST_F(TextFormats, ASaveTheFormatCannotHoldIsRefusedWithWhy) {
  writeHostFile(host("notes.txt"), utf8(u8"日本\n"));
  writeHostFile(host("notes.bak"), "older");
  writeHostFile(host("raw.txt"), "x\x80y\r\n");  // a DOS text: merged as its bytes
  open("A:\\NOTES.TXT");
  merge("A:\\RAW.TXT");
  backend.keys = {ESC_KEY, ESC_KEY};
  EXPECT_EQ(save("A:\\NOTES.TXT"), -1);
  EXPECT_TRUE(shown("1行目の0x80はUTF-8にできない文字なので保存できません"));
  EXPECT_FALSE(shown(SAVE_DISK_FULL));
  EXPECT_TRUE(shown(SAVE_ABORTED));
  EXPECT_EQ(readHostFile(host("notes.txt")), utf8(u8"日本\n"));
  EXPECT_EQ(readHostFile(host("notes.bak")), "older");
  EXPECT_EQ(hostFiles(), (std::vector<std::string>{"notes.bak", "notes.txt", "raw.txt"}));
}

// A full disk at any write of the save of a UTF-8 text: the file and its backup stay as they
// were, the user is told, and no temporary file is left; past the last write the text is saved.
TEST_F(TextFormats, AFullDiskAtAnyWriteOfAUtf8SaveLosesNothing) {
  std::string file;
  for (int i = 0; i < 2000; ++i) file += utf8(u8"日本語の行です。漢字とかな\n");
  const std::string backup = "older\n";
  writeHostFile(host("notes.txt"), file);
  open("A:\\NOTES.TXT");
  ASSERT_EQ(lineSetText(0, bytes("\x0dx")), 0);  // the first line becomes x
  const std::string saved = "x\n" + file.substr(file.find('\n') + 1);
  for (uint16_t k = 0;; ++k) {
    ASSERT_LT(k, 100);
    SCOPED_TRACE(k);
    writeHostFile(host("notes.txt"), file);
    writeHostFile(host("notes.bak"), backup);
    backend.screens.clear();
    backend.keys = {ESC_KEY, ESC_KEY};
    faults().clear();
    faults().failNext(pc98::HostCall::Write, 0, k);
    faults().failNext(pc98::HostCall::Write, ENOSPC);
    if (save("A:\\NOTES.TXT") == 0) {
      EXPECT_GE(k, 5);  // the text takes several buffers
      EXPECT_EQ(readHostFile(host("notes.txt")), saved);
      break;
    }
    EXPECT_TRUE(shown(SAVE_DISK_FULL));
    EXPECT_EQ(readHostFile(host("notes.txt")), file);
    EXPECT_EQ(readHostFile(host("notes.bak")), backup);
    EXPECT_EQ(hostFiles(), (std::vector<std::string>{"notes.bak", "notes.txt"}));
  }
}

// The load's bar is measured in the bytes DOS reads: it reaches its end whether the text shrinks
// on its way (UTF-8 Japanese, three bytes to two) or grows (LF to CR LF).
int16_t furthestProgress = -1;
void recordProgress(int16_t progress) {
  furthestProgress = std::max(furthestProgress, progress);
}
void noProgressBox(const char*) {}
void noClose() {}
void noMessage(TextFileNote, const uint8_t*) {}
bool noAnswer(const uint8_t*) {
  return false;
}

TEST_F(TextFormats, TheLoadsBarReachesItsEnd) {
  const TextFileReporter recorder = {noProgressBox, recordProgress, noClose, noMessage, noAnswer};
  setTextFileReporter(&recorder);
  std::string japanese, ascii;
  for (int i = 0; i < 4000; ++i) {
    japanese += utf8(u8"日本語の行です。漢字とかな\n");
    ascii += "a line\n";
  }
  for (const std::string& file : {japanese, ascii}) {
    writeHostFile(host("big.txt"), file);
    furthestProgress = -1;
    open("A:\\BIG.TXT");
    EXPECT_EQ(furthestProgress, 63);
    textFreeLines(0);
  }
  setTextFileReporter(nullptr);
}

// With KIVA_NEW_TEXT_FORMAT=utf8-lf.
class NewTextsInUtf8 : public TextFormats {
 protected:
  NewTextsInUtf8() {
    pc98::MachineSettings settings = files_fixture::driveSettings(dir.path);
    settings.newTextFormat = pc98::TEXT_FORMAT_UTF8_LF;
    machine = std::make_unique<pc98::Machine>(settings, backend);
    pc98::setCurrentMachine(machine.get());
    resetEditorGlobals();
    dosInit(nullptr, editBuffer(), EditorSettings.maxLineLength);
  }
  // A new text of one line, 日本, saved as NEW.TXT: the file's bytes.
  std::string savedNewText() {
    EXPECT_EQ(textInit(0), 0);
    noteTextFormat(0, false);
    EXPECT_EQ(lineInsertBefore(0, bytes("\x0d\x93\xfa\x96\x7b"), 0), 0);
    EXPECT_EQ(save("A:\\NEW.TXT"), 0);
    return readHostFile(host("new.txt"));
  }
};

// A text that had no file is written in the format of new texts: DOS's, or as set UTF-8 with LF.
TEST_F(NewTextsInUtf8, ANewTextTakesTheFormatOfNewTexts) {
  EXPECT_EQ(savedNewText(), utf8(u8"日本\n"));
}

TEST_F(TextFormats, ANewTextIsADosText) {
  ASSERT_EQ(textInit(0), 0);
  noteTextFormat(0, false);
  ASSERT_EQ(lineInsertBefore(0, bytes("\x0d\x93\xfa\x96\x7b"), 0), 0);
  ASSERT_EQ(save("A:\\NEW.TXT"), 0);
  EXPECT_EQ(readHostFile(host("new.txt")), "\x93\xfa\x96\x7b\r\n\x1a");
}

}  // namespace
