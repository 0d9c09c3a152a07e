// The styledText and formattedStyledText arrays of a field: export as a
// callback of the paragraph walk, import by walking a numbered array.
//
// Rules kept here:
// - an array nested deeper than kKyStyledTextMaxDepth is not walked
//   further, so a hostile value cannot exhaust the script's stack;
// - elements of the wrong shape are skipped one by one;
// - a run's text holding line feeds makes further paragraphs of the same
//   kind (the list index not carried over).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/array.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/variable_value.h"
#include "objects/text_styles.h"
#include "text/block.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/paragraph_attrs.h"
#include "text/paragraph_ring.h"

namespace {

// State of one export, passed to ExportCallback as its context. The pointers runs and last_run
// point into the tree under result and own nothing. Once ok is false it stays false, and the
// callback refuses further records.
struct StyledExport {
  KyEvalContext values;
  bool effective = false;
  bool ok = true;
  uint32_t paragraph_count = 0;
  uint32_t run_count = 0;
  KyVariableValue *result = nullptr;
  KyArray *runs = nullptr;
  KyArray *last_run = nullptr;
  bool last_unicode = false;
};

// Makes an array under a key. The comma expression on failure clears x.ok and returns null in one
// statement, so callers need only test the pointer.
KyArray *NewArrayAt(StyledExport &x, KyArray &p_parent, const char *p_key) {
  KyArrayEntry *t_entry = p_parent.lookup(KyStringSliceFromCString(p_key), true, true);
  if (t_entry == nullptr || !t_entry->value.setnewarray(8)) return x.ok = false, nullptr;
  return t_entry->value.getarray();
}

KyArray *NewArrayAtIndex(StyledExport &x, KyArray &p_parent, uint32_t p_index) {
  KyArrayEntry *t_entry = p_parent.lookupindex(p_index, true);
  if (t_entry == nullptr || !t_entry->value.setnewarray(8)) return x.ok = false, nullptr;
  return t_entry->value.getarray();
}

void SetText(StyledExport &x, KyArray &p_array, const char *p_key, const KyStringSlice &p_value) {
  KyArrayEntry *t_entry = p_array.lookup(KyStringSliceFromCString(p_key), true, true);
  if (t_entry == nullptr || !t_entry->value.setstring(p_value)) x.ok = false;
}

void SetCString(StyledExport &x, KyArray &p_array, const char *p_key, const char *p_value) {
  SetText(x, p_array, p_key, KyStringSliceFromCString(p_value));
}

// The longest value, -2147483648, takes 11 characters and a terminator, so 16 bytes are enough.
void SetInt(StyledExport &x, KyArray &p_array, const char *p_key, int32_t p_value) {
  char t_text[16];
  snprintf(t_text, sizeof t_text, "%d", p_value);
  SetCString(x, p_array, p_key, t_text);
}

// Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8000 becomes "255,128,0".
void SetColor(StyledExport &x, KyArray &p_array, const char *p_key, uint32_t p_color) {
  char t_text[16];
  snprintf(t_text, sizeof t_text, "%u,%u,%u", (p_color >> 16) & 0xFF, (p_color >> 8) & 0xFF, p_color & 0xFF);
  SetCString(x, p_array, p_key, t_text);
}

void SetName(StyledExport &x, KyArray &p_array, const char *p_key, KyName *p_name) {
  SetText(x, p_array, p_key, p_name != nullptr ? KyNameGetSlice(p_name) : KyStringSliceMake("", 0));
}

// Writes the attributes whose bit is set. With effective on, most of the others are written too,
// from whatever value the record holds. The exceptions are the list keys, the list index and the
// background colour, which need their own bit in either mode.
void FillParagraphStyle(StyledExport &x, KyArray &a, const KyParagraphStyle &s) {
  static const char *const kAligns[] = {"left", "center", "right", "justify"};
  const bool e = x.effective;
  auto has = [&](uint16_t p_bit) { return (s.set & p_bit) != 0; };
  // The word packed holds the alignment in bits 0 and 1, the list style in bits 2 to 5 and the
  // list depth less one in bits 6 to 9. For example, 74 gives alignment 2 ("right"), list style 2
  // and a depth of 1 + 1 = 2.
  if (has(kKyParagraphStyleTextAlign) || e) SetCString(x, a, "textAlign", kAligns[s.packed & 3]);
  // A list paragraph never gets a firstIndent key, not even in an effective export; listIndent
  // appears only in this branch.
  if (has(kKyParagraphStyleListStyle)) {
    SetCString(x, a, "listStyle", KyListStyleName((s.packed >> 2) & 15));
    SetInt(x, a, "listDepth", int32_t((s.packed >> 6) & 15) + 1);
    if (has(kKyParagraphStyleListIndent)) SetInt(x, a, "listIndent", s.list_indent);
  } else if (has(kKyParagraphStyleFirstIndent) || e) {
    SetInt(x, a, "firstIndent", s.first_indent);
  }
  if (has(kKyParagraphStyleLeftIndent) || e) SetInt(x, a, "leftIndent", s.left_indent);
  // This bit lives in set2, which the has lambda does not look at, so it is tested by hand.
  if ((s.set2 & kKyParagraphStyleListIndex) != 0) SetInt(x, a, "listIndex", s.list_index);
  if (has(kKyParagraphStyleRightIndent) || e) SetInt(x, a, "rightIndent", s.right_indent);
  if (has(kKyParagraphStyleSpaceAbove) || e) SetInt(x, a, "spaceAbove", s.space_above);
  if (has(kKyParagraphStyleSpaceBelow) || e) SetInt(x, a, "spaceBelow", s.space_below);
  if (has(kKyParagraphStyleTabStops) || e) {
    KyEvalContext t_stops;
    if (!KyTabStopsFormat(s.tabs, s.tab_count, false, t_stops)) x.ok = false;
    SetText(x, a, "tabStops", t_stops.gettextorempty());
  }
  if (has(kKyParagraphStyleBackColor)) SetColor(x, a, "backgroundColor", s.background_color);
  if (has(kKyParagraphStyleBorderWidth) || e) SetInt(x, a, "borderWidth", s.border_width);
  if (has(kKyParagraphStyleHGrid) || e)
    SetCString(x, a, "hGrid", (s.switches & kKyParagraphSwitchHGrid) != 0 ? "true" : "false");
  if (has(kKyParagraphStyleVGrid) || e)
    SetCString(x, a, "vGrid", (s.switches & kKyParagraphSwitchVGrid) != 0 ? "true" : "false");
  if (has(kKyParagraphStyleBorderColor) || e) SetColor(x, a, "borderColor", s.border_color);
  if (has(kKyParagraphStyleDontWrap) || e)
    SetCString(x, a, "dontWrap", (s.switches & kKyParagraphSwitchDontWrap) != 0 ? "true" : "false");
  if (has(kKyParagraphStylePadding) || e) SetInt(x, a, "padding", s.padding);
}

// Works as FillParagraphStyle does for paragraphs: effective forces out colour, font, style and
// size, while background, link text, image source and shift appear only when the run sets them.
void FillRunStyle(StyledExport &x, KyArray &a, const KyCharStyle &s) {
  const bool e = x.effective;
  auto has = [&](uint16_t p_bit) { return (s.set & p_bit) != 0; };
  if (has(kKyCharStyleTextColor) || e) SetColor(x, a, "textColor", s.text_color);
  if (has(kKyCharStyleBackColor)) SetColor(x, a, "backgroundColor", s.background_color);
  if (has(kKyCharStyleLinkText)) SetName(x, a, "linkText", s.link_text);
  if (has(kKyCharStyleImageSource)) SetName(x, a, "imageSource", s.image_source);
  if (has(kKyCharStyleTextFont) || e) SetName(x, a, "textFont", s.text_font);
  if (has(kKyCharStyleTextStyle) || e) {
    KyTextAttributeValue t_value{};
    t_value.style = s.text_style;
    KyEvalContext t_text;
    if (!KyTextAttsFormat(kKyPropertyTextStyle, t_text, t_value)) x.ok = false;
    SetText(x, a, "textStyle", t_text.gettextorempty());
  }
  if (has(kKyCharStyleTextSize) || e) SetInt(x, a, "textSize", s.text_size);
  if (has(kKyCharStyleTextShift)) SetInt(x, a, "textShift", s.text_shift);
}

// Receives the records of the walk in text order. A paragraph start opens a new "runs" array, and
// the runs and line breaks that follow are put there until the next start. Returning false reports
// that the record could not be taken.
bool ExportCallback(void *p_context, uint32_t p_kind, KyTextExportRecord &p_record) {
  StyledExport &x = *static_cast<StyledExport *>(p_context);
  if (!x.ok) return false;
  KyArray &t_result = *x.result->getarray();
  switch (p_kind) {
    case kKyExportKindParagraphStart: {
      // Counting up before use makes the keys start at 1, the numbering that the import side
      // walks.
      KyArray *t_paragraph = NewArrayAtIndex(x, t_result, ++x.paragraph_count);
      if (t_paragraph == nullptr) return false;
      const KyParagraphStyle &s = p_record.paragraph_style;
      if (p_record.has_paragraph_style != 0 || x.effective) {
        if (KyArray *t_style = NewArrayAt(x, *t_paragraph, "style")) FillParagraphStyle(x, *t_style, s);
      }
      if (p_record.has_paragraph_style != 0 && (s.set2 & kKyParagraphStyleMetadata) != 0)
        SetName(x, *t_paragraph, "metadata", s.metadata);
      // The hidden mark is stored beside "style", not in it, and is tested even when the record
      // has no paragraph style of its own.
      if ((s.switches & kKyParagraphSwitchHidden) != 0) SetCString(x, *t_paragraph, "hidden", "true");
      x.runs = NewArrayAt(x, *t_paragraph, "runs");
      x.run_count = 0;
      // Without this reset, a line break at the start of a paragraph would be added to the last
      // run of the paragraph before.
      x.last_run = nullptr;
      break;
    }
    case kKyExportKindNativeRun:
    case kKyExportKindUnicodeRun: {
      // A run needs an open paragraph; runs is null before the first paragraph start and after a
      // failure to make the array.
      if (x.runs == nullptr) return false;
      KyArray *t_run = NewArrayAtIndex(x, *x.runs, ++x.run_count);
      if (t_run == nullptr) return false;
      // Remembered so that a later line break is added under the same key and in the same unit
      // width as this run's text.
      x.last_unicode = p_kind == kKyExportKindUnicodeRun;
      SetText(x, *t_run, x.last_unicode ? "unicodeText" : "text", KyStringSliceMake(p_record.text, p_record.length));
      if ((p_record.char_style.set & kKyCharStyleMetadata) != 0) SetName(x, *t_run, "metadata", p_record.char_style.metadata);
      if (p_record.has_char_style != 0 || x.effective) {
        if (KyArray *t_style = NewArrayAt(x, *t_run, "style")) FillRunStyle(x, *t_style, p_record.char_style);
      }
      x.last_run = t_run;
      break;
    }
    case kKyExportKindLineBreak: {
      if (x.runs == nullptr) return false;
      // A break with no run before it gets a run of its own, without a style. As last_run stays
      // null, a second break straight after makes another such run.
      if (x.last_run == nullptr) {
        KyArray *t_run = NewArrayAtIndex(x, *x.runs, ++x.run_count);
        if (t_run == nullptr) return false;
        SetCString(x, *t_run, "text", "\v");
        break;
      }
      const char *t_key = x.last_unicode ? "unicodeText" : "text";
      KyArrayEntry *t_entry = x.last_run->lookup(KyStringSliceFromCString(t_key), true, true);
      if (t_entry == nullptr) return x.ok = false;
      // The old text still belongs to the entry, so the longer copy is built in a new block before
      // the entry's value is replaced. A native "ab" grows from 2 to 3 bytes, the same text in
      // UTF-16 from 4 to 6.
      const KyStringSlice t_old = t_entry->value.getstring();
      const uint32_t t_add = x.last_unicode ? 2 : 1;
      char *t_bytes = nullptr;
      if (!KyMemoryAllocate(t_old.length + t_add + 1, t_bytes)) return x.ok = false;
      if (t_old.length != 0) memcpy(t_bytes, t_old.chars, t_old.length);
      t_bytes[t_old.length] = '\v';
      // The second byte of the UTF-16 unit; the low byte comes first, so the unit is 0x000B.
      if (x.last_unicode) t_bytes[t_old.length + 1] = 0;
      t_entry->value.adoptbuffer(t_bytes, t_old.length + t_add);
      break;
    }
    default: break;
  }
  return x.ok;
}

// ---------------------------------------------------------------------------
// Import

KyArray *ArrayOf(KyVariableValue *p_value) { return p_value != nullptr ? p_value->getarray() : nullptr; }

// Looks a key up without making it, and answers null when it is absent. ArrayOf and ElementText
// both accept that null, which lets the import chain these calls for optional keys.
KyVariableValue *Element(KyArray &p_array, const char *p_key) {
  KyArrayEntry *t_entry = p_array.lookup(KyStringSliceFromCString(p_key), false, false);
  return t_entry != nullptr ? &t_entry->value : nullptr;
}

// The element's text (numbers as text); false when it is an array.
bool ElementText(KyVariableValue *p_value, KyEvalContext &r_text) {
  if (p_value == nullptr || p_value->isarray()) return false;
  return p_value->fetch(r_text, false) && r_text.ensurestring();
}

// State of one import. Paragraphs collect in ring, and ok turns false when one cannot be made or
// filled, which ends the walk and discards the whole ring.
struct StyledImport {
  KyField *field;
  KyParagraphRing ring;
  bool ok = true;
};

// The names a run's style makes, released once the run holds its own.
struct RunNames {
  // One slot for each name ReadRunStyle can make: 0 metadata, 1 font, 2 link text, 3 image source.
  // The style only borrows these pointers, so this object must live as long as the style is in
  // use.
  KyName *names[4] = {};
  ~RunNames() {
    for (KyName *t_name : names) KyNameRelease(t_name);
  }
};

// Builds a run's style from its "style" array. Values that are missing or do not parse leave their
// bit clear, so one bad key does not spoil the others.
void ReadRunStyle(KyArray *p_style, KyVariableValue *p_metadata, KyCharStyle &r_style, RunNames &x_names) {
  r_style = KyCharStyle{};
  KyEvalContext t_text;
  // Makes a name in its slot and sets the bit only on success; empty text counts as not given.
  auto name = [&](uint32_t p_slot, const KyStringSlice &p_value, uint16_t p_bit, KyName *&r_name) {
    if (p_value.length == 0 || !KyNameCreateWithSlice(p_value, x_names.names[p_slot])) return;
    r_name = x_names.names[p_slot];
    r_style.set |= p_bit;
  };
  // Metadata is an element of the run itself, not of its style, so it is read before the return
  // for a run without a style.
  if (ElementText(p_metadata, t_text)) name(0, t_text.getstring(), kKyCharStyleMetadata, r_style.metadata);
  if (p_style == nullptr) return;
  struct ColorKey {
    const char *key;
    uint16_t bit;
    uint32_t *slot;
  } const kColors[] = {{"textColor", kKyCharStyleTextColor, &r_style.text_color},
                       {"backgroundColor", kKyCharStyleBackColor, &r_style.background_color}};
  for (const ColorKey &c : kColors) {
    KyColor t_color{};
    // The parsed channels are 16 bits wide and the top 8 bits of each are kept: red 0xFFFF, green
    // 0x8080 and blue 0 pack to 0xFF8000.
    if (ElementText(Element(*p_style, c.key), t_text) && KyScreen::parsecolor(t_text.getstring(), t_color, nullptr)) {
      *c.slot = ((t_color.red >> 8) << 16) | ((t_color.green >> 8) << 8) | (t_color.blue >> 8);
      r_style.set |= c.bit;
    }
  }
  if (ElementText(Element(*p_style, "textShift"), t_text) && t_text.ensurenumber()) {
    // Rounds to a whole number, then clamps before the narrowing cast: 2.5 becomes 3 and 40000
    // becomes 32767.
    const double t_shift = std::round(t_text.getnumber());
    r_style.text_shift = static_cast<int16_t>(t_shift < -32767 ? -32767 : t_shift > 32767 ? 32767 : t_shift);
    r_style.set |= kKyCharStyleTextShift;
  }
  if (ElementText(Element(*p_style, "textFont"), t_text)) {
    KyStringSlice t_font = t_text.getstring();
    // Cuts the name at the first comma, so "Face,Extra" becomes "Face". Shortening the slice also
    // ends the loop.
    for (uint32_t i = 0; i < t_font.length; i++)
      if (t_font.chars[i] == ',') t_font.length = i;
    name(1, t_font, kKyCharStyleTextFont, r_style.text_font);
  }
  if (ElementText(Element(*p_style, "textSize"), t_text) && t_text.ensurenumber()) {
    const double t_size = t_text.getnumber();
    // Unlike the shift, a size is not rounded or clamped: 12.5, 0 and 70000 are all ignored and
    // the run keeps no size of its own.
    if (t_size == std::floor(t_size) && t_size > 0 && t_size <= 65535) {
      r_style.text_size = static_cast<uint16_t>(t_size);
      r_style.set |= kKyCharStyleTextSize;
    }
  }
  if (ElementText(Element(*p_style, "textStyle"), t_text)) {
    KyTextAttributeValue t_value{};
    if (KyTextAttsParse(kKyPropertyTextStyle, t_text.getstring(), t_value)) {
      r_style.text_style = t_value.style;
      r_style.set |= kKyCharStyleTextStyle;
    }
  }
  if (ElementText(Element(*p_style, "linkText"), t_text)) name(2, t_text.getstring(), kKyCharStyleLinkText, r_style.link_text);
  if (ElementText(Element(*p_style, "imageSource"), t_text))
    name(3, t_text.getstring(), kKyCharStyleImageSource, r_style.image_source);
}

bool IsLineFeed(const char *p_at, bool p_unicode) {
  if (!p_unicode) return *p_at == '\n';
  uint16_t t_unit;
  // Copied out because the text bytes need not be aligned for a 16-bit read.
  memcpy(&t_unit, p_at, 2);
  return t_unit == 10;
}

// Adds one run's text to the last paragraph of the ring, starting a new paragraph at each line
// feed. The ring must already hold a paragraph, as the line feed branch dereferences the last one;
// ImportElements sees to that before it calls.
void ImportRun(StyledImport &x, KyArray &p_run, uint32_t p_depth) {
  if (p_depth > kKyStyledTextMaxDepth || !x.ok) return;
  // A numbered array in place of a run is a list of runs, walked one level deeper.
  if (p_run.isvector()) {
    for (uint32_t i = 1; i <= p_run.getcount(); i++) {
      KyArrayEntry *t_entry = p_run.lookupindex(i, false);
      if (KyArray *t_inner = t_entry != nullptr ? ArrayOf(&t_entry->value) : nullptr) ImportRun(x, *t_inner, p_depth + 1);
    }
    return;
  }
  KyEvalContext t_text;
  bool t_unicode = false;
  KyVariableValue *t_value = Element(p_run, "text");
  // The key "unicodeText" is consulted only when "text" is absent; an empty "text" ends the run
  // without a look at the other.
  if (t_value == nullptr) {
    t_value = Element(p_run, "unicodeText");
    t_unicode = true;
  }
  if (!ElementText(t_value, t_text) || t_text.getstring().length == 0) return;
  KyCharStyle t_style;
  RunNames t_names;
  ReadRunStyle(ArrayOf(Element(p_run, "style")), Element(p_run, "metadata"), t_style, t_names);
  const KyStringSlice t_bytes = t_text.getstring();
  const uint32_t t_unit = t_unicode ? 2 : 1;
  // An odd last byte of UTF-16 text is dropped, so 7 bytes are read as 6.
  const uint32_t t_length = t_unicode ? t_bytes.length & ~1u : t_bytes.length;
  uint32_t t_start = 0;
  // The loop runs one step past the last unit so that the end closes the final piece as a line
  // feed does. In "ab\ncd" it appends "ab" at i = 2, starts a paragraph, and appends "cd" at i =
  // 5. Text that ends in a line feed leaves an empty paragraph behind it.
  for (uint32_t i = 0; i <= t_length && x.ok; i += t_unit) {
    const bool t_end = i == t_length;
    if (!t_end && !IsLineFeed(t_bytes.chars + i, t_unicode)) continue;
    if (i > t_start && !KyTextImportAppendText(x.ring, &t_style, t_bytes.chars + t_start, i - t_start, t_unicode))
      x.ok = false;
    if (!t_end) {
      // Fetched before the new paragraph is made, since afterwards the ring's last paragraph would
      // be the new one.
      KyParagraph *t_last = x.ring.last();
      KyParagraph *t_new = KyTextImportNewParagraph(x.field, x.ring, nullptr);
      if (t_new == nullptr || !t_new->copyattributes(*t_last)) x.ok = false;
      if (t_new != nullptr && t_new->hasattributes()) t_new->setlistindex(0);
    }
    t_start = i + t_unit;
  }
}

// Accepts a numbered array, an empty array, or an empty string, which stands for no runs. Anything
// else makes the caller skip the element before a paragraph has been made for it.
bool RunsShapeOk(KyVariableValue *p_runs) {
  if (p_runs == nullptr) return true;
  if (KyArray *t_runs = p_runs->getarray()) return t_runs->isvector() || t_runs->getcount() == 0;
  return p_runs->hasstring() && p_runs->getstring().length == 0 && !p_runs->hasnumber();
}

// Sorts each element by shape: a numbered array is a nested list, an array with "runs" is a
// paragraph, and any other array is a bare run. Neighbouring bare runs share a paragraph, so run,
// run, paragraph, run gives three paragraphs. The flag p_need_paragraph says that the next bare
// run must open one.
void ImportElements(StyledImport &x, KyArray &p_array, bool p_need_paragraph, uint32_t p_depth) {
  if (p_depth > kKyStyledTextMaxDepth) return;
  const uint32_t t_count = p_array.getcount();
  for (uint32_t i = 1; i <= t_count && x.ok; i++) {
    KyArrayEntry *t_entry = p_array.lookupindex(i, false);
    KyArray *t_element = t_entry != nullptr ? ArrayOf(&t_entry->value) : nullptr;
    if (t_element == nullptr) continue;
    if (t_element->isvector()) {
      // The flag goes down by value, so a paragraph opened inside the nested list does not clear
      // it here.
      ImportElements(x, *t_element, p_need_paragraph, p_depth + 1);
      continue;
    }
    KyArrayEntry *t_runs_entry = t_element->lookup(KyStringSliceFromCString("runs"), false, false);
    if (t_runs_entry != nullptr) {
      if (!RunsShapeOk(&t_runs_entry->value)) continue;
      // Made even when there are no runs, so an empty paragraph survives the import.
      KyParagraph *t_paragraph = KyTextImportNewParagraph(x.field, x.ring, nullptr);
      if (t_paragraph == nullptr) {
        x.ok = false;
        return;
      }
      if (KyArray *t_style = ArrayOf(Element(*t_element, "style"))) t_paragraph->setfromarray(*t_style);
      KyEvalContext t_metadata;
      if (ElementText(Element(*t_element, "metadata"), t_metadata))
        t_paragraph->setattribute(kKyPropertyMetadata, t_metadata.getstring());
      if (KyArray *t_runs = t_runs_entry->value.getarray())
        for (uint32_t j = 1; j <= t_runs->getcount(); j++) {
          KyArrayEntry *t_run = t_runs->lookupindex(j, false);
          if (KyArray *t_run_array = t_run != nullptr ? ArrayOf(&t_run->value) : nullptr)
            ImportRun(x, *t_run_array, p_depth + 1);
        }
      // This paragraph is complete; a bare run after it must not be added to it.
      p_need_paragraph = true;
      continue;
    }
    if (p_need_paragraph) {
      if (KyTextImportNewParagraph(x.field, x.ring, nullptr) == nullptr) {
        x.ok = false;
        return;
      }
      p_need_paragraph = false;
    }
    ImportRun(x, *t_element, p_depth + 1);
  }
}

}  // namespace

