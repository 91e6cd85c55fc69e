// What a backend has made visible so far: a copy of the cell words that show requests and block
// moves reported, read from the planes through the TextScreen. A cell not yet shown is a blank
// in white on black.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/backend.h"

namespace pc98 {
class TextScreen;
}

namespace host {

// Colour byte (background number × 16 + foreground) of an attribute word: foreground in bits 5-7,
// background number in bits 8-11.
inline uint8_t colourByteOfAttribute(uint16_t attributeWord) {
  return static_cast<uint8_t>(((attributeWord >> 8) & 0x0F) << 4 | ((attributeWord >> 5) & 0x07));
}
inline bool isReverseAttribute(uint16_t attributeWord) {
  return (attributeWord & 0x0004) != 0;
}

class VisibleScreen {
 public:
  static constexpr uint16_t kBlankCharacter = 0x0020;
  static constexpr uint16_t kBlankAttribute = 0x00E1;  // visible, white on background 0

  // Takes the screen's size; every cell blank.
  void attach(const pc98::TextScreen& screen);
  // The screen changed size: every cell is taken from the (cleared) planes again.
  void resized();
  // Copies the cells of `area` (clipped to the screen) from the planes.
  void show(const pc98::CellRect& area);
  // The cells of `area` moved by (rows, columns); the cells they moved to are copied from the
  // planes.
  void move(const pc98::CellRect& area, int rows, int columns);

  uint16_t columns() const { return columns_; }
  uint16_t rows() const { return rows_; }
  uint16_t characterWord(uint16_t column, uint16_t row) const {
    return characters_[index(column, row)];
  }
  uint16_t attributeWord(uint16_t column, uint16_t row) const {
    return attributes_[index(column, row)];
  }

  // The row as UTF-8: a double-byte character once for its two cells, a half without its other
  // half as a one-cell mark, trailing blanks removed.
  std::string rowText(uint16_t row) const;
  // The row's colour bytes, two hexadecimal digits a cell, lower case where reversed.
  std::string rowColours(uint16_t row) const;

 private:
  size_t index(uint16_t column, uint16_t row) const {
    return static_cast<size_t>(row) * columns_ + column;
  }

  const pc98::TextScreen* screen_ = nullptr;
  uint16_t columns_ = 0;
  uint16_t rows_ = 0;
  std::vector<uint16_t> characters_;
  std::vector<uint16_t> attributes_;
};

}  // namespace host
