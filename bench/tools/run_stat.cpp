// run_stat [-o FILE] COMMAND [ARGS...]: runs the command with stdin, stdout and stderr as given,
// and prints to FILE (default stderr) one line "wall_us=W cpu_us=C maxrss_kb=M status=S" (CPU is
// user + system time of the command and its children; peak memory is the largest resident set among
// them).
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  int first = 1;
  FILE* report = stderr;
  if (argc > 2 && std::strcmp(argv[1], "-o") == 0) {
    report = std::fopen(argv[2], "we");
    if (report == nullptr) {
      std::perror("run_stat: report file");
      return 2;
    }
    first = 3;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: run_stat [-o FILE] COMMAND [ARGS...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("run_stat: fork");
    return 2;
  }
  if (child == 0) {
    execvp(argv[first], argv + first);
    std::perror("run_stat: exec");
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) < 0) {
    std::perror("run_stat: wait");
    return 2;
  }
  const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  const long cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L +
                   usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::fprintf(report, "wall_us=%lld cpu_us=%ld maxrss_kb=%ld status=%d\n",
               static_cast<long long>(wall.count()), cpu, usage.ru_maxrss, code);
  if (report != stderr) std::fclose(report);
  return code;
}
