// The object base's defaults while a menu it opened shows: the pointer is
// grabbed for the object's window and the dispatcher hands the object
// every mouse and key event; moves go on to the menu stack, a press inside
// the menu is the menu's, a press outside closes it, and a release (other
// than the one of the click that opened it) or Return picks an item.
//
// Rules kept here:
// - one menu at a time (Kymenustack); opening another fails;
// - the pick is taken while the menu stack is still open, so its item and
//   card are there to answer, and the menu closes right after;
// - an owner that is no button (a group or card a script made the owner)
//   hears "menuPick" with the picked item's text; buttons read the pick
//   themselves.
//
// Main thread, script fiber only.
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/seam.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/interface_state.h"
#include "objects/menu_stack.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "script/global_properties.h"

namespace {

enum : uint32_t {
  kKeyReturn = 0xFF0D,
  kKeyEscape = 0xFF1B,
  kKeyKeypadEnter = 0xFF8D,
  kKeySpace = 0x20,
};

int32_t Distance(int32_t p_a, int32_t p_b) { return p_a > p_b ? p_a - p_b : p_b - p_a; }

bool MenuShowing(KyObject *p_object) {
  return p_object->getstate(kKyObjectStateMenuShowing) && Kymenustack != nullptr;
}

KyStack *CascadeOf(KyObject *p_item) {
  KyMenuItemInfo t_info{};
  if (p_item == nullptr || !KySeam<KyMenuItemButtons>().getinfo(p_item, t_info)) return nullptr;
  return t_info.cascade;
}

KyControl *MouseItem(KyStack *p_menu) {
  KyObject *t_card = p_menu->getcurrentcard();
  if (t_card == nullptr || t_card->gettype() != kKyObjectTypeCard) return nullptr;
  return static_cast<KyCard *>(t_card)->getmousecontrol();
}

// The pointer in the menu stack's coordinates.
KyPoint PointInMenu(KyObject *p_owner, KyStack *p_menu, KyPoint p_point) {
  KyStack *t_stack = p_owner->getstack();
  if (t_stack == nullptr) return p_point;
  return t_stack->mappointfrom(*p_menu, p_point);
}

bool InsideCard(KyStack *p_menu, KyPoint p_point) {
  KyObject *t_card = p_menu->getcurrentcard();
  if (t_card == nullptr) return false;
  const KyRectangle &t_rect = t_card->getrect();
  return KyRectangleContainsPoint(KyRectangle{0, 0, t_rect.width, t_rect.height}, p_point.x, p_point.y);
}

void SendPick(KyObject *p_owner, KyEvalContext &p_pick) {
  if (p_owner->gettype() == kKyObjectTypeButton || Kyname_menuPick == nullptr) return;
  KyExecStatus t_status = p_owner->messagewithstring(Kyname_menuPick, p_pick.gettextorempty());
  if (t_status == kKyExecStatusError) p_owner->reporterror();
}

}  // namespace

bool KyObject::openmenu(KyStack *p_menu) {
  if (Kymenustack != nullptr || p_menu == nullptr) return false;
  Kymenustack = p_menu;
  KyWindow t_window = getwindow();
  if (Kyscreen != nullptr && t_window != nullptr) Kyscreen->grabpointer(t_window);
  if (Kydispatcher != nullptr) Kydispatcher->trackmenu(this);
  m_state |= kKyObjectStateMenuShowing;
  Kymenuopenloc = Kymouseloc;
  Kymenudepth++;
  Kymenuobject = this;
  return true;
}

void KyObject::closemenu(bool p_kill, bool) {
  if ((m_state & kKyObjectStateMenuShowing) == 0) return;
  if (Kyscreen != nullptr) Kyscreen->ungrabpointer();
  m_state &= ~kKyObjectStateMenuShowing;
  if (Kydispatcher != nullptr && Kydispatcher->gettrackedmenu() == this) Kydispatcher->untrackmenu();
  if (gettype() >= kKyObjectTypeGroup) static_cast<KyControl *>(this)->invalidateall();

  KyStack *t_menu = Kymenustack;
  if (t_menu != nullptr) {
    if (p_kill && (m_state & kKyObjectStateMouseDown) == 0) {
      t_menu->setstate(true, kKyObjectStateFocused);
      t_menu->focusout();
    }
    KyControl *t_item = MouseItem(t_menu);
    if (CascadeOf(t_item) != nullptr) t_item->closemenu(p_kill, true);
    t_menu->close();
  }
  if (Kymenudepth != 0) Kymenudepth--;
  Kymenustack = nullptr;
  if (Kymenuobject == this) Kymenuobject = nullptr;
}

