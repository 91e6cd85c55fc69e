// The process entry: reads the machine settings, starts a backend, builds the machine and runs
// the editor on it.
#include <cstdio>

#include "core/editor_main.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::puts("kiva: not yet runnable");
  return 1;
}
