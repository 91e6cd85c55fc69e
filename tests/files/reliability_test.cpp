// Texts against hostile files and failing hosts: bytes the fuzzers found, and every line of a save
// and every read of a load failing in turn. After each run the file on disk is the old one or the
// new one, whole, the backup is intact, and the text in memory is unchanged or the user was told.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/sjis_strings.h"
#include "display/screen_writer.h"
#include "files/dos_layer.h"
#include "files/files_fixture.h"
#include "files/line_file.h"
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

class TextFileReliability : public files_fixture::TextFilesTest {
 protected:
  void TearDown() override { dosRestoreVector(); }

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

// A text of every kind of line: Shift-JIS, TABs, a line cut into continued fragments, an
// empty line, a last line without a line end.
std::string mixedFile(int lines) {
  std::string file;
  for (int i = 0; i < lines; ++i) {
    switch (i % 4) {
      case 0:
        file += "行 " + std::to_string(i) + " 漢字とｶﾅ\r\n";
        break;
      case 1:
        file += "\tTAB\t" + std::to_string(i) + "\r\n";
        break;
      case 2:
        file += std::string(300, static_cast<char>('a' + i % 26)) + "\r\n";
        break;
      default:
        file += "\r\n";
        break;
    }
  }
  return file + "last";
}

struct SaveFault {
  const char* name;
  int error;                         // errno of the failing write
  std::vector<pc98::KeyEvent> keys;  // the answers to the dialogs it brings
  bool saved;                        // the save goes through after all (a retry)
};

// The k-th DOS write of a save fails, for every k (the text takes several buffers of lines): the
// file and its backup stay as they were and the user is told, or (retry) the new text is saved
// whole; the text in memory never changes.
TEST_F(TextFileReliability, WriteFailureAtEveryLineOfASave) {
  dosInit(askAbortRetry, editBuffer(), EditorSettings.maxLineLength);
  const pc98::KeyEvent retryKey{pc98::PhysicalKey::Character, 'r', 0, false};
  const SaveFault faultsToTry[] = {
      {"full disk", ENOSPC, {ESC_KEY, ESC_KEY}, false},
      {"write fault, abort", EIO, {ABORT_KEY, ESC_KEY, ESC_KEY}, false},
      {"write fault, retry", EIO, {retryKey}, true},
  };
  const std::string oldFile = mixedFile(300);
  ASSERT_GT(oldFile.size(), 3u * IO_BUFFER_BYTES);
  const std::string oldBackup = "the backup\r\n";
  writeHostFile(host("DATA.TXT"), oldFile);
  ASSERT_EQ(load("DATA.TXT"), 0);
  ASSERT_EQ(lineSetText(0, bytes("\x0d新しい最初の行")), 0);
  const std::string newText = joined();
  int closeFaults = 0;
  for (const SaveFault& fault : faultsToTry) {
    for (uint16_t k = 0;; ++k) {
      ASSERT_LT(k, 100);
      SCOPED_TRACE(std::string(fault.name) + " at line " + std::to_string(k));
      writeHostFile(host("DATA.TXT"), oldFile);
      writeHostFile(host("DATA.BAK"), oldBackup);
      backend.screens.clear();
      backend.keys = fault.keys;
      faults().clear();
      faults().failNext(pc98::HostCall::Write, 0, k);
      faults().failNext(pc98::HostCall::Write, fault.error);
      const int16_t result = save("DATA.TXT");
      if (!backend.keys.empty() && result == 0) {
        // Past the save's last write: no fault came and the text is saved.
        EXPECT_GE(k, 3);
        EXPECT_EQ(readHostFile(host("DATA.TXT")), newText + "\x1a");
        break;
      }
      // A write fault in the write-out at the close is not a full disk: the dialog said what it
      // was, and one key is left.
      const bool faultAtClose = fault.error == EIO && backend.keys.size() == 1;
      closeFaults += faultAtClose ? 1 : 0;
      EXPECT_TRUE(backend.keys.empty() || faultAtClose);
      EXPECT_EQ(joined(), newText);
      expectConsistent();
      EXPECT_EQ(hostFiles(), (std::vector<std::string>{"DATA.BAK", "DATA.TXT"}));
      if (fault.saved) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(readHostFile(host("DATA.TXT")), newText + "\x1a");
        EXPECT_EQ(readHostFile(host("DATA.BAK")), oldFile);
      } else {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(shown(SAVE_DISK_FULL), !faultAtClose);
        EXPECT_TRUE(shown(SAVE_ABORTED));
        EXPECT_EQ(readHostFile(host("DATA.TXT")), oldFile);
        EXPECT_EQ(readHostFile(host("DATA.BAK")), oldBackup);
      }
    }
  }
  EXPECT_EQ(closeFaults, 1);  // the abort of a write fault met the close once
}

