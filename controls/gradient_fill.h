// The gradient record of a graphic's fill or outline (KyGradientFill,
// graphics/gradient_fill_record.h): its default for a rectangle, copy and
// release, the nine keys of the fillGradient and strokeGradient array
// properties (the colour ramp as text among them) and its stored form in
// the graphic's extended block.
//
// Rules kept here:
// - the ramp is always in ascending offset order with every step set, so the
//   drawing context can take the record as it is;
// - a failed key changes nothing but that key (a bad ramp keeps the stops
//   read before the fault);
// - a record made for a set that then changed nothing is released again.
#ifndef KY_CONTROLS_GRADIENT_FILL_H
#define KY_CONTROLS_GRADIENT_FILL_H

#include <cstdint>

#include "core/screen_types.h"
#include "core/string_slice.h"
#include "graphics/gradient_fill_record.h"
#include "script/exec_status.h"

class KyEvalContext;
class KyObjectInputStream;
class KyObjectOutputStream;
struct KyName;

enum : uint32_t {
  kKyGradientKindNone = 0,
  kKyGradientKindLinear = 3,
  kKyGradientKindRadial = 4,
  kKyGradientKindConical = 5,
  kKyGradientKindDiamond = 6,
  kKyGradientKindSpiral = 7,
  kKyGradientKindXY = 8,
  kKyGradientKindSqrtXY = 9,
};

// Execution errors of the gradient keys.
enum : uint16_t {
  kKyErrorGradientBadRepeat = 233,
  kKyErrorGradientBadBoolean = 658,
  kKyErrorGradientBadKind = 660,
  kKyErrorGradientBadRamp = 661,
  kKyErrorGradientBadPoint = 662,
  kKyErrorGradientBadQuality = 663,
  kKyErrorGradientBadKey = 664,
};

// A new default record for the rectangle: linear, black to white, from the
// centre to seven eighths across and down. False when out of memory.
bool KyGradientFillCreate(KyGradientFill *&r_record, const KyRectangle &p_rect);
// A deep copy with the remembered relative points unset; null for null or
// when out of memory.
KyGradientFill *KyGradientFillCopy(const KyGradientFill *p_record);
void KyGradientFillFree(KyGradientFill *p_record);
void KyGradientFillUnsetRelative(KyGradientFill *p_record);
inline bool KyGradientFillHasRelative(const KyGradientFill *p_record) {
  return static_cast<uint16_t>(p_record->relative_origin.x) != 0x8000;
}

// The array property: an array of all nine keys for a null or empty key,
// one key's value otherwise (664 for a key not in the table). Null record:
// empty.
KyExecStatus KyGradientFillGetProp(const KyGradientFill *p_record, KyName *p_key, KyEvalContext &r_value);
// A null or empty key sets the whole array (a value that is not an array
// releases the record); a named key sets that key, making a default record
// for the rectangle first when there is none.
KyExecStatus KyGradientFillSetProp(KyGradientFill *&x_record, KyEvalContext &p_value, KyName *p_key,
                                   bool &r_changed, const KyRectangle &p_rect);

// Stored form: 15 bytes and 6 a stop.
uint32_t KyGradientFillSavedSize(const KyGradientFill *p_record);
int KyGradientFillSave(const KyGradientFill *p_record, KyObjectOutputStream &p_stream);
// Over a default record; the ramp is replaced by the stops read.
int KyGradientFillLoad(KyGradientFill *p_record, KyObjectInputStream &p_stream);

// One "offset,red,green,blue[,alpha]" line a stop. False when out of memory.
bool KyGradientRampFormat(const KyGradientStop *p_stops, uint32_t p_count, KyEvalContext &r_value);
// Replaces the ramp with the stops of the text (at most 255), sorted;
// false when a number did not parse (the stops read are kept) or memory
// ran out.
bool KyGradientRampParse(KyGradientStop *&x_stops, uint8_t &x_count, const KyStringSlice &p_text);
// Steps between neighbouring stops.
void KyGradientRampComputeSteps(KyGradientStop *x_stops, uint32_t p_count);

#endif
