// A button's menu: built from its menu text as stacks of item buttons, one
// stack per cascade level, or a stack found by name; opened, tracked and
// closed as a menu stack; picks reported with "menuPick"; menuHistory, the
// option-menu label and tab strips.
//
// Rules kept here:
// - a built menu is owned by its button (the top stack) or by its cascade
//   header (each submenu); a named menu is borrowed and only its owner list
//   knows the button;
// - a showing menu is never released: the release waits for the close;
//   while it shows, it is the button's own or lists the button as owner;
// - Kymenudepth counts open menus: each open adds one, each close takes it
//   away again, and the button remembers the depth it opened at, so a
//   release while a submenu is open goes to that submenu;
// - the pick text and the path of a cascaded pick are sent as native text;
// - a "menuPick" queued for a top button is cancelled when the button is
//   deleted, so no pick reaches a button scripts have taken away.
//
// Main thread only.
#include <cmath>
#include <cstring>

#include "controls/button.h"
#include "controls/button_menu_hooks.h"
#include "core/assert.h"
#include "core/charsets.h"
#include "core/engine_init.h"
#include "core/geometry.h"
#include "core/system_services.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/ring.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/seam.h"
#include "graphics/affine_transform.h"
#include "graphics/draw_text_fonts.h"
#include "graphics/native_theme.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "script/global_properties.h"

// Nesting count of named-menu lookups, shared by all buttons. findmenu raises it around
// findstackbyname and searches only while it is below 2, so a lookup that leads back into findmenu
// can nest once more and then stops instead of recursing without end.
uint8_t KyButton::s_lookup_depth = 0;

namespace {

enum : uint32_t {
  // Rectangle style, opaque, threeD, visible, traversalOn, autoArm,
  // sharedHilite, showName, showHilite, armBorder.
  kItemFlags = 0x20156947,
  // Rectangle style, showBorder, threeD, visible, disabled.
  kSeparatorFlags = 0x1927,
  // Size of the builder's level array. A new level opens only while the current index is below 30,
  // so lines nested deeper than that join the last level.
  kMaxLevels = 31,
  // Size of the collector's path array; a depth of 32 or more is stored at index 31.
  kMaxPathDepth = 32,
};

// X11 keysym values. kKeyEnter is the keypad key, and a space has the same value as its character
// code.
enum : uint32_t {
  kKeyTab = 0xFF09,
  kKeyReturn = 0xFF0D,
  kKeyEscape = 0xFF1B,
  kKeyLeft = 0xFF51,
  kKeyUp = 0xFF52,
  kKeyRight = 0xFF53,
  kKeyDown = 0xFF54,
  kKeyEnter = 0xFF8D,
  kKeySpace = 0x20,
};

// The tab under the last press of a tab strip and the tab under the mouse
// (0xFFFF: none); when the menu last opened (engine seconds).
uint16_t s_press_tab = 0xFFFF;
// Shared by all tab strips, not kept per button. trackhovertab compares against it to tell whether
// the highlight moved.
uint16_t s_hover_tab = 0xFFFF;
double s_open_time = 0;

double Now() {
  KySystemServices *t_system = KySystemServicesGet();
  return t_system != nullptr ? static_cast<double>(t_system->gettime()) : 0.0;
}

// In these modes an item number counts parsed menu items, submenu items included, and picks are
// sent as paths. In the other modes the number is a line of the text.
bool IsPulldownLike(uint8_t p_mode) {
  return p_mode == kKyMenuModePulldown || p_mode == kKyMenuModePopup || p_mode == kKyMenuModeCascade;
}

// Modes whose menu holds one list field instead of item buttons. findmenu chooses the way of
// building with this and listfield chooses the way of reading, so both must use the same test.
bool IsListMode(uint8_t p_mode) {
  return p_mode == kKyMenuModeComboBox || (p_mode == kKyMenuModeOption && Kylookandfeel == kKyLookWindows95);
}

// The font an object's text is measured in, made for the measuring.
class OwnerFont {
 public:
  // When the service makes a font, this object owns it and the destructor gives it back. When the
  // service declines, the owner's own font is borrowed and m_made stays false, so that font is not
  // released here.
  explicit OwnerFont(KyObject *p_owner) : m_font(nullptr), m_made(false) {
    if (KySeam<KyButtonMenuServices>().makefont(p_owner, m_font))
      m_made = m_font != nullptr;
    else
      m_font = p_owner->getfont();
  }
  ~OwnerFont() {
    if (m_made) KySeam<KyButtonMenuServices>().releasefont(m_font);
  }
  // A copy would release the same made font a second time.
  OwnerFont(const OwnerFont &) = delete;
  OwnerFont &operator=(const OwnerFont &) = delete;
  KyFont *get() const { return m_font; }

 private:
  KyFont *m_font;
  bool m_made;
};

// The length is in bytes, also for UTF-16. The measured width is rounded up, 40.2 to 41, so that a
// column sized from it does not cut off the last fraction. A missing font or an empty text
// measures 0.
int32_t TextWidth(KyFont *p_font, const char *p_chars, uint32_t p_length, bool p_unicode) {
  if (p_font == nullptr || p_chars == nullptr || p_length == 0) return 0;
  return static_cast<int32_t>(std::ceil(
      KySeam<KyDrawTextFonts>().measure(p_font, p_chars, p_length, p_unicode, KyGfxAffineTransformMakeIdentity())));
}

int32_t FontAscent(KyFont *p_font) { return p_font != nullptr ? KySeam<KyDrawTextFonts>().ascent(p_font) : 0; }

// A native copy of text in the button's encoding, in a context.
bool NativeText(const KyStringSlice &p_text, bool p_unicode, KyEvalContext &r_text) {
  // Text that is not UTF-16 counts as native already and is copied byte for byte.
  if (!p_unicode) return r_text.copyslice(p_text);
  const uint32_t t_count = p_text.length / 2;
  uint16_t *t_units = nullptr;
  char *t_bytes = nullptr;
  // One unit more than needed, so that empty text still asks for a block of non-zero size.
  if (!KyMemoryNewUInt16Array(t_count + 1, t_units)) return false;
  KyOwnedBlock<uint16_t> t_owned_units(t_units);
  if (!KyMemoryAllocate(t_count + 1, t_bytes)) return false;
  KyOwnedBlock<char> t_owned_bytes(t_bytes);
  // The slice points into a char buffer and need not lie on a 16-bit boundary, so the units are
  // copied to an aligned block before they are read as such.
  memcpy(t_units, p_text.chars, t_count * 2);
  KyWideToWindows1252(t_units, t_count * 2, t_bytes, t_count);
  return r_text.copychars(t_bytes, t_count);
}

// Native text as UTF-16 in a new block (length in bytes).
char *WideCopy(const char *p_chars, uint32_t p_length, uint32_t &r_length) {
  uint16_t *t_units = nullptr;
  // Cleared first, so that a failed allocation leaves a null result together with a zero length.
  r_length = 0;
  if (!KyMemoryNewUInt16Array(p_length + 1, t_units)) return nullptr;
  KyWindows1252ToWide(p_chars, p_length, t_units, p_length * 2);
  // The closing zero unit is not part of the reported length: "Ctrl+S" reports 12 bytes and
  // allocates 14. The caller owns the block.
  t_units[p_length] = 0;
  r_length = p_length * 2;
  return reinterpret_cast<char *>(t_units);
}

// A copy ending in two zero bytes (so UTF-16 text ends in a zero unit).
char *TextCopy(const char *p_chars, uint32_t p_length) {
  char *t_copy = nullptr;
  if (!KyMemoryAllocate(p_length + 2, t_copy)) return nullptr;
  if (p_length != 0) memcpy(t_copy, p_chars, p_length);
  t_copy[p_length] = t_copy[p_length + 1] = '\0';
  return t_copy;
}

bool StartsWith(const KyStringSlice &p_text, bool p_unicode, char p_char) {
  if (p_text.length == 0) return false;
  // UTF-16 is read low byte first. The high byte must be 0, otherwise a character that merely
  // shares the low byte would match.
  return p_unicode ? p_text.length >= 2 && p_text.chars[0] == p_char && p_text.chars[1] == 0
                   : p_text.chars[0] == p_char;
}

KyCard *CardOf(KyStack *p_stack) {
  KyObject *t_card = p_stack != nullptr ? p_stack->getcurrentcard() : nullptr;
  // The type is checked before the cast, so callers get null for a missing stack, a stack without
  // a current card, or a current card object of another type.
  return t_card != nullptr && t_card->gettype() == kKyObjectTypeCard ? static_cast<KyCard *>(t_card) : nullptr;
}

// A menu stack for the ring of items, its parent the owner; the ring is the
// stack's afterwards (or freed when no stack could be made).
KyStack *NewMenuStack(KyObject *p_parent, KyRing<KyControl> &x_items, uint16_t p_width, uint16_t p_height) {
  KyStack *t_stack = nullptr;
  if (!KySeam<KyButtonMenuServices>().newstack(t_stack)) t_stack = nullptr;
  if (t_stack == nullptr) {
    // The ring owns the items, so clearing it frees them; the caller is left with an empty ring
    // and a null stack.
    x_items.clear();
    return nullptr;
  }
  // The parent link is relied on later: menubelongs recognises a built menu by it, and
  // sendmenupick climbs through it from a submenu item to the header that owns the stack.
  t_stack->setparent(p_parent);
  t_stack->buildmenu(x_items.head(), p_width, p_height);
  // The card takes the ring; when no card could be made the ring is still
  // the caller's.
  if (CardOf(t_stack) == nullptr)
    x_items.clear();
  else
    (void)x_items.release();
  // Paired with removemenu in releasemenu.
  if (Kydispatcher != nullptr) Kydispatcher->appendmenu(t_stack);
  return t_stack;
}

// Every item button of the stack and of its submenus.
template <typename F>
void ForEachItem(KyStack *p_stack, F p_do) {
  // Controls are numbered from 1 and the first null ends the walk. A header gets the call before
  // the items of its submenu, and controls that are not buttons are passed over.
  KyCard *t_card = CardOf(p_stack);
  if (t_card == nullptr) return;
  for (uint32_t i = 1;; i++) {
    KyControl *t_item = t_card->getcontrolbynumber(i);
    if (t_item == nullptr) return;
    KyButton *t_button = KyButtonOf(t_item);
    if (t_button == nullptr) continue;
    p_do(t_button);
    if (t_button->getmenumode() == kKyMenuModeCascade && t_button->getmenustack() != nullptr)
      ForEachItem(t_button->getmenustack(), p_do);
  }
}

// The n-th line of the text (1-based), empty beyond the last; a final line
// feed ends the last line.
KyStringSlice LineOf(const char *p_text, uint32_t p_length, bool p_unicode, uint32_t p_number) {
  const uint32_t t_unit = p_unicode ? 2 : 1;
  uint32_t t_line = 1;
  uint32_t t_start = 0;
  // The bound keeps the read of the second byte inside the text when a UTF-16 text has an odd
  // length.
  for (uint32_t i = 0; i + t_unit <= p_length; i += t_unit) {
    const bool t_feed = p_text[i] == '\n' && (!p_unicode || p_text[i + 1] == 0);
    if (!t_feed) continue;
    if (t_line == p_number) return KyStringSliceMake(p_text + t_start, i - t_start);
    t_line++;
    t_start = i + t_unit;
  }
  if (t_line == p_number && t_start < p_length) return KyStringSliceMake(p_text + t_start, p_length - t_start);
  return KyStringSliceMake("", 0);
}

// Counts by the same rule LineOf splits by, so numbers 1 to the result are the valid lines. "a\nb"
// and "a\nb\n" both count 2, "\n" counts 1 and empty text 0.
uint32_t LineCount(const char *p_text, uint32_t p_length, bool p_unicode) {
  const uint32_t t_unit = p_unicode ? 2 : 1;
  uint32_t t_count = 0;
  uint32_t t_start = 0;
  for (uint32_t i = 0; i + t_unit <= p_length; i += t_unit) {
    if (p_text[i] != '\n' || (p_unicode && p_text[i + 1] != 0)) continue;
    t_count++;
    t_start = i + t_unit;
  }
  return t_start < p_length ? t_count + 1 : t_count;
}

}  // namespace

