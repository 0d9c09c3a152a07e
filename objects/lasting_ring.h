// KyLastingRing<T>: a ring in static storage that is never destroyed. The
// engine's lists of objects waiting to go (deleted by script, kept for the
// next group command) are emptied by the engine itself; whatever is still in
// them when the process ends (a quit in the middle of an event) is left to
// the process, since the members' destructors would reach engine parts that
// static destruction has taken down already. Constant-initialised, so it is
// there for every caller from the start.
#ifndef KY_OBJECTS_LASTING_RING_H
#define KY_OBJECTS_LASTING_RING_H

#include "core/ring.h"

template <typename T>
union KyLastingRing {
  constexpr KyLastingRing() : ring() {}
  ~KyLastingRing() {}
  KyLastingRing(const KyLastingRing &) = delete;
  KyLastingRing &operator=(const KyLastingRing &) = delete;
  KyRing<T> ring;
};

#endif
