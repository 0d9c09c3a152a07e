// The rtfText reader: a streaming reader of RTF that hands styled runs and
// paragraph breaks to a callback. It takes what the runtime's own writer
// produces and the common constructs of word processors (font and colour
// tables, character and paragraph formatting, list tables and the older
// numbering, Unicode escapes, tables as tab-separated paragraphs, fields
// for links and metadata); everything else is skipped.
//
// Rules kept here:
// - the input is hostile: "\bin" takes at most the bytes that are left,
//   parameters are read in 64 bits and clamped, groups nest at most
//   kKyRtfMaxDepth deep, and every table grows through checked allocation;
// - broken input (a bad escape, a word or parameter too long, a group end
//   without a group, a group left open at the end) ends the read with an
//   error, and the field keeps its text;
// - the characters skipped after "\u" end at a group start or end, which
//   is then read as usual, so the groups stay balanced;
// - every table cell ends with a tab;
// - "\line" is a line break inside the paragraph (a vertical tab).
#include <cstdlib>
#include <cstring>

#include "core/error_add.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/string_slice.h"
#include "core/unicode.h"
#include "services/charsets.h"
#include "text/field.h"
#include "text/record_array.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"

namespace {

// The values index kWords, so both lists must keep the same order. "stylesheet" stands there
// twice; LookupWord returns the first, and TextWord treats both alike.
enum Word : uint32_t {
  wNone, wBackslashNewline, wLine, wBin, wTab, wU, wPar, wPard, wUc, wStar, wHeader, wStylesheet, wInfo, wObject,
  wPict, wStylesheet2, wDeff, wFonttbl, wF, wFcharset, wFs, wCpg, wFname, wColortbl, wRed, wGreen, wBlue, wB, wDn, wI,
  wPlain, wStrike, wUl, wUlnone, wUp, wSuper, wSub, wNosupersub, wCf, wCb, wChcbpat, wHighlight, wAnsi, wMac, wPc, wPca,
  wAnsicpg, wCell, wRow, wBullet, wLquote, wRquote, wLdblquote, wRdblquote, wPn, wPntext, wPnlvl, wPnlvlblt,
  wPnlvlbody, wPndec, wPnlcltr, wPnlcrm, wPnucltr, wPnucrm, wPntxtb, wPntxta, wList, wListtext, wListtable, wListid,
  wListlevel, wLevelnfc, wLeveltext, wListoverridetable, wListoverride, wLs, wIlvl, wCbpat, wBrdrw, wBrdrcf, wBrdsp,
  wFi, wLi, wRi, wSb, wSa, wQl, wQc, wQr, wTx, wFldinst, wField, wFldrslt, wCount
};

const char *const kWords[wCount] = {
    "",          "\n",        "line",      "bin",       "tab",       "u",         "par",       "pard",
    "uc",        "*",         "header",    "stylesheet", "info",     "object",    "pict",      "stylesheet",
    "deff",      "fonttbl",   "f",         "fcharset",  "fs",        "cpg",       "fname",     "colortbl",
    "red",       "green",     "blue",      "b",         "dn",        "i",         "plain",     "strike",
    "ul",        "ulnone",    "up",        "super",     "sub",       "nosupersub", "cf",       "cb",
    "chcbpat",   "highlight", "ansi",      "mac",       "pc",        "pca",       "ansicpg",   "cell",
    "row",       "bullet",    "lquote",    "rquote",    "ldblquote", "rdblquote", "pn",        "pntext",
    "pnlvl",     "pnlvlblt",  "pnlvlbody", "pndec",     "pnlcltr",   "pnlcrm",    "pnucltr",   "pnucrm",
    "pntxtb",    "pntxta",    "list",      "listtext",  "listtable", "listid",    "listlevel", "levelnfc",
    "leveltext", "listoverridetable", "listoverride", "ls", "ilvl",  "cbpat",     "brdrw",     "brdrcf",
    "brdsp",     "fi",        "li",        "ri",        "sb",        "sa",        "ql",        "qc",
    "qr",        "tx",        "fldinst",   "field",
    // Some writers mark the field result as ignorable; it is the text.
    "fldrslt",
};

// What a group's characters and control words are used for. A nested group starts with its
// parent's destination, so everything inside a skipped group is skipped too, unless ControlWord
// meets a word that lifts the skip.
enum Destination : uint8_t {
  dSkip = 0, dText = 1, dFonts = 2, dColors = 3, dNumbering = 4, dNumberingText = 5, dLists = 7, dLevelText = 8,
  dOverrides = 9, dListText = 10, dFieldInstruction = 12,
};

enum : uint32_t { fItalic = 1, fBold = 2, fUnderline = 4, fRaised = 8, fLowered = 16, fStrikeout = 32, fLink = 64 };

constexpr uint32_t kEncodingMacRoman = 0x400;
constexpr uint32_t kEncodingSymbol = 6;
// Code pages are moved above the other encoding values, so one number tells the kinds apart: page
// 1252 becomes 0x104E4.
uint32_t CodePage(uint32_t p_page) { return 0x10000 + p_page; }

// The state a "{" saves and a "}" restores. Parse pushes a copy of the current one, so it must
// stay copyable as bytes; the names in it are borrowed from RtfReader::names. Sizes and distances
// are kept in the document's units until they are delivered. Encoding 0 means the document's
// encoding, and a colour or font of -1 means none.
struct GroupState {
  uint8_t destination = dText;
  uint32_t encoding = 0;
  int32_t skip_characters = 1;
  int32_t font = -1;  // index in the font table
  uint32_t flags = 0;
  int32_t font_size = 0;
  int32_t text_color = -1, background_color = -1;
  int32_t list_level = 0, list_override = 0, list_style = 0, alignment = 0;
  int32_t border_width = 0, padding = 0, first_indent = 0, left_indent = 0, right_indent = 0;
  int32_t space_before = 0, space_after = 0;
  int32_t paragraph_background = -1, border_color = -1;
  KyName *run_metadata = nullptr, *paragraph_metadata = nullptr, *link = nullptr;

