// Loading and saving whole texts over the DOS layer's line reader and writer, with the progress
// box. The LineBuffer carries each line between the store and the file.
#include "files/text_file.h"

#include <cstring>

#include "base/line_buffer.h"
#include "base/settings.h"
#include "base/sjis_strings.h"
#include "files/dos_layer.h"
#include "files/line_file.h"
#include "platform/keyboard.h"

const char* const LOAD_TITLE = " ファイルの読み込み中 ";
const char* const LOAD_ABORTED = "ファイルの読み込みを中断しました";
const char* const LOAD_DROPPED_BYTES = "NUL・^Z以降のデータは保存されません";
const char* const SAVE_TITLE = " ファイルの書き込み中 ";
const char* const SAVE_DISK_FULL = "ディスクがいっぱいです！";
const char* const SAVE_ABORTED = "ファイルの書き込みを中断しました";
const char* const SAVE_READ_ONLY = "読み出し専用のファイルです";
const char* const SAVE_NOT_A_FILE = "通常のファイルではないので保存できません";
const char* const SAVE_PARTIAL_LOAD =
    "ファイルの一部しか読み込まれていません。このまま保存しますか？";
const char* const SAVE_BACKUP_BLOCKED = "バックアップ(.BAK)を置き換えられません";
const char* const SAVE_FOLDER_REFUSED = "ディレクトリに書き込めないので保存できません";
const char* const SAVE_FOLDER_GONE = "ディレクトリが存在しません";
const char* const SAVE_CHANGED_ELSEWHERE =
    "読み込み後に他のプログラムが変更しました。上書きしますか？";

