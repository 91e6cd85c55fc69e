// Text files: moving a whole text between a file and a line list.
//
// On disk a text is Shift-JIS with CR LF line ends; the first ^Z that is no trail byte, or the end
// of the file, ends it. Lines wider than maxLineLength are read as runs of LINE_CONTINUED
// fragments and written back joined. Every LINE_EOF line is written with one 0x1A after it, so a
// loaded text saves with a single trailing ^Z. With line-number control a line's number is
// taken off on loading, and written on saving, at the start of its first fragment only.
//
// Both operations are modal: they show a one-row progress box and close it on every path, and
// tell the user what went wrong, through the reporter start-up installs (the UI's boxes).
#pragma once

#include <cstdint>

#include "store/line_list.h"

// What a message is: a notice, or a warning of something lost or refused.
enum TextFileNote : uint8_t { NOTE_NOTICE, NOTE_WARNING };
// How loading and saving reach the user. Without a reporter nothing is shown and the question
// answers no.
struct TextFileReporter {
  void (*openProgress)(const char* title);    // the progress box, empty
  void (*advanceProgress)(int16_t progress);  // its bar: 0-64 of the whole
  void (*closeProgress)();
  void (*tell)(TextFileNote note, const uint8_t* text);  // a message, until the user goes on
  bool (*ask)(const uint8_t* question);                  // true for yes
};
void setTextFileReporter(const TextFileReporter* reporter);

// Reads the file dosOpenRead opened as `handle` into text t, each line before the line that was
// current (which is current again afterwards). 0 when the whole file was read; -1 when the load
// was aborted (ESC, no memory, a read error), the lines read so far staying. The handle is closed
// in every case; `modified` is not touched. A file holding bytes that the text cannot keep (after
// a NUL on its line, after the ^Z that ends it) is reported once.
[[nodiscard]] int16_t loadText(TextId t, int16_t handle);

// loadText for a merge, into a text that goes on after the file: the file's last line, which
// arrives as its LINE_EOF line, becomes an ordinary line, or goes when it is empty (the file
// ended with CR LF, or was empty). Returns what loadText returns.
[[nodiscard]] int16_t mergeText(TextId t, int16_t handle);

// Writes every line of text t to the file its PathBuffer names, through a temporary file in the
// same directory that the machine then puts in its place; the previous version is kept as
// NAME.BAK. Asks first when another program has changed what the name holds since the text knew
// it. Leaves current on the last line. 0 when written; -1 otherwise: the file and its backup stay
// as they were, and where only the putting in place failed the user is told where the new
// contents are.
[[nodiscard]] int16_t saveText(TextId t);

// Every line of text t (`lines` of them, its lineCount) through the DOS layer's line writer to
// `handle`, as a save writes them: no syncs, no renames; the bar advances in the progress box
// when `showProgress`. Leaves current on the last line. False when a write failed.
[[nodiscard]] bool writeTextLines(TextId t, uint16_t lines, int16_t handle, bool showProgress);

// The routine run when the host ends the program (a signal, a lost terminal): every changed text
// is written, in the bytes a save writes, to a fresh recovery file beside its file (a save cut
// short leaves its file and backup as they were). Waits for no key.
void writeRecoveryFiles();

// openText's load into a fresh text t: whole, or not (stopped early, or cut at a NUL or a ^Z).
// A text loaded in part asks before it is saved under the path it was read from.
void noteLoadOutcome(TextId t, bool whole);
// openText's text t takes its host text format (dos_layer.h): the one its load read, or for a
// text that had no file the machine's format of new texts. A merge leaves it; a rename keeps it.
void noteTextFormat(TextId t, bool fromFile);
bool loadedInPart(TextId t);
// What text t's name holds now (the file it is read from, or named onto with the user's
// agreement) is what a save may replace without asking; a save notes it again. For a text about
// to be read through `readHandle` (from dosOpenRead), what the name held before the open: a file
// put there or changed since is asked about.
void noteFileIdentity(TextId t, int16_t readHandle = 0);
// Nothing is known of what t's name holds: its save asks nothing.
void forgetFileIdentity(TextId t);
// No load noted, no text's format or file known, no reporter.
void resetTextFiles();

// The directory part of path (up to and including the last ':', '\' or '/'; empty when none)
// into out, which must be as long as path. Normalises path in place.
void dirPartOf(uint8_t* path, uint8_t* out);

// Messages, for the callers' tests.
extern const char* const LOAD_TITLE;
extern const char* const LOAD_ABORTED;
extern const char* const LOAD_DROPPED_BYTES;
extern const char* const SAVE_TITLE;
extern const char* const SAVE_DISK_FULL;
extern const char* const SAVE_ABORTED;
extern const char* const SAVE_READ_ONLY;
extern const char* const SAVE_NOT_A_FILE;
extern const char* const SAVE_PARTIAL_LOAD;
extern const char* const SAVE_BACKUP_BLOCKED;
extern const char* const SAVE_CHANGED_ELSEWHERE;
extern const char* const SAVE_FOLDER_REFUSED;
