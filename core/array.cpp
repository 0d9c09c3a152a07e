// The script array: table, hash, growth, extents, iteration, set and matrix
// operations, arithmetic, splitting and combining, and the two saved forms.
#include "core/array.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/assert.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "core/object_stream.h"
#include "core/text_utils.h"
#include "core/typed_io.h"
#include "platform/host/charclass.h"


// Implements a chained hash table keyed by text and builds the array operations on it. New keys
// enter through lookup or adoptentry, which keep the count, key bytes, saving order and matrix
// extents in step; remove marks the extents for rebuilding. Matrix operations bring the extents up
// to date, then address cells by formatted keys such as "2,3". Splitting, copying, transposing and
// multiplying first reset the fields without freeing them, so they need a target that holds no
// table. The loaders free the old table themselves unless they merge.
const KyArrayPropertyKey Kyarraypropertyorder[kKyArrayPropertyOrderCount] = {
    {"showController", 413}, {"lockLocation", 257},    {"lockLoc", 257},        {"rectangle", 261},
    {"rect", 261},           {"width", 271},           {"height", 254},         {"style", 452},
    {"textSize", 297},       {"fileName", 306},        {"listBehavior", 563},   {"htmlText", 566},
    {"text", 564},           {"menuHistory", 474},     {"forePattern", 245},    {"foregroundPattern", 245},
    {"textPattern", 245},    {"thumbPattern", 245},    {"backPattern", 246},    {"backgroundPattern", 246},
    {"fillPat", 246},        {"hilitePattern", 247},   {"markerPattern", 247},  {"thirdPattern", 247},
    {"borderPattern", 248},  {"topPattern", 249},      {"bottomPattern", 250},  {"shadowPattern", 251},
    {"focusPattern", 252},   {"patterns", 253},
};

namespace {

const KyStringSlice kEmptyKey = {"", 0};

// Entry and key share one block: the struct, the key bytes and a NUL, so a 3-byte key takes
// sizeof(KyArrayEntry) + 4. The hash must come from KyArrayComputeHash, or lookups will miss the
// entry. The order is left for takeorder or copy to fill in.
KyArrayEntry *NewEntry(const char *p_key, uint32_t p_length, uint32_t p_hash) {
  void *t_block;
  if (!KyMemoryAllocate(sizeof(KyArrayEntry) + static_cast<size_t>(p_length) + 1, t_block)) return nullptr;
  KyArrayEntry *t_entry = new (t_block) KyArrayEntry;
  t_entry->next = nullptr;
  t_entry->hash = p_hash;
  t_entry->keylength = p_length;
  if (p_length != 0) memcpy(t_entry->getkeychars(), p_key, p_length);
  t_entry->getkeychars()[p_length] = '\0';
  return t_entry;
}

// Placement new built the entry in raw memory, so the destructor is run by hand before the block
// goes back. The chain is not touched: unlink the entry first.
void FreeEntry(KyArrayEntry *p_entry) {
  p_entry->~KyArrayEntry();
  KyMemoryFree(p_entry);
}

// An entry not yet in a table.
struct EntryFreer {
  void operator()(KyArrayEntry *p_entry) const { FreeEntry(p_entry); }
};
using OwnedEntry = std::unique_ptr<KyArrayEntry, EntryFreer>;

// The hash folds case, so keys that differ in case alone still agree on it and the first test
// serves both modes. Comparing hash and length first spares most byte compares.
bool KeyMatches(const KyArrayEntry *p_entry, uint32_t p_hash, const KyStringSlice &p_key, bool p_exact) {
  if (p_entry->hash != p_hash || p_entry->keylength != p_key.length) return false;
  if (p_key.length == 0) return true;
  if (p_exact) return memcmp(p_entry->getkeychars(), p_key.chars, p_key.length) == 0;
  return KyMemoryCompareCaseless(p_entry->getkeychars(), p_key.chars, p_key.length) == 0;
}

// The slice points into r_text, so the buffer must outlive it. A uint32_t needs at most ten
// digits, which fit in 16 bytes with the NUL.
KyStringSlice FormatIndexKey(char (&r_text)[16], uint32_t p_index) {
  int t_length = snprintf(r_text, sizeof(r_text), "%u", p_index);
  return KyStringSliceMake(r_text, static_cast<uint32_t>(t_length));
}

// Matrix loops count in int64_t, but their values come from int32_t extents, so the casts lose
// nothing. The longest pair, -2147483648 twice, takes 23 characters and a NUL.
KyStringSlice FormatPairKey(char (&r_text)[32], int64_t p_a, int64_t p_b) {
  int t_length = snprintf(r_text, sizeof(r_text), "%d,%d", static_cast<int32_t>(p_a), static_cast<int32_t>(p_b));
  return KyStringSliceMake(r_text, static_cast<uint32_t>(t_length));
}

// A growable byte block for building texts.
struct TextBuilder {
  KyOwnedBlock<char[]> bytes;
  uint32_t length = 0;
  uint32_t capacity = 0;

  // Capacity doubles from 64, so many small appends cost few reallocations: 100 bytes added to an
  // empty builder allocate 128. On false the length is unchanged.
  bool append(const char *p_chars, uint32_t p_count) {
    if (p_count == 0) return true;
    uint64_t t_need = static_cast<uint64_t>(length) + p_count;
    // The sum is made in 64 bits so that it cannot wrap before this test.
    if (t_need > 0xFFFFFF00u) return false;
    if (t_need > capacity) {
      uint64_t t_size = capacity < 64 ? 64 : capacity;
      while (t_size < t_need) t_size *= 2;
      // Doubling can overshoot the limit although the need does not; the exact need is used then,
      // and the cast to 32 bits keeps its value.
      if (t_size > 0xFFFFFF00u) t_size = t_need;
      if (!KyMemoryReallocate(bytes, static_cast<size_t>(t_size))) return false;
      capacity = static_cast<uint32_t>(t_size);
    }
    memcpy(bytes.get() + length, p_chars, p_count);
    length = static_cast<uint32_t>(t_need);
    return true;
  }
  bool appendchar(char p_char) { return append(&p_char, 1); }
  void release() {
    bytes.reset();
    length = capacity = 0;
  }
  // Hands the text over (null when empty).
  void take(char *&r_text, uint32_t &r_length) {
    if (length == 0) {
      release();
      r_text = nullptr;
      r_length = 0;
      return;
    }
    // The caller now owns the bytes. No NUL is added, so r_length alone bounds the text.
    r_text = bytes.release();
    r_length = length;
    length = capacity = 0;
  }
};

// Cuts a text at a delimiter; a delimiter at the very end makes no extra
// piece, and an empty text no piece at all.
struct PieceCutter {
  const char *cursor;
  const char *end;

  PieceCutter(const KyStringSlice &p_text) : cursor(p_text.chars), end(p_text.chars + p_text.length) {}
  // The piece points into the source text, which must outlive it. Cut at commas, "a,,b," gives
  // "a", "" and "b"; the cursor then equals end and the next call answers false.
  bool next(char p_delimiter, KyStringSlice &r_piece) {
    if (cursor == nullptr || cursor >= end) return false;
    const char *t_found = static_cast<const char *>(memchr(cursor, p_delimiter, static_cast<size_t>(end - cursor)));
    const char *t_stop = t_found != nullptr ? t_found : end;
    r_piece = KyStringSliceMake(cursor, static_cast<uint32_t>(t_stop - cursor));
    cursor = t_found != nullptr ? t_found + 1 : end;
    return true;
  }
};

}  // namespace

// Folding each character gives "Name" and "name" one hash, which caseless lookup depends on. For
// "12" the steps are 49, then 49 * 9 + 50 = 491, which falls in bucket 491 & 7 = 3 of 8. Overflow
// wraps, as unsigned arithmetic does. An empty key hashes to 0 and its pointer is not read.
uint32_t KyArrayComputeHash(const char *p_chars, uint32_t p_length) {
  uint32_t t_hash = 0;
  for (uint32_t i = 0; i < p_length; i++) t_hash = t_hash * 9 + KyCharFold(static_cast<uint8_t>(p_chars[i]));
  return t_hash;
}

// ---------------------------------------------------------------------------
// The table

KyArray::KyArray()
    : m_buckets(nullptr), m_capacity(0), m_count(0), m_key_bytes(0), m_next_order(0),
      m_matrix_state(kKyArrayBuildExtents), m_extents(nullptr) {}

// A constructor cannot report failure: if the buckets cannot be had, the capacity stays 0 and
// lookup tries again at the first add.
KyArray::KyArray(uint32_t p_buckets) : KyArray() { create(p_buckets); }

// Overwrites the fields without freeing them, so an array with a table must go through free first.
// Zero buckets is valid and leaves the allocation to the first add.
bool KyArray::create(uint32_t p_buckets) {
  initempty();
  if (p_buckets == 0) return true;
  return allocatebuckets(p_buckets);
}

