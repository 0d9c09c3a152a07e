/*
 * Turns menu text, one item per line, into KyMenuItem records handed to a callback, and maps key
 * names to key codes and back. KyMenuParse cuts out a line, makes a native copy of it and runs two
 * steps over that copy: ParseMarks takes the leading tabs and marks, then ParseItem writes the
 * label over the same buffer and passes what follows "/" to ParseAccelerator. The order matters,
 * because ParseItem starts where ParseMarks stopped. The item's text slices point into buffers
 * that are freed after the callback returns.
 */
#include "controls/menu_item.h"

#include <cctype>
#include <cstring>

#include "core/charsets.h"
#include "core/memory.h"

namespace {

// Names may share a key: "f11" and "l1" both give 0xFFC8, while 0xFFC8 gives back "f11", the
// earlier row. Reordering rows can therefore change the name shown for a key.
struct KeyName {
  uint32_t key;
  const char *name;
};

// Searched in this order: the first row of a key gives its name.
const KeyName kKeyNames[] = {
    {0xFFBE, "f1"}, {0xFFBF, "f2"}, {0xFFC0, "f3"}, {0xFFC1, "f4"}, {0xFFC2, "f5"}, {0xFFC3, "f6"},
    {0xFFC4, "f7"}, {0xFFC5, "f8"}, {0xFFC6, "f9"}, {0xFFC7, "f10"}, {0xFFC8, "f11"}, {0xFFC8, "l1"},
    {0xFFC9, "f12"}, {0xFFC9, "l2"}, {0xFFCA, "f13"}, {0xFFCA, "l3"}, {0xFFCB, "f14"}, {0xFFCB, "l4"},
    {0xFFCC, "f15"}, {0xFFCC, "l5"}, {0xFFCD, "f16"}, {0xFFCD, "l6"}, {0xFFCE, "f17"}, {0xFFCE, "l7"},
    {0xFFCF, "f18"}, {0xFFCF, "l8"}, {0xFFD0, "f19"}, {0xFFD0, "l9"}, {0xFFD1, "f20"}, {0xFFD1, "l10"},
    {0xFFD2, "f21"}, {0xFFD2, "r1"}, {0xFFD3, "f22"}, {0xFFD3, "r2"}, {0xFFD4, "f23"}, {0xFFD4, "r3"},
    {0xFFD5, "f24"}, {0xFFD5, "r4"}, {0xFFD6, "f25"}, {0xFFD6, "r5"}, {0xFFD7, "f26"}, {0xFFD7, "r6"},
    {0xFFD8, "f27"}, {0xFFD8, "r7"}, {0xFFD9, "f28"}, {0xFFD9, "r8"}, {0xFFDA, "f29"}, {0xFFDA, "r9"},
    {0xFFDB, "f30"}, {0xFFDB, "r10"}, {0xFFDC, "f31"}, {0xFFDC, "r11"}, {0xFFDD, "f32"}, {0xFFDD, "r12"},
    {0xFFDE, "r13"}, {0xFFDE, "f33"}, {0xFFDF, "f34"}, {0xFFDF, "r14"}, {0xFFE0, "f35"}, {0xFFE0, "r15"},
    {0xFF08, "backspace"}, {0xFF09, "tab"}, {0xFF0A, "linefeed"}, {0xFF0B, "clear"}, {0xFF0D, "return"},
    {0xFF13, "pause"}, {0xFF14, "scroll_lock"}, {0xFF15, "sys_req"}, {0xFF1B, "escape"}, {0xFFFF, "delete"},
    {0xFF50, "home"}, {0xFF51, "left"}, {0xFF52, "up"}, {0xFF53, "right"}, {0xFF54, "down"}, {0xFF57, "end"},
    {0xFF55, "page_up"}, {0xFF55, "pgup"}, {0xFF56, "page_down"}, {0xFF56, "pgdown"}, {0xFF58, "begin"},
    {0xFF60, "select"}, {0xFF61, "print"}, {0xFF62, "execute"}, {0xFF63, "insert"}, {0xFF65, "undo"},
    {0xFF66, "redo"}, {0xFF67, "menu"}, {0xFF68, "find"}, {0xFF69, "cancel"}, {0xFF6B, "break"},
    {0xFF7E, "mode_switch"}, {0xFF7E, "script_switch"}, {0xFF7F, "num_lock"}, {0x1004FF6A, "help"},
    {0xFF80, "kp_space"}, {0xFF89, "kp_tab"}, {0xFF8D, "kp_enter"}, {0xFF8D, "enter"}, {0xFF91, "kp_f1"},
    {0xFF92, "kp_f2"}, {0xFF93, "kp_f3"}, {0xFF94, "kp_f4"}, {0xFF95, "kp_begin"}, {0xFF96, "kp_home"},
    {0xFF97, "kp_left"}, {0xFF98, "kp_up"}, {0xFF99, "kp_right"}, {0xFF9A, "kp_down"}, {0xFF9D, "kp_end"},
    {0xFF9E, "kp_insert"}, {0xFF9F, "kp_delete"}, {0xFF9B, "kp_page_up"}, {0xFF9C, "kp_page_down"},
    {0xFFBD, "kp_equal"}, {0xFFAA, "kp_multiply"}, {0xFFAB, "kp_add"}, {0xFFAC, "kp_separator"},
    {0xFFAD, "kp_subtract"}, {0xFFAE, "kp_decimal"}, {0xFFAF, "kp_divide"}, {0xFFB0, "kp_0"},
    {0xFFB1, "kp_1"}, {0xFFB2, "kp_2"}, {0xFFB3, "kp_3"}, {0xFFB4, "kp_4"}, {0xFFB5, "kp_5"},
    {0xFFB6, "kp_6"}, {0xFFB7, "kp_7"}, {0xFFB8, "kp_8"}, {0xFFB9, "kp_9"}, {0x20, "space"},
};

// length must equal the length of word, as the parser does not measure it. A length of 1 marks a
// symbol, which needs no space after it; longer words do.
struct ModifierWord {
  uint8_t bit;
  uint8_t length;
  const char *word;
};

const ModifierWord kModifierWords[] = {
    {1, 5, "shift"}, {1, 1, "@"},   {4, 6, "option"}, {4, 3, "opt"}, {4, 3, "alt"},     {4, 1, "#"},
    {2, 7, "control"}, {2, 4, "ctrl"}, {2, 1, "%"},  {2, 7, "command"}, {2, 3, "cmd"}, {2, 1, "^"},
};

// One line being parsed: a native working copy, edited in place.
struct Line {
  char *chars;
  uint32_t length;

