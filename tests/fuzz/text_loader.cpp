// Fuzz target: a file of arbitrary bytes loaded as a text, saved and loaded again.
//
// The first byte chooses the settings (maximum line length, line numbers, TAB expansion on
// saving); the rest is the file. Checks: the load ends, the text's list and the block store stay
// consistent, a text saved unchanged is its lines joined and loads back to the same text, and a
// file whose bytes the text could all keep saves back as it was (with one ^Z at the end).
#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "editor_session.h"
#include "files/text_file.h"
#include "store/line_list.h"

namespace {

using fuzz_support::bytesOf;

// The text as the file format writes it: fragments joined, CR LF after each whole line.
std::string joinedText(TextId t) {
  std::string joined;
  viewReset(t);
  const uint16_t count = lineCount(t);
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* line = lineText(t);
    joined += reinterpret_cast<const char*>(line + 1);
    if (line[0] == LINE_CRLF) joined += "\r\n";
    lineNext(t);
  }
  viewReset(t);
  return joined;
}

// Opens a file into slot t as the editor does: an empty LINE_EOF line, the file's lines before
// it, the initial line deleted after a whole load.
int16_t openInto(TextId t, const char* dosPath) {
  int16_t handle = 0;
  if (dosOpenRead(bytesOf(dosPath), &handle) != 0) return -2;
  FUZZ_CHECK(textInit(t) == 0, "no memory for an empty text");
  const int16_t result = loadText(t, handle);
  if (result == 0) FUZZ_CHECK(lineDelete(t) == 0, "the initial line cannot be deleted");
  viewReset(t);
  const char* fault = textInvariantFault(t);
  FUZZ_CHECK(fault == nullptr, fault);
  fault = storeInvariantFault();
  FUZZ_CHECK(fault == nullptr, fault);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int16_t lineLengths[] = {255, 8, 40, 79};
  const uint8_t options = data[0];
  // The file format as DOS has it: the host text formats are the host_text target's.
  fuzz_support::EditorSession session(lineLengths[options & 3], false);
  const bool lineNumbers = (options & 0x04) != 0;
  const bool expandTabs = (options & 0x08) != 0;
  EditorSettings.lineNumberControl = lineNumbers ? 1 : 0;
  EditorSettings.tabExpansionSave = expandTabs ? 1 : 0;
  EditorSettings.tabWidth = static_cast<int16_t>(1 + ((options >> 4) & 7));
  const uint8_t* file = data + 1;
  const size_t fileSize = size - 1;
  fuzz_support::writeScratchFile("IN.TXT", file, fileSize);

  const int16_t loaded = openInto(0, "A:\\IN.TXT");
  FUZZ_CHECK(loaded == 0, "an ordinary file did not load whole");
  const bool dropped = dosReadDroppedBytes() != 0;
  const std::string text = joinedText(0);

  copyTextFitting(PathBuffer[0], bytesOf("A:\\OUT.TXT"), PATH_BUFFER_SIZE);
  FUZZ_CHECK(saveText(0) == 0, "saving failed");
  // DOS creates a new name in lower case on the host.
  const std::string saved = fuzz_support::readScratchFile("out.txt");
  FUZZ_CHECK(!saved.empty() && saved.back() == '\x1a', "a saved text ends with ^Z");

  if (!lineNumbers && !expandTabs) {
    const std::string original(reinterpret_cast<const char*>(file), fileSize);
    if (!dropped) {
      FUZZ_CHECK(saved == original || saved == original + "\x1a",
                 "a file the text could keep whole did not save back as it was");
    }
    FUZZ_CHECK(saved == text + "\x1a", "the saved file is not the text");
    FUZZ_CHECK(openInto(1, "A:\\OUT.TXT") == 0, "the saved file did not load");
    FUZZ_CHECK(joinedText(1) == text, "the saved text loads back to another text");
  }
  textFreeLines(0);
  textFreeLines(1);
  const char* fault = storeInvariantFault();
  FUZZ_CHECK(fault == nullptr, fault);
  return 0;
}
