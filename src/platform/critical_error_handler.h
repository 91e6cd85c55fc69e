// The editor's interrupt 24h entry. DOS calls it from inside a DOS request that met a device
// fault; it asks the handler recorded here (dosInit sets askAbortRetry, the UI's question) and
// answers retry, or makes the failing call return DRIVE_ABORTED.
//
// dosInit installs criticalErrorHandlerAddress() on vector 24h with DOS function 25h and
// dosRestoreVector puts the previous vector back; nothing else takes this vector.
#pragma once

#include <cstdint>

#include "platform/dos_errors.h"
#include "platform/machine_access.h"

// DOS's critical-error action code for "retry the request".
constexpr uint16_t CRITICAL_ACTION_RETRY = 1;

// The editor's answer to a critical error: deviceWord is AX as DOS gave it, errorCode the DOS
// critical-error code (DI & 0Fh). 1 retries, DRIVE_ABORTED abandons the failing call.
using CriticalErrorHandler = int16_t (*)(uint16_t deviceWord, uint16_t errorCode);
// The handler the entry asks; nullptr (the start) makes every critical error an abort.
void setCriticalErrorHandler(CriticalErrorHandler handler);

// The entry itself, with the registers as DOS passes them: AH bit 7 clear for a disk (set for
// another device), AL the drive, DI's low four bits the error code, BP:SI the device header.
// Answers in AX: 1 makes DOS retry the request; 21 makes the interrupted DOS call fail with 21
// (also when no handler is set: nobody can be asked). Every other register comes back
// as it was.
void criticalErrorHandler(Registers& regs);

// The code address to put on vector 24h (the same address for the whole run).
FarAddress criticalErrorHandlerAddress();

// No handler, and the entry registered anew on its next use.
void resetCriticalErrorHandler();

// The editor's entry for the host ending the program (a signal, a lost terminal): the machine
// calls it once at a safe point, and it runs the routine set here (dosSetEndingHandler sets
// writeRecoveryFiles). It must not wait for a key: none comes. The code address is the same for
// the whole run.
using EndingHandler = void (*)();
void setHostEndingHandler(EndingHandler handler);
void hostEndingEntry(Registers& regs);
FarAddress hostEndingEntryAddress();
