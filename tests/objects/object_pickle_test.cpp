// Object pickles: blocks written and read back byte for byte, the dual
// form, per-card data, and the damaged buffers that must paste nothing.
#include "objects/object_pickle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "objects/card_data.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/stack.h"
#include "script/shared_data.h"
#include "support/deleted_objects.h"
#include "support/button_record_maker.h"
#include "support/script_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A button that saves as a tag 8 record followed by its per-card hilites,
// so that it travels through pickles as a real button will.
class PickleButton : public KyControl {
 public:
  PickleButton() = default;
  // Copies the control part alone. The new button starts with an empty ring, since two buttons
  // pointing at one ring would both free it in their destructors.
  PickleButton(const PickleButton &p_source) : KyControl(p_source) {}
  ~PickleButton() override { KyCardDataFreeRing(m_data); }
  uint32_t gettype() override { return kKyObjectTypeButton; }
  KyControl *clone(bool, uint32_t, bool) override { return new PickleButton(*this); }
  // Writes the record tag, the control itself, then the per-card records that pass the global
  // pickle filter. The load below depends on this order.
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override {
    int t_status = KyStreamWriteUInt8(kKyButtonRecordTag, p_stream);
    if (t_status == kKyStreamDone) t_status = KyControl::save(p_stream, p_no_id, p_want_extended);
    if (t_status == kKyStreamDone)
      t_status = KyCardDataSaveRing(m_data, p_stream, kKyCardDataTagButton, Kypicklecardfilter);
    return t_status;
  }
  // Starts behind the record tag that save wrote, so the caller must have read that byte already.
  // Card data records are then taken one by one until another tag turns up.
  int load(KyStream *p_stream, const char *p_version) override {
    int t_status = KyControl::load(p_stream, p_version);
    for (;;) {
      uint8_t t_tag = 0;
      if (t_status != kKyStreamDone || (t_status = KyStreamReadUInt8(t_tag, p_stream)) != kKyStreamDone)
        return t_status;
      // The tag belongs to whatever follows this button, so the stream steps back one byte and the
      // caller can read it again.
      if (t_tag != kKyCardDataTagButton) return KyStreamSeekRelative(p_stream, -1);
      // Until it is appended, the record belongs to this function, which is why a failed load
      // deletes it. Once in the ring, it is freed by the destructor.
      KyCardData *t_record = new KyCardData();
      t_status = t_record->load(p_stream, this, true);
      if (t_status != kKyStreamDone) {
        delete t_record;
        return t_status;
      }
      t_record->appendto(m_data);
    }
  }
  KyExecStatus getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                       bool p_effective) override {
    if (p_which == kKyPropertySharedHilite) {
      r_value.setboolean(m_shared);
      return kKyExecStatusNormal;
    }
    return KyControl::getprop(p_part_id, p_which, r_value, p_effective);
  }
  // Without p_create the result can be null, when no record exists for that card.
  KyCardData *getcarddata(uint32_t p_card_id, bool p_create) override {
    return KyCardDataGet(m_data, p_card_id, p_create);
  }
  void sethilite(uint32_t p_card_id, bool p_on) { KyCardDataGet(m_data, p_card_id, true)->sethilite(p_on); }
  // The ring is circular and has no null at its end, so the walk stops on meeting its first record
  // again. An empty ring must be caught beforehand, because the loop reads a record before it
  // tests.
  std::vector<uint32_t> cardids() const {
    std::vector<uint32_t> t_ids;
    if (m_data == nullptr) return t_ids;
    KyCardData *t_record = m_data;
    do {
      t_ids.push_back(t_record->getid());
      t_record = static_cast<KyCardData *>(t_record->next());
    } while (t_record != m_data);
    return t_ids;
  }
  KyCardData *m_data = nullptr;
  bool m_shared = false;
};

// The card navigation that moves the current card comes later.
class PickleStack : public KyStack {
 public:
  void setcurrent(KyObject *p_card) { m_current_card = p_card; }
};

// Takes over the caller's reference: the bytes are copied first, then the data is released and
// must not be used again. Null gives an empty vector, which the size checks in the tests catch.
Bytes ToBytes(KySharedData *p_data) {
  Bytes t_bytes;
  if (p_data != nullptr) t_bytes.assign(p_data->bytes, p_data->bytes + p_data->length);
  KySharedDataRelease(p_data);
  return t_bytes;
}