// A retry dialog during a write of the gathered lines may redraw the screen, and so map the page
// of the pane's first lines into the EMS frame, while the save takes its lines straight from the
// store: every line is still written whole, wherever the fault comes. (This machine's frame
// shows a page's own bytes, so a line pointer kept over the dialog would still read right here.)
int retriesAsked = 0;
int16_t mapFirstLineThenRetry(uint16_t, uint16_t) {
  ++retriesAsked;
  blockMap(lineNodeText(lineNodeNext(textSentinel(0))));
  return CRITICAL_ACTION_RETRY;
}

class EmsTextFileReliability : public TextFileReliability {
 protected:
  EmsTextFileReliability() { storeInEms = 1; }
};

TEST_F(EmsTextFileReliability, RetryThatMapsOtherLinesMidSaveLosesNoByte) {
  dosInit(mapFirstLineThenRetry, editBuffer(), EditorSettings.maxLineLength);
  std::string file;
  for (int i = 0; i < 3000; ++i) file += "行 " + std::to_string(i) + " の漢字とｶﾅ and ASCII\r\n";
  writeHostFile(host("DATA.TXT"), file);
  ASSERT_EQ(load("DATA.TXT"), 0);
  ASSERT_NE(blockStore.emsFirst, blockStore.emsLast);  // the lines fill several pages
  for (const int k : {0, 3, 9}) {
    SCOPED_TRACE("fault at write " + std::to_string(k));
    faults().clear();
    faults().failNext(pc98::HostCall::Write, 0, k);
    faults().failNext(pc98::HostCall::Write, EIO);
    retriesAsked = 0;
    ASSERT_EQ(save("DATA.TXT"), 0);
    EXPECT_EQ(retriesAsked, 1);
    EXPECT_TRUE(readHostFile(host("DATA.TXT")) == file + "\x1a");
    expectConsistent();
  }
}