// ---------------------------------------------------------------------------
// The builder: one item button per parsed line, one stack per level

class KyMenuStackBuilder : public KyMenuItemCallback {
 public:
  KyMenuStackBuilder(KyButton *p_owner, uint32_t p_flags)
      : m_owner(p_owner),
        m_flags(p_flags),
        m_current(0),
        m_font(p_owner),
        m_text_height(p_owner->geteffectivetextheight()) {
    // Level 0 belongs to the button itself; deeper levels get their owner when item turns a header
    // into one. Radio families start at 1.
    m_levels[0].owner = p_owner;
    m_levels[0].family = 1;
  }

  void begin() override {}
  bool item(KyMenuItem &p_item) override;
  void end(bool p_any_tag) override;

 private:
  // A level's items are the builder's until its menu stack takes them.
  struct Level {
    // The button that receives this level's stack: the top button at level 0, a header item of the
    // level above otherwise. It is not owned here.
    KyButton *owner = nullptr;
    KyRing<KyControl> items;
    // Number given to radio items. Each separator raises it, so radio items between two separators
    // form one group: with "A", "-", "B" as radio lines, A gets family 1 and B family 2.
    uint16_t family = 0;
    // Labels and accelerator texts are measured as two columns. finishlevel adds the two maxima,
    // which need not come from the same item.
    uint16_t widest_label = 0;
    uint16_t widest_accelerator = 0;
  };

  bool checkboxmenu() const {
    const uint32_t t_style = m_flags & kKyButtonFlagStyleMask;
    return t_style == kKyButtonStyleCheckBox || t_style == kKyButtonStyleRadioButton;
  }
  void setaccelerator(KyButton *p_item, const KyMenuItem &p_parsed, Level &x_level);
  void finishlevel();

  KyButton *m_owner;
  uint32_t m_flags;
  Level m_levels[kMaxLevels];
  // Index of the level now being filled. finishlevel lowers it, and -1 means the top stack has
  // been made, which ends the loop in end.
  int32_t m_current;
  OwnerFont m_font;
  uint16_t m_text_height;
};

bool KyMenuStackBuilder::item(KyMenuItem &p_item) {
  // A deeper line opens one level per call, and only if the current level already has an item to
  // act as header; an indented first line therefore stays in the level it is in. A shallower line
  // finishes levels until its own depth is reached, and each finished submenu is handed to its
  // header at that moment.
  if (p_item.depth > static_cast<uint32_t>(m_current) && m_current < static_cast<int32_t>(kMaxLevels) - 1 &&
      !m_levels[m_current].items.empty()) {
    // The last item so far becomes the header of the new level.
    KyButton *t_header = static_cast<KyButton *>(m_levels[m_current].items.last());
    m_current++;
    Level &t_new = m_levels[m_current];
    // The header stays in the parent level's ring, which keeps it alive while its submenu is being
    // filled.
    t_new.owner = t_header;
    // Slots are reused: a second submenu at the same depth gets the slot of the first, so items,
    // family and widths must start afresh.
    t_new.items.clear();
    t_new.family = 1;
    t_new.widest_label = t_new.widest_accelerator = 0;
  }
  while (p_item.depth < static_cast<uint32_t>(m_current)) finishlevel();
  // Items come only between begin and end, and a level opens only below
  // the limit.
  KY_ASSERT(m_current >= 0 && m_current < static_cast<int32_t>(kMaxLevels));
  Level &t_level = m_levels[m_current];
  const bool t_unicode = p_item.is_unicode != 0;

  std::unique_ptr<KyButton> t_button = KyMakeOwned<KyButton>();
  if (t_button == nullptr) return false;
  // The name is the tag, or the label, as native text.
  const bool t_explicit_tag = p_item.tag.chars != p_item.label.chars;
  // A tag is explicit when it points at other characters than the label; the addresses are
  // compared, not the contents. An explicit tag is copied as native text even when the label is
  // UTF-16, while a tag that is the label itself is converted.
  KyEvalContext t_name;
  if (!NativeText(p_item.tag, t_unicode && !t_explicit_tag, t_name) ||
      (t_name.gettextorempty().length != 0 && !t_button->setname(t_name.gettextorempty())))
    return false;
  t_button->m_menu_button = m_owner->m_menu_button;
  t_button->m_rect = KyRectangle{0, 0, 0, 0};
  // The name decides, so an explicit tag starting with "-" makes a separator too. The kind is read
  // elsewhere: 0 is an ordinary button, 1 a menu item and 2 a separator.
  if (StartsWith(t_name.gettextorempty(), false, '-')) {
    t_button->m_flags = kSeparatorFlags;
    t_button->m_menu_item_kind = 2;
    t_button->m_rect.height = 2;
    t_level.family++;
  } else {
    // Assigned before the disabled, radio and label bits are set, because this replaces the whole
    // flag word.
    t_button->m_flags = m_flags;
    t_button->m_menu_item_kind = 1;
    t_button->m_rect.height = static_cast<uint16_t>(m_text_height + 4);
    if (p_item.disabled) t_button->m_flags |= kKyObjectFlagDisabled;
    if (p_item.ticked) t_button->sethilite(0, 1);
    if (p_item.radio) {
      // The radio style replaces the style the whole menu was given, such as check box, so the old
      // style bits are masked out first.
      t_button->m_flags = (t_button->m_flags & ~kKyButtonFlagStyleMask) | kKyButtonStyleRadioButton;
      t_button->m_family = t_level.family;
    }
    if (p_item.menu_mode != kKyMenuModeOption) t_button->m_mnemonic = static_cast<uint8_t>(p_item.mnemonic);
    // Only items parsed for a pulldown menu get accelerators; popup, option and cascade modes get
    // none.
    if (p_item.menu_mode == kKyMenuModePulldown) setaccelerator(t_button.get(), p_item, t_level);
  }
  // The label, tabs shown as blanks.
  char *t_label = TextCopy(p_item.label.chars, p_item.label.length);
  if (t_label == nullptr) return false;
  // Steps by whole units and checks the high byte, so that a character such as U+0109, stored as
  // 09 01, is not mistaken for a tab.
  for (uint32_t i = 0; i < p_item.label.length; i += t_unicode ? 2 : 1)
    if (t_label[i] == '\t' && (!t_unicode || t_label[i + 1] == 0)) t_label[i] = ' ';
  t_button->m_label.reset(t_label);
  // The field has 16 bits, so a longer label is cut at 65535 instead of wrapping round to a small
  // length. The label block now belongs to the button, and t_label stays valid for measuring
  // below.
  t_button->m_label_length = static_cast<uint16_t>(p_item.label.length > 0xFFFF ? 0xFFFF : p_item.label.length);
  t_button->m_flags |= kKyButtonFlagLabel;
  if (t_unicode) t_button->m_text_attribute_bits |= kKyTextAttributeUnicodeFont;
  const int32_t t_width = TextWidth(m_font.get(), t_label, t_button->m_label_length, t_unicode);
  if (t_width > t_level.widest_label) t_level.widest_label = static_cast<uint16_t>(t_width);
  // The ring owns the button from here. On the earlier failure returns the unique_ptr frees it.
  t_level.items.append(std::move(t_button));
  return true;
}

