// The machine settings, read from the KIVA_* environment variables.
#pragma once

#include <string>

#include "machine/base/machine_settings.h"

namespace pc98 {

// `text` as a message on standard error may show it: control bytes (C0, DEL, C1 in UTF-8) and
// bytes that are no UTF-8 written as \xNN, so that no byte of the input can act on the
// terminal.
std::string escapedForMessage(const std::string& text);

// Fills `settings` from the environment. A bad value gives false and a one-line message in
// `error` that names the variable.
bool readMachineSettings(MachineSettings& settings, std::string& error);

}  // namespace pc98