// The host calls around the line writes fail: making the temporary file (a read-only medium, a
// folder that refuses it), closing it, moving the old file to the backup and the new one into
// place, and the drive vanishing at either of the save's drive checks. In every case the file
// keeps its old contents, whole, and the user knows where the new ones are, if anywhere.
TEST_F(TextFileReliability, FailuresAroundTheLineWritesLoseNothing) {
  dosInit(askAbortRetry, editBuffer(), EditorSettings.maxLineLength);
  struct Case {
    const char* name;
    pc98::HostCall call;
    int passing;  // calls of that kind that go through first
    int error;
    int failing;  // calls that fail then
    std::vector<pc98::KeyEvent> keys;
    const char* message;  // shown to the user
  } cases[] = {
      {"read-only medium",
       pc98::HostCall::Create,
       0,
       EROFS,
       1,
       {ABORT_KEY},
       "ディスクがライトプロテクトされています"},
      // A refused temporary file used to fail the save without a word, then with no reason:
      // the file itself may be writable, its folder is not.
      {"folder refuses the temporary file",
       pc98::HostCall::Create,
       0,
       EACCES,
       1000,
       {ESC_KEY, ESC_KEY},
       SAVE_FOLDER_REFUSED},
      // A close that fails is a write fault, not a full disk.
      {"close fails",
       pc98::HostCall::Close,
       0,
       EIO,
       1,
       {ABORT_KEY, ESC_KEY},
       "書き込み不良が発生しました"},
      {"the temporary file's sync fails",
       pc98::HostCall::Sync,
       0,
       EIO,
       1,
       {ABORT_KEY, ESC_KEY},
       "書き込み不良が発生しました"},
      {"drive gone before the save",
       pc98::HostCall::DriveRoot,
       0,
       ENOENT,
       1000,
       {ABORT_KEY},
       "ドライブの準備ができていません"},
      {"drive gone after the first check",
       pc98::HostCall::DriveRoot,
       1,
       ENOENT,
       1000,
       {ABORT_KEY},
       "ドライブの準備ができていません"},
      {"every rename refused", pc98::HostCall::Rename, 0, EACCES, 1000, {ESC_KEY}, "新しい内容は"},
      // The old file had gone to the backup when the new one could not take its name: the name
      // was left without a file. Later the older backup was lost.
      {"the new file's rename refused",
       pc98::HostCall::Rename,
       0,
       EACCES,
       1,
       {ESC_KEY},
       "新しい内容は"},
      {"the old file's rename to the backup refused",
       pc98::HostCall::Rename,
       1,
       EACCES,
       1,
       {ESC_KEY},
       "新しい内容は"},
      {"the second link refused", pc98::HostCall::Link, 0, EACCES, 1, {ESC_KEY}, "新しい内容は"},
  };
  const std::string oldFile = mixedFile(6);
  const std::string oldBackup = "the backup\r\n";
  writeHostFile(host("DATA.TXT"), oldFile);
  ASSERT_EQ(load("DATA.TXT"), 0);
  ASSERT_EQ(lineSetText(0, bytes("\x0d新しい最初の行")), 0);
  const std::string newText = joined();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
      std::filesystem::remove(entry.path());
    }
    writeHostFile(host("DATA.TXT"), oldFile);
    writeHostFile(host("DATA.BAK"), oldBackup);
    backend.screens.clear();
    backend.keys = c.keys;
    faults().clear();
    faults().failNext(c.call, 0, c.passing);
    faults().failNext(c.call, c.error, c.failing);
    EXPECT_EQ(save("A:\\DATA.TXT"), -1);
    faults().clear();
    EXPECT_TRUE(backend.keys.empty());
    EXPECT_TRUE(shown(c.message));
    EXPECT_EQ(joined(), newText);
    expectConsistent();
    // The file and its backup are as they were; where the new text went, the user was told.
    EXPECT_EQ(readHostFile(host("DATA.TXT")), oldFile);
    EXPECT_EQ(readHostFile(host("DATA.BAK")), oldBackup);
    for (const std::string& name : hostFiles()) {
      if (name == "DATA.TXT" || name == "DATA.BAK") continue;
      EXPECT_EQ(std::string(c.message), "新しい内容は") << name;
      EXPECT_EQ(readHostFile(host(name)), newText + "\x1a") << name;
    }
  }
}

