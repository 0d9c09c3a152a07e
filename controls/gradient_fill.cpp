// The gradient record: default, copy, keys, ramp text and stored form.
#include "controls/gradient_fill.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/object_stream.h"
#include "core/scoped_restore.h"
#include "core/text_utils.h"
#include "core/variable_value.h"

namespace {

// Converts a gradient record to and from script values, ramp text and stored bytes.
// KyGradientFillGetProp and KyGradientFillSetProp turn a key name into a GradientKey with
// LookupKey and hand it to GetKey or SetKey, which work on one key; a null or empty key runs them
// over the whole table. Ramp text is split by NextField, and its stops are sorted and given steps
// before they replace the old ones. Kind, quality, mirror and wrap share the flags word, so each
// is written through its own mask. Setting a from, to or via point also unsets the relative points
// that resizing remembers.
enum GradientKey : uint32_t { kType, kRamp, kFrom, kTo, kVia, kQuality, kMirror, kRepeat, kWrap, kKeyCount };
// Indexed by GradientKey, so both lists must keep the same order: LookupKey returns the index of
// the matching name as the code, and the whole-array get and set use that index to name the
// element.
const char *const kKeyNames[kKeyCount] = {"type", "ramp", "from", "to", "via", "quality", "mirror", "repeat", "wrap"};

struct KindName {
  uint32_t kind;
  const char *name;
};
// Read in both directions: GetKey finds the name of a kind, SetKey the kind of a name. A kind with
// no row reads as empty, for example 1 or 2, which the four bits of a stored head byte can hold.
const KindName kKindNames[] = {{kKyGradientKindLinear, "linear"},   {kKyGradientKindRadial, "radial"},
                               {kKyGradientKindConical, "conical"}, {kKyGradientKindDiamond, "diamond"},
                               {kKyGradientKindSpiral, "spiral"},   {kKyGradientKindXY, "xy"},
                               {kKyGradientKindSqrtXY, "sqrtxy"},   {kKyGradientKindNone, "none"}};

// 5e-6 as the single-precision constant it has always been.
const double kRampRounding = static_cast<double>(0.000005f);

// Lengths are compared first, so the caseless comparison stays inside both texts and a prefix such
// as "lin" does not match "linear".
bool SliceIs(const KyStringSlice &p_text, const char *p_word) {
  return strlen(p_word) == p_text.length && KyMemoryCompareCaseless(p_text.chars, p_word, p_text.length) == 0;
}

// Adds the error with the offending text and returns the error status, so that a caller can refuse
// and leave in one statement.
KyExecStatus Refuse(uint16_t p_code, const KyStringSlice &p_token) {
  KyExecErrorAdd(p_code, 0, 0, p_token);
  return kKyExecStatusError;
}

uint32_t KindOf(const KyGradientFill *p_record) { return p_record->flags & kKyGradientFillKindMask; }
// The field is two bits wide. SetKey writes only 0 and 1, but a stored head byte can bring in 2 or
// 3, and GetKey gives empty for those.
uint32_t QualityOf(const KyGradientFill *p_record) { return (p_record->flags >> kKyGradientFillQualityShift) & 3; }

// r_code is written only on a match, so the result must be tested before the code is used.
bool LookupKey(KyName *p_key, uint32_t &r_code) {
  const KyStringSlice t_key = KyNameGetSlice(p_key);
  for (uint32_t i = 0; i < kKeyCount; i++)
    if (SliceIs(t_key, kKeyNames[i])) {
      r_code = i;
      return true;
    }
  return false;
}

bool GetKey(const KyGradientFill *p_record, uint32_t p_code, KyEvalContext &r_value) {
  switch (p_code) {
    case kType:
      r_value.setempty();
      for (const KindName &t_row : kKindNames)
        if (t_row.kind == KindOf(p_record)) r_value.setstaticcstring(t_row.name);
      return true;
    case kRamp: return KyGradientRampFormat(p_record->ramp, p_record->stop_count, r_value);
    case kFrom: return r_value.setpoint(p_record->origin.x, p_record->origin.y);
    case kTo: return r_value.setpoint(p_record->primary.x, p_record->primary.y);
    case kVia: return r_value.setpoint(p_record->secondary.x, p_record->secondary.y);
    case kQuality:
      if (QualityOf(p_record) == 0)
        r_value.setstaticcstring("normal");
      else if (QualityOf(p_record) == 1)
        r_value.setstaticcstring("good");
      else
        r_value.setempty();
      return true;
    case kMirror: r_value.setboolean((p_record->flags & kKyGradientFillMirror) != 0); return true;
    case kWrap: r_value.setboolean((p_record->flags & kKyGradientFillWrap) != 0); return true;
    case kRepeat: r_value.setuintnumber(p_record->repeat); return true;
    default: return false;
  }
}

// The new word is compared with the old one before it is stored, so giving a flag the value it
// already has is not a change.
void SetFlag(KyGradientFill *x_record, uint32_t p_mask, bool p_on, bool &r_changed) {
  const uint32_t t_flags = p_on ? (x_record->flags | p_mask) : (x_record->flags & ~p_mask);
  if (t_flags != x_record->flags) r_changed = true;
  x_record->flags = t_flags;
}

// Works from the text form of the value. r_changed is raised on a change and never cleared, so the
// caller can pass one flag through many keys, starting from true for a newly made record. A
// refused value leaves its field as it was, except for the ramp.
KyExecStatus SetKey(KyGradientFill *x_record, uint32_t p_code, KyEvalContext &p_value, bool &r_changed) {
  if (!p_value.ensurestring()) return kKyExecStatusError;
  const KyStringSlice t_text = p_value.getstring();
  switch (p_code) {
    case kType: {
      uint32_t t_kind = 0;
      // "0" is accepted as another spelling of "none": t_kind already holds 0, the value of
      // kKyGradientKindNone.
      bool t_found = SliceIs(t_text, "0");
      for (const KindName &t_row : kKindNames)
        if (SliceIs(t_text, t_row.name)) {
          t_kind = t_row.kind;
          t_found = true;
        }
      if (!t_found) return Refuse(kKyErrorGradientBadKind, t_text);
      if (t_kind != KindOf(x_record)) {
        // The old kind bits must be cleared before the new ones go in: linear (3) combined with
        // radial (4) would otherwise read as 7, spiral.
        x_record->flags = (x_record->flags & ~kKyGradientFillKindMask) | t_kind;
        r_changed = true;
      }
      return kKyExecStatusNormal;
    }
    case kRamp: {
      const bool t_ok = KyGradientRampParse(x_record->ramp, x_record->stop_count, t_text);
      // Raised even when the text is then refused, because the parser may already have put the
      // stops it could read in place of the old ones.
      r_changed = true;
      return t_ok ? kKyExecStatusNormal : Refuse(kKyErrorGradientBadRamp, t_text);
    }
    case kFrom:
    case kTo:
    case kVia: {
      int16_t x = 0, y = 0;
      // Parsed into locals, so a refused point leaves the record untouched.
      if (!KyPointParse(t_text, x, y)) return Refuse(kKyErrorGradientBadPoint, t_text);
      KyPoint &t_point = p_code == kFrom ? x_record->origin : p_code == kTo ? x_record->primary : x_record->secondary;
      t_point = KyPoint{x, y};
      // The relative points were taken from the old position. If they stayed, the next resize
      // would scale from them and discard the point just set.
      KyGradientFillUnsetRelative(x_record);
      r_changed = true;
      return kKyExecStatusNormal;
    }
    case kQuality: {
      uint32_t t_quality = 0;
      if (SliceIs(t_text, "good"))
        t_quality = 1;
      else if (!SliceIs(t_text, "normal"))
        return Refuse(kKyErrorGradientBadQuality, t_text);
      if (t_quality != QualityOf(x_record)) {
        x_record->flags = (x_record->flags & ~(3u << kKyGradientFillQualityShift)) |
                          (t_quality << kKyGradientFillQualityShift);
        r_changed = true;
      }
      return kKyExecStatusNormal;
    }
    case kMirror:
    case kWrap: {
      bool t_on = false;
      if (!KyStringToBoolean(t_text, t_on)) return Refuse(kKyErrorGradientBadBoolean, t_text);
      SetFlag(x_record, p_code == kMirror ? kKyGradientFillMirror : kKyGradientFillWrap, t_on, r_changed);
      return kKyExecStatusNormal;
    }
    case kRepeat: {
      // The negated comparison also refuses NaN, for which every ordered comparison is false. The
      // upper bound keeps the conversion to uint32_t defined.
      if (!p_value.ensurenumber() || !(p_value.getnumber() >= 0) || p_value.getnumber() > 4294967295.0)
        return Refuse(kKyErrorGradientBadRepeat, t_text);
      uint32_t t_repeat = static_cast<uint32_t>(p_value.getnumber());
      // The record holds the count in one byte and a set never stores 0: 0.5 truncates to 0 and
      // becomes 1, while 300 becomes 255.
      t_repeat = t_repeat == 0 ? 1 : std::min<uint32_t>(t_repeat, 255);
      if (t_repeat != x_record->repeat) {
        x_record->repeat = static_cast<uint8_t>(t_repeat);
        r_changed = true;
      }
      return kKyExecStatusNormal;
    }
    default: return kKyExecStatusError;
  }
}

// The text from x_at up to the next comma or line feed, which is consumed
// and returned in r_delimiter (0 at the end).
KyStringSlice NextField(const KyStringSlice &p_text, uint32_t &x_at, char &r_delimiter) {
  const uint32_t t_start = x_at;
  while (x_at < p_text.length && p_text.chars[x_at] != ',' && p_text.chars[x_at] != '\n') x_at++;
  const KyStringSlice t_field = KyStringSliceMake(p_text.chars + t_start, x_at - t_start);
  // At the end of the text x_at stays at the length, so further calls return empty fields. A line
  // that is short of numbers at the end therefore fails in ParseReal and does not read past the
  // text.
  r_delimiter = x_at < p_text.length ? p_text.chars[x_at++] : '\0';
  return t_field;
}

// The whole field must be one number, apart from blanks around it. When trailing characters cause
// the refusal, r_value already holds the number before them: "0.5x" returns false and 0.5.
bool ParseReal(const KyStringSlice &p_field, double &r_value) {
  char t_buffer[64];
  uint32_t t_start = 0, t_end = p_field.length;
  while (t_start < t_end && (p_field.chars[t_start] == ' ' || p_field.chars[t_start] == '\t')) t_start++;
  // A carriage return is dropped too, so the last field of a line ended by CR LF still parses.
  while (t_end > t_start && (p_field.chars[t_end - 1] == ' ' || p_field.chars[t_end - 1] == '\t' ||
                             p_field.chars[t_end - 1] == '\r'))
    t_end--;
  // strtod needs a terminating zero, but the field ends at a comma or line feed, so it is copied.
  // One byte is kept for the zero: 63 characters fit, 64 are refused.
  if (t_end == t_start || t_end - t_start >= sizeof(t_buffer)) return false;
  memcpy(t_buffer, p_field.chars + t_start, t_end - t_start);
  t_buffer[t_end - t_start] = '\0';
  char *t_stop = nullptr;
  r_value = strtod(t_buffer, &t_stop);
  return *t_stop == '\0';
}

// Takes whole numbers only and clamps them: "300" gives 255, "-5" gives 0 and "1.5" is refused. A
// refusal does not write r_value, so the caller's default stays.
bool ParseByte(const KyStringSlice &p_field, uint32_t &r_value) {
  double t_value = 0;
  if (!ParseReal(p_field, t_value) || t_value != static_cast<double>(static_cast<int64_t>(t_value))) return false;
  r_value = t_value < 0 ? 0 : t_value > 255 ? 255 : static_cast<uint32_t>(t_value);
  return true;
}

}  // namespace

