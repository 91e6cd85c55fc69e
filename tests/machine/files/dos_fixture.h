// A machine whose drive A is a fresh temporary host directory, and helpers to call the DOS
// services with strings in guest memory.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "machine/critical_errors.h"
#include "machine/dos_core.h"
#include "machine/files/dos_files.h"
#include "machine/machine.h"
#include "support/host_files.h"
#include "support/test_machine.h"

namespace dos_fixture {

using pc98::Registers;

// Guest memory the tests use for paths and buffers (conventional memory nobody else uses here).
constexpr uint16_t SCRATCH = 0x5000;
constexpr uint16_t FIRST_STRING = 0x0000, SECOND_STRING = 0x0200, BUFFER = 0x0400, DTA = 0x1000;

using testing_support::modeOf;
using testing_support::readHostFile;
using testing_support::TempDirectory;

inline void writeHostFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  testing_support::writeHostFile(path, text);
  chmod(path.c_str(), mode);
}

inline pc98::MachineSettings settingsFor(const std::string& root) {
  pc98::MachineSettings settings;
  settings.drives = {{'A', root}, {'Z', "/"}};
  settings.hostWorkingDirectory = root;
  return settings;
}

inline pc98::MachineSettings adjusted(pc98::MachineSettings settings,
                                      const std::function<void(pc98::MachineSettings&)>& adjust) {
  adjust(settings);
  return settings;
}

// Drive A is a temporary directory (also the working directory), Z the host root.
struct DosMachine {
  DosMachine() : DosMachine([](pc98::MachineSettings&) {}) {}
  // With settings of its own (`adjust` changes the usual ones).
  explicit DosMachine(const std::function<void(pc98::MachineSettings&)>& adjust)
      : t(adjusted(settingsFor(dir.path), adjust)), m(*t.machine) {
    Registers regs;
    regs.ax = 0x1A00;
    regs.ds = SCRATCH;
    regs.dx = DTA;
    m.interrupt(0x21, regs);
  }
  std::string host(const std::string& name) const { return dir.path + "/" + name; }

  void put(uint16_t offset, const std::string& bytes) {
    uint8_t* p = m.farPointer(SCRATCH, offset);
    std::memcpy(p, bytes.data(), bytes.size());
    p[bytes.size()] = 0;
  }
  std::string getString(uint16_t offset) {
    return reinterpret_cast<const char*>(m.farPointer(SCRATCH, offset));
  }
  // AX with DS:DX at the first string (and ES:DI at the second when given).
  Registers call(uint16_t ax, const std::string& path, uint16_t cx = 0,
                 const std::string& second = {}) {
    put(FIRST_STRING, path);
    put(SECOND_STRING, second);
    Registers regs;
    regs.ax = ax;
    regs.cx = cx;
    regs.ds = SCRATCH;
    regs.dx = FIRST_STRING;
    regs.es = SCRATCH;
    regs.di = SECOND_STRING;
    m.interrupt(0x21, regs);
    return regs;
  }
  Registers handleCall(uint16_t ax, uint16_t handle, uint16_t cx = 0, uint16_t dx = BUFFER) {
    Registers regs;
    regs.ax = ax;
    regs.bx = handle;
    regs.cx = cx;
    regs.ds = SCRATCH;
    regs.dx = dx;
    m.interrupt(0x21, regs);
    return regs;
  }
  uint16_t open(const std::string& path, uint8_t mode = 0x00) {
    Registers regs = call(static_cast<uint16_t>(0x3D00 | mode), path);
    EXPECT_FALSE(regs.carry) << "opening " << path << ": error " << regs.ax;
    return regs.ax;
  }
  Registers write(uint16_t handle, const std::string& bytes) {
    put(BUFFER, bytes);
    return handleCall(0x4000, handle, static_cast<uint16_t>(bytes.size()));
  }
  std::string read(uint16_t handle, uint16_t count) {
    Registers regs = handleCall(0x3F00, handle, count);
    EXPECT_FALSE(regs.carry) << "reading: error " << regs.ax;
    if (regs.carry) return {};
    return std::string(reinterpret_cast<const char*>(m.farPointer(SCRATCH, BUFFER)), regs.ax);
  }
  void close(uint16_t handle) { EXPECT_FALSE(handleCall(0x3E00, handle).carry); }