// Where the host has no hard links the old file moves to the backup's name before the new one
// takes its name: the save still keeps the old file as the backup, and a refused last rename
// puts the file and the older backup back.
TEST_F(TextFileReliability, WithoutHardLinksASaveStillKeepsOrRestoresEveryVersion) {
  dosInit(askAbortRetry, editBuffer(), EditorSettings.maxLineLength);
  writeHostFile(host("DATA.TXT"), "old\r\n");
  ASSERT_EQ(load("DATA.TXT"), 0);
  ASSERT_EQ(lineSetText(0, bytes("\x0dnew")), 0);
  for (const bool lastRenameRefused : {false, true}) {
    SCOPED_TRACE(lastRenameRefused ? "the last rename refused" : "every call goes through");
    writeHostFile(host("DATA.TXT"), "old\r\n");
    writeHostFile(host("DATA.BAK"), "older\r\n");
    backend.keys = {ESC_KEY};
    faults().clear();
    faults().failNext(pc98::HostCall::Link, EPERM, 1000);
    if (lastRenameRefused) {
      faults().failNext(pc98::HostCall::Rename, 0, 2);
      faults().failNext(pc98::HostCall::Rename, EACCES);
    }
    EXPECT_EQ(save("DATA.TXT"), lastRenameRefused ? -1 : 0);
    faults().clear();
    EXPECT_EQ(readHostFile(host("DATA.TXT")), lastRenameRefused ? "old\r\n" : "new\r\n\x1a");
    EXPECT_EQ(readHostFile(host("DATA.BAK")), lastRenameRefused ? "older\r\n" : "old\r\n");
    EXPECT_EQ(hostFiles().size(), lastRenameRefused ? 3u : 2u);  // and the new text, as told
    EXPECT_EQ(shown("新しい内容は"), lastRenameRefused);
  }
}

// The k-th read of a load fails, for every k: the user aborts and is told, the text holds whole
// lines from the file's start and stays sound; or the user retries and the whole file loads.
TEST_F(TextFileReliability, ReadFailureAtEveryReadOfALoad) {
  dosInit(askAbortRetry, editBuffer(), EditorSettings.maxLineLength);
  const pc98::KeyEvent retryKey{pc98::PhysicalKey::Character, 'r', 0, false};
  const std::string file = mixedFile(1000);
  ASSERT_GT(file.size(), 8u * IO_BUFFER_BYTES);
  writeHostFile(host("BIG.TXT"), file);
  for (const bool retry : {false, true}) {
    bool reachedTheEnd = false;
    bool pastTheOpen = false;
    for (int k = 0; !reachedTheEnd; ++k) {
      SCOPED_TRACE(std::string(retry ? "retry" : "abort") + " at read " + std::to_string(k));
      ASSERT_LT(k, 40);
      backend.screens.clear();
      backend.keys = retry ? std::vector<pc98::KeyEvent>{retryKey}
                           : std::vector<pc98::KeyEvent>{ABORT_KEY, ESC_KEY};
      faults().clear();
      faults().failNext(pc98::HostCall::Read, 0, k);
      faults().failNext(pc98::HostCall::Read, EIO);
      const int16_t result = load("BIG.TXT");
      if (result == -2) {
        // The first reads belong to opening (the look at the file's format, then the first
        // read of the text): the open fails after the dialog, no text is made.
        EXPECT_FALSE(retry);
        EXPECT_FALSE(pastTheOpen);
        EXPECT_TRUE(shown("読み込み不良が発生しました"));
        continue;
      }
      pastTheOpen = true;
      expectConsistent();
      const std::string text = joined();
      if (!backend.keys.empty() && backend.keys.size() == (retry ? 1u : 2u)) {
        // The fault came after the last read: nothing to answer.
        reachedTheEnd = true;
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(text == file);
      } else if (retry) {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(text == file);
      } else {
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(shown(LOAD_ABORTED));
        // Whole lines from the start: the text as far as it goes is the file's beginning.
        const std::string loadedPart = text.substr(0, text.rfind("\r\n") + 2);
        EXPECT_EQ(file.compare(0, loadedPart.size(), loadedPart), 0);
        EXPECT_LT(text.size(), file.size());
      }
      textFreeLines(0);
      EXPECT_TRUE(readHostFile(host("BIG.TXT")) == file);
    }
  }
}

