/*
 * Raises critical errors and checks how the answer of the program's INT 24h handler turns into a
 * CriticalOutcome: a retry, or a failure with an error code. A handler here is a C++ routine that
 * registerProgramRoutine ties to a far address; once vector 24h holds that address, raise() calls
 * the routine with filled registers and reads AX afterwards. The last test checks the addresses
 * and the lookup without raising an error.
 */
#include "machine/critical_errors.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/dos_core.h"
#include "support/test_machine.h"

namespace {

using pc98::CriticalError;
using pc98::CriticalOutcome;
using pc98::Registers;
using testing_support::TestMachine;

// The handler sees these three values in AH, AL and the low byte of DI.
const CriticalError NOT_READY{pc98::CRITICAL_AH_ALLOWED, 1, pc98::CRITICAL_DRIVE_NOT_READY};

TEST(CriticalErrors, HandlerGetsDosRegistersAndAnswersRetryThenAbort) {
  TestMachine t;
  pc98::Machine& m = *t.machine;
  std::vector<Registers> calls;
  std::vector<uint16_t> answers = {1, 21};
  const pc98::FarAddress handler = m.criticalErrors().registerProgramRoutine([&](Registers& r) {
    // Copied before AX is overwritten with the answer. The push also makes size() - 1 the index of
    // this call, so answers needs one entry for each raise.
    calls.push_back(r);
    r.ax = answers[calls.size() - 1];
  });
  m.dos().setVector(0x24, handler);

  const CriticalOutcome first = m.criticalErrors().raise(NOT_READY);
  EXPECT_TRUE(first.retry);
  const CriticalOutcome second = m.criticalErrors().raise(NOT_READY);
  EXPECT_FALSE(second.retry);
  EXPECT_EQ(second.errorCode, 21);

  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].ah(), pc98::CRITICAL_AH_ALLOWED);
  EXPECT_EQ(calls[0].al(), 1);
  EXPECT_EQ(calls[0].di & 0xFF, pc98::CRITICAL_DRIVE_NOT_READY);
  const pc98::FarAddress device = m.criticalErrors().deviceHeader();
  EXPECT_EQ(calls[0].bp, device.segment);
  EXPECT_EQ(calls[0].si, device.offset);
}

TEST(CriticalErrors, WithoutTheProgramsHandlerTheCallFailsWith83) {
  TestMachine t;
  const CriticalOutcome outcome = t.machine->criticalErrors().raise(NOT_READY);
  EXPECT_FALSE(outcome.retry);
  EXPECT_EQ(outcome.errorCode, pc98::DOS_FAIL_ON_INT24);
}

TEST(CriticalErrors, ErrorInsideTheHandlerFailsAtOnce) {
  TestMachine t;
  pc98::Machine& m = *t.machine;
  // Starts as the opposite of what is expected, so the test fails if the inner raise never
  // happens.
  CriticalOutcome inner{true, 0};
  m.dos().setVector(0x24, m.criticalErrors().registerProgramRoutine([&](Registers& r) {
    inner = m.criticalErrors().raise(NOT_READY);
    r.ax = 21;
  }));
  EXPECT_EQ(m.criticalErrors().raise(NOT_READY).errorCode, 21);
  EXPECT_FALSE(inner.retry);
  EXPECT_EQ(inner.errorCode, pc98::DOS_FAIL_ON_INT24);
  EXPECT_EQ(m.criticalErrors().raise(NOT_READY).errorCode, 21);  // the guard was lifted
}

TEST(CriticalErrors, HandlerAnswersBecomeOutcomes) {
  // Of these answers 1 asks for a retry, 21 passes through as the error code, and 3 and 0 become
  // 83. The code of the retry row is not compared.
  struct Case {
    uint16_t ax;
    bool retry;
    uint16_t code;
  } cases[] = {{1, true, 0}, {21, false, 21}, {3, false, 83}, {0, false, 83}};
  for (const Case& c : cases) {
    TestMachine t;
    pc98::Machine& m = *t.machine;
    m.dos().setVector(
        0x24, m.criticalErrors().registerProgramRoutine([&](Registers& r) { r.ax = c.ax; }));
    const CriticalOutcome outcome = m.criticalErrors().raise(NOT_READY);
    EXPECT_EQ(outcome.retry, c.retry) << "AX " << c.ax;
    if (!c.retry) {
      EXPECT_EQ(outcome.errorCode, c.code) << "AX " << c.ax;
    }
  }
}

TEST(ProgramRoutines, AddressesAreDistinctOutsideTheFreePoolAndCallTheirRoutine) {
  TestMachine t;
  pc98::Machine& m = *t.machine;
  int called = 0;
  const pc98::FarAddress a =
      m.criticalErrors().registerProgramRoutine([&](Registers&) { called = 1; });
  const pc98::FarAddress b =
      m.criticalErrors().registerProgramRoutine([&](Registers&) { called = 2; });
  EXPECT_NE(a, b);
  EXPECT_GE(a.linear(), 0xA0000u);
  Registers regs;
  EXPECT_TRUE(m.criticalErrors().callProgramRoutine(b, regs));
  EXPECT_EQ(called, 2);
  // The vector of a fresh machine leads to no registered routine, so the call reports false.
  EXPECT_FALSE(m.criticalErrors().callProgramRoutine(m.dos().vector(0x24), regs));
  // The address has to match exactly: one byte past a routine finds nothing.
  EXPECT_FALSE(m.criticalErrors().callProgramRoutine({a.segment, uint16_t(a.offset + 1)}, regs));
}

}  // namespace