  // Compares paragraph attributes and leaves out the character format. GroupEnd uses it to decide
  // whether buffered text must go out before the outer attributes come back.
  bool sameparagraph(const GroupState &o) const {
    return list_style == o.list_style && list_level == o.list_level && list_override == o.list_override &&
           alignment == o.alignment && border_width == o.border_width && padding == o.padding &&
           first_indent == o.first_indent && left_indent == o.left_indent && right_indent == o.right_indent &&
           space_before == o.space_before && space_after == o.space_after &&
           paragraph_background == o.paragraph_background && border_color == o.border_color &&
           paragraph_metadata == o.paragraph_metadata;
  }
};


// KyRecordArray runs no destructors, so the reader's own destructor frees the name.
struct FontEntry {
  int64_t number;
  char *name;  // owned
  int32_t charset;
};

// id is what \listid gives, and styles holds one list style for each of nine levels, 0 where none
// was recognised.
struct ListEntry {
  int64_t id;
  uint8_t styles[9];
};

// Links the number a paragraph gives with \ls to the id of a ListEntry. Both are -1 until their
// words are read.
struct Override {
  int64_t number;
  int64_t list_id;
};

struct Token {
  enum Kind { kEnd, kGroupStart, kGroupEnd, kChar, kWord } kind;
  uint8_t byte;
  bool escaped;  // a character given as "\'hh"
  uint32_t word;
  bool has_parameter;
  int64_t parameter;
};

// Text passes through two buffers: pending_bytes holds bytes of one encoding until they can be
// converted together, then text holds UTF-16 units. These units have the format in current_run,
// which may lag behind the group's format while format_changed is set. paragraph_pending means
// that a paragraph has begun but its attributes have not been handed over yet.
struct RtfReader {
  const char *cursor;
  const char *end;
  KyRtfReadCallback callback;
  void *context;
  int64_t skip_count = 0;
  KyRecordArray<GroupState> groups;
  KyRecordArray<FontEntry> fonts;
  KyRecordArray<int32_t> colors;
  KyRecordArray<ListEntry> lists;
  KyRecordArray<Override> overrides;
  KyRecordArray<char> pending_bytes;
  uint32_t pending_encoding = 0;
  KyRecordArray<uint16_t> text;
  KyTextImportRun current_run{};
  const char *current_font = nullptr;
  uint32_t document_encoding = CodePage(1252);
  bool format_changed = true;
  bool paragraph_pending = true;
  bool list_text_blank = false;
  bool list_table_read = false;
  int32_t pn_style = 0, pn_level = 0, list_level = 0;
  // The font entry being collected.
  int64_t font_number = 0;
  int32_t font_charset = 0;
  KyRecordArray<char> font_name;
  bool font_star = false;
  int32_t color_red = 0, color_green = 0, color_blue = 0;
  bool color_given = false;
  KyRecordArray<char> field_instruction;
  // Owns a reference to each name made from a field, released with the reader; group states and
  // runs merely point to them.
  KyRecordArray<KyName *> names;
  int error = kKyRtfOk;

