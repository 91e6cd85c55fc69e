#include "machine/files/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>

#include "machine/base/memory.h"
#include "machine/bios.h"
#include "machine/files/dos_fixture.h"
#include "machine/files/host_errors.h"
#include "machine/machine.h"

namespace {

using dos_fixture::DosMachine;
using dos_fixture::modeOf;
using dos_fixture::readHostFile;
using dos_fixture::writeHostFile;
using pc98::HostCall;
using pc98::Registers;

std::set<std::string> hostNames(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The editor's save: a temporary file in the directory, the old backup deleted, the file renamed
// to the backup, the temporary file renamed to the file's name.
void saveThroughTemporary(DosMachine& d, const std::string& dosName, const std::string& backup,
                          const std::string& text) {
  Registers regs = d.call(0x5A00, "A:\\");
  ASSERT_FALSE(regs.carry) << "temporary file: error " << regs.ax;
  const std::string temporary = d.getString(dos_fixture::FIRST_STRING);
  EXPECT_FALSE(d.write(regs.ax, text).carry);
  d.close(regs.ax);
  d.call(0x4100, "A:\\" + backup);
  d.call(0x5600, "A:\\" + dosName, 0, "A:\\" + backup);
  EXPECT_FALSE(d.call(0x5600, temporary, 0, "A:\\" + dosName).carry);
}

TEST(DosFiles, SaveThroughTemporaryFileKeepsHostNameAndPermissions) {
  struct Row {
    std::string host, dos, backupDos, backupHost;
    mode_t mode;
  };
  const Row rows[] = {
      {"Notes.txt", "NOTES.TXT", "NOTES.BAK", "Notes.bak", 0640},
      {"a long name.txt", "ALON~525.TXT", "ALON~525.BAK", "a long name.bak", 0644},
      {"SHOUT.TXT", "SHOUT.TXT", "SHOUT.BAK", "SHOUT.BAK", 0644},
      {"run.sh", "RUN.SH", "RUN.BAK", "run.bak", 0755},
      {"private.txt", "PRIVATE.TXT", "PRIVATE.BAK", "private.bak", 0600},
  };
  for (const Row& row : rows) {
    DosMachine d;
    writeHostFile(d.host(row.host), "old\r\n", row.mode);
    saveThroughTemporary(d, row.dos, row.backupDos, "new\r\n");
    EXPECT_EQ(hostNames(d.dir.path), (std::set<std::string>{row.host, row.backupHost})) << row.host;
    EXPECT_EQ(readHostFile(d.host(row.host)), "new\r\n") << row.host;
    EXPECT_EQ(readHostFile(d.host(row.backupHost)), "old\r\n") << row.host;
    EXPECT_EQ(modeOf(d.host(row.host)), row.mode) << row.host;
    // A second save keeps it all again, the backup taking over the old backup's mode.
    saveThroughTemporary(d, row.dos, row.backupDos, "newer\r\n");
    EXPECT_EQ(hostNames(d.dir.path), (std::set<std::string>{row.host, row.backupHost})) << row.host;
    EXPECT_EQ(readHostFile(d.host(row.host)), "newer\r\n") << row.host;
    EXPECT_EQ(readHostFile(d.host(row.backupHost)), "new\r\n") << row.host;
    EXPECT_EQ(modeOf(d.host(row.host)), row.mode) << row.host;
  }
}

TEST(DosFiles, NewFileGetsLowerCaseNameAndTheUsualMode) {
  DosMachine d;
  saveThroughTemporary(d, "NEW.TXT", "NEW.BAK", "x");
  EXPECT_EQ(hostNames(d.dir.path), std::set<std::string>{"new.txt"});
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(modeOf(d.host("new.txt")), 0666 & ~mask);
}

TEST(DosFiles, TemporaryFileIsPrivateAndNamedInTheGivenDirectory) {
  DosMachine d;
  std::filesystem::create_directory(d.host("sub"));
  for (const std::string& given : {std::string("A:\\SUB\\"), std::string("A:\\SUB")}) {
    Registers regs = d.call(0x5A00, given);
    ASSERT_FALSE(regs.carry);
    const std::string path = d.getString(dos_fixture::FIRST_STRING);
    ASSERT_EQ(path.size(), 15u) << path;
    EXPECT_EQ(path.substr(0, 7), "A:\\SUB\\");
    EXPECT_EQ(path.substr(7).find_first_not_of("0123456789ABCDEF"), std::string::npos) << path;
    std::string host;
    for (char c : path.substr(7)) host += static_cast<char>(std::tolower(c));
    EXPECT_EQ(modeOf(d.host("sub/" + host)), 0600u);
    d.close(regs.ax);
  }
  EXPECT_EQ(hostNames(d.host("sub")).size(), 2u);
}

TEST(DosFiles, CreateNewRenameAndOpenRefuseWhatDosRefuses) {
  DosMachine d;
  writeHostFile(d.host("a.txt"), "a");
  writeHostFile(d.host("b.txt"), "b");
  std::filesystem::create_directory(d.host("dir"));
  ASSERT_EQ(mkfifo(d.host("pipe").c_str(), 0644), 0);
  struct Row {
    const char* what;
    uint16_t ax;
    std::string path, second;
    uint16_t error;
  };
  const Row rows[] = {
      {"create-new on an existing file", 0x5B00, "A:\\A.TXT", "", pc98::DOS_FILE_EXISTS},
      {"create-new on a directory", 0x5B00, "A:\\DIR", "", pc98::DOS_FILE_EXISTS},
      {"rename onto an existing name", 0x5600, "A:\\A.TXT", "A:\\B.TXT", pc98::DOS_ACCESS_DENIED},
      {"rename of a missing file", 0x5600, "A:\\C.TXT", "A:\\D.TXT", pc98::DOS_FILE_NOT_FOUND},
      {"rename to another drive", 0x5600, "A:\\A.TXT", "Z:\\A.TXT", pc98::DOS_NOT_SAME_DEVICE},
      {"open a missing file", 0x3D00, "A:\\NONE.TXT", "", pc98::DOS_FILE_NOT_FOUND},
      {"open in a missing directory", 0x3D00, "A:\\NONE\\A.TXT", "", pc98::DOS_PATH_NOT_FOUND},
      {"open a directory", 0x3D00, "A:\\DIR", "", pc98::DOS_ACCESS_DENIED},
      {"open a FIFO to read", 0x3D00, "A:\\PIPE", "", pc98::DOS_ACCESS_DENIED},
      {"open a FIFO to write", 0x3D01, "A:\\PIPE", "", pc98::DOS_ACCESS_DENIED},
      {"create over a FIFO", 0x3C00, "A:\\PIPE", "", pc98::DOS_ACCESS_DENIED},
      {"delete a directory", 0x4100, "A:\\DIR", "", pc98::DOS_ACCESS_DENIED},
      {"delete a missing file", 0x4100, "A:\\NONE", "", pc98::DOS_FILE_NOT_FOUND},
      {"create an invalid name", 0x3C00, "A:\\TOOLONGNAME.TXT", "", pc98::DOS_PATH_NOT_FOUND},
      {"a path above the root", 0x3D00, "A:\\..\\A.TXT", "", pc98::DOS_PATH_NOT_FOUND},
  };
  for (const Row& row : rows) {
    Registers regs = d.call(row.ax, row.path, 0, row.second);
    EXPECT_TRUE(regs.carry) << row.what;
    EXPECT_EQ(regs.ax, row.error) << row.what;
  }
  EXPECT_EQ(readHostFile(d.host("a.txt")), "a");
  EXPECT_EQ(readHostFile(d.host("b.txt")), "b");
  EXPECT_EQ(hostNames(d.dir.path), (std::set<std::string>{"a.txt", "b.txt", "dir", "pipe"}));
}

TEST(DosFiles, RenameAcrossDirectoriesAndCreateReadBack) {
  DosMachine d;
  std::filesystem::create_directory(d.host("Sub"));
  Registers regs = d.call(0x3C00, "A:\\FILE.TXT");
  ASSERT_FALSE(regs.carry);
  EXPECT_EQ(d.write(regs.ax, "hello").ax, 5);
  d.close(regs.ax);
  EXPECT_FALSE(d.call(0x5600, "A:\\FILE.TXT", 0, "A:\\SUB\\MOVED.TXT").carry);
  EXPECT_EQ(readHostFile(d.host("Sub/moved.txt")), "hello");
  uint16_t handle = d.open("a:\\sub\\moved.txt");
  EXPECT_EQ(d.read(handle, 3), "hel");
  Registers seek = d.handleCall(0x4202, handle, 0, 0);  // to the end: the size in DX:AX
  EXPECT_EQ(seek.ax, 5);
  EXPECT_EQ(d.read(handle, 10), "");
  d.close(handle);
  EXPECT_TRUE(d.handleCall(0x3E00, handle).carry);  // closed already
}

TEST(DosFiles, WriteOfNothingTruncatesAndReadOnlyHandlesRefuseWrites) {
  DosMachine d;
  writeHostFile(d.host("f"), "0123456789");
  uint16_t handle = d.open("F", 0x02);
  d.handleCall(0x4200, handle, 0, 4);
  EXPECT_EQ(d.write(handle, "").ax, 0);
  d.close(handle);
  EXPECT_EQ(readHostFile(d.host("f")), "0123");
  handle = d.open("F", 0x40);  // read access, deny none
  Registers regs = d.write(handle, "x");
  EXPECT_TRUE(regs.carry);
  EXPECT_EQ(regs.ax, pc98::DOS_ACCESS_DENIED);
  d.close(handle);
}

// Writes wait in the handle's buffer: every other DOS service, a write to another handle and a
// close put them on the host first, and a write-out that fails later fails the close.
TEST(DosFiles, WrittenBytesReachTheHostBeforeAnyOtherServiceAndFailuresReachTheClose) {
  DosMachine d;
  Registers created = d.call(0x3C00, "A.TXT");
  ASSERT_FALSE(created.carry);
  const uint16_t a = created.ax;
  EXPECT_EQ(d.write(a, "abc").ax, 3);
  EXPECT_EQ(d.write(a, "def").ax, 3);
  Registers drive;
  drive.ax = 0x1900;
  d.m.interrupt(0x21, drive);
  EXPECT_EQ(readHostFile(d.host("a.txt")), "abcdef");
  EXPECT_EQ(d.write(a, "gh").ax, 2);
  created = d.call(0x3C00, "B.TXT");
  const uint16_t b = created.ax;
  EXPECT_EQ(d.write(b, "xyz").ax, 3);
  EXPECT_EQ(readHostFile(d.host("a.txt")), "abcdefgh") << "a write to another handle";
  d.handleCall(0x4200, b, 0, 1);  // back to offset 1
  EXPECT_EQ(d.write(b, "Y").ax, 1);
  d.close(b);
  EXPECT_EQ(readHostFile(d.host("b.txt")), "xYz");

  EXPECT_EQ(d.write(a, "ij").ax, 2);
  d.m.files().faults().failNext(pc98::HostCall::Write, ENOSPC);
  Registers closed = d.handleCall(0x3E00, a);
  EXPECT_TRUE(closed.carry) << "the bytes never reached the file";
  EXPECT_EQ(readHostFile(d.host("a.txt")), "abcdefgh");
  EXPECT_TRUE(d.handleCall(0x3E00, a).carry) << "closed all the same";

  // A write-out that meets a device fault: the handler (which makes DOS calls of its own, as the
  // editor's dialog does) answers retry once; the bytes reach the file once.
  created = d.call(0x3C00, "C.TXT");
  const uint16_t c = created.ax;
  EXPECT_EQ(d.write(c, "text").ax, 4);
  int calls = 0;
  d.m.dos().setVector(0x24, d.m.criticalErrors().registerProgramRoutine([&](Registers& r) {
    ++calls;
    Registers inside;
    inside.ax = 0x1900;
    d.m.interrupt(0x21, inside);
    r.ax = 1;  // retry
  }));
  d.m.files().faults().failNext(pc98::HostCall::Write, EIO);
  EXPECT_EQ(d.write(c, "").ax, 0);  // a write of nothing at the end writes the buffer out first
  EXPECT_EQ(calls, 1);
  d.close(c);
  EXPECT_EQ(readHostFile(d.host("c.txt")), "text");
}

TEST(DosFiles, DevicesOpenAsDevices) {
  DosMachine d;
  // Host files of devices' names are there too: the devices stay what the names open, and the
  // files are reached under their aliases.
  for (const char* file : {"nul.txt", "CON", "aux.TXT", "com3.c", "lpt3", "$LUMEN$"}) {
    writeHostFile(d.host(file), std::string("file ") + file);
  }
  for (const char* name : {"NUL", "CON", "$LUMEN$", "A:\\NUL.TXT", "AUX.TXT", "COM3.C", "LPT3"}) {
    Registers regs = d.call(0x3D42, name);
    EXPECT_FALSE(regs.carry) << name;
    EXPECT_EQ(d.write(regs.ax, "abc").ax, 3) << name;
    // The device information says so (bit 7: a character device).
    EXPECT_NE(d.handleCall(0x4400, regs.ax).dx & 0x80, 0) << name;
    d.close(regs.ax);
  }
  for (const char* file : {"nul.txt", "CON", "aux.TXT", "com3.c", "lpt3", "$LUMEN$"}) {
    std::string dosName;
    ASSERT_TRUE(d.m.files().dosNameOfEntry(d.dir.path, 0, file, dosName)) << file;
    EXPECT_NE(dosName.find('~'), std::string::npos) << file << " is " << dosName;
    Registers regs = d.call(0x3D40, ("A:\\" + dosName).c_str());
    ASSERT_FALSE(regs.carry) << dosName;
    EXPECT_EQ(d.read(regs.ax, 64), std::string("file ") + file) << dosName;
    EXPECT_EQ(d.handleCall(0x4400, regs.ax).dx, 0) << dosName;  // a file of drive A
    d.close(regs.ax);
    std::filesystem::remove(d.host(file));
  }
  EXPECT_TRUE(hostNames(d.dir.path).empty());
  d.m.bios().removeLumen();
  Registers regs = d.call(0x3D40, "$LUMEN$");
  EXPECT_TRUE(regs.carry);
  EXPECT_EQ(regs.ax, pc98::DOS_FILE_NOT_FOUND);
}

TEST(DosFiles, HostErrorsBecomeDosCodes) {
  struct Row {
    int error;
    uint16_t dos;
  };
  const Row rows[] = {
      {ENOENT, 2},  {ENOTDIR, 3}, {EMFILE, 4},  {ENFILE, 4},  {EACCES, 5},
      {EPERM, 5},   {EISDIR, 5},  {ENXIO, 5},   {EBADF, 6},   {ENOMEM, 8},
      {EEXIST, 80}, {EXDEV, 17},  {ENOSPC, 39}, {EINVAL, 87}, {ENAMETOOLONG, 3},
  };
  for (const Row& row : rows) EXPECT_EQ(pc98::dosErrorOfErrno(row.error), row.dos) << row.error;
  EXPECT_EQ(pc98::deviceFaultOf(EROFS, HostCall::Create), pc98::DeviceFault::WriteProtected);
  EXPECT_EQ(pc98::deviceFaultOf(EIO, HostCall::Read), pc98::DeviceFault::ReadFault);
  EXPECT_EQ(pc98::deviceFaultOf(EIO, HostCall::Write), pc98::DeviceFault::WriteFault);
  EXPECT_EQ(pc98::deviceFaultOf(ENOENT, HostCall::DriveRoot), pc98::DeviceFault::DriveNotReady);
  EXPECT_EQ(pc98::deviceFaultOf(ENOENT, HostCall::Open), pc98::DeviceFault::None);
}

TEST(DosFiles, CriticalErrorRetriesTheHostCallThenFails) {
  DosMachine d;
  writeHostFile(d.host("f.txt"), "data");
  uint16_t handle = d.open("F.TXT");
  d.installCriticalHandler({1, 21});
  d.m.files().faults().failNext(HostCall::Read, EIO, 2);
  Registers regs = d.handleCall(0x3F00, handle, 4);
  EXPECT_TRUE(regs.carry);
  EXPECT_EQ(regs.ax, 21);
  ASSERT_EQ(d.criticalCalls.size(), 2u);
  EXPECT_EQ(d.criticalCalls[0].di & 0xFF, 0x0B);  // read fault
  EXPECT_EQ(d.criticalCalls[0].al(), 0);          // drive A
  EXPECT_EQ(d.criticalCalls[0].ah() & 0x81, 0x00);
  // Retry then success: the host call is made again and delivers the data.
  d.criticalCalls.clear();
  d.installCriticalHandler({1});
  d.m.files().faults().failNext(HostCall::Read, EIO, 1);
  EXPECT_EQ(d.read(handle, 4), "data");
  EXPECT_EQ(d.criticalCalls.size(), 1u);
  d.close(handle);
}

TEST(DosFiles, FullDiskIsAShortWriteAndFaultsReachTheHandler) {
  DosMachine d;
  d.installCriticalHandler({21, 21, 21});
  Registers regs = d.call(0x3C00, "OUT.TXT");
  uint16_t handle = regs.ax;
  d.m.files().faults().shortNextWrite(3);
  regs = d.write(handle, "0123456789");
  EXPECT_FALSE(regs.carry);
  EXPECT_EQ(regs.ax, 3);
  d.m.files().faults().failNext(HostCall::Write, EIO);
  regs = d.write(handle, "abc");
  EXPECT_TRUE(regs.carry);
  EXPECT_EQ(regs.ax, 21);
  d.close(handle);
  EXPECT_EQ(readHostFile(d.host("out.txt")), "012");
  d.m.files().faults().failNext(HostCall::Create, EROFS);
  regs = d.call(0x3C00, "OTHER.TXT");
  EXPECT_TRUE(regs.carry);
  ASSERT_EQ(d.criticalCalls.size(), 2u);
  EXPECT_EQ(d.criticalCalls[0].di & 0xFF, 0x0A);  // write fault
  EXPECT_EQ(d.criticalCalls[0].ah() & 0x01, 0x01);
  EXPECT_EQ(d.criticalCalls[1].di & 0xFF, 0x00);  // write protected
  EXPECT_FALSE(std::filesystem::exists(d.host("other.txt")));
}

TEST(DosFiles, MissingDriveRootIsDriveNotReady) {
  DosMachine d;
  std::filesystem::create_directory(d.host("gone"));
  pc98::MachineSettings settings = dos_fixture::settingsFor(d.dir.path);
  settings.drives.push_back({'B', d.host("gone")});
  testing_support::TestMachine t(settings);
  std::filesystem::remove(d.host("gone"));
  std::vector<Registers> calls;
  t.machine->dos().setVector(0x24,
                             t.machine->criticalErrors().registerProgramRoutine([&](Registers& r) {
                               calls.push_back(r);
                               r.ax = calls.size() == 1 ? 1 : 21;
                             }));
  Registers info;
  info.ax = 0x1C00;
  info.dx = 2;
  t.machine->interrupt(0x21, info);
  EXPECT_TRUE(info.carry);
  EXPECT_EQ(info.ax, 21);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].di & 0xFF, 0x02);
  EXPECT_EQ(calls[0].al(), 1);
}

}  // namespace

