// Paragraph properties: setting, getting, copying and the stored record.
//
// Rules kept here:
// - clamping is exact: signed slots below -32767 become -32768 and above
//   32766 become 32767; byte slots at or below 0 become 0, above 254 255;
//   the list index at or below 1 becomes 1, above 65534 65535;
// - setting a list depth on a paragraph without a list gives it "disc";
//   setting the list style "" removes style and depth together;
// - hidden is stored only while true.
#include "text/paragraph_attrs.h"

#include <cstdlib>
#include <cstring>

#include "core/array.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/stream.h"
#include "core/text_utils.h"
#include "core/typed_io.h"
#include "core/variable_value.h"
#include "objects/text_styles.h"
#include "text/style_records.h"

namespace {

// The index here is the number kept in the mask's style bits and in the saved record, so the order
// must stay as it is. A new name goes at the end, together with a higher kListStyleCount. Index 0,
// the empty name, stands for no list.
const char *const kListStyleNames[] = {"",            "disc",        "circle",      "square",      "decimal",
                                       "lower latin", "upper latin", "lower roman", "upper roman", "skip"};
// The mask word holds values as well as presence bits: alignment in bits 19 and 20, list style in
// bits 21 to 24 and list depth in bits 25 to 28. The presence bits lie below bit 19, so a new one
// must not run into the alignment.
enum : uint32_t {
  kListStyleCount = 10,
  kAlignShift = 19,
  kStyleShift = 21,
  kDepthShift = 25,
  kAlignBits = 3u << kAlignShift,
  kStyleBits = 15u << kStyleShift,
  kDepthBits = 15u << kDepthShift,
};

// Packed word of the stored record.
enum : uint16_t {
  // The bits below these carry alignment (0 and 1), list style (2 to 5) and depth code (6 to 9).
  // Alignment 1, style 4 and depth code 2 pack to 1 + 16 + 128 = 0x91. Save, Load and the style's
  // packed field share that low layout.
  kPackedVGrid = 0x400,
  kPackedHGrid = 0x800,
  kPackedDontWrap = 0x1000,
};
// These five properties share one packed word, so the word is stored as soon as one of them is
// present.
const uint32_t kPackedPresence = kKyParagraphHasTextAlign | kKyParagraphHasListStyle | kKyParagraphHasHGrid |
                                 kKyParagraphHasVGrid | kKyParagraphHasDontWrap;
// These bits lie above the low 16 of the mask. They travel in a second mask word near the end of
// the record, which is left out when none of the three is set.
const uint32_t kHighPresence = kKyParagraphHasHidden | kKyParagraphHasMetadata | kKyParagraphHasListIndex;

// Numbers arrive as 32 bits and would wrap if simply cast: 40000 would turn negative, while here
// it becomes 32767.
int16_t ClampSigned(int32_t p_value) {
  if (p_value < -32767) return -32768;
  if (p_value > 32766) return 32767;
  return static_cast<int16_t>(p_value);
}
uint8_t ClampByte(int32_t p_value) {
  if (p_value <= 0) return 0;
  if (p_value > 254) return 255;
  return static_cast<uint8_t>(p_value);
}
// Space above and below a paragraph cannot be negative, so -5 gives 0; the upper limit comes from
// ClampSigned.
int16_t ClampSpace(int32_t p_value) {
  if (p_value <= 0) return 0;
  return ClampSigned(p_value);
}
uint16_t ClampListIndex(int32_t p_value) {
  if (p_value <= 1) return 1;
  if (p_value > 65534) return 65535;
  return static_cast<uint16_t>(p_value);
}

// Keeps the high byte of each 16-bit channel and sets the top byte to 0xFF: red 0xFFFF, green
// 0x8000 and blue 0 give 0xFFFF8000. Getting and exporting strip that top byte again.
uint32_t PixelOf(const KyColor &p_color) {
  return 0xFF000000u | (uint32_t(p_color.red >> 8) << 16) | (uint32_t(p_color.green >> 8) << 8) |
         uint32_t(p_color.blue >> 8);
}

// Creates the attributes in the caller's own pointer on first use, so a paragraph without
// properties carries no object. Call it only once the new value is known to be good, or a refused
// value would leave an empty object behind.
KyParagraphAttrs *Need(KyParagraphAttrsPtr &x_attrs) {
  if (!x_attrs) x_attrs = KyMakeOwned<KyParagraphAttrs>();
  return x_attrs.get();
}

// Keeps the rule that a null pointer means no properties at all. It looks at the presence bits
// alone, since the alignment, style and depth bits in the same word say nothing without them.
void FreeWhenEmpty(KyParagraphAttrsPtr &x_attrs) {
  if (x_attrs && (x_attrs->mask & kKyParagraphPresenceMask) == 0) x_attrs.reset();
}

// The presence bit of a property, 0 for a property that is not one.
uint32_t PresenceOf(KyPropertyCode p_property) {
  switch (p_property) {
    case kKyPropertyTextAlign: return kKyParagraphHasTextAlign;
    // Style and depth share one bit, which is why removing either of them removes the whole list
    // setting.
    case kKyPropertyListStyle:
    case kKyPropertyListDepth: return kKyParagraphHasListStyle;
    case kKyPropertyFirstIndent: return kKyParagraphHasFirstIndent;
    case kKyPropertyLeftIndent: return kKyParagraphHasLeftIndent;
    case kKyPropertyRightIndent: return kKyParagraphHasRightIndent;
    case kKyPropertySpaceAbove: return kKyParagraphHasSpaceAbove;
    case kKyPropertySpaceBelow: return kKyParagraphHasSpaceBelow;
    // Stops and widths are two ways of writing the same stored array, so they share a bit too.
    case kKyPropertyTabStops:
    case kKyPropertyTabWidths: return kKyParagraphHasTabStops;
    case kKyPropertyBackColor: return kKyParagraphHasBackColor;
    case kKyPropertyBorderWidth: return kKyParagraphHasBorderWidth;
    case kKyPropertyListIndent: return kKyParagraphHasListIndent;
    case kKyPropertyHGrid: return kKyParagraphHasHGrid;
    case kKyPropertyVGrid: return kKyParagraphHasVGrid;
    case kKyPropertyBorderColor: return kKyParagraphHasBorderColor;
    case kKyPropertyDontWrap: return kKyParagraphHasDontWrap;
    case kKyPropertyPadding: return kKyParagraphHasPadding;
    case kKyPropertyInvisible: return kKyParagraphHasHidden;
    case kKyPropertyMetadata: return kKyParagraphHasMetadata;
    case kKyPropertyListIndex: return kKyParagraphHasListIndex;
    default: return 0;
  }
}

// Clears one property's presence and slot.
void Remove(KyParagraphAttrs &x_attrs, KyPropertyCode p_property) {
  // Switching on the bit rather than the property lets paired properties share a case. A property
  // without a bit gives 0, which matches no case and leaves the mask unchanged.
  const uint32_t t_bit = PresenceOf(p_property);
  switch (t_bit) {
    case kKyParagraphHasTextAlign: x_attrs.mask &= ~kAlignBits; break;
    case kKyParagraphHasListStyle: x_attrs.mask &= ~(kStyleBits | kDepthBits); break;
    // Both indents live in one slot, so it is zeroed only when the indent being removed is the one
    // in force. Removing the first indent from a paragraph that has a list indent must leave that
    // value alone.
    case kKyParagraphHasFirstIndent:
    case kKyParagraphHasListIndent:
      if ((x_attrs.mask & t_bit) != 0) x_attrs.indent = 0;
      break;
    case kKyParagraphHasLeftIndent: x_attrs.left_indent = 0; break;
    case kKyParagraphHasRightIndent: x_attrs.right_indent = 0; break;
    case kKyParagraphHasSpaceAbove: x_attrs.space_above = 0; break;
    case kKyParagraphHasSpaceBelow: x_attrs.space_below = 0; break;
    case kKyParagraphHasTabStops:
      x_attrs.tabs.reset();
      x_attrs.tab_count = 0;
      break;
    case kKyParagraphHasBackColor: x_attrs.background_color = 0; break;
    case kKyParagraphHasBorderColor: x_attrs.border_color = 0; break;
    case kKyParagraphHasBorderWidth: x_attrs.border_width = 0; break;
    case kKyParagraphHasPadding: x_attrs.padding = 0; break;
    case kKyParagraphHasHGrid: x_attrs.switches &= ~kKyParagraphSwitchHGrid; break;
    case kKyParagraphHasVGrid: x_attrs.switches &= ~kKyParagraphSwitchVGrid; break;
    case kKyParagraphHasDontWrap: x_attrs.switches &= ~kKyParagraphSwitchDontWrap; break;
    case kKyParagraphHasHidden: x_attrs.switches &= ~kKyParagraphSwitchHidden; break;
    // The attributes own a reference to this name. The pointer is cleared after the release so
    // that the destructor does not release it a second time.
    case kKyParagraphHasMetadata:
      KyNameRelease(x_attrs.metadata);
      x_attrs.metadata = nullptr;
      break;
    case kKyParagraphHasListIndex: x_attrs.list_index = 0; break;
    default: break;
  }
  x_attrs.mask &= ~t_bit;
}

// Checks only that the text is a number; callers clamp the range themselves. The error code is a
// parameter so that each property reports its own message with the refused text.
bool ParseInteger(const KyStringSlice &p_value, uint16_t p_error, int32_t &r_value) {
  if (KyNumberParseInt32(p_value, r_value)) return true;
  KyExecErrorAdd(p_error, 0, 0, p_value);
  return false;
}

bool ParseBoolean(const KyStringSlice &p_value, bool &r_value) {
  if (KyStringToBoolean(p_value, r_value)) return true;
  KyExecErrorAdd(kKyErrorParagraphNotBoolean, 0, 0, p_value);
  return false;
}

bool ParseColor(const KyStringSlice &p_value, uint32_t &r_pixel) {
  KyColor t_color{};
  if (!KyScreen::parsecolor(p_value, t_color, nullptr)) {
    KyExecErrorAdd(kKyErrorParagraphBadColor, 0, 0, p_value);
    return false;
  }
  r_pixel = PixelOf(t_color);
  return true;
}

// Presence and value are separate bits: a switch set to false has its presence bit on and its
// switch bit off, which differs from a switch that was never set.
void SetSwitch(KyParagraphAttrs &x_attrs, uint32_t p_presence, uint8_t p_switch, bool p_on) {
  x_attrs.mask |= p_presence;
  x_attrs.switches = static_cast<uint8_t>(p_on ? (x_attrs.switches | p_switch) : (x_attrs.switches & ~p_switch));
}

// Going from one list style to another keeps the depth, while a paragraph that had no list starts
// at depth code 0, the first level. Disc at depth 3 set to circle stays at depth 3. The style must
// fit in four bits, or it would spill into the depth.
void SetStyleBits(KyParagraphAttrs &x_attrs, uint32_t p_style) {
  if ((x_attrs.mask & kKyParagraphHasListStyle) == 0 || x_attrs.liststyle() == kKyListStyleNone)
    x_attrs.mask &= ~kDepthBits;
  x_attrs.mask = (x_attrs.mask & ~kStyleBits) | (p_style << kStyleShift) | kKyParagraphHasListStyle;
}

// Handles non-empty text only; the empty case is a removal, done by KyParagraphAttrsSet. Each case
// parses its value before it calls Need or changes a slot, so refused text leaves the old value in
// place.
bool SetText(KyParagraphAttrsPtr &x_attrs, KyPropertyCode p_property, const KyStringSlice &p_value) {
  switch (p_property) {
    case kKyPropertyTextAlign: {
      KyTextAttributeValue t_value{};
      if (!KyTextAttsParse(kKyPropertyTextAlign, p_value, t_value)) return false;
      KyParagraphAttrs *t_attrs = Need(x_attrs);
      // The parser returns the alignment as flag bits from bit 9 upwards, so they are shifted down
      // before they go into the mask. KyParagraphAttrsGet shifts up by the same 9, and the two
      // must change together.
      t_attrs->mask = (t_attrs->mask & ~kAlignBits) | (((t_value.flags & kKyTextAlignMask) >> 9) << kAlignShift) |
                      kKyParagraphHasTextAlign;
      return true;
    }
    case kKyPropertyListStyle:
      // The search starts at 1 because entry 0 is the empty name for no list, which is not a value
      // to be set by text.
      for (uint32_t i = 1; i < kListStyleCount; i++)
        if (p_value.isequalto(KyStringSliceFromCString(kListStyleNames[i]))) {
          SetStyleBits(*Need(x_attrs), i);
          return true;
        }
      KyExecErrorAdd(kKyErrorParagraphBadListStyle, 0, 0, p_value);
      return false;
    case kKyPropertyListDepth: {
      uint16_t t_depth = 0;
      // Depths 1 to 16 are kept as codes 0 to 15 to fit four bits: "3" is stored as 2, and the
      // getter adds the 1 back. Out-of-range depths are refused, not clamped like the other
      // numbers.
      if (!KyNumberParseUInt16(p_value, t_depth) || t_depth < 1 || t_depth > 16) {
        KyExecErrorAdd(kKyErrorParagraphBadListDepth, 0, 0, p_value);
        return false;
      }
      KyParagraphAttrs *t_attrs = Need(x_attrs);
      // The style has to come first: SetStyleBits clears the depth when there was no list, so it
      // would wipe a depth written before it.
      if (!t_attrs->has(kKyParagraphHasListStyle) || t_attrs->liststyle() == kKyListStyleNone)
        SetStyleBits(*t_attrs, kKyListStyleDisc);
      t_attrs->mask = (t_attrs->mask & ~kDepthBits) | (uint32_t(t_depth - 1) << kDepthShift);
      return true;
    }
    case kKyPropertyFirstIndent:
    case kKyPropertyListIndent: {
      const bool t_first = p_property == kKyPropertyFirstIndent;
      int32_t t_value = 0;
      if (!ParseInteger(p_value, t_first ? kKyErrorParagraphBadFirstIndent : kKyErrorParagraphBadListIndent, t_value))
        return false;
      KyParagraphAttrs *t_attrs = Need(x_attrs);
      // The two indents share this slot, so setting one drops the other's presence bit. The last
      // one set wins, and at most one of the two bits is on.
      t_attrs->indent = ClampSigned(t_value);
      t_attrs->mask &= ~(kKyParagraphHasFirstIndent | kKyParagraphHasListIndent);
      t_attrs->mask |= t_first ? kKyParagraphHasFirstIndent : kKyParagraphHasListIndent;
      return true;
    }
    case kKyPropertyLeftIndent:
    case kKyPropertyRightIndent: {
      const bool t_left = p_property == kKyPropertyLeftIndent;
      int32_t t_value = 0;
      if (!ParseInteger(p_value, t_left ? kKyErrorParagraphBadLeftIndent : kKyErrorParagraphBadRightIndent, t_value))
        return false;
      KyParagraphAttrs *t_attrs = Need(x_attrs);
      (t_left ? t_attrs->left_indent : t_attrs->right_indent) = ClampSigned(t_value);
      t_attrs->mask |= PresenceOf(p_property);
      return true;
    }
    case kKyPropertySpaceAbove:
    case kKyPropertySpaceBelow: {
      const bool t_above = p_property == kKyPropertySpaceAbove;
      int32_t t_value = 0;
      if (!ParseInteger(p_value, t_above ? kKyErrorParagraphBadSpaceAbove : kKyErrorParagraphBadSpaceBelow, t_value))
        return false;
      KyParagraphAttrs *t_attrs = Need(x_attrs);
      (t_above ? t_attrs->space_above : t_attrs->space_below) = ClampSpace(t_value);
      t_attrs->mask |= PresenceOf(p_property);
      return true;
    }
    case kKyPropertyBorderWidth:
    case kKyPropertyPadding: {
      const bool t_border = p_property == kKyPropertyBorderWidth;
      // Both values are held in a byte, so "300" is stored as 255 and a negative number as 0,
      // without an error.
      int32_t t_value = 0;
      if (!ParseInteger(p_value, t_border ? kKyErrorParagraphBadBorderWidth : kKyErrorParagraphBadPadding, t_value))
        return false;
      KyParagraphAttrs *t_attrs = Need(x_attrs);
      (t_border ? t_attrs->border_width : t_attrs->padding) = ClampByte(t_value);
      t_attrs->mask |= PresenceOf(p_property);
      return true;
    }
    case kKyPropertyListIndex: {
      // Text "0" is clamped to 1 here, whereas KyParagraphAttrsSetListIndex takes 0 as a request
      // to remove the index.
      int32_t t_value = 0;
      if (!ParseInteger(p_value, kKyErrorParagraphBadListIndex, t_value)) return false;
      KyParagraphAttrs *t_attrs = Need(x_attrs);
      t_attrs->list_index = ClampListIndex(t_value);
      t_attrs->mask |= kKyParagraphHasListIndex;
      return true;
    }
    case kKyPropertyTabStops:
    case kKyPropertyTabWidths: {
      // The text is parsed into a local array and moved in only on success, so bad text leaves the
      // old stops untouched. Widths have been turned into positions by then, and positions are all
      // that is stored.
      std::unique_ptr<uint16_t[]> t_stops;
      uint16_t t_count = 0;
      if (!KyTabStopsParse(p_value, p_property == kKyPropertyTabWidths, t_stops, t_count)) {
        KyExecErrorAdd(kKyErrorParagraphBadTabs, 0, 0, p_value);
        return false;
      }
      KyParagraphAttrs *t_attrs = Need(x_attrs);
      t_attrs->tabs = std::move(t_stops);
      t_attrs->tab_count = t_count;
      t_attrs->mask |= kKyParagraphHasTabStops;
      return true;
    }
    case kKyPropertyBackColor:
    case kKyPropertyBorderColor: {
      uint32_t t_pixel = 0;
      if (!ParseColor(p_value, t_pixel)) return false;
      KyParagraphAttrs *t_attrs = Need(x_attrs);
      (p_property == kKyPropertyBackColor ? t_attrs->background_color : t_attrs->border_color) = t_pixel;
      t_attrs->mask |= PresenceOf(p_property);
      return true;
    }
    case kKyPropertyHGrid:
    case kKyPropertyVGrid:
    case kKyPropertyDontWrap: {
      bool t_on = false;
      if (!ParseBoolean(p_value, t_on)) return false;
      const uint8_t t_switch = p_property == kKyPropertyHGrid   ? kKyParagraphSwitchHGrid
                               : p_property == kKyPropertyVGrid ? kKyParagraphSwitchVGrid
                                                                : kKyParagraphSwitchDontWrap;
      SetSwitch(*Need(x_attrs), PresenceOf(p_property), t_switch, t_on);
      return true;
    }
    case kKyPropertyInvisible: {
      bool t_on = false;
      if (!ParseBoolean(p_value, t_on)) return false;
      // Turning hidden off removes the property instead of storing false. If there is no object
      // there is nothing to remove, and none is created just for that.
      if (t_on)
        SetSwitch(*Need(x_attrs), kKyParagraphHasHidden, kKyParagraphSwitchHidden, true);
      else if (x_attrs)
        Remove(*x_attrs, kKyPropertyInvisible);
      return true;
    }
    case kKyPropertyMetadata: {
      // The new name is made before the old one is released, so a failure keeps the old metadata.
      // Its reference then passes to the attributes, which release it on removal, replacement or
      // destruction.
      KyName *t_name = nullptr;
      if (!KyNameCreateWithSlice(p_value, t_name)) return false;
      KyParagraphAttrs *t_attrs = Need(x_attrs);
      KyNameRelease(t_attrs->metadata);
      t_attrs->metadata = t_name;
      t_attrs->mask |= kKyParagraphHasMetadata;
      return true;
    }
    default: return true;
  }
}

}  // namespace