namespace {

// Texts whose load stopped before the file's end, with the path they were read from: saved
// under that path they would replace the whole file with a part of it.
struct PartialLoad {
  bool partial;
  uint8_t path[PATH_BUFFER_SIZE];
};
PartialLoad partialLoads[2];

// The host text format of each text (dos_layer.h), which its saves and recovery files are
// written in, and the one the last load read.
uint16_t textFormats[2];
uint16_t loadedFormat;
// A message of the machine about a text's format: one box row.
constexpr uint16_t FORMAT_NOTICE_BYTES = 128;

// What each text's name held when the text was read from it, last saved to it, or named onto
// it: a save that finds something else there asks first.
struct KnownFile {
  bool known;
  uint8_t identity[FILE_IDENTITY_BYTES];
  uint8_t path[PATH_BUFFER_SIZE];  // the name it was noted for, normalised
};
KnownFile knownFiles[2];

constexpr uint8_t TAB = 0x09;
constexpr uint16_t FIRST_LINE_NUMBER = 10000;
constexpr uint16_t LINE_NUMBER_STEP = 10;
constexpr uint16_t LINE_NUMBER_PREFIX = 6;  // five digits and a space
// A load looks for ESC once in so many lines: the look through the machine costs about a tenth
// of a short line's load, and 16 lines load in a few microseconds.
constexpr uint16_t LINES_PER_ESC_LOOK = 16;
// The longest text the copy into the LineBuffer keeps whole: the most a line is written with
// straight from the store.
constexpr uint16_t LONGEST_WHOLE_LINE = LINE_BUFFER_BYTES - LINE_NUMBER_PREFIX - 1;

// The reporter start-up installs; without one nothing is shown and the question answers no.
const TextFileReporter* reporter = nullptr;
// The progress last handed on: a load or save hands on only a change (at most 65 of them),
// not one call a line.
int16_t progressReported = -1;

void openProgress(const char* title) {
  progressReported = -1;
  if (reporter != nullptr) reporter->openProgress(title);
}
// progress: 0-64 of the whole.
void advanceProgress(int16_t progress) {
  if (progress == progressReported) return;
  progressReported = progress;
  if (reporter != nullptr) reporter->advanceProgress(progress);
}
void closeProgress() {
  if (reporter != nullptr) reporter->closeProgress();
}
void tell(TextFileNote note, const uint8_t* text) {
  if (reporter != nullptr) reporter->tell(note, text);
}
bool ask(const uint8_t* question) {
  return reporter != nullptr && reporter->ask(question);
}

// Line numbers on loading: everything up to and including the first space goes (a space is
// never the trail of a pair); a line without one becomes empty.
void stripLineNumber(uint8_t* line) {
  uint8_t* text = line + 1;
  uint16_t i = 0;
  while (text[i] != 0 && text[i] != ' ') ++i;
  if (text[i] == 0) {
    text[0] = 0;
  } else {
    dropPrefix(text, static_cast<int16_t>(i + 1));
  }
}

// The StoredLine with TABs turned into spaces up to the next tab stop.
void copyExpandingTabs(uint8_t* out, const uint8_t* line) {
  out[0] = line[0];
  uint16_t column = 0, at = 1;
  const uint16_t room = LINE_BUFFER_BYTES - LINE_NUMBER_PREFIX - 1;
  for (const uint8_t* in = line + 1; *in != 0 && at < room; ++in) {
    if (*in == TAB) {
      const uint16_t next = nextTabStop(column);
      while (column < next && at < room) {
        out[at++] = ' ';
        ++column;
      }
    } else {
      out[at++] = *in;
      ++column;
    }
  }
  out[at] = 0;
}

void insertLineNumber(uint8_t* line, uint16_t number) {
  openGap(line + 1, LINE_NUMBER_PREFIX);
  std::memcpy(line + 1, "00000 ", LINE_NUMBER_PREFIX);
  formatDecimal(number, line + 5);
}

// The backup's name: directory part, at most 8 bytes of the base name, ".BAK".
void formBackupName(const uint8_t* path, uint8_t* backup) {
  uint8_t directory[PATH_BUFFER_SIZE + 16];
  uint8_t copy[PATH_BUFFER_SIZE + 16];
  copyTextFitting(copy, path, sizeof copy);
  dirPartOf(copy, directory);
  const uint16_t directoryLength = textLength(directory);
  std::memcpy(backup, directory, directoryLength);
  uint16_t at = directoryLength;
  const uint8_t* name = copy + directoryLength;
  for (uint16_t i = 0; name[i] != 0 && name[i] != '.';) {
    const uint16_t bytes = (isLeadByte(name[i]) && name[i + 1] != 0) ? 2 : 1;
    if (i + bytes > 8) break;
    for (uint16_t b = 0; b < bytes; ++b) backup[at++] = name[i + b];
    i = static_cast<uint16_t>(i + bytes);
  }
  std::memcpy(backup + at, ".BAK", 5);
}

// The new contents stayed under the temporary name: say where, whole (a cut path would name
// another file); when the whole path is too wide, the name within the file's own directory.
void reportReplaceFailure(const uint8_t* temporaryPath) {
  // The machine names no place when the file is no longer where it was made: the save stopped.
  if (temporaryPath[0] == 0) {
    tell(NOTE_NOTICE, textBytes(SAVE_ABORTED));
    return;
  }
  uint8_t message[TEMP_PATH_BUFFER_SIZE + 64];
  copyTextFitting(message, textBytes("新しい内容は "), sizeof message);
  appendText(message, temporaryPath, sizeof message);
  appendText(message, textBytes(" にあります"), sizeof message);
  if (textLength(message) + 10 > static_cast<uint16_t>(EditorSettings.screenColumns)) {
    uint8_t path[TEMP_PATH_BUFFER_SIZE], directory[TEMP_PATH_BUFFER_SIZE];
    copyTextFitting(path, temporaryPath, sizeof path);
    dirPartOf(path, directory);
    copyTextFitting(message, textBytes("新しい内容は同じディレクトリの "), sizeof message);
    appendText(message, path + textLength(directory), sizeof message);
    appendText(message, textBytes(" にあります"), sizeof message);
  }
  tell(NOTE_WARNING, message);
}

// The merged text's last line arrives as the file's LINE_EOF line: it becomes an ordinary line,
// or goes when it is empty (the file ended with CR LF, or was empty).
void mendLastMergedLine(TextId t) {
  if (linePrev(t) != 0) return;
  uint8_t* line = lineText(t);
  if (line[0] != LINE_EOF) {
    lineNext(t);
    return;
  }
  if (line[1] == 0) {
    static_cast<void>(lineDelete(t));  // current is the merged line, not the sentinel
  } else {
    line[0] = LINE_CRLF;
  }
}

// True when the name now holds something else than `expected`, what a text knew it held (a name
// that holds nothing now is simply written again).
bool changedSince(const uint8_t* expected, const uint8_t* now) {
  return now[0] != IDENTITY_NONE && std::memcmp(expected, now, FILE_IDENTITY_BYTES) != 0;
}

}  // namespace

