// Menu item strings: one item per line of a button's menu text.
//
// A line is, in order: leading tabs (the cascade depth), the prefixes "("
// (disabled) and "!" plus a letter (c ticked, r radio and ticked, n
// nothing, any other radio), the label with its escapes and the "&" before
// the mnemonic letter, then after "/" the accelerator part: modifier words,
// the key (one character or a key name) and, after the last "|", the tag.
//
// Rules kept here:
// - the parser is pure: it reads the text it is given and hands each item
//   to the callback; the slices of an item live only during that call;
// - option menus take "&", "/" and "!" literally; option menus and combo
//   boxes keep tabs in the label;
// - key and modifiers are read only for pulldown and tabbed menus;
// - an item without a tag is tagged with its label.
#ifndef KY_CONTROLS_MENU_ITEM_H
#define KY_CONTROLS_MENU_ITEM_H

#include <cstdint>

#include "core/string_slice.h"

// A button's menu mode codes (values 2 to 6 are never produced).
enum : uint8_t {
  kKyMenuModeNone = 0,
  kKyMenuModeTabbed = 1,
  kKyMenuModePulldown = 7,
  kKyMenuModePopup = 8,
  kKyMenuModeOption = 9,
  kKyMenuModeCascade = 10,
  kKyMenuModeComboBox = 11,
};

// Accelerator modifier bits.
enum : uint32_t {
  kKyMenuModifierShift = 1,
  kKyMenuModifierCommand = 2,
  kKyMenuModifierAlt = 4,
};

struct KyMenuItem {
  uint32_t depth;
  // UTF-16 when is_unicode is set (two bytes a unit, length in bytes).
  KyStringSlice label;
  uint8_t is_unicode;
  uint8_t disabled;
  uint8_t radio;
  uint8_t ticked;
  // A character code (0 to 255) or a key symbol; 0 none.
  uint32_t accelerator;
  // The key name as written, or empty when the key is one character.
  KyStringSlice accelerator_name;
  uint32_t modifiers;
  // 1-based position in the label of the mnemonic letter; 0 none.
  uint32_t mnemonic;
  // The explicit tag (native text), else the label (in the label's form).
  KyStringSlice tag;
  uint8_t tag_used;
  uint8_t menu_mode;
};

class KyMenuItemCallback {
 public:
  virtual ~KyMenuItemCallback() = default;
  virtual void begin() = 0;
  // The answer is the consumer's own; the parser goes on either way.
  virtual bool item(KyMenuItem &p_item) = 0;
  // p_any_tag: some line had an explicit, non-empty tag.
  virtual void end(bool p_any_tag) = 0;
};

// Parses every line of the text (UTF-16 when p_is_unicode) and drives the
// callback. False when memory ran out (end is still called).
bool KyMenuParse(const KyStringSlice &p_text, KyMenuItemCallback *p_callback, bool p_is_unicode,
                 uint8_t p_menu_mode);

// The key symbol of the first key-name row equal to the name (caseless);
// 0 when none.
uint32_t KyMenuKeyFromName(const KyStringSlice &p_name);
// The name of the first row with that key symbol; null when none.
const char *KyMenuKeyToName(uint32_t p_key);

#endif
