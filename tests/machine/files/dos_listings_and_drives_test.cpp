// Drives, current directories, the command line's host paths and the listings of find-first/next.
#include "machine/files/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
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

using dos_fixture::createSaveFile;
using dos_fixture::DosMachine;
using dos_fixture::readHostFile;
using dos_fixture::replaceFile;
using dos_fixture::writeHostFile;
using pc98::Registers;

struct Found {
  std::string name;
  uint8_t attribute;
  uint32_t size;
  uint16_t date, time;
};

std::vector<Found> list(DosMachine& d, const std::string& mask, uint16_t attribute) {
  std::vector<Found> found;
  Registers regs = d.call(0x4E00, mask, attribute);
  while (!regs.carry) {
    const uint8_t* dta = d.m.farPointer(dos_fixture::SCRATCH, dos_fixture::DTA);
    found.push_back({reinterpret_cast<const char*>(dta + 0x1E), dta[0x15],
                     static_cast<uint32_t>(dta[0x1A] | dta[0x1B] << 8 | dta[0x1C] << 16),
                     static_cast<uint16_t>(dta[0x18] | dta[0x19] << 8),
                     static_cast<uint16_t>(dta[0x16] | dta[0x17] << 8)});
    regs = d.call(0x4F00, "");
  }
  if (!found.empty()) {
    EXPECT_EQ(regs.ax, pc98::DOS_NO_MORE_FILES);
  }
  return found;
}

std::vector<std::string> names(const std::vector<Found>& found) {
  std::vector<std::string> result;
  for (const Found& f : found) result.push_back(f.name);
  return result;
}

TEST(DosFiles, ListingsShowDotEntriesHideHiddenAndFollowMasks) {
  DosMachine d;
  std::filesystem::create_directory(d.host("sub"));
  writeHostFile(d.host("main.c"), "int x;\n");
  writeHostFile(d.host("Read Me.txt"), "");
  writeHostFile(d.host(".profile"), "");
  writeHostFile(d.host("sub/x.c"), "");
  ASSERT_EQ(mkfifo(d.host("pipe").c_str(), 0644), 0);
  using V = std::vector<std::string>;
  EXPECT_EQ(names(list(d, "A:\\*.*", 0x10)), (V{"MAIN.C", "READ~569.TXT", "SUB"}));
  EXPECT_EQ(names(list(d, "A:\\*.*", 0x00)), (V{"MAIN.C", "READ~569.TXT"}));
  EXPECT_EQ(names(list(d, "A:\\*.*", 0x16)),
            (V{"MAIN.C", "PIPE", "PROF~902", "READ~569.TXT", "SUB"}));
  EXPECT_EQ(names(list(d, "A:\\*.C", 0x10)), (V{"MAIN.C"}));
  EXPECT_EQ(names(list(d, "A:\\SUB\\*.*", 0x10)), (V{".", "..", "X.C"}));
  EXPECT_EQ(names(list(d, "A:\\SUB\\*.*", 0x00)), (V{"X.C"}));
  EXPECT_EQ(names(list(d, "A:\\SUB\\*.H", 0x10)), V{});
  Registers regs = d.call(0x4E00, "A:\\*.H", 0x10);
  EXPECT_TRUE(regs.carry);
  EXPECT_EQ(regs.ax, pc98::DOS_NO_MORE_FILES);
  regs = d.call(0x4E00, "A:\\NONE\\*.*", 0x10);
  EXPECT_EQ(regs.ax, pc98::DOS_PATH_NOT_FOUND);

  // Size, attribute and the DOS date and time of the modification time.
  struct tm stamp {};
  stamp.tm_year = 2024 - 1900;
  stamp.tm_mon = 2;
  stamp.tm_mday = 9;
  stamp.tm_hour = 13;
  stamp.tm_min = 45;
  stamp.tm_sec = 31;
  stamp.tm_isdst = -1;
  struct utimbuf times {
    mktime(&stamp), mktime(&stamp)
  };
  utime(d.host("main.c").c_str(), &times);
  std::vector<Found> found = list(d, "A:\\MAIN.C", 0x00);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].size, 7u);
  EXPECT_EQ(found[0].attribute, 0x20);
  EXPECT_EQ(found[0].date, (44 << 9) | (3 << 5) | 9);
  EXPECT_EQ(found[0].time, (13 << 11) | (45 << 5) | 15);
  EXPECT_EQ(list(d, "A:\\*.*", 0x10)[2].attribute, 0x10);
}

