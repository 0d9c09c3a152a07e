/*
 * Reports a broken invariant, then ends the process.
 */
#include "core/assert.h"

#include <cstdio>
#include <cstdlib>

void KyAssertFailed(const char *p_condition, const char *p_file, int p_line) {
  fprintf(stderr, "%s:%d: invariant failed: %s\n", p_file, p_line, p_condition);
  // abort may not flush open streams.
  fflush(stderr);
  abort();
}