// r_record is written only after both blocks have been allocated; on failure the caller's pointer
// keeps its value.
bool KyGradientFillCreate(KyGradientFill *&r_record, const KyRectangle &p_rect) {
  KyGradientFill *t_record = nullptr;
  if (!KyMemoryNew(sizeof(KyGradientFill), t_record)) return false;
  KyGradientStop *t_ramp = nullptr;
  if (!KyMemoryNew(2 * sizeof(KyGradientStop), t_ramp)) {
    KyMemoryFree(t_record);
    return false;
  }
  const int32_t x = p_rect.x, y = p_rect.y, w = p_rect.width, h = p_rect.height;
  t_record->flags = kKyGradientKindLinear;
  t_record->repeat = 1;
  t_record->stop_count = 2;
  // For a rectangle at 100,50 of 80 by 40 the origin is 140,70, the primary point 170,70 and the
  // secondary point 140,85.
  t_record->origin = KyPoint{static_cast<int16_t>(x + (w >> 1)), static_cast<int16_t>(y + (h >> 1))};
  t_record->primary = KyPoint{static_cast<int16_t>(x + w * 7 / 8), static_cast<int16_t>(y + (h >> 1))};
  t_record->secondary = KyPoint{static_cast<int16_t>(x + (w >> 1)), static_cast<int16_t>(y + h * 7 / 8)};
  // Marks that no box has been remembered yet, so the first resize records one instead of scaling
  // from fields that were never filled in.
  KyGradientFillUnsetRelative(t_record);
  t_ramp[0] = KyGradientStop{0, 0xFF000000u, 0xFF000000u, 0};
  t_ramp[1] = KyGradientStop{65535, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};
  KyGradientRampComputeSteps(t_ramp, 2);
  t_record->ramp = t_ramp;
  r_record = t_record;
  return true;
}

