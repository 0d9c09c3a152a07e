// The properties a button answers itself; the rest go to the control base.
//
// Rules kept here:
// - a refused value adds its numbered error with the value and changes
//   nothing;
// - the label, menu text and accelerator text change encoding together:
//   setting a UTF-16 form switches all three to UTF-16, and after a change
//   they go back to native text when every one survives the round trip;
// - what needs the menus or the button drawing (the formatted size of an
//   open button) fails with kKyErrorNotAvailable until those exist.
#include <cstring>

#include "controls/button.h"
#include "core/assert.h"
#include "core/charsets.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/rows.h"
#include "core/text_utils.h"
#include "core/event_loop.h"
#include "core/screen.h"
#include "core/seam.h"
#include "objects/chunk_object_resolver.h"
#include "objects/object_hooks.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "script/global_properties.h"
#include "script/statement.h"

namespace {

// A row ties a property to one bit. The same struct serves two stores: rows of kFlagProperties
// name bits of m_flags, rows of kStateProperties bits of m_state, so a mask is only meaningful
// with the table it came from.
struct FlagProperty {
  KyPropertyCode code;
  uint32_t mask;
  bool layer;  // a change flags the layer attributes
};

// getprop and setprop both look here before their switches, so a new row is enough to make a flag
// readable and settable. A row with layer set also calls setlayerattrsdirty when the bit really
// changes.
const FlagProperty kFlagProperties[] = {
    {kKyPropertyAutoArm, kKyButtonFlagAutoArm, false},
    {kKyPropertyAutoHilite, kKyButtonFlagAutoHilite, false},
    {kKyPropertyArmBorder, kKyButtonFlagArmBorder, true},
    {kKyPropertyArmFill, kKyButtonFlagArmFill, false},
    {kKyPropertyHiliteBorder, kKyButtonFlagHiliteBorder, true},
    {kKyPropertyHiliteFill, kKyButtonFlagHiliteFill, false},
    {kKyPropertyShowHilite, kKyButtonFlagShowHilite, false},
    {kKyPropertySharedHilite, kKyButtonFlagSharedHilite, false},
    {kKyPropertyShowIcon, kKyButtonFlagShowIcon, true},
    {kKyPropertyShowName, kKyButtonFlagShowName, true},
    {kKyPropertyDefault, kKyButtonFlagDefault, false},
};

// Booleans kept in the button's state rather than its flags.
const FlagProperty kStateProperties[] = {
    {kKyPropertyArmed, kKyButtonStateArmed, false},
    {kKyPropertyVisited, kKyButtonStateVisited, false},
};

// Null when the property is not a plain flag. State booleans are not found here: setprop searches
// their table itself and getprop has a case for each.
const FlagProperty *FindFlag(KyPropertyCode p_which) { return KyFindRow(kFlagProperties, p_which); }

// Whole numbers: the largest value, the error a bad one adds, and whether a
// change redraws the button. Where each is stored is in setnumberprop.
struct NumberProperty {
  // A row only checks the value. Its property also needs a case in setnumberprop to store it and
  // one in getprop to read it back.
  KyPropertyCode code;
  uint32_t limit;
  uint16_t error;
  bool redraw;
};

// Each limit must fit the member setnumberprop casts to, since the cast there cuts silently:
// 0xFFFF for the 16-bit members, 0xFF for the mouse button and the mnemonic.
const NumberProperty kNumberProperties[] = {
    {kKyPropertyLabelWidth, 0xFFFF, kKyErrorButtonBadLabelWidth, true},
    // Only 4 bits are stored: a larger family would come back as another.
    {kKyPropertyFamily, kKyButtonMaxFamily, kKyErrorButtonBadFamily, false},
    {kKyPropertyMenuHistory, 0xFFFF, kKyErrorButtonBadMenuHistory, true},
    {kKyPropertyMenuLines, 0xFFFF, kKyErrorButtonBadMenuLines, false},
    {kKyPropertyMenuMouseButton, 0xFF, kKyErrorButtonBadMenuMouseButton, false},
    {kKyPropertyMnemonic, 0xFF, kKyErrorButtonBadMnemonic, true},
};


// The texts: which one a property sets and whether its value is UTF-16.
enum class TextTarget : uint8_t { kLabel, kMenu, kAccelerator };
// The wide field tells how to take the incoming bytes, not how the button stores them; settextprop
// brings the two together.
struct TextProperty {
  KyPropertyCode code;
  TextTarget target;
  bool wide;
};

const TextProperty kTextProperties[] = {
    {kKyPropertyLabel, TextTarget::kLabel, false},
    {kKyPropertyUnicodeLabel, TextTarget::kLabel, true},
    {kKyPropertyText, TextTarget::kMenu, false},
    {kKyPropertyUnicodeText, TextTarget::kMenu, true},
    {kKyPropertyAcceleratorText, TextTarget::kAccelerator, false},
};


// Properties of the control base that the button passes on: to its entry
// field, and whether a built menu is rebuilt to take the new look.
struct PassedProperty {
  // Rows are tried after the flags, icons, numbers and texts. The base stores the value, so a row
  // here only adds the follow-up work in the button.
  KyPropertyCode code;
  bool rebuild_menu;
};

const PassedProperty kPassedProperties[] = {
    {kKyPropertyMargins, false},   {kKyPropertyCantSelect, false}, {kKyPropertyDisabled, true},
    {kKyPropertyEnabled, true},    {kKyPropertyTextFont, true},    {kKyPropertyTextHeight, true},
    {kKyPropertyTextSize, true},   {kKyPropertyTextStyle, true},
};


// Gives the icon's slot, or -1 for a property that is no icon. Callers must test for >= 0 before
// casting to unsigned, or -1 would become a huge index into m_icons.
int IconSlot(KyPropertyCode p_which) {
  switch (p_which) {
    case kKyPropertyArmedIcon: return kKyButtonIconArmed;
    case kKyPropertyDisabledIcon: return kKyButtonIconDisabled;
    case kKyPropertyHilitedIcon: return kKyButtonIconHilite;
    case kKyPropertyIcon: return kKyButtonIconNormal;
    case kKyPropertyVisitedIcon: return kKyButtonIconVisited;
    case kKyPropertyHoverIcon: return kKyButtonIconHover;
    default: return -1;
  }
}

// The index of a name is what m_icon_gravity stores: setprop saves the position it matched and
// getprop indexes with it. Moving a name would change the meaning of values already stored, so new
// names belong at the end.
const char *const kGravityNames[] = {"",       "left",       "top",        "right",  "bottom",
                                     "topLeft", "topRight",  "bottomLeft", "bottomRight", "center",
                                     "resize", "resizeAspect", "resizeAspectFill"};

// Used in both directions: getprop goes from mode to name, setprop from name to mode.
struct ModeName {
  uint8_t mode;
  const char *name;
};

// A mode without a row reads as empty, and a word without a row sets kKyMenuModeNone instead of
// being refused.
const ModeName kModeNames[] = {{kKyMenuModeTabbed, "tabbed"}, {kKyMenuModePulldown, "pulldown"},
                               {kKyMenuModePopup, "popup"},   {kKyMenuModeOption, "option"},
                               {kKyMenuModeCascade, "cascade"}, {kKyMenuModeComboBox, "combobox"}};

// Turns the value into a string first so that the error can carry it, and returns the error status
// so callers can end with it directly. Call it before any member is changed, as a refused value
// must leave the button as it was.
KyExecStatus Refuse(uint16_t p_code, KyEvalContext &p_value) {
  p_value.ensurestring();
  KyExecErrorAdd(p_code, 0, 0, p_value.getstring());
  return kKyExecStatusError;
}

// The lengths are compared first, so a prefix does not match and the comparison stays inside both
// texts: "Menu" equals "menu", but "men" does not.
bool SliceIs(const KyStringSlice &p_text, const char *p_word) {
  return strlen(p_word) == p_text.length && KyMemoryCompareCaseless(p_text.chars, p_word, p_text.length) == 0;
}

// A whole number in 0 ... p_limit, else false.
bool ReadNumber(KyEvalContext &p_value, uint32_t p_limit, uint32_t &r_number) {
  // The range is tested before rounding, so a huge value never reaches the conversion to an
  // unsigned number. With a limit of 255, 254.6 gives 255, while 255.4 and -0.2 are refused
  // although they would round into the range.
  if (!p_value.ensurenumber()) return false;
  const double t_number = p_value.getnumber();
  // Written as a negation so that a NaN, for which every comparison is false, is refused too.
  if (!(t_number >= 0) || t_number > p_limit) return false;
  r_number = p_value.roundtouint();
  return r_number <= p_limit;
}

// Native text as UTF-16 units, in a new block (length in bytes).
bool ToWide(const char *p_chars, uint32_t p_length, KyOwnedBlock<char> &r_wide, uint32_t &r_length) {
  // The result is emptied first, so missing or empty text succeeds with a null block and length 0.
  // False therefore means only that memory ran out.
  r_wide.reset();
  r_length = 0;
  if (p_chars == nullptr || p_length == 0) return true;
  uint16_t *t_units = nullptr;
  // The extra unit holds the terminator, which r_length does not count: "abc" takes 4 units and
  // reports 6 bytes.
  if (!KyMemoryNewUInt16Array(p_length + 1, t_units)) return false;
  KyWindows1252ToWide(p_chars, p_length, t_units, p_length * 2);
  t_units[p_length] = 0;
  r_wide.reset(reinterpret_cast<char *>(t_units));
  r_length = p_length * 2;
  return true;
}

// UTF-16 text as native bytes in a new block; r_exact tells whether every
// unit had a native character.
bool ToNative(const char *p_chars, uint32_t p_length, KyOwnedBlock<char> &r_native, uint32_t &r_length,
              bool &r_exact) {
  // Starts as an empty, exact result, which is also the answer for null text or less than one
  // whole unit. On false, r_exact tells nothing, so callers must test the return value first.
  r_native.reset();
  r_length = 0;
  r_exact = true;
  if (p_chars == nullptr || p_length < 2) return true;
  // Whole units only: 7 bytes give 3 units and the odd last byte is left out.
  const uint32_t t_count = p_length / 2;
  uint16_t *t_units = nullptr;
  char *t_bytes = nullptr;
  if (!KyMemoryNewUInt16Array(t_count, t_units)) return false;
  KyOwnedBlock<uint16_t> t_owned_units(t_units);
  if (!KyMemoryAllocate(t_count + 1, t_bytes)) return false;
  KyOwnedBlock<char> t_owned_bytes(t_bytes);
  // The units are copied into an array of their own because a char pointer need not be aligned for
  // 16-bit access.
  memcpy(t_units, p_chars, t_count * 2);
  KyWideToWindows1252(t_units, t_count * 2, t_bytes, t_count);
  t_bytes[t_count] = '\0';
  uint16_t *t_back = nullptr;
  if (!KyMemoryNewUInt16Array(t_count, t_back)) return false;
  KyOwnedBlock<uint16_t> t_owned_back(t_back);
  // The round trip finds the losses: a unit with no Windows-1252 character, such as U+4E2D, cannot
  // come back as itself, so the two arrays differ and r_exact turns false. The converted bytes are
  // still handed out, and it is for the caller to decide whether a loss matters.
  KyWindows1252ToWide(t_bytes, t_count, t_back, t_count * 2);
  r_exact = memcmp(t_back, t_units, t_count * 2) == 0;
  r_native = std::move(t_owned_bytes);
  r_length = t_count;
  return true;
}

// Replaces a stored text by a copy of the chars; an empty value removes it.
bool StoreText(KyOwnedBlock<char> &x_chars, uint16_t &x_length, const char *p_chars, uint32_t p_length) {
  // The length is kept in 16 bits. Without this limit 70000 bytes would be copied but recorded as
  // 4464; with it the first 65535 are kept.
  if (p_length > 0xFFFF) p_length = 0xFFFF;
  char *t_copy = nullptr;
  if (p_length != 0) {
    // Two spare bytes, both zeroed, end the text properly whether it holds native bytes or UTF-16
    // units.
    if (!KyMemoryAllocate(p_length + 2, t_copy)) return false;
    memcpy(t_copy, p_chars, p_length);
    t_copy[p_length] = t_copy[p_length + 1] = '\0';
  }
  // The old block goes only after the copy is complete, so running out of memory keeps the old
  // text. Empty text leaves a null pointer, which setlabeltext and settexttext use to set their
  // flags.
  x_chars.reset(t_copy);
  x_length = static_cast<uint16_t>(p_length);
  return true;
}

// A list of modifier words ("shift", "command" or "control", "alt" or
// "option"), comma separated; false on any other word.
bool ParseModifiers(const KyStringSlice &p_text, uint8_t &r_modifiers) {
  // Collected in a local and stored only once every word is known, because setprop passes the
  // member itself as r_modifiers and a refused list must not change it.
  uint8_t t_modifiers = 0;
  uint32_t i = 0;
  while (i < p_text.length && p_text.chars[i] == ' ') i++;
  // For "shift, alt" the first word ends at 5, i moves past the comma to 6 and past the space to
  // 7, where "alt" is read. An empty word in the middle, as in "shift,,alt", matches nothing and
  // is refused, while a comma at the very end is accepted. Empty text gives no modifiers and
  // succeeds.
  while (i < p_text.length) {
    uint32_t t_end = i;
    while (t_end < p_text.length && p_text.chars[t_end] != ',') t_end++;
    uint32_t t_word_end = t_end;
    while (t_word_end > i && p_text.chars[t_word_end - 1] == ' ') t_word_end--;
    const KyStringSlice t_word = KyStringSliceMake(p_text.chars + i, t_word_end - i);
    if (SliceIs(t_word, "shift"))
      t_modifiers |= kKyMenuModifierShift;
    else if (SliceIs(t_word, "command") || SliceIs(t_word, "control"))
      t_modifiers |= kKyMenuModifierCommand;
    else if (SliceIs(t_word, "alt") || SliceIs(t_word, "option"))
      t_modifiers |= kKyMenuModifierAlt;
    else
      return false;
    // May step one past the length after the last word; the loop conditions compare with < and so
    // end there.
    i = t_end + 1;
    while (i < p_text.length && p_text.chars[i] == ' ') i++;
  }
  r_modifiers = t_modifiers;
  return true;
}

}  // namespace

