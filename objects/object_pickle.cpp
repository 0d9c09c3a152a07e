/*
 * Turns objects into length-prefixed blocks of bytes and builds new objects from such blocks.
 * Writing goes begin, one write for each object, end: a growable stream collects the blocks and
 * its buffer becomes the shared data. Reading checks a block's header and length first, then picks
 * an object class from the record's tag and lets that object load itself. Both directions go
 * through one shared font table, handled just before a record and cleared after it, and through
 * global settings that scoped restores put back.
 */
#include "objects/object_pickle.h"

#include <cstring>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "objects/card_data.h"
#include "objects/control.h"
#include "objects/group.h"
#include "objects/object.h"
#include "objects/object_record.h"
#include "objects/stack.h"
#include "script/global_settings.h"
#include "script/shared_data.h"
#include "core/seam.h"

// KyObjectPickleWrite replaces this for one block, and its scoped restore puts the earlier value
// back on return.
uint32_t Kypicklecardfilter = 0;

namespace {

const char kHeader5500[] = "KALO5500";
const char kHeader2700[] = "KALO2700";
// The headers are written and compared over exactly these eight characters; the terminating zero
// of the literals takes no part.
constexpr uint32_t kHeaderSize = 8;
// Header and length: the least a block can be.
constexpr uint32_t kBlockMinimum = kHeaderSize + 4;

enum : uint8_t {
  kTagStack = 3,
  kTagStackAlternate = 22,
  kTagStyledText = 25,
};

// The font table of the object, through the text layer's table.
int SaveFonts(KyObject *p_object, KyStream *p_stream) {
  // Collecting comes first, since save writes what the table holds at that moment. The table stays
  // filled until SaveCopy clears it behind the record.
  KySeam<KyRecordFontTable>().collect(p_object);
  return KySeam<KyRecordFontTable>().save(p_stream);
}

int LoadFonts(KyStream *p_stream) { return KySeam<KyRecordFontTable>().load(p_stream); }

void ClearFonts() { KySeam<KyRecordFontTable>().clear(); }

// Ids are kept and extended blocks written, as in a stack file.
int SaveRecord(KyObject *p_object, KyStream *p_stream) {
  // A card goes through savewithobjects so that its controls follow its record; LoadRecord makes
  // the matching choice with loadwithobjects.
  switch (p_object->gettype()) {
    case kKyObjectTypeStack:
      return static_cast<KyStack *>(p_object)->savestack(p_stream, false, true);
    case kKyObjectTypeCard:
      return static_cast<KyCard *>(p_object)->savewithobjects(p_stream, false, true);
    default:
      return p_object->save(p_stream, false, true);
  }
}

// Fields 3 to 7.
int SaveCopy(KyObject *p_object, KyStream *p_stream) {
  // The charset byte; on reading, 0 turns Kyconvertcharset off.
  int t_status = KyStreamWriteUInt8(0, p_stream);
  if (t_status == kKyStreamDone) t_status = SaveFonts(p_object, p_stream);
  if (t_status == kKyStreamDone) t_status = SaveRecord(p_object, p_stream);
  if (t_status == kKyStreamDone) t_status = KyStreamWriteUInt8(0, p_stream);
  // Runs after a failure too: the table is shared, and fonts left in it would still be there for
  // the next copy.
  ClearFonts();
  return t_status;
}

// Gives the per-card data each background field and button keeps for card
// 0 (what a pickle holds) to the card the objects are pasted on.
class CardDataRekey : public KyObjectVisitor {
 public:
  explicit CardDataRekey(uint32_t p_card_id) : m_card_id(p_card_id) {}
  bool onobject(KyObject *p_control) override {
    uint32_t t_type = p_control->gettype();
    if (t_type != kKyObjectTypeField && t_type != kKyObjectTypeButton) return true;
    // Shared text or a shared hilite is one value for all cards, so its data has to stay under key
    // 0.
    KyEvalContext t_shared;
    KyPropertyCode t_which = t_type == kKyObjectTypeField ? kKyPropertySharedText : kKyPropertySharedHilite;
    if (p_control->getprop(0, t_which, t_shared, false) == kKyExecStatusNormal && t_shared.ensurestring() &&
        t_shared.getstring().isequalto(KyStringSliceFromCString("true")))
      return true;
    KyCardData *t_data = static_cast<KyControl *>(p_control)->getcarddata(0, false);
    if (t_data != nullptr) t_data->setid(m_card_id);
    return true;
  }

