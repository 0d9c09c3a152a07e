// rtfText: the writer's documents, reading them back byte for byte, the
// escaping that keeps text from turning into control words, and the
// reader on RTF from word processors and on broken input.
#include <gtest/gtest.h>

#include <string>

#include "core/names.h"
#include "interchange_fixture.h"
#include "objects/text_styles.h"

namespace {

// The base fixture is set up first, since m_field is used straight after it. Fixing the font at
// DejaVu Sans 12 plain lets the tests below compare whole documents with exact control words.
class RtfTextTest : public InterchangeTest {
 protected:
  void SetUp() override {
    InterchangeTest::SetUp();
    ASSERT_TRUE(m_field->setfontattrs("DejaVu Sans", 12, kKyTextStylePlain));
  }
  std::string roundtrip(const std::string &p_rtf) {
    set(kKyPropertyRtfText, p_rtf);
    return get(kKyPropertyRtfText);
  }
};

// The colour table opens with an empty entry, so black is entry 1 and the runs say \cf1.
const char kHeader[] =
    "{\\rtf1\\ansi {\\fonttbl{\\f0\\fnil \\fcharset0 DejaVu Sans;}}\n{\\colortbl;\\red0\\green0\\blue0;}\n";

TEST_F(RtfTextTest, PlainParagraphDocument) {
  set(kKyPropertyText, "Hello {x}\\ \xE9");
  // Braces and the backslash become hex escapes, { being \'7B, so text can't open a group or start
  // a control word. The non-ASCII byte E9 is escaped the same way. Size 12 is written as \fs18,
  // 3/2 of it.
  EXPECT_EQ(get(kKyPropertyRtfText),
            std::string(kHeader) + "\\pard \\f0 \\fs18 \\cf1 Hello \\'7Bx\\'7D\\'5C \\'E9\n}");
}

TEST_F(RtfTextTest, OwnDocumentsReadBackByteForByte) {
  // In the first case the second paragraph has just \pard, because font, size and colour are still
  // in force. The last case writes UTF-16 units as signed 16-bit numbers: 20013 is 0x4E2D, while
  // -10179 (65536 - 10179 = 0xD83D) and -8704 (0xDE00) form the surrogate pair for U+1F600.
  const std::string t_cases[] = {
      std::string(kHeader) + "\\pard \\f0 \\fs18 \\cf1 one\n\\par \\pard two\n}",
      std::string(kHeader) + "\\pard \\qc \\b \\f0 \\fs18 \\cf1 bold\\b0  plain \\i italic\n}",
      std::string(kHeader) + "\\pard \\fi-360 \\li720 \\sb80 \\sa40 \\f0 \\fs18 \\cf1 indented\n}",
      std::string(kHeader) + "\\pard \\super \\f0 \\fs18 \\cf1 up\\nosupersub  level \\sub down\n}",
      std::string(kHeader) + "\\pard \\f0 \\fs18 \\cf1 a\\u20013?\\u-10179?\\u-8704?b\n}",
  };
  for (const std::string &t_rtf : t_cases) EXPECT_EQ(roundtrip(t_rtf), t_rtf);
}

TEST_F(RtfTextTest, LinksAndMetadataAreFieldsThatClose) {
  set(kKyPropertyText, "link after");
  setatts(0, 0, 4, kKyPropertyLinkText, "http://x.org/\"q\"{}\\");
  setatts(0, 0, 4, kKyPropertyTextStyle, nullptr, kKyTextStylePlain | kKyTextStyleLink);
  const std::string t_rtf = get(kKyPropertyRtfText);
  EXPECT_NE(t_rtf.find("{\\field{\\*\\fldinst HYPERLINK \"http://x.org/\\'22q\\'22\\'7B\\'7D\\'5C\"}{\\fldrslt "),
            std::string::npos)
      << t_rtf;
  // Closing the field's group drops the formatting set inside it, so font, size and colour are
  // stated again. Of the two spaces that follow, the first ends \cf1 and the second is text.
  EXPECT_NE(t_rtf.find("link}}\\f0 \\fs18 \\cf1  after"), std::string::npos) << t_rtf;
  set(kKyPropertyText, "");
  set(kKyPropertyRtfText, t_rtf);
  EXPECT_EQ(get(kKyPropertyText), "link after");
  EXPECT_STREQ(KyNameGetCString(paragraph(0)->getrunlinktext(0)), "http://x.org/\"q\"{}\\");
  EXPECT_EQ(get(kKyPropertyRtfText), t_rtf);
}

TEST_F(RtfTextTest, ListsRoundTrip) {
  set(kKyPropertyText, "a\nb\nc");
  setattr(0, kKyPropertyListStyle, "disc");
  setattr(1, kKyPropertyListStyle, "disc");
  setattr(2, kKyPropertyListStyle, "decimal");
  const std::string t_rtf = get(kKyPropertyRtfText);
  // The two disc paragraphs share list 1; the change to decimal starts list 2, whose item is
  // numbered 1 and not 3.
  EXPECT_NE(t_rtf.find("\\listid1}"), std::string::npos) << t_rtf;
  EXPECT_NE(t_rtf.find("\\listid2}"), std::string::npos) << t_rtf;
  EXPECT_NE(t_rtf.find("\\ls2\\ilvl0{\\listtext\\tab 1.\\tab}"), std::string::npos) << t_rtf;
  EXPECT_EQ(roundtrip(t_rtf), t_rtf);
  EXPECT_EQ(paragraph(2)->getliststyle(), uint32_t{kKyListStyleDecimal});
}

TEST_F(RtfTextTest, SkipParagraphsAndRunMetadataRoundTrip) {
  set(kKyPropertyText, "item\nmore of it\nmeta");
  setattr(0, kKyPropertyListStyle, "disc");
  setattr(1, kKyPropertyListStyle, "skip");
  setatts(2, 0, 4, kKyPropertyMetadata, "m\"{1}");
  const std::string t_rtf = get(kKyPropertyRtfText);
  // A skip paragraph belongs to the list but has no marker, so its \listtext holds two tabs with
  // nothing between them.
  EXPECT_NE(t_rtf.find("{\\listtext\\tab\\tab}more of it"), std::string::npos) << t_rtf;
  EXPECT_NE(t_rtf.find("{\\field{\\*\\fldinst ZRMETADATA \"m\\'22\\'7B1\\'7D\"}{\\fldrslt "), std::string::npos)
      << t_rtf;
  EXPECT_EQ(roundtrip(t_rtf), t_rtf);
  EXPECT_EQ(paragraph(1)->getliststyle(), uint32_t{kKyListStyleSkip});
  EXPECT_STREQ(KyNameGetCString(paragraph(2)->getrunmetadata(0)), "m\"{1}");
}

// RTF sizes are whole half-points, so 3/2 of an odd size is rounded: 9 gives 13.5, written as 14,
// and 13 gives 19.5, written as 20. Going back, 2/3 of 14 is 9.33 and of 20 is 13.33, which must
// land on 9 and 13 again.
TEST_F(RtfTextTest, EverySizeReadsBackAsItself) {
  set(kKyPropertyText, "a b c d");
  setatts(0, 0, 1, kKyPropertyTextSize, nullptr, 9);
  setatts(0, 2, 3, kKyPropertyTextSize, nullptr, 13);
  setatts(0, 4, 5, kKyPropertyTextSize, nullptr, 16);
  const std::string t_rtf = get(kKyPropertyRtfText);
  EXPECT_NE(t_rtf.find("\\fs14 \\cf1 a"), std::string::npos) << t_rtf;
  EXPECT_NE(t_rtf.find("\\fs20 b"), std::string::npos) << t_rtf;
  EXPECT_EQ(roundtrip(t_rtf), t_rtf);
  uint16_t t_size = 0;
  paragraph(0)->getruns()->next()->next()->getsize(t_size);
  EXPECT_EQ(t_size, 13);
}

TEST_F(RtfTextTest, ListIndentsBecomeTwips) {
  set(kKyPropertyText, "x");
  setattr(0, kKyPropertyListStyle, "disc");
  setattr(0, kKyPropertyListDepth, "2");
  setattr(0, kKyPropertyListIndent, "20");
  const std::string t_rtf = get(kKyPropertyRtfText);
  // One unit is 20 twips, so an indent of 20 is 400. Depth 2 doubles the left indent to 800, the
  // first line hangs back by 400, and levels count from zero, hence \ilvl1.
  EXPECT_NE(t_rtf.find("\\fi-400 \\li800 \\tx400\\ls1\\ilvl1"), std::string::npos) << t_rtf;
}

TEST_F(RtfTextTest, ReaderEdgeCases) {
  struct Case {
    const char *rtf;
    const char *text;
  } const t_cases[] = {
      {"{\\rtf1 first\\par second\\par}", "first\nsecond"},
      {"{\\rtf1 one\\line two}", "one\vtwo"},
      {"{\\rtf1 \\u8364?x}", "\x80x"},
      {"{\\rtf1 \\uc0\\u8364?x}", "\x80?x"},
      {"{\\rtf1 {\\u8364}x}", "\x80x"},
      {"{\\rtf1 \\trowd a\\cell b\\cell c\\cell\\row}", "a\tb\tc\t"},
      {"{\\rtf1{\\fonttbl{\\f0\\fcharset2 Symbol;}{\\f1\\fcharset0 Arial;}}\\f0 gone\\f1 kept}", "kept"},
      {"{\\rtf1 \\bin3 {}}x}", "{}}x"},
      {"{\\rtf1 \\ansicpg1251\\'c0\\'e1}", "??"},
      {"{\\rtf1 {\\*\\unknown skipped}\\ldblquote q\\rdblquote}", "\x93q\x94"},
      {"plain text", "plain text"},
  };
  for (const Case &c : t_cases) {
    set(kKyPropertyText, "old");
    set(kKyPropertyRtfText, c.rtf);
    EXPECT_EQ(get(kKyPropertyText), c.text) << c.rtf;
  }
}

TEST_F(RtfTextTest, ReaderStylesAndIndents) {
  set(kKyPropertyRtfText,
      "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\pard\\fi-360\\li720\\fs24 \\b bold\\b0  \\cf1 red}");
  EXPECT_EQ(get(kKyPropertyText), "bold red");
  KyEvalContext t_value;
  EXPECT_TRUE(paragraph(0)->getattribute(kKyPropertyFirstIndent, t_value, false));
  // -360 twips divided by 20 is -18, and 720 gives 36 likewise.
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), "-18");
  EXPECT_TRUE(paragraph(0)->getattribute(kKyPropertyLeftIndent, t_value, false));
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), "36");
  KyBlock *r = paragraph(0)->getruns();
  uint16_t t_style = 0, t_size = 0;
  r->getstyle(t_style);
  r->getsize(t_size);
  // 0x57 is 0x55 plus bit 0x02, the bold that \b sets and \b0 clears for the next run.
  EXPECT_EQ(t_style, 0x57);
  EXPECT_EQ(t_size, 16);
  r->next()->getstyle(t_style);
  EXPECT_EQ(t_style, 0x55);
  const KyColor *t_color = nullptr;
  // The second space after \b0 is text and forms its own run, so the red word is the third run.
  EXPECT_TRUE(r->next()->next()->getforecolor(t_color));
  EXPECT_EQ(t_color->red >> 8, 255);
}

