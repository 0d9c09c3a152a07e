// What the file and folder services share: the result texts and the
// engine's error number.
#ifndef KY_SERVICES_FILES_INTERNAL_H
#define KY_SERVICES_FILES_INTERNAL_H

#include "core/globals.h"
#include "core/string_slice.h"
#include "core/variable.h"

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

}  // namespace ky_files

#endif