// Builds a stack with two cards, a background group that is placed on both, and a button of its
// own for the first card. The stack hangs from the global dispatcher, so deleting that in TearDown
// takes the place of deleting the objects singly.
class ObjectPickleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Kydispatcher = new KyDispatcher();
    m_stack = new PickleStack();
    m_stack->setname("Main");
    m_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(m_stack);
    m_first = newcard("First");
    m_second = newcard("Second");
    m_background = new KyGroup();
    m_background->setflag(false, kKyGroupFlagNotBackground);
    // On two cards, as the stack reader would flag it.
    m_background->setflag(true, kKyGroupFlagShared);
    m_background->setname("Background");
    m_background->setidfield(m_stack->newid());
    m_shared = new PickleButton();
    m_shared->setname("Choice");
    m_shared->setidfield(m_stack->newid());
    // The two cards get opposite states, so a pickle filtered for one card differs from a pickle
    // filtered for the other.
    m_shared->sethilite(m_first->getid(), true);
    m_shared->sethilite(m_second->getid(), false);
    m_background->appendcontrol(m_shared);
    m_stack->appendcontrol(m_background);
    ASSERT_NE(m_first->newcontrol(m_background), nullptr);
    ASSERT_NE(m_second->newcontrol(m_background), nullptr);
    m_own = new PickleButton();
    m_own->setname("Own");
    m_own->setidfield(m_stack->newid());
    m_own->setscript("on mouseUp\n  beep\nend mouseUp");
    m_stack->appendcontrol(m_own);
    ASSERT_NE(m_first->newcontrol(m_own), nullptr);
    m_stack->setcurrent(m_first);
  }
  void TearDown() override {
    delete Kydispatcher;
    Kydispatcher = nullptr;
    DestroyDeletedObjects();
  }
  KyCard *newcard(const char *p_name) {
    KyCard *t_card = new KyCard();
    t_card->setidfield(m_stack->newid());
    t_card->setname(p_name);
    m_stack->appendcard(t_card);
    return t_card;
  }

  // Declared before the override, which refers to it. Members are destroyed in reverse order, so
  // the override is gone before its maker.
  KyButtonRecordMaker<PickleButton> m_maker;
  KySeamOverride<KyControlMaker> m_use_maker{m_maker};
  KyScriptHarness m_harness;
  PickleStack *m_stack = nullptr;
  KyCard *m_first = nullptr;
  KyCard *m_second = nullptr;
  KyGroup *m_background = nullptr;
  PickleButton *m_shared = nullptr;
  PickleButton *m_own = nullptr;
};

// Reads the highest byte first: 0, 0, 1, 4 gives 256 + 4 = 260. Four bytes must be present from
// p_at on, as there is no check here.
uint32_t BigEndian32(const Bytes &p_bytes, size_t p_at) {
  return uint32_t{p_bytes[p_at]} << 24 | uint32_t{p_bytes[p_at + 1]} << 16 | uint32_t{p_bytes[p_at + 2]} << 8 |
         p_bytes[p_at + 3];
}

bool Unpickle(const Bytes &p_bytes, KyObject *p_target, KyUnpickledObjects &r_objects) {
  return KyObjectUnpickle(p_bytes.data(), static_cast<uint32_t>(p_bytes.size()), p_target, r_objects);
}

// A card with a background group and per-card data goes out and comes back
// as the same bytes, its controls with it.
TEST_F(ObjectPickleTest, ACardRoundTripsByteForByte) {
  Bytes t_first = ToBytes(KyObjectPickle(m_first, m_first->getid()));
  // Eight header characters, four length bytes and the closing zero already make 13, so a block
  // with an object in it must be longer.
  ASSERT_GT(t_first.size(), 13u);
  EXPECT_EQ(std::string(t_first.begin(), t_first.begin() + 8), "KALO5500");
  // The length counts what follows the first 12 bytes, the closing zero included: a block of 100
  // bytes states 88.
  EXPECT_EQ(BigEndian32(t_first, 8), t_first.size() - 12);
  EXPECT_EQ(t_first.back(), 0);

  KyUnpickledObjects t_objects;
  ASSERT_TRUE(Unpickle(t_first, m_stack, t_objects));
  ASSERT_EQ(t_objects.count(), 1u);
  KyObject *t_card = t_objects.get(0);
  ASSERT_EQ(t_card->gettype(), kKyObjectTypeCard);
  EXPECT_EQ(t_card->getid(), m_first->getid());
  // Uses the same filter card as the first pickle; with another one the hilite record would differ
  // and the bytes could not match.
  Bytes t_again = ToBytes(KyObjectPickle(t_card, m_first->getid()));
  EXPECT_EQ(t_again, t_first);

  // Only the filter card's hilite travels.
  KyCardData *t_other = m_shared->getcarddata(m_second->getid(), false);
  ASSERT_NE(t_other, nullptr);
  Bytes t_second = ToBytes(KyObjectPickle(m_first, m_second->getid()));
  EXPECT_NE(t_second, t_first);
  // Either filter lets one hilite record through, so the content changes but not the size.
  EXPECT_EQ(t_second.size(), t_first.size());
}

