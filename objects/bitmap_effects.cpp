// Layer effects of a control: the record, its array properties, its saved
// form and its reach. Drawing them is the graphics layer's business.
#include "objects/bitmap_effects.h"

#include <cmath>
#include <cstring>

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/object_stream.h"
#include "core/screen.h"
#include "core/string_slice.h"
#include "core/variable_value.h"

namespace {

// Sets of kinds as presence bits; a kind is tested against them as 1 << kind.
constexpr uint32_t kShadowKinds = kKyBitmapEffectPresentDropShadow | kKyBitmapEffectPresentInnerShadow;
constexpr uint32_t kGlowKinds = kKyBitmapEffectPresentOuterGlow | kKyBitmapEffectPresentInnerGlow;
constexpr uint32_t kBlurredKinds = kShadowKinds | kGlowKinds;

// Bytes each kind takes in the saved form: a shadow has colour 4, parameters 4 and distance 2; a
// glow has colour 4 and parameters 4; an overlay has colour 4 and blend 1. The header is two
// 16-bit words. These sums must match what the save and load functions below write and read, or
// the length check in the load goes wrong.
constexpr uint32_t kShadowFormSize = 10;
constexpr uint32_t kGlowFormSize = 8;
constexpr uint32_t kOverlayFormSize = 5;
constexpr uint32_t kHeaderFormSize = 4;

// Field layout of a slot.
constexpr uint32_t kRgbMask = 0x00FFFFFF;
// Opacity shares the colour word, in the byte above red, green and blue.
constexpr uint32_t kOpacityShift = 24;
// The parameter word from the bottom: blend in bits 0 to 3, filter 4 to 6, size 7 to 14, spread 15
// to 22. The top nine bits have two readings: a shadow's angle, or a glow's range with its source
// above it. They may overlap because the key table gives no kind both.
constexpr uint32_t kBlendShift = 0, kBlendMask = 0xF;
constexpr uint32_t kFilterShift = 4, kFilterMask = 0x7;
constexpr uint32_t kSizeShift = 7, kSizeMask = 0xFF;
constexpr uint32_t kSpreadShift = 15, kSpreadMask = 0xFF;
constexpr uint32_t kAngleShift = 23, kAngleMask = 0x1FF;
constexpr uint32_t kRangeShift = 23, kRangeMask = 0xFF;
constexpr uint32_t kSourceShift = 31, kSourceMask = 0x1;
// Fifteen bits, so that distance and the knockout flag together fill one 16-bit word in the saved
// form.
constexpr uint32_t kDistanceMask = 0x7FFF;
constexpr uint32_t kKnockoutFlag = 0x1;

constexpr uint32_t kMaxByteValue = 255;
constexpr uint32_t kMaxDistance = 32767;
// Angles are reduced below this, and 359 fits the nine bits of the angle field.
constexpr uint32_t kDegrees = 360;
constexpr double kPi = 3.14159265358979323846;

struct NamedValue {
  const char *name;
  uint32_t value;
};

const NamedValue kBlendModes[] = {
    {"normal", kKyBitmapEffectBlendModeNormal},
    {"multiply", kKyBitmapEffectBlendModeMultiply},
    {"colordodge", kKyBitmapEffectBlendModeColorDodge},
};
const NamedValue kFilters[] = {
    {"gaussian", kKyBitmapEffectFilterGaussian},
    {"box1pass", kKyBitmapEffectFilterBox1Pass},
    {"box2pass", kKyBitmapEffectFilterBox2Pass},
    {"box3pass", kKyBitmapEffectFilterBox3Pass},
};
const NamedValue kSources[] = {
    {"edge", kKyBitmapEffectSourceEdge},
    {"center", kKyBitmapEffectSourceCenter},
};

template <size_t N>
const char *NameOfValue(const NamedValue (&p_table)[N], uint32_t p_value) {
  // A loaded field can hold a number no table names, as loading does not check it; null then makes
  // the property read as empty.
  for (const NamedValue &t_entry : p_table)
    if (t_entry.value == p_value) return t_entry.name;
  return nullptr;
}

template <size_t N>
bool ValueOfName(const NamedValue (&p_table)[N], const KyStringSlice &p_text, uint32_t &r_value) {
  for (const NamedValue &t_entry : p_table) {
    uint32_t t_length = static_cast<uint32_t>(strlen(t_entry.name));
    // Lengths are compared first, so a text that is only the start of a name does not match and
    // the comparison stays within both texts.
    if (p_text.length == t_length && KyMemoryCompareCaseless(p_text.chars, t_entry.name, t_length) == 0) {
      r_value = t_entry.value;
      return true;
    }
  }
  return false;
}

uint32_t GetBits(uint32_t p_word, uint32_t p_shift, uint32_t p_mask) { return (p_word >> p_shift) & p_mask; }

void SetBits(uint32_t &x_word, uint32_t p_shift, uint32_t p_mask, uint32_t p_value) {
  // The value is masked as well, so it cannot spill into neighbouring fields. An oversized number
  // would be cut to its low bits, not limited, which is why the setters clamp first.
  x_word = (x_word & ~(p_mask << p_shift)) | ((p_value & p_mask) << p_shift);
}

bool KindOfProperty(KyPropertyCode p_which, uint32_t &r_kind) {
  if (p_which < kKyPropertyDropShadow || p_which > kKyPropertyColorOverlay) return false;
  // The kind is the distance from the drop shadow's code, so the property codes must be
  // consecutive and in the same order as the kinds.
  r_kind = p_which - kKyPropertyDropShadow;
  return true;
}

// 686 for a key outside the table, 687 for one the kind does not have.
bool LookupKey(KyName *p_key, uint32_t p_kind, const KyBitmapEffectKey *&r_row) {
  KyStringSlice t_key = KyNameGetSlice(p_key);
  for (const KyBitmapEffectKey &t_row : Kybitmapeffectkeys) {
    uint32_t t_length = static_cast<uint32_t>(strlen(t_row.key));
    if (t_key.length != t_length || KyMemoryCompareCaseless(t_key.chars, t_row.key, t_length) != 0) continue;
    // The key exists, but not for this kind: searching further is pointless, and the separate
    // error tells the script which mistake it made.
    if ((t_row.kinds & (1u << p_kind)) == 0) {
      KyExecErrorAdd(kKyErrorBitmapEffectKeyNotApplicable, 0, 0, t_key);
      return false;
    }
    r_row = &t_row;
    return true;
  }
  KyExecErrorAdd(kKyErrorBitmapEffectUnknownKey, 0, 0, t_key);
  return false;
}

// Gives the values a new effect starts from, which the keys being set then override. Every word is
// assigned here because the caller passes an uninitialised slot.
void MakeDefaultEffect(uint32_t p_kind, KyBitmapEffect &r_effect) {
  // Black, with opacity 0xBF = 191 of 255, about three quarters.
  r_effect.colour = 0xBF000000;
  r_effect.parameters = 0;
  r_effect.distance = 0;
  r_effect.flags = 0;
  SetBits(r_effect.parameters, kBlendShift, kBlendMask, kKyBitmapEffectBlendModeNormal);
  uint32_t t_bit = 1u << p_kind;
  if ((t_bit & kBlurredKinds) != 0) {
    SetBits(r_effect.parameters, kFilterShift, kFilterMask, kKyBitmapEffectFilterBox3Pass);
    SetBits(r_effect.parameters, kSizeShift, kSizeMask, 5);
    SetBits(r_effect.parameters, kSpreadShift, kSpreadMask, 0);
  }
  // Both shadows start with knockout on, though only the drop shadow offers the key to change it.
  if ((t_bit & kShadowKinds) != 0) {
    SetBits(r_effect.parameters, kAngleShift, kAngleMask, 60);
    r_effect.distance = 5;
    r_effect.flags |= kKnockoutFlag;
  }
  // Both glows get a source as well, though only the inner glow offers that key.
  if ((t_bit & kGlowKinds) != 0) {
    SetBits(r_effect.parameters, kRangeShift, kRangeMask, 255);
    SetBits(r_effect.parameters, kSourceShift, kSourceMask, kKyBitmapEffectSourceEdge);
  }
}

// Answers a field of a present effect.
bool GetField(const KyBitmapEffect &p_effect, KyBitmapEffectProperty p_field, KyEvalContext &r_value) {
  const char *t_name = nullptr;
  switch (p_field) {
    case kKyBitmapEffectPropertyColor:
      // Opacity is left out of the colour text, since it has a key of its own.
      return r_value.setformat("%u,%u,%u", (p_effect.colour >> 16) & 0xFF, (p_effect.colour >> 8) & 0xFF,
                               p_effect.colour & 0xFF);
    case kKyBitmapEffectPropertyOpacity:
      r_value.setuintnumber(p_effect.colour >> kOpacityShift);
      return true;
    case kKyBitmapEffectPropertyBlendMode:
      t_name = NameOfValue(kBlendModes, GetBits(p_effect.parameters, kBlendShift, kBlendMask));
      break;
    case kKyBitmapEffectPropertyFilter:
      t_name = NameOfValue(kFilters, GetBits(p_effect.parameters, kFilterShift, kFilterMask));
      break;
    case kKyBitmapEffectPropertySize:
      r_value.setuintnumber(GetBits(p_effect.parameters, kSizeShift, kSizeMask));
      return true;
    case kKyBitmapEffectPropertySpread:
      r_value.setuintnumber(GetBits(p_effect.parameters, kSpreadShift, kSpreadMask));
      return true;
    case kKyBitmapEffectPropertyRange:
      r_value.setuintnumber(GetBits(p_effect.parameters, kRangeShift, kRangeMask));
      return true;
    case kKyBitmapEffectPropertyKnockout:
      r_value.setboolean((p_effect.flags & kKnockoutFlag) != 0);
      return true;
    case kKyBitmapEffectPropertyDistance:
      r_value.setuintnumber(p_effect.distance & kDistanceMask);
      return true;
    case kKyBitmapEffectPropertyAngle:
      r_value.setuintnumber(GetBits(p_effect.parameters, kAngleShift, kAngleMask));
      return true;
    case kKyBitmapEffectPropertySource:
      t_name = NameOfValue(kSources, GetBits(p_effect.parameters, kSourceShift, kSourceMask));
      break;
    // This is the number of fields and not a field; it falls through to the empty answer.
    case kKyBitmapEffectPropertyCount:
      break;
  }
  // Only the three named fields reach this point, the others having returned already. A number
  // without a name reads as empty and is not an error.
  if (t_name != nullptr)
    r_value.setstaticcstring(t_name);
  else
    r_value.setempty();
  return true;
}

// Every form the screen parses (three numbers, a palette number, "#" and hex
// digits, a name); the effect keeps the high byte of each 16-bit component.
bool SetColorField(KyBitmapEffect &x_effect, KyEvalContext &p_value) {
  if (p_value.getformat() == kKyValueFormatArray || !p_value.ensurestring()) {
    KyExecErrorAdd(kKyErrorBitmapEffectBadColor, 0, 0);
    return false;
  }
  KyStringSlice t_text = p_value.getstring();
  KyColor t_color = {};
  if (!KyScreen::parsecolor(t_text, t_color, nullptr)) {
    KyExecErrorAdd(kKyErrorBitmapEffectBadColor, 0, 0, t_text);
    return false;
  }
  uint32_t t_rgb = uint32_t(t_color.red >> 8) << 16 | uint32_t(t_color.green >> 8) << 8 | uint32_t(t_color.blue >> 8);
  // Replaces the three colour bytes and keeps the opacity above them, so the two keys can be set
  // in either order.
  x_effect.colour = (x_effect.colour & ~kRgbMask) | t_rgb;
  return true;
}

// Arrays are refused before any conversion; the conversion gets the same error code, so the script
// sees one error for every unusable number.
bool GetUnsigned(KyEvalContext &p_value, uint32_t &r_number) {
  if (p_value.getformat() == kKyValueFormatArray) {
    KyExecErrorAdd(kKyErrorBitmapEffectBadNumber, 0, 0);
    return false;
  }
  return p_value.getuint32(r_number, 0, 0, kKyErrorBitmapEffectBadNumber);
}

// The two flags choose the table: blend modes, else filters, else sources. The word is written
// only after a name has matched, so a bad name leaves the field as it was.
bool SetNamedField(uint32_t &x_word, uint32_t p_shift, uint32_t p_mask, KyEvalContext &p_value, bool p_blend,
                   bool p_filter, uint16_t p_error) {
  bool t_found = false;
  uint32_t t_number = 0;
  if (p_value.getformat() != kKyValueFormatArray && p_value.ensurestring()) {
    KyStringSlice t_text = p_value.getstring();
    if (p_blend)
      t_found = ValueOfName(kBlendModes, t_text, t_number);
    else if (p_filter)
      t_found = ValueOfName(kFilters, t_text, t_number);
    else
      t_found = ValueOfName(kSources, t_text, t_number);
    if (!t_found) KyExecErrorAdd(p_error, 0, 0, t_text);
  } else {
    KyExecErrorAdd(p_error, 0, 0);
  }
  if (!t_found) return false;
  SetBits(x_word, p_shift, p_mask, t_number);
  return true;
}

// Applies one key to a slot. Numbers out of range are limited and raise no error, while values of
// the wrong type or unknown names fail with an error of their own. A failing case leaves the slot
// unchanged.
bool SetField(KyBitmapEffect &x_effect, KyBitmapEffectProperty p_field, KyEvalContext &p_value) {
  uint32_t t_number = 0;
  switch (p_field) {
    case kKyBitmapEffectPropertyColor:
      return SetColorField(x_effect, p_value);
    case kKyBitmapEffectPropertyOpacity:
      if (!GetUnsigned(p_value, t_number)) return false;
      // Without this limit 300 (0x12C) would lose its top bit in the shift and end as opacity 44;
      // with it the result is 255.
      if (t_number > kMaxByteValue) t_number = kMaxByteValue;
      x_effect.colour = (x_effect.colour & kRgbMask) | t_number << kOpacityShift;
      return true;
    case kKyBitmapEffectPropertyBlendMode:
      return SetNamedField(x_effect.parameters, kBlendShift, kBlendMask, p_value, true, false,
                           kKyErrorBitmapEffectBadBlendMode);
    case kKyBitmapEffectPropertyFilter:
      return SetNamedField(x_effect.parameters, kFilterShift, kFilterMask, p_value, false, true,
                           kKyErrorBitmapEffectBadFilter);
    case kKyBitmapEffectPropertySource:
      return SetNamedField(x_effect.parameters, kSourceShift, kSourceMask, p_value, false, false,
                           kKyErrorBitmapEffectBadSource);
    case kKyBitmapEffectPropertySize:
    case kKyBitmapEffectPropertySpread:
    case kKyBitmapEffectPropertyRange: {
      if (!GetUnsigned(p_value, t_number)) return false;
      if (t_number > kMaxByteValue) t_number = kMaxByteValue;
      // Size, spread and range are all eight bits wide, so only the shift differs.
      uint32_t t_shift = p_field == kKyBitmapEffectPropertySize     ? kSizeShift
                         : p_field == kKyBitmapEffectPropertySpread ? kSpreadShift
                                                                    : kRangeShift;
      SetBits(x_effect.parameters, t_shift, 0xFF, t_number);
      return true;
    }
    case kKyBitmapEffectPropertyKnockout: {
      bool t_flag = false;
      if (p_value.getformat() == kKyValueFormatArray) {
        KyExecErrorAdd(kKyErrorBitmapEffectBadBoolean, 0, 0);
        return false;
      }
      if (!p_value.getboolean(t_flag, 0, 0, kKyErrorBitmapEffectBadBoolean)) return false;
      x_effect.flags = t_flag ? (x_effect.flags | kKnockoutFlag) : (x_effect.flags & ~kKnockoutFlag);
      return true;
    }
    case kKyBitmapEffectPropertyDistance:
      if (!GetUnsigned(p_value, t_number)) return false;
      // Limited to what 15 bits hold, so reading and saving, which both mask the distance, give
      // back the same number.
      if (t_number > kMaxDistance) t_number = kMaxDistance;
      x_effect.distance = t_number;
      return true;
    case kKyBitmapEffectPropertyAngle:
      if (!GetUnsigned(p_value, t_number)) return false;
      // Whole turns are dropped: 360 becomes 0 and 450 becomes 90.
      SetBits(x_effect.parameters, kAngleShift, kAngleMask, t_number % kDegrees);
      return true;
    case kKyBitmapEffectPropertyCount:
      break;
  }
  return false;
}

bool EffectsEqual(const KyBitmapEffect &p_left, const KyBitmapEffect &p_right) {
  // Compares whole words, so a difference in any field counts as a change.
  return p_left.colour == p_right.colour && p_left.parameters == p_right.parameters &&
         p_left.distance == p_right.distance && p_left.flags == p_right.flags;
}

// Sets every key of the table the array holds, in table order, into the slot.
bool SetFromArray(KyBitmapEffect &x_effect, uint32_t p_kind, KyEvalContext &p_value) {
  // The caller has already made sure that the value holds an array that is not empty.
  KyVariableValue *t_array = p_value.getarray();
  for (const KyBitmapEffectKey &t_row : Kybitmapeffectkeys) {
    // The walk goes over the table and not the array, so unknown keys and keys of other kinds are
    // passed over silently. A single key given by name gets an error instead, from LookupKey.
    if ((t_row.kinds & (1u << p_kind)) == 0) continue;
    KyArrayEntry *t_entry = nullptr;
    KyStringSlice t_key = KyStringSliceMake(t_row.key, static_cast<uint32_t>(strlen(t_row.key)));
    if (!t_array->findelement(p_value, t_key, false, t_entry)) return false;
    // An absent key keeps what the slot had: the present effect's value, or the default for a new
    // one.
    if (t_entry == nullptr) continue;
    KyEvalContext t_element;
    // The element is read under the same conversion settings as the array it came from.
    t_element.setconvertoctals(p_value.getconvertoctals());
    t_element.setcasesensitive(p_value.getcasesensitive());
    if (!t_entry->value.fetch(t_element, false)) return false;
    // Keys set before a failure stay in the slot; this does no harm because the caller passes a
    // working copy and drops it on failure.
    if (!SetField(x_effect, t_row.field, t_element)) return false;
  }
  return true;
}

void RemoveEffect(KyBitmapEffects *&x_effects, uint32_t p_bit) {
  // When the last effect goes, the record goes too and the pointer becomes null, so a control
  // without effects carries no block. The caller must not use the old pointer after this.
  x_effects->present &= ~p_bit;
  if (x_effects->present == 0) KyBitmapEffectsFree(x_effects);
}

// Size of the saved record, header included: a drop shadow with an outer glow takes 4 + 10 + 8 =
// 22 bytes. Bits outside the five kinds add nothing.
uint32_t MeasurePresence(uint32_t p_present) {
  uint32_t t_size = kHeaderFormSize;
  if ((p_present & kKyBitmapEffectPresentDropShadow) != 0) t_size += kShadowFormSize;
  if ((p_present & kKyBitmapEffectPresentInnerShadow) != 0) t_size += kShadowFormSize;
  if ((p_present & kKyBitmapEffectPresentOuterGlow) != 0) t_size += kGlowFormSize;
  if ((p_present & kKyBitmapEffectPresentInnerGlow) != 0) t_size += kGlowFormSize;
  if ((p_present & kKyBitmapEffectPresentColorOverlay) != 0) t_size += kOverlayFormSize;
  return t_size;
}

// The saved parameter word shares its top (blend, filter, size, spread) between
// shadows and glows.
uint32_t PackCommon(const KyBitmapEffect &p_effect) {
  // Packs from the top down: blend in bits 28 to 31, filter 25 to 27, size 17 to 24, spread 9 to
  // 16. The low nine bits stay clear for the part that differs by kind. This order is not the one
  // in memory, so a word cannot be copied straight across.
  return GetBits(p_effect.parameters, kBlendShift, kBlendMask) << 28 |
         GetBits(p_effect.parameters, kFilterShift, kFilterMask) << 25 |
         GetBits(p_effect.parameters, kSizeShift, kSizeMask) << 17 |
         GetBits(p_effect.parameters, kSpreadShift, kSpreadMask) << 9;
}

void UnpackCommon(uint32_t p_packed, KyBitmapEffect &x_effect) {
  // The shifted words still carry the fields above; SetBits masks them off.
  SetBits(x_effect.parameters, kBlendShift, kBlendMask, p_packed >> 28);
  SetBits(x_effect.parameters, kFilterShift, kFilterMask, p_packed >> 25);
  SetBits(x_effect.parameters, kSizeShift, kSizeMask, p_packed >> 17);
  SetBits(x_effect.parameters, kSpreadShift, kSpreadMask, p_packed >> 9);
}

int SaveShadow(const KyBitmapEffect &p_effect, KyObjectOutputStream &p_stream) {
  // The angle fills the nine low bits that PackCommon leaves clear.
  uint32_t t_packed = PackCommon(p_effect) | GetBits(p_effect.parameters, kAngleShift, kAngleMask);
  // Distance above, knockout in the lowest bit: the default distance of 5 with knockout on is
  // saved as 5 << 1 | 1 = 11.
  uint16_t t_distance =
      static_cast<uint16_t>((p_effect.distance & kDistanceMask) << 1 | (p_effect.flags & kKnockoutFlag));
  // Status 0 is success; after the first failure nothing more is written and that status is
  // returned.
  int t_status = p_stream.writeu32(p_effect.colour);
  if (t_status == 0) t_status = p_stream.writeu32(t_packed);
  if (t_status == 0) t_status = p_stream.writeu16(t_distance);
  return t_status;
}

int SaveGlow(const KyBitmapEffect &p_effect, KyObjectOutputStream &p_stream) {
  // In the nine low bits a glow keeps its range, eight bits, above its source, one bit.
  uint32_t t_packed = PackCommon(p_effect) | GetBits(p_effect.parameters, kRangeShift, kRangeMask) << 1 |
                      GetBits(p_effect.parameters, kSourceShift, kSourceMask);
  int t_status = p_stream.writeu32(p_effect.colour);
  if (t_status == 0) t_status = p_stream.writeu32(t_packed);
  return t_status;
}

int SaveOverlay(const KyBitmapEffect &p_effect, KyObjectOutputStream &p_stream) {
  // An overlay has no blur, angle or range, so one byte is enough: the blend mode in its high half
  // and zero in the low half.
  int t_status = p_stream.writeu32(p_effect.colour);
  if (t_status == 0)
    t_status = p_stream.writeu8(static_cast<uint8_t>(GetBits(p_effect.parameters, kBlendShift, kBlendMask) << 4));
  return t_status;
}

// Mirrors SaveShadow. The slot must come in cleared, because the parameter word is filled field by
// field on top of what is there.
int LoadShadow(KyBitmapEffect &r_effect, KyObjectInputStream &p_stream) {
  uint32_t t_packed = 0;
  uint16_t t_distance = 0;
  int t_status = p_stream.readu32(r_effect.colour);
  if (t_status == 0) t_status = p_stream.readu32(t_packed);
  if (t_status == 0) t_status = p_stream.readu16(t_distance);
  if (t_status != 0) return t_status;
  UnpackCommon(t_packed, r_effect);
  SetBits(r_effect.parameters, kAngleShift, kAngleMask, t_packed);
  // Reverses the packing: a saved 11 gives distance 5 and knockout on.
  r_effect.distance = static_cast<uint32_t>(t_distance >> 1) & kDistanceMask;
  r_effect.flags = t_distance & kKnockoutFlag;
  return 0;
}

int LoadGlow(KyBitmapEffect &r_effect, KyObjectInputStream &p_stream) {
  uint32_t t_packed = 0;
  int t_status = p_stream.readu32(r_effect.colour);
  if (t_status == 0) t_status = p_stream.readu32(t_packed);
  if (t_status != 0) return t_status;
  UnpackCommon(t_packed, r_effect);
  // Range sits one bit up in the saved word, above the source; the masks in SetBits drop the rest.
  SetBits(r_effect.parameters, kRangeShift, kRangeMask, t_packed >> 1);
  SetBits(r_effect.parameters, kSourceShift, kSourceMask, t_packed);
  return 0;
}

int LoadOverlay(KyBitmapEffect &r_effect, KyObjectInputStream &p_stream) {
  uint8_t t_blend = 0;
  int t_status = p_stream.readu32(r_effect.colour);
  if (t_status == 0) t_status = p_stream.readu8(t_blend);
  if (t_status != 0) return t_status;
  // Only the high half of the byte is used; whatever the low half holds is ignored.
  SetBits(r_effect.parameters, kBlendShift, kBlendMask, static_cast<uint32_t>(t_blend >> 4));
  return 0;
}

// The offset of a shadow: its distance along its angle, rounded.
void ShadowOffset(const KyBitmapEffect &p_effect, int32_t &r_dx, int32_t &r_dy) {
  // The angle is kept in degrees, while cos and sin take radians.
  double t_angle = GetBits(p_effect.parameters, kAngleShift, kAngleMask) * kPi / 180.0;
  double t_distance = p_effect.distance & kDistanceMask;
  // Adding a half and taking the floor rounds to the nearest whole number on both sides of zero,
  // where a plain cast would cut towards zero. The default shadow, 5 along 60 degrees, gives 2.5
  // and 4.33, so an offset of 3 and 4.
  r_dx = static_cast<int32_t>(floor(cos(t_angle) * t_distance + 0.5));
  r_dy = static_cast<int32_t>(floor(sin(t_angle) * t_distance + 0.5));
}

// Signed because callers negate it to grow a rectangle; negating the unsigned field would wrap.
int32_t EffectSize(const KyBitmapEffect &p_effect) {
  return static_cast<int32_t>(GetBits(p_effect.parameters, kSizeShift, kSizeMask));
}

bool IsPresent(const KyBitmapEffects *p_effects, uint32_t p_kind) {
  // A missing record and a clear bit both mean absent, so after a true answer the record can be
  // used without a null check.
  return p_effects != nullptr && (p_effects->present & (1u << p_kind)) != 0;
}

}  // namespace