// A text opened through a host link is saved through it: the link stays a link, the file it
// names gets the new contents, its temporary file and backup lie beside that file (so the renames
// stay on one file system); the text keeps the name it was opened under.
TEST_F(TextFileReliability, ASaveThroughALinkWritesTheFileTheLinkNames) {
  dosInit(askAbortRetry, editBuffer(), EditorSettings.maxLineLength);
  struct Case {
    const char* name;
    const char* target;  // host path below drive A, where the linked file lies
    const char* linkText;
    const char* backup;
  } cases[] = {
      {"beside the link", "TEXT.TXT", "TEXT.TXT", "TEXT.BAK"},
      {"in another folder", "SUB/TEXT.TXT", "SUB/TEXT.TXT", "SUB/TEXT.BAK"},
      {"by an absolute path", "SUB/TEXT.TXT", nullptr, "SUB/TEXT.BAK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.path + "/SUB");
    for (const std::string& name : hostFiles()) std::filesystem::remove(host(name));
    std::filesystem::create_directory(dir.path + "/SUB");
    const std::string linkText = c.linkText != nullptr ? c.linkText : host(c.target);
    writeHostFile(host(c.target), "old\r\n");
    std::filesystem::create_symlink(linkText, host("LINK.TXT"));
    ASSERT_EQ(load("A:\\LINK.TXT"), 0);
    ASSERT_EQ(lineSetText(0, bytes("\x0dnew")), 0);
    EXPECT_EQ(save("A:\\LINK.TXT"), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(PathBuffer[0]), "A:\\LINK.TXT");
    ASSERT_TRUE(std::filesystem::is_symlink(host("LINK.TXT")));
    EXPECT_EQ(std::filesystem::read_symlink(host("LINK.TXT")).string(), linkText);
    EXPECT_EQ(readHostFile(host(c.target)), "new\r\n\x1a");
    EXPECT_EQ(readHostFile(host(c.backup)), "old\r\n");
    std::vector<std::string> expected = {"LINK.TXT", "SUB"};
    if (std::string(c.target).find('/') == std::string::npos) {
      expected = {"LINK.TXT", "SUB", "TEXT.BAK", "TEXT.TXT"};
    }
    EXPECT_EQ(hostFiles(), expected);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path + "/SUB"), {}),
              expected.size() == 2 ? 2 : 0);  // nothing left but the file and its backup
    textFreeLines(0);
  }
}

// A read-only file is not replaced: the user is told, the file and its mode stay, and no
// backup or temporary file is left behind.
TEST_F(TextFileReliability, AReadOnlyFileIsNotReplaced) {
  dosInit(askAbortRetry, editBuffer(), EditorSettings.maxLineLength);
  writeHostFile(host("DATA.TXT"), "old\r\n");
  ASSERT_EQ(load("A:\\DATA.TXT"), 0);
  chmod(host("DATA.TXT").c_str(), 0444);
  ASSERT_EQ(lineSetText(0, bytes("\x0dnew")), 0);
  backend.keys = {ESC_KEY, ESC_KEY};
  EXPECT_EQ(save("A:\\DATA.TXT"), -1);
  EXPECT_TRUE(backend.keys.empty());
  EXPECT_TRUE(shown(SAVE_READ_ONLY));
  EXPECT_TRUE(shown(SAVE_ABORTED));
  EXPECT_EQ(readHostFile(host("DATA.TXT")), "old\r\n");
  EXPECT_EQ(testing_support::modeOf(host("DATA.TXT")), 0444u);
  EXPECT_EQ(hostFiles(), (std::vector<std::string>{"DATA.TXT"}));
  EXPECT_EQ(joined(), "new\r\n");
  expectConsistent();
}

