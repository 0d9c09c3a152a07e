// KyParagraphAttrs: a paragraph's own paragraph properties (alignment,
// lists, indents, spacing, tab stops, colours, borders, grids, wrapping,
// hiding, metadata), their keywords, clamps and errors, and their record
// inside a stack file's tag-26 paragraph.
//
// Invariants:
// - A record exists only while at least one presence bit is set: every
//   operation that clears the last one frees it (the holder's pointer
//   becomes null).
// - firstIndent and listIndent share one slot; at most one of their two
//   presence bits is set.
// - Tab stops are ascending (equal neighbours allowed): a list that
//   descends is refused when set and when read from a file, so no layout or
//   drawing loop over them can run without end.
// - A stored record is read within its length: a record whose fields run
//   past its stated end fails the load instead of moving the stream back.
//
// Main thread only (refusals go to Kyexecerrors).
#ifndef KY_TEXT_PARAGRAPH_ATTRS_H
#define KY_TEXT_PARAGRAPH_ATTRS_H

#include <cstdint>
#include <memory>

#include "core/string_slice.h"
#include "script/keyword_codes.h"

struct KyName;
struct KyStream;
struct KyParagraphStyle;
class KyArray;
class KyEvalContext;

// Presence bits of the mask (bits 0-18).
enum : uint32_t {
  kKyParagraphHasTextAlign = 0x1,
  kKyParagraphHasListStyle = 0x2,
  kKyParagraphHasFirstIndent = 0x4,
  kKyParagraphHasLeftIndent = 0x8,
  kKyParagraphHasRightIndent = 0x10,
  kKyParagraphHasSpaceAbove = 0x20,
  kKyParagraphHasSpaceBelow = 0x40,
  kKyParagraphHasTabStops = 0x80,
  kKyParagraphHasBackColor = 0x100,
  kKyParagraphHasBorderWidth = 0x200,
  kKyParagraphHasListIndent = 0x400,
  kKyParagraphHasHGrid = 0x800,
  kKyParagraphHasVGrid = 0x1000,
  kKyParagraphHasBorderColor = 0x2000,
  kKyParagraphHasDontWrap = 0x4000,
  kKyParagraphHasPadding = 0x8000,
  kKyParagraphHasHidden = 0x10000,
  kKyParagraphHasMetadata = 0x20000,
  kKyParagraphHasListIndex = 0x40000,
  kKyParagraphPresenceMask = 0x7FFFF,
};

// Switch bits.
enum : uint8_t {
  kKyParagraphSwitchVGrid = 1,
  kKyParagraphSwitchHGrid = 2,
  kKyParagraphSwitchDontWrap = 4,
  kKyParagraphSwitchHidden = 8,
};

enum KyListStyle : uint32_t {
  kKyListStyleNone = 0,
  kKyListStyleDisc = 1,
  kKyListStyleCircle = 2,
  kKyListStyleSquare = 3,
  kKyListStyleDecimal = 4,
  kKyListStyleLowerLatin = 5,
  kKyListStyleUpperLatin = 6,
  kKyListStyleLowerRoman = 7,
  kKyListStyleUpperRoman = 8,
  kKyListStyleSkip = 9,
};

// Execution errors of refused values (codes only).
enum : uint16_t {
  kKyErrorParagraphBadTabs = 204,
  kKyErrorParagraphBadAlign = 342,
  kKyErrorParagraphBadColor = 343,
  kKyErrorParagraphNotBoolean = 452,
  kKyErrorParagraphBadListStyle = 756,
  kKyErrorParagraphBadFirstIndent = 757,
  kKyErrorParagraphBadLeftIndent = 758,
  kKyErrorParagraphBadRightIndent = 759,
  kKyErrorParagraphBadSpaceAbove = 760,
  kKyErrorParagraphBadSpaceBelow = 761,
  kKyErrorParagraphBadListDepth = 762,
  kKyErrorParagraphBadBorderWidth = 763,
  kKyErrorParagraphBadListIndent = 764,
  kKyErrorParagraphBadPadding = 765,
  kKyErrorParagraphBadListIndex = 780,
};

struct KyParagraphAttrs {
  KyParagraphAttrs() = default;
  KyParagraphAttrs(const KyParagraphAttrs &p_other) = delete;
  KyParagraphAttrs &operator=(const KyParagraphAttrs &) = delete;
  ~KyParagraphAttrs();

