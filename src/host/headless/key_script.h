// Key scripts of the headless backend: what a person would type, as tokens separated by white
// space.
//
//   # comment            a token starting with '#' comments out the rest of the line
//   "text"               types each character (UTF-8, typed as Shift-JIS); \" and \\ inside; a
//                        quote ends on its own line
//   a  あ                a token of one character types that character
//   F1..F10 HELP UP DOWN LEFT RIGHT ROLLUP ROLLDOWN INS DEL HOME BS TAB RET ESC
//                        the keys of those names (case-insensitive)
//   SPC NUL              the characters 20h and 00h
//   S- C- G-             SHIFT, CTRL, GRPH held, combinable (C-S-a, G-UP, S-F5); C- with a letter
//                        or one of @[\]^_ types that control code
//   SNAP                 writes a dump of the screen
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "machine/backend.h"

namespace host {

struct ScriptStep {
  bool snap = false;  // SNAP: write a dump; otherwise type `key`
  pc98::KeyEvent key;
  friend bool operator==(const ScriptStep&, const ScriptStep&) = default;
};

// Parses a script. On a bad token: false, and `error` is "FILE:LINE: what 'TOKEN'".
bool parseKeyScript(std::string_view text, const std::string& fileName,
                    std::vector<ScriptStep>& steps, std::string& error);

// Reads and parses the script file at `path`.
bool readKeyScript(const std::string& path, std::vector<ScriptStep>& steps, std::string& error);

// The token that types `key` (parseKeyScript gives the event back), or "" when a script cannot
// type it (a control code without CTRL, the CAPS and カナ modifiers).
std::string keyNotation(const pc98::KeyEvent& key);

}  // namespace host
