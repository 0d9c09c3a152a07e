// What button menus need of the layers above the controls: the stacks and
// the notices of the build mode, the fonts of the text layer, and the list
// a combo box or an option menu of the "Windows 95" look shows and a combo
// box's entry field, fields of the text layer.
#ifndef KY_PROGRAM_BUTTON_MENU_FIELDS_H
#define KY_PROGRAM_BUTTON_MENU_FIELDS_H

#include "controls/button_menu_hooks.h"

class KyProgramButtonMenuServices : public KyButtonMenuServices {
 public:
  bool newstack(KyStack *&r_stack) override;
  bool hasnativeui() override;
  void menuopened(KyObject *p_button) override;
  void menuclosed(KyObject *p_button) override;
  bool makefont(KyObject *p_object, KyFont *&r_font) override;
  void releasefont(KyFont *p_font) override;
  KyControl *newlistfield(const KyStringSlice &p_text, bool p_unicode, uint16_t p_line_height, bool p_scrolling,
                          const KyRectangle &p_rect) override;
  void hiliteline(KyControl *p_field, uint32_t p_line) override;
  void hilitepoint(KyControl *p_field, int16_t p_x, int16_t p_y) override;
  void scrolllist(KyControl *p_field, int32_t p_delta) override;
  KyControl *newentryfield(KyObject *p_button, const KyStringSlice &p_text, bool p_unicode) override;
  bool getfieldtext(KyControl *p_field, bool p_unicode, KyEvalContext &r_text) override;
  bool setfieldtext(KyControl *p_field, const KyStringSlice &p_text, bool p_unicode) override;
  void unselectfield(KyControl *p_field) override;
};

#endif
