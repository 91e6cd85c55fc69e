// The DOS kernel services that need no host: memory blocks, interrupt vectors, the program
// segment prefix with its environment block, the DOS version and program end.
//
// Low memory, in paragraphs (the same whatever the settings, so the PSP never moves):
//   0000  interrupt vector table            0060  DOS area: device headers, interrupt stubs
//   0100  MCB of the environment block      0101  environment (ENVIRONMENT_PARAGRAPHS)
//   02EF  MCB of the program block          02F0  PSP, then the program's far data at 0300
//   0A00  MCB of the free area: conventionalKiB × 64 paragraphs including this MCB; when that is
//         less than reaches A000h, a block owned by DOS fills the rest up to A000h.
// The memory control blocks form DOS's chain: 'M' (or 'Z' for the last), owner PSP word (0 free,
// 8 DOS), size word in paragraphs, then the block, then the next MCB.
#pragma once

#include <cstdint>
#include <string>

#include "machine/base/registers.h"
#include "machine/program_interface.h"

namespace pc98 {

class Machine;

constexpr uint16_t DOS_AREA_SEGMENT = 0x0060;
constexpr uint16_t INTERRUPT_STUB_SEGMENT = 0x0070;  // vector n defaults to 0070:n (an IRET)
constexpr uint16_t EMS_DEVICE_SEGMENT = 0x0080;      // EMS driver header when present
constexpr uint16_t DISK_DEVICE_SEGMENT = 0x0090;     // device header passed to interrupt 24h
constexpr uint16_t ENVIRONMENT_MCB_SEGMENT = 0x0100;
constexpr uint16_t ENVIRONMENT_SEGMENT = 0x0101;
constexpr uint16_t ENVIRONMENT_PARAGRAPHS = 0x01EE;
constexpr uint16_t PSP_SEGMENT = 0x02F0;
constexpr uint16_t FAR_DATA_SEGMENT = PSP_SEGMENT + 0x10;
constexpr uint16_t FREE_AREA_SEGMENT = FAR_DATA_SEGMENT + PROGRAM_DATA_PARAGRAPHS;
constexpr uint16_t CONVENTIONAL_END_SEGMENT = 0xA000;
// The most conventional memory that can be free at start (KIVA_MEMORY's upper bound).
constexpr uint16_t MAX_CONVENTIONAL_KIB = (CONVENTIONAL_END_SEGMENT - FREE_AREA_SEGMENT) / 64;
constexpr uint16_t MIN_CONVENTIONAL_KIB = 16;
// Bytes kept free at the end of the environment for the program path (DOS 3+ appends it).
constexpr uint16_t ENVIRONMENT_PATH_RESERVE = 128;

class DosCore {
 public:
  explicit DosCore(Machine& machine);
  // Memory blocks, vectors, PSP, program end. False when AH is not one of its services.
  bool int21(Registers& regs);

  // --- Interrupt vectors (the table at 0000:0000).
  FarAddress vector(uint8_t number);
  void setVector(uint8_t number, FarAddress handler);
  static FarAddress defaultVector(uint8_t number) { return {INTERRUPT_STUB_SEGMENT, number}; }

  // --- Memory blocks. Each returns 0 or a DOS error code.
  // Allocates `paragraphs` for `owner`: on success `segment` is the block; with error 8
  // `largest` is the size of the largest free block.
  uint16_t allocate(uint16_t paragraphs, uint16_t& segment, uint16_t& largest);
  uint16_t free(uint16_t segment);
  // Grows or shrinks the block in place; with error 8 `largest` is the most it can hold.
  uint16_t resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest);

  // --- The program's PSP and environment.
  uint16_t pspSegment() const { return PSP_SEGMENT; }
  uint16_t farDataSegment() const { return FAR_DATA_SEGMENT; }
  // The command tail at PSP:80h (Shift-JIS bytes, at most 126; a longer one is cut).
  void setCommandTail(const std::string& tail);
  // The program's own DOS path after the environment strings; false when it does not fit.
  bool setProgramPath(const std::string& dosPath);

 private:
  void buildEnvironment();
  void buildPsp();
  void buildArena();
  // Walks the chain to the MCB at `mcb`: true when it is one of the chain's.
  bool isChainMcb(uint16_t mcb, bool& chainBroken);
  void mergeFreeFollowing(uint16_t mcb);

  Machine& machine_;
  uint16_t environmentEnd_ = 0;  // offset of the extra NUL that ends the strings
};

}  // namespace pc98
