// Kybuttonmenuhooks: what button menus need of the layers above the
// controls. The build mode makes the stacks menus are built in, says
// whether named menus can open (native windows), and hears menus open and
// close. The program installs them once; a null slot answers as this
// build's mode does: a plain new stack, native windows, nothing heard.
#ifndef KY_CONTROLS_BUTTON_MENU_HOOKS_H
#define KY_CONTROLS_BUTTON_MENU_HOOKS_H

class KyObject;
class KyStack;

struct KyButtonMenuHooks {
  // False (and null) when memory ran out.
  bool (*newstack)(KyStack *&r_stack);
  bool (*hasnativeui)();
  void (*menuopened)(KyObject *p_button);
  void (*menuclosed)(KyObject *p_button);
};
extern KyButtonMenuHooks Kybuttonmenuhooks;

#endif
