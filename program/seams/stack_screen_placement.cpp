// Where a stack's rectangles are on the screen (core/geometry.h).
#include "objects/stack.h"
#include "program/seams/program_seams.h"

// Through the stack's window and its view transform, as a button places its
// own menu.
bool KyProgramStackScreenPlacement::rectangletoscreen(KyStack *p_stack, const KyRectangle &p_rect,
                                                      KyRectangle &r_rect) {
  r_rect = p_stack->stacktorootrect(p_rect);
  return true;
}
