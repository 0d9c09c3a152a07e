// Text style words and the text attribute properties as texts.
//
// Rules kept here:
// - style words of a textStyle list apply in order: "bold,plain" is plain,
//   "plain,bold" is bold; "box" and "threedbox" replace each other in a
//   list, but setting one kind by name does not clear the other;
// - blanks after a comma are skipped, blanks before one belong to the word;
// - a font name is cut at its first comma ("Arial,unicode" names Arial).
#include "objects/text_styles.h"

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/string_slice.h"

namespace {

// The index is the number stored in the style word, so the order here is data. Both tables start
// with "undefined"; a style list tries the weights first, so that word sets the weight to 0 and
// leaves the width alone.
const char *const kWeightNames[10] = {"undefined", "ultralight", "extralight", "light",     "semilight",
                                      "medium",    "demibold",   "bold",       "extrabold", "ultrabold"};
const char *const kWidthNames[10] = {"undefined", "ultracondensed", "extracondensed", "condensed",     "semicondensed",
                                     "normal",    "semiexpanded",   "expanded",       "extraexpanded", "ultraexpanded"};

// Indexes into the two tables above; they must change together.
enum : uint16_t {
  kWeightMedium = 5,
  kWeightBold = 7,
  kWidthCondensed = 3,
  kWidthNormal = 5,
  kWidthExpanded = 7,
};

bool Is(const KyStringSlice &p_text, const char *p_word) {
  return p_text.isequalto(KyStringSliceFromCString(p_word));
}

// Answers the index or -1. Index 0 is a real match, so callers test for >= 0.
int32_t FindName(const KyStringSlice &p_text, const char *const (&p_names)[10]) {
  for (int32_t i = 0; i < 10; i++)
    if (Is(p_text, p_names[i])) return i;
  return -1;
}

// A whole signed 16-bit integer, blanks around it allowed.
bool ParseInt16(const KyStringSlice &p_text, int16_t &r_value) {
  uint32_t i = 0;
  uint32_t n = p_text.length;
  while (i < n && (p_text.chars[i] == ' ' || p_text.chars[i] == '\t')) i++;
  while (n > i && (p_text.chars[n - 1] == ' ' || p_text.chars[n - 1] == '\t')) n--;
  bool t_negative = false;
  if (i < n && (p_text.chars[i] == '-' || p_text.chars[i] == '+')) {
    t_negative = p_text.chars[i] == '-';
    i++;
  }
  // Empty text, blanks alone and a sign without digits all end here.
  if (i == n) return false;
  int32_t t_value = 0;
  for (; i < n; i++) {
    char c = p_text.chars[i];
    if (c < '0' || c > '9') return false;
    t_value = t_value * 10 + (c - '0');
    // Stopping inside the loop keeps a long run of digits from overflowing t_value. 32768 itself
    // passes for now, because "-32768" is valid; the range test after the sign is applied refuses
    // it when positive.
    if (t_value > 32768) return false;
  }
  if (t_negative) t_value = -t_value;
  if (t_value > 32767 || t_value < -32768) return false;
  r_value = static_cast<int16_t>(t_value);
  return true;
}

// Works on a local copy, so r_style stays untouched when a word is refused. Empty text gives 0, no
// style of its own, while any other list starts from plain: "bold,italic" goes 0x55, 0x57, 0x157.
bool ParseStyleList(const KyStringSlice &p_text, uint16_t &r_style) {
  if (p_text.length == 0) {
    r_style = 0;
    return true;
  }
  uint16_t t_style = kKyTextStylePlain;
  uint32_t t_start = 0;
  for (;;) {
    uint32_t t_end = t_start;
    while (t_end < p_text.length && p_text.chars[t_end] != ',') t_end++;
    KyStringSlice t_word = KyStringSliceMake(p_text.chars + t_start, t_end - t_start);
    int32_t t_index;
    // Weight and width are numbers in their fields, so the old one is masked out before the new
    // one goes in. The last word wins: "bold,light" ends with weight 3, giving 0x53.
    if ((t_index = FindName(t_word, kWeightNames)) >= 0)
      t_style = static_cast<uint16_t>((t_style & ~kKyTextStyleWeightMask) | t_index);
    else if ((t_index = FindName(t_word, kWidthNames)) >= 0)
      t_style = static_cast<uint16_t>((t_style & ~kKyTextStyleWidthMask) | (t_index << 4));
    else if (Is(t_word, "oblique"))
      t_style |= kKyTextStyleOblique;
    else if (Is(t_word, "italic"))
      t_style |= kKyTextStyleItalic;
    else if (Is(t_word, "plain") || Is(t_word, "mixed"))
      t_style = kKyTextStylePlain;
    else if (Is(t_word, "box"))
      t_style = static_cast<uint16_t>((t_style | kKyTextStyleBox) & ~kKyTextStyleThreeDBox);
    else if (Is(t_word, "threedbox"))
      t_style = static_cast<uint16_t>((t_style | kKyTextStyleThreeDBox) & ~kKyTextStyleBox);
    else if (Is(t_word, "underline"))
      t_style |= kKyTextStyleUnderline;
    else if (Is(t_word, "strikeout"))
      t_style |= kKyTextStyleStrikeout;
    else if (Is(t_word, "group") || Is(t_word, "link"))
      t_style |= kKyTextStyleLink;
    else {
      // The refused word goes along as the error's token. A trailing comma leads here too, since
      // it leaves an empty word that matches no name.
      KyExecErrorAdd(kKyErrorTextBadStyle, 0, 0, t_word);
      return false;
    }
    // A word that ends at the end of the text is the last; otherwise t_end is at a comma, which is
    // stepped over.
    if (t_end >= p_text.length) break;
    t_start = t_end + 1;
    while (t_start < p_text.length && p_text.chars[t_start] == ' ') t_start++;
  }
  r_style = t_style;
  return true;
}

// x_first tells concatcstring whether a comma is due, and is cleared here so that callers can
// chain calls without tracking it.
bool AppendStyleWord(KyEvalContext &x_result, const char *p_word, bool &x_first) {
  bool t_done = x_result.concatcstring(p_word, kKyConcatDelimiterComma, x_first);
  x_first = false;
  return t_done;
}

// Writes the words in a fixed order, whatever order they were set in: weight, slant, the
// single-bit styles, then width. Medium weight and normal width are left out, so 0x157 gives
// "bold,italic" and 0x135 gives "italic,condensed".
bool FormatStyle(KyEvalContext &r_result, uint16_t p_style) {
  if (p_style == kKyTextStylePlain) {
    r_result.setstaticcstring("plain");
    return true;
  }
  r_result.setempty();
  bool t_first = true;
  uint16_t t_weight = p_style & kKyTextStyleWeightMask;
  uint16_t t_width = (p_style & kKyTextStyleWidthMask) >> 4;
  // The four-bit field can hold 10 to 15, beyond the table, so the bound is checked before
  // indexing. The width below needs the same test.
  if (t_weight != kWeightMedium && !AppendStyleWord(r_result, t_weight <= 9 ? kWeightNames[t_weight] : "undefined", t_first))
    return false;
  // Only one slant is written; italic hides oblique when both bits are set.
  if ((p_style & kKyTextStyleItalic) != 0) {
    if (!AppendStyleWord(r_result, "italic", t_first)) return false;
  } else if ((p_style & kKyTextStyleOblique) != 0) {
    if (!AppendStyleWord(r_result, "oblique", t_first)) return false;
  }
  if ((p_style & kKyTextStyleBox) != 0 && !AppendStyleWord(r_result, "box", t_first)) return false;
  if ((p_style & kKyTextStyleThreeDBox) != 0 && !AppendStyleWord(r_result, "threedbox", t_first)) return false;
  if ((p_style & kKyTextStyleUnderline) != 0 && !AppendStyleWord(r_result, "underline", t_first)) return false;
  if ((p_style & kKyTextStyleStrikeout) != 0 && !AppendStyleWord(r_result, "strikeout", t_first)) return false;
  if ((p_style & kKyTextStyleLink) != 0 && !AppendStyleWord(r_result, "link", t_first)) return false;
  if (t_width != kWidthNormal && !AppendStyleWord(r_result, t_width <= 9 ? kWidthNames[t_width] : "undefined", t_first))
    return false;
  return true;
}

}  // namespace