// One row per key, with its field and the kinds that accept it. LookupKey, the array read and the
// array write all go by this table, so a key added here also needs its case in GetField and
// SetField. The size is fixed by the field count: a row too few would be filled with a null name,
// which the loops pass to strlen.
const KyBitmapEffectKey Kybitmapeffectkeys[kKyBitmapEffectPropertyCount] = {
    {"color", kKyBitmapEffectPropertyColor, kKyBitmapEffectPresentAll},
    {"opacity", kKyBitmapEffectPropertyOpacity, kKyBitmapEffectPresentAll},
    {"blendmode", kKyBitmapEffectPropertyBlendMode, kKyBitmapEffectPresentAll},
    {"filter", kKyBitmapEffectPropertyFilter, kBlurredKinds},
    {"size", kKyBitmapEffectPropertySize, kBlurredKinds},
    {"spread", kKyBitmapEffectPropertySpread, kBlurredKinds},
    {"range", kKyBitmapEffectPropertyRange, kGlowKinds},
    {"knockout", kKyBitmapEffectPropertyKnockout, kKyBitmapEffectPresentDropShadow},
    {"distance", kKyBitmapEffectPropertyDistance, kShadowKinds},
    {"angle", kKyBitmapEffectPropertyAngle, kShadowKinds},
    {"source", kKyBitmapEffectPropertySource, kKyBitmapEffectPresentInnerGlow},
};

