#include "host/visible_screen.h"

#include <algorithm>

#include "host/glyph_table.h"
#include "machine/text_screen.h"

namespace host {

void VisibleScreen::attach(const pc98::TextScreen& screen) {
  screen_ = &screen;
  columns_ = screen.columns();
  rows_ = screen.rows();
  characters_.assign(static_cast<size_t>(columns_) * rows_, kBlankCharacter);
  attributes_.assign(static_cast<size_t>(columns_) * rows_, kBlankAttribute);
}

void VisibleScreen::resized() {
  attach(*screen_);
  show({0, 0, columns_, rows_});
}

void VisibleScreen::show(const pc98::CellRect& area) {
  if (screen_ == nullptr) return;
  const int lastColumn = std::min<int>(area.column + area.width, columns_);
  const int lastRow = std::min<int>(area.row + area.height, rows_);
  if (area.column >= lastColumn) return;
  for (int row = area.row; row < lastRow; ++row) {
    // The grid's rows are the screen's (both columns_ wide): a row's cells in one copy.
    const auto c = static_cast<uint16_t>(area.column), r = static_cast<uint16_t>(row);
    const size_t at = index(c, r);
    screen_->readCells(uint32_t{r} * screen_->columns() + c,
                       static_cast<uint32_t>(lastColumn - area.column), &characters_[at],
                       &attributes_[at]);
  }
}

void VisibleScreen::move(const pc98::CellRect& area, int rows, int columns) {
  // The grid holds exactly what the planes held when shown, so the destination is simply taken
  // from the planes again; that is what a terminal that scrolled would show too.
  const int column = area.column + columns;
  const int row = area.row + rows;
  const int right = std::min<int>(column + area.width, columns_);
  const int bottom = std::min<int>(row + area.height, rows_);
  const int left = std::max(column, 0);
  const int top = std::max(row, 0);
  if (right <= left || bottom <= top) return;
  show({static_cast<uint16_t>(left), static_cast<uint16_t>(top),
        static_cast<uint16_t>(right - left), static_cast<uint16_t>(bottom - top)});
}

std::string VisibleScreen::rowText(uint16_t row) const {
  std::string text;
  for (uint16_t column = 0; column < columns_; ++column) {
    const uint16_t word = characterWord(column, row);
    const bool pairedLeft =
        isLeftHalf(word) && column + 1 < columns_ &&
        characterWord(static_cast<uint16_t>(column + 1), row) == (word | 0x0080);
    if (pairedLeft) {
      text += glyphForCell(word).utf8;
      ++column;
    } else if (isLeftHalf(word) || isRightHalf(word)) {
      text += unpairedHalfGlyph().utf8;
    } else {
      text += glyphForCell(word).utf8;
    }
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string VisibleScreen::rowColours(uint16_t row) const {
  static const char upper[] = "0123456789ABCDEF";
  static const char lower[] = "0123456789abcdef";
  std::string colours;
  colours.reserve(columns_ * 2u);
  for (uint16_t column = 0; column < columns_; ++column) {
    const uint16_t attribute = attributeWord(column, row);
    const uint8_t colour = colourByteOfAttribute(attribute);
    // Foreground numbers are 0-7, so a reversed cell is told by its foreground digit with bit 3
    // set (8-f), written in lower case: "07" is white on 0, "0f" the same cell reversed.
    const bool reversed = isReverseAttribute(attribute);
    const char* digits = reversed ? lower : upper;
    colours += digits[colour >> 4];
    colours += digits[(colour & 0x07) | (reversed ? 0x08 : 0x00)];
  }
  return colours;
}

}  // namespace host
