// Child programs (interrupt 21h, AX=4B00h) as host processes. COMMAND.COM, where no host file of
// that name exists, is the host shell: an empty command tail runs it interactively, "/C text"
// runs that one command line, and the internal command PAUSE waits for a key. Any other program
// is the host executable its DOS path names, its command tail split on blanks into arguments
// (never through a shell). A child runs in the host directory of the current DOS directory with
// the host environment; its exit code is not kept.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/base/registers.h"

namespace pc98 {

class Machine;

// What PAUSE prints before it waits for a key.
extern const char PAUSE_PROMPT[];

class ChildPrograms {
 public:
  explicit ChildPrograms(Machine& machine);
  // 4B00h: load and execute the program at DS:DX with the parameter block at ES:BX
  // (environment segment, command tail far pointer, two FCB pointers); 4Dh: the child's exit
  // code, always 0. False for other AH.
  bool int21(Registers& regs);

  // Runs `dosProgram` (Shift-JIS DOS path) with the command tail text (without its length byte
  // and CR): 0 when the child ran, else the DOS error code of the start.
  uint16_t execute(const std::string& dosProgram, const std::string& tail);

  // The programs that could not be started, a line each with the reason, for the end of the
  // run: the editor comes back from such a start as from any other and says nothing.
  const std::vector<std::string>& startReport() const { return startReport_; }

 private:
  void noteNotStarted(uint16_t error);
  uint16_t spawn(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& directory);
  void sayEndingSignal(int status);
  void stopWithChild(pid_t child);
  void pause();
  bool pauseOnTerminal();
  std::vector<std::string> environment() const;

  Machine& machine_;
  std::string attempted_;  // the host program of the start under way, for its report
  std::vector<std::string> startReport_;
};

}  // namespace pc98