// With a key, answers that one field; without, an array of all keys the kind has. An effect that
// is not present answers empty either way, which is not an error.
KyExecStatus KyBitmapEffectsGet(const KyBitmapEffects *p_effects, KyPropertyCode p_which, KyEvalContext &r_value,
                                KyName *p_key) {
  r_value.setempty();
  uint32_t t_kind = 0;
  if (!KindOfProperty(p_which, t_kind)) return kKyExecStatusError;
  bool t_present = IsPresent(p_effects, t_kind);
  const KyBitmapEffect *t_effect = t_present ? &p_effects->effects[t_kind] : nullptr;

  if (p_key != nullptr) {
    const KyBitmapEffectKey *t_row = nullptr;
    // The key is checked even when the effect is absent, so a wrong key fails whatever the
    // control's state.
    if (!LookupKey(p_key, t_kind, t_row)) return kKyExecStatusError;
    if (t_effect != nullptr && !GetField(*t_effect, t_row->field, r_value)) return kKyExecStatusError;
    return kKyExecStatusNormal;
  }
  if (t_effect == nullptr) return kKyExecStatusNormal;

  KyVariableValue *t_array = nullptr;
  if (!KyVariableValueCreate(t_array)) return kKyExecStatusError;
  if (!t_array->setnewarray(8)) {
    // Until it is handed to the value at the end, the array belongs to this function, so each
    // failure must free it.
    KyVariableValueFree(t_array);
    return kKyExecStatusError;
  }
  for (const KyBitmapEffectKey &t_row : Kybitmapeffectkeys) {
    // Keys the kind does not have are left out, so the array given back holds only keys that can
    // also be set on this kind.
    if ((t_row.kinds & (1u << t_kind)) == 0) continue;
    KyEvalContext t_element;
    KyStringSlice t_key = KyStringSliceMake(t_row.key, static_cast<uint32_t>(strlen(t_row.key)));
    if (!GetField(*t_effect, t_row.field, t_element) || !t_array->storeelement(t_element, t_key)) {
      KyVariableValueFree(t_array);
      return kKyExecStatusError;
    }
  }
  r_value.setarray(t_array, true);
  return kKyExecStatusNormal;
}

