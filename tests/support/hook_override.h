// KyHookOverride: a test's stand-in for one hook slot (or a whole hook
// table), put back when the override goes out of scope, so the program's
// wiring holds again for the next test.
//
//   KyHookOverride t_fake(Kycommandcallhook, &FakeCommandCall);
//   KyHookOverride t_none(Kyfunctioncallhook, nullptr);
//
// A fixture that sets slots in SetUp keeps them in a KyHookOverrides member,
// which puts every slot back, last set first, when the fixture goes.
#ifndef KY_TESTS_SUPPORT_HOOK_OVERRIDE_H
#define KY_TESTS_SUPPORT_HOOK_OVERRIDE_H

#include <functional>
#include <vector>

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

class KyHookOverrides {
 public:
  KyHookOverrides() = default;
  KyHookOverrides(const KyHookOverrides &) = delete;
  KyHookOverrides &operator=(const KyHookOverrides &) = delete;
  ~KyHookOverrides() {
    while (!m_restores.empty()) {
      m_restores.back()();
      m_restores.pop_back();
    }
  }

  template <typename T>
  void set(T &x_slot, typename KyHookValue<T>::type p_value) {
    T t_saved = x_slot;
    m_restores.push_back([&x_slot, t_saved] { x_slot = t_saved; });
    x_slot = p_value;
  }

 private:
  std::vector<std::function<void()>> m_restores;
};

#endif  // KY_TESTS_SUPPORT_HOOK_OVERRIDE_H
