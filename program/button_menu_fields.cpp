// An entry field is a borderless one-line field with its own text.
// A menu list is a locked list field of the menu's lines, every line the
// owner's text height high, scrolling when it has more lines than it
// shows, its one hilited line the pick.
#include "program/button_menu_fields.h"

#include <cstdio>
#include <initializer_list>

#include "core/eval_context.h"
#include "core/memory.h"
#include "installer/mode_hooks.h"
#include "objects/object.h"
#include "objects/text_styles.h"
#include "text/field.h"
#include "text/font.h"

namespace {

struct Setting {
  KyPropertyCode which;
  const char *value;
};

bool SetProperties(KyField *p_field, std::initializer_list<Setting> p_settings) {
  for (const Setting &t_setting : p_settings)
    if (p_field->setstringprop(t_setting.which, KyStringSliceFromCString(t_setting.value)) != kKyExecStatusNormal)
      return false;
  return true;
}

}  // namespace

KyControl *KyProgramButtonMenuServices::newlistfield(const KyStringSlice &p_text, bool p_unicode,
                                                     uint16_t p_line_height, bool p_scrolling,
                                                     const KyRectangle &p_rect) {
  std::unique_ptr<KyField> t_field = KyMakeOwned<KyField>();
  if (t_field == nullptr) return nullptr;
  t_field->setflag(true, kKyFieldFlagSharedText | kKyFieldFlagListBehavior | kKyFieldFlagLockText |
                             kKyFieldFlagDontWrap | kKyFieldFlagFixedLineHeight);
  t_field->setstate(true, kKyFieldStateMenuList);
  char t_height[16];
  snprintf(t_height, sizeof t_height, "%u", p_line_height);
  // No border, and margins that put the first line at the top, so the
  // lines the menu was measured for fit whole.
  if (t_field->setstringprop(kKyPropertyTextHeight, KyStringSliceFromCString(t_height)) != kKyExecStatusNormal ||
      !SetProperties(t_field.get(), {{kKyPropertyBorderWidth, "0"}, {kKyPropertyTopMargin, "6"},
                                     {kKyPropertyBottomMargin, "6"}}) ||
      !t_field->settext(0, p_text, p_unicode))
    return nullptr;
  t_field->setrect(p_rect);
  // A scrollbar control, where one can be made, so presses on it scroll.
  if (p_scrolling &&
      t_field->setstringprop(kKyPropertyVScrollbar, KyStringSliceFromCString("true")) != kKyExecStatusNormal)
    return nullptr;
  // The menu that asked owns it from here.
  return t_field.release();
}

void KyProgramButtonMenuServices::hiliteline(KyControl *p_field, uint32_t p_line) {
  char t_line[16];
  snprintf(t_line, sizeof t_line, "%u", p_line);
  static_cast<KyField *>(p_field)->sethilitedlines(KyStringSliceFromCString(p_line != 0 ? t_line : ""));
}

void KyProgramButtonMenuServices::hilitepoint(KyControl *p_field, int16_t, int16_t p_y) {
  KyField *t_field = static_cast<KyField *>(p_field);
  const KyRectangle &t_rect = t_field->getrect();
  const int32_t t_height = t_field->geteffectivetextheight();
  const int32_t t_top = t_rect.y + t_field->gettopmargin();
  if (t_height <= 0 || p_y < t_top || p_y >= t_rect.y + t_rect.height) return;
  const int32_t t_line = (p_y - t_top + t_field->getvscrolloffset()) / t_height + 1;
  if (t_line < 1 || static_cast<uint32_t>(t_line) == t_field->gethilitedline()) return;
  hiliteline(p_field, static_cast<uint32_t>(t_line));
}

void KyProgramButtonMenuServices::scrolllist(KyControl *p_field, int32_t p_delta) { p_field->vscroll(p_delta, true); }

KyControl *KyProgramButtonMenuServices::newentryfield(KyObject *p_button, const KyStringSlice &p_text, bool p_unicode) {
  std::unique_ptr<KyField> t_field = KyMakeOwned<KyField>();
  if (t_field == nullptr) return nullptr;
  t_field->setparent(p_button);
  // One line: Return moves the focus on (autoTab) instead of breaking it.
  t_field->setflag(true, kKyFieldFlagSharedText | kKyFieldFlagDontWrap | kKyFieldFlagAutoTab |
                             kKyFieldFlagFixedLineHeight | kKyObjectFlagTraversalOn);
  t_field->setflag(false, kKyObjectFlagShowBorder);
  if (!t_field->settext(0, p_text, p_unicode)) return nullptr;
  // The button that asked owns it from here.
  return t_field.release();
}

bool KyProgramButtonMenuServices::getfieldtext(KyControl *p_field, bool p_unicode, KyEvalContext &r_text) {
  return static_cast<KyField *>(p_field)->exporttext(0, p_unicode, r_text);
}

bool KyProgramButtonMenuServices::setfieldtext(KyControl *p_field, const KyStringSlice &p_text, bool p_unicode) {
  return static_cast<KyField *>(p_field)->settext(0, p_text, p_unicode);
}

void KyProgramButtonMenuServices::unselectfield(KyControl *p_field) {
  static_cast<KyField *>(p_field)->dropselection();
}

// The build mode makes the menus' stacks and hears them open and close.
bool KyProgramButtonMenuServices::newstack(KyStack *&r_stack) { return KyModeNewStack(r_stack); }
bool KyProgramButtonMenuServices::hasnativeui() { return KyModeHasNativeUI(); }
void KyProgramButtonMenuServices::menuopened(KyObject *p_button) { KyModeNotifyMenuOpened(p_button); }
void KyProgramButtonMenuServices::menuclosed(KyObject *p_button) { KyModeNotifyMenuClosed(p_button); }

// Menus are measured in the text layer's fonts.
bool KyProgramButtonMenuServices::makefont(KyObject *p_object, KyFont *&r_font) {
  KyName *t_face = nullptr;
  uint16_t t_size = 0, t_style = 0;
  p_object->gettextattrs(t_face, t_size, t_style);
  return KyFontCreate(t_face, KyTextStyleToFontFlags(t_style), t_size, r_font);
}
void KyProgramButtonMenuServices::releasefont(KyFont *p_font) { KyFontRelease(p_font); }
