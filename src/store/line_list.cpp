// The line lists of the three text slots and their positions.
// Owns: the sentinels (far data), the LineNodes and line-text blocks of every slot, TextState.
// Invariants between operations: a slot in use is a ring sentinel -> first ... last -> sentinel
// whose last line, and only it, is of kind LINE_EOF; `current` is a line of the list; `anchor`,
// `mark` and the saved pair are lines of the list or the sentinel, never freed nodes.
// Every step, insert and delete is constant-time; numbers are found by counting.
#include "store/line_list.h"

#include <cassert>
#include <cstring>

#include "platform/far_data.h"

TextState textState[TEXT_SLOTS];

namespace {

FarAddress sentinels[TEXT_SLOTS];
// Slots whose lines textFreeLinesLater left for the next textInit.
bool freeLater[TEXT_SLOTS];

// What a node with a null text reads as; restored before each hand-out in case a caller wrote it.
uint8_t sharedEmptyLine[2] = {LINE_CRLF, 0};

const uint8_t initialLine[2] = {LINE_EOF, 0};
const uint8_t emptyCrlfLine[2] = {LINE_CRLF, 0};

constexpr uint16_t NODE_PREV = 0;
constexpr uint16_t NODE_NEXT = 4;
constexpr uint16_t NODE_TEXT = 8;

void setNodePrev(FarAddress node, FarAddress prev) {
  writeFarAddress(conventionalPtr(node) + NODE_PREV, prev);
}
void setNodeNext(FarAddress node, FarAddress next) {
  writeFarAddress(conventionalPtr(node) + NODE_NEXT, next);
}
void setNodeText(FarAddress node, BlockHandle text) {
  uint8_t* p = conventionalPtr(node) + NODE_TEXT;
  writeWord(p, static_cast<uint16_t>(text));
  writeWord(p + 2, static_cast<uint16_t>(text >> 16));
}

BlockHandle readNodeText(const uint8_t* nodeBytes) {
  return (static_cast<BlockHandle>(readWord(nodeBytes + NODE_TEXT + 2)) << 16) |
         readWord(nodeBytes + NODE_TEXT);
}

// A conventional block's handle is the far pointer to its data.
FarAddress nodeAddress(BlockHandle node) {
  return FarAddress{static_cast<uint16_t>(node >> 16), static_cast<uint16_t>(node)};
}
BlockHandle nodeHandle(FarAddress node) {
  return (static_cast<BlockHandle>(node.segment) << 16) | node.offset;
}

bool isEmptyCrlf(const uint8_t* storedLine) {
  return storedLine[0] == LINE_CRLF && storedLine[1] == 0;
}

// Bytes of a StoredLine with its NUL; 0 when it is longer than any block.
uint16_t storedLineBytes(const uint8_t* storedLine) {
  const size_t length = strnlen(reinterpret_cast<const char*>(storedLine), MAX_BLOCK_BYTES);
  return length < MAX_BLOCK_BYTES ? static_cast<uint16_t>(length + 1) : 0;
}

// A block holding a copy of `storedLine` (`bytes` with its NUL, 0 when too long), or NULL_BLOCK.
BlockHandle storeLineText(const uint8_t* storedLine, uint16_t bytes, uint16_t noRetry) {
  if (bytes == 0) return NULL_BLOCK;
  uint8_t* data = nullptr;
  const BlockHandle text = blockAllocGuardedMapped(bytes, 0, noRetry, data);
  if (text == NULL_BLOCK) return NULL_BLOCK;
  std::memcpy(data, storedLine, bytes);
  return text;
}

void linkAlone(FarAddress sentinel) {
  setNodePrev(sentinel, sentinel);
  setNodeNext(sentinel, sentinel);
  setNodeText(sentinel, NULL_BLOCK);
}

void pointAllAt(TextState& state, FarAddress node) {
  state.anchor = state.current = state.mark = node;
  state.savedAnchor = state.savedCurrent = node;
}

}  // namespace

FarAddress lineNodeNext(FarAddress node) {
  return readFarAddress(conventionalPtr(node) + NODE_NEXT);
}
FarAddress lineNodePrev(FarAddress node) {
  return readFarAddress(conventionalPtr(node) + NODE_PREV);
}
BlockHandle lineNodeText(FarAddress node) {
  return readNodeText(conventionalPtr(node));
}