namespace {

TEST(DosFiles, AttributesComeFromTheHostModeAndNameAndSetTheWriteBits) {
  DosMachine d;
  writeHostFile(d.host("file.txt"), "", 0644);
  writeHostFile(d.host(".hidden"), "", 0444);
  std::filesystem::create_directory(d.host("dir"));
  struct Row {
    const char* path;
    uint16_t attribute;
  };
  const Row rows[] = {{"FILE.TXT", 0x20}, {"HIDD~721", 0x23}, {"DIR", 0x10}};
  for (const Row& row : rows) {
    Registers regs = d.call(0x4300, row.path);
    EXPECT_FALSE(regs.carry) << row.path;
    EXPECT_EQ(regs.cx, row.attribute) << row.path;
  }
  EXPECT_FALSE(d.call(0x4301, "FILE.TXT", 0x01).carry);
  EXPECT_EQ(modeOf(d.host("file.txt")), 0444u);
  EXPECT_FALSE(d.call(0x4301, "FILE.TXT", 0x20).carry);
  EXPECT_EQ(modeOf(d.host("file.txt")) & 0200, 0200u);
  EXPECT_EQ(d.call(0x4300, "NONE.TXT").ax, pc98::DOS_FILE_NOT_FOUND);
}

}  // namespace

namespace {

// A file longer than one host read, every byte telling its offset apart from its neighbours'.
std::string patternText(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return text;
}

// Moves the handle as 42h does (AL = origin) and answers the position it reports.
uint32_t seek(DosMachine& d, uint16_t handle, uint8_t origin, int32_t offset) {
  const auto raw = static_cast<uint32_t>(offset);
  Registers regs = d.handleCall(static_cast<uint16_t>(0x4200 | origin), handle,
                                static_cast<uint16_t>(raw >> 16), static_cast<uint16_t>(raw));
  EXPECT_FALSE(regs.carry) << "seeking: error " << regs.ax;
  return (static_cast<uint32_t>(regs.dx) << 16) | regs.ax;
}

}  // namespace