// The tab array frees itself, but the name reference has to be given back by hand. A copy must
// therefore retain a reference of its own, as KyParagraphAttrsCopy does.
KyParagraphAttrs::~KyParagraphAttrs() { KyNameRelease(metadata); }

// The strings are static and need no freeing. Four style bits can hold 10 to 15, which have no
// name and give null.
const char *KyListStyleName(uint32_t p_style) { return p_style < kListStyleCount ? kListStyleNames[p_style] : nullptr; }

// Empty text removes the property, and for the list depth that takes the style away as well. A
// property that does not belong to paragraphs is ignored and counts as success. On return the
// pointer may have become null, so callers must not keep the old object pointer.
bool KyParagraphAttrsSet(KyParagraphAttrsPtr &x_attrs, KyPropertyCode p_property, const KyStringSlice &p_value) {
  if (PresenceOf(p_property) == 0) return true;
  if (p_value.length == 0) {
    if (x_attrs) Remove(*x_attrs, p_property);
  } else if (!SetText(x_attrs, p_property, p_value)) {
    FreeWhenEmpty(x_attrs);
    return false;
  }
  FreeWhenEmpty(x_attrs);
  return true;
}

// A property that is not set reads as empty and still returns true; false comes only from a failed
// conversion of a value that is there.
bool KyParagraphAttrsGet(const KyParagraphAttrs *p_attrs, KyPropertyCode p_property, KyEvalContext &r_result) {
  r_result.setempty();
  // Hidden is answered before the presence test because it has a definite value even when unset: a
  // paragraph without attributes gives false, not empty.
  if (p_property == kKyPropertyInvisible) {
    r_result.setboolean(p_attrs != nullptr && (p_attrs->switches & kKyParagraphSwitchHidden) != 0);
    return true;
  }
  const uint32_t t_bit = PresenceOf(p_property);
  if (p_attrs == nullptr || t_bit == 0 || !p_attrs->has(t_bit)) return true;
  const KyParagraphAttrs &a = *p_attrs;
  switch (p_property) {
    case kKyPropertyTextAlign: {
      KyTextAttributeValue t_value{};
      // Moves the alignment back to the flag position that SetText took it from, so that the
      // shared formatter can name it.
      t_value.flags = a.textalign() << 9;
      return KyTextAttsFormat(kKyPropertyTextAlign, r_result, t_value);
    }
    case kKyPropertyListStyle: r_result.setstaticcstring(KyListStyleName(a.liststyle())); return true;
    case kKyPropertyListDepth: return r_result.setint(int32_t(a.listdepthcode()) + 1);
    // Only the indent kind in force gets this far, since the presence test above used its own bit.
    // With a list indent set, asking for the first indent gives empty.
    case kKyPropertyFirstIndent:
    case kKyPropertyListIndent: return r_result.setint(a.indent);
    case kKyPropertyLeftIndent: return r_result.setint(a.left_indent);
    case kKyPropertyRightIndent: return r_result.setint(a.right_indent);
    case kKyPropertySpaceAbove: return r_result.setint(a.space_above);
    case kKyPropertySpaceBelow: return r_result.setint(a.space_below);
    case kKyPropertyBorderWidth: return r_result.setint(a.border_width);
    case kKyPropertyPadding: return r_result.setint(a.padding);
    case kKyPropertyListIndex: return r_result.setint(a.list_index);
    case kKyPropertyTabStops:
    case kKyPropertyTabWidths:
      return KyTabStopsFormat(a.tabs.get(), a.tab_count, p_property == kKyPropertyTabWidths, r_result);
    // Colours are stored with 0xFF in the top byte, which is not part of the value shown to
    // scripts.
    case kKyPropertyBackColor: return r_result.setpixel(a.background_color & 0xFFFFFF);
    case kKyPropertyBorderColor: return r_result.setpixel(a.border_color & 0xFFFFFF);
    case kKyPropertyHGrid: r_result.setboolean((a.switches & kKyParagraphSwitchHGrid) != 0); return true;
    case kKyPropertyVGrid: r_result.setboolean((a.switches & kKyParagraphSwitchVGrid) != 0); return true;
    case kKyPropertyDontWrap: r_result.setboolean((a.switches & kKyParagraphSwitchDontWrap) != 0); return true;
    case kKyPropertyMetadata:
      if (a.metadata != nullptr) r_result.setname(a.metadata);
      return true;
    default: return true;
  }
}

