// The machine's settings as a record: what the launcher read from the KIVA_* environment
// variables (settings.h), handed to every part of the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc98 {

struct DriveSetting {
  char letter = 'A';     // 'A'..'Z'
  std::string hostRoot;  // absolute host directory that is the drive's root
};

struct MachineSettings {
  uint16_t conventionalKiB = 600;            // KIVA_MEMORY: free conventional memory at start
  uint16_t emsPages = 512;                   // KIVA_EMS: 0 means no EMS driver
  bool lumenResident = true;                 // KIVA_LUMEN
  uint16_t screenColumns = 80;               // KIVA_SCREEN, or the terminal's size
  uint16_t screenRows = 25;                  // rows counting the function-key line
  bool screenSizeGiven = false;              // KIVA_SCREEN was set
  std::vector<DriveSetting> drives;          // KIVA_DRIVES; empty: A = working directory, Z = /
  std::string hostWorkingDirectory;          // the host directory the program starts in
  std::vector<std::string> hostEnvironment;  // "NAME=value", UTF-8, as the host gave it
  // KIVA_TEXT_FORMATS: texts in UTF-8 or with LF line ends reach DOS as Shift-JIS with CR LF
  // and are written back in their own format (machine/files/host_text_format.h); off, every
  // file passes byte for byte.
  bool textFormats = true;
  // KIVA_NEW_TEXT_FORMAT: the format a text that had no file is written in (a TextFormat word;
  // 0, DOS's own).
  uint16_t newTextFormat = 0;
  // KIVA_KILL_AT_HOST_CALL, for tests of what a kill leaves: the process kills itself (SIGKILL)
  // just before its host file call of this number; 0 never.
  uint32_t killAtHostCall = 0;
  // KIVA_SIGNAL_AT_HOST_CALL: the same with SIGTERM, the signal a user or a system sends to end
  // the program.
  uint32_t signalAtHostCall = 0;
};

}  // namespace pc98
