// The DOS file services with host text formats: what DOS reads from a file in another format,
// and the machine's services through which a program writes a text back in its format.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "machine/base/shift_jis.h"
#include "machine/files/dos_fixture.h"
#include "machine/files/host_text_format.h"

namespace {

using dos_fixture::BUFFER;
using dos_fixture::DosMachine;
using dos_fixture::DTA;
using dos_fixture::readHostFile;
using dos_fixture::SCRATCH;
using dos_fixture::writeHostFile;
using pc98::Registers;

constexpr uint16_t NOTICE = BUFFER + 0x800;

std::string sjis(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(pc98::utf8ToShiftJis(utf8, out)) << utf8;
  return out;
}

// One of the machine's text format services (interrupt 2Fh, AH=D8h) on handle BX; a notice
// comes to ES:DI = NOTICE.
Registers service(DosMachine& d, uint16_t ax, uint16_t bx, uint16_t cx = 0) {
  Registers regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  regs.es = SCRATCH;
  regs.di = NOTICE;
  d.m.interrupt(0x2F, regs);
  return regs;
}

std::string notice(DosMachine& d, uint16_t handle) {
  const Registers regs = service(d, 0xD806, handle, 200);
  EXPECT_FALSE(regs.carry);
  return d.getString(NOTICE);
}

uint32_t seek(DosMachine& d, uint16_t handle, uint8_t origin, int32_t offset) {
  const auto raw = static_cast<uint32_t>(offset);
  Registers regs = d.handleCall(static_cast<uint16_t>(0x4200 | origin), handle,
                                static_cast<uint16_t>(raw >> 16), static_cast<uint16_t>(raw));
  EXPECT_FALSE(regs.carry) << "seeking: error " << regs.ax;
  return (static_cast<uint32_t>(regs.dx) << 16) | regs.ax;
}

// The size find-first reports for a name.
uint32_t foundSize(DosMachine& d, const std::string& name) {
  Registers regs = d.call(0x4E00, name);
  EXPECT_FALSE(regs.carry);
  const uint8_t* found = d.m.farPointer(SCRATCH, DTA);
  return found[0x1A] | found[0x1B] << 8 | found[0x1C] << 16 |
         static_cast<uint32_t>(found[0x1D]) << 24;
}

std::string readAll(DosMachine& d, uint16_t handle, uint16_t piece) {
  std::string text;
  for (std::string got; !(got = d.read(handle, piece)).empty();) text += got;
  return text;
}

// A UTF-8 text with LF line ends reads as Shift-JIS with CR LF, in pieces of any size; its size
// while it is open is the size DOS reads, its positions are DOS's, and the program learns its
// format.
TEST(DosTextFormats, AUtf8TextReadsAsItsDosForm) {
  DosMachine d;
  std::string file, dos;
  for (int i = 0; i < 3000; ++i) {
    file += "行" + std::to_string(i) + "：日本語のテキスト\n";
    dos += sjis("行" + std::to_string(i) + "：日本語のテキスト\r\n");
  }
  writeHostFile(d.host("notes.txt"), file);
  const uint16_t handle = d.open("NOTES.TXT");
  EXPECT_EQ(foundSize(d, "NOTES.TXT"), dos.size());
  EXPECT_EQ(readAll(d, handle, 4093), dos);
  EXPECT_EQ(seek(d, handle, 2, 0), dos.size());
  EXPECT_EQ(seek(d, handle, 0, 50001), 50001u);
  EXPECT_EQ(d.read(handle, 50), dos.substr(50001, 50));
  EXPECT_EQ(seek(d, handle, 1, -51), 50000u);
  EXPECT_EQ(d.read(handle, 7), dos.substr(50000, 7));
  const Registers format = service(d, 0xD804, handle);
  EXPECT_FALSE(format.carry);
  EXPECT_EQ(format.ax, pc98::TEXT_FORMAT_UTF8_LF);
  EXPECT_EQ(notice(d, handle), "");
  d.close(handle);
  EXPECT_EQ(foundSize(d, "NOTES.TXT"), file.size());
  ASSERT_EQ(d.m.files().textFormatReport().size(), 1u);
  EXPECT_EQ(d.m.files().textFormatReport()[0],
            "kiva: read " + d.host("notes.txt") + " as UTF-8, LF line ends");
}

// A file written through a handle given a format gets the text in that format, whatever pieces
// the program writes; the end's report names the file once it takes its name.
TEST(DosTextFormats, AFileWrittenInAFormatTakesIt) {
  DosMachine d;
  const std::string dos = sjis("見出し\r\n本文の行\r\nｶﾅ\r\n") + "\x1A";
  Registers regs = d.call(0x5A00, "A:\\");
  ASSERT_FALSE(regs.carry);
  const uint16_t handle = regs.ax;
  const std::string temporary = d.getString(dos_fixture::FIRST_STRING);
  EXPECT_FALSE(service(d, 0xD805, handle, pc98::TEXT_FORMAT_UTF8_LF | pc98::TEXT_FORMAT_BOM).carry);
  for (size_t at = 0; at < dos.size(); at += 5) {
    const std::string piece = dos.substr(at, 5);
    regs = d.write(handle, piece);
    ASSERT_FALSE(regs.carry);
    EXPECT_EQ(regs.ax, piece.size());
  }
  d.close(handle);
  EXPECT_FALSE(d.call(0x5600, temporary, 0, "A:\\NOTES.TXT").carry);
  EXPECT_EQ(readHostFile(d.host("notes.txt")), "\xEF\xBB\xBF見出し\n本文の行\nｶﾅ\n");
  ASSERT_EQ(d.m.files().textFormatReport().size(), 1u);
  EXPECT_EQ(
      d.m.files().textFormatReport()[0],
      "kiva: saved " + d.host("notes.txt") + " as UTF-8 with a byte-order mark, LF line ends");
}

TEST(DosTextFormats, AFormatIsGivenOnlyToAFileBeingWritten) {
  DosMachine d;
  writeHostFile(d.host("a.txt"), "x\n");
  const uint16_t reading = d.open("A.TXT");
  EXPECT_EQ(service(d, 0xD805, reading, pc98::TEXT_FORMAT_UTF8_LF).ax, pc98::DOS_ACCESS_DENIED);
  Registers created = d.call(0x3C00, "A:\\B.TXT");
  ASSERT_FALSE(created.carry);
  EXPECT_EQ(service(d, 0xD805, created.ax, 0x10).ax, pc98::DOS_INVALID_DATA);
  EXPECT_FALSE(d.write(created.ax, "x").carry);  // a file begun without a format keeps none
  EXPECT_EQ(service(d, 0xD805, created.ax, pc98::TEXT_FORMAT_UTF8_LF).ax, pc98::DOS_ACCESS_DENIED);
  EXPECT_EQ(service(d, 0xD805, 19, pc98::TEXT_FORMAT_UTF8_LF).ax, pc98::DOS_INVALID_HANDLE);
  EXPECT_EQ(service(d, 0xD804, 19).ax, pc98::DOS_INVALID_HANDLE);
  d.close(reading);
  d.close(created.ax);
}

// Bytes the format cannot hold fail the write (or the close, for the text's last byte); the
// program learns why from the notice, which stays until the handle is opened again.
TEST(DosTextFormats, RefusedBytesFailTheWriteAndSayWhy) {
  DosMachine d;
  Registers created = d.call(0x3C00, "A:\\OUT.TXT");
  ASSERT_FALSE(created.carry);
  const uint16_t handle = created.ax;
  service(d, 0xD805, handle, pc98::TEXT_FORMAT_UTF8_LF);
  EXPECT_FALSE(d.write(handle, "fine\r\n").carry);
  const Registers refused = d.write(handle, "x\x80y");
  EXPECT_TRUE(refused.carry);
  EXPECT_EQ(refused.ax, pc98::DOS_INVALID_DATA);
  std::string text;
  ASSERT_TRUE(pc98::shiftJisToUtf8(notice(d, handle), text));
  EXPECT_EQ(text, "2行目の0x80はUTF-8にできない文字なので保存できません");
  // Cut to the room given, at a character's end.
  EXPECT_EQ(service(d, 0xD806, handle, 6).ax, 5u);
  // The file lacks what was refused: its close fails too.
  EXPECT_TRUE(d.handleCall(0x3E00, handle).carry);

  created = d.call(0x3C00, "A:\\LAST.TXT");
  ASSERT_EQ(created.ax, handle);
  EXPECT_EQ(notice(d, handle), "");
  service(d, 0xD805, handle, pc98::TEXT_FORMAT_UTF8_LF);
  EXPECT_FALSE(d.write(handle, "end\x82").carry);  // the lead byte waits for its trail
  const Registers closed = d.handleCall(0x3E00, handle);
  EXPECT_TRUE(closed.carry);
  EXPECT_EQ(closed.ax, pc98::DOS_INVALID_DATA);
  EXPECT_NE(notice(d, handle), "");
}

// A text that would not come back whole reads as its bytes, with a notice; with the formats
// off every file reads as its bytes, and texts without a file are DOS texts.
TEST(DosTextFormats, TextsReadAsTheirBytes) {
  DosMachine d;
  const std::string cafe = "caf\xC3\xA9\n\xE6\x97\xA5\n";
  writeHostFile(d.host("cafe.txt"), cafe);
  uint16_t handle = d.open("CAFE.TXT");
  EXPECT_EQ(readAll(d, handle, 100), cafe);
  EXPECT_EQ(service(d, 0xD804, handle).ax, pc98::TEXT_FORMAT_NO_END_MARK);
  std::string text;
  ASSERT_TRUE(pc98::shiftJisToUtf8(notice(d, handle), text));
  EXPECT_EQ(text, "1行目のU+00E9はShift-JISにない文字です。バイトのまま読みました");
  d.close(handle);
  EXPECT_EQ(service(d, 0xD804, 0xFFFF).ax, pc98::TEXT_FORMAT_DOS);

  DosMachine off([](pc98::MachineSettings& settings) { settings.textFormats = false; });
  writeHostFile(off.host("lf.txt"), "a\nb\n");
  handle = off.open("LF.TXT");
  EXPECT_EQ(readAll(off, handle, 100), "a\nb\n");
  EXPECT_EQ(service(off, 0xD804, handle).ax, pc98::TEXT_FORMAT_DOS);
  off.close(handle);

  DosMachine utf8(
      [](pc98::MachineSettings& settings) { settings.newTextFormat = pc98::TEXT_FORMAT_UTF8_LF; });
  EXPECT_EQ(service(utf8, 0xD804, 0xFFFF).ax, pc98::TEXT_FORMAT_UTF8_LF);
}

// Bytes that no longer convert (the file changed after the look). Before the program has a
// byte, the file is read as its bytes and the notice says so; after, the read fails, since a
// short count would be the file's end to the program. No byte is made up.
TEST(DosTextFormats, AFileChangedAfterTheLookIsReadAsItIsOrFailsTheRead) {
  const auto changeByteAt = [](const std::string& path, long at) {
    FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fseek(file, at, SEEK_SET);
    std::fputc(0xFF, file);
    std::fclose(file);
  };
  DosMachine d;
  writeHostFile(d.host("notes.txt"), "ok\n日本\n");
  uint16_t handle = d.open("NOTES.TXT");
  changeByteAt(d.host("notes.txt"), 3);
  EXPECT_EQ(readAll(d, handle, 100), "ok\n\xFF\x97\xA5\xE6\x9C\xAC\n");
  EXPECT_EQ(service(d, 0xD804, handle).ax, pc98::TEXT_FORMAT_NO_END_MARK);
  EXPECT_NE(notice(d, handle), "");
  d.close(handle);
  // Nor when the program has moved on from the start.
  writeHostFile(d.host("notes.txt"), "ok\n日本\n");
  handle = d.open("NOTES.TXT");
  changeByteAt(d.host("notes.txt"), 3);
  EXPECT_EQ(seek(d, handle, 0, 1), 1u);
  EXPECT_TRUE(d.handleCall(0x3F00, handle, 100).carry);
  d.close(handle);

  // More than one host read: the second meets the change.
  std::string text;
  while (text.size() < 0x18000) text += "日本語の行\n";
  writeHostFile(d.host("long.txt"), text);
  handle = d.open("LONG.TXT");
  EXPECT_EQ(d.read(handle, 100).size(), 100u);
  changeByteAt(d.host("long.txt"), 0x14000);
  Registers failed;
  do {
    failed = d.handleCall(0x3F00, handle, 0x8000);
  } while (!failed.carry && failed.ax == 0x8000);
  EXPECT_TRUE(failed.carry);
  EXPECT_EQ(failed.ax, pc98::DOS_INVALID_DATA);
  EXPECT_NE(notice(d, handle), "");
  d.close(handle);
}

// A full disk shows as a short count at the write that does not fit, in DOS bytes as the
// program wrote them, also when they go to the host in another form.
TEST(DosTextFormats, AFullDiskIsAShortWriteInATextFormat) {
  DosMachine d;
  const dos_fixture::SmallDisk small(d);
  if (!small.error.empty()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << small.error;
  Registers regs = d.call(0x3C00, "A:\\SMALL\\FILL.TXT");
  ASSERT_FALSE(regs.carry);
  const uint16_t handle = regs.ax;
  ASSERT_FALSE(service(d, 0xD805, handle, pc98::TEXT_FORMAT_UTF8_LF).carry);
  std::string line;
  while (line.size() < 3990) line += sjis("漢字かな");
  line += "\r\n";
  bool shortWrite = false;
  for (int i = 0; i < 400 && !shortWrite; ++i) {
    Registers written = d.write(handle, line);
    ASSERT_FALSE(written.carry) << i;
    ASSERT_LE(written.ax, line.size());
    shortWrite = written.ax < line.size();
  }
  EXPECT_TRUE(shortWrite) << "the disk never filled";
  d.handleCall(0x3E00, handle);
}

// The short count of a write that filled the disk is the DOS bytes whose whole host form is in
// the file: once there is room again, the rest written from there makes the file whole. The
// disk fills at each byte of a three-byte character.
TEST(DosTextFormats, AShortWriteCountsTheDosBytesTheFileHolds) {
  for (int shift = 0; shift < 3; ++shift) {
    SCOPED_TRACE(shift);
    DosMachine d;
    const dos_fixture::SmallDisk small(d);
    if (!small.error.empty()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << small.error;
    // Two pages of the disk stay free for the text.
    writeHostFile(small.path + "/filler", std::string(512 * 1024 - 2 * 4096, 'f'));
    std::string text(static_cast<size_t>(shift), 'a');
    while (text.size() < 12000) text += "漢字かな\n";
    std::string dos;
    for (const char c : sjis(text)) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    Registers regs = d.call(0x3C00, "A:\\SMALL\\TEXT.TXT");
    ASSERT_FALSE(regs.carry);
    const uint16_t handle = regs.ax;
    ASSERT_FALSE(service(d, 0xD805, handle, pc98::TEXT_FORMAT_UTF8_LF).carry);
    const Registers written = d.write(handle, dos);
    ASSERT_FALSE(written.carry) << written.ax;
    ASSERT_LT(written.ax, dos.size()) << "the disk did not fill";
    std::filesystem::remove(small.path + "/filler");
    const Registers rest = d.write(handle, dos.substr(written.ax));
    EXPECT_EQ(rest.ax, dos.size() - written.ax);
    d.close(handle);
    EXPECT_TRUE(readHostFile(small.path + "/text.txt") == text);
  }
}

}  // namespace
