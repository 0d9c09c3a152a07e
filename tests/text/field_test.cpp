// The field control: defaults, per-card text following the open card, the
// record read and written byte for byte, properties with their errors,
// relayout against DejaVu Sans measures and the index conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "core/seam.h"
#include "objects/card_data.h"
#include "objects/group.h"
#include "objects/object_pickle.h"
#include "objects/object_record.h"
#include "objects/stack.h"
#include "support/two_card_stack.h"
#include "support/script_harness.h"
#include "support/stream_bytes.h"
#include "text/block.h"
#include "text/field.h"
#include "text/line.h"
#include "text/paragraph.h"
#include "text_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Tests of the field control, run on a stack of two cards. Helpers place a field, switch the
// current card, set and get properties as strings, and turn a field into record bytes and back.
// Most tests follow one path: show a card, open the field, set something, close it, then read back
// either from that field or from a copy loaded out of saved bytes. Opening and closing matter
// because a field works on the text of the card it was opened on. Later tests do the same round
// trip with a whole stack and with a save limited to one card.
class FieldTest : public KyTwoCardStackTest {
 protected:
  static void TearDownTestSuite() { TextSuiteFinalize(); }

  const char *stackname() const override { return "Fields"; }

  // A field of the stack, shown by both cards (a background field).
  KyField *placefield(const char *p_font = "DejaVu Sans", uint16_t p_size = 12) {
    // A null p_font leaves the field without text attributes of its own, which the tests that save
    // or load a lone record need. The field is not put on any card here; a test that needs this
    // calls newcontrol() itself.
    KyField *t_field = new KyField();
    t_field->setidfield(m_stack->newid());
    t_field->setrect(KyRectangleSet(10, 10, 200, 100));
    if (p_font != nullptr) {
      EXPECT_TRUE(t_field->setfontattrs(p_font, p_size, kKyTextStylePlain));
    }
    m_stack->appendcontrol(t_field);
    t_field->setparent(m_stack);
    return t_field;
  }
  // Changes the current card and nothing else: the field is neither opened nor closed, so each
  // test controls the order of those steps itself.
  void show(KyCard *p_card) { m_stack->setcurrentcardonly(p_card); }

  // Card 0 stands for no particular card: an open field then answers with the text it is open on,
  // a closed one with the current card's. Pass a card's id to read another card's text.
  std::string text(KyField *p_field, uint32_t p_card = 0) {
    KyEvalContext t_value;
    EXPECT_EQ(p_field->getprop(p_card, kKyPropertyText, t_value, false), kKyExecStatusNormal);
    return std::string(t_value.getstring().chars, t_value.getstring().length);
  }
  // Hands over every value as a string, so numbers and booleans pass through the property's own
  // parsing, and returns the status unchecked so that failures can be tested too.
  KyExecStatus set(KyField *p_field, KyPropertyCode p_which, const std::string &p_value) {
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    return p_field->setprop(0, p_which, t_value, false);
  }
  // A property may answer with something other than a string, so the value is converted before it
  // is read. A failed read and a failed conversion give the same "<error>".
  std::string get(KyField *p_field, KyPropertyCode p_which) {
    KyEvalContext t_value;
    if (p_field->getprop(0, p_which, t_value, false) != kKyExecStatusNormal) return "<error>";
    if (!t_value.ensurestring()) return "<error>";
    return std::string(t_value.getstring().chars, t_value.getstring().length);
  }
  std::string execerrors() {
    if (Kyexecerrors == nullptr) return "";
    // The text is copied before clear(), and clearing keeps one case's errors out of the next one.
    std::string t_text(Kyexecerrors->gettext().chars, Kyexecerrors->gettext().length);
    Kyexecerrors->clear();
    return t_text;
  }

  // Returns the record followed by a zero byte, which load() uses to check where reading stopped.
  // A test that appends to the record must take that byte off first.
  Bytes save(KyField *p_field) {
    int t_status = kKyStreamError;
    Bytes t_bytes = StreamBytes([&](KyStream *s) { return p_field->save(s, false, false); }, t_status);
    EXPECT_EQ(t_status, kKyStreamDone);
    // What follows a record in a file.
    t_bytes.push_back(0);
    return t_bytes;
  }
  // Builds a field from bytes made by save(). On success the caller owns the field, which has the
  // stack as its parent but is not in the stack's list of controls. On failure the result is null
  // and r_status, if given, holds the reason.
  KyField *load(const Bytes &p_bytes, const char *p_version = "5.5", int *r_status = nullptr) {
    KyStream *t_stream = StreamOnBytes(p_bytes);
    uint8_t t_tag = 0;
    int t_status = KyStreamReadUInt8(t_tag, t_stream);
    // The tag byte picks the class of control to create, so it is read here, ahead of the field's
    // own load(). An unknown tag gives no control and is reported as status 2.
    KyControl *t_control = KyNewControlForRecordTag(t_tag, m_stack);
    KyField *t_field = static_cast<KyField *>(t_control);
    if (t_status == kKyStreamDone) t_status = t_control != nullptr ? t_field->load(t_stream, p_version) : 2;
    uint8_t t_next = 0xFF;
    if (t_status == kKyStreamDone) {
      EXPECT_EQ(KyStreamReadUInt8(t_next, t_stream), kKyStreamDone);
    }
    // After a good load the next byte must be the zero that save() added: a record read one byte
    // short or long would show here. After a failed load nothing more is read and 0xFF stays.
    EXPECT_EQ(t_next, t_status == kKyStreamDone ? 0 : 0xFF);
    KyStreamClose(t_stream);
    if (r_status != nullptr) *r_status = t_status;
    if (t_status != kKyStreamDone) {
      // A half-read field is deleted here, so a failing test case has nothing to free.
      delete t_control;
      return nullptr;
    }
    t_field->setparent(m_stack);
    return t_field;
  }

