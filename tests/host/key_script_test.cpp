/*
 * Checks the key script parser against tables of scripts, and the notation writer against the
 * parser. Each table row is parsed under the made-up file name "keys" and compared with the steps
 * or the exact message it must give. The last test runs the other way: it builds events, turns
 * each into a token and expects the parser to give the same event back. Small helpers build the
 * expected steps, so a row reads much like its script.
 */
#include "host/headless/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::ScriptStep;
using pc98::KeyEvent;
using pc98::PhysicalKey;

// A named key carries character 0, as do the events that NotationRoundTrips builds for such keys.
ScriptStep key(PhysicalKey physical, uint8_t modifiers = 0) {
  return ScriptStep{false, KeyEvent{physical, 0, modifiers, false}};
}
// The code is Shift-JIS, with the lead byte in the high half for two-byte characters: あ is 0x82A0,
// while the half-width ｱ is just 0xB1.
ScriptStep chr(uint16_t code, uint8_t modifiers = 0) {
  return ScriptStep{false, KeyEvent{PhysicalKey::Character, code, modifiers, false}};
}
// The flag alone marks a snapshot; the event beside it stays empty.
const ScriptStep kSnap{true, {}};

constexpr uint8_t S = pc98::MOD_SHIFT, C = pc98::MOD_CTRL, G = pc98::MOD_GRPH;

struct ParseCase {
  const char* script;
  std::vector<ScriptStep> steps;
};

TEST(KeyScript, TokensGiveTheirEvents) {
  const ParseCase cases[] = {
      {"", {}},
      {"  # only a comment\n\n", {}},
      {"a", {chr('a')}},
      {"A Z 0 ~ \\", {chr('A'), chr('Z'), chr('0'), chr('~'), chr('\\')}},
      {"あ ｱ", {chr(0x82A0), chr(0xB1)}},
      {"\"ab c\"", {chr('a'), chr('b'), chr(' '), chr('c')}},
      {"\"\\\"\\\\x\"", {chr('"'), chr('\\'), chr('x')}},
      {"\"C:\\DOS\"", {chr('C'), chr(':'), chr('\\'), chr('D'), chr('O'), chr('S')}},
      {"\"#\" # a quoted hash is text", {chr('#')}},
      {"\"漢字\"", {chr(0x8ABF), chr(0x8E9A)}},
      {"\"\"", {}},
      {"F1 f10 Help", {key(PhysicalKey::F1), key(PhysicalKey::F10), key(PhysicalKey::Help)}},
      {"UP down Left RIGHT",
       {key(PhysicalKey::Up), key(PhysicalKey::Down), key(PhysicalKey::Left),
        key(PhysicalKey::Right)}},
      {"ROLLUP rolldown INS DEL HOME",
       {key(PhysicalKey::RollUp), key(PhysicalKey::RollDown), key(PhysicalKey::Ins),
        key(PhysicalKey::Del), key(PhysicalKey::HomeClr)}},
      {"BS TAB RET ESC",
       {key(PhysicalKey::Backspace), key(PhysicalKey::Tab), key(PhysicalKey::Return),
        key(PhysicalKey::Esc)}},
      {"SPC NUL", {chr(0x20), chr(0x00)}},
      {"snap SNAP", {kSnap, kSnap}},
      {"C-a C-Z C-@ C-[ C-\\ C-] C-^ C-_",
       {chr(0x01, C), chr(0x1A, C), chr(0x00, C), chr(0x1B, C), chr(0x1C, C), chr(0x1D, C),
        chr(0x1E, C), chr(0x1F, C)}},
      {"C-1 C-- C-UP C-F1",
       {chr('1', C), chr('-', C), key(PhysicalKey::Up, C), key(PhysicalKey::F1, C)}},
      {"S-F5 G-UP s-a g-x",
       {key(PhysicalKey::F5, S), key(PhysicalKey::Up, G), chr('a', S), chr('x', G)}},
      {"C-S-a S-C-G-DEL", {chr(0x01, S | C), key(PhysicalKey::Del, S | C | G)}},
      {"- # a lone dash is a character", {chr('-')}},
      {"a\tb\r\nc # comment\nd", {chr('a'), chr('b'), chr('c'), chr('d')}},
  };
  // The checks are EXPECT, so a failing row does not hide the rows after it.
  for (const ParseCase& c : cases) {
    std::vector<ScriptStep> steps;
    std::string error;
    const bool parsed = host::parseKeyScript(c.script, "keys", steps, error);
    EXPECT_TRUE(parsed) << "script: " << c.script << " error: " << error;
    EXPECT_EQ(steps, c.steps) << "script: " << c.script;
  }
}

struct ErrorCase {
  const char* script;
  const char* message;
};

