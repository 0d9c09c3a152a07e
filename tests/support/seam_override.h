// KySeamOverride<T>: a test's stand-in for one seam, on top of the program's
// own wiring, put back when the override goes out of scope.
//
//   struct FakeClock : KyProgramScreenServices {   // the real one, but...
//     double gettime() override { return 5.0; }
//   } t_clock;
//   KySeamOverride<KyScreenServices> t_use(t_clock);
//
// A fake may derive from the interface (every method its own) or from the
// program's implementation, overriding only what the test drives.
#ifndef KY_TESTS_SUPPORT_SEAM_OVERRIDE_H
#define KY_TESTS_SUPPORT_SEAM_OVERRIDE_H

#include "core/seam.h"

template <typename T>
class KySeamOverride {
 public:
  explicit KySeamOverride(T &p_fake) : m_saved(KySeamSlot<T>::instance) { KySeamSlot<T>::instance = &p_fake; }
  ~KySeamOverride() { KySeamSlot<T>::instance = m_saved; }
  KySeamOverride(const KySeamOverride &) = delete;
  KySeamOverride &operator=(const KySeamOverride &) = delete;

  // The implementation the override replaced (the program's), for a fake
  // that passes calls on.
  T &saved() const { return *m_saved; }

 private:
  T *m_saved;
};

#endif  // KY_TESTS_SUPPORT_SEAM_OVERRIDE_H