TEST(DosFiles, FindNextFollowsTheSearchOfItsDta) {
  DosMachine d;
  writeHostFile(d.host("a.c"), "");
  writeHostFile(d.host("b.c"), "");
  writeHostFile(d.host("c.h"), "");
  Registers regs = d.call(0x4E00, "*.C", 0);
  ASSERT_FALSE(regs.carry);
  // A second search in another DTA does not disturb the first.
  d.m.interrupt(
      0x21, regs = [] {
        Registers r;
        r.ax = 0x1A00;
        r.ds = dos_fixture::SCRATCH;
        r.dx = 0x2000;
        return r;
      }());
  EXPECT_FALSE(d.call(0x4E00, "*.H", 0).carry);
  d.m.interrupt(
      0x21, regs = [] {
        Registers r;
        r.ax = 0x1A00;
        r.ds = dos_fixture::SCRATCH;
        r.dx = dos_fixture::DTA;
        return r;
      }());
  EXPECT_FALSE(d.call(0x4F00, "").carry);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                d.m.farPointer(dos_fixture::SCRATCH, dos_fixture::DTA + 0x1E))),
            "B.C");
  EXPECT_EQ(d.call(0x4F00, "").ax, pc98::DOS_NO_MORE_FILES);
}

TEST(DosFiles, DrivesAndCurrentDirectories) {
  DosMachine d;
  std::filesystem::create_directories(d.host("Src/Deep"));
  Registers regs = d.call(0x1900, "");
  EXPECT_EQ(regs.al(), 0);
  EXPECT_FALSE(d.call(0x3B00, "SRC").carry);
  EXPECT_FALSE(d.call(0x3B00, "deep\\").carry);
  auto cwd = [&](uint8_t drive) {
    Registers r;
    r.ax = 0x4700;
    r.dx = drive;
    r.ds = dos_fixture::SCRATCH;
    r.si = dos_fixture::BUFFER;
    d.m.interrupt(0x21, r);
    return r.carry ? std::string("<error>") : d.getString(dos_fixture::BUFFER);
  };
  EXPECT_EQ(cwd(0), "SRC\\DEEP");
  EXPECT_EQ(cwd(1), "SRC\\DEEP");
  EXPECT_EQ(cwd(3), "<error>");
  EXPECT_FALSE(d.call(0x3B00, "..").carry);
  EXPECT_EQ(cwd(0), "SRC");
  regs = d.call(0x3B00, "NONE");
  EXPECT_TRUE(regs.carry);
  EXPECT_EQ(regs.ax, pc98::DOS_PATH_NOT_FOUND);
  EXPECT_EQ(cwd(0), "SRC");
  // A relative path starts in the current directory; a drive letter alone keeps that drive's.
  writeHostFile(d.host("Src/here.txt"), "here");
  d.close(d.open("HERE.TXT"));
  d.close(d.open("A:HERE.TXT"));
  EXPECT_FALSE(d.call(0x3B00, "\\").carry);
  EXPECT_EQ(cwd(0), "");

  // Select drive: AL is the number of drive letters; an unknown drive leaves the current one.
  Registers select;
  select.ax = 0x0E00;
  select.dx = 3;
  d.m.interrupt(0x21, select);
  EXPECT_EQ(select.al(), 26);  // up to Z
  EXPECT_EQ(d.call(0x1900, "").al(), 0);

  // Drive information succeeds for a usable drive.
  Registers info;
  info.ax = 0x1C00;
  info.dx = 1;
  d.m.interrupt(0x21, info);
  EXPECT_FALSE(info.carry);
  EXPECT_EQ(info.al(), 8);
  EXPECT_EQ(info.cx, 512);
  info.ax = 0x1C00;
  info.dx = 2;
  d.m.interrupt(0x21, info);
  EXPECT_TRUE(info.carry);
}