// Changes are made on a copy of the slot and written back only once every key has been accepted,
// so an error leaves the record as it was and r_changed false. Setting one key of an absent effect
// creates it with defaults for the other keys.
KyExecStatus KyBitmapEffectsSet(KyBitmapEffects *&x_effects, KyPropertyCode p_which, KyEvalContext &p_value,
                                KyName *p_key, bool &r_changed) {
  r_changed = false;
  uint32_t t_kind = 0;
  if (!KindOfProperty(p_which, t_kind)) return kKyExecStatusError;
  uint32_t t_bit = 1u << t_kind;
  bool t_present = IsPresent(x_effects, t_kind);

  if (p_key == nullptr) {
    KyVariableValue *t_array = p_value.getarray();
    // Without a key, a value that has no array, or an empty one, removes the effect; when it was
    // already absent nothing changes.
    if (t_array == nullptr || t_array->getarray()->getcount() == 0) {
      if (t_present) {
        RemoveEffect(x_effects, t_bit);
        r_changed = true;
      }
      return kKyExecStatusNormal;
    }
  }

  KyBitmapEffect t_effect;
  if (t_present)
    t_effect = x_effects->effects[t_kind];
  else
    MakeDefaultEffect(t_kind, t_effect);

  if (p_key == nullptr) {
    if (!SetFromArray(t_effect, t_kind, p_value)) return kKyExecStatusError;
  } else {
    const KyBitmapEffectKey *t_row = nullptr;
    if (!LookupKey(p_key, t_kind, t_row)) return kKyExecStatusError;
    if (!SetField(t_effect, t_row->field, p_value)) return kKyExecStatusError;
  }

  // Setting what is already there reports no change. An absent effect is not compared, since
  // giving it its default values still makes it appear.
  if (t_present && EffectsEqual(t_effect, x_effects->effects[t_kind])) return kKyExecStatusNormal;
  // The record is made only now, after the value was accepted, so a rejected value never leaves an
  // empty record behind.
  if (x_effects == nullptr) {
    void *t_block = nullptr;
    if (!KyMemoryNew(sizeof(KyBitmapEffects), t_block)) return kKyExecStatusError;
    x_effects = static_cast<KyBitmapEffects *>(t_block);
    // Only one slot is filled below; clearing gives the presence bits and the other slots defined
    // contents before the record is tested or copied.
    KyMemoryClear(x_effects, sizeof(KyBitmapEffects));
  }
  // Sets the presence bit together with the slot, because a slot counts only while its bit is set.
  x_effects->present |= t_bit;
  x_effects->effects[t_kind] = t_effect;
  r_changed = true;
  return kKyExecStatusNormal;
}