// Takes exactly one word and reads no list. "plain" and weight names other than "bold" are no
// kinds, so they add the error as well.
KyTextStyleKind KyTextStyleParseName(const KyStringSlice &p_name) {
  // This array and the next are matched by position, so an entry must be added to both. "group"
  // and "link" give the same kind, which KyTextStyleKindName always names "link".
  static const char *const kOrder[] = {"bold",      "condensed", "expanded",  "italic", "oblique", "box",
                                       "threedbox", "underline", "strikeout", "group",  "link"};
  static const KyTextStyleKind kKinds[] = {
      kKyTextStyleKindBold,      kKyTextStyleKindCondensed, kKyTextStyleKindExpanded,  kKyTextStyleKindItalic,
      kKyTextStyleKindOblique,   kKyTextStyleKindBox,       kKyTextStyleKindThreeDBox, kKyTextStyleKindUnderline,
      kKyTextStyleKindStrikeout, kKyTextStyleKindLink,      kKyTextStyleKindLink};
  for (uint32_t i = 0; i < sizeof(kOrder) / sizeof(kOrder[0]); i++)
    if (Is(p_name, kOrder[i])) return kKinds[i];
  KyExecErrorAdd(kKyErrorTextBadStyle, 0, 0, p_name);
  return kKyTextStyleKindNone;
}