// Makes a deep copy with its own tab array and name reference. The result is handed over only when
// all parts have succeeded; on failure r_copy stays null and the half-built copy frees itself.
bool KyParagraphAttrsCopy(const KyParagraphAttrs *p_source, KyParagraphAttrsPtr &r_copy) {
  r_copy.reset();
  if (p_source == nullptr) return true;
  KyParagraphAttrsPtr t_copy = KyMakeOwned<KyParagraphAttrs>();
  if (!t_copy) return false;
  KyParagraphAttrs &c = *t_copy;
  const KyParagraphAttrs &s = *p_source;
  // The mask carries alignment, list style and depth as well as the presence bits, so this one
  // assignment copies them all.
  c.mask = s.mask;
  c.switches = s.switches;
  c.border_width = s.border_width;
  c.padding = s.padding;
  c.indent = s.indent;
  c.left_indent = s.left_indent;
  c.right_indent = s.right_indent;
  c.space_above = s.space_above;
  c.space_below = s.space_below;
  c.list_index = s.list_index;
  c.background_color = s.background_color;
  c.border_color = s.border_color;
  // Tab stops may be present with a count of 0. The mask already records that, and there is no
  // array to copy.
  if (s.tab_count != 0) {
    c.tabs.reset(KyNewArray<uint16_t>(s.tab_count));
    if (!c.tabs) return false;
    memcpy(c.tabs.get(), s.tabs.get(), s.tab_count * sizeof(uint16_t));
    c.tab_count = s.tab_count;
  }
  if (s.metadata != nullptr && !KyNameRetain(s.metadata, c.metadata)) return false;
  r_copy = std::move(t_copy);
  return true;
}