// Makes the key row for the button, the key fields of the item and the text for the second column.
// A key needs Ctrl or Alt unless it comes with a name, so a bare letter is ignored.
void KyMenuStackBuilder::setaccelerator(KyButton *p_item, const KyMenuItem &p_parsed, Level &x_level) {
  const bool t_named = p_parsed.accelerator_name.length != 0;
  if (p_parsed.accelerator == 0 ||
      ((p_parsed.modifiers & (kKyMenuModifierCommand | kKyMenuModifierAlt)) == 0 && !t_named))
    return;
  uint32_t t_key = p_parsed.accelerator;
  // Letters are folded to lower case for matching, "S" (0x53) to "s" (0x73). The shown text below
  // uses the parsed key, so it still reads "Ctrl+S".
  if (t_key < 256 && t_key >= 'A' && t_key <= 'Z') t_key = t_key - 'A' + 'a';
  if (t_key > 0xFFFF) return;  // the 16-bit field holds no larger symbol
  // The row is entered for the top button, not for the item. pickaccelerator later asks the menu
  // which item has the key, and releasemenu can drop the whole menu's rows by naming the button
  // alone.
  if (Kystacks != nullptr)
    Kystacks->addaccelerator(m_owner, m_owner->getstack(), static_cast<uint16_t>(t_key),
                             static_cast<uint8_t>(p_parsed.modifiers));
  p_item->m_accelerator_key = static_cast<uint16_t>(t_key);
  p_item->m_accelerator_modifiers = static_cast<uint8_t>(p_parsed.modifiers);

  char t_text[96];
  size_t t_used = 0;
  t_text[0] = '\0';
  if ((p_parsed.modifiers & kKyMenuModifierCommand) != 0) t_used = strlen(strcat(t_text, "Ctrl+"));
  if ((p_parsed.modifiers & kKyMenuModifierAlt) != 0) t_used = strlen(strcat(t_text, "Alt+"));
  if ((p_parsed.modifiers & kKyMenuModifierShift) != 0) t_used = strlen(strcat(t_text, "Shift+"));
  if (t_named) {
    // The three prefixes together take 15 characters, so at least 80 of the 96 remain for the
    // key's name once the closing zero is set aside; a longer name is cut.
    const uint32_t t_room = static_cast<uint32_t>(sizeof t_text - 1 - t_used);
    const uint32_t t_count = p_parsed.accelerator_name.length < t_room ? p_parsed.accelerator_name.length : t_room;
    memcpy(t_text + t_used, p_parsed.accelerator_name.chars, t_count);
    t_used += t_count;
  } else {
    t_text[t_used++] = static_cast<char>(p_parsed.accelerator);
  }
  t_text[t_used] = '\0';
  uint32_t t_length = static_cast<uint32_t>(t_used);
  // Passing t_length as both input and result works because WideCopy takes the input by value
  // before it clears the result.
  char *t_stored = p_parsed.is_unicode ? WideCopy(t_text, t_length, t_length) : TextCopy(t_text, t_length);
  if (t_stored == nullptr) return;
  p_item->m_accelerator_text.reset(t_stored);
  p_item->m_accelerator_text_length = static_cast<uint16_t>(t_length);
  const int32_t t_width = TextWidth(m_font.get(), t_stored, t_length, p_parsed.is_unicode != 0);
  if (t_width > x_level.widest_accelerator) x_level.widest_accelerator = static_cast<uint16_t>(t_width);
}

// Lays out the items of the current level, hands them to a new stack and steps up to the parent
// level. Submenus are finished before the level that contains their header, so the header's width
// can still count in the parent's layout.
void KyMenuStackBuilder::finishlevel() {
  KY_ASSERT(m_current >= 0 && m_current < static_cast<int32_t>(kMaxLevels));
  Level &t_level = m_levels[m_current];
  int32_t t_header_width = 0;
  if (m_current > 0 && t_level.owner->getname() != nullptr) {
    const KyStringSlice t_name = KyNameGetSlice(t_level.owner->getname());
    t_header_width = TextWidth(m_font.get(), t_name.chars, t_name.length, false) + 16;
  }

  // No native theme draws menus here: the classic frame.
  const bool t_mac = Kylookandfeel == kKyLookMacintosh;
  const int32_t t_frame = t_mac ? 1 : 2;
  const int32_t t_spacing = 2;
  // With a widest label of 80, a widest accelerator of 40 and margins of 4 and 4, the items are 80
  // + 40 + 12 + 8 = 140 wide. A check box or radio menu adds another left margin and 13, giving
  // 157.
  int32_t t_width = t_level.widest_label + t_level.widest_accelerator + 12;
  t_width += m_owner->getleftmargin() + m_owner->getrightmargin();
  if (checkboxmenu()) t_width += m_owner->getleftmargin() + 13;
  if (t_mac && m_owner->m_menu_mode == kKyMenuModeOption) {
    // A Macintosh option menu is made at least as wide as this: a button 120 wide and 20 high
    // gives 120 - 20 - 12 = 88.
    const int32_t t_least = m_owner->m_rect.width - m_owner->m_rect.height - 12;
    if (t_width < t_least) t_width = t_least;
  }
  // Capped so that the width with both frame edges added still fits the 16-bit size passed on for
  // the stack.
  if (t_width > 0x7FFF) t_width = 0x7FFF;
  // Items are stacked from below the top frame. With a frame of 2 and a text height of 16, the
  // first item is at 2 and 20 high, a separator after it is drawn at 24 and ends its space at 28,
  // and a last item at 28 gives a stack height of 48 + 2 = 50.
  int32_t t_y = t_frame;
  if (!t_level.items.empty()) {
    KyControl *t_item = t_level.items.head();
    do {
      KyButton *t_button = static_cast<KyButton *>(t_item);
      const bool t_separator = t_button->m_menu_item_kind == 2;
      if (t_separator) t_y += t_spacing;
      t_button->m_rect.x = static_cast<int16_t>(t_frame);
      // Positions are signed 16-bit values; in a very long menu the clamp keeps them from turning
      // negative.
      t_button->m_rect.y = static_cast<int16_t>(t_y > 0x7FFF ? 0x7FFF : t_y);
      t_button->m_rect.width = static_cast<uint16_t>(t_width);
      t_y += t_button->m_rect.height + (t_separator ? t_spacing : 0);
      // The ring is circular: the walk ends on coming back to the head, not on a null.
      t_item = static_cast<KyControl *>(t_item->next());
    } while (t_item != t_level.items.head());
  }
  const int32_t t_stack_width = t_width + 2 * t_frame;
  int32_t t_stack_height = t_y + t_frame;
  if (t_stack_height > 0xFFFF) t_stack_height = 0xFFFF;

  KyButton *t_owner = t_level.owner;
  KyStack *t_stack = NewMenuStack(t_owner, t_level.items, static_cast<uint16_t>(t_stack_width),
                                  static_cast<uint16_t>(t_stack_height));
  // Passes ownership of the stack to the button or header. A null stack is passed on as well and
  // leaves it without a menu.
  t_owner->adoptmenu(t_stack);
  if (m_current > 0) {
    // Only now does the header become a cascade; until its submenu was finished it was an ordinary
    // item.
    t_owner->m_menu_mode = kKyMenuModeCascade;
    t_owner->m_flags = (t_owner->m_flags & ~kKyButtonFlagStyleMask) | kKyButtonStyleMenu;
    // The header has just lost the check box style, so its left margin grows by the same amount
    // that the level's width gained for the boxes.
    if (checkboxmenu()) t_owner->m_left_margin = static_cast<int16_t>(t_owner->m_left_margin + m_owner->getleftmargin() + 13);
    m_current--;
    Level &t_parent = m_levels[m_current];
    // The parent's label column must have room for the header's name plus 16. This has effect
    // because the parent is laid out later.
    if (t_header_width > t_parent.widest_label) t_parent.widest_label = static_cast<uint16_t>(t_header_width);
  } else {
    m_current = -1;
  }
}

void KyMenuStackBuilder::end(bool p_any_tag) {
  // One explicit tag anywhere makes all picks of this menu use names. That is known only when
  // parsing ends, so items already built, including those in submenus, are marked afterwards.
  m_owner->m_pick_by_name = p_any_tag ? 1 : 0;
  while (m_current >= 0) finishlevel();
  if (m_owner->m_menu != nullptr)
    ForEachItem(m_owner->m_menu, [p_any_tag](KyButton *p_item) { p_item->m_pick_by_name = p_any_tag ? 1 : 0; });
}

// ---------------------------------------------------------------------------
// The pick collector: the path of the n-th item

namespace {

class KyMenuPickCollector : public KyMenuItemCallback {
 public:
  // The wanted number is 1-based and counts all parsed items, headers and separators included.
  explicit KyMenuPickCollector(uint32_t p_wanted) : m_found(false), m_count(0), m_wanted(p_wanted) {
  }
  void begin() override {}
  bool item(KyMenuItem &p_item) override {
    // Returning without counting keeps count() at the wanted number once the item is found. If the
    // number is beyond the last item, the path is left at the last one and count() is the total:
    // asking for 9 of 5 items gives item 5.
    if (m_found) return false;
    m_count++;
    const uint32_t t_depth = p_item.depth < kMaxPathDepth ? p_item.depth : kMaxPathDepth - 1;
    const bool t_explicit_tag = p_item.tag.chars != p_item.label.chars;
    KyEvalContext t_text;
    if (!NativeText(p_item.tag, p_item.is_unicode != 0 && !t_explicit_tag, t_text)) return false;
    // Parts at this depth and below belong to earlier items. After "File" and its child "Open", a
    // line "Edit" at depth 0 clears both, so the path is "Edit" and not "Edit|Open".
    for (uint32_t i = t_depth; i < kMaxPathDepth; i++) m_path[i].reset();
    const KyStringSlice t_slice = t_text.gettextorempty();
    m_path[t_depth].reset(KyCStringDuplicateChars(t_slice.chars, t_slice.length));
    m_found = m_count == m_wanted;
    return true;
  }
  void end(bool) override {}

  uint32_t count() const { return m_count; }
  // The parts joined by "|".
  bool path(KyEvalContext &r_path) const {
    r_path.clear();
    bool t_first = true;
    for (const KyOwnedBlock<char> &t_owned : m_path) {
      const char *t_part = t_owned.get();
      // Depths that hold no part are skipped, so a jump in depth leaves no doubled "|".
      if (t_part == nullptr) continue;
      if (!t_first && !r_path.appendchars("|", 1)) return false;
      if (!r_path.appendchars(t_part, static_cast<uint32_t>(strlen(t_part)))) return false;
      t_first = false;
    }
    return true;
  }

 private:
  bool m_found;
  uint32_t m_count;
  uint32_t m_wanted;
  KyOwnedBlock<char> m_path[kMaxPathDepth];
};

}  // namespace

// ---------------------------------------------------------------------------
// Finding, building and releasing

bool KyButton::buildmenufromtext() {
  uint32_t t_flags = kItemFlags;
  // A disabled button passes its state on to all the items it builds.
  if (getflag(kKyObjectFlagDisabled)) t_flags |= kKyObjectFlagDisabled;
  const bool t_unicode = isunicode();
  // A line starting "!" or "(!" makes every item a check box.
  const uint32_t t_lines = LineCount(m_text.get(), m_text_length, t_unicode);
  for (uint32_t i = 1; i <= t_lines; i++) {
    KyEvalContext t_line;
    if (!NativeText(LineOf(m_text.get(), m_text_length, t_unicode, i), t_unicode, t_line)) return false;
    const KyStringSlice t_text = t_line.gettextorempty();
    if ((t_text.length != 0 && t_text.chars[0] == '!') ||
        (t_text.length > 1 && t_text.chars[0] == '(' && t_text.chars[1] == '!')) {
      t_flags = (t_flags & ~kKyButtonFlagStyleMask) | kKyButtonStyleCheckBox;
      // One marked line is enough; the style applies to the whole menu, so the remaining lines
      // need not be read.
      break;
    }
  }
  // The builder lives only for this call. What it makes reaches the button through adoptmenu when
  // the top level finishes, which is why success is read from m_menu.
  KyMenuStackBuilder t_builder(this, t_flags);
  KyMenuParse(KyStringSliceMake(m_text.get(), m_text_length), &t_builder, t_unicode, m_menu_mode);
  return m_menu != nullptr;
}

