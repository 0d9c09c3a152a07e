/*
 * Exercises the records that hold a button's hilite or a field's text under a card id, and the
 * rings that link them. Paragraph work goes to a simple test class put in place for each test, so
 * records make, copy, save, load and free plain text nodes. Many tests load a record from literal
 * bytes without its leading tag, then compare what save writes, tag included. Field text has two
 * forms: compact text, marked by the top bit of the id, and the paragraph ring it becomes on first
 * use.
 */
#include "objects/card_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/stream.h"
#include "core/string_slice.h"
#include "core/typed_io.h"
#include "support/seam_override.h"

namespace {

// Paragraphs belong to fields, which come later: these stand-ins keep one
// line of text each and store it as {tag 12, u16 length, bytes}.
struct FakeParagraph : public KyListNode {
  std::string text;
  bool unicode = false;
};
// Raised by NewFake and lowered by DestroyFakeRing, where nodes are made and deleted, so a ring
// nobody frees leaves it above zero.
int g_paragraphs_alive = 0;

// These casts let test nodes travel as KyParagraph pointers. That works as long as nobody reads
// the object behind the pointer as a real KyParagraph, because it is a FakeParagraph throughout.
FakeParagraph *Fake(KyParagraph *p_paragraph) { return reinterpret_cast<FakeParagraph *>(p_paragraph); }
KyParagraph *Real(FakeParagraph *p_paragraph) { return reinterpret_cast<KyParagraph *>(p_paragraph); }

FakeParagraph *NewFake(const std::string &p_text) {
  g_paragraphs_alive++;
  FakeParagraph *t_paragraph = new FakeParagraph();
  t_paragraph->text = p_text;
  return t_paragraph;
}

// remove moves t_head to a remaining node, or to null with the last one, so the loop empties the
// ring and a null ring needs no special case. Each node is unlinked before it is deleted.
void DestroyFakeRing(KyParagraph *p_ring) {
  KyListNode *t_head = reinterpret_cast<FakeParagraph *>(p_ring);
  while (t_head != nullptr) {
    KyListNode *t_node = t_head;
    t_node->remove(t_head);
    g_paragraphs_alive--;
    delete static_cast<FakeParagraph *>(t_node);
  }
}

// Works on a local head and writes it back, since appending to a null ring makes the new node the
// head.
void AppendFake(KyParagraph *&x_ring, KyParagraph *p_paragraph) {
  FakeParagraph *t_head = Fake(x_ring);
  Fake(p_paragraph)->appendto(t_head);
  x_ring = Real(t_head);
}

// The field class's paragraphs, played by FakeParagraph.
class FakeParagraphs : public KyCardDataParagraphs {
 public:
  void destroyring(KyParagraph *p_ring) override { DestroyFakeRing(p_ring); }
  void append(KyParagraph *&x_ring, KyParagraph *p_paragraph) override { AppendFake(x_ring, p_paragraph); }
  KyParagraph *next(KyParagraph *p_paragraph) override {
    return Real(static_cast<FakeParagraph *>(Fake(p_paragraph)->next()));
  }
  KyParagraph *make(KyObject *, const char *p_text, uint32_t p_length) override {
    return Real(NewFake(std::string(p_text, p_length)));
  }
  // Expects a non-null ring, as the loop visits a node before testing for the end. It stops on
  // returning to the start, because a ring has no null link.
  KyParagraph *copyring(KyParagraph *p_ring) override {
    KyParagraph *t_copy = nullptr;
    FakeParagraph *t_node = Fake(p_ring);
    do {
      AppendFake(t_copy, Real(NewFake(t_node->text)));
      t_node = static_cast<FakeParagraph *>(t_node->next());
    } while (t_node != Fake(p_ring));
    return t_copy;
  }
  int save(KyParagraph *p_paragraph, KyStream *p_stream, uint32_t) override {
    const std::string &t_text = Fake(p_paragraph)->text;
    int t_status = KyStreamWriteUInt8(kKyParagraphTag, p_stream);
    if (t_status == 0) t_status = KyStreamWriteUInt16(static_cast<uint16_t>(t_text.size()), p_stream);
    if (t_status == 0 && !t_text.empty())
      t_status = KyStreamWrite(t_text.data(), 1, static_cast<uint32_t>(t_text.size()), p_stream);
    return t_status;
  }
  // The tag has been read by now and arrives as p_unicode. The result stays null on failure, so a
  // paragraph cut short is neither created nor counted.
  int load(KyObject *, bool p_unicode, KyStream *p_stream, KyParagraph *&r_paragraph) override {
    r_paragraph = nullptr;
    uint16_t t_length;
    int t_status = KyStreamReadUInt16(t_length, p_stream);
    if (t_status != 0) return t_status;
    std::string t_text(t_length, '\0');
    if (t_length != 0) t_status = KyStreamReadExactly(&t_text[0], t_length, p_stream);
    if (t_status != 0) return t_status;
    FakeParagraph *t_paragraph = NewFake(t_text);
    t_paragraph->unicode = p_unicode;
    r_paragraph = Real(t_paragraph);
    return int{kKyStreamDone};
  }
};

std::vector<std::string> Texts(KyParagraph *p_ring) {
  std::vector<std::string> t_texts;
  if (p_ring == nullptr) return t_texts;
  FakeParagraph *t_node = Fake(p_ring);
  do {
    t_texts.push_back(t_node->text);
    t_node = static_cast<FakeParagraph *>(t_node->next());
  } while (t_node != Fake(p_ring));
  return t_texts;
}

class CardDataTest : public ::testing::Test {
 protected:
  // Declared before the override that refers to it. Members are destroyed in reverse order, so the
  // override ends while this object still exists.
  FakeParagraphs m_paragraphs;
  KySeamOverride<KyCardDataParagraphs> m_use_paragraphs{m_paragraphs};