// Copies one property's state, including its absence: if the source lacks it, it is removed from
// the target. The pointer can therefore become null here.
bool KyParagraphAttrsCopyOne(KyParagraphAttrsPtr &x_attrs, KyPropertyCode p_property,
                             const KyParagraphAttrs *p_source) {
  const uint32_t t_bit = PresenceOf(p_property);
  if (t_bit == 0) return true;
  // A list bit with style none counts as no list, so copying from such a source removes the
  // target's list.
  const bool t_source_has = p_source != nullptr && p_source->has(t_bit) &&
                            (t_bit != kKyParagraphHasListStyle || p_source->liststyle() != kKyListStyleNone);
  if (!t_source_has) {
    if (x_attrs) Remove(*x_attrs, p_property);
    FreeWhenEmpty(x_attrs);
    return true;
  }
  KyParagraphAttrs &t = *Need(x_attrs);
  const KyParagraphAttrs &s = *p_source;
  switch (t_bit) {
    case kKyParagraphHasTextAlign: t.mask = (t.mask & ~kAlignBits) | (s.mask & kAlignBits); break;
    case kKyParagraphHasListStyle:
      // Style and depth are copied apart although they share a bit. With a circle list at depth 3
      // as target and a square list at depth 5 as source, copying the style gives square at 3, and
      // copying the depth gives circle at 5.
      if (p_property == kKyPropertyListDepth) {
        if (!t.has(kKyParagraphHasListStyle) || t.liststyle() == kKyListStyleNone) SetStyleBits(t, kKyListStyleDisc);
        t.mask = (t.mask & ~kDepthBits) | (s.mask & kDepthBits);
      } else {
        SetStyleBits(t, s.liststyle());
      }
      break;
    case kKyParagraphHasFirstIndent:
    case kKyParagraphHasListIndent:
      t.indent = s.indent;
      // Both indent bits are cleared here, and the shared line after the switch then sets the one
      // being copied.
      t.mask &= ~(kKyParagraphHasFirstIndent | kKyParagraphHasListIndent);
      break;
    case kKyParagraphHasLeftIndent: t.left_indent = s.left_indent; break;
    case kKyParagraphHasRightIndent: t.right_indent = s.right_indent; break;
    case kKyParagraphHasSpaceAbove: t.space_above = s.space_above; break;
    case kKyParagraphHasSpaceBelow: t.space_below = s.space_below; break;
    case kKyParagraphHasTabStops:
      t.tabs.reset(KyNewArray<uint16_t>(s.tab_count));
      // The old stops are already gone at this point, so the property is removed altogether; a
      // presence bit without its array would mislead readers.
      if (!t.tabs) {
        t.tab_count = 0;
        Remove(t, p_property);
        FreeWhenEmpty(x_attrs);
        return false;
      }
      memcpy(t.tabs.get(), s.tabs.get(), s.tab_count * sizeof(uint16_t));
      t.tab_count = s.tab_count;
      break;
    case kKyParagraphHasBackColor: t.background_color = s.background_color; break;
    case kKyParagraphHasBorderColor: t.border_color = s.border_color; break;
    case kKyParagraphHasBorderWidth: t.border_width = s.border_width; break;
    case kKyParagraphHasPadding: t.padding = s.padding; break;
    case kKyParagraphHasHGrid:
    case kKyParagraphHasVGrid:
    case kKyParagraphHasDontWrap:
    case kKyParagraphHasHidden: {
      const uint8_t t_switch = t_bit == kKyParagraphHasHGrid   ? kKyParagraphSwitchHGrid
                               : t_bit == kKyParagraphHasVGrid ? kKyParagraphSwitchVGrid
                               : t_bit == kKyParagraphHasHidden ? kKyParagraphSwitchHidden
                                                                : kKyParagraphSwitchDontWrap;
      // Only the one switch bit is taken from the source; the other switches in the byte keep the
      // target's values.
      t.switches = static_cast<uint8_t>((t.switches & ~t_switch) | (s.switches & t_switch));
      break;
    }
    case kKyParagraphHasMetadata: {
      KyName *t_name = nullptr;
      // The source's name is retained before the target's is released. If both hold the same name,
      // its last reference cannot vanish in between, and a failed retain leaves the target's
      // metadata as it was.
      if (!KyNameRetain(s.metadata, t_name)) return false;
      KyNameRelease(t.metadata);
      t.metadata = t_name;
      break;
    }
    case kKyParagraphHasListIndex: t.list_index = s.list_index; break;
    default: break;
  }
  t.mask |= t_bit;
  return true;
}