// Makes the target an independent copy of the source, all slots included. An existing target block
// is reused, so only a target that had none can fail for want of memory, and it then stays null.
bool KyBitmapEffectsAssign(KyBitmapEffects *&x_effects, const KyBitmapEffects *p_source) {
  // Covers assigning a record to itself, which must not reach the free below, and also two null
  // pointers.
  if (p_source == x_effects) return true;
  // A source with none of the known kinds counts as no effects, so the target ends up null and not
  // as an empty record.
  if (p_source == nullptr || (p_source->present & kKyBitmapEffectPresentAll) == 0) {
    KyBitmapEffectsFree(x_effects);
    return true;
  }
  if (x_effects == nullptr) {
    void *t_block = nullptr;
    if (!KyMemoryNew(sizeof(KyBitmapEffects), t_block)) return false;
    x_effects = static_cast<KyBitmapEffects *>(t_block);
  }
  *x_effects = *p_source;
  return true;
}

void KyBitmapEffectsFree(KyBitmapEffects *&x_effects) {
  KyMemoryFree(x_effects);
  // The pointer is passed by reference and cleared, because null is how the other functions
  // recognise a control without effects.
  x_effects = nullptr;
}

uint32_t KyBitmapEffectsMeasure(const KyBitmapEffects *p_effects) {
  // No record means no bytes at all, not even the header, in step with the save, which writes
  // nothing for null.
  if (p_effects == nullptr) return 0;
  return MeasurePresence(p_effects->present);
}

