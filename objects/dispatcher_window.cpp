// The dispatcher's window entries: what the window procedure calls for each
// window event. Each finds the stack that owns the window and hands the
// event to that stack's object operation; while an object tracks a menu,
// mouse and key input goes to that object instead. Also the drag and drop
// entries with the local drag state.
//
// Rules kept here:
// - a window no stack owns gets nothing (mouse entries still reach a
//   tracked menu);
// - a blocked stack (behind a modal stack) ignores its close request;
// - every drag started here ends with the drag globals cleared, whatever
//   the handlers did.
//
// A local drag begins when a "dragStart" handler put data on the drag
// board; the screen runs it and calls back into the drag entries. Fields,
// which take dropped text by default, come with their own class.
//
// Main thread, script fiber only.
#include "core/engine_start.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/seam.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "script/global_properties.h"
#include "script/global_settings.h"
#include "script/transfer.h"
#include "core/seam.h"
#include "objects/control_classes.h"
#include "objects/tooltip.h"

uint32_t Kydragmodifiers = 0;

namespace {

bool IsNativeUI() { return !Kynoui; }

KyPoint WindowToStack(KyStack *p_stack, int16_t p_x, int16_t p_y) {
  KyPoint t_point{p_x, p_y};
  if (p_stack == nullptr) return t_point;
  return p_stack->windowtostackloc(t_point);
}

}  // namespace

// ---------------------------------------------------------------------------
// Window entries

void KyDispatcher::windowclose(KyWindow p_window) {
  KyStack *t_stack = findstackbyplatformwindow(p_window);
  if (t_stack == nullptr || (t_stack->getflags2() & kKyStackFlag2Blocked) != 0) return;
  KyObject *t_card = t_stack->getcurrentcard();
  KyExecStatus t_status = kKyExecStatusNotHandled;
  if (t_card != nullptr && Kyname_closeStackRequest != nullptr)
    t_status = t_card->message(Kyname_closeStackRequest, nullptr, true, true, false);
  if (t_status != kKyExecStatusNotHandled && t_status != kKyExecStatusPass) return;
  t_stack->focusout();
  t_stack->close();
  // Destroyed once its family is closed, when it asks for that.
  t_stack->queuefordeletion();
}

void KyDispatcher::windowfocusin(KyWindow p_window) {
  KyStack *t_stack = findstackbyplatformwindow(p_window);
  if (t_stack != nullptr) t_stack->focusin();
}

void KyDispatcher::windowfocusout(KyWindow p_window) {
  KyStack *t_stack = findstackbyplatformwindow(p_window);
  if (t_stack != nullptr) t_stack->focusout();
}

bool KyDispatcher::windowkeydown(KyWindow p_window, const char *p_text, uint32_t p_keysym) {
  if (m_tracked_menu != nullptr) return m_tracked_menu->keydown(p_text, p_keysym);
  KyStack *t_stack = findstackbyplatformwindow(p_window);
  if (t_stack == nullptr) return false;
  if (t_stack->keydown(p_text, p_keysym)) return true;
  if ((Kymodifierstate & kKyModifierStateAlt) == 0 || p_text == nullptr || p_text[0] == '\0' || Kystacks == nullptr)
    return false;
  uint8_t t_key = static_cast<uint8_t>(p_text[0]);
  if (t_key >= 'A' && t_key <= 'Z') t_key = static_cast<uint8_t>(t_key - 'A' + 'a');
  KyObject *t_button = Kystacks->findmnemonic(t_key);
  if (t_button == nullptr) return false;
  KySeam<KyAcceleratorButtons>().handleaccelerator(t_button, static_cast<uint16_t>(p_keysym));
  return true;
}

void KyDispatcher::windowkeyup(KyWindow p_window, const char *p_text, uint32_t p_keysym) {
  if (m_tracked_menu != nullptr) {
    m_tracked_menu->keyup(p_text, p_keysym);
    return;
  }
  KyStack *t_stack = findstackbyplatformwindow(p_window);
  if (t_stack != nullptr) t_stack->keyup(p_text, p_keysym);
}

void KyDispatcher::windowmousemove(KyWindow p_window, int16_t p_x, int16_t p_y) {
  stackmousemove(findstackbyplatformwindow(p_window), p_x, p_y);
}