bool writeTextLines(TextId t, uint16_t lines, int16_t handle, bool showProgress) {
  viewReset(t);
  const bool expandTabs = EditorSettings.tabExpansionSave == 1;
  const bool numberLines = EditorSettings.lineNumberControl == 1;
  uint16_t lineNumber = FIRST_LINE_NUMBER;
  // A fragment written after a LINE_CONTINUED one goes on the same line of the file: it gets no
  // number of its own (which would land inside the line and be kept as text on loading).
  bool startsLine = true;
  for (uint16_t i = 0; i < lines; ++i) {
    const uint8_t* line = lineText(t);
    int16_t progress = 0;
    LineAdded added = LINE_TOO_LONG;
    if (!expandTabs && !numberLines) {
      // The line goes from the store to the I/O buffer without a copy in the LineBuffer. Only
      // a DOS write can move the store's mapping (its critical-error dialog redraws the
      // screen), so where the line does not fit the buffer is written out first and the line
      // looked up again after it.
      added = dosAddLine(line, LONGEST_WHOLE_LINE, &progress);
      if (added == LINE_NO_ROOM) {
        if (dosFlushLines(handle) != 0) return false;
        line = lineText(t);
        added = dosAddLine(line, LONGEST_WHOLE_LINE, &progress);
      }
    }
    if (added != LINE_ADDED) {
      if (expandTabs) {
        copyExpandingTabs(LineBuffer, line);
        if (LineBuffer[0] == LINE_CONTINUED) LineBuffer[0] = LINE_CRLF;
      } else {
        copyTextFitting(LineBuffer, line, LINE_BUFFER_BYTES - LINE_NUMBER_PREFIX);
      }
      if (numberLines && LineBuffer[0] != LINE_EOF && startsLine) {
        insertLineNumber(LineBuffer, lineNumber);
        lineNumber = static_cast<uint16_t>(lineNumber + LINE_NUMBER_STEP);
      }
      startsLine = LineBuffer[0] != LINE_CONTINUED;
      if (dosWriteLine(handle, LineBuffer, &progress) != 0) return false;
    }
    if (showProgress) advanceProgress(progress);
    if (i + 1 < lines) lineNext(t);
  }
  if (dosFlushLines(handle) != 0) return false;
  if (showProgress) advanceProgress(64);  // DOS has every line
  return true;
}

void setTextFileReporter(const TextFileReporter* installed) {
  reporter = installed;
}

void resetTextFiles() {
  reporter = nullptr;
  progressReported = -1;
  for (PartialLoad& load : partialLoads) load = PartialLoad{};
  textFormats[0] = textFormats[1] = 0;
  loadedFormat = 0;
  for (KnownFile& file : knownFiles) file = KnownFile{};
}

void noteTextFormat(TextId t, bool fromFile) {
  if (t != 0 && t != 1) return;
  textFormats[t] = fromFile ? loadedFormat : dosTextFormat(DOS_NEW_TEXT);
}

