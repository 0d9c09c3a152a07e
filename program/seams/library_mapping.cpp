#include "program/seams/library_mapping.h"

// The dispatcher's library mapping is empty (no property or command fills
// it), so every library is loaded by its own name, or from the engine's
// folder.
bool KyProgramLibraryMapping::mappedpath(const char *, char *&r_path) {
  r_path = nullptr;
  return false;
}
