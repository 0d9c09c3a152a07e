// KyButtonMenuServices: what button menus need of the layers above the
// controls. Main thread only.
// The build mode's part:
// - newstack: a new stack for a menu to be built in; false (and null) when
//   memory ran out.
// - hasnativeui: whether named menus can open (native windows).
// - menuopened, menuclosed: the button's menu opened or closed.
// The text layer's part:
// - makefont: a retained font of the object's effective text font, size
//   and style; false when none can be had (the object's own record then
//   serves). releasefont lets it go.
// - newlistfield: the list of a combo box or an option menu of the
//   "Windows 95" look, a list field of the lines (null when none can be
//   made); hiliteline makes its one hilited line, hilitepoint the line
//   under a point of the list's stack, scrolllist scrolls it.
// - newentryfield: a combo box's entry field for the button, showing the
//   text (null when none can be made); getfieldtext and setfieldtext read
//   and set its text in the button's encoding; unselectfield removes its
//   selection when the combo box loses the focus.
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

class KyButtonMenuServices {
 public:
  virtual ~KyButtonMenuServices() = default;
  virtual bool newstack(KyStack *&r_stack) = 0;
  virtual bool hasnativeui() = 0;
  virtual void menuopened(KyObject *p_button) = 0;
  virtual void menuclosed(KyObject *p_button) = 0;
  virtual bool makefont(KyObject *p_object, KyFont *&r_font) = 0;
  virtual void releasefont(KyFont *p_font) = 0;
  virtual KyControl *newlistfield(const KyStringSlice &p_text, bool p_unicode, uint16_t p_line_height, bool p_scrolling,
                                  const KyRectangle &p_rect) = 0;
  virtual void hiliteline(KyControl *p_field, uint32_t p_line) = 0;
  virtual void hilitepoint(KyControl *p_field, int16_t p_x, int16_t p_y) = 0;
  virtual void scrolllist(KyControl *p_field, int32_t p_delta) = 0;
  virtual KyControl *newentryfield(KyObject *p_button, const KyStringSlice &p_text, bool p_unicode) = 0;
  virtual bool getfieldtext(KyControl *p_field, bool p_unicode, KyEvalContext &r_text) = 0;
  virtual bool setfieldtext(KyControl *p_field, const KyStringSlice &p_text, bool p_unicode) = 0;
  virtual void unselectfield(KyControl *p_field) = 0;
};

#endif
