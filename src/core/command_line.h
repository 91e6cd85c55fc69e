// Reading the editor's command line into its settings, path buffers and file masks.
#pragma once

// Takes arguments[0] as the path of the editor's own program file and every later argument as an
// option ("-" and a letter, any case) or a file name. Refuses nothing: unknown options are
// ignored, numbers out of range take the option's fallback, values too long for their buffer are
// cut at a character boundary, names after the second are ignored.
void parseCommandLine(int argumentCount, const char* const* arguments);