  uint32_t mask = 0;  // presence bits; 19-20 align, 21-24 list style, 25-28 depth code
  uint8_t switches = 0;
  uint8_t border_width = 0;
  uint8_t padding = 0;
  int16_t indent = 0;  // first indent or list indent
  int16_t left_indent = 0;
  int16_t right_indent = 0;
  int16_t space_above = 0;
  int16_t space_below = 0;
  uint16_t tab_count = 0;
  std::unique_ptr<uint16_t[]> tabs;
  uint16_t list_index = 0;
  uint32_t background_color = 0;  // 0xFFRRGGBB
  uint32_t border_color = 0;
  KyName *metadata = nullptr;  // retained

  uint32_t textalign() const { return (mask >> 19) & 3; }
  uint32_t liststyle() const { return (mask >> 21) & 15; }
  uint32_t listdepthcode() const { return (mask >> 25) & 15; }
  bool has(uint32_t p_bits) const { return (mask & p_bits) != 0; }
};

typedef std::unique_ptr<KyParagraphAttrs> KyParagraphAttrsPtr;

// A list style's name ("" for none); null past the table.
const char *KyListStyleName(uint32_t p_style);

// Sets one property from its text; an empty value removes it. False, with
// the execution error and nothing changed, when the value is refused; any
// property that is not a paragraph property is true with nothing changed.
bool KyParagraphAttrsSet(KyParagraphAttrsPtr &x_attrs, KyPropertyCode p_property, const KyStringSlice &p_value);
// The own value (empty when not set; hidden is always reported).
bool KyParagraphAttrsGet(const KyParagraphAttrs *p_attrs, KyPropertyCode p_property, KyEvalContext &r_result);
// A deep copy (or none).
bool KyParagraphAttrsCopy(const KyParagraphAttrs *p_source, KyParagraphAttrsPtr &r_copy);
// This record takes the source's value of one property, or loses its own.
bool KyParagraphAttrsCopyOne(KyParagraphAttrsPtr &x_attrs, KyPropertyCode p_property,
                             const KyParagraphAttrs *p_source);
// Direct setters of the importers and of splitting (0 removes).
bool KyParagraphAttrsSetListStyle(KyParagraphAttrsPtr &x_attrs, uint32_t p_style);
bool KyParagraphAttrsSetListIndex(KyParagraphAttrsPtr &x_attrs, uint16_t p_index);
bool KyParagraphAttrsSetMetadata(KyParagraphAttrsPtr &x_attrs, const char *p_metadata);

// The exporters' unpacked form. Export borrows the tab stops and the
// metadata; import copies and retains them, and leaves no record when
// nothing is set. Import clamps as setting does and drops stops that
// descend; false only when memory runs out (no record then).
void KyParagraphAttrsExportStyle(const KyParagraphAttrs *p_attrs, KyParagraphStyle &r_style);
bool KyParagraphAttrsImportStyle(KyParagraphAttrsPtr &r_attrs, const KyParagraphStyle &p_style);
// Sets every property whose styledText "style" key the array holds, in the
// keys' order; a refused value is skipped (its error not recorded).
void KyParagraphAttrsSetFromArray(KyParagraphAttrsPtr &x_attrs, KyArray &p_array);

// The tab-list reading of the tab properties: for tabstops an entry smaller
// than the previous stop is added to it, for tabwidths every entry is. A
// new array (null for an empty list); false when an entry is not a number
// or the stops would descend.
bool KyTabStopsParse(const KyStringSlice &p_text, bool p_widths, std::unique_ptr<uint16_t[]> &r_stops,
                     uint16_t &r_count);
bool KyTabStopsFormat(const uint16_t *p_stops, uint16_t p_count, bool p_widths, KyEvalContext &r_result);

// The serialised record: the bytes after its length field; save writes the
// length first. Stream statuses.
uint32_t KyParagraphAttrsMeasure(const KyParagraphAttrs &p_attrs);
int KyParagraphAttrsSave(const KyParagraphAttrs &p_attrs, KyStream *p_stream);
int KyParagraphAttrsLoad(KyParagraphAttrsPtr &r_attrs, KyStream *p_stream);

#endif