// Takes the style as a number. None and numbers without a name remove the list, depth included,
// and succeed; false means only that no object could be allocated.
bool KyParagraphAttrsSetListStyle(KyParagraphAttrsPtr &x_attrs, uint32_t p_style) {
  if (p_style == kKyListStyleNone || p_style >= kListStyleCount) {
    if (x_attrs) Remove(*x_attrs, kKyPropertyListStyle);
    FreeWhenEmpty(x_attrs);
    return true;
  }
  KyParagraphAttrs *t_attrs = Need(x_attrs);
  if (t_attrs == nullptr) return false;
  SetStyleBits(*t_attrs, p_style);
  return true;
}

// Index 0 removes the property. The other 16-bit values already lie between 1 and 65535, so no
// clamping is needed.
bool KyParagraphAttrsSetListIndex(KyParagraphAttrsPtr &x_attrs, uint16_t p_index) {
  if (p_index == 0) {
    if (x_attrs) Remove(*x_attrs, kKyPropertyListIndex);
    FreeWhenEmpty(x_attrs);
    return true;
  }
  KyParagraphAttrs *t_attrs = Need(x_attrs);
  if (t_attrs == nullptr) return false;
  t_attrs->list_index = p_index;
  t_attrs->mask |= kKyParagraphHasListIndex;
  return true;
}

// Null is turned into empty text, which KyParagraphAttrsSet treats as removal.
bool KyParagraphAttrsSetMetadata(KyParagraphAttrsPtr &x_attrs, const char *p_metadata) {
  return KyParagraphAttrsSet(x_attrs, kKyPropertyMetadata, KyStringSliceFromCString(p_metadata != nullptr ? p_metadata : ""));
}

// The style borrows the tab array and the metadata name without copying or retaining them. It must
// not be used after the attributes are changed or destroyed.
void KyParagraphAttrsExportStyle(const KyParagraphAttrs *p_attrs, KyParagraphStyle &r_style) {
  r_style = KyParagraphStyle{};
  if (p_attrs == nullptr) return;
  const KyParagraphAttrs &a = *p_attrs;
  // The low 16 presence bits pass over unchanged, and import reads them back the same way, so the
  // style's set flags and these bits must keep equal positions.
  r_style.set = static_cast<uint16_t>(a.mask & 0xFFFF);
  if (a.has(kKyParagraphHasMetadata)) r_style.set2 |= kKyParagraphStyleMetadata;
  if (a.has(kKyParagraphHasListIndex)) r_style.set2 |= kKyParagraphStyleListIndex;
  r_style.packed = a.textalign() | (a.liststyle() << 2) | (a.listdepthcode() << 6);
  r_style.switches = a.switches;
  if (!a.has(kKyParagraphHasHidden)) r_style.switches &= ~kKyParagraphSwitchHidden;
  r_style.border_width = a.border_width;
  r_style.padding = a.padding;
  // The style carries a list indent as a magnitude. It is widened before abs because 32768 does
  // not fit in 16 bits: -32768 becomes 32768 and is then clamped to 32767.
  if (a.has(kKyParagraphHasListIndent)) r_style.list_indent = ClampSigned(std::abs(int32_t(a.indent)));
  if (a.has(kKyParagraphHasFirstIndent)) r_style.first_indent = a.indent;
  r_style.left_indent = a.left_indent;
  r_style.right_indent = a.right_indent;
  r_style.space_above = a.space_above;
  r_style.space_below = a.space_below;
  r_style.tab_count = a.tab_count;
  r_style.tabs = a.tabs.get();
  r_style.background_color = a.background_color & 0xFFFFFF;
  r_style.border_color = a.border_color & 0xFFFFFF;
  r_style.metadata = a.metadata;
  r_style.list_index = a.list_index;
}

