// The common object record and the object base's part of the extended
// block. The layout is in object_record.h; the rules that are easy to get
// wrong are written where they are enforced.
#include "objects/object_record.h"

#include <cstring>

#include "core/memory.h"
#include "core/names.h"
#include "core/seam.h"
#include "core/object_stream.h"
#include "core/stream.h"
#include "core/text_encoding.h"
#include "core/typed_io.h"
#include "objects/bitmap_effects.h"
#include "objects/control.h"
#include "objects/custom_properties.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/parent_script.h"
#include "objects/stack.h"

// Writes an object to a stream as a versioned binary record and reads it back in the same field
// order. save first works out the flags and the extra word, because those tell the reader which
// optional fields follow; load and its helpers branch on the same bits. Script, behavior, bitmap
// effects, layer mode and partial text attributes can travel in a length-prefixed extended block,
// whose length is patched in once its end is known. A change to the order or condition of a field
// has to be made on both sides, or the reads after it land on the wrong bytes. Kysaveoffset is
// added to the saved position, and Kystackfileversion selects the format written.
KyPoint Kysaveoffset = {0, 0};
// Raised by loadextended each time it attaches a behavior to an object.
bool Kybehaviorspending = false;

namespace {

// The writer compares these numbers with Kystackfileversion, while the reader compares version
// texts: 2700 pairs with "2.7" and 5500 with "5.5". Changing one side alone makes save and load
// disagree about which fields exist.
enum : uint32_t {
  kVersionWithOpacity = 2700,
  kVersionUtf8Tooltip = 5500,
  kLongScript = 65535,
  kInkLimitBefore2700 = 25,
};

// Stops at the first stream status other than done.
#define KY_RECORD_TRY(p_expression)          \
  do {                                       \
    int t_try_status = (p_expression);       \
    if (t_try_status != kKyStreamDone) return t_try_status; \
  } while (0)

// Mixes both inputs in wrapping 32-bit arithmetic and folds the upper bits down into the low byte.
// With id 0 and flags 0 the mix starts as 0x7F4A7C15, becomes 0x7F4A035F after the 16-bit fold,
// and the 8-bit fold gives 0x5C.
uint8_t CheckByte(uint32_t p_id, uint32_t p_flags) {
  uint32_t t_mix = (p_id * 0x9E3779B1u) ^ (p_flags + 0x7F4A7C15u);
  t_mix ^= t_mix >> 16;
  t_mix ^= t_mix >> 8;
  return static_cast<uint8_t>(t_mix);
}

// Each round clears the lowest set bit, so the loop runs once per set bit: 13 goes to 12, 8 and 0,
// giving 3.
uint32_t CountBits(uint32_t p_value) {
  uint32_t t_count = 0;
  for (; p_value != 0; p_value &= p_value - 1) t_count++;
  return t_count;
}

// Compares the first p_length characters of a version text, as the record
// does ("2.7" against "2.4" and so on). A missing text is the oldest.
int CompareVersion(const char *p_version, const char *p_against, size_t p_length) {
  return strncmp(p_version != nullptr ? p_version : "", p_against, p_length);
}

// Relies on the numeric order of the type codes: group and the control types must stay at or above
// kKyObjectTypeGroup.
bool IsControl(KyObject *p_object) { return p_object->gettype() >= kKyObjectTypeGroup; }

// A group or control: every object of those types is a KyControl.
KyControl *ControlOf(KyObject *p_object) {
  return IsControl(p_object) ? dynamic_cast<KyControl *>(p_object) : nullptr;
}

// Null both for an object that is not a control and for a control whose slot is empty, so callers
// need no type check of their own.
KyBitmapEffects *EffectsOf(KyObject *p_object) {
  KyControl *t_control = ControlOf(p_object);
  return t_control != nullptr ? *t_control->getbitmapeffectsslot() : nullptr;
}

uint8_t LayerModeOf(KyObject *p_object) {
  KyControl *t_control = ControlOf(p_object);
  return t_control != nullptr ? t_control->getlayermode() : 0;
}

// The behavior table entry's stack name and button id, when the object
// uses a behavior.
bool BehaviorOf(KyObject *p_object, uint32_t &r_id, KyName *&r_stack_name) {
  // On false neither output is touched, so the caller has to initialize them.
  KyParentScript *t_entry = p_object->getparentscript();
  if (t_entry == nullptr) return false;
  r_id = t_entry->getid();
  r_stack_name = t_entry->getstackname();
  return true;
}

// A child of a parent with a Unicode font gets a text record even when it sets nothing itself,
// because HasTextRecord counts this as a reason to write one.
bool ParentHasUnicode(KyObject *p_object) {
  KyObject *t_parent = p_object->getparent();
  return t_parent != nullptr && (t_parent->gettextattributebits() & kKyTextAttributeUnicodeFont) != 0;
}

// Field 4 is written when the object says anything about its text.
bool HasTextRecord(KyObject *p_object) {
  return (p_object->gettextattributebits() & (kKyTextAttributesOwn | kKyTextAttributeUnicodeFont)) != 0 ||
         p_object->gettextheight() != 0 || ParentHasUnicode(p_object);
}

// Partial: some text record, but not all three own attributes; the base
// part then says which of them the object sets.
bool HasPartialTextAttributes(KyObject *p_object) {
  // An object with a text height but no font, size or style of its own is partial too. The
  // distinction matters because loadtextfields marks all three as own whenever a text record is
  // present, and only the extended block can correct that.
  return HasTextRecord(p_object) &&
         (p_object->gettextattributebits() & kKyTextAttributesOwn) != kKyTextAttributesOwn;
}

// Must be paired with EndScriptAccess on every path, so callers keep a status in a variable and
// test it after the closing call. An object without a stack needs neither, and both calls then do
// nothing.
void BeginScriptAccess(KyObject *p_object) {
  KyStack *t_stack = p_object->getstack();
  if (t_stack != nullptr) t_stack->beginscriptaccess();
}

void EndScriptAccess(KyObject *p_object) {
  KyStack *t_stack = p_object->getstack();
  if (t_stack != nullptr) t_stack->endscriptaccess();
}

// Puts a u32 into bytes already written: in place in memory, else by
// seeking back and forth. The bytes are those the typed writer gives, in
// the byte order Kyswapbytes says, as the reader takes the length with the
// typed reader: a fixed order here would misplace the block's end whenever
// the switch is off.
int PatchUInt32(KyStream *p_stream, int64_t p_offset, uint32_t p_value) {
  if (KyStreamIsInMemory(p_stream)) {
    uint32_t t_value = p_value;
    KyStreamSwap32(t_value);
    uint8_t t_bytes[4];
    memcpy(t_bytes, &t_value, 4);
    return KyStreamCopyInto(p_stream, static_cast<uint32_t>(p_offset), t_bytes, 4);
  }
  // Remembers the end so that whatever is written after the patch continues behind the block and
  // does not overwrite it.
  int64_t t_end = KyStreamTell(p_stream);
  KY_RECORD_TRY(KyStreamSeekAbsolute(p_stream, p_offset));
  KY_RECORD_TRY(KyStreamWriteUInt32(p_value, p_stream));
  return KyStreamSeekAbsolute(p_stream, t_end);
}

// The text attribute bits are the base's to keep; setfontfromtable is a
// free function here, so it reaches them through a member pointer.
struct TextBitsAccess : KyObject {
  // A derived class may name the base's protected member through itself, and the resulting pointer
  // has type uint8_t KyObject::*, so it can be applied to a plain KyObject.
  static uint8_t KyObject::*Bits() { return &TextBitsAccess::m_text_attribute_bits; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Writing

int KyObject::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  // Everything the header bits depend on is settled here, before the first write, since flags and
  // extra word go out ahead of the fields they announce.
  const uint32_t t_version = Kystackfileversion;
  const bool t_custom = m_custom_property_sets != nullptr;
  const bool t_partial = HasPartialTextAttributes(this);
  // The caller's wish for an extended record counts from version 2700 on. Custom property sets
  // with content, a behavior, effects, a layer mode or partial text attributes force the block at
  // any version, as they have no other place in the record.
  const bool t_extended = (t_version >= kVersionWithOpacity && p_want_extended) ||
                          (t_custom && KyObjectHasCustomProps(this)) || getparentscript() != nullptr ||
                          (IsControl(this) && (EffectsOf(this) != nullptr || LayerModeOf(this) != 0)) || t_partial;
  const bool t_text_record = HasTextRecord(this);
  const size_t t_script_length = m_script != nullptr ? m_script_length : 0;

  // The pattern count shares the extra word with the option bits, so it is masked to its own bits
  // before the others are added.
  uint16_t t_extra = static_cast<uint16_t>(m_pattern_count & kKyRecordExtraPatternCount);
  // Both bits are derived afresh from the object's present state; values left in m_flags from an
  // earlier load must not announce fields that are not written.
  uint32_t t_flags = m_flags & ~(kKyObjectFlagTextAttributes | kKyObjectFlagScript);
  if (t_text_record) t_flags |= kKyObjectFlagTextAttributes;
  // Picks one of three places for the script. 65534 bytes still fit inline with a two-byte length;
  // 65535 or more go after the optional fields with a four-byte length; with an extended block the
  // script goes in there whatever its length, even when empty.
  if (t_script_length >= kLongScript || t_extended)
    t_extra |= kKyRecordExtraScriptElsewhere;
  else if (t_script_length != 0)
    t_flags |= kKyObjectFlagScript;

  uint16_t t_font_index = 0;
  // Looked up before anything is written, so a failure here leaves the stream as it was.
  if (t_text_record && !KySeam<KyRecordFontTable>().indexof(this, t_font_index)) return kKyStreamError;

  // A record saved without its id holds 0, and the check byte at the end is computed from that
  // same 0.
  const uint32_t t_id = p_no_id ? 0 : m_id;
  KY_RECORD_TRY(KyStreamWriteUInt32(t_id, p_stream));
  KY_RECORD_TRY(KyStreamWriteName(m_name, 2, p_stream));
  KY_RECORD_TRY(KyStreamWriteUInt32(t_flags, p_stream));
  if (t_text_record) {
    KY_RECORD_TRY(KyStreamWriteUInt16(t_font_index, p_stream));
    KY_RECORD_TRY(KyStreamWriteUInt16(m_text_height, p_stream));
  }
  if ((t_flags & kKyObjectFlagScript) != 0) KY_RECORD_TRY(savescript(p_stream, 2));

  KY_RECORD_TRY(KyStreamWriteUInt16(m_color_pattern_bits, p_stream));
  KY_RECORD_TRY(KyStreamWriteUInt16(m_color_count, p_stream));
  for (uint16_t i = 0; i < m_color_count; i++) {
    KY_RECORD_TRY(KyStreamWriteColor(m_colors[i], p_stream));
    KY_RECORD_TRY(KyStreamWriteCString(m_color_names[i], 2, p_stream));
  }

  // An extended record carries both this bit and kKyRecordExtraScriptElsewhere, which is why load
  // has to test this one first.
  if (t_extended) t_extra |= kKyRecordExtraExtended;
  if (t_custom) t_extra |= kKyRecordExtraCustomProps;
  uint8_t t_ink = 0;
  // The ink is returned separately because the value written can differ from m_ink in old formats.
  t_extra |= getextrabits(t_version, t_ink);
  KY_RECORD_TRY(KyStreamWriteUInt16(t_extra, p_stream));

  for (uint16_t i = 0; i < m_pattern_count; i++) KY_RECORD_TRY(KyStreamWriteUInt32(m_patterns[i].id, p_stream));
  // The offset moves the position in the record only; m_rect is left alone. With x 10 and an
  // offset of 5 the record holds 15.
  KY_RECORD_TRY(KyStreamWriteInt16(static_cast<int16_t>(m_rect.x + Kysaveoffset.x), p_stream));
  KY_RECORD_TRY(KyStreamWriteInt16(static_cast<int16_t>(m_rect.y + Kysaveoffset.y), p_stream));
  KY_RECORD_TRY(KyStreamWriteUInt16(m_rect.width, p_stream));
  KY_RECORD_TRY(KyStreamWriteUInt16(m_rect.height, p_stream));
  KY_RECORD_TRY(saveextras(p_stream, t_version, t_extra, t_ink));

  if (t_extended)
    KY_RECORD_TRY(saveextendedblock(p_stream, p_no_id));
  else if ((t_extra & kKyRecordExtraScriptElsewhere) != 0)
    KY_RECORD_TRY(savescript(p_stream, 4));

  if (t_version >= kVersionWithOpacity) {
    if ((t_extra & kKyRecordExtraOpacity) != 0) KY_RECORD_TRY(KyStreamWriteUInt8(m_opacity, p_stream));
    // Uses the id and flags as written, not m_id and m_flags, so the byte matches what stands in
    // the record.
    KY_RECORD_TRY(KyStreamWriteUInt8(CheckByte(t_id, t_flags), p_stream));
  }
  return kKyStreamDone;
}

// p_length_size is the width in bytes of the length prefix: 2 for the inline script, 4 for the
// long one after the optional fields. The status is held back so that script access is closed
// before an error is returned.
int KyObject::savescript(KyStream *p_stream, uint8_t p_length_size) {
  BeginScriptAccess(this);
  // Length-prefixed, so a NUL in the text is kept.
  int t_status = KyStreamWriteString(getscripttext(), p_length_size, true, p_stream);
  EndScriptAccess(this);
  return t_status;
}

// The extra bits of the optional fields that differ from their defaults,
// and the ink the record holds.
uint16_t KyObject::getextrabits(uint32_t p_version, uint8_t &r_ink) const {
  uint16_t t_extra = 0;
  if (m_border_width != kKyObjectDefaultBorderWidth) t_extra |= kKyRecordExtraBorderWidth;
  if (m_shadow_offset != kKyObjectDefaultShadowOffset) t_extra |= kKyRecordExtraShadowOffset;
  // An empty tooltip counts as none and takes no space in the record.
  if (m_tooltip != nullptr && *m_tooltip.get() != '\0') t_extra |= kKyRecordExtraTooltip;
  if (m_alt_id != 0) t_extra |= kKyRecordExtraAltId;
  // Before 2700 an ink from 25 up is written as the default; the flag must
  // follow the ink written, or the next save of what was read drops the
  // byte and the two saves differ. An old flagged default still reads the
  // same.
  r_ink = m_ink;
  if (p_version < kVersionWithOpacity && r_ink >= kInkLimitBefore2700) r_ink = kKyObjectDefaultInk;
  if (r_ink != kKyObjectDefaultInk) t_extra |= kKyRecordExtraInk;
  if (p_version >= kVersionWithOpacity && m_opacity != kKyObjectDefaultOpacity) t_extra |= kKyRecordExtraOpacity;
  if ((m_display_bits & kKyDisplayBitCantSelect) != 0) t_extra |= kKyRecordExtraCantSelect;
  if ((m_display_bits & kKyDisplayBitReserved) != 0) t_extra |= kKyRecordExtraReserved;
  if ((m_display_bits & kKyDisplayBitNoFocusBorder) != 0) t_extra |= kKyRecordExtraNoFocusBorder;
  return t_extra;
}

// The optional fields after the rectangle, as the extra bits say.
int KyObject::saveextras(KyStream *p_stream, uint32_t p_version, uint16_t p_extra, uint8_t p_ink) {
  // Tests the extra word already written rather than the members, so the fields cannot drift from
  // the bits that announce them. The order here is the order loadextras reads.
  if ((p_extra & kKyRecordExtraCustomProps) != 0) KY_RECORD_TRY(KyObjectSaveDefaultCustomProps(this, p_stream));
  if ((p_extra & kKyRecordExtraBorderWidth) != 0) KY_RECORD_TRY(KyStreamWriteUInt8(m_border_width, p_stream));
  if ((p_extra & kKyRecordExtraShadowOffset) != 0) KY_RECORD_TRY(KyStreamWriteInt8(m_shadow_offset, p_stream));
  if ((p_extra & kKyRecordExtraTooltip) != 0) {
    if (p_version < kVersionUtf8Tooltip) {
      char *t_native = nullptr;
      if (!KyUtf8CStringToWindows1252(m_tooltip.get(), t_native)) return kKyStreamError;
      int t_status = KyStreamWriteCString(t_native, 2, p_stream);
      // Freed before the status is tested, since KY_RECORD_TRY returns at once and would leak the
      // converted text.
      KyMemoryFree(t_native);
      KY_RECORD_TRY(t_status);
    } else {
      KY_RECORD_TRY(KyStreamWriteCString(m_tooltip.get(), 2, p_stream));
    }
  }
  if ((p_extra & kKyRecordExtraAltId) != 0) KY_RECORD_TRY(KyStreamWriteUInt16(m_alt_id, p_stream));
  if ((p_extra & kKyRecordExtraInk) != 0) KY_RECORD_TRY(KyStreamWriteUInt8(p_ink, p_stream));
  return kKyStreamDone;
}

// The length-prefixed block of the script and the extended fields, closed
// by a zero byte.
int KyObject::saveextendedblock(KyStream *p_stream, bool p_no_id) {
  const int64_t t_length_at = KyStreamTell(p_stream);
  // A placeholder that holds the four bytes until the block's size is known.
  KY_RECORD_TRY(KyStreamWriteUInt32(0, p_stream));
  {
    KyObjectOutputStream t_block(p_stream);
    BeginScriptAccess(this);
    // The block's script ends at its NUL: a script holding one is cut there.
    int t_status = t_block.writecstring(m_script.get());
    EndScriptAccess(this);
    KY_RECORD_TRY(t_status);
    KY_RECORD_TRY(saveextended(t_block, p_no_id));
    // The block's bytes must reach p_stream before the closing zero is written to it directly, and
    // before the end position is taken.
    KY_RECORD_TRY(t_block.flush());
  }
  KY_RECORD_TRY(KyStreamWriteUInt8(0, p_stream));
  const int64_t t_end = KyStreamTell(p_stream);
  // The length leaves out its own four bytes: with the field at 100 and the end at 150 it is 46.
  // The closing zero is counted in it.
  if (t_end - t_length_at - 4 < 0 || t_end - t_length_at - 4 > INT32_MAX) return kKyStreamError;
  return PatchUInt32(p_stream, t_length_at, static_cast<uint32_t>(t_end - t_length_at - 4));
}

// Works in two passes: the first collects flags and the exact byte length of each part, the second
// writes the parts. The tag goes out ahead of its data, so a part whose written size changes needs
// its measure changed as well.
int KyObject::saveextended(KyObjectOutputStream &p_stream, bool) {
  uint32_t t_flags = 0;
  uint32_t t_length = 0;

  const bool t_custom = m_custom_property_sets != nullptr && KyObjectHasCustomProps(this);
  if (t_custom) {
    t_flags |= kKyRecordBaseCustomProps;
    t_length += KyObjectMeasureCustomPropSets(this) + 4;
  }
  uint32_t t_behavior_id = 0;
  KyName *t_behavior_stack = nullptr;
  const bool t_behavior = BehaviorOf(this, t_behavior_id, t_behavior_stack);
  if (t_behavior) {
    t_flags |= kKyRecordBaseBehavior;
    // The 8 is two marker bytes, the four-byte id, and one byte each to end the stack name and the
    // empty string after it. A five-letter stack name therefore takes 13 bytes.
    t_length += (t_behavior_stack != nullptr ? KyNameGetLength(t_behavior_stack) : 0) + 8;
  }
  KyBitmapEffects *t_effects = EffectsOf(this);
  if (t_effects != nullptr) {
    t_flags |= kKyRecordBaseBitmapEffects;
    t_length += KyBitmapEffectsMeasure(t_effects);
  }
  const uint8_t t_layer_mode = LayerModeOf(this);
  if (t_layer_mode != 0) {
    t_flags |= kKyRecordBaseLayerMode;
    t_length += 1;
  }
  const bool t_partial = HasPartialTextAttributes(this);
  if (t_partial) {
    t_flags |= kKyRecordBaseTextAttributes;
    t_length += 1;
  }
  // With nothing to say, not even a tag is written; loadextended accepts the resulting length of
  // 0.
  if (t_flags == 0) return kKyStreamDone;

  KY_RECORD_TRY(p_stream.writetag(t_flags, t_length));
  // The parts follow in the fixed order that loadextended reads them, as nothing but the tag's
  // flags marks where one begins.
  if (t_custom) KY_RECORD_TRY(KyObjectSaveExtendedCustomProps(this, p_stream));
  if (t_behavior) {
    KY_RECORD_TRY(p_stream.writeu8(1));
    KY_RECORD_TRY(p_stream.writeu8(0x80));
    KY_RECORD_TRY(p_stream.writeu32(t_behavior_id));
    KY_RECORD_TRY(p_stream.writename(t_behavior_stack));
    KY_RECORD_TRY(p_stream.writecstring(nullptr));
  }
  if (t_effects != nullptr) KY_RECORD_TRY(KyBitmapEffectsSave(t_effects, p_stream));
  if (t_layer_mode != 0) KY_RECORD_TRY(p_stream.writeu8(t_layer_mode));
  if (t_partial) KY_RECORD_TRY(p_stream.writeu8(m_text_attribute_bits & kKyTextAttributesOwn));
  return kKyStreamDone;
}

int KyObjectSaveExtendedBase(KyObject *p_object, KyObjectOutputStream &p_stream, bool p_no_id) {
  // The empty tag stands in the place of a derived type's own part, so that
  // KyObjectLoadExtendedSkip can pass over one tag before it reaches the base part.
  KY_RECORD_TRY(p_stream.writetag(0, 0));
  return p_object->KyObject::saveextended(p_stream, p_no_id);
}

// ---------------------------------------------------------------------------
// Reading

int KyObject::load(KyStream *p_stream, const char *p_version) {
  // Fields are stored into the object as they are read, so after a failure the object holds a mix
  // of old and new values.
  KY_RECORD_TRY(KyStreamReadUInt32(m_id, p_stream));
  KyName *t_name = nullptr;
  KY_RECORD_TRY(KyStreamReadName(t_name, 2, p_stream));
  // The old name is released only after the new one has been read, so a failed read leaves m_name
  // valid.
  KyNameRelease(m_name);
  m_name = t_name;
  KY_RECORD_TRY(KyStreamReadUInt32(m_flags, p_stream));

  bool t_has_font_index = false;
  uint16_t t_font_index = 0;
  // The font index is only noted here. Which text attributes are the object's own may still change
  // when the extended block is read.
  KY_RECORD_TRY(loadtextfields(p_stream, p_version, t_has_font_index, t_font_index));
  if ((m_flags & kKyObjectFlagScript) != 0) {
    char *t_script = nullptr;
    uint32_t t_length = 0;
    KY_RECORD_TRY(KyStreamReadString(t_script, t_length, 2, true, true, p_stream));
    m_script.reset(t_script);
    m_script_length = t_length;
    // Keeps flag and text in step: a script flag with an empty text behind it is dropped, so a set
    // flag means there is a script.
    if (m_script == nullptr || t_length == 0) {
      m_script.reset();
      m_script_length = 0;
      m_flags &= ~kKyObjectFlagScript;
    }
    EndScriptAccess(this);
  }

  uint16_t t_extra = 0;
  KY_RECORD_TRY(loadcolorsandpatterns(p_stream, t_extra));
  KY_RECORD_TRY(KyStreamReadInt16(m_rect.x, p_stream));
  KY_RECORD_TRY(KyStreamReadInt16(m_rect.y, p_stream));
  KY_RECORD_TRY(KyStreamReadUInt16(m_rect.width, p_stream));
  KY_RECORD_TRY(KyStreamReadUInt16(m_rect.height, p_stream));
  KY_RECORD_TRY(loadextras(p_stream, p_version, t_extra));

  // Tested first because the writer sets both bits for an extended record, whose script is inside
  // the block.
  if ((t_extra & kKyRecordExtraExtended) != 0) {
    KY_RECORD_TRY(loadextendedblock(p_stream, p_version));
  } else if ((t_extra & kKyRecordExtraScriptElsewhere) != 0) {
    char *t_script = nullptr;
    uint32_t t_length = 0;
    KY_RECORD_TRY(KyStreamReadString(t_script, t_length, 4, true, true, p_stream));
    m_script.reset(t_script);
    m_script_length = t_length;
    if (m_script != nullptr) m_flags |= kKyObjectFlagScript;
    EndScriptAccess(this);
  }
  if ((t_extra & kKyRecordExtraOpacity) != 0) KY_RECORD_TRY(KyStreamReadUInt8(m_opacity, p_stream));
  if (CompareVersion(p_version, "2.7", 4) >= 0) {
    // Has to be consumed so that the stream stands behind the record when load returns.
    uint8_t t_check = 0;
    KY_RECORD_TRY(KyStreamReadUInt8(t_check, p_stream));
  }

  // The flag describes the record, so it is cleared once the font has been handled. A stack is the
  // exception: it keeps the flag and just stores the index. Other objects resolve the index now,
  // after the extended block has settled the own attribute bits.
  if (!t_has_font_index) {
    m_flags &= ~kKyObjectFlagTextAttributes;
  } else if (gettype() == kKyObjectTypeStack) {
    static_cast<KyStack *>(this)->setfontindex(t_font_index);
  } else {
    m_flags &= ~kKyObjectFlagTextAttributes;
    if (!KyObjectSetFontFromTable(this, t_font_index)) return kKyStreamError;
  }
  return kKyStreamDone;
}

// The text attributes the flags announce: the font itself in old records,
// a font table index in newer ones (applied once the record is read).
int KyObject::loadtextfields(KyStream *p_stream, const char *p_version, bool &r_has_font_index,
                             uint16_t &r_font_index) {
  // Without a text record the object takes over the recorded Unicode mark from its parent, if it
  // has one.
  if ((m_flags & kKyObjectFlagTextAttributes) == 0) {
    if (m_parent != nullptr && (m_parent->m_text_attribute_bits & kKyTextAttributeUnicodeRecorded) != 0)
      m_text_attribute_bits |= kKyTextAttributeUnicodeRecorded;
    return kKyStreamDone;
  }
  // Assumes font, size and style are all the object's own; loadextended narrows this when the
  // record holds partial attributes.
  m_text_attribute_bits |= kKyTextAttributesOwn;
  // Comparing three characters makes "1.3.1" count as 1.3, so it is read in the old form with the
  // font written out.
  if (CompareVersion(p_version, "1.3", 3) <= 0) {
    char *t_font = nullptr;
    KY_RECORD_TRY(KyStreamReadCString(t_font, 2, p_stream));
    uint16_t t_size = 0;
    uint16_t t_style = 0;
    // From here the steps chain on t_status instead of using KY_RECORD_TRY, so the font name is
    // freed on success and failure alike.
    int t_status = KyStreamReadUInt16(m_text_height, p_stream);
    if (t_status == kKyStreamDone) t_status = KyStreamReadUInt16(t_size, p_stream);
    if (t_status == kKyStreamDone) t_status = KyStreamReadUInt16(t_style, p_stream);
    if (t_status == kKyStreamDone && !setfontattrs(t_font, t_size, t_style)) t_status = kKyStreamError;
    KyMemoryFree(t_font);
    return t_status;
  }
  KY_RECORD_TRY(KyStreamReadUInt16(r_font_index, p_stream));
  KY_RECORD_TRY(KyStreamReadUInt16(m_text_height, p_stream));
  r_has_font_index = true;
  return kKyStreamDone;
}

// The colours, the extra bits and the patterns. Slots and counts must
// agree: code that finds a slot's colour or pattern by counting bits would
// otherwise index past the arrays.
int KyObject::loadcolorsandpatterns(KyStream *p_stream, uint16_t &r_extra) {
  freecolors();
  freepatterns();
  KY_RECORD_TRY(KyStreamReadUInt16(m_color_pattern_bits, p_stream));
  uint16_t t_color_count = 0;
  KY_RECORD_TRY(KyStreamReadUInt16(t_color_count, p_stream));
  // The low byte of the bits marks colour slots and the high byte pattern slots. For 0x0305 the
  // record must hold two colours (0x05) and two patterns (0x03); any other count is refused.
  if (t_color_count != CountBits(m_color_pattern_bits & 0xFFu)) return kKyStreamError;
  if (t_color_count != 0) {
    KyColor *t_colors = nullptr;
    char **t_names = nullptr;
    if (!KyMemoryNewArray(t_color_count, t_colors)) return kKyStreamError;
    // Owned at once, so the colours are freed if the names cannot be allocated. The members are
    // set only after both arrays exist, which keeps colours, names and count in agreement.
    KyOwnedBlock<KyColor[]> t_owned_colors(t_colors);
    if (!KyMemoryNewArray(t_color_count, t_names)) return kKyStreamError;
    m_colors = std::move(t_owned_colors);
    m_color_names.reset(t_names);
    m_color_count = t_color_count;
    for (uint16_t i = 0; i < t_color_count; i++) {
      KY_RECORD_TRY(KyStreamReadColor(m_colors[i], p_stream));
      KY_RECORD_TRY(KyStreamReadCString(m_color_names[i], 2, p_stream));
    }
  }

  KY_RECORD_TRY(KyStreamReadUInt16(r_extra, p_stream));
  const uint16_t t_pattern_count = r_extra & kKyRecordExtraPatternCount;
  if (t_pattern_count != CountBits(m_color_pattern_bits >> 8)) return kKyStreamError;
  if (t_pattern_count != 0) {
    KyObjectPattern *t_patterns = nullptr;
    if (!KyMemoryNewArray(t_pattern_count, t_patterns)) return kKyStreamError;
    m_patterns.reset(t_patterns);
    m_pattern_count = t_pattern_count;
    for (uint16_t i = 0; i < t_pattern_count; i++) KY_RECORD_TRY(KyStreamReadUInt32(m_patterns[i].id, p_stream));
  }
  return kKyStreamDone;
}

// The optional fields after the rectangle, as the extra bits say.
int KyObject::loadextras(KyStream *p_stream, const char *p_version, uint16_t p_extra) {
  // Follows saveextras field by field. A field whose bit is clear is not in the stream, and the
  // member keeps the value it had.
  if ((p_extra & kKyRecordExtraCustomProps) != 0) KY_RECORD_TRY(KyObjectLoadDefaultCustomProps(this, p_stream));
  if ((p_extra & kKyRecordExtraBorderWidth) != 0) KY_RECORD_TRY(KyStreamReadUInt8(m_border_width, p_stream));
  if ((p_extra & kKyRecordExtraShadowOffset) != 0) KY_RECORD_TRY(KyStreamReadInt8(m_shadow_offset, p_stream));
  if ((p_extra & kKyRecordExtraTooltip) != 0) {
    char *t_tooltip = nullptr;
    KY_RECORD_TRY(KyStreamReadCString(t_tooltip, 2, p_stream));
    // Tooltips are held as UTF-8 in memory; records before 5.5 store Windows-1252, the reverse of
    // the conversion in saveextras. Three characters are compared, so "5.5.1" counts as 5.5 and is
    // left as it is.
    if (t_tooltip != nullptr && CompareVersion(p_version, "5.5", 3) < 0) {
      char *t_utf8 = nullptr;
      bool t_converted = KyWindows1252CStringToUtf8(t_tooltip, t_utf8);
      KyMemoryFree(t_tooltip);
      if (!t_converted) return kKyStreamError;
      t_tooltip = t_utf8;
    }
    m_tooltip.reset(t_tooltip);
  }
  if ((p_extra & kKyRecordExtraAltId) != 0) KY_RECORD_TRY(KyStreamReadUInt16(m_alt_id, p_stream));
  if ((p_extra & kKyRecordExtraInk) != 0) KY_RECORD_TRY(KyStreamReadUInt8(m_ink, p_stream));
  if ((p_extra & kKyRecordExtraCantSelect) != 0) m_display_bits |= kKyDisplayBitCantSelect;
  if ((p_extra & kKyRecordExtraNoFocusBorder) != 0) m_display_bits |= kKyDisplayBitNoFocusBorder;
  return kKyStreamDone;
}

// The length-prefixed block: the script, the extended fields and a zero.
int KyObject::loadextendedblock(KyStream *p_stream, const char *p_version) {
  uint32_t t_length = 0;
  KY_RECORD_TRY(KyStreamReadUInt32(t_length, p_stream));
  // The block holds at least the script's NUL and the closing zero.
  if (t_length < 2) return kKyStreamError;
  KyObjectInputStream t_block(p_stream, t_length);
  // Sets the closing zero aside, so loadextended is never offered that byte as part of its data.
  uint32_t t_left = t_length - 1;
  char *t_script = nullptr;
  KY_RECORD_TRY(t_block.readcstring(t_script));
  const uint32_t t_script_length = t_script != nullptr ? static_cast<uint32_t>(strlen(t_script)) : 0;
  if (t_script != nullptr && Kyconvertcharset) KyCharsetFromMac(t_script, t_script_length);
  m_script.reset(t_script);
  m_script_length = t_script_length;
  if (m_script != nullptr) {
    m_flags |= kKyObjectFlagScript;
    EndScriptAccess(this);
  }
  // readcstring stops at the block's end, so the script cannot have
  // taken more than the block minus its closing byte.
  if (t_script_length + 1 > t_left) return kKyStreamError;
  // Takes off the script and its NUL. With a block length of 10 and the script "abc", 9 minus 4
  // leaves 5 bytes for the extended fields, and the tenth is the closing zero.
  t_left -= t_script_length + 1;
  if (t_left != 0) KY_RECORD_TRY(loadextended(t_block, p_version, t_left));
  uint8_t t_closing = 0;
  KY_RECORD_TRY(t_block.readu8(t_closing));
  // Anything but zero means the fields did not end where the length says.
  if (t_closing != 0) return kKyStreamError;
  return t_block.flush();
}

int KyObject::loadextended(KyObjectInputStream &p_stream, const char *, uint32_t p_length) {
  if (p_length == 0) return kKyStreamDone;
  uint32_t t_flags = 0;
  uint32_t t_length = 0;
  uint32_t t_header_size = 0;
  KY_RECORD_TRY(p_stream.readtagwithin(p_length, t_flags, t_length, t_header_size));

  // The parts carry no separate marks, so they are read strictly in the order saveextended writes
  // them.
  if ((t_flags & kKyRecordBaseCustomProps) != 0) KY_RECORD_TRY(KyObjectLoadExtendedCustomProps(this, p_stream));
  if ((t_flags & kKyRecordBaseBehavior) != 0) {
    uint8_t t_ignored = 0;
    KY_RECORD_TRY(p_stream.readu8(t_ignored));
    KY_RECORD_TRY(p_stream.readu8(t_ignored));
    uint32_t t_id = 0;
    KY_RECORD_TRY(p_stream.readu32(t_id));
    KyName *t_stack_name = nullptr;
    KY_RECORD_TRY(p_stream.readname(t_stack_name));
    char *t_rest = nullptr;
    // The string is read to get past it and then discarded. Its status is kept until the stack
    // name has been released, as returning here would leak the name.
    int t_status = p_stream.readcstring(t_rest);
    KyMemoryFree(t_rest);
    KyParentScriptUse *t_use = nullptr;
    if (t_status == kKyStreamDone) {
      t_use = KyParentScriptAcquire(this, t_id, t_stack_name);
      if (t_use == nullptr) t_status = kKyStreamError;
    }
    KyNameRelease(t_stack_name);
    KY_RECORD_TRY(t_status);
    // The old use is let go only after the new one was acquired, so a failed read or acquire
    // leaves the object with the behavior it had.
    if (m_parent_script_use != nullptr) m_parent_script_use->release();
    m_parent_script_use = t_use;
    Kybehaviorspending = true;
  }
  if ((t_flags & kKyRecordBaseBitmapEffects) != 0) {
    KyControl *t_control = ControlOf(this);
    // Effects data cannot be stored without a control's slot, so such a record is refused; a layer
    // mode on a non-control is merely read and dropped.
    if (t_control == nullptr) return kKyStreamError;
    KY_RECORD_TRY(KyBitmapEffectsLoad(*t_control->getbitmapeffectsslot(), p_stream));
  }
  if ((t_flags & kKyRecordBaseLayerMode) != 0) {
    uint8_t t_mode = 0;
    KY_RECORD_TRY(p_stream.readu8(t_mode));
    if (KyControl *t_control = ControlOf(this)) t_control->setlayermode(t_mode & 0x7);
  }
  if ((t_flags & kKyRecordBaseTextAttributes) != 0) {
    uint8_t t_bits = 0;
    KY_RECORD_TRY(p_stream.readu8(t_bits));
    // Replaces the three own bits that loadtextfields set provisionally and keeps the other bits,
    // such as the recorded Unicode mark.
    m_text_attribute_bits = static_cast<uint8_t>((m_text_attribute_bits & ~kKyTextAttributesOwn) |
                                                 (t_bits & kKyTextAttributesOwn));
  }
  // The size covers the tag's header as well as its fields, so the stream moves to the end of the
  // tagged part even if it holds more than was read above.
  return p_stream.skip(t_header_size + t_length);
}

int KyObjectLoadExtendedSkip(KyObject *p_object, KyObjectInputStream &p_stream, const char *p_version,
                             uint32_t p_length) {
  if (p_length != 0) {
    uint32_t t_tag = 0;
    uint32_t t_length = 0;
    uint32_t t_header_size = 0;
    KY_RECORD_TRY(p_stream.readtagwithin(p_length, t_tag, t_length, t_header_size));
    KY_RECORD_TRY(p_stream.skip(t_header_size + t_length));
    // What remains after the first tagged part is the base's share; at 0 the base part is absent
    // and loadextended returns at once.
    p_length -= t_header_size + t_length;
  }
  // The qualified call runs the base's own version, even for an object whose class overrides
  // loadextended.
  return p_object->KyObject::loadextended(p_stream, p_version, p_length);
}

bool KyObjectSetFontFromTable(KyObject *p_object, uint16_t p_index) {
  KyName *t_face = nullptr;
  uint16_t t_style = 0;
  uint16_t t_size = 0;
  bool t_unicode = false;
  if (!KySeam<KyRecordFontTable>().lookup(p_index, t_face, t_style, t_size, t_unicode)) return false;

  uint8_t &t_bits = p_object->*TextBitsAccess::Bits();
  // Recorded from the table entry even when the object has no font of its own.
  if (t_unicode) t_bits |= kKyTextAttributeUnicodeRecorded;
  const uint8_t t_own = t_bits & kKyTextAttributesOwn;
  // Attributes the object does not own are passed as null or 0 instead of the table's values. If
  // only the size is own and the entry has style 1 and size 12, setfontattrs gets no font, size 12
  // and style 0.
  const char *t_font = (t_own & kKyTextAttributeFont) != 0 && t_face != nullptr ? KyNameGetCString(t_face) : nullptr;
  const uint16_t t_new_style = (t_own & kKyTextAttributeStyle) != 0 ? t_style : 0;
  const uint16_t t_new_size = (t_own & kKyTextAttributeSize) != 0 ? t_size : 0;
  return p_object->setfontattrs(t_font, t_new_size, t_new_style);
}
