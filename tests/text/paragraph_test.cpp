// Paragraphs: edits keep the runs tiling the text (checked after every
// step), the length limit, and the paragraph record.
#include "text/paragraph.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/scoped_restore.h"
#include "objects/object.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "script/global_settings.h"
#include "support/stream_bytes.h"
#include "tests/text/text_fixture.h"
#include "text/fonts.h"

namespace {

// Edits, saves and reloads paragraphs, checking after the edits that the runs still cover the text
// without gaps. Paragraphs from make live in a ring that the fixture owns, and those that split
// and insertlines create join the same ring. Records travel through byte vectors: saved writes
// one, and load reads its tag, passes the rest to the paragraph and checks where reading stopped.
// All indices and sizes are in bytes, so a UTF-16 unit counts as two.
class ParagraphTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TextSuiteFinalize(); }
  // The ring goes first, while the container is still alive. The font table is global, so it is
  // emptied to keep one test's entries out of the next.
  ~ParagraphTest() override {
    while (m_ring != nullptr) delete m_ring->remove(m_ring);
    KyFontTableClear();
  }
  KyParagraph *make(const std::string &p_text) {
    KyParagraph *t_paragraph = KyNew<KyParagraph>();
    t_paragraph->setparent(&m_container);
    t_paragraph->appendto(m_ring);
    t_paragraph->inserttext(p_text.data(), uint32_t(p_text.size()), false);
    return t_paragraph;
  }
  // The status starts at -1, so a save that never reports one fails the check too.
  std::vector<uint8_t> saved(KyParagraph &p_paragraph) {
    int t_status = -1;
    std::vector<uint8_t> t_bytes = StreamBytes([&](KyStream *s) { return p_paragraph.save(s); }, t_status);
    EXPECT_EQ(t_status, kKyStreamDone);
    return t_bytes;
  }
  // Reads a record (tag first) and the byte after it; the status.
  int load(const std::vector<uint8_t> &p_bytes, KyParagraph &r_paragraph) {
    std::vector<uint8_t> t_bytes = p_bytes;
    // The 99 stands where the next record's tag would be. A load that read too far would swallow
    // it, and one that stopped short would leave another byte in its place.
    t_bytes.push_back(99);
    KyStream *t_stream = StreamOnBytes(t_bytes);
    uint8_t t_tag = 0;
    KyStreamReadUInt8(t_tag, t_stream);
    // Tag 26 marks the record form that can hold UTF-16 text, 12 the older one; the last argument
    // passes this on, as the tag has already been read.
    int t_status = r_paragraph.load(t_stream, "2.7", t_tag == 26);
    // After a failed load the stream's position means nothing, so only a complete one is checked.
    if (t_status == kKyStreamDone) {
      uint8_t t_next = 0;
      EXPECT_EQ(KyStreamReadUInt8(t_next, t_stream), kKyStreamDone);
      EXPECT_EQ(t_next, 99);  // the next record's tag is left for the caller
    }
    KyStreamClose(t_stream);
    return t_status;
  }

  KyScriptHarness m_harness;
  // Files are big-endian, so the swap is switched on for each test and put back afterwards.
  KyScopedRestore<bool> m_swap{Kyswapbytes, true};
  TestContainer m_container{"DejaVu Sans", 12};
  KyParagraph *m_ring = nullptr;
};

