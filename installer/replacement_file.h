// A file written beside its target and put in its place only when it is
// complete: payload items and patched files go through it, so an extraction
// or a patch that fails leaves whatever was at the target untouched and no
// truncated or empty file behind.
//
// The temporary file lives in the target's folder (a rename within one file
// system replaces the target in one step). It gets the permissions that
// writing the target in place would have given: the target's own when it
// exists (less any set-id bits), else the default for new files under the
// creation mask.
//
// Paths are engine paths (Windows-1252), converted at the system call.
// Main thread only.
#ifndef KY_INSTALLER_REPLACEMENT_FILE_H
#define KY_INSTALLER_REPLACEMENT_FILE_H

#include <cstdint>

#include "core/memory.h"

struct KyStream;

class KyReplacementFile {
 public:
  KyReplacementFile() = default;
  KyReplacementFile(const KyReplacementFile &) = delete;
  KyReplacementFile &operator=(const KyReplacementFile &) = delete;
  // Whatever was not committed is abandoned.
  ~KyReplacementFile();

  // Creates the temporary file for the target; false when it cannot be
  // made (the error number is stored).
  bool begin(const char *p_target);
  // The stream that writes the temporary file; null before begin and after
  // commit or abandon.
  KyStream *stream() const { return m_stream; }
  // Closes the temporary file and renames it over the target; on failure
  // the temporary file is removed and the target is left as it was.
  bool commit();
  // Closes and removes the temporary file.
  void abandon();

 private:
  KyOwnedBlock<char> m_target;     // host form
  KyOwnedBlock<char> m_temporary;  // host form
  KyStream *m_stream = nullptr;
};

#endif
