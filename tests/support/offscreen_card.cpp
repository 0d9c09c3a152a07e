/*
 * Builds a one-card stack by hand, makes it the default stack and attaches it to an offscreen
 * window. The engine's globals point into this object while it lives, so two of them must not
 * overlap. The destructor undoes the setup: the window goes first, then the open counts, then the
 * dispatcher and the globals.
 */
#include "support/offscreen_card.h"

#include "core/redraw.h"
#include "graphics/gfx.h"
#include "objects/dispatcher.h"

KyOffscreenCard::KyOffscreenCard(uint16_t p_width, uint16_t p_height) {
  // The inks' combiners and the graphics library's tables.
  KyGfxInitialize();
  // The globals are set before the first stack is created, so object code that reads them finds
  // them filled.
  Kyscreen = &m_screen;
  Kydispatcher = new KyDispatcher();
  Kystacks = &m_stacks;
  stack = new KyStack();
  stack->setname("Offscreen");
  stack->setparent(Kydispatcher);
  Kydispatcher->appendstack(stack);
  Kydefaultstack = stack;
  stack->getrect() = KyRectangle{0, 0, p_width, p_height};
  card = new KyCard();
  card->setidfield(stack->newid());
  card->getrect() = KyRectangle{0, 0, p_width, p_height};
  stack->appendcard(card);
  stack->setcurrentcardonly(card);
  stack->setmode(kKyStackModeToplevel);
  // The qualified call runs KyObject's own open, not an override in KyStack.
  stack->KyObject::open();
  card->open();
  m_stacks.add(stack);
  platform.attach(*stack, p_width, p_height);
  stack->setrequestedrect(stack->getrect());
}

KyOffscreenCard::~KyOffscreenCard() {
  m_stacks.remove(stack);
  platform.detach(*stack);
  while (card->isopen()) card->close();
  while (stack->isopen()) stack->close();
  // The stack and card must be fully closed by now, hence the loops above, which close once per
  // open.
  delete Kydispatcher;
  Kydispatcher = nullptr;
  Kydefaultstack = nullptr;
  Kystacks = nullptr;
  Kyscreen = nullptr;
  KyRedrawForceUnlockScreen();
}

void KyOffscreenCard::place(KyControl *p_control, const KyRectangle &p_rect) {
  // The id comes from the stack, so it is unique there before the control joins.
  p_control->setidfield(stack->newid());
  p_control->setrect(p_rect);
  stack->appendcontrol(p_control);
  card->newcontrol(p_control);
  p_control->setparent(card);
}
