/*
 * Numbers the distinct fonts of a stack so that object records can name one by a 16-bit index. For
 * writing, a visitor walks the stack and adds the fonts it meets, the entries are saved in order,
 * and each object's font is then searched for again to get its index. For reading, the table is
 * refilled from the stream and an index is turned back into a font. Both directions share one
 * static array, so one stack has to be finished before the next begins. Entries are only appended
 * between clears, which keeps indexes already given out valid.
 */
#include "text/fonts.h"

#include <cstring>

#include "core/memory.h"
#include "core/names.h"
#include "core/typed_io.h"
#include "objects/object.h"
#include "objects/object_record.h"
#include "text/block.h"
#include "text/field.h"
#include "core/stream.h"


namespace {

// Each entry owns a reference to its face, given back by KyFontTableClear; a null face is a legal
// entry.
struct FontTableEntry {
  KyName *face;
  uint16_t style;
  uint16_t size;  // with kKyFontTableUnicodeSize
};

FontTableEntry *s_entries = nullptr;
uint32_t s_count = 0;
uint32_t s_capacity = 0;

// At most 65535 entries means the last index is 65534 and the count still fits the 16 bits it is
// saved in, which leaves 0xFFFF free to stand for an empty table.
enum : uint32_t { kFirstCapacity = 32, kMaxEntries = UINT16_MAX };
enum : uint16_t { kDefaultStyle = 0x55, kDefaultSize = 14 };

// Its sizeof is 9: eight characters and the terminator.
const char kUnicodeSuffix[] = ",unicode";

// A null face equals only another null face, so keys are taken from real names alone.
bool SameFace(KyName *p_left, KyName *p_right) {
  if (p_left == nullptr || p_right == nullptr) return p_left == p_right;
  return KyNameGetKey(p_left) == KyNameGetKey(p_right);
}

// What the record writes for an object: its own text attributes, the
// unicode bit, a text height, or a parent whose unicode bit is set.
bool SaysAnythingAboutText(KyObject *p_object) {
  // An object missed here adds no entry of its own; if no equal one exists, its record is later
  // given the last index instead.
  const uint8_t t_bits = p_object->gettextattributebits();
  KyObject *t_parent = p_object->getparent();
  return (t_bits & (kKyTextAttributesOwn | kKyTextAttributeUnicodeFont)) != 0 || p_object->gettextheight() != 0 ||
         (t_parent != nullptr && (t_parent->gettextattributebits() & kKyTextAttributeUnicodeFont) != 0);
}

bool IsUnicode(KyObject *p_object) { return (p_object->gettextattributebits() & kKyTextAttributeUnicodeFont) != 0; }

// Collecting and writing both come through here, so the font searched for is worked out just as it
// was when added.
uint16_t EffectiveIndex(KyObject *p_object, bool p_add) {
  KyName *t_face = nullptr;
  uint16_t t_size = 0;
  uint16_t t_style = 0;
  p_object->gettextattrs(t_face, t_size, t_style);
  return KyFontTableAdd(t_face, t_style, t_size, IsUnicode(p_object), p_add);
}

// Fields and styled-text holders give the runs that follow their
// effective font; a run adds its own parts over it, and only a run that has
// some, or holds UTF-16 text, needs an entry.
class Collector : public KyObjectVisitor {
 public:
  bool onobject(KyObject *p_object) override {
    if (SaysAnythingAboutText(p_object)) EffectiveIndex(p_object, true);
    return true;
  }
  bool onfield(KyObject *p_field) override {
    // A field's runs look their font up through the field as their text
    // container, which names a face even when nothing above sets one; the
    // table must hold what they will ask for, as it is written before them.
    if (p_field->gettype() == kKyObjectTypeField)
      static_cast<KyField *>(p_field)->gettextattrs(m_face, m_size, m_style);
    else
      takecurrent(p_field);
    // The field also adds its own entry, while the members keep its font for the blocks visited
    // after it.
    return onobject(p_field);
  }
  bool onstyledtext(KyObject *p_holder) override {
    takecurrent(p_holder);
    return true;
  }
  bool onblock(KyBlock *p_block) override {
    if (!p_block->hasfont() && !p_block->isunicode()) return true;
    // May be null for a block that is here only because it holds UTF-16 text; it then takes the
    // container's face, size and style unchanged.
    const KyBlockAttrs *t_atts = p_block->getatts();
    KyName *t_face = m_face;
    uint16_t t_size = m_size, t_style = m_style;
    if (t_atts != nullptr) {
      // Each part is replaced on its own: a run that sets only size 18 inside a Helvetica 12 field
      // adds Helvetica at 18 with the field's style.
      if (p_block->getflag(kKyBlockFlagFontName)) t_face = t_atts->font_name;
      if (p_block->getflag(kKyBlockFlagFontSize)) t_size = t_atts->font_size;
      if (p_block->getflag(kKyBlockFlagFontStyle)) t_style = t_atts->font_style;
    }
    KyFontTableAdd(t_face, t_style, t_size, p_block->isunicode(), true);
    return true;
  }

