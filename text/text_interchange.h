// The common frame of a field's text interchange forms: the walk over a
// range of paragraphs that the exporters (plain text, HTML, RTF, styledText
// arrays) are callbacks of, the list numbering they share, and the records
// the importers hand to the paragraph builders.
//
// Rules kept here:
// - a callback sees one record per paragraph start, run slice, wrapped-line
//   break and paragraph end, and must not keep pointers into it;
// - adjacent runs of equal attributes reach the callback as one slice of
//   the paragraph's own bytes, without copying;
// - builders never put more than kKyParagraphMaxLength bytes into one
//   paragraph: the rest of a run goes on in a new paragraph of the same
//   kind, so no imported text is lost.
//
// Main thread only.
#ifndef KY_TEXT_TEXT_INTERCHANGE_H
#define KY_TEXT_TEXT_INTERCHANGE_H

#include <cstdint>

#include "text/paragraph_ring.h"
#include "text/style_records.h"

class KyField;
class KyParagraph;
class KyEvalContext;
struct KyName;

// Walk flags.
enum : uint32_t {
  kKyExportParagraphs = 0x01,
  kKyExportLines = 0x02,
  kKyExportRuns = 0x04,
  kKyExportListNumbers = 0x08,
  kKyExportParagraphStyles = 0x10,
  kKyExportCharStyles = 0x20,
  kKyExportEffective = 0x40,
};

// Callback kinds.
enum : uint32_t {
  kKyExportKindParagraphStart = 0,
  kKyExportKindParagraphEnd = 1,
  kKyExportKindLineBreak = 2,
  kKyExportKindNativeRun = 3,
  kKyExportKindUnicodeRun = 4,
};

constexpr uint32_t kKyExportWholeEnd = 2147483647;

struct KyTextExportRecord {
  uint8_t has_paragraph_style;
  KyParagraphStyle paragraph_style;
  uint8_t has_char_style;
  KyCharStyle char_style;
  const char *text;
  uint32_t length;
  uint8_t is_first;
  uint8_t is_last;
  int32_t list_number;
  // The walk's own: the paragraph being visited (for the hidden switch and
  // its metadata).
  KyParagraph *paragraph;
};

typedef bool (*KyTextExportCallback)(void *p_context, uint32_t p_kind, KyTextExportRecord &p_record);

struct KyListNumberState {
  uint8_t style[16];
  uint8_t numbered;
  int32_t counter[16];
};

// The number of a list paragraph (0 for bullets, skips and no list).
int32_t KyListNumberNext(KyListNumberState &x_state, uint32_t p_style, uint32_t p_depth, uint32_t p_list_index);

// What a producer hands to KyTextImportAppend for one run.
struct KyTextImportRun {
  int32_t text_color;        // 0x00BBGGRR, -1 none
  int32_t background_color;  // same, -1 none
  const char *font_name;     // NUL-terminated, or null
  int32_t text_size;
  uint16_t text_style;
  int16_t text_shift;
  KyName *link_text;
  KyName *metadata;
  uint8_t is_native;
  const char *text;
  uint32_t length;  // bytes or UTF-16 units
};

struct KyTextImportParagraph {
  int32_t text_align;
  int32_t list_style;
  int32_t list_depth;
  int32_t border_width;
  int32_t padding;
  int32_t first_indent;
  int32_t left_indent;
  int32_t right_indent;
  int32_t space_above;
  int32_t space_below;
  int32_t background_color;  // 0x00BBGGRR, -1 none
  int32_t border_color;
  KyName *metadata;
};

// With a run: appends it to the ring's last paragraph; with none: a new
// paragraph carrying the attributes (or none). False when out of memory.
bool KyTextImportAppend(KyParagraphRing &x_ring, const KyTextImportParagraph *p_paragraph, const KyTextImportRun *p_run);
// The HTML reader's two builders: a new paragraph (one empty run) with the
// attributes, and a run of bytes with a character record.
KyParagraph *KyTextImportNewParagraph(KyField *p_field, KyParagraphRing &x_ring, const KyParagraphStyle *p_style);
bool KyTextImportAppendText(KyParagraphRing &x_ring, const KyCharStyle *p_style, const char *p_bytes, uint32_t p_length,
                            bool p_unicode);

// The RTF reader: callback(context, paragraph, run) gets one of the two.
typedef bool (*KyRtfReadCallback)(void *p_context, const KyTextImportParagraph *p_paragraph,
                                  const KyTextImportRun *p_run);
enum : int {
  kKyRtfOk = 0,
  kKyRtfErrorUnbalanced = 2,
  kKyRtfErrorNoMemory = 3,
  kKyRtfErrorBadHex = 4,
  kKyRtfErrorTrailingBackslash = 5,
  kKyRtfErrorLongWord = 6,
  kKyRtfErrorLongParameter = 8,
  kKyRtfErrorTooDeep = 9,
  kKyRtfErrorUnclosed = 10,
};
int KyRtfRead(const char *p_text, uint32_t p_length, KyRtfReadCallback p_callback, void *p_context);

// Groups nested deeper than this are refused by the RTF reader, and
// styledText arrays deeper than this are not walked.
constexpr uint32_t kKyRtfMaxDepth = 256;
constexpr uint32_t kKyStyledTextMaxDepth = 32;

#endif
