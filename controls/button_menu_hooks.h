// Kybuttonmenuhooks: what button menus need of the layers above the
// controls. The build mode makes the stacks menus are built in, says
// whether named menus can open (native windows), and hears menus open and
// close, and the text layer makes the fonts menus are measured in. The program installs them once; a null slot answers as this
// build's mode does: a plain new stack, native windows, nothing heard.
#ifndef KY_CONTROLS_BUTTON_MENU_HOOKS_H
#define KY_CONTROLS_BUTTON_MENU_HOOKS_H

#include <cstdint>

#include "core/geometry.h"
#include "core/string_slice.h"

class KyControl;
class KyEvalContext;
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
  // The list of a combo box or an option menu of the "Windows 95" look: a
  // list field of the lines (null when none can be made; null slot: such
  // menus do not open), its one hilited line, and scrolling it.
  KyControl *(*newlistfield)(const KyStringSlice &p_text, bool p_unicode, uint16_t p_line_height, bool p_scrolling,
                             const KyRectangle &p_rect);
  void (*hiliteline)(KyControl *p_field, uint32_t p_line);
  // The line under a point of the list's stack becomes the hilited one.
  void (*hilitepoint)(KyControl *p_field, int16_t p_x, int16_t p_y);
  void (*scrolllist)(KyControl *p_field, int32_t p_delta);
  // A combo box's entry field for the button, showing the text (null when
  // none can be made; null slot: combo boxes have none); its text read and
  // set, in the button's encoding.
  KyControl *(*newentryfield)(KyObject *p_button, const KyStringSlice &p_text, bool p_unicode);
  bool (*getfieldtext)(KyControl *p_field, bool p_unicode, KyEvalContext &r_text);
  bool (*setfieldtext)(KyControl *p_field, const KyStringSlice &p_text, bool p_unicode);
  // The entry field's selection removed when the combo box loses the focus
  // (null slot: it stays).
  void (*unselectfield)(KyControl *p_field);
};
extern KyButtonMenuHooks Kybuttonmenuhooks;

#endif
