#include "objects/stack_open.h"

#include <cstdio>

#include "core/engine_start.h"
#include "core/event_loop.h"
#include "core/names.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"

namespace {

const char *NameOf(KyStack *p_stack) {
  KyName *t_name = p_stack->getname();
  return t_name != nullptr ? KyNameGetCString(t_name) : "";
}

// Mode 16 is the current mode of an open stack, else the one its style
// gives; an editable top-level window is locked where editing is not
// allowed.
uint32_t ResolveMode(KyStack *p_stack, uint32_t p_mode) {
  uint32_t t_mode = p_mode;
  if (t_mode == kKyStackModeCurrent) {
    t_mode = p_stack->getmode();
    if (t_mode == kKyStackModeClosed) t_mode = p_stack->getstylemode();
  }
  if (t_mode == kKyStackModeToplevel &&
      (p_stack->cantmodify() || (p_stack->getflags2() & kKyStackFlag2NoRecentCards) != 0 ||
       (Kydispatcher != nullptr && !Kydispatcher->allowsediting(true))))
    t_mode = kKyStackModeToplevelLocked;
  return t_mode;
}

KyCard *CurrentCard(KyStack *p_stack) {
  KyObject *t_card = p_stack->getcurrentcard();
  return t_card != nullptr && t_card->gettype() == kKyObjectTypeCard ? static_cast<KyCard *>(t_card) : nullptr;
}

}  // namespace

bool KyStackSendOpenMessages(KyStack *p_stack, KyCard *p_card, bool p_preopen) {
  KyName *t_stack_message = p_preopen ? Kyname_preOpenStack : Kyname_openStack;
  KyName *t_card_message = p_preopen ? Kyname_preOpenCard : Kyname_openCard;
  if (CurrentCard(p_stack) != p_card) return true;
  if (p_card->message(t_stack_message, nullptr, true, false, false) == kKyExecStatusError) return false;
  if (CurrentCard(p_stack) != p_card) return true;
  if (!p_card->openbackgrounds(p_preopen, nullptr)) return CurrentCard(p_stack) != p_card;
  if (CurrentCard(p_stack) != p_card) return true;
  if (p_card->message(t_card_message, nullptr, true, false, false) == kKyExecStatusError) return false;
  if (CurrentCard(p_stack) != p_card) return true;
  if (!p_card->opengroups(p_preopen)) return CurrentCard(p_stack) != p_card;
  return true;
}

bool KyStackOpenWithoutWindow(KyStack *p_stack, uint32_t p_mode) {
  if (p_stack == nullptr) return false;
  if (p_stack->getstate(kKyStackStateOpening | kKyStackStateClosing | kKyStackStateBeingDestroyed)) return true;

  if (!Kynoui) {
    fprintf(stderr, "KyStack::openrect: ERROR stack \"%s\" needs a window, and no window can be made\n",
            NameOf(p_stack));
    return false;
  }

  uint32_t t_mode = ResolveMode(p_stack, p_mode);
  uint32_t t_current = p_stack->getmode();
  if (t_current != kKyStackModeClosed) {
    // Without windows an open stack is only brought forward, which shows
    // nothing; another mode would mean closing it first.
    if (t_current == t_mode) return true;
    fprintf(stderr, "KyStack::openrect: ERROR stack \"%s\" is open in mode %u and cannot be reopened in mode %u\n",
            NameOf(p_stack), t_current, t_mode);
    return false;
  }

  p_stack->setmode(t_mode);
  // The base's open: a stack opened for its substacks counts one opener
  // more; otherwise the first open gives ids, fonts and colours.
  p_stack->KyObject::open();

  p_stack->ensurecard();
  KyCard *t_card = CurrentCard(p_stack);
  if (t_card == nullptr) {
    fprintf(stderr, "KyStack::openrect: ERROR stack \"%s\" has no card to open\n", NameOf(p_stack));
    p_stack->setmode(kKyStackModeClosed);
    p_stack->KyObject::close();
    return false;
  }
  t_card->open();

  KyLockState t_locks;
  bool t_saved = t_mode >= kKyStackModeModeless;
  if (t_saved) {
    KySaveLocks(t_locks);
    KyResetLocks(false);
  }

  p_stack->setstate(true, kKyStackStateOpening);
  bool t_opened = KyStackSendOpenMessages(p_stack, t_card, true) && KyStackSendOpenMessages(p_stack, t_card, false);
  p_stack->setstate(false, kKyStackStateOpening);

  if (t_saved) KyRestoreLocks(t_locks);
  return t_opened;
}

static bool StackOrSubstackOpen(KyStack *p_stack) {
  if (p_stack->getmode() != kKyStackModeClosed) return true;
  KyStack *t_head = p_stack->getsubstacks();
  if (t_head == nullptr) return false;
  KyStack *t_substack = t_head;
  do {
    if (t_substack->getmode() != kKyStackModeClosed) return true;
    t_substack = static_cast<KyStack *>(t_substack->next());
  } while (t_substack != t_head);
  return false;
}

bool KyStacksAnyOpen() {
  // Without a user interface no window can bring an open stack an event, so
  // open stacks alone would keep a headless program waiting for ever.
  if (Kynoui || Kydispatcher == nullptr) return false;
  KyStack *t_head = Kydispatcher->getstacks();
  if (t_head == nullptr) return false;
  KyStack *t_stack = t_head;
  do {
    if (StackOrSubstackOpen(t_stack)) return true;
    t_stack = static_cast<KyStack *>(t_stack->next());
  } while (t_stack != t_head);
  return false;
}