  KyScriptHarness m_harness;
};

TEST_F(FieldTest, NewFieldHasItsDefaultsAndOneEmptyLine) {
  KyField t_field;
  EXPECT_EQ(t_field.gettype(), uint32_t{kKyObjectTypeField});
  EXPECT_STREQ(t_field.gettypename(), "field");
  EXPECT_EQ(t_field.getleftmargin(), 8);
  EXPECT_EQ(t_field.gettopmargin(), 8);
  EXPECT_EQ(t_field.getscrollbarwidth(), 20);
  EXPECT_TRUE(t_field.getflag(kKyObjectFlagTraversalOn));
  EXPECT_TRUE(t_field.getflag(kKyFieldFlagFixedLineHeight));
  KyParagraph *t_text = t_field.getparagraphs(0);
  ASSERT_NE(t_text, nullptr);
  // Paragraphs form a ring, so a single paragraph is its own successor. An empty field still has
  // that one paragraph rather than none.
  EXPECT_EQ(t_text->next(), t_text);
  EXPECT_EQ(t_text->gettextlength(), 0);
}

TEST_F(FieldTest, BackgroundFieldKeepsATextForEveryCard) {
  KyField *t_field = placefield();
  show(m_cards[0]);
  t_field->open();
  ASSERT_EQ(set(t_field, kKyPropertyText, "first card\nsecond line"), kKyExecStatusNormal);
  t_field->close();
  show(m_cards[1]);
  t_field->open();
  EXPECT_EQ(text(t_field), "");
  ASSERT_EQ(set(t_field, kKyPropertyText, "other"), kKyExecStatusNormal);
  // The next card opens the field before the previous one closes it.
  show(m_cards[0]);
  // The field is now open twice, once for each card. The first close() below only undoes one of
  // these, so the field must stay open and keep showing the first card's text.
  t_field->open();
  EXPECT_EQ(text(t_field), "first card\nsecond line");
  t_field->close();
  EXPECT_TRUE(t_field->isopen());
  EXPECT_EQ(text(t_field), "first card\nsecond line");
  t_field->close();
  // Both cards are asked by id while the field is closed, which shows that the overlapping open
  // and close stored "other" under the second card and did not mix the two texts.
  EXPECT_EQ(text(t_field, m_cards[1]->getid()), "other");
  EXPECT_EQ(text(t_field, m_cards[0]->getid()), "first card\nsecond line");
  // A closed field answers for the current card.
  show(m_cards[1]);
  EXPECT_EQ(text(t_field), "other");
}

TEST_F(FieldTest, SharedTextIsOneRecordWhateverTheCard) {
  KyField *t_field = placefield();
  ASSERT_EQ(set(t_field, kKyPropertySharedText, "true"), kKyExecStatusNormal);
  for (KyCard *t_card : m_cards) {
    show(t_card);
    t_field->open();
    if (t_card == m_cards[0]) {
      ASSERT_EQ(set(t_field, kKyPropertyText, "all cards"), kKyExecStatusNormal);
    }
    EXPECT_EQ(text(t_field), "all cards");
    t_field->close();
  }
  // The card records form a ring as well. One record that follows itself, with id 0, means the
  // text was stored once and not once for each card.
  KyCardData *t_records = t_field->peekcardtexts();
  ASSERT_NE(t_records, nullptr);
  EXPECT_EQ(t_records->next(), t_records);
  EXPECT_EQ(t_records->getid(), 0u);
  // A record for card 0 pasted in is dropped; a card's record replaces the
  // shared text.
  t_field->replacecarddata(m_cards[0]->getid(), new KyCardData(0));
  EXPECT_EQ(text(t_field), "all cards");
  KyCardData *t_pasted = new KyCardData(m_cards[1]->getid());
  // The paragraph is made through the seam that card records use, with the field as its parent;
  // the record then takes it, and the field takes the record.
  KyParagraph *t_one = KySeam<KyCardDataParagraphs>().make(t_field, "pasted", 6);
  t_pasted->setparagraphs(t_one);
  t_field->replacecarddata(m_cards[1]->getid(), t_pasted);
  EXPECT_EQ(text(t_field), "pasted");
}