// Builds the array for part of a card's text. On failure the half-built result is freed and
// r_value is left as it was.
bool KyField::exportcardstyledtext(uint32_t p_card_id, KyEvalContext &r_value, uint32_t p_start, uint32_t p_end,
                                   bool p_formatted, bool p_effective) {
  KyParagraph *t_ring = getparagraphs(p_card_id);
  if (t_ring == nullptr) return false;
  StyledExport t_export;
  t_export.effective = p_effective;
  if (!KyVariableValueCreate(t_export.result)) return false;
  if (!t_export.result->setnewarray(16)) {
    KyVariableValueFree(t_export.result);
    return false;
  }
  const uint32_t t_flags = kKyExportParagraphs | kKyExportRuns | kKyExportParagraphStyles | kKyExportCharStyles |
                           (p_effective ? uint32_t{kKyExportEffective} : 0u) | (p_formatted ? uint32_t{kKyExportLines} : 0u);
  exportparagraphs(t_flags, t_ring, p_start, p_end, ExportCallback, &t_export);
  // The callback reports its failures through ok, which is why the walk's outcome is judged here.
  if (!t_export.ok) {
    KyVariableValueFree(t_export.result);
    return false;
  }
  r_value.setarray(t_export.result, true);
  return true;
}

// Answers an empty ring for a value that is not a numbered array and for an import that failed, so
// the caller cannot tell these from an array without usable elements.
KyParagraphRing KyField::importstyledtext(KyEvalContext &p_value) {
  KyVariableValue *t_value = p_value.getarray();
  KyArray *t_array = t_value != nullptr ? t_value->getarray() : nullptr;
  if (t_array == nullptr || !t_array->isvector()) return KyParagraphRing();
  StyledImport t_import;
  t_import.field = this;
  // Starts with the flag set, because the ring is still empty and a leading bare run needs a
  // paragraph to go into.
  ImportElements(t_import, *t_array, true, 0);
  if (!t_import.ok) return KyParagraphRing();
  return std::move(t_import.ring);
}