bool KyButton::buildmenulist() {
  const bool t_unicode = isunicode();
  // A final line break adds no line and is dropped from the text.
  const uint16_t t_unit = t_unicode ? 2 : 1;
  if (m_text_length >= t_unit && m_text.get()[m_text_length - t_unit] == '\n' && (!t_unicode || m_text.get()[m_text_length - 1] == 0)) {
    // The stored text itself is shortened, not a copy, and the freed unit is zeroed so the text
    // keeps its terminator.
    m_text_length = static_cast<uint16_t>(m_text_length - t_unit);
    memset(m_text.get() + m_text_length, 0, t_unit);
  }
  const uint32_t t_lines = LineCount(m_text.get(), m_text_length, t_unicode);
  const uint16_t t_line_height = geteffectivetextheight();
  const bool t_scrolling = m_menu_lines < t_lines;
  // Twelve lines of height 16 in a menu limited to 5 lines give a list of 80 and a stack of 84.
  // The cap of 0xFFF0 leaves room for adding the 4 within 16 bits.
  uint32_t t_list_height = (t_scrolling ? m_menu_lines : t_lines) * uint32_t{t_line_height};
  if (t_list_height > 0xFFF0) t_list_height = 0xFFF0;
  const KyRectangle t_rect =
      KyRectangleInset(KyRectangle{0, 0, m_rect.width, static_cast<uint16_t>(t_list_height + 4)},
                       Kylookandfeel == kKyLookMotif ? 2 : 1);
  std::unique_ptr<KyControl> t_field(KySeam<KyButtonMenuServices>().newlistfield(
      KyStringSliceMake(m_text.get(), m_text_length), t_unicode, t_line_height, t_scrolling, t_rect));
  if (t_field == nullptr) return false;
  KyRing<KyControl> t_items;
  t_items.append(std::move(t_field));
  adoptmenu(NewMenuStack(this, t_items, m_rect.width, static_cast<uint16_t>(t_list_height + 4)));
  // Recorded only when a menu was really made.
  setstate(t_scrolling && m_menu != nullptr, kKyButtonStateScrollingList);
  return m_menu != nullptr;
}

// Makes m_menu ready if it can and tells whether there is one. A named menu is looked up and
// borrowed, a menu with text is built once and then kept, and a tab strip only splits its text and
// reports false, so openmenu goes no further for it.
bool KyButton::findmenu() {
  if (m_menu_name != nullptr) {
    if (m_menu == nullptr && s_lookup_depth < 2) {
      KyStack *t_stack = getstack();
      s_lookup_depth++;
      KyStack *t_found = t_stack != nullptr ? t_stack->findstackbyname(KyStringSliceFromCString(m_menu_name.get())) : nullptr;
      s_lookup_depth--;
      // m_menu is set only after the stack has accepted this button as owner; menubelongs,
      // asserted on opening and closing, depends on that entry.
      if (t_found != nullptr && t_found->addmenuowner(this)) m_menu = t_found;
    }
    return m_menu != nullptr;
  }
  if ((m_flags & kKyButtonFlagStyleMask) != kKyButtonStyleMenu || m_text == nullptr) return m_menu != nullptr;
  if (m_menu_mode == kKyMenuModeTabbed) {
    splittabs();
    return false;
  }
  if (m_menu != nullptr) return true;
  return IsListMode(m_menu_mode) ? buildmenulist() : buildmenufromtext();
}

// A borrowed menu is only unlinked, while a built one is closed and destroyed. Without p_force, a
// button without text and a menu item keep their menu. A call while the menu shows does nothing,
// so callers must close it first.
void KyButton::releasemenu(bool p_force) {
  if (m_menu == nullptr || getstate(kKyButtonStateMenuShowing)) return;
  KyStack *t_menu = m_menu;
  if (m_menu_name != nullptr && m_menu_item_kind == 0) {
    KyStack *t_stack = getstack();
    if (t_stack != nullptr) t_stack->removemenuaccelerators(t_menu);
    t_menu->removemenuowner(this);
    m_menu = nullptr;
    return;
  }
  // A submenu goes with its header only, not when the header closes.
  if (!p_force && (m_text == nullptr || m_menu_item_kind != 0)) return;
  // Cleared before the stack is closed and destroyed, so a forgetobject call for it on the way
  // finds no match and leaves the ownership alone.
  m_menu = nullptr;
  if (Kymenustack == t_menu) Kymenustack = nullptr;
  if (t_menu->isopen()) t_menu->close();
  if (Kydispatcher != nullptr) Kydispatcher->removemenu(t_menu);
  // Every row the items' accelerators gave the button goes (its own key
  // too, until it is installed again).
  if (Kystacks != nullptr && m_menu_item_kind == 0) Kystacks->removeaccelerator(this, nullptr);
  t_menu->removemenuowner(this);
  // A stack found by name that an item of a built menu shows goes here too.
  std::unique_ptr<KyStack> t_owned(m_built_menu.get() == t_menu ? m_built_menu.release() : t_menu);
}

// A built stack has this button as its parent; a named one has another parent and lists the button
// among its owners.
bool KyButton::menubelongs() const {
  if (m_menu == nullptr) return false;
  if (m_menu->getparent() == this) return true;
  for (uint16_t i = 0; i < m_menu->getmenuownercount(); i++)
    if (m_menu->getmenuowner(i) == this) return true;
  return false;
}

void KyButton::adoptmenu(KyStack *p_stack) {
  // For a built menu, m_menu and m_built_menu name the same stack: the first is the pointer in
  // use, the second the ownership. A named menu sets only m_menu.
  m_menu = p_stack;
  m_built_menu.reset(p_stack);
}

void KyButton::forgetobject(KyObject *p_object) {
  if (p_object == m_menu) {
    // The stack is ending itself.
    if (m_built_menu.get() == m_menu) (void)m_built_menu.release();
    m_menu = nullptr;
  }
  KyControl::forgetobject(p_object);
}

// ---------------------------------------------------------------------------
// Lifecycle

void KyButton::openmenus() {
  // Popup, option and cascade menus are left until they are first opened. A pulldown menu is found
  // here, because its accelerators must work before it is ever shown: building registers those of
  // a built menu, and those of a named menu are installed below.
  if ((m_flags & kKyButtonFlagStyleMask) != kKyButtonStyleMenu && m_menu_name == nullptr) return;
  if (m_menu_mode == kKyMenuModeTabbed) {
    splittabs();
  } else if (m_menu_mode == kKyMenuModeComboBox) {
    createentryfield();
  } else if (m_menu_mode != kKyMenuModePopup && m_menu_mode != kKyMenuModeOption &&
             m_menu_mode != kKyMenuModeCascade && findmenu() && m_menu_name != nullptr && getstack() != nullptr) {
    getstack()->installmenuaccelerators(m_menu);
  }
}

void KyButton::closemenus() {
  freetabs();
  // Comes before releasemenu, which refuses to release a menu that is still showing.
  if (getstate(kKyButtonStateMenuShowing)) closemenu(false, true);
  releasemenu(false);
  deleteentryfield();
}

void KyButton::setrect(const KyRectangle &p_rect) {
  // Compared before the base class stores the new rectangle in m_rect.
  const bool t_resized = p_rect.width != m_rect.width || p_rect.height != m_rect.height;
  KyControl::setrect(p_rect);
  placeentryfield();
  // Only a new size matters, since list and option menus take their width from the button; a move
  // alone keeps the menu. Menu items are left out because their submenus belong to the builder's
  // layout.
  if (!t_resized || m_menu == nullptr || getstate(kKyButtonStateMenuShowing) || m_menu_item_kind != 0) return;
  releasemenu(false);
  if (isopen()) findmenu();
}

bool KyButton::deleteobject() {
  // If the base class refuses the deletion, the queued picks stay.
  if (!KyControl::deleteobject()) return false;
  if (Kyscreen != nullptr && Kyname_menuPick != nullptr) Kyscreen->cancelmessages(this, Kyname_menuPick);
  return true;
}

// ---------------------------------------------------------------------------
// Opening and closing

