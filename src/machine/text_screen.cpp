#include "machine/text_screen.h"

#include "machine/machine.h"

namespace pc98 {

TextScreen::TextScreen(Machine& machine) : machine_(machine) {}

}  // namespace pc98
