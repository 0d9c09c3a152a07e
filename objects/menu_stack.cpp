// The stack side of menus: building a menu stack from items, the option
// menu's offset, accelerators through cascades, the picks of the mouse and
// the keyboard, and the menu's mnemonics.
#include "objects/menu_stack.h"

#include <cstdio>

#include "core/engine_init.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/seam.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "objects/templates.h"
#include "script/chunk_forms.h"
#include "script/global_properties.h"
#include "script/global_settings.h"

// While this is set, KyMenuStackOpen refuses to open another menu.
KyStack *Kymenustack = nullptr;
uint16_t Kymenudepth = 0;
KyPoint Kymenuopenloc = {0, 0};
bool Kymenupicking = false;

namespace {

// Null when there is no current card or the object is not a card, so the downcast is made only
// after the type check. Callers take null to mean there is nothing to do.
KyCard *CurrentCard(KyStack *p_stack) {
  KyObject *t_card = p_stack->getcurrentcard();
  return t_card != nullptr && t_card->gettype() == kKyObjectTypeCard ? static_cast<KyCard *>(t_card) : nullptr;
}

// What the item is; an item that is no button has its name as its label.
KyMenuItemInfo ItemInfo(KyObject *p_item) {
  // Blank at the start and blanked again if the query fails, so callers see no label, cascade or
  // accelerator instead of a half-filled answer.
  KyMenuItemInfo t_info{};
  if (!KySeam<KyMenuItemButtons>().getinfo(p_item, t_info)) t_info = KyMenuItemInfo{};
  return t_info;
}

bool IsButton(KyObject *p_item) { return p_item->gettype() == kKyObjectTypeButton; }

// The item's pick text: its label, or its name where it reports that (or
// has no label).
bool SetPickText(KyObject *p_item, KyEvalContext &r_pick) {
  KyMenuItemInfo t_info = ItemInfo(p_item);
  KyName *t_name = p_item->getname();
  if (t_info.label == nullptr || t_info.uses_name) {
    // Without a name the label stands in, and without either the pick is an empty string.
    if (t_name == nullptr) return r_pick.copycstring(t_info.label != nullptr ? t_info.label : "");
    return r_pick.copyslice(KyNameGetSlice(t_name));
  }
  return r_pick.copycstring(t_info.label);
}

// A field answers its first hilited line, anything else its number on the
// card.
uint32_t ItemNumber(KyCard *p_card, KyControl *p_item) {
  if (p_item->gettype() == kKyObjectTypeField) return KySeam<KyMenuItemFields>().hilitedline(p_item);
  return p_card != nullptr ? p_card->getlayer(p_item) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Building

void KyStack::buildmenu(KyControl *p_items, uint16_t p_width, uint16_t p_height) {
  // menukeydown checks this bit to decide whether a key press makes a pick or just goes to the
  // card.
  m_kind_bits |= kKyStackKindMenu;
  allowmessages(false);
  setflag(false, kKyStackFlagResizable);
  m_rect.width = p_width;
  m_rect.height = p_height;
  // The same width and height are passed for both pairs of limits, which pins the menu to the
  // requested size.
  setsizelimits(p_width, p_height, p_width, p_height);

  KyCard *t_card = Kytemplatecard != nullptr ? KyNew<KyCard>(*Kytemplatecard) : KyNew<KyCard>();
  if (t_card == nullptr) return;
  t_card->setidfield(newid());
  t_card->setparent(this);
  t_card->allowmessages(false);
  t_card->setflag(true, kKyObjectFlagShowBorder);
  appendcard(t_card);
  m_current_card = t_card;
  setstringprop(kKyPropertyColors, KyStringSliceMake("", 0));

  // The look: a thin border for a list of fields and the Macintosh look.
  const bool t_field_first = p_items != nullptr && p_items->gettype() == kKyObjectTypeField;
  // A list that starts with a field gets the thin border in every look but Motif. The Macintosh
  // look gets it whatever the items are.
  if ((t_field_first && Kylookandfeel != kKyLookMotif) || Kylookandfeel == kKyLookMacintosh) {
    t_card->setborderwidth(1);
    t_card->setflag(false, kKyObjectFlagThreeD);
  }

  t_card->setrect(KyRectangle{0, 0, p_width, p_height});
  if (p_items == nullptr) return;
  // The ring is taken apart so each item joins the control list and the
  // card in order.
  KyControl *t_rest = p_items;
  // The loop relies on remove advancing t_rest to the next item, and leaving it null once the last
  // one is out.
  while (t_rest != nullptr) {
    KyControl *t_item = t_rest->remove(t_rest);
    t_item->setidfield(newid());
    t_item->allowmessages(false);
    t_item->setparent(this);
    // Both lists are needed: findaccelerator walks the stack's controls, while mouse and keyboard
    // picks and the option offset go through the card.
    appendcontrol(t_item);
    t_card->newcontrol(t_item);
  }
}

void KyStack::setoptionoffset(uint32_t p_chosen, int16_t p_fallback) {
  // Stored first, so the fallback stands if there is no card or no button with that number.
  m_option_menu_offset = p_fallback;
  KyCard *t_card = CurrentCard(this);
  if (t_card == nullptr) return;
  char t_number[16];
  // getchild takes the button's number as text. Sixteen bytes are ample for the ten digits of the
  // largest 32-bit value. If the button found has y 40 and height 20, the offset becomes 50, its
  // vertical middle.
  snprintf(t_number, sizeof t_number, "%u", p_chosen);
  KyControl *t_button =
      t_card->getchild(kKyChunkFormByExpression, KyStringSliceFromCString(t_number), kKyObjectTypeButton, 0);
  if (t_button != nullptr)
    m_option_menu_offset = static_cast<int16_t>(t_button->getrect().y + t_button->getrect().height / 2);
}

// ---------------------------------------------------------------------------
// Accelerators and picks

bool KyStack::findaccelerator(uint16_t p_key, KyEvalContext &r_pick, bool &r_disabled) {
  // The cleared pick is how callers recognise a miss: true with an empty pick means no item
  // matched. r_disabled is written only on a match, so it means nothing otherwise.
  r_pick.clear();
  if (m_controls.empty()) return false;
  // Packs the modifiers as shift 1, control 2 and alt 4. Shift with alt gives 5, which does not
  // match an item asking for alt alone, as the comparison below is exact.
  const uint8_t t_state = static_cast<uint8_t>(((Kymodifierstate & kKyModifierStateShift) != 0 ? 1 : 0) |
                                               ((Kymodifierstate & kKyModifierStateControl) != 0 ? 2 : 0) |
                                               ((Kymodifierstate & kKyModifierStateAlt) != 0 ? 4 : 0));
  KyObject *t_item = m_controls.head();
  do {
    if (IsButton(t_item)) {
      KyMenuItemInfo t_info = ItemInfo(t_item);
      if (t_info.accelerator_key == p_key && t_info.accelerator_modifiers == t_state) {
        r_disabled = t_info.disabled;
        return SetPickText(t_item, r_pick);
      }
      // The submenu's pick goes into its own context, because this item's text has to come first.
      // A match on Open under the item Recent gives Recent|Open, and deeper cascades add one part
      // per level.
      KyEvalContext t_below;
      if (t_info.cascade != nullptr && t_info.cascade->findaccelerator(p_key, t_below, r_disabled) &&
          t_below.gettextorempty().length != 0) {
        if (!SetPickText(t_item, r_pick)) return false;
        // The separator must have the same character width as the label, so a UTF-16 label gets a
        // two-byte bar.
        if (t_info.label_is_utf16) {
          const uint16_t t_bar = '|';
          if (!r_pick.appendchars(reinterpret_cast<const char *>(&t_bar), 2)) return false;
        } else if (!r_pick.appendchars("|", 1)) {
          return false;
        }
        return r_pick.appendslice(t_below.gettextorempty());
      }
    }
    // The controls form a ring, so the walk ends on coming back to the head, not on null.
    t_item = static_cast<KyObject *>(t_item->next());
  } while (t_item != m_controls.head());
  return true;
}

void KyStack::menumouseup(uint16_t p_button, KyEvalContext &r_pick, uint32_t &r_item) {
  r_pick.clear();
  r_item = 0;
  KyCard *t_card = CurrentCard(this);
  if (t_card == nullptr) return;
  // The control under the mouse wins; the focused one is used only if there is none.
  KyControl *t_item = t_card->getmousecontrol();
  if (t_item == nullptr) t_item = t_card->getfocusedcontrol();
  // An item that opens a cascade is no pick in itself, so the text stays empty and the number 0,
  // but the card still gets the release below.
  if (t_item != nullptr && ItemInfo(t_item).cascade == nullptr) {
    // Text and number are read before the card handles the release, so they describe the menu as
    // it was when the button went up.
    SetPickText(t_item, r_pick);
    r_item = ItemNumber(t_card, t_item);
  }
  t_card->mouseup(p_button, false);
}

void KyStack::menukeydown(const char *p_text, uint32_t p_keysym, KyEvalContext &r_pick, uint32_t &r_item) {
  r_pick.clear();
  r_item = 0;
  KyCard *t_card = CurrentCard(this);
  if (t_card == nullptr) return;
  // A stack that is not a menu just passes the key to its card, and the results stay empty.
  if ((m_kind_bits & kKyStackKindMenu) == 0) {
    t_card->keydown(p_text, p_keysym);
    return;
  }
  // Only the focused control counts here, and it is read before the key reaches the card and
  // before focusout drops the focus.
  KyControl *t_item = t_card->getfocusedcontrol();
  if (t_item != nullptr) {
    SetPickText(t_item, r_pick);
    r_item = ItemNumber(t_card, t_item);
  }
  t_card->keydown(p_text, p_keysym);
  t_card->focusout();
}

// ---------------------------------------------------------------------------
// Mnemonics and accelerators of the current card

bool KyStack::addmnemonic(KyObject *p_button, uint8_t p_key) {
  // Folds ASCII capitals to lower case, so F is stored as f, and leaves other bytes alone.
  // findmnemonic folds the same way, and the two must stay alike for keys to match in either case.
  const uint8_t t_key = p_key >= 'A' && p_key <= 'Z' ? static_cast<uint8_t>(p_key - 'A' + 'a') : p_key;
  return KyMemoryAppendItem(m_mnemonics, m_mnemonic_count, Mnemonic{t_key, p_button});
}

void KyStack::removemnemonic(KyObject *p_button) {
  for (uint16_t i = 0; i < m_mnemonic_count; i++) {
    // Only the first entry for the button goes. A button added under two keys needs two calls.
    if (m_mnemonics[i].button != p_button) continue;
    // Closes the gap while keeping the order. Removing index 1 of 5 moves 3 entries down; removing
    // the last moves none.
    KyMemoryMove(&m_mnemonics[i], &m_mnemonics[i + 1], sizeof(Mnemonic) * (m_mnemonic_count - i - 1u));
    m_mnemonic_count--;
    return;
  }
}

KyObject *KyStack::findmnemonic(uint8_t p_key) const {
  const uint8_t t_key = p_key >= 'A' && p_key <= 'Z' ? static_cast<uint8_t>(p_key - 'A' + 'a') : p_key;
  // Entries are searched in the order they were added, so the earliest button wins when two share
  // a key.
  for (uint16_t i = 0; i < m_mnemonic_count; i++)
    if (m_mnemonics[i].key == t_key) return m_mnemonics[i].button;
  return nullptr;
}

void KyStack::installmenuaccelerators(KyStack *p_stack) {
  // Works on the card that is current at the time of the call, as removemenuaccelerators does, so
  // the same card should be current for both.
  KyCard *t_card = CurrentCard(this);
  if (t_card != nullptr) t_card->installaccelerators(p_stack);
}

void KyStack::removemenuaccelerators(KyStack *p_stack) {
  KyCard *t_card = CurrentCard(this);
  if (t_card != nullptr) t_card->removeaccelerators(p_stack);
}

// ---------------------------------------------------------------------------
// Opening a menu for an owner

bool KyMenuStackOpen(KyObject *p_owner, KyStack *p_menu, uint32_t p_mode) {
  if (p_owner == nullptr || p_menu == nullptr || Kymenustack != nullptr) return false;
  KyStack *t_stack = p_owner->getstack();
  if (t_stack == nullptr) return false;
  // A control anchors the menu at its own rectangle, anything else at its
  // stack's window.
  KyRectangle t_anchor = p_owner->gettype() >= kKyObjectTypeGroup ? t_stack->stacktorootrect(p_owner->getrect())
                                                                  : t_stack->getrect();
  // A successful openrect is not taken as proof that the menu is still open, so isopen is asked as
  // well.
  if (!p_menu->openrect(t_anchor, p_mode, nullptr, 0, 0) || !p_menu->isopen()) return false;
  // The owner is told only once the menu is open. If it declines, the menu is closed again, so a
  // false result leaves no menu open without an owner.
  if (!p_owner->openmenu(p_menu)) {
    p_menu->close();
    return false;
  }
  return true;
}
