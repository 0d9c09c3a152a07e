// Menu stacks: a stack shown as the menu of an object (a button, or for
// now a group or card that a script makes the owner), and the state of the
// one menu open at a time. The owner opens it (KyObject::openmenu, after
// KyMenuStackOpen has put the stack on screen), the dispatcher then hands
// the owner every mouse and key event, and the owner's defaults
// (objects/object_menu.cpp) track the pointer in the menu, pick the item
// under it or the focused one, and close the menu.
//
// Buttons, which come later, are the items and owners with labels,
// accelerators and cascades; they tell the menu stack about themselves
// through KyMenuItemButtons. Any other control is an item whose label is
// its name, with no accelerator and no submenu; a field item is numbered by
// its hilited line (KyMenuItemFields).
//
// Main thread only.
#ifndef KY_OBJECTS_MENU_STACK_H
#define KY_OBJECTS_MENU_STACK_H

#include <cstdint>

#include "core/screen_types.h"

class KyObject;
class KyStack;

// The stack shown as the open menu, how many menus are open, where the
// pointer was when the menu opened (in the owner's stack), and whether a
// pick after a mouse release is running.
extern KyStack *Kymenustack;
extern uint16_t Kymenudepth;
extern KyPoint Kymenuopenloc;
extern bool Kymenupicking;

// What a menu item is, as the button class tells it.
struct KyMenuItemInfo {
  const char *label;    // null: the item's name serves
  bool label_is_utf16;  // the label is UTF-16 text
  bool uses_name;       // the item reports its name, not its label
  bool disabled;
  KyStack *cascade;     // the submenu of a cascade item, else null
  uint16_t accelerator_key;
  uint8_t accelerator_modifiers;  // 1 shift, 2 control, 4 alt
};

// KyMenuItemButtons: menu items that are buttons, which the button class
// answers. Main thread only.
// - getinfo: fills the record for a button; false for anything that is no
//   button.
// - activateaccelerator: the button takes the key as its accelerator (a
//   mnemonic was typed); anything that is no button ignores it.
class KyMenuItemButtons {
 public:
  virtual ~KyMenuItemButtons() = default;
  virtual bool getinfo(KyObject *p_item, KyMenuItemInfo &r_info) = 0;
  virtual void activateaccelerator(KyObject *p_button, uint8_t p_modifiers, uint16_t p_key) = 0;
};

// KyMenuItemFields: menu items that are fields, which the field class
// answers. Main thread only.
// - hilitedline: the field's first hilited line (0: none), its number in
//   the menu.
class KyMenuItemFields {
 public:
  virtual ~KyMenuItemFields() = default;
  virtual uint32_t hilitedline(KyObject *p_field) = 0;
};

// Opens the stack as the owner's menu in a menu mode (7 pulldown, 8 popup,
// 9 option, 10 cascade) against the owner's rectangle, then the owner
// starts tracking it. False when another menu is open or the stack would
// not open.
bool KyMenuStackOpen(KyObject *p_owner, KyStack *p_menu, uint32_t p_mode);

#endif
