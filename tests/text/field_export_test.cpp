// A field's plain text forms (text, unicodeText, plainText with list
// labels and numbering), the paragraph builders, and the styledText arrays
// read and set from script.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "interchange_fixture.h"
#include "support/allocation_failures.h"
#include "objects/text_styles.h"
#include "text/paragraph_ring.h"
#include "text/text_interchange.h"

namespace {

using FieldExportTest = InterchangeTest;

// A line feed separates paragraphs and is not stored in them. A trailing one therefore opens a
// second, empty paragraph, and joining the two paragraphs gives the same text back.
TEST_F(FieldExportTest, TextJoinsParagraphsWithLineFeeds) {
  set(kKyPropertyText, "one\ntwo");
  EXPECT_EQ(get(kKyPropertyText), "one\ntwo");
  EXPECT_EQ(get(kKyPropertyUnicodeText), U16(u"one\ntwo"));
  set(kKyPropertyText, "one\n");
  EXPECT_EQ(paragraphcount(), 2u);
  EXPECT_EQ(get(kKyPropertyText), "one\n");
}

// The first character has a one-byte native form, 0xE9. The second has none, so text shows a
// question mark for it. The loss is only in that output form: unicodeText still returns both
// characters afterwards.
TEST_F(FieldExportTest, UnicodeRunsBecomeNativeWhereTheyCan) {
  set(kKyPropertyUnicodeText, U16(u"\u00e9\u4e2d"));
  EXPECT_EQ(get(kKyPropertyText), "\xE9?");
  EXPECT_EQ(get(kKyPropertyUnicodeText), U16(u"\u00e9\u4e2d"));
}

TEST_F(FieldExportTest, PlainTextWritesListLabels) {
  set(kKyPropertyText, "a\nb\nc\nd\ne");
  setattr(0, kKyPropertyListStyle, "disc");
  setattr(1, kKyPropertyListStyle, "disc");
  // Depth shows as leading tabs, one fewer than the depth: depth 3 puts two tabs before the
  // bullet, while the first paragraph has none.
  setattr(1, kKyPropertyListDepth, "3");
  setattr(2, kKyPropertyListStyle, "decimal");
  setattr(3, kKyPropertyListStyle, "decimal");
  setattr(4, kKyPropertyListStyle, "decimal");
  // An explicit index replaces the running count, so the third decimal item is labelled 10 instead
  // of 3.
  setattr(4, kKyPropertyListIndex, "10");
  EXPECT_EQ(get(kKyPropertyPlainText), "\x95\ta\n\t\t\x95\tb\n1.\tc\n2.\td\n10.\te");
  EXPECT_EQ(get(kKyPropertyUnicodePlainText), U16(u"\u2022\ta\n\t\t\u2022\tb\n1.\tc\n2.\td\n10.\te"));
  // Labels exist only in the plainText forms; text must stay free of them although the list styles
  // are set.
  EXPECT_EQ(get(kKyPropertyText), "a\nb\nc\nd\ne");
}

// Traced through: a is 1, the unstyled b ends the list, so c is 1 again. The bullet of d neither
// uses up nor resets the count, so e is 2.
TEST_F(FieldExportTest, ListNumbersRestartAfterAPlainParagraphOnly) {
  set(kKyPropertyText, "a\nb\nc\nd\ne");
  for (uint32_t i : {0u, 2u, 4u}) setattr(i, kKyPropertyListStyle, "decimal");
  setattr(3, kKyPropertyListStyle, "disc");
  EXPECT_EQ(get(kKyPropertyPlainText), "1.\ta\nb\n1.\tc\n\x95\td\n2.\te");
}

TEST_F(FieldExportTest, FormattedTextBreaksWrappedLines) {
  ASSERT_TRUE(m_field->setfontattrs("DejaVu Sans", 12, kKyTextStylePlain));
  m_field->open();
  set(kKyPropertyText, "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu\nnext");
  const std::string t_formatted = get(kKyPropertyFormattedText);
  std::string t_joined = t_formatted;
  t_joined.erase(std::remove(t_joined.begin(), t_joined.end(), '\n'), t_joined.end());
  // Wrapping may only insert line feeds, never replace the spaces at the wrap. Taking out every
  // line feed also removes the real paragraph break, hence "munext".
  EXPECT_EQ(t_joined, std::string("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda munext"));
  // One of the three is the paragraph break itself, so the first paragraph has to wrap at least
  // twice.
  EXPECT_GE(std::count(t_formatted.begin(), t_formatted.end(), '\n'), 3) << t_formatted;
  // First and last line feed are at the same position: text still holds just the paragraph break,
  // none of the wraps.
  EXPECT_EQ(get(kKyPropertyText).find('\n'), get(kKyPropertyText).rfind('\n'));
  // A vertical tab ending a wrapped line is that line's break.
  set(kKyPropertyText, "alpha beta gamma delta epsilon zeta eta\vtheta");
  EXPECT_EQ(get(kKyPropertyFormattedText).find('\v'), std::string::npos);
  EXPECT_EQ(run("put the formattedStyledText of field 1 into a\n"
                "put a[1][\"runs\"][1][\"text\"] into g"),
            "");
  // The styled form differs from formattedText here: the run that ends the first line keeps its
  // vertical tab as its last character.
  EXPECT_EQ(m_harness.global("g").back(), '\v');
  m_field->close();
}

// Offsets count one place for each paragraph's break: alpha is 0 to 4, its break 5, beta 6 to 9.
// The range 2 to 8 excludes its end, giving three characters, the break and two more.
TEST_F(FieldExportTest, RangesCoverPartsOfParagraphs) {
  set(kKyPropertyText, "alpha\nbeta\ngamma");
  KyEvalContext t_text;
  ASSERT_TRUE(m_field->exportrange(0, t_text, 2, 8, false));
  EXPECT_EQ(std::string(t_text.getstring().chars, t_text.getstring().length), "pha\nbe");
  // 17 is one beyond the 16 characters of the joined text, because the last paragraph counts a
  // break too. Covering that final break adds no line feed to the result.
  ASSERT_TRUE(m_field->exportrange(0, t_text, 6, 17, false));
  EXPECT_EQ(std::string(t_text.getstring().chars, t_text.getstring().length), "beta\ngamma");
}

// Only the line feed splits here. The carriage return counts as an ordinary character, so the
// first paragraph is three long and there are two paragraphs, not three.
TEST_F(FieldExportTest, SettingTextKeepsCarriageReturns) {
  KyParagraphRing t_ring = m_field->texttoparagraphs(KyStringSliceFromCString("a\rb\nc"), false);
  ASSERT_FALSE(t_ring.empty());
  EXPECT_EQ(t_ring.head()->gettextlength(), 3u);
  EXPECT_EQ(t_ring.head()->next()->gettextlength(), 1u);
  EXPECT_EQ(t_ring.count(), 2u);
}

TEST_F(FieldExportTest, LongImportedTextGoesOnInFurtherParagraphs) {
  std::string t_long(150000, 'x');
  // One odd character among equal ones makes the final comparison notice pieces that were put back
  // in the wrong order.
  t_long[70000] = 'y';
  KyParagraphRing t_ring = m_field->texttoparagraphs(KyStringSliceMake(t_long.data(), uint32_t(t_long.size())), false);
  ASSERT_FALSE(t_ring.empty());
  // The ring is handed over by move, so what follows reads the field and no longer touches t_ring.
  ASSERT_TRUE(m_field->replaceparagraphs(0, std::move(t_ring)));
  EXPECT_EQ(paragraphcount(), 3u);
  std::string t_text = get(kKyPropertyText);
  // The line feeds between the three pieces come from the splitting and were not in the input, so
  // they go before comparing.
  t_text.erase(std::remove(t_text.begin(), t_text.end(), '\n'), t_text.end());
  EXPECT_EQ(t_text, t_long);
}

// An export must either report an error or deliver the complete text. A normal status with a
// shortened result would fail the comparison with the reference form.
TEST_F(FieldExportTest, ExportsThatRunOutOfMemoryFailWhole) {
  set(kKyPropertyText, "one\ntwo three");
  setatts(0, 0, 3, kKyPropertyTextStyle, nullptr, kKyTextStylePlain | kKyTextStyleItalic);
  setattr(1, kKyPropertyListStyle, "decimal");
  // The reference forms are taken before any allocation is made to fail.
  const std::string t_forms[] = {get(kKyPropertyPlainText), get(kKyPropertyHtmlText), get(kKyPropertyRtfText)};
  const KyPropertyCode t_codes[] = {kKyPropertyPlainText, kKyPropertyHtmlText, kKyPropertyRtfText};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(t_forms[i]);
    const long t_count = KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
      KyEvalContext t_value;
      // Only the export goes through run; the comparison and the strings it builds stay outside.
      // The returned flag tells the sweep whether this attempt succeeded.
      const bool t_ok = x_step.run([&] { return m_field->getprop(0, t_codes[i], t_value, false) == kKyExecStatusNormal; });
      if (t_ok) {
        EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), t_forms[i]);
      }
      return t_ok;
    });
    // Guards against a sweep that passes without having tried anything.
    EXPECT_GT(t_count, 0);
  }
}

