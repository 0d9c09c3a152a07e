/*
 * Loads native libraries by name and looks up their symbols. A load turns the name into a path,
 * through the dispatcher's mapping or by copying it, and a relative path that fails is tried again
 * under the engine's folder. The resulting handle serves symbol lookup and unloading, both of
 * which accept null.
 */
#include "objects/libraries.h"

#include <dlfcn.h>

#include "core/cstring.h"
#include "core/seam.h"
#include "core/memory.h"
#include "objects/object.h"
#include "objects/url_messages.h"
#include "services/files.h"

void *KyLibraryLoad(const char *p_name) {
  if (p_name == nullptr) return nullptr;
  char *t_path = nullptr;
  if (Kydispatcher == nullptr || !KySeam<KyLibraryMapping>().mappedpath(p_name, t_path) || t_path == nullptr ||
      *t_path == '\0') {
    // The mapping may have answered with an empty string, which must be freed before the plain
    // name takes its place.
    KyMemoryFree(t_path);
    t_path = nullptr;
    if (!KyCStringClone(p_name, t_path)) return nullptr;
  }

  void *t_handle = KySystemLoadLibrary(t_path);
  if (t_handle == nullptr) {
    if (t_path[0] != '/') {
      char *t_folder = KyResourcesFolder();
      char *t_in_engine = nullptr;
      if (t_folder != nullptr && KyCStringFormat(t_in_engine, "%s/%s", t_folder, t_path))
        t_handle = KySystemLoadLibrary(t_in_engine);
      KyMemoryFree(t_in_engine);
      KyMemoryFree(t_folder);
    } else {
      t_handle = KySystemLoadLibrary(t_path);
    }
  }
  KyMemoryFree(t_path);
  return t_handle;
}

void KyLibraryUnload(void *p_handle) {
  if (p_handle != nullptr) dlclose(p_handle);
}

void *KyLibraryGetSymbol(void *p_handle, const char *p_symbol) {
  if (p_handle == nullptr || p_symbol == nullptr) return nullptr;
  return dlsym(p_handle, p_symbol);
}