void KyButton::openmenu(bool p_grab) {
  if (!isopen() || Kymousestack == nullptr) return;
  if (m_menu_name != nullptr && !KySeam<KyButtonMenuServices>().hasnativeui()) return;
  if (m_menu == nullptr && !findmenu()) return;
  KyStack *t_stack = getstack();
  if (t_stack == nullptr) return;
  const bool t_cascade = m_menu_mode == kKyMenuModeCascade;
  if (getflag(kKyObjectFlagTraversalOn) && !getstate(kKyControlStateFocused) && t_stack->getwindowmode() < 7)
    Kymousestack->clearfocus(this);

  m_state |= kKyButtonStateArmed | kKyButtonStateMenuShowing;
  chooseicon();
  // Keeps the first button of a chain: a submenu opened later finds it set and leaves it.
  if (Kymenuobject == nullptr) Kymenuobject = this;
  KY_ASSERT(menubelongs());
  Kymenudepth++;
  // Releases are routed by comparing depths: the remembered one must be whole.
  KY_ASSERT(Kymenudepth <= UINT8_MAX);
  // A top menu opened at depth 1 with a submenu at depth 2 sees Kymenudepth 2 above its own 1, and
  // menumouseup passes the release on.
  m_menu_depth = static_cast<uint8_t>(Kymenudepth);
  // The first menu is the one the stack layer and the dispatcher follow.
  if (!t_cascade && Kymenustack == nullptr) Kymenustack = m_menu;

  KyStack *t_placing = m_menu_mode == kKyMenuModePopup ? Kymousestack : t_stack;
  // A cascade header with autoArm takes no grab and no tracking, and closemenu tests the same
  // condition before it gives them back. The two must stay alike.
  if (p_grab && !(t_cascade && getflag(kKyButtonFlagAutoArm))) {
    KyWindow t_window = t_placing->getwindow();
    if (Kyscreen != nullptr && t_window != nullptr) Kyscreen->grabpointer(t_window);
    if (Kyraisemenus) t_placing->raisewindow();
    if (Kydispatcher != nullptr) Kydispatcher->settrackedmenu(this);
  }

  KyRectangle t_anchor = t_stack->stacktorootrect(m_rect);
  if (m_menu_mode == kKyMenuModeOption && Kylookandfeel != kKyLookWindows95) {
    if (Kylookandfeel == kKyLookMotif) {
      if (t_anchor.width > 24) t_anchor.width = static_cast<uint16_t>(t_anchor.width - 24);
    } else if (t_anchor.width > t_anchor.height) {
      t_anchor.width = static_cast<uint16_t>(t_anchor.width - t_anchor.height);
      t_anchor.x = static_cast<int16_t>(t_anchor.x + 2);
    }
    // Limited to the anchor's width so the subtraction below cannot wrap. On the Macintosh look a
    // button 120 by 20 gives an anchor of 100; a label of 30 leaves 70, starting 32 from the
    // button's left edge.
    const uint16_t t_label = m_label_width < t_anchor.width ? m_label_width : t_anchor.width;
    t_anchor.x = static_cast<int16_t>(t_anchor.x + t_label);
    t_anchor.width = static_cast<uint16_t>(t_anchor.width - t_label);
    m_menu->setoptionoffset(m_menu_history, static_cast<int16_t>(m_rect.height / 2));
  }
  uint32_t t_mode = m_menu_mode;
  // Modes outside the range the stack layer knows, such as a list mode beyond it, open as
  // pulldowns.
  if (t_mode < kKyStackModePulldown || t_mode > kKyStackModeCascade) t_mode = kKyStackModePulldown;
  m_menu->openrect(t_anchor, t_mode, nullptr, 0, 0);
  KySeam<KyButtonMenuServices>().menuopened(this);
  KyControl *t_list = listfield();
  if (t_list != nullptr && m_menu_mode == kKyMenuModeOption)
    KySeam<KyButtonMenuServices>().hiliteline(t_list, m_menu_history);

  // The new menu is told the mouse position at once, so the item under the pointer reacts without
  // waiting for the next move.
  const KyPoint t_point = t_stack->mappointfrom(*m_menu, Kymouseloc);
  m_menu->mousemove(t_point.x, t_point.y);
  // With no press in progress the first item takes the focus, giving the arrow keys a place to
  // start.
  if (!getstate(kKyControlStatePressed)) {
    KyCard *t_card = CardOf(m_menu);
    if (t_card != nullptr) t_card->setfocus(t_card->getcontrolbynumber(1));
  }
  invalidatestate();
  // menumouseup measures from here whether the mouse moved far enough for a popup's release to
  // count as a pick.
  Kymenuopenloc = Kymouseloc;
  s_open_time = Now();
}

void KyButton::closemenu(bool p_kill, bool p_clear) {
  KyControl::closemenu(p_kill, p_clear);
  // A second close stops here, so Kymenudepth is lowered once for each open.
  if (!getstate(kKyButtonStateMenuShowing)) return;
  if (!isopen()) findmenu();
  const bool t_cascade = m_menu_mode == kKyMenuModeCascade;
  if (!(t_cascade && getflag(kKyButtonFlagAutoArm))) {
    // The pointer is released only while this button is still the tracked one. menumousemove names
    // the next button first, so moving between menus keeps the grab.
    if (Kydispatcher != nullptr && Kydispatcher->gettrackedmenu() == this) {
      if (Kyscreen != nullptr) Kyscreen->ungrabpointer();
      Kydispatcher->untrackmenu();
    }
  }
  if (p_clear) {
    m_state &= ~kKyButtonStateArmed;
    m_hover = 0;
    chooseicon();
  }
  invalidatestate();
  KyStack *t_menu = m_menu;
  if (t_menu != nullptr) {
    KY_ASSERT(menubelongs());
    KyCard *t_card = CardOf(t_menu);
    if (p_kill && !getstate(kKyControlStatePressed)) {
      t_menu->setstate(true, kKyObjectStateFocused);
      t_menu->focusout();
    }
    // An open submenu closes with its menu.
    KyButton *t_item = KyButtonOf(t_card != nullptr ? t_card->getmousecontrol() : nullptr);
    // The submenu closes first and takes its own count off Kymenudepth before this menu takes off
    // its own.
    if (t_item != nullptr && t_item->ismenushowing()) t_item->closemenu(p_kill, true);
    KySeam<KyButtonMenuServices>().menuclosed(this);
    if (Kymenustack == t_menu) Kymenustack = nullptr;
    if (t_menu->isopen()) t_menu->close();
  }
  m_state &= ~(kKyButtonStateMenuShowing | kKyButtonStatePulldownStays);
  // A button that took a menu over while no mouse button was held was
  // pressed only for the menu; it must not wait for a release.
  if (Kybuttonstate == 0) m_state &= ~kKyControlStatePressed;
  // Every close of a showing menu matches an open that counted it.
  KY_ASSERT(Kymenudepth != 0);
  if (Kymenudepth != 0) Kymenudepth--;
}

// ---------------------------------------------------------------------------
// Picks

void KyButton::sendmenupick(const KyStringSlice &p_pick) {
  KyButton *t_top = this;
  KyEvalContext t_path;
  if (!t_path.copyslice(p_pick)) return;
  // A submenu header puts its own text before the pick and hands the path
  // to the button whose menu holds it, up to the top button.
  while (t_top->m_menu_item_kind != 0 && t_top->m_menu_mode == kKyMenuModeCascade) {
    // Climbs from the header item through its card to the menu stack, whose parent is the button
    // that opened it.
    KyObject *t_menu = t_top->getparent();
    while (t_menu != nullptr && t_menu->gettype() != kKyObjectTypeStack) t_menu = t_menu->getparent();
    KyButton *t_owner = KyButtonOf(t_menu != nullptr ? t_menu->getparent() : nullptr);
    // A stack whose parent is no button ends the climb, and the message goes to the last button
    // reached.
    if (t_owner == nullptr) break;
    KyEvalContext t_part;
    if (!t_top->picktext(t_part) || !t_part.appendchars("|", 1) || !t_part.appendslice(t_path.gettextorempty()) ||
        !t_path.copyslice(t_part.gettextorempty()))
      return;
    t_top = t_owner;
    // Tells the outer button that this pick is already on its way, so its own menumouseup or
    // menukeydown does not send another. For "PNG" under the header "Export" the path grows to
    // "Export|PNG" on reaching the top button.
    t_top->m_state |= kKyButtonStatePickReported;
  }
  if (Kyname_menuPick == nullptr) return;
  if (t_top != this) {
    if (Kyscreen == nullptr) return;
    KyOwnedBlock<char> t_text(KyCStringDuplicateChars(t_path.gettextorempty().chars, t_path.gettextorempty().length));
    if (t_text == nullptr) return;
    // Queued and not sent directly, because the outer menus are still in the middle of handling
    // the same release or key and have yet to close.
    Kyscreen->postmessage(t_top, Kyname_menuPick, t_text.get(), nullptr);
    return;
  }
  const KyExecStatus t_status = messagewithstring(Kyname_menuPick, t_path.gettextorempty());
  if (t_status == kKyExecStatusError) {
    reporterror();
    return;
  }
  // When no script handles "menuPick", or one passes it on, the button gets a "mouseUp" with its
  // menu button number instead.
  if ((t_status == kKyExecStatusPass || t_status == kKyExecStatusNotHandled) && Kyname_mouseUp != nullptr)
    messagewithnumber(Kyname_mouseUp, m_menu_button);
}

void KyButton::sendlinepick(uint16_t p_new, uint16_t p_old) {
  if (Kyname_menuPick == nullptr) return;
  const bool t_unicode = isunicode();
  KyEvalContext t_new, t_old;
  // Both texts are made native before anything is sent; if either fails, no message goes out. An
  // old number of 0 gives an empty second text.
  if (!NativeText(LineOf(m_text.get(), m_text_length, t_unicode, p_new), t_unicode, t_new) ||
      !NativeText(LineOf(m_text.get(), m_text_length, t_unicode, p_old), t_unicode, t_old))
    return;
  if (messagewithtwostrings(Kyname_menuPick, t_new.gettextorempty(), t_old.gettextorempty()) == kKyExecStatusError)
    reporterror();
}

void KyButton::setmenutext(uint16_t p_number) {
  if (m_text == nullptr) return;
  const bool t_unicode = isunicode();
  // Here the number selects a parsed item and the path is sent each time, even for the same item.
  // 0 is taken as 1, and the history stores the number really reached.
  if (IsPulldownLike(m_menu_mode)) {
    KyMenuPickCollector t_collector(p_number != 0 ? p_number : 1);
    KyMenuParse(KyStringSliceMake(m_text.get(), m_text_length), &t_collector, t_unicode, m_menu_mode);
    m_menu_history = static_cast<uint16_t>(t_collector.count() > 0xFFFF ? 0xFFFF : t_collector.count());
    KyEvalContext t_path;
    if (t_collector.path(t_path) && Kyname_menuPick != nullptr &&
        messagewithstring(Kyname_menuPick, t_path.gettextorempty()) == kKyExecStatusError)
      reporterror();
    updatemenulabel();
    return;
  }
  const uint32_t t_count = LineCount(m_text.get(), m_text_length, t_unicode);
  if (m_menu_mode == kKyMenuModeTabbed && isopen()) splittabs();
  uint32_t t_number = p_number;
  // The order matters: the lower limit comes last, so an empty text with 0 lines still ends at 1.
  if (t_number > t_count) t_number = t_count;
  if (t_number < 1) t_number = 1;
  const uint16_t t_old = m_menu_history;
  m_menu_history = static_cast<uint16_t>(t_number);
  const bool t_changed = t_old != m_menu_history;
  // Not sent during a press, nor for a named menu.
  if (m_menu_name == nullptr && t_changed && !getstate(kKyControlStatePressed)) sendlinepick(m_menu_history, t_old);
  updatemenulabel();
  if (t_changed) invalidatestate();
}

