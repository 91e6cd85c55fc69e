/*
 * Copies a tigetstr result into an owned string in one pass, dropping delay marks.
 */
#include "host/terminal/terminfo.h"

#include <cstring>

namespace host {

std::string terminfoString(const char* name) {
  char* value = tigetstr(name);
  // tigetstr returns -1 for a name that is no string capability.
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  std::string text;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        // The loop's ++p then steps past the '>': "a$<5>b" gives "ab".
        p = end;
        continue;
      }
    }
    text += *p;
  }
  return text;
}

}  // namespace host
