#include "images/image_rep_filename.h"

#include <cstring>

#include "core/memory.h"
#include "images/image_rep_kinds.h"
#include "objects/stack.h"
#include "services/files.h"

namespace {

bool HasPrefix(const char *p_text, const char *p_prefix) {
  return strncmp(p_text, p_prefix, strlen(p_prefix)) == 0;
}

bool IsUrl(const char *p_text) {
  return HasPrefix(p_text, "http://") || HasPrefix(p_text, "https://") || HasPrefix(p_text, "ftp://");
}

// The representation of a file path, or true with null when no file of the
// image exists.
bool RepForPath(const char *p_path, KyImageRep *&r_rep) {
  r_rep = nullptr;
  return p_path != nullptr && KyImageRepCreateForFile(p_path, r_rep);
}

}  // namespace

bool KyImageRepCreateForFilename(const char *p_name, KyStack *p_stack, KyImageRep *&r_rep) {
  r_rep = nullptr;
  const char *t_name = p_name != nullptr ? p_name : "";
  if (HasPrefix(t_name, "file:"))
    t_name += 5;
  else if (HasPrefix(t_name, "binfile:"))
    t_name += 8;

  if (IsUrl(t_name)) return KyImageRepGetReferenced(t_name, r_rep) && r_rep != nullptr;
  if (t_name[0] == '/' || t_name[0] == ':') return RepForPath(t_name, r_rep) && r_rep != nullptr;

  char *t_path = nullptr;
  if (p_stack == nullptr || !p_stack->resolvepath(t_name, t_path)) return false;
  bool t_made = RepForPath(t_path, r_rep);
  KyMemoryFree(t_path);
  if (!t_made) return false;
  if (r_rep == nullptr) {
    // Not beside the stack: the name as it stands, from the current folder
    // (made absolute, so that it names the same file whatever the folder
    // is later).
    char *t_native = KySystemResolveNativePath(t_name);
    char *t_absolute = KySystemResolvePath(t_native);
    RepForPath(t_absolute, r_rep);
    KyMemoryFree(t_absolute);
    KyMemoryFree(t_native);
  }
  return r_rep != nullptr;
}

void KyImageRepPrepare(KyImageRep *p_rep, float p_density) {
  if (p_rep == nullptr) return;
  p_rep->prepare();
  KyImageFrame t_frame = {};
  if (p_rep->lockframe(0, p_density, t_frame)) p_rep->unlockframe(0, t_frame);
}