TEST_F(FieldTest, RecordRoundTripsByteForByte) {
  // Own text attributes go through the stack's font table, which a lone
  // record has none of.
  KyField *t_field = placefield(nullptr);
  // The second stop, 5, is not beyond the first, so it counts as a distance from it: 10, then 10 +
  // 5 = 15. The loaded copy therefore answers "10,15".
  ASSERT_EQ(set(t_field, kKyPropertyTabStops, "10,5"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_field, kKyPropertyFirstIndent, "-3"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_field, kKyPropertyLockText, "true"), kKyExecStatusNormal);
  show(m_cards[0]);
  t_field->open();
  ASSERT_EQ(set(t_field, kKyPropertyText, "alpha\nbeta"), kKyExecStatusNormal);
  t_field->close();
  show(m_cards[1]);
  t_field->open();
  // The second card gets two-byte characters, so the record holds both kinds of text and the byte
  // comparison covers each.
  ASSERT_EQ(set(t_field, kKyPropertyUnicodeText, Utf16(u"\u4E2D\u6587")), kKyExecStatusNormal);
  t_field->close();

  const Bytes t_first = save(t_field);
  // Tag, then the two card records with their paragraphs inside.
  ASSERT_GT(t_first.size(), 20u);
  EXPECT_EQ(t_first[0], kKyFieldRecordTag);
  KyField *t_loaded = load(t_first);
  ASSERT_NE(t_loaded, nullptr);
  // Comparing a second save with the first covers everything written, including what the property
  // checks below do not ask for.
  EXPECT_EQ(save(t_loaded), t_first);
  EXPECT_EQ(get(t_loaded, kKyPropertyTabStops), "10,15");
  EXPECT_EQ(get(t_loaded, kKyPropertyFirstIndent), "-3");
  EXPECT_EQ(get(t_loaded, kKyPropertyLockText), "true");
  EXPECT_EQ(text(t_loaded, m_cards[0]->getid()), "alpha\nbeta");
  KyEvalContext t_wide;
  ASSERT_EQ(t_loaded->getprop(m_cards[1]->getid(), kKyPropertyUnicodeText, t_wide, false), kKyExecStatusNormal);
  EXPECT_EQ(std::string(t_wide.getstring().chars, t_wide.getstring().length), Utf16(u"\u4E2D\u6587"));
  // Saving an open field (on the card whose record leads) writes the same
  // bytes and leaves its text and offsets as they were.
  show(m_cards[1]);
  t_loaded->open();
  EXPECT_EQ(save(t_loaded), t_first);
  EXPECT_EQ(text(t_loaded, m_cards[0]->getid()), "alpha\nbeta");
  EXPECT_EQ(t_loaded->getvscrolloffset(), 0);
  t_loaded->close();
  delete t_loaded;

  // Damaged copies fail without leaking what they read.
  for (size_t t_cut : {size_t{3}, t_first.size() / 2, t_first.size() - 3}) {
    SCOPED_TRACE(t_cut);
    Bytes t_short(t_first.begin(), t_first.begin() + static_cast<long>(t_cut));
    int t_status = 0;
    EXPECT_EQ(load(t_short, "5.5", &t_status), nullptr);
    EXPECT_NE(t_status, kKyStreamDone);
  }
}

TEST_F(FieldTest, ACardTextStillInTheCompactFormIsReplacedWhole) {
  // A file may keep a card's text as a compact line list; setting that
  // card's text before anything read it must let the old text go.
  KyField *t_field = placefield(nullptr);
  Bytes t_bytes = save(t_field);
  // Takes off the zero that save() added, so that the card record built below continues the
  // field's record. That record brings its own closing zeros.
  t_bytes.pop_back();
  // The compact form is marked by a flag inside the card id, so the id is combined with it before
  // being written out, highest byte first.
  const uint32_t t_id = m_cards[1]->getid() | kKyCardDataCompactText;
  const Bytes t_record = {kKyCardDataTagField, uint8_t(t_id >> 24), uint8_t(t_id >> 16), uint8_t(t_id >> 8),
                          uint8_t(t_id), 4, 'o', 'l', 'd', 0, 0};
  t_bytes.insert(t_bytes.end(), t_record.begin(), t_record.end());
  KyField *t_loaded = load(t_bytes);
  ASSERT_NE(t_loaded, nullptr);
  // Nothing has asked for this card's text since the load, so settext() meets the record in its
  // compact form. Reading the text first would convert it and miss the case.
  ASSERT_TRUE(t_loaded->settext(m_cards[1]->getid(), KyStringSliceFromCString("new\nlines"), false));
  EXPECT_EQ(text(t_loaded, m_cards[1]->getid()), "new\nlines");
  delete t_loaded;
}

