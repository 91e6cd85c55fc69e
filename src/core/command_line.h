// Reading the editor's command line into its settings, path buffers and file masks.
#pragma once

#include <cstdint>

// Takes arguments[0] as the path of the editor's own program file and every later argument as an
// option ("-" and a letter, any case) or a file name. Refuses nothing: unknown options are
// ignored, numbers out of range take the option's fallback, values too long for their buffer are
// cut at a character boundary, names after the second are ignored.
void parseCommandLine(int argumentCount, const char* const* arguments);

// Label bytes 1-5 of key keyIndex (0-9) in the MaskTable become spaces with the start of mask
// copied over them, cut before a double-byte character that would not fit. Other key indexes
// change nothing. The -F option's work.
void setMask(uint16_t keyIndex, const uint8_t* mask);
