/*
 * Delegates each reset to the module that owns the state and keeps none itself, so a module that
 * gains globals needs its own call here.
 */
#include "core/editor_state.h"

#include "base/line_buffer.h"
#include "base/settings.h"
#include "base/sjis_strings.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "display/screen_writer.h"
#include "edit/line_operations.h"
#include "edit/search.h"
#include "files/dos_layer.h"
#include "files/line_file.h"
#include "files/text_file.h"
#include "platform/critical_error_handler.h"
#include "platform/cursor_shape.h"
#include "platform/far_data.h"
#include "platform/keyboard.h"
#include "platform/lumen_driver.h"
#include "platform/lumen_setup.h"
#include "store/block_store.h"
#include "store/line_list.h"
#include "store/low_memory_warning.h"
#include "ui/dialogs.h"
#include "ui/environment_menu.h"
#include "ui/file_selector.h"
#include "ui/menus.h"
#include "ui/search_menu.h"

// editorMain runs this first; after parseCommandLine it would wipe the options just read.
void resetEditorGlobals() {
  farDataReset();
  // The parser writes only the options it is given: after a run with -E, useEms would stay 0 in
  // the next run without this.
  resetEditorSettings();
  resetLumenState();
  resetCursorShape();
  resetKeyboard();
  resetScreenWriter();
  resetLumenSetup();
  resetDialogs();
  resetMenus();
  resetEnvironmentMenu();
  resetCriticalErrorHandler();
  storeReset();
  lowMemoryWarningsReset();
  // Comes before editorMain calls textInit for the cut buffer and opens the texts.
  textSlotsReset();
  resetLineBuffer();
  resetFileSelector();
  resetPanes();
  resetPaneRendering();
  resetSearch();
  resetSearchMenu();
  resetDosLayer();
  resetLineFile();
  resetTextFiles();
  resetLineOperations();
  resetMainLoop();
  resetStartup();
}