// Builds the attributes aside, so r_attrs is null after a failure. It is also null after a success
// in which the style set nothing. Tabs and metadata are copied or retained, so the style may go
// away afterwards.
bool KyParagraphAttrsImportStyle(KyParagraphAttrsPtr &r_attrs, const KyParagraphStyle &p_style) {
  r_attrs.reset();
  KyParagraphAttrsPtr t_attrs = KyMakeOwned<KyParagraphAttrs>();
  if (!t_attrs) return false;
  KyParagraphAttrs &a = *t_attrs;
  const KyParagraphStyle &s = p_style;
  a.mask = s.set;
  if ((s.set & kKyParagraphStyleTextAlign) != 0) a.mask |= (s.packed & 3) << kAlignShift;
  if ((s.set & kKyParagraphStyleListStyle) != 0) {
    const uint32_t t_style = (s.packed >> 2) & 15;
    // A list flag with no style, or with a number that has no name, is dropped together with its
    // depth; the rest of the style is still taken.
    if (t_style == kKyListStyleNone || t_style >= kListStyleCount)
      a.mask &= ~kKyParagraphHasListStyle;
    else
      a.mask |= (t_style << kStyleShift) | (((s.packed >> 6) & 15) << kDepthShift);
  }
  // The two indents share a slot; a list indent wins, as in the style.
  if ((s.set & kKyParagraphStyleListIndent) != 0) {
    a.indent = s.list_indent;
    a.mask &= ~kKyParagraphHasFirstIndent;
  } else if ((s.set & kKyParagraphStyleFirstIndent) != 0) {
    a.indent = s.first_indent;
  }
  a.left_indent = s.left_indent;
  a.right_indent = s.right_indent;
  a.space_above = ClampSpace(s.space_above);
  a.space_below = ClampSpace(s.space_below);
  a.border_width = s.border_width;
  a.padding = s.padding;
  // Restores the 0xFF top byte that stored colours carry and the style leaves out.
  a.background_color = 0xFF000000u | (s.background_color & 0xFFFFFF);
  a.border_color = 0xFF000000u | (s.border_color & 0xFFFFFF);
  // A switch bit counts only if its presence flag came with it, so stray bits in the style's
  // switch byte are not taken over.
  for (uint32_t t_bit : {kKyParagraphHasHGrid, kKyParagraphHasVGrid, kKyParagraphHasDontWrap}) {
    const uint8_t t_switch = t_bit == kKyParagraphHasHGrid   ? kKyParagraphSwitchHGrid
                             : t_bit == kKyParagraphHasVGrid ? kKyParagraphSwitchVGrid
                                                             : kKyParagraphSwitchDontWrap;
    if (a.has(t_bit)) a.switches |= s.switches & t_switch;
  }
  // Hidden goes by its switch bit alone and turns on its own presence bit, which lies above the 16
  // bits of s.set.
  if ((s.switches & kKyParagraphSwitchHidden) != 0) {
    a.mask |= kKyParagraphHasHidden;
    a.switches |= kKyParagraphSwitchHidden;
  }
  if ((s.set & kKyParagraphStyleTabStops) != 0) {
    // Layout relies on ascending stops; a list that descends is not taken.
    bool t_ascending = s.tabs != nullptr || s.tab_count == 0;
    // Equal neighbours pass: 72, 72, 144 is taken, while 72, 36 loses the tab property. A null
    // array with a count above 0 is dropped in the same way. Neither makes the import fail.
    for (uint16_t i = 1; t_ascending && i < s.tab_count; i++) t_ascending = s.tabs[i] >= s.tabs[i - 1];
    if (!t_ascending) {
      a.mask &= ~kKyParagraphHasTabStops;
    } else if (s.tab_count != 0) {
      a.tabs.reset(KyNewArray<uint16_t>(s.tab_count));
      if (!a.tabs) return false;
      memcpy(a.tabs.get(), s.tabs, s.tab_count * sizeof(uint16_t));
      a.tab_count = s.tab_count;
    }
  }
  if ((s.set2 & kKyParagraphStyleMetadata) != 0 && s.metadata != nullptr) {
    if (!KyNameRetain(s.metadata, a.metadata)) return false;
    a.mask |= kKyParagraphHasMetadata;
  }
  if ((s.set2 & kKyParagraphStyleListIndex) != 0) {
    // The clamp lifts an index of 0 to 1, since a stored list index starts at 1.
    a.list_index = ClampListIndex(s.list_index);
    a.mask |= kKyParagraphHasListIndex;
  }
  if ((a.mask & kKyParagraphPresenceMask) != 0) r_attrs = std::move(t_attrs);
  return true;
}

// A key missing from the array leaves its property alone, while a key with empty text removes it.
// Metadata and hidden have no key here and so keep their values.
void KyParagraphAttrsSetFromArray(KyParagraphAttrsPtr &x_attrs, KyArray &p_array) {
  static const struct {
    const char *key;
    KyPropertyCode property;
  } kKeys[] = {
      {"textAlign", kKyPropertyTextAlign},     {"listStyle", kKyPropertyListStyle},
      {"listDepth", kKyPropertyListDepth},     {"listIndent", kKyPropertyListIndent},
      {"firstIndent", kKyPropertyFirstIndent}, {"leftIndent", kKyPropertyLeftIndent},
      {"rightIndent", kKyPropertyRightIndent}, {"spaceAbove", kKyPropertySpaceAbove},
      {"spaceBelow", kKyPropertySpaceBelow},   {"tabStops", kKyPropertyTabStops},
      {"backgroundColor", kKyPropertyBackColor}, {"borderWidth", kKyPropertyBorderWidth},
      {"borderColor", kKyPropertyBorderColor}, {"hGrid", kKyPropertyHGrid},
      {"vGrid", kKyPropertyVGrid},             {"dontWrap", kKyPropertyDontWrap},
      {"padding", kKyPropertyPadding},         {"listIndex", kKyPropertyListIndex},
  };
  // Keys are tried one by one: a refused value leaves no error behind.
  KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
  // Table order decides between keys that share storage. The first indent follows the list indent,
  // so it wins if both are given. The depth follows the style, so an empty style with a depth of 2
  // ends as a disc list at depth 2.
  for (const auto &t_key : kKeys) {
    KyArrayEntry *t_entry = p_array.lookup(KyStringSliceFromCString(t_key.key), false, false);
    if (t_entry == nullptr) continue;
    KyEvalContext t_value;
    if (!t_entry->value.fetch(t_value, false)) continue;
    KyParagraphAttrsSet(x_attrs, t_key.property, t_value.getstring());
  }
}

