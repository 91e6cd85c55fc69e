// The key decoder as one table: byte chunks as a terminal sends them (with their arrival times)
// and the PC-98 key events they give.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "host/terminal/key_decoder.h"

namespace {

using pc98::KeyEvent;
using pc98::PhysicalKey;
// Modifier masks for the tables below, joined with | where keys are held together. Alt on a
// terminal arrives as PC-98 GRPH, so ESC followed by a letter is expected as that letter with G.
constexpr uint8_t S = pc98::MOD_SHIFT, G = pc98::MOD_GRPH, C = pc98::MOD_CTRL;

// A named key carries character 0. Events are compared whole, so a decoder that also filled in a
// code, say 0Dh for Return, would fail the comparison.
KeyEvent key(PhysicalKey k, uint8_t modifiers = 0) {
  return {k, 0, modifiers, false};
}
// The code is what the PC-98 side sees: one byte for ASCII and half-width kana (B1h for ｱ), two
// bytes in one number for the rest (82A0h for あ). A CTRL letter is given by its control code
// together with C, so CTRL+A is ch(0x01, C) and not ch('a', C).
KeyEvent ch(uint16_t code, uint8_t modifiers = 0) {
  return {PhysicalKey::Character, code, modifiers, false};
}
// The flag is the sole difference from ch(code), so a row using this also proves that the decoder
// told pasted text from typed text. Modifiers stay 0, as pasted text has none.
KeyEvent pasted(uint16_t code) {
  return {PhysicalKey::Character, code, 0, true};
}
// For the line ends and tabs of a paste, which become keys rather than characters. CR LF gives one
// Return, even when the two bytes come in different reads, while LF LF gives two.
KeyEvent pastedKey(PhysicalKey k) {
  return {k, 0, 0, true};
}

// A chunk of bytes arriving at a time; an empty chunk only lets the time pass (expire).
struct Chunk {
  // Raw bytes as one read delivers them. They may stop inside an escape sequence or a UTF-8
  // character, and the decoder has to keep the rest for the next chunk.
  std::string bytes;
  // The time handed to the decoder in milliseconds, not a real clock: timeouts are tested without
  // sleeping. Within a row the times must not go backwards.
  int64_t atMs = 0;
};

// One row is one decoder's whole life: the chunks go in by order, and then the events must match
// exactly, both in order and in number. An empty event list therefore states that nothing was
// typed.
struct DecoderCase {
  const char* name;
  std::vector<Chunk> chunks;
  std::vector<KeyEvent> events;
  // Well-formed characters without a Shift-JIS code are counted here, malformed bytes are not:
  // "a€😀b" expects 2, while the paste holding both FFh and € expects 1.
  int rejected = 0;  // characters Shift-JIS cannot hold
};

// Turns an event into text so that a failed comparison shows readable events. Each field is
// included, as a field left out here would go untested in the table and in the random test. The
// character is printed in decimal: ch('a') reads "char 97 mods 0". The braces keep neighbouring
// events apart once they are joined.
std::string describe(const KeyEvent& event) {
  return "{key " + std::to_string(static_cast<int>(event.key)) + " char " +
         std::to_string(event.character) + " mods " + std::to_string(event.modifiers) +
         (event.pasted ? " pasted}" : "}");
}

// In the CSI forms the modifier parameter is one more than a bit mask of SHIFT 1, Alt 2 and CTRL
// 4. So 2 is SHIFT, 3 is Alt, 5 is CTRL, 6 is CTRL+SHIFT and 7 (1 + 2 + 4) is CTRL+Alt. The list
// is built at the first call and lives until the program ends, so the returned reference stays
// valid.
const std::vector<DecoderCase>& decoderCases() {
  // Some literals are split, as in "\x1b" "a", because a hex escape takes all hex digits that
  // follow: joined, the "a" would become part of the number. Keep the split before 0-9, a-f and
  // A-F. Bytes that include NUL need a std::string with an explicit length, or the text would end
  // at the NUL.
  static const std::vector<DecoderCase> cases = {
      // Plain keys and control bytes.
      {"letters", {{"ab"}}, {ch('a'), ch('b')}},
      {"return_tab_backspace",
       {{"\r\t\x7f"}},
       {key(PhysicalKey::Return), key(PhysicalKey::Tab), key(PhysicalKey::Backspace)}},
      {"ctrl_letters", {{"\x01\x1a\x08"}}, {ch(0x01, C), ch(0x1A, C), ch(0x08, C)}},
      {"ctrl_at_backslash_bracket_caret_underscore",
       {{std::string("\x00\x1c\x1d\x1e\x1f", 5)}},
       {ch(0x00, C), ch(0x1C, C), ch(0x1D, C), ch(0x1E, C), ch(0x1F, C)}},
      // tmux by default.
      {"shift_arrows",
       {{"\x1b[1;2A\x1b[1;2B\x1b[1;2C\x1b[1;2D"}},
       {key(PhysicalKey::Up, S), key(PhysicalKey::Down, S), key(PhysicalKey::Right, S),
        key(PhysicalKey::Left, S)}},
      {"alt_and_ctrl_arrows",
       {{"\x1b[1;3A\x1b[1;5B\x1b[1;7C"}},
       {key(PhysicalKey::Up, G), key(PhysicalKey::Down, C), key(PhysicalKey::Right, G | C)}},
      {"shift_f4_f5",
       {{"\x1b[1;2S\x1b[15;2~"}},
       {key(PhysicalKey::F4, S), key(PhysicalKey::F5, S)}},
      {"shift_insert_delete",
       {{"\x1b[2;2~\x1b[3;2~"}},
       {key(PhysicalKey::Ins, S), key(PhysicalKey::Del, S)}},
      {"home_end_tilde",
       {{"\x1b[1~\x1b[4~\x1b[7~\x1b[8~"}},
       {key(PhysicalKey::HomeClr), key(PhysicalKey::Help), key(PhysicalKey::HomeClr),
        key(PhysicalKey::Help)}},
      {"home_end_letters",
       {{"\x1b[H\x1b[F\x1bOH\x1bOF"}},
       {key(PhysicalKey::HomeClr), key(PhysicalKey::Help), key(PhysicalKey::HomeClr),
        key(PhysicalKey::Help)}},
      {"f1_to_f4_ss3",
       {{"\x1bOP\x1bOQ\x1bOR\x1bOS"}},
       {key(PhysicalKey::F1), key(PhysicalKey::F2), key(PhysicalKey::F3), key(PhysicalKey::F4)}},
      {"f1_to_f4_csi_and_linux_console",
       {{"\x1b[11~\x1b[1;5P\x1b[[C\x1bO2S"}},
       {key(PhysicalKey::F1), key(PhysicalKey::F1, C), key(PhysicalKey::F3),
        key(PhysicalKey::F4, S)}},
      {"f5_to_f10",
       {{"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"}},
       {key(PhysicalKey::F5), key(PhysicalKey::F6), key(PhysicalKey::F7), key(PhysicalKey::F8),
        key(PhysicalKey::F9), key(PhysicalKey::F10)}},
      {"paging_and_editing_keys",
       {{"\x1b[5~\x1b[6~\x1b[2~\x1b[3~"}},
       {key(PhysicalKey::RollDown), key(PhysicalKey::RollUp), key(PhysicalKey::Ins),
        key(PhysicalKey::Del)}},
      {"arrows_csi_and_ss3",
       {{"\x1b[A\x1bOB\x1b[C\x1bOD"}},
       {key(PhysicalKey::Up), key(PhysicalKey::Down), key(PhysicalKey::Right),
        key(PhysicalKey::Left)}},
      {"back_tab", {{"\x1b[Z"}}, {key(PhysicalKey::Tab, S)}},
      // The Linux console, rxvt and PuTTY send SHIFT+F3 to SHIFT+F10 as the VT220's F13-F20
      // (SHIFT+F1 and F2 are F11 and F12 there).
      {"vt220_shifted_function_keys",
       {{"\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~"}},
       {key(PhysicalKey::F3, S), key(PhysicalKey::F4, S), key(PhysicalKey::F5, S),
        key(PhysicalKey::F6, S), key(PhysicalKey::F7, S), key(PhysicalKey::F8, S),
        key(PhysicalKey::F9, S), key(PhysicalKey::F10, S)}},
      // rxvt: $ adds SHIFT, ^ CTRL and @ both to a key of the tilde form; SHIFT+arrows end in a
      // lower-case letter, CTRL+arrows are SS3 with one. None of them may take the next key.
      {"rxvt_modified_tilde_keys",
       {{"\x1b[3$x\x1b[2$\x1b[7^\x1b[8@\x1b[11^\x1b[28^\x1b[5$y\x1b[200^z"}},
       {key(PhysicalKey::Del, S), ch('x'), key(PhysicalKey::Ins, S), key(PhysicalKey::HomeClr, C),
        key(PhysicalKey::Help, C | S), key(PhysicalKey::F1, C), key(PhysicalKey::F5, S | C),
        key(PhysicalKey::RollDown, S), ch('y'), ch('z')}},
      {"rxvt_shift_and_ctrl_arrows",
       {{"\x1b[a\x1b[b\x1b[c\x1b[d\x1bOa\x1bOb\x1bOc\x1bOdz"}},
       {key(PhysicalKey::Up, S), key(PhysicalKey::Down, S), key(PhysicalKey::Right, S),
        key(PhysicalKey::Left, S), key(PhysicalKey::Up, C), key(PhysicalKey::Down, C),
        key(PhysicalKey::Right, C), key(PhysicalKey::Left, C), ch('z')}},
      {"rxvt_modified_key_split_across_reads",
       {{"\x1b[3", 0}, {"$", 20}, {"q", 300}},
       {key(PhysicalKey::Del, S), ch('q')}},
      {"alt_letter",
       {{"\x1b"
         "a"}},
       {ch('a', G)}},
      {"alt_ctrl_return_backspace",
       {{"\x1b\x01\x1b\r\x1b\x7f"}},
       {ch(0x01, G | C), key(PhysicalKey::Return, G), key(PhysicalKey::Backspace, G)}},
      {"alt_kanji", {{"\x1b\xe3\x81\x82"}}, {ch(0x82A0, G)}},
      {"alt_with_escape_prefixed_arrow", {{"\x1b\x1b[A"}}, {key(PhysicalKey::Up, G)}},
      // tmux once the program asked for extended keys.
      {"shift_return_u_form", {{"\x1b[13;2u"}}, {key(PhysicalKey::Return, S)}},
      {"ctrl_shift_a_u_form", {{"\x1b[65;6u"}}, {ch(0x01, C | S)}},
      {"ctrl_space_u_form", {{"\x1b[32;5u"}}, {ch(0x00, C)}},
      // xterm with modifyOtherKeys 2.
      {"xterm_ctrl_shift_a", {{"\x1b[27;6;65~"}}, {ch(0x01, C | S)}},
      {"xterm_ctrl_a", {{"\x1b[27;5;97~"}}, {ch(0x01, C)}},
      {"xterm_shift_return", {{"\x1b[27;2;13~"}}, {key(PhysicalKey::Return, S)}},
      {"xterm_alt_letter_and_ctrl_tab",
       {{"\x1b[27;3;97~\x1b[27;5;9~"}},
       {ch('a', G), key(PhysicalKey::Tab, C)}},
      {"private_use_code_is_not_a_character",
       {{"\x1b[57399u"
         "x"}},
       {ch('x')}},
      // Characters arrive as UTF-8 and leave as Shift-JIS.
      {"kana_and_kanji", {{"あ漢ｱ"}}, {ch(0x82A0), ch(0x8ABF), ch(0xB1)}},
      {"utf8_split_across_reads", {{"\xe3\x81", 0}, {"\x82", 5}}, {ch(0x82A0)}},
      {"not_in_shift_jis_dropped_with_bell", {{"a€😀b"}}, {ch('a'), ch('b')}, 2},
      {"invalid_bytes_dropped",
       {{"\xff"
         "a\xc0\xaf"
         "b\xed\xa0\x80"
         "c\x80"}},
       {ch('a'), ch('b'), ch('c')}},
      {"broken_sequence_keeps_next_byte",
       {{"\xe3\x81"
         "a"}},
       {ch('a')}},
      {"cut_off_utf8_dropped_after_timeout", {{"\xe3\x81", 0}, {"", 100}, {"a", 101}}, {ch('a')}},
      {"c1_controls_dropped",
       {{"\xc2\x9b"
         "A"}},
       {ch('A')}},
      // ESC timing: 100 ms by default, as a slow link may split a key.
      {"lone_escape_waits", {{"\x1b", 0}, {"", 99}}, {}},
      {"lone_escape_after_timeout", {{"\x1b", 0}, {"", 100}}, {key(PhysicalKey::Esc)}},
      {"escape_then_late_letter", {{"\x1b", 0}, {"a", 110}}, {key(PhysicalKey::Esc), ch('a')}},
      {"escape_then_prompt_letter_is_alt", {{"\x1b", 0}, {"a", 10}}, {ch('a', G)}},
      {"arrow_split_by_60_ms", {{"\x1b", 0}, {"[A", 60}}, {key(PhysicalKey::Up)}},
      {"arrow_split_twice", {{"\x1b", 0}, {"[", 60}, {"A", 120}}, {key(PhysicalKey::Up)}},
      {"two_escapes", {{"\x1b\x1b", 0}, {"", 100}}, {key(PhysicalKey::Esc), key(PhysicalKey::Esc)}},
      {"escape_bracket_alone_is_alt_bracket", {{"\x1b[", 0}, {"", 100}}, {ch('[', G)}},
      {"escape_o_alone_is_alt_o", {{"\x1bO", 0}, {"", 100}}, {ch('O', G)}},
      {"sequence_split_across_reads", {{"\x1b[1;", 0}, {"2A", 3}}, {key(PhysicalKey::Up, S)}},
      // Unknown sequences are dropped whole, never typed as ESC and text.
      {"unknown_sequences_dropped",
       {{"\x1b[?1;2c\x1b[99~\x1b[1;2Y\x1b[>0q\x1b[1 q\x1bOxz"}},
       {ch('z')}},
      {"cut_off_sequence_dropped_after_timeout",
       {{"\x1b[1;2", 0}, {"", 100}, {"x", 105}},
       {ch('x')}},
      // What the terminal reports and replies is never typed.
      {"x10_mouse_reports",
       {{"\x1b[M !!\x1b[M#\xff\xff"
         "a\x1b[M \xc3\x80!"
         "b"}},
       {ch('a'), ch('!'), ch('b')}},
      // Coordinate bytes that happen to read as UTF-8 are still one byte each.
      {"x10_mouse_report_of_utf8_bytes",
       {{"ab\x1b[M!\xd4\x83\x1b[Acd"}},
       {ch('a'), ch('b'), key(PhysicalKey::Up), ch('c'), ch('d')}},
      {"x10_mouse_report_split_across_reads", {{"\x1b[M ", 0}, {"!!c", 5}}, {ch('c')}},
      {"sgr_and_urxvt_mouse_reports",
       {{"\x1b[<0;12;5M\x1b[<0;12;5m\x1b[<64;200;40Mx\x1b[32;12;5My"}},
       {ch('x'), ch('y')}},
      {"cursor_position_reports",
       {{"\x1b[24;80R\x1b[1;1R\x1b[5;3Rz\x1b[?3;7R\x1b[1;2:3R\x1b[1:1;5R"}},
       {ch('z')}},
      {"modified_f3_is_no_report",
       {{"\x1b[1;2R\x1b[1;5R"}},
       {key(PhysicalKey::F3, S), key(PhysicalKey::F3, C)}},
      {"device_attribute_replies",
       {{"\x1b[?62;22c\x1b[>41;380;0c\x1bP!|7E565445\x1b\\q"}},
       {ch('q')}},
      {"focus_events", {{"\x1b[I\x1b[Ow"}}, {ch('w')}},
      {"osc_replies_end_with_bel_or_st",
       {{"\x1b]11;rgb:0000/0000/0000\x07\x1b]10;rgb:ffff/ffff/ffff\x1b\\k"}},
       {ch('k')}},
      {"dcs_apc_pm_sos_strings",
       {{"\x1bP1+r544e=787465726d\x1b\\\x1b_Gi=1;OK\x1b\\\x1b^pm\x1b\\\x1bXsos\x07v"}},
       {ch('v')}},
      {"osc_split_across_reads", {{"\x1b]11;rgb:00", 0}, {"00/0000/0000\x07u", 30}}, {ch('u')}},
      {"alt_p_and_alt_bracket_stay_keys",
       {{"\x1bP", 0}, {"", 100}, {"\x1b]\x1b[A", 200}},
       {ch('P', G), ch(']', G), key(PhysicalKey::Up)}},
      {"control_byte_breaks_sequence", {{"\x1b[1\x01"}}, {ch(0x01, C)}},
      // Bracketed paste.
      {"paste_types_text",
       {{"\x1b[200~ab\r\nc\td\x1b[31m\x01\x7f\xe9\x1b[201~x"}},
       {pasted('a'), pasted('b'), pastedKey(PhysicalKey::Return), pasted('c'),
        pastedKey(PhysicalKey::Tab), pasted('d'), pasted('['), pasted('3'), pasted('1'),
        pasted('m'), ch('x')}},
      {"paste_line_ends",
       {{"\x1b[200~a\n\nb\r", 0}, {"\nc\r\r\x1b[201~", 200}},
       {pasted('a'), pastedKey(PhysicalKey::Return), pastedKey(PhysicalKey::Return), pasted('b'),
        pastedKey(PhysicalKey::Return), pasted('c'), pastedKey(PhysicalKey::Return),
        pastedKey(PhysicalKey::Return)}},
      {"paste_kanji_invalid_and_unconvertible",
       {{"\x1b[200~あ\xff€\x1b[201~"}},
       {pasted(0x82A0)},
       1},
      {"paste_end_split_across_reads",
       {{"\x1b[200~x\x1b[20", 0}, {"1~y", 100}},
       {pasted('x'), ch('y')}},
      {"paste_escape_commands_are_text",
       {{"\x1b[200~\x1b[A\x1b"
         "a\x1b[201~"}},
       {pasted('['), pasted('A'), pasted('a')}},
      // F11 adds SHIFT and F12 CTRL+SHIFT to the next key.
      {"f11_shift_return", {{"\x1b[23~\r"}}, {key(PhysicalKey::Return, S)}},
      {"f11_shift_letter_and_f5",
       {{"\x1b[23~b\x1b[23~\x1b[15~"}},
       {ch('b', S), key(PhysicalKey::F5, S)}},
      {"f12_ctrl_shift_letter", {{"\x1b[24~a\x1b[24~\x01"}}, {ch(0x01, C | S), ch(0x01, C | S)}},
      {"f12_on_arrow_once_only",
       {{"\x1b[24~\x1b[A\x1b[A"}},
       {key(PhysicalKey::Up, C | S), key(PhysicalKey::Up)}},
      {"sticky_modifier_waits_past_paste",
       {{"\x1b[23~\x1b[200~a\x1b[201~\r"}},
       {pasted('a'), key(PhysicalKey::Return, S)}},
  };
  return cases;
}

TEST(TerminalKeyDecoder, TableOfSequences) {
  for (const DecoderCase& row : decoderCases()) {
    // A fresh decoder for each row: a half-read sequence, an open paste or a waiting F11/F12
    // modifier would otherwise change the first key of the next row.
    host::KeyDecoder decoder;
    for (const Chunk& chunk : row.chunks) {
      if (chunk.bytes.empty()) {
        // The limit itself counts as passed: after an ESC at 0, expiring at 99 gives no event, and
        // expiring at 100 gives the Esc key.
        decoder.expire(chunk.atMs);
      } else {
        // The arrival time matters even without a call to expire. An "a" fed 10 ms after an ESC
        // makes GRPH+a, but fed 110 ms after it, the feed must first give up the ESC as a key of
        // its own and then type the "a".
        decoder.feed(chunk.bytes, chunk.atMs);
      }
    }
    // Taken once after the last chunk, with no closing expire. A sequence still waiting at that
    // point gives no event, which is what the row "lone_escape_waits" checks.
    std::vector<KeyEvent> events = decoder.takeEvents();
    std::string got, want;
    for (const KeyEvent& e : events) got += describe(e);
    for (const KeyEvent& e : row.events) want += describe(e);
    // EXPECT rather than ASSERT, so one broken row does not hide the rows after it; the name tells
    // which one failed.
    EXPECT_EQ(got, want) << "case " << row.name;
    EXPECT_EQ(decoder.takeRejectedCharacters(), row.rejected) << "case " << row.name;
  }
}

// The deadline tells a waiting caller how long it may block before it has to call expire. It must
// exist while an unfinished sequence could still turn out to be a key, and must be gone otherwise,
// or the caller would wake for nothing.
TEST(TerminalKeyDecoder, DeadlineOnlyWhileASequenceIsUnfinished) {
  host::KeyDecoder decoder;
  // -1 stands for no deadline; a caller must not take it for a time that has already passed.
  EXPECT_EQ(decoder.deadline(), -1);
  decoder.feed("\x1b[1", 100);
  // Counted from the arrival of the bytes at 100, not from zero.
  EXPECT_EQ(decoder.deadline(), 100 + host::KeyDecoder::DEFAULT_ESCAPE_DELAY_MS);
  decoder.feed("A", 110);
  EXPECT_EQ(decoder.deadline(), -1);
  EXPECT_EQ(decoder.takeEvents(), std::vector<KeyEvent>{key(PhysicalKey::Up)});
  // A paste waits for its end however long it takes, even inside a character or its end.
  decoder.feed("\x1b[200~abc\xe3\x81", 200);
  // The paste is open and the first two bytes of あ are waiting for the third. Outside a paste the
  // same bytes would be dropped after the timeout; here they are kept.
  EXPECT_EQ(decoder.deadline(), -1);
  EXPECT_TRUE(decoder.inPaste());
  // 4800 ms later the missing byte completes 82A0h, and the same read begins the end marker. The
  // marker's remainder comes another 4000 ms later and must still close the paste rather than be
  // typed as "01~".
  decoder.feed("\x82\x1b[2", 5000);
  decoder.feed("01~", 9000);
  EXPECT_FALSE(decoder.inPaste());
  EXPECT_EQ(decoder.takeEvents(),
            (std::vector<KeyEvent>{pasted('a'), pasted('b'), pasted('c'), pasted(0x82A0)}));
}

// The input is 10000 digits with no final byte. The decoder may not store them all, yet it has to
// remember that it is inside a sequence, or the digits past its buffer would come out as typed
// characters.
TEST(TerminalKeyDecoder, EndlessSequenceDoesNotGrowWithoutBound) {
  host::KeyDecoder decoder;
  decoder.feed("\x1b[" + std::string(10000, '1'), 0);
  // "A" is the final byte of the runaway sequence and goes with it: it must give neither a letter
  // nor the Up key. Only 1 ms has passed, so it is this byte and not the timeout that ends the
  // sequence.
  decoder.feed("Ax", 1);
  // The runaway sequence is dropped whole, also the part beyond the buffer; what follows decodes.
  EXPECT_EQ(decoder.takeEvents(), std::vector<KeyEvent>{ch('x')});
}

// Strings such as OSC and DCS end at a terminator, not at a final letter, so the decoder has to go
// on discarding past its buffer until that terminator or a pause in the input.
TEST(TerminalKeyDecoder, EndlessStringIsDroppedUpToItsEndOrAPause) {
  host::KeyDecoder decoder;
  // A clipboard reply far beyond the bound, in pieces: nothing of it is typed or kept.
  decoder.feed("\x1b]52;c;" + std::string(5000, 'Q'), 0);
  decoder.feed(std::string(5000, 'Q') + "\x1b\\x", 1);
  EXPECT_EQ(decoder.takeEvents(), std::vector<KeyEvent>{ch('x')});
  // One whose end never comes stops swallowing keys once the input has paused.
  decoder.feed("\x1bP" + std::string(3000, 'z'), 10);
  // 10 ms after the last read the string is still running, so these two bytes are swallowed as
  // well.
  decoder.feed("zz", 20);
  // 480 ms after the last byte, far beyond the escape delay of 100 ms, the string is given up
  // before this byte is looked at. Without that, a lost terminator would swallow the keyboard for
  // good.
  decoder.feed("y", 500);
  EXPECT_EQ(decoder.takeEvents(), std::vector<KeyEvent>{ch('y')});
}

// Keys and terminal replies mixed at random, the bytes cut into reads at random places (each
// read soon after the last): exactly the keys come out, in order.
TEST(TerminalKeyDecoder, RepliesMixedWithKeysAtRandomAreNeverTyped) {
  // The bytes of one key press and the single event they must give, whatever stands before or
  // after them.
  struct Key {
    std::string bytes;
    KeyEvent event;
  };
  // An entry must mean the same next to any neighbour. A lone ESC cannot be listed, as the
  // following bytes would turn it into an Alt key, nor can F11 or F12, which change the next key.
  // CTRL+F3 is here on purpose: it has the same form as the cursor position report among the
  // replies and differs just in its numbers.
  const Key keys[] = {{"a", ch('a')},
                      {"Z", ch('Z')},
                      {"\xe6\xbc\xa2", ch(0x8ABF)},
                      {"\x07", ch(0x07, C)},
                      {"\r", key(PhysicalKey::Return)},
                      {"\x7f", key(PhysicalKey::Backspace)},
                      {"\x1b[A", key(PhysicalKey::Up)},
                      {"\x1bOB", key(PhysicalKey::Down)},
                      {"\x1b[1;2C", key(PhysicalKey::Right, S)},
                      {"\x1b[15~", key(PhysicalKey::F5)},
                      {"\x1b[1;5R", key(PhysicalKey::F3, C)},
                      {"\x1b"
                       "a",
                       ch('a', G)}};
  // Each string here needs its terminator (BEL or ESC \), or it would swallow the keys that follow
  // and the expected list would be wrong. The long last one spans at least 75 reads of at most 40
  // bytes.
  const std::string replies[] = {"\x1b[M !!",
                                 "\x1b[M#\xff\xff",
                                 "\x1b[<0;12;5M",
                                 "\x1b[<35;200;40m",
                                 "\x1b[32;12;5M",
                                 "\x1b[24;80R",
                                 "\x1b[?62;22c",
                                 "\x1b[>41;380;0c",
                                 "\x1b[I",
                                 "\x1b[O",
                                 "\x1b]11;rgb:0000/0000/0000\x07",
                                 "\x1b]10;rgb:ffff/ffff/ffff\x1b\\",
                                 "\x1bP1+r544e=787465726d\x1b\\",
                                 "\x1bP!|7E565445\x1b\\",
                                 "\x1b_Gi=1;OK\x1b\\",
                                 "\x1b^note\x1b\\",
                                 "\x1bXstring\x07",
                                 "\x1b]52;c;" + std::string(3000, 'Q') + "\x07"};
  // A fixed seed, and plain remainders instead of the library's distributions: the standard fixes
  // this engine's numbers, so a failing run comes out the same on another platform.
  std::mt19937 random(15);
  for (int run = 0; run < 200; ++run) {
    std::string bytes;
    std::vector<KeyEvent> expected;
    for (int item = 0; item < 40; ++item) {
      // About one item in three is a reply. It adds bytes but no expected event, so anything typed
      // from it shows up as a difference.
      if (random() % 3 == 0) {
        bytes += replies[random() % std::size(replies)];
      } else {
        const Key& typed = keys[random() % std::size(keys)];
        bytes += typed.bytes;
        expected.push_back(typed.event);
      }
    }
    host::KeyDecoder decoder;
    int64_t now = 0;
    // Cuts the stream into reads of 1 to 40 bytes, without regard to where a sequence or character
    // ends. The length is at least 1 and is capped at what is left, so the loop ends exactly at
    // the last byte.
    for (size_t at = 0; at < bytes.size();) {
      const size_t length = std::min<size_t>(bytes.size() - at, 1 + random() % 40);
      decoder.feed(std::string_view(bytes).substr(at, length), now);
      at += length;
      // The gap is 0 to 19 ms and has to stay below the escape delay: a longer one would rightly
      // turn a split arrow into Esc and text, and the expected list would no longer hold.
      now += random() % 20;
    }
    // A second after the last read, anything the decoder still held back has to come out, so a
    // leftover piece of a reply cannot go unnoticed.
    decoder.expire(now + 1000);
    std::string got, want;
    for (const KeyEvent& e : decoder.takeEvents()) got += describe(e);
    for (const KeyEvent& e : expected) want += describe(e);
    // ASSERT stops at the first failing run, as the output of later runs would add little. The
    // generator is shared by all runs, so run N is reached by repeating those before it.
    ASSERT_EQ(got, want) << "run " << run;
  }
}

// A value that is not a whole non-negative number falls back to the default, while a readable one
// that is too large is cut to the maximum.
TEST(TerminalKeyDecoder, EscapeDelayFromTheEnvironmentValue) {
  using host::KeyDecoder;
  // Null is what getenv gives for a variable that is not set.
  EXPECT_EQ(KeyDecoder::escapeDelayFrom(nullptr), 100);
  EXPECT_EQ(KeyDecoder::escapeDelayFrom(""), 100);
  EXPECT_EQ(KeyDecoder::escapeDelayFrom("25"), 25);
  // Zero is a valid setting and must not be mistaken for a failed conversion.
  EXPECT_EQ(KeyDecoder::escapeDelayFrom("0"), 0);
  EXPECT_EQ(KeyDecoder::escapeDelayFrom("-5"), 100);
  // The number has to fill the whole text: "12ms" is refused and not read as 12.
  EXPECT_EQ(KeyDecoder::escapeDelayFrom("12ms"), 100);
  // Too large for a 64-bit integer, so the conversion itself fails and the default applies, unlike
  // 60000 below, which converts and is then limited.
  EXPECT_EQ(KeyDecoder::escapeDelayFrom("99999999999999999999"), 100);
  EXPECT_EQ(KeyDecoder::escapeDelayFrom("60000"), KeyDecoder::MAX_ESCAPE_DELAY_MS);
  KeyDecoder decoder;
  decoder.setEscapeDelay(25);
  decoder.feed("\x1b", 0);
  // At 25 ms the default of 100 would leave the ESC waiting, so the key coming out shows that the
  // new delay is in use.
  decoder.expire(25);
  EXPECT_EQ(decoder.takeEvents(), std::vector<KeyEvent>{key(PhysicalKey::Esc)});
}

}  // namespace
