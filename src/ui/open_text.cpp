// Opening and closing texts: a slot filled from a file and shown, or emptied after asking.
#include "ui/open_text.h"

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "display/pane_layout.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "files/dos_layer.h"
#include "files/line_file.h"
#include "files/text_file.h"
#include "ui/dialogs.h"

TextId openText(int16_t h) {
  const TextId t = textIsOpen(0) ? 1 : 0;
  const TextId other = t == 0 ? 1 : 0;
  if (textInit(t) != 0) {
    // No room for even the last line: the slot cannot hold a text.
    textFreeLines(t);
    if (h > 0) static_cast<void>(dosClose(h));  // a read handle, unread
    return -1;
  }
  textSetVisibility(t, TEXT_SHOWN);
  if (textIsShown(other)) textSetVisibility(other, TEXT_NOT_SHOWN);
  // What the name held as the file was opened (or holds, for a new file): a save asks before
  // it replaces anything else there.
  noteFileIdentity(t, h);
  // An aborted load keeps the initial last line after the lines read so far.
  const bool loaded = h <= 0 || loadText(t, h) == 0;
  // Current is that initial line again, never the sentinel.
  if (h > 0 && loaded) static_cast<void>(lineDelete(t));
  // A text cut at a NUL or a ^Z holds only a part of its file too.
  noteLoadOutcome(t, loaded && (h <= 0 || dosReadDroppedBytes() == 0));
  noteTextFormat(t, h > 0);
  viewReset(t);
  clearPaneView(t);
  textSetGoalColumn(t, 0);
  textSetCursorByte(t, 1);
  showSinglePane(t);
  textClearModified(t);
  // A newer version that a save cut short or the host's end of a run left: said before the
  // user edits the older one (where it is, the end of the run says).
  if (dosVersionsLeft(PathBuffer[t]) > 0) {
    messageBox(FRAME_NOTICE,
               textBytes("このファイルより新しい版が残っています。場所は終了時に表示します"));
  }
  return t;
}

int16_t closeText(TextId t) {
  if (textState[t].modified == 1 &&
      askYesNo(FRAME_NOTICE, textBytes("内容が変更されていますが，終了してもよろしいですか？")) !=
          ANSWER_YES) {
    return -1;
  }
  // With no other text open the main loop ends and the program with it, and its end gives the
  // store back whole: a large text's lines need not be freed one by one before that.
  if (!textIsOpen(static_cast<TextId>(1 - t))) {
    textFreeLinesLater(t);
  } else {
    textFreeLines(t);
  }
  textSetVisibility(t, TEXT_CLOSED);
  forgetFileIdentity(t);
  return 0;
}