 private:
  void takecurrent(KyObject *p_object) { p_object->gettextattrs(m_face, m_size, m_style); }
  // Font of the container visited last. It carries over between calls, so a holder has to be
  // visited before its blocks.
  KyName *m_face = nullptr;
  uint16_t m_size = 0;
  uint16_t m_style = 0;
};

}  // namespace

void KyFontTableInitialize() { KyFontTableClear(); }

void KyFontTableFinalize() { KyFontTableClear(); }

// Capacity goes back to 0 with the array, so the next add starts again from the first capacity.
void KyFontTableClear() {
  for (uint32_t i = 0; i < s_count; i++) KyNameRelease(s_entries[i].face);
  KyMemoryFree(s_entries);
  s_entries = nullptr;
  s_count = s_capacity = 0;
}

uint16_t KyFontTableCount() { return static_cast<uint16_t>(s_count); }

// The top bit of the size is replaced by p_unicode before the search, so Helvetica 12 for 8-bit
// text (0x000C) and for UTF-16 text (0x800C) are two entries.
uint16_t KyFontTableAdd(KyName *p_face, uint16_t p_style, uint16_t p_size, bool p_unicode, bool p_add) {
  const uint16_t t_size = static_cast<uint16_t>((p_size & ~kKyFontTableUnicodeSize) |
                                                (p_unicode ? kKyFontTableUnicodeSize : 0));
  for (uint32_t i = 0; i < s_count; i++)
    if (s_entries[i].style == p_style && s_entries[i].size == t_size && SameFace(s_entries[i].face, p_face))
      return static_cast<uint16_t>(i);
  // With three entries this is 2; with none the subtraction wraps to 0xFFFF. It is also the answer
  // when the table is full or memory runs out, so a caller cannot tell these from a match.
  const uint16_t t_last = static_cast<uint16_t>(s_count - 1);
  if (!p_add || s_count >= kMaxEntries) return t_last;
  // Room doubles from 32, and the new capacity is whatever the resize reports.
  if (s_count == s_capacity) {
    size_t t_capacity = s_capacity;
    if (!KyMemoryResizeArray(s_capacity == 0 ? kFirstCapacity : s_capacity * 2, s_entries, t_capacity))
      return t_last;
    s_capacity = static_cast<uint32_t>(t_capacity);
  }
  KyName *t_face = nullptr;
  // The name is retained before the entry is stored and counted, so a failure here leaves the
  // table's contents as they were.
  if (p_face != nullptr && !KyNameRetain(p_face, t_face)) return t_last;
  s_entries[s_count] = FontTableEntry{t_face, p_style, t_size};
  return static_cast<uint16_t>(s_count++);
}

uint16_t KyFontTableIndexOf(KyName *p_face, uint16_t p_style, uint16_t p_size, bool p_unicode) {
  return KyFontTableAdd(p_face, p_style, p_size, p_unicode, false);
}

bool KyFontTableLookup(uint16_t p_index, KyName *&r_face, uint16_t &r_style, uint16_t &r_size, bool &r_unicode) {
  // A broken index still loads, in the default font.
  if (p_index >= s_count) {
    r_face = Kyname_Helvetica;
    r_style = kDefaultStyle;
    r_size = kDefaultSize;
    r_unicode = false;
    return r_face != nullptr;
  }
  // Splits the stored size again: 0x800C gives size 12 and r_unicode true.
  const FontTableEntry &t_entry = s_entries[p_index];
  r_face = t_entry.face;
  r_style = t_entry.style;
  r_size = static_cast<uint16_t>(t_entry.size & ~kKyFontTableUnicodeSize);
  r_unicode = (t_entry.size & kKyFontTableUnicodeSize) != 0;
  return true;
}

// Indexes follow the order of the visit. A null stack just leaves the table empty.
void KyFontTableCollect(KyObject *p_stack) {
  KyFontTableClear();
  if (p_stack == nullptr) return;
  Collector t_collector;
  p_stack->visit(kKyVisitStyleObjectFirst, 0, &t_collector);
}

