// Runs the terminal backend on a bare machine and writes every key event it decodes to a file,
// one line each ("key modifiers character pasted", hexadecimal), so a tmux test can type real
// terminal keys and check what arrives. A plain 'q' ends it.
#include <cstdio>
#include <string>
#include <vector>

#include "host/terminal/terminal_backend.h"
#include "machine/machine.h"
#include "machine/settings.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: key_probe OUTPUT-FILE\n");
    return 2;
  }
  std::string error;
  std::unique_ptr<host::TerminalBackend> backend = host::makeTerminalBackend(error);
  if (!backend) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  pc98::MachineSettings settings;
  pc98::Machine machine(settings, *backend);
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "ready\n");
  std::fflush(out);
  for (;;) {
    std::vector<pc98::KeyEvent> events;
    backend->waitForKeys(events);
    for (const pc98::KeyEvent& event : events) {
      if (event.key == pc98::PhysicalKey::Character && event.character == 'q' && !event.pasted &&
          event.modifiers == 0) {
        std::fclose(out);
        backend->finish();
        return 0;
      }
      std::fprintf(out, "%d %02x %04x %d\n", static_cast<int>(event.key), event.modifiers,
                   event.character, event.pasted ? 1 : 0);
      std::fflush(out);
    }
  }
}
