// The machine settings, read from the KIVA_* environment variables.
#pragma once

#include <string>
#include <string_view>

#include "machine/base/machine_settings.h"

namespace pc98 {

// `text` as a message on standard error may show it: control bytes (C0, DEL, C1 in UTF-8) and
// bytes that are no UTF-8 written as \xNN, so that no byte of the input can act on the
// terminal.
std::string escapedForMessage(const std::string& text);

// A piece of the input that a message repeats, cut when it is long (a key script of one huge
// token would otherwise be written out whole): its first bytes, no UTF-8 character cut, and
// its length.
std::string excerptForMessage(std::string_view text);

// Fills `settings` from the environment. A bad value gives false and a one-line message in
// `error` that names the variable.
bool readMachineSettings(MachineSettings& settings, std::string& error);

}  // namespace pc98
