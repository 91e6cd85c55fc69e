/*
 * Feeds argument lists to parseCommandLine and checks what it leaves in the global records
 * EditorSettings, MaskTable and PathBuffer. Those records outlive a parse, so the table-driven
 * tests reset them for each row, take a snapshot or plant old contents where needed, parse, and
 * then compare. The first argument is the program's own path, from which the help program's path
 * is derived. The last test calls setMask directly, without a command line.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "core/editor_state.h"

namespace {

std::string text(const uint8_t* bytes) {
  return reinterpret_cast<const char*>(bytes);
}

std::string maskLabel(int key) {
  // Labels lie back to back with no terminator, so the length must be given. At six bytes a label,
  // key 2 starts at byte 12.
  return std::string(reinterpret_cast<const char*>(MaskTable) + key * MASK_LABEL_BYTES,
                     MASK_LABEL_BYTES);
}

bool sameAttributes(const AttributeCodes& a, const AttributeCodes& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Names every field in which two settings records differ.
std::string differences(const EditorSettingsRecord& a, const EditorSettingsRecord& b) {
  std::string out;
  // Taking both values as int lets fields of different widths share one helper. A mismatch reads
  // like "tabWidth 4/8; ", a's value first.
  auto field = [&](const char* name, int x, int y) {
    if (x != y) out += std::string(name) + " " + std::to_string(x) + "/" + std::to_string(y) + "; ";
  };
  // A settings field is compared only if it is named here, so a field added to the record needs
  // its own line or a stray change to it goes unnoticed.
  field("tabExpansionSave", a.tabExpansionSave, b.tabExpansionSave);
  field("lineNumberControl", a.lineNumberControl, b.lineNumberControl);
  field("keySound", a.keySound, b.keySound);
  field("showTabsAndWideSpaces", a.showTabsAndWideSpaces, b.showTabsAndWideSpaces);
  field("tabWidth", a.tabWidth, b.tabWidth);
  field("splitSideBySide", a.splitSideBySide, b.splitSideBySide);
  field("lineNumberColumns", a.lineNumberColumns, b.lineNumberColumns);
  field("gaugeRows", a.gaugeRows, b.gaugeRows);
  field("maxLineLength", a.maxLineLength, b.maxLineLength);
  field("overwriteMode", a.overwriteMode, b.overwriteMode);
  field("useEms", a.useEms, b.useEms);
  field("startLine", a.startLine, b.startLine);
  field("screenColumns", a.screenColumns, b.screenColumns);
  field("screenRows", a.screenRows, b.screenRows);
  field("requestedColumns", a.requestedColumns, b.requestedColumns);
  field("requestedRows", a.requestedRows, b.requestedRows);
  field("splitColumn", a.splitColumn, b.splitColumn);
  field("splitRow", a.splitRow, b.splitRow);
  if (!sameAttributes(a.AttributeTable, b.AttributeTable)) out += "AttributeTable; ";
  if (std::memcmp(a.gaugeText, b.gaugeText, sizeof a.gaugeText) != 0) out += "gaugeText; ";
  // Compared as strings, so bytes left behind the terminator by a longer earlier path do not count
  // as a difference.
  if (text(a.helpProgramPath) != text(b.helpProgramPath))
    out += "helpProgramPath " + text(a.helpProgramPath) + "/" + text(b.helpProgramPath) + "; ";
  return out;
}

void parse(std::vector<const char*> arguments) {
  parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { resetEditorGlobals(); }
};

TEST_F(CommandLine, OptionsChangeTheirFieldsAndNothingElse) {
  struct Row {
    const char* name;
    std::vector<const char*> options;
    // Applied to a freshly reset record; it states the whole effect the options may have.
    std::function<void(EditorSettingsRecord&)> change;
  };
  // Line numbers are stored from zero, so -J120 gives 119. -T65539 keeps its low 16 bits, 65539 -
  // 65536 = 3. Rejected values differ by option: -J0 leaves the 4 set by -J5, while -Y19 gives 24
  // rows and -Z256 gives 80 columns. A bare -T after -T4 ends at the default width.
  const Row rows[] = {
      {"no options", {}, [](auto&) {}},
      {"-B monochrome", {"-B"}, [](auto& s) { s.AttributeTable = MONOCHROME_ATTRIBUTES; }},
      {"-C hides the gauge", {"-C"}, [](auto& s) { s.gaugeRows = 0; }},
      {"-E no EMS", {"-E"}, [](auto& s) { s.useEms = 0; }},
      {"-K silent", {"-k"}, [](auto& s) { s.keySound = 0; }},
      {"-L no line numbers", {"-L"}, [](auto& s) { s.lineNumberColumns = 0; }},
      {"-N line-number control", {"-n"}, [](auto& s) { s.lineNumberControl = 1; }},
      {"-S tab expansion", {"-S"}, [](auto& s) { s.tabExpansionSave = 1; }},
      {"-T4", {"-T4"}, [](auto& s) { s.tabWidth = 4; }},
      {"-t4 lower case", {"-t4"}, [](auto& s) { s.tabWidth = 4; }},
      {"-T1", {"-T1"}, [](auto& s) { s.tabWidth = 1; }},
      {"-T0", {"-T0"}, [](auto&) {}},
      {"-T9", {"-T9"}, [](auto&) {}},
      {"bare -T", {"-T4", "-T"}, [](auto&) {}},
      {"-T wraps at 16 bits", {"-T65539"}, [](auto& s) { s.tabWidth = 3; }},
      {"-T digits then junk", {"-T3x9"}, [](auto& s) { s.tabWidth = 3; }},
      {"-J1 means no move", {"-J1"}, [](auto&) {}},
      {"-J120", {"-J120"}, [](auto& s) { s.startLine = 119; }},
      {"-J0 is ignored", {"-J5", "-J0"}, [](auto& s) { s.startLine = 4; }},
      {"bare -J is ignored", {"-J"}, [](auto&) {}},
      {"-J beyond 32768 is ignored", {"-J40000"}, [](auto&) {}},
      {"-Y30", {"-Y30"}, [](auto& s) { s.requestedRows = 30; }},
      {"-Y20", {"-Y20"}, [](auto& s) { s.requestedRows = 20; }},
      {"-Y99", {"-Y99"}, [](auto& s) { s.requestedRows = 99; }},
      {"-Y19", {"-Y19"}, [](auto& s) { s.requestedRows = 24; }},
      {"-Y100", {"-Y100"}, [](auto& s) { s.requestedRows = 24; }},
      {"bare -Y", {"-y"}, [](auto& s) { s.requestedRows = 24; }},
      {"-Z132", {"-Z132"}, [](auto& s) { s.requestedColumns = 132; }},
      {"-Z255", {"-Z255"}, [](auto& s) { s.requestedColumns = 255; }},
      {"-Z79", {"-Z79"}, [](auto& s) { s.requestedColumns = 80; }},
      {"-Z256", {"-Z256"}, [](auto& s) { s.requestedColumns = 80; }},
      {"-Z65535 is -1 compared signed", {"-Z65535"}, [](auto& s) { s.requestedColumns = 80; }},
      {"-X path",
       {"-XB:\\TOOLS\\H.EXE"},
       [](auto& s) {
         std::strcpy(reinterpret_cast<char*>(s.helpProgramPath), "B:\\TOOLS\\H.EXE");
       }},
      {"later options override earlier",
       {"-T2", "-Y30", "-T6", "-Y40"},
       [](auto& s) {
         s.tabWidth = 6;
         s.requestedRows = 40;
       }},
      {"unknown letters and lone dashes", {"-Q", "-", "-1", "-?", "--"}, [](auto&) {}},
      {"everything at once",
       {"-b", "-c", "-e", "-k", "-l", "-n", "-s"},
       [](auto& s) {
         s.AttributeTable = MONOCHROME_ATTRIBUTES;
         s.gaugeRows = 0;
         s.useEms = 0;
         s.keySound = 0;
         s.lineNumberColumns = 0;
         s.lineNumberControl = 1;
         s.tabExpansionSave = 1;
       }},
  };
  for (const Row& row : rows) {
    resetEditorGlobals();
    std::vector<const char*> arguments{"A:\\KIVA\\KIVA.EXE"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    parse(arguments);
    // This copy holds what the parser produced. EditorSettings is then rebuilt as the wanted
    // record, so a reported difference reads parsed/wanted.
    EditorSettingsRecord expected = EditorSettings;
    resetEditorGlobals();
    // Parsing the program path sets this even when no option is given, so the wanted record needs
    // it before the row's change. An -X row then overwrites it.
    std::strcpy(reinterpret_cast<char*>(EditorSettings.helpProgramPath), "A:\\KIVA\\HELP.COM");
    row.change(EditorSettings);
    EXPECT_EQ(differences(expected, EditorSettings), "") << row.name;
  }
}

TEST_F(CommandLine, TabWidthReachesTheStringRoutines) {
  parse({"KIVA.EXE", "-T4"});
  EXPECT_EQ(nextTabStop(4), 8);
  resetEditorGlobals();
  parse({"KIVA.EXE", "-T9"});
  EXPECT_EQ(nextTabStop(4), 8);
  // From column 0 a width of 8 gives 8 where 4 would give 4, so the refused -T9 has left the
  // default width in force.
  EXPECT_EQ(nextTabStop(0), 8);
}

TEST_F(CommandLine, MaxLineLengthIsLimitedAndMarkedInTheGauge) {
  struct Row {
    const char* option;
    int16_t maxLineLength;
  };
  // The width is held between 8 and 255. -W65535 ends at the upper limit, so it is not taken as
  // -1, unlike -Z65535 above.
  const Row rows[] = {{"-W5", 8},     {"-W", 8},      {"-W8", 8},      {"-W80", 80},
                      {"-W255", 255}, {"-W300", 255}, {"-W65535", 255}};
  for (const Row& row : rows) {
    resetEditorGlobals();
    uint8_t plainGauge[GAUGE_TEXT_LENGTH + 1];
    // Must be copied between the reset and the parse, while the gauge has no marks yet. The extra
    // byte takes in the terminator.
    std::memcpy(plainGauge, EditorSettings.gaugeText, sizeof plainGauge);
    parse({"KIVA.EXE", row.option});
    EXPECT_EQ(EditorSettings.maxLineLength, row.maxLineLength) << row.option;
    const uint8_t* gauge = EditorSettings.gaugeText;
    for (int i = 0; i < GAUGE_TEXT_LENGTH; ++i) {
      // Index i is position i + 1, so -W80 keeps indexes 0 to 79 and the marks begin at index 80.
      const uint8_t expected = i >= row.maxLineLength ? '<' : plainGauge[i];
      // Stops at the first wrong cell; one shifted mark would otherwise report a long run of them.
      ASSERT_EQ(gauge[i], expected) << row.option << " gauge index " << i;
    }
    EXPECT_EQ(gauge[GAUGE_TEXT_LENGTH], 0) << row.option;
  }
}

TEST_F(CommandLine, ALaterWidthLeavesNoMarksOfAnEarlierOne) {
  // -W10 marks from index 10 on, so -W100 has to bring back the plain ruler there before it marks
  // from index 100.
  parse({"KIVA.EXE", "-W10", "-W100"});
  EXPECT_EQ(EditorSettings.maxLineLength, 100);
  EXPECT_EQ(EditorSettings.gaugeText[9], '1');   // position 10
  EXPECT_EQ(EditorSettings.gaugeText[10], '-');  // position 11
  EXPECT_EQ(EditorSettings.gaugeText[99], '0');  // position 100
  EXPECT_EQ(EditorSettings.gaugeText[100], '<');
}

TEST_F(CommandLine, FunctionKeyMasks) {
  struct Row {
    const char* option;
    int key;
    const char* label;
  };
  // A label is a space and up to five bytes of text, padded with spaces. In Shift-JIS あいう takes
  // six bytes, so two characters fit and the fifth byte is blank; half-width kana take one byte
  // each, so five fit.
  const Row rows[] = {
      {"-F2ABC", 2, " ABC  "},    {"-F0ABCDEFG", 0, " ABCDE"}, {"-f9*.TXT", 9, " *.TXT"},
      {"-F1", 1, "      "},       {"-F3あいう", 3, " あい "},  // う would be cut in half
      {"-F4ｱｲｳｴｵｶ", 4, " ｱｲｳｴｵ"},
  };
  for (const Row& row : rows) {
    resetEditorGlobals();
    uint8_t before[sizeof MaskTable];
    std::memcpy(before, MaskTable, sizeof before);
    parse({"KIVA.EXE", row.option});
    EXPECT_EQ(maskLabel(row.key), row.label) << row.option;
    // The neighbours are checked too, since writing one byte too many would land in the next key's
    // label.
    for (int key = 0; key < MASK_KEY_COUNT; ++key) {
      if (key == row.key) continue;
      EXPECT_EQ(std::memcmp(MaskTable + key * MASK_LABEL_BYTES, before + key * MASK_LABEL_BYTES,
                            MASK_LABEL_BYTES),
                0)
          << row.option << " changed key " << key;
    }
  }
}

TEST_F(CommandLine, MaskOptionWithoutADigitIsIgnored) {
  uint8_t before[sizeof MaskTable];
  std::memcpy(before, MaskTable, sizeof before);
  parse({"KIVA.EXE", "-F", "-FX*.C", "-F*.TXT"});
  EXPECT_EQ(std::memcmp(MaskTable, before, sizeof before), 0);
}

TEST_F(CommandLine, FileNames) {
  struct Row {
    const char* name;
    std::vector<const char*> arguments;
    std::string first;
    std::string second;
  };
  // 73 bytes, of which 63 are kept. The rows below hold pointers into these two strings, so the
  // strings must outlive them.
  const std::string longName = "A:\\" + std::string(70, 'N');
  // 3 + 59 = 62 bytes come before あ, which would need bytes 63 and 64. The cut therefore falls at
  // 62, not 63.
  const std::string longWide = "A:\\" + std::string(59, 'N') + "あい";  // あ ends at byte 64
  const Row rows[] = {
      {"none", {}, "", ""},
      {"one", {"MAIN.C"}, "MAIN.C", ""},
      {"two among options", {"-T4", "MAIN.C", "-K", "SUB.H", "-L"}, "MAIN.C", "SUB.H"},
      {"a third is ignored", {"A.TXT", "B.TXT", "C.TXT"}, "A.TXT", "B.TXT"},
      {"'/' starts a name, not an option", {"/X", "-E"}, "/X", ""},
      {"empty arguments are no names", {"", "A.TXT"}, "A.TXT", ""},
      {"Shift-JIS name", {"表示.TXT"}, "表示.TXT", ""},
      {"too long: cut to 63 bytes", {longName.c_str()}, longName.substr(0, 63), ""},
      {"too long: cut before a split character", {longWide.c_str()}, longWide.substr(0, 62), ""},
  };
  for (const Row& row : rows) {
    resetEditorGlobals();
    // Planted after the reset, so a row that expects no name shows that the parser itself clears
    // the buffer.
    std::strcpy(reinterpret_cast<char*>(PathBuffer[0]), "STALE");
    std::strcpy(reinterpret_cast<char*>(PathBuffer[1]), "STALE");
    std::vector<const char*> arguments{"KIVA.EXE"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    parse(arguments);
    EXPECT_EQ(text(PathBuffer[0]), row.first) << row.name;
    EXPECT_EQ(text(PathBuffer[1]), row.second) << row.name;
  }
}

TEST_F(CommandLine, HelpProgramSitsBesideTheEditor) {
  struct Row {
    const char* name;
    std::string program;
    std::string option;  // an -X argument, or empty
    std::string expected;
  };
  // With 59 bytes used, four remain below the limit of 63, so HELP.COM is cut to HELP.
  const std::string deepDirectory = "A:\\" + std::string(55, 'D') + "\\";    // 59 bytes
  // The first 62 bytes fit but 表 does not, so the directory loses it and the separator, leaving
  // one byte for the H.
  const std::string wideDirectory = "A:\\" + std::string(59, 'D') + "表\\";  // 表 ends at byte 64
  // The second byte of 表 in Shift-JIS has the value of '\\', so the search for the last separator
  // must step by characters. By bytes, A:\\表.EXE would seem to have a directory ending inside 表.
  const Row rows[] = {
      {"drive and directory", "A:\\KIVA\\KIVA.EXE", "", "A:\\KIVA\\HELP.COM"},
      {"forward slash", "A:/bin/KIVA.EXE", "", "A:/bin/HELP.COM"},
      {"drive only", "B:KIVA.EXE", "", "B:HELP.COM"},
      {"no directory", "KIVA.EXE", "", "HELP.COM"},
      {"'\\' as a trail byte is no separator", "A:\\表.EXE", "", "A:\\HELP.COM"},
      {"directory with 表 inside", "A:\\表\\K.EXE", "", "A:\\表\\HELP.COM"},
      {"name cut to stay under 64 bytes", deepDirectory + "KIVA.EXE", "", deepDirectory + "HELP"},
      {"directory too long, cut before 表", wideDirectory + "K.EXE", "",
       wideDirectory.substr(0, 62) + "H"},
      {"-X replaces it", "A:\\KIVA\\KIVA.EXE", "-XC:\\H.COM", "C:\\H.COM"},
      {"-X empty", "A:\\KIVA\\KIVA.EXE", "-X", ""},
      {"-X cut at 63 bytes", "KIVA.EXE", "-X" + std::string(62, 'P') + "あ", std::string(62, 'P')},
  };
  for (const Row& row : rows) {
    resetEditorGlobals();
    std::vector<const char*> arguments{row.program.c_str()};
    if (!row.option.empty()) arguments.push_back(row.option.c_str());
    parse(arguments);
    EXPECT_EQ(text(EditorSettings.helpProgramPath), row.expected) << row.name;
  }
}

TEST_F(CommandLine, NoArgumentsAtAll) {
  // With a count of zero there is no program path to read, and the null array must not be touched.
  // The help program then gets its bare name.
  parseCommandLine(0, nullptr);
  EXPECT_EQ(text(EditorSettings.helpProgramPath), "HELP.COM");
  EXPECT_EQ(PathBuffer[0][0], 0);
}

TEST(SetMask, FillsOneLabel) {
  resetEditorGlobals();
  setMask(1, textBytes("*.TX"));
  setMask(9, textBytes("ABCDEFGH"));
  // Keys run from 0 to 9; a label for key 10 would start just past the table's end.
  setMask(10, textBytes("NO"));  // no such key
  setMask(3, textBytes(""));
  // Comparing the whole table shows the default labels kept, key 3 blanked, and key 9 cut from
  // eight letters to five.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MaskTable), sizeof MaskTable),
            " *.*   *.TX  *.H         *.BAS *.LOG *.MIL *.BAT *.BAK ABCDE");
}

}  // namespace