FarAddress textSentinel(TextId t) {
  if (sentinels[t].isNull()) {
    sentinels[t] = farDataReserve(LINE_NODE_BYTES);
    linkAlone(sentinels[t]);
  }
  return sentinels[t];
}

void textSlotsReset() {
  for (TextId t = 0; t < TEXT_SLOTS; ++t) {
    sentinels[t] = {};
    textState[t] = {};
    textState[t].visibility = TEXT_CLOSED;
    textState[t].cursorByte = 1;
    freeLater[t] = false;
  }
}

int16_t textInit(TextId t) {
  for (TextId s = 0; s < TEXT_SLOTS; ++s) {
    if (freeLater[s]) textFreeLines(s);
  }
  const FarAddress sentinel = textSentinel(t);
  linkAlone(sentinel);
  pointAllAt(textState[t], sentinel);
  if (lineInsertBefore(t, initialLine, RETRY_ONCE) != 0) return -1;
  TextState& state = textState[t];
  state.mark = state.savedCurrent = state.current;
  return 0;
}

void textFreeLinesLater(TextId t) {
  freeLater[t] = true;
}

void textFreeLines(TextId t) {
  freeLater[t] = false;
  const FarAddress sentinel = textSentinel(t);
  // Tallied first, so that the Arenas holding only this text's lines are emptied whole. A node's
  // bytes are read once a step (nodes live in conventional memory).
  blockTallyBegin();
  for (FarAddress node = lineNodeNext(sentinel); node != sentinel;) {
    const uint8_t* bytes = conventionalPtr(node);
    blockTally(readNodeText(bytes));
    blockTally(nodeHandle(node));
    node = readFarAddress(bytes + NODE_NEXT);
  }
  for (FarAddress node = lineNodeNext(sentinel); node != sentinel;) {
    const uint8_t* bytes = conventionalPtr(node);
    const FarAddress next = readFarAddress(bytes + NODE_NEXT);
    blockFreeTallied(readNodeText(bytes));
    blockFreeTallied(nodeHandle(node));
    node = next;
  }
  // Nothing is left pointing at a freed node.
  linkAlone(sentinel);
  pointAllAt(textState[t], sentinel);
}

namespace {
// lineNext at the sentinel, or before the slot has one.
[[gnu::noinline]] int16_t lineNextSlow(TextId t, FarAddress next) {
  if (next == textSentinel(t)) return -1;
  textState[t].current = next;
  return 0;
}
}  // namespace

namespace {
// A copy of `storedLine` (`bytes` with its NUL) inserted before the current line, which stays
// current: its node, or a null address when no memory (nothing changes then).
FarAddress insertBeforeCurrent(TextId t, const uint8_t* storedLine, uint16_t bytes,
                               uint16_t noRetry) {
  const BlockHandle nodeBlock = blockAllocGuarded(LINE_NODE_BYTES, 1, noRetry);
  if (nodeBlock == NULL_BLOCK) return {};
  BlockHandle text = NULL_BLOCK;
  if (!isEmptyCrlf(storedLine)) {
    text = storeLineText(storedLine, bytes, noRetry);
    if (text == NULL_BLOCK) {
      blockFree(nodeBlock);
      return {};
    }
  }
  const FarAddress current = textState[t].current;
  const FarAddress node = nodeAddress(nodeBlock);
  // Nodes live in conventional memory: their pointers stay good while blocks are mapped.
  uint8_t* nodeBytes = conventionalPtr(node);
  uint8_t* currentBytes = conventionalPtr(current);
  const FarAddress before = readFarAddress(currentBytes + NODE_PREV);
  writeFarAddress(nodeBytes + NODE_PREV, before);
  writeFarAddress(nodeBytes + NODE_NEXT, current);
  writeWord(nodeBytes + NODE_TEXT, static_cast<uint16_t>(text));
  writeWord(nodeBytes + NODE_TEXT + 2, static_cast<uint16_t>(text >> 16));
  writeFarAddress(conventionalPtr(before) + NODE_NEXT, node);
  writeFarAddress(currentBytes + NODE_PREV, node);
  return node;
}
}  // namespace

int16_t lineInsertBefore(TextId t, const uint8_t* storedLine, uint16_t noRetry) {
  const FarAddress node = insertBeforeCurrent(t, storedLine, storedLineBytes(storedLine), noRetry);
  if (node.isNull()) return -1;  // a node is never at 0000:0000
  textState[t].current = node;
  return 0;
}