  // p_at + p_count must not exceed length, or the unsigned subtraction wraps. The ranges overlap,
  // hence memmove.
  void remove(uint32_t p_at, uint32_t p_count) {
    memmove(chars + p_at, chars + p_at + p_count, length - p_at - p_count);
    length -= p_count;
  }
};

// Leading tabs, "!" and "(" prefixes; answers where the scan stopped (the
// characters before it stay in the label as they are).
uint32_t ParseMarks(Line &x_line, KyMenuItem &x_item) {
  // For "\t\t!cBold" in a mode that does not keep tabs, the run of tabs is cut and gives depth 2,
  // "!c" is cut and sets ticked, and the scan stops at 0 with "Bold" left in the line.
  const bool t_option = x_item.menu_mode == kKyMenuModeOption;
  const bool t_keep_tabs = t_option || x_item.menu_mode == kKyMenuModeComboBox;
  uint32_t i = 0;
  while (i < x_line.length) {
    const char c = x_line.chars[i];
    if (c == '\t') {
      if (x_item.depth == 0 && !t_keep_tabs) {
        uint32_t t_run = 0;
        while (i + t_run < x_line.length && x_line.chars[i + t_run] == '\t') t_run++;
        x_line.remove(i, t_run);
        x_item.depth = t_run;
      } else {
        i++;
      }
      continue;
    }
    if (c == '!' && !t_option && i + 1 < x_line.length && x_item.ticked == 0 && x_item.radio == 0) {
      const char t_mark = x_line.chars[i + 1];
      // A doubled "!" leaves one in the label and the scan goes on behind it: "!!(Bold" becomes
      // the disabled item "!Bold".
      if (t_mark == '!') {
        x_line.remove(i, 1);
        i++;
        continue;
      }
      x_line.remove(i, 2);
      switch (t_mark) {
        case 'c': x_item.ticked = 1; break;
        case 'n': break;
        case 'r':
          x_item.radio = 1;
          x_item.ticked = 1;
          break;
        // Whatever other character follows "!" is cut as well and makes an unticked radio item.
        // After "!n" both fields are still zero, so one more "!" mark can follow.
        default: x_item.radio = 1; break;
      }
      continue;
    }
    if (c == '(' && x_item.disabled == 0) {
      x_line.remove(i, 1);
      // The length is tested again because the first "(" is already gone. "((" leaves one in the
      // label; a single one disables the item.
      if (i < x_line.length && x_line.chars[i] == '(')
        i++;
      else
        x_item.disabled = 1;
      continue;
    }
    break;
  }
  return i;
}

void ParseAccelerator(const char *p_part, uint32_t p_length, KyMenuItem &x_item) {
  // Searches from the end, so the last "|" starts the tag: "S|save" gives the tag "save" and
  // leaves "S" as the key. A "|" at the very end starts no tag and stays as key text.
  for (uint32_t i = p_length; i > 0; i--) {
    if (p_part[i - 1] != '|') continue;
    if (i < p_length) {
      x_item.tag = KyStringSliceMake(p_part + i, p_length - i);
      p_length = i - 1;
    }
    break;
  }
  // In the other modes the part after "/" can still supply a tag, but no accelerator.
  if (x_item.menu_mode != kKyMenuModePulldown && x_item.menu_mode != kKyMenuModeTabbed) return;

  // A lone character implies the command modifier; longer text has to name its modifiers.
  uint32_t t_modifiers = p_length == 1 ? uint32_t{kKyMenuModifierCommand} : 0u;
  uint32_t k = 0;
  // Stops with one character left, so the last character is kept for the key even if it is a
  // modifier symbol: "^^" is the modifier "^" with the key "^".
  while (p_length - k > 1) {
    if (p_part[k] == ' ') {
      k++;
      continue;
    }
    const ModifierWord *t_match = nullptr;
    bool t_stop = false;
    for (const ModifierWord &t_word : kModifierWords) {
      if (t_word.length == 1) {
        if (p_part[k] != t_word.word[0]) continue;
        // A symbol whose modifier is already set ends the modifiers, and the rest is read as the
        // key.
        if ((t_modifiers & t_word.bit) != 0) t_stop = true;
        t_match = &t_word;
        break;
      }
      // Requiring a space after the word keeps "opt" from matching the start of "option".
      if (k + t_word.length < p_length && p_part[k + t_word.length] == ' ' &&
          KyMemoryCompareCaseless(p_part + k, t_word.word, t_word.length) == 0) {
        t_match = &t_word;
        break;
      }
    }
    if (t_match == nullptr || t_stop) break;
    t_modifiers |= t_match->bit;
    k += t_match->length;
  }

  const char *t_key_text = p_part + k;
  const uint32_t t_key_length = p_length - k;
  uint32_t t_key = 0;
  if (t_key_length == 1) {
    t_key = static_cast<uint8_t>(t_key_text[0]);
  } else if (t_key_length > 1) {
    t_key = KyMenuKeyFromName(KyStringSliceMake(t_key_text, t_key_length));
    // An unknown key name leaves no accelerator at all, so the modifiers read so far are dropped
    // too.
    if (t_key == 0)
      t_modifiers = 0;
    else
      x_item.accelerator_name = KyStringSliceMake(t_key_text, t_key_length);
  }
  // Shift is kept for letters and for keys above 255. "shift 1" loses it, while "shift F5", key
  // 0xFFC2, keeps it.
  if (t_key <= 255 && !islower(tolower(static_cast<int>(t_key)))) t_modifiers &= ~kKyMenuModifierShift;
  x_item.accelerator = t_key;
  x_item.modifiers = t_modifiers;
}

// An "&" just before the label's end ("&/") marks no letter.
void SetLabel(char *p_text, uint32_t p_length, KyMenuItem &x_item) {
  x_item.label = KyStringSliceMake(p_text, p_length);
  if (x_item.mnemonic > p_length) x_item.mnemonic = 0;
}

// The label (escapes, mnemonic) written over the line itself from the
// scan position on; the accelerator part follows the label in the buffer.
void ParseItem(Line &x_line, uint32_t p_start, KyMenuItem &x_item) {
  const bool t_option = x_item.menu_mode == kKyMenuModeOption;
  char *t_text = x_line.chars;
  const uint32_t t_length = x_line.length;
  // t_out does not pass j, since each step writes at most one character and reads at least one.
  // Text not yet read, the accelerator part included, is therefore intact.
  uint32_t t_out = p_start;
  uint32_t j = p_start;
  bool t_have_mnemonic = false;
  while (j < t_length) {
    const char c = t_text[j];
    const bool t_has_next = j + 1 < t_length;
    if (c == '\\' && t_has_next) {
      t_text[t_out++] = t_text[j + 1];
      j += 2;
      continue;
    }
    if (!t_option || c == '(') {
      // Must come before the tests for a single "&" or "/", or a doubled mark would be taken as a
      // mnemonic or as the label's end. In option mode just "((" is folded.
      if ((c == '(' || c == '!' || c == '&' || c == '/') && t_has_next && t_text[j + 1] == c) {
        t_text[t_out++] = c;
        j += 2;
        continue;
      }
    }
    if (!t_option && c == '&' && !t_have_mnemonic && t_has_next) {
      t_have_mnemonic = true;
      // Counted from 1 in the finished label, with 0 for none: "Save &As" gives the label "Save
      // As" and mnemonic 6. Later single "&" characters stay as text.
      x_item.mnemonic = t_out + 1;
      j++;
      continue;
    }
    if (!t_option && c == '/') {
      SetLabel(t_text, t_out, x_item);
      ParseAccelerator(t_text + j + 1, t_length - j - 1, x_item);
      return;
    }
    t_text[t_out++] = c;
    j++;
  }
  SetLabel(t_text, t_out, x_item);
}

// The line as native text in a new buffer.
bool NativeCopy(const char *p_chars, uint32_t p_length, bool p_is_unicode, Line &r_line) {
  // Counts characters, not bytes. The extra element in the allocations keeps them above zero for
  // an empty line.
  const uint32_t t_count = p_is_unicode ? p_length / 2 : p_length;
  char *t_chars = nullptr;
  if (!KyMemoryAllocate(t_count + 1, t_chars)) return false;
  KyOwnedBlock<char> t_owned(t_chars);
  if (p_is_unicode) {
    uint16_t *t_units = nullptr;
    if (!KyMemoryNewUInt16Array(t_count + 1, t_units)) return false;
    KyOwnedBlock<uint16_t> t_owned_units(t_units);
    // Copied first because p_chars is a byte pointer and need not be aligned for 16-bit reads.
    memcpy(t_units, p_chars, t_count * 2);
    KyWideToWindows1252(t_units, t_count * 2, t_chars, t_count);
  } else {
    memcpy(t_chars, p_chars, t_count);
  }
  // The caller frees the line.
  r_line.chars = t_owned.release();
  r_line.length = t_count;
  return true;
}

}  // namespace

