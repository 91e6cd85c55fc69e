/*
 * Drives the critical error path from a failing device or DOS call to the Abort/Retry dialog and
 * back. A test queues the answer keys first, since the dialog reads them while the raise or the
 * interrupt is still running, then checks the outcome and the pictures the backend took. Drive A
 * is a temporary host directory, so the effect of a DOS create can be seen on the host.
 */
#include "platform/critical_error_handler.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "files/dos_layer.h"
#include "machine/critical_errors.h"
#include "machine/files/dos_files.h"
#include "machine/files/fault_injection.h"
#include "platform/far_data.h"
#include "support/host_files.h"
#include "ui/dialog_fixture.h"
#include "ui/dialogs.h"

namespace dialog_tests {
namespace {

pc98::MachineSettings settingsOnDrive(const std::string& root) {
  pc98::MachineSettings settings = dialogSettings();
  settings.drives = {{'A', root}};
  settings.hostWorkingDirectory = root;
  return settings;
}

// Drive A is a fresh host directory; the entry is on vector 24h with askAbortRetry behind it, as
// start-up sets them.
struct HostDirectory {
  testing_support::TempDirectory directory{
      "kiva-critical"};  // made before the machine that uses it
};

// Bases are built in the order listed, so directory.path exists when it is passed to DialogTest.
// They are destroyed in reverse, so the directory also outlasts the machine.
class CriticalErrorTest : public HostDirectory, public DialogTest {
 protected:
  CriticalErrorTest() : DialogTest(settingsOnDrive(directory.path)) {}
  void SetUp() override {
    DialogTest::SetUp();
    dosInit(askAbortRetry, editBuffer(), EditorSettings.maxLineLength);
  }
  // DOS function 3Ch on `name`, closing the handle when it succeeds.
  Registers create(const char* name) {
    // The 16 bytes hold the name and its closing zero; ABORTED.TXT takes 12.
    const FarAddress path = farDataReserve(16);
    std::strcpy(reinterpret_cast<char*>(farPtr(path)), name);
    Registers regs;
    regs.ax = 0x3C00;
    regs.ds = path.segment;
    regs.dx = path.offset;
    callInterrupt(0x21, regs);
    // Only with carry clear is AX a handle; otherwise it is the error code. The close uses its own
    // registers, so the caller gets the result of the create.
    if (!regs.carry) {
      Registers close;
      close.ax = 0x3E00;
      close.bx = regs.ax;
      callInterrupt(0x21, close);
    }
    return regs;
  }
};

TEST_F(CriticalErrorTest, AnswersTheMachinesRaise) {
  const ScreenPicture before = picture();
  struct Row {
    KeyEvent key;
    bool retry;
    uint16_t errorCode;
  };
  for (const Row row : {Row{character('r'), true, 0}, Row{character('A'), false, 21}}) {
    SCOPED_TRACE(row.retry ? "retry" : "abort");
    // The 'x' is no answer and comes first. If it counted as either choice, one of the two rows
    // would fail.
    backend.keys = {character('x'), row.key};
    // The check below looks at the front picture, which must come from this row and not the one
    // before.
    backend.pictures.clear();
    const pc98::CriticalOutcome outcome =
        machine->criticalErrors().raise({pc98::CRITICAL_AH_DISK_READ | pc98::CRITICAL_AH_ALLOWED, 0,
                                         pc98::CRITICAL_DRIVE_NOT_READY});
    EXPECT_EQ(outcome.retry, row.retry);
    EXPECT_EQ(outcome.errorCode, row.errorCode);
    // The dialog named the error while it waited, and is gone.
    const uint8_t* text = textBytes("ドライブの準備ができていません");
    const uint16_t length = textLength(text);  // 30 bytes: the inside is 32 wide
    const uint16_t width = static_cast<uint16_t>(length + 2);
    // On the 100-column screen this gives (100 - 32) / 2 + (32 - 30) / 2 = 34 + 1 = 35.
    const uint16_t column = static_cast<uint16_t>((100 - width) / 2 + (width - length) / 2);
    EXPECT_EQ(backend.pictures.front().characterAt(column, 14),
              pc98::leftHalfWord(text[0], text[1]));
    EXPECT_SAME_SCREEN(picture(), before);
  }
}

TEST_F(CriticalErrorTest, AbortFailsTheDosCallWith21AndRetryRepeatsIt) {
  // The injected fault hits one host call only. Here the abort ends the DOS call before a second
  // try; further down, the repeated create after 'R' meets no fault and makes the file.
  machine->files().faults().failNext(pc98::HostCall::Create, EROFS);
  backend.keys = {character('A')};
  Registers regs = create("ABORTED.TXT");
  EXPECT_TRUE(regs.carry);
  EXPECT_EQ(regs.ax, DRIVE_ABORTED);
  EXPECT_FALSE(std::filesystem::exists(directory.path + "/aborted.txt"));

  machine->files().faults().failNext(pc98::HostCall::Create, EROFS);
  backend.keys = {character('R')};
  regs = create("RETRIED.TXT");
  EXPECT_FALSE(regs.carry);
  EXPECT_TRUE(std::filesystem::exists(directory.path + "/retried.txt"));
  // An empty queue shows that the dialog took the answer, so the success did not come without
  // asking.
  EXPECT_TRUE(backend.keys.empty());
}

TEST_F(CriticalErrorTest, HandlerKeepsTheOtherRegistersAndOneAddressPerMachine) {
  EXPECT_EQ(criticalErrorHandlerAddress(), criticalErrorHandlerAddress());
  backend.keys = {character('R')};
  Registers regs;
  // The top bit of AH marks the error as not from a disk. DI still carries a code, which the
  // dialog must ignore here.
  regs.ax = 0x8002;  // not a disk
  regs.bx = 0x1234;
  regs.di = 0x0002;
  regs.bp = 0x5678;
  criticalErrorHandler(regs);
  EXPECT_EQ(regs.ax, CRITICAL_ACTION_RETRY);
  EXPECT_EQ(regs.bx, 0x1234);
  EXPECT_EQ(regs.di, 0x0002);
  EXPECT_EQ(regs.bp, 0x5678);
  // A non-disk device shows the device error whatever the code.
  const uint8_t* text = textBytes("デバイスエラー");
  const uint16_t length = textLength(text);
  // The text is 14 bytes and the box 31 wide, so the column is 34 + 8 = 42; both divisions round
  // down.
  const uint16_t column = static_cast<uint16_t>((100 - 31) / 2 + (31 - length) / 2);
  EXPECT_EQ(backend.pictures.front().characterAt(column, 14), pc98::leftHalfWord(text[0], text[1]));
}

TEST_F(CriticalErrorTest, WithoutARecordedHandlerTheCallFails) {
  // Replaces the askAbortRetry that SetUp recorded, so the raise finds nobody to ask and must end
  // as an abort.
  dosInit(nullptr, editBuffer(), EditorSettings.maxLineLength);
  const pc98::CriticalOutcome outcome = machine->criticalErrors().raise(
      {pc98::CRITICAL_AH_DISK_WRITE, 0, pc98::CRITICAL_WRITE_FAULT});
  EXPECT_FALSE(outcome.retry);
  EXPECT_EQ(outcome.errorCode, DRIVE_ABORTED);
  EXPECT_TRUE(backend.pictures.empty());  // nobody was asked
  dosRestoreVector();
}

}  // namespace
}  // namespace dialog_tests