int16_t lineInsertMeasured(TextId t, const uint8_t* storedLine, uint16_t bytes, uint16_t noRetry) {
  assert(bytes == storedLineBytes(storedLine));
  return insertBeforeCurrent(t, storedLine, bytes, noRetry).isNull() ? -1 : 0;
}

int16_t lineOpenAfter(TextId t) {
  TextState& state = textState[t];
  const FarAddress old = state.current;
  state.current = lineNodeNext(old);
  if (lineInsertBefore(t, emptyCrlfLine, RETRY_ONCE) != 0) {
    state.current = old;
    return -1;
  }
  return 0;
}

int16_t lineDelete(TextId t) {
  TextState& state = textState[t];
  const FarAddress sentinel = textSentinel(t);
  const FarAddress gone = state.current;
  const FarAddress next = lineNodeNext(gone);
  if (gone == sentinel) return -1;
  const FarAddress before = lineNodePrev(gone);
  if (state.mark == gone) state.mark = next;
  // The anchor and the saved pair never keep a freed node either.
  if (state.anchor == gone) state.anchor = before;
  if (state.savedAnchor == gone) state.savedAnchor = before;
  if (state.savedCurrent == gone) state.savedCurrent = next;
  setNodeNext(before, next);
  setNodePrev(next, before);
  state.current = next;
  blockFree(lineNodeText(gone));
  blockFree(nodeHandle(gone));
  return 0;
}

int16_t lineSetText(TextId t, const uint8_t* storedLine) {
  const FarAddress current = textState[t].current;
  if (current == textSentinel(t)) return -1;
  // The new block is taken before the old one is given up, so a shortage loses nothing.
  const BlockHandle text = storeLineText(storedLine, storedLineBytes(storedLine), 0);
  if (text == NULL_BLOCK) return -1;
  const BlockHandle old = lineNodeText(current);
  setNodeText(current, text);
  blockFree(old);
  return 0;
}

uint8_t* lineText(TextId t) {
  const BlockHandle text = lineNodeText(textState[t].current);
  uint8_t* data = text != NULL_BLOCK ? blockMap(text) : nullptr;
  if (data != nullptr) return data;
  sharedEmptyLine[0] = LINE_CRLF;
  sharedEmptyLine[1] = 0;
  return sharedEmptyLine;
}

int16_t lineNext(TextId t) {
  TextState& state = textState[t];
  const FarAddress next = readFarAddress(conventionalPtr(state.current) + NODE_NEXT);
  const FarAddress sentinel = sentinels[t];
  if (next == sentinel || sentinel.isNull()) return lineNextSlow(t, next);
  state.current = next;
  return 0;
}

int16_t linePrev(TextId t) {
  TextState& state = textState[t];
  const FarAddress prev = lineNodePrev(state.current);
  if (prev == textSentinel(t)) return -1;
  state.current = prev;
  return 0;
}

int16_t lineAtRow(TextId t, uint16_t row) {
  TextState& state = textState[t];
  const FarAddress sentinel = textSentinel(t);
  state.current = lineNodeNext(state.anchor);
  if (state.current == sentinel) {  // an anchor on the last line: stay on a line
    state.current = lineNodePrev(sentinel);
    return -1;
  }
  for (uint16_t i = 0; i < row; ++i) {
    if (lineNext(t) != 0) return -1;
  }
  return 0;
}

void viewReset(TextId t) {
  const FarAddress sentinel = textSentinel(t);
  textState[t].anchor = sentinel;
  textState[t].current = lineNodeNext(sentinel);
}

uint16_t viewGotoLine(TextId t, uint16_t lineNumber) {
  TextState& state = textState[t];
  const FarAddress sentinel = textSentinel(t);
  state.current = lineNodeNext(sentinel);
  uint16_t steps = 0;
  while (steps < lineNumber && lineNext(t) == 0) ++steps;
  state.anchor = lineNodePrev(state.current);
  return steps;
}

int16_t viewScrollDown(TextId t) {
  if (lineNext(t) != 0) return -1;
  textState[t].anchor = lineNodeNext(textState[t].anchor);
  return 0;
}

int16_t viewScrollUp(TextId t) {
  TextState& state = textState[t];
  if (state.anchor == textSentinel(t)) return -1;
  state.anchor = lineNodePrev(state.anchor);
  state.current = lineNodePrev(state.current);
  return 0;
}