KyGradientFill *KyGradientFillCopy(const KyGradientFill *p_record) {
  if (p_record == nullptr) return nullptr;
  KyGradientFill *t_copy = nullptr;
  if (!KyMemoryNew(sizeof(KyGradientFill), t_copy)) return nullptr;
  *t_copy = *p_record;
  // The assignment above copied the pointer as well. It is cleared so that the two records never
  // share a ramp, which each of them frees for itself.
  t_copy->ramp = nullptr;
  void *t_ramp = nullptr;
  if (p_record->stop_count != 0 &&
      !KyMemoryAllocateCopy(p_record->ramp, sizeof(KyGradientStop) * p_record->stop_count, t_ramp)) {
    KyMemoryFree(t_copy);
    return nullptr;
  }
  t_copy->ramp = static_cast<KyGradientStop *>(t_ramp);
  KyGradientFillUnsetRelative(t_copy);
  return t_copy;
}

void KyGradientFillFree(KyGradientFill *p_record) {
  if (p_record == nullptr) return;
  KyMemoryFree(p_record->ramp);
  KyMemoryFree(p_record);
}

// The marker is -32768. KyGradientFillHasRelative tests the x value alone; the box and the other
// relative points keep their old contents, which must not be read until a resize records them
// again.
void KyGradientFillUnsetRelative(KyGradientFill *p_record) {
  p_record->relative_origin.x = static_cast<int16_t>(0x8000);
  p_record->relative_origin.y = static_cast<int16_t>(0x8000);
}

