/*
 * Writes files into a host folder, loads them as texts through the DOS layer, saves them, and
 * compares the bytes on disk, the stored lines and the messages shown. Keys queued in backend.keys
 * answer the dialogs an operation will bring, so they must be in place before it runs. Faults are
 * armed just before the call they should hit, and EditorSettings is set before the load or save it
 * governs. Nearly everything works on text 0, and a save that goes through ends its file with one
 * ^Z, which is why most expected contents end in \x1a.
 */
#include "files/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/sjis_strings.h"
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

namespace {

using files_fixture::bytes;
using files_fixture::modeOf;
using files_fixture::readHostFile;
using files_fixture::writeHostFile;

const pc98::KeyEvent ESC_KEY{pc98::PhysicalKey::Esc, 0, 0, false};

using TextFile = files_fixture::TextFilesTest;

// Lines of every length a line can be stored with, three times over in different letters: the
// line ends fall at every offset of the writer's sixteen-byte steps and of its buffers' ends.
std::string linesOfEveryLength() {
  // One round is 256 lines, 32640 letters and 512 bytes of line ends, so the three rounds make
  // 99456 bytes. 255 is the upper limit because a longer line would be stored as several
  // fragments.
  std::string file;
  for (int round = 0; round < 3; ++round) {
    for (int length = 0; length <= 255; ++length) {
      // Adding round and length shifts the letters, so a line that was lost, doubled or swapped
      // with its neighbour changes the result: length 3 gives "def" in round 0 and "efg" in round
      // 1.
      for (int i = 0; i < length; ++i) file += static_cast<char>('a' + (round + length + i) % 26);
      file += "\r\n";
    }
  }
  return file;
}

TEST_F(TextFile, UnchangedTextSavesBackByteForByte) {
  struct Case {
    const char* name;
    std::string file;
    // Empty means that the file comes back unchanged with ^Z added: "abc" is saved as "abc\x1a",
    // and the empty file as a lone ^Z. The other rows spell it out. A final ^Z in the input is not
    // doubled, text after an inner ^Z is gone, and a NUL costs the rest of its line but not the
    // line end.
    std::string saved;
    bool droppedBytes;
  } cases[] = {
      {"Shift-JIS CR LF", "漢字の行\r\nｶﾅ and ASCII\r\n\r\n最後\r\n", "", false},
      {"empty file", "", "", false},
      {"no line end", "abc", "", false},
      {"final ^Z", "abc\r\n\x1a", "abc\r\n\x1a", false},
      {"long line", std::string(300, 'a') + "\r\n" + std::string(600, 'b'), "", false},
      {"TABs", "\tx\t\ty\r\n\t", "", false},
      {"lone CR and LF", "x\ry\nz\r\n\r\r\n\n", "", false},
      {"lead byte at the end", "ab\x82", "", false},
      {"lead byte before CR LF", "a\x82\r\nb\r\n", "", false},
      {"^Z inside",
       "ab\r\ncd\x1a"
       "ef\r\n",
       "ab\r\ncd\x1a", true},
      {"NUL", std::string("a\0b\r\nc\r\n", 8), "a\r\nc\r\n\x1a", true},
      {"every line length across buffer ends", linesOfEveryLength(), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.screens.clear();
    writeHostFile(host("IN.TXT"), c.file);
    // Written anew for every case, since the save of the case before left its own backup here.
    writeHostFile(host("IN.BAK"), "previous backup");
    if (c.droppedBytes) backend.keys.push_back(ESC_KEY);
    ASSERT_EQ(load("A:\\IN.TXT"), 0);
    EXPECT_EQ(textInvariantFault(0), nullptr);
    EXPECT_EQ(shown(LOAD_DROPPED_BYTES), c.droppedBytes);
    // Counting the screens as well shows that no other message came up, neither for a clean load
    // nor besides the one about dropped bytes.
    EXPECT_EQ(backend.screens.size(), c.droppedBytes ? 1u : 0u);
    ASSERT_EQ(save("A:\\IN.TXT"), 0);
    const std::string expected = c.saved.empty() ? c.file + "\x1a" : c.saved;
    EXPECT_EQ(readHostFile(host("IN.TXT")), expected);
    // The backup is the input byte for byte, so even the bytes the load dropped are still on the
    // disk.
    EXPECT_EQ(readHostFile(host("IN.BAK")), c.file);
    EXPECT_EQ(hostFiles(), (std::vector<std::string>{"IN.BAK", "IN.TXT"}));
    textFreeLines(0);
  }
}

// The first byte of a stored line tells how it ends: 0x0a for a fragment that goes on in the next,
// 0x0d for a CR LF, 0x1a for the last line. The 300 letters split into 255 and 45, and the lone
// 0x1a is the empty last line after the final CR LF.
TEST_F(TextFile, LongLinesLoadAsContinuedFragments) {
  writeHostFile(host("LONG.TXT"), std::string(300, 'a') + "\r\n");
  ASSERT_EQ(load("LONG.TXT"), 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"\x0a" + std::string(255, 'a'),
                                               "\x0d" + std::string(45, 'a'), "\x1a"}));
}

