// The htmlText reader: a forgiving scanner over HTML that builds a
// paragraph ring directly. It reads the runtime's own dialect back exactly
// and takes ordinary HTML as far as its tags are in the tag table; other
// tags are skipped with their attributes, and the text of title, script
// and style elements is not taken.
//
// Rules kept here:
// - the style stack's entry 0 is the empty style and is never removed;
//   entries of block tags (ids below 17) are only removed by their own end
//   tag, so an inline end tag cannot reach past a heading or pre;
// - a run is flushed whenever the encoding or the style in force changes,
//   and an image is always a run of its own;
// - numeric references are read with a bound and must end exactly at ";";
//   anything else that is not an entity stays literal text;
// - malformed input never stops the import: a tag cut off by the end of
//   the input is dropped; running out of memory does, and nothing is
//   handed over.
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/string_slice.h"
#include "core/text_encoding.h"
#include "core/unicode.h"
#include "text/block.h"
#include "text/field.h"
#include "text/record_array.h"
#include "text/html_entities.h"
#include "text/paragraph.h"
#include "text/paragraph_attrs.h"
#include "text/paragraph_ring.h"

namespace {

// Builds paragraphs by moving once through the input. Scan cuts it into text, entities, tags and
// line breaks; StartTag and EndTag change the style stack, the lists and the paragraph state,
// while text gathers in pending until Flush appends it to the ring as one run. All state sits in
// HtmlReader, whose ok flag turns false when memory runs out and ends the scan. The order of the
// ids matters: those below kTagFirstInline are blocks, and StartTag and EndTag test ranges of
// them.
enum TagId : uint32_t {
  kTagNone = 0, kTagP = 1, kTagLi = 2, kTagH1 = 3, kTagH6 = 8, kTagBlockquote = 9, kTagDt = 10, kTagDd = 11,
  kTagBr = 12, kTagHr = 13, kTagOl = 14, kTagUl = 15, kTagPre = 16, kTagA = 18, kTagImg = 19, kTagFont = 20,
  kTagB = 21, kTagI = 22, kTagU = 23, kTagStrike = 24, kTagCondensed = 25, kTagExpanded = 26, kTagBox = 27,
  kTagThreeDBox = 28, kTagSub = 29, kTagSup = 30, kTagSpan = 31, kTagTitle = 32, kTagMeta = 34, kTagEm = 43,
  kTagStrong = 45, kTagFirstInline = 17,
};

// Some entries, such as table and td, have no handling in StartTag. Being known still counts: a
// line break right after such a start tag is dropped as layout, which a tag outside the table does
// not cause.
const struct {
  const char *name;
  uint32_t id;
} kTags[] = {
    {"p", 1},         {"li", 2},       {"h1", 3},       {"h2", 4},       {"h3", 5},      {"h4", 6},
    {"h5", 7},        {"h6", 8},       {"blockquote", 9}, {"dt", 10},    {"dd", 11},     {"br", 12},
    {"hr", 13},       {"ol", 14},      {"ul", 15},      {"pre", 16},     {"a", 18},      {"img", 19},
    {"font", 20},     {"b", 21},       {"i", 22},       {"u", 23},       {"strike", 24}, {"condensed", 25},
    {"expanded", 26}, {"box", 27},     {"threedbox", 28}, {"sub", 29},   {"sup", 30},    {"span", 31},
    {"title", 32},    {"head", 33},    {"meta", 34},    {"html", 35},    {"body", 36},   {"address", 37},
    {"big", 38},      {"caption", 39}, {"cite", 40},    {"code", 41},    {"def", 42},    {"em", 43},
    {"small", 44},    {"strong", 45},  {"var", 46},     {"table", 47},   {"td", 48},     {"th", 49},
    {"tr", 50},       {"tt", 51},
};

// The ids index both kAttributes and the arrays of TagAttributes, so the enum and the name table
// must keep the same order.
enum AttrId : uint32_t {
  kAttrShift, kAttrFace, kAttrSize, kAttrColor, kAttrBgcolor, kAttrHref, kAttrName, kAttrMetadata, kAttrAlign,
  kAttrFirstIndent, kAttrListIndent, kAttrLeftIndent, kAttrRightIndent, kAttrSpaceAbove, kAttrSpaceBelow,
  kAttrTabStops, kAttrBorderWidth, kAttrBorderColor, kAttrPadding, kAttrHGrid, kAttrNoHGrid, kAttrVGrid,
  kAttrNoVGrid, kAttrWrap, kAttrNoWrap, kAttrHidden, kAttrSrc, kAttrChar, kAttrType, kAttrValue, kAttrStart,
  kAttrCharset, kAttrContent, kAttrCount
};

const char *const kAttributes[kAttrCount] = {
    "shift",      "face",       "size",        "color",      "bgcolor",   "href",        "name",
    "metadata",   "align",      "firstindent", "listindent", "leftindent", "rightindent", "spaceabove",
    "spacebelow", "tabstops",   "borderwidth", "bordercolor", "padding",  "hgrid",       "nohgrid",
    "vgrid",      "novgrid",    "wrap",        "nowrap",     "hidden",    "src",         "char",
    "type",       "value",      "start",       "charset",    "content",
};

// The position is the list style number that StartParagraph packs into the paragraph style.
const char *const kListTypes[] = {"", "disc", "circle", "square", "1", "a", "A", "i", "I"};

// A level is packed in four bits, so 16 lists, levels 0 to 15, are the most that fit.
constexpr uint32_t kMaxLists = 16;


// Holds the complete style, not just the change, so removing an entry brings the enclosing style
// back.
struct StyleEntry {
  uint32_t tag;
  KyCharStyle style;
};

// The values share one store and are kept as offsets, which stay valid when the store grows. An
// attribute without a value, such as "hidden", is present with length 0.
struct TagAttributes {
  bool present[kAttrCount] = {};
  uint32_t offset[kAttrCount] = {};
  uint32_t length[kAttrCount] = {};
  KyRecordArray<char> values;
  // An absent and an empty attribute look the same here; where that matters, the caller tests
  // present.
  KyStringSlice get(uint32_t p_id) const {
    return present[p_id] && length[p_id] != 0 ? KyStringSliceMake(values.items + offset[p_id], length[p_id])
                                              : KyStringSliceMake("", 0);
  }
  // A NUL-terminated copy for atoi and the like.
  int32_t number(uint32_t p_id) const {
    // Room for 23 characters and the NUL; longer values are cut.
    char t_text[24];
    const KyStringSlice t_value = get(p_id);
    const uint32_t n = t_value.length < 23 ? t_value.length : 23;
    if (n != 0) memcpy(t_text, t_value.chars, n);
    t_text[n] = '\0';
    // Reading stops at the first character that is not part of the number, so "12px" gives 12, and
    // an absent value gives 0. Large numbers are clamped: 9999999999 becomes 2147483647.
    const long long t_number = strtoll(t_text, nullptr, 10);
    return static_cast<int32_t>(t_number < -2147483647 ? -2147483647 : t_number > 2147483647 ? 2147483647 : t_number);
  }
};

struct HtmlReader {
  KyField *field = nullptr;
  TagAttributes attributes;  // of the tag being read, reused from tag to tag
  KyParagraphRing ring;
  KyCharStyle current{};
  KyRecordArray<StyleEntry> styles;
  KyRecordArray<KyName *> names;  // every name the styles borrow; released at the end
  // True while no paragraph is open. Text creates one when it is flushed, so markup between blocks
  // leaves no empty paragraphs.
  bool paragraph_pending = true;
  uint32_t list_depth = 0;
  // Whether an li is open in the innermost list. Text in a list but outside an item is dropped.
  bool item_seen = false;
  uint32_t item_value = 0;
  // Separates the first paragraph of an item, which carries the marker, from later ones, which get
  // the skip style.
  uint32_t item_paragraphs = 0;
  // The start number of each list, zeroed once a paragraph has taken it.
  int32_t list_start[kMaxLists] = {};
  uint32_t list_style[kMaxLists] = {};
  uint32_t list_tag[kMaxLists] = {};
  KyRecordArray<char> pending;
  bool pending_unicode = false;
  bool utf8 = false;
  bool preformatted = false;
  // Set after a start tag, so that a line break directly behind it is treated as layout and not as
  // a blank.
  bool after_open_tag = true;
  uint32_t in_title = 0;
  bool ok = true;
  // Any entry of the style stack may borrow a name, so none is released before the reader itself
  // goes.
  ~HtmlReader() {
    for (size_t i = 0; i < names.count; i++) KyNameRelease(names.items[i]);
  }
};

// The reader owns the name and the caller only borrows it. A null result means that ok is already
// false.
KyName *MakeName(HtmlReader &x, const KyStringSlice &p_text) {
  KyName *t_name = nullptr;
  if (!KyNameCreateWithSlice(p_text, t_name)) {
    x.ok = false;
    return nullptr;
  }
  if (!x.names.push(t_name)) {
    KyNameRelease(t_name);
    x.ok = false;
    return nullptr;
  }
  return t_name;
}

// Needs a non-empty stack, which entry 0 guarantees.
const KyCharStyle &Top(const HtmlReader &x) { return x.styles.items[x.styles.count - 1].style; }

// An image never equals anything, not even itself, which forces a flush before and after it. Names
// compare by pointer.
bool SameStyle(const KyCharStyle &a, const KyCharStyle &b) {
  if ((a.set & kKyCharStyleImageSource) != 0 || (b.set & kKyCharStyleImageSource) != 0) return false;
  return a.set == b.set && a.text_color == b.text_color && a.background_color == b.background_color &&
         a.link_text == b.link_text && a.metadata == b.metadata && a.text_font == b.text_font &&
         a.text_style == b.text_style && a.text_size == b.text_size && a.text_shift == b.text_shift;
}

// --- Paragraphs -------------------------------------------------------------

KyParagraph *StartParagraph(HtmlReader &x, const KyParagraphStyle *p_style) {
  // Works on a copy, since the list values are added to the caller's style.
  KyParagraphStyle t_style = p_style != nullptr ? *p_style : KyParagraphStyle{};
  if (x.list_depth != 0) {
    const uint32_t t_level = x.list_depth - 1;
    // Later paragraphs of an item are marked skip, so they show no marker of their own.
    const uint32_t t_list = x.item_seen && x.item_paragraphs != 0 ? uint32_t{kKyListStyleSkip} : x.list_style[t_level];
    t_style.set |= kKyParagraphStyleListStyle;
    // Keeps the alignment and adds style and level: style 4 in the second list gives 4 << 2 | 1 <<
    // 6, which is 0x50, the layout the writer takes apart.
    t_style.packed = (t_style.packed & 3u) | (t_list << 2) | (t_level << 6);
    uint32_t t_index = 0;
    // The item's own value goes before the list's start. With a start of 5, the first paragraph
    // gets index 5 and the next item no explicit index.
    if (x.item_seen && x.item_paragraphs == 0 && x.item_value != 0) {
      t_index = x.item_value;
    } else if (x.list_start[t_level] > 0 && t_list != kKyListStyleSkip) {
      t_index = uint32_t(x.list_start[t_level]);
      x.list_start[t_level] = 0;
    }
    // The index is stored in 16 bits; 65535 and above are dropped rather than cut to a wrong
    // number.
    if (t_index != 0 && t_index < 65535) {
      t_style.set2 |= kKyParagraphStyleListIndex;
      t_style.list_index = static_cast<uint16_t>(t_index);
    }
    x.item_paragraphs++;
  }
  KyParagraph *t_new = KyTextImportNewParagraph(x.field, x.ring, &t_style);
  if (t_new == nullptr) x.ok = false;
  x.paragraph_pending = false;
  return t_new;
}

// Appends the gathered bytes in the style they were read in, and only then takes over the style in
// force. With nothing pending it still updates current.
void Flush(HtmlReader &x) {
  if (x.pending.count != 0) {
    if (x.paragraph_pending) StartParagraph(x, nullptr);
    // The ring can be empty here only if creating the paragraph has failed.
    if (!x.ring.empty() &&
        !KyTextImportAppendText(x.ring, &x.current, x.pending.items, uint32_t(x.pending.count), x.pending_unicode))
      x.ok = false;
    x.pending.count = 0;
  }
  x.current = Top(x);
}

// Stops at the innermost block entry, so the style of a heading outlives the inline elements left
// open within it.
void PopInline(HtmlReader &x) {
  while (x.styles.count > 1 && x.styles.items[x.styles.count - 1].tag >= kTagFirstInline) x.styles.count--;
}

void EndParagraph(HtmlReader &x) {
  // Does nothing when no paragraph is open and no text waits, so an end tag followed by a start
  // tag ends the paragraph just once.
  if (!x.paragraph_pending || x.pending.count != 0) {
    Flush(x);
    PopInline(x);
    x.paragraph_pending = true;
  }
}

// Removes entries down to and including the tag's; block entries stop the
// search unless p_blocks.
void PopTo(HtmlReader &x, uint32_t p_tag, bool p_blocks) {
  // Counts down to 1 and so spares entry 0. A tag that is not found removes nothing.
  for (size_t i = x.styles.count; i-- > 1;) {
    const uint32_t t_tag = x.styles.items[i].tag;
    if (t_tag == p_tag) {
      // Drops the entry and all above it: in "<b><i>x</b>" the end of b ends i as well.
      x.styles.count = i;
      return;
    }
    if (!p_blocks && t_tag < kTagFirstInline) return;
  }
}

// StyleEntry copies the style before the push, so passing the result of Top is fine even if the
// stack moves as it grows.
void Push(HtmlReader &x, uint32_t p_tag, const KyCharStyle &p_style) {
  if (!x.styles.push(StyleEntry{p_tag, p_style})) x.ok = false;
}

// --- Text -------------------------------------------------------------------

void AddByte(HtmlReader &x, char p_byte, bool p_unicode_part) {
  if (!x.pending.push(p_byte)) x.ok = false;
  (void)p_unicode_part;
}

bool TakesText(const HtmlReader &x) { return x.in_title == 0 && (x.list_depth == 0 || x.item_seen); }

// Must run before bytes are added, because pending holds one encoding and one style at a time.
void CheckStyle(HtmlReader &x, bool p_unicode) {
  if ((x.pending.count != 0 && x.pending_unicode != p_unicode) || !SameStyle(x.current, Top(x))) Flush(x);
  x.pending_unicode = p_unicode;
}

void AddCodePoint(HtmlReader &x, uint32_t c) {
  if (!TakesText(x)) return;
  // Right as it stands for ASCII and for 160 to 255, where the code point equals the byte. For
  // others the conversion supplies it: U+20AC becomes the native byte 0x80.
  uint8_t t_byte = static_cast<uint8_t>(c);
  if (c < 128 || (c >= 160 && c <= 255) || KyUnicodeToWindows1252(c, t_byte)) {
    CheckStyle(x, false);
    AddByte(x, static_cast<char>(t_byte), false);
    return;
  }
  CheckStyle(x, true);
  uint16_t t_units[2];
  uint32_t n = 1;
  // Splits into a surrogate pair. For U+1F600 the rest is 0xF600, its upper part 0x3D gives 0xD83D
  // and its lower part 0x200 gives 0xDE00.
  if (c >= 0x10000) {
    t_units[0] = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
    t_units[1] = static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    n = 2;
  } else {
    // A surrogate half from a numeric reference also lands here as one unit, so the two halves the
    // writer puts out form a pair again.
    t_units[0] = static_cast<uint16_t>(c);
  }
  const char *t_bytes = reinterpret_cast<const char *>(t_units);
  for (uint32_t i = 0; i < 2 * n; i++) AddByte(x, t_bytes[i], true);
}

// Decodes one UTF-8 sequence at p; 0xFFFD for a bad one (one byte used).
uint32_t DecodeUtf8(const char *p, const char *p_end, const char *&r_next) {
  const uint8_t b = static_cast<uint8_t>(*p);
  // The number of bytes that follow the first. Bytes that cannot start a sequence give 0, and
  // those from 0xF5 are refused separately below.
  uint32_t n = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
  if (b >= 0xF5 || n == 0 || p_end - p <= n) {
    r_next = p + 1;
    return 0xFFFD;
  }
  // The mask leaves the data bits of the first byte. For E2 82 AC it gives 2, then 0x82, then
  // 0x20AC.
  uint32_t c = b & (0x3F >> n);
  for (uint32_t i = 1; i <= n; i++) {
    const uint8_t t_next = static_cast<uint8_t>(p[i]);
    if ((t_next & 0xC0) != 0x80) {
      // Steps over the first byte alone, so the byte that broke the sequence is read again as the
      // start of something new.
      r_next = p + 1;
      return 0xFFFD;
    }
    c = (c << 6) | (t_next & 0x3F);
  }
  // The smallest code point for each length; anything lower is an overlong form. These and the
  // surrogates are refused after the whole sequence has been consumed.
  const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  r_next = p + n + 1;
  if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return 0xFFFD;
  return c;
}

void AddText(HtmlReader &x, const char *p, const char *p_end) {
  if (!TakesText(x) || p == p_end) return;
  // Blanks between blocks belong to the markup, not the text.
  if (x.paragraph_pending && x.pending.count == 0 && !x.preformatted) {
    // Only a stretch made up entirely of blanks is dropped; blanks in front of other text stay
    // with it.
    const char *q = p;
    while (q < p_end && (*q == ' ' || *q == '\t')) q++;
    if (q == p_end) return;
  }
  x.after_open_tag = false;
  while (p < p_end) {
    const uint8_t b = static_cast<uint8_t>(*p);
    // Without UTF-8 all bytes are native, so the whole stretch is taken in one append.
    if (b < 128 || !x.utf8) {
      // A stretch of native bytes goes in at once.
      const char *q = p + 1;
      while (q < p_end && (static_cast<uint8_t>(*q) < 128 || !x.utf8)) q++;
      CheckStyle(x, false);
      if (!x.pending.append(p, size_t(q - p))) x.ok = false;
      p = q;
      continue;
    }
    const char *t_next = p;
    // DecodeUtf8 moves on by at least one byte even on bad input, so the loop ends.
    AddCodePoint(x, DecodeUtf8(p, p_end, t_next));
    p = t_next;
  }
}

// The entity at p ("&" first); -1 when it is none, else its code point and
// r_next after the ";".
int32_t ParseEntity(const char *p, const char *p_end, const char *&r_next) {
  const char *t_semicolon = nullptr;
  // The ";" must come within 17 bytes of the "&", which leaves at most 16 characters for the name
  // and keeps a stray "&" cheap.
  for (const char *q = p + 1; q < p_end && q <= p + 17; q++)
    if (*q == ';') {
      t_semicolon = q;
      break;
    }
  if (t_semicolon == nullptr || t_semicolon == p + 1) return -1;
  // Set even if the rest turns out not to be an entity, so callers go back to the byte after "&"
  // when the result is -1.
  r_next = t_semicolon + 1;
  const char *t_name = p + 1;
  if (*t_name != '#') return KyHtmlEntityCodePoint(t_name, uint32_t(t_semicolon - t_name));
  const bool t_hex = t_name + 1 < t_semicolon && (t_name[1] == 'x' || t_name[1] == 'X');
  const char *q = t_name + (t_hex ? 2 : 1);
  // "&#;" and "&#x;" have no digits and stay text.
  if (q == t_semicolon) return -1;
  uint64_t t_value = 0;
  for (; q < t_semicolon; q++) {
    const char c = *q;
    uint32_t d;
    if (c >= '0' && c <= '9')
      d = uint32_t(c - '0');
    else if (t_hex && c >= 'a' && c <= 'f')
      d = uint32_t(c - 'a' + 10);
    else if (t_hex && c >= 'A' && c <= 'F')
      d = uint32_t(c - 'A' + 10);
    else
      return -1;
    // Checked after every digit, so a long row of digits is refused well before the value could
    // overflow.
    t_value = t_value * (t_hex ? 16 : 10) + d;
    if (t_value > 0x10FFFF) return -1;
  }
  // "&#0;" is how the writer keeps a NUL byte of the text, and a
  // character beyond U+FFFF of UTF-16 text is written as its two halves.
  if (t_value >= 128 && t_value <= 159) return int32_t(KyWindows1252ToUnicode(uint8_t(t_value)));
  // Within 0x10FFFF, so the result is never mistaken for the -1 of a failure.
  return int32_t(t_value);
}

// --- Tags -------------------------------------------------------------------

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether the table's lower-case ASCII name is the text, caselessly; the
// scan stops at the first difference, so long texts cost little.
bool IsName(const char *p_table_name, const char *p_text, uint32_t p_length) {
  // Walks the text and not the table name, so a name that is merely the beginning of the text
  // fails at its NUL.
  for (uint32_t i = 0; i < p_length; i++) {
    char c = p_text[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    // The name's end is never passed, even by a NUL in the text.
    if (p_table_name[i] == '\0' || p_table_name[i] != c) return false;
  }
  // The table name must end here too, or "b" would match "big".
  return p_table_name[p_length] == '\0';
}

uint32_t LookupTag(const char *p_name, uint32_t p_length) {
  for (const auto &t : kTags)
    if (IsName(t.name, p_name, p_length)) return t.id;
  return kTagNone;
}

// Answers -1 for an unknown name, as 0 is the id of "shift".
int32_t LookupAttribute(const char *p_name, uint32_t p_length) {
  for (uint32_t i = 0; i < kAttrCount; i++)
    if (IsName(kAttributes[i], p_name, p_length)) return int32_t(i);
  return -1;
}

// Appends the decoded value to the attribute store.
bool DecodeValue(const HtmlReader &x, TagAttributes &x_attrs, uint32_t p_id, const char *p, const char *p_end) {
  // Every occurrence sets offset and length anew, so of a repeated attribute the last one counts.
  x_attrs.present[p_id] = true;
  x_attrs.offset[p_id] = uint32_t(x_attrs.values.count);
  while (p < p_end) {
    uint32_t c;
    const char *t_next = p + 1;
    if (*p == '&') {
      const int32_t t_entity = ParseEntity(p, p_end, t_next);
      // A "&" that starts no entity stays as it is, and the text after it is read as usual.
      c = t_entity >= 0 ? uint32_t(t_entity) : '&';
      if (t_entity < 0) t_next = p + 1;
    } else if (x.utf8 && static_cast<uint8_t>(*p) >= 128) {
      c = DecodeUtf8(p, p_end, t_next);
    } else {
      c = KyWindows1252ToUnicode(static_cast<uint8_t>(*p));
    }
    uint8_t t_byte = static_cast<uint8_t>(c);
    // Values are kept in the native set, which names and the number parser take; a character
    // without a place in it becomes "?".
    if (!(c < 128 || (c >= 160 && c <= 255) || KyUnicodeToWindows1252(c, t_byte))) t_byte = '?';
    if (!x_attrs.values.push(static_cast<char>(t_byte))) return false;
    p = t_next;
  }
  x_attrs.length[p_id] = uint32_t(x_attrs.values.count) - x_attrs.offset[p_id];
  return true;
}

// Parses the tag at p ("<" first). False when the input ends inside it;
// else r_next is after its ">", r_tag 0 for a tag not in the table.
bool ParseTag(HtmlReader &x, const char *p, const char *p_end, uint32_t &r_tag, bool &r_end,
              TagAttributes &r_attrs, const char *&r_next) {
  p++;
  r_end = p < p_end && *p == '/';
  if (r_end) p++;
  // The name also ends at "/", so "<br/>" is read as br.
  const char *t_name = p;
  while (p < p_end && !IsSpace(*p) && *p != '>' && *p != '/') p++;
  r_tag = LookupTag(t_name, uint32_t(p - t_name));
  for (;;) {
    while (p < p_end && (IsSpace(*p) || *p == '/')) p++;
    if (p >= p_end) return false;
    if (*p == '>') {
      r_next = p + 1;
      return true;
    }
    const char *t_attr = p;
    while (p < p_end && *p != '=' && *p != '>' && !IsSpace(*p)) p++;
    const int32_t t_id = LookupAttribute(t_attr, uint32_t(p - t_attr));
    // Without "=" both ends are equal, which stores the attribute as present and empty.
    const char *t_value = p, *t_value_end = p;
    if (p < p_end && *p == '=') {
      p++;
      if (p < p_end && (*p == '"' || *p == '\'')) {
        // Inside quotes ">" and blanks belong to the value. A quote that is never closed runs to
        // the end of the input, and the tag is dropped.
        const char t_quote = *p++;
        t_value = p;
        while (p < p_end && *p != t_quote) p++;
        if (p >= p_end) return false;
        t_value_end = p++;
      } else {
        t_value = p;
        while (p < p_end && !IsSpace(*p) && *p != '>') p++;
        t_value_end = p;
      }
    }
    if (p == t_attr) p++;
    // Attributes of unknown tags are stepped over without being decoded. Both failures return
    // false, but only lack of memory clears ok.
    if (t_id >= 0 && r_tag != kTagNone && !DecodeValue(x, r_attrs, uint32_t(t_id), t_value, t_value_end)) {
      x.ok = false;
      return false;
    }
  }
}

bool ParseColor(const KyStringSlice &p_text, uint32_t &r_color) {
  KyColor t_color{};
  if (p_text.length == 0 || !KyScreen::parsecolor(p_text, t_color, nullptr)) return false;
  // The components have 16 bits and the upper eight are kept: 0xFFFF becomes 0xFF in a 0xRRGGBB
  // value. On failure r_color stays as it was, so callers set their bit only on true.
  r_color = ((t_color.red >> 8) << 16) | ((t_color.green >> 8) << 8) | (t_color.blue >> 8);
  return true;
}

// The base that style tags add their bits to; when no style is set, i turns 0x55 into 0x155.
uint16_t StyleOrPlain(const KyCharStyle &p_style) {
  return (p_style.set & kKyCharStyleTextStyle) != 0 ? p_style.text_style : uint16_t{0x55};
}

void SetStyle(KyCharStyle &x_style, uint16_t p_style) {
  x_style.text_style = p_style;
  x_style.set |= kKyCharStyleTextStyle;
}

// Copies the style in force, changes it and pushes it, so nested elements add up. An element
// without usable attributes is pushed as well, which gives its end tag an entry to remove.
void PushInline(HtmlReader &x, uint32_t p_tag, const TagAttributes &a) {
  KyCharStyle s = Top(x);
  switch (p_tag) {
    case kTagA: {
      const bool t_href = a.present[kAttrHref];
      if (t_href || a.present[kAttrName]) {
        const KyStringSlice t_link = a.get(t_href ? kAttrHref : kAttrName);
        // An empty target takes away the link text inherited from an enclosing element.
        s.link_text = t_link.length != 0 ? MakeName(x, t_link) : nullptr;
        if (s.link_text != nullptr)
          s.set |= kKyCharStyleLinkText;
        else
          s.set &= ~kKyCharStyleLinkText;
      }
      // An "a" that has just a name is an anchor and gets no link style; one with href, or with
      // neither attribute, does. This mirrors the choice the writer makes.
      if (t_href || !a.present[kAttrName]) SetStyle(s, StyleOrPlain(s) | 0x4000);
      break;
    }
    case kTagImg: {
      const KyStringSlice t_src = a.get(kAttrSrc);
      if (KyName *t_name = MakeName(x, t_src)) {
        s.image_source = t_name;
        s.set |= kKyCharStyleImageSource;
      }
      // An image has no end tag, so its entry exists just while its one character is added.
      Push(x, p_tag, s);
      const KyStringSlice t_char = a.get(kAttrChar);
      // Only the first character of the attribute counts, and a blank stands in when there is
      // none. The stored byte is native, hence the conversion back to a code point.
      AddCodePoint(x, t_char.length != 0 ? KyWindows1252ToUnicode(static_cast<uint8_t>(t_char.chars[0])) : ' ');
      PopTo(x, kTagImg, false);
      return;
    }
    case kTagFont: {
      if (a.present[kAttrFace] && a.length[kAttrFace] != 0) {
        if ((s.text_font = MakeName(x, a.get(kAttrFace))) != nullptr) s.set |= kKyCharStyleTextFont;
      }
      const int32_t n = a.number(kAttrSize);
      // Zero, which is also what a missing or unreadable size gives, leaves the inherited size
      // alone.
      if (n != 0) {
        const KyStringSlice t_size = a.get(kAttrSize);
        int64_t t_points = n;
        // A sign makes the size relative: "+1" looks up entry 5 and gives 17, "-1" entry 3 and 12.
        // A number without a sign is taken as points.
        if (t_size.length != 0 && (t_size.chars[0] == '+' || t_size.chars[0] == '-')) {
          static const int32_t kSizes[] = {14, 8, 10, 12, 14, 17, 20, 25};
          const int64_t k = int64_t{n} + 4;
          t_points = k >= 0 && k <= 7 ? kSizes[k] : k;
        }
        // The size is stored in 16 bits, so values outside 1 to 65535 are ignored.
        if (t_points > 0 && t_points < 65536) {
          s.text_size = static_cast<uint16_t>(t_points);
          s.set |= kKyCharStyleTextSize;
        }
      }
      if (ParseColor(a.get(kAttrColor), s.text_color)) s.set |= kKyCharStyleTextColor;
      if (ParseColor(a.get(kAttrBgcolor), s.background_color)) s.set |= kKyCharStyleBackColor;
      break;
    }
    case kTagB:
    case kTagStrong: SetStyle(s, (StyleOrPlain(s) & 0xFFF7) | 0x57); break;
    case kTagI:
    case kTagEm: SetStyle(s, StyleOrPlain(s) | 0x100); break;
    case kTagU: SetStyle(s, StyleOrPlain(s) | 0x1000); break;
    case kTagStrike: SetStyle(s, StyleOrPlain(s) | 0x2000); break;
    case kTagBox: SetStyle(s, StyleOrPlain(s) | 0x400); break;
    case kTagThreeDBox: SetStyle(s, StyleOrPlain(s) | 0x800); break;
    // From 0x55 this makes 0x35, and the expanded case makes 0x75; their second hex digits 3 and 7
    // are the widths that the writer looks for.
    case kTagCondensed: SetStyle(s, (StyleOrPlain(s) & 0xFF3F) | 0x30); break;
    case kTagExpanded: SetStyle(s, (StyleOrPlain(s) & 0xFF7F) | 0x70); break;
    case kTagSub:
    case kTagSup: {
      // Positive is sub and negative sup, the same signs the writer uses. An explicit shift
      // replaces the default, sign included.
      int32_t t_shift = p_tag == kTagSub ? 4 : -4;
      if (a.present[kAttrShift]) t_shift = a.number(kAttrShift);
      s.text_shift = static_cast<int16_t>(t_shift < -32767 ? -32767 : t_shift > 32767 ? 32767 : t_shift);
      s.set |= kKyCharStyleTextShift;
      break;
    }
    case kTagSpan:
      if (a.present[kAttrMetadata] && a.length[kAttrMetadata] != 0) {
        if ((s.metadata = MakeName(x, a.get(kAttrMetadata))) != nullptr) s.set |= kKyCharStyleMetadata;
      }
      break;
    default: break;
  }
  Push(x, p_tag, s);
}

// The p element's attributes; the tab stops live in r_tabs.
void ReadParagraphStyle(HtmlReader &x, const TagAttributes &a, KyParagraphStyle &r_style,
                        std::unique_ptr<uint16_t[]> &r_tabs) {
  r_style = KyParagraphStyle{};
  static const char *const kAligns[] = {"left", "center", "right", "justify"};
  const KyStringSlice t_align = a.get(kAttrAlign);
  // The length must match too, so neither an empty value nor a mere beginning such as "cent" sets
  // an alignment.
  for (uint32_t i = 0; i < 4; i++)
    if (t_align.length == strlen(kAligns[i]) && KyMemoryCompareCaseless(t_align.chars, kAligns[i], t_align.length) == 0) {
      r_style.set |= kKyParagraphStyleTextAlign;
      r_style.packed |= i;
    }
  // Ties an attribute to its set bit and its field. All six fields have 16 bits, so the loop
  // clamps the numbers to 32767 either way.
  const struct {
    uint32_t attr;
    uint16_t bit;
    int16_t *slot;
  } kNumbers[] = {
      {kAttrFirstIndent, kKyParagraphStyleFirstIndent, &r_style.first_indent},
      {kAttrListIndent, kKyParagraphStyleListIndent, &r_style.list_indent},
      {kAttrLeftIndent, kKyParagraphStyleLeftIndent, &r_style.left_indent},
      {kAttrRightIndent, kKyParagraphStyleRightIndent, &r_style.right_indent},
      {kAttrSpaceAbove, kKyParagraphStyleSpaceAbove, &r_style.space_above},
      {kAttrSpaceBelow, kKyParagraphStyleSpaceBelow, &r_style.space_below},
  };
  for (const auto &n : kNumbers)
    if (a.present[n.attr]) {
      const int32_t v = a.number(n.attr);
      *n.slot = static_cast<int16_t>(v < -32767 ? -32767 : v > 32767 ? 32767 : v);
      r_style.set |= n.bit;
    }
  // The list indent wins when both are given, just as the writer puts out only one of them.
  if ((r_style.set & kKyParagraphStyleListIndent) != 0) r_style.set &= ~kKyParagraphStyleFirstIndent;
  for (uint32_t t_attr : {uint32_t{kAttrBorderWidth}, uint32_t{kAttrPadding}})
    if (a.present[t_attr]) {
      const int32_t v = a.number(t_attr);
      // Held in one byte: 300 becomes 255 and negative numbers become 0.
      const uint8_t t_value = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      if (t_attr == kAttrBorderWidth)
        r_style.border_width = t_value, r_style.set |= kKyParagraphStyleBorderWidth;
      else
        r_style.padding = t_value, r_style.set |= kKyParagraphStylePadding;
    }
  if (a.present[kAttrTabStops] && KyTabStopsParse(a.get(kAttrTabStops), false, r_tabs, r_style.tab_count)) {
    // Points into memory that r_tabs owns, so the caller must keep r_tabs until the style has been
    // used.
    r_style.tabs = r_tabs.get();
    r_style.set |= kKyParagraphStyleTabStops;
  }
  if (ParseColor(a.get(kAttrBgcolor), r_style.background_color)) r_style.set |= kKyParagraphStyleBackColor;
  if (ParseColor(a.get(kAttrBorderColor), r_style.border_color)) r_style.set |= kKyParagraphStyleBorderColor;
  if (a.length[kAttrMetadata] != 0 && (r_style.metadata = MakeName(x, a.get(kAttrMetadata))) != nullptr)
    r_style.set2 |= kKyParagraphStyleMetadata;
  const struct {
    uint32_t on, off;
    uint16_t bit;
    uint8_t switch_bit;
  } kFlags[] = {{kAttrHGrid, kAttrNoHGrid, kKyParagraphStyleHGrid, kKyParagraphSwitchHGrid},
                {kAttrVGrid, kAttrNoVGrid, kKyParagraphStyleVGrid, kKyParagraphSwitchVGrid},
                {kAttrNoWrap, kAttrWrap, kKyParagraphStyleDontWrap, kKyParagraphSwitchDontWrap}};
  // The off word is tested last, so it wins if a tag carries both.
  for (const auto &f : kFlags) {
    if (a.present[f.on]) r_style.set |= f.bit, r_style.switches |= f.switch_bit;
    if (a.present[f.off]) r_style.set |= f.bit, r_style.switches &= ~f.switch_bit;
  }
  if (a.present[kAttrHidden]) r_style.switches |= kKyParagraphSwitchHidden;
}

// Looks for the word anywhere, so it finds it in "text/html; charset=utf-8" as well as alone.
bool ContainsUtf8(const KyStringSlice &p_text) {
  for (uint32_t i = 0; i + 5 <= p_text.length; i++)
    if (KyMemoryCompareCaseless(p_text.chars + i, "utf-8", 5) == 0) return true;
  return false;
}

void StartTag(HtmlReader &x, uint32_t p_tag, const TagAttributes &a) {
  switch (p_tag) {
    case kTagP: {
      EndParagraph(x);
      // Inside a list but outside an item there is nothing a paragraph could belong to.
      if (x.list_depth != 0 && !x.item_seen) break;
      KyParagraphStyle t_style;
      // Declared next to the style so that the tab stops outlive the call of StartParagraph. A p
      // creates its paragraph at once, which is how an empty one is kept.
      std::unique_ptr<uint16_t[]> t_tabs;
      ReadParagraphStyle(x, a, t_style, t_tabs);
      StartParagraph(x, &t_style);
      break;
    }
    case kTagLi:
      if (!x.paragraph_pending || x.pending.count != 0) {
        Flush(x);
        PopInline(x);
        x.paragraph_pending = true;
      }
      x.item_seen = true;
      // Zero stands for no value; negative numbers count as none as well.
      x.item_value = a.number(kAttrValue) > 0 ? uint32_t(a.number(kAttrValue)) : 0;
      // Makes the item's next paragraph the first one again, the one that takes marker and number.
      x.item_paragraphs = 0;
      break;
    case kTagBr:
    case kTagHr: {
      // Flushed first, so that the last paragraph of the ring is the one holding the text before
      // the break.
      Flush(x);
      KyParagraph *t_previous = x.ring.last();
      KyParagraph *t_new = StartParagraph(x, nullptr);
      if (t_new != nullptr && t_previous != nullptr) {
        // The paragraph after the break takes over the attributes of the one before it, so
        // alignment and indents carry on.
        if (!t_new->copyattributes(*t_previous)) x.ok = false;
        if (t_new->getliststyle() != kKyListStyleNone && t_new->hasattributes()) {
          // Within a list the copied style would show a second marker and number, so the line
          // becomes a skip paragraph with no index.
          if (!t_new->setattribute(kKyPropertyListStyle, KyStringSliceFromCString("skip"))) x.ok = false;
          t_new->setlistindex(0);
        }
      }
      break;
    }
    case kTagOl:
    case kTagUl: {
      EndParagraph(x);
      // A list nested deeper than the limit is ignored, and its items join the list around it.
      if (x.list_depth >= kMaxLists) break;
      uint32_t t_style = p_tag == kTagOl ? kKyListStyleDecimal : kKyListStyleDisc;
      const KyStringSlice t_type = a.get(kAttrType);
      // Compared with case, because "a" and "A" are different styles. An unknown type keeps the
      // default of the tag.
      for (uint32_t i = 1; i < 9; i++)
        if (t_type.length == strlen(kListTypes[i]) && memcmp(t_type.chars, kListTypes[i], t_type.length) == 0)
          t_style = i;
      x.list_style[x.list_depth] = t_style;
      x.list_tag[x.list_depth] = p_tag;
      x.list_start[x.list_depth] = a.number(kAttrStart);
      x.list_depth++;
      x.item_seen = false;
      x.item_paragraphs = 0;
      break;
    }
    case kTagPre:
      x.preformatted = true;
      // The style does not change; the entry is there as a block that stops an inline end tag from
      // reaching past it.
      Push(x, p_tag, Top(x));
      break;
    case kTagMeta:
      x.utf8 = ContainsUtf8(a.get(kAttrCharset)) || ContainsUtf8(a.get(kAttrContent));
      break;
    case kTagTitle: x.in_title++; break;
    default:
      if (p_tag >= kTagH1 && p_tag <= kTagDd) {
        EndParagraph(x);
        StartParagraph(x, nullptr);
        KyCharStyle s = Top(x);
        if (p_tag <= kTagH6) {
          static const uint16_t kSizes[] = {34, 24, 18, 14, 12, 10};
          // The fifth heading gets 0x157, which is the common 0x57 with the bit of i added.
          SetStyle(s, p_tag == kTagH1 + 4 ? 0x157 : 0x57);
          s.text_size = kSizes[p_tag - kTagH1];
          s.set |= kKyCharStyleTextSize;
        }
        Push(x, p_tag, s);
      } else if (p_tag > kTagFirstInline && p_tag <= kTagSpan) {
        PushInline(x, p_tag, a);
      } else if (p_tag == kTagEm || p_tag == kTagStrong) {
        PushInline(x, p_tag, a);
      }
      break;
  }
}

void EndTag(HtmlReader &x, uint32_t p_tag) {
  switch (p_tag) {
    case kTagP: EndParagraph(x); break;
    case kTagLi:
      if (!x.paragraph_pending || x.pending.count != 0) {
        Flush(x);
        PopInline(x);
        x.paragraph_pending = true;
      }
      // Text between this tag and the next li is dropped.
      x.item_seen = false;
      break;
    case kTagBr:
    case kTagHr: break;
    case kTagOl:
    case kTagUl: {
      EndParagraph(x);
      uint32_t t_level = x.list_depth;
      while (t_level > 0 && x.list_tag[t_level - 1] != p_tag) t_level--;
      x.list_depth = t_level > 0 ? t_level - 1 : 0;
      x.item_seen = false;
      break;
    }
    case kTagPre:
      x.preformatted = false;
      PopInline(x);
      break;
    case kTagTitle:
      // A surplus end tag must not take the unsigned counter below zero.
      if (x.in_title > 0) x.in_title--;
      break;
    case kTagMeta: break;
    default:
      if (p_tag >= kTagH1 && p_tag <= kTagDd) {
        EndParagraph(x);
        // Searches past other blocks as well, so a heading ends even if a block opened within it
        // is still on the stack.
        PopTo(x, p_tag, true);
      } else if (p_tag > kTagFirstInline && p_tag <= kTagSpan) {
        PopTo(x, p_tag, false);
      } else if (p_tag == kTagEm || p_tag == kTagStrong) {
        PopTo(x, p_tag, false);
      }
      break;
  }
}

// The end of the element whose content is not text: after its end tag, or
// the input's end.
const char *SkipRawElement(const char *p, const char *p_end, const char *p_name) {
  const uint32_t n = uint32_t(strlen(p_name));
  // The bound keeps the comparison of "</" and the name inside the input. Without an end tag the
  // rest of the input is skipped.
  for (; p + n + 2 <= p_end; p++)
    if (p[0] == '<' && p[1] == '/' && KyMemoryCompareCaseless(p + 2, p_name, n) == 0) {
      while (p < p_end && *p != '>') p++;
      return p < p_end ? p + 1 : p_end;
    }
  return p_end;
}

const char *RawElementName(const char *p, const char *p_end) {
  for (const char *t_name : {"script", "style"}) {
    const uint32_t n = uint32_t(strlen(t_name));
    // The character after the name is checked too, so a longer name such as "styles" is no match.
    if (p + n + 1 < p_end && KyMemoryCompareCaseless(p + 1, t_name, n) == 0 &&
        (IsSpace(p[n + 1]) || p[n + 1] == '>'))
      return t_name;
  }
  return nullptr;
}

bool IsStop(const char *p, const char *p_end) {
  const char c = *p;
  if (c == '\r' || c == '\n') return true;
  // A "<" or "&" before a blank or at the very end is plain text, so "a < b" needs no escape.
  return (c == '<' || c == '&') && p + 1 < p_end && p[1] != ' ';
}

// Each turn takes the text up to the next stop and then the stop itself. Every branch moves p
// forward or leaves the loop, so even malformed input comes to an end.
void Scan(HtmlReader &x, const char *p, const char *p_end) {
  while (p < p_end && x.ok) {
    const char *t_text = p;
    while (p < p_end && !IsStop(p, p_end)) p++;
    AddText(x, t_text, p);
    if (p >= p_end) break;
    if (*p == '<') {
      // Tested before the tag is parsed, because script and style content may hold "<" and quotes
      // that are not markup.
      if (const char *t_raw = RawElementName(p, p_end)) {
        p = SkipRawElement(p, p_end, t_raw);
        continue;
      }
      uint32_t t_tag = kTagNone;
      bool t_end = false;
      TagAttributes &t_attrs = x.attributes;
      // The store is shared by all tags, so the marks of the previous one must go. Offsets can
      // stay, since get reads them only for an attribute that is present and not empty.
      memset(t_attrs.present, 0, sizeof t_attrs.present);
      memset(t_attrs.length, 0, sizeof t_attrs.length);
      t_attrs.values.count = 0;
      const char *t_next = p_end;
      // Ends the scan for a cut-off tag and for lack of memory alike; ok tells importhtml which of
      // the two it was.
      if (!ParseTag(x, p, p_end, t_tag, t_end, t_attrs, t_next)) break;
      p = t_next;
      if (t_tag == kTagNone) continue;
      if (t_end) {
        EndTag(x, t_tag);
        x.after_open_tag = false;
      } else {
        StartTag(x, t_tag, t_attrs);
        x.after_open_tag = true;
      }
      continue;
    }
    if (*p == '&') {
      const char *t_next = p + 1;
      const int32_t c = ParseEntity(p, p_end, t_next);
      if (c < 0) {
        AddText(x, p, p + 1);
        // The "&" has to be consumed here, or the scan would stop at it again and again.
        p++;
      } else {
        AddCodePoint(x, uint32_t(c));
        p = t_next;
      }
      x.after_open_tag = false;
      continue;
    }
    // A line break: CR LF counts once.
    if (*p == '\r' && p + 1 < p_end && p[1] == '\n') p++;
    p++;
    // Outside pre the blanks that indent the next line go with the break.
    if (!x.preformatted)
      while (p < p_end && (*p == '\r' || *p == '\n' || *p == ' ' || *p == '\t')) p++;
    // Looked at after the blanks have been skipped, so an indented end tag counts too.
    const bool t_before_end_tag = p + 1 < p_end && p[0] == '<' && p[1] == '/';
    // A break after a start tag, before an end tag or at the end of the input is layout and adds
    // nothing.
    if (!x.after_open_tag && !t_before_end_tag && p < p_end) {
      if (!x.preformatted) {
        // Elsewhere a break, with the blanks and breaks after it, becomes one blank, and only if
        // text is already waiting.
        if (x.pending.count != 0) AddCodePoint(x, ' ');
      } else if (!x.paragraph_pending || x.pending.count != 0) {
        Flush(x);
        x.styles.count = 1;
        x.paragraph_pending = true;
        StartParagraph(x, nullptr);
      }
    }
    x.after_open_tag = false;
  }
}

}  // namespace

// An empty ring means failure, since a successful import holds at least one paragraph, even for
// empty input.
KyParagraphRing KyField::importhtml(const KyStringSlice &p_text) {
  HtmlReader t_reader;
  t_reader.field = this;
  if (!t_reader.styles.push(StyleEntry{0, KyCharStyle{}})) return KyParagraphRing();
  Scan(t_reader, p_text.chars, p_text.chars + p_text.length);
  if (t_reader.ok) {
    // Text after the last tag is still pending here. Flush can run out of memory itself, so ok is
    // tested once more below.
    Flush(t_reader);
    PopInline(t_reader);
  }
  if (!t_reader.ok) return KyParagraphRing();
  if (t_reader.ring.empty() && KyTextImportNewParagraph(this, t_reader.ring, nullptr) == nullptr)
    return KyParagraphRing();
  // The ring is a member of the local reader and not a local itself, so without the explicit move
  // it would not be moved out.
  return std::move(t_reader.ring);
}
