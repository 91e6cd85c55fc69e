#include "machine/text_screen.h"

#include "machine/machine.h"

namespace pc98 {

TextScreen::TextScreen(Machine& machine)
    : machine_(machine),
      columns_(machine.settings().screenColumns),
      rows_(machine.settings().screenRows) {}

uint16_t TextScreen::attributeSegment() const {
  return static_cast<uint16_t>(characterSegment_ + planeBytes() / 16);
}

uint16_t TextScreen::planeBytes() const {
  return 255 * 100 * 2;
}

uint16_t TextScreen::characterWord(uint16_t column, uint16_t row) const {
  const uint8_t* p =
      machine_.farPointer(characterSegment_, static_cast<uint16_t>((row * columns_ + column) * 2));
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint16_t TextScreen::attributeWord(uint16_t column, uint16_t row) const {
  const uint8_t* p =
      machine_.farPointer(attributeSegment(), static_cast<uint16_t>((row * columns_ + column) * 2));
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void TextScreen::resize(uint16_t columns, uint16_t rows) {
  columns_ = columns;
  rows_ = rows;
  machine_.backend().screenResized();
}

}  // namespace pc98