// Writes the total length, the presence bits and then one block per kind. The order is drop
// shadow, outer glow, inner shadow, inner glow, overlay; nothing in the blocks says which kind
// they are, so the load must follow exactly the same order.
int KyBitmapEffectsSave(const KyBitmapEffects *p_effects, KyObjectOutputStream &p_stream) {
  if (p_effects == nullptr) return 0;
  uint32_t t_present = p_effects->present & kKyBitmapEffectPresentAll;
  const KyBitmapEffect *t_slots = p_effects->effects;
  // The length counts its own header. With all five kinds it is 4 + 2 × 10 + 2 × 8 + 5 = 45, far
  // below the 16-bit limit.
  int t_status = p_stream.writeu16(static_cast<uint16_t>(MeasurePresence(t_present)));
  if (t_status == 0) t_status = p_stream.writeu16(static_cast<uint16_t>(t_present));
  if (t_status == 0 && (t_present & kKyBitmapEffectPresentDropShadow) != 0)
    t_status = SaveShadow(t_slots[kKyBitmapEffectTypeDropShadow], p_stream);
  if (t_status == 0 && (t_present & kKyBitmapEffectPresentOuterGlow) != 0)
    t_status = SaveGlow(t_slots[kKyBitmapEffectTypeOuterGlow], p_stream);
  if (t_status == 0 && (t_present & kKyBitmapEffectPresentInnerShadow) != 0)
    t_status = SaveShadow(t_slots[kKyBitmapEffectTypeInnerShadow], p_stream);
  if (t_status == 0 && (t_present & kKyBitmapEffectPresentInnerGlow) != 0)
    t_status = SaveGlow(t_slots[kKyBitmapEffectTypeInnerGlow], p_stream);
  if (t_status == 0 && (t_present & kKyBitmapEffectPresentColorOverlay) != 0)
    t_status = SaveOverlay(t_slots[kKyBitmapEffectTypeColorOverlay], p_stream);
  return t_status;
}

