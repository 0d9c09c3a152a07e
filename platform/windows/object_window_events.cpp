#include "platform/windows/object_window_events.h"

#include <memory>

#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "platform/windows/stack_window.h"
#include "script/exec_status.h"
#include "script/expression.h"
#include "script/global_properties.h"
#include "text/field.h"

namespace {

// Names of messages only this layer sends, made once.
KyName *MessageName(KyName *&x_slot, const char *p_text) {
  if (x_slot == nullptr) KyNameCreateWithCString(p_text, x_slot);
  return x_slot;
}
KyName *s_resume;
KyName *s_suspend;
KyName *s_relaunch;

KyStack *StackOf(KyWindow p_window) {
  return Kydispatcher != nullptr ? Kydispatcher->findstackbyplatformwindow(p_window) : nullptr;
}

KyObject *CardOf(KyStack *p_stack) { return p_stack != nullptr ? p_stack->getcurrentcard() : nullptr; }

// Whether the stack's card holds a press.
bool PressedBefore(KyWindow p_window) {
  KyObject *t_card = CardOf(StackOf(p_window));
  return t_card != nullptr && t_card->gettype() == kKyObjectTypeCard && static_cast<KyCard *>(t_card)->getpressed();
}

// A window behind a modal stack takes no clicks or keys, as a disabled
// window would not, unless a menu being tracked takes them.
bool Blocked(KyWindow p_window) {
  KyStack *t_stack = StackOf(p_window);
  return t_stack != nullptr && (t_stack->getflags2() & kKyStackFlag2Blocked) != 0 &&
         (Kydispatcher == nullptr || Kydispatcher->gettrackedmenu() == nullptr);
}

// The field typed text goes to: the active one, when its text may change;
// composing there also needs inline input allowed.
KyField *TypingField() {
  KyField *t_field = KyField::getactive();
  return t_field != nullptr && !t_field->getflag(kKyFieldFlagLockText) ? t_field : nullptr;
}
KyField *ComposingField() { return Kyallowinlineinput ? TypingField() : nullptr; }

// A click that put the selection (or the caret) outside the provisional
// text ends the composition there and in the input method; the text stays.
void EndCompositionAwayFromClick() {
  if (!Kyfieldcomposition.composing) return;
  KyField *t_field = KyField::getactive();
  if (t_field == nullptr) return;
  uint32_t s = 0, e = 0;
  if (!t_field->selectedrange(false, s, e, true) || e < s) s = e = t_field->getcaretindex();
  if (!KyField::compositioncovers(s, e)) t_field->stopcomposition(false, true);
}

KyStringSlice Utf16(const uint16_t *p_units, uint32_t p_count) {
  return KyStringSlice{reinterpret_cast<const char *>(p_units), p_count * 2u};
}

class ObjectWindowEvents : public KyWindowEventSink {
 public:
  void windowmove(KyWindow p_window) override {
    if (Kydispatcher != nullptr) Kydispatcher->windowmoved(p_window);
  }
  // The backing follows the new size, then the stack takes it; a backing
  // made anew is blank, so all of the window is drawn again.
  void windowresize(KyWindow p_window) override {
    const bool t_blank =
        p_window != nullptr && KyX11StackWindowsGet()->windowresized(static_cast<Window>(p_window->handle));
    if (Kydispatcher != nullptr) Kydispatcher->windowmoved(p_window);
    KyStack *t_stack = StackOf(p_window);
    if (t_blank && t_stack != nullptr) t_stack->viewdirtyall();
  }
  void windowiconify(KyWindow p_window, bool p_iconic) override {
    KyStack *t_stack = StackOf(p_window);
    if (t_stack == nullptr) return;
    if (p_iconic)
      t_stack->iconify();
    else
      t_stack->uniconify();
  }
  // Stack windows repaint from their backing image.
  void windowexpose(KyWindow p_window, const KyRectangle &p_area) override {
    if (p_window == nullptr || Kyscreen == nullptr) return;
    KyX11StackWindowsGet()->exposewindow(static_cast<Window>(p_window->handle), Kyscreen->logicaltoscreenrect(p_area));
  }

  void windowclose(KyWindow p_window) override {
    if (Kydispatcher != nullptr) Kydispatcher->windowclose(p_window);
  }

  void windowfocus(KyWindow p_window) override {
    if (Kydispatcher != nullptr) Kydispatcher->windowfocusin(p_window);
  }

  void windowunfocus(KyWindow p_window) override {
    if (Kydispatcher != nullptr) Kydispatcher->windowfocusout(p_window);
  }

  bool windowkeydown(KyWindow p_window, const char *p_text, uint32_t p_keysym) override {
    if (Blocked(p_window)) return true;
    return Kydispatcher != nullptr && Kydispatcher->windowkeydown(p_window, p_text, p_keysym);
  }

  void windowkeyup(KyWindow p_window, const char *p_text, uint32_t p_keysym) override {
    if (Blocked(p_window)) return;
    if (Kydispatcher != nullptr) Kydispatcher->windowkeyup(p_window, p_text, p_keysym);
  }

  // Text of another script goes to the active field as UTF-16.
  void windowtypetext(KyWindow, const uint16_t *p_units, uint32_t p_count) override {
    KyField *t_field = TypingField();
    if (t_field != nullptr) t_field->typetext(Utf16(p_units, p_count), 0, true);
  }

  // The provisional text replaces the last one in the active field; none
  // takes it out.
  void windowcompose(KyWindow, const uint16_t *p_units, uint32_t p_count, uint32_t p_cursor) override {
    KyField *t_field = ComposingField();
    if (t_field == nullptr) return;
    if (p_count == 0) {
      t_field->stopcomposition(true, false);
      return;
    }
    t_field->startcomposition();
    t_field->setcompositioncursor(p_cursor * 2);
    if (t_field->typetext(Utf16(p_units, p_count), 0, true) == 0) t_field->stopcomposition(true, false);
  }

