// KyInstallHook: the one way a hook slot (a function pointer in a hook table
// of a lower layer) is filled. The program fills every slot once at start-up;
// filling a slot that is already set is a programming error, caught in the
// builds that check KY_ASSERT, since the last install would silently win.
#ifndef KY_CORE_INSTALL_HOOK_H
#define KY_CORE_INSTALL_HOOK_H

#include "core/assert.h"

// The slot's type comes from the slot alone, so a lambda without captures
// can stand for the function.
template <typename T>
struct KyHookValue {
  using type = T;
};

template <typename T>
void KyInstallHook(T &x_slot, typename KyHookValue<T>::type p_function) {
  KY_ASSERT(x_slot == nullptr);
  KY_ASSERT(p_function != nullptr);
  x_slot = p_function;
}

#endif
