/*
 * Checks how the machine runs child programs through the DOS exec call: shell commands, programs
 * found by DOS path, the built-in PAUSE, and calls that must fail. The tests work on a temporary
 * host folder that serves as drive A:, and the children leave their traces there in files that are
 * read back afterwards. The backend's suspend and resume counts show whether the terminal was
 * handed over, and the last test asks DOS for the exit code.
 */
#include "machine/child_programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "machine/files/dos_fixture.h"
#include "machine/keyboard.h"
#include "machine/text_screen.h"

namespace {

using dos_fixture::DosMachine;
using dos_fixture::exec;
using dos_fixture::readHostFile;
using dos_fixture::writeHostFile;
using pc98::Registers;

// Keeps the low byte of each cell, which is enough for ASCII text. The row comes back at full
// width with its trailing blanks, so callers compare only the start.
std::string screenText(pc98::Machine& m, uint16_t row) {
  std::string text;
  for (uint16_t column = 0; column < m.screen().columns(); ++column) {
    text += static_cast<char>(m.screen().characterWord(column, row) & 0xFF);
  }
  return text;
}

TEST(ChildPrograms, OneCommandRunsInTheShellInTheCurrentDirectory) {
  DosMachine d;
  std::filesystem::create_directory(d.host("Work"));
  // DOS function 3Bh changes the current directory. The upper-case name has to find the host
  // folder "Work", and both the redirection and pwd then show that the shell started there.
  ASSERT_FALSE(d.call(0x3B00, "WORK").carry);
  Registers regs = exec(d, "\\COMMAND.COM", "/C echo hello >out.txt; pwd >>out.txt");
  EXPECT_FALSE(regs.carry) << regs.ax;
  EXPECT_EQ(readHostFile(d.host("Work/out.txt")), "hello\n" + d.host("Work") + "\n");
  EXPECT_EQ(d.t.backend.suspends, 1);
  EXPECT_EQ(d.t.backend.resumes, 1);
}

// A COMMAND.COM in the folder, runnable or not, is never what runs: the command processor is the
// host shell, and the typed command reaches only the shell.
TEST(ChildPrograms, ACommandProcessorFileInADriveNeverRuns) {
  for (const mode_t mode : {0755, 0644}) {
    DosMachine d;
    writeHostFile(d.host("command.com"), "#!/bin/sh\necho planted >planted.txt\n", mode);
    // Each spelling appends one line, so three lines show that each command reached the shell
    // once.
    for (const char* program : {"\\COMMAND.COM", "A:\\COMMAND.COM", "COMMAND.COM"}) {
      Registers regs = exec(d, program, "/C echo shell >>shell.txt");
      EXPECT_FALSE(regs.carry) << program << " mode " << mode;
    }
    EXPECT_FALSE(std::filesystem::exists(d.host("planted.txt"))) << mode;
    EXPECT_EQ(readHostFile(d.host("shell.txt")), "shell\nshell\nshell\n") << mode;
  }
}

TEST(ChildPrograms, HeadlessChildReadsNothing) {
  DosMachine d;
  // The cat ends at once only if its input is empty; "done" alone in the file shows that nothing
  // came before the end of input.
  Registers regs = exec(d, "A:\\COMMAND.COM", "/C cat >in.txt; echo done >>in.txt");
  EXPECT_FALSE(regs.carry);
  EXPECT_EQ(readHostFile(d.host("in.txt")), "done\n");
}

TEST(ChildPrograms, PauseWaitsForOneKeyOnTheMachine) {
  DosMachine d;
  // PAUSE is recognised with or without /C, in either case and with spaces around it.
  for (const char* tail : {"/C PAUSE", " pause "}) {
    d.t.backend.keys.push_back({pc98::PhysicalKey::Character, 'x'});
    Registers regs = exec(d, "\\COMMAND.COM", tail);
    EXPECT_FALSE(regs.carry) << tail;
    // An empty queue shows that the one key was consumed, so it cannot leak into the next round.
    EXPECT_TRUE(d.t.backend.keys.empty()) << tail;
  }
  // PAUSE runs on the machine's own screen, so the terminal is not handed over. The second prompt
  // is found one row below the first.
  EXPECT_EQ(d.t.backend.suspends, 0);
  const std::string prompt = pc98::PAUSE_PROMPT;
  EXPECT_EQ(screenText(d.m, 0).substr(0, prompt.size()), prompt);
  EXPECT_EQ(screenText(d.m, 1).substr(0, prompt.size()), prompt);
}

TEST(ChildPrograms, ProgramGetsItsTailAsArgumentsNeverThroughAShell) {
  DosMachine d;
  writeHostFile(d.host("Show Args"),
                "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done >args.txt\n", 0755);
  std::string dosPath;
  ASSERT_TRUE(d.m.files().dosPathOfHostPath(d.host("Show Args"), dosPath));
  // The tail is split at spaces and nothing else is interpreted, which gives three arguments. A
  // shell would run the touch and create "bad", and would replace $HOME.
  Registers regs = exec(d, dosPath, "  one two;touch${IFS}bad  $HOME ");
  EXPECT_FALSE(regs.carry) << regs.ax;
  EXPECT_EQ(readHostFile(d.host("args.txt")), "[one]\n[two;touch${IFS}bad]\n[$HOME]\n");
  EXPECT_FALSE(std::filesystem::exists(d.host("bad")));
}

// The program's own path is named without reading a folder on the way: each folder keeps the
// name it has alone, and where another folder's name differs from it only in case, that one
// gets an alias, so that the program run from the program's folder (HELP.COM beside the editor)
// is the one there.
TEST(ChildPrograms, TheProgramsFolderIsNamedWithoutReadingItAndKeepsThatName) {
  DosMachine d;
  for (const char* folder : {"Tools", "TOOLS"}) {
    std::filesystem::create_directory(d.host(folder));
    writeHostFile(d.host(std::string(folder) + "/help.com"),
                  std::string("#!/bin/sh\necho ") + folder + " >>ran.txt\n", 0755);
  }
  std::filesystem::create_directory(d.host("a long folder"));
  // Any listing of a folder fails from here until the faults are cleared, so the two paths below
  // must be made without one.
  d.m.files().faults().failNext(pc98::HostCall::ListDirectory, ENOENT, 1000);
  std::string own, aside;
  ASSERT_TRUE(d.m.files().programDosPath(d.host("a long folder/kiva"), aside));
  // "Tools" is named first and so owns the plain name TOOLS; "TOOLS", looked up later, has to take
  // the alias.
  ASSERT_TRUE(d.m.files().programDosPath(d.host("Tools/kiva"), own));
  d.m.files().faults().clear();
  EXPECT_EQ(aside.substr(0, 8), "A:\\ALON~");
  EXPECT_EQ(own, "A:\\TOOLS\\KIVA");
  std::string other, longFolder;
  ASSERT_TRUE(d.m.files().dosPathOfHostPath(d.host("TOOLS/help.com"), other));
  ASSERT_TRUE(d.m.files().dosPathOfHostPath(d.host("a long folder"), longFolder));
  EXPECT_EQ(other.substr(0, 8), "A:\\TOOL~");
  EXPECT_EQ(longFolder + "\\KIVA", aside);
  // Each script writes its own folder's name, so the order of the lines in ran.txt tells which of
  // the two ran. The file lands in the drive's root because the child starts in the current
  // directory, not in the program's folder.
  for (const std::string& program : {std::string("A:\\TOOLS\\HELP.COM"), other}) {
    Registers regs = exec(d, program, "");
    EXPECT_FALSE(regs.carry) << program << " " << regs.ax;
  }
  EXPECT_EQ(readHostFile(d.host("ran.txt")), "Tools\nTOOLS\n");

  // The folder the program's path goes through is still looked up name by name.
  DosMachine beside;
  std::filesystem::create_directory(beside.host("bin"));
  for (int n = 0; n < 50; ++n) writeHostFile(beside.host("f" + std::to_string(n) + ".txt"), "");
  ASSERT_TRUE(beside.m.files().programDosPath(beside.host("bin/kiva"), own));
  beside.close(beside.open("A:\\F7.TXT"));
  // The folder holds 51 names, so fewer than five known entries means that opening one file did
  // not load the whole listing.
  EXPECT_LT(beside.m.files().nameTables().directory(beside.dir.path).entries().size(), 5u);
}

// A folder the program watches is not held open while a child runs: the child may unmount it.
TEST(ChildPrograms, NoFolderIsHeldOpenWhileAChildRuns) {
  DosMachine d;
  writeHostFile(d.host("a.txt"), "a");
  ASSERT_TRUE(d.call(0x4300, "A:\\B.TXT").carry);  // looked up in the folder's names
  // Looks through this process's open descriptors for one that links to the folder. The error code
  // keeps a descriptor that has gone in the meantime from throwing.
  const auto heldOpen = [&] {
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (std::filesystem::read_symlink(fd.path(), error) == d.dir.path) return true;
    }
    return false;
  };
  if (!heldOpen()) GTEST_SKIP() << "the temporary folder's file system reports no changes";
  // $PPID is the process that started the shell, so the listing shows its descriptors while the
  // child is running.
  Registers regs = exec(d, "\\COMMAND.COM", "/C ls -l /proc/$PPID/fd >fds.txt");
  ASSERT_FALSE(regs.carry) << regs.ax;
  const std::string fds = readHostFile(d.host("fds.txt"));
  // Finding /dev/null proves that the listing worked; an empty one would pass the next check for
  // nothing. The newline after the path there limits the match to the folder itself, leaving out
  // files inside it.
  EXPECT_NE(fds.find("/dev/null"), std::string::npos) << fds;
  EXPECT_EQ(fds.find(d.dir.path + "\n"), std::string::npos) << fds;
}

