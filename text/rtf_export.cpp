// The rtfText writer: two walks over the range, the first collecting the
// font, colour and list tables, the second writing the document.
//
// Rules kept here:
// - a group is opened for each link field, metadata field and background
//   run above the paragraph level; the format in force inside a group is
//   tracked, so only differences are written and closing a group restores
//   its parent's format;
// - every text byte outside the printable ASCII range, and "\", "{" and
//   "}", is written as a hexadecimal escape, in text, font names, link
//   texts and metadata alike, so no text can inject control words;
// - UTF-16 units without a native byte are written as "\u" with the unit as
//   a signed 16-bit number, followed by "?" for readers without Unicode.
#include <cstring>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "objects/text_styles.h"
#include "text/field.h"
#include "text/record_array.h"
#include "text/paragraph.h"
#include "text/paragraph_attrs.h"
#include "text/text_buffer.h"

namespace {

// A run's format in the document's own terms: indexes into the writer's font and colour tables,
// the size in half points, and names compared by pointer. -1 and null mean not set. A table index
// differs from -1, so the first run compared with a fresh CharFormat has its font and colour
// written.
struct CharFormat {
  uint32_t flags = 0;
  int32_t font = -1;
  int32_t size = -1;
  int32_t color = -1;
  int32_t background = -1;
  KyName *link = nullptr;
  KyName *metadata = nullptr;
};

// kLinkStyle has no control word of its own; it picks the field keyword in WriteRun. kLowered and
// kRaised come from the sign of one shift, so at most one is set.
enum : uint32_t {
  kItalic = 1, kBold = 2, kStrike = 4, kUnderline = 8, kLowered = 16, kRaised = 32, kLinkStyle = 64,
};

// Open groups nest in this order, outermost first, each kind at most once. The two field kinds
// span two braces and kBackground one, which CloseGroup depends on.
enum GroupKind : uint8_t { kParagraphLevel, kLinkField, kMetadataField, kBackground };

struct Group {
  GroupKind kind;
  CharFormat format;
};


// Lookups of values the first walk could not add give entry 0.
template <typename T>
int32_t FindOrFirst(const KyRecordArray<T> &p_table, const T &p_value) {
  const int32_t t_index = p_table.find(p_value);
  return t_index < 0 ? 0 : t_index;
}

// State shared by both walks. TableCallback fills the tables and paragraph_lists; ExportCallback
// reads them and advances buffer, groups and paragraph_index. The bottom entry of groups is the
// paragraph level and stays; a link field, a metadata field and a background run above it make
// four.
struct RtfWriter {
  KyRecordArray<KyName *> fonts;
  KyRecordArray<uint32_t> colors;
  KyRecordArray<uint32_t> lists;
  KyRecordArray<uint32_t> paragraph_lists;
  KyTextBuffer buffer;
  CharFormat default_format;
  Group groups[4];
  uint32_t group_count = 1;
  uint32_t paragraph_index = 0;
  bool paragraph_text = false;  // the paragraph being written has text
  // The list being collected: the low four bits count its levels, then three bits for each level
  // hold its style less one. Nine levels take 4 + 27 = 31 bits. 0 means no list is open.
  uint32_t signature = 0;
  bool ok = true;
};

uint32_t ListStyleOf(const KyTextExportRecord &p_record) {
  const KyParagraphStyle &s = p_record.paragraph_style;
  // packed holds the alignment in bits 0 and 1, the list style in bits 2 to 5 and the level from
  // bit 6. The style bits count only when the paragraph sets them.
  return (s.set & kKyParagraphStyleListStyle) != 0 ? (s.packed >> 2) & 15 : 0;
}
uint32_t ListLevelOf(const KyTextExportRecord &p_record) {
  const uint32_t t_level = (p_record.paragraph_style.packed >> 6) & 15;
  // Four bits reach 15, but a signature has room for levels 0 to 8, so deeper ones share the last.
  return t_level > 8 ? 8 : t_level;
}

uint32_t SignatureLevels(uint32_t p_signature) { return p_signature & 15; }
uint32_t SignatureStyle(uint32_t p_signature, uint32_t p_level) { return ((p_signature >> (4 + 3 * p_level)) & 7) + 1; }
// Sets one level's style and makes it the deepest. Style 4 at level 0 turns 0 into 0x31 (one
// level, 3 stored at bit 4); style 1 at level 1 then gives 0x32. Levels jumped over keep zero bits
// and read back as style 1.
uint32_t SignatureExtend(uint32_t p_signature, uint32_t p_level, uint32_t p_style) {
  p_signature = (p_signature & ~15u) | (p_level + 1);
  p_signature &= ~(7u << (4 + 3 * p_level));
  return p_signature | ((p_style - 1) << (4 + 3 * p_level));
}

// Folds a paragraph into the open list, or pushes that list and starts another. A deeper level
// extends it; a level already there must keep its style. Style 4 at level 0, style 1 at level 1
// and style 4 at level 0 stay one list, 0x32; style 5 at level 0 then pushes 0x32 and starts 0x41.
void UpdateSignature(RtfWriter &w, uint32_t p_style, uint32_t p_level) {
  if (p_style == kKyListStyleSkip) return;
  if (p_style == kKyListStyleNone) {
    if (w.signature != 0 && !w.lists.push(w.signature)) w.ok = false;
    w.signature = 0;
    return;
  }
  if (SignatureLevels(w.signature) < p_level + 1) {
    w.signature = SignatureExtend(w.signature, p_level, p_style);
  } else if (SignatureStyle(w.signature, p_level) != p_style) {
    if (!w.lists.push(w.signature)) w.ok = false;
    w.signature = SignatureExtend(0, p_level, p_style);
  }
}

bool TableCallback(void *p_context, uint32_t p_kind, KyTextExportRecord &p_record) {
  RtfWriter &w = *static_cast<RtfWriter *>(p_context);
  // A value the tables cannot take would write a wrong document: the
  // export fails instead.
  auto add = [&](auto &x_table, const auto &p_value) {
    if (x_table.addunique(p_value) < 0) w.ok = false;
  };
  if (p_kind == kKyExportKindParagraphStart) {
    const KyParagraphStyle &s = p_record.paragraph_style;
    add(w.colors, s.border_color);
    if ((s.set & kKyParagraphStyleBackColor) != 0) add(w.colors, s.background_color);
    const uint32_t t_style = ListStyleOf(p_record);
    UpdateSignature(w, t_style, ListLevelOf(p_record));
    // UpdateSignature has run first, so a list this paragraph ended is already in lists. The open
    // one will be pushed at index lists.count and so gets the number lists.count + 1: after two
    // finished lists, 3.
    if (!w.paragraph_lists.push(t_style != 0 ? uint32_t(w.lists.count + 1) : 0)) w.ok = false;
  } else if (p_kind == kKyExportKindNativeRun || p_kind == kKyExportKindUnicodeRun) {
    const KyCharStyle &s = p_record.char_style;
    add(w.fonts, s.text_font);
    add(w.colors, s.text_color);
    if ((s.set & kKyCharStyleBackColor) != 0) add(w.colors, s.background_color);
  }
  return w.ok;
}

CharFormat FormatOf(const RtfWriter &w, const KyCharStyle &s) {
  CharFormat f;
  const uint16_t t_style = s.text_style;
  if ((t_style & (kKyTextStyleItalic | kKyTextStyleOblique)) != 0) f.flags |= kItalic;
  // Only weight 7 is written as bold; other weights leave no trace in the document.
  if ((t_style & kKyTextStyleWeightMask) == 7) f.flags |= kBold;
  if ((t_style & kKyTextStyleStrikeout) != 0) f.flags |= kStrike;
  if ((t_style & kKyTextStyleUnderline) != 0) f.flags |= kUnderline;
  if (s.text_shift > 0) f.flags |= kLowered;
  if (s.text_shift < 0) f.flags |= kRaised;
  if ((t_style & kKyTextStyleLink) != 0) f.flags |= kLinkStyle;
  f.font = FindOrFirst(w.fonts, s.text_font);
  // Rounded both ways, so every size reads back as itself.
  f.size = (s.text_size * 24 + 8) / 16;
  f.color = FindOrFirst(w.colors, s.text_color);
  f.background = (s.set & kKyCharStyleBackColor) != 0 ? FindOrFirst(w.colors, s.background_color) : -1;
  // Unset, null and empty links all become null, so WriteRun opens no field for them and sees no
  // change between them.
  f.link = (s.set & kKyCharStyleLinkText) != 0 && s.link_text != nullptr && !KyNameIsEmpty(s.link_text) ? s.link_text
                                                                                                         : nullptr;
  f.metadata = (s.set & kKyCharStyleMetadata) != 0 && s.metadata != nullptr && !KyNameIsEmpty(s.metadata) ? s.metadata
                                                                                                            : nullptr;
  return f;
}

// Writes only the words that lead from p_old to p_new. The space after each ends the word and is
// swallowed by the reader, so following text cannot be taken for part of it.
void WriteFormatDifference(KyTextBuffer &b, const CharFormat &p_old, const CharFormat &p_new) {
  const struct {
    uint32_t bit;
    const char *on, *off;
  } kSwitches[] = {{kItalic, "\\i ", "\\i0 "},
                   {kBold, "\\b ", "\\b0 "},
                   {kStrike, "\\strike ", "\\strike0 "},
                   {kUnderline, "\\ul ", "\\ul0 "}};
  for (const auto &s : kSwitches)
    if ((p_old.flags & s.bit) != (p_new.flags & s.bit)) KyTextBufferAppendCString(b, (p_new.flags & s.bit) ? s.on : s.off);
  if ((p_old.flags & (kRaised | kLowered)) != (p_new.flags & (kRaised | kLowered)))
    KyTextBufferAppendCString(b, (p_new.flags & kRaised) != 0    ? "\\super "
                                 : (p_new.flags & kLowered) != 0 ? "\\sub "
                                                                 : "\\nosupersub ");
  if (p_old.font != p_new.font) KyTextBufferAppendFormat(b, "\\f%d ", p_new.font);
  if (p_old.size != p_new.size) KyTextBufferAppendFormat(b, "\\fs%d ", p_new.size);
  // Colour 0 in the document is the empty first entry of its table, so the writer's index 0 is
  // written as 1.
  if (p_old.color != p_new.color) KyTextBufferAppendFormat(b, "\\cf%d ", p_new.color + 1);
  // Nothing is written when a background ends: WriteRun closes the background group instead, which
  // brings back the parent's state.
  if (p_old.background != p_new.background && p_new.background >= 0)
    KyTextBufferAppendFormat(b, "\\cb%d\\chcbpat%d ", p_new.background + 1, p_new.background + 1);
}

// Writes native bytes, escaping those that would be read as markup: "a{b" comes out as a\'7Bb.
// Byte 11, the break inside a paragraph, becomes \line.
void WriteNativeText(KyTextBuffer &b, const char *p_text, uint32_t p_length) {
  auto plain = [](uint8_t c) { return c >= 32 && c <= 126 && c != '\\' && c != '{' && c != '}'; };
  for (uint32_t i = 0; i < p_length; i++) {
    const uint8_t c = static_cast<uint8_t>(p_text[i]);
    if (plain(c)) {
      // Stretches that need no escape go in at once.
      uint32_t j = i + 1;
      while (j < p_length && plain(static_cast<uint8_t>(p_text[j]))) j++;
      KyTextBufferAppend(b, p_text + i, j - i, false);
      i = j - 1;
    } else if (c == 11)
      KyTextBufferAppendCString(b, "\\line ");
    else
      KyTextBufferAppendFormat(b, "\\'%02X", c);
  }
}

// A name inside a quoted field instruction: the quote escaped as well.
void WriteQuotedName(KyTextBuffer &b, KyName *p_name) {
  const KyStringSlice t_text = KyNameGetSlice(p_name);
  for (uint32_t i = 0; i < t_text.length; i++) {
    const uint8_t c = static_cast<uint8_t>(t_text.chars[i]);
    // The reader ignores \line within a field instruction, so byte 11 takes a hexadecimal escape
    // here. The escaped quote is told apart from the one that closes the value.
    if (c == '"' || c == 11)
      KyTextBufferAppendFormat(b, "\\'%02X", c);
    else
      WriteNativeText(b, t_text.chars + i, 1);
  }
}

// p_length counts bytes, two for each unit. Copying blocks of 256 units also spares p_text from
// having to be aligned for 16-bit reads.
void WriteUnicodeText(KyTextBuffer &b, const char *p_text, uint32_t p_length) {
  uint16_t t_units[256];
  char t_bytes[256];
  for (uint32_t t_done = 0; t_done < p_length / 2;) {
    const uint32_t t_take = p_length / 2 - t_done < 256 ? p_length / 2 - t_done : 256;
    memcpy(t_units, p_text + 2 * t_done, 2 * t_take);
    for (uint32_t t_at = 0; t_at < t_take;) {
      uint32_t t_produced = 0;
      const uint32_t t_used = KyUnicodeToNativeRun(t_units + t_at, t_take - t_at, t_bytes, t_produced);
      if (t_produced != 0)
        WriteNativeText(b, t_bytes, t_produced);
      else
        for (uint32_t i = 0; i < t_used; i++) KyTextBufferAppendFormat(b, "\\u%d?", int32_t(int16_t(t_units[t_at + i])));
      t_at += t_used;
    }
    t_done += t_take;
  }
}

// A field needs two braces, one for \fldrslt and one for \field. No format is written, because the
// reader returns to the outer state at the brace, as groups does here. Callers make sure that the
// bottom entry is not closed.
void CloseGroup(RtfWriter &w) {
  w.group_count--;
  KyTextBufferAppendCString(w.buffer, w.groups[w.group_count].kind == kBackground ? "}" : "}}");
}

// The new entry inherits the format around it, as an RTF group does. The caller has already
// written the opening text.
void OpenGroup(RtfWriter &w, GroupKind p_kind) {
  w.groups[w.group_count] = Group{p_kind, w.groups[w.group_count - 1].format};
  w.group_count++;
}

// Opens the document's group, which exportcardrtf closes, and writes the tables of the first walk.
// It runs from the first paragraph, whose character style becomes the format of the list labels.
void WriteHeader(RtfWriter &w, const KyTextExportRecord &p_record) {
  KyTextBuffer &b = w.buffer;
  KyTextBufferAppendCString(b, "{\\rtf1\\ansi ");
  if (w.fonts.count != 0) {
    KyTextBufferAppendCString(b, "{\\fonttbl");
    for (size_t i = 0; i < w.fonts.count; i++) {
      KyTextBufferAppendFormat(b, "{\\f%u\\fnil \\fcharset0 ", uint32_t(i));
      if (w.fonts.items[i] != nullptr) WriteQuotedName(b, w.fonts.items[i]);
      KyTextBufferAppendCString(b, ";}");
    }
    KyTextBufferAppendCString(b, "}\n");
  }
  if (w.colors.count != 0) {
    KyTextBufferAppendCString(b, "{\\colortbl;");
    for (size_t i = 0; i < w.colors.count; i++) {
      // Red is in the high byte: 0xFF8000 is written as \red255\green128\blue0.
      const uint32_t c = w.colors.items[i];
      KyTextBufferAppendFormat(b, "\\red%u\\green%u\\blue%u;", (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    }
    KyTextBufferAppendCString(b, "}\n");
  }
  if (w.lists.count == 0) return;
  w.default_format = FormatOf(w, p_record.char_style);
  static const char *const kBullets[] = {"disc", "circle", "square"};
  static const uint32_t kBulletChars[] = {8226, 9702, 9642};
  static const uint32_t kNumberFormats[] = {0, 4, 3, 2, 1};
  const CharFormat t_unset;
  KyTextBufferAppendCString(b, "{\\*\\listtable");
  for (size_t i = 0; i < w.lists.count; i++) {
    const uint32_t t_signature = w.lists.items[i];
    KyTextBufferAppendCString(b, "{\\list\n");
    // The first byte of \leveltext is a length: 1 for a bullet, 2 for a placeholder and a full
    // stop. The placeholder is the level's index, at most 8, so one digit after the 0 completes
    // the hexadecimal escape.
    for (uint32_t j = 0; j < SignatureLevels(t_signature); j++) {
      const uint32_t t_style = SignatureStyle(t_signature, j);
      if (t_style <= kKyListStyleSquare)
        KyTextBufferAppendFormat(b,
                                 "{\\listlevel\\levelnfc23\\leveljc0\\levelstartat1\\levelfollow0{\\*\\levelmarker "
                                 "\\{%s\\}}{\\leveltext\\'01\\u%u.;}{\\levelnumbers;}",
                                 kBullets[t_style - 1], kBulletChars[t_style - 1]);
      else
        KyTextBufferAppendFormat(b,
                                 "{\\listlevel\\levelnfc%u\\leveljc0\\levelstartat1\\levelfollow0{\\leveltext\\'02\\'0%"
                                 "u.;}{\\levelnumbers\\'01;}",
                                 kNumberFormats[t_style - kKyListStyleDecimal], j);
      WriteFormatDifference(b, t_unset, w.default_format);
      KyTextBufferAppendCString(b, "}\n");
    }
    KyTextBufferAppendFormat(b, "\\listid%u}\n", uint32_t(i + 1));
  }
  KyTextBufferAppendCString(b, "}\n{\\*\\listoverridetable");
  // The override gets its list's own number, so the entries of paragraph_lists serve directly as
  // \ls.
  for (size_t i = 0; i < w.lists.count; i++)
    KyTextBufferAppendFormat(b, "{\\listoverride\\listid%u\\listoverridecount0\\ls%u}\n", uint32_t(i + 1),
                             uint32_t(i + 1));
  KyTextBufferAppendCString(b, "}\n");
}

// Writes the break before the paragraph, or the header before the first one. \pard then resets the
// attributes, so those left at zero need no word.
void WriteParagraphStart(RtfWriter &w, const KyTextExportRecord &p_record) {
  KyTextBuffer &b = w.buffer;
  const KyParagraphStyle &s = p_record.paragraph_style;
  if (w.paragraph_index != 0)
    KyTextBufferAppendCString(b, "\\par ");
  else
    WriteHeader(w, p_record);
  KyTextBufferAppendCString(b, "\\pard ");
  if ((s.set & kKyParagraphStyleBackColor) != 0)
    KyTextBufferAppendFormat(b, "\\cbpat%d ", FindOrFirst(w.colors, s.background_color) + 1);
  if (s.border_width != 0)
    KyTextBufferAppendFormat(b, "\\box\\brdrw%d\\brdrcf%d\\brdsp%d ", s.border_width * 20,
                             FindOrFirst(w.colors, s.border_color) + 1, s.padding * 20);
  const uint32_t t_style = ListStyleOf(p_record);
  const int32_t t_depth = int32_t((s.packed >> 6) & 15) + 1;
  int32_t t_first = s.first_indent, t_left = s.left_indent;
  // The label hangs left of the text. With left_indent 10, list_indent 20 and level 1, t_depth is
  // 2: the left edge is 10 + 20 * 2 = 50 and the first line -20, written as \li1000 and \fi-400.
  if (t_style != 0 && (s.set & kKyParagraphStyleListIndent) != 0) {
    t_left = s.left_indent + s.list_indent * t_depth;
    t_first = -(s.list_indent < 0 ? -s.list_indent : s.list_indent);
  } else if (t_style != 0) {
    t_first = -(s.first_indent < 0 ? -s.first_indent : s.first_indent);
  }
  if (t_first != 0) KyTextBufferAppendFormat(b, "\\fi%d ", t_first * 20);
  if (t_left != 0) KyTextBufferAppendFormat(b, "\\li%d ", t_left * 20);
  if (s.right_indent != 0) KyTextBufferAppendFormat(b, "\\ri%d ", s.right_indent * 20);
  const uint32_t t_list = w.paragraph_index < w.paragraph_lists.count ? w.paragraph_lists.items[w.paragraph_index] : 0;
  if (t_list != 0 && t_style != 0) {
    // The tab stop lies at the width of the hanging indent. The \listtext group repeats the label
    // as text for readers that do not number lists themselves.
    KyTextBufferAppendFormat(b, "\\tx%d\\ls%u\\ilvl%u{\\listtext\\tab", -t_first * 20, t_list, ListLevelOf(p_record));
    // ExportCallback closed the groups at the last paragraph's end, so this compares with the
    // paragraph level. The entry is not updated, because the brace after the label undoes the
    // change.
    WriteFormatDifference(b, w.groups[w.group_count - 1].format, w.default_format);
    static const uint32_t kBulletChars[] = {8226, 9702, 9642};
    if (t_style <= kKyListStyleSquare) {
      KyTextBufferAppendFormat(b, "\\u%u.\\tab}", kBulletChars[t_style - 1]);
    } else if (t_style == kKyListStyleSkip) {
      // Nothing but tabs: the reader gives a paragraph with a blank label the list style 9.
      KyTextBufferAppendCString(b, "\\tab}");
    } else {
      char t_label[24];
      KyListLabelFormat(t_style, p_record.list_number > 0 ? uint32_t(p_record.list_number) : 0, t_label);
      KyTextBufferAppendFormat(b, " %s\\tab}", t_label);
    }
  }
  const uint32_t t_align = s.packed & 3;
  if (t_align == 1) KyTextBufferAppendCString(b, "\\qc ");
  if (t_align == 2) KyTextBufferAppendCString(b, "\\qr ");
  if (s.space_above != 0) KyTextBufferAppendFormat(b, "\\sb%d ", s.space_above * 20);
  if (s.space_below != 0) KyTextBufferAppendFormat(b, "\\sa%d ", s.space_below * 20);
}

// Handles changes from the outside in, link, metadata, then background, because closing an outer
// group closes the inner ones with it; those still wanted are opened again further down. A run
// that changes none of the three just writes its format difference.
void WriteRun(RtfWriter &w, const KyTextExportRecord &p_record, bool p_unicode) {
  KyTextBuffer &b = w.buffer;
  const CharFormat f = FormatOf(w, p_record.char_style);
  if (f.link != w.groups[w.group_count - 1].format.link) {
    while (w.group_count > 1) CloseGroup(w);
    if (f.link != nullptr) {
      // The keyword carries the link style: the reader sets it for HYPERLINK and leaves it off for
      // ZRANCHOR.
      KyTextBufferAppendFormat(b, "{\\field{\\*\\fldinst %s \"", (f.flags & kLinkStyle) != 0 ? "HYPERLINK" : "ZRANCHOR");
      WriteQuotedName(b, f.link);
      KyTextBufferAppendCString(b, "\"}{\\fldrslt ");
      OpenGroup(w, kLinkField);
      // The entry must hold its link even when this same run opens another group over it;
      // otherwise the link would seem to change once that group is closed.
      w.groups[w.group_count - 1].format.link = f.link;
    }
  }
  if (f.metadata != w.groups[w.group_count - 1].format.metadata) {
    while (w.group_count > 1 && w.groups[w.group_count - 1].kind != kLinkField) CloseGroup(w);
    if (f.metadata != nullptr) {
      KyTextBufferAppendCString(b, "{\\field{\\*\\fldinst ZRMETADATA \"");
      WriteQuotedName(b, f.metadata);
      KyTextBufferAppendCString(b, "\"}{\\fldrslt ");
      OpenGroup(w, kMetadataField);
      w.groups[w.group_count - 1].format.metadata = f.metadata;
    }
  }
  if (f.background < 0 && w.groups[w.group_count - 1].kind == kBackground) CloseGroup(w);
  if (f.background >= 0 && w.groups[w.group_count - 1].kind != kBackground && w.group_count < 4) {
    KyTextBufferAppendByte(b, '{');
    OpenGroup(w, kBackground);
  }
  WriteFormatDifference(b, w.groups[w.group_count - 1].format, f);
  w.groups[w.group_count - 1].format = f;
  if (p_unicode)
    WriteUnicodeText(b, p_record.text, p_record.length);
  else
    WriteNativeText(b, p_record.text, p_record.length);
}

bool ExportCallback(void *p_context, uint32_t p_kind, KyTextExportRecord &p_record) {
  RtfWriter &w = *static_cast<RtfWriter *>(p_context);
  switch (p_kind) {
    case kKyExportKindParagraphStart:
      w.paragraph_text = false;
      WriteParagraphStart(w, p_record);
      break;
    case kKyExportKindNativeRun:
    case kKyExportKindUnicodeRun:
      if (p_record.length != 0) w.paragraph_text = true;
      WriteRun(w, p_record, p_kind == kKyExportKindUnicodeRun);
      break;
    // Fields and background runs do not cross a paragraph break; the next paragraph opens its own.
    case kKyExportKindParagraphEnd:
      while (w.group_count > 1) CloseGroup(w);
      if (p_record.is_last == 0) KyTextBufferAppendByte(w.buffer, '\n');
      // Readers drop the break before the document's end, so an empty last
      // paragraph is ended by one of its own to be read back.
      if (p_record.is_last != 0 && !w.paragraph_text) KyTextBufferAppendCString(w.buffer, "\\par ");
      w.paragraph_index++;
      break;
    default: break;
  }
  return !w.buffer.failed;
}

}  // namespace

// Both walks get the same ring, range and styles, so paragraph n of the second finds entry n of
// paragraph_lists. The result is false when there are no paragraphs, a walk fails or a table
// cannot grow.
bool KyField::exportcardrtf(uint32_t p_card_id, KyEvalContext &r_text, uint32_t p_start, uint32_t p_end) {
  KyParagraph *t_ring = getparagraphs(p_card_id);
  if (t_ring == nullptr) return false;
  RtfWriter t_writer;
  const uint32_t t_flags =
      kKyExportParagraphs | kKyExportRuns | kKyExportParagraphStyles | kKyExportCharStyles | kKyExportEffective;
  if (!exportparagraphs(t_flags, t_ring, p_start, p_end, TableCallback, &t_writer) || !t_writer.ok) return false;
  // A list that runs to the end of the range has no later paragraph to push it, so it is pushed
  // here, before the header is written.
  if (t_writer.signature != 0 && !t_writer.lists.push(t_writer.signature)) return false;
  if (!exportparagraphs(t_flags | kKyExportListNumbers, t_ring, p_start, p_end, ExportCallback, &t_writer))
    return false;
  KyTextBufferAppendCString(t_writer.buffer, "\n}");
  return KyTextBufferHandOver(t_writer.buffer, r_text);
}
