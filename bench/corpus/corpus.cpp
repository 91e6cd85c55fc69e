#include "corpus.h"

#include <array>

namespace corpus {
namespace {

// A 32-bit xorshift: the same sequence on every compiler, unlike the standard distributions.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // From `low` to `high`, both included.
  int between(int low, int high) {
    return low + static_cast<int>(next() % static_cast<uint32_t>(high - low + 1));
  }
  bool percent(int chance) { return between(0, 99) < chance; }

 private:
  uint32_t state_;
};

constexpr std::array<const char*, 32> ASCII_WORDS = {
    "the",    "file", "line",   "text",   "editor", "memory", "screen", "value",
    "return", "int",  "char",   "buffer", "count",  "index",  "while",  "for",
    "if",     "else", "static", "struct", "data",   "block",  "page",   "next",
    "PC-98",  "DOS",  "EMS",    "0x1A",   "42",     "1999",   "(void)", "name;"};

// Rows of the JIS X 0208 table the Japanese is drawn from, with the cells they fill.
constexpr int HIRAGANA_ROW = 4, HIRAGANA_CELLS = 83;
constexpr int KATAKANA_ROW = 5, KATAKANA_CELLS = 86;
constexpr int FIRST_KANJI_ROW = 16, LAST_KANJI_ROW = 47, LAST_ROW_CELLS = 51;

void appendKanji(std::string& out, Random& random) {
  const int row = random.between(FIRST_KANJI_ROW, LAST_KANJI_ROW);
  const int cell = random.between(1, row == LAST_KANJI_ROW ? LAST_ROW_CELLS : 94);
  out += jisToShiftJis(row, cell);
}

// A few words of Japanese: kanji followed by hiragana, now and then katakana or half-width
// katakana, commas between, a full stop at the end.
void appendSentence(std::string& out, Random& random) {
  const int words = random.between(2, 6);
  for (int w = 0; w < words; ++w) {
    if (random.percent(15)) {
      for (int k = random.between(2, 5); k > 0; --k)
        out += jisToShiftJis(KATAKANA_ROW, random.between(1, KATAKANA_CELLS));
    } else if (random.percent(5)) {
      for (int k = random.between(2, 5); k > 0; --k)
        out += static_cast<char>(random.between(0xA6, 0xDD));
    } else {
      for (int k = random.between(1, 3); k > 0; --k) appendKanji(out, random);
    }
    for (int k = random.between(1, 4); k > 0; --k)
      out += jisToShiftJis(HIRAGANA_ROW, random.between(1, HIRAGANA_CELLS));
    if (w + 1 < words && random.percent(30)) out += jisToShiftJis(1, 2);  // 、
  }
  out += jisToShiftJis(1, 3);  // 。
}

void appendWords(std::string& out, Random& random) {
  for (int k = random.between(1, 6); k > 0; --k) {
    out += ASCII_WORDS[random.next() % ASCII_WORDS.size()];
    out += ' ';
  }
}

// Pieces until the line holds at least `bytes` bytes.
void appendPieces(std::string& line, Random& random, size_t bytes) {
  while (line.size() < bytes) {
    const int kind = random.between(0, 9);
    if (kind < 6) {
      appendSentence(line, random);
    } else if (kind < 9) {
      appendWords(line, random);
    } else {
      line += '\t';
      appendWords(line, random);
    }
  }
}

}  // namespace

TextShape smallShape() {
  return {5000, 2, 600, 5000};
}
TextShape largeShape() {
  return {25000, 2, 600, 25000};
}
TextShape longLinesShape() {
  return {1000, 100, 3000, 1000};
}

std::string jisToShiftJis(int row, int cell) {
  const int lead = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
  int trail = 0;
  if (row % 2 == 1)
    trail = cell + (cell <= 63 ? 0x3F : 0x40);
  else
    trail = cell + 0x9E;
  return {static_cast<char>(lead), static_cast<char>(trail)};
}

std::string makeText(const TextShape& shape) {
  Random random(shape.seed);
  std::string text;
  std::string line;
  for (int i = 0; i < shape.lineCount; ++i) {
    line.clear();
    if (random.percent(shape.longLinePercent)) {
      appendPieces(line, random, static_cast<size_t>(random.between(256, shape.longLineMaxBytes)));
    } else if (!random.percent(8)) {  // the rest of the 8 % stay empty
      if (random.percent(20)) line.append(static_cast<size_t>(random.between(1, 2)), '\t');
      appendPieces(line, random, static_cast<size_t>(random.between(8, 64)));
    }
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string makeLineOfWidth(uint32_t seed, int bytes) {
  Random random(seed);
  std::string line;
  appendPieces(line, random, static_cast<size_t>(bytes) * 2);
  // Cut on a character boundary at or before `bytes`, then pad with ASCII.
  size_t end = 0;
  for (size_t i = 0; i < line.size();) {
    const auto byte = static_cast<uint8_t>(line[i]);
    const size_t width = ((byte >= 0x81 && byte <= 0x9F) || byte >= 0xE0) ? 2 : 1;
    if (i + width > static_cast<size_t>(bytes)) break;
    i += width;
    end = i;
  }
  line.resize(end);
  // A TAB widens on the screen; keep the width in bytes equal to the width in columns.
  for (char& c : line)
    if (c == '\t') c = ' ';
  line.append(static_cast<size_t>(bytes) - line.size(), 'a');
  return line;
}

}  // namespace corpus
