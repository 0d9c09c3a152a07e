// Palettes follow the application's activation: with hidePalettes set,
// palette windows are hidden while another program is active and shown
// again when the application comes back. Without it nothing changes here
// (the title bar's active look is the window manager's on X11).
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "platform/windows/desktop_services.h"
#include "platform/windows/windows_screen.h"
#include "script/global_properties.h"

namespace {

enum : uint32_t { kModePalette = 4 };

Window WindowOf(KyStack *p_stack) {
  KyWindow t_window = p_stack->getwindow();
  return t_window != nullptr ? static_cast<Window>(t_window->handle) : 0;
}

// Whether some open stack is an ordinary window (mode 3 or lower).
bool HasOrdinaryWindow() {
  KyStackListNode *t_head = Kystacks->getnodes();
  if (t_head == nullptr) return false;
  KyStackListNode *t_node = t_head;
  do {
    if (t_node->stack->getmode() <= 3 && WindowOf(t_node->stack) != 0) return true;
    t_node = t_node->nextnode();
  } while (t_node != t_head);
  return false;
}

}  // namespace

void KyWindowsActivatePalettes(KyWindowsScreen *p_screen, bool p_deactivating) {
  if (Kystacks == nullptr || !Kyhidepalettes || !HasOrdinaryWindow()) return;
  Display *t_display = p_screen->getxdisplay();
  // Mapping and unmapping send no messages, so the list cannot change
  // under the walk.
  KyStackListNode *t_head = Kystacks->getnodes();
  KyStackListNode *t_node = t_head;
  do {
    KyStack *t_stack = t_node->stack;
    Window t_window = WindowOf(t_stack);
    t_node = t_node->nextnode();
    if (t_stack->getmode() != kModePalette || t_window == 0 || !t_stack->getflag(kKyObjectFlagVisible)) continue;
    // Mapping does not take the focus, as the showing must not.
    if (p_deactivating)
      XUnmapWindow(t_display, t_window);
    else
      XMapWindow(t_display, t_window);
  } while (t_node != t_head);
  XFlush(t_display);
}