bool KyButton::updatemenulabel() {
  if (m_menu_mode == kKyMenuModeTabbed) {
    if (isopen()) splittabs();
    return false;
  }
  if (m_menu_mode != kKyMenuModeOption && m_menu_mode != kKyMenuModeComboBox) return false;
  if (m_text == nullptr) {
    const bool t_had = m_label != nullptr;
    setlabeltext("", 0);
    m_flags &= ~kKyButtonFlagLabel;
    if (m_entry != nullptr) KySeam<KyButtonMenuServices>().setfieldtext(m_entry.get(), KyStringSliceMake("", 0), isunicode());
    return t_had;
  }
  const bool t_unicode = isunicode();
  const KyStringSlice t_line = LineOf(m_text.get(), m_text_length, t_unicode, m_menu_history);
  if (t_line.length == 0) m_menu_history = 1;
  // Lengths are compared first, so memcmp does not read beyond the current label.
  const bool t_changed = t_line.length != m_label_length ||
                         (t_line.length != 0 && memcmp(t_line.chars, m_label.get(), t_line.length) != 0);
  if (t_changed) {
    // The line lives in the text: copied before the label is replaced.
    KyOwnedBlock<char> t_copy(TextCopy(t_line.chars, t_line.length));
    if (t_copy == nullptr) return false;
    setlabeltext(t_copy.get(), t_line.length);
  }
  m_flags |= kKyButtonFlagLabel;
  if (m_entry != nullptr)
    KySeam<KyButtonMenuServices>().setfieldtext(
        m_entry.get(), KyStringSliceMake(m_label != nullptr ? m_label.get() : "", m_label_length), isunicode());
  return t_changed;
}

// ---------------------------------------------------------------------------
// Tracking with the mouse and the keyboard

bool KyButton::menumousemove(int16_t p_x, int16_t p_y) {
  if (m_menu == nullptr) return false;
  // Coordinates arrive relative to the button's stack and are mapped to the menu's own for
  // everything that concerns its items.
  setmouseposition(p_x, p_y);
  KyStack *t_stack = getstack();
  if (t_stack == nullptr) return false;
  const KyPoint t_point = t_stack->mappointfrom(*m_menu, KyPoint{p_x, p_y});
  m_menu->mousemove(t_point.x, t_point.y);
  KyCard *t_menu_card = CardOf(m_menu);
  const bool t_in_menu = t_menu_card != nullptr &&
                         KyRectangleContainsPoint(KyRectangle{0, 0, m_menu->getrect().width, m_menu->getrect().height},
                                                  t_point.x, t_point.y);
  const bool t_in_button = KyRectangleContainsPoint(m_rect, p_x, p_y);
  KyControl *t_list = listfield();
  if (t_list != nullptr && m_menu_name == nullptr) {
    if (t_in_menu) {
      KySeam<KyButtonMenuServices>().hilitepoint(t_list, t_point.x, t_point.y);
    } else if (!t_in_menu && getstate(kKyControlStatePressed)) {
      // Held above or below the list, it scrolls a line at a time.
      const int32_t t_line = geteffectivetextheight();
      KySeam<KyButtonMenuServices>().scrolllist(t_list, p_y < m_rect.y + m_rect.height ? -t_line : t_line);
    }
  }
  if (m_menu_mode == kKyMenuModePulldown && !t_in_menu && !t_in_button) {
    // Another pulldown button of the card under the mouse takes over.
    KyCard *t_card = CardOf(t_stack);
    if (t_card != nullptr) {
      KyButton *t_other = nullptr;
      for (uint32_t i = 1;; i++) {
        KyControl *t_control = t_card->getcontrolbynumber(i);
        if (t_control == nullptr) break;
        KyButton *t_button = KyButtonOf(t_control);
        if (t_control == this || t_button == nullptr) continue;
        if (t_button->m_menu_mode == kKyMenuModePulldown && t_button->getflag(kKyObjectFlagVisible) &&
            !t_button->getflag(kKyObjectFlagDisabled) && t_button->m_menu_button == m_menu_button &&
            t_button->getparent() == getparent() && KyRectangleContainsPoint(t_button->m_rect, p_x, p_y))
          t_other = t_button;
      }
      // The other menu must exist before this one is closed; otherwise moving over a button
      // without a menu would shut the open one.
      if (t_other != nullptr && t_other->findmenu()) {
        m_state &= ~(kKyButtonStateArmed | kKyControlStatePressed);
        // The other button is tracked first, so the pointer stays grabbed.
        if (Kydispatcher != nullptr) Kydispatcher->settrackedmenu(t_other);
        closemenu(true, true);
        // The mouse button is still held, so the press moves over with the menu. It also keeps
        // openmenu from focusing the first item.
        t_other->m_state |= kKyControlStatePressed;
        if (Kyname_mouseDown != nullptr) t_other->messagewithnumber(Kyname_mouseDown, m_menu_button);
        // No new grab is needed: tracking was moved before the close, which left the pointer
        // grabbed.
        t_other->openmenu(false);
        return true;
      }
    }
  }
  if (Kyname_mouseMove != nullptr) messagewithtwonumbers(Kyname_mouseMove, p_x, p_y);
  return true;
}

bool KyButton::menumouseup(uint16_t p_button, bool) {
  cleargrouppress();
  m_state &= ~kKyControlStatePressed;
  KyStack *t_menu = m_menu;
  if (t_menu == nullptr) return false;
  KyStack *t_stack = getstack();
  if (getstate(kKyButtonStateClickBelongs)) {
    // The release goes to the menu as a plain mouse up, and no pick is made from it here.
    m_state &= ~kKyButtonStateClickBelongs;
    t_menu->mouseup(p_button, false);
    return true;
  }
  // A submenu open below this one takes the release.
  if (Kymenudepth > m_menu_depth) {
    KyCard *t_card = CardOf(t_menu);
    KyButton *t_header = KyButtonOf(t_card != nullptr ? t_card->getmousecontrol() : nullptr);
    if (t_header != nullptr && t_header->ismenushowing()) t_header->menumouseup(p_button, false);
    // If the submenu stayed open, this menu stays too. If it closed, the depth is back to this
    // menu's own and the code goes on to close this one, with the reported flag keeping it from
    // sending a second pick.
    if (Kymenudepth > m_menu_depth) return true;
  }
  if ((m_menu_mode == kKyMenuModeOption || m_menu_mode == kKyMenuModeComboBox) && Now() - s_open_time < 0.25)
    return true;
  // The first release over the button leaves the menu open and focuses its first item; a second
  // one there closes it and sends "mouseUp". That lets a click open a menu as well as a drag.
  if (m_menu_mode == kKyMenuModePulldown && Kymousestack == t_stack &&
      KyRectangleContainsPoint(m_rect, getmousex(), getmousey())) {
    if (!getstate(kKyButtonStatePulldownStays)) {
      m_state |= kKyButtonStatePulldownStays;
      KyCard *t_card = CardOf(t_menu);
      if (t_card != nullptr) t_card->setfocus(t_card->getcontrolbynumber(1));
      return true;
    }
    closemenu(true, true);
    m_state |= kKyButtonStateVisited;
    if (Kyname_mouseUp != nullptr) messagewithnumber(Kyname_mouseUp, p_button);
    return true;
  }
  if (m_menu_mode == kKyMenuModePopup) {
    const int32_t t_dx = Kymouseloc.x - Kymenuopenloc.x;
    const int32_t t_dy = Kymouseloc.y - Kymenuopenloc.y;
    // With a delta of 4, a release up to 4 away in both directions leaves the popup open; 5 in
    // either direction counts as a pick.
    if ((t_dx < 0 ? -t_dx : t_dx) <= Kydoubleclickdelta && (t_dy < 0 ? -t_dy : t_dy) <= Kydoubleclickdelta)
      return true;
  }

  KyEvalContext t_pick;
  uint32_t t_item = 0;
  {
    // The flag holds only while the menu stack handles the release, and its earlier value comes
    // back at the end of the block.
    KyScopedRestore<bool> t_picking(Kymenupicking, true);
    t_menu->menumouseup(p_button, t_pick, t_item);
  }
  itempick(t_item, t_pick);
  if (t_item != 0 && m_menu_mode != kKyMenuModePulldown && m_menu_mode != kKyMenuModeCascade &&
      m_menu_mode != kKyMenuModePopup)
    m_menu_history = static_cast<uint16_t>(t_item);
  // A list picks its hilited line.
  if (listfield() != nullptr) {
    // The text found by the menu stack is replaced by the line itself, read from the button's own
    // text.
    t_pick.clear();
    if (t_item != 0) NativeText(LineOf(m_text.get(), m_text_length, isunicode(), t_item), isunicode(), t_pick);
  }
  // Closed before any message is sent, so scripts run with the menu already down.
  closemenu(true, true);
  if (!getstate(kKyButtonStatePickReported)) {
    if (t_pick.gettextorempty().length != 0) {
      if (m_menu_mode == kKyMenuModeOption || m_menu_mode == kKyMenuModeComboBox)
        setcombolabel(t_pick.gettextorempty());
      sendmenupick(t_pick.gettextorempty());
    } else if (Kyname_mouseRelease != nullptr) {
      messagewithnumber(Kyname_mouseRelease, p_button);
    }
  }
  m_state &= ~kKyButtonStatePickReported;
  if (Kymenuobject == this) Kymenuobject = nullptr;
  invalidatestate();
  // If the button itself is closed by now, its menu would stay behind, so it is released even
  // without a text.
  if (!isopen()) releasemenu(true);
  return true;
}

namespace {

// The card's pulldown buttons by number, from this one in the direction,
// wrapping; the first that finds its menu.
KyButton *NextPulldown(KyButton *p_from, bool p_forward) {
  KyStack *t_stack = p_from->getstack();
  KyCard *t_card = CardOf(t_stack);
  if (t_card == nullptr) return nullptr;
  uint32_t t_count = 0;
  while (t_card->getcontrolbynumber(t_count + 1) != nullptr) t_count++;
  // getlayer gives this button's number on the card; 0 means it is not there, and there is nothing
  // to step from.
  const uint32_t t_self = t_card->getlayer(p_from);
  if (t_count == 0 || t_self == 0) return nullptr;
  uint32_t t_number = t_self;
  for (uint32_t t_step = 0; t_step < t_count; t_step++) {
    // Numbers run from 1 to the count and wrap. With 3 controls, forward from 3 gives 3 % 3 + 1 =
    // 1 and back from 1 gives 3.
    t_number = p_forward ? (t_number % t_count) + 1 : (t_number == 1 ? t_count : t_number - 1);
    KyControl *t_control = t_card->getcontrolbynumber(t_number);
    if (t_control == p_from) return nullptr;
    KyButton *t_button = KyButtonOf(t_control);
    if (t_button == nullptr) continue;
    if (t_button->getmenumode() != kKyMenuModePulldown || !t_button->getflag(kKyObjectFlagVisible) ||
        t_button->getflag(kKyObjectFlagDisabled))
      continue;
    // The menu itself is not looked up here; menukeydown calls findmenu and steps on from this
    // button if there is none.
    return t_button;
  }
  return nullptr;
}

}  // namespace