KyExecStatus KyGradientFillGetProp(const KyGradientFill *p_record, KyName *p_key, KyEvalContext &r_value) {
  uint32_t t_code = 0;
  const bool t_whole = p_key == nullptr || KyNameIsEmpty(p_key);
  // The key is checked before the record, so an unknown key is an error even when there is no
  // gradient.
  if (!t_whole && !LookupKey(p_key, t_code)) return Refuse(kKyErrorGradientBadKey, KyNameGetSlice(p_key));
  r_value.setempty();
  if (p_record == nullptr) return kKyExecStatusNormal;
  if (!t_whole) return GetKey(p_record, t_code, r_value) ? kKyExecStatusNormal : kKyExecStatusError;
  KyVariableValue *t_array = nullptr;
  if (!KyVariableValueCreate(t_array)) return kKyExecStatusError;
  if (!t_array->setnewarray(16)) {
    KyVariableValueFree(t_array);
    return kKyExecStatusError;
  }
  for (uint32_t i = 0; i < kKeyCount; i++) {
    KyEvalContext t_element;
    // Until setarray takes it below, the array belongs to this function, so each failure path has
    // to free it.
    if (!GetKey(p_record, i, t_element) || !t_array->storeelement(t_element, KyStringSliceFromCString(kKeyNames[i]))) {
      KyVariableValueFree(t_array);
      return kKyExecStatusError;
    }
  }
  r_value.setarray(t_array, true);
  return kKyExecStatusNormal;
}