// Turns comma-separated text into ascending positions. Empty text succeeds with no stops; on any
// failure the outputs stay null and 0.
bool KyTabStopsParse(const KyStringSlice &p_text, bool p_widths, std::unique_ptr<uint16_t[]> &r_stops,
                     uint16_t &r_count) {
  r_stops.reset();
  r_count = 0;
  if (p_text.length == 0) return true;
  // One more than the number of commas is the most entries the text can hold, so the array is
  // allocated once and the loop is bounded by it.
  uint32_t t_entries = 1;
  for (uint32_t i = 0; i < p_text.length; i++)
    if (p_text.chars[i] == ',') t_entries++;
  // The count is kept in 16 bits, so longer lists are refused rather than cut short.
  if (t_entries > UINT16_MAX) return false;
  std::unique_ptr<uint16_t[]> t_stops(KyNewArray<uint16_t>(t_entries));
  if (!t_stops) return false;
  const char *t_cursor = p_text.chars;
  uint32_t t_length = p_text.length;
  uint32_t t_count = 0;
  int32_t t_previous = 0;
  while (t_length != 0 && t_count < t_entries) {
    bool t_done = false;
    int32_t t_value = KyNumberParseInteger(t_cursor, t_length, ',', t_done, false, false);
    if (!t_done) return false;
    // Widths are added up: "72,72,36" gives 72, 144, 180. In a list of positions, a value below
    // the one before it is taken as a width from there, so "72,144,36" gives the same three stops.
    int32_t t_stop = p_widths || (t_count != 0 && t_value < t_previous) ? t_previous + t_value : t_value;
    // Keeps the stops ascending and within 16 bits. A negative entry fails here: "72,-10" would
    // put the second stop at 62, below 72.
    if (t_stop < t_previous || t_stop < 0 || t_stop > UINT16_MAX) return false;
    t_stops[t_count++] = static_cast<uint16_t>(t_stop);
    t_previous = t_stop;
  }
  r_stops = std::move(t_stops);
  r_count = static_cast<uint16_t>(t_count);
  return true;
}

// The reverse of KyTabStopsParse. Stops 72, 144, 180 come out as "72,144,180", or as "72,72,36"
// for widths. The subtraction relies on ascending stops, which the parser, import and Load each
// enforce.
bool KyTabStopsFormat(const uint16_t *p_stops, uint16_t p_count, bool p_widths, KyEvalContext &r_result) {
  r_result.setempty();
  uint16_t t_previous = 0;
  for (uint16_t i = 0; i < p_count; i++) {
    const uint32_t t_value = p_widths ? uint32_t(p_stops[i] - t_previous) : p_stops[i];
    if (!r_result.concatuint(t_value, kKyConcatDelimiterComma, i == 0)) return false;
    t_previous = p_stops[i];
  }
  return true;
}

// Must agree byte for byte with what KyParagraphAttrsSave writes, because Load uses this length to
// find the record's end. A change to one needs the same change to the other. The length prefix
// itself is not counted.
uint32_t KyParagraphAttrsMeasure(const KyParagraphAttrs &a) {
  // The 2 bytes are the low mask word, which is written even when no other field follows.
  // Alignment and a left indent add 2 each, making a record of 6.
  uint32_t t_size = 2;
  if (a.has(kPackedPresence)) t_size += 2;
  if (a.has(kKyParagraphHasBorderWidth)) t_size += 1;
  if (a.has(kKyParagraphHasFirstIndent | kKyParagraphHasListIndent)) t_size += 2;
  if (a.has(kKyParagraphHasLeftIndent)) t_size += 2;
  if (a.has(kKyParagraphHasRightIndent)) t_size += 2;
  if (a.has(kKyParagraphHasSpaceAbove)) t_size += 2;
  if (a.has(kKyParagraphHasSpaceBelow)) t_size += 2;
  if (a.has(kKyParagraphHasTabStops)) t_size += 2 + 2 * uint32_t(a.tab_count);
  if (a.has(kKyParagraphHasBackColor)) t_size += 4;
  if (a.has(kKyParagraphHasBorderColor)) t_size += 4;
  if (a.has(kKyParagraphHasPadding)) t_size += 1;
  if (a.has(kHighPresence)) t_size += 2;
  if (a.has(kKyParagraphHasMetadata)) {
    const uint32_t t_length = a.metadata != nullptr ? KyNameGetLength(a.metadata) : 0;
    // A name takes a 2-byte length plus one byte more than its characters, capped at 65535; an
    // empty name takes the length alone. Three characters make 2 + 4 = 6 bytes.
    t_size += 2 + (t_length == 0 ? 0 : (t_length + 1 > UINT16_MAX ? UINT16_MAX : t_length + 1));
  }
  if (a.has(kKyParagraphHasListIndex)) t_size += 2;
  return t_size;
}

// The order of the writes is the file format and must match KyParagraphAttrsLoad. After the first
// failed write the later ones are skipped, so the status returned is that of the first failure.
int KyParagraphAttrsSave(const KyParagraphAttrs &a, KyStream *p_stream) {
  int t_status = KyStreamWriteCompactUInt(KyParagraphAttrsMeasure(a), p_stream);
  auto u16 = [&](uint16_t v) {
    if (t_status == kKyStreamDone) t_status = KyStreamWriteUInt16(v, p_stream);
  };
  auto u8 = [&](uint8_t v) {
    if (t_status == kKyStreamDone) t_status = KyStreamWriteUInt8(v, p_stream);
  };
  auto u32 = [&](uint32_t v) {
    if (t_status == kKyStreamDone) t_status = KyStreamWriteUInt32(v, p_stream);
  };
  u16(static_cast<uint16_t>(a.mask & 0xFFFF));
  if (a.has(kPackedPresence)) {
    uint16_t t_packed = static_cast<uint16_t>(a.textalign() | (a.liststyle() << 2) | (a.listdepthcode() << 6));
    if ((a.switches & kKyParagraphSwitchVGrid) != 0) t_packed |= kPackedVGrid;
    if ((a.switches & kKyParagraphSwitchHGrid) != 0) t_packed |= kPackedHGrid;
    if ((a.switches & kKyParagraphSwitchDontWrap) != 0) t_packed |= kPackedDontWrap;
    u16(t_packed);
  }
  if (a.has(kKyParagraphHasBorderWidth)) u8(a.border_width);
  // One value serves both indents; the mask word already written tells the reader which kind it
  // is.
  if (a.has(kKyParagraphHasFirstIndent | kKyParagraphHasListIndent)) u16(static_cast<uint16_t>(a.indent));
  if (a.has(kKyParagraphHasLeftIndent)) u16(static_cast<uint16_t>(a.left_indent));
  if (a.has(kKyParagraphHasRightIndent)) u16(static_cast<uint16_t>(a.right_indent));
  if (a.has(kKyParagraphHasSpaceAbove)) u16(static_cast<uint16_t>(a.space_above));
  if (a.has(kKyParagraphHasSpaceBelow)) u16(static_cast<uint16_t>(a.space_below));
  if (a.has(kKyParagraphHasTabStops)) {
    u16(a.tab_count);
    for (uint16_t i = 0; i < a.tab_count; i++) u16(a.tabs[i]);
  }
  if (a.has(kKyParagraphHasBackColor)) u32(a.background_color);
  if (a.has(kKyParagraphHasBorderColor)) u32(a.border_color);
  if (a.has(kKyParagraphHasPadding)) u8(a.padding);
  // Bits 16 to 18 of the mask move down to bits 0 to 2 of this word. It has to come before the
  // metadata and the list index, whose presence it announces.
  if (a.has(kHighPresence)) u16(static_cast<uint16_t>((a.mask & kHighPresence) >> 16));
  // This write does not go through the helpers above, so it has to test the status itself.
  if (a.has(kKyParagraphHasMetadata) && t_status == kKyStreamDone) t_status = KyStreamWriteName(a.metadata, 2, p_stream);
  if (a.has(kKyParagraphHasListIndex)) u16(a.list_index);
  return t_status;
}

