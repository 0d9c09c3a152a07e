#include "core/entry.h"

#include <cstdio>

int KyEntry(int argc, char **argv) {
  (void)argc;
  // Until the installer start-up exists there is nothing to run.
  fprintf(stderr, "%s: Initialization Error: this executable holds no project to run\n",
          argc > 0 ? argv[0] : "qor");
  return -1;
}