KyExecStatus KyGradientFillSetProp(KyGradientFill *&x_record, KyEvalContext &p_value, KyName *p_key,
                                   bool &r_changed, const KyRectangle &p_rect) {
  // Cleared on entry, so a refused key or a failed allocation reports no change.
  r_changed = false;
  const bool t_whole = p_key == nullptr || KyNameIsEmpty(p_key);
  uint32_t t_code = 0;
  if (!t_whole && !LookupKey(p_key, t_code)) return Refuse(kKyErrorGradientBadKey, KyNameGetSlice(p_key));
  KyVariableValue *t_array = p_value.getarray();
  if (t_whole && (t_array == nullptr || !t_array->isarray())) {
    if (x_record != nullptr) {
      KyGradientFillFree(x_record);
      x_record = nullptr;
      r_changed = true;
    }
    return kKyExecStatusNormal;
  }
  bool t_made = false;
  if (x_record == nullptr) {
    if (!KyGradientFillCreate(x_record, p_rect)) return kKyExecStatusError;
    t_made = true;
  }
  // Making the record is itself a change, even if the key is then given its default, such as type
  // set to "linear".
  bool t_changed = t_made;
  KyExecStatus t_status = kKyExecStatusNormal;
  if (t_whole) {
    // Single keys that fail are passed over.
    KyScopedRestore<bool> t_ignore(Kyerrorsignored, true);
    // Runs from wrap down to type. A missing element is passed on as empty rather than skipped.
    // The status of each key is dropped, so t_status stays normal and a record made for a whole
    // array is kept.
    for (uint32_t i = kKeyCount; i-- > 0;) {
      KyEvalContext t_element;
      if (!t_array->fetchelementifpresent(t_element, KyStringSliceFromCString(kKeyNames[i]), true))
        t_element.setempty();
      SetKey(x_record, i, t_element, t_changed);
    }
  } else {
    t_status = SetKey(x_record, t_code, p_value, t_changed);
  }
  // Only a named key can arrive here with an error. x_record goes back to null and r_changed is
  // still false, so the caller sees the state it started with.
  if (t_made && (t_status != kKyExecStatusNormal)) {
    KyGradientFillFree(x_record);
    x_record = nullptr;
    return t_status;
  }
  // For a record that already existed, a refused ramp can report a change together with the error
  // status.
  r_changed = t_changed;
  return t_status;
}

// Three single bytes and three points of four bytes make 15; a stop takes two bytes of offset and
// four of colour. The default record with two stops needs 27. This must agree with what
// KyGradientFillSave writes.
uint32_t KyGradientFillSavedSize(const KyGradientFill *p_record) { return 15u + 6u * p_record->stop_count; }

int KyGradientFillSave(const KyGradientFill *p_record, KyObjectOutputStream &p_stream) {
  // Kind in the upper four bits, quality in the next two, then mirror and wrap. Linear, good and
  // mirrored gives 48 + 4 + 2 = 54.
  const uint8_t t_head = static_cast<uint8_t>(KindOf(p_record) << 4 | QualityOf(p_record) << 2 |
                                              ((p_record->flags & kKyGradientFillMirror) != 0 ? 2 : 0) |
                                              ((p_record->flags & kKyGradientFillWrap) != 0 ? 1 : 0));
  // Each write is made only while the status is 0, so the first failure is the one returned and
  // nothing is written after it.
  int t_status = p_stream.writeu8(t_head);
  if (t_status == 0) t_status = p_stream.writeu8(p_record->repeat);
  if (t_status == 0) t_status = p_stream.writeu8(p_record->stop_count);
  const KyPoint *t_points[3] = {&p_record->origin, &p_record->primary, &p_record->secondary};
  for (const KyPoint *t_point : t_points) {
    if (t_status == 0) t_status = p_stream.writeu16(static_cast<uint16_t>(t_point->x));
    if (t_status == 0) t_status = p_stream.writeu16(static_cast<uint16_t>(t_point->y));
  }
  for (uint32_t i = 0; i < p_record->stop_count && t_status == 0; i++) {
    // Step and pixel are not stored; loading computes the step again and takes the pixel from the
    // colour.
    t_status = p_stream.writeu16(static_cast<uint16_t>(p_record->ramp[i].offset));
    if (t_status == 0) t_status = p_stream.writeu32(p_record->ramp[i].colour);
  }
  return t_status;
}