// The program reads a file in small pieces while the host reads it in large ones: the bytes, the
// positions the program sees and the end are those of the file.
TEST(DosFiles, SmallReadsDeliverTheFileAndSeeksKnowTheProgramsPosition) {
  DosMachine d;
  const std::string text = patternText(150000);
  writeHostFile(d.host("big.txt"), text);
  const uint16_t handle = d.open("BIG.TXT");
  std::string got;
  while (got.size() < 70000) got += d.read(handle, 4000);
  EXPECT_EQ(seek(d, handle, 1, 0), got.size());
  EXPECT_EQ(seek(d, handle, 1, -5), got.size() - 5);
  EXPECT_EQ(d.read(handle, 10), text.substr(got.size() - 5, 10));
  EXPECT_EQ(seek(d, handle, 0, 140000), 140000u);
  EXPECT_EQ(d.read(handle, 4000), text.substr(140000, 4000));
  EXPECT_EQ(seek(d, handle, 2, -3), text.size() - 3);
  EXPECT_EQ(d.read(handle, 4000), text.substr(text.size() - 3));
  EXPECT_EQ(d.read(handle, 4000), "");  // the end, and it stays the end
  seek(d, handle, 0, 0);
  got.clear();
  for (std::string piece; !(piece = d.read(handle, 4096)).empty();) got += piece;
  EXPECT_EQ(got, text);
  d.close(handle);
}