TEST_F(ParagraphTest, MixedNativeAndUtf16RunsTileTheTextThroughEdits) {
  KyParagraph *p = make("Hello world");
  ASSERT_TRUE(RunsTile(*p));
  // Units the native set holds go in as native text.
  p->setfocusedindex(5);
  p->inserttext(Utf16(u",").data(), 2, true);
  EXPECT_EQ(TextOf(*p), "Hello, world");
  // Runs form a ring as well, so a run that is its own next is the only one: the comma was merged
  // into the existing text.
  EXPECT_EQ(p->getruns()->next(), p->getruns());
  // A unit it lacks makes a UTF-16 run at the caret.
  p->inserttext(Utf16(u"\u4E2D\U0001F600").data(), 6, true);
  ASSERT_TRUE(RunsTile(*p));
  KyBlock *t_wide = p->indextorun(6, false);
  EXPECT_TRUE(t_wide->isunicode());
  EXPECT_EQ(t_wide->getindex(), 6);
  // One unit of two bytes and a surrogate pair of four make a run of [6, 12), and the caret ends
  // up behind it at 12.
  EXPECT_EQ(t_wide->getsize(), 6);
  EXPECT_EQ(t_wide->nextcharsize(6), 2u);
  EXPECT_EQ(t_wide->nextcharsize(8), 4u);
  EXPECT_EQ(t_wide->prevcharsize(12), 4u);
  EXPECT_EQ(p->getfocusedindex(), 12);
  // Stepping off the native run into the UTF-16 one takes a whole unit.
  uint32_t t_index = 6;
  KyBlock *t_first = p->indextorun(0, false);
  // The native run ends at 6, so the step returns the next run and moves the index past its first
  // two-byte unit, to 8.
  EXPECT_EQ(t_first->nextchar(t_index), t_wide);
  EXPECT_EQ(t_index, 8u);

  p->setatts(0, 5, kKyPropertyTextStyle, nullptr, 0x57, nullptr);
  ASSERT_TRUE(RunsTile(*p));
  p->deletestring(3, 8);  // across three runs, into the UTF-16 one
  ASSERT_TRUE(RunsTile(*p));
  // The text was 6 + 6 + 6 = 18 bytes. Taking out [3, 8) removes "lo," and the first wide unit,
  // which leaves "Hel", the surrogate pair at 3 and " world".
  EXPECT_EQ(p->gettextlength(), 13);
  // A caret inside a UTF-16 unit splits before the unit.
  KyParagraph *t_second = (p->setfocusedindex(4), p->split());
  ASSERT_NE(t_second, nullptr);
  ASSERT_TRUE(RunsTile(*p));
  ASSERT_TRUE(RunsTile(*t_second));
  EXPECT_EQ(p->next(), t_second);
  EXPECT_TRUE(p->join(false));
  ASSERT_TRUE(RunsTile(*p));
  EXPECT_EQ(p->gettextlength(), 13);
  // Joining puts the caret at the seam, where the second paragraph's text begins.
  EXPECT_EQ(p->getfocusedindex(), 3);
  p->deletestring(0, p->gettextlength());
  // Even without text the runs have to be consistent, so that later insertions have a run to go
  // into.
  ASSERT_TRUE(RunsTile(*p));
  EXPECT_EQ(p->gettextlength(), 0);
}

// An image run covers exactly one character, so text typed at either edge has to go into a run
// beside it, and that run must not take over the image source.
TEST_F(ParagraphTest, TextNeverGoesIntoAnImageRun) {
  KyParagraph *p = make("a");
  p->setatts(0, 1, kKyPropertyImageSource, "picture", 0, nullptr);
  p->setfocusedindex(0);
  p->inserttext("x", 1, false);
  // The x has moved the image to index 1, so 2 is now the position right after it.
  p->setfocusedindex(2);
  p->inserttext("y", 1, false);
  ASSERT_TRUE(RunsTile(*p));
  EXPECT_EQ(TextOf(*p), "xay");
  KyBlock *t_image = p->indextorun(1, false);
  EXPECT_EQ(t_image->getindex(), 1);
  EXPECT_EQ(t_image->getsize(), 1);
  EXPECT_NE(t_image->getimagesource(), nullptr);
  EXPECT_EQ(p->getruns()->getimagesource(), nullptr);
  EXPECT_EQ(p->getruns()->prev()->getimagesource(), nullptr);
}