const char *KyTextStyleKindName(uint32_t p_kind) {
  // Indexed by the kind's number, with the empty name standing for kKyTextStyleKindNone.
  static const char *const kNames[] = {"",    "bold",      "condensed", "expanded",  "italic", "oblique",
                                       "box", "threedbox", "underline", "strikeout", "link"};
  return p_kind <= kKyTextStyleKindLink ? kNames[p_kind] : "";
}

namespace {

// The mask of a kind that is a single bit. Bold, condensed and expanded are values in the weight
// and width fields, so they give 0 like unknown kinds, and callers must handle them first.
uint16_t KindBit(uint32_t p_kind) {
  switch (p_kind) {
    case kKyTextStyleKindItalic: return kKyTextStyleItalic;
    case kKyTextStyleKindOblique: return kKyTextStyleOblique;
    case kKyTextStyleKindBox: return kKyTextStyleBox;
    case kKyTextStyleKindThreeDBox: return kKyTextStyleThreeDBox;
    case kKyTextStyleKindUnderline: return kKyTextStyleUnderline;
    case kKyTextStyleKindStrikeout: return kKyTextStyleStrikeout;
    case kKyTextStyleKindLink: return kKyTextStyleLink;
    default: return 0;
  }
}

}  // namespace

// Bold, condensed and expanded match one exact value: demibold (6) and ultrabold (9) are not bold
// here, though KyTextStyleToFontFlags counts both as bold. An unknown kind answers false.
bool KyTextStyleHasKind(uint16_t p_style, uint32_t p_kind) {
  switch (p_kind) {
    case kKyTextStyleKindBold: return (p_style & kKyTextStyleWeightMask) == kWeightBold;
    case kKyTextStyleKindCondensed: return ((p_style & kKyTextStyleWidthMask) >> 4) == kWidthCondensed;
    case kKyTextStyleKindExpanded: return ((p_style & kKyTextStyleWidthMask) >> 4) == kWidthExpanded;
    default: return KindBit(p_kind) != 0 && (p_style & KindBit(p_kind)) != 0;
  }
}

void KyTextStyleSetKind(uint16_t &x_style, uint32_t p_kind, bool p_on) {
  switch (p_kind) {
    case kKyTextStyleKindBold:
      // Off means medium whatever the weight was, so a light style also becomes medium.
      x_style = static_cast<uint16_t>((x_style & ~kKyTextStyleWeightMask) | (p_on ? kWeightBold : kWeightMedium));
      return;
    case kKyTextStyleKindCondensed:
    case kKyTextStyleKindExpanded: {
      // Condensed and expanded share the width field, so setting one replaces the other. Switching
      // either off gives normal width, even if the other was set: 0x75 with condensed off becomes
      // 0x55.
      uint16_t t_width = p_on ? (p_kind == kKyTextStyleKindCondensed ? kWidthCondensed : kWidthExpanded) : kWidthNormal;
      x_style = static_cast<uint16_t>((x_style & ~kKyTextStyleWidthMask) | (t_width << 4));
      return;
    }
    default: {
      // An unknown kind has bit 0, which leaves the style as it was both for on and for off.
      uint16_t t_bit = KindBit(p_kind);
      x_style = static_cast<uint16_t>(p_on ? (x_style | t_bit) : (x_style & ~t_bit));
      return;
    }
  }
}

// Keeps only which side of medium and normal the style lies on. For example 0x156, demibold
// italic, gives bold and italic, 3. Box, underline, strikeout and link have no font flag and are
// dropped.
uint16_t KyTextStyleToFontFlags(uint16_t p_style) {
  const uint16_t t_width = (p_style & kKyTextStyleWidthMask) >> 4;
  uint16_t t_flags = 0;
  if ((p_style & kKyTextStyleWeightMask) > kWeightMedium) t_flags |= kKyFontFlagBold;
  if ((p_style & kKyTextStyleItalic) != 0) t_flags |= kKyFontFlagItalic;
  if ((p_style & kKyTextStyleOblique) != 0) t_flags |= kKyFontFlagOblique;
  if (t_width > kWidthNormal) t_flags |= kKyFontFlagExpanded;
  if (t_width < kWidthNormal) t_flags |= kKyFontFlagCondensed;
  return t_flags;
}