// Reads what the save wrote and replaces the target only after everything was read, so a stream
// that breaks off leaves the old effects in place.
int KyBitmapEffectsLoad(KyBitmapEffects *&x_effects, KyObjectInputStream &p_stream) {
  uint16_t t_length = 0;
  uint16_t t_bits = 0;
  int t_status = p_stream.readu16(t_length);
  if (t_status == 0) t_status = p_stream.readu16(t_bits);
  if (t_status != 0) return t_status;

  // Bits above the five kinds name nothing; what they might stand for is
  // covered by the length and skipped with the rest.
  uint32_t t_present = t_bits & kKyBitmapEffectPresentAll;
  uint32_t t_needed = MeasurePresence(t_present);
  // A length too short for the kinds it announces is refused before any block is read, since
  // reading on would run past the end of the record.
  if (t_length < t_needed) return 2;

  KyBitmapEffects t_effects;
  // The load helpers fill fields into words they expect to be zero, and kinds that are absent
  // should leave zeros.
  KyMemoryClear(&t_effects, sizeof(t_effects));
  t_effects.present = t_present;
  KyBitmapEffect *t_slots = t_effects.effects;
  if ((t_present & kKyBitmapEffectPresentDropShadow) != 0)
    t_status = LoadShadow(t_slots[kKyBitmapEffectTypeDropShadow], p_stream);
  if (t_status == 0 && (t_present & kKyBitmapEffectPresentOuterGlow) != 0)
    t_status = LoadGlow(t_slots[kKyBitmapEffectTypeOuterGlow], p_stream);
  if (t_status == 0 && (t_present & kKyBitmapEffectPresentInnerShadow) != 0)
    t_status = LoadShadow(t_slots[kKyBitmapEffectTypeInnerShadow], p_stream);
  if (t_status == 0 && (t_present & kKyBitmapEffectPresentInnerGlow) != 0)
    t_status = LoadGlow(t_slots[kKyBitmapEffectTypeInnerGlow], p_stream);
  if (t_status == 0 && (t_present & kKyBitmapEffectPresentColorOverlay) != 0)
    t_status = LoadOverlay(t_slots[kKyBitmapEffectTypeColorOverlay], p_stream);
  // Moves past the extra bytes so that the stream stands at the end of the record. A length of 30
  // with only a drop shadow needs 14, so 16 are passed over.
  if (t_status == 0 && t_length > t_needed) t_status = p_stream.read(nullptr, t_length - t_needed);
  if (t_status != 0) return t_status;

  // If no known kind was present, the assignment frees the old record. Running out of memory
  // answers 2, the same status as a length that is too short.
  return KyBitmapEffectsAssign(x_effects, &t_effects) ? 0 : 2;
}

