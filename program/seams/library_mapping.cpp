#include "program/seams/library_mapping.h"

// No mapping is kept in this build: every library is loaded by its own name
// (or from the engine's folder).
bool KyProgramLibraryMapping::mappedpath(const char *, char *&r_path) {
  r_path = nullptr;
  return false;
}