bool KyObject::mousemove(int16_t p_x, int16_t p_y) {
  if (!MenuShowing(this)) return false;
  KyPoint t_point = PointInMenu(this, Kymenustack, KyPoint{p_x, p_y});
  Kymenustack->mousemove(t_point.x, t_point.y);
  return true;
}

bool KyObject::mousedown(uint16_t p_button) {
  if (!MenuShowing(this)) return false;
  KyPoint t_point = PointInMenu(this, Kymenustack, Kymouseloc);
  if (InsideCard(Kymenustack, t_point)) {
    m_state |= kKyObjectStateMouseDown;
    Kymenustack->mousedown(p_button);
    return true;
  }
  // A press in one of the open submenus belongs to the menu too.
  for (KyStack *t_sub = CascadeOf(MouseItem(Kymenustack)); t_sub != nullptr && t_sub->isopen();
       t_sub = CascadeOf(MouseItem(t_sub))) {
    if (InsideCard(t_sub, PointInMenu(this, t_sub, Kymouseloc))) {
      m_state |= kKyObjectStateMouseDown;
      return true;
    }
  }
  closemenu(false, true);
  m_state &= ~kKyObjectStateMouseDown;
  return false;
}

bool KyObject::mouseup(uint16_t p_button, bool) {
  if (!MenuShowing(this)) return false;
  // The release of the click that opened the menu keeps it open.
  if (Distance(Kymouseloc.x, Kymenuopenloc.x) <= Kydoubleclickdelta &&
      Distance(Kymouseloc.y, Kymenuopenloc.y) <= Kydoubleclickdelta)
    return true;
  m_state &= ~kKyObjectStateMouseDown;
  KyStack *t_menu = Kymenustack;
  KyControl *t_item = MouseItem(t_menu);
  if (CascadeOf(t_item) != nullptr) {
    t_item->mouseup(p_button, true);
    closemenu(true, true);
    return true;
  }
  KyEvalContext t_pick;
  uint32_t t_number = 0;
  {
    KyScopedRestore<bool> t_picking(Kymenupicking, true);
    t_menu->menumouseup(p_button, t_pick, t_number);
  }
  closemenu(true, true);
  if (t_pick.gettextorempty().length != 0) SendPick(this, t_pick);
  return true;
}

bool KyObject::menukey(const char *p_text, uint32_t p_keysym) {
  if (!MenuShowing(this)) return false;
  if (p_keysym == kKeyEscape) {
    closemenu(true, true);
    return true;
  }
  KyStack *t_menu = Kymenustack;
  KyObject *t_mnemonic = nullptr;
  const bool t_pick_key = p_keysym == kKeySpace || p_keysym == kKeyReturn || p_keysym == kKeyKeypadEnter;
  if (!t_pick_key) {
    if (p_text == nullptr || p_text[0] == '\0') return false;
    t_mnemonic = t_menu->findmnemonic(static_cast<uint8_t>(p_text[0]));
    if (t_mnemonic == nullptr) return false;
  }
  KyEvalContext t_pick;
  uint32_t t_number = 0;
  t_menu->menukeydown(p_text, p_keysym, t_pick, t_number);
  closemenu(false, true);
  if (t_mnemonic != nullptr)
    KySeam<KyMenuItemButtons>().activateaccelerator(t_mnemonic, 0, static_cast<uint8_t>(p_text[0]));
  if (Kyname_mouseUp != nullptr) messagewithnumber(Kyname_mouseUp, 1);
  if (t_pick.gettextorempty().length != 0) SendPick(this, t_pick);
  return true;
}