bool KyButton::menukeydown(const char *p_text, uint32_t p_keysym) {
  KyStack *t_menu = m_menu;
  if (t_menu == nullptr) return false;
  KyCard *t_card = CardOf(t_menu);
  const bool t_pick_key = p_keysym == kKeySpace || p_keysym == kKeyReturn || p_keysym == kKeyEnter;
  // An open submenu of the focused item takes the key first; a pick there
  // closes this menu too (the submenu reported it).
  KyButton *t_sub = KyButtonOf(t_card != nullptr ? t_card->getfocusedcontrol() : nullptr);
  if (t_sub != nullptr && t_sub->m_menu_mode == kKyMenuModeCascade && t_sub->ismenushowing() &&
      t_sub->menukeydown(p_text, p_keysym)) {
    if (t_pick_key) {
      closemenu(false, true);
      m_state &= ~kKyButtonStatePickReported;
      if (Kymenuobject == this) Kymenuobject = nullptr;
    }
    return true;
  }
  // The list's own keys (0xFF1C to 0xFF1F) move in the list.
  KyControl *t_key_list = p_keysym >= 0xFF1C && p_keysym <= 0xFF1F ? listfield() : nullptr;
  if (t_key_list != nullptr) return t_key_list->keydown(p_text, p_keysym);
  bool t_handled = true;
  switch (p_keysym) {
    case kKeySpace:
    case kKeyReturn:
    case kKeyEnter: {
      KyEvalContext t_pick;
      uint32_t t_item = 0;
      KyControl *t_list = listfield();
      if (t_list != nullptr) {
        // A list picks its hilited line.
        t_item = KySeam<KyMenuItemFields>().hilitedline(t_list);
        if (t_item != 0) NativeText(LineOf(m_text.get(), m_text_length, isunicode(), t_item), isunicode(), t_pick);
      } else {
        t_menu->menukeydown(p_text, p_keysym, t_pick, t_item);
        itempick(t_item, t_pick);
      }
      // As with the mouse, the menu closes before the pick is reported.
      closemenu(false, true);
      if (t_pick.gettextorempty().length != 0) {
        if (m_menu_mode == kKyMenuModeOption || m_menu_mode == kKyMenuModeComboBox) {
          if (t_item != 0) m_menu_history = static_cast<uint16_t>(t_item);
          setcombolabel(t_pick.gettextorempty());
          sendmenupick(t_pick.gettextorempty());
          invalidatestate();
        } else if (!getstate(kKyButtonStatePickReported)) {
          sendmenupick(t_pick.gettextorempty());
        }
      } else if (Kyname_mouseRelease != nullptr) {
        messagewithnumber(Kyname_mouseRelease, m_menu_button);
      }
      m_state &= ~kKyButtonStatePickReported;
      break;
    }
    case kKeyTab:
    case kKeyLeft:
    case kKeyRight: {
      // A focused cascade header opens (or its open submenu moves) first.
      KyButton *t_focused = KyButtonOf(t_card != nullptr ? t_card->getfocusedcontrol() : nullptr);
      if (t_focused != nullptr && t_focused->m_menu_mode == kKyMenuModeCascade &&
          t_focused->keydown(p_text, p_keysym))
        break;
      if (m_menu_mode == kKyMenuModeCascade) {
        // Left closes just this submenu, leaves its header armed and uses the key up. Right and
        // tab also close it but report false, so the menu above can act on them.
        closemenu(false, p_keysym != kKeyLeft);
        t_handled = p_keysym == kKeyLeft;
        break;
      }
      if (m_menu_mode != kKyMenuModePulldown) {
        t_handled = false;
        break;
      }
      KyButton *t_next = this;
      for (;;) {
        t_next = NextPulldown(t_next, p_keysym != kKeyLeft);
        if (t_next == nullptr || t_next == this) break;
        if (t_next->m_menu_button != m_menu_button) continue;
        // Checked before this menu closes, so a neighbour without a menu is skipped while this one
        // stays open.
        if (!t_next->findmenu()) continue;
        closemenu(false, true);
        if (Kyname_mouseDown != nullptr) t_next->messagewithnumber(Kyname_mouseDown, m_menu_button);
        // The close above gave up the pointer, so the next menu takes its own grab, unlike the
        // change made while dragging.
        t_next->openmenu(true);
        break;
      }
      break;
    }
    case kKeyEscape: closemenu(true, true); break;
    case kKeyUp:
    case kKeyDown: {
      KyControl *t_list = listfield();
      if (t_list != nullptr) {
        const uint32_t t_count = LineCount(m_text.get(), m_text_length, isunicode());
        uint32_t t_line = KySeam<KyMenuItemFields>().hilitedline(t_list);
        if (p_keysym == kKeyDown && t_line < t_count) t_line++;
        if (p_keysym == kKeyUp && t_line > 1) t_line--;
        if (t_line != 0) KySeam<KyButtonMenuServices>().hiliteline(t_list, t_line);
        break;
      }
      if (t_card == nullptr) break;
      uint32_t t_count = 0;
      while (t_card->getcontrolbynumber(t_count + 1) != nullptr) t_count++;
      if (t_count == 0) break;
      KyControl *t_focused = t_card->getfocusedcontrol();
      uint32_t t_number = t_focused != nullptr ? t_card->getlayer(t_focused) : 0;
      // Separators and disabled items are passed over.
      for (uint32_t t_step = 0; t_step < t_count; t_step++) {
        if (p_keysym == kKeyDown)
          t_number = t_number % t_count + 1;
        else
          t_number = t_number <= 1 ? t_count : t_number - 1;
        KyControl *t_item = t_card->getcontrolbynumber(t_number);
        if (t_item != nullptr && !t_item->getflag(kKyObjectFlagDisabled)) {
          t_card->setfocus(t_item);
          break;
        }
      }
      break;
    }
    default: {
      if (p_text == nullptr || p_text[0] == '\0') {
        t_handled = false;
        break;
      }
      KyObject *t_found = t_menu->findmnemonic(static_cast<uint8_t>(p_text[0]));
      KyButton *t_item = KyButtonOf(t_found);
      if (t_item == nullptr) {
        // With alt, a menu button's mnemonic opens that menu in its place.
        KyButton *t_other = (Kymodifierstate & kKyModifierStateAlt) != 0 && Kystacks != nullptr
                                ? KyButtonOf(Kystacks->findmnemonic(static_cast<uint8_t>(p_text[0])))
                                : nullptr;
        if (t_other == nullptr || t_other == this || !t_other->getflag(kKyObjectFlagVisible) ||
            t_other->getflag(kKyObjectFlagDisabled)) {
          t_handled = false;
          break;
        }
        closemenu(false, true);
        if (Kyname_mouseDown != nullptr) t_other->messagewithnumber(Kyname_mouseDown, t_other->m_menu_button);
        if (t_other->findmenu()) t_other->openmenu(true);
        break;
      }
      KyEvalContext t_pick;
      // The text is taken before the menu closes, while the item is certain to be there.
      t_item->picktext(t_pick);
      closemenu(false, true);
      if (m_menu_name != nullptr)
        t_item->activateaccelerator(t_item->m_accelerator_key);
      else
        sendmenupick(t_pick.gettextorempty());
      break;
    }
  }
  if (Kymenuobject == this) Kymenuobject = nullptr;
  return t_handled;
}

// ---------------------------------------------------------------------------
// Tab strips

void KyButton::freetabs() {
  // The tabs are slices into m_text, so they go stale when the text changes and must be split
  // again.
  m_tabs.reset();
  m_tab_count = 0;
}

bool KyButton::splittabs() {
  freetabs();
  // No text or no lines is a valid strip with no tabs, so the result is true; only a failed
  // allocation gives false.
  if (m_text == nullptr) return true;
  const bool t_unicode = isunicode();
  const uint32_t t_count = LineCount(m_text.get(), m_text_length, t_unicode);
  if (t_count == 0) return true;
  KyStringSlice *t_tabs = nullptr;
  if (!KyMemoryNewArray(t_count, t_tabs)) return false;
  m_tabs.reset(t_tabs);
  for (uint32_t i = 0; i < t_count; i++) t_tabs[i] = LineOf(m_text.get(), m_text_length, t_unicode, i + 1);
  m_tab_count = static_cast<uint16_t>(t_count > 0xFFFF ? 0xFFFF : t_count);
  return true;
}

namespace {

// The loaded theme when it draws tabs itself.
KyNativeTheme *TabTheme() {
  return Kytheme != nullptr && Kytheme->iswidgetsupported(kKyWidgetTypeTab) ? Kytheme : nullptr;
}

int32_t TabWidth(KyFont *p_font, const KyStringSlice &p_tab, bool p_unicode) {
  const int32_t t_text = TextWidth(p_font, p_tab.chars, p_tab.length, p_unicode);
  KyNativeTheme *t_theme = TabTheme();
  if (t_theme != nullptr) return t_text + t_theme->getmetric(2) + t_theme->getmetric(1) - t_theme->getmetric(0);
  // Integer arithmetic: an ascent of 11 adds (11 + 10) * 2 / 3 + 7 = 21 to the text width.
  if (Kylookandfeel == kKyLookMacintosh) return t_text + (FontAscent(p_font) + 10) * 2 / 3 + 7;
  return t_text + 12;
}

}  // namespace

int32_t KyButton::tabwidth(uint16_t p_index) {
  if (p_index >= m_tab_count) return 0;
  OwnerFont t_font(this);
  return TabWidth(t_font.get(), m_tabs.get()[p_index], isunicode());
}