// The length is compared first, so the slice needs no terminator. Case does not matter, and 0
// means no such name.
uint32_t KyMenuKeyFromName(const KyStringSlice &p_name) {
  for (const KeyName &t_row : kKeyNames)
    if (strlen(t_row.name) == p_name.length &&
        KyMemoryCompareCaseless(t_row.name, p_name.chars, p_name.length) == 0)
      return t_row.key;
  return 0;
}

const char *KyMenuKeyToName(uint32_t p_key) {
  for (const KeyName &t_row : kKeyNames)
    if (t_row.key == p_key) return t_row.name;
  return nullptr;
}

// Calls begin, then item for each line, then end, which comes even after memory ran out. "A\n\nB"
// gives three items, the middle one empty; a final line feed adds none, and empty text gives none.
// False means that the items may be incomplete.
bool KyMenuParse(const KyStringSlice &p_text, KyMenuItemCallback *p_callback, bool p_is_unicode,
                 uint8_t p_menu_mode) {
  p_callback->begin();
  bool t_any_tag = false;
  bool t_ok = true;
  const uint32_t t_unit = p_is_unicode ? 2 : 1;
  // Drops an odd last byte of UTF-16 text (7 becomes 6), so reading the byte at t_end + 1 below
  // stays inside the text.
  const uint32_t t_length = p_text.length - p_text.length % t_unit;
  uint32_t t_start = 0;
  while (t_ok && t_start < t_length) {
    uint32_t t_end = t_start;
    while (t_end < t_length) {
      const bool t_feed = p_is_unicode ? (static_cast<uint8_t>(p_text.chars[t_end]) == '\n' &&
                                          p_text.chars[t_end + 1] == 0)
                                       : p_text.chars[t_end] == '\n';
      if (t_feed) break;
      t_end += t_unit;
    }

    KyMenuItem t_item;
    // The parse steps rely on zeros: a depth, ticked, radio or disabled that is already set
    // changes how marks are read.
    memset(&t_item, 0, sizeof(t_item));
    t_item.is_unicode = p_is_unicode ? 1 : 0;
    t_item.menu_mode = p_menu_mode;
    Line t_line = {nullptr, 0};
    if (!NativeCopy(p_text.chars + t_start, t_end - t_start, p_is_unicode, t_line)) {
      t_ok = false;
      break;
    }
    KyOwnedBlock<char> t_line_chars(t_line.chars);
    ParseItem(t_line, ParseMarks(t_line, t_item), t_item);
    const bool t_has_tag = t_item.tag.length != 0;
    uint16_t *t_wide = nullptr;
    KyOwnedBlock<uint16_t> t_owned_wide;
    if (p_is_unicode) {
      // The label goes back to UTF-16; a tag taken from it follows.
      if (!KyMemoryNewUInt16Array(t_item.label.length + 1, t_wide)) {
        t_ok = false;
        break;
      }
      t_owned_wide.reset(t_wide);
      KyWindows1252ToWide(t_item.label.chars, t_item.label.length, t_wide, t_item.label.length * 2);
      // The length is in bytes from here on, twice the character count, while mnemonic still
      // counts characters.
      t_item.label = KyStringSliceMake(reinterpret_cast<const char *>(t_wide), t_item.label.length * 2);
    }
    if (!t_has_tag) t_item.tag = t_item.label;
    // The slices are good for the length of this call, as both buffers are freed right after it. A
    // callback has to copy what it keeps.
    p_callback->item(t_item);
    t_owned_wide.reset();
    t_line_chars.reset();
    if (t_has_tag) t_any_tag = true;
    t_start = t_end + t_unit;
  }
  // Reports whether a line had a tag of its own; tags filled in from the label do not count.
  p_callback->end(t_any_tag);
  return t_ok;
}
