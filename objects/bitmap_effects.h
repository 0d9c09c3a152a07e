// The layer effects a control may carry (dropShadow, innerShadow, outerGlow,
// innerGlow, colorOverlay): their record, the array properties that read and
// write them, their compact saved form in the extended block, and how far they
// reach outside the control.
//
// The record is owned through one pointer that is null while no effect is
// present; removing the last effect frees it. Every operation taking the
// owner's pointer by reference keeps that invariant.
//
// Saved form (big-endian):
//   u16 length (of the whole form, this field included), u16 presence bits,
//   then, for each present effect in the order drop shadow, outer glow, inner
//   shadow, inner glow, colour overlay:
//     shadow   u32 colour, u32 packed parameters, u16 distance << 1 | knockout
//     glow     u32 colour, u32 packed parameters
//     overlay  u32 colour, u8 blend mode << 4
//   Packed shadow parameters: blend 28-31, filter 25-27, size 17-24,
//   spread 9-16, angle 0-8. Packed glow: the same down to spread, then range
//   1-8 and source 0. Bytes the length counts beyond the effects are skipped.
#ifndef KY_OBJECTS_BITMAP_EFFECTS_H
#define KY_OBJECTS_BITMAP_EFFECTS_H

#include <cstdint>

#include "core/screen_types.h"
#include "graphics/bitmap_effects_record.h"
#include "script/exec_status.h"
#include "script/keyword_codes.h"

class KyEvalContext;
class KyObjectInputStream;
class KyObjectOutputStream;
struct KyName;

enum KyBitmapEffectBlendMode : uint32_t {
  kKyBitmapEffectBlendModeNormal = 0,
  kKyBitmapEffectBlendModeMultiply = 1,
  kKyBitmapEffectBlendModeColorDodge = 6,
};

enum KyBitmapEffectFilter : uint32_t {
  kKyBitmapEffectFilterGaussian = 0,
  kKyBitmapEffectFilterBox1Pass = 1,
  kKyBitmapEffectFilterBox2Pass = 2,
  kKyBitmapEffectFilterBox3Pass = 3,
};

enum KyBitmapEffectSource : uint32_t {
  kKyBitmapEffectSourceEdge = 0,
  kKyBitmapEffectSourceCenter = 1,
};

// The keys of the effect arrays, in table order.
enum KyBitmapEffectProperty : uint32_t {
  kKyBitmapEffectPropertyColor = 0,
  kKyBitmapEffectPropertyOpacity = 1,
  kKyBitmapEffectPropertyBlendMode = 2,
  kKyBitmapEffectPropertyFilter = 3,
  kKyBitmapEffectPropertySize = 4,
  kKyBitmapEffectPropertySpread = 5,
  kKyBitmapEffectPropertyRange = 6,
  kKyBitmapEffectPropertyKnockout = 7,
  kKyBitmapEffectPropertyDistance = 8,
  kKyBitmapEffectPropertyAngle = 9,
  kKyBitmapEffectPropertySource = 10,
  kKyBitmapEffectPropertyCount = 11,
};

// Execution errors of the effect properties.
enum : uint16_t {
  kKyErrorBitmapEffectUnknownKey = 686,
  kKyErrorBitmapEffectKeyNotApplicable = 687,
  kKyErrorBitmapEffectBadNumber = 688,
  kKyErrorBitmapEffectBadColor = 689,
  kKyErrorBitmapEffectBadBlendMode = 690,
  kKyErrorBitmapEffectBadFilter = 691,
  kKyErrorBitmapEffectBadSource = 693,
  kKyErrorBitmapEffectBadBoolean = 694,
};

// One row of the key table.
struct KyBitmapEffectKey {
  const char *key;
  KyBitmapEffectProperty field;
  uint32_t kinds;  // presence bits of the kinds the key applies to
};
extern const KyBitmapEffectKey Kybitmapeffectkeys[kKyBitmapEffectPropertyCount];

// Reads effect p_which (kKyPropertyDropShadow .. kKyPropertyColorOverlay),
// one key of it (p_key not null) or the whole array. An absent effect
// answers empty. Errors 686 and 687 are added as execution errors and answer
// kKyExecStatusError.
KyExecStatus KyBitmapEffectsGet(const KyBitmapEffects *p_effects, KyPropertyCode p_which, KyEvalContext &r_value,
                                KyName *p_key);
// Sets one key of the effect or, without a key, the whole effect from an array
// value (a value that is not an array, or an empty array, removes it). On
// error nothing changes. r_changed tells whether the stored effect changed.
KyExecStatus KyBitmapEffectsSet(KyBitmapEffects *&x_effects, KyPropertyCode p_which, KyEvalContext &p_value,
                                KyName *p_key, bool &r_changed);
// Replaces the record by a copy of the source (or none for null or a source
// without effects). False when out of memory, the record left as it was.
bool KyBitmapEffectsAssign(KyBitmapEffects *&x_effects, const KyBitmapEffects *p_source);
// Frees the record and clears the pointer.
void KyBitmapEffectsFree(KyBitmapEffects *&x_effects);

// Bytes of the saved form; 0 for no record.
uint32_t KyBitmapEffectsMeasure(const KyBitmapEffects *p_effects);
// Writes the saved form (nothing for no record). Stream status.
int KyBitmapEffectsSave(const KyBitmapEffects *p_effects, KyObjectOutputStream &p_stream);
// Reads one saved form and replaces the record with it (null when no bit is
// set). 2 for a length shorter than the presence bits require; the stream
// status otherwise. On failure the record is left as it was.
int KyBitmapEffectsLoad(KyBitmapEffects *&x_effects, KyObjectInputStream &p_stream);

// p_rect grown by the reach of the drop shadow and the outer glow.
void KyBitmapEffectsGrowRect(const KyBitmapEffects *p_effects, const KyRectangle &p_rect, KyRectangle &r_rect);
// The part of the shape needed to draw the clip area with its effects.
void KyBitmapEffectsComputeClip(const KyBitmapEffects *p_effects, const KyRectangle &p_shape,
                                const KyRectangle &p_clip, KyRectangle &r_rect);
// True when nothing is drawn outside the control's rectangle (no drop shadow
// and no outer glow).
bool KyBitmapEffectsFitsRect(const KyBitmapEffects *p_effects);

#endif
