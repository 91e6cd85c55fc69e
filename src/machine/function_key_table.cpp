/*
 * Builds the default key table and looks keys up in it. defaults() lays fixed strings over a
 * zeroed array, so the bytes a string leaves unfilled serve as its ending NUL. appendBytesOf() and
 * label() work on those same bytes, which a program may have rewritten, so both test an entry's
 * first byte for FEh before choosing where to read.
 */
#include "machine/function_key_table.h"

#include <cstring>

namespace pc98 {

namespace {

struct FunctionKeyDefault {
  const char* label;  // up to 5 characters
  const char* sends;  // up to 10 bytes
};

// F1..F10 send ESC and a letter, SHIFT+F1..F10 ESC and its lower-case letter.
constexpr FunctionKeyDefault PLAIN_DEFAULTS[10] = {
    {" C1  ", "\x1BS"},
    {" CU  ", "\x1BT"},
    {" CA  ", "\x1BU"},
    {" S1  ", "\x1BV"},
    {" SU  ", "\x1BW"},
    {"VOFF ",
     "\x1B"
     "E"},
    {" VON ", "\x1BJ"},
    {" LOAD", "\x1BP"},
    {" SAVE", "\x1BQ"},
    {"COLOR", "\x1BZ"},
};
// The voff string is in two pieces because a hex escape takes in every hex digit after it: joined,
// the e would become part of the number instead of following ESC.
constexpr FunctionKeyDefault SHIFTED_DEFAULTS[10] = {
    {" c1  ", "\x1Bs"},
    {" cu  ", "\x1Bt"},
    {" ca  ", "\x1Bu"},
    {" s1  ", "\x1Bv"},
    {" su  ", "\x1Bw"},
    {"voff ",
     "\x1B"
     "e"},
    {" von ", "\x1Bj"},
    {" load", "\x1Bp"},
    {" save", "\x1Bq"},
    {"color", "\x1Bz"},
};
// ROLL UP, ROLL DOWN, INS, DEL, up, left, right, down, HOME/CLR, HELP, SHIFT+HOME/CLR: the
// console's cursor control codes where it has one.
constexpr const char* EDITING_DEFAULTS[11] = {
    "\x1BR", "\x1BO", "\x1BI", "\x7F", "\x0B", "\x08", "\x0C", "\x0A", "\x1A", "\x1BH", "\x1E",
};

// Neither copy is checked against its field: a label over 5 bytes would run into the sent bytes at
// offset 6, and over 10 sent bytes into the next entry. The NUL is not copied, so the entry must
// be zeroed beforehand.
void putFunctionKey(uint8_t* entry, const FunctionKeyDefault& value) {
  entry[0] = 0xFE;
  std::memset(entry + 1, ' ', KEY_LABEL_BYTES);
  std::memcpy(entry + 1, value.label, std::strlen(value.label));
  std::memcpy(entry + 6, value.sends, std::strlen(value.sends));
}

// Index of an editing key's entry, or -1.
int editingKeyIndex(PhysicalKey key, bool shift) {
  switch (key) {
    case PhysicalKey::RollUp:
      return 0;
    case PhysicalKey::RollDown:
      return 1;
    case PhysicalKey::Ins:
      return 2;
    case PhysicalKey::Del:
      return 3;
    case PhysicalKey::Up:
      return 4;
    case PhysicalKey::Left:
      return 5;
    case PhysicalKey::Right:
      return 6;
    case PhysicalKey::Down:
      return 7;
    case PhysicalKey::HomeClr:
      // The one editing key with a second entry for SHIFT; index 10 starts at 320 + 10 * 6 = 380
      // and ends with the table at 386.
      return shift ? 10 : 8;
    case PhysicalKey::Help:
      return 9;
    default:
      return -1;
  }
}

// The limit matters for an entry filled to its last byte: it has no NUL, and reading on would send
// the next key's bytes.
void appendUntilNul(const uint8_t* bytes, size_t limit, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < limit && bytes[i] != 0; ++i) out.push_back(bytes[i]);
}

}  // namespace

FunctionKeyTable FunctionKeyTable::defaults() {
  FunctionKeyTable table;
  for (int k = 0; k < 10; ++k) {
    putFunctionKey(&table.bytes[k * FUNCTION_KEY_ENTRY_BYTES], PLAIN_DEFAULTS[k]);
    putFunctionKey(&table.bytes[SHIFTED_FUNCTION_KEYS_OFFSET + k * FUNCTION_KEY_ENTRY_BYTES],
                   SHIFTED_DEFAULTS[k]);
  }
  for (int k = 0; k < 11; ++k) {
    std::memcpy(&table.bytes[EDITING_KEYS_OFFSET + k * EDITING_KEY_ENTRY_BYTES],
                EDITING_DEFAULTS[k], std::strlen(EDITING_DEFAULTS[k]));
  }
  return table;
}

void FunctionKeyTable::appendBytesOf(PhysicalKey key, bool shift, std::vector<uint8_t>& out) const {
  if (key >= PhysicalKey::F1 && key <= PhysicalKey::F10) {
    // Needs F1 to F10 to be consecutive in PhysicalKey. SHIFT+F3 gives index 2, so its entry
    // starts at 160 + 2 * 16 = 192.
    const size_t index = static_cast<size_t>(key) - static_cast<size_t>(PhysicalKey::F1);
    const uint8_t* entry =
        &bytes[(shift ? SHIFTED_FUNCTION_KEYS_OFFSET : 0) + index * FUNCTION_KEY_ENTRY_BYTES];
    if (entry[0] == 0xFE) {
      appendUntilNul(entry + 6, FUNCTION_KEY_ENTRY_BYTES - 6, out);
    } else {
      appendUntilNul(entry, FUNCTION_KEY_ENTRY_BYTES, out);
    }
    return;
  }
  const int index = editingKeyIndex(key, shift);
  if (index >= 0) {
    appendUntilNul(&bytes[EDITING_KEYS_OFFSET + size_t(index) * EDITING_KEY_ENTRY_BYTES],
                   EDITING_KEY_ENTRY_BYTES, out);
  }
}

// The index is not checked; 10 would already reach SHIFT+F1's entry. The result has no ending NUL.
std::array<uint8_t, KEY_LABEL_BYTES> FunctionKeyTable::label(int index) const {
  const uint8_t* entry = &bytes[size_t(index) * FUNCTION_KEY_ENTRY_BYTES];
  std::array<uint8_t, KEY_LABEL_BYTES> result{};
  std::memcpy(result.data(), entry[0] == 0xFE ? entry + 1 : entry, KEY_LABEL_BYTES);
  return result;
}

}  // namespace pc98