TEST_F(FieldTest, OldFilesKeptLargerRectanglesAndListsTookTheFocus) {
  KyField *t_field = placefield(nullptr);
  t_field->setflag(false, kKyObjectFlagTraversalOn);
  t_field->setflag(true, kKyFieldFlagListBehavior | kKyFieldFlagVGrid);
  // One set of bytes serves all cases. Only the version string passed to load() differs, so any
  // difference in the results comes from the handling of old versions.
  const Bytes t_bytes = save(t_field);
  struct Case {
    const char *version;
    const char *rect;
    bool traversal;
  } t_cases[] = {{"2.0", "12,12,196,96", true}, {"1.3", "12,12,196,96", true}, {"2.4", "10,10,200,100", false}};
  // Versions 2.0 and 1.3 take 2 pixels off each side: x and y go from 10 to 12, the width from 200
  // to 196, the height from 100 to 96. They also turn traversal on for this list field, though it
  // was saved off. Version 2.4 leaves both alone.
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.version);
    KyField *t_loaded = load(t_bytes, t_case.version);
    ASSERT_NE(t_loaded, nullptr);
    const KyRectangle &r = t_loaded->getrect();
    EXPECT_EQ(std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
                  std::to_string(r.height),
              t_case.rect);
    EXPECT_EQ(t_loaded->getflag(kKyObjectFlagTraversalOn), t_case.traversal);
    // The test never sets this flag itself, yet it is on for every version, since a field with
    // list behavior or a vertical grid does not wrap.
    EXPECT_TRUE(t_loaded->getflag(kKyFieldFlagDontWrap));
    delete t_loaded;
  }
}

