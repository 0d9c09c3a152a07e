// KyParagraphStyle and KyCharStyle: the unpacked forms of a paragraph's and
// a run's own attributes that every text exporter reads and every importer
// builds. Paragraph attributes and runs convert to and from them.
//
// Contract: a record borrows what it points at (tab stops, names); whoever
// fills it keeps those alive while it is read. Colours are 0xRRGGBB. A
// value means something only while its bit of the set mask is on.
#ifndef KY_TEXT_STYLE_RECORDS_H
#define KY_TEXT_STYLE_RECORDS_H

#include <cstdint>

struct KyName;

// KyParagraphStyle::set (the low presence bits of the stored record) and
// KyParagraphStyle::set2.
enum : uint16_t {
  kKyParagraphStyleTextAlign = 0x0001,
  kKyParagraphStyleListStyle = 0x0002,  // list style and depth
  kKyParagraphStyleFirstIndent = 0x0004,
  kKyParagraphStyleLeftIndent = 0x0008,
  kKyParagraphStyleRightIndent = 0x0010,
  kKyParagraphStyleSpaceAbove = 0x0020,
  kKyParagraphStyleSpaceBelow = 0x0040,
  kKyParagraphStyleTabStops = 0x0080,
  kKyParagraphStyleBackColor = 0x0100,
  kKyParagraphStyleBorderWidth = 0x0200,
  kKyParagraphStyleListIndent = 0x0400,
  kKyParagraphStyleHGrid = 0x0800,
  kKyParagraphStyleVGrid = 0x1000,
  kKyParagraphStyleBorderColor = 0x2000,
  kKyParagraphStyleDontWrap = 0x4000,
  kKyParagraphStylePadding = 0x8000,
};
enum : uint8_t {
  kKyParagraphStyleMetadata = 0x01,
  kKyParagraphStyleListIndex = 0x02,
};

struct KyParagraphStyle {
  uint16_t set;
  uint8_t set2;
  uint32_t packed;    // bits 0-1 text align, 2-5 list style, 6-9 depth less one
  uint8_t switches;   // the paragraph switch bits: vGrid, hGrid, dontWrap, hidden
  uint8_t border_width;
  uint8_t padding;
  int16_t list_indent;  // used instead of first_indent when set
  int16_t first_indent;
  int16_t left_indent;
  int16_t right_indent;
  int16_t space_above;
  int16_t space_below;
  uint16_t tab_count;
  const uint16_t *tabs;
  uint32_t background_color;
  uint32_t border_color;
  KyName *metadata;
  uint16_t list_index;
};

// KyCharStyle::set.
enum : uint16_t {
  kKyCharStyleTextColor = 0x001,
  kKyCharStyleBackColor = 0x002,
  kKyCharStyleLinkText = 0x004,
  kKyCharStyleImageSource = 0x008,
  kKyCharStyleMetadata = 0x010,
  kKyCharStyleTextFont = 0x020,
  kKyCharStyleTextStyle = 0x040,
  kKyCharStyleTextSize = 0x080,
  kKyCharStyleTextShift = 0x100,
};

struct KyCharStyle {
  uint16_t set;
  uint32_t text_color;
  uint32_t background_color;
  KyName *link_text;
  KyName *image_source;
  KyName *metadata;
  KyName *text_font;
  uint16_t text_style;
  uint16_t text_size;
  int16_t text_shift;  // negative raises the text
};

#endif