  void SetUp() override {
    g_paragraphs_alive = 0;
    m_swap = Kyswapbytes;
    Kyswapbytes = true;  // as the engine start sets it on this machine
  }
  void TearDown() override {
    // Records local to a test body are destroyed before this runs, so the paragraphs their
    // destructors free are counted.
    EXPECT_EQ(g_paragraphs_alive, 0) << "paragraphs leaked or freed twice";
    Kyswapbytes = m_swap;
  }

  bool m_swap = false;

  // The bytes written by p_write.
  template <typename F>
  std::string written(F p_write) {
    KyStream *t_stream = KyStreamCreateGrowable();
    EXPECT_EQ(p_write(t_stream), 0);
    void *t_bytes = nullptr;
    uint32_t t_length = 0;
    KyStreamTakeBuffer(t_stream, t_bytes, t_length);
    std::string t_result(static_cast<char *>(t_bytes), t_length);
    KyMemoryFree(t_bytes);
    return t_result;
  }

  // Loads one record (the tag byte already read) and answers the status and
  // the offset the stream was left at.
  int load(KyCardData &x_record, const std::string &p_bytes, bool p_button, int64_t &r_offset) {
    KyStream *t_stream =
        KyStreamCreateOnMemory(KyStringSliceMake(p_bytes.data(), static_cast<uint32_t>(p_bytes.size())));
    int t_status = x_record.load(t_stream, nullptr, p_button);
    r_offset = KyStreamTell(t_stream);
    KyStreamClose(t_stream);
    return t_status;
  }
};

// Takes ints so that values such as 0x80 can be written plainly, and appends them one by one so
// that a zero byte is kept instead of ending the string.
std::string Bytes(std::initializer_list<int> p_bytes) {
  std::string t_text;
  for (int t_byte : p_bytes) t_text.push_back(static_cast<char>(t_byte));
  return t_text;
}

// 0x03EA is 1002, and the stored 7 counts as true but is saved as 1. Load takes 4 bytes of id and
// 1 of hilite, so it stops at 5; save also puts the tag 9 in front.
TEST_F(CardDataTest, ButtonHiliteReadsAnyNonZeroByteAndWritesOne) {
  KyCardData t_record;
  int64_t t_offset;
  ASSERT_EQ(load(t_record, Bytes({0, 0, 0x03, 0xEA, 7}), true, t_offset), 0);
  EXPECT_EQ(t_record.getid(), 1002u);
  EXPECT_TRUE(t_record.gethilite());
  EXPECT_EQ(t_offset, 5);
  EXPECT_EQ(written([&](KyStream *s) { return t_record.save(s, kKyCardDataTagButton, 0); }),
            Bytes({9, 0, 0, 0x03, 0xEA, 1}));

  t_record.sethilite(false);
  EXPECT_FALSE(t_record.gethilite());
  EXPECT_EQ(written([&](KyStream *s) { return t_record.save(s, kKyCardDataTagButton, 0); }),
            Bytes({9, 0, 0, 0x03, 0xEA, 0}));
}

TEST_F(CardDataTest, CompactTextBecomesParagraphsOnFirstUseAndIsSavedAsParagraphs) {
  KyCardData t_record;
  int64_t t_offset;
  // Card 5 with the top bit: the text "a\nb" with a 1-byte length counting
  // the NUL.
  ASSERT_EQ(load(t_record, Bytes({0x80, 0, 0, 5, 4, 'a', '\n', 'b', 0}), false, t_offset), 0);
  EXPECT_EQ(t_offset, 9);
  EXPECT_EQ(t_record.getid(), 5u);
  EXPECT_EQ(t_record.getstoredid(), 0x80000005u);
  EXPECT_STREQ(t_record.gettext(), "a\nb");
  // Still compact: written back as it came.
  EXPECT_EQ(written([&](KyStream *s) { return t_record.save(s, kKyCardDataTagField, 0); }),
            Bytes({11, 0x80, 0, 0, 5, 4, 'a', '\n', 'b', 0}));

  // Asking for paragraphs converts the record for good: the text is split at the newline, the top
  // bit is cleared, and later saves write one paragraph per line.
  EXPECT_EQ(Texts(t_record.getparagraphs(nullptr)), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(t_record.iscompacttext());
  EXPECT_EQ(t_record.getstoredid(), 5u);
  EXPECT_EQ(written([&](KyStream *s) { return t_record.save(s, kKyCardDataTagField, 0); }),
            Bytes({11, 0, 0, 0, 5, 12, 0, 1, 'a', 12, 0, 1, 'b'}));
}

TEST_F(CardDataTest, EmptyLinesOfTheCompactTextAreDropped) {
  KyCardData t_record;
  int64_t t_offset;
  ASSERT_EQ(load(t_record, Bytes({0x80, 0, 0, 5, 6, '\n', 'x', '\n', '\n', 'y', 0}), false, t_offset), 0);
  EXPECT_EQ(Texts(t_record.getparagraphs(nullptr)), (std::vector<std::string>{"x", "y"}));
}

TEST_F(CardDataTest, ARecordWithoutParagraphsGetsOneEmptyParagraph) {
  KyCardData t_record(7);
  EXPECT_FALSE(t_record.hasparagraphs());
  // Saved before the first getparagraphs, which adds an empty paragraph that a later save would
  // write as well.
  EXPECT_EQ(written([&](KyStream *s) { return t_record.save(s, kKyCardDataTagField, 0); }), Bytes({11, 0, 0, 0, 7}));
  EXPECT_EQ(Texts(t_record.getparagraphs(nullptr)), (std::vector<std::string>{""}));
  // The same paragraph the next time.
  KyParagraph *t_first = t_record.getparagraphs(nullptr);
  EXPECT_EQ(t_record.getparagraphs(nullptr), t_first);
}

TEST_F(CardDataTest, FieldRecordsRoundTripThroughTheStream) {
  KyCardData t_record(0x1234);
  KyParagraph *t_ring = nullptr;
  AppendFake(t_ring, Real(NewFake("one")));
  AppendFake(t_ring, Real(NewFake("two")));
  // The record takes over the ring. The test never frees it, and the zero count in TearDown relies
  // on the record doing so.
  t_record.setparagraphs(t_ring);
  std::string t_bytes = written([&](KyStream *s) { return t_record.save(s, kKyCardDataTagField, 0); });
  // The record, then another object's tag.
  ASSERT_EQ(t_bytes[0], 11);
  t_bytes = t_bytes.substr(1) + Bytes({8});

  KyCardData t_read;
  int64_t t_offset;
  // Load has to look at the tag 8 to learn that no further paragraph follows, and must then leave
  // the stream in front of it.
  ASSERT_EQ(load(t_read, t_bytes, false, t_offset), 0);
  EXPECT_EQ(t_read.getid(), 0x1234u);
  EXPECT_EQ(Texts(t_read.getparagraphs(nullptr)), (std::vector<std::string>{"one", "two"}));
  // The tag 8 is left for the next reader.
  EXPECT_EQ(t_offset, static_cast<int64_t>(t_bytes.size()) - 1);
}

TEST_F(CardDataTest, AFieldRecordFollowedByAnotherTagReadsNoParagraphs) {
  KyCardData t_read;
  int64_t t_offset;
  ASSERT_EQ(load(t_read, Bytes({0, 0, 0, 9, 10, 0}), false, t_offset), 0);
  EXPECT_FALSE(t_read.hasparagraphs());
  EXPECT_EQ(t_offset, 4);
  // A record that ends the stream ends its paragraphs too.
  ASSERT_EQ(load(t_read, Bytes({0, 0, 0, 9}), false, t_offset), 0);
  EXPECT_FALSE(t_read.hasparagraphs());
}

TEST_F(CardDataTest, UnicodeParagraphsAndAFailingParagraph) {
  KyCardData t_read;
  int64_t t_offset;
  ASSERT_EQ(load(t_read, Bytes({0, 0, 0, 9, 26, 0, 1, 'u', 12, 0, 1, 'p'}), false, t_offset), 0);
  KyParagraph *t_ring = t_read.getparagraphs(nullptr);
  ASSERT_EQ(Texts(t_ring), (std::vector<std::string>{"u", "p"}));
  EXPECT_TRUE(Fake(t_ring)->unicode);
  EXPECT_FALSE(static_cast<FakeParagraph *>(Fake(t_ring)->next())->unicode);

  // A truncated paragraph fails the record; what was read stays attached.
  KyCardData t_bad;
  // The second paragraph promises 5 bytes but has 1. The status is non-zero, yet the record stays
  // usable and still owns the first paragraph, which its destructor has to free.
  EXPECT_NE(load(t_bad, Bytes({0, 0, 0, 9, 12, 0, 1, 'a', 12, 0, 5, 'b'}), false, t_offset), 0);
  EXPECT_EQ(Texts(t_bad.getparagraphs(nullptr)), (std::vector<std::string>{"a"}));
}

TEST_F(CardDataTest, IdKeepsItsTopBit) {
  KyCardData t_record;
  int64_t t_offset;
  ASSERT_EQ(load(t_record, Bytes({0x80, 0, 0, 5, 2, 'z', 0}), false, t_offset), 0);
  // The top bit says that the record holds compact text, so setid must leave it alone; cleared,
  // the text would be taken for a paragraph ring.
  t_record.setid(0x9);
  EXPECT_EQ(t_record.getid(), 9u);
  EXPECT_EQ(t_record.getstoredid(), 0x80000009u);
  // Nor can a new id set it.
  KyCardData t_plain(4);
  // The same rule the other way round: the top bit of 0x80000010 is dropped and 0x10 stored, or
  // the record would claim compact text it doesn't have.
  t_plain.setid(0x80000010);
  EXPECT_EQ(t_plain.getstoredid(), 0x10u);
  EXPECT_FALSE(t_plain.iscompacttext());
}

TEST_F(CardDataTest, ACardFilterWritesOnlyItsRecordUnderTheFiltersId) {
  KyCardData *t_ring = nullptr;
  KyCardDataGet(t_ring, 3, true)->sethilite(true);
  KyCardDataGet(t_ring, 4, true)->sethilite(false);
  // A filter of 0 writes every record in the ring; a card's id writes that card's record alone.
  EXPECT_EQ(written([&](KyStream *s) { return KyCardDataSaveRing(t_ring, s, kKyCardDataTagButton, 0); }),
            Bytes({9, 0, 0, 0, 3, 1, 9, 0, 0, 0, 4, 0}));
  EXPECT_EQ(written([&](KyStream *s) { return KyCardDataSaveRing(t_ring, s, kKyCardDataTagButton, 4); }),
            Bytes({9, 0, 0, 0, 4, 0}));
  KyCardDataFreeRing(t_ring);

  // A record still in the compact form is its card's text as well: a
  // single-card save writes it, keeping the top bit, so a copied card keeps
  // it; other cards' records stay out.
  KyCardData t_compact;
  int64_t t_offset;
  ASSERT_EQ(load(t_compact, Bytes({0x80, 0, 0, 5, 2, 'z', 0}), false, t_offset), 0);
  const std::string t_written = written([&](KyStream *s) { return t_compact.save(s, kKyCardDataTagField, 5); });
  EXPECT_EQ(t_written, Bytes({11, 0x80, 0, 0, 5, 2, 'z', 0}));
  // A filter for another card writes nothing, not even the tag, and still counts as success.
  EXPECT_EQ(written([&](KyStream *s) { return t_compact.save(s, kKyCardDataTagField, 6); }), "");
  KyCardData t_copied;
  ASSERT_EQ(load(t_copied, t_written.substr(1), false, t_offset), 0);
  EXPECT_STREQ(t_copied.gettext(), "z");
  EXPECT_EQ(t_copied.getid(), 5u);
}

TEST_F(CardDataTest, CopiesAreDeep) {
  KyCardData t_button(3);
  t_button.sethilite(true);
  KyCardData t_button_copy(t_button);
  EXPECT_TRUE(t_button_copy.gethilite());
  EXPECT_EQ(t_button_copy.getid(), 3u);

  KyCardData t_compact;
  int64_t t_offset;
  ASSERT_EQ(load(t_compact, Bytes({0x80, 0, 0, 5, 2, 'z', 0}), false, t_offset), 0);
  KyCardData t_compact_copy(t_compact);
  ASSERT_TRUE(t_compact_copy.isvalid());
  // The text is equal but the addresses differ, so neither record depends on the other's buffer.
  EXPECT_NE(t_compact_copy.gettext(), t_compact.gettext());
  EXPECT_STREQ(t_compact_copy.gettext(), "z");

  KyCardData t_field(6);
  t_field.getparagraphs(nullptr);
  KyCardData t_field_copy(t_field);
  ASSERT_TRUE(t_field_copy.isvalid());
  EXPECT_NE(t_field_copy.getparagraphs(nullptr), t_field.getparagraphs(nullptr));
  // One paragraph was made by the original's getparagraphs and one by the copy; the compact
  // records above add none.
  EXPECT_EQ(g_paragraphs_alive, 2);
}

TEST_F(CardDataTest, CompactTextLoadsAndSavesWithoutMakingParagraphs) {
  KyCardData t_read;
  int64_t t_offset;
  ASSERT_EQ(load(t_read, Bytes({0x80, 0, 0, 5, 2, 'z', 0}), false, t_offset), 0);
  EXPECT_EQ(written([&](KyStream *s) { return t_read.save(s, kKyCardDataTagField, 0); }),
            Bytes({11, 0x80, 0, 0, 5, 2, 'z', 0}));
  EXPECT_EQ(g_paragraphs_alive, 0);
}

TEST_F(CardDataTest, ARingFindsCreatesReplacesCompactsAndResets) {
  KyCardData *t_ring = nullptr;
  EXPECT_EQ(KyCardDataGet(t_ring, 10, false), nullptr);
  KyCardData *t_ten = KyCardDataGet(t_ring, 10, true);
  KyCardData *t_zero = KyCardDataGet(t_ring, 0, true);
  KyCardData *t_twenty = KyCardDataGet(t_ring, 20, true);
  EXPECT_EQ(KyCardDataGet(t_ring, 20, true), t_twenty);
  EXPECT_EQ(KyCardDataFind(t_ring, 10), t_ten);

  // Replacing destroys the card's old record and takes the new one.
  KyCardData *t_new = new KyCardData(99);
  t_new->sethilite(true);
  // The new record takes id 20 in place of its own 99 and belongs to the ring from here on.
  // t_twenty points to a destroyed record and mustn't be used again.
  KyCardDataReplace(t_ring, 20, t_new);
  EXPECT_EQ(KyCardDataFind(t_ring, 99), nullptr);
  EXPECT_EQ(KyCardDataFind(t_ring, 20), t_new);
  EXPECT_TRUE(KyCardDataFind(t_ring, 20)->gethilite());

  // Compacting keeps records of id 0 and those the owner keeps.
  KyCardDataCompact(
      t_ring, [](void *, uint32_t p_id) { return p_id == 20; }, nullptr);
  EXPECT_EQ(KyCardDataFind(t_ring, 10), nullptr);
  EXPECT_EQ(KyCardDataFind(t_ring, 0), t_zero);
  EXPECT_EQ(KyCardDataFind(t_ring, 20), t_new);
  KyCardDataCompact(
      t_ring, [](void *, uint32_t) { return false; }, nullptr);
  // The record of id 0 survives although the callback answers false, and as the one left it is now
  // the head.
  EXPECT_EQ(t_ring, t_zero);
  EXPECT_TRUE(t_ring->isalone());

  // Resetting keeps the head, moved to the given card.
  KyCardDataGet(t_ring, 30, true);
  // Card 30 is dropped and the head gets id 40. It is still the same record, so pointers to it
  // stay valid.
  EXPECT_EQ(KyCardDataReset(t_ring, 40), t_zero);
  EXPECT_TRUE(t_ring->isalone());
  EXPECT_EQ(t_ring->getid(), 40u);
  // Replacing with null deletes the card's record. It was the last one, so the ring becomes null
  // and nothing is left to free.
  KyCardDataReplace(t_ring, 40, nullptr);
  EXPECT_EQ(t_ring, nullptr);
}

}  // namespace
