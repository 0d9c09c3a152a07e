// The control templates, and the small pieces the object editing files share.
#include "builtins/object_edit.h"

#include "controls/button.h"
#include "controls/eps.h"
#include "controls/graphic.h"
#include "controls/scrollbar.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/string_slice.h"
#include "images/image.h"
#include "objects/dispatcher.h"
#include "objects/message_path.h"
#include "objects/stack.h"
#include "objects/templates.h"
#include "script/cursor.h"
#include "text/field.h"

namespace {

// Never placed, so that create centres its copies on the card.
void Unplace(KyControl *p_template, uint16_t p_width, uint16_t p_height) {
  // A template whose creation failed is null and is skipped.
  if (p_template == nullptr) return;
  KyRectangle t_rect = p_template->getrect();
  t_rect.x = -1;
  t_rect.y = -1;
  // One missing dimension replaces both: a size of 0 by 30 becomes the default width and height. A
  // complete size is kept.
  if (t_rect.width == 0 || t_rect.height == 0) {
    t_rect.width = p_width;
    t_rect.height = p_height;
  }
  p_template->setrect(t_rect);
}

// Takes the pointer by reference so that the global itself becomes null, which lets
// KyObjectEditMakeTemplates build it again.
template <typename T>
void Destroy(T *&x_template) {
  delete x_template;
  x_template = nullptr;
}

}  // namespace

void KyObjectEditPutLongId(KyVariableExpression *p_it, KyObject *p_object) {
  if (p_it == nullptr) return;
  KyEvalContext t_id;
  // A missing object or a failed lookup leaves an empty value, so the variable does not keep the
  // id of an earlier object.
  if (p_object == nullptr || !KyObjectGetNameProp(p_object, kKyPropertyLongId, t_id)) t_id.clear();
  p_it->set(t_id, false);
}

// Relies on the control types lying together in the enumeration from group to field. The object
// must not be null.
bool KyObjectEditIsControl(KyObject *p_object) {
  const uint32_t t_type = p_object->gettype();
  return t_type >= kKyObjectTypeGroup && t_type <= kKyObjectTypeField;
}

// Compares the token the cursor holds now, without moving on.
bool KyObjectEditTokenIs(KyScriptCursor &p_cursor, const char *p_word) {
  return p_cursor.gettokenbuffer().isequalto(KyStringSliceFromCString(p_word));
}

void KyObjectEditAddMainStack(KyStack *p_stack) {
  p_stack->setparent(Kydispatcher);
  if (Kydispatcher != nullptr) Kydispatcher->appendstack(p_stack);
  // The home stack is not made the owner of itself.
  if (Kyhomestack != nullptr && Kyhomestack != p_stack) p_stack->setowner(Kyhomestack);
}

// Can be called again: existing templates are kept and only missing ones are made, but all six are
// unplaced each time.
void KyObjectEditMakeTemplates() {
  if (Kytemplatebutton == nullptr) Kytemplatebutton = KyButtonNew(nullptr);
  if (Kytemplatescrollbar == nullptr) Kytemplatescrollbar = KyScrollbarNew(nullptr);
  if (Kytemplatefield == nullptr) Kytemplatefield = KyFieldNew(nullptr);
  if (Kytemplateimage == nullptr) Kytemplateimage = KyImageNew(nullptr);
  if (Kytemplateeps == nullptr) Kytemplateeps = KyEPSNew(nullptr);
  if (Kytemplategraphic == nullptr) Kytemplategraphic = KyGraphicNew(nullptr);
  Unplace(Kytemplatebutton, 82, 23);
  Unplace(Kytemplatescrollbar, 20, 20);
  Unplace(Kytemplatefield, 100, 21);
  Unplace(Kytemplateimage, 100, 100);
  Unplace(Kytemplateeps, 100, 100);
  Unplace(Kytemplategraphic, 100, 100);
}

// The template is recognised by the address of its global pointer, not by its type, so callers
// must pass the global itself. A local copy of the pointer matches nothing and gives false.
bool KyObjectEditRemakeTemplate(KyControl *&x_template) {
  KyControl *t_fresh = nullptr;
  // Image, EPS and graphic keep this 100 by 100 default; the field changes only its height, giving
  // 100 by 21.
  uint16_t t_width = 100, t_height = 100;
  if (&x_template == &Kytemplatebutton) {
    t_fresh = KyButtonNew(nullptr);
    t_width = 82;
    t_height = 23;
  } else if (&x_template == &Kytemplatescrollbar) {
    t_fresh = KyScrollbarNew(nullptr);
    t_width = t_height = 20;
  } else if (&x_template == &Kytemplatefield) {
    t_fresh = KyFieldNew(nullptr);
    t_height = 21;
  } else if (&x_template == &Kytemplateimage) {
    t_fresh = KyImageNew(nullptr);
  } else if (&x_template == &Kytemplateeps) {
    t_fresh = KyEPSNew(nullptr);
  } else if (&x_template == &Kytemplategraphic) {
    t_fresh = KyGraphicNew(nullptr);
  }
  // Out of memory, or a type without a class: the template stays.
  if (t_fresh == nullptr) return false;
  // The replacement is complete before the old template is deleted, so the global never points to
  // a deleted object.
  Unplace(t_fresh, t_width, t_height);
  delete x_template;
  x_template = t_fresh;
  return true;
}

// Each pointer ends up null, and deleting one that was never made does nothing, so a second call
// finds no template left to delete.
void KyObjectEditDestroyTemplates() {
  KyUngroupedGroupsDestroy(nullptr);
  Destroy(Kytemplatebutton);
  Destroy(Kytemplatescrollbar);
  Destroy(Kytemplatefield);
  Destroy(Kytemplateplayer);
  Destroy(Kytemplateimage);
  Destroy(Kytemplategraphic);
  Destroy(Kytemplateeps);
}