TEST_F(RtfTextTest, FieldsGiveLinks) {
  set(kKyPropertyRtfText, "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"http://a.b/\"}{\\fldrslt go}} and "
                          "{\\field{\\*\\fldinst ZRANCHOR \"mark\"}{\\fldrslt here}}}");
  EXPECT_EQ(get(kKyPropertyText), "go and here");
  KyBlock *r = paragraph(0)->getruns();
  uint16_t t_style = 0;
  r->getstyle(t_style);
  // HYPERLINK gives a run both link text and the link style; ZRANCHOR gives link text alone, so
  // the style bit tells the two apart.
  EXPECT_NE(t_style & kKyTextStyleLink, 0);
  EXPECT_STREQ(KyNameGetCString(r->getlinktext()), "http://a.b/");
  KyBlock *t_anchor = r->next()->next();
  t_anchor->getstyle(t_style);
  EXPECT_EQ(t_style & kKyTextStyleLink, 0);
  EXPECT_STREQ(KyNameGetCString(t_anchor->getlinktext()), "mark");
}

TEST_F(RtfTextTest, BrokenRtfIsAnErrorAndKeepsTheText) {
  for (const char *t_rtf : {"{\\rtf1 text\\'zz}", "{\\rtf1 text}}", "{\\rtf1 open", "{\\rtf1 x\\",
                            "{\\rtf1 \\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa}", "{\\rtf1 \\fs12345678901234567890}",
                            "{\\rtf1 \\bin9999999999999999999 x}"}) {
    set(kKyPropertyText, "kept");
    KyEvalContext t_value;
    t_value.copycstring(t_rtf);
    // The status is checked here, so setprop is called directly. The old text must survive, which
    // means a document has to be read to its end before it replaces anything.
    EXPECT_EQ(m_field->setprop(0, kKyPropertyRtfText, t_value, false), kKyExecStatusError) << t_rtf;
    EXPECT_EQ(get(kKyPropertyText), "kept") << t_rtf;
  }
  std::string t_deep(100000, '{');
  set(kKyPropertyText, "kept");
  KyEvalContext t_value;
  t_value.copychars(t_deep.data(), uint32_t(t_deep.size()));
  EXPECT_EQ(m_field->setprop(0, kKyPropertyRtfText, t_value, false), kKyExecStatusError);
}