// With TAB expansion on, every fragment is written as a line of its own; with it off, fragments
// are joined again. Numbers start at 10000, rise by 10 and are left off the last line. TAB stops
// count from the start of the text, not of the number: in "numbers after expansion" the TAB still
// gives eight spaces after "10000 ".
TEST_F(TextFile, SavingExpandsTabsAndNumbersLines) {
  struct Case {
    const char* name;
    int16_t tabExpansion, tabWidth, lineNumbers;
    std::string file, saved;
  } cases[] = {
      {"TABs to width 4", 1, 4, 0, "\tab\tc\r\n\x82\xa0\td", "    ab  c\r\n\x82\xa0  d\x1a"},
      {"TABs kept", 0, 4, 0, "\tab\r\n", "\tab\r\n\x1a"},
      {"fragments become lines", 1, 8, 0, std::string(300, 'a'),
       std::string(255, 'a') + "\r\n" + std::string(45, 'a') + "\x1a"},
      {"numbers", 0, 8, 1, "10 a\r\n20 b\r\n c", "10000 a\r\n10010 b\r\n c\x1a"},
      {"numbers after expansion", 1, 8, 1, "1 \tx\r\n", "10000         x\r\n\x1a"},
      // A long numbered line loses only its number: its second fragment keeps all its bytes
      // and gets no number inside the line; written as two lines, each fragment gets one.
      {"numbers on a long line", 0, 8, 1, "10 " + std::string(290, 'a') + " b\r\n20 c\r\n",
       "10000 " + std::string(290, 'a') + " b\r\n10010 c\r\n\x1a"},
      {"numbers on long line's fragments", 1, 8, 1, "10 " + std::string(290, 'a') + "\r\n",
       "10000 " + std::string(252, 'a') + "\r\n10010 " + std::string(38, 'a') + "\r\n\x1a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeHostFile(host("IN.TXT"), c.file);
    // Set before the load, not just before the save, because line number control acts on both: the
    // load strips the old numbers and the save writes new ones.
    EditorSettings.tabExpansionSave = c.tabExpansion;
    EditorSettings.tabWidth = c.tabWidth;
    EditorSettings.lineNumberControl = c.lineNumbers;
    ASSERT_EQ(load("IN.TXT"), 0);
    ASSERT_EQ(save("IN.TXT"), 0);
    EXPECT_EQ(readHostFile(host("IN.TXT")), c.saved);
    textFreeLines(0);
  }
}

TEST_F(TextFile, LoadingStripsLineNumbers) {
  EditorSettings.lineNumberControl = 1;
  writeHostFile(host("NUM.TXT"), "10 PRINT\r\n X\r\nABC\r\n\r\n20 END");
  ASSERT_EQ(load("NUM.TXT"), 0);
  // Each line with a CR LF loses everything through its first space, whether or not that is a
  // number, so ABC, which has no space, becomes empty. The last line has no CR LF and keeps its
  // 20.
  EXPECT_EQ(lines(), (std::vector<std::string>{"\x0dPRINT", "\x0dX", "\x0d", "\x0d",
                                               "\x1a"
                                               "20 END"}));
}

TEST_F(TextFile, LineNumbersWrapInSixteenBits) {
  EditorSettings.lineNumberControl = 1;
  std::string file;
  for (int i = 0; i < 5556; ++i) file += "x\r\n";
  writeHostFile(host("MANY.TXT"), file);
  // Off for the load, because stripping would empty every "x", which has no space; on again for
  // the save, which writes the numbers.
  EditorSettings.lineNumberControl = 0;
  ASSERT_EQ(load("MANY.TXT"), 0);
  EditorSettings.lineNumberControl = 1;
  ASSERT_EQ(save("MANY.TXT"), 0);
  const std::string saved = readHostFile(host("MANY.TXT"));
  EXPECT_EQ(saved.substr(0, 9), "10000 x\r\n");
  EXPECT_EQ(saved.substr(5553 * 9, 9 * 3), "65530 x\r\n00004 x\r\n00014 x\r\n");
  EXPECT_EQ(saved.substr(saved.size() - 1), "\x1a");
}

TEST_F(TextFile, BackupKeepsThePreviousVersion) {
  writeHostFile(host("MAIN.C"), "one\r\n");
  writeHostFile(host("MAIN.BAK"), "ancient\r\n");
  ASSERT_EQ(load("A:\\MAIN.C"), 0);
  ASSERT_EQ(lineSetText(0, bytes("\x0dtwo")), 0);
  ASSERT_EQ(save("A:\\MAIN.C"), 0);
  EXPECT_EQ(readHostFile(host("MAIN.C")), "two\r\n\x1a");
  EXPECT_EQ(readHostFile(host("MAIN.BAK")), "one\r\n");
  // lineSetText replaces the current line, so the view goes back to the first line before the
  // second change.
  viewReset(0);
  ASSERT_EQ(lineSetText(0, bytes("\x0dthree")), 0);
  ASSERT_EQ(save("A:\\MAIN.C"), 0);
  EXPECT_EQ(readHostFile(host("MAIN.C")), "three\r\n\x1a");
  // The backup now ends in ^Z, as it is the file the first save wrote.
  EXPECT_EQ(readHostFile(host("MAIN.BAK")), "two\r\n\x1a");
  EXPECT_EQ(hostFiles(), (std::vector<std::string>{"MAIN.BAK", "MAIN.C"}));

  // A file named .BAK is its own backup: the save keeps none.
  writeHostFile(host("OLD.BAK"), "x\r\n");
  ASSERT_EQ(load("OLD.BAK"), 0);
  ASSERT_EQ(save("OLD.BAK"), 0);
  EXPECT_EQ(readHostFile(host("OLD.BAK")), "x\r\n\x1a");
}

TEST_F(TextFile, FullDiskLeavesTheFileAndItsBackup) {
  std::string file;
  for (int i = 0; i < 200; ++i) file += "line " + std::to_string(i) + "\r\n";
  writeHostFile(host("DATA.TXT"), file);
  writeHostFile(host("DATA.BAK"), "backup\r\n");
  ASSERT_EQ(load("DATA.TXT"), 0);
  // One key for the full disk message and one for the message that the save was aborted.
  backend.keys = {ESC_KEY, ESC_KEY};
  faults().failNext(pc98::HostCall::Write, ENOSPC, 1000);
  EXPECT_EQ(save("DATA.TXT"), -1);
  EXPECT_TRUE(shown(SAVE_DISK_FULL));
  EXPECT_TRUE(shown(SAVE_ABORTED));
  EXPECT_EQ(readHostFile(host("DATA.TXT")), file);
  EXPECT_EQ(readHostFile(host("DATA.BAK")), "backup\r\n");
  EXPECT_EQ(hostFiles(), (std::vector<std::string>{"DATA.BAK", "DATA.TXT"}));

  // A write that stops short in the middle of the text.
  faults().clear();
  backend.keys = {ESC_KEY, ESC_KEY};
  backend.screens.clear();
  for (int i = 0; i < 50; ++i) lineNext(0);
  ASSERT_EQ(lineSetText(0, bytes("\x0dchanged")), 0);
  PathBuffer[0][0] = 0;
  copyTextFitting(PathBuffer[0], bytes("DATA.TXT"), PATH_BUFFER_SIZE);
  // DOS reports a full disk by writing fewer bytes than asked, without an error code, so a short
  // count must fail the save just as ENOSPC does.
  faults().shortNextWrite(2);
  EXPECT_EQ(saveText(0), -1);
  EXPECT_TRUE(shown(SAVE_DISK_FULL));
  EXPECT_EQ(readHostFile(host("DATA.TXT")), file);
  EXPECT_EQ(readHostFile(host("DATA.BAK")), "backup\r\n");
  EXPECT_EQ(hostFiles(), (std::vector<std::string>{"DATA.BAK", "DATA.TXT"}));
}

TEST_F(TextFile, SaveKeepsLongHostNameAndPermissions) {
  const std::string longName = "my long notes.txt";
  writeHostFile(host(longName), "old\r\n");
  chmod(host(longName).c_str(), 0640);
  std::string dosPath;
  // The text is loaded and saved under the DOS name the host file is given, yet the long name must
  // survive on the disk.
  ASSERT_TRUE(machine->files().dosPathOfHostPath(host(longName), dosPath));
  ASSERT_EQ(load(dosPath), 0);
  ASSERT_EQ(lineSetText(0, bytes("\x0dnew")), 0);
  ASSERT_EQ(save(dosPath), 0);
  EXPECT_EQ(readHostFile(host(longName)), "new\r\n\x1a");
  EXPECT_EQ(modeOf(host(longName)), 0640u);
  // The old contents went to the backup, under a name of its own.
  const std::vector<std::string> files = hostFiles();
  ASSERT_EQ(files.size(), 2u);
  const std::string backupName = files[0] == longName ? files[1] : files[0];
  EXPECT_EQ(readHostFile(host(backupName)), "old\r\n");
}

TEST_F(TextFile, EscAbortsLoadingAndKeepsTheLinesRead) {
  std::string file;
  for (int i = 0; i < 100; ++i) file += "row\r\n";
  writeHostFile(host("IN.TXT"), file);
  // These keys are found by the load while it runs; the ESC in backend.keys is for the message
  // that follows the abort.
  backend.typedAhead = {{pc98::PhysicalKey::Character, 'x', 0, false},
                        {pc98::PhysicalKey::Character, 'y', 0, false},
                        ESC_KEY};
  backend.keys = {ESC_KEY};
  int16_t handle = 0;
  // The steps of a load in their order: open the file, make an empty text, then let loadText fill
  // it from the handle.
  ASSERT_EQ(dosOpenRead(bytes("IN.TXT"), &handle), 0);
  ASSERT_EQ(textInit(0), 0);
  EXPECT_EQ(loadText(0, handle), -1);
  EXPECT_TRUE(shown(LOAD_ABORTED));
  EXPECT_EQ(textInvariantFault(0), nullptr);
  // The line loaded last is current, just before the text's initial last line.
  EXPECT_EQ(lineNodeNext(textState[0].current), lineNodePrev(textSentinel(0)));
  // A look every 16 lines takes one key: the third finds the ESC.
  std::vector<std::string> expected(3 * 16, "\x0drow");
  expected.push_back("\x1a");
  EXPECT_EQ(lines(), expected);
}

// Keys typed while a text loads (here one a line) are the editor's once it has loaded, in order.
TEST_F(TextFile, KeysTypedWhileLoadingWaitForTheEditor) {
  std::string file;
  for (int i = 0; i < 100; ++i) file += "row\r\n";
  writeHostFile(host("IN.TXT"), file);
  backend.typedAhead = {{pc98::PhysicalKey::Character, '1', 0, false},
                        {pc98::PhysicalKey::Character, 0x8ABF, 0, false},
                        {pc98::PhysicalKey::Return, 0, 0, false},
                        {pc98::PhysicalKey::Character, '2', 0, false}};
  ASSERT_EQ(load("IN.TXT"), 0);
  EXPECT_EQ(lineCount(0), 101u);  // every row and the end line
  std::vector<KeyCode> typed;
  while (const KeyCode key = pollKey()) typed.push_back(key);
  EXPECT_EQ(typed, (std::vector<KeyCode>{'1', 0x8ABF, 0x0D, '2'}));
}

TEST_F(TextFile, ReadErrorAbortsLoading) {
  std::string file;
  for (int i = 0; i < 2000; ++i) file += "a line of text\r\n";
  writeHostFile(host("IN.TXT"), file);
  int16_t handle = 0;
  ASSERT_EQ(dosOpenRead(bytes("IN.TXT"), &handle), 0);
  ASSERT_EQ(textInit(0), 0);
  // Armed after the open, so that a read made by loadText fails and not one made while opening.
  faults().failNext(pc98::HostCall::Read, EIO);
  backend.keys = {ESC_KEY};
  EXPECT_EQ(loadText(0, handle), -1);
  EXPECT_TRUE(shown(LOAD_ABORTED));
  EXPECT_EQ(textInvariantFault(0), nullptr);
  const uint16_t count = lineCount(0);
  // Each line is 16 bytes with its CR LF, so 4096 bytes hold 256 lines: what was read before the
  // fault must be kept.
  EXPECT_GE(count, 4096 / 16);
  EXPECT_LT(count, 2000);
  // The handle was closed: DOS refuses it now.
  EXPECT_NE(dosClose(handle), 0);
}

TEST_F(TextFile, FailedFinalRenameSaysWhereTheNewContentsAre) {
  writeHostFile(host("KEEP.TXT"), "old\r\n");
  ASSERT_EQ(load("KEEP.TXT"), 0);
  ASSERT_EQ(lineSetText(0, bytes("\x0dnew")), 0);
  backend.keys = {ESC_KEY};
  // Both refusals are needed to cover every rename the save tries here; no backup may be left over
  // either.
  faults().failNext(pc98::HostCall::Rename, EACCES, 2);
  EXPECT_EQ(save("A:\\KEEP.TXT"), -1);
  EXPECT_TRUE(shown("新しい内容は "));
  // The new contents are in the one other file, named after the file, whose DOS name (the same
  // in every run) the message gave.
  EXPECT_EQ(hostFiles(), (std::vector<std::string>{"KEEP.TXT", "KEEP.TXT.save"}));
  EXPECT_EQ(readHostFile(host("KEEP.TXT.save")), "new\r\n\x1a");
  EXPECT_EQ(readHostFile(host("KEEP.TXT")), "old\r\n");
  std::string dosName;
  // Asks the file layer for the short name, so that the message is checked against the name DOS
  // programs would see.
  ASSERT_TRUE(machine->files().dosNameOfEntry(dir.path, 0, "KEEP.TXT.save", dosName));
  EXPECT_TRUE(shown(("新しい内容は A:\\" + dosName + " にあります").c_str()));
}

}  // namespace