TEST_F(FieldTest, PropertiesReadAndSetWithTheirErrors) {
  KyField *t_field = placefield();
  // One step of a sequence run on a single field, so the order of the rows matters. For example,
  // dontWrap set to false is accepted but stays true while vGrid is on; switching vGrid off does
  // not clear it, and only the next attempt does.
  struct Case {
    KyPropertyCode which;
    const char *value;
    // A normal status does not mean the value was taken: the style "nonsense" is accepted without
    // an error and leaves "rectangle" in place.
    KyExecStatus status;
    const char *errors;  // the first error code added, or ""
    // Often a different property from the one set, to show side effects: wideMargins is checked
    // through a margin, and tabStops "10,5" through tabWidths.
    KyPropertyCode read;
    // For a failing value this is what was there before, so the row also proves that an error
    // changes nothing: "10,x" leaves the stops at "10,15".
    const char *answer;
  } t_cases[] = {
      {kKyPropertyStyle, "rectangle", kKyExecStatusNormal, "", kKyPropertyStyle, "rectangle"},
      {kKyPropertyStyle, "nonsense", kKyExecStatusNormal, "", kKyPropertyStyle, "rectangle"},
      {kKyPropertyStyle, "shadow", kKyExecStatusNormal, "", kKyPropertyStyle, "shadow"},
      {kKyPropertyStyle, "opaque", kKyExecStatusNormal, "", kKyPropertyStyle, "opaque"},
      {kKyPropertyStyle, "transparent", kKyExecStatusNormal, "", kKyPropertyThreeD, "true"},
      {kKyPropertyDontWrap, "maybe", kKyExecStatusError, "352", kKyPropertyDontWrap, "false"},
      {kKyPropertyAutoHilite, "false", kKyExecStatusNormal, "", kKyPropertyAutoHilite, "false"},
      {kKyPropertyAutoHilite, "true", kKyExecStatusNormal, "", kKyPropertyAutoHilite, "true"},
      {kKyPropertyFirstIndent, "x", kKyExecStatusError, "351", kKyPropertyFirstIndent, "0"},
      {kKyPropertyFirstIndent, "12", kKyExecStatusNormal, "", kKyPropertyFirstIndent, "12"},
      {kKyPropertyWideMargins, "true", kKyExecStatusNormal, "", kKyPropertyLeftMargin, "14"},
      {kKyPropertyWideMargins, "yes", kKyExecStatusError, "", kKyPropertyWideMargins, "true"},
      {kKyPropertyWideMargins, "false", kKyExecStatusNormal, "", kKyPropertyBottomMargin, "8"},
      {kKyPropertyTabStops, "10,5", kKyExecStatusNormal, "", kKyPropertyTabWidths, "10,5"},
      {kKyPropertyTabStops, "10,x", kKyExecStatusError, "204", kKyPropertyTabStops, "10,15"},
      {kKyPropertyTabWidths, "20,20,20", kKyExecStatusNormal, "", kKyPropertyTabStops, "20,40,60"},
      {kKyPropertyTabStops, "", kKyExecStatusNormal, "", kKyPropertyTabStops, ""},
      {kKyPropertyScrollbarWidth, "wide", kKyExecStatusError, "202", kKyPropertyScrollbarWidth, "20"},
      {kKyPropertyScrollbarWidth, "16", kKyExecStatusNormal, "", kKyPropertyScrollbarWidth, "16"},
      {kKyPropertyVScroll, "ten", kKyExecStatusError, "", kKyPropertyVScroll, "0"},
      {kKyPropertyVGrid, "true", kKyExecStatusNormal, "", kKyPropertyDontWrap, "true"},
      {kKyPropertyDontWrap, "false", kKyExecStatusNormal, "", kKyPropertyDontWrap, "true"},
      {kKyPropertyVGrid, "false", kKyExecStatusNormal, "", kKyPropertyDontWrap, "true"},
      {kKyPropertyDontWrap, "false", kKyExecStatusNormal, "", kKyPropertyDontWrap, "false"},
      {kKyPropertyListBehavior, "true", kKyExecStatusNormal, "", kKyPropertyLockText, "true"},
      {kKyPropertyDontWrap, "false", kKyExecStatusNormal, "", kKyPropertyDontWrap, "true"},
      {kKyPropertyAutoSelect, "false", kKyExecStatusNormal, "", kKyPropertyListBehavior, "false"},
      {kKyPropertyLabel, "Name", kKyExecStatusNormal, "", kKyPropertyLabel, "Name"},
      {kKyPropertyLabel, "", kKyExecStatusNormal, "", kKyPropertyLabel, ""},
      {kKyPropertyHilitedLines, "1", kKyExecStatusNormal, "", kKyPropertyHilitedLines, ""},
      {kKyPropertyLockText, "sure", kKyExecStatusError, "352", kKyPropertyLockText, "true"},
      {kKyPropertyTraversalOn, "false", kKyExecStatusNormal, "", kKyPropertyTraversalOn, "false"},
      {kKyPropertyFormattedWidth, "3", kKyExecStatusError, "361", kKyPropertyFormattedWidth, "0"},
      {kKyPropertyHtmlText, "<p>x</p>", kKyExecStatusNormal, "", kKyPropertyText, "x"},
      // No scrollbar class yet: the field shows a scrollbar it draws itself.
      {kKyPropertyVScrollbar, "maybe", kKyExecStatusError, "352", kKyPropertyVScrollbar, "false"},
      {kKyPropertyVScrollbar, "true", kKyExecStatusNormal, "", kKyPropertyStyle, "scrolling"},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(std::string(t_case.value) + " for " + std::to_string(t_case.which));
    EXPECT_EQ(set(t_field, t_case.which, t_case.value), t_case.status);
    const std::string t_errors = execerrors();
    // Only the part before the first comma, the code, is compared. An empty expectation next to an
    // error status means that the setter failed without adding an error, as wideMargins does for
    // "yes".
    EXPECT_EQ(t_errors.substr(0, t_errors.find(',')), t_case.errors);
    EXPECT_EQ(get(t_field, t_case.read), t_case.answer);
  }
  // Forms of text this build cannot read say so.
  t_field->open();
  EXPECT_EQ(get(t_field, kKyPropertyPageHeights), "<error>");
  EXPECT_EQ(execerrors().substr(0, 3), "900");
  t_field->close();
  EXPECT_EQ(get(t_field, kKyPropertyFlaggedRanges), "");
}

TEST_F(FieldTest, ListFieldHilitesLinesAndABadListKeepsThem) {
  KyField *t_field = placefield();
  ASSERT_EQ(set(t_field, kKyPropertyListBehavior, "true"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_field, kKyPropertyMultipleHilites, "true"), kKyExecStatusNormal);
  t_field->open();
  ASSERT_EQ(set(t_field, kKyPropertyText, "a\nb\nc\nd"), kKyExecStatusNormal);
  EXPECT_EQ(set(t_field, kKyPropertyHilitedLines, "2,4"), kKyExecStatusNormal);
  EXPECT_EQ(get(t_field, kKyPropertyHilitedLines), "2,4");
  EXPECT_EQ(set(t_field, kKyPropertyHilitedLines, "1,x"), kKyExecStatusError);
  EXPECT_EQ(get(t_field, kKyPropertyHilitedLines), "2,4");
  // A forced relayout keeps the hilites.
  ASSERT_EQ(set(t_field, kKyPropertyHGrid, "true"), kKyExecStatusNormal);
  EXPECT_EQ(get(t_field, kKyPropertyHilitedLines), "2,4");
  t_field->close();
}