// Starts from plain, so absent flags mean medium weight and normal width. Flags 9, bold and
// expanded, give 0x77. The trip through flags and back loses detail: ultrabold (9) returns as bold
// (7).
uint16_t KyTextStyleFromFontFlags(uint16_t p_flags) {
  uint16_t t_style = (p_flags & kKyFontFlagItalic) != 0 ? kKyTextStylePlain | kKyTextStyleItalic : kKyTextStylePlain;
  if ((p_flags & kKyFontFlagOblique) != 0) t_style |= kKyTextStyleOblique;
  if ((p_flags & kKyFontFlagBold) != 0) t_style = static_cast<uint16_t>((t_style & ~kKyTextStyleWeightMask) | kWeightBold);
  if ((p_flags & kKyFontFlagExpanded) != 0)
    t_style = static_cast<uint16_t>((t_style & ~kKyTextStyleWidthMask) | (kWidthExpanded << 4));
  if ((p_flags & kKyFontFlagCondensed) != 0)
    t_style = static_cast<uint16_t>((t_style & ~kKyTextStyleWidthMask) | (kWidthCondensed << 4));
  return t_style;
}

// Touches only the member that belongs to the property, so one record can collect several
// properties over successive calls.
bool KyTextAttsParse(KyPropertyCode p_which, const KyStringSlice &p_value, KyTextAttributeValue &x_value) {
  switch (p_which) {
    case kKyPropertyTextAlign:
      // Left is the value with no bits set, so clearing the field already handles it. The clearing
      // comes before the word is checked, so after a false answer the flags read as left.
      x_value.flags &= ~kKyTextAlignMask;
      if (p_value.length == 0 || Is(p_value, "left")) return true;
      if (Is(p_value, "center")) {
        x_value.flags |= kKyTextAlignCenter;
      } else if (Is(p_value, "right")) {
        x_value.flags |= kKyTextAlignRight;
      } else if (Is(p_value, "justify")) {
        x_value.flags |= kKyTextAlignJustify;
      } else {
        KyExecErrorAdd(kKyErrorTextBadAlign, 0, 0);
        return false;
      }
      return true;
    case kKyPropertyTextFont: {
      // The record gives up the name it holds, so font_name must be initialised before the call.
      KyNameRelease(x_value.font_name);
      x_value.font_name = nullptr;
      uint32_t t_length = 0;
      while (t_length < p_value.length && p_value.chars[t_length] != ',') t_length++;
      // Empty text, or text that starts with a comma, is no error: the font stays null.
      if (t_length == 0) return true;
      return KyNameCreateWithChars(p_value.chars, t_length, x_value.font_name);
    }
    case kKyPropertyTextHeight:
      // Unlike a size, an empty height is an error, because ParseInt16 needs at least one digit.
      if (!ParseInt16(p_value, x_value.height)) {
        KyExecErrorAdd(kKyErrorTextBadHeight, 0, 0);
        return false;
      }
      return true;
    case kKyPropertyTextSize:
      // Empty text sets the size to 0 instead of failing.
      if (p_value.length == 0) {
        x_value.size = 0;
        return true;
      }
      if (!ParseInt16(p_value, x_value.size)) {
        KyExecErrorAdd(kKyErrorTextBadSize, 0, 0);
        return false;
      }
      return true;
    case kKyPropertyTextStyle:
      return ParseStyleList(p_value, x_value.style);
    default:
      return true;
  }
}

bool KyTextAttsFormat(KyPropertyCode p_which, KyEvalContext &r_result, const KyTextAttributeValue &p_value) {
  switch (p_which) {
    case kKyPropertyTextAlign: {
      static const char *const kAligns[] = {"left", "center", "right", "justify"};
      // The alignment bits are 9 and 10, so the shift gives 0 to 3, in the order of the names:
      // 0x400 >> 9 is 2, "right".
      r_result.setstaticcstring(kAligns[(p_value.flags & kKyTextAlignMask) >> 9]);
      return true;
    }
    case kKyPropertyTextFont:
      // A null name formats as empty text, which KyTextAttsParse turns back into null.
      if (p_value.font_name == nullptr) {
        r_result.setempty();
        return true;
      }
      r_result.setname(p_value.font_name);
      return true;
    case kKyPropertyTextHeight: return r_result.setint(p_value.height);
    case kKyPropertyTextSize: return r_result.setint(p_value.size);
    case kKyPropertyTextStyle: return FormatStyle(r_result, p_value.style);
    default:
      r_result.setempty();
      return true;
  }
}