// Puts three converted texts in place in one go, in the order label, menu text, accelerator text,
// and takes over their blocks. It cannot fail, so callers finish all conversions first. Lengths
// must already fit 16 bits, and the caller changes the encoding bit itself.
void KyButton::adopttexts(KyOwnedBlock<char> (&p_texts)[3], const uint32_t p_lengths[3]) {
  m_label = std::move(p_texts[0]);
  m_label_length = static_cast<uint16_t>(p_lengths[0]);
  m_text = std::move(p_texts[1]);
  m_text_length = static_cast<uint16_t>(p_lengths[1]);
  m_accelerator_text = std::move(p_texts[2]);
  m_accelerator_text_length = static_cast<uint16_t>(p_lengths[2]);
}

// Converts into temporaries, so a failure on any text leaves all three in native form. Since bytes
// double, a text of 32767 characters still fits at 65534 bytes, but 32768 would need 65536 and
// makes the whole switch fail.
bool KyButton::makeunicode() {
  if (isunicode()) return true;
  KyOwnedBlock<char> t_texts[3];
  uint32_t t_lengths[3] = {0, 0, 0};
  if (!ToWide(m_label.get(), m_label_length, t_texts[0], t_lengths[0]) ||
      !ToWide(m_text.get(), m_text_length, t_texts[1], t_lengths[1]) ||
      !ToWide(m_accelerator_text.get(), m_accelerator_text_length, t_texts[2], t_lengths[2]) || t_lengths[0] > 0xFFFF ||
      t_lengths[1] > 0xFFFF || t_lengths[2] > 0xFFFF)
    return false;
  adopttexts(t_texts, t_lengths);
  // The bit describes all three texts at once, so it changes only together with them; otherwise
  // native bytes would be read as UTF-16 units.
  m_text_attribute_bits |= kKyTextAttributeUnicodeFont;
  return true;
}

