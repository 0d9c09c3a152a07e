// Colours, patterns and text attributes of objects, inherited through the
// parents, and the border primitives every control draws with.
//
// Invariants kept here:
// - colour bit n (0-7) and pattern bit 8 + n of the colour-pattern bits say
//   whether slot n has an entry; entries are stored in slot order, so an
//   entry's index is the number of set bits below its slot;
// - a slot holds a colour or a pattern, never both: setting one removes the
//   other;
// - a failing setter leaves the slot as it was (the parse happens before any
//   entry is touched);
// - inheritance stops before the dispatcher; what no object sets comes from
//   the look's defaults.
#include <cstdio>

#include "core/color_names.h"
#include "core/cstring.h"
#include "core/engine_init.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/seam.h"
#include "graphics/draw_context.h"
#include "objects/dispatcher.h"
#include "objects/object.h"
#include "objects/object_hooks.h"
#include "objects/object_record.h"
#include "objects/stack.h"
#include "objects/control.h"

// Stores, resolves and applies what an object is drawn with. Setters parse script text into
// per-slot entries; drawing code reads them back through getcolorpattern, which climbs from the
// object through its parents, and setforeground turns the answer into a solid, tiled or empty fill
// on the context. The shadow, border and bevel code picks its slots that way and then fills or
// strokes. Text attributes climb too, but font, size and style are merged separately. Pixels are
// computed when a colour is set on an open object, and on demand in getcolorpixel for a closed
// one.
KyColor Kylookcolors[7];