// Frees nothing. The caller must hold no table, have freed it, or have handed it on as move does.
// The build state lets the first key start a new set of extents.
void KyArray::initempty() {
  m_buckets = nullptr;
  m_capacity = 0;
  m_count = 0;
  m_key_bytes = 0;
  m_next_order = 0;
  m_matrix_state = kKyArrayBuildExtents;
  m_extents = nullptr;
}

// The chain heads must start as null, since pushentry links each new entry to whatever its bucket
// holds.
bool KyArray::allocatebuckets(uint32_t p_buckets) {
  KyArrayEntry **t_buckets;
  if (!KyMemoryNewArray(p_buckets, t_buckets)) return false;
  m_buckets = t_buckets;
  m_capacity = p_buckets;
  return true;
}

// Takes over the table without copying entries, so pointers to them stay valid. What this array
// held is not freed; it must be empty beforehand. The source ends empty and marked as no matrix,
// so keys added to it next collect no extents.
void KyArray::move(KyArray &x_other) {
  if (&x_other == this) return;
  m_buckets = x_other.m_buckets;
  m_capacity = x_other.m_capacity;
  m_count = x_other.m_count;
  m_key_bytes = x_other.m_key_bytes;
  m_next_order = x_other.m_next_order;
  m_matrix_state = x_other.m_matrix_state;
  m_extents = x_other.m_extents;
  x_other.initempty();
  x_other.m_matrix_state = kKyArrayNotMatrix;
}

// Needs a nonzero capacity. The mask yields an index below m_capacity, and lookup, remove,
// adoptentry, grow and nextbucket must work it out the same way to reach the entry again.
void KyArray::pushentry(KyArrayEntry *p_entry) {
  uint32_t t_index = p_entry->hash & (m_capacity - 1);
  p_entry->next = m_buckets[t_index];
  m_buckets[t_index] = p_entry;
}

// Saved data may write a key twice. Keeping both would leave an entry no
// lookup reaches, and every read reverses the chain, so which one answers
// would flip with each save: the later entry takes the earlier one's place
// instead. Without a repeated key this is the plain front push.
bool KyArray::adoptentry(KyArrayEntry *p_entry) {
  KyStringSlice t_key = p_entry->getkey();
  // t_link is the address of the pointer that leads to an entry, a bucket head or a next field, so
  // replacing the first of a chain needs no special case. The capacity must not be zero; both
  // loaders see to that before they read entries.
  for (KyArrayEntry **t_link = &m_buckets[p_entry->hash & (m_capacity - 1)]; *t_link != nullptr;
       t_link = &(*t_link)->next) {
    KyArrayEntry *t_earlier = *t_link;
    if (!KeyMatches(t_earlier, p_entry->hash, t_key, true)) continue;
    // Equal keys: the count, the key bytes, the extents and the key's
    // place in the saved order stand. Keys that differ in case stay apart,
    // as a case-sensitive array holds them.
    p_entry->next = t_earlier->next;
    p_entry->order = t_earlier->order;
    *t_link = p_entry;
    FreeEntry(t_earlier);
    return true;
  }
  // This is the step that can fail, so it comes before the entry is counted or linked: on false
  // the caller still owns p_entry.
  if (!takeorder(p_entry->order)) return false;
  // A failed grow is ignored, because the old table goes on working with longer chains.
  if (m_capacity < m_count) grow(0);
  m_count += 1;
  addkeytoextents(t_key);
  m_key_bytes += t_key.length + 1;
  pushentry(p_entry);
  return true;
}

// Numbers rise with each new key and removals leave gaps, so the counter can run out while the
// table is small. At UINT32_MAX the entries are renumbered from 0 in their present order: 5, 9 and
// 40 become 0, 1 and 2, and the new key gets 3. False means the sort failed, for instance for want
// of memory.
bool KyArray::takeorder(uint32_t &r_order) {
  if (m_next_order == UINT32_MAX) {
    KyOwnedBlock<KySortRecord[]> t_records;
    uint32_t t_count;
    if (!sortedentries(false, t_records, t_count)) return false;
    for (uint32_t i = 0; i < t_count; i++) static_cast<KyArrayEntry *>(t_records[i].payload)->order = i;
    m_next_order = t_count;
  }
  r_order = m_next_order++;
  return true;
}

// Sorts by key text, or by order number for saving. The records point at live entries, so none may
// be removed while the records are in use. An empty array succeeds with a null block and a count
// of 0.
bool KyArray::sortedentries(bool p_by_key, KyOwnedBlock<KySortRecord[]> &r_records, uint32_t &r_count) const {
  r_records.reset();
  r_count = 0;
  if (m_count == 0) return true;
  KySortRecord *t_block;
  if (!KyMemoryNewArray(m_count, t_block)) return false;
  KyOwnedBlock<KySortRecord[]> t_owned(t_block);
  KySortRecord *t_records = t_block;
  uint32_t t_count = 0;
  uint32_t t_bucket = 0;
  // The count test keeps the writes inside the block, which has room for m_count records.
  for (KyArrayEntry *t_entry = nextentry(t_bucket, nullptr); t_entry != nullptr && t_count < m_count;
       t_entry = nextentry(t_bucket, t_entry)) {
    if (p_by_key)
      t_records[t_count].key = t_entry->getkeychars();
    else
      t_records[t_count].number = t_entry->order;
    t_records[t_count].payload = t_entry;
    t_count++;
  }
  if (!KySortRecords(t_records, t_count, kKySortAscending, p_by_key ? kKySortTypeText : kKySortTypeNumeric))
    return false;
  // Handed over only after the sort, so a failure leaves the caller with null and 0 while t_owned
  // frees the block.
  r_records = std::move(t_owned);
  r_count = t_count;
  return true;
}

// With 0 the table doubles, or starts at 8; otherwise it takes the given size, which must not be
// zero. Entries are relinked, not copied, so pointers to them survive, but their chains change, so
// never grow in the middle of a walk. On false the old table is untouched.
bool KyArray::grow(uint32_t p_buckets) {
  uint32_t t_new = p_buckets;
  if (t_new == 0) {
    if (m_capacity == 0)
      t_new = 8;
    else if (m_capacity > 0x40000000u)
      return false;
    else
      t_new = m_capacity * 2;
  }
  KyArrayEntry **t_buckets;
  if (!KyMemoryNewArray(t_new, t_buckets)) return false;
  for (uint32_t i = 0; i < m_capacity; i++) {
    KyArrayEntry *t_entry = m_buckets[i];
    while (t_entry != nullptr) {
      // Read before the push below overwrites the entry's next pointer.
      KyArrayEntry *t_next = t_entry->next;
      uint32_t t_index = t_entry->hash & (t_new - 1);
      t_entry->next = t_buckets[t_index];
      t_buckets[t_index] = t_entry;
      t_entry = t_next;
    }
  }
  KyMemoryFree(m_buckets);
  m_buckets = t_buckets;
  m_capacity = t_new;
  return true;
}

// Null means the key is absent, or with p_add that memory ran out. Without p_exact, "Name" finds
// an entry "name" and returns it instead of adding a second one. A new entry keeps the spelling of
// p_key and starts with a default value, which the caller fills in. Adding may grow the table, so
// it must not happen during a walk of this array.
KyArrayEntry *KyArray::lookup(const KyStringSlice &p_key, bool p_exact, bool p_add) {
  uint32_t t_hash = KyArrayComputeHash(p_key.chars, p_key.length);
  if (m_capacity != 0) {
    for (KyArrayEntry *t_entry = m_buckets[t_hash & (m_capacity - 1)]; t_entry != nullptr; t_entry = t_entry->next)
      if (KeyMatches(t_entry, t_hash, p_key, p_exact)) return t_entry;
  }
  if (!p_add) return nullptr;
  if (m_capacity == 0) {
    if (!allocatebuckets(8)) return nullptr;
  } else if (m_capacity < m_count) {
    // A failed doubling leaves longer chains, not a broken table.
    grow(0);
  }
  KyArrayEntry *t_entry = NewEntry(p_key.chars, p_key.length, t_hash);
  if (t_entry == nullptr) return nullptr;
  // The entry is in no chain yet, so it is freed directly, and the count and key bytes stay as
  // they were.
  if (!takeorder(t_entry->order)) {
    FreeEntry(t_entry);
    return nullptr;
  }
  m_count += 1;
  addkeytoextents(t_entry->getkey());
  // The extra byte is for the separator that listkeys writes, so m_key_bytes is always enough for
  // its buffer.
  m_key_bytes += p_key.length + 1;
  pushentry(t_entry);
  return t_entry;
}

// Index 7 is simply the key "7"; there is no separate numeric storage. Digits have no case, so the
// exact compare loses nothing.
KyArrayEntry *KyArray::lookupindex(uint32_t p_index, bool p_add) {
  char t_text[16];
  return lookup(FormatIndexKey(t_text, p_index), true, p_add);
}