// The way back, all or nothing: one character without a native form in any of the texts keeps all
// three in UTF-16. Running out of memory also just keeps UTF-16, which loses nothing, so there is
// no result to report.
void KyButton::makenativeifpossible() {
  if (!isunicode()) return;
  KyOwnedBlock<char> t_texts[3];
  uint32_t t_lengths[3] = {0, 0, 0};
  bool t_exact[3] = {true, true, true};
  const bool t_ok = ToNative(m_label.get(), m_label_length, t_texts[0], t_lengths[0], t_exact[0]) &&
                    ToNative(m_text.get(), m_text_length, t_texts[1], t_lengths[1], t_exact[1]) &&
                    ToNative(m_accelerator_text.get(), m_accelerator_text_length, t_texts[2], t_lengths[2], t_exact[2]);
  if (!t_ok || !t_exact[0] || !t_exact[1] || !t_exact[2]) return;
  adopttexts(t_texts, t_lengths);
  m_text_attribute_bits &= static_cast<uint8_t>(~kKyTextAttributeUnicodeFont);
}

// The chars must already be in the button's current encoding, because they are compared and stored
// as they are. Native form is tried again after each successful set, so the encoding may differ
// when this returns.
bool KyButton::setlabeltext(const char *p_chars, uint32_t p_length) {
  // Equal text keeps its block, but the button may just have been switched to UTF-16 for this
  // value, so the way back is still tried. The test for length 0 keeps memcmp from being given
  // null pointers.
  if (p_length == m_label_length && (p_length == 0 || memcmp(p_chars, m_label.get(), p_length) == 0)) {
    makenativeifpossible();
    return true;
  }
  if (!StoreText(m_label, m_label_length, p_chars, p_length)) return false;
  // The flag has to follow whether a label is stored, so an empty value clears it.
  setflag(m_label != nullptr, kKyButtonFlagLabel);
  makenativeifpossible();
  return true;
}

