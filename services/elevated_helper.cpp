#include "services/elevated_helper.h"

#include <cstdio>

// The exchange with the requesting instance is not built yet; a helper that
// cannot serve says so and fails, so the requester sees its end without the
// expected message and reports the start as failed.
int KyElevatedSlaveRun(const char *p_program, const char *) {
  fprintf(stderr, "%s: elevated helper not available\n", p_program != nullptr ? p_program : "qor");
  return -1;
}