// After a failure the flags, repeat count and points may already be overwritten, but ramp and
// stop_count are still the old pair: the count read waits in t_count until all its stops are in.
int KyGradientFillLoad(KyGradientFill *p_record, KyObjectInputStream &p_stream) {
  uint8_t t_head = 0, t_repeat = 0, t_count = 0;
  int t_status = p_stream.readu8(t_head);
  if (t_status == 0) {
    p_record->flags = (t_head >> 4) | (((t_head >> 2) & 3u) << kKyGradientFillQualityShift) |
                      ((t_head & 2) != 0 ? kKyGradientFillMirror : 0u) | ((t_head & 1) != 0 ? kKyGradientFillWrap : 0u);
    t_status = p_stream.readu8(t_repeat);
  }
  if (t_status == 0) {
    p_record->repeat = t_repeat;
    t_status = p_stream.readu8(t_count);
  }
  KyPoint *t_points[3] = {&p_record->origin, &p_record->primary, &p_record->secondary};
  for (KyPoint *t_point : t_points) {
    if (t_status == 0) t_status = p_stream.readi16(t_point->x);
    if (t_status == 0) t_status = p_stream.readi16(t_point->y);
  }
  if (t_status != 0) return t_status;
  KyGradientStop *t_ramp = nullptr;
  if (t_count != 0 && !KyMemoryNew(sizeof(KyGradientStop) * t_count, t_ramp)) return 2;
  for (uint32_t i = 0; i < t_count && t_status == 0; i++) {
    uint16_t t_offset = 0;
    t_status = p_stream.readu16(t_offset);
    if (t_status == 0) t_status = p_stream.readu32(t_ramp[i].colour);
    t_ramp[i].offset = t_offset;
    t_ramp[i].pixel = t_ramp[i].colour;
  }
  if (t_status != 0) {
    KyMemoryFree(t_ramp);
    return t_status;
  }
  KyMemoryFree(p_record->ramp);
  p_record->ramp = t_ramp;
  p_record->stop_count = t_count;
  KyGradientRampComputeSteps(t_ramp, t_count);
  KyGradientFillUnsetRelative(p_record);
  return 0;
}

