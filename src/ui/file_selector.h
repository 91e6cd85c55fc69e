// The file selector: a one-line input box in which a path is typed, and below it a sorted
// directory list from which a name is picked; the function keys put file masks into the input.
//
// selectFile is modal: it owns the screen until it returns, closes every box it opened and gives
// the program back the drive and directory it found on entry (SavedCwd). Between calls only
// SelectorDir (base/settings.h), the MaskTable and the directory records in the I/O buffer stay.
// Every path it hands out fits a PATH_BUFFER_SIZE buffer whole: a name that would not fit is
// refused with a message, never cut into another name.
#pragma once

#include <cstdint>

#include "base/settings.h"

// Size of the input line's working copy: it must hold as many bytes as the input box is wide
// (up to 255 - 16 columns); what is kept of it stays within PATH_CHARACTERS.
constexpr uint16_t SELECTOR_INPUT_BYTES = 256;
constexpr uint16_t SELECTOR_LIST_WIDTH = 43;  // inside columns of the list box

// selectFile's results besides a read handle (> 0).
constexpr int16_t SELECT_NEW_FILE = 0;
constexpr int16_t SELECT_CANCELLED = -1;

// The message for a name DOS gives a device, typed where a file is meant.
extern const char* const DEVICE_NAME_REFUSED;

// The current drive and directory taken on entry to selectFile, restored on every exit.
extern uint8_t SavedCwd[PATH_BUFFER_SIZE];

// The parts dosSplitPath made of the latest path the selector or makeAbsolute split.
struct SelectorSplitParts {
  uint8_t directory[PATH_BUFFER_SIZE];
  uint8_t baseName[10];
  uint8_t extension[6];
};
extern SelectorSplitParts SelectorSplit;

// Lets the user choose a file. `path` (PATH_BUFFER_SIZE bytes) holds the input line's first
// text; when it is not empty it is acted on at once, as if RET had been pressed. Returns a read
// handle of an existing file (its first bytes read, ready for loading), SELECT_NEW_FILE for a
// valid name that no file has yet (nothing is created), or SELECT_CANCELLED. Unless cancelled,
// `path` then holds the absolute upper-case path and SelectorDir the directory last listed.
int16_t selectFile(uint8_t* path);

// Rewrites `path` as its directory part resolved against the current drive and directory, plus
// its base name and extension; the current directory is the same afterwards. A directory part
// that does not exist leaves the name relative to the current directory. -1, with `path` only
// normalised, when the result or the current directory would not fit PATH_BUFFER_SIZE.
int16_t makeAbsolute(uint8_t* path);

// Appends the first n bytes of `name` (fewer when a NUL comes first) to `path`. When the whole
// piece does not fit a PATH_BUFFER_SIZE buffer its spaces, which the path normalisation drops
// anyway, are left out; when even that does not fit, nothing is appended and the result is -1.
int16_t appendName(uint8_t* path, const uint8_t* name, uint16_t n);

// The selector's state back to its start (fresh run or test).
void resetFileSelector();
