// A stack of one card open in an offscreen window, with the engine state
// the update pass needs (a screen, a dispatcher, the list of open stacks),
// for tests and benchmarks that draw controls and read the pixels back.
//
//   KyOffscreenCard t_card(320, 240);
//   t_card.card->newcontrol(...);  ... KyRedrawUpdateScreen();
//   t_card.surface()->pixel(x, y)
#ifndef KY_TESTS_SUPPORT_OFFSCREEN_CARD_H
#define KY_TESTS_SUPPORT_OFFSCREEN_CARD_H

#include <cstdint>

#include "core/screen.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "support/offscreen_surface.h"

class KyOffscreenCard {
 public:
  KyOffscreenCard(uint16_t p_width, uint16_t p_height);
  ~KyOffscreenCard();
  KyOffscreenCard(const KyOffscreenCard &) = delete;
  KyOffscreenCard &operator=(const KyOffscreenCard &) = delete;

  KyOffscreenSurface *surface() { return platform.surface(*stack); }
  // The control joins the stack and shows on the card; its parent is the
  // card.
  void place(KyControl *p_control, const KyRectangle &p_rect);

  KyOffscreenWindowPlatform platform;
  KyStack *stack = nullptr;
  KyCard *card = nullptr;

 private:
  KyScreen m_screen;
  KyStackList m_stacks;
};

#endif