// Expects the current encoding, like setlabeltext, but does not look for equal text:
// setmenutextprop does that before it releases the menu.
bool KyButton::settexttext(const char *p_chars, uint32_t p_length) {
  if (!StoreText(m_text, m_text_length, p_chars, p_length)) return false;
  setflag(m_text != nullptr, kKyButtonFlagText);
  makenativeifpossible();
  return true;
}

// The style word is turned into the style field plus a set of look flags. An unknown word is not
// refused but gives the standard look, so the result is always normal and setprop does not check
// it.
KyExecStatus KyButton::setstyle(const KyStringSlice &p_value) {
  deleteentryfield();
  // Everything a style may leave out must be cleared here, since the branches below almost only
  // add bits. The arm border, hilite fill and hilite border are not in this mask, so a branch that
  // does not name them leaves them as they were.
  m_flags &= ~(kKyButtonFlagStyleMask | kKyObjectFlagShowBorder | kKyObjectFlagOpaque | kKyObjectFlagShadow |
               kKyButtonFlagTextAlignMask);
  const uint32_t t_centre = kKyButtonFlagTextAlignCentre;
  // The full look, with no bits for the style field. It is shared by rectangle, shadow and the
  // fallback, which add at most a style or the shadow flag.
  const uint32_t t_full = kKyObjectFlagShowBorder | kKyObjectFlagOpaque | t_centre | kKyButtonFlagArmBorder |
                          kKyButtonFlagHiliteFill | kKyButtonFlagHiliteBorder;
  if (SliceIs(p_value, "popup") || SliceIs(p_value, "menu"))
    m_flags |= kKyButtonStyleMenu | kKyObjectFlagShowBorder | kKyObjectFlagOpaque | t_centre | kKyButtonFlagArmBorder;
  else if (SliceIs(p_value, "checkbox"))
    m_flags |= kKyButtonStyleCheckBox;
  else if (SliceIs(p_value, "radiobutton")) {
    m_flags |= kKyButtonStyleRadioButton;
    m_flags &= ~kKyButtonFlagSharedHilite;
  } else if (SliceIs(p_value, "roundrect"))
    m_flags |= kKyButtonStyleRoundRect | kKyObjectFlagShowBorder | kKyObjectFlagOpaque | t_centre |
               kKyButtonFlagHiliteFill;
  else if (SliceIs(p_value, "oval"))
    m_flags |= kKyButtonStyleOval | kKyButtonFlagHiliteFill;
  else if (SliceIs(p_value, "transparent"))
    m_flags |= t_centre;
  else if (SliceIs(p_value, "shadow"))
    m_flags |= t_full | kKyObjectFlagShadow;
  else if (SliceIs(p_value, "opaque"))
    m_flags |= kKyObjectFlagOpaque | t_centre | kKyButtonFlagArmBorder | kKyButtonFlagHiliteFill;
  else if (SliceIs(p_value, "rectangle"))
    m_flags |= kKyButtonStyleRectangle | t_full;
  else
    m_flags |= t_full;
  // Tested after the new bits are in, so the entry field removed at the top comes back only if the
  // button is again a menu in combo box mode. Tabs are split anew under the same condition.
  if ((m_flags & kKyButtonFlagStyleMask) == kKyButtonStyleMenu) {
    if (m_menu_mode == kKyMenuModeComboBox) createentryfield();
    if (m_menu_mode == kKyMenuModeTabbed) splittabs();
  }
  setlayerattrsdirty();
  return kKyExecStatusNormal;
}