// Whatever changes the file while a handle has read ahead, the handle's next read shows the file
// as it is now, from the program's position.
TEST(DosFiles, AReadAfterTheFileChangedShowsTheChange) {
  struct Case {
    const char* name;
    std::function<void(DosMachine&, uint16_t reader)> change;
    std::string expected;  // what the reader reads next (it read 100 bytes before)
  };
  const std::string text = patternText(100000);
  const std::string changed = text.substr(100, 100) + "XYZ" + text.substr(203, 47);
  const std::vector<Case> cases = {
      {"a write through the reading handle",
       [](DosMachine& d, uint16_t reader) {
         EXPECT_FALSE(d.write(reader, "XYZ").carry);
         seek(d, reader, 0, 100);
       },
       "XYZ" + text.substr(103, 147)},
      {"a write through another handle",
       [](DosMachine& d, uint16_t) {
         const uint16_t writer = d.open("BIG.TXT", 0x02);
         seek(d, writer, 0, 200);
         EXPECT_FALSE(d.write(writer, "XYZ").carry);
         d.close(writer);
       },
       changed},
      {"a write left in the write buffer of another handle",
       [](DosMachine& d, uint16_t) {
         const uint16_t writer = d.open("BIG.TXT", 0x02);
         seek(d, writer, 0, 200);
         EXPECT_FALSE(d.write(writer, "XYZ").carry);
       },
       changed},
      {"the file created anew under its name",
       [](DosMachine& d, uint16_t) {
         Registers regs = d.call(0x3C00, "BIG.TXT");
         ASSERT_FALSE(regs.carry);
         d.close(regs.ax);
       },
       ""},
      {"a child program",
       [](DosMachine& d, uint16_t) {
         EXPECT_FALSE(dos_fixture::exec(d, "\\COMMAND.COM", "/C : >big.txt").carry);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosMachine d;
    writeHostFile(d.host("big.txt"), text);
    const uint16_t reader = d.open("BIG.TXT", 0x02);
    EXPECT_EQ(d.read(reader, 100), text.substr(0, 100));
    c.change(d, reader);
    EXPECT_EQ(d.read(reader, 150), c.expected);
  }
}

// An injected read fault fails the read the program makes even when its bytes were read ahead,
// and moves nothing: the next read goes on where the last good one ended.
TEST(DosFiles, AReadFaultMeetsEveryReadAndLosesNoBytes) {
  DosMachine d;
  const std::string text = patternText(20000);
  writeHostFile(d.host("big.txt"), text);
  const uint16_t handle = d.open("BIG.TXT");
  std::string got;
  while (got.size() < text.size()) {
    got += d.read(handle, 1000);
    d.m.files().faults().failNext(HostCall::Read, EACCES);
    Registers regs = d.handleCall(0x3F00, handle, 1000);
    EXPECT_TRUE(regs.carry);
    EXPECT_EQ(regs.ax, pc98::DOS_ACCESS_DENIED);
  }
  EXPECT_EQ(got, text);
  d.close(handle);
}

namespace {

// On a small file system that fills up, the DOS write that does not fit is the one that comes
// back short: every byte of the writes before it is on the disk, and the close says nothing more.
// Needs a tmpfs of its own (mounting takes root): skipped where that is not allowed.
TEST(DosFiles, AFullDiskShowsAtTheWriteThatDoesNotFit) {
  DosMachine d;
  const dos_fixture::SmallDisk small(d);
  if (!small.error.empty()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << small.error;
  Registers regs = d.call(0x3C00, "A:\\SMALL\\FILL.TXT");
  ASSERT_FALSE(regs.carry);
  const uint16_t handle = regs.ax;
  const std::string line(4000, 'x');
  size_t accepted = 0;
  int shortAt = -1;
  for (int i = 0; i < 400 && shortAt < 0; ++i) {
    Registers written = d.write(handle, line);
    ASSERT_FALSE(written.carry) << i;
    accepted += written.ax;
    if (written.ax != line.size()) shortAt = i;
  }
  ASSERT_GE(shortAt, 0) << "the disk never filled";
  EXPECT_GT(shortAt, 10);
  EXPECT_EQ(std::filesystem::file_size(small.path + "/fill.txt"), accepted);
  d.close(handle);
  EXPECT_EQ(std::filesystem::file_size(small.path + "/fill.txt"), accepted);
}

}  // namespace

namespace {

// A rename keeps the old host name as a link DOS no longer sees, so that the name is never
// without a file; the next file DOS puts there replaces the link, and one nothing replaced goes
// when the program ends.
TEST(DosFiles, ARenameHoldsTheOldNameUntilAFileReplacesItOrTheProgramEnds) {
  std::set<std::string> left;
  dos_fixture::TempDirectory dir{"kiva-held"};
  {
    testing_support::TestMachine t(dos_fixture::settingsFor(dir.path));
    writeHostFile(dir.path + "/Notes.txt", "old\r\n");
    writeHostFile(dir.path + "/other.txt", "other\r\n");
    auto call = [&](uint16_t ax, const std::string& from, const std::string& to) {
      uint8_t* p = t.machine->farPointer(dos_fixture::SCRATCH, dos_fixture::FIRST_STRING);
      std::memcpy(p, from.c_str(), from.size() + 1);
      p = t.machine->farPointer(dos_fixture::SCRATCH, dos_fixture::SECOND_STRING);
      std::memcpy(p, to.c_str(), to.size() + 1);
      Registers regs;
      regs.ax = ax;
      regs.ds = regs.es = dos_fixture::SCRATCH;
      regs.dx = dos_fixture::FIRST_STRING;
      regs.di = dos_fixture::SECOND_STRING;
      t.machine->interrupt(0x21, regs);
      return regs;
    };
    ASSERT_FALSE(call(0x5600, "A:\\NOTES.TXT", "A:\\NOTES.BAK").carry);
    ASSERT_FALSE(call(0x5600, "A:\\OTHER.TXT", "A:\\MOVED.TXT").carry);
    // Both old names still hold their files on the host; DOS sees neither.
    EXPECT_EQ(hostNames(dir.path),
              (std::set<std::string>{"Notes.bak", "Notes.txt", "moved.txt", "other.txt"}));
    EXPECT_EQ(readHostFile(dir.path + "/Notes.txt"), "old\r\n");
    EXPECT_TRUE(call(0x4300, "A:\\NOTES.TXT", "").carry);
    EXPECT_TRUE(call(0x4300, "A:\\OTHER.TXT", "").carry);
    // A new file at the name replaces the held link.
    Registers regs = call(0x3C00, "A:\\NOTES.TXT", "");
    ASSERT_FALSE(regs.carry);
    Registers close;
    close.ax = 0x3E00;
    close.bx = regs.ax;
    t.machine->interrupt(0x21, close);
    EXPECT_EQ(readHostFile(dir.path + "/Notes.txt"), "");
    EXPECT_EQ(readHostFile(dir.path + "/Notes.bak"), "old\r\n");
  }
  // The program ended: the held name nothing replaced is gone, the rest stays.
  EXPECT_EQ(hostNames(dir.path), (std::set<std::string>{"Notes.bak", "Notes.txt", "moved.txt"}));
}

}  // namespace
