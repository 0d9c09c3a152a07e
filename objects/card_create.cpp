// Making a control with a creation tool where the card was pressed: the
// graphic tool's copy of the template graphic.
#include "core/screen.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/stack.h"
#include "objects/templates.h"

bool KyCard::creategraphicwithtool() {
  KyStack *t_stack = getstack();
  if (Kytemplategraphic == nullptr || t_stack == nullptr) return false;
  KyControl *t_control = Kytemplategraphic->clone(false, kKyPlacementAsIs, false);
  if (t_control == nullptr) return false;
  t_control->setidfield(t_stack->newid());
  t_stack->appendcontrol(t_control);
  t_control->setparent(this);
  KyObjectPointer *t_ref = newcontrol(t_control);
  if (t_ref == nullptr) return false;
  // The new control takes the moves of the press that made it; it sends
  // its "new" message when the drawing ends.
  m_mouse = t_ref;
  t_control->createwithtool(Kymouseloc.x, Kymouseloc.y);
  return true;
}