  // The program's critical-error handler: answers from `answers` in turn, records each call.
  void installCriticalHandler(std::vector<uint16_t> answers) {
    criticalAnswers = std::move(answers);
    m.dos().setVector(0x24, m.criticalErrors().registerProgramRoutine([this](Registers& r) {
      criticalCalls.push_back(r);
      size_t i = criticalCalls.size() - 1;
      r.ax = i < criticalAnswers.size() ? criticalAnswers[i] : 21;
    }));
  }

  TempDirectory dir{"kiva-dos"};
  testing_support::TestMachine t;
  pc98::Machine& m;
  std::vector<uint16_t> criticalAnswers;
  std::vector<Registers> criticalCalls;
};

// A tmpfs of 512 KiB at the folder SMALL of drive A, for a test that fills it up; unmounted when
// it goes. Mounting takes root: `error` says why it could not be mounted.
struct SmallDisk {
  explicit SmallDisk(DosMachine& d) : path(d.host("small")) {
    std::filesystem::create_directory(path);
    if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=512k") != 0) error = std::strerror(errno);
  }
  ~SmallDisk() {
    if (error.empty()) umount2(path.c_str(), MNT_DETACH);
  }
  std::string path;
  std::string error;  // empty once mounted
};

// AX=D808h of interrupt 2Fh: the temporary file of a save of `file`, its DOS path then at the
// second string.
inline Registers createSaveFile(DosMachine& d, const std::string& file) {
  d.put(FIRST_STRING, file);
  Registers regs;
  regs.ax = 0xD808;
  regs.ds = regs.es = SCRATCH;
  regs.dx = FIRST_STRING;
  regs.di = SECOND_STRING;
  d.m.interrupt(0x2F, regs);
  return regs;
}

// AX=D803h of interrupt 2Fh: the temporary file `temporary` replaces `file`, the old one kept as
// `backup`.
inline Registers replaceFile(DosMachine& d, const std::string& temporary, const std::string& file,
                             const std::string& backup) {
  constexpr uint16_t BACKUP = 0x0800;
  d.put(FIRST_STRING, temporary);
  d.put(SECOND_STRING, file);
  d.put(BACKUP, backup);
  Registers regs;
  regs.ax = 0xD803;
  regs.ds = regs.es = SCRATCH;
  regs.dx = FIRST_STRING;
  regs.di = SECOND_STRING;
  regs.si = BACKUP;
  d.m.interrupt(0x2F, regs);
  return regs;
}

// 4B00h as the editor makes it: program path at DS:DX, parameter block at ES:BX whose command
// tail is a length byte, the text and CR.
inline Registers exec(DosMachine& d, const std::string& program, const std::string& tail) {
  d.put(FIRST_STRING, program);
  uint8_t* block = d.m.farPointer(SCRATCH, BUFFER);
  std::memset(block, 0, 14);
  const uint16_t tailOffset = BUFFER + 0x20;
  block[2] = static_cast<uint8_t>(tailOffset);
  block[3] = static_cast<uint8_t>(tailOffset >> 8);
  block[4] = static_cast<uint8_t>(SCRATCH);
  block[5] = static_cast<uint8_t>(SCRATCH >> 8);
  uint8_t* text = d.m.farPointer(SCRATCH, tailOffset);
  text[0] = static_cast<uint8_t>(tail.size());
  std::memcpy(text + 1, tail.data(), tail.size());
  text[1 + tail.size()] = 0x0D;
  Registers regs;
  regs.ax = 0x4B00;
  regs.ds = SCRATCH;
  regs.dx = FIRST_STRING;
  regs.es = SCRATCH;
  regs.bx = BUFFER;
  d.m.interrupt(0x21, regs);
  return regs;
}

}  // namespace dos_fixture
