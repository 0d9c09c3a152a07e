// The forms of a chunk's object level: how the level picks its object.
// Ordinal forms share their codes with the ordinal chunk types
// (KyChunkType 10-25) because the parser stores the ordinal keyword it read
// as the form; 27 and 28 are the forms of "id <expression>" and of a bare
// expression (a number or a name); 29 is the range form of text levels
// ("char 2 to 4"). The object-level types themselves are
// the KyChunkType codes 41-58, equal to the object type codes.
#ifndef KY_SCRIPT_CHUNK_FORMS_H
#define KY_SCRIPT_CHUNK_FORMS_H

#include <cstdint>

#include "script/keyword_codes.h"

enum KyChunkForm : uint16_t {
  kKyChunkFormNone = 0,
  kKyChunkFormRecent = kKyChunkTypeRecent,
  kKyChunkFormThis = kKyChunkTypeThis,
  kKyChunkFormFirst = kKyChunkTypeFirst,
  kKyChunkFormSecond = kKyChunkTypeSecond,
  kKyChunkFormThird = kKyChunkTypeThird,
  kKyChunkFormFourth = kKyChunkTypeFourth,
  kKyChunkFormFifth = kKyChunkTypeFifth,
  kKyChunkFormSixth = kKyChunkTypeSixth,
  kKyChunkFormSeventh = kKyChunkTypeSeventh,
  kKyChunkFormEighth = kKyChunkTypeEighth,
  kKyChunkFormNinth = kKyChunkTypeNinth,
  kKyChunkFormTenth = kKyChunkTypeTenth,
  kKyChunkFormLast = kKyChunkTypeLast,
  kKyChunkFormNext = kKyChunkTypeNext,
  kKyChunkFormPrevious = kKyChunkTypePrevious,
  kKyChunkFormMiddle = kKyChunkTypeMiddle,
  kKyChunkFormAny = kKyChunkTypeAny,
  // The class every ordinal form (8-25) falls in.
  kKyChunkFormOrdinal = 26,
  kKyChunkFormById = 27,
  kKyChunkFormByExpression = 28,
  // A text level's "start to end".
  kKyChunkFormRange = 29,
};

// First to tenth: the form less kKyChunkFormFirst is the ordinal (0 first).
inline bool KyChunkFormIsFirstToTenth(uint32_t p_form) {
  return p_form >= kKyChunkFormFirst && p_form <= kKyChunkFormTenth;
}

#endif
