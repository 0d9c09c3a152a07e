// The text style word (KyTextStyle) and the text attribute properties
// (textAlign, textFont, textHeight, textSize, textStyle) as texts: their
// names, parsing and formatting. Fonts and runs use the same words.
//
// The style word (16 bits): bits 0-3 the weight (an index into the weight
// names, 5 medium, 7 bold), bits 4-7 the width (5 normal), then 0x100
// italic, 0x200 oblique, 0x400 box, 0x800 threedbox, 0x1000 underline,
// 0x2000 strikeout, 0x4000 link. 0x55 is plain; 0 means "no style of its
// own" where a style is optional.
//
// Main thread only (errors go to Kyexecerrors).
#ifndef KY_OBJECTS_TEXT_STYLES_H
#define KY_OBJECTS_TEXT_STYLES_H

#include <cstdint>

#include "core/string_slice.h"
#include "script/keyword_codes.h"

class KyEvalContext;
struct KyName;

enum : uint16_t {
  kKyTextStylePlain = 0x55,
  kKyTextStyleItalic = 0x100,
  kKyTextStyleOblique = 0x200,
  kKyTextStyleBox = 0x400,
  kKyTextStyleThreeDBox = 0x800,
  kKyTextStyleUnderline = 0x1000,
  kKyTextStyleStrikeout = 0x2000,
  kKyTextStyleLink = 0x4000,
  kKyTextStyleWeightMask = 0xF,
  kKyTextStyleWidthMask = 0xF0,
};

// The style kinds of a keyed textStyle ("textStyle[bold]").
enum KyTextStyleKind : uint32_t {
  kKyTextStyleKindNone = 0,
  kKyTextStyleKindBold = 1,
  kKyTextStyleKindCondensed = 2,
  kKyTextStyleKindExpanded = 3,
  kKyTextStyleKindItalic = 4,
  kKyTextStyleKindOblique = 5,
  kKyTextStyleKindBox = 6,
  kKyTextStyleKindThreeDBox = 7,
  kKyTextStyleKindUnderline = 8,
  kKyTextStyleKindStrikeout = 9,
  kKyTextStyleKindLink = 10,
};

// The alignment bits of an object's flags word.
enum : uint32_t {
  kKyTextAlignMask = 0x600,
  kKyTextAlignCenter = 0x200,
  kKyTextAlignRight = 0x400,
  kKyTextAlignJustify = 0x600,
};

// Execution errors of parsing (the code alone).
enum : uint16_t {
  kKyErrorTextBadAlign = 342,
  kKyErrorTextBadStyle = 346,
  kKyErrorTextBadHeight = 362,
  kKyErrorTextBadSize = 363,
};

// A style name, caseless; none after adding 346 with the name.
KyTextStyleKind KyTextStyleParseName(const KyStringSlice &p_name);
// Its name; empty for any other number.
const char *KyTextStyleKindName(uint32_t p_kind);
bool KyTextStyleHasKind(uint16_t p_style, uint32_t p_kind);
void KyTextStyleSetKind(uint16_t &x_style, uint32_t p_kind, bool p_on);

// Font flags: the style as a font record sees it (bold is a weight above
// medium, expanded a width of 6 or more, condensed one below 5).
enum : uint16_t {
  kKyFontFlagBold = 1,
  kKyFontFlagItalic = 2,
  kKyFontFlagOblique = 4,
  kKyFontFlagExpanded = 8,
  kKyFontFlagCondensed = 16,
  kKyFontFlagPrinter = 32,
};
uint16_t KyTextStyleToFontFlags(uint16_t p_style);
// Condensed is applied last, so it wins over expanded.
uint16_t KyTextStyleFromFontFlags(uint16_t p_flags);
inline uint16_t KyTextStyleGetWeight(uint16_t p_style) { return p_style & kKyTextStyleWeightMask; }

// The parsed values of a text attribute. The face name is a new reference
// (null for an empty value); the caller releases it.
struct KyTextAttributeValue {
  uint32_t flags;  // in and out: the alignment bits
  KyName *font_name;
  int16_t height;
  int16_t size;
  uint16_t style;
};

// Parses the value for textAlign, textFont, textHeight, textSize or
// textStyle into the record; false after adding 342, 346, 362 or 363. Any
// other property is true with nothing read.
bool KyTextAttsParse(KyPropertyCode p_which, const KyStringSlice &p_value, KyTextAttributeValue &x_value);
// The property's text from the record into the context.
bool KyTextAttsFormat(KyPropertyCode p_which, KyEvalContext &r_result, const KyTextAttributeValue &p_value);

#endif