void KyArray::removekey(const KyStringSlice &p_key, bool p_exact) {
  KyArrayEntry *t_entry = lookup(p_key, p_exact, false);
  if (t_entry != nullptr) remove(t_entry);
}

// Frees the entry, so p_entry and any slice of its key or value are dead afterwards; a walk must
// fetch the next entry first, as intersect does. The bucket count never shrinks.
void KyArray::remove(KyArrayEntry *p_entry) {
  if (p_entry == nullptr || m_capacity == 0) return;
  KyArrayEntry **t_link = &m_buckets[p_entry->hash & (m_capacity - 1)];
  while (*t_link != nullptr && *t_link != p_entry) t_link = &(*t_link)->next;
  // The entry is this table's, so its chain holds it.
  KY_ASSERT(*t_link != nullptr);
  if (*t_link == nullptr) return;
  *t_link = p_entry->next;
  m_count -= 1;
  // Must take off exactly what was added with the key, its length and one byte.
  m_key_bytes -= p_entry->keylength + 1;
  FreeEntry(p_entry);
  afterremoval();
}

// Removing a key may narrow a range, and the extents alone cannot tell by how much, so they are
// dropped and rebuilt when next needed. An emptied array returns to the build state, so its next
// key starts afresh.
void KyArray::afterremoval() { dropextents(m_count == 0 ? kKyArrayBuildExtents : kKyArrayRecomputeExtents); }

// The state byte has two meanings: the number of dimensions while m_extents is set, and one of the
// named states while it is null. Pointer and state therefore have to change together.
void KyArray::dropextents(uint8_t p_state) {
  KyMemoryFree(m_extents);
  m_extents = nullptr;
  m_matrix_state = p_state;
}

// Also works on an array without a table, and ends in the initempty state, so the array can be
// filled or freed again.
void KyArray::free() {
  for (uint32_t i = 0; i < m_capacity; i++) {
    KyArrayEntry *t_entry = m_buckets[i];
    while (t_entry != nullptr) {
      KyArrayEntry *t_next = t_entry->next;
      FreeEntry(t_entry);
      t_entry = t_next;
    }
  }
  KyMemoryFree(m_buckets);
  KyMemoryFree(m_extents);
  initempty();
}

// The target must hold no table. It gets the same number of buckets, so an entry keeps its index
// and needs no rehash. Order numbers are copied too, so both arrays save their keys in the same
// order. On false the target is empty.
bool KyArray::copy(const KyArray &p_other) {
  initempty();
  if (p_other.m_capacity != 0 && !allocatebuckets(p_other.m_capacity)) return false;
  for (uint32_t i = 0; i < p_other.m_capacity; i++) {
    for (KyArrayEntry *t_source = p_other.m_buckets[i]; t_source != nullptr; t_source = t_source->next) {
      KyArrayEntry *t_entry = NewEntry(t_source->getkeychars(), t_source->keylength, t_source->hash);
      if (t_entry == nullptr || !t_entry->value.copyfrom(t_source->value)) {
        if (t_entry != nullptr) FreeEntry(t_entry);
        // free walks the chains and not the count, so it releases the partial copy although
        // m_count is still 0.
        free();
        return false;
      }
      t_entry->order = t_source->order;
      // Pushed on the front: each chain ends up reversed.
      t_entry->next = m_buckets[i];
      m_buckets[i] = t_entry;
    }
  }
  if (p_other.m_extents != nullptr) {
    KyArrayExtent *t_extents;
    // While extents exist the state byte is their number, so it sizes both the block and the copy.
    if (!KyMemoryNewArray(p_other.m_matrix_state, t_extents)) {
      free();
      return false;
    }
    memcpy(t_extents, p_other.m_extents, sizeof(KyArrayExtent) * p_other.m_matrix_state);
    m_extents = t_extents;
  }
  m_count = p_other.m_count;
  m_key_bytes = p_other.m_key_bytes;
  m_next_order = p_other.m_next_order;
  m_matrix_state = p_other.m_matrix_state;
  return true;
}

// ---------------------------------------------------------------------------
// Matrix extents

void KyArray::addkeytoextents(const KyStringSlice &p_key) {
  // Widens the ranges to take in one key, or gives up on a matrix. With extents 1 to 2 by 1 to 2,
  // the key "3,1" makes the first range 1 to 3, while the key "3" has one part instead of two and
  // drops the extents.
  uint32_t t_dimensions = 0;
  if (m_extents == nullptr) {
    // Only the build state may start new extents. In the recompute state the earlier keys would be
    // missed, so the rebuild is left to recomputeextents, and an array marked as no matrix stays
    // so.
    if (m_matrix_state != kKyArrayBuildExtents) return;
    m_matrix_state = kKyArrayNotMatrix;
  } else {
    t_dimensions = m_matrix_state;
  }
  uint32_t t_parts = 1;
  for (uint32_t i = 0; i < p_key.length; i++)
    if (p_key.chars[i] == ',') t_parts++;
  if (t_dimensions != 0 && t_parts != t_dimensions) {
    dropextents(kKyArrayNotMatrix);
    return;
  }
  KyArrayExtent *t_extents = m_extents;
  if (t_extents == nullptr && (t_parts > 255 || !KyMemoryNewArray(t_parts, t_extents))) {
    // The state byte cannot count more dimensions than that.
    dropextents(kKyArrayNotMatrix);
    return;
  }
  const char *t_cursor = p_key.chars;
  const char *t_end = p_key.chars + p_key.length;
  for (uint32_t d = 0; d < t_parts; d++) {
    const char *t_comma = t_cursor;
    while (t_comma < t_end && *t_comma != ',') t_comma++;
    int32_t t_value;
    if (!KyNumberParseInt32(KyStringSliceMake(t_cursor, static_cast<uint32_t>(t_comma - t_cursor)), t_value)) {
      // A block made for a first key is not in m_extents yet, so dropextents would not free it.
      if (t_extents != m_extents) KyMemoryFree(t_extents);
      dropextents(kKyArrayNotMatrix);
      return;
    }
    // The first key sets both ends of each range to its own numbers; later keys can only widen
    // them.
    if (t_extents != m_extents) {
      t_extents[d].from = t_value;
      t_extents[d].to = t_value;
    } else {
      // An earlier dimension may be widened before a later part fails to parse. No half-made
      // update survives, since the whole set is dropped then.
      if (t_value < t_extents[d].from) t_extents[d].from = t_value;
      if (t_value > t_extents[d].to) t_extents[d].to = t_value;
    }
    t_cursor = t_comma + 1;
  }
  m_extents = t_extents;
  m_matrix_state = static_cast<uint8_t>(t_parts);
}

// Does nothing unless a removal asked for a rebuild. Switching to the build state lets the first
// key start the extents, and the walk ends at the first key that rules out a matrix. An array
// without entries stays in the build state.
void KyArray::recomputeextents() {
  if (m_matrix_state != kKyArrayRecomputeExtents || m_extents != nullptr) return;
  m_matrix_state = kKyArrayBuildExtents;
  for (uint32_t i = 0; i < m_capacity; i++)
    for (KyArrayEntry *t_entry = m_buckets[i]; t_entry != nullptr; t_entry = t_entry->next) {
      addkeytoextents(t_entry->getkey());
      if (m_matrix_state == kKyArrayNotMatrix) return;
    }
}

// True when the box spanned by the extents has as many cells as the array has entries: keys from
// "1,1" to "2,3" span 2 * 3 = 6 cells and need 6 entries. An empty array has no extents and
// answers false. Not const, because the extents may be rebuilt here.
bool KyArray::isnumeric() {
  recomputeextents();
  if (m_extents == nullptr) return false;
  uint64_t t_product = 1;
  for (uint32_t d = 0; d < m_matrix_state; d++) {
    // The difference is taken in 64 bits, since bounds of opposite sign can lie further apart than
    // an int32_t can hold. Leaving once the product passes the count also keeps it from
    // overflowing when there are many dimensions.
    t_product *= static_cast<uint64_t>(static_cast<int64_t>(m_extents[d].to) - m_extents[d].from + 1);
    if (t_product > m_count) return false;
  }
  return t_product == m_count;
}

// True for one dimension that runs from 1 up without gaps. isnumeric must come first: it brings
// the extents up to date and rules out null before they are read.
bool KyArray::isvector() { return isnumeric() && m_matrix_state == 1 && m_extents[0].from == 1; }

// The number of indexes in a range: 2 to 5 gives 4. Being const it cannot rebuild, so call
// isnumeric or recomputeextents first; after a removal it answers 0 until then.
uint32_t KyArray::extent(uint32_t p_dimension) const {
  if (m_extents == nullptr || p_dimension >= m_matrix_state) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(m_extents[p_dimension].to) - m_extents[p_dimension].from + 1);
}

