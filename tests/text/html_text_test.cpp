// htmlText: the field's own dialect written and read back byte for byte,
// the escaping of text and attributes, lists, the effective form, and an
// ordinary page from elsewhere read with its text and main styles.
#include <gtest/gtest.h>

#include <string>

#include "core/names.h"
#include "interchange_fixture.h"
#include "objects/text_styles.h"

namespace {

using HtmlTextTest = InterchangeTest;

// Each case is already in the writer's exact form, down to attribute order, quoting and line
// breaks, so reading it and writing it back must change nothing.
TEST_F(HtmlTextTest, OwnDialectRoundTripsByteForByte) {
  const char *const t_cases[] = {
      "<p>plain</p>",
      "<p>a</p>\n<p></p>\n<p>b</p>",
      "<p align=\"center\"><b>Bold</b> plain</p>",
      "<p><i><b>both</b></i><b>bold</b></p>",
      "<p><a href=\"http://x.org/?a=1&amp;b=&quot;2&quot;\">link</a> after</p>",
      "<p><a name=\"anchor\">named</a></p>",
      "<p><font face=\"DejaVu Sans\" size=\"12\" color=\"#FF0000\">red</font><sup shift=\"-4\">up</sup></p>",
      "<p><span metadata=\"m &lt;1>\">meta</span></p>",
      "<p><span metadata=\"m\">a</span></p>\n<p>b</p>",
      "<p>&amp; &lt;tag&gt; &eacute;&euro;&#9;&#20013;</p>",
      "<p metadata=\"pm\" align=\"right\" leftindent=\"10\" spaceabove=\"4\" tabstops=\"20,40\" bgcolor=\"#00FF00\" "
      "hgrid nowrap hidden>x</p>",
      "<ol type=\"1\">\n<li>\n<p>one</p>\n</li>\n<li value=5>\n<p>two</p>\n</li>\n</ol>",
      "<ul type=\"disc\">\n<li>\n<p>a</p>\n</li>\n<ul type=\"circle\">\n<li>\n<p>b</p>\n</li>\n</ul></ul>",
      "<p><strike><u>x</u></strike><box>y</box><condensed>z</condensed></p>",
  };
  // The cases share one field, so each set must also clear what the one before left behind, such
  // as list styles or paragraph attributes.
  for (const char *t_html : t_cases) {
    set(kKyPropertyHtmlText, t_html);
    EXPECT_EQ(get(kKyPropertyHtmlText), t_html);
  }
}

TEST_F(HtmlTextTest, NestedDecimalListOpensEveryLevel) {
  set(kKyPropertyText, "deep");
  setattr(0, kKyPropertyListStyle, "decimal");
  // A single paragraph at depth 3 has no items at the outer levels, yet the writer opens three
  // lists around it and closes all three after it.
  setattr(0, kKyPropertyListDepth, "3");
  EXPECT_EQ(get(kKyPropertyHtmlText),
            "<ol type=\"1\">\n<ol type=\"1\">\n<ol type=\"1\">\n<li>\n<p>deep</p>\n</li>\n</ol></ol></ol>");
}

TEST_F(HtmlTextTest, LinkTextWithMarkupSurvivesARoundTrip) {
  set(kKyPropertyText, "go");
  // Covers both characters of "go". The text holds every character that matters to the escaping: a
  // quote, both angle brackets and an ampersand.
  setatts(0, 0, 2, kKyPropertyLinkText, "a\"b<c>&d");
  setatts(0, 0, 2, kKyPropertyTextFont, "Odd \"Font\"");
  const std::string t_html = get(kKyPropertyHtmlText);
  // The closing angle bracket stays as it is; the other three are escaped. Link text without a
  // link style is written as a name attribute.
  EXPECT_EQ(t_html, "<p><a name=\"a&quot;b&lt;c>&amp;d\"><font face=\"Odd &quot;Font&quot;\">go</font></a></p>");
  set(kKyPropertyHtmlText, t_html);
  // Checks the stored value itself, since a matching round trip alone could hide an escape that
  // was never undone.
  EXPECT_STREQ(KyNameGetCString(paragraph(0)->getrunlinktext(0)), "a\"b<c>&d");
  EXPECT_EQ(get(kKyPropertyHtmlText), t_html);
}

// Pairs of markup and the plain text it must leave. The euro sign is the single byte 0x80 in
// whichever of four ways it is spelled. References that are unknown, unfinished or above Unicode's
// last code point, 0x10FFFF, stay as typed. Line breaks become spaces except inside pre, text in a
// list but outside its items is dropped, and so is a tag cut off by the end.
TEST_F(HtmlTextTest, ReaderForgivesOrdinaryHtml) {
  struct Case {
    const char *html;
    const char *text;
  } const t_cases[] = {
      {"&euro;&#8364;&#x20AC;&#X20AC;", "\x80\x80\x80\x80"},
      {"&bogus; &amp &#; &#x110000; a & b", "&bogus; &amp &#; &#x110000; a & b"},
      {"<p>two\nwords</p>", "two words"},
      {"<pre>two\nlines</pre>", "two\nlines"},
      {"<ul>dropped<li>kept</li></ul>", "kept"},
      {"<p>cut <b", "cut "},
      {"<P ALIGN=center>Up<BR>per</P>", "Up\nper"},
      {"<p>a<unknown x=\"1\">b</unknown>c</p>", "abc"},
      {"", ""},
  };
  for (const Case &c : t_cases) {
    set(kKyPropertyHtmlText, c.html);
    EXPECT_EQ(get(kKyPropertyText), c.text) << c.html;
  }
}

TEST_F(HtmlTextTest, FontSizesAndHeadings) {
  set(kKyPropertyHtmlText, "<font size=\"+2\">a</font><font size=\"12\">b</font><font size=\"-2\">c</font>");
  uint16_t t_size = 0;
  // The runs form a ring, so the loop ends on coming back to the first one and has to test after
  // the step, not before.
  KyBlock *r = paragraph(0)->getruns();
  std::string t_sizes;
  do {
    // Reset for each run, so that one without a size of its own would show as 0 and not repeat its
    // neighbour's.
    t_size = 0;
    r->getsize(t_size);
    t_sizes += std::to_string(t_size) + " ";
    r = r->next();
  } while (r != paragraph(0)->getruns());
  EXPECT_EQ(t_sizes, "20 12 10 ");
}

TEST_F(HtmlTextTest, EffectiveFormWritesEveryDefault) {
  set(kKyPropertyText, "x");
  // The second argument asks for the effective form: "x" has no attributes set, yet all of these
  // must be written.
  const std::string t_html = get(kKyPropertyHtmlText, true);
  // Each part is looked for by itself, so their order is not fixed here. Tab stops and border
  // colour are left open after the quote, as their values are not tested.
  for (const char *t_part : {"align=\"left\"", "firstindent=\"0\"", "leftindent=\"0\"", "rightindent=\"0\"",
                             "spaceabove=\"0\"", "spacebelow=\"0\"", "tabstops=\"", "borderwidth=\"0\"",
                             "bordercolor=\"#", "padding=\"0\"", " nohgrid", " novgrid", " wrap", "<font ",
                             " color=\"#000000\"", "<sub shift=\"0\"><font "})
    EXPECT_NE(t_html.find(t_part), std::string::npos) << t_part << " in " << t_html;
}

TEST_F(HtmlTextTest, PageFromElsewhereKeepsItsTextAndStyles) {
  const std::string t_document = ReadTestData("text/page.html");
  // Stops here if the test data could not be read, before the comparisons fail for the wrong
  // reason.
  ASSERT_FALSE(t_document.empty());
  set(kKyPropertyHtmlText, t_document);
  // The field's text has one byte per character, in Windows-1252: 0x80 is the euro sign, 0x99 the
  // trademark sign and 0x96 an en dash.
  EXPECT_EQ(get(kKyPropertyText),
            "Release notes\nThis version adds bold, italic and a link.\nFirst caf\xE9 \x80\nSecond \x99 item\n"
            "Caf\xE9 \x96 na\xEFve");
  const std::string t_html = get(kKyPropertyHtmlText);
  // The heading comes back as bold text with a size, not as a heading tag.
  EXPECT_NE(t_html.find("<b><font size=\"34\">Release notes</font></b>"), std::string::npos) << t_html;
  // The ampersand in the address is escaped again on writing.
  EXPECT_NE(t_html.find("<b>bold</b>, <i>italic</i> and <a href=\"https://example.org/notes?a=1&amp;b=2\">a link</a>"),
            std::string::npos)
      << t_html;
  EXPECT_NE(t_html.find("<ul type=\"disc\">\n<li>\n<p>First"), std::string::npos) << t_html;
}

}  // namespace