// For deletebyfunction, 1 and 2 delete a character or a word backwards, 3 and 4 delete forwards.
// The result is 0 when something was deleted, -1 when the start is in the way and 1 when the end
// is. The removed text is handed over as a paragraph that the caller owns.
TEST_F(ParagraphTest, KeyFunctionsMoveAndDeleteByCharactersAndWords) {
  KyParagraph *p = make("ab  cd");
  std::unique_ptr<KyParagraph> t_deleted;
  p->setfocusedindex(6);
  EXPECT_EQ(p->deletebyfunction(2, t_deleted), 0);
  EXPECT_EQ(TextOf(*p), "ab  ");
  ASSERT_NE(t_deleted, nullptr);
  EXPECT_EQ(TextOf(*t_deleted), "cd");
  t_deleted.reset();
  // Nothing goes at the edges.
  p->setfocusedindex(0);
  EXPECT_EQ(p->deletebyfunction(1, t_deleted), -1);
  EXPECT_EQ(p->deletebyfunction(2, t_deleted), -1);
  p->setfocusedindex(4);
  EXPECT_EQ(p->deletebyfunction(3, t_deleted), 1);
  EXPECT_EQ(p->deletebyfunction(4, t_deleted), 1);
  EXPECT_EQ(TextOf(*p), "ab  ");

  KyParagraph *q = make("ab cd");
  q->setfocusedindex(5);
  // Codes 23 and 26 move by a word, 22 and 25 by a character. Going back stops at the starts of
  // words, 3 and 0, going forward at their ends, 2 and 5. A move that cannot be made returns its
  // own code instead of 0.
  EXPECT_EQ(q->movefocus(23), 0u);
  EXPECT_EQ(q->getfocusedindex(), 3);
  EXPECT_EQ(q->movefocus(23), 0u);
  EXPECT_EQ(q->getfocusedindex(), 0);
  EXPECT_EQ(q->movefocus(22), 22u);
  EXPECT_EQ(q->movefocus(26), 0u);
  EXPECT_EQ(q->getfocusedindex(), 2);
  EXPECT_EQ(q->movefocus(26), 0u);
  EXPECT_EQ(q->getfocusedindex(), 5);
  EXPECT_EQ(q->movefocus(25), 25u);
  // The caret steps over a whole pair, and deleting a character takes one.
  q->inserttext(Utf16(u"\U0001F600").data(), 4, true);
  EXPECT_EQ(q->movefocus(22), 0u);
  EXPECT_EQ(q->getfocusedindex(), 5);
  EXPECT_EQ(q->movefocus(25), 0u);
  EXPECT_EQ(q->getfocusedindex(), 9);
  q->setfocusedindex(9);
  EXPECT_EQ(q->deletebyfunction(1, t_deleted), 0);
  // The pair's four bytes went in one step, from 9 back to 5, so no half of it is left in the
  // text.
  EXPECT_EQ(q->gettextlength(), 5);
  t_deleted.reset();
  ASSERT_TRUE(RunsTile(*q));
}

TEST_F(ParagraphTest, TheSelectionIsCopiedDeletedAndFollowsEdits) {
  KyParagraph *p = make("hello world");
  EXPECT_EQ(p->copyselection(), nullptr);  // none yet
  p->setselectionindices(2, 7, 2);
  // The flag does not widen the range here: the stored 2 and 7 still bound it, so the copy is "llo
  // w" and not the rest of the text.
  p->setstate(kKyParagraphStateSelectionToNext, true);
  std::unique_ptr<KyParagraph> t_copy = p->copyselection();
  ASSERT_NE(t_copy, nullptr);
  EXPECT_EQ(TextOf(*t_copy), "llo w");
  t_copy.reset();
  p->deleteselection();
  EXPECT_EQ(TextOf(*p), "heorld");
  EXPECT_EQ(p->getfocusedindex(), 2);
  // Once its text is gone, the selection has neither indices nor flag, and only the caret remains,
  // at the place of the cut.
  EXPECT_EQ(p->getstartindex(), kKyParagraphNoIndex);
  EXPECT_EQ(p->getanchorindex(), kKyParagraphNoIndex);
  EXPECT_EQ(p->getstate() & kKyParagraphStateSelectionToNext, 0);
  // A delete leaves every index at the caret.
  p->setfocusedindex(5);
  p->deletestring(0, 2);
  // The caret stood at 5 and two bytes before it went, so it moves to 3, and the start and end
  // follow it.
  EXPECT_EQ(p->getstartindex(), 3);
  EXPECT_EQ(p->getendindex(), 3);
  // Lines inserted: the last paragraph's indices are its caret; the first,
  // split, has none, and keeps its open-ended flags.
  p->setselectionindices(1, 1, 1);
  p->setstate(kKyParagraphStateSelectionFromPrevious, true);
  KyParagraph *t_last = nullptr;
  p->setfocusedindex(1);
  // The text "orld" is split at 1: "x" joins the "o" before the caret, and "yz" goes in front of
  // "rld" in the last paragraph, with the caret behind it at 2.
  ASSERT_TRUE(p->insertlines("x\nyz", 4, false, t_last));
  EXPECT_EQ(TextOf(*p), "ox");
  EXPECT_EQ(TextOf(*t_last), "yzrld");
  EXPECT_EQ(t_last->getstartindex(), 2);
  EXPECT_EQ(t_last->getanchorindex(), 2);
  EXPECT_EQ(p->getstartindex(), kKyParagraphNoIndex);
  EXPECT_NE(p->getstate() & kKyParagraphStateSelectionFromPrevious, 0);
}