TEST_F(RtfTextTest, WordProcessorDocumentKeepsTextAndStyles) {
  // Saved by AbiWord 3.0 (--to=rtf) from a short letter.
  const std::string t_document = ReadTestData("text/abiword_letter.rtf");
  ASSERT_FALSE(t_document.empty());
  set(kKyPropertyRtfText, t_document);
  const std::string t_text = get(kKyPropertyText);
  // The comparison ends with Regards, whose length is 7, and leaves out whatever follows it.
  EXPECT_EQ(t_text.substr(0, t_text.find("Regards") + 7),
            "Dear Ms Smith,\nThank you for the caf\xE9 review. See the review.\n"
            "Underlined and red text; price 5 \x80.\nFirst point\nSecond point\nA1\tB1\t\n\nRegards");
  const std::string t_rtf = get(kKyPropertyRtfText);
  EXPECT_EQ(roundtrip(t_rtf), t_rtf);
  set(kKyPropertyRtfText, t_document);
  // The original was set again just before, so this HTML comes from the source document and not
  // from the rewritten one.
  const std::string t_html = get(kKyPropertyHtmlText);
  for (const char *t_part : {"<b>Ms Smith</b>", "<i>caf&eacute;</i>", "<a href=\"http://example.org/review\">",
                             "<u><font face=\"Nimbus Roman\" size=\"16\" color=\"#000000\">Underlined</font></u>", "color=\"#FF0000\">red</font>",
                             "<ul type=\"disc\">\n<li>\n<p firstindent=\"-21\" leftindent=\"36\">"})
    EXPECT_NE(t_html.find(t_part), std::string::npos) << t_part << " in " << t_html;
}

}  // namespace
