#include "machine/files/host_text_wide.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "machine/base/shift_jis.h"
#include "machine/files/host_text_format.h"
#include "machine/files/text_pieces.h"

namespace {

using namespace pc98;

// Texts of Japanese with double-byte and single-byte codes, ASCII and line ends, now and then
// broken by a character or byte that the wide steps must leave to the one-character steps.
std::string madeText(std::mt19937& random, int rarePerThousand, bool returns) {
  static const char* const COMMON[] = {"the ",     "text ", "\t",     "\n",    "漢字", "かな",
                                       "カタカナ", "。",    "東京都", "ｶﾀｶﾅﾞ", "x",    "、"};
  static const char* const RARE[] = {"\r\n",
                                     "\r",
                                     "é",
                                     "α",
                                     "×",
                                     "😀",
                                     "〜",
                                     "丂",
                                     "\xFF",
                                     "\x80",
                                     "\xE3\x81",
                                     "\x1A",
                                     "\xE0\x81\x81",
                                     "\xED\xA0\x80",
                                     "\xEF\xBF\xBF",
                                     "\xE0\xA0\x80",
                                     "\xEF\xBB\xBF",
                                     "\xE3\x81\xE3\x81\x82"};
  std::string text;
  const int pieces = 20 + static_cast<int>(random() % 700);
  for (int i = 0; i < pieces; ++i) {
    if (static_cast<int>(random() % 1000) < rarePerThousand) {
      text += RARE[random() % std::size(RARE)];
    } else {
      const char* piece = COMMON[random() % std::size(COMMON)];
      text += returns && std::strcmp(piece, "\n") == 0 ? "\r\n" : piece;
    }
  }
  return text;
}

// DOS texts of the same kind, broken by what a format may refuse to write.
std::string madeDosText(std::mt19937& random, int rarePerThousand) {
  static const char* const COMMON[] = {"the ",     "text ", "\t",   "\n",    "漢字", "かな",
                                       "カタカナ", "。",    "表示", "ｶﾀｶﾅﾞ", "x",    "、"};
  static const char* const RARE[] = {"\r",       "\n",       "\r\r\n",   "\x1A",     "\x80",
                                     "\xA0",     "\xFD",     "\x81",     "\x81\x0A", "\x81\x7F",
                                     "\x85\x40", "\x82\xA0", "\x1A\r\n", "\x00"};
  std::string text;
  const int pieces = 20 + static_cast<int>(random() % 700);
  for (int i = 0; i < pieces; ++i) {
    if (static_cast<int>(random() % 1000) < rarePerThousand) {
      text += RARE[random() % std::size(RARE)];
    } else {
      const char* piece = COMMON[random() % std::size(COMMON)];
      std::string dos;
      EXPECT_TRUE(utf8ToShiftJis(std::strcmp(piece, "\n") == 0 ? "\r\n" : piece, dos));
      text += dos;
    }
  }
  return text;
}

// The host bytes an encoder makes of a DOS text in pieces, then what it refused and where.
std::string encodedAsFar(TextFormat format, const std::string& dos, size_t piece) {
  TextEncoder encoder;
  const std::string file = encodedInPieces(encoder, format, dos, piece);
  return file + "|" + encoder.refusalReport();
}

// The DOS bytes a decoder makes of the file in the given pieces, up to where it refuses (as for a
// file that changed since the look), then "|refused".
std::string decodedAsFar(TextFormat format, const std::string& file, size_t inPiece,
                         size_t outPiece) {
  bool refused = false;
  const std::string dos = decodedInPieces(format, file, inPiece, outPiece, refused);
  return refused ? dos + "|refused" : dos;
}

struct WideStepsOff {
  WideStepsOff() { text_wide::setEnabled(false); }
  ~WideStepsOff() { text_wide::setEnabled(true); }
};

// The look, decoding and encoding give the same with the wide steps as without them, wherever in a
// block the character they must leave falls, whatever the pieces.
TEST(HostTextWide, GiveWhatTheOneCharacterStepsGive) {
  if (!text_wide::enabled()) GTEST_SKIP() << "the processor has no wide steps";
  std::mt19937 random(26);
  for (int round = 0; round < 600; ++round) {
    const int rare = round % 3 == 0 ? 0 : round % 3 == 1 ? 2 : 30;
    const std::string file = madeText(random, rare, round % 5 == 4);
    for (const size_t buffer : {size_t{4096}, size_t{16} + round % 200}) {
      const TextVerdict wide = lookAtText(file, buffer);
      TextVerdict narrow;
      {
        WideStepsOff off;
        narrow = lookAtText(file, buffer);
      }
      ASSERT_EQ(wide.format, narrow.format) << round;
      ASSERT_EQ(wide.dosSize, narrow.dosSize) << round;
      ASSERT_EQ(wide.refusal, narrow.refusal) << round;
      ASSERT_EQ(wide.line, narrow.line) << round;
      ASSERT_EQ(wide.otherLine, narrow.otherLine) << round;
      ASSERT_EQ(wide.codePoint, narrow.codePoint) << round;
    }
    for (const TextFormat format : {TEXT_FORMAT_UTF8_LF, TextFormat{TEXT_FORMAT_UTF8}}) {
      const size_t inPiece = round % 2 == 0 ? file.size() : 70 + round % 300;
      const size_t outPiece = round % 4 < 2 ? 1 << 16 : 128 + round % 500;
      const std::string wide = decodedAsFar(format, file, inPiece, outPiece);
      WideStepsOff off;
      ASSERT_EQ(wide, decodedAsFar(format, file, inPiece, outPiece)) << round;
    }
    const std::string dos = madeDosText(random, rare);
    for (const TextFormat format : {TEXT_FORMAT_UTF8_LF, TextFormat{TEXT_FORMAT_UTF8},
                                    TextFormat{TEXT_FORMAT_UTF8 | TEXT_FORMAT_BOM}}) {
      const size_t piece = round % 2 == 0 ? dos.size() : 1 + round % 400;
      const std::string wide = encodedAsFar(format, dos, piece);
      WideStepsOff off;
      ASSERT_EQ(wide, encodedAsFar(format, dos, piece)) << round;
    }
  }
}

}  // namespace

// A block of half-width katakana, whose bytes become three each, at the very end of the room the
// encoder is given: the wide step writes only inside it, and what the one-character steps write.
TEST(HostTextWide, EncodeKeepsToTheRoomAtTheEnd) {
  if (!text_wide::enabled()) GTEST_SKIP() << "the processor has no wide steps";
  for (size_t count = 64; count <= 200; ++count) {
    const std::string dos(count, '\xB1');  // ｱ
    for (const TextFormat format : {TEXT_FORMAT_UTF8_LF, TextFormat{TEXT_FORMAT_UTF8}}) {
      const std::string wide = encodedAsFar(format, dos, count);
      WideStepsOff off;
      ASSERT_EQ(wide, encodedAsFar(format, dos, count)) << count;
    }
  }
}