// Writes one "from,to" line per dimension, so a 2 by 3 matrix counted from 1 gives "1,2" and
// "1,3". An array that is no matrix gives empty text and still returns true.
bool KyArray::listextents(KyEvalContext &r_context) {
  r_context.clear();
  recomputeextents();
  if (m_extents == nullptr) return true;
  for (uint32_t d = 0; d < m_matrix_state; d++) {
    if (d != 0 && !r_context.appendnewline()) return false;
    if (!r_context.appendformat("%d,%d", m_extents[d].from, m_extents[d].to)) return false;
  }
  return true;
}

// Keys come in chain order, neither sorted nor in the order they were added. The buffer holds each
// key plus one byte: "a" and "bc" reserve 5 bytes and use 4.
bool KyArray::listkeys(KyEvalContext &r_context) const {
  if (m_count == 0) {
    r_context.clear();
    return true;
  }
  char *t_block;
  if (!KyMemoryAllocate(m_key_bytes, t_block)) return false;
  uint32_t t_offset = 0;
  uint32_t t_bucket = 0;
  for (KyArrayEntry *t_entry = nextentry(t_bucket, nullptr); t_entry != nullptr;
       t_entry = nextentry(t_bucket, t_entry)) {
    if (t_offset != 0) t_block[t_offset++] = '\n';
    memcpy(t_block + t_offset, t_entry->getkeychars(), t_entry->keylength);
    t_offset += t_entry->keylength;
  }
  // The block is not freed here, because the context takes it over.
  r_context.grabbuffer(t_block, t_offset);
  return true;
}

// The pointers lead into the entries, so they last only as long as those entries stay in the
// array. At most p_max are written, and the result says how many.
uint32_t KyArray::listentries(const char **r_keys, uint32_t p_max) const {
  uint32_t t_count = 0;
  uint32_t t_bucket = 0;
  for (KyArrayEntry *t_entry = nextentry(t_bucket, nullptr); t_entry != nullptr && t_count < p_max;
       t_entry = nextentry(t_bucket, t_entry))
    r_keys[t_count++] = t_entry->getkeychars();
  return t_count;
}

// ---------------------------------------------------------------------------
// Iteration

KyArrayEntry *KyArray::nextentry(uint32_t &x_bucket, KyArrayEntry *p_previous) const {
  // Start with x_bucket 0 and a null entry, then pass both back on each call. x_bucket is the
  // bucket of p_previous, so when that chain ends the search resumes one bucket later. Adding may
  // rehash the table and removing may free p_previous, so do neither between calls.
  if (p_previous != nullptr && p_previous->next != nullptr) return p_previous->next;
  uint32_t t_start = p_previous != nullptr ? x_bucket + 1 : x_bucket;
  for (uint32_t i = t_start; i < m_capacity; i++)
    if (m_buckets[i] != nullptr) {
      x_bucket = i;
      return m_buckets[i];
    }
  // Parked past the last bucket, so a further call with a null entry finds nothing instead of
  // starting over.
  x_bucket = m_capacity;
  return nullptr;
}

// The same walk without a counter: the bucket is worked out again from the previous entry's hash,
// so the entry is all the state a caller keeps.
KyArrayEntry *KyArray::nextbucket(KyArrayEntry *p_previous) const {
  uint32_t t_start = 0;
  if (p_previous != nullptr) {
    if (p_previous->next != nullptr) return p_previous->next;
    if (m_capacity == 0) return nullptr;
    t_start = (p_previous->hash & (m_capacity - 1)) + 1;
  }
  for (uint32_t i = t_start; i < m_capacity; i++)
    if (m_buckets[i] != nullptr) return m_buckets[i];
  return nullptr;
}

// x_counter has two meanings. In index order it is the offset from the first index, so with
// extents 1 to 3 the values 0, 1 and 2 look up "1", "2" and "3"; otherwise it is the bucket for
// nextentry. Start it at 0 and keep to one mode. Index order uses the extents as they stand and
// ends at once without them, so have them rebuilt beforehand.
KyArrayEntry *KyArray::nextelement(uint32_t &x_counter, KyArrayEntry *p_previous, bool p_index_order,
                                   const KyEvalContext &p_context) {
  KyArrayEntry *t_entry;
  if (p_index_order) {
    if (m_extents == nullptr) return nullptr;
    int64_t t_index = static_cast<int64_t>(m_extents[0].from) + x_counter;
    if (t_index > m_extents[0].to) return nullptr;
    char t_text[16];
    int t_length = snprintf(t_text, sizeof(t_text), "%d", static_cast<int32_t>(t_index));
    // A gap in the indexes gives null, just as the end does.
    t_entry = lookup(KyStringSliceMake(t_text, static_cast<uint32_t>(t_length)), true, false);
    x_counter += 1;
  } else {
    t_entry = nextentry(x_counter, p_previous);
  }
  // A value held purely as a number is given its text here, so the caller can read it as a string.
  if (t_entry != nullptr && t_entry->value.getformat() == kKyValueFormatNumber) t_entry->value.tostring(p_context);
  return t_entry;
}

