// KyHookOverride: a test's stand-in for one hook slot (or a whole hook
// table), put back when the override goes out of scope, so the program's
// wiring holds again for the next test.
//
//   KyHookOverride t_fake(Kyscreenhooks.getdefaultcard, &FakeDefaultCard);
//   KyHookOverride t_none(Kyobjecthooks.getpattern, nullptr);
#ifndef KY_TESTS_SUPPORT_HOOK_OVERRIDE_H
#define KY_TESTS_SUPPORT_HOOK_OVERRIDE_H

#include "core/install_hook.h"
#include "core/scoped_restore.h"

template <typename T>
class KyHookOverride {
 public:
  // The slot's type comes from the slot alone, so a lambda without captures
  // or nullptr can stand for the function.
  KyHookOverride(T &x_slot, typename KyHookValue<T>::type p_value) : m_restore(x_slot, p_value) {}
  // Only put back at the end: the test changes the slot as it goes.
  explicit KyHookOverride(T &x_slot) : m_restore(x_slot) {}

 private:
  KyScopedRestore<T> m_restore;
};

template <typename T>
KyHookOverride(T &, typename KyHookValue<T>::type) -> KyHookOverride<T>;
template <typename T>
KyHookOverride(T &) -> KyHookOverride<T>;

#endif  // KY_TESTS_SUPPORT_HOOK_OVERRIDE_H