// Stores an icon id and keeps the table and the flags in step with it: the table exists only while
// some slot is not 0. Setting 1012 on a button without icons makes the table and turns both flags
// on; setting that slot back to 0 frees the table and turns them off.
KyExecStatus KyButton::seticon(uint32_t p_slot, KyEvalContext &p_value) {
  // A name would be looked up among the images; there is no image class
  // yet, so a name finds none and gives 0.
  uint32_t t_id = 0;
  if (p_value.ensurenumber() && p_value.getnumber() >= 0) t_id = p_value.roundtouint();
  // Clearing an icon that was never there must not allocate a table.
  if (m_icons == nullptr) {
    if (t_id == 0) return kKyExecStatusNormal;
    if (!newicons()) return kKyExecStatusError;
  }
  // The ids start at index 1 of the block, so slot 0 is element 1; the loop below uses the same
  // offset.
  m_icons.get()[1 + p_slot] = t_id;
  bool t_any = false;
  for (uint32_t i = 0; i < kKyButtonIconCount; i++) t_any = t_any || m_icons.get()[1 + i] != 0;
  if (!t_any) freeicons();
  // This overrides an earlier showIcon setting: storing any icon shows icons again, even if they
  // had been switched off.
  setflag(t_any, kKyButtonFlagShowIcon | kKyButtonFlagIconIds);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// Reading

KyExecStatus KyButton::getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                               bool p_effective) {
  // The tables are asked first and the switch handles the rest, so a property that has a flag row
  // never reaches a case below.
  const FlagProperty *t_flag = FindFlag(p_which);
  if (t_flag != nullptr) {
    r_value.setboolean(getflag(t_flag->mask));
    return kKyExecStatusNormal;
  }
  const int t_slot = IconSlot(p_which);
  if (t_slot >= 0) {
    r_value.setuintnumber(geticonid(static_cast<uint32_t>(t_slot)));
    return kKyExecStatusNormal;
  }
  // For the setters that can fail, such as those that copy text; static strings and numbers need
  // no check.
  auto t_done = [](bool p_ok) { return p_ok ? kKyExecStatusNormal : kKyExecStatusError; };
  switch (p_which) {
    case kKyPropertyStyle: {
      switch (m_flags & kKyButtonFlagStyleMask) {
        case kKyButtonStyleRoundRect: r_value.setstaticcstring("roundrect"); break;
        case kKyButtonStyleCheckBox: r_value.setstaticcstring("checkbox"); break;
        case kKyButtonStyleRadioButton: r_value.setstaticcstring("radiobutton"); break;
        case kKyButtonStyleMenu: r_value.setstaticcstring("menu"); break;
        case kKyButtonStyleOval: r_value.setstaticcstring("oval"); break;
        case kKyButtonStyleRectangle: r_value.setstaticcstring("rectangle"); break;
        // Transparent, shadow, standard and opaque all have a style field without bits, so they
        // are told apart by the flags setstyle gave them. The order matters: a shadow button also
        // has a border and would otherwise read as standard.
        default:
          if (!getflag(kKyObjectFlagOpaque))
            r_value.setstaticcstring("transparent");
          else if (getflag(kKyObjectFlagShadow))
            r_value.setstaticcstring("shadow");
          else if (getflag(kKyObjectFlagShowBorder))
            r_value.setstaticcstring("standard");
          else
            r_value.setstaticcstring("opaque");
      }
      return kKyExecStatusNormal;
    }
    case kKyPropertyArmed: r_value.setboolean(getstate(kKyButtonStateArmed)); return kKyExecStatusNormal;
    case kKyPropertyVisited: r_value.setboolean(getstate(kKyButtonStateVisited)); return kKyExecStatusNormal;
    case kKyPropertyHilite: {
      const uint8_t t_hilite = gethilite(p_part_id);
      if (t_hilite == 2)
        r_value.setstaticcstring("mixed");
      else
        r_value.setboolean(t_hilite == 1);
      return kKyExecStatusNormal;
    }
    case kKyPropertyLabel:
    case kKyPropertyUnicodeLabel:
    case kKyPropertyText:
    case kKyPropertyUnicodeText:
    case kKyPropertyAcceleratorText:
    case kKyPropertyUnicodeAcceleratorText: {
      // A combo box's label is what its entry field shows.
      if (p_which == kKyPropertyLabel || p_which == kKyPropertyUnicodeLabel) syncentrylabel();
      // Compared with the stored encoding below, so a conversion happens only when the two differ.
      const bool t_wide_wanted = p_which == kKyPropertyUnicodeLabel || p_which == kKyPropertyUnicodeText ||
                                 p_which == kKyPropertyUnicodeAcceleratorText;
      const char *t_chars = m_label.get();
      uint32_t t_length = m_label_length;
      if (p_which == kKyPropertyText || p_which == kKyPropertyUnicodeText) {
        t_chars = m_text.get();
        t_length = m_text_length;
      } else if (p_which == kKyPropertyAcceleratorText || p_which == kKyPropertyUnicodeAcceleratorText) {
        t_chars = m_accelerator_text.get();
        t_length = m_accelerator_text_length;
      } else if (t_chars == nullptr && p_effective && getname() != nullptr) {
        // The effective label falls back on the name.
        return t_done(r_value.copycstring(KyNameGetCString(getname())));
      }
      // Tested after the fallback, so a label without text is empty only if the effective value
      // was not asked for or the button has no name.
      if (t_chars == nullptr) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      if (t_wide_wanted == isunicode()) return t_done(r_value.copychars(t_chars, t_length));
      KyOwnedBlock<char> t_converted;
      uint32_t t_converted_length = 0;
      bool t_exact = true;
      // Converts a copy and leaves the button's own encoding alone. t_exact is not looked at, so a
      // native read of UTF-16 text can lose characters that the Unicode property would return.
      const bool t_ok = t_wide_wanted ? ToWide(t_chars, t_length, t_converted, t_converted_length)
                                      : ToNative(t_chars, t_length, t_converted, t_converted_length, t_exact);
      if (!t_ok) return kKyExecStatusError;
      return t_done(r_value.copychars(t_converted.get(), t_converted_length));
    }
    case kKyPropertyLabelWidth: r_value.setuintnumber(m_label_width); return kKyExecStatusNormal;
    case kKyPropertyFamily: r_value.setuintnumber(m_family); return kKyExecStatusNormal;
    case kKyPropertyMenuHistory: r_value.setuintnumber(m_menu_history); return kKyExecStatusNormal;
    case kKyPropertyMenuLines: r_value.setuintnumber(m_menu_lines); return kKyExecStatusNormal;
    case kKyPropertyMenuMouseButton: r_value.setuintnumber(m_menu_button); return kKyExecStatusNormal;
    case kKyPropertyMnemonic: r_value.setuintnumber(m_mnemonic); return kKyExecStatusNormal;
    case kKyPropertyMenuMode:
      for (const ModeName &t_row : kModeNames)
        if (t_row.mode == m_menu_mode) {
          r_value.setstaticcstring(t_row.name);
          return kKyExecStatusNormal;
        }
      r_value.setempty();
      return kKyExecStatusNormal;
    case kKyPropertyMenuName:
      if (m_menu_name == nullptr) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      return t_done(r_value.copycstring(m_menu_name.get()));
    case kKyPropertyIconGravity: r_value.setstaticcstring(kGravityNames[m_icon_gravity]); return kKyExecStatusNormal;
    case kKyPropertyAcceleratorKey: {
      if (m_accelerator_key == 0) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      // Values below 256 are character codes and read as one character; larger ones are key
      // symbols and read as their name, or as empty when they have none. setprop stores them by
      // the same division.
      if (m_accelerator_key < 256) return t_done(r_value.copychar(static_cast<char>(m_accelerator_key)));
      const char *t_name = KyMenuKeyToName(m_accelerator_key);
      if (t_name == nullptr)
        r_value.setempty();
      else
        r_value.setstaticcstring(t_name);
      return kKyExecStatusNormal;
    }
    case kKyPropertyAcceleratorModifiers: {
      // The word at index i stands for bit i of the modifiers, so the order must follow the
      // kKyMenuModifier values. A modifier set as "command" or "option" reads back as "control" or
      // "alt".
      static const char *const kWords[] = {"shift", "control", "alt"};
      // The longest result, "shift,control,alt", takes 17 characters and a terminator. Another
      // word must still fit, as strcat does not check.
      char t_buffer[32] = "";
      for (uint32_t i = 0; i < 3; i++) {
        if ((m_accelerator_modifiers & (1u << i)) == 0) continue;
        if (t_buffer[0] != '\0') strcat(t_buffer, ",");
        strcat(t_buffer, kWords[i]);
      }
      return t_done(r_value.copycstring(t_buffer));
    }
    case kKyPropertyFormattedWidth:
      // A closed button answers 0 without being measured; the height does the same.
      return t_done(r_value.setint(isopen() ? formattedwidth() : 0));
    case kKyPropertyFormattedHeight:
      return t_done(r_value.setint(isopen() ? formattedheight() : 0));
    default: return KyControl::getprop(p_part_id, p_which, r_value, p_effective);
  }
}

