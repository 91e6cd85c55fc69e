/*
 * Reports load and save activity through a table of five plain functions, which textFileBoxes
 * hands out by reference. The three progress functions share one static record, so a bar must be
 * opened before it is advanced or closed, and bars cannot nest.
 */
#include "ui/file_progress.h"

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "ui/dialogs.h"

namespace {

constexpr int16_t BOX_COLUMN = 8;
constexpr int16_t BOX_ROW = 5;

// The one-row progress box: a bar of attrSelection cells grows over the inside. One at a time.
struct ProgressBox {
  int16_t slot;
  int16_t width;  // inside columns
  int16_t drawn;  // cells of the bar drawn so far
};
ProgressBox progressBox;

void openProgress(const char* title) {
  progressBox.width = static_cast<int16_t>(EditorSettings.screenColumns - 16);
  // Without this reset a second bar would stay unpainted until it passed the previous one's
  // length.
  progressBox.drawn = 0;
  const AttributeCodes& colours = EditorSettings.AttributeTable;
  progressBox.slot = openBox(BOX_COLUMN, BOX_ROW, static_cast<uint16_t>(progressBox.width), 1,
                             colours.attrWindowFrame, colours.attrWindowText);
  boxTitle(progressBox.slot, textBytes(title));
}

void advanceProgress(int16_t progress) {
  // Progress counts in 64ths: with 84 inside columns, 16 gives 84 * 16 / 64 = 21 cells. Only cells
  // beyond those already drawn are painted, so a repeated or smaller value changes nothing.
  const int16_t due = static_cast<int16_t>((progress * progressBox.width) / 64);
  if (due <= progressBox.drawn) return;
  boxWrite(progressBox.slot, progressBox.drawn, 0, EditorSettings.AttributeTable.attrSelection,
           static_cast<uint16_t>(due - progressBox.drawn), nullptr);
  progressBox.drawn = due;
}

void closeProgress() {
  closeBox(progressBox.slot);
}

void tell(TextFileNote note, const uint8_t* text) {
  messageBox(note == NOTE_WARNING ? FRAME_WARNING : FRAME_NOTICE, text);
}

bool ask(const uint8_t* question) {
  return askYesNo(FRAME_WARNING, question) == ANSWER_YES;
}

const TextFileReporter BOXES = {openProgress, advanceProgress, closeProgress, tell, ask};

}  // namespace

const TextFileReporter& textFileBoxes() {
  return BOXES;
}
