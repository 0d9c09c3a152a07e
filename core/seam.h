// KySeam<T>: the one registration of a seam, an interface that a lower layer
// owns (an abstract class whose methods are pure virtual) and a higher layer
// implements, so the lower one can reach up without knowing what is above.
//
//   class KyWidgetServices { public: virtual ~KyWidgetServices() = default;
//                            virtual bool frob(int) = 0; };
//   ... program start-up:   KySeamRegister<KyWidgetServices>(&t_widgets);
//   ... the lower layer:    KySeam<KyWidgetServices>().frob(1);
//
// Invariants:
// - The program registers each seam once, before any script runs; the
//   implementation lives until the process ends. Registering a seam twice
//   is a programming error (the second would silently win).
// - A call never tests for null: reaching an unregistered seam is a
//   programming error, caught at the first call in the builds that check
//   KY_ASSERT, and start-up checks every seam before it goes on.
// - Only the main thread registers; tests swap an implementation only
//   through KySeamOverride (tests/support/seam_override.h), which puts the
//   program's own back when it goes out of scope.
#ifndef KY_CORE_SEAM_H
#define KY_CORE_SEAM_H

#include "core/assert.h"

template <typename T>
struct KySeamSlot {
  static inline T *instance = nullptr;
};

template <typename T>
inline T &KySeam() {
  KY_ASSERT(KySeamSlot<T>::instance != nullptr);
  return *KySeamSlot<T>::instance;
}

template <typename T>
inline bool KySeamIsRegistered() {
  return KySeamSlot<T>::instance != nullptr;
}

template <typename T>
inline void KySeamRegister(T *p_implementation) {
  KY_ASSERT(p_implementation != nullptr);
  KY_ASSERT(KySeamSlot<T>::instance == nullptr);
  KySeamSlot<T>::instance = p_implementation;
}

#endif