// The size the label needs. Icons are images, which this build does not
// have, so a button showing icons has no icon size to add.
int32_t KyButton::formattedwidth() {
  // Tabs replace the label, so their widths are the whole answer and no margins or extras are
  // added here.
  if (m_menu_mode == kKyMenuModeTabbed) {
    int32_t t_width = 0;
    for (uint16_t i = 0; i < m_tab_count; i++) t_width += tabwidth(i);
    return t_width;
  }
  const LabelText t_label = shownlabel();
  int32_t t_width = 0;
  if (t_label.length != 0)
    t_width = measurelabel(labelfont(), t_label.chars, t_label.length, t_label.unicode) + m_left_margin + m_right_margin;
  const bool t_icons = getflag(kKyButtonFlagShowIcon) && m_icons != nullptr;
  // The extras add up on top of the label. A label 40 wide with side margins of 4 gives 48; as a
  // check box without icons it needs 4 + 13 more, 65 in all, and in option mode 18 more, 66.
  // Without a label the margins are not counted, but the extras still are.
  const uint32_t t_style = getstyle();
  if (!t_icons && (t_style == kKyButtonStyleCheckBox || t_style == kKyButtonStyleRadioButton))
    t_width += m_left_margin + 13;
  if (m_menu_mode == kKyMenuModeOption) t_width += 18;
  if (m_menu_mode == kKyMenuModeCascade) t_width += m_rect.height;
  return t_width;
}

// Margins of 4 and 4 with an ascent of 12 and a descent of 3 give 23, or 31 in tabbed mode.
// Without a font only the margins count, so a check box would come to 8 and is raised to 13.
int32_t KyButton::formattedheight() {
  KyFont *t_font = labelfont();
  int32_t t_height = m_top_margin + m_bottom_margin;
  if (t_font != nullptr) t_height += KySeam<KyObjectFonts>().ascent(t_font) + KySeam<KyObjectFonts>().descent(t_font);
  const bool t_icons = getflag(kKyButtonFlagShowIcon) && m_icons != nullptr;
  const uint32_t t_style = getstyle();
  if (!t_icons && (t_style == kKyButtonStyleCheckBox || t_style == kKyButtonStyleRadioButton) && t_height < 13)
    t_height = 13;
  if (m_menu_mode == kKyMenuModeTabbed) t_height += 8;
  return t_height;
}

// ---------------------------------------------------------------------------
// Setting