TEST_F(FieldExportTest, ImportsThatRunOutOfMemoryChangeNothing) {
  const std::string t_html =
      "<ol type=\"1\">\n<li>\n<p align=\"center\"><b>one</b> <a href=\"x\">two</a><br>three</p>\n</li>\n</ol>";
  set(kKyPropertyHtmlText, t_html);
  // The RTF source is exported from the field just filled from the HTML, so both imports describe
  // the same content and can share one expected text.
  const std::string t_rtf = get(kKyPropertyRtfText);
  for (int t_form = 0; t_form < 2; t_form++) {
    SCOPED_TRACE(t_form == 0 ? "htmlText" : "rtfText");
    // The text is reset to "kept" on every step, so a failed import that had already replaced part
    // of it would show. The line break in the HTML becomes a line feed in the text.
    KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
      set(kKyPropertyText, "kept");
      const bool t_ok = x_step.run([&] {
        return t_form == 0 ? m_field->sethtmltext(0, KyStringSliceMake(t_html.data(), uint32_t(t_html.size())))
                           : m_field->setrtftext(0, KyStringSliceMake(t_rtf.data(), uint32_t(t_rtf.size())));
      });
      EXPECT_EQ(get(kKyPropertyText), t_ok ? "one two\nthree" : "kept");
      return t_ok;
    });
  }
}

