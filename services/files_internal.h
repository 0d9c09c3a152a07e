// What the file and folder services share: the result texts, the engine's
// error number and paths in the system's form.
#ifndef KY_SERVICES_FILES_INTERNAL_H
#define KY_SERVICES_FILES_INTERNAL_H

#include "core/globals.h"
#include "core/memory.h"
#include "core/string_slice.h"
#include "core/variable.h"
#include "services/files.h"

namespace ky_files {

// Result texts are literals: the result variable borrows them.
inline void SetResult(const char *p_text) {
  if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceFromCString(p_text));
}

inline void ClearResult() {
  if (Kyresult != nullptr) Kyresult->clear();
}

// A null path is the current folder.
inline const char *PathOrCurrent(const char *p_path) { return p_path != nullptr ? p_path : "."; }

// An engine path in the system's form for the length of one call. get() is
// null when it could not be converted (errno is set then).
class HostPath {
 public:
  explicit HostPath(const char *p_engine_path) {
    char *t_path;
    if (KySystemPathToHost(p_engine_path, t_path)) m_path.reset(t_path);
  }
  HostPath(const HostPath &) = delete;
  HostPath &operator=(const HostPath &) = delete;

  const char *get() const { return m_path.get(); }

 private:
  KyOwnedBlock<char> m_path;
};

}  // namespace ky_files

#endif
