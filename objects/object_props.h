// The common object properties (KyObject's getprop, getarrayprop, setprop
// and setarrayprop of the base, objects/object_props.cpp) and the object
// model's side of setting an object's properties from an array.
//
// Main thread, script fiber only.
#ifndef KY_OBJECTS_OBJECT_PROPS_H
#define KY_OBJECTS_OBJECT_PROPS_H

#include <cstdint>

#include "script/keyword_codes.h"

class KyArray;
class KyEvalContext;
class KyObject;
struct KyStringSlice;

// Execution errors of the common properties.
enum : uint16_t {
  kKyErrorObjectNoCard = 88,
  kKyErrorObjectBadId = 256,
  kKyErrorObjectBadColor = 343,
  kKyErrorObjectBadColors = 344,
  kKyErrorObjectCantRelayer = 345,
  kKyErrorObjectUnknownProperty = 348,
  kKyErrorObjectBadLayer = 349,
  kKyErrorObjectNotBoolean = 352,
  kKyErrorObjectNotInteger = 354,
  kKyErrorObjectNotPoint = 355,
  kKyErrorObjectNotRectangle = 356,
  kKyErrorObjectCantEditScript = 357,
  kKyErrorObjectBadPixel = 358,
  kKyErrorObjectBadPattern = 359,
  kKyErrorObjectScriptRunning = 360,
  kKyErrorObjectCantSetProperty = 361,
  kKyErrorObjectStackNotEditable = 564,
};

// The 50 ink names of the ink property, by ink number.
enum : uint32_t { kKyInkCount = 50 };
extern const char *const Kyinknames[kKyInkCount];
// The ink of that name (caseless), or -1.
int32_t KyInkFromName(const char *p_chars, uint32_t p_length);

// The property code of a property word as the keyword table gives it
// (caseless), or kKyPropertyNone.
KyPropertyCode KyPropertyCodeFromWord(const char *p_chars, uint32_t p_length);

// Sets the object's properties from the array's entries (the order of
// Kyarraypropertyorder first, then every other key that is a property
// word), with the screen locked and errors ignored. False only when the
// value could not be walked.
bool KyObjectSetPropertiesFromArray(KyArray &p_array, KyObject *p_object, KyObject *p_target);

// Texts stored as UTF-8 (tooltips, titles) as scripts give and read them:
// native 8-bit text, or UTF-16 bytes for the unicode forms. Each answers
// false only when out of memory (or, reading, with nothing changed).
bool KyObjectGetUtf8Text(const char *p_utf8, bool p_wide, KyEvalContext &r_value);
// A new UTF-8 string from the value's text (KyMemoryFree it).
bool KyObjectMakeUtf8Text(const KyStringSlice &p_text, bool p_wide, char *&r_utf8);

#endif