void KyDispatcher::windowmousedown(KyWindow p_window, uint16_t p_button) {
  stackmousedown(findstackbyplatformwindow(p_window), p_button);
}

void KyDispatcher::windowmouseup(KyWindow p_window, uint16_t p_button) {
  stackmouseup(findstackbyplatformwindow(p_window), p_button);
}

void KyDispatcher::windowdoubledown(KyWindow p_window, uint16_t p_button) {
  if (m_tracked_menu != nullptr) {
    m_tracked_menu->mousedoubledown(p_button);
    return;
  }
  KyStack *t_stack = findstackbyplatformwindow(p_window);
  if (t_stack != nullptr) t_stack->mousedoubledown(p_button);
}

void KyDispatcher::windowdoubleup(KyWindow p_window, uint16_t p_button) {
  if (m_tracked_menu != nullptr) {
    m_tracked_menu->mousedoubleup(p_button);
    return;
  }
  KyStack *t_stack = findstackbyplatformwindow(p_window);
  if (t_stack != nullptr) t_stack->mousedoubleup(p_button);
}

void KyDispatcher::windowmoved(KyWindow p_window) {
  KyStack *t_stack = findstackbyplatformwindow(p_window);
  if (t_stack != nullptr) t_stack->viewsync(true);
}

void KyDispatcher::windowdragstart(KyWindow p_window) {
  if (!IsNativeUI() || m_local_drag) return;
  KyStack *t_stack = findstackbyplatformwindow(p_window);
  if (t_stack != nullptr) t_stack->dragstart();
  KyPasteboard *t_pasteboard = Kydragdata != nullptr ? Kydragdata->getlocalpasteboard() : nullptr;
  if (t_pasteboard != nullptr && Kydragstartobject != nullptr && Kyscreen != nullptr) {
    m_local_drag = true;
    m_drag_end_sent = false;
    // Image objects, which a drag image names, come with their own layer.
    Kydragsource = Kydragstartobject;
    if (Kydragsource->gettype() > kKyObjectTypeCard) {
      Kydragsource->mouseleave();
      KyObject *t_card = Kydragsource->getstack() != nullptr ? Kydragsource->getstack()->getcurrentcard() : nullptr;
      if (t_card != nullptr && t_card->gettype() == kKyObjectTypeCard) static_cast<KyCard *>(t_card)->setpressed(false);
    }
    KyStack *t_source_stack = Kydragsource->getstack();
    if (t_source_stack != nullptr) {
      t_source_stack->resetcursor(true);
      t_source_stack->mouseleave();
    }
    Kydragaction = Kyscreen->dodragdrop(t_pasteboard, Kyallowabledragactions, nullptr, nullptr);
    enddrag(true);
  }
  if (Kydragdata != nullptr) Kydragdata->clearlocalpasteboard();
  Kydragsource = nullptr;
  Kydragdestination = nullptr;
  Kydropfield = nullptr;
  Kydragstartobject = nullptr;
  m_local_drag = false;
}

// ---------------------------------------------------------------------------
// Mouse entries of a stack (also the click command's)

void KyDispatcher::stackmousemove(KyStack *p_stack, int16_t p_x, int16_t p_y) {
  KyPoint t_point = WindowToStack(p_stack, p_x, p_y);
  if (m_tracked_menu != nullptr) {
    m_tracked_menu->mousemove(t_point.x, t_point.y);
    return;
  }
  if (p_stack != nullptr) p_stack->mousemove(t_point.x, t_point.y);
}

void KyDispatcher::stackmousedown(KyStack *p_stack, uint16_t p_button) {
  KyTooltipLeave(nullptr);
  if (m_tracked_menu != nullptr) {
    m_tracked_menu->mousedown(p_button);
    return;
  }
  if (!m_local_drag) {
    Kyallowabledragactions = kKyDragActionCopy;
    Kydragaction = kKyDragActionNone;
    Kydragimage = 0;
    Kydragimageoffset = KyPoint{0, 0};
    if (Kydragdata != nullptr) Kydragdata->clearlocalpasteboard();
  }
  if (p_stack != nullptr) p_stack->mousedown(p_button);
}

void KyDispatcher::stackmouseup(KyStack *p_stack, uint16_t p_button) {
  if (m_tracked_menu != nullptr) {
    m_tracked_menu->mouseup(p_button, false);
    return;
  }
  if (p_stack != nullptr) p_stack->mouseup(p_button, false);
}

