/*
 * Fetches random bytes straight from the host's entropy source, keeping none.
 */
#include "builtins/random_bytes.h"

#include "platform/host/entropy.h"

bool KyRandomGetBytes(size_t p_count, void *r_bytes) {
  return KyHostEntropyGetBytes(p_count, r_bytes);
}