TEST(ChildPrograms, MissingOrUnusableProgramRunsNothing) {
  DosMachine d;
  // The file has no execute permission, but its text would create ran.txt if it were handed to a
  // shell.
  writeHostFile(d.host("plain.txt"), "echo ran >ran.txt\n", 0644);
  struct Row {
    const char* program;
    uint16_t error;
  };
  const Row rows[] = {
      {"A:\\NOPE.COM", pc98::DOS_FILE_NOT_FOUND},
      {"A:\\NODIR\\NOPE.COM", pc98::DOS_FILE_NOT_FOUND},
      {"A:\\PLAIN.TXT", pc98::DOS_ACCESS_DENIED},
  };
  for (const Row& row : rows) {
    Registers regs = exec(d, row.program, "");
    EXPECT_TRUE(regs.carry) << row.program;
    EXPECT_EQ(regs.ax, row.error) << row.program;
  }
  // The failure is found before the terminal is handed over.
  EXPECT_EQ(d.t.backend.suspends, 0);
  EXPECT_FALSE(std::filesystem::exists(d.host("ran.txt")));
}

}  // namespace

namespace {

// A child that exits with 7 still counts as a successful exec, and DOS function 4Dh, which asks
// for the child's return code, then answers 0.
TEST(ChildPrograms, ExitCodeOfTheChildIsNotKept) {
  DosMachine d;
  EXPECT_FALSE(exec(d, "\\COMMAND.COM", "/C exit 7").carry);
  Registers regs;
  regs.ax = 0x4D00;
  d.m.interrupt(0x21, regs);
  EXPECT_FALSE(regs.carry);
  EXPECT_EQ(regs.ax, 0);
}

}  // namespace