KyExecStatus KyButton::setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                               bool p_effective) {
  // A named object, so it lasts until setprop returns by whichever path; an unnamed temporary
  // would already end with this statement.
  InputPropertyScope t_input(this, p_which);
  const FlagProperty *t_flag = FindFlag(p_which);
  const FlagProperty *t_state = KyFindRow(kStateProperties, p_which);
  if (t_flag != nullptr || t_state != nullptr) {
    bool t_on = false;
    if (!(p_value.ensurestring() && KyStringToBoolean(p_value.getstring(), t_on)))
      return Refuse(kKyErrorButtonNotBoolean, p_value);
    // Exactly one of the two rows is set here, and it decides whether the mask applies to m_flags
    // or to m_state.
    const uint32_t t_mask = t_flag != nullptr ? t_flag->mask : t_state->mask;
    bool t_changed;
    if (t_flag != nullptr) {
      // The old bit must be read before it is overwritten, because both the layer update and the
      // redraw depend on a real change.
      t_changed = getflag(t_mask) != t_on;
      setflag(t_on, t_mask);
    } else {
      t_changed = ((m_state & t_mask) != 0) != t_on;
      m_state = t_on ? (m_state | t_mask) : (m_state & ~t_mask);
    }
    if (t_changed && t_flag != nullptr && t_flag->layer) setlayerattrsdirty();
    if (t_changed) invalidateall();
    return kKyExecStatusNormal;
  }
  const int t_slot = IconSlot(p_which);
  if (t_slot >= 0) {
    const KyExecStatus t_status = seticon(static_cast<uint32_t>(t_slot), p_value);
    invalidateall();
    return t_status;
  }
  if (const NumberProperty *t_number_row = KyFindRow(kNumberProperties, p_which)) {
    uint32_t t_number = 0;
    // An empty value restores the default of 5 and clears the flag that setnumberprop sets, so the
    // flag marks a count that was given. It has to come before ReadNumber, which judges the value
    // as a number.
    if (p_which == kKyPropertyMenuLines && p_value.isempty()) {
      m_menu_lines = 5;
      m_flags &= ~kKyButtonFlagMenuLines;
      return kKyExecStatusNormal;
    }
    if (!ReadNumber(p_value, t_number_row->limit, t_number)) return Refuse(t_number_row->error, p_value);
    setnumberprop(p_which, t_number);
    if (t_number_row->redraw) invalidateall();
    return kKyExecStatusNormal;
  }
  if (KyFindRow(kTextProperties, p_which) != nullptr) return settextprop(p_which, p_value);
  if (const PassedProperty *t_passed = KyFindRow(kPassedProperties, p_which)) {
    // The base goes first, and when it refuses the value neither the entry field nor the menu is
    // touched.
    const KyExecStatus t_status = KyControl::setprop(p_part_id, p_which, p_value, p_effective);
    if (t_status != kKyExecStatusNormal) return t_status;
    // The entry field shows the button's text settings.
    if (m_entry != nullptr) m_entry->setprop(p_part_id, p_which, p_value, p_effective);
    // A built menu takes the new look of its items.
    if (t_passed->rebuild_menu && m_menu != nullptr && m_menu_name == nullptr) {
      // Reached only without a menu name, since a named menu is not built from this button's text.
      // An open button gets its menu back at once; a closed one is left without.
      releasemenu(false);
      if (isopen()) findmenu();
    }
    return t_status;
  }

  switch (p_which) {
    case kKyPropertyStyle:
      if (!p_value.ensurestring()) return kKyExecStatusError;
      setstyle(p_value.getstring());
      invalidateall();
      return kKyExecStatusNormal;
    case kKyPropertyHilite: {
      uint8_t t_hilite = 0;
      bool t_on = false;
      if (!p_value.ensurestring()) return kKyExecStatusError;
      if (SliceIs(p_value.getstring(), "mixed"))
        t_hilite = 2;
      else if (KyStringToBoolean(p_value.getstring(), t_on))
        t_hilite = t_on ? 1 : 0;
      else
        return Refuse(kKyErrorButtonNotBoolean, p_value);
      // Read before sethilite changes it: updatefamily runs only when the hilite turns on from off
      // or mixed, not when an already hilited button is set again.
      const uint8_t t_old = gethilite(p_part_id);
      if (sethilite(p_part_id, t_hilite)) invalidateall();
      if (t_hilite == 1 && t_old != 1) updatefamily();
      return kKyExecStatusNormal;
    }
    case kKyPropertyMenuMode: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      uint8_t t_mode = kKyMenuModeNone;
      for (const ModeName &t_row : kModeNames)
        if (SliceIs(p_value.getstring(), t_row.name)) t_mode = t_row.mode;
      // What the old mode built is taken down before m_menu_mode changes, so nothing of it
      // survives into the new mode; the branches below then build what the new one needs.
      deleteentryfield();
      releasemenu(false);
      freetabs();
      m_menu_mode = t_mode;
      if (t_mode == kKyMenuModeComboBox)
        createentryfield();
      else if (t_mode == kKyMenuModeTabbed && (m_flags & kKyButtonFlagStyleMask) == kKyButtonStyleMenu)
        splittabs();
      invalidateall();
      return kKyExecStatusNormal;
    }
    case kKyPropertyMenuName: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      const KyStringSlice t_name = p_value.getstring();
      // The copy is made before the old menu is released, so running out of memory leaves the menu
      // and its name as they were. An empty name gives a null pointer, which removes the name.
      char *t_copy = t_name.length != 0 ? KyCStringDuplicateChars(t_name.chars, t_name.length) : nullptr;
      if (t_name.length != 0 && t_copy == nullptr) return kKyExecStatusError;
      releasemenu(false);
      m_menu_name.reset(t_copy);
      // The menu is looked up right away only for an open button, and its accelerators are
      // installed only when it was found and there is a stack to hold them.
      if (m_menu_name != nullptr && isopen() && findmenu() && getstack() != nullptr)
        getstack()->installmenuaccelerators(m_menu);
      return kKyExecStatusNormal;
    }
    case kKyPropertyIconGravity: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      // A word that is not in the table changes nothing and still succeeds, unlike a bad boolean
      // or number.
      for (uint8_t i = 0; i < sizeof(kGravityNames) / sizeof(kGravityNames[0]); i++)
        if (SliceIs(p_value.getstring(), kGravityNames[i])) {
          m_icon_gravity = i;
          invalidateall();
        }
      return kKyExecStatusNormal;
    }
    case kKyPropertyAcceleratorKey: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      const KyStringSlice t_key = p_value.getstring();
      // The cast to an unsigned byte keeps characters above 127 in 128 ... 255; a signed char
      // would become a huge number instead.
      uint32_t t_code = t_key.length != 0 ? static_cast<uint8_t>(t_key.chars[0]) : 0;
      // A longer value is tried as a key name. If it has no usable symbol the first character
      // stands, so an unknown name starting with "x" stores 120.
      if (t_key.length > 1) {
        const uint32_t t_symbol = KyMenuKeyFromName(t_key);
        // Only symbols the 16-bit field holds (the help key does not).
        if (t_symbol != 0 && t_symbol <= 0xFFFF) t_code = t_symbol;
      }
      m_accelerator_key = static_cast<uint16_t>(t_code);
      return kKyExecStatusNormal;
    }
    case kKyPropertyAcceleratorModifiers:
      if (!p_value.ensurestring()) return kKyExecStatusError;
      // The member can be passed directly because ParseModifiers writes it only when the whole
      // list is good.
      if (!ParseModifiers(p_value.getstring(), m_accelerator_modifiers))
        return Refuse(kKyErrorButtonBadModifiers, p_value);
      return kKyExecStatusNormal;
    default: return KyControl::setprop(p_part_id, p_which, p_value, p_effective);
  }
}