TEST_F(ParagraphTest, PlainTextKeepsTheByteOffsetsOfUtf16Runs) {
  KyParagraph *p = make("");
  // One unit the native set lacks keeps the whole insertion in UTF-16, so the first character also
  // takes two bytes although it has a native form.
  p->inserttext(Utf16(u"\u00E9\u4E2D").data(), 4, true);
  char t_bytes[8] = {};
  uint32_t t_at = 1;
  EXPECT_TRUE(p->getplaintext(false, t_bytes, t_at));
  EXPECT_EQ(t_at, 5u);
  // A native character is followed by one 0x7F and a unit without one becomes two. Four bytes stay
  // four, so an index into the paragraph is also valid in the plain text.
  EXPECT_EQ(std::string(t_bytes + 1, 4), "\xE9\x7F\x7F\x7F");
}

TEST_F(ParagraphTest, TheLengthLimitCutsInsertionsAndFurtherTextGoesToNewParagraphs) {
  KyParagraph *p = make(std::string(65450, 'a'));
  p->setfocusedindex(p->gettextlength());
  // Returns how many bytes went in: there is room for 52 after 65450, and the other 48 are left to
  // the caller.
  EXPECT_EQ(p->inserttext(std::string(100, 'b').data(), 100, false), 52u);
  EXPECT_EQ(p->gettextlength(), kKyParagraphMaxLength);
  EXPECT_EQ(p->inserttext("c", 1, false), 0u);
  ASSERT_TRUE(RunsTile(*p));
  // A cut UTF-16 insertion stays even.
  KyParagraph *q = make(std::string(65499, 'a'));
  q->setfocusedindex(q->gettextlength());
  // Three bytes are free, but a unit and a half would break the run, so the cut goes down to 2.
  EXPECT_EQ(q->inserttext(Utf16(u"\u4E2D\u4E2D").data(), 4, true), 2u);
  ASSERT_TRUE(RunsTile(*q));

  // Lines past the limit go on in further paragraphs, none dropped.
  KyParagraph *r = make("");
  std::string t_text = std::string(70000, 'x') + "\nend";
  KyParagraph *t_last = nullptr;
  // The 70000 characters fill one paragraph and spill into a second, and "end" makes a third. The
  // line feed becomes a paragraph break, so 70003 bytes are counted.
  EXPECT_TRUE(r->insertlines(t_text.data(), uint32_t(t_text.size()), false, t_last));
  uint32_t t_total = 0;
  // Stops at the last paragraph inserted, since the ring also holds the two made before and the
  // walk would otherwise run into them.
  for (KyParagraph *t_at = r;; t_at = t_at->next()) {
    ASSERT_TRUE(RunsTile(*t_at));
    t_total += t_at->gettextlength();
    if (t_at == t_last) break;
  }
  EXPECT_EQ(t_total, 70003u);
  EXPECT_EQ(TextOf(*t_last), "end");
  // Joining past the limit keeps both paragraphs.
  EXPECT_FALSE(r->join(false));
  EXPECT_EQ(r->gettextlength(), kKyParagraphMaxLength);
}