  // The result is typed as ordinary text, in place of the provisional one.
  void windowcommit(KyWindow, const uint16_t *p_units, uint32_t p_count) override {
    KyField *t_field = TypingField();
    if (t_field == nullptr) return;
    t_field->stopcomposition(true, false);
    t_field->typetext(Utf16(p_units, p_count), 0, true);
  }

  void windowmousemove(KyWindow p_window, int16_t p_x, int16_t p_y) override {
    KyStack *t_stack = StackOf(p_window);
    if (Kyscreen != nullptr) Kyscreen->setmouseloc(t_stack, KyPoint{p_x, p_y});
    if (Kydispatcher != nullptr) Kydispatcher->windowmousemove(p_window, p_x, p_y);
  }

  void windowmouseenter(KyWindow p_window) override {
    KyStack *t_stack = StackOf(p_window);
    if (t_stack == nullptr || Kyscreen == nullptr) return;
    KyStack *t_old;
    KyPoint t_point;
    Kyscreen->getmouseloc(t_old, t_point);
    Kyscreen->setmouseloc(t_stack, t_point);
    t_stack->mouseenter();
  }

  void windowmouseleave(KyWindow p_window) override {
    KyStack *t_stack = StackOf(p_window);
    if (t_stack == nullptr) return;
    t_stack->mouseleave();
    if (Kymousestack == t_stack) Kymousestack = nullptr;
  }

  void windowdragstart(KyWindow p_window) override {
    if (Blocked(p_window)) return;
    if (Kydispatcher != nullptr) Kydispatcher->windowdragstart(p_window);
  }

  void windowmousedown(KyWindow p_window, uint16_t p_button) override {
    if (Blocked(p_window)) return;
    if (Kydispatcher != nullptr) Kydispatcher->windowmousedown(p_window, p_button);
    EndCompositionAwayFromClick();
  }

  void windowmouseup(KyWindow p_window, uint16_t p_button) override {
    // The release of a press the window took before it was blocked still
    // ends that press.
    if (Blocked(p_window) && !PressedBefore(p_window)) return;
    if (Kydispatcher != nullptr) Kydispatcher->windowmouseup(p_window, p_button);
  }

  void windowdoubledown(KyWindow p_window, uint16_t p_button) override {
    if (Blocked(p_window)) return;
    if (Kydispatcher != nullptr) Kydispatcher->windowdoubledown(p_window, p_button);
  }

  void windowdoubleup(KyWindow p_window, uint16_t p_button) override {
    if (Blocked(p_window)) return;
    if (Kydispatcher != nullptr) Kydispatcher->windowdoubleup(p_window, p_button);
  }

  // The wheel goes to the card of the stack under the mouse as a key.
  void windowwheel(KyWindow p_window, uint32_t p_keysym) override {
    if (Blocked(p_window)) return;
    KyStack *t_stack = Kymousestack != nullptr ? Kymousestack : StackOf(p_window);
    KyObject *t_card = CardOf(t_stack);
    if (t_card != nullptr) t_card->keydown("", p_keysym);
  }

  void applicationactivated(bool p_active) override {
    KyObject *t_card = CardOf(Kydefaultstack);
    if (t_card == nullptr) return;
    KyName *t_name = p_active ? MessageName(s_resume, "resume") : MessageName(s_suspend, "suspend");
    if (t_name != nullptr) t_card->message(t_name, nullptr, true, true, false);
  }

  bool canabort() override { return Kydefaultstack == nullptr || !Kydefaultstack->getflag(kKyStackFlagCantAbort); }

  uintptr_t relaunch(char **p_arguments, uint32_t p_count) override {
    KyStack *t_stack = Kydispatcher != nullptr ? Kydispatcher->getstacks() : nullptr;
    KyName *t_name = MessageName(s_relaunch, "relaunch");
    if (t_stack == nullptr || t_name == nullptr) return 0;
    // The parameters, built from the last so each can take the rest.
    std::unique_ptr<KyParameter> t_list;
    for (uint32_t i = p_count; i-- > 0;) {
      std::unique_ptr<KyParameter> t_parameter = KyMakeOwned<KyParameter>();
      KyEvalContext t_value;
      if (t_parameter == nullptr || !t_value.copycstring(p_arguments[i]) || !t_parameter->setvalue(t_value)) return 0;
      t_parameter->setnext(std::move(t_list));
      t_list = std::move(t_parameter);
    }
    if (Kyresult != nullptr) Kyresult->clear();
    KyExecStatus t_status = t_stack->message(t_name, t_list.get(), true, true, false);
    uintptr_t t_answer = 0;
    if (t_status == kKyExecStatusNormal) {
      bool t_background = false;
      if (Kyresult != nullptr && Kyresult->getvalue().hasstring()) {
        KyStringSlice t_text = Kyresult->getvalue().getstring();
        t_background = t_text.length == 10 && KyMemoryCompareCaseless(t_text.chars, "background", 10) == 0;
      }
      KyWindow t_window = Kydefaultstack != nullptr ? Kydefaultstack->getwindow() : nullptr;
      t_answer = t_background || t_window == nullptr || t_window->handle == 0 ? 1 : t_window->handle;
    }
    if (Kyresult != nullptr) Kyresult->clear();
    return t_answer;
  }
};

ObjectWindowEvents s_events;

}  // namespace

KyWindowEventSink *KyObjectWindowEvents() { return &s_events; }