TEST_F(ObjectPickleTest, TheDualFormHoldsBothCopiesAndPastesTheNewer) {
  KyObjectPickleState *t_pickle = KyObjectPickleBegin(true);
  KyObjectPickleWrite(t_pickle, m_own, 0);
  KyObjectPickleWrite(t_pickle, m_shared, 0);
  EXPECT_FALSE(t_pickle->failed);
  Bytes t_bytes = ToBytes(KyObjectPickleEnd(t_pickle));
  ASSERT_GT(t_bytes.size(), 24u);
  EXPECT_EQ(std::string(t_bytes.begin(), t_bytes.begin() + 8), "KALO2700");
  uint32_t t_first_length = BigEndian32(t_bytes, 8);
  // The second copy begins right after the first. With a first length of 100 it starts at byte
  // 112, and its header text ends before byte 120, which must lie inside the buffer.
  ASSERT_LT(12 + t_first_length + 8, t_bytes.size());
  EXPECT_EQ(std::string(t_bytes.begin() + 12 + t_first_length, t_bytes.begin() + 20 + t_first_length), "KALO2700");

  KyUnpickledObjects t_objects;
  ASSERT_TRUE(Unpickle(t_bytes, m_stack, t_objects));
  // Two objects were written in two copies each. A count of 2 rather than 4 shows that a single
  // copy was pasted.
  ASSERT_EQ(t_objects.count(), 2u);
  EXPECT_TRUE(t_objects.get(0)->hasname(m_own->getname()));
  EXPECT_TRUE(t_objects.get(1)->hasname(m_shared->getname()));

  // A 2700 block without its second copy still pastes, from the first.
  Bytes t_single = ToBytes(KyObjectPickle(m_own, 0));
  // Overwrites the header text in place. It has the same eight characters, so the length and the
  // body behind it stay valid.
  memcpy(t_single.data(), "KALO2700", 8);
  ASSERT_TRUE(Unpickle(t_single, m_stack, t_objects));
  // The result holder is used a second time, and a count of 1 shows that the two earlier objects
  // were replaced, not added to.
  ASSERT_EQ(t_objects.count(), 1u);
  EXPECT_TRUE(t_objects.get(0)->hasname(m_own->getname()));
}

// Unpickled objects only load: their scripts are not parsed until pasted.
TEST_F(ObjectPickleTest, UnpickledScriptsAreNotParsed) {
  Bytes t_bytes = ToBytes(KyObjectPickle(m_own, 0));
  KyUnpickledObjects t_objects;
  ASSERT_TRUE(Unpickle(t_bytes, m_stack, t_objects));
  EXPECT_EQ(t_objects.get(0)->gethandlers(), nullptr);
  EXPECT_STREQ(t_objects.get(0)->getscript(), m_own->getscript());
}

// The hilite kept for every card (card 0) becomes the target card's.
TEST_F(ObjectPickleTest, PastedPerCardDataBelongsToTheTargetsCurrentCard) {
  PickleButton t_button;
  t_button.setname("Loose");
  t_button.setidfield(m_stack->newid());
  t_button.sethilite(0, true);
  Bytes t_bytes = ToBytes(KyObjectPickle(&t_button, 0));
  // Changed after the pickle was written, and to another card than SetUp chose, so the id found
  // below can only come from the target at the time of unpickling.
  m_stack->setcurrent(m_second);
  KyUnpickledObjects t_objects;
  ASSERT_TRUE(Unpickle(t_bytes, m_stack, t_objects));
  EXPECT_EQ(static_cast<PickleButton *>(t_objects.get(0))->cardids(), std::vector<uint32_t>{m_second->getid()});
}

// Each damaged buffer is the good pickle with one change, so a buffer that is accepted points at
// the one check that let it through.
TEST_F(ObjectPickleTest, DamagedBuffersPasteNothing) {
  Bytes t_good = ToBytes(KyObjectPickle(m_first, m_first->getid()));
  struct Case {
    const char *what;
    Bytes bytes;
  };
  Bytes t_long = t_good;
  // Byte 11 is the lowest byte of the length, so raising it by one claims a byte more than the
  // buffer holds.
  t_long[11] = static_cast<uint8_t>(t_long[11] + 1);
  Bytes t_header = t_good;
  t_header[7] = '1';
  Bytes t_no_end = t_good;
  t_no_end.back() = 7;
  // Twelve bytes of header and length, one charset byte and two bytes of font count put the first
  // tag at byte 15.
  Bytes t_tag = t_good;
  // The tag after the charset byte and the font table (a count of 0).
  t_tag[12 + 1 + 2] = 99;
  Bytes t_trailing = t_good;
  // After a complete block, a further byte counts as the start of a second one, which is then too
  // short for its header.
  t_trailing.push_back('K');
  // Eleven bytes are one short of the header and length, so even the length cannot be read.
  const Case kCases[] = {
      {"empty", {}},
      {"eleven bytes", Bytes(t_good.begin(), t_good.begin() + 11)},
      {"unknown header", t_header},
      {"length past the end", t_long},
      {"no end byte", t_no_end},
      {"unknown tag", t_tag},
      {"a short second block", t_trailing},
  };
  for (const Case &t_case : kCases) {
    KyUnpickledObjects t_objects;
    EXPECT_FALSE(Unpickle(t_case.bytes, m_stack, t_objects)) << t_case.what;
    // Failing is not enough: the holder must also be empty, so that no half-read object reaches
    // the caller.
    EXPECT_EQ(t_objects.count(), 0u) << t_case.what;
  }
}

}  // namespace
