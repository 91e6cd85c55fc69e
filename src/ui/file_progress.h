// How loading and saving reach the screen: the one-row progress box, the loader's and saver's
// messages and their question, installed by start-up as the text files' reporter
// (files/text_file.h).
#pragma once

#include "files/text_file.h"

// The reporter that shows everything in boxes.
const TextFileReporter& textFileBoxes();
