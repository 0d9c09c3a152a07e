// Kybuttonmenuhooks: what button menus need of the layers above the
// controls. The build mode makes the stacks menus are built in, says
// whether named menus can open (native windows), and hears menus open and
// close, and the text layer makes the fonts menus are measured in. The program installs them once; a null slot answers as this
// build's mode does: a plain new stack, native windows, nothing heard.
#ifndef KY_CONTROLS_BUTTON_MENU_HOOKS_H
#define KY_CONTROLS_BUTTON_MENU_HOOKS_H

class KyObject;
class KyStack;
struct KyFont;

struct KyButtonMenuHooks {
  // False (and null) when memory ran out.
  bool (*newstack)(KyStack *&r_stack);
  bool (*hasnativeui)();
  void (*menuopened)(KyObject *p_button);
  void (*menuclosed)(KyObject *p_button);
  // A retained font of the object's effective text font, size and style;
  // false when none can be had (null slot: the object's own record serves).
  bool (*makefont)(KyObject *p_object, KyFont *&r_font);
  void (*releasefont)(KyFont *p_font);
};
extern KyButtonMenuHooks Kybuttonmenuhooks;

#endif