TEST_F(ParagraphTest, SplitDropsALineFeedAndCopiesAttributesWithoutTheListNumber) {
  KyParagraph *p = make("one\ntwo");
  ASSERT_TRUE(p->setattribute(kKyPropertyListIndex, KyStringSliceFromCString("5")));
  ASSERT_TRUE(p->setattribute(kKyPropertySpaceAbove, KyStringSliceFromCString("4")));
  // The caret is in front of the line feed, which split removes; otherwise the second paragraph
  // would begin with it.
  p->setfocusedindex(3);
  KyParagraph *q = p->split();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(TextOf(*p), "one");
  EXPECT_EQ(TextOf(*q), "two");
  ASSERT_TRUE(q->hasattributes());
  // A copied list index would give both paragraphs the same number, so it is left out while the
  // spacing is kept.
  EXPECT_FALSE(q->getattributes()->has(kKyParagraphHasListIndex));
  EXPECT_EQ(q->getattributes()->space_above, 4);
  // An empty head takes the next paragraph's attributes on joining.
  KyParagraph *t_empty = make("");
  KyParagraph *t_tail = make("tail");
  ASSERT_TRUE(t_tail->setattribute(kKyPropertyTextAlign, KyStringSliceFromCString("center")));
  // join takes in the next paragraph of the ring, which is why the empty one was made first.
  EXPECT_TRUE(t_empty->join(false));
  EXPECT_EQ(t_empty->gettextalign(), 1u);
  EXPECT_EQ(TextOf(*t_empty), "tail");
}

TEST_F(ParagraphTest, APlainParagraphIsItsTextAndReadsBackWithoutRuns) {
  KyParagraph *p = make("abc");
  // The tag is followed by a two-byte length that includes the closing zero: three characters give
  // 4. Empty text is written as length 0 with no zero byte at all.
  EXPECT_EQ(saved(*p), (std::vector<uint8_t>{12, 0, 4, 'a', 'b', 'c', 0}));
  KyParagraph t_read;
  ASSERT_EQ(load(saved(*p), t_read), kKyStreamDone);
  // peekruns looks without creating anything, so it is asked before the calls below that may need
  // runs.
  EXPECT_EQ(t_read.peekruns(), nullptr);
  EXPECT_EQ(TextOf(t_read), "abc");
  ASSERT_TRUE(RunsTile(t_read));
  KyParagraph *t_empty = make("");
  EXPECT_EQ(saved(*t_empty), (std::vector<uint8_t>{12, 0, 0}));
}

TEST_F(ParagraphTest, StyledAndUtf16RunsRoundTripAndMemoryStaysHostOrder) {
  KyFontTableClear();
  KyParagraph *p = make("ab");
  p->setfocusedindex(2);
  p->inserttext(Utf16(u"\u00E9\u4E2D").data(), 4, true);
  ASSERT_TRUE(p->setattribute(kKyPropertyHGrid, KyStringSliceFromCString("true")));
  const std::string t_before = TextOf(*p);
  std::vector<uint8_t> t_bytes = saved(*p);
  // The file has the units in the other byte order, but saving must leave the text in memory as it
  // was.
  EXPECT_EQ(TextOf(*p), t_before);
  ASSERT_GE(t_bytes.size(), 10u);
  EXPECT_EQ(t_bytes[0], 26);
  // One tag byte, two length bytes and "ab" put the first wide unit at offset 5.
  EXPECT_EQ(t_bytes[5], 0x00);  // U+00E9 big-endian in the file
  EXPECT_EQ(t_bytes[6], 0xE9);
  KyParagraph t_read;
  t_read.setparent(&m_container);
  ASSERT_EQ(load(t_bytes, t_read), kKyStreamDone);
  EXPECT_EQ(TextOf(t_read), t_before);
  ASSERT_TRUE(RunsTile(t_read));
  EXPECT_TRUE(t_read.indextorun(2, false)->isunicode());
  EXPECT_TRUE(t_read.gethgrid());
  // Saving what was read gives the same bytes, so nothing in the record was lost or changed on the
  // way.
  EXPECT_EQ(saved(t_read), t_bytes);
}

