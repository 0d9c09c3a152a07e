/* A library of the interface record form that describes nothing: it must be
   refused, and never initialised. */
#include <stddef.h>

#include "include/ky_external.h"

static int s_describes;
static int s_inits;

KyExternalInfo *KyExternalDescribe(void) {
  s_describes++;
  return NULL;
}

bool KyExternalInitialize(const KyExternalInterface *p_interface) {
  (void)p_interface;
  s_inits++;
  return true;
}

int KyTestDescribes(void) { return s_describes; }
int KyTestInits(void) { return s_inits; }
