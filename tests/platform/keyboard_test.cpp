/*
 * Feeds key events to the machine's backend and checks what the editor's keyboard layer makes of
 * them: key codes and shift states, macro recording and playback, type-ahead, function key labels
 * and the recording indicator. Character 0 starts and stops recording; readKey acts on it and goes
 * on to the next key without returning it. The macro state lives in globals, so the fixture resets
 * them before each test.
 */
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/editor_state.h"
#include "machine/ports.h"
#include "machine/text_screen.h"
#include "platform/cursor_shape.h"
#include "platform/far_data.h"
#include "platform/lumen_driver.h"
#include "support/editor_machine.h"
#include "support/test_machine.h"

namespace {

using pc98::KeyEvent;
using pc98::PhysicalKey;
using testing_support::character;
using testing_support::key;

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetEditorGlobals();
    // The argument 1 turns the key sound on, which the bell and click counts below depend on.
    keyboardInit(1);
  }
  void type(std::initializer_list<KeyEvent> keys) {
    for (const KeyEvent& k : keys) vm.backend.keys.push_back(k);
  }
  testing_support::TestMachine vm;
};

TEST_F(KeyboardTest, KeysArriveAsTheEditorsCodesWithTheirShiftState) {
  // Function keys give 8100h plus their number, so F5 is 8105h and HELP, as the tenth, 810Ah. A
  // two-byte character arrives as one code.
  struct Case {
    const char* name;
    KeyEvent event;
    KeyCode code;
    ShiftState shift;
  } cases[] = {
      {"F1", key(PhysicalKey::F1), 0x8101, 0},
      {"SHIFT+F5", key(PhysicalKey::F5, pc98::MOD_SHIFT), 0x8105, SHIFT_KEY},
      {"HELP is F10", key(PhysicalKey::Help), 0x810A, 0},
      {"up", key(PhysicalKey::Up), 0x05, 0},
      {"GRPH+down", key(PhysicalKey::Down, pc98::MOD_GRPH), 0x18, GRPH_KEY},
      {"ROLL UP", key(PhysicalKey::RollUp), 0x03, 0},
      {"ROLL DOWN", key(PhysicalKey::RollDown), 0x12, 0},
      {"INS", key(PhysicalKey::Ins), 0x0F, 0},
      {"DEL", key(PhysicalKey::Del), 0x07, 0},
      {"HOME/CLR", key(PhysicalKey::HomeClr, pc98::MOD_SHIFT), 0x7F, SHIFT_KEY},
      {"あ is one key", character(0x82A0), 0x82A0, 0},
      {"CTRL+A", character(0x01, pc98::MOD_CTRL), 0x01, CTRL_KEY},
      {"half-width katakana", character(0xB1), 0xB1, 0},
  };
  for (const Case& c : cases) {
    type({c.event});
    EXPECT_EQ(readKey(), c.code) << c.name;
    EXPECT_EQ(lastShiftState(), c.shift) << c.name;
  }
}

TEST_F(KeyboardTest, RecorderKeeps127KeysAndPlaysThemBack) {
  type({character(0x00)});
  // The 128th key, 'x', is still returned but finds the recorder full and ends the recording.
  // Playback therefore stops after 127 keys, at 'w', and the next key read is the typed 'Z' and
  // not 'x'.
  for (int i = 0; i < 128; ++i) type({character(static_cast<uint16_t>('a' + i % 26))});
  for (int i = 0; i < 128; ++i) EXPECT_EQ(readKey(), 'a' + i % 26);
  EXPECT_EQ(keyMacro.mode, MACRO_IDLE);
  EXPECT_EQ(vm.backend.bells, 2);  // start, and the full recorder
  startMacroPlayback();
  for (int i = 0; i < 127; ++i) ASSERT_EQ(readKey(), 'a' + i % 26) << i;
  type({character('Z')});
  EXPECT_EQ(readKey(), 'Z');  // the recording is over: the keyboard again
}

TEST_F(KeyboardTest, EmptyRecordingPlaysNothing) {
  type({character(0x00), character(0x00), character('q')});
  startMacroPlayback();  // nothing recorded yet: readKey takes the console
  // One call passes over both recording keys, which start and end an empty macro, and returns the
  // first real key.
  EXPECT_EQ(readKey(), 'q');
  EXPECT_EQ(keyMacro.mode, MACRO_IDLE);
}

TEST_F(KeyboardTest, DiscardTypeAheadEndsPlayback) {
  type({character(0x00), character('x'), character(0x00)});
  EXPECT_EQ(readKey(), 'x');
  startMacroPlayback();
  discardTypeAhead();
  type({character('y')});
  // A recorded 'x' here would mean that playback had survived the discard.
  EXPECT_EQ(readKey(), 'y');
}

TEST_F(KeyboardTest, PollKeyNeverWaitsAndUpperCasesLetters) {
  EXPECT_EQ(pollKey(), 0);
  type({character('r')});
  releaseTimeSlice();  // the machine takes the typed key into its buffer
  EXPECT_EQ(pollKey(), 'R');
}