TEST(DosFiles, DefaultDrivesAreTheWorkingDirectoryAndTheHostRoot) {
  dos_fixture::TempDirectory dir;
  std::filesystem::create_directories(dir.path + "/sub");
  pc98::MachineSettings settings;
  settings.hostWorkingDirectory = dir.path + "/sub";
  testing_support::TestMachine t(settings);
  pc98::DosFiles& files = t.machine->files();
  EXPECT_EQ(files.drives().current(), 0);
  ASSERT_NE(files.drives().byNumber(25), nullptr);
  EXPECT_EQ(files.drives().byNumber(25)->hostRoot, "/");
  EXPECT_EQ(files.drives().letterCount(), 26);
  std::string host;
  EXPECT_EQ(files.hostPathOf("Z:\\", host), 0);
  EXPECT_EQ(host, "/");

  // Drives from the settings: the current one holds the working directory.
  settings.drives = {{'C', dir.path}};
  testing_support::TestMachine u(settings);
  EXPECT_EQ(u.machine->files().drives().current(), 2);
  EXPECT_EQ(u.machine->files().drives().byNumber(2)->currentPath, std::vector<std::string>{"SUB"});
}

TEST(DosFiles, HostPathsOfTheCommandLineBecomeDosPaths) {
  DosMachine d;
  std::filesystem::create_directories(d.host("My Docs"));
  writeHostFile(d.host("My Docs/Letter.txt"), "");
  struct Row {
    std::string host, dos;
  };
  const Row rows[] = {
      {"My Docs/Letter.txt", "A:\\MYDO~466\\LETTER.TXT"},
      {d.host("My Docs/new.txt"), "A:\\MYDO~466\\NEW.TXT"},
      {"./My Docs/../new file.txt", "A:\\NEWF~181.TXT"},
      {".", "A:\\"},
  };
  std::string dosPath;
  for (const Row& row : rows) {
    ASSERT_TRUE(d.m.files().dosPathOfHostPath(row.host, dosPath)) << row.host;
    EXPECT_EQ(dosPath, row.dos) << row.host;
  }
  pc98::MachineSettings onlyA = dos_fixture::settingsFor(d.dir.path);
  onlyA.drives.pop_back();
  testing_support::TestMachine a(onlyA);
  EXPECT_FALSE(a.machine->files().dosPathOfHostPath("/elsewhere", dosPath));

  pc98::MachineSettings defaults;
  defaults.hostWorkingDirectory = d.dir.path;
  testing_support::TestMachine t(defaults);
  ASSERT_TRUE(t.machine->files().dosPathOfHostPath("/no-such-dir/x.cfg", dosPath));
  EXPECT_EQ(dosPath, "Z:\\no-such-dir\\X.CFG");
  ASSERT_TRUE(t.machine->files().dosPathOfHostPath("My Docs", dosPath));
  EXPECT_EQ(dosPath, "A:\\MYDO~466");
}

// A folder's names are kept between DOS calls while they are known to be current: what other
// programs put there is seen at the next call, at once where the host reports the folder's
// changes, else once the folder's time stamp has settled; a change the program made itself is
// seen at once, without the folder being read again.
TEST(DosFiles, AFoldersNamesFollowChangesByOthersAndByTheProgram) {
  for (const bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "watched" : "by time stamps");
    DosMachine d;
    if (!watched) d.m.files().listings().watchNothing();
    writeHostFile(d.host("a.txt"), "a");
    const auto settle = [&] {
      // A time stamp long past: the listing read now is kept.
      const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, d.dir.path.c_str(), past, 0), 0);
    };
    const auto listed = [&] { return names(list(d, "A:\\*.*", 0x10)); };
    using V = std::vector<std::string>;
    settle();
    EXPECT_EQ(listed(), V{"A.TXT"});
    writeHostFile(d.host("b.txt"), "b");  // another program
    EXPECT_EQ(listed(), (V{"A.TXT", "B.TXT"}));
    settle();
    EXPECT_EQ(listed(), (V{"A.TXT", "B.TXT"}));
    Registers regs = d.call(0x3C00, "A:\\C.TXT");  // the program itself
    ASSERT_FALSE(regs.carry);
    d.close(regs.ax);
    EXPECT_FALSE(d.call(0x4100, "A:\\A.TXT").carry);
    EXPECT_EQ(listed(), (V{"B.TXT", "C.TXT"}));
    // Another program right after the program's own change.
    writeHostFile(d.host("d.txt"), "d");
    if (watched) {
      EXPECT_EQ(listed(), (V{"B.TXT", "C.TXT", "D.TXT"}));
    }
    usleep(60000);
    EXPECT_EQ(listed(), (V{"B.TXT", "C.TXT", "D.TXT"}));
  }
}