TEST(KeyScript, BadTokensNameFileLineAndToken) {
  const ErrorCase cases[] = {
      {"a\nF11", "keys:2: unknown key name 'F11'"},
      {"RET\n\n  X-a", "keys:3: unknown key name 'X-a'"},
      {"C-", "keys:1: unknown key name 'C-'"},
      {"C-FOO", "keys:1: unknown key name 'C-FOO'"},
      {"ab", "keys:1: unknown key name 'ab'"},
      {"a\n\"abc", "keys:2: unterminated quote '\"abc'"},
      {"\"abc\ndef\"", "keys:1: unterminated quote '\"abc'"},
      {"\"ab\\\"", "keys:1: unterminated quote '\"ab\\\"'"},
      {"\"ab\"cd", "keys:1: no blank after the quote '\"ab\"cd'"},
      {"S-SNAP", "keys:1: SNAP takes no modifier 'S-SNAP'"},
      {"\"\xE2\x82\xAC\"", "keys:1: character without a Shift-JIS code '\xE2\x82\xAC'"},
      {"\"\xFF\"", "keys:1: text is not UTF-8 '\"\xFF\"'"},
  };
  for (const ErrorCase& c : cases) {
    std::vector<ScriptStep> steps;
    std::string error;
    EXPECT_FALSE(host::parseKeyScript(c.script, "keys", steps, error)) << "script: " << c.script;
    EXPECT_EQ(error, c.message) << "script: " << c.script;
  }
}

// A script of one huge token (a binary file given by mistake) gives a line, not the token.
TEST(KeyScript, AHugeTokenIsCutInItsMessage) {
  // The limit is in bytes: the message keeps 60 of them, the 3 of あ and 57 letters, then gives the
  // full size, 3 + 100000.
  const std::string token = "\xE3\x81\x82" + std::string(100000, 'a');
  std::vector<ScriptStep> steps;
  std::string error;
  EXPECT_FALSE(host::parseKeyScript(token, "keys", steps, error));
  EXPECT_EQ(error, "keys:1: unknown key name '\xE3\x81\x82" + std::string(57, 'a') +
                       "... (100003 bytes)'");
}

// No line was read, so the message has the path without a line number.
TEST(KeyScript, MissingFileIsAnError) {
  std::vector<ScriptStep> steps;
  std::string error;
  EXPECT_FALSE(host::readKeyScript("/nonexistent/keys", steps, error));
  EXPECT_EQ(error, "/nonexistent/keys: cannot read the key script");
}

// Notation to events and back: every event a script can type has a token that gives it back.
TEST(KeyScript, NotationRoundTrips) {
  std::vector<KeyEvent> events;
  // Casting the counter back to a key needs the enumerators from F1 to Return to be consecutive; a
  // key placed outside that range is not tested here.
  for (int physical = static_cast<int>(PhysicalKey::F1);
       physical <= static_cast<int>(PhysicalKey::Return); ++physical) {
    for (int modifiers : {0, int(S), int(C), int(G), S | C | G})
      events.push_back(
          KeyEvent{static_cast<PhysicalKey>(physical), 0, static_cast<uint8_t>(modifiers), false});
  }
  for (uint16_t code = 0x20; code < 0x7F; ++code) {
    events.push_back(KeyEvent{PhysicalKey::Character, code, 0, false});
    events.push_back(KeyEvent{PhysicalKey::Character, code, S, false});
  }
  // Control codes are paired with Ctrl because that is what C-@ to C-_ parse to.
  for (uint16_t code = 0x00; code < 0x20; ++code)
    events.push_back(KeyEvent{PhysicalKey::Character, code, C, false});
  // Plain codes outside printable ASCII: 0x00, which NUL types, half-width katakana and two-byte
  // characters, among them the full-width space 0x8140.
  for (uint16_t code : {0x00, 0xB1, 0xDF, 0x82A0, 0x889F, 0x8140, 0x815F})
    events.push_back(KeyEvent{PhysicalKey::Character, code, 0, false});
  for (const KeyEvent& event : events) {
    const std::string token = host::keyNotation(event);
    // An empty token means the event has no notation, and parsing it would give no step at all.
    ASSERT_FALSE(token.empty()) << "key " << static_cast<int>(event.key) << " character "
                                << event.character << " modifiers " << int(event.modifiers);
    std::vector<ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(host::parseKeyScript(token, "keys", steps, error)) << token << ": " << error;
    EXPECT_EQ(steps, (std::vector<ScriptStep>{ScriptStep{false, event}})) << "token " << token;
  }
  // Events no token can type.
  EXPECT_EQ(host::keyNotation(KeyEvent{PhysicalKey::Character, 0x01, 0, false}), "");
  // C-a parses to 0x01, so Ctrl with the code of 'a' itself has no token.
  EXPECT_EQ(host::keyNotation(KeyEvent{PhysicalKey::Character, 'a', C, false}), "");
  EXPECT_EQ(host::keyNotation(KeyEvent{PhysicalKey::F1, 0, pc98::MOD_CAPS, false}), "");
}

}  // namespace