// A busy loop's ESC check: the keys up to the last ESC go with it; every other key typed stays,
// in order, for the editor.
TEST_F(KeyboardTest, TakeTypedEscTakesTheKeysUpToTheLastEscAndLeavesTheRest) {
  const KeyEvent one = character('1'), two = character('2'), three = character('3'),
                 esc = key(PhysicalKey::Esc), kanji = character(0x8ABF),
                 ret = key(PhysicalKey::Return);
  struct Case {
    const char* name;
    std::vector<KeyEvent> typed;
    bool esc;
    std::vector<KeyCode> left;
  } cases[] = {
      {"nothing typed", {}, false, {}},
      {"no ESC", {one, kanji, ret, two}, false, {'1', 0x8ABF, 0x0D, '2'}},
      {"ESC behind keys", {one, two, esc, three}, true, {'3'}},
      {"two ESCs", {esc, one, esc, kanji}, true, {0x8ABF}},
      {"ESC alone", {esc}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vm.backend.typedAhead = c.typed;
    EXPECT_EQ(takeTypedEsc(), c.esc);
    // The first call has taken the ESC keys, so a second must find none even though other keys are
    // still waiting.
    EXPECT_FALSE(takeTypedEsc());
    // Reading until pollKey gives 0 also empties the buffer for the next case. The keys used are
    // not letters, so its upper-casing cannot blur the comparison.
    std::vector<KeyCode> left;
    while (const KeyCode k = pollKey()) left.push_back(k);
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(KeyboardTest, NoSoundWithoutKeySound) {
  // Overrides the sound that SetUp turned on; neither the start of recording nor beep may then
  // ring.
  keyboardInit(0);
  type({character(0x00), character('a')});
  EXPECT_EQ(readKey(), 'a');
  beep();
  EXPECT_EQ(vm.backend.bells, 0);
}

TEST_F(KeyboardTest, KeyLabelsShowTheGivenSetAndReturnThePrevious) {
  FarAddress labels = farDataReserve(KEY_LABEL_SET_BYTES);
  uint8_t* set = farPtr(labels);
  // A set has six bytes per key, with the label in bytes 1 to 5 of each group. Key index 3, which
  // is F4, fills bytes 19 to 23 with 'D'.
  for (int k = 0; k < 10; ++k) {
    for (int i = 1; i <= 5; ++i) set[6 * k + i] = static_cast<uint8_t>('A' + k);
  }
  EXPECT_EQ(setKeyLabels(labels), keySaveArea());
  // An empty address returns the set in use, and the checks below still find its labels in the
  // table.
  EXPECT_EQ(setKeyLabels({}), labels);
  const uint8_t* table = farPtr(functionKeyTable());
  // The table has 16 bytes per key, with the shifted keys 160 bytes further on, so the two checks
  // read bytes 49 and 209.
  EXPECT_EQ(table[16 * 3 + 1], 'D');
  EXPECT_EQ(table[160 + 16 * 3 + 1], 'D');  // SHIFT+F4 shows the same label
  keyboardRestore();
}

TEST_F(KeyboardTest, RecordingIndicatorUnderTheDriverIsAStarOnTheKeyLine) {
  ASSERT_TRUE(testing_support::takeDriverScreen());
  // SetUp ran this before the driver had the screen, so the keyboard is initialised again.
  keyboardInit(1);
  // This is column 1 of the line below the driver's rows; 24 rows of 80 columns would give 24 * 80
  // + 1 = 1921.
  const uint32_t indicator = uint32_t{lumenState.rows} * lumenState.columns + 1;
  const pc98::TextScreen& screen = vm.machine->screen();
  type({character(0x00), character('a'), character(0x00), character('b')});
  EXPECT_EQ(readKey(), 'a');
  EXPECT_EQ(screen.characterAt(indicator), '*');
  EXPECT_EQ(readKey(), 'b');
  EXPECT_EQ(screen.characterAt(indicator), ' ');
}

TEST_F(KeyboardTest, WithoutTheDriverTheIndicatorIsTheCursorFormAndRestoreGivesTheFullBlock) {
  pc98::Ports& ports = vm.machine->ports();
  // What went to the display controller, and how often the buzzer sounded (the clicks).
  auto displayWrites = [&] {
    // Leaves out the buzzer port and then clears the log, so each check sees only the writes since
    // the one before.
    std::vector<pc98::PortWrite> display;
    for (const pc98::PortWrite& w : ports.writes()) {
      if (w.port != 0x37) display.push_back(w);
    }
    ports.clearWrites();
    return display;
  };
  // Only the third write differs between the states: 20h while recording, 0 otherwise.
  auto cursorForm = [](uint8_t startLine) {
    return std::vector<pc98::PortWrite>{
        {0x62, 0x4B}, {0x60, 0x8F}, {0x60, startLine}, {0x60, 0x7B}};
  };
  type({character(0x00), character('a')});
  ports.clearWrites();
  EXPECT_EQ(readKey(), 'a');
  // The clicks must be counted before displayWrites, which clears the log they are in.
  EXPECT_EQ(std::count(ports.writes().begin(), ports.writes().end(), pc98::PortWrite{0x37, 0x06}),
            8);
  EXPECT_EQ(displayWrites(), cursorForm(0x20)) << "recording";
  discardTypeAhead();
  EXPECT_EQ(displayWrites(), cursorForm(0x00)) << "stopped";
  // A value other than 0 shows that keyboardRestore sends the full block and not the remembered
  // shape.
  cursorShape.remembered = 7;  // the insert-mode cursor
  keyboardRestore();
  EXPECT_EQ(displayWrites(), cursorForm(0x00)) << "restored";
}

}  // namespace