// A text whose load stopped early never replaces its whole file unasked: saving it under the
// name it was read from asks first; no changes nothing on the disk; yes saves it, and under
// another name it saves without a question.
TEST_F(TextFileReliability, ATextLoadedInPartAsksBeforeItReplacesItsFile) {
  dosInit(askAbortRetry, editBuffer(), EditorSettings.maxLineLength);
  const std::string file = mixedFile(1000);
  writeHostFile(host("BIG.TXT"), file);
  faults().failNext(pc98::HostCall::Read, 0, 3);
  faults().failNext(pc98::HostCall::Read, EIO);
  backend.keys = {ABORT_KEY, ESC_KEY};
  copyTextFitting(PathBuffer[0], bytes("A:\\BIG.TXT"), PATH_BUFFER_SIZE);
  ASSERT_EQ(load("A:\\BIG.TXT"), -1);
  noteLoadOutcome(0, false);
  ASSERT_TRUE(loadedInPart(0));
  const pc98::KeyEvent no{pc98::PhysicalKey::Character, 'n', 0, false};
  const pc98::KeyEvent yes{pc98::PhysicalKey::Character, 'y', 0, false};
  backend.screens.clear();
  backend.keys = {no};
  EXPECT_EQ(save("A:\\BIG.TXT"), -1);
  EXPECT_TRUE(shown(SAVE_PARTIAL_LOAD));
  EXPECT_TRUE(backend.keys.empty());
  EXPECT_TRUE(readHostFile(host("BIG.TXT")) == file);
  EXPECT_EQ(hostFiles(), (std::vector<std::string>{"BIG.TXT"}));
  // Another name: nothing to lose there.
  backend.screens.clear();
  EXPECT_EQ(save("A:\\PART.TXT"), 0);
  EXPECT_FALSE(shown(SAVE_PARTIAL_LOAD));
  backend.keys = {yes};
  EXPECT_EQ(save("a:\\big.txt"), 0);
  EXPECT_TRUE(backend.keys.empty());
  EXPECT_TRUE(readHostFile(host("BIG.TXT")) == readHostFile(host("part.txt")));
  EXPECT_TRUE(readHostFile(host("BIG.BAK")) == file);
  EXPECT_FALSE(loadedInPart(0));  // the file now holds this text: no more questions
  textFreeLines(0);
}

// What stands at the text's name or its backup's name must be a file the save may move or
// delete; a directory, a FIFO or a read-only backup stops the save with a message before
// anything is written, and nothing on the disk changes.
TEST_F(TextFileReliability, ASaveMovesOnlyRegularFiles) {
  dosInit(askAbortRetry, editBuffer(), EditorSettings.maxLineLength);
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* message;
  } cases[] = {
      {"a directory at the name",
       [&] {
         std::filesystem::remove(host("W.TXT"));
         std::filesystem::create_directory(host("W.TXT"));
         writeHostFile(host("W.TXT/inside"), "kept");
       },
       SAVE_NOT_A_FILE},
      {"a FIFO at the name",
       [&] {
         std::filesystem::remove(host("W.TXT"));
         mkfifo(host("W.TXT").c_str(), 0644);
       },
       SAVE_NOT_A_FILE},
      {"a directory at the backup", [&] { std::filesystem::create_directory(host("W.BAK")); },
       SAVE_BACKUP_BLOCKED},
      {"a FIFO at the backup", [&] { mkfifo(host("W.BAK").c_str(), 0644); }, SAVE_BACKUP_BLOCKED},
      {"a read-only backup",
       [&] {
         writeHostFile(host("W.BAK"), "backup");
         chmod(host("W.BAK").c_str(), 0444);
       },
       SAVE_BACKUP_BLOCKED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : hostFiles()) std::filesystem::remove_all(host(name));
    writeHostFile(host("W.TXT"), "old\r\n");
    ASSERT_EQ(load("A:\\W.TXT"), 0);
    ASSERT_EQ(lineSetText(0, bytes("\x0dnew")), 0);
    c.prepare();
    const std::vector<std::string> before = hostFiles();
    backend.screens.clear();
    backend.keys = {ESC_KEY, ESC_KEY};
    EXPECT_EQ(save("A:\\W.TXT"), -1);
    EXPECT_TRUE(shown(c.message));
    EXPECT_TRUE(shown(SAVE_ABORTED));
    EXPECT_EQ(hostFiles(), before);
    if (std::filesystem::is_directory(host("W.TXT"))) {
      EXPECT_EQ(readHostFile(host("W.TXT/inside")), "kept");
    } else if (std::filesystem::is_regular_file(host("W.TXT"))) {
      EXPECT_EQ(readHostFile(host("W.TXT")), "old\r\n");
    }
    textFreeLines(0);
  }
}

}  // namespace
