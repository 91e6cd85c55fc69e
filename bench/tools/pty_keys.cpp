// pty_keys [-s COLSxROWS] [-q QUIET_MS] [-g GAP_MS] [-o FILE] STEP... -- COMMAND [ARGS...]
//
// Runs the command on a pseudo-terminal of the given size (default 80x25) and measures what it
// writes: first the start, to the last byte before the output has been quiet for QUIET_MS
// (default 300), then each step, the keys typed and the output until it is quiet again. A step:
//   --setup KEYS         typed in one write, waited for, not reported
//   --burst NAME KEYS    typed in one write
//   --each NAME KEYS     typed a key at a time (a byte or an escape sequence), GAP_MS apart
//                        (default 20)
//   --setup-each KEYS    the same, not reported
//   --paste NAME KEYS    one write, inside bracketed-paste marks when the program turned that on
// KEYS take \r \n \e \\ and \xHH escapes. One line per measure on stdout:
//   NAME bytes=B drawn_us=T
// where B is what the program wrote and T the time from the start (for "start") or from the last
// byte typed to the last byte it wrote. The program is killed at the end; -o FILE keeps all it
// wrote.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Step {
  std::string kind, name, keys;
};

std::string unescape(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '\\' || p[1] == '\0') {
      out += *p;
      continue;
    }
    ++p;
    switch (*p) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 'e':
        out += '\x1b';
        break;
      case 'x': {
        char hex[3] = {p[1], p[1] != '\0' ? p[2] : '\0', '\0'};
        out += static_cast<char>(std::strtol(hex, nullptr, 16));
        p += 2;
        break;
      }
      default:
        out += *p;
    }
  }
  return out;
}

long micros(Clock::duration d) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

int master = -1;
std::string everything;  // all the program wrote, to find the modes it turned on

// Waits up to `timeoutMs` for output and keeps what one read returns: the byte count, 0 when
// nothing came in time, -1 when the terminal has closed.
ssize_t readOnce(int timeoutMs, Clock::time_point& last) {
  pollfd fd = {master, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0) return 0;
  char buffer[65536];
  const ssize_t n = read(master, buffer, sizeof buffer);
  if (n <= 0) return -1;
  last = Clock::now();
  everything.append(buffer, static_cast<size_t>(n));
  return n;
}

// Reads until the output has been quiet for `quietMs`; returns the bytes read and the time of
// the last one.
size_t readUntilQuiet(int quietMs, Clock::time_point& last) {
  size_t total = 0;
  for (ssize_t n; (n = readOnce(quietMs, last)) > 0;) total += static_cast<size_t>(n);
  return total;
}

// Reads what comes for `ms`, so that a program typed at slowly never waits on a full terminal.
size_t readFor(int ms, Clock::time_point& last) {
  size_t total = 0;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
    const ssize_t n = readOnce(static_cast<int>(micros(end - now) / 1000) + 1, last);
    if (n < 0) break;
    total += static_cast<size_t>(n);
  }
  return total;
}

// The bytes of the key at `at`: one, or a whole escape sequence (ESC [ parameters final, ESC O x).
size_t keyLength(const std::string& keys, size_t at) {
  if (keys[at] != '\x1b' || at + 1 >= keys.size()) return 1;
  if (keys[at + 1] == 'O') return std::min<size_t>(3, keys.size() - at);
  if (keys[at + 1] != '[') return 2;
  size_t end = at + 2;
  while (end < keys.size() && (keys[end] < 0x40 || keys[end] > 0x7E)) ++end;
  return std::min(end + 1, keys.size()) - at;
}

void typeAll(const std::string& keys) {
  size_t done = 0;
  while (done < keys.size()) {
    const ssize_t n = write(master, keys.data() + done, keys.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int columns = 80, rows = 25, quietMs = 300, gapMs = 20;
  std::vector<Step> steps;
  const char* outputFile = nullptr;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string option = argv[i];
    if (option == "-s" && i + 1 < argc) {
      std::sscanf(argv[++i], "%dx%d", &columns, &rows);
    } else if (option == "-q" && i + 1 < argc) {
      quietMs = std::atoi(argv[++i]);
    } else if (option == "-o" && i + 1 < argc) {
      outputFile = argv[++i];
    } else if (option == "-g" && i + 1 < argc) {
      gapMs = std::atoi(argv[++i]);
    } else if ((option == "--setup" || option == "--setup-each") && i + 1 < argc) {
      steps.push_back({option == "--setup" ? "setup" : "each", "", unescape(argv[++i])});
    } else if ((option == "--burst" || option == "--each" || option == "--paste") && i + 2 < argc) {
      steps.push_back({option.substr(2), argv[i + 1], unescape(argv[i + 2])});
      i += 2;
    } else {
      std::fprintf(stderr, "pty_keys: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr, "usage: pty_keys [-s COLSxROWS] [-q MS] [-g MS] STEP... -- COMMAND\n");
    return 2;
  }
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  const Clock::time_point start = Clock::now();
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("pty_keys: forkpty");
    return 2;
  }
  if (child == 0) {
    execvp(argv[i + 1], argv + i + 1);
    std::perror("pty_keys: exec");
    _exit(127);
  }
  Clock::time_point last = start;
  size_t bytes = readUntilQuiet(quietMs, last);
  std::printf("start bytes=%zu drawn_us=%ld\n", bytes, micros(last - start));
  for (const Step& step : steps) {
    Clock::time_point typed = Clock::now();
    bytes = 0;
    if (step.kind == "each") {
      for (size_t k = 0; k < step.keys.size();) {
        const size_t length = keyLength(step.keys, k);
        typeAll(step.keys.substr(k, length));
        typed = Clock::now();
        k += length;
        if (k < step.keys.size()) bytes += readFor(gapMs, last);
      }
    } else if (step.kind == "paste" && everything.find("\x1b[?2004h") != std::string::npos) {
      typeAll("\x1b[200~" + step.keys + "\x1b[201~");
      typed = Clock::now();
    } else {
      typeAll(step.keys);
      typed = Clock::now();
    }
    last = typed;
    bytes += readUntilQuiet(quietMs, last);
    if (!step.name.empty()) {
      std::printf("%s bytes=%zu drawn_us=%ld\n", step.name.c_str(), bytes, micros(last - typed));
    }
  }
  std::fflush(stdout);
  if (outputFile != nullptr) {
    if (FILE* file = std::fopen(outputFile, "we")) {
      std::fwrite(everything.data(), 1, everything.size(), file);
      std::fclose(file);
    }
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return 0;
}