// Stores a number its row has checked.
void KyButton::setnumberprop(KyPropertyCode p_which, uint32_t p_number) {
  switch (p_which) {
    case kKyPropertyLabelWidth:
      m_label_width = static_cast<uint16_t>(p_number);
      // A width of 0 means no label width is set, so the flag goes off with it.
      setflag(p_number != 0, kKyButtonFlagLabelWidth);
      break;
    case kKyPropertyFamily: m_family = static_cast<uint16_t>(p_number); break;
    // With menu text the number goes through setmenutext, which treats it as a choice in the menu
    // rather than a bare number.
    case kKyPropertyMenuHistory:
      // Without menu text the number is kept as it is.
      if (m_text == nullptr)
        m_menu_history = static_cast<uint16_t>(p_number);
      else
        setmenutext(static_cast<uint16_t>(p_number));
      break;
    case kKyPropertyMenuLines:
      m_menu_lines = static_cast<uint16_t>(p_number);
      m_flags |= kKyButtonFlagMenuLines;
      // Drops the menu made for the old count. It is not rebuilt here, even when the button is
      // open.
      releasemenu(false);
      break;
    case kKyPropertyMenuMouseButton: m_menu_button = static_cast<uint8_t>(p_number); break;
    case kKyPropertyMnemonic: m_mnemonic = static_cast<uint8_t>(p_number); break;
    // Reached only if kNumberProperties gains a row that has no case here.
    default: KY_ASSERT(false); break;
  }
}

// Brings the value into the encoding the button uses now and hands it to the setter of its text.
// The setter may then turn all three texts back to native form, so isunicode can differ before and
// after the call.
KyExecStatus KyButton::settextprop(KyPropertyCode p_which, KyEvalContext &p_value) {
  const TextProperty *t_row = KyFindRow(kTextProperties, p_which);
  KY_ASSERT(t_row != nullptr);
  if (!p_value.ensurestring()) return kKyExecStatusError;
  const KyStringSlice t_value = p_value.getstring();
  // The button must be in UTF-16 before the value is stored, or its units would land among native
  // texts. When the switch fails nothing has changed yet.
  if (t_row->wide && !makeunicode()) return kKyExecStatusError;
  if (t_row->target == TextTarget::kAccelerator) {
    // Stored as the bytes of the value.
    if (!StoreText(m_accelerator_text, m_accelerator_text_length, t_value.chars, t_value.length))
      return kKyExecStatusError;
    invalidateall();
    return kKyExecStatusNormal;
  }
  // Owns the converted bytes that t_chars may point into, so it has to live until the setter has
  // made its copy.
  KyOwnedBlock<char> t_converted;
  uint32_t t_length = t_value.length;
  const char *t_chars = t_value.chars;
  // A native value for a button in UTF-16 is widened first: "abc" becomes 6 bytes. If every text
  // then has a native form, the setter undoes the switch.
  if (!t_row->wide && isunicode()) {
    if (!ToWide(t_value.chars, t_value.length, t_converted, t_length)) return kKyExecStatusError;
    t_chars = t_converted.get();
  }
  // Drops half a unit at the end, so 7 bytes are stored as 6.
  if (t_row->wide) t_length -= t_length % 2;
  if (t_row->target == TextTarget::kMenu) {
    // setmenutextprop redraws by itself where needed, which is why this branch returns without
    // invalidateall.
    const bool t_ok = setmenutextprop(t_chars, t_length);
    t_converted.reset();
    return t_ok ? kKyExecStatusNormal : kKyExecStatusError;
  }
  const bool t_ok = setlabeltext(t_chars, t_length);
  t_converted.reset();
  if (!t_ok) return kKyExecStatusError;
  invalidateall();
  return kKyExecStatusNormal;
}

// Expects the chars in the current encoding. New text replaces the menu, the history and possibly
// the label, in that order of dependence.
bool KyButton::setmenutextprop(const char *p_chars, uint32_t p_length) {
  // The same text keeps the built menu and the chosen history; only the label is brought up to
  // date.
  if (p_length == m_text_length && (p_length == 0 || memcmp(p_chars, m_text.get(), p_length) == 0)) {
    makenativeifpossible();
    if (updatemenulabel()) invalidateall();
    return true;
  }
  // The menu reflects the old text, so it goes before the text does. If storing then fails, the
  // old text remains but the menu is already released.
  releasemenu(false);
  if (!settexttext(p_chars, p_length)) return false;
  // Only an open button needs its menu now, and tabs show the text without one.
  if (m_text != nullptr && isopen() && m_menu_mode != kKyMenuModeTabbed) findmenu();
  // A choice made in the old text means nothing in the new one, so the history returns to 1. This
  // comes before updatemenulabel so that it finds the new value.
  m_menu_history = 1;
  if (updatemenulabel() || m_menu_mode == kKyMenuModeTabbed) invalidateall();
  // A button of the menu bar in use (or of the default one) shows its new
  // menu in the screen's bar.
  KyObject *t_bar = KyMenuBarInUse();
  // Skipped while menus are locked or when there is no screen, so the bar is not updated for each
  // change made under the lock.
  if (t_bar != nullptr && getparent() == t_bar && !Kylockmenus && Kyscreen != nullptr) Kyscreen->updatemenubar(true);
  return true;
}