 private:
  uint32_t m_card_id;
};

// Null for a tag that fits no class, which ends the read. LoadRecord casts by the same tags, so a
// tag added to one function must be added to the other.
KyObject *NewObjectForTag(uint8_t p_tag, KyObject *p_target) {
  if (p_tag == kTagStack || p_tag == kTagStackAlternate) return KyStackNew();
  if (p_tag == kKyCardRecordTag) return KyNew<KyCard>();
  if (p_tag == kTagStyledText)
    return KySeam<KyStyledTextHolders>().newholder();
  if (!KyIsControlRecordTag(p_tag)) return nullptr;
  return KyNewControlForRecordTag(p_tag, p_target);
}

int LoadRecord(KyObject *p_object, uint8_t p_tag, KyStream *p_stream, const char *p_version) {
  if (p_tag == kTagStack || p_tag == kTagStackAlternate)
    return static_cast<KyStack *>(p_object)->loadstack(p_stream, p_version, p_tag);
  if (p_tag == kKyCardRecordTag) {
    // The card reader takes its tag itself.
    int t_status = KyStreamSeekRelative(p_stream, -1);
    return t_status != kKyStreamDone ? t_status
                                     : static_cast<KyCard *>(p_object)->loadwithobjects(p_stream, p_version);
  }
  return p_object->load(p_stream, p_version);
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing

KyObjectPickleState *KyObjectPickleBegin(bool p_dual) {
  // Owned here until the stream exists as well, so that a failed stream also frees the state.
  std::unique_ptr<KyObjectPickleState> t_pickle = KyMakeOwned<KyObjectPickleState>();
  if (t_pickle == nullptr) return nullptr;
  t_pickle->stream = KyStreamCreateGrowable();
  t_pickle->failed = false;
  t_pickle->dual = p_dual;
  if (t_pickle->stream == nullptr) return nullptr;
  return t_pickle.release();
}

void KyObjectPickleWrite(KyObjectPickleState *p_pickle, KyObject *p_object, uint32_t p_card_filter) {
  if (p_pickle == nullptr || p_object == nullptr) return;
  KyScopedRestore<uint32_t> t_version(Kystackfileversion, p_pickle->dual ? 2700 : 5500);
  KyScopedRestore<KyPoint> t_offset(Kysaveoffset, KyPoint{0, 0});
  KyScopedRestore<uint32_t> t_filter(Kypicklecardfilter, p_card_filter);
  KyStream *t_stream = p_pickle->stream;

  int t_status = KyStreamWriteBytes(p_pickle->dual ? kHeader2700 : kHeader5500, 1, kHeaderSize, t_stream);
  // The place of this block's length field, counted from the start of the stream: 8 for the first
  // block, whose contents then start at 12. A zero holds the place until the size is known.
  uint32_t t_length_at = KyStreamGetLength(t_stream);
  if (t_status == kKyStreamDone) t_status = KyStreamWriteUInt32(0, t_stream);
  uint32_t t_start = KyStreamGetLength(t_stream);
  if (t_status == kKyStreamDone) t_status = SaveCopy(p_object, t_stream);
  if (t_status == kKyStreamDone && p_pickle->dual) {
    // A plain assignment is enough, because t_version already remembers the value to restore.
    Kystackfileversion = 5500;
    t_status = SaveCopy(p_object, t_stream);
  }
  if (t_status == kKyStreamDone) {
    // Counts from the byte after the length field. A block with 300 bytes of contents stores 0, 0,
    // 1, 44, as 1 * 256 + 44 is 300.
    uint32_t t_length = KyStreamGetLength(t_stream) - t_start;
    const uint8_t t_bytes[4] = {static_cast<uint8_t>(t_length >> 24), static_cast<uint8_t>(t_length >> 16),
                                static_cast<uint8_t>(t_length >> 8), static_cast<uint8_t>(t_length)};
    t_status = KyStreamCopyInto(t_stream, t_length_at, t_bytes, 4);
  }
  if (t_status != kKyStreamDone) p_pickle->failed = true;
}

KySharedData *KyObjectPickleEnd(KyObjectPickleState *p_pickle) {
  if (p_pickle == nullptr) return nullptr;
  // The pickle is handed over and ends here.
  std::unique_ptr<KyObjectPickleState> t_pickle(p_pickle);
  void *t_taken = nullptr;
  uint32_t t_length = 0;
  // The buffer is taken before the stream closes, and t_bytes holds it until the shared string has
  // been made.
  int t_status = KyStreamTakeBuffer(t_pickle->stream, t_taken, t_length);
  KyOwnedBlock<void> t_bytes(t_taken);
  if (t_pickle->stream != nullptr) KyStreamClose(t_pickle->stream);
  t_pickle.reset();
  if (t_status != kKyStreamDone || t_length == 0) return nullptr;
  return KySharedDataCreate(KyStringSliceMake(static_cast<const char *>(t_bytes.get()), t_length));
}

KySharedData *KyObjectPickle(KyObject *p_object, uint32_t p_card_filter) {
  KyObjectPickleState *t_pickle = KyObjectPickleBegin(false);
  // A null pickle from a failed begin passes through both calls, which test for it.
  KyObjectPickleWrite(t_pickle, p_object, p_card_filter);
  return KyObjectPickleEnd(t_pickle);
}

// ---------------------------------------------------------------------------
// Reading

KyUnpickledObjects::~KyUnpickledObjects() { clear(); }

KyObject *KyUnpickledObjects::take(uint32_t p_index) {
  // The count does not shrink, so the indexes of the other objects stay valid after a take.
  if (p_index >= m_count) return nullptr;
  KyObject *t_object = m_objects.get()[p_index];
  m_objects.get()[p_index] = nullptr;
  return t_object;
}

bool KyUnpickledObjects::append(KyObject *p_object) {
  if (m_count == m_capacity) {
    // Room for 4, then 8, then 16. The new slots replace the old ones only once they are filled,
    // so a failed allocation leaves the list as it was and p_object with the caller.
    uint32_t t_capacity = m_capacity == 0 ? 4 : m_capacity * 2;
    KyOwnedBlock<KyObject *> t_objects(static_cast<KyObject **>(KyMemoryMalloc(sizeof(KyObject *) * t_capacity)));
    if (t_objects == nullptr) return false;
    for (uint32_t i = 0; i < m_count; i++) t_objects.get()[i] = m_objects.get()[i];
    m_objects = std::move(t_objects);
    m_capacity = t_capacity;
  }
  m_objects.get()[m_count++] = p_object;
  return true;
}

void KyUnpickledObjects::clear() {
  // Slots that were taken hold null, which delete ignores. The slot memory is kept for later
  // appends.
  for (uint32_t i = 0; i < m_count; i++) delete m_objects.get()[i];
  m_count = 0;
}

bool KyObjectUnpickleOne(KyStream *p_stream, const char *p_version, KyObject *p_target, KyObject *&r_object) {
  r_object = nullptr;
  uint8_t t_charset = 0;
  if (KyStreamReadUInt8(t_charset, p_stream) != kKyStreamDone) return false;
  KyScopedRestore<bool> t_convert(Kyconvertcharset, t_charset != 0);
  uint8_t t_tag = 0;
  if (LoadFonts(p_stream) != kKyStreamDone || KyStreamReadUInt8(t_tag, p_stream) != kKyStreamDone) {
    ClearFonts();
    return false;
  }
  std::unique_ptr<KyObject> t_object(NewObjectForTag(t_tag, p_target));
  if (t_object == nullptr) {
    ClearFonts();
    return false;
  }
  t_object->setparent(p_target);
  uint8_t t_end = 1;
  // The end byte is read only after the record has loaded. Another value than 0 means the record
  // did not end where it should, and the object is dropped.
  bool t_read = LoadRecord(t_object.get(), t_tag, p_stream, p_version) == kKyStreamDone &&
                KyStreamReadUInt8(t_end, p_stream) == kKyStreamDone && t_end == 0;
  ClearFonts();
  if (!t_read) return false;
  // A pasted card is itself the card of its controls, so only other objects are keyed to the
  // target's card. Without a target, a stack or a current card the data keeps key 0.
  if (t_object->gettype() != kKyObjectTypeCard && p_target != nullptr && p_target->getstack() != nullptr) {
    KyObject *t_card = p_target->getstack()->getcurrentcard();
    if (t_card != nullptr) {
      CardDataRekey t_rekey(t_card->getid());
      t_object->visit(kKyVisitStyleObjectFirst, 0, &t_rekey);
    }
  }
  r_object = t_object.release();
  return true;
}

bool KyObjectUnpickle(const void *p_bytes, uint32_t p_length, KyObject *p_target, KyUnpickledObjects &r_objects) {
  r_objects.clear();
  const uint8_t *t_bytes = static_cast<const uint8_t *>(p_bytes);
  uint32_t t_offset = 0;
  while (t_offset < p_length) {
    uint32_t t_left = p_length - t_offset;
    const uint8_t *t_block = t_bytes + t_offset;
    // The length test comes before memcmp, which would otherwise read past the end of a short
    // buffer.
    bool t_new = t_left >= kBlockMinimum && memcmp(t_block, kHeader5500, kHeaderSize) == 0;
    bool t_old = !t_new && t_left >= kBlockMinimum && memcmp(t_block, kHeader2700, kHeaderSize) == 0;
    uint32_t t_length = 0;
    if (t_new || t_old)
      t_length = uint32_t{t_block[8]} << 24 | uint32_t{t_block[9]} << 16 | uint32_t{t_block[10]} << 8 | t_block[11];
    // The header test comes first, so t_left is at least 12 here and the subtraction cannot wrap.
    // With 20 bytes left, a block may claim at most 8.
    if ((!t_new && !t_old) || t_length > t_left - kBlockMinimum) {
      r_objects.clear();
      return false;
    }
    KyStream *t_stream =
        KyStreamCreateOnMemory(KyStringSliceMake(reinterpret_cast<const char *>(t_block + kBlockMinimum), t_length));
    KyObject *t_read_object = nullptr;
    bool t_read = t_stream != nullptr && KyObjectUnpickleOne(t_stream, t_new ? "5.5" : "2.7", p_target, t_read_object);
    std::unique_ptr<KyObject> t_object(t_read_object);
    if (t_read && t_old) {
      // The newer copy after the older one is the one to take.
      KyObject *t_newer = nullptr;
      // Reads on from where the first copy ended, so it needs that read to have succeeded. A
      // second copy that loads destroys the first object; one that does not leaves it in place.
      if (KyObjectUnpickleOne(t_stream, "5.5", p_target, t_newer)) t_object.reset(t_newer);
    }
    if (t_stream != nullptr) KyStreamClose(t_stream);
    // The list owns the object only when append returns true, so t_object lets go of it after this
    // test and not before.
    if (!t_read || !r_objects.append(t_object.get())) {
      t_object.reset();
      r_objects.clear();
      return false;
    }
    t_object.release();
    t_offset += kBlockMinimum + t_length;
  }
  // Zero bytes never enter the loop and so give false.
  return r_objects.count() != 0;
}

bool KyObjectUnpickle(KySharedData *p_data, KyObject *p_target, KyUnpickledObjects &r_objects) {
  if (p_data == nullptr) {
    r_objects.clear();
    return false;
  }
  return KyObjectUnpickle(p_data->bytes, p_data->length, p_target, r_objects);
}