// Reads the fields in the order Save wrote them, guided by the presence bits. The result is handed
// over only at the end, so r_attrs is null after an error, and also for a sound record that holds
// no properties.
int KyParagraphAttrsLoad(KyParagraphAttrsPtr &r_attrs, KyStream *p_stream) {
  r_attrs.reset();
  uint32_t t_length = 0;
  int t_status = KyStreamReadCompactUInt(t_length, p_stream);
  if (t_status != kKyStreamDone) return t_status;
  // Measured from just after the length prefix, this is where the next record starts, whatever
  // this one contains.
  const int64_t t_end = KyStreamTell(p_stream) + int64_t(t_length);
  KyParagraphAttrsPtr t_attrs = KyMakeOwned<KyParagraphAttrs>();
  if (!t_attrs) return kKyStreamError;
  KyParagraphAttrs &a = *t_attrs;
  // Past the record's end is damage, not data: the record keeps what it has.
  auto within = [&]() { return t_status == kKyStreamDone && KyStreamTell(p_stream) <= t_end; };
  auto u16 = [&](uint16_t &v) {
    if (t_status == kKyStreamDone) t_status = KyStreamReadUInt16(v, p_stream);
  };
  auto i16 = [&](int16_t &v) {
    if (t_status == kKyStreamDone) t_status = KyStreamReadInt16(v, p_stream);
  };
  auto u8 = [&](uint8_t &v) {
    if (t_status == kKyStreamDone) t_status = KyStreamReadUInt8(v, p_stream);
  };
  auto u32 = [&](uint32_t &v) {
    if (t_status == kKyStreamDone) t_status = KyStreamReadUInt32(v, p_stream);
  };
  uint16_t t_mask = 0;
  u16(t_mask);
  a.mask = t_mask;
  if (a.has(kPackedPresence)) {
    uint16_t t_packed = 0;
    u16(t_packed);
    a.mask |= (uint32_t(t_packed & 3) << kAlignShift) | (uint32_t((t_packed >> 2) & 15) << kStyleShift) |
              (uint32_t((t_packed >> 6) & 15) << kDepthShift);
    if ((t_packed & kPackedVGrid) != 0) a.switches |= kKyParagraphSwitchVGrid;
    if ((t_packed & kPackedHGrid) != 0) a.switches |= kKyParagraphSwitchHGrid;
    if ((t_packed & kPackedDontWrap) != 0) a.switches |= kKyParagraphSwitchDontWrap;
  }
  if (a.has(kKyParagraphHasBorderWidth)) u8(a.border_width);
  if (a.has(kKyParagraphHasFirstIndent | kKyParagraphHasListIndent)) i16(a.indent);
  // Only one indent value is stored, so a record claiming both kinds is settled as a first indent.
  // This keeps the rule that at most one of the two bits is on; the style import settles the same
  // clash in favour of the list indent.
  if (a.has(kKyParagraphHasFirstIndent) && a.has(kKyParagraphHasListIndent)) a.mask &= ~kKyParagraphHasListIndent;
  if (a.has(kKyParagraphHasLeftIndent)) i16(a.left_indent);
  if (a.has(kKyParagraphHasRightIndent)) i16(a.right_indent);
  if (a.has(kKyParagraphHasSpaceAbove)) i16(a.space_above);
  if (a.has(kKyParagraphHasSpaceBelow)) i16(a.space_below);
  if (a.has(kKyParagraphHasTabStops)) {
    uint16_t t_count = 0;
    u16(t_count);
    if (t_status == kKyStreamDone && t_count != 0) {
      // The count is checked against the bytes left before anything is allocated: 1000 stops need
      // 2000 bytes inside this record.
      if (int64_t(t_count) * 2 > t_end - KyStreamTell(p_stream)) return kKyStreamError;
      a.tabs.reset(KyNewArray<uint16_t>(t_count));
      if (!a.tabs) return kKyStreamError;
      a.tab_count = t_count;
      for (uint16_t i = 0; i < t_count && t_status == kKyStreamDone; i++) {
        u16(a.tabs[i]);
        // Stops that descend make the whole load fail, unlike the style import, which drops just
        // the tabs. Equal neighbours are allowed.
        if (t_status == kKyStreamDone && i != 0 && a.tabs[i] < a.tabs[i - 1]) return kKyStreamError;
      }
    }
  }
  if (a.has(kKyParagraphHasBackColor)) u32(a.background_color);
  if (a.has(kKyParagraphHasBorderColor)) u32(a.border_color);
  if (a.has(kKyParagraphHasPadding)) u8(a.padding);
  // Reading beyond the record's end is reported as an error even when the stream itself had more
  // data, since those bytes belong to whatever follows.
  if (!within()) return t_status != kKyStreamDone ? t_status : kKyStreamError;
  // The second mask word is optional, so it is read only if the record still has room for it.
  if (t_end - KyStreamTell(p_stream) >= 2) {
    uint16_t t_high = 0;
    u16(t_high);
    // Only three bits are let through. The next one up would land on bit 19 and change the
    // alignment.
    a.mask |= uint32_t(t_high & 7) << 16;
    // Hidden is stored only while true, so its presence bit alone turns the switch on.
    if (a.has(kKyParagraphHasHidden)) a.switches |= kKyParagraphSwitchHidden;
    if (a.has(kKyParagraphHasMetadata) && t_status == kKyStreamDone)
      t_status = KyStreamReadName(a.metadata, 2, p_stream);
    if (a.has(kKyParagraphHasListIndex)) u16(a.list_index);
    if (!within()) return t_status != kKyStreamDone ? t_status : kKyStreamError;
  }
  // Bytes left over at the end of the record are skipped, so the stream stands at the start of
  // what comes next.
  if (KyStreamTell(p_stream) != t_end) t_status = KyStreamSeekAbsolute(p_stream, t_end);
  if (t_status != kKyStreamDone) return t_status;
  if ((a.mask & kKyParagraphPresenceMask) != 0) r_attrs = std::move(t_attrs);
  return kKyStreamDone;
}
