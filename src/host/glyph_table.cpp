#include "host/glyph_table.h"