  ~RtfReader() {
    for (size_t i = 0; i < fonts.count; i++) KyMemoryFree(fonts.items[i].name);
    for (size_t i = 0; i < names.count; i++) KyNameRelease(names.items[i]);
  }
  GroupState &group() { return groups.last(); }
  // Keeps the first error, so a later failure on the way out does not hide the cause. It returns
  // false so that callers can fail and return in one statement.
  bool fail(int p_error) {
    if (error == kKyRtfOk) error = p_error;
    return false;
  }
};

int32_t Clamp32(int64_t p_value) {
  // The lower bound is one above the smallest 32-bit value, so the result can be negated without
  // overflow.
  return static_cast<int32_t>(p_value < -2147483647 ? -2147483647 : p_value > 2147483647 ? 2147483647 : p_value);
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// For a character that IsHex accepts. Setting bit 0x20 folds capitals: 'F' becomes 'f', then 5 +
// 10 = 15.
uint8_t HexValue(char c) { return uint8_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// p_name is not terminated, so a match also needs the table word to end at p_length: "f" does not
// match "fs". Case matters, and an unknown word gives wNone.
uint32_t LookupWord(const char *p_name, uint32_t p_length) {
  for (uint32_t i = 1; i < wCount; i++)
    if (kWords[i][0] == p_name[0] && strncmp(kWords[i], p_name, p_length) == 0 && kWords[i][p_length] == '\0')
      return i;
  return wNone;
}

// Reads one token and moves the cursor past it. Bare line ends between tokens are no text and are
// dropped. False means that fail has recorded an error; the end of the input is a token of its
// own.
bool ReadToken(RtfReader &x, Token &r_token) {
  r_token = Token{};
  while (x.cursor < x.end && (*x.cursor == '\r' || *x.cursor == '\n')) x.cursor++;
  if (x.cursor >= x.end) {
    r_token.kind = Token::kEnd;
    return true;
  }
  const char c = *x.cursor++;
  if (c == '{' || c == '}') {
    r_token.kind = c == '{' ? Token::kGroupStart : Token::kGroupEnd;
    return true;
  }
  if (c != '\\') {
    r_token.kind = Token::kChar;
    r_token.byte = uint8_t(c);
    return true;
  }
  if (x.cursor >= x.end) return x.fail(kKyRtfErrorTrailingBackslash);
  const char d = *x.cursor;
  if (d == '\'') {
    // Three characters must be left: the quote and two digits. \'e9 gives the byte 0xE9.
    if (x.end - x.cursor < 3 || !IsHex(x.cursor[1]) || !IsHex(x.cursor[2])) return x.fail(kKyRtfErrorBadHex);
    r_token.kind = Token::kChar;
    r_token.byte = uint8_t(HexValue(x.cursor[1]) << 4 | HexValue(x.cursor[2]));
    r_token.escaped = true;
    x.cursor += 3;
    return true;
  }
  if (!IsLetter(d)) {
    x.cursor++;
    if (d == '\\' || d == '{' || d == '}') {
      r_token.kind = Token::kChar;
      r_token.byte = uint8_t(d);
      r_token.escaped = true;
      return true;
    }
    // The symbol has taken one character and no parameter. After a backslash, carriage return and
    // line feed, the line feed is dropped by the next call, so the pair breaks the paragraph once.
    r_token.kind = Token::kWord;
    // A backslash before a carriage return breaks the paragraph as before
    // a line feed does.
    r_token.word = d == '\r' ? uint32_t{wBackslashNewline} : LookupWord(&d, 1);
    return true;
  }
  const char *t_name = x.cursor;
  while (x.cursor < x.end && IsLetter(*x.cursor)) x.cursor++;
  if (x.cursor - t_name >= 32) return x.fail(kKyRtfErrorLongWord);
  r_token.kind = Token::kWord;
  r_token.word = LookupWord(t_name, uint32_t(x.cursor - t_name));
  const char *t_parameter = x.cursor;
  if (x.cursor < x.end && *x.cursor == '-') x.cursor++;
  while (x.cursor < x.end && *x.cursor >= '0' && *x.cursor <= '9') x.cursor++;
  // The sign counts towards the 19 characters, so the parameter fits t_digits with its terminator.
  // strtoll limits a value beyond 64 bits to the nearest one it can hold.
  if (x.cursor - t_parameter > 19) return x.fail(kKyRtfErrorLongParameter);
  // A lone "-" is no number and leaves has_parameter false.
  if (x.cursor > t_parameter && !(x.cursor - t_parameter == 1 && *t_parameter == '-')) {
    char t_digits[24];
    memcpy(t_digits, t_parameter, size_t(x.cursor - t_parameter));
    t_digits[x.cursor - t_parameter] = '\0';
    r_token.has_parameter = true;
    r_token.parameter = strtoll(t_digits, nullptr, 10);
  }
  // One space belongs to the control word as its delimiter; a second one is text.
  if (x.cursor < x.end && *x.cursor == ' ') x.cursor++;
  return true;
}

// --- Text and runs ------------------------------------------------------------

uint32_t EncodingOf(RtfReader &x) { return x.group().encoding != 0 ? x.group().encoding : x.document_encoding; }

// Turns the waiting bytes into UTF-16 units at the end of text. It must run before a unit is added
// directly or the encoding changes, or the order or meaning of the bytes would be lost.
bool ConvertPending(RtfReader &x) {
  if (x.pending_bytes.count == 0) return true;
  const uint32_t e = x.pending_encoding;
  const uint32_t n = uint32_t(x.pending_bytes.count);
  // The count is cleared first, on every way out, while the bytes stay in place and are read
  // below; nothing is pushed in between.
  x.pending_bytes.count = 0;
  // Bytes in the symbol encoding have no conversion here and are dropped.
  if (e < kEncodingMacRoman) return true;
  if (e == CodePage(1252)) {
    for (uint32_t i = 0; i < n; i++)
      if (!x.text.push(uint16_t(KyWindows1252ToUnicode(uint8_t(x.pending_bytes.items[i]))))) return x.fail(kKyRtfErrorNoMemory);
    return true;
  }
  // kEncodingMacRoman becomes page 10000, and a value made by CodePage gives back its page number.
  const uint32_t t_page = e < 0x10000 ? 10000 + (e - kEncodingMacRoman) : e - 0x10000;
  // The first call has no output buffer and yields the size in bytes; the second converts. A size
  // of 0 drops the bytes without failing the read.
  const uint32_t t_bytes = KySystemCodePageToUnicode(t_page, x.pending_bytes.items, n, nullptr, 0);
  if (t_bytes == 0) return true;
  uint16_t *t_units = nullptr;
  if (!KyMemoryNewUInt16Array(t_bytes / 2 + 1, t_units)) return x.fail(kKyRtfErrorNoMemory);
  KyOwnedBlock<uint16_t> t_owned(t_units);
  const uint32_t t_made = KySystemCodePageToUnicode(t_page, x.pending_bytes.items, n, t_units, t_bytes);
  bool t_ok = true;
  for (uint32_t i = 0; t_ok && i < t_made / 2; i++) t_ok = x.text.push(t_units[i]);
  t_owned.reset();
  return t_ok || x.fail(kKyRtfErrorNoMemory);
}

int32_t ColorAt(RtfReader &x, int64_t p_index) {
  // An index outside the table gives -1, no colour, as entry 0 does when the table starts with a
  // lone semicolon.
  return p_index >= 0 && uint64_t(p_index) < x.colors.count ? x.colors.items[p_index] : -1;
}

// Hands over the current group's paragraph attributes, so it must run before that group is popped.
// Distances are divided by 20, which undoes the writer's scaling: \li1000 gives 50.
bool DeliverParagraph(RtfReader &x) {
  const GroupState &g = x.group();
  KyTextImportParagraph p{};
  p.text_align = g.alignment;
  p.border_width = g.border_width / 20;
  p.padding = g.padding / 20;
  p.first_indent = g.first_indent / 20;
  p.left_indent = g.left_indent / 20;
  p.right_indent = g.right_indent / 20;
  p.space_above = g.space_before / 20;
  p.space_below = g.space_after / 20;
  p.background_color = g.paragraph_background;
  p.border_color = g.border_color;
  p.metadata = g.paragraph_metadata;
  // With a list table, the style is found from \ls to the override, then to the list and its
  // level: \ls2 whose override names list 7 takes that list's style at \ilvl. A number or id that
  // is not found leaves the paragraph without a list. Style 9, a blank label, does not need the
  // table.
  if (x.list_table_read && g.list_style != 9) {
    if (g.list_override != 0) {
      for (size_t i = 0; i < x.overrides.count; i++) {
        if (x.overrides.items[i].number != g.list_override) continue;
        for (size_t j = 0; j < x.lists.count; j++) {
          if (x.lists.items[j].id != x.overrides.items[i].list_id) continue;
          int32_t t_level = g.list_level + 1;
          // styles has nine entries, so the level is kept within 1 to 9 before it is used as an
          // index.
          t_level = t_level < 1 ? 1 : t_level > 9 ? 9 : t_level;
          p.list_style = x.lists.items[j].styles[t_level - 1];
          p.list_depth = p.list_style != 0 ? g.list_level + 1 : 0;
          break;
        }
        break;
      }
    }
  } else {
    p.list_style = g.list_style;
    p.list_depth = g.list_level + 1;
  }
  return x.callback(x.context, &p, nullptr) || x.fail(kKyRtfErrorNoMemory);
}

bool SameRun(const KyTextImportRun &a, const char *p_font_a, const KyTextImportRun &b, const char *p_font_b) {
  // Font names are compared by content, so two table entries with the same name do not split a
  // run; a missing name equals only another missing one. Links and metadata are compared by
  // pointer.
  const bool t_fonts = (p_font_a == nullptr || p_font_b == nullptr) ? p_font_a == p_font_b : strcmp(p_font_a, p_font_b) == 0;
  return t_fonts && a.text_color == b.text_color && a.background_color == b.background_color &&
         a.text_size == b.text_size && a.text_style == b.text_style && a.text_shift == b.text_shift &&
         a.link_text == b.link_text && a.metadata == b.metadata;
}

// Hands buffered text to the callback under the format it was read with, then adopts the group's
// format. Without p_force this happens only when the format really differs, so "\b\b0" between two
// letters leaves one run. With p_force the text goes out in any case, as at a paragraph break.
bool FlushText(RtfReader &x, bool p_force) {
  if (!x.format_changed && !p_force) return true;
  bool t_differs = false;
  KyTextImportRun t_run{};
  const char *t_font = nullptr;
  if (x.format_changed) {
    const GroupState &g = x.group();
    t_run.text_color = g.text_color;
    t_run.background_color = g.background_color;
    t_font = g.font >= 0 && size_t(g.font) < x.fonts.count ? x.fonts.items[g.font].name : nullptr;
    // Half points become pixels, rounded: 18 gives (1728 + 72) / 144 = 12, and 20 gives 1992 / 144
    // = 13.
    t_run.text_size = Clamp32((int64_t{g.font_size} * 96 + 72) / 144);
    uint16_t t_style = (g.flags & fItalic) != 0 ? 0x155 : 0x55;
    if (g.flags & fBold) t_style |= 0x57;
    if (g.flags & fUnderline) t_style |= 0x1000;
    if (g.flags & fStrikeout) t_style |= 0x2000;
    if (g.flags & fLink) t_style |= 0x4000;
    t_run.text_style = t_style;
    // Only the direction is known, so the distance is fixed at 4. Negative is up, as in the
    // writer's FormatOf, and raised wins when both flags are set.
    t_run.text_shift = (g.flags & fRaised) != 0 ? -4 : (g.flags & fLowered) != 0 ? 4 : 0;
    t_run.link_text = g.link != nullptr && !KyNameIsEmpty(g.link) ? g.link : nullptr;
    t_run.metadata = g.run_metadata != nullptr && !KyNameIsEmpty(g.run_metadata) ? g.run_metadata : nullptr;
    t_differs = !SameRun(t_run, t_font, x.current_run, x.current_font);
  }
  // The waiting bytes were read before the change, so they must join text before it is delivered
  // with the old format.
  if (!ConvertPending(x)) return false;
  if (x.text.count != 0 && (t_differs || p_force)) {
    // A paragraph is handed over just before its first run, so attributes given anywhere before
    // its text still count.
    if (x.paragraph_pending) {
      if (!DeliverParagraph(x)) return false;
      x.paragraph_pending = false;
    }
    KyTextImportRun t_out = x.current_run;
    t_out.font_name = x.current_font;
    t_out.is_native = 0;
    t_out.text = reinterpret_cast<const char *>(x.text.items);
    t_out.length = uint32_t(x.text.count);
    if (!x.callback(x.context, nullptr, &t_out)) return x.fail(kKyRtfErrorNoMemory);
    // The callback has been given a pointer into text, which is reused from here on, so it must
    // not keep that pointer.
    x.text.count = 0;
  }
  if (x.format_changed) {
    if (t_differs) {
      x.current_run = t_run;
      x.current_font = t_font;
    }
    x.format_changed = false;
  }
  return true;
}

// Ends a paragraph. One that had no text is still pending after the flush and is delivered here,
// so "a\par\par b" gives three paragraphs with an empty one in the middle.
bool ParagraphBreak(RtfReader &x) {
  if (!FlushText(x, true)) return false;
  if (x.paragraph_pending && !DeliverParagraph(x)) return false;
  x.paragraph_pending = true;
  return true;
}

// Adds a unit that needs no conversion. Bytes that wait were read before it, so they are converted
// first to keep the order.
bool AddUnit(RtfReader &x, uint16_t p_unit) {
  if (!FlushText(x, false)) return false;
  if (x.pending_bytes.count != 0 && !ConvertPending(x)) return false;
  return x.text.push(p_unit) || x.fail(kKyRtfErrorNoMemory);
}

// Bytes are collected, not converted one by one, because a character in a code page such as 932
// may take two of them. A change of encoding closes the stretch.
bool AddByte(RtfReader &x, uint8_t p_byte) {
  if (!FlushText(x, false)) return false;
  const uint32_t e = EncodingOf(x);
  if (e != x.pending_encoding && x.pending_bytes.count != 0 && !ConvertPending(x)) return false;
  x.pending_encoding = e;
  return x.pending_bytes.push(char(p_byte)) || x.fail(kKyRtfErrorNoMemory);
}

// --- Destinations ---------------------------------------------------------------

uint32_t CharsetEncoding(int32_t p_charset) {
  static const struct {
    int32_t charset;
    uint32_t encoding;
  } kCharsets[] = {{0, CodePage(1252)},   {2, kEncodingSymbol},  {77, kEncodingMacRoman}, {128, CodePage(932)},
                   {129, CodePage(949)},  {130, CodePage(1361)}, {134, CodePage(936)},    {136, CodePage(950)},
                   {161, CodePage(1253)}, {162, CodePage(1254)}, {163, CodePage(1258)},   {177, CodePage(1255)},
                   {178, CodePage(1256)}, {186, CodePage(1257)}, {204, CodePage(1251)},   {222, CodePage(874)},
                   {238, CodePage(1250)}, {254, CodePage(437)}};
  // Charset 1 and unknown charsets give 0, which EncodingOf turns into the document's encoding.
  if (p_charset == 1) return 0;
  for (const auto &c : kCharsets)
    if (c.charset == p_charset) return c.encoding;
  return 0;
}

// "\b" and "\b1" switch the format on, and only an explicit 0, as in "\b0", switches it off.
void SetFlag(GroupState &g, uint32_t p_flag, const Token &t) {
  if (t.has_parameter && t.parameter == 0)
    g.flags &= ~p_flag;
  else
    g.flags |= p_flag;
}

// Handles a control word in ordinary text. Cases that change the character format break out of the
// switch, so that format_changed is set at the end; those for text, paragraph attributes and
// destinations return directly. A new character attribute that returned early would not reach the
// next run.
bool TextWord(RtfReader &x, const Token &t) {
  GroupState &g = x.group();
  const int32_t n = Clamp32(t.parameter);
  const bool p = t.has_parameter;
  switch (t.word) {
    // A line break inside a paragraph is the field's vertical tab, as the
    // writer makes it.
    case wLine: return AddUnit(x, 11);
    case wBackslashNewline:
    case wPar: return ParagraphBreak(x);
    case wRow: return ParagraphBreak(x);
    case wCell:
    case wTab: return AddUnit(x, '\t');
    case wBullet: return AddUnit(x, 0x2022);
    case wLquote: return AddUnit(x, 0x2018);
    case wRquote: return AddUnit(x, 0x2019);
    case wLdblquote: return AddUnit(x, 0x201C);
    case wRdblquote: return AddUnit(x, 0x201D);
    case wU: {
      if (!p) return true;
      // The writer gives units above 0x7FFF as negative numbers, and the mask brings them back:
      // -10179 becomes 0xD83D.
      const uint16_t t_unit = uint16_t(uint64_t(t.parameter) & 0xFFFF);
      if (t_unit == 0x2028 || t_unit == 0x2029) return ParagraphBreak(x);
      x.skip_count = g.skip_characters;
      return AddUnit(x, t_unit);
    }
    case wUc:
      if (p) g.skip_characters = n < 0 ? 0 : n;
      return true;
    // The whole group is skipped unless a later word lifts the skip: "{\*\fldinst" is skipped at
    // the star and taken up again at \fldinst.
    case wStar:
    case wHeader:
    case wStylesheet:
    case wStylesheet2:
    case wInfo:
    case wObject:
    case wPict:
    case wPntext: g.destination = dSkip; return true;
    case wFonttbl: g.destination = dFonts; return true;
    case wColortbl: g.destination = dColors; return true;
    case wListtable: g.destination = dLists; x.list_table_read = true; return true;
    case wListoverridetable: g.destination = dOverrides; return true;
    case wFldinst: g.destination = dFieldInstruction; x.field_instruction.count = 0; return true;
    case wListtext: g.destination = dListText; x.list_text_blank = true; return true;
    case wPn:
      // Once a list table has been read, the lists come from it, and the older numbering in the
      // same document is ignored.
      if (x.list_table_read) {
        g.destination = dSkip;
      } else {
        g.destination = dNumbering;
        x.pn_style = x.pn_level = 0;
      }
      return true;
    case wF: {
      if (!p) return true;
      // A font number missing from the table leaves -1, no font, and charset 0, which is page
      // 1252. The search does not stop at a match, so the last entry with the number wins.
      g.font = -1;
      int32_t t_charset = 0;
      for (size_t i = 0; i < x.fonts.count; i++)
        if (x.fonts.items[i].number == t.parameter) {
          g.font = int32_t(i);
          t_charset = x.fonts.items[i].charset;
        }
      g.encoding = CharsetEncoding(t_charset);
      x.format_changed = true;
      return true;
    }
    case wFs:
      if (p) g.font_size = n < 0 ? 0 : n;
      x.format_changed = true;
      return true;
    case wB: SetFlag(g, fBold, t); break;
    case wI: SetFlag(g, fItalic, t); break;
    case wUl: SetFlag(g, fUnderline, t); break;
    case wStrike: SetFlag(g, fStrikeout, t); break;
    case wUp:
    case wSuper: SetFlag(g, fRaised, t); break;
    case wDn:
    case wSub: SetFlag(g, fLowered, t); break;
    case wUlnone: g.flags &= ~fUnderline; break;
    case wNosupersub: g.flags &= ~(fRaised | fLowered); break;
    // Resets the font, the size and the switches; colours, link and metadata of the group stay.
    case wPlain:
      g.font = -1;
      g.flags = 0;
      g.font_size = 0;
      break;
    case wCf:
      if (p) g.text_color = ColorAt(x, t.parameter);
      break;
    case wCb:
    case wChcbpat:
    case wHighlight:
      if (p) g.background_color = ColorAt(x, t.parameter);
      break;
    // The encoding words here set the default for the whole document, so they are not undone at
    // the end of a group.
    case wAnsi: x.document_encoding = CodePage(1252); return true;
    case wMac: x.document_encoding = kEncodingMacRoman; return true;
    case wPc: x.document_encoding = CodePage(437); return true;
    case wPca: x.document_encoding = CodePage(850); return true;
    case wAnsicpg:
      // A page above 32767 may be written as a signed 16-bit number: -535 stands for 65001.
      if (p) x.document_encoding = CodePage(uint32_t(n < 0 ? n + 65536 : n) & 0xFFFF);
      return true;
    // Puts the paragraph attributes back to their defaults. The metadata is not one of them: it
    // comes from a field and ends with its group.
    case wPard:
      g.list_style = g.list_level = g.list_override = 0;
      g.border_width = g.padding = g.first_indent = g.left_indent = g.right_indent = 0;
      g.space_before = g.space_after = 0;
      g.paragraph_background = g.border_color = -1;
      g.alignment = 0;
      return true;
    case wQl: g.alignment = 0; return true;
    case wQc: g.alignment = 1; return true;
    case wQr: g.alignment = 2; return true;
    case wLs:
      if (p) g.list_override = n;
      return true;
    case wIlvl:
      if (p && n >= 0 && n <= 8) g.list_level = n;
      return true;
    case wCbpat:
      if (p) g.paragraph_background = ColorAt(x, t.parameter);
      return true;
    case wBrdrcf:
      if (p) g.border_color = ColorAt(x, t.parameter);
      return true;
    case wBrdrw: if (p) g.border_width = n; return true;
    case wBrdsp: if (p) g.padding = n; return true;
    case wFi: if (p) g.first_indent = n; return true;
    case wLi: if (p) g.left_indent = n; return true;
    case wRi: if (p) g.right_indent = n; return true;
    case wSb: if (p) g.space_before = n; return true;
    case wSa: if (p) g.space_after = n; return true;
    default: return true;
  }
  x.format_changed = true;
  return true;
}

// Within the font table a "\*" is held back until the next word: any word other than another star
// then turns the group into a skipped one, so an ignorable group adds nothing to the font's name.
bool FontWord(RtfReader &x, const Token &t) {
  if (x.font_star && t.word != wStar) {
    x.font_star = false;
    x.group().destination = dSkip;
    return true;
  }
  switch (t.word) {
    case wF:
      if (t.has_parameter) x.font_number = t.parameter;
      x.font_name.count = 0;
      return true;
    case wFcharset:
      if (t.has_parameter) x.font_charset = Clamp32(t.parameter);
      return true;
    case wStar: x.font_star = true; return true;
    default: return true;
  }
}

// Collects a font name until ";" completes the entry with the number and charset read before it.
bool FontChar(RtfReader &x, uint8_t p_byte) {
  if (p_byte != ';') return x.font_name.push(char(p_byte)) || x.fail(kKyRtfErrorNoMemory);
  char *t_name = nullptr;
  if (!KyMemoryAllocate(x.font_name.count + 1, t_name)) return x.fail(kKyRtfErrorNoMemory);
  KyOwnedBlock<char> t_owned(t_name);
  if (x.font_name.count != 0) memcpy(t_name, x.font_name.items, x.font_name.count);
  t_name[x.font_name.count] = '\0';
  x.font_name.count = 0;
  // t_owned still holds the name during the push and frees it if the push fails; it lets go only
  // once the table has the pointer.
  if (!x.fonts.push(FontEntry{x.font_number, t_name, x.font_charset})) return x.fail(kKyRtfErrorNoMemory);
  // The font table frees its names with the reader.
  (void)t_owned.release();
  return true;
}

bool ColorWord(RtfReader &x, const Token &t) {
  const int32_t n = Clamp32(t.parameter);
  // A component outside 0 to 255 would spill into its neighbours when the colour is packed.
  const int32_t t_component = n < 0 ? 0 : n > 255 ? 255 : n;
  switch (t.word) {
    case wRed: x.color_red = t_component, x.color_given = true; return true;
    case wGreen: x.color_green = t_component, x.color_given = true; return true;
    case wBlue: x.color_blue = t_component, x.color_given = true; return true;
    case wStar: x.group().destination = dSkip; return true;
    default: return true;
  }
}

// A semicolon ends an entry. Without a component it is the default colour, -1; otherwise blue goes
// into the high byte and red into the low one, so \red255\green128\blue0; gives 0x0080FF.
bool ColorChar(RtfReader &x, uint8_t p_byte) {
  if (p_byte != ';') return true;
  const int32_t t_color = x.color_given ? (x.color_blue << 16) | (x.color_green << 8) | x.color_red : -1;
  x.color_given = false;
  return x.colors.push(t_color) || x.fail(kKyRtfErrorNoMemory);
}

// Collects the older numbering in pn_style and pn_level; GroupEnd passes them to the enclosing
// group when \pn's group closes. The styles use the same numbers as the list table: 1 to 3 for
// bullets, 4 decimal, 5 and 6 letters, 7 and 8 roman.
bool NumberingWord(RtfReader &x, const Token &t) {
  switch (t.word) {
    case wPnlvl: {
      const int64_t n = t.parameter;
      x.pn_level = int32_t(n < 1 ? 1 : n > 9 ? 9 : n);
      return true;
    }
    case wPnlvlblt: x.pn_style = 1, x.pn_level = 1; return true;
    case wPnlvlbody: x.pn_style = 4, x.pn_level = 1; return true;
    case wPndec: x.pn_style = 4; return true;
    case wPnlcltr: x.pn_style = 5; return true;
    case wPnucltr: x.pn_style = 6; return true;
    case wPnlcrm: x.pn_style = 7; return true;
    case wPnucrm: x.pn_style = 8; return true;
    case wPntxtb: x.group().destination = dNumberingText; return true;
    case wPntxta: x.group().destination = dSkip; return true;
    default: return true;
  }
}

// 0x25AA and 0x25E6 are the square and circle that the writer uses for styles 3 and 2; any other
// character counts as a disc.
uint8_t BulletStyle(uint32_t p_code) { return p_code == 0x25AA ? 3 : p_code == 0x25E6 ? 2 : 1; }

bool NumberingText(RtfReader &x, uint32_t p_code) {
  // 0 comes from a byte that gave no character, and leaves the style as it is.
  if (p_code != 0) x.pn_style = BulletStyle(p_code);
  return true;
}

bool ListWord(RtfReader &x, const Token &t) {
  switch (t.word) {
    case wList: {
      ListEntry t_list{};
      t_list.id = -1;
      // Counts the \listlevel words of this list: 0 before the first, then 1 to 9, so the entry in
      // styles is list_level - 1.
      x.list_level = 0;
      return x.lists.push(t_list) || x.fail(kKyRtfErrorNoMemory);
    }
    case wListid:
      if (x.lists.count != 0 && t.has_parameter) x.lists.last().id = t.parameter;
      return true;
    case wListlevel: x.list_level++; return true;
    case wLevelnfc: {
      if (x.lists.count == 0 || x.list_level < 1 || x.list_level > 8 || !t.has_parameter) return true;
      uint8_t &t_style = x.lists.last().styles[x.list_level - 1];
      // The first style found for a level stands. Codes not named below, such as the writer's 23
      // for bullets, leave 0, and LevelText then chooses by the bullet itself.
      if (t_style != 0) return true;
      switch (t.parameter) {
        case 0:
        case 22: t_style = 4; break;
        case 1: t_style = 8; break;
        case 2: t_style = 7; break;
        case 3: t_style = 6; break;
        case 4: t_style = 5; break;
        default: break;
      }
      return true;
    }
    case wLeveltext: x.group().destination = dLevelText; return true;
    default: return true;
  }
}

bool LevelText(RtfReader &x, uint32_t p_code) {
  if (x.lists.count == 0 || x.list_level < 1 || x.list_level > 9) return true;
  if (p_code <= 32 || p_code == ';' || p_code == 127) return true;
  uint8_t &t_style = x.lists.last().styles[x.list_level - 1];
  if (t_style == 0) t_style = BulletStyle(p_code);
  return true;
}

bool OverrideWord(RtfReader &x, const Token &t) {
  switch (t.word) {
    // Both numbers start at -1 because \listid and \ls follow inside the group, in either order.
    case wListoverride: return x.overrides.push(Override{-1, -1}) || x.fail(kKyRtfErrorNoMemory);
    case wLs:
      if (x.overrides.count != 0 && t.has_parameter) x.overrides.last().number = t.parameter;
      return true;
    case wListid:
      if (x.overrides.count != 0 && t.has_parameter) x.overrides.last().list_id = t.parameter;
      return true;
    default: return true;
  }
}

// Hex-escaped quotes inside a field instruction are part of its value.
constexpr char kEscapedQuote = 1;

bool FieldChar(RtfReader &x, uint8_t p_byte, bool p_escaped) {
  // The mark keeps an escaped quote from ending the value when EndFieldInstruction looks for the
  // closing one.
  const char c = p_escaped && p_byte == '"' ? kEscapedQuote : char(p_byte);
  return x.field_instruction.push(c) || x.fail(kKyRtfErrorNoMemory);
}

// The reader keeps the reference and r_name is borrowed from it. If the name cannot be recorded it
// is released at once, since nothing else would do so.
bool MakeName(RtfReader &x, const char *p_chars, uint32_t p_length, KyName *&r_name) {
  KyName *t_name = nullptr;
  if (!KyNameCreateWithChars(p_chars, p_length, t_name)) return x.fail(kKyRtfErrorNoMemory);
  if (!x.names.push(t_name)) {
    KyNameRelease(t_name);
    return x.fail(kKyRtfErrorNoMemory);
  }
  r_name = t_name;
  return true;
}

// Reads a keyword and a quoted value, as in HYPERLINK "x". It runs after the instruction's group
// was popped, so the name goes to the enclosing \field group and the \fldrslt group opened next
// inherits it. An instruction without a complete quoted value, or with another keyword, changes
// nothing.
bool EndFieldInstruction(RtfReader &x) {
  char *s = x.field_instruction.items;
  const size_t n = x.field_instruction.count;
  size_t i = 0;
  while (i < n && s[i] == ' ') i++;
  const size_t t_word = i;
  while (i < n && s[i] != ' ' && s[i] != '"') i++;
  const size_t t_word_length = i - t_word;
  while (i < n && s[i] == ' ') i++;
  if (i >= n || s[i] != '"') return true;
  const size_t t_value = ++i;
  while (i < n && s[i] != '"') i++;
  if (i >= n) return true;
  // The marks turn back into quotes only now that the end of the value is known.
  for (size_t j = t_value; j < i; j++)
    if (s[j] == kEscapedQuote) s[j] = '"';
  auto is = [&](const char *p_word) {
    return strlen(p_word) == t_word_length && KyMemoryCompareCaseless(s + t_word, p_word, uint32_t(t_word_length)) == 0;
  };
  GroupState &g = x.group();
  KyName *t_name = nullptr;
  const uint32_t t_length = uint32_t(i - t_value);
  if (is("HYPERLINK") || is("ZRANCHOR")) {
    if (!MakeName(x, s + t_value, t_length, t_name)) return false;
    g.link = t_name;
    if (is("HYPERLINK")) g.flags |= fLink;
  } else if (is("ZRMETADATA")) {
    if (!MakeName(x, s + t_value, t_length, t_name)) return false;
    g.run_metadata = t_name;
  } else if (is("ZRLINEMETADATA")) {
    if (!MakeName(x, s + t_value, t_length, t_name)) return false;
    g.paragraph_metadata = t_name;
  }
  return true;
}

// --- The parse ------------------------------------------------------------------

bool Character(RtfReader &x, const Token &t) {
  switch (x.group().destination) {
    case dText: return AddByte(x, t.byte);
    case dFonts: return FontChar(x, t.byte);
    case dColors: return ColorChar(x, t.byte);
    case dNumberingText: {
      // Stays 0 when the encoding is a symbol one, and NumberingText then keeps the style it has.
      uint16_t t_unit = 0;
      if (EncodingOf(x) >= kEncodingMacRoman) KySystemCodePageToUnicode(1252, reinterpret_cast<const char *>(&t.byte), 1, &t_unit, 2);
      return NumberingText(x, t_unit);
    }
    case dLevelText: return LevelText(x, KyWindows1252ToUnicode(t.byte));
    case dListText:
      // One character other than a space makes the label visible; tabs given as control words do
      // not count.
      if (t.byte != ' ') x.list_text_blank = false;
      return true;
    case dFieldInstruction: return FieldChar(x, t.byte, t.escaped);
    default: return true;
  }
}

bool ControlWord(RtfReader &x, const Token &t) {
  if (t.word == wNone) return true;
  GroupState &g = x.group();
  // A "\u" anywhere is followed by its stand-in characters.
  if (t.word == wU && g.destination != dText) {
    if (!t.has_parameter) return true;
    x.skip_count = g.skip_characters;
    const uint32_t t_unit = uint32_t(uint64_t(t.parameter) & 0xFFFF);
    switch (g.destination) {
      case dNumberingText: return NumberingText(x, t_unit);
      case dLevelText: return LevelText(x, t_unit);
      case dListText:
        if (t_unit != ' ') x.list_text_blank = false;
        return true;
      default: return true;
    }
  }
  switch (g.destination) {
    case dText: return TextWord(x, t);
    case dSkip:
      // A skipped group is taken up again when a word shows that its content is understood. This
      // is how destinations marked with "\*" are read, while groups with unknown words stay
      // skipped.
      if (t.word == wPn && !x.list_table_read) {
        g.destination = dNumbering;
        x.pn_style = x.pn_level = 0;
      } else if (t.word == wListtable) {
        g.destination = dLists;
        x.list_table_read = true;
      } else if (t.word == wListoverridetable) {
        g.destination = dOverrides;
      } else if (t.word == wFldinst) {
        g.destination = dFieldInstruction;
        x.field_instruction.count = 0;
      } else if (t.word == wFldrslt) {
        g.destination = dText;
      }
      return true;
    case dFonts: return FontWord(x, t);
    case dColors: return ColorWord(x, t);
    case dNumbering: return NumberingWord(x, t);
    case dLists: return ListWord(x, t);
    case dOverrides: return OverrideWord(x, t);
    case dNumberingText:
    case dLevelText:
    case dListText:
    case dFieldInstruction:
      if (t.word == wStar) g.destination = dSkip;
      return true;
    default: return true;
  }
}

bool GroupEnd(RtfReader &x) {
  // The bottom entry was not opened by a "{", so a "}" that would remove it has no partner.
  if (x.groups.count <= 1) return x.fail(kKyRtfErrorUnbalanced);
  // A copy, since the entry is popped before its destination is dealt with, and its results go to
  // the parent.
  const GroupState t_closing = x.group();
  // The outermost group's end is the document's: its text goes with its
  // paragraph's attributes.
  if ((x.groups.count == 2 || !t_closing.sameparagraph(x.groups.items[x.groups.count - 2])) && !FlushText(x, true))
    return false;
  x.groups.count--;
  {
    GroupState &g = x.group();
    switch (t_closing.destination) {
      case dNumbering:
        g.list_style = x.pn_style;
        g.list_level = x.pn_level;
        break;
      case dListText:
        // The label held nothing but blanks, so the paragraph is in the list without showing a
        // number.
        if (x.list_text_blank) g.list_style = 9;
        break;
      case dFieldInstruction:
        // A group nested in the instruction also has this destination; the instruction is complete
        // only when the enclosing group has another one.
        if (g.destination != dFieldInstruction && !EndFieldInstruction(x)) return false;
        break;
      case dFonts: x.font_star = false; break;
      default: break;
    }
  }
  // The parent's character format is in force again and may differ from that of the buffered text.
  x.format_changed = true;
  return true;
}

// Takes the raw bytes that follow "\bin". They are passed on as characters and not as tokens, so
// braces and backslashes among them do not open groups or words. With p_keep false they are just
// stepped over.
bool TakeBinary(RtfReader &x, const Token &t, bool p_keep) {
  // The count is bounded by what the input still holds.
  const int64_t t_left = x.end - x.cursor;
  const int64_t n = t.parameter < 0 ? 0 : t.parameter > t_left ? t_left : t.parameter;
  const char *t_bytes = x.cursor;
  x.cursor += n;
  if (!p_keep) return true;
  for (int64_t i = 0; i < n; i++) {
    Token t_char{};
    t_char.kind = Token::kChar;
    t_char.byte = uint8_t(t_bytes[i]);
    if (!Character(x, t_char)) return false;
  }
  return true;
}

bool Parse(RtfReader &x) {
  for (;;) {
    Token t;
    if (!ReadToken(x, t)) return false;
    if (x.skip_count > 0) {
      if (t.kind == Token::kChar || t.kind == Token::kWord) {
        x.skip_count--;
        if (t.kind == Token::kWord && t.word == wBin && !TakeBinary(x, t, false)) return false;
        continue;
      }
      x.skip_count = 0;
    }
    switch (t.kind) {
      case Token::kEnd: return x.groups.count == 1 || x.fail(kKyRtfErrorUnclosed);
      case Token::kGroupStart: {
        // The count includes the bottom entry, so this lets exactly kKyRtfMaxDepth groups be open
        // at once.
        if (x.groups.count > kKyRtfMaxDepth) return x.fail(kKyRtfErrorTooDeep);
        // push may move the array, so it must not be given a reference to an entry inside it.
        const GroupState t_copy = x.group();
        if (!x.groups.push(t_copy)) return x.fail(kKyRtfErrorNoMemory);
        if (x.group().destination == dFonts) x.font_star = false;
        break;
      }
      case Token::kGroupEnd:
        if (!GroupEnd(x)) return false;
        break;
      case Token::kChar:
        if (!Character(x, t)) return false;
        break;
      case Token::kWord:
        if (t.word == wBin) {
          if (!TakeBinary(x, t, true)) return false;
          break;
        }
        if (!ControlWord(x, t)) return false;
        break;
    }
  }
}

bool AppendToRing(void *p_context, const KyTextImportParagraph *p_paragraph, const KyTextImportRun *p_run) {
  return KyTextImportAppend(*static_cast<KyParagraphRing *>(p_context), p_paragraph, p_run);
}

}  // namespace

// Reads the whole input and returns kKyRtfOk or the first error. The callback gets either a
// paragraph or a run, each paragraph before its runs. Text, font names, links and metadata belong
// to the reader and are released when it ends, so the callback must copy or retain what it keeps.
// It may already have been called when an error comes back.
int KyRtfRead(const char *p_text, uint32_t p_length, KyRtfReadCallback p_callback, void *p_context) {
  RtfReader x;
  x.cursor = p_text;
  x.end = p_text + p_length;
  x.callback = p_callback;
  x.context = p_context;
  // -1 is no colour, while the zeroed record would mean colour 0.
  x.current_run.text_color = x.current_run.background_color = -1;
  // The bottom entry is the state outside every group (text without any).
  if (!x.groups.push(GroupState{})) return kKyRtfErrorNoMemory;
  if (!Parse(x)) return x.error != kKyRtfOk ? x.error : kKyRtfErrorNoMemory;
  // The end of the input flushes; a break still pending is not handed over.
  if (!FlushText(x, true)) return x.error;
  return kKyRtfOk;
}

// Builds a new ring of paragraphs and leaves the field's own text alone. On an error the partly
// filled ring is cleared, the error is added and an empty ring is returned, which the caller can
// tell from a document without text.
KyParagraphRing KyField::importrtf(const KyStringSlice &p_text) {
  KyParagraphRing t_ring;
  // This paragraph makes sure that a successful read returns at least one, even when the document
  // has no text.
  KyParagraph *t_first = KyTextImportNewParagraph(this, t_ring, nullptr);
  if (t_first == nullptr) return KyParagraphRing();
  const int t_error = KyRtfRead(p_text.chars, p_text.length, AppendToRing, &t_ring);
  if (t_error != kKyRtfOk) {
    t_ring.clear();
    KyExecErrorAdd(kKyErrorFieldBadRtf, 0, 0);
    return KyParagraphRing();
  }
  // Paragraphs were read as well, so the starting one is no longer needed and would show as an
  // empty first line.
  if (t_first->next() != t_first) t_ring.destroy(t_first);
  return t_ring;
}