bool KyGradientRampFormat(const KyGradientStop *p_stops, uint32_t p_count, KyEvalContext &r_value) {
  KyGrowableBytes t_text;
  for (uint32_t i = 0; i < p_count; i++) {
    char t_line[80];
    const uint32_t c = p_stops[i].colour;
    // The added constant makes %.5f round up in effect, and the parser adds it again before
    // truncating. Offset 32767 is 0.49999 and a fraction, prints as 0.50000, and reads back as
    // (0.50000 + 0.000005) * 65535 = 32767.8, which truncates to 32767.
    int t_length = snprintf(t_line, sizeof(t_line), "%s%.5f,%u,%u,%u", i == 0 ? "" : "\n",
                            p_stops[i].offset / 65535.0 + kRampRounding, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    // A full alpha is left out; the parser supplies 255 when the fourth number is missing.
    if ((c >> 24) != 255)
      t_length += snprintf(t_line + t_length, sizeof(t_line) - static_cast<size_t>(t_length), ",%u", c >> 24);
    if (!t_text.append(t_line, static_cast<size_t>(t_length))) return false;
  }
  if (t_text.length() == 0) {
    r_value.setempty();
    return true;
  }
  return r_value.copychars(reinterpret_cast<const char *>(t_text.data()), static_cast<uint32_t>(t_text.length()));
}

// A number that fails to parse does not end the reading: the stop is still made, with 0 for a
// colour part and 255 for alpha, and only the result turns false. Empty text gives a ramp of no
// stops and succeeds.
bool KyGradientRampParse(KyGradientStop *&x_stops, uint8_t &x_count, const KyStringSlice &p_text) {
  KyGradientStop t_stops[255];
  uint32_t t_count = 0;
  bool t_ok = true;
  uint32_t t_at = 0;
  // The limit matches both the local array and the one-byte count; text after the 255th stop is
  // ignored.
  while (t_at < p_text.length && t_count < 255) {
    char t_delimiter = 0;
    double t_offset = 0;
    if (!ParseReal(NextField(p_text, t_at, t_delimiter), t_offset)) t_ok = false;
    t_offset = t_offset < 0 ? 0 : t_offset > 1 ? 1 : t_offset;
    uint32_t t_rgba[4] = {0, 0, 0, 255};
    for (uint32_t i = 0; i < 3; i++)
      if (!ParseByte(NextField(p_text, t_at, t_delimiter), t_rgba[i])) t_ok = false;
    // Alpha is read only if a comma ended the blue field and text follows it. After a line feed
    // the next number is already the offset of the next stop.
    if (t_at < p_text.length && t_delimiter != '\n' && t_delimiter != '\0' &&
        !ParseByte(NextField(p_text, t_at, t_delimiter), t_rgba[3]))
      t_ok = false;
    // Moves on to the next digit or sign, passing over blank lines and indentation, so that
    // trailing line feeds do not start another stop.
    while (t_at < p_text.length && !(isdigit(static_cast<unsigned char>(p_text.chars[t_at])) ||
                                     p_text.chars[t_at] == '-' || p_text.chars[t_at] == '+'))
      t_at++;
    const uint32_t t_colour = t_rgba[3] << 24 | t_rgba[0] << 16 | t_rgba[1] << 8 | t_rgba[2];
    // "0.5,255,0,0" becomes offset 32767 with colour 0xFFFF0000: alpha on top, then red, green and
    // blue.
    t_stops[t_count++] =
        KyGradientStop{static_cast<uint32_t>((t_offset + kRampRounding) * 65535), t_colour, t_colour, 0};
  }
  void *t_block = nullptr;
  // The new block is allocated before the old one is freed, so running out of memory leaves the
  // existing ramp in place.
  if (t_count != 0 && !KyMemoryAllocateCopy(t_stops, sizeof(KyGradientStop) * t_count, t_block)) return false;
  KyGradientStop *t_ramp = static_cast<KyGradientStop *>(t_block);
  // Sorting has to come before the steps, which subtract each offset from the next in unsigned
  // arithmetic and would wrap on a descending pair.
  std::sort(t_ramp, t_ramp + t_count,
            [](const KyGradientStop &a, const KyGradientStop &b) { return a.offset < b.offset; });
  KyGradientRampComputeSteps(t_ramp, t_count);
  KyMemoryFree(x_stops);
  x_stops = t_ramp;
  x_count = static_cast<uint8_t>(t_count);
  return t_ok;
}

// A step is 0xFF000000 divided by the distance to the next stop: a distance of 255 gives 16777216,
// the full range of 65535 gives 65280. Neighbours at the same offset are passed over, which avoids
// dividing by zero.
void KyGradientRampComputeSteps(KyGradientStop *x_stops, uint32_t p_count) {
  for (uint32_t i = 0; i + 1 < p_count; i++)
    if (x_stops[i + 1].offset != x_stops[i].offset)
      x_stops[i].step = 0xFF000000u / (x_stops[i + 1].offset - x_stops[i].offset);
  // The last stop has no neighbour to divide by, so its step is 0; the test keeps an empty ramp
  // from being indexed at -1.
  if (p_count != 0) x_stops[p_count - 1].step = 0;
}
