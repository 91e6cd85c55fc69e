// The main of a fuzz target outside libFuzzer: replays the files and folders named on the command
// line through the target (CTest replays the seed corpus this way), or, without arguments, one
// input from stdin. AFL++ runs it once per input (afl-fuzz ... -- TARGET @@).
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_check.h"

namespace {

std::vector<uint8_t> readAll(std::istream& in) {
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void runOne(const std::vector<uint8_t>& bytes) {
  LLVMFuzzerTestOneInput(bytes.empty() ? reinterpret_cast<const uint8_t*>("") : bytes.data(),
                         bytes.size());
}

// Regular files of a folder, sorted, so a replay is the same every time.
std::vector<std::string> filesOf(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string path = folder + "/" + entry->d_name;
      struct stat info {};
      if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(path);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    runOne(readAll(std::cin));
    return 0;
  }
  unsigned replayed = 0;
  for (int i = 1; i < argc; ++i) {
    struct stat info {};
    if (stat(argv[i], &info) != 0) {
      std::fprintf(stderr, "%s: not found\n", argv[i]);
      return 1;
    }
    const std::vector<std::string> paths =
        S_ISDIR(info.st_mode) ? filesOf(argv[i]) : std::vector<std::string>{argv[i]};
    for (const std::string& path : paths) {
      std::ifstream in(path, std::ios::binary);
      runOne(readAll(in));
      ++replayed;
    }
  }
  std::printf("replayed %u inputs\n", replayed);
  return replayed == 0 ? 1 : 0;
}