void markSet(TextId t) {
  textState[t].mark = textState[t].current;
}

void lineGoToNode(TextId t, FarAddress node) {
  textState[t].current = node;
}

void markMove(TextId t, FarAddress from, FarAddress to) {
  if (textState[t].mark == from) textState[t].mark = to;
}

uint16_t markLineNumber(TextId t) {
  const FarAddress sentinel = textSentinel(t);
  const FarAddress mark = textState[t].mark;
  FarAddress node = lineNodeNext(sentinel);
  uint16_t count = 0;
  while (node != mark) {
    const FarAddress next = lineNodeNext(node);
    if (next == sentinel) break;
    node = next;
    ++count;
  }
  return count;
}

uint16_t lineCount(TextId t) {
  const FarAddress sentinel = textSentinel(t);
  uint16_t count = 0;
  for (FarAddress node = lineNodeNext(sentinel); node != sentinel; node = lineNodeNext(node)) {
    ++count;
  }
  return count;
}

void positionSave(TextId t) {
  textState[t].savedAnchor = textState[t].anchor;
  textState[t].savedCurrent = textState[t].current;
}

void positionRestore(TextId t) {
  textState[t].anchor = textState[t].savedAnchor;
  textState[t].current = textState[t].savedCurrent;
}

const char* textInvariantFault(TextId t, uint32_t* lineBlocks) {
  if (t < 0 || t >= TEXT_SLOTS) return "no such text slot";
  if (sentinels[t].isNull()) return "slot was never initialised";
  const FarAddress sentinel = sentinels[t];
  const TextState& state = textState[t];
  bool currentSeen = false, anchorSeen = state.anchor == sentinel;
  bool markSeen = state.mark == sentinel;
  bool savedAnchorSeen = state.savedAnchor == sentinel;
  bool savedCurrentSeen = state.savedCurrent == sentinel;
  uint32_t blocks = 0;
  FarAddress previous = sentinel;
  FarAddress node = lineNodeNext(sentinel);
  if (node == sentinel) return "text has no lines";
  // Nodes live in conventional memory: far fewer than this fit below 1 MiB.
  for (uint32_t steps = 0; node != sentinel; ++steps) {
    if (steps > 0x10000) return "line ring is not closed";
    uint16_t bytes = 0;
    // A block is handed out whole when too little would be left for a free header behind it.
    if (!blockIsInUse(nodeHandle(node), &bytes) || bytes < LINE_NODE_BYTES ||
        bytes >= LINE_NODE_BYTES + BLOCK_HEADER_BYTES) {
      return "line node is not a 12-byte block in use";
    }
    ++blocks;
    if (lineNodePrev(node) != previous) return "line prev link does not match next link";
    const FarAddress next = lineNodeNext(node);
    uint8_t kind = LINE_CRLF;
    if (const BlockHandle text = lineNodeText(node); text != NULL_BLOCK) {
      if (!blockIsInUse(text, &bytes) || bytes < 2) return "line text is not a block in use";
      ++blocks;
      const uint8_t* data = blockMap(text);
      uint16_t end = 1;
      while (end < bytes && data[end] != 0) ++end;
      if (end == bytes) return "line text does not end in its NUL";
      kind = data[0];
    }
    if (kind != LINE_CRLF && kind != LINE_CONTINUED && kind != LINE_EOF) {
      return "line has no valid kind byte";
    }
    if ((kind == LINE_EOF) != (next == sentinel)) {
      return kind == LINE_EOF ? "LINE_EOF line is not the last line" : "last line is not LINE_EOF";
    }
    currentSeen |= node == state.current;
    anchorSeen |= node == state.anchor;
    markSeen |= node == state.mark;
    savedAnchorSeen |= node == state.savedAnchor;
    savedCurrentSeen |= node == state.savedCurrent;
    previous = node;
    node = next;
  }
  if (lineNodePrev(sentinel) != previous) return "sentinel prev is not the last line";
  if (!currentSeen) return "current is not a line of the text";
  if (!anchorSeen) return "anchor is not on the list";
  if (!markSeen) return "mark is not on the list";
  if (!savedAnchorSeen || !savedCurrentSeen) return "saved position is not on the list";
  if (lineBlocks != nullptr) *lineBlocks = blocks;
  return nullptr;
}