namespace {

TEST_F(TextFile, AbortInTheCriticalErrorDialogFailsTheOperationWithDriveAborted) {
  // Installs the abort or retry dialog as the handler of critical errors; dosRestoreVector at the
  // end takes it out again.
  dosInit(askAbortRetry, editBuffer(), EditorSettings.maxLineLength);
  writeHostFile(host("DATA.TXT"), "old\r\n");
  const pc98::KeyEvent abortKey{pc98::PhysicalKey::Character, 'a', 0, false};

  backend.keys = {abortKey};
  faults().failNext(pc98::HostCall::DriveRoot, ENOENT);
  int16_t handle = 0;
  EXPECT_EQ(dosOpenRead(bytes("A:\\DATA.TXT"), &handle), DRIVE_ABORTED);
  EXPECT_TRUE(shown("ドライブの準備ができていません"));
  // The folder cannot be read as the open first looks at what the name holds: one abort stops
  // the open, which asks nothing more.
  backend.keys = {abortKey};
  faults().failNext(pc98::HostCall::ListDirectory, EIO);
  EXPECT_EQ(dosOpenRead(bytes("A:\\DATA.TXT"), &handle), DRIVE_ABORTED);
  EXPECT_TRUE(backend.keys.empty());

  ASSERT_EQ(load("A:\\DATA.TXT"), 0);
  ASSERT_EQ(lineSetText(0, bytes("\x0dnew")), 0);
  backend.screens.clear();
  // The first key aborts the failed write, the other two close the messages SAVE_DISK_FULL and
  // SAVE_ABORTED.
  backend.keys = {abortKey, ESC_KEY, ESC_KEY};
  faults().failNext(pc98::HostCall::Write, EIO);
  EXPECT_EQ(save("A:\\DATA.TXT"), -1);
  EXPECT_TRUE(shown(SAVE_DISK_FULL));
  EXPECT_EQ(readHostFile(host("DATA.TXT")), "old\r\n");
  EXPECT_EQ(hostFiles(), std::vector<std::string>{"DATA.TXT"});
  dosRestoreVector();
}

}  // namespace