// A name given earlier in the run stays with its entry while the entry is there, whatever else
// comes (found without the folder's names); once the entry goes, by a change of anyone, the
// name is the next one's, and a name held for a file renamed away is nobody's.
TEST(DosFiles, AGivenNameStaysWithItsEntryWhileItIsThere) {
  for (const bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "watched" : "by time stamps");
    DosMachine d;
    if (!watched) d.m.files().listings().watchNothing();
    writeHostFile(d.host("notes.txt"), "lower");
    const auto contents = [&](const char* path) {
      Registers regs = d.call(0x3D00, path);
      if (regs.carry) return std::string("error ") + std::to_string(regs.ax);
      const std::string text = d.read(regs.ax, 100);
      d.close(regs.ax);
      return text;
    };
    EXPECT_EQ(contents("A:\\NOTES.TXT"), "lower");
    writeHostFile(d.host("NOTES.TXT"),
                  "upper");  // first in order: its natural name, had it come first
    EXPECT_EQ(contents("A:\\NOTES.TXT"), "lower");
    std::filesystem::rename(d.host("notes.txt"), d.host("gone.txt"));
    EXPECT_EQ(contents("A:\\NOTES.TXT"), "upper");
    // The program renames NOTES.TXT away: the name still holds the file on the host, unseen.
    ASSERT_FALSE(d.call(0x5600, "A:\\NOTES.TXT", 0, "A:\\NOTES.OLD").carry);
    EXPECT_EQ(contents("A:\\NOTES.TXT"), "error 2");
    EXPECT_EQ(contents("A:\\NOTES.OLD"), "upper");
  }
}

// The replacement at the end of a save finds the new file, the file and its older backup by
// their names in a folder nobody named in full, whatever the calls before it looked up.
TEST(DosFiles, AReplacementFindsEachOfItsNames) {
  DosMachine d;
  writeHostFile(d.host("text.txt"), "old");
  writeHostFile(d.host("text.bak"), "older");
  Registers made = d.call(0x5A00, "A:\\");
  ASSERT_FALSE(made.carry) << made.ax;
  const std::string temporary = d.getString(dos_fixture::FIRST_STRING);
  ASSERT_FALSE(d.write(made.ax, "new").carry);
  d.close(made.ax);
  const Registers regs = replaceFile(d, temporary, "A:\\TEXT.TXT", "A:\\TEXT.BAK");
  EXPECT_FALSE(regs.carry) << regs.ax;
  EXPECT_EQ(readHostFile(d.host("text.txt")), "new");
  EXPECT_EQ(readHostFile(d.host("text.bak")), "old");
}

// A save's calls beside many other files look up only their own names: the folder is never
// named in full (beside 20,000 files that took 15 times a small folder's time).
TEST(DosFiles, ASaveBesideManyFilesNamesOnlyItsOwnNames) {
  DosMachine d;
  for (int n = 0; n < 200; ++n) writeHostFile(d.host("file" + std::to_string(n) + ".txt"), "");
  writeHostFile(d.host("text.txt"), "old");
  const uint16_t handle = d.open("A:\\TEXT.TXT");
  d.read(handle, 100);
  d.close(handle);
  EXPECT_FALSE(d.call(0x4300, "A:\\TEXT.TXT").carry);
  EXPECT_TRUE(d.call(0x4300, "A:\\TEXT.BAK").carry);
  const Registers made = createSaveFile(d, "A:\\TEXT.TXT");
  ASSERT_FALSE(made.carry) << made.ax;
  const std::string temporary = d.getString(dos_fixture::SECOND_STRING);
  ASSERT_FALSE(d.write(made.ax, "new").carry);
  d.close(made.ax);
  const Registers regs = replaceFile(d, temporary, "A:\\TEXT.TXT", "A:\\TEXT.BAK");
  ASSERT_FALSE(regs.carry) << regs.ax;
  EXPECT_EQ(readHostFile(d.host("text.txt")), "new");
  EXPECT_EQ(readHostFile(d.host("text.bak")), "old");
  EXPECT_LT(d.m.files().nameTables().directory(d.dir.path).entries().size(), 10u);
}

}  // namespace