TEST_F(FieldTest, RelayoutSumsDejaVuMeasures) {
  KyField *t_field = placefield("DejaVu Sans", 12);
  show(m_cards[0]);
  t_field->open();
  ASSERT_EQ(set(t_field, kKyPropertyText, "Hello world\nWide"), kKyExecStatusNormal);

  // The same text measured alone, in a container of the same font.
  TestContainer t_container("DejaVu Sans", 12);
  // The lone paragraph gets the field's wrap width, so both layouts break lines at the same place
  // and their measures can be compared.
  t_container.wrap_width = t_field->getwrapwidth();
  KyParagraph t_hello;
  t_hello.setparent(&t_container);
  char *t_buffer = nullptr;
  ASSERT_TRUE(KyMemoryAllocate(12, t_buffer));
  memcpy(t_buffer, "Hello world", 11);
  t_hello.settext(t_buffer, 11, false);
  t_hello.open(t_container.gettextfont());
  t_hello.layout(true, false);
  int32_t t_width, t_ascent, t_descent;
  t_hello.getextents(t_width, t_ascent, t_descent);
  // Guards the comparisons below, which would prove little if the font had not loaded and every
  // measure came out as zero.
  ASSERT_GT(t_width, 40);

  // The field's text width is that of its widest line, here "Hello world" and not "Wide".
  EXPECT_EQ(t_field->gettextwidth(), t_width);
  EXPECT_EQ(t_field->getlinedescent(), t_descent);
  // Fixed line height: every line is the text height, 4/3 of the size.
  EXPECT_EQ(t_field->getfixedheight(), 16);
  // Two lines of 16 make 32, whatever the font's own ascent and descent are. The descent stays the
  // font's, and the ascent takes the rest of the 16.
  EXPECT_EQ(t_field->gettextheightsum(), 32);
  EXPECT_EQ(t_field->getlineascent(), 16 - t_descent);
  // The sum is 46: 16 for the two margins, 32 of text, the 4 between 100 and 96, less 6. The width
  // below adds 16 and 4 to the text width and has nothing taken off.
  EXPECT_EQ(get(t_field, kKyPropertyFormattedHeight), std::to_string(8 + 8 + 100 + 32 - 96 - 6));
  EXPECT_EQ(get(t_field, kKyPropertyFormattedWidth), std::to_string(8 + 8 + t_width + 200 - 196));

  // Natural heights: the font's own ascent and descent a line.
  ASSERT_EQ(set(t_field, kKyPropertyFixedLineHeight, "false"), kKyExecStatusNormal);
  EXPECT_EQ(t_field->getfixedheight(), 0);
  EXPECT_EQ(t_field->gettextheightsum(), 2 * (t_ascent + t_descent));

  // A narrow field wraps the first line into two.
  KyRectangle r = t_field->getrect();
  // Adds 16 for the side margins and 4 for the same difference as in the formatted width, leaving
  // three quarters of the first line's width for text. With a t_width of 80 the field is 60 + 20 =
  // 80 wide: "Hello world" must break, while "Wide" still fits.
  r.width = static_cast<uint16_t>(t_width * 3 / 4 + 16 + 4);
  t_field->setrect(r);
  // setrect() lays the open field out again by itself: two lines for the broken paragraph and one
  // for "Wide".
  EXPECT_EQ(t_field->gettextheightsum(), 3 * (t_ascent + t_descent));
  t_hello.close();
  t_field->close();
}

TEST_F(FieldTest, LongLinesGoOnInMoreParagraphs) {
  KyField *t_field = placefield(nullptr);
  std::string t_long(70000, 'x');
  // Marks the character expected to open the second paragraph. A split one place too early or too
  // late would leave an 'x' there.
  t_long[65502] = 'y';
  ASSERT_EQ(set(t_field, kKyPropertyText, t_long + "\nz"), kKyExecStatusNormal);
  KyParagraph *t_first = t_field->getparagraphs(0);
  ASSERT_NE(t_first, nullptr);
  EXPECT_EQ(t_first->gettextlength(), 65502);
  // The rest of the long line, 4498 characters, moves on whole, and the real line end still starts
  // a third paragraph holding only "z".
  EXPECT_EQ(t_first->next()->gettextlength(), 70000 - 65502);
  EXPECT_EQ(t_first->next()->peektext()[0], 'y');
  EXPECT_EQ(t_first->next()->next()->gettextlength(), 1);
}

