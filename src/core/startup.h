// Bringing the editor's devices up and down: the block store, the Lumen screen, the keyboard with
// its function keys and the critical-error hook, at the first start and around child programs.
//
// Between a successful editorStartup and the next editorShutdown the keyboard, the function keys,
// the BREAK setting, the critical-error vector and the Lumen screen belong to the editor. A
// shutdown with restart 1 hands them back but keeps the block store, so every text, the cut
// buffer and the cursors survive the child program. After a failed restart the editor has its
// texts and its keyboard but not the screen; the next child program's restart tries again.
#pragma once

#include <cstdint>

constexpr int16_t STARTUP_NO_MEMORY = -1;  // the block store cannot start (first start only)
constexpr int16_t STARTUP_NO_LUMEN = -2;   // Lumen not resident, not in its mode, or no memory

// editorStartup's and editorShutdown's restart argument.
constexpr uint16_t FIRST_START = 0;
constexpr uint16_t FINAL_STOP = 0;
constexpr uint16_t AROUND_CHILD = 1;  // the stop before a child program and the start after it

// FIRST_START or AROUND_CHILD. 0, STARTUP_NO_MEMORY or STARTUP_NO_LUMEN.
int16_t editorStartup(uint16_t restart);
// Undoes editorStartup; FINAL_STOP also releases the block store.
void editorShutdown(uint16_t restart);
// The banner on the DOS console: name, version and date, the machine, two notice lines.
void printBanner();

// Runs a child program between shutdown and restart and lays the shown panes out again: fitted
// as they were, or anew when the driver's screen changed size. Returns editorStartup's result.
int16_t runChildProgram(const uint8_t* program, const uint8_t* tail);
// The second half of runChildProgram, for callers that run the child themselves after
// editorShutdown(AROUND_CHILD): the restart and the panes laid out again. Returns editorStartup's
// result.
int16_t restartAfterChild();
// "再起動エラー ( r )" on the console.
void printRestartError(int16_t result);

// 1 while the editor holds the Lumen screen; 1 while it holds the keyboard, the function keys
// and the critical-error vector.
extern int16_t screenTaken;
extern int16_t keyboardTaken;

void resetStartup();