// ---------------------------------------------------------------------------
// Menu tracking

void KyDispatcher::trackmenu(KyObject *p_object) {
  m_tracked_menu = p_object;
  KyStack *t_stack = p_object != nullptr ? p_object->getstack() : nullptr;
  KyObject *t_card = t_stack != nullptr ? t_stack->getcurrentcard() : nullptr;
  if (t_card != nullptr && t_card->gettype() == kKyObjectTypeCard) static_cast<KyCard *>(t_card)->setpressed(false);
}

void KyDispatcher::untrackmenu() { m_tracked_menu = nullptr; }

void KyDispatcher::closetrackedmenu() {
  if (m_tracked_menu != nullptr) m_tracked_menu->closemenu(true, true);
}

// ---------------------------------------------------------------------------
// A drag over our windows

void KyDispatcher::dragenter(KyWindow p_window, KyPasteboard *p_pasteboard) {
  m_drag_over = true;
  // A drag from another program starts with no action taken: one left from
  // an earlier drag would accept a drop that nothing here wants.
  if (!m_local_drag) Kydragaction = kKyDragActionNone;
  // Our own drag keeps every type it carries.
  if (m_local_drag && Kydragdata != nullptr && Kydragdata->getlocalpasteboard() != nullptr)
    p_pasteboard = Kydragdata->getlocalpasteboard();
  m_drop_pasteboard = p_pasteboard;
  if (Kydragdata != nullptr) Kydragdata->setdroppasteboard(p_pasteboard);
  KyStack *t_stack = findstackbyplatformwindow(p_window);
  if (Kymousestack != nullptr && Kymousestack != t_stack) Kymousestack->mouseleave();
  Kymousestack = t_stack;
}

KyDragAction KyDispatcher::dragmove(KyWindow p_window, int16_t p_x, int16_t p_y) {
  KyStack *t_stack = findstackbyplatformwindow(p_window);
  if (t_stack == nullptr) return Kydragaction;
  KyPoint t_point = WindowToStack(t_stack, p_x, p_y);
  if (t_point.x == Kymouseloc.x && t_point.y == Kymouseloc.y && Kymodifierstate == Kydragmodifiers)
    return Kydragaction;
  Kymouseloc = t_point;
  Kydragmodifiers = Kymodifierstate;
  t_stack->mousemove(t_point.x, t_point.y);
  return Kydragaction;
}

void KyDispatcher::dragleave(KyWindow p_window) {
  KyStack *t_stack = findstackbyplatformwindow(p_window);
  if (t_stack != nullptr && t_stack == Kymousestack) {
    t_stack->mouseleave();
    Kymousestack = nullptr;
  }
  m_drop_pasteboard = nullptr;
  if (Kydragdata != nullptr) Kydragdata->cleardroppasteboard();
  m_drag_over = false;
}

KyDragAction KyDispatcher::dragdrop(KyWindow) {
  KyDragAction t_action = Kydragaction;
  if (t_action != kKyDragActionNone) enddrag(false);
  Kymousestack = nullptr;
  m_drop_pasteboard = nullptr;
  if (Kydragdata != nullptr) Kydragdata->cleardroppasteboard();
  m_drag_over = false;
  return t_action;
}

// The source hears "dragEnd" once; a drop first tells the destination.
void KyDispatcher::enddrag(bool p_local_end) {
  if (!m_drag_end_sent && Kydragsource != nullptr &&
      (Kydragdestination == nullptr || Kydragaction == kKyDragActionNone)) {
    m_drag_end_sent = true;
    if (Kyname_dragEnd != nullptr) Kydragsource->message(Kyname_dragEnd, nullptr, true, false, false);
    return;
  }
  if (p_local_end) return;
  Kydropindex = 0;
  if (KySeam<KyFieldDropTarget>().drop(Kydragsource, Kydragdestination)) {
    m_drag_end_sent = true;
    return;
  }
  Kydropfield = nullptr;
  if (Kydragdestination != nullptr && Kyname_dragDrop != nullptr)
    Kydragdestination->message(Kyname_dragDrop, nullptr, true, false, false);
  if (Kydragsource != nullptr && !m_drag_end_sent) {
    m_drag_end_sent = true;
    if (Kyname_dragEnd != nullptr) Kydragsource->message(Kyname_dragEnd, nullptr, true, false, false);
  }
}
