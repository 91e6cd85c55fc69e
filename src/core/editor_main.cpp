// The program's entry and exit: the command line, the devices, the banner, the texts named on the
// command line (or chosen in the file selector), the main loop, and everything taken down again.
#include "core/editor_main.h"

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "core/command_line.h"
#include "core/editor_state.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "display/pane_layout.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "files/dos_layer.h"
#include "platform/console_output.h"
#include "ui/file_selector.h"
#include "ui/open_text.h"

namespace {

constexpr int EXIT_NORMAL = 0;
constexpr int EXIT_START_FAILED = 1;

// The file named in (or chosen for) `path`: a read handle, 0 for a new file, -1 when the
// selector was cancelled.
int16_t selectFromCurrentDirectory(uint8_t* path) {
  // A directory whose name would not fit leaves SelectorDir empty: the selector lists the
  // current directory all the same.
  static_cast<void>(dosGetCwd(SelectorDir));
  return selectFile(path);
}

void openCommandLineTexts() {
  int16_t handle = selectFromCurrentDirectory(PathBuffer[0]);
  if (handle != -1) {
    const TextId first = openText(handle);
    if (first >= 0) currentText = first;
  }
  if (PathBuffer[1][0] == 0) return;
  handle = selectFromCurrentDirectory(PathBuffer[1]);
  if (handle == -1) return;
  if (!textIsOpen(0)) {
    // The first file was not opened: the second one becomes text 0, shown alone. Its path
    // moves with it (before it is shown) so that its status line and its saving name it.
    copyText(PathBuffer[0], PathBuffer[1], PATH_BUFFER_SIZE);
    PathBuffer[1][0] = 0;
    if (openText(handle) == 0) currentText = 0;
    return;
  }
  if (openText(handle) < 0) return;
  // Both open: text 0 on top and current.
  currentText = switchPane(1);
  splitPanes(currentText);
}

}  // namespace

int editorMain(int argc, char** argv) {
  resetEditorGlobals();
  parseCommandLine(argc, argv);
  dosGetComspec(ComspecPath);
  const int16_t started = editorStartup(FIRST_START);
  if (started == STARTUP_NO_MEMORY) {
    consoleWrite(textBytes("$Cメモリ不足で起動できません$L"));
    return EXIT_START_FAILED;
  }
  if (started == STARTUP_NO_LUMEN) {
    consoleWrite(textBytes("$CLumen が常駐していないか，Lumen モードではありません$L"));
    return EXIT_START_FAILED;
  }
  printBanner();
  // Without memory the cut buffer stays an empty ring: a paste finds nothing, and every cut or
  // copy makes it anew.
  static_cast<void>(textInit(CUT_BUFFER));
  openCommandLineTexts();
  if (textIsOpen(0) && EditorSettings.startLine != 0) {
    jumpTo(0, static_cast<uint16_t>(EditorSettings.startLine), 0);
  }
  mainLoop();
  editorShutdown(FINAL_STOP);
  printBanner();
  return EXIT_NORMAL;
}