void noteFileIdentity(TextId t, int16_t readHandle) {
  if (t != 0 && t != 1) return;
  KnownFile& file = knownFiles[t];
  copyTextFitting(file.path, PathBuffer[t], PATH_BUFFER_SIZE);
  dosNormalizePath(file.path);
  file.known = dosIdentityBeforeOpen(readHandle, file.identity) ||
               dosFileIdentity(file.path, file.identity) == 0;
}

void forgetFileIdentity(TextId t) {
  if (t == 0 || t == 1) knownFiles[t] = KnownFile{};
}

void noteLoadOutcome(TextId t, bool whole) {
  if (t != 0 && t != 1) return;
  partialLoads[t].partial = !whole;
  copyTextFitting(partialLoads[t].path, PathBuffer[t], PATH_BUFFER_SIZE);
  dosNormalizePath(partialLoads[t].path);
}

bool loadedInPart(TextId t) {
  return (t == 0 || t == 1) && partialLoads[t].partial;
}

void dirPartOf(uint8_t* path, uint8_t* out) {
  uint8_t baseName[BASE_NAME_BYTES], extension[EXTENSION_BYTES];
  // Only the directory is wanted, and it is filled in whatever the name.
  static_cast<void>(dosSplitPath(path, out, baseName, extension));
}

int16_t loadText(TextId t, int16_t handle) {
  openProgress(LOAD_TITLE);
  int16_t result = -1;
  // Only a line's first fragment carries its number: the fragments after a LINE_CONTINUED one
  // are the rest of the same line and keep every byte.
  bool startsLine = true;
  uint16_t linesLoaded = 0;
  for (;;) {
    const int16_t progress = dosReadLine(handle, LineBuffer);
    if (dosReadError() != 0) break;  // the data stopped short: not the file's end
    advanceProgress(progress);
    const uint8_t kind = LineBuffer[0];
    uint16_t bytes = dosReadLineBytes();
    if (EditorSettings.lineNumberControl == 1 && kind != LINE_EOF && startsLine) {
      stripLineNumber(LineBuffer);
      bytes = static_cast<uint16_t>(textLength(LineBuffer) + 1);
    }
    startsLine = kind != LINE_CONTINUED;
    if (lineInsertMeasured(t, LineBuffer, bytes, NO_RETRY) != 0) break;
    // Other keys typed meanwhile stay for after the load.
    if (++linesLoaded % LINES_PER_ESC_LOOK == 0 && takeTypedEsc()) {
      linePrev(t);  // a load stopped by ESC leaves the line it loaded last current
      break;
    }
    if (kind == LINE_EOF) {
      result = 0;
      break;
    }
  }
  // The machine read the file as its bytes where translating it would have changed one.
  loadedFormat = dosTextFormat(handle);
  uint8_t notice[FORMAT_NOTICE_BYTES];
  if (dosTextFormatNotice(handle, notice, sizeof notice)) tell(NOTE_WARNING, notice);
  if (result != 0) {
    tell(NOTE_NOTICE, textBytes(LOAD_ABORTED));
  } else if (dosReadDroppedBytes() != 0) {
    tell(NOTE_WARNING, textBytes(LOAD_DROPPED_BYTES));
  }
  static_cast<void>(dosClose(handle));  // a read handle: its close loses nothing
  closeProgress();
  return result;
}

int16_t mergeText(TextId t, int16_t handle) {
  const int16_t result = loadText(t, handle);
  if (result == 0) mendLastMergedLine(t);
  return result;
}

