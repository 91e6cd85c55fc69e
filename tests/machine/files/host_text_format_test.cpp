#include "machine/files/host_text_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/base/shift_jis.h"
#include "machine/files/text_pieces.h"

namespace {

using namespace pc98;

std::string sjis(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(utf8ToShiftJis(utf8, out)) << utf8;
  return out;
}

// The DOS form of a whole file, decoded `inPiece` host bytes and `outPiece` DOS bytes at a time.
std::string decoded(TextFormat format, const std::string& file, size_t inPiece = 1 << 20,
                    size_t outPiece = 1 << 20) {
  bool refused = false;
  const std::string dos = decodedInPieces(format, file, inPiece, outPiece, refused);
  if (refused) ADD_FAILURE() << "does not decode";
  return dos;
}

// The host form of DOS bytes, `piece` at a time, by `used` where given (to ask of its refusal).
std::string encoded(TextFormat format, const std::string& dos, size_t piece = 1 << 20,
                    TextEncoder* used = nullptr) {
  TextEncoder own;
  return encodedInPieces(used != nullptr ? *used : own, format, dos, piece);
}

// Every format a file is found in, with the DOS text it shows and the way back.
TEST(HostTextFormat, FilesAreFoundInTheirFormatAndComeBackByteForByte) {
  struct Case {
    const char* name;
    std::string file;
    TextFormat format;
    std::string dos;  // the DOS form (for formats that translate)
  };
  const std::string japanese = "日本語の行\n二行目、ｶﾅもΑと√\n";
  const Case cases[] = {
      {"UTF-8 with LF", japanese, TEXT_FORMAT_UTF8_LF, sjis("日本語の行\r\n二行目、ｶﾅもΑと√\r\n")},
      {"UTF-8 with CR LF", "日本語\r\n二行目\r\n", TEXT_FORMAT_UTF8 | TEXT_FORMAT_NO_END_MARK,
       sjis("日本語\r\n二行目\r\n")},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF見出し\n本文\n",
       TEXT_FORMAT_UTF8_LF | TEXT_FORMAT_BOM, sjis("見出し\r\n本文\r\n")},
      {"UTF-8 without a final line end", "一行目\n二行目", TEXT_FORMAT_UTF8_LF,
       sjis("一行目\r\n二行目")},
      {"UTF-8 with a final ^Z", "一行目\n\x1A", TEXT_FORMAT_UTF8 | TEXT_FORMAT_LF,
       sjis("一行目\r\n\x1A")},
      {"UTF-8 with a lone CR in a line", "a\rb\n漢\n", TEXT_FORMAT_UTF8_LF, sjis("a\rb\r\n漢\r\n")},
      {"a byte-order mark alone", "\xEF\xBB\xBF",
       TEXT_FORMAT_UTF8 | TEXT_FORMAT_BOM | TEXT_FORMAT_NO_END_MARK, ""},
      {"Shift-JIS with LF", sjis("漢字\nｶﾅ\n"), TEXT_FORMAT_LF | TEXT_FORMAT_NO_END_MARK,
       sjis("漢字\r\nｶﾅ\r\n")},
      {"Shift-JIS with LF and ^Z", sjis("漢字\n") + "\x1A", TEXT_FORMAT_LF,
       sjis("漢字\r\n") + "\x1A"},
      {"ASCII with LF", "one\ntwo\n", TEXT_FORMAT_LF | TEXT_FORMAT_NO_END_MARK, "one\r\ntwo\r\n"},
      // DOS's own form passes as it is, whatever its end.
      {"Shift-JIS with CR LF", sjis("漢字\r\nｶﾅ\r\n"), TEXT_FORMAT_DOS, ""},
      {"Shift-JIS with CR LF and ^Z", sjis("漢字\r\n") + "\x1A", TEXT_FORMAT_DOS, ""},
      {"Shift-JIS with CR LF and a bare LF in a line", sjis("x\ny漢\r\n"), TEXT_FORMAT_DOS, ""},
      {"ASCII with CR LF", "one\r\ntwo\r\n", TEXT_FORMAT_DOS, ""},
      {"ASCII without a line end", "abc", TEXT_FORMAT_DOS, ""},
      {"Shift-JIS without a line end", sjis("漢字"), TEXT_FORMAT_DOS, ""},
      {"empty", "", TEXT_FORMAT_DOS, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextVerdict verdict = lookAtText(c.file);
    EXPECT_EQ(verdict.format, c.format);
    EXPECT_EQ(verdict.refusal, TextRefusal::None);
    if (!translatesText(verdict.format)) continue;
    EXPECT_EQ(verdict.dosSize, c.dos.size());
    const std::string dos = decoded(verdict.format, c.file);
    EXPECT_EQ(dos, c.dos);
    EXPECT_EQ(encoded(verdict.format, dos), c.file);
  }
}

// A file whose bytes would not all come back is read as its bytes, and says where and why.
TEST(HostTextFormat, TextsThatWouldNotComeBackAreReadAsTheirBytes) {
  struct Case {
    const char* name;
    std::string file;
    TextRefusal refusal;
    uint32_t line, otherLine, codePoint, readsBackAs;
  };
  const Case cases[] = {
      {"a character Shift-JIS has no code for", "日本\ncafé\n", TextRefusal::NoShiftJisCode, 2, 0,
       0xE9, 0},
      {"an emoji", "x\ny\n😀\n", TextRefusal::NoShiftJisCode, 3, 0, 0x1F600, 0},
      {"a wave dash, read back as a full-width tilde", "〜\n", TextRefusal::ReadsBackAsAnother, 1,
       0, 0x301C, 0xFF5E},
      {"a yen sign, read back as a backslash", "値段\n¥100\n", TextRefusal::ReadsBackAsAnother, 2,
       0, 0xA5, 0x5C},
      {"LF and CR LF line ends", "日本\n語\r\nです\n", TextRefusal::MixedLineEnds, 1, 2, 0, 0},
      {"an LF text valid in neither encoding", "abc\ndef\xFF\n", TextRefusal::NeitherEncoding, 2, 0,
       0, 0},
      {"a lead byte before an LF", "abc\n\x82\n", TextRefusal::NeitherEncoding, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextVerdict verdict = lookAtText(c.file);
    EXPECT_EQ(verdict.refusal, c.refusal);
    EXPECT_FALSE(translatesText(verdict.format));
    // Read as its bytes, a text without a final ^Z does not gain one.
    EXPECT_EQ(verdict.format, TEXT_FORMAT_NO_END_MARK);
    EXPECT_EQ(verdict.line, c.line);
    EXPECT_EQ(verdict.otherLine, c.otherLine);
    EXPECT_EQ(verdict.codePoint, c.codePoint);
    EXPECT_EQ(verdict.readsBackAs, c.readsBackAs);
    EXPECT_NE(refusalNotice(verdict).find(std::to_string(c.line)), std::string::npos);
    EXPECT_FALSE(refusalReport(verdict).empty());
  }
  EXPECT_EQ(refusalReport(lookAtText("〜\n")),
            "line 1 holds U+301C, whose Shift-JIS code reads back as U+FF5E");
  std::string notice;
  ASSERT_TRUE(shiftJisToUtf8(refusalNotice(lookAtText("a\n\nb\ncafé\n")), notice));
  EXPECT_EQ(notice, "4行目のU+00E9はShift-JISにない文字です。バイトのまま読みました");
}

// The look and the translation take the file in pieces: characters, CR LF and the byte-order
// mark cut at every place come out the same.
TEST(HostTextFormat, PiecesOfAnySizeGiveTheSameBytes) {
  const std::string files[] = {"\xEF\xBB\xBF漢ｶαa\n\n字\rx\nend", sjis("漢ｶ\nx\n\n字") + "\x1A"};
  for (const std::string& file : files) {
    const TextVerdict verdict = lookAtText(file);
    ASSERT_TRUE(translatesText(verdict.format));
    const std::string dos = decoded(verdict.format, file);
    ASSERT_EQ(dos.size(), verdict.dosSize);
    for (size_t in = 1; in <= 5; ++in) {
      for (size_t out = 1; out <= 5; ++out) {
        EXPECT_EQ(decoded(verdict.format, file, in, out), dos) << in << " " << out;
      }
      EXPECT_EQ(encoded(verdict.format, dos, in), file) << in;
    }
  }
}

// What the program writes goes to the host in the format, or is refused where the format could
// not hold it (the file would read back as another text).
TEST(HostTextFormat, WritesTheFormatCannotHoldAreRefusedWithTheirLine) {
  struct Case {
    const char* name;
    TextFormat format;
    std::string dos;
    std::string file;  // what the bytes before the refusal became
    TextWriteRefusal refusal;
  };
  const TextFormat utf8Crlf = TEXT_FORMAT_UTF8 | TEXT_FORMAT_NO_END_MARK;
  const TextFormat shiftJisLf = TEXT_FORMAT_LF | TEXT_FORMAT_NO_END_MARK;
  const Case cases[] = {
      {"a byte that is no character", TEXT_FORMAT_UTF8_LF, "ok\r\nx\x80", "ok\nx",
       TextWriteRefusal::NoCharacter},
      {"a pair without a character", TEXT_FORMAT_UTF8_LF, "\x85\x40", "",
       TextWriteRefusal::NoCharacter},
      {"a lone lead byte at the end", TEXT_FORMAT_UTF8_LF, "a\x82", "a",
       TextWriteRefusal::NoCharacter},
      {"an LF that ends no line", TEXT_FORMAT_UTF8_LF, "a\nb\r\n", "a",
       TextWriteRefusal::LoneLineFeed},
      {"an LF that ends no line, CR LF", utf8Crlf, "a\r\nb\nc", "a\r\nb",
       TextWriteRefusal::LoneLineFeed},
      {"a CR before a line end", TEXT_FORMAT_UTF8_LF, "a\r\r\n", "a\r",
       TextWriteRefusal::ReturnBeforeLineEnd},
      {"a Shift-JIS lead byte without its trail", shiftJisLf, "a\x82\x0A", "a",
       TextWriteRefusal::NotShiftJis},
      {"NEC and IBM codes are the characters they stand for", TEXT_FORMAT_UTF8_LF,
       "\x87\x90\xED\x40\xFA\x40\xFF", "≒纊ⅰ", TextWriteRefusal::NoCharacter},
      // Bytes as they are pass whole: only a final ^Z the file did not have goes.
      {"its bytes", TEXT_FORMAT_NO_END_MARK, "a\nb\x80\r\r\n\x1A\x1A", "a\nb\x80\r\r\n\x1A",
       TextWriteRefusal::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t piece : {size_t{1}, size_t{2}, size_t{64}}) {
      TextEncoder encoder;
      EXPECT_EQ(encoded(c.format, c.dos, piece, &encoder), c.file) << piece;
      EXPECT_EQ(encoder.refusal(), c.refusal) << piece;
    }
  }
  TextEncoder encoder;
  encoded(TEXT_FORMAT_UTF8_LF, "1\r\n2\r\nthird \x80\r\n", 3, &encoder);
  EXPECT_EQ(encoder.refusalReport(), "line 3: 0x80 is no character UTF-8 can hold");
  std::string notice;
  ASSERT_TRUE(shiftJisToUtf8(encoder.refusalNotice(), notice));
  EXPECT_EQ(notice, "3行目の0x80はUTF-8にできない文字なので保存できません");
}

// Every Shift-JIS character that the C library's converter takes to UTF-8 and back to itself
// translates the same way here, both ways, in long runs as a Japanese text has them.
TEST(HostTextFormat, EveryCharacterTranslatesAsTheCLibraryConvertsIt) {
  std::string dos, file;
  int inLine = 0;
  auto add = [&](const std::string& code) {
    std::string utf8, back;
    if (!shiftJisToUtf8(code, utf8) || !utf8ToShiftJis(utf8, back) || back != code) return;
    dos += code;
    file += utf8;
    if (++inLine == 40) {
      dos += "\r\n";
      file += "\n";
      inLine = 0;
    }
  };
  for (int byte = 0xA1; byte <= 0xDF; ++byte) add(std::string(1, static_cast<char>(byte)));
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead >= 0xA0 && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      add(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
  dos += "\r\n";
  file += "\n";
  const TextVerdict verdict = lookAtText(file);
  ASSERT_EQ(verdict.format, TEXT_FORMAT_UTF8_LF);
  EXPECT_EQ(verdict.dosSize, dos.size());
  EXPECT_EQ(decoded(verdict.format, file, 4093, 4096), dos);
  EXPECT_EQ(encoded(verdict.format, dos, 8192), file);
}

TEST(HostTextFormat, FormatWordsAndNames) {
  EXPECT_TRUE(isTextFormat(TEXT_FORMAT_UTF8_LF | TEXT_FORMAT_BOM));
  EXPECT_FALSE(isTextFormat(TEXT_FORMAT_LF | TEXT_FORMAT_BOM));  // a mark only in UTF-8
  EXPECT_FALSE(isTextFormat(0x10));
  EXPECT_EQ(textFormatName(TEXT_FORMAT_UTF8_LF), "UTF-8, LF line ends");
  EXPECT_EQ(textFormatName(TEXT_FORMAT_UTF8 | TEXT_FORMAT_BOM),
            "UTF-8 with a byte-order mark, CR LF line ends, a final ^Z");
  EXPECT_EQ(textFormatName(TEXT_FORMAT_DOS), "DOS (Shift-JIS, CR LF)");
}

}  // namespace
