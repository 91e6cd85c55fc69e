// The command line: up to two file names and single-letter options, in any order, later options
// overriding earlier ones. Nothing here can fail or print: every argument either changes a setting
// or is ignored.
#include "core/command_line.h"

#include <cstring>

#include "base/settings.h"
#include "base/sjis_strings.h"

namespace {

constexpr char HELP_PROGRAM_NAME[] = "HELP.COM";

void setHelpProgramPath(const uint8_t* programPath) {
  uint8_t* help = EditorSettings.helpProgramPath;
  const uint16_t directoryLength = directoryPartLength(programPath);
  // Copy the directory part only: copyTextFitting stops at the NUL, so bound it through the
  // capacity, which also keeps a double-byte character whole.
  copyTextFitting(help, programPath, minUnsigned(directoryLength + 1u, PATH_BUFFER_SIZE));
  appendText(help, textBytes(HELP_PROGRAM_NAME), PATH_BUFFER_SIZE);
}

void applyOption(const uint8_t* argument) {
  if (argument[1] == 0) return;  // a lone "-": there is no value to read after it
  const uint8_t letter = toUpperAscii(argument[1]);
  const uint8_t* value = argument + 2;
  const uint16_t number = parseDecimal(value);
  EditorSettingsRecord& s = EditorSettings;
  switch (letter) {
    case 'B':
      s.AttributeTable = MONOCHROME_ATTRIBUTES;
      break;
    case 'C':
      s.gaugeRows = 0;
      break;
    case 'E':
      s.useEms = 0;
      break;
    case 'F':
      if (value[0] >= '0' && value[0] <= '9') setMask(value[0] - '0', value + 1);
      break;
    case 'J': {
      // -J0 and -J without digits would ask for line -1: no move is kept instead.
      const int16_t line = static_cast<int16_t>(number - 1);
      if (line >= 0) s.startLine = line;
      break;
    }
    case 'K':
      s.keySound = 0;
      break;
    case 'L':
      s.lineNumberColumns = 0;
      break;
    case 'N':
      s.lineNumberControl = 1;
      break;
    case 'S':
      s.tabExpansionSave = 1;
      break;
    case 'T':
      s.tabWidth = validTabWidth(number);
      break;
    case 'W':
      s.maxLineLength = static_cast<int16_t>(number < 8 ? 8 : number > 255 ? 255 : number);
      // Rebuilt from the plain gauge, so an earlier -W leaves no marks behind.
      buildGaugeText(static_cast<uint16_t>(s.maxLineLength));
      break;
    case 'X':
      copyTextFitting(s.helpProgramPath, value, PATH_BUFFER_SIZE);
      break;
    case 'Y': {
      const int16_t rows = static_cast<int16_t>(number);
      s.requestedRows = (rows >= 20 && rows <= 99) ? rows : 24;
      break;
    }
    case 'Z': {
      const int16_t columns = static_cast<int16_t>(number);
      s.requestedColumns = (columns >= 80 && columns <= 255) ? columns : 80;
      break;
    }
    default:
      break;  // unknown letters and a lone "-"
  }
}

}  // namespace

void setMask(uint16_t keyIndex, const uint8_t* mask) {
  if (keyIndex >= MASK_KEY_COUNT) return;
  uint8_t* label = MaskTable + keyIndex * MASK_LABEL_BYTES + 1;
  std::memset(label, ' ', MASK_CHARACTERS);
  uint8_t fitted[MASK_CHARACTERS + 1];
  copyTextFitting(fitted, mask, sizeof fitted);
  std::memcpy(label, fitted, textLength(fitted));
}

void parseCommandLine(int argumentCount, const char* const* arguments) {
  setHelpProgramPath(textBytes(argumentCount >= 1 ? arguments[0] : ""));
  for (uint16_t t = 0; t < PATH_TEXT_COUNT; ++t) PathBuffer[t][0] = 0;
  uint16_t namesTaken = 0;
  for (int i = 1; i < argumentCount; ++i) {
    const uint8_t* argument = textBytes(arguments[i]);
    if (argument[0] == '-') {
      applyOption(argument);
    } else if (argument[0] != 0 && namesTaken < PATH_TEXT_COUNT) {
      copyTextFitting(PathBuffer[namesTaken++], argument, PATH_BUFFER_SIZE);
    }
  }
}