// Returns m_tab_count for "no tab", so callers must compare before using it as an index. Only the
// row at the top, the ascent plus 8 high, counts as tabs.
uint16_t KyButton::tabat(int16_t p_x, int16_t p_y) {
  OwnerFont t_font(this);
  const int32_t t_row = FontAscent(t_font.get()) + 8;
  if (!KyRectangleContainsPoint(m_rect, p_x, p_y) || p_y >= m_rect.y + t_row) return m_tab_count;
  KyNativeTheme *t_theme = TabTheme();
  int32_t t_right = m_rect.x + (t_theme != nullptr ? t_theme->getmetric(4) : 2);
  for (uint16_t i = 0; i < m_tab_count; i++) {
    t_right += TabWidth(t_font.get(), m_tabs.get()[i], isunicode());
    // Edges add up from the left. With the button at 10 and no theme, the tabs start at 12; widths
    // of 40 and 60 put the first up to 51 and the second from 52 to 111.
    if (p_x < t_right) return i;
  }
  return m_tab_count;
}

uint16_t KyButton::getpressedtab() { return s_press_tab; }

uint16_t KyButton::gethoveredtab() { return s_hover_tab; }

// True only when the tab under the mouse changed, and never when no theme draws the tabs.
bool KyButton::trackhovertab() {
  if (TabTheme() == nullptr) return false;
  if (m_tabs == nullptr) splittabs();
  uint16_t t_tab = tabat(getmousex(), getmousey());
  if (t_tab >= m_tab_count) t_tab = 0xFFFF;
  if (t_tab == s_hover_tab) return false;
  s_hover_tab = t_tab;
  return true;
}

void KyButton::clearhovertab() { s_hover_tab = 0xFFFF; }

// Called for the press and for the release. Depending on the theme or look, either the press picks
// at once and the release does nothing, or the press is only remembered and the release picks if
// it is over the same tab.
void KyButton::picktab(bool p_release) {
  if (m_tabs == nullptr) splittabs();
  KyNativeTheme *t_theme = TabTheme();
  const bool t_on_release =
      t_theme != nullptr ? t_theme->getoption(2) : Kylookandfeel == kKyLookMacintosh && Kytheme == nullptr;
  const uint16_t t_tab = tabat(getmousex(), getmousey());
  if (!p_release) {
    s_press_tab = t_tab;
    if (t_on_release) {
      // The pressed tab shows until the release picks it.
      invalidateall();
      return;
    }
  } else if (!t_on_release || t_tab != s_press_tab) {
    return;
  }
  // A tab whose text starts with "(" cannot be picked. The range check comes first because m_tabs
  // may be null when there are no tabs.
  if (t_tab >= m_tab_count || StartsWith(m_tabs.get()[t_tab], isunicode(), '(')) return;
  const uint16_t t_old = m_menu_history;
  // Tabs are counted from 0 and the history from 1, so tab 2 is history 3. Picking the current tab
  // again sends nothing.
  if (t_tab + 1u == t_old) return;
  m_menu_history = static_cast<uint16_t>(t_tab + 1);
  invalidatestate();
  sendlinepick(m_menu_history, t_old);
}

// ---------------------------------------------------------------------------
// Accelerators and what menu stacks ask of items

bool KyButton::pickaccelerator(uint16_t p_key, uint8_t) {
  if (m_menu == nullptr && !findmenu()) return false;
  if (m_menu == nullptr) return false;
  KyEvalContext t_pick;
  bool t_disabled = false;
  if (!m_menu->findaccelerator(p_key, t_pick, t_disabled) || t_pick.gettextorempty().length == 0) return false;
  // The key belongs to this menu even when its item is disabled: it is reported as taken, but no
  // message is sent.
  if (t_disabled) return true;
  if (Kyname_menuPick != nullptr && messagewithstring(Kyname_menuPick, t_pick.gettextorempty()) == kKyExecStatusError)
    reporterror();
  return true;
}

// The text a pick of this item reports: its name when the menu has explicit tags or the item has
// no label, otherwise its label as native text. A missing name leaves the text empty and still
// returns true.
bool KyButton::picktext(KyEvalContext &r_text) {
  r_text.clear();
  if (m_pick_by_name != 0 || m_label == nullptr)
    return getname() == nullptr || r_text.copyslice(KyNameGetSlice(getname()));
  return NativeText(KyStringSliceMake(m_label.get(), m_label_length), isunicode(), r_text);
}

void KyButton::itempick(uint32_t p_item, KyEvalContext &x_pick) {
  // The menu stack reads labels as native text; a button item says its
  // pick itself, in native text whatever its encoding.
  if (p_item == 0 || x_pick.gettextorempty().length == 0 || listfield() != nullptr) return;
  KyCard *t_card = CardOf(m_menu);
  KyButton *t_item = KyButtonOf(t_card != nullptr ? t_card->getcontrolbynumber(p_item) : nullptr);
  if (t_item != nullptr) t_item->picktext(x_pick);
}

bool KyButton::getmenuiteminfo(KyMenuItemInfo &r_info) {
  r_info = KyMenuItemInfo{};
  // Points at the item's own label, which is not copied, so it is good only until the label
  // changes.
  r_info.label = m_label.get();
  r_info.label_is_utf16 = isunicode();
  r_info.uses_name = m_pick_by_name != 0;
  r_info.disabled = getflag(kKyObjectFlagDisabled);
  r_info.cascade = m_menu_mode == kKyMenuModeCascade ? m_menu : nullptr;
  r_info.accelerator_key = m_accelerator_key;
  r_info.accelerator_modifiers = m_accelerator_modifiers;
  return true;
}

void KyButton::createentryfield() {
  // Does nothing unless the button is an open combo box without a field, so repeated calls make no
  // second one.
  if (!isopen() || m_entry != nullptr || m_menu_mode != kKyMenuModeComboBox ||
      (m_flags & kKyButtonFlagStyleMask) != kKyButtonStyleMenu)
    return;
  m_entry.reset(KySeam<KyButtonMenuServices>().newentryfield(
      this, KyStringSliceMake(m_label != nullptr ? m_label.get() : "", m_label_length), isunicode()));
  if (m_entry == nullptr) return;
  m_entry->open();
  placeentryfield();
}

void KyButton::placeentryfield() {
  if (m_entry == nullptr) return;
  // Inside the border, less the square arrow area at the right.
  KyRectangle t_rect = KyRectangleInset(m_rect, getborderwidth());
  // Worked out in 32 bits so that a button higher than wide gives 0 and does not wrap. A button
  // 120 by 20 with a border of 2 leaves 116 - 20 = 96, or 91 on the Macintosh look.
  int32_t t_width = int32_t{t_rect.width} - m_rect.height;
  if (Kylookandfeel == kKyLookMacintosh) t_width -= 5;
  t_rect.width = static_cast<uint16_t>(t_width > 0 ? t_width : 0);
  m_entry->setrect(t_rect);
}

// Copies what was typed from the field into the label; updatemenulabel and setcombolabel copy the
// other way.
void KyButton::syncentrylabel() {
  if (m_entry == nullptr) return;
  KyEvalContext t_text;
  if (!KySeam<KyButtonMenuServices>().getfieldtext(m_entry.get(), isunicode(), t_text)) return;
  setlabeltext(t_text.gettextorempty().chars, t_text.gettextorempty().length);
}

void KyButton::deleteentryfield() {
  if (m_entry == nullptr) return;
  syncentrylabel();
  // Taken out of m_entry before it closes, so entry field methods called meanwhile find none and
  // return. The text was saved to the label just above, while the field was still reachable.
  std::unique_ptr<KyControl> t_entry = std::move(m_entry);
  while (t_entry->isopen()) t_entry->close();
  t_entry.reset();
}

// Takes a pick in native text and turns it back into the button's own encoding before it becomes
// the label and the entry text.
void KyButton::setcombolabel(const KyStringSlice &p_native) {
  uint32_t t_length = p_native.length;
  KyOwnedBlock<char> t_wide(isunicode() ? WideCopy(p_native.chars, p_native.length, t_length) : nullptr);
  if (isunicode() && t_wide == nullptr) return;
  const char *t_chars = t_wide != nullptr ? t_wide.get() : p_native.chars;
  setlabeltext(t_chars, t_length);
  if (m_entry != nullptr)
    KySeam<KyButtonMenuServices>().setfieldtext(m_entry.get(), KyStringSliceMake(t_chars, t_length), isunicode());
}

KyControl *KyButton::listfield() {
  // A named menu is an ordinary stack even in a list mode, so it has no list field to work on.
  if (!IsListMode(m_menu_mode) || m_menu_name != nullptr) return nullptr;
  KyCard *t_card = CardOf(m_menu);
  KyControl *t_field = t_card != nullptr ? t_card->getcontrolbynumber(1) : nullptr;
  return t_field != nullptr && t_field->gettype() == kKyObjectTypeField ? t_field : nullptr;
}

KyButton *KyButtonOf(KyObject *p_object) {
  class Finder : public KyObjectVisitor {
   public:
    bool onbutton(KyObject *p_button) override {
      found = static_cast<KyButton *>(p_button);
      return true;
    }
    KyButton *found = nullptr;
  };
  // Null is accepted, which lets callers pass lookup results straight in. The visitor then hands
  // back the object through its button callback.
  if (p_object == nullptr || p_object->gettype() != kKyObjectTypeButton) return nullptr;
  Finder t_finder;
  p_object->visit(0, 0, &t_finder);
  return t_finder.found;
}

void KyButtonsRebuildMenus(KyObject *p_group) {
  if (p_group == nullptr || p_group->gettype() != kKyObjectTypeGroup) return;
  KyControl *t_first = static_cast<KyGroup *>(p_group)->getchildren();
  KyControl *t_child = t_first;
  if (t_child == nullptr) return;
  do {
    KyButton *t_button = KyButtonOf(t_child);
    // A menu on show is left as it is (releasemenu keeps it too).
    if (t_button != nullptr && !t_button->ismenushowing()) {
      // Forced, so that menus go even when the text has been removed. A closed button gets its new
      // menu later, when it is opened.
      t_button->releasemenu(true);
      if (t_button->isopen()) t_button->findmenu();
    }
    t_child = static_cast<KyControl *>(t_child->next());
  } while (t_child != t_first);
}

KyObject *KyButtonChunkEntry::entryfield(KyObject *p_button) {
  KyButton *t_button = KyButtonOf(p_button);
  return t_button != nullptr ? t_button->getentryfield() : nullptr;
}