TEST_F(FieldTest, IndexConversionsCountUtf16CharactersAndLineEnds) {
  KyField *t_field = placefield(nullptr);
  // "ab" then a UTF-16 run of three characters, a line end, "cd".
  KyParagraphRing t_ring;
  // The ring owns the paragraphs; the plain pointers are kept because the test goes on editing and
  // measuring t_one, even after the ring has moved into the field.
  KyParagraph *t_one = t_ring.append(std::unique_ptr<KyParagraph>(KySeam<KyCardDataParagraphs>().make(t_field, "ab", 2)));
  KyParagraph *t_two = t_ring.append(std::unique_ptr<KyParagraph>(KySeam<KyCardDataParagraphs>().make(t_field, "cd", 2)));
  ASSERT_TRUE(t_one != nullptr && t_two != nullptr);
  // inserttext() works at the focused index, so it is put after "ab" first.
  t_one->setfocusedindex(2);
  const std::string t_wide = Utf16(u"\u4E2D\u6587\u5B57");
  t_one->inserttext(t_wide.data(), static_cast<uint32_t>(t_wide.size()), true);
  // The text is stored under the first card's id. That card is then shown so that the calls below,
  // which pass card 0, find it.
  ASSERT_TRUE(t_field->replaceparagraphs(m_cards[0]->getid(), std::move(t_ring)));
  show(m_cards[0]);
  // Two bytes for "ab" and two for each of the three wide characters. With one index for the line
  // end, "cd" starts at 9 and ends at 11.
  ASSERT_EQ(t_one->gettextlength(), 8);

  // Bytes 2 to 9 hold three wide characters and the line end, so 4. The whole range 0 to 11 adds
  // "ab" and "cd" and makes 8.
  EXPECT_EQ(t_field->countchars(0, 2, 9), 4u);
  EXPECT_EQ(t_field->countchars(0, 0, 11), 8u);
  uint32_t s = 2, e = 9;
  // Converts both ends in place. Two characters come before index 2, and four more before index 9,
  // so the range becomes 2 to 6.
  t_field->indextochar(0, s, e);
  EXPECT_EQ(s, 2u);
  EXPECT_EQ(e, 6u);
  // From the start: two characters, then four (three wide, the line end).
  s = 0;
  e = 0;
  t_field->chartoindex(0, s, e, 2, 4);
  EXPECT_EQ(s, 2u);
  EXPECT_EQ(e, 9u);
  s = 0;
  e = 0;
  // The reverse past the line end: six characters (two, three wide, the line end) take 2 + 6 + 1 =
  // 9 indices, and one more, the "c", ends at 10.
  t_field->chartoindex(0, s, e, 6, 1);
  EXPECT_EQ(s, 9u);
  EXPECT_EQ(e, 10u);
}

}  // namespace

namespace {

// Unlike the save() helper for fields, this adds no closing zero; callers append it before loading
// or comparing.
Bytes SaveStack(KyStack *p_stack) {
  int t_status = kKyStreamError;
  Bytes t_bytes = StreamBytes([&](KyStream *s) { return p_stack->save(s, false, false); }, t_status);
  EXPECT_EQ(t_status, kKyStreamDone);
  return t_bytes;
}

// The stack read back from a file's bytes; null when it does not load.
KyStack *LoadStack(const Bytes &p_bytes) {
  KyStream *t_stream = StreamOnBytes(p_bytes);
  uint8_t t_tag = 0;
  KyStack *t_loaded = new KyStack();
  // The tag is read first because loadstack() takes it as an argument. If that read fails,
  // loadstack() is not called.
  const bool t_read = KyStreamReadUInt8(t_tag, t_stream) == kKyStreamDone &&
                      t_loaded->loadstack(t_stream, "5.5", t_tag) == kKyStreamDone;
  // The stream is closed on both outcomes. A stack that loaded then belongs to the caller, and one
  // that did not is deleted here.
  KyStreamClose(t_stream);
  if (t_read) return t_loaded;
  delete t_loaded;
  return nullptr;
}

TEST_F(FieldTest, StackHoldingCardAndBackgroundFieldsSavesTheSameBytesAgain) {
  // A field on the first card, and a field of a group both cards show.
  KyField *t_card_field = placefield(nullptr);
  ASSERT_NE(m_cards[0]->newcontrol(t_card_field), nullptr);
  t_card_field->setparent(m_cards[0]);
  ASSERT_EQ(set(t_card_field, kKyPropertyText, "on the card"), kKyExecStatusNormal);
  KyGroup *t_group = new KyGroup();
  t_group->setidfield(m_stack->newid());
  m_stack->appendcontrol(t_group);
  for (KyCard *t_card : m_cards) ASSERT_NE(t_card->newcontrol(t_group), nullptr);
  KyField *t_back_field = new KyField();
  t_back_field->setidfield(m_stack->newid());
  t_group->appendcontrol(t_back_field);
  t_back_field->setparent(t_group);
  // The field's text is kept for each card, so it is opened and closed once on each to leave two
  // different records in the file.
  for (KyCard *t_card : m_cards) {
    show(t_card);
    t_back_field->open();
    ASSERT_EQ(set(t_back_field, kKyPropertyText, t_card == m_cards[0] ? "first" : "second"), kKyExecStatusNormal);
    t_back_field->close();
  }
  show(m_cards[0]);

  Bytes t_first = SaveStack(m_stack);
  // The file's closing byte.
  t_first.push_back(0);
  KyStack *t_loaded = LoadStack(t_first);
  ASSERT_NE(t_loaded, nullptr);
  Bytes t_again = SaveStack(t_loaded);
  t_again.push_back(0);
  // Equal bytes show that loading lost nothing that saving writes. The count below also makes sure
  // that both fields are there, the one inside the group included.
  EXPECT_EQ(t_again, t_first);
  // Both fields and every card's text came back.
  EXPECT_EQ(t_loaded->count(kKyObjectTypeField, nullptr), 2);
  delete t_loaded;
}

}  // namespace

