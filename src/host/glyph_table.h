// One visible glyph for every cell code of the text screen, shared by the backends.
#pragma once
