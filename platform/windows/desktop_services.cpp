/*
 * Routes X events to the backdrop and the status icon and watches the root window for display
 * changes. KyWindowsDesktopOpen must run first, since it interns the atom and selects the root
 * events that KyWindowsDesktopEvent tests for. A root change leads to KyWindowsDisplayChanged,
 * which moves the backdrop and may post a message to the default stack's current card; other
 * events are offered to the backdrop, then the status icon.
 */
#include "platform/windows/desktop_services.h"

#include <memory>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/screen.h"
#include "objects/stack.h"
#include "platform/windows/windows_screen.h"
#include "script/expression.h"

namespace {

Atom s_work_area_atom;

bool IsDisplayChange(KyWindowsScreen *p_screen, const XEvent &p_event) {
  Window t_root = DefaultRootWindow(p_screen->getxdisplay());
  if (p_event.type == ConfigureNotify) return p_event.xconfigure.window == t_root;
  return p_event.type == PropertyNotify && p_event.xproperty.window == t_root &&
         p_event.xproperty.atom == s_work_area_atom;
}

KyObject *DefaultCard() { return Kydefaultstack != nullptr ? Kydefaultstack->getcurrentcard() : nullptr; }

}  // namespace

void KyWindowsDesktopOpen(KyWindowsScreen *p_screen) {
  Display *t_display = p_screen->getxdisplay();
  s_work_area_atom = XInternAtom(t_display, "_NET_WORKAREA", False);
  // The root's size changes arrive as its configure events, a tray
  // manager's arrival as a client message to it.
  XSelectInput(t_display, DefaultRootWindow(t_display), PropertyChangeMask | StructureNotifyMask);
}

void KyWindowsDesktopClose(KyWindowsScreen *p_screen) {
  KyWindowsBackdropClose(p_screen);
  KyWindowsStatusIconClose(p_screen);
}

bool KyWindowsDesktopEvent(KyWindowsScreen *p_screen, XEvent &p_event) {
  if (IsDisplayChange(p_screen, p_event)) {
    KyWindowsDisplayChanged(p_screen, true);
    // The screen's own handling of root properties follows.
    return p_event.type == ConfigureNotify;
  }
  return KyWindowsBackdropEvent(p_screen, p_event) || KyWindowsStatusIconEvent(p_screen, p_event);
}

void KyWindowsSendToDefaultCard(KyName *p_message, const char *p_parameter) {
  KyObject *t_card = DefaultCard();
  if (t_card == nullptr || p_message == nullptr) return;
  // Owned here and only lent to message, so it is freed on return.
  std::unique_ptr<KyParameter> t_parameter;
  if (p_parameter != nullptr) {
    t_parameter = KyMakeOwned<KyParameter>();
    KyEvalContext t_value;
    if (t_parameter == nullptr || !t_value.copycstring(p_parameter) || !t_parameter->setvalue(t_value)) return;
  }
  t_card->message(p_message, t_parameter.get(), true, true, false);
}

void KyWindowsDisplayChanged(KyWindowsScreen *p_screen, bool p_notify) {
  bool t_changed = false;
  // Reports whether the display list differs, so repeated events for one change do not post again.
  p_screen->getdisplayschanged(t_changed);
  if (!t_changed) return;
  // Comes before the post, so the backdrop has already been told when the message is queued.
  KyWindowsBackdropFollowDisplays(p_screen);
  KyObject *t_card = DefaultCard();
  if (p_notify && t_card != nullptr) p_screen->postmessage(t_card, Kyname_desktopChanged, nullptr, nullptr);
}