// Damaged run records fail the load: runs that leave a gap, pass the text
// or split a UTF-16 unit.
TEST_F(ParagraphTest, RunsThatDoNotTileTheTextFailTheLoad) {
  // Builds a four-character record followed by one or two run records: a tag of 13, four bytes of
  // flags, then two each for index and size.
  auto record = [](uint32_t p_flags, uint16_t p_index, uint16_t p_size, bool p_second_run) {
    std::vector<uint8_t> t_bytes{12, 0, 5, 'a', 'b', 'c', 'd', 0};
    auto run = [&](uint32_t f, uint16_t i, uint16_t s) {
      t_bytes.insert(t_bytes.end(), {13, uint8_t(f >> 24), uint8_t(f >> 16), uint8_t(f >> 8), uint8_t(f),
                                     uint8_t(i >> 8), uint8_t(i), uint8_t(s >> 8), uint8_t(s)});
    };
    run(p_flags, p_index, p_size);
    // The second run covers whatever the first left up to 4, so the UTF-16 row has no gap and can
    // fail only because 3 is odd.
    if (p_second_run) run(0, p_index + p_size, uint16_t(4 - p_index - p_size));
    return t_bytes;
  };
  struct Case {
    uint32_t flags;
    uint16_t index, size;
    bool second;
    int status;
  } const kCases[] = {
      {0, 0, 2, true, kKyStreamDone},         // two runs tiling the text
      {0, 0, 3, false, kKyStreamError},       // the text's end uncovered
      {0, 1, 3, false, kKyStreamError},       // a gap at the start
      {0, 2, 9, false, kKyStreamError},       // past the text
      {0x20000000, 0, 3, true, kKyStreamError},  // an odd UTF-16 run
  };
  for (const Case &c : kCases) {
    KyParagraph t_read;
    EXPECT_EQ(load(record(c.flags, c.index, c.size, c.second), t_read), c.status) << c.index << "," << c.size;
  }
}

// Numbers are found by walking back through the ring. Skipped and deeper items do not break the
// count, so the fourth item is 2; an index of its own restarts it at 10, and a new style begins
// again at 1.
TEST_F(ParagraphTest, ListItemsCountOnPastSkipsAndDeeperItems) {
  struct Item {
    const char *style;
    const char *depth;
    const char *index;
  } const kItems[] = {
      {"decimal", "1", ""}, {"skip", "1", ""},     {"decimal", "2", ""},  {"decimal", "1", ""},
      {"decimal", "1", "10"}, {"decimal", "1", ""}, {"lower roman", "1", ""},
  };
  std::vector<KyParagraph *> t_items;
  for (const Item &t_item : kItems) {
    KyParagraph *p = make("item");
    ASSERT_TRUE(p->setattribute(kKyPropertyListStyle, KyStringSliceFromCString(t_item.style)));
    ASSERT_TRUE(p->setattribute(kKyPropertyListDepth, KyStringSliceFromCString(t_item.depth)));
    ASSERT_TRUE(p->setattribute(kKyPropertyListIndex, KyStringSliceFromCString(t_item.index)));
    t_items.push_back(p);
  }
  // In a ring the paragraph before the first is the last, so the walk back ends there instead of
  // going round.
  const KyParagraph *t_stop = t_items.front()->prev();
  std::vector<std::string> t_labels;
  for (KyParagraph *p : t_items) {
    char t_label[24];
    p->getlistlabel(t_stop, t_label);
    t_labels.push_back(t_label);
  }
  EXPECT_EQ(t_labels, (std::vector<std::string>{"1.", "", "1.", "2.", "10.", "11.", "i."}));
  // The effective list index is the number counted back to the text's first
  // paragraph; without the flag only an own index answers.
  KyEvalContext t_index;
  ASSERT_TRUE(t_items[5]->getattribute(kKyPropertyListIndex, t_index, true, t_items.front()));
  EXPECT_EQ(t_index.getnumber(), 11);
  ASSERT_TRUE(t_items[3]->getattribute(kKyPropertyListIndex, t_index, true, t_items.front()));
  EXPECT_EQ(t_index.getnumber(), 2);
  ASSERT_TRUE(t_items[3]->getattribute(kKyPropertyListIndex, t_index, false));
  EXPECT_TRUE(t_index.isempty());

  // Letters count without a zero: 28 is 26 + 2, "ab", 52 is 26 + 26, "az", and 53 is 2 * 26 + 1,
  // "BA". The roman form of 5000 stops at four m's.
  struct Label {
    uint32_t style, number;
    const char *text;
  } const kLabels[] = {
      {kKyListStyleDecimal, 3, "3."},         {kKyListStyleLowerLatin, 28, "ab."},
      {kKyListStyleLowerLatin, 52, "az."},    {kKyListStyleUpperLatin, 53, "BA."},
      {kKyListStyleUpperRoman, 14, "XIV."},   {kKyListStyleLowerRoman, 5000, "mmmm."},
      {kKyListStyleDisc, 1, ""},
  };
  for (const Label &c : kLabels) {
    char t_label[24];
    KyListLabelFormat(c.style, c.number, t_label);
    EXPECT_STREQ(t_label, c.text) << c.number;
  }
  // The flag chooses between the Unicode code and a one-byte code, for text that is not UTF-16.
  EXPECT_EQ(KyListBulletChar(kKyListStyleCircle, true), 0x25E6);
  EXPECT_EQ(KyListBulletChar(kKyListStyleCircle, false), 149);
}