// Gives the area a control covers together with its effects. Only the drop shadow and the outer
// glow reach outside the rectangle, so the other three are not looked at. Each reach is measured
// from the original rectangle and joined to the result, so shadow and glow do not add up.
void KyBitmapEffectsGrowRect(const KyBitmapEffects *p_effects, const KyRectangle &p_rect, KyRectangle &r_rect) {
  KyRectangle t_rect = p_rect;
  if (IsPresent(p_effects, kKyBitmapEffectTypeDropShadow)) {
    const KyBitmapEffect &t_shadow = p_effects->effects[kKyBitmapEffectTypeDropShadow];
    int32_t t_dx = 0, t_dy = 0;
    ShadowOffset(t_shadow, t_dx, t_dy);
    // A negative inset grows the rectangle on each side. With the default shadow, a 100 by 50
    // rectangle at 0,0 moves by 3,4 and grows by 5, so it runs from -2,-1 to 108,59.
    KyRectangle t_cast = KyRectangleInset(KyRectangleOffset(p_rect, t_dx, t_dy), -EffectSize(t_shadow));
    t_rect = KyRectangleUnion(t_rect, t_cast);
  }
  if (IsPresent(p_effects, kKyBitmapEffectTypeOuterGlow)) {
    const KyBitmapEffect &t_glow = p_effects->effects[kKyBitmapEffectTypeOuterGlow];
    t_rect = KyRectangleUnion(t_rect, KyRectangleInset(p_rect, -EffectSize(t_glow)));
  }
  // Written last, from a local copy, so the caller may pass the same rectangle for input and
  // result.
  r_rect = t_rect;
}

// Finds how much of the shape is needed to draw its effects correctly inside the clip. That can be
// more than the visible part, because a shadow or blur in the clip may come from pixels outside
// it.
void KyBitmapEffectsComputeClip(const KyBitmapEffects *p_effects, const KyRectangle &p_shape,
                                const KyRectangle &p_clip, KyRectangle &r_rect) {
  KyRectangle t_visible = KyRectangleIntersect(p_shape, p_clip);
  KyRectangle t_rect = t_visible;
  const uint32_t t_shadows[] = {kKyBitmapEffectTypeDropShadow, kKyBitmapEffectTypeInnerShadow};
  for (uint32_t t_kind : t_shadows) {
    if (!IsPresent(p_effects, t_kind)) continue;
    const KyBitmapEffect &t_shadow = p_effects->effects[t_kind];
    int32_t t_dx = 0, t_dy = 0;
    ShadowOffset(t_shadow, t_dx, t_dy);
    // Moves the clip back against the shadow's offset to find the pixels that cast into it: with
    // an offset of 3, a clip from 10 to 20 across is fed by the shape from 7 to 17. Growing that
    // by the size takes in the pixels the blur reaches.
    KyRectangle t_source = KyRectangleIntersect(KyRectangleOffset(p_clip, -t_dx, -t_dy), p_shape);
    // No part of the shape casts into the clip: growing nothing must not
    // make a rectangle out of it.
    if (KyRectangleIsEmpty(t_source)) continue;
    t_rect = KyRectangleUnion(t_rect, KyRectangleInset(t_source, -EffectSize(t_shadow)));
  }
  const uint32_t t_glows[] = {kKyBitmapEffectTypeOuterGlow, kKyBitmapEffectTypeInnerGlow};
  for (uint32_t t_kind : t_glows) {
    // Glows have no offset, so the visible part itself is grown. When it is empty there is nothing
    // to grow, as with the shadows above.
    if (!IsPresent(p_effects, t_kind) || KyRectangleIsEmpty(t_visible)) continue;
    t_rect = KyRectangleUnion(t_rect, KyRectangleInset(t_visible, -EffectSize(p_effects->effects[t_kind])));
  }
  // Growing can pass the edge of the shape, where there are no pixels to fetch, so the result is
  // cut back to it.
  r_rect = KyRectangleIntersect(t_rect, p_shape);
}

bool KyBitmapEffectsFitsRect(const KyBitmapEffects *p_effects) {
  // These are the same two kinds that GrowRect allows for: when neither is present, GrowRect gives
  // back the rectangle it was passed. Without a record the answer is true.
  return !IsPresent(p_effects, kKyBitmapEffectTypeDropShadow) && !IsPresent(p_effects, kKyBitmapEffectTypeOuterGlow);
}