namespace {

enum : uint16_t {
  kKyErrorBadColor = 343,
  kKyErrorBadColors = 344,
  kKyErrorBadPattern = 359,
};

// Patterns given by scripts as ids below this are the built-in ones, stored
// shifted past the ids images can have.
constexpr uint32_t kBuiltInPatternBase = 136;

// The stack flag that resolves a stack's patterns while it is closed.
constexpr uint32_t kStackFlagResolvePatterns = 0x400000;

// The look whose opaque objects do not paint their back white.
constexpr uint16_t kLookWindows95 = 2;

// Fallbacks for callers that pass no draw context. Their pixels equal what ComputePixel packs
// without a screen: 0x8080 in each channel gives 0x808080.
const KyColor kBlack = {0x000000, 0, 0, 0, kKyColorFlagsAll};
const KyColor kWhite = {0xFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF, kKyColorFlagsAll};
const KyColor kGray = {0x808080, 0x8080, 0x8080, 0x8080, kKyColorFlagsAll};

// Fills in the pixel from the 16-bit channels. A screen allocates it; without one the high byte of
// each channel is packed as red, green, blue, so red 0xFFFF, green 0x8080 and blue 0 give
// 0xFF8000.
void ComputePixel(KyColor &x_color) {
  if (Kyscreen != nullptr) {
    Kyscreen->alloccolor(x_color);
    return;
  }
  x_color.pixel = (uint32_t{x_color.red} >> 8) << 16 | (uint32_t{x_color.green} >> 8) << 8 |
                  (uint32_t{x_color.blue} >> 8);
}

// Turns a slot into an entry index by counting the set bits under it. With bits 0b10010 (slots 1
// and 4 set), slot 4 has one bit below it and so index 1; slot 3, not set, would be inserted at
// index 1 as well.
uint16_t BitsBelow(uint16_t p_bits, uint16_t p_bit) {
  return static_cast<uint16_t>(__builtin_popcount(p_bits & ((1u << p_bit) - 1)));
}

// With no dispatcher yet this is false for every object, and the parent walks end at the null
// parent instead.
bool IsDispatcher(const KyObject *p_object) {
  return Kydispatcher != nullptr && p_object == static_cast<const KyObject *>(Kydispatcher);
}

// These four accept a null context, so getcolorpattern can be asked for a colour without one.
// SetSolid and setforeground write to the context and need a real one.
const KyColor &BlackOf(KyDrawContext *p_context) { return p_context != nullptr ? p_context->getblackcolor() : kBlack; }
const KyColor &WhiteOf(KyDrawContext *p_context) { return p_context != nullptr ? p_context->getwhitecolor() : kWhite; }
const KyColor &GrayOf(KyDrawContext *p_context) { return p_context != nullptr ? p_context->getgraycolor() : kGray; }
const KyColor &FaceOf(KyDrawContext *p_context) {
  return p_context != nullptr ? p_context->getbackgroundcolor() : Kyscreenbackgroundcolor;
}

void SetSolid(KyDrawContext *p_context, const KyColor &p_color) {
  p_context->setforecolor(p_color);
  p_context->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
}

// The type test comes first so that the cast is tried only on types from group upwards; an object
// that is not a control counts as having no layer.
uint8_t LayerModeOf(KyObject *p_object) {
  KyControl *t_control = p_object->gettype() >= kKyObjectTypeGroup ? dynamic_cast<KyControl *>(p_object) : nullptr;
  return t_control != nullptr ? t_control->getlayermode() : 0;
}

// Whether the control, or a group around it, draws into a compositor layer of
// its own, where patterns are tiled from the control's corner.
bool HasLayerAround(KyObject *p_object) {
  // Climbs only while the parent is a group, so a layer on anything above the outermost group is
  // not considered.
  for (KyObject *t_object = p_object; t_object != nullptr; t_object = t_object->getparent()) {
    if (LayerModeOf(t_object) != 0) return true;
    KyObject *t_parent = t_object->getparent();
    if (t_parent == nullptr || t_parent->gettype() != kKyObjectTypeGroup) break;
  }
  return false;
}

// Leading and trailing blanks allowed; digits only between them.
bool ParseUnsigned(const KyStringSlice &p_text, uint32_t &r_value) {
  uint32_t t_start = 0;
  uint32_t t_end = p_text.length;
  while (t_start < t_end && (p_text.chars[t_start] == ' ' || p_text.chars[t_start] == '\t')) t_start++;
  while (t_end > t_start && (p_text.chars[t_end - 1] == ' ' || p_text.chars[t_end - 1] == '\t')) t_end--;
  if (t_start == t_end) return false;
  uint64_t t_value = 0;
  for (uint32_t i = t_start; i < t_end; i++) {
    char t_char = p_text.chars[i];
    if (t_char < '0' || t_char > '9') return false;
    t_value = t_value * 10 + static_cast<uint32_t>(t_char - '0');
    // Checked after each digit, so the 64-bit value is below 2^32 before the next multiplication
    // and cannot overflow. 4294967295 is accepted, 4294967296 refused.
    if (t_value > UINT32_MAX) return false;
  }
  r_value = static_cast<uint32_t>(t_value);
  return true;
}

// The line at the cursor (without its line feed); the cursor moves past it.
KyStringSlice NextLine(const char *&x_cursor, uint32_t &x_left) {
  uint32_t t_length = 0;
  while (t_length < x_left && x_cursor[t_length] != '\n') t_length++;
  KyStringSlice t_line = KyStringSliceMake(x_cursor, t_length);
  x_cursor += t_length;
  x_left -= t_length;
  // Characters remain only when the scan stopped at a line feed, so exactly that one character is
  // skipped.
  if (x_left != 0) {
    x_cursor++;
    x_left--;
  }
  return t_line;
}

// The bevel bands: the top-left one covers the top edge across the full width
// and the left edge down the full height; the bottom-right one the rest of
// the frame, the two meeting on the diagonals of the corners.
void TopLeftBand(const KyRectangle &p_rect, int32_t p_width, KyPoint r_points[6]) {
  int32_t t_left = p_rect.x;
  int32_t t_top = p_rect.y;
  int32_t t_right = t_left + p_rect.width;
  int32_t t_bottom = t_top + p_rect.height;
  const int32_t t_coords[6][2] = {{t_left, t_top},
                                  {t_right, t_top},
                                  {t_right - p_width, t_top + p_width},
                                  {t_left + p_width, t_top + p_width},
                                  {t_left + p_width, t_bottom - p_width},
                                  {t_left, t_bottom}};
  for (int i = 0; i < 6; i++)
    r_points[i] = KyPoint{static_cast<int16_t>(t_coords[i][0]), static_cast<int16_t>(t_coords[i][1])};
}

// Shares the edges (100,0)-(98,2) and (0,50)-(2,48) with the top-left band in the same 100 by 50
// example, so together the two cover the frame without a gap. A change to the corners of one needs
// the same change in the other.
void BottomRightBand(const KyRectangle &p_rect, int32_t p_width, KyPoint r_points[6]) {
  int32_t t_left = p_rect.x;
  int32_t t_top = p_rect.y;
  int32_t t_right = t_left + p_rect.width;
  int32_t t_bottom = t_top + p_rect.height;
  const int32_t t_coords[6][2] = {{t_right, t_top},
                                  {t_right, t_bottom},
                                  {t_left, t_bottom},
                                  {t_left + p_width, t_bottom - p_width},
                                  {t_right - p_width, t_bottom - p_width},
                                  {t_right - p_width, t_top + p_width}};
  for (int i = 0; i < 6; i++)
    r_points[i] = KyPoint{static_cast<int16_t>(t_coords[i][0]), static_cast<int16_t>(t_coords[i][1])};
}

// Uses whatever fill the context holds, so the caller must choose the colour before each band.
void FillBand(KyDrawContext *p_context, const KyRectangle &p_rect, int32_t p_width, bool p_top_left) {
  KyPoint t_points[6];
  if (p_top_left)
    TopLeftBand(p_rect, p_width, t_points);
  else
    BottomRightBand(p_rect, p_width, t_points);
  p_context->fillpolygon(t_points, 6);
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries

bool KyObject::getcolorindex(uint16_t p_slot, uint16_t &r_index) const {
  if (p_slot >= kKyColorSlotCount || (m_color_pattern_bits & (1u << p_slot)) == 0) return false;
  r_index = BitsBelow(m_color_pattern_bits & 0xFF, p_slot);
  return r_index < m_color_count;
}

// Same scheme as getcolorindex, on the high byte of the bits and with the pattern count.
bool KyObject::getpatternindex(uint16_t p_slot, uint16_t &r_index) const {
  if (p_slot >= kKyColorSlotCount || (m_color_pattern_bits & (1u << (8 + p_slot))) == 0) return false;
  r_index = BitsBelow(static_cast<uint16_t>(m_color_pattern_bits >> 8), p_slot);
  return r_index < m_pattern_count;
}

// Finds the slot's entry or inserts a blank one, keeping slot order. With slots 1 and 4 set,
// adding slot 3 gives index 1 and moves slot 4's entry from 1 to 2, so indexes obtained earlier
// for other slots may be stale afterwards.
bool KyObject::addcolor(uint16_t p_slot, uint16_t &r_index) {
  if (p_slot >= kKyColorSlotCount) return false;
  if (getcolorindex(p_slot, r_index)) return true;
  uint16_t t_index = BitsBelow(m_color_pattern_bits & 0xFF, p_slot);
  uint16_t t_count = static_cast<uint16_t>(m_color_count + 1);
  KyColor *t_new_colors = nullptr;
  char **t_new_names = nullptr;
  if (!KyMemoryNewArray(t_count, t_new_colors)) return false;
  KyOwnedBlock<KyColor[]> t_colors(t_new_colors);
  // Both arrays are allocated before any member changes, so running out of memory here leaves the
  // object's colours, names and bits as they were.
  if (!KyMemoryNewArray(t_count, t_new_names)) return false;
  KyOwnedBlock<char *[]> t_names(t_new_names);
  for (uint16_t i = 0, j = 0; i < t_count; i++) {
    if (i == t_index) {
      t_colors[i] = KyColor{0, 0, 0, 0, 0};
      t_names[i] = nullptr;
      continue;
    }
    t_colors[i] = m_colors[j];
    // Only the pointer moves to the new array; the name's text is not duplicated, so it still has
    // exactly one owner.
    t_names[i] = m_color_names[j];
    j++;
  }
  m_colors = std::move(t_colors);
  m_color_names = std::move(t_names);
  m_color_count = t_count;
  // The bit is set together with the new count, since lookups derive the index from the bits and
  // check it against the count.
  m_color_pattern_bits |= static_cast<uint16_t>(1u << p_slot);
  r_index = t_index;
  return true;
}

// Does nothing for a slot without a colour. The arrays keep their size and only the count drops;
// the next addcolor allocates new ones from the count.
void KyObject::removecolor(uint16_t p_slot) {
  uint16_t t_index;
  if (!getcolorindex(p_slot, t_index)) return;
  // The name must be freed before the shift below overwrites the pointer to it.
  KyMemoryFree(m_color_names[t_index]);
  for (uint16_t i = t_index; i + 1 < m_color_count; i++) {
    m_colors[i] = m_colors[i + 1];
    m_color_names[i] = m_color_names[i + 1];
  }
  m_color_count--;
  m_color_pattern_bits &= static_cast<uint16_t>(~(1u << p_slot));
  if (m_color_count == 0) {
    m_colors.reset();
    m_color_names.reset();
  }
}

// Works as addcolor does, but with one array. A new entry starts with id 0 and no image, and the
// caller fills it in.
bool KyObject::addpattern(uint16_t p_slot, uint16_t &r_index) {
  if (p_slot >= kKyColorSlotCount) return false;
  if (getpatternindex(p_slot, r_index)) return true;
  uint16_t t_index = BitsBelow(static_cast<uint16_t>(m_color_pattern_bits >> 8), p_slot);
  uint16_t t_count = static_cast<uint16_t>(m_pattern_count + 1);
  KyObjectPattern *t_new_patterns = nullptr;
  if (!KyMemoryNewArray(t_count, t_new_patterns)) return false;
  KyOwnedBlock<KyObjectPattern[]> t_patterns(t_new_patterns);
  for (uint16_t i = 0, j = 0; i < t_count; i++) {
    if (i == t_index) {
      t_patterns[i] = KyObjectPattern{0, nullptr};
      continue;
    }
    t_patterns[i] = m_patterns[j++];
  }
  m_patterns = std::move(t_patterns);
  m_pattern_count = t_count;
  m_color_pattern_bits |= static_cast<uint16_t>(1u << (8 + p_slot));
  r_index = t_index;
  return true;
}

void KyObject::removepattern(uint16_t p_slot) {
  uint16_t t_index;
  if (!getpatternindex(p_slot, t_index)) return;
  // An entry set while the object was closed may hold only an id, so there is an image to give
  // back only when one was resolved.
  if (m_patterns[t_index].image != nullptr) KySeam<KyObjectPatterns>().release(m_patterns[t_index].image);
  for (uint16_t i = t_index; i + 1 < m_pattern_count; i++) m_patterns[i] = m_patterns[i + 1];
  m_pattern_count--;
  m_color_pattern_bits &= static_cast<uint16_t>(~(1u << (8 + p_slot)));
  if (m_pattern_count == 0) m_patterns.reset();
}

// ---------------------------------------------------------------------------
// Setters

bool KyObject::setcolor(uint16_t p_slot, const KyStringSlice &p_text) {
  if (p_slot >= kKyColorSlotCount) return false;
  if (p_text.length == 0) {
    removecolor(p_slot);
    return true;
  }
  KyColor t_color = {0, 0, 0, 0, 0};
  char *t_name = nullptr;
  if (!KyScreen::parsecolor(p_text, t_color, &t_name)) {
    KyExecErrorAdd(kKyErrorBadColor, 0, 0, p_text);
    return false;
  }
  KyOwnedBlock<char> t_owned(t_name);
  uint16_t t_index;
  if (!addcolor(p_slot, t_index)) return false;
  t_color.flags = kKyColorFlagsAll;
  // A closed object stores the channels without a computed pixel; getcolorpixel works it out when
  // asked.
  if (isopen()) ComputePixel(t_color);
  m_colors[t_index] = t_color;
  KyMemoryFree(m_color_names[t_index]);
  // Ownership of the parsed name passes to the entry. On the failed addcolor above, the owning
  // block still holds it.
  m_color_names[t_index] = t_owned.release();
  removepattern(p_slot);
  return true;
}

// Sets all slots from one text. A bad text changes nothing, as the parse covers every slot before
// the first is touched; running out of memory midway leaves the slots already done with their new
// colours.
bool KyObject::setcolors(const KyStringSlice &p_text) {
  KyColor t_colors[kKyColorSlotCount];
  char *t_names[kKyColorSlotCount];
  if (!KyScreen::parsecolors(p_text, t_colors, t_names, kKyColorSlotCount)) {
    KyExecErrorAdd(kKyErrorBadColors, 0, 0, p_text);
    return false;
  }
  bool t_done = true;
  for (uint16_t t_slot = 0; t_slot < kKyColorSlotCount; t_slot++) {
    // Flags of 0 mark a slot the text gives no colour for: its colour is removed, but a pattern in
    // it stays.
    if (t_colors[t_slot].flags == 0) {
      removecolor(t_slot);
      continue;
    }
    uint16_t t_index;
    if (!t_done || !addcolor(t_slot, t_index)) {
      // Out of memory: the names not taken are freed below.
      t_done = false;
      continue;
    }
    removepattern(t_slot);
    if (isopen()) ComputePixel(t_colors[t_slot]);
    m_colors[t_index] = t_colors[t_slot];
    KyMemoryFree(m_color_names[t_index]);
    m_color_names[t_index] = t_names[t_slot];
    // Clearing the local pointer marks the name as taken, otherwise the loop below would free a
    // string the entry now owns.
    t_names[t_slot] = nullptr;
  }
  for (uint16_t t_slot = 0; t_slot < kKyColorSlotCount; t_slot++) KyMemoryFree(t_names[t_slot]);
  return t_done;
}

bool KyObject::setpattern(uint16_t p_slot, const KyStringSlice &p_text) {
  if (p_slot >= kKyColorSlotCount) return false;
  if (p_text.length == 0) {
    removepattern(p_slot);
    return true;
  }
  uint32_t t_id;
  if (!ParseUnsigned(p_text, t_id)) {
    KyExecErrorAdd(kKyErrorBadPattern, 0, 0, p_text);
    return false;
  }
  // Id 5 is stored as 141, while 200 stays 200. Later lookups see only the stored id.
  if (t_id < kBuiltInPatternBase) t_id += kBuiltInPatternBase;
  // Images are fetched only for an open object or a stack with the resolving flag; otherwise the
  // entry keeps the id and a null image.
  bool t_resolve = isopen() || (gettype() == kKyObjectTypeStack && getflag(kStackFlagResolvePatterns));

  uint16_t t_index;
  if (!addpattern(p_slot, t_index)) return false;
  KyObjectPattern &t_pattern = m_patterns[t_index];
  // An existing entry is reused by addpattern, so its old image has to be given back before the
  // new one replaces it.
  if (t_pattern.image != nullptr) KySeam<KyObjectPatterns>().release(t_pattern.image);
  t_pattern.image = nullptr;
  t_pattern.id = t_id;
  if (t_resolve) t_pattern.image = KySeam<KyObjectPatterns>().get(t_id, this);
  removecolor(p_slot);
  return true;
}

// One line per slot, with missing lines treated as empty: "5\n\n7" sets slots 0 and 2 and clears
// the patterns of the rest. It stops at the first line that fails, and the slots before it keep
// their new patterns.
bool KyObject::setpatterns(const KyStringSlice &p_text) {
  const char *t_cursor = p_text.chars;
  uint32_t t_left = p_text.length;
  for (uint16_t t_slot = 0; t_slot < kKyColorSlotCount; t_slot++) {
    KyStringSlice t_line = t_left != 0 ? NextLine(t_cursor, t_left) : KyStringSliceMake("", 0);
    if (!setpattern(t_slot, t_line)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Effective colours

void KyObject::getcolorpattern(KyDrawContext *p_context, uint16_t p_slot, bool p_inverted, bool p_opaque_check,
                               KyObjectPaint &r_paint) {
  r_paint.is_pattern = false;
  r_paint.pattern = nullptr;
  r_paint.origin_x = 0;
  r_paint.origin_y = 0;

  bool t_check = p_opaque_check;
  for (KyObject *t_object = this; t_object != nullptr && !IsDispatcher(t_object); t_object = t_object->m_parent) {
    uint16_t t_index;
    if (t_object->getcolorindex(p_slot, t_index)) {
      r_paint.color = t_object->m_colors[t_index];
      return;
    }
    if (t_object->getpatternindex(p_slot, t_index)) {
      r_paint.is_pattern = true;
      r_paint.pattern = t_object->m_patterns[t_index].image;
      // Patterns tile from the corner of the object that owns them, not the one being drawn, so
      // children inheriting one pattern line up. A stack's pattern starts at 0,0.
      if (t_object->gettype() != kKyObjectTypeStack) {
        r_paint.origin_x = t_object->m_rect.x;
        r_paint.origin_y = t_object->m_rect.y;
      }
      return;
    }
    bool t_disabled = t_object->getflag(kKyObjectFlagDisabled);
    // This comes after the object's own entries but before its parents': a disabled object with
    // its own text colour keeps it, while one that would inherit turns grey. A disabled group
    // greys the children that set no colour in the same way.
    if (p_slot == kKyColorSlotFore && t_disabled) {
      r_paint.color = GrayOf(p_context);
      return;
    }
    // An opaque object shows a white back; its other slots come from the
    // parents, where the check no longer applies.
    if (t_check && Kylookandfeel != kLookWindows95 && t_object->getflag(kKyObjectFlagOpaque) && !t_disabled &&
        p_slot == kKyColorSlotBack) {
      r_paint.color = WhiteOf(p_context);
      return;
    }
    // Only the object being drawn is tested for opaqueness, so an opaque parent does not give its
    // children a white back.
    t_check = false;
  }

  // Reached when no object on the way up decided the slot. Inversion affects these defaults only,
  // never a colour that was set.
  switch (p_slot) {
    case kKyColorSlotFore:
    case kKyColorSlotBottom:
      r_paint.color = p_inverted ? WhiteOf(p_context) : BlackOf(p_context);
      break;
    case kKyColorSlotTop:
      r_paint.color = p_inverted ? BlackOf(p_context) : WhiteOf(p_context);
      break;
    case kKyColorSlotBack:
      r_paint.color = FaceOf(p_context);
      break;
    case kKyColorSlotHilite:
      // The type tested is that of the object asked, not of an ancestor.
      r_paint.color = gettype() == kKyObjectTypeButton ? Kyaccentcolor : Kyhilitecolor;
      break;
    case kKyColorSlotFocus: {
      const KyColor *t_defaults = Kyscreen != nullptr ? Kyscreen->getdefaultcolors() : nullptr;
      r_paint.color = t_defaults != nullptr ? t_defaults[kKyColorSlotFocus] : Kyaccentcolor;
      break;
    }
    default:
      r_paint.color = BlackOf(p_context);
      break;
  }
}

// Considers colours only: an object with a pattern in the slot is passed over and the search goes
// on to its parents. Slots without a default here give 0.
uint32_t KyObject::getcolorpixel(uint16_t p_slot) {
  for (KyObject *t_object = this; t_object != nullptr && !IsDispatcher(t_object); t_object = t_object->m_parent) {
    uint16_t t_index;
    if (!t_object->getcolorindex(p_slot, t_index)) continue;
    // Taken by reference, so the pixel computed for a closed object is kept in its entry.
    KyColor &t_color = t_object->m_colors[t_index];
    if (!t_object->isopen()) ComputePixel(t_color);
    return t_color.pixel;
  }
  switch (p_slot) {
    case kKyColorSlotBack: return Kyscreenbackgroundcolor.pixel;
    case kKyColorSlotHilite: return Kyhilitecolor.pixel;
    case kKyColorSlotFocus: return Kyaccentcolor.pixel;
    default: return 0;
  }
}

// Hilited drawing swaps slots before the lookup: back becomes hilite, and top and bottom change
// places, which makes a bevel look pressed. The context is left with the chosen fill.
void KyObject::setforeground(KyDrawContext *p_context, uint16_t p_slot, bool p_hilited, bool p_opaque_check) {
  if (p_hilited) {
    if (p_slot == kKyColorSlotBack)
      p_slot = kKyColorSlotHilite;
    else if (p_slot == kKyColorSlotTop)
      p_slot = kKyColorSlotBottom;
    else if (p_slot == kKyColorSlotBottom)
      p_slot = kKyColorSlotTop;
  }
  KyObjectPaint t_paint;
  getcolorpattern(p_context, p_slot, false, p_opaque_check, t_paint);
  if (!t_paint.is_pattern) {
    SetSolid(p_context, t_paint.color);
    return;
  }
  // A pattern without an image selects no fill rather than falling back to a colour, so what is
  // drawn next does not show an old fill.
  if (t_paint.pattern == nullptr) {
    p_context->setfillmode(kKyFillModeNone, nullptr, 0, 0);
    return;
  }
  int16_t t_x = t_paint.origin_x;
  int16_t t_y = t_paint.origin_y;
  // Inside a layer the origin is this object's own corner, replacing that of the pattern's owner.
  if (gettype() >= kKyObjectTypeGroup && HasLayerAround(this)) {
    t_x = m_rect.x;
    t_y = m_rect.y;
  }
  p_context->setfillmode(kKyFillModeTiled, t_paint.pattern, t_x, t_y);
}

// Counts patterns as well as colours, but not the grey of disabled objects or the white of opaque
// ones, which getcolorpattern supplies without an entry.
bool KyObject::inheritscolor(uint16_t p_slot) const {
  for (const KyObject *t_object = this; t_object != nullptr && !IsDispatcher(t_object); t_object = t_object->m_parent) {
    uint16_t t_index;
    if (t_object->getcolorindex(p_slot, t_index) || t_object->getpatternindex(p_slot, t_index)) return true;
  }
  return false;
}

// The look's colour applies only when neither the object nor a parent has set the slot; an entry
// anywhere on the way up wins.
void KyObject::setlookforeground(KyDrawContext *p_context, uint16_t p_slot, const KyColor &p_look) {
  if (inheritscolor(p_slot)) {
    setforeground(p_context, p_slot, false, false);
    return;
  }
  SetSolid(p_context, p_look);
}

// Without a screen or its defaults the previous look colours stay. The pixel is computed after
// each copy, so it matches the current screen.
void KyLookColorsRefresh() {
  const KyColor *t_defaults = Kyscreen != nullptr ? Kyscreen->getdefaultcolors() : nullptr;
  if (t_defaults == nullptr) return;
  for (int i = 0; i < 7; i++) {
    Kylookcolors[i] = t_defaults[i];
    ComputePixel(Kylookcolors[i]);
  }
}

// ---------------------------------------------------------------------------
// Text attributes

namespace {

// The walk of gettextattrs. A parentless object inherits from the default
// stack, but only once on the way up: a parentless default stack (or one
// whose chain leads to another parentless stack) ends there.
void EffectiveTextAttributes(KyObject *p_object, bool p_default_used, KyName *&r_name, uint16_t &r_size,
                             uint16_t &r_style) {
  // Ancestors write their values first and the object overwrites those it owns, so the nearest
  // owner wins for each attribute. If a stack owns all three, its card a font and a button a size,
  // the button gets its own size, the card's font and the stack's style. An object owning all
  // three skips the climb.
  uint8_t t_own = p_object->gettextattributebits() & kKyTextAttributesOwn;
  if (t_own != kKyTextAttributesOwn && !IsDispatcher(p_object)) {
    KyObject *t_parent = p_object->getparent();
    bool t_default_used = p_default_used;
    if (t_parent == nullptr && !p_default_used && Kydefaultstack != nullptr) {
      t_parent = Kydefaultstack;
      t_default_used = true;
      // The default stack itself has no parent to borrow from; without this it would recurse into
      // itself once.
      if (t_parent == p_object) t_parent = nullptr;
    }
    if (t_parent != nullptr) EffectiveTextAttributes(t_parent, t_default_used, r_name, r_size, r_style);
  }
  const KyObjectTextAttributes *t_attributes = p_object->gettextattributes();
  if (t_attributes == nullptr) return;
  if ((t_own & kKyTextAttributeFont) != 0) r_name = t_attributes->font_name;
  if ((t_own & kKyTextAttributeStyle) != 0) r_style = t_attributes->style;
  if ((t_own & kKyTextAttributeSize) != 0) r_size = t_attributes->size;
}

}  // namespace

// Starts from null and zeros, which remain for any attribute that nobody on the way up owns.
void KyObject::gettextattrs(KyName *&r_font_name, uint16_t &r_size, uint16_t &r_style) {
  r_font_name = nullptr;
  r_size = 0;
  r_style = 0;
  EffectiveTextAttributes(this, false, r_font_name, r_size, r_style);
}

// This and the two getters after it each make the full climb and keep one value; code that needs
// several attributes does better with one call to gettextattrs.
uint16_t KyObject::gettextstyle() {
  KyName *t_name;
  uint16_t t_size, t_style;
  gettextattrs(t_name, t_size, t_style);
  return t_style;
}

KyName *KyObject::gettextfont() {
  KyName *t_name;
  uint16_t t_size, t_style;
  gettextattrs(t_name, t_size, t_style);
  return t_name;
}

uint16_t KyObject::gettextsize() {
  KyName *t_name;
  uint16_t t_size, t_style;
  gettextattrs(t_name, t_size, t_style);
  return t_size;
}

// An object's own height wins; otherwise the height follows from the effective size, which may be
// inherited. A parent's explicit height is not consulted.
uint16_t KyObject::geteffectivetextheight() {
  if (m_text_height != 0) return m_text_height;
  return textheightforsize(gettextsize());
}

// Attributes named in the mask take the new values, the others keep what the object itself owns,
// and those it does not own are passed as null or 0. With an own size of 12 and a mask for the
// font only, the new font goes on with size 12. A mask without any of the three clears them all.
bool KyObject::changefontattrs(uint8_t p_mask, const char *p_font_name, uint16_t p_size, uint16_t p_style) {
  if ((p_mask & kKyTextAttributesOwn) == 0) {
    clearfontattrs();
    return true;
  }
  uint8_t t_own = m_text_attribute_bits & kKyTextAttributesOwn;
  const KyObjectTextAttributes *t_old = m_text_attributes;
  const char *t_font = nullptr;
  if ((p_mask & kKyTextAttributeFont) != 0)
    t_font = p_font_name;
  else if ((t_own & kKyTextAttributeFont) != 0 && t_old != nullptr && t_old->font_name != nullptr)
    t_font = KyNameGetCString(t_old->font_name);
  uint16_t t_size = (p_mask & kKyTextAttributeSize) != 0
                        ? p_size
                        : ((t_own & kKyTextAttributeSize) != 0 && t_old != nullptr ? t_old->size : 0);
  uint16_t t_style = (p_mask & kKyTextAttributeStyle) != 0
                         ? p_style
                         : ((t_own & kKyTextAttributeStyle) != 0 && t_old != nullptr ? t_old->style : 0);
  return setfontattrs(t_font, t_size, t_style);
}

// Takes only what the source itself owns, not what it inherits. A source that owns nothing clears
// this object's attributes.
bool KyObject::copyfontattrs(const KyObject &p_source) {
  uint8_t t_own = p_source.m_text_attribute_bits & kKyTextAttributesOwn;
  const KyObjectTextAttributes *t_source = p_source.m_text_attributes;
  if (t_own == 0 || t_source == nullptr) {
    clearfontattrs();
    return true;
  }
  const char *t_font = (t_own & kKyTextAttributeFont) != 0 && t_source->font_name != nullptr
                           ? KyNameGetCString(t_source->font_name)
                           : nullptr;
  uint16_t t_size = (t_own & kKyTextAttributeSize) != 0 ? t_source->size : 0;
  uint16_t t_style = (t_own & kKyTextAttributeStyle) != 0 ? t_source->style : 0;
  return setfontattrs(t_font, t_size, t_style);
}

// Besides the object's own settings, a Unicode font bit on the direct parent counts; ancestors
// further up are not looked at.
bool KyObject::hastextattrs() const {
  if ((m_text_attribute_bits & (kKyTextAttributesOwn | kKyTextAttributeUnicodeFont)) != 0 || m_text_height != 0)
    return true;
  return m_parent != nullptr && (m_parent->m_text_attribute_bits & kKyTextAttributeUnicodeFont) != 0;
}

// True also when only a text height or a Unicode font bit is present, as none of the three
// attributes is then owned.
bool KyObject::haspartialfontattrs() const {
  return hastextattrs() && (m_text_attribute_bits & kKyTextAttributesOwn) != kKyTextAttributesOwn;
}

// A closed object has no record of its own: one is mapped for the call.
bool KyObject::measuretext(const KyStringSlice &p_text, bool p_unicode, KyRectangle &r_bounds) {
  r_bounds = KyRectangle{0, 0, 0, 0};
  // Remembered so that a font mapped before the call stays mapped and only one mapped here is
  // released at the end.
  const bool t_mapped_here = m_font == nullptr;
  if (t_mapped_here) mapfont();
  if (m_font == nullptr) return false;
  KyObjectFonts &t_fonts = KySeam<KyObjectFonts>();
  KyStack *t_stack = getstack();
  const KyGfxAffineTransform t_transform =
      t_stack != nullptr ? t_stack->getdevicetransform() : KyGfxAffineTransformMakeIdentity();
  const int32_t t_width = t_fonts.measure(m_font, p_text, p_unicode, t_transform);
  const int32_t t_ascent = t_fonts.ascent(m_font);
  const int32_t t_descent = t_fonts.descent(m_font);
  // The baseline is y 0, so the top is negative: ascent 12 and descent 3 give y -12 and height 15.
  // A negative measured width becomes 0 instead of wrapping in the unsigned field.
  r_bounds = KyRectangle{0, static_cast<int16_t>(-t_ascent), static_cast<uint16_t>(t_width < 0 ? 0 : t_width),
                         static_cast<uint16_t>(t_ascent + t_descent)};
  if (t_mapped_here) releasefont();
  return true;
}

// ---------------------------------------------------------------------------
// Border primitives

void KyObject::drawshadow(KyDrawContext *p_context, const KyRectangle &p_rect, int16_t p_offset) {
  if (p_offset == 0) return;
  setforeground(p_context, kKyColorSlotShadow, false, false);
  int32_t t_x = p_rect.x;
  int32_t t_y = p_rect.y;
  int32_t t_width = p_rect.width;
  int32_t t_height = p_rect.height;
  auto t_fill = [p_context](int32_t p_x, int32_t p_y, int32_t p_w, int32_t p_h) {
    // An offset larger than the rectangle makes sizes negative, and the cast to unsigned would
    // turn them into huge ones.
    if (p_w <= 0 || p_h <= 0) return;
    p_context->fillrect(KyRectangle{static_cast<int16_t>(p_x), static_cast<int16_t>(p_y), static_cast<uint16_t>(p_w),
                                    static_cast<uint16_t>(p_h)});
  };
  if (p_offset > 0) {
    int32_t n = p_offset;
    t_fill(t_x + n, t_y + t_height - n, t_width - n, n);
    t_fill(t_x + t_width - n, t_y + n, n, t_height - n);
  } else {
    int32_t n = -int32_t{p_offset};
    t_fill(t_x, t_y, t_width - n, n);
    t_fill(t_x, t_y + n, n, t_height - 2 * n);
  }
}

void KyObject::drawborder(KyDrawContext *p_context, const KyRectangle &p_rect, uint16_t p_width) {
  if (p_width == 0) return;
  setforeground(p_context, kKyColorSlotBorder, false, false);
  // The context is shared with the drawing that follows, so its stroke style and miter limit are
  // saved here and put back after the rectangle.
  KyStrokeStyle t_old = p_context->getstrokestyle();
  float t_old_limit = p_context->getmiterlimit();
  p_context->setstrokestyle(p_width, t_old.style, t_old.cap, t_old.join);
  // A right-angled corner has a miter ratio of about 1.41, so under a limit of 2 a mitred join
  // stays square.
  p_context->setmiterlimit(2.0f);
  p_context->drawrect(p_rect, true);
  p_context->setstrokestyle(t_old.width, t_old.style, t_old.cap, t_old.join);
  p_context->setmiterlimit(t_old_limit);
}

void KyObject::draw3d(KyDrawContext *p_context, const KyRectangle &p_rect, uint32_t p_type, uint16_t p_width) {
  uint16_t t_width = p_width;
  // Keeps the top and bottom edges from crossing: height 5 reduces width 4 to 2, and a height
  // below 2 draws nothing.
  if (t_width > p_rect.height / 2) t_width = static_cast<uint16_t>(p_rect.height / 2);
  if (t_width == 0) return;
  uint16_t t_look = Kylookandfeel;
  if (t_look == 3) return;
  bool t_hilited = p_type == kKyBevelRaisedHilited || p_type == kKyBevelSunkenHilited;

  // Tested on the reduced width, so a bevel of 2 in a rectangle of height 3 becomes 1 and takes
  // the simple two-band form.
  bool t_four_bands = t_width == 2 && (t_look == 1 || t_look == 4 || t_look == 5);
  if (!t_four_bands) {
    setforeground(p_context, kKyColorSlotTop, t_hilited, false);
    FillBand(p_context, p_rect, t_width, true);
    setforeground(p_context, kKyColorSlotBottom, t_hilited, false);
    FillBand(p_context, p_rect, t_width, false);
    return;
  }

  // Four one-pixel bands: outer and inner top-left, inner and outer
  // bottom-right.
  const KyRectangle t_outer = p_rect;
  // The height needs no guard like the width's: a width still 2 after the reduction above means
  // the height is at least 4.
  const KyRectangle t_inner = KyRectangle{static_cast<int16_t>(p_rect.x + 1), static_cast<int16_t>(p_rect.y + 1),
                                          static_cast<uint16_t>(p_rect.width >= 2 ? p_rect.width - 2 : 0),
                                          static_cast<uint16_t>(p_rect.height - 2)};
  // A field's bevel shows its parent's back where the others show their own.
  KyObject *t_back_owner = this;
  if (gettype() == kKyObjectTypeField && m_parent != nullptr) t_back_owner = m_parent;
  const KyColor &t_black = BlackOf(p_context);

  switch (p_type) {
    case kKyBevelRaised:
      setforeground(p_context, kKyColorSlotTop, false, false);
      FillBand(p_context, t_outer, 1, true);
      setforeground(p_context, kKyColorSlotBack, false, false);
      FillBand(p_context, t_inner, 1, true);
      setforeground(p_context, kKyColorSlotBottom, false, false);
      FillBand(p_context, t_inner, 1, false);
      SetSolid(p_context, t_black);
      FillBand(p_context, t_outer, 1, false);
      break;
    case kKyBevelSunken:
      if (getflag(kKyObjectFlagOpaque))
        SetSolid(p_context, GrayOf(p_context));
      else
        setforeground(p_context, kKyColorSlotBack, false, false);
      FillBand(p_context, t_outer, 1, true);
      setforeground(p_context, kKyColorSlotTop, false, false);
      FillBand(p_context, t_inner, 1, true);
      setforeground(p_context, kKyColorSlotBottom, false, false);
      FillBand(p_context, t_inner, 1, false);
      SetSolid(p_context, t_black);
      FillBand(p_context, t_outer, 1, false);
      break;
    case kKyBevelRaisedHilited:
      // With hilited true the top slot is looked up as bottom, so the outer edge takes the bottom
      // colour; the last band asks for top without it and gets the top colour. The two sides are
      // thus exchanged compared with a raised bevel.
      setforeground(p_context, kKyColorSlotTop, true, false);
      FillBand(p_context, t_outer, 1, true);
      SetSolid(p_context, t_black);
      FillBand(p_context, t_inner, 1, true);
      // Looks 1 and 4 keep the black of the band before.
      if (t_look == 5) t_back_owner->setforeground(p_context, kKyColorSlotBack, false, false);
      FillBand(p_context, t_inner, 1, false);
      setforeground(p_context, kKyColorSlotTop, false, false);
      FillBand(p_context, t_outer, 1, false);
      break;
    // Takes the hilited sunken bevel and any type value not listed above. Here the black band is
    // the outer one and the bottom colour the inner one.
    default:
      SetSolid(p_context, t_black);
      FillBand(p_context, t_outer, 1, true);
      setforeground(p_context, kKyColorSlotTop, true, false);
      FillBand(p_context, t_inner, 1, true);
      t_back_owner->setforeground(p_context, kKyColorSlotBack, false, false);
      FillBand(p_context, t_inner, 1, false);
      setforeground(p_context, kKyColorSlotTop, false, false);
      FillBand(p_context, t_outer, 1, false);
      break;
  }
}