int16_t saveText(TextId t) {
  dosNormalizePath(PathBuffer[t]);
  // Only part of the file is in the text: replacing the file with it is the user's call.
  const bool overPartialLoad =
      loadedInPart(t) && std::strcmp(reinterpret_cast<const char*>(PathBuffer[t]),
                                     reinterpret_cast<const char*>(partialLoads[t].path)) == 0;
  if (overPartialLoad && !ask(textBytes(SAVE_PARTIAL_LOAD))) {
    return -1;
  }
  // Another program may have changed or replaced the file since the text knew it: the user is
  // asked before it is replaced (once the save is known to be possible at all).
  uint8_t found[FILE_IDENTITY_BYTES] = {};
  const int16_t looked = t <= 1 ? dosFileIdentity(PathBuffer[t], found) : -1;
  if (looked == DRIVE_ABORTED) return -1;  // the user knows
  const bool changed = looked == 0 && knownFiles[t].known &&
                       std::strcmp(reinterpret_cast<const char*>(PathBuffer[t]),
                                   reinterpret_cast<const char*>(knownFiles[t].path)) == 0 &&
                       changedSince(knownFiles[t].identity, found);
  // The file itself: through a link on the host, the file it names, so that the temporary file
  // lies beside that file, the replace puts it there, and the link stays a link. Only the link the
  // text was read through is followed: one put at the name since is replaced itself.
  uint8_t target[PATH_BUFFER_SIZE];
  const int16_t named = changed ? -1 : dosTrueName(PathBuffer[t], target);
  if (named == DRIVE_ABORTED) return -1;  // the user knows
  if (named != 0) copyTextFitting(target, PathBuffer[t], PATH_BUFFER_SIZE);
  // DOS would rename a read-only file away like any other and put the new one in its place.
  // What stands at the name or the backup's name must be a file the save may move or delete:
  // anything else stops the save before a byte is written.
  uint16_t attributes = 0;
  const int16_t status = dosGetAttributes(target, &attributes);
  if (status == DRIVE_ABORTED) return -1;
  const char* refusal = nullptr;
  if (status == 0 && (attributes & (DOS_ATTRIBUTE_DIRECTORY | DOS_ATTRIBUTE_SYSTEM)) != 0) {
    refusal = SAVE_NOT_A_FILE;
  } else if (status == 0 && (attributes & DOS_ATTRIBUTE_READ_ONLY) != 0) {
    refusal = SAVE_READ_ONLY;
  }
  uint8_t backup[PATH_BUFFER_SIZE + 16];
  formBackupName(target, backup);
  // The old file moves to the backup's name, which must then hold nothing or a file the save
  // may replace (a host link there would be refused only once the text was written); a new
  // file leaves whatever stands there as it is.
  if (refusal == nullptr && status == 0) {
    uint8_t identity[FILE_IDENTITY_BYTES] = {};
    const int16_t looked = dosFileIdentity(backup, identity);
    if (looked == DRIVE_ABORTED) return -1;
    if (looked == 0 && identity[0] == IDENTITY_FILE) {
      uint16_t backupAttributes = 0;
      const int16_t backupStatus = dosGetAttributes(backup, &backupAttributes);
      if (backupStatus == DRIVE_ABORTED) return -1;
      if (backupStatus == 0 && (backupAttributes & DOS_ATTRIBUTE_READ_ONLY) != 0) {
        refusal = SAVE_BACKUP_BLOCKED;
      }
    } else if (looked == 0 && identity[0] != IDENTITY_NONE) {
      refusal = SAVE_BACKUP_BLOCKED;  // a directory, a device or FIFO, a link
    }
  }
  if (refusal != nullptr) {
    tell(NOTE_WARNING, textBytes(refusal));
    tell(NOTE_NOTICE, textBytes(SAVE_ABORTED));
    return -1;
  }
  if (changed && !ask(textBytes(SAVE_CHANGED_ELSEWHERE))) return -1;
  uint8_t temporaryPath[TEMP_PATH_BUFFER_SIZE];
  const uint16_t lines = lineCount(t);
  int16_t handle = 0;
  if (const int16_t error = dosCreateSaveFile(target, temporaryPath, &handle, lines)) {
    // After an abort in the critical-error dialog the user knows; otherwise (a folder that
    // refuses the file, no handle left) the save must not fail without a word, and where the
    // folder is the reason, the user is told so: the file itself may well be writable.
    if (error == DRIVE_ABORTED) return -1;
    if (error == pc98::DOS_ACCESS_DENIED) tell(NOTE_WARNING, textBytes(SAVE_FOLDER_REFUSED));
    // The folder went (renamed or removed by another program since the text was opened).
    if (error == pc98::DOS_PATH_NOT_FOUND) tell(NOTE_WARNING, textBytes(SAVE_FOLDER_GONE));
    tell(NOTE_NOTICE, textBytes(SAVE_ABORTED));
    return -1;
  }

  // The file takes the text's format: the machine writes the text back as it was read.
  if (dosSetTextFormat(handle, textFormats[t]) != 0) {
    static_cast<void>(dosClose(handle));
    static_cast<void>(dosDelete(temporaryPath));
    tell(NOTE_NOTICE, textBytes(SAVE_ABORTED));
    return -1;
  }
  openProgress(SAVE_TITLE);
  const bool written = writeTextLines(t, lines, handle, true);

  // A failed close (its sync included) may have lost data that had not reached the disk: the
  // old file stays then too. A write fault there has been shown by DOS; a character the text's
  // format cannot hold is said as such, and a close that found the disk full says so.
  const int16_t closed = written ? dosClose(handle) : 0;
  if (!written || closed != 0) {
    uint8_t notice[FORMAT_NOTICE_BYTES];
    if (dosTextFormatNotice(handle, notice, sizeof notice)) {
      tell(NOTE_WARNING, notice);
    } else if (!written || closed == DOS_DISK_FULL) {
      tell(NOTE_WARNING, textBytes(SAVE_DISK_FULL));
    }
    if (!written) static_cast<void>(dosClose(handle));
    tell(NOTE_NOTICE, textBytes(SAVE_ABORTED));
    static_cast<void>(dosDelete(temporaryPath));
    closeProgress();
    return -1;
  }
  // What the name held when the save began may change while the text is written: the user is
  // asked then (again).
  if (looked == 0) {
    uint8_t now[FILE_IDENTITY_BYTES];
    const int16_t lookedAgain = dosFileIdentity(PathBuffer[t], now);
    // An abort in the critical-error dialog stops the save, here as while it wrote.
    const bool aborted = lookedAgain == DRIVE_ABORTED;
    if (aborted ||
        (lookedAgain == 0 && changedSince(found, now) && !ask(textBytes(SAVE_CHANGED_ELSEWHERE)))) {
      if (aborted) tell(NOTE_NOTICE, textBytes(SAVE_ABORTED));
      static_cast<void>(dosDelete(temporaryPath));
      closeProgress();
      return -1;
    }
  }
  int16_t result = 0;
  // The machine puts the new file in place and the old one at the backup's name in one call; a
  // failure leaves both as they were, and the new contents under the temporary name.
  if (dosReplace(temporaryPath, target, backup) != 0) {
    reportReplaceFailure(temporaryPath);
    result = -1;
  }
  if (result == 0 && overPartialLoad) partialLoads[t].partial = false;
  if (result == 0) noteFileIdentity(t);
  closeProgress();
  return result;
}

void writeRecoveryFiles() {
  // A save under way is not finished here: the machine puts back what it had begun to replace
  // and drops the temporary file, and the text goes to its recovery file like any other.
  for (TextId t = 0; t <= 1; ++t) {
    if (!textIsOpen(t) || textState[t].modified != 1) continue;
    int16_t handle = 0;
    const uint16_t lines = lineCount(t);
    if (dosCreateRecovery(PathBuffer[t], &handle, lines) != 0) continue;
    // Failing, the text is kept in DOS's form: better than not at all.
    static_cast<void>(dosSetTextFormat(handle, textFormats[t]));
    // A recovery file written in part keeps what it could; nobody is left to tell.
    static_cast<void>(writeTextLines(t, lines, handle, false));
    static_cast<void>(dosClose(handle));
  }
}
