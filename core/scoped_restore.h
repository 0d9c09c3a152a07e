// KyScopedRestore: saves a variable (usually an engine global) when made and
// puts the saved value back when it goes out of scope, so every way out of
// a function restores it, early returns and error paths included.
//
//   KyScopedRestore<uint16_t> t_keep(Kylockmessages, 1);  // set now, restored later
//   KyScopedRestore<KyObject *> t_target(Kytarget);        // only restored later
//
// Guards restore in the reverse order they were made, as nested saves by hand
// would.
#ifndef KY_CORE_SCOPED_RESTORE_H
#define KY_CORE_SCOPED_RESTORE_H

#include <utility>

template <typename T>
class KyScopedRestore {
 public:
  explicit KyScopedRestore(T &x_target) : m_target(x_target), m_saved(x_target) {}
  KyScopedRestore(T &x_target, T p_value) : m_target(x_target), m_saved(std::move(x_target)) {
    m_target = std::move(p_value);
  }
  ~KyScopedRestore() { m_target = std::move(m_saved); }

  KyScopedRestore(const KyScopedRestore &) = delete;
  KyScopedRestore &operator=(const KyScopedRestore &) = delete;

  // The value the variable had when the guard was made.
  const T &saved() const { return m_saved; }

 private:
  T &m_target;
  T m_saved;
};

#endif