// Offsets 3 to 8 cover "ha", the break at 5 and "be". Each partly covered paragraph still gets its
// own complete paragraph tags, and the bold run is cut to the range.
TEST_F(FieldExportTest, RangesOfStyledForms) {
  set(kKyPropertyText, "alpha\nbeta");
  setatts(0, 0, 5, kKyPropertyTextStyle, nullptr, kKyTextStylePlain | 0x2);
  KyEvalContext t_value;
  ASSERT_TRUE(m_field->exportcardhtml(0, t_value, 3, 8, false));
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), "<p><b>ha</b></p>\n<p>be</p>");
}

TEST_F(FieldExportTest, HtmlTextIsRefusedWhileTheTextIsBeingSet) {
  set(kKyPropertyText, "kept");
  // The state is set by hand to stand for a text change in progress. It is cleared again before
  // the text is read back.
  m_field->setstate(true, kKyFieldStateSettingText);
  EXPECT_FALSE(m_field->sethtmltext(0, KyStringSliceFromCString("<p>new</p>")));
  m_field->setstate(false, kKyFieldStateSettingText);
  EXPECT_EQ(get(kKyPropertyText), "kept");
  // A refusal shows in two ways, the false return value and a message in the result, which is
  // dereferenced next.
  ASSERT_NE(Kyresult, nullptr);
  KyEvalContext t_result;
  Kyresult->getvalue().fetch(t_result, false);
  EXPECT_EQ(std::string(t_result.getstring().chars, t_result.getstring().length),
            "can't set HTMLtext while images are loading");
}

// ---------------------------------------------------------------------------
// styledText arrays

TEST_F(FieldExportTest, StyledTextOfAPlainParagraph) {
  set(kKyPropertyText, "hello");
  // Nothing is set on the paragraph, so its array holds the runs and no style element at all: one
  // element in total.
  EXPECT_EQ(run("put the styledText of field 1 into a\n"
                "put a[1][\"runs\"][1][\"text\"] into g\n"
                "put (a[1][\"style\"] is an array) & \",\" & the number of elements of a[1] into h"),
            "");
  EXPECT_EQ(m_harness.global("g"), "hello");
  EXPECT_EQ(m_harness.global("h"), "false,1");
}

