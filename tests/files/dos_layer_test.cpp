#include "files/dos_layer.h"
#include "files/line_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "files/files_fixture.h"
#include "store/line_list.h"

namespace {

using files_fixture::bytes;
using files_fixture::FilesTest;
using files_fixture::readHostFile;
using files_fixture::writeHostFile;

struct ReadLine {
  uint8_t kind;
  std::string text;
  bool operator==(const ReadLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ReadLine& line) {
  out << "{" << std::hex << int(line.kind) << std::dec << " \"";
  for (unsigned char c : line.text) {
    if (c < 0x20 || c >= 0x7F) {
      out << "\\x" << std::hex << int(c) << std::dec;
    } else {
      out << c;
    }
  }
  return out << "\"}";
}

class DosLayer : public FilesTest {
 protected:
  // Every line of `file` as the reader gives them, up to and including the LINE_EOF line.
  std::vector<ReadLine> readAll(const std::string& file, int16_t maxLineLength = 255,
                                std::vector<int16_t>* progress = nullptr) {
    writeHostFile(host("IN.TXT"), file);
    dosInit(nullptr, editBuffer(), maxLineLength);
    int16_t handle = 0;
    EXPECT_EQ(dosOpenRead(bytes("A:\\IN.TXT"), &handle), 0);
    std::vector<ReadLine> lines;
    uint8_t buffer[LINE_BUFFER_BYTES];
    for (int guard = 0; guard < 1000000; ++guard) {
      const int16_t step = dosReadLine(handle, buffer);
      if (progress) progress->push_back(step);
      lines.push_back({buffer[0], reinterpret_cast<const char*>(buffer + 1)});
      // The count the loader stores the line by: up to and with its first NUL.
      EXPECT_EQ(dosReadLineBytes(), std::strlen(reinterpret_cast<const char*>(buffer)) + 1);
      if (buffer[0] == LINE_EOF) break;
    }
    EXPECT_EQ(dosClose(handle), 0);
    return lines;
  }
};

constexpr uint8_t CRLF = LINE_CRLF, CONT = LINE_CONTINUED, END = LINE_EOF;

TEST_F(DosLayer, ReaderFollowsTheLineRules) {
  const std::string a255(255, 'a'), a254(254, 'a'), a250(250, 'a');
  struct Case {
    const char* name;
    std::string file;
    int16_t maxLineLength;
    std::vector<ReadLine> lines;
    uint16_t dropped;
  } cases[] = {
      {"empty file", "", 255, {{END, ""}}, 0},
      {"no line end", "abc", 255, {{END, "abc"}}, 0},
      {"CR LF", "abc\r\n", 255, {{CRLF, "abc"}, {END, ""}}, 0},
      {"lone CR and LF", "x\ry\nz\r\n", 255, {{CRLF, "x\ry\nz"}, {END, ""}}, 0},
      {"Shift-JIS",
       "\x82\xa0\x8a\xbf\r\n\xb1",
       255,
       {{CRLF, "\x82\xa0\x8a\xbf"}, {END, "\xb1"}},
       0},
      {"long line",
       std::string(300, 'a') + "\r\n",
       255,
       {{CONT, a255}, {CRLF, std::string(45, 'a')}, {END, ""}},
       0},
      {"pair crossing the limit",
       a254 + "\x82\xa0\r\n",
       255,
       {{CONT, a254}, {CRLF, "\x82\xa0"}, {END, ""}},
       0},
      {"TAB crossing the limit",
       a250 + "\tb\r\n",
       255,
       {{CONT, a250}, {CRLF, "\tb"}, {END, ""}},
       0},
      {"TAB stops every 8", "\t\tab", 17, {{CONT, "\t\ta"}, {END, "b"}}, 0},
      {"small maximum", "abcdefghij", 8, {{CONT, "abcdefgh"}, {END, "ij"}}, 0},
      {"^Z ends the text",
       "ab\r\ncd\x1a"
       "ef\r\n",
       255,
       {{CRLF, "ab"}, {END, "cd"}},
       DROPPED_AFTER_EOF},
      {"final ^Z drops nothing", "ab\r\n\x1a", 255, {{CRLF, "ab"}, {END, ""}}, 0},
      // A file padded to its last record with ^Z bytes holds no text behind the first.
      {"^Z padding drops nothing", "ab\r\n\x1a\x1a\x1a\x1a", 255, {{CRLF, "ab"}, {END, ""}}, 0},
      {"^Z padding with a byte behind it",
       "ab\r\n\x1a\x1a\x1a"
       "x",
       255,
       {{CRLF, "ab"}, {END, ""}},
       DROPPED_AFTER_EOF},
      {"NUL ends the stored text",
       std::string("a\0b\r\nc", 6),
       255,
       {{CRLF, "a"}, {END, "c"}},
       DROPPED_AFTER_NUL},
      {"lead byte at the end", "ab\x82", 255, {{END, "ab\x82"}}, 0},
      {"lead byte takes the CR", "a\x82\r\nb", 255, {{END, "a\x82\r\nb"}}, 0},
      {"lead byte takes a ^Z", "\x81\x1a\r\n", 255, {{CRLF, "\x81\x1a"}, {END, ""}}, 0},
      {"pair whose trail looks like a lead byte before CR",
       "\x88\x9f\x88\x9f\r\n",
       255,
       {{CRLF, "\x88\x9f\x88\x9f"}, {END, ""}},
       0},
      {"lead byte after such a pair takes the CR",
       "\x88\x9f\x82\r\nb",
       255,
       {{END, "\x88\x9f\x82\r\nb"}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readAll(c.file, c.maxLineLength), c.lines);
    EXPECT_EQ(dosReadDroppedBytes(), c.dropped);
  }
}

// The line rules read byte by byte from the file's start, as a reference for the reader's bulk
// steps: a lead byte takes the next byte unless the data ends there, it is a NUL, or it is a ^Z
// that is the file's last byte; CR LF ends a line, ^Z or the end of the data ends the text; a
// character or TAB that would pass the maximum continues the line; a NUL ends the stored text.
std::vector<ReadLine> readByRules(const std::string& file, uint16_t maxColumns) {
  std::vector<ReadLine> lines;
  size_t at = 0;
  const auto byteAt = [&](size_t i) { return i < file.size() ? uint8_t(file[i]) : uint8_t(0x1a); };
  for (;;) {
    std::string text;
    uint16_t column = 0;
    uint8_t kind = LINE_CONTINUED;
    for (;;) {
      const uint8_t byte = byteAt(at), next = byteAt(at + 1);
      if (byte == 0x1a) {
        kind = LINE_EOF;
        break;
      }
      if (byte == '\t') {
        const uint16_t stop = static_cast<uint16_t>((column / 8 + 1) * 8);
        if (stop > maxColumns) break;
        text += char(byte);
        ++at;
        column = stop;
        continue;
      }
      if (isLeadByte(byte) && at + 1 != file.size() && next != 0 &&
          !(next == 0x1a && at + 2 == file.size())) {
        if (column + 2 > maxColumns) break;
        text += {char(byte), char(next)};
        at += 2;
        column = static_cast<uint16_t>(column + 2);
        continue;
      }
      if (byte == '\r' && next == '\n') {
        at += 2;
        kind = LINE_CRLF;
        break;
      }
      if (column + 1 > maxColumns) break;
      text += char(byte);
      ++at;
      ++column;
    }
    lines.push_back({kind, text.substr(0, text.find('\0'))});
    if (kind == LINE_EOF) return lines;
  }
}

// Lines are cut at tab stops of 8, whatever -T says; where the stops in effect would show a line
// wider (stops of 3, 5, 6 or 7 can pass a stop of 8), also where that width would pass the
// maximum, so that no line is shown wider than it.
TEST_F(DosLayer, ReaderCutsAtTabStopsOfEightAndWhereTheShownLineWouldPassTheMaximum) {
  struct Case {
    uint16_t tabWidth;
    int16_t maxColumns;
    const char* file;
    std::vector<ReadLine> lines;
  } cases[] = {
      {8, 8, "abc\tdefgh", {{CONT, "abc\t"}, {END, "defgh"}}},
      {5, 8, "abc\tdefgh", {{CONT, "abc\t"}, {END, "defgh"}}},
      {4, 8, "abc\tdefgh", {{CONT, "abc\t"}, {END, "defgh"}}},
      {2, 10, "a\tbcdefgh", {{CONT, "a\tbc"}, {END, "defgh"}}},
      {8, 8, "abcdefg\tx", {{CONT, "abcdefg\t"}, {END, "x"}}},
      // Shown 9 and 14 wide with stops of 3 and 7: the TAB starts the next fragment.
      {3, 8, "abcdefg\tx", {{CONT, "abcdefg"}, {CONT, "\t"}, {END, "x"}}},
      {7, 8, "abcdefg\tx", {{CONT, "abcdefg"}, {CONT, "\t"}, {END, "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "-T" << c.tabWidth << " -W" << c.maxColumns << " " << c.file);
    EditorSettings.tabWidth = static_cast<int16_t>(c.tabWidth);
    EXPECT_EQ(readAll(c.file, c.maxColumns), c.lines);
  }
  EditorSettings.tabWidth = DEFAULT_TAB_WIDTH;
}

// Random texts of the bytes the rules turn on (pairs with trails inside and outside the lead
// range, CR, LF, TAB, NUL, ^Z) over several buffer fills: the reader gives the lines the rules do.
TEST_F(DosLayer, ReaderAgreesWithTheLineRulesOnRandomTexts) {
  const uint8_t alphabet[] = {'a',  'a',  'a',  ' ',  '\t', '\r', '\r', '\n', '\n', 0x82, 0x88,
                              0x9f, 0xe0, 0xfc, 0xa0, 0x40, 0xb1, 0x82, 0x9f, 0x00, 0x1a};
  uint32_t seed = 12345;
  const auto random = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int round = 0; round < 150; ++round) {
    const uint16_t maxColumns =
        static_cast<uint16_t>(std::array<int, 4>{8, 17, 64, 255}[round % 4]);
    std::string file;
    const size_t size = random(round % 10 == 0 ? 9000 : 700);
    const bool longLines = round % 3 == 0;  // fewer line ends: runs reach the column limit
    for (size_t i = 0; i < size; ++i) {
      uint8_t byte = alphabet[random(sizeof alphabet)];
      if ((byte == 0x00 || byte == 0x1a) && random(8) != 0) byte = 'b';  // rare: they end things
      if (longLines && (byte == '\r' || byte == '\n') && random(10) != 0) byte = 0x88;
      file += char(byte);
    }
    SCOPED_TRACE(testing::Message() << "round " << round << ", maximum " << maxColumns);
    ASSERT_EQ(readAll(file, static_cast<int16_t>(maxColumns)), readByRules(file, maxColumns));
  }
}

// Joins the lines back as the writer would (continued lines without a line end).
std::string joined(const std::vector<ReadLine>& lines) {
  std::string out;
  for (const ReadLine& line : lines) {
    out += line.text;
    if (line.kind == LINE_CRLF) out += "\r\n";
  }
  return out;
}

TEST_F(DosLayer, RefillsKeepEveryByteAcrossBufferBoundaries) {
  // Lines of varying lengths with pairs and CR LFs, so that pairs, CR LFs and ends of data fall
  // on the 4,096-byte steps of the buffer.
  std::string pattern;
  for (int i = 0; pattern.size() < 30000; ++i) {
    pattern += std::string(i % 37, 'x') + "\x82\xa0" + (i % 5 == 0 ? "\r" : "") + "\r\n";
  }
  for (size_t size : {4095u, 4096u, 4097u, 8191u, 8192u, 8193u, 12288u, 30000u}) {
    for (size_t shift : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << size << " bytes, shifted " << shift);
      const std::string file = std::string(shift, 'y') + pattern.substr(0, size - shift);
      std::vector<int16_t> progress;
      const std::vector<ReadLine> lines = readAll(file, 255, &progress);
      ASSERT_EQ(lines.back().kind, LINE_EOF);
      // A pair cut by the end of the data keeps its lead byte alone; all else comes back.
      EXPECT_EQ(joined(lines), file);
      EXPECT_EQ(dosReadError(), 0);
      for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
      EXPECT_GE(progress.back(), 62);
      EXPECT_LE(progress.back(), 63);
    }
  }
}

TEST_F(DosLayer, ProgressIsRightForFilesOverFourMebibytes) {
  const std::string line = std::string(250, 'p') + "\r\n";
  std::string file;
  while (file.size() < 5u * 1024 * 1024) file += line;
  writeHostFile(host("BIG.TXT"), file);
  int16_t handle = 0;
  ASSERT_EQ(dosOpenRead(bytes("BIG.TXT"), &handle), 0);
  uint8_t buffer[LINE_BUFFER_BYTES];
  const size_t lines = file.size() / line.size();
  int16_t progress = 0;
  for (size_t i = 0; i < lines / 2; ++i) progress = dosReadLine(handle, buffer);
  EXPECT_EQ(progress, 31);
  for (size_t i = lines / 2; i < lines; ++i) progress = dosReadLine(handle, buffer);
  EXPECT_EQ(progress, 63);
  EXPECT_EQ(dosReadLine(handle, buffer), 63);
  EXPECT_EQ(buffer[0], LINE_EOF);
  EXPECT_EQ(dosClose(handle), 0);
}

TEST_F(DosLayer, ReadErrorEndsTheDataAndIsKept) {
  std::string file;
  for (int i = 0; i < 1000; ++i) file += "line of text\r\n";
  writeHostFile(host("IN.TXT"), file);
  int16_t handle = 0;
  ASSERT_EQ(dosOpenRead(bytes("IN.TXT"), &handle), 0);
  faults().failNext(pc98::HostCall::Read, EIO);
  uint8_t buffer[LINE_BUFFER_BYTES];
  int lines = 0;
  while (dosReadLine(handle, buffer) >= 0 && buffer[0] != LINE_EOF) ++lines;
  EXPECT_NE(dosReadError(), 0);
  EXPECT_LT(lines, 1000);
  EXPECT_GE(lines, 4096 / 14);
  EXPECT_EQ(dosClose(handle), 0);
}

TEST_F(DosLayer, OpenReadFailuresLeaveNoHandleOpen) {
  int16_t handle = 0;
  EXPECT_EQ(dosOpenRead(bytes("MISSING.TXT"), &handle), 2);
  EXPECT_EQ(dosOpenRead(bytes("NODIR\\A.TXT"), &handle), 3);

  writeHostFile(host("A.TXT"), "abc");
  faults().failNext(pc98::HostCall::Read, EIO);
  EXPECT_NE(dosOpenRead(bytes("A.TXT"), &handle), 0);
  // The handle of the failed open was given back: the next open gets the same number.
  int16_t first = 0, second = 0;
  ASSERT_EQ(dosOpenRead(bytes("A.TXT"), &first), 0);
  EXPECT_EQ(dosClose(first), 0);
  faults().failNext(pc98::HostCall::Read, EIO);
  EXPECT_NE(dosOpenRead(bytes("A.TXT"), &second), 0);
  ASSERT_EQ(dosOpenRead(bytes("A.TXT"), &second), 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(dosClose(second), 0);
}

TEST_F(DosLayer, WriterGathersLinesAcrossBufferEndsWithoutLosingAByte) {
  // Lines of 1 to 255 bytes, well past several buffers, with a line that ends just at a buffer's
  // end: the file holds every line in order.
  uint8_t directory[TEMP_PATH_BUFFER_SIZE] = "A:\\";
  int16_t handle = 0;
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) lines.push_back(std::string(1 + (i * 37) % 255, 'a' + i % 26));
  lines.push_back(std::string(IO_BUFFER_BYTES - 2, 'z'));
  lines.push_back("end");
  ASSERT_EQ(dosCreateTemp(directory, &handle, static_cast<uint16_t>(lines.size())), 0);
  std::string expected;
  int16_t progress = 0;
  for (const std::string& line : lines) {
    const std::string stored = "\x0d" + line;
    ASSERT_EQ(dosWriteLine(handle, bytes(stored.c_str()), &progress), 0);
    expected += line + "\r\n";
  }
  // The progress counts the lines the buffer writes took, not those still waiting.
  EXPECT_GT(progress, 0);
  EXPECT_LT(progress, 64);
  ASSERT_EQ(dosFlushLines(handle), 0);
  ASSERT_EQ(dosClose(handle), 0);
  std::string written;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    written = readHostFile(entry.path());
  }
  EXPECT_EQ(written, expected);
}

TEST_F(DosLayer, WriterEndsLinesByKindAndReportsShortWrites) {
  uint8_t directory[TEMP_PATH_BUFFER_SIZE] = "A:\\";
  int16_t handle = 0;
  ASSERT_EQ(dosCreateTemp(directory, &handle, 4), 0);
  const std::string name(reinterpret_cast<const char*>(directory));
  ASSERT_GT(name.size(), 3u);
  EXPECT_EQ(name.substr(0, 3), "A:\\");
  int16_t progress = -1;
  const char* lines[] = {
      "\x0d"
      "ab",
      "\x0a"
      "cd",
      "\x0d",
      "\x1a"
      "e"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(dosWriteLine(handle, bytes(lines[i]), &progress), 0);
    EXPECT_EQ(progress, 0) << "lines still waiting count as written";
  }
  // The lines wait in the buffer and reach DOS in one write, where a short write shows; only
  // the lines DOS took count for the progress.
  ASSERT_EQ(dosFlushLines(handle), 0);
  ASSERT_EQ(dosWriteLine(handle, bytes("\x0dxyz"), &progress), 0);
  EXPECT_EQ(progress, 64);
  faults().shortNextWrite(1);
  EXPECT_EQ(dosFlushLines(handle), SHORT_WRITE);
  ASSERT_EQ(dosClose(handle), 0);
  // The one host file of the drive is the temporary file.
  std::string written;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    written = readHostFile(entry.path());
  }
  EXPECT_EQ(written.substr(0, 11), std::string("ab\r\ncd\r\ne\x1ax", 11));
  // A temporary file in the current directory, named with an empty directory part.
  uint8_t here[TEMP_PATH_BUFFER_SIZE] = "";
  ASSERT_EQ(dosCreateTemp(here, &handle, 1), 0);
  EXPECT_GT(textLength(here), 0u);
  EXPECT_EQ(dosClose(handle), 0);
  EXPECT_EQ(dosDelete(here), 0);
}

TEST_F(DosLayer, NormalizeAndSplitPaths) {
  struct Case {
    const char* path;
    int16_t result;
    const char* normalised;
    const char* directory;
    const char* base;
    const char* extension;
  } cases[] = {
      {"a:\\dir\\abcdefgh.txt", 0, "A:\\DIR\\ABCDEFGH.TXT", "A:\\DIR\\", "ABCDEFGH", ".TXT"},
      {"A:\\DIR\\ABCDEFGHI.TXT", 3, "A:\\DIR\\ABCDEFGHI.TXT", "A:\\DIR\\", "", ""},
      {"A:\\X.ABCD", 3, "A:\\X.ABCD", "A:\\", "", ""},
      {"A:\\DIR\\", 0, "A:\\DIR\\", "A:\\DIR\\", "", ""},
      {" my file . c ", 0, "MYFILE.C", "", "MYFILE", ".C"},
      {"b:name", 0, "B:NAME", "B:", "NAME", ""},
      {"dir/sub/x.y", 0, "DIR/SUB/X.Y", "DIR/SUB/", "X", ".Y"},
      // 0x5C as the trail of a pair is no separator; letters in pairs stay as they are.
      {"\x95\x5c\\\x95\x5c"
       "a.b",
       0,
       "\x95\x5c\\\x95\x5c"
       "A.B",
       "\x95\x5c\\",
       "\x95\x5c"
       "A",
       ".B"},
      {"\x82\x61x", 0, "\x82\x61X", "", "\x82\x61X", ""},
      {"ab\x82", 0, "AB\x82", "", "AB\x82", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    uint8_t path[64], directory[64], base[BASE_NAME_BYTES], extension[EXTENSION_BYTES];
    copyTextFitting(path, bytes(c.path), sizeof path);
    EXPECT_EQ(dosSplitPath(path, directory, base, extension), c.result);
    EXPECT_STREQ(reinterpret_cast<char*>(path), c.normalised);
    EXPECT_STREQ(reinterpret_cast<char*>(directory), c.directory);
    EXPECT_STREQ(reinterpret_cast<char*>(base), c.base);
    EXPECT_STREQ(reinterpret_cast<char*>(extension), c.extension);
  }
}

std::string text(const uint8_t* bytes) {
  return reinterpret_cast<const char*>(bytes);
}

TEST_F(DosLayer, CurrentDirectoryAndChanges) {
  std::filesystem::create_directories(host("DIR/SUB"));
  uint8_t cwd[64];
  EXPECT_EQ(dosGetCwd(cwd), 0);
  EXPECT_EQ(text(cwd), "A:\\");

  uint8_t path[64] = "A:\\DIR\\";
  EXPECT_EQ(dosChangeDir(path), 0);
  EXPECT_EQ(dosGetCwd(cwd), 0);
  EXPECT_EQ(text(cwd), "A:\\DIR\\");

  uint8_t relative[64] = "sub";
  EXPECT_EQ(dosChangeDir(relative), 0);
  EXPECT_EQ(dosGetCwd(cwd), 0);
  EXPECT_EQ(text(cwd), "A:\\DIR\\SUB\\");

  uint8_t drive[64] = "a:";
  EXPECT_EQ(dosChangeDir(drive), 0);
  EXPECT_EQ(dosGetCwd(cwd), 0);
  EXPECT_EQ(text(cwd), "A:\\DIR\\SUB\\");  // only the drive was selected

  uint8_t missing[64] = "A:\\NONE\\\\";
  EXPECT_EQ(dosChangeDir(missing), 3);
  EXPECT_EQ(text(missing), "A:\\NONE");
  uint8_t otherDrive[64] = "Q:";
  EXPECT_EQ(dosChangeDir(otherDrive), 3);
  uint8_t empty[64] = "";
  EXPECT_EQ(dosChangeDir(empty), 0);
}

TEST_F(DosLayer, CurrentDirectoryThatDoesNotFitIsRefused) {
  // Seven levels of eight-letter names: A:\ + 62 bytes + '\' would need 67 bytes.
  std::string hostPath = dir.path;
  for (int level = 0; level < 7; ++level) {
    hostPath += "/DEEPNAME";
    std::filesystem::create_directory(hostPath);
    uint8_t step[64] = "DEEPNAME";
    ASSERT_EQ(dosChangeDir(step), 0) << level;
  }
  uint8_t cwd[64] = "junk";
  EXPECT_EQ(dosGetCwd(cwd), 3);
  EXPECT_EQ(cwd[0], 0);
  uint8_t up[64] = "..";
  ASSERT_EQ(dosChangeDir(up), 0);
  EXPECT_EQ(dosGetCwd(cwd), 0);
  EXPECT_EQ(textLength(cwd), 3u + 6 * 9);
}

TEST_F(DosLayer, ListingBuildsSortedEntries) {
  std::filesystem::create_directories(host("SUB/INNER"));
  std::filesystem::create_directories(host("AB"));
  std::filesystem::create_directories(host("A.X"));
  writeHostFile(host("ZETA.TXT"), "");
  writeHostFile(host("ABC"), std::string(12345, 'x'));
  writeHostFile(host("SUB/ONE.C"), "1234567");
  uint16_t count = 0;
  ASSERT_EQ(dosListDir(bytes("*.*"), &count), 0);
  ASSERT_EQ(count, 5u);
  const uint8_t* records = editBufferBytes();
  auto record = [&](int i) {
    return std::string(reinterpret_cast<const char*>(records + i * 38), 37);
  };
  EXPECT_EQ(record(0).substr(0, 23), "DA       .X\\  <DIR>    ");
  EXPECT_EQ(record(1).substr(0, 23), "DAB\\          <DIR>    ");
  EXPECT_EQ(record(2).substr(0, 23), "DSUB\\         <DIR>    ");
  EXPECT_EQ(record(3).substr(0, 23), "FABC             12345 ");
  EXPECT_EQ(record(4).substr(0, 23), "FZETA    .TXT        0 ");
  EXPECT_EQ(records[5 * 38], 0);
  // Date and time fields: YY-MM-DD and H:MM with the hour's last digit at offset 33.
  const std::string stamp = record(4).substr(23);
  EXPECT_EQ(stamp[2], '-');
  EXPECT_EQ(stamp[5], '-');
  EXPECT_EQ(stamp[11], ':');

  uint8_t sub[64] = "SUB";
  ASSERT_EQ(dosChangeDir(sub), 0);
  ASSERT_EQ(dosListDir(bytes("*.*"), &count), 0);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(record(0).substr(0, 23), "D..\\          <DIR>    ");
  EXPECT_EQ(record(1).substr(0, 23), "DINNER\\       <DIR>    ");
  EXPECT_EQ(record(2).substr(0, 23), "FONE     .C          7 ");

  uint8_t inner[64] = "INNER";
  ASSERT_EQ(dosChangeDir(inner), 0);
  ASSERT_EQ(dosListDir(bytes("*.*"), &count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_NE(dosListDir(bytes("*.C"), &count), 0);
  EXPECT_EQ(count, 0u);
}

TEST_F(DosLayer, ListingStopsAtTwoHundredEntries) {
  for (int i = 0; i < 230; ++i) writeHostFile(host("F" + std::to_string(i)), "");
  uint16_t count = 0;
  ASSERT_EQ(dosListDir(bytes("*.*"), &count), 0);
  EXPECT_EQ(count, DIR_ENTRY_MAX);
  const uint8_t* records = editBufferBytes();
  for (int i = 1; i < count; ++i) {
    EXPECT_LT(std::memcmp(records + (i - 1) * 38, records + i * 38, 38), 0) << i;
  }
}

TEST_F(DosLayer, ProbeNewCreatesNothingAndKeepsExistingFiles) {
  writeHostFile(host("OLD.TXT"), "keep");
  EXPECT_EQ(dosProbeNew(bytes("OLD.TXT")), 80);
  EXPECT_EQ(readHostFile(host("OLD.TXT")), "keep");
  EXPECT_EQ(dosProbeNew(bytes("NEW.TXT")), 0);
  EXPECT_FALSE(std::filesystem::exists(host("new.txt")));
  EXPECT_FALSE(std::filesystem::exists(host("NEW.TXT")));
  EXPECT_NE(dosProbeNew(bytes("NODIR\\NEW.TXT")), 0);
}

TEST_F(DosLayer, RenameAndDelete) {
  writeHostFile(host("a.txt"), "x");
  EXPECT_EQ(dosRename(bytes("A.TXT"), bytes("B.TXT")), 0);
  EXPECT_EQ(dosDelete(bytes("B.TXT")), 0);
  EXPECT_EQ(dosDelete(bytes("B.TXT")), 2);
}

TEST_F(DosLayer, CommandTailThatDoesNotFitIsRefused) {
  EXPECT_EQ(dosExec(bytes("\\COMMAND.COM"), bytes(std::string(67, 'x').c_str())),
            DOS_TAIL_TOO_LONG);
}

struct ComspecCase {
  const char* name;
  std::vector<std::string> environment;
  std::string expected;
};

// A failing case is named in gtest's messages, not shown as its bytes.
void PrintTo(const ComspecCase& testCase, std::ostream* out) {
  *out << testCase.name;
}

class Comspec : public files_fixture::FilesTest, public testing::WithParamInterface<ComspecCase> {
 protected:
  Comspec() : FilesTest(GetParam().environment) {}
};

TEST_P(Comspec, ComesFromTheEnvironmentOrTheDefault) {
  uint8_t buffer[64];
  dosGetComspec(buffer);
  EXPECT_EQ(text(buffer), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    DosLayer, Comspec,
    testing::Values(
        ComspecCase{"absent", {"PATH=/bin"}, "\\COMMAND.COM"},
        ComspecCase{"set", {"PATH=/bin", "COMSPEC=A:\\DOS\\COMMAND.COM"}, "A:\\DOS\\COMMAND.COM"},
        ComspecCase{"longest", {"COMSPEC=" + std::string(63, 'c')}, std::string(63, 'c')},
        ComspecCase{"too long", {"COMSPEC=" + std::string(64, 'c')}, "\\COMMAND.COM"},
        ComspecCase{"other name", {"COMSPECX=A:\\X.COM"}, "\\COMMAND.COM"}),
    [](const testing::TestParamInfo<ComspecCase>& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return name;
    });

}  // namespace