namespace {

// Texts past what one length byte can count, on every card and shared.
TEST_F(FieldTest, LongPerCardAndSharedTextsComeBackWholeFromTheStackFile) {
  KyGroup *t_group = new KyGroup();
  t_group->setidfield(m_stack->newid());
  m_stack->appendcontrol(t_group);
  for (KyCard *t_card : m_cards) ASSERT_NE(t_card->newcontrol(t_group), nullptr);
  KyField *t_fields[2];
  for (KyField *&t_field : t_fields) {
    t_field = new KyField();
    t_field->setidfield(m_stack->newid());
    t_group->appendcontrol(t_field);
    t_field->setparent(t_group);
  }
  // The flag is set before the field has any text, so there are no per-card records to turn into a
  // shared one.
  t_fields[1]->setflag(true, kKyFieldFlagSharedText);
  // A byte counts to 255, so 300 is past it. The second text mixes a line below that limit with
  // one above, 451 characters in all with the line end.
  const std::string t_texts[2] = {std::string(300, 'x'), std::string(150, 'y') + "\n" + std::string(300, 'z')};
  const std::string t_shared(300, 's');
  for (int i = 0; i < 2; i++) {
    show(m_cards[i]);
    t_fields[0]->open();
    t_fields[1]->open();
    ASSERT_EQ(set(t_fields[0], kKyPropertyText, t_texts[i]), kKyExecStatusNormal);
    // The shared text is set on the first card only. On the second the field is just opened and
    // closed, which must not replace the text with an empty one.
    if (i == 0) {
      ASSERT_EQ(set(t_fields[1], kKyPropertyText, t_shared), kKyExecStatusNormal);
    }
    t_fields[0]->close();
    t_fields[1]->close();
  }
  show(m_cards[0]);

  Bytes t_bytes = SaveStack(m_stack);
  t_bytes.push_back(0);
  KyStack *t_loaded = LoadStack(t_bytes);
  ASSERT_NE(t_loaded, nullptr);
  KyField *t_read[2];
  for (int i = 0; i < 2; i++) {
    // The loaded stack has field objects of its own, so they are looked up by the ids of the
    // originals. The card ids come through the file too, which is why those of m_cards work below.
    t_read[i] = static_cast<KyField *>(t_loaded->getcontrolbyid(kKyObjectTypeField, t_fields[i]->getid(), true));
    ASSERT_NE(t_read[i], nullptr);
  }
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(text(t_read[0], m_cards[i]->getid()), t_texts[i]) << i;
    EXPECT_EQ(text(t_read[1], m_cards[i]->getid()), t_shared) << i;
  }
  delete t_loaded;
}

}  // namespace

namespace {

// A copy of a field is saved with its card's id as the filter; a shared
// text belongs to every card and goes with it.
TEST_F(FieldTest, AFieldSavedForOneCardTakesItsSharedTextAlong) {
  for (bool t_shared : {false, true}) {
    SCOPED_TRACE(t_shared);
    KyField *t_field = placefield(nullptr);
    t_field->setflag(t_shared, kKyFieldFlagSharedText);
    ASSERT_NE(m_cards[0]->newcontrol(t_field), nullptr);
    show(m_cards[0]);
    t_field->open();
    ASSERT_EQ(set(t_field, kKyPropertyText, "along"), kKyExecStatusNormal);
    t_field->close();
    Bytes t_bytes;
    {
      // The filter is a global, so it is set only for this block and put back at its end; the load
      // that follows runs without it.
      KyScopedRestore<uint32_t> t_filter(Kypicklecardfilter, m_cards[0]->getid());
      t_bytes = save(t_field);
    }
    KyField *t_copy = load(t_bytes);
    ASSERT_NE(t_copy, nullptr);
    // Both rounds ask with the card's id. In the shared round the text sits in the record with id
    // 0, which does not match the filter, so a plain comparison of ids would have left it out of
    // the copy.
    EXPECT_EQ(text(t_copy, m_cards[0]->getid()), "along");
    delete t_copy;
  }
}

}  // namespace