// The effective form fills in attributes that were never set. Paragraph attributes sit in the
// paragraph's own style, character attributes in the style of each run.
TEST_F(FieldExportTest, EffectiveStyledTextHasEveryDefault) {
  set(kKyPropertyText, "hello");
  EXPECT_EQ(run("put the effective styledText of field 1 into a\n"
                "put the keys of a[1][\"style\"] into g\n"
                "put the keys of a[1][\"runs\"][1][\"style\"] into h"),
            "");
  for (const char *t_key : {"textAlign", "firstIndent", "leftIndent", "rightIndent", "spaceAbove", "spaceBelow",
                            "tabStops", "borderWidth", "hGrid", "vGrid", "borderColor", "dontWrap", "padding"})
    EXPECT_NE(m_harness.global("g").find(t_key), std::string::npos) << t_key;
  for (const char *t_key : {"textColor", "textFont", "textStyle", "textSize"})
    EXPECT_NE(m_harness.global("h").find(t_key), std::string::npos) << t_key;
}

TEST_F(FieldExportTest, StyledTextRoundTripsStylesAndParagraphAttributes) {
  set(kKyPropertyText, "bold plain\nsecond");
  setatts(0, 0, 4, kKyPropertyTextStyle, nullptr, kKyTextStylePlain | 0x2);
  setattr(1, kKyPropertyTextAlign, "center");
  setattr(1, kKyPropertyMetadata, "meta");
  // The array in a is read before the set, so g shows what the export wrote. The text and
  // alignment checked below come from the field after the import. Metadata stands beside the style
  // array, not inside it.
  EXPECT_EQ(run("put the styledText of field 1 into a\n"
                "set the styledText of field 1 to a\n"
                "put the styledText of field 1 into b\n"
                "put a[1][\"runs\"][1][\"style\"][\"textStyle\"] & \"|\" & a[2][\"style\"][\"textAlign\"] & \"|\" & "
                "a[2][\"metadata\"] into g\n"
                "put (a = b) into h"),
            "");
  EXPECT_EQ(m_harness.global("g"), "bold|center|meta");
  EXPECT_EQ(get(kKyPropertyText), "bold plain\nsecond");
  EXPECT_EQ(paragraph(1)->gettextalign(), 1u);
}

TEST_F(FieldExportTest, StyledTextImportShapes) {
  // A paragraph may list runs or carry its text directly; both shapes can be mixed in one array.
  EXPECT_EQ(run("put \"one\" into a[1][\"runs\"][1][\"text\"]\n"
                "put \"two\" into a[2][\"text\"]\n"
                "set the styledText of field 1 to a"),
            "");
  EXPECT_EQ(get(kKyPropertyText), "one\ntwo");
  // The line feed inside a single run splits it into two paragraphs, and both take the alignment
  // given once for the entry. The variable starts empty in this script, or "two" would still
  // follow.
  EXPECT_EQ(run("put \"center\" into a[1][\"style\"][\"textAlign\"]\n"
                "put \"x\" & return & \"y\" into a[1][\"runs\"][1][\"text\"]\n"
                "set the styledText of field 1 to a"),
            "");
  EXPECT_EQ(get(kKyPropertyText), "x\ny");
  EXPECT_EQ(paragraph(0)->gettextalign(), 1u);
  EXPECT_EQ(paragraph(1)->gettextalign(), 1u);
  // A value that is no array empties the field without a script error, as does an array whose only
  // key is not a number.
  EXPECT_EQ(run("set the styledText of field 1 to \"plain text\""), "");
  EXPECT_EQ(get(kKyPropertyText), "");
  set(kKyPropertyText, "kept");
  EXPECT_EQ(run("put \"x\" into n[\"a\"][\"text\"]\nset the styledText of field 1 to n"), "");
  EXPECT_EQ(get(kKyPropertyText), "");
}

// The text under 200 levels of nesting is skipped without an error. Its entry leaves no empty
// paragraph either, since the result is "top" with no line feed before it, and the next entry is
// still imported.
TEST_F(FieldExportTest, DeeplyNestedStyledTextIsNotWalked) {
  std::string t_script = "put \"deep\" into a";
  for (int i = 0; i < 200; i++) t_script += "[1]";
  t_script += "[\"text\"]\nput \"top\" into a[2][\"text\"]\nset the styledText of field 1 to a";
  EXPECT_EQ(run(t_script), "");
  EXPECT_EQ(get(kKyPropertyText), "top");
}

}  // namespace