int KyFontTableSave(KyStream *p_stream) {
  int t_status = KyStreamWriteUInt16(static_cast<uint16_t>(s_count), p_stream);
  for (uint32_t i = 0; t_status == kKyStreamDone && i < s_count; i++) {
    const FontTableEntry &t_entry = s_entries[i];
    // The size goes out without its top bit; the UTF-16 mark travels only in the face text.
    t_status = KyStreamWriteUInt16(static_cast<uint16_t>(t_entry.size & ~kKyFontTableUnicodeSize), p_stream);
    if (t_status == kKyStreamDone) t_status = KyStreamWriteUInt16(t_entry.style, p_stream);
    if (t_status != kKyStreamDone) break;
    const char *t_face = t_entry.face != nullptr ? KyNameGetCString(t_entry.face) : nullptr;
    if ((t_entry.size & kKyFontTableUnicodeSize) == 0) {
      t_status = KyStreamWriteCString(t_face != nullptr && *t_face != '\0' ? t_face : nullptr, 2, p_stream);
      continue;
    }
    const size_t t_length = t_face != nullptr ? strlen(t_face) : 0;
    char *t_text = nullptr;
    // For "Helvetica" this is 9 + 9 = 18 bytes, holding "Helvetica,unicode" and its terminator. An
    // entry without a face writes the suffix alone.
    if (!KyMemoryAllocate(t_length + sizeof(kUnicodeSuffix), t_text)) return kKyStreamError;
    KyOwnedBlock<char> t_owned(t_text);
    if (t_length != 0) memcpy(t_text, t_face, t_length);
    memcpy(t_text + t_length, kUnicodeSuffix, sizeof(kUnicodeSuffix));
    t_status = KyStreamWriteCString(t_text, 2, p_stream);
  }
  return t_status;
}

int KyFontTableLoad(KyStream *p_stream) {
  KyFontTableClear();
  uint16_t t_count = 0;
  int t_status = KyStreamReadUInt16(t_count, p_stream);
  // A count of 0 is a valid, empty table.
  if (t_status != kKyStreamDone || t_count == 0) return t_status;
  size_t t_capacity = 0;
  if (!KyMemoryResizeArray(t_count, s_entries, t_capacity)) return kKyStreamError;
  s_count = s_capacity = t_count;
  for (uint16_t i = 0; i < t_count; i++) {
    uint16_t t_size = 0;
    uint16_t t_style = 0;
    // Size, style and face must be read in the order KyFontTableSave writes them.
    t_status = KyStreamReadUInt16(t_size, p_stream);
    if (t_status == kKyStreamDone) t_status = KyStreamReadUInt16(t_style, p_stream);
    char *t_face = nullptr;
    if (t_status == kKyStreamDone) t_status = KyStreamReadStringRaw(t_face, 2, p_stream);
    if (t_status != kKyStreamDone) return t_status;
    // Any comma ends the face and marks it for UTF-16 text.
    bool t_unicode = false;
    char *t_comma = t_face != nullptr ? strchr(t_face, ',') : nullptr;
    if (t_comma != nullptr) {
      *t_comma = '\0';
      t_unicode = true;
    }
    KyOwnedBlock<char> t_owned(t_face);
    KyName *t_name = nullptr;
    // An empty face becomes a null name, so an entry saved without a face comes back without one,
    // even when only the suffix was written.
    if (t_face != nullptr && *t_face != '\0' && !KyNameCreateWithCString(t_face, t_name)) return kKyStreamError;
    // The top bit of the size read is dropped and set again from the comma alone.
    s_entries[i] = FontTableEntry{t_name, t_style,
                                  static_cast<uint16_t>((t_size & ~kKyFontTableUnicodeSize) |
                                                        (t_unicode ? kKyFontTableUnicodeSize : 0))};
  }
  return kKyStreamDone;
}

// The table was filled from every object the stack writes, so an entry is
// found, never added while the records are written.
bool KyStackFontTable::indexof(KyObject *p_object, uint16_t &r_index) {
  r_index = EffectiveIndex(p_object, false);
  // False for an empty table, where r_index is 0xFFFF and points at nothing.
  return s_count != 0;
}

bool KyStackFontTable::lookup(uint16_t p_index, KyName *&r_face, uint16_t &r_style, uint16_t &r_size,
                              bool &r_unicode) {
  return KyFontTableLookup(p_index, r_face, r_style, r_size, r_unicode);
}

// These methods keep no state of their own; every instance works on the one table above.
void KyStackFontTable::collect(KyObject *p_stack) { KyFontTableCollect(p_stack); }
int KyStackFontTable::save(KyStream *p_stream) { return KyFontTableSave(p_stream); }
int KyStackFontTable::load(KyStream *p_stream) { return KyFontTableLoad(p_stream); }
void KyStackFontTable::clear() { KyFontTableClear(); }
