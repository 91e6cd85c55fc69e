/*
 * Pins the start values of the global settings, the gauge string and the file mask table, byte for
 * byte where the layout matters. The fixture calls resetEditorGlobals before every case, so cases
 * may overwrite the globals and run in any order. The last case dirties several of them and shows
 * that the same call restores them.
 */
#include "base/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/sjis_strings.h"
#include "core/editor_state.h"

namespace {

class Settings : public ::testing::Test {
 protected:
  void SetUp() override { resetEditorGlobals(); }
};

TEST_F(Settings, AttributeTableDefaultsAndMonochromeSet) {
  const uint8_t colour[14] = {0x06, 0xB0, 0x27, 0x86, 0x00, 0x27, 0x25,
                              0x25, 0x47, 0x47, 0x46, 0x44, 0x87, 0xF0};
  const uint8_t mono[14] = {0x06, 0xA0, 0x27, 0x86, 0x00, 0x27, 0x05,
                            0x05, 0x07, 0x07, 0x06, 0x04, 0x87, 0xF0};
  // Comparing raw bytes fixes the order of the members as well as their values. The two sets
  // differ at indexes 1 and 6 to 11.
  EXPECT_EQ(std::memcmp(&EditorSettings.AttributeTable, colour, 14), 0);
  EXPECT_EQ(std::memcmp(&MONOCHROME_ATTRIBUTES, mono, 14), 0);
  // The named entries sit in the table's order.
  EXPECT_EQ(EditorSettings.AttributeTable.attrWindowFrame, 0xB0);
  EXPECT_EQ(EditorSettings.AttributeTable.attrEofMark, 0x44);
  EXPECT_EQ(EditorSettings.AttributeTable.attrRangeLineEndMark, 0xF0);
}

TEST_F(Settings, GaugeText) {
  // Index i holds position i + 1, and a position divisible by ten shows the last digit of its
  // tens: 110 gives 11, so '1'.
  const uint8_t* gauge = EditorSettings.gaugeText;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(gauge), 20), "----+----1----+----2");
  EXPECT_EQ(gauge[99], '0');    // position 100: tens digit of 10
  EXPECT_EQ(gauge[100], 0xA5);  // 101-200: middle dots
  EXPECT_EQ(gauge[104], '+');
  EXPECT_EQ(gauge[109], '1');  // position 110
  EXPECT_EQ(gauge[199], '0');  // position 200
  EXPECT_EQ(gauge[200], '*');  // 201 on
  EXPECT_EQ(gauge[249], '5');  // position 250
  EXPECT_EQ(gauge[254], '+');  // position 255
  EXPECT_EQ(gauge[255], '<');  // position 256
  EXPECT_EQ(gauge[256], 0);
  EXPECT_EQ(textLength(gauge), 256);
}

TEST_F(Settings, MaskTableStartsWithTheTenMasks) {
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MaskTable), sizeof MaskTable),
            " *.*   *.C   *.H   *.ASM *.BAS *.LOG *.MIL *.BAT *.BAK *.DOC");
}

TEST_F(Settings, ResetUndoesChanges) {
  EditorSettings.tabWidth = 3;
  // The frame entry is checked afterwards because it differs between the sets, 0xA0 here against
  // 0xB0.
  EditorSettings.AttributeTable = MONOCHROME_ATTRIBUTES;
  EditorSettings.gaugeText[0] = 'x';
  PathBuffer[1][0] = 'x';
  ComspecPath[0] = 'x';
  MaskTable[1] = 'X';
  resetEditorGlobals();
  EXPECT_EQ(EditorSettings.tabWidth, 8);
  EXPECT_EQ(EditorSettings.AttributeTable.attrWindowFrame, 0xB0);
  EXPECT_EQ(EditorSettings.gaugeText[0], '-');
  EXPECT_EQ(PathBuffer[1][0], 0);
  EXPECT_EQ(ComspecPath[0], 0);
  EXPECT_EQ(MaskTable[1], '*');
}

}  // namespace