// Looks at this level only: one nested array settles the answer, so there is no need to search
// inside it.
bool KyArray::hasarrays() const {
  for (uint32_t i = 0; i < m_capacity; i++)
    for (KyArrayEntry *t_entry = m_buckets[i]; t_entry != nullptr; t_entry = t_entry->next)
      if (t_entry->value.isarray()) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Element-wise arithmetic

namespace {

// The result of one step, or false with the error added.
bool ApplyOne(uint32_t p_operator, double p_left, double p_right, double &r_result) {
  // One step for a pair of numbers; r_result is written on success only. The callers clear errno
  // first, since a value left from earlier work would count as a failure here.
  double t_result;
  switch (p_operator) {
    case kKyArrayOperatorTimes:
      t_result = p_left * p_right;
      break;
    case kKyArrayOperatorPlus:
      t_result = p_left + p_right;
      break;
    case kKyArrayOperatorMinus:
      t_result = p_left - p_right;
      break;
    case kKyArrayOperatorDiv:
    case kKyArrayOperatorMod:
    case kKyArrayOperatorWrap: {
      // The three whole-number operators share this quotient: 7 div 2 is trunc(3.5) = 3, and -7
      // mod 2 is -1, as fmod keeps the sign of the left side.
      double t_quotient = p_left / p_right;
      // A quotient out of range, such as 1e300 / 1e-300, is turned into HUGE_VAL. Without this,
      // mod could give a finite result and pass the test below.
      if (std::isinf(t_quotient) || errno != 0) {
        t_result = HUGE_VAL;
        break;
      }
      if (p_operator == kKyArrayOperatorDiv)
        t_result = std::trunc(t_quotient);
      else if (p_operator == kKyArrayOperatorMod)
        t_result = std::fmod(p_left, p_right);
      else
        t_result = KyNumberWrap(p_left, p_right);
      break;
    }
    default:
      t_result = p_left / p_right;
      break;
  }
  // Every result that is not finite fails: -1/0 and 0/0 are as much a
  // division by zero as 1/0.
  if (!std::isfinite(t_result) || errno != 0) {
    // Cleared so that this failure does not make a later step fail as well.
    errno = 0;
    KyExecErrorAdd(p_right == 0 ? kKyErrorDivisionByZero : kKyErrorArithmeticOverflow, 0, 0);
    return false;
  }
  r_result = t_result;
  return true;
}

}  // namespace

// An array on the right is paired with this one key by key; anything else has to convert to a
// number, which is then applied to each element.
bool KyArray::applyoperator(KyEvalContext &p_context, uint32_t p_operator) {
  KyVariableValue *t_value = p_context.getarray();
  if (t_value != nullptr) return applyoperatorwith(p_context, t_value->getarray(), 0, p_operator);
  if (!p_context.ensurenumber()) return false;
  return applyoperatorwith(p_context, nullptr, p_context.getnumber(), p_operator);
}

// Works in place, so a failure part way leaves the elements before it changed. With an array on
// the right, that array's keys decide: {a: 1, b: 2} plus {a: 10} gives a = 11 and leaves b alone,
// while a right-hand key that this array lacks fails.
bool KyArray::applyoperatorwith(const KyEvalContext &p_context, const KyArray *p_other, double p_number,
                                uint32_t p_operator) {
  errno = 0;
  if (p_other != nullptr) {
    uint32_t t_bucket = 0;
    for (KyArrayEntry *t_right = p_other->nextentry(t_bucket, nullptr); t_right != nullptr;
         t_right = p_other->nextentry(t_bucket, t_right)) {
      KyArrayEntry *t_left = lookup(t_right->getkey(), false, false);
      double t_a, t_b, t_result;
      if (t_left == nullptr || !t_left->value.getnumber(p_context, t_a) || !t_right->value.getnumber(p_context, t_b))
        return false;
      if (!ApplyOne(p_operator, t_a, t_b, t_result)) return false;
      // Both operands were read before this write, so an array can be combined with itself.
      t_left->value.setnumber(t_result);
    }
    return true;
  }
  uint32_t t_bucket = 0;
  for (KyArrayEntry *t_left = nextentry(t_bucket, nullptr); t_left != nullptr; t_left = nextentry(t_bucket, t_left)) {
    double t_a, t_result;
    if (!t_left->value.getnumber(p_context, t_a)) return false;
    if (!ApplyOne(p_operator, t_a, p_number, t_result)) return false;
    t_left->value.setnumber(t_result);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Set operations

void KyArray::intersect(const KyArray &p_other, bool p_recursive) {
  // Keeps the entries whose key p_other has too, ignoring case, each with its own value: keys a,
  // b, c against b, c, d leave b and c. With itself nothing could change, so it returns early.
  if (&p_other == this) return;
  for (uint32_t i = 0; i < m_capacity; i++) {
    KyArrayEntry *t_entry = m_buckets[i];
    while (t_entry != nullptr) {
      // Fetched before remove can free the entry. remove neither resizes nor reorders the table,
      // so the walk goes on undisturbed.
      KyArrayEntry *t_next = t_entry->next;
      // With p_add false, lookup changes nothing, which is what permits the const_cast.
      KyArrayEntry *t_match = const_cast<KyArray &>(p_other).lookup(t_entry->getkey(), false, false);
      if (t_match == nullptr)
        remove(t_entry);
      else if (p_recursive && t_entry->value.isarray() && t_match->value.isarray())
        t_entry->value.getarray()->intersect(*t_match->value.getarray(), true);
      t_entry = t_next;
    }
  }
}

// Adds the keys this array lacks; a key that both have, ignoring case, keeps the value here. {a:
// 1} with {a: 9, b: 2} gives a = 1, b = 2. The walk runs over p_other while this table may grow,
// so the two must be different arrays. On false the entries added so far remain.
bool KyArray::unionwith(const KyArray &p_other, bool p_recursive) {
  if (&p_other == this) return true;
  uint32_t t_bucket = 0;
  for (KyArrayEntry *t_source = p_other.nextentry(t_bucket, nullptr); t_source != nullptr;
       t_source = p_other.nextentry(t_bucket, t_source)) {
    KyArrayEntry *t_entry = lookup(t_source->getkey(), false, false);
    if (t_entry == nullptr) {
      // The copy is made before the entry exists, so it cannot include it.
      KyVariableValue t_copy;
      if (!t_copy.copyfrom(t_source->value)) return false;
      t_entry = lookup(t_source->getkey(), false, true);
      if (t_entry == nullptr) return false;
      // Swapping in the finished copy leaves no step that is checked for failure after the key has
      // been added.
      t_entry->value.exchange(t_copy);
    } else if (p_recursive && t_source->value.isarray()) {
      if (!t_entry->value.unionwith(t_source->value, true)) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Matrix operations

bool KyArray::transpose(KyArray &p_source) {
  // The fields are reset without being freed, so this array must hold no table and must not be
  // p_source.
  initempty();
  if (!p_source.isnumeric() || p_source.m_matrix_state != 2) return false;
  // One bucket for each cell means the table never grows while it is filled.
  if (!create(p_source.m_count)) return false;
  KyArrayExtent t_rows = p_source.m_extents[0];
  KyArrayExtent t_columns = p_source.m_extents[1];
  // With int64_t counters the loop can end even when a bound is INT32_MAX; an int32_t would
  // overflow on the last step.
  for (int64_t i = t_columns.from; i <= t_columns.to; i++)
    for (int64_t j = t_rows.from; j <= t_rows.to; j++) {
      char t_text[32];
      // Row and column change places: source cell "2,3" is copied to "3,2", so a 2 by 3 matrix
      // becomes 3 by 2.
      KyArrayEntry *t_source = p_source.lookup(FormatPairKey(t_text, j, i), false, false);
      KyArrayEntry *t_entry = t_source != nullptr ? lookup(FormatPairKey(t_text, i, j), true, true) : nullptr;
      if (t_entry == nullptr || !t_entry->value.copyfrom(t_source->value)) {
        free();
        return false;
      }
    }
  return true;
}

// Cell "i,k" is the sum over j of p_a's "i,j" times p_b's "j,k", so a 2 by 3 times a 3 by 4 matrix
// gives 2 by 4. The result keeps the row numbers of p_a and the column numbers of p_b. This array
// must hold no table and be neither operand. On false it is empty.
bool KyArray::multiply(KyEvalContext &p_context, KyArray &p_a, KyArray &p_b) {
  initempty();
  if (!p_a.isnumeric() || p_a.m_matrix_state != 2 || !p_b.isnumeric() || p_b.m_matrix_state != 2) return false;
  // Only the sizes are compared here. If p_a's columns run 1 to 2 and p_b's rows 0 to 1, the sizes
  // agree, but the lookup of row 2 finds nothing and the product fails.
  if (p_a.extent(1) != p_b.extent(0)) return false;
  uint64_t t_cells = static_cast<uint64_t>(p_a.extent(0)) * p_b.extent(1);
  if (t_cells > 0x40000000u || !create(static_cast<uint32_t>(t_cells))) return false;
  KyArrayExtent t_rows = p_a.m_extents[0];
  KyArrayExtent t_inner = p_a.m_extents[1];
  KyArrayExtent t_columns = p_b.m_extents[1];
  for (int64_t i = t_rows.from; i <= t_rows.to; i++)
    for (int64_t k = t_columns.from; k <= t_columns.to; k++) {
      // Where long double is wider than double, the sum loses less to rounding; it is narrowed
      // once, when stored.
      long double t_sum = 0;
      for (int64_t j = t_inner.from; j <= t_inner.to; j++) {
        // One buffer serves both keys, because the first lookup is done before the second key is
        // formatted.
        char t_text[32];
        KyArrayEntry *t_left = p_a.lookup(FormatPairKey(t_text, i, j), false, false);
        KyArrayEntry *t_right = p_b.lookup(FormatPairKey(t_text, j, k), false, false);
        double t_x, t_y;
        if (t_left == nullptr || t_right == nullptr || !t_left->value.getnumber(p_context, t_x) ||
            !t_right->value.getnumber(p_context, t_y)) {
          free();
          return false;
        }
        t_sum += static_cast<long double>(t_x) * t_y;
      }
      char t_text[32];
      KyArrayEntry *t_entry = lookup(FormatPairKey(t_text, i, k), true, true);
      if (t_entry == nullptr) {
        free();
        return false;
      }
      t_entry->value.setnumber(static_cast<double>(t_sum));
    }
  return true;
}

// ---------------------------------------------------------------------------
// Splitting

bool KyArray::split(const KyStringSlice &p_text, char p_element_delimiter, char p_key_delimiter) {
  // Without a key delimiter the pieces are numbered from 1. With one, "a=1&b&a=2" cut at "&" and
  // "=" gives a = "2" and b = "": a repeated key finds its earlier entry and overwrites the value.
  // The array must hold no table at the start, and it is empty again after a failure.
  if (!create(8)) return false;
  PieceCutter t_cutter(p_text);
  KyStringSlice t_piece;
  uint32_t t_index = 0;
  while (t_cutter.next(p_element_delimiter, t_piece)) {
    KyArrayEntry *t_entry;
    KyStringSlice t_value = t_piece;
    if (p_key_delimiter == '\0') {
      t_entry = lookupindex(++t_index, true);
    } else {
      // The first key delimiter decides, so "a=b=c" gives the key "a" and the value "b=c".
      const char *t_found = t_piece.length != 0 ? static_cast<const char *>(memchr(t_piece.chars, p_key_delimiter, t_piece.length)) : nullptr;
      KyStringSlice t_key = t_piece;
      t_value = kEmptyKey;
      if (t_found != nullptr) {
        t_key.length = static_cast<uint32_t>(t_found - t_piece.chars);
        t_value = KyStringSliceMake(t_found + 1, t_piece.length - t_key.length - 1);
      }
      t_entry = lookup(t_key, true, true);
    }
    if (t_entry == nullptr || !t_entry->value.setstring(t_value)) {
      free();
      return false;
    }
  }
  return true;
}

// Turns a list into a set: each piece becomes a key, and a repeated piece finds its own entry
// again. combineasset goes the other way, but does not restore the order of the list.
bool KyArray::splitasset(const KyStringSlice &p_text, char p_delimiter) {
  if (!create(8)) return false;
  PieceCutter t_cutter(p_text);
  KyStringSlice t_piece;
  while (t_cutter.next(p_delimiter, t_piece)) {
    KyArrayEntry *t_entry = lookup(t_piece, true, true);
    if (t_entry == nullptr) {
      free();
      return false;
    }
    t_entry->value.setstaticstring(KyStringSliceMake("true", 4));
  }
  return true;
}

// Element n collects column n, its cells joined by the row delimiter. Rows "1,2" and "3" give
// element 1 as "1", "3" and element 2 as "2" and an empty line. The array must hold no table at
// the start; on failure it is left empty.
bool KyArray::splitbycolumn(const KyStringSlice &p_text, char p_row_delimiter, char p_column_delimiter) {
  if (!create(8)) return false;
  std::unique_ptr<TextBuilder[]> t_columns;
  uint32_t t_column_count = 0;
  uint32_t t_column_capacity = 0;
  bool t_ok = true;
  // Rows are cut literally: a final row delimiter leaves an empty last row.
  const char *t_cursor = p_text.chars;
  const char *t_end = p_text.chars + p_text.length;
  uint32_t t_row = 0;
  bool t_last = p_text.length == 0;
  while (t_ok && !t_last) {
    const char *t_found =
        static_cast<const char *>(memchr(t_cursor, p_row_delimiter, static_cast<size_t>(t_end - t_cursor)));
    const char *t_row_end = t_found != nullptr ? t_found : t_end;
    t_last = t_found == nullptr;
    PieceCutter t_cells(KyStringSliceMake(t_cursor, static_cast<uint32_t>(t_row_end - t_cursor)));
    KyStringSlice t_cell;
    uint32_t t_column = 0;
    while (t_ok && t_cells.next(p_column_delimiter, t_cell)) {
      if (t_column == t_column_count) {
        if (t_column_count == t_column_capacity) {
          uint64_t t_capacity = t_column_capacity < 8 ? 8u : uint64_t(t_column_capacity) * 2;
          std::unique_ptr<TextBuilder[]> t_grown(
              t_capacity > UINT32_MAX ? nullptr : KyNewArray<TextBuilder>(static_cast<size_t>(t_capacity)));
          if (t_grown == nullptr) {
            t_ok = false;
            break;
          }
          // Each builder owns its bytes, so they are moved to the larger block and not copied.
          for (uint32_t c = 0; c < t_column_count; c++) t_grown[c] = std::move(t_columns[c]);
          t_columns = std::move(t_grown);
          t_column_capacity = static_cast<uint32_t>(t_capacity);
        }
        t_column_count += 1;
        // A column first met in row t_row gets one delimiter for each row before it: if it first
        // appears in the third row, it starts with two, which lines its cells up with the other
        // columns.
        for (uint32_t r = 0; r < t_row && t_ok; r++) t_ok = t_columns[t_column].appendchar(p_row_delimiter);
      }
      t_ok = t_ok && t_columns[t_column].append(t_cell.chars, t_cell.length);
      if (!t_last) t_ok = t_ok && t_columns[t_column].appendchar(p_row_delimiter);
      t_column++;
    }
    // A short row still adds its delimiter to the columns it lacks, so a row has the same line
    // number in each column. The last row adds none.
    if (!t_last)
      for (uint32_t c = t_column; c < t_column_count && t_ok; c++) t_ok = t_columns[c].appendchar(p_row_delimiter);
    // On the last row this steps past the end of the text, but t_last ends the loop before the
    // cursor is read again.
    t_cursor = t_row_end + 1;
    t_row++;
  }
  // After a failure the loop still runs to release the builders, without adding entries. Releasing
  // each one as soon as its text is stored keeps the columns from being held twice for longer than
  // needed.
  for (uint32_t c = 0; c < t_column_count; c++) {
    if (t_ok) {
      KyArrayEntry *t_entry = lookupindex(c + 1, true);
      const char *t_bytes = t_columns[c].bytes != nullptr ? t_columns[c].bytes.get() : "";
      t_ok = t_entry != nullptr && t_entry->value.setstring(KyStringSliceMake(t_bytes, t_columns[c].length));
    }
    t_columns[c].release();
  }
  t_columns.reset();
  if (!t_ok) free();
  return t_ok;
}

// ---------------------------------------------------------------------------
// Combining

namespace {

// The slice points into the value itself, so it holds only until that value changes. Numbers are
// given their text in place, which is why the value is not const.
KyStringSlice ElementText(KyVariableValue &x_value, const KyEvalContext &p_context) {
  // A nested array reads as empty text; it is left as it is.
  if (x_value.isarray()) return kEmptyKey;
  x_value.tostring(p_context);
  return x_value.getstring();
}

}  // namespace

// Entries are joined in the order of their key text, not the order they were added: b = 2 and a =
// 1 with "&" and "=" give "a=1&b=2". A NUL as key delimiter leaves the keys out. The caller owns
// r_text, which is null for an empty result.
bool KyArray::combine(const KyEvalContext &p_context, char p_element_delimiter, char p_key_delimiter, char *&r_text,
                      uint32_t &r_length) {
  r_text = nullptr;
  r_length = 0;
  if (m_count == 0) return true;
  KyOwnedBlock<KySortRecord[]> t_records;
  uint32_t t_count;
  if (!sortedentries(true, t_records, t_count)) return false;
  TextBuilder t_text;
  bool t_ok = true;
  for (uint32_t i = 0; i < t_count && t_ok; i++) {
    KyArrayEntry *t_entry = static_cast<KyArrayEntry *>(t_records[i].payload);
    if (i != 0) t_ok = t_text.appendchar(p_element_delimiter);
    if (p_key_delimiter != '\0') {
      t_ok = t_ok && t_text.append(t_entry->getkeychars(), t_entry->keylength) && t_text.appendchar(p_key_delimiter);
    }
    KyStringSlice t_value = ElementText(t_entry->value, p_context);
    t_ok = t_ok && t_text.append(t_value.chars, t_value.length);
  }
  t_records.reset();
  if (!t_ok) {
    t_text.release();
    return false;
  }
  t_text.take(r_text, r_length);
  return true;
}

// Lists the keys whose text value is "true" in any case; other entries are passed over, numbers
// without text among them. The keys come in chain order, unsorted. The caller owns r_text, which
// is null when no key qualifies.
bool KyArray::combineasset(char p_delimiter, char *&r_text, uint32_t &r_length) const {
  TextBuilder t_text;
  bool t_first = true;
  uint32_t t_bucket = 0;
  for (KyArrayEntry *t_entry = nextentry(t_bucket, nullptr); t_entry != nullptr;
       t_entry = nextentry(t_bucket, t_entry)) {
    if (!t_entry->value.hasstring()) continue;
    KyStringSlice t_value = t_entry->value.getstring();
    if (t_value.length != 4 || KyMemoryCompareCaseless(t_value.chars, "true", 4) != 0) continue;
    if ((!t_first && !t_text.appendchar(p_delimiter)) || !t_text.append(t_entry->getkeychars(), t_entry->keylength)) {
      t_text.release();
      r_text = nullptr;
      r_length = 0;
      return false;
    }
    t_first = false;
  }
  t_text.take(r_text, r_length);
  return true;
}

// Takes one line from each column per round. With comma and newline, columns "a", "b" and "c"
// alone give the rows "a,c" and "b,": a column that has run out adds an empty cell. Rounds go on
// until no column has text left.
bool KyArray::combinebycolumn(const KyEvalContext &p_context, char p_row_delimiter, char p_column_delimiter,
                              char *&r_text, uint32_t &r_length) {
  r_text = nullptr;
  r_length = 0;
  recomputeextents();
  // Such arrays give empty text and success, not an error. The cap on the index also bounds the
  // column block and the loop below to 32767.
  if (m_extents == nullptr || m_matrix_state != 1 || m_extents[0].from < 1 || m_extents[0].to > 32767) return true;
  struct Column {
    const char *cursor;
    uint32_t left;
  };
  uint32_t t_span = static_cast<uint32_t>(m_extents[0].to - m_extents[0].from + 1);
  Column *t_columns;
  if (!KyMemoryNewArray(t_span, t_columns)) return false;
  KyOwnedBlock<Column[]> t_owned_columns(t_columns);
  uint32_t t_count = 0;
  for (int32_t k = m_extents[0].from; k <= m_extents[0].to; k++) {
    KyArrayEntry *t_entry = lookupindex(static_cast<uint32_t>(k), false);
    // A missing index makes no empty column: keys 1 and 3 give two columns side by side, which is
    // why t_count is kept apart from t_span.
    if (t_entry == nullptr) continue;
    KyStringSlice t_value = ElementText(t_entry->value, p_context);
    // These pointers lead into the entries' values, so no value may change until the text has been
    // built.
    t_columns[t_count].cursor = t_value.chars;
    t_columns[t_count].left = t_value.length;
    t_count++;
  }
  TextBuilder t_text;
  bool t_ok = true;
  auto t_some_left = [&]() {
    for (uint32_t c = 0; c < t_count; c++)
      if (t_columns[c].left != 0) return true;
    return false;
  };
  while (t_ok && t_some_left()) {
    for (uint32_t c = 0; c < t_count && t_ok; c++) {
      Column &t_column = t_columns[c];
      const char *t_found =
          t_column.left != 0 ? static_cast<const char *>(memchr(t_column.cursor, p_row_delimiter, t_column.left)) : nullptr;
      uint32_t t_piece = t_found != nullptr ? static_cast<uint32_t>(t_found - t_column.cursor) : t_column.left;
      t_ok = t_text.append(t_column.cursor, t_piece);
      // Steps over the delimiter as well. A column that ends in a row delimiter then has nothing
      // left, so it adds no empty row.
      uint32_t t_advance = t_found != nullptr ? t_piece + 1 : t_piece;
      t_column.cursor += t_advance;
      t_column.left -= t_advance;
      if (c + 1 < t_count) {
        t_ok = t_ok && t_text.appendchar(p_column_delimiter);
      } else if (t_some_left()) {
        t_ok = t_ok && t_text.appendchar(p_row_delimiter);
      }
    }
  }
  t_owned_columns.reset();
  if (!t_ok) {
    t_text.release();
    return false;
  }
  t_text.take(r_text, r_length);
  return true;
}

// ---------------------------------------------------------------------------


// ---------------------------------------------------------------------------
// The extended saved form
//
// array: u32 count, entries, u8 0. entry: u8 kind, u32 size (the bytes after
// the kind: this field, the key and its NUL, the payload), the key and a NUL,
// the payload (string: u32 length and bytes; number: the double's bits as a
// u64; array: the nested form; empty: nothing). A key is written up to its
// first NUL, which is all a reader can take back.

namespace {

// The most buckets a saved count alone may ask for (8 KB of chain heads).
const uint32_t kPresizeLimit = 1024;

// Picks the kind byte for save. A value held as both text and number goes out as its number,
// except that empty text with a zero counts as empty. Kind 4 is never chosen here, though the
// reader accepts it.
uint8_t EntryKind(const KyVariableValue &p_value) {
  switch (p_value.getformat()) {
    case kKyValueFormatString:
      return 2;
    case kKyValueFormatNumber:
      return 3;
    case kKyValueFormatBoth:
      return (p_value.getstring().length == 0 && p_value.getrawnumber() == 0) ? 1 : 3;
    case kKyValueFormatArray:
      return 5;
    default:
      return 1;
  }
}

// A key of the four bytes a, b, NUL, c is saved as "ab". measure and save must both use this
// length, or the sizes would not match the bytes.
uint32_t SavedKeyLength(const KyArrayEntry *p_entry) {
  return static_cast<uint32_t>(strnlen(p_entry->getkeychars(), p_entry->keylength));
}

// Has to agree with what save writes after the key for each kind. A nested array is measured in
// full, since save also writes it in full.
uint64_t PayloadSize(const KyVariableValue &p_value, uint8_t p_kind) {
  switch (p_kind) {
    case 2:
      return 4 + static_cast<uint64_t>(p_value.getstring().length);
    case 3:
      return 8;
    case 5:
      return p_value.getarray()->measure(false);
    default:
      return 0;
  }
}

// Sizes are summed in 64 bits but stored in 32; one too large becomes the maximum instead of
// wrapping to a small number.
uint32_t Clamp32(uint64_t p_value) { return p_value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(p_value); }

// The bits are copied with memcpy because reading a double through an integer pointer is undefined
// in C++. The low half goes first, and ReadNumber takes the halves back in that order.
int WriteNumber(KyObjectOutputStream &p_stream, double p_number) {
  uint64_t t_bits;
  memcpy(&t_bits, &p_number, sizeof(t_bits));
  return p_stream.writeu64(static_cast<uint32_t>(t_bits), static_cast<uint32_t>(t_bits >> 32));
}

int ReadNumber(KyObjectInputStream &p_stream, double &r_number) {
  uint32_t t_low, t_high;
  int t_status = p_stream.readu64(t_low, t_high);
  if (t_status != kKyStreamDone) return t_status;
  uint64_t t_bits = (static_cast<uint64_t>(t_high) << 32) | t_low;
  memcpy(&r_number, &t_bits, sizeof(r_number));
  return kKyStreamDone;
}

}  // namespace

// Starts at 5 for the count and the closing zero. Each entry adds its key, its payload and 6
// bytes: kind, size field and key NUL. Key "a" with the text "hi" adds 1 + 6 + 6 = 13, so that
// array measures 18. With p_arrays_only and no nested array the answer is 0, as save then writes
// nothing.
uint32_t KyArray::measure(bool p_arrays_only) const {
  if (p_arrays_only && !hasarrays()) return 0;
  uint64_t t_size = 5;
  uint32_t t_bucket = 0;
  for (KyArrayEntry *t_entry = nextentry(t_bucket, nullptr); t_entry != nullptr;
       t_entry = nextentry(t_bucket, t_entry)) {
    if (p_arrays_only && !t_entry->value.isarray()) continue;
    t_size += SavedKeyLength(t_entry) + 6 + PayloadSize(t_entry->value, EntryKind(t_entry->value));
  }
  return Clamp32(t_size);
}

// Entries go out by order number, so the output does not depend on bucket layout and a load
// followed by a save keeps the order. p_arrays_only filters this level alone; a nested array is
// written whole.
int KyArray::save(KyObjectOutputStream &p_stream, bool p_arrays_only) const {
  if (p_arrays_only && !hasarrays()) return kKyStreamDone;
  KyOwnedBlock<KySortRecord[]> t_records;
  uint32_t t_count;
  if (!sortedentries(false, t_records, t_count)) return kKyStreamError;
  // The full count is written even when p_arrays_only leaves entries out. readnested only sizes
  // its table by it and stops at the closing zero.
  int t_status = p_stream.writeu32(m_count);
  for (uint32_t i = 0; i < t_count && t_status == kKyStreamDone; i++) {
    const KyArrayEntry *t_entry = static_cast<const KyArrayEntry *>(t_records[i].payload);
    const KyVariableValue &t_value = t_entry->value;
    if (p_arrays_only && !t_value.isarray()) continue;
    uint8_t t_kind = EntryKind(t_value);
    uint32_t t_key_length = SavedKeyLength(t_entry);
    // Counts itself but not the kind byte: key "a" with the text "hi" gives 4 + 1 + 1 + 6 = 12.
    uint64_t t_size = 4 + static_cast<uint64_t>(t_key_length) + 1 + PayloadSize(t_value, t_kind);
    t_status = p_stream.writeu8(t_kind);
    if (t_status == kKyStreamDone) t_status = p_stream.writeu32(Clamp32(t_size));
    if (t_status == kKyStreamDone) t_status = p_stream.write(t_entry->getkeychars(), t_key_length);
    if (t_status == kKyStreamDone) t_status = p_stream.writeu8(0);
    if (t_status != kKyStreamDone) break;
    switch (t_kind) {
      case 2: {
        KyStringSlice t_text = t_value.getstring();
        t_status = p_stream.writeu32(t_text.length);
        if (t_status == kKyStreamDone) t_status = p_stream.write(t_text.chars, t_text.length);
        break;
      }
      case 3:
        t_status = WriteNumber(p_stream, t_value.getrawnumber());
        break;
      case 5:
        t_status = t_value.getarray()->save(p_stream, false);
        break;
      default:
        break;
    }
  }
  t_records.reset();
  if (t_status == kKyStreamDone) t_status = p_stream.writeu8(0);
  return t_status;
}

int KyArray::read(KyObjectInputStream &p_stream, bool p_merge) { return readnested(p_stream, p_merge, 0); }

int KyArray::readnested(KyObjectInputStream &p_stream, bool p_merge, uint32_t p_depth) {
  // Each nested array is one more recursive call, so this limit bounds the stack that the data can
  // use.
  if (p_depth > kKyArrayMaxDepth) return kKyStreamError;
  uint32_t t_count;
  int t_status = p_stream.readu32(t_count);
  if (t_status != kKyStreamDone) return t_status;
  if ((t_count & 0x80000000u) != 0) return kKyStreamError;
  // The count only sizes the table. Hostile data may claim any count at
  // every nesting level, so the table starts at most modest and grows as
  // entries really arrive.
  uint32_t t_size = 8;
  while (t_size < t_count && t_size < kPresizeLimit) t_size *= 2;
  // A count of 100 gives 128 buckets and a count of 5000 stops at 1024. Merging keeps the present
  // entries and only enlarges the table, so in both cases there are buckets before adoptentry
  // runs.
  if (!p_merge) {
    free();
    if (!create(t_size)) return kKyStreamError;
  } else if (m_capacity < t_size && !grow(t_size)) {
    return kKyStreamError;
  }
  for (;;) {
    uint8_t t_kind;
    t_status = p_stream.readu8(t_kind);
    if (t_status != kKyStreamDone) return t_status;
    if (t_kind == 0) break;
    uint32_t t_entry_size;
    t_status = p_stream.readu32(t_entry_size);
    if (t_status != kKyStreamDone) return t_status;
    // An unknown kind is skipped by its size. The size includes its own 4 bytes, already read, so
    // 20 skips 16 more; a size below 4 would wrap in the subtraction.
    if (t_kind > 5) {
      if (t_entry_size < 4) return kKyStreamError;
      t_status = p_stream.read(nullptr, t_entry_size - 4);
      if (t_status != kKyStreamDone) return t_status;
      continue;
    }
    char *t_key = nullptr;
    t_status = p_stream.readcstring(t_key);
    if (t_status != kKyStreamDone) return t_status;
    KyOwnedBlock<char> t_owned_key(t_key);
    uint32_t t_key_length = t_key != nullptr ? static_cast<uint32_t>(strlen(t_key)) : 0;
    // t_entry owns the entry until adoptentry has taken it, so each early return below frees it
    // with its value. Entries adopted earlier stay in the array after an error.
    OwnedEntry t_entry(NewEntry(t_key != nullptr ? t_key : "", t_key_length, KyArrayComputeHash(t_key, t_key_length)));
    t_owned_key.reset();
    if (t_entry == nullptr) return kKyStreamError;
    KyVariableValue &t_value = t_entry->value;
    switch (t_kind) {
      case 2: {
        uint32_t t_length;
        char *t_text = nullptr;
        t_status = p_stream.readu32(t_length);
        if (t_status == kKyStreamDone) t_status = p_stream.readcounted(t_length, t_text);
        if (t_status == kKyStreamDone) {
          if (t_length == 0)
            t_value.setemptystring();
          else
            t_value.adoptbuffer(t_text, t_length);
        }
        break;
      }
      case 3:
      case 4: {
        double t_number = 0;
        t_status = ReadNumber(p_stream, t_number);
        if (t_status == kKyStreamDone) t_value.setnumber(t_number);
        break;
      }
      case 5:
        t_value.makearray(0);
        t_status = t_value.array().readnested(p_stream, false, p_depth + 1);
        // A nested array without entries comes back as an empty value, not as an array.
        if (t_status == kKyStreamDone && t_value.array().getcount() == 0) t_value.clear();
        break;
      default:
        break;
    }
    if (t_status != kKyStreamDone) return t_status;
    // adoptentry can fail only before it links the entry, so ownership is given up only after it
    // succeeds; releasing earlier would leak the entry.
    if (!adoptentry(t_entry.get())) return kKyStreamError;
    (void)t_entry.release();
  }
  return kKyStreamDone;
}

// ---------------------------------------------------------------------------
// The older saved form
//
// u32 header (bits 0-29 the entries written, arrays are not; bit 30 when some
// value is 65,536 bytes or longer, making every value length 4 bytes; bit 31
// the build mode's flag, 0 here); per entry the key with a 1-byte length that
// counts its NUL (cut to 254 bytes), then the value as text with a 2- or
// 4-byte length and no NUL.

namespace {

// The value's text for the older form; numbers under the default
// numberFormat into the scratch buffer.
KyStringSlice OlderText(const KyVariableValue &p_value, char *&x_scratch, uint32_t &x_capacity) {
  // Text is returned in place, while a number is formatted into the scratch buffer, so that slice
  // lasts only until the next call. The caller keeps the buffer across entries and frees it once
  // at the end.
  if (p_value.hasstring()) return p_value.getstring();
  if (p_value.getformat() == kKyValueFormatNumber) {
    uint32_t t_length = KyNumberFormat(x_scratch, x_capacity, p_value.getrawnumber(), 8, 6, 0);
    return KyStringSliceMake(x_scratch, t_length);
  }
  return kEmptyKey;
}

}  // namespace

// Two passes are needed: the header states the number of entries and the width of the value
// lengths, so both must be known before the first entry is written. Nested arrays are left out of
// the count and the output alike.
int KyArray::saveolder(KyStream *p_stream) const {
  if (m_capacity == 0) return KyStreamWriteUInt32(0, p_stream);
  uint32_t t_written = 0;
  bool t_long = false;
  uint32_t t_bucket = 0;
  for (KyArrayEntry *t_entry = nextentry(t_bucket, nullptr); t_entry != nullptr;
       t_entry = nextentry(t_bucket, t_entry)) {
    if (t_entry->value.isarray()) continue;
    t_written++;
    if (t_entry->value.hasstring() && t_entry->value.getstring().length >= 65536) t_long = true;
  }
  KyOwnedBlock<KySortRecord[]> t_records;
  uint32_t t_count;
  if (!sortedentries(false, t_records, t_count)) return kKyStreamError;
  // Three entries with one value of 70,000 bytes give 0x40000003, and then all three value lengths
  // take 4 bytes.
  int t_status = KyStreamWriteUInt32((t_written & 0x3FFFFFFFu) | (t_long ? 0x40000000u : 0), p_stream);
  char *t_scratch = nullptr;
  uint32_t t_scratch_capacity = 0;
  for (uint32_t i = 0; i < t_count && t_status == kKyStreamDone; i++) {
    const KyArrayEntry *t_entry = static_cast<const KyArrayEntry *>(t_records[i].payload);
    if (t_entry->value.isarray()) continue;
    // 254 characters and the NUL make 255, the most that the 1-byte length can state.
    uint32_t t_key_length = t_entry->keylength < 254 ? t_entry->keylength : 254;
    t_status = KyStreamWriteUInt8(static_cast<uint8_t>(t_key_length + 1), p_stream);
    if (t_status == kKyStreamDone && t_key_length != 0)
      t_status = KyStreamWriteBytes(t_entry->getkeychars(), 1, t_key_length, p_stream);
    if (t_status == kKyStreamDone) t_status = KyStreamWriteUInt8(0, p_stream);
    KyStringSlice t_text = OlderText(t_entry->value, t_scratch, t_scratch_capacity);
    if (t_status == kKyStreamDone)
      t_status = t_long ? KyStreamWriteUInt32(t_text.length, p_stream)
                        : KyStreamWriteUInt16(static_cast<uint16_t>(t_text.length), p_stream);
    if (t_status == kKyStreamDone && t_text.length != 0)
      t_status = KyStreamWriteBytes(t_text.chars, 1, t_text.length, p_stream);
  }
  KyMemoryFree(t_scratch);
  return t_status;
}

// Unlike the extended form, there is no closing mark: the header's count says how many entries to
// read, so data that ends early is an error. Entries read before an error stay in the array.
// Without p_merge the old contents are freed first.
int KyArray::loadolder(KyStream *p_stream, bool p_merge) {
  uint32_t t_header;
  int t_status = KyStreamReadUInt32(t_header, p_stream);
  if (t_status != kKyStreamDone) return t_status;
  uint32_t t_entries = t_header & 0x3FFFFFFFu;
  bool t_long = (t_header & 0x40000000u) != 0;
  uint32_t t_size = 8;
  while (t_size < t_entries && t_size < kPresizeLimit) t_size *= 2;
  if (!p_merge) {
    free();
    if (!create(t_size)) return kKyStreamError;
    // Marks the array as no matrix, so the keys read below collect no extents. The matrix tests
    // then answer false until a removal resets the state.
    dropextents(kKyArrayNotMatrix);
  } else if (m_capacity < t_size && !grow(t_size)) {
    return kKyStreamError;
  }
  for (uint32_t i = 0; i < t_entries; i++) {
    char *t_key = nullptr;
    uint32_t t_key_length = 0;
    t_status = KyStreamReadString(t_key, t_key_length, 1, true, true, p_stream);
    if (t_status != kKyStreamDone) return t_status;
    KyOwnedBlock<char> t_owned_key(t_key);
    char *t_text = nullptr;
    uint32_t t_text_length = 0;
    t_status = KyStreamReadString(t_text, t_text_length, t_long ? 4 : 2, false, false, p_stream);
    if (t_status != kKyStreamDone) return t_status;
    KyOwnedBlock<char> t_owned_text(t_text);
    OwnedEntry t_entry(NewEntry(t_key != nullptr ? t_key : "", t_key_length, KyArrayComputeHash(t_key, t_key_length)));
    t_owned_key.reset();
    if (t_entry == nullptr) return kKyStreamError;
    if (t_text_length == 0) {
      t_owned_text.reset();
      t_entry->value.setemptystring();
    } else {
      // The value takes over the block that was read, so t_owned_text must let go of it or it
      // would be freed twice.
      t_entry->value.adoptbuffer(t_owned_text.release(), t_text_length);
    }
    // A key that is already present, in the stream or in a merged array, has its entry replaced
    // and keeps its place in the order.
    if (!adoptentry(t_entry.get())) return kKyStreamError;
    (void)t_entry.release();
  }
  return kKyStreamDone;
}