// A holder of styled text, as the field and the styled-text holder visit
// their paragraphs.
class TextHolder : public KyObject {
 public:
  explicit TextHolder(KyParagraph *p_paragraphs) : m_paragraphs(p_paragraphs) {}
  // Announces the holder before its paragraphs, and any false ends the visit at once. The test
  // stands at the end of the loop because the walk starts on the very paragraph that ends it; the
  // ring must not be empty.
  bool visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) override {
    if (!KyObject::visit(p_style, p_part, p_visitor) || !p_visitor->onstyledtext(this)) return false;
    KyParagraph *p = m_paragraphs;
    do {
      if (!p->visit(1, p_visitor)) return false;
      p = p->next();
    } while (p != m_paragraphs);
    return true;
  }

 private:
  // Borrowed: the fixture's ring owns the paragraphs.
  KyParagraph *m_paragraphs;
};

TEST_F(ParagraphTest, TheFontTableCollectsRunsWithTheirOwnFontsAndUtf16Text) {
  KyParagraph *p = make("plain wide bold");
  p->setfocusedindex(6);
  p->inserttext(Utf16(u"\u4E2D").data(), 2, true);
  p->setatts(0, 5, kKyPropertyTextFont, "Arial", 0, nullptr);
  p->setatts(0, 5, kKyPropertyTextSize, nullptr, 12, nullptr);
  // The wide unit moved everything after it by two bytes, so the 15 characters now end at 17.
  p->setatts(12, 17, kKyPropertyTextFont, "arial", 0, nullptr);
  p->setatts(12, 17, kKyPropertyTextSize, nullptr, 12, nullptr);
  TextHolder t_holder(p);
  KyFontTableCollect(&t_holder);
  // The two Arial 12 runs share one entry (one interned name); the UTF-16
  // run gets an entry of its own with the unicode bit.
  ASSERT_EQ(KyFontTableCount(), 2);
  KyName *t_face = nullptr;
  uint16_t t_style = 0, t_size = 0;
  bool t_unicode = false;
  ASSERT_TRUE(KyFontTableLookup(0, t_face, t_style, t_size, t_unicode));
  EXPECT_TRUE(KyNameIsEqualToCString(t_face, "Arial"));
  EXPECT_EQ(t_size, 12);
  EXPECT_FALSE(t_unicode);
  ASSERT_TRUE(KyFontTableLookup(1, t_face, t_style, t_size, t_unicode));
  EXPECT_TRUE(t_unicode);
}

}  // namespace
