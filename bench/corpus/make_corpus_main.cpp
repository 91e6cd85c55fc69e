// Writes the benchmark texts into one folder: small.txt (5,000 lines), large.txt (25,000 lines)
// and long.txt (long lines), Shift-JIS with CR LF; with --tutor, also tutor.txt, the Japanese
// tutor file found on this machine repeated to 25,000 lines (never committed anywhere).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "corpus.h"

namespace {

bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make-corpus: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%-40s %8zu bytes\n", path.c_str(), bytes.size());
  return true;
}

// The tutor's lines with CR LF, repeated until there are `lineCount` of them.
std::string repeatedTutor(const std::string& source, int lineCount) {
  std::string text;
  int lines = 0;
  while (lines < lineCount) {
    size_t start = 0;
    while (start < source.size() && lines < lineCount) {
      size_t end = source.find('\n', start);
      if (end == std::string::npos) end = source.size();
      size_t stop = end;
      if (stop > start && source[stop - 1] == '\r') --stop;
      text.append(source, start, stop - start);
      text += "\r\n";
      ++lines;
      start = end + 1;
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  std::string tutor;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tutor") == 0 && i + 1 < argc)
      tutor = argv[++i];
    else
      folder = argv[i];
  }
  if (folder.empty()) {
    std::fprintf(stderr, "usage: make-corpus [--tutor FILE] FOLDER\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::filesystem::path root(folder);
  bool written = writeFile(root / "small.txt", corpus::makeText(corpus::smallShape())) &&
                 writeFile(root / "large.txt", corpus::makeText(corpus::largeShape())) &&
                 writeFile(root / "long.txt", corpus::makeText(corpus::longLinesShape()));
  if (written && !tutor.empty()) {
    std::ifstream in(tutor, std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (source.empty())
      std::fprintf(stderr, "make-corpus: %s is empty or unreadable; no tutor.txt\n", tutor.c_str());
    else
      written = writeFile(root / "tutor.txt", repeatedTutor(source, 25000));
  }
  return written ? 0 : 1;
}
